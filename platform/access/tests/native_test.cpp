// Native Access files made in the test: tables, Jet SQL, MdbRecordset, the row
// writer, copying a table into another file, indexes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "TestFiles.h"
#include "access/AccessDatabase.h"
#include "access/JetSql.h"
#include "access/MdbRecordset.h"

using namespace accessfile;
using accesstest::TempDir;

namespace {

// A native file shaped like the suite's MUConf.mdb.
std::unique_ptr<AccessDatabase> MakeMuConf(const std::string& path, bool withRows = true) {
  db::DbError e;
  auto db = AccessDatabase::Create(path, e);
  EXPECT_TRUE(db) << e.Text();
  if (!db) return nullptr;
  EXPECT_TRUE(db->Execute(
      "CREATE TABLE UfficioEntrate (ID INTEGER, Codice VARCHAR(10) COLLATE NOCASE, Soppresso SMALLINT, "
      "Descrizione VARCHAR(100) COLLATE NOCASE)", e)) << e.Text();
  EXPECT_TRUE(db->Execute(
      "CREATE TABLE Configurazioni (CodConfig VARCHAR(50) COLLATE NOCASE, Valore VARCHAR(255) COLLATE NOCASE, "
      "IDNotaio VARCHAR(10) COLLATE NOCASE, Dal DATETIME, Attivo BIT, Importo CURRENCY, Nota LONGTEXT COLLATE NOCASE)", e))
      << e.Text();
  if (withRows) {
    EXPECT_TRUE(db->Execute("INSERT INTO UfficioEntrate VALUES (1, '795', 0, 'TORINO'), (2, 'A86', 0, 'AOSTA'), "
                            "(3, 'TGD', 0, 'BOLOGNA 1')", e)) << e.Text();
  }
  return db;
}

long Count(AccessDatabase& db, const std::string& sql) {
  db::DbError e;
  auto rs = db.Query(sql, e);
  EXPECT_TRUE(rs) << sql << ": " << e.Text();
  return rs && !rs->Eof() ? static_cast<long>(rs->Field(size_t{0}).AsLong()) : -1;
}

std::string GuardedInsert(const std::string& code, const std::string& city) {
  return "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1  '" + code +
         "' AS c1, 0 AS c2,  '" + city + "' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM "
         "UfficioEntrate WHERE Codice='" + code + "')";
}

}  // namespace

TEST(access_Native, OpenTablesAndCaseInsensitiveNames) {
  TempDir dir;
  auto db = MakeMuConf(dir / "MUConf.mdb");
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Kind(), FileKind::Native);
  EXPECT_FALSE(db->IsReadOnly());
  EXPECT_EQ(db->TableNames(), (std::vector<std::string>{"Configurazioni", "UfficioEntrate"}));
  EXPECT_TRUE(db->TableExists("ufficioentrate"));
  EXPECT_FALSE(db->TableExists("coUfficiEntrate"));
  db::DbError e;
  auto cols = db->Columns("configurazioni", e);
  ASSERT_EQ(cols.size(), 7u) << e.Text();
  EXPECT_EQ(cols[0].type, JetType::Text);
  EXPECT_EQ(cols[0].size, 50);
  EXPECT_EQ(cols[3].type, JetType::DateTime);
  EXPECT_EQ(cols[4].type, JetType::Boolean);
  EXPECT_EQ(cols[5].type, JetType::Currency);
  EXPECT_EQ(cols[6].type, JetType::Memo);
  db->Close();
  EXPECT_FALSE(db->IsOpen());
  EXPECT_FALSE(db->Execute("DELETE FROM UfficioEntrate", e));
  EXPECT_EQ(e.number, db::err::kNotOpen);

  // Reopened from the path, the file is what was written.
  auto again = AccessDatabase::Open(dir / "MUConf.mdb", e);
  ASSERT_TRUE(again) << e.Text();
  EXPECT_EQ(Count(*again, "SELECT Count(*) FROM UfficioEntrate"), 3);
  // Create never replaces a file.
  EXPECT_FALSE(AccessDatabase::Create(dir / "MUConf.mdb", e));
  EXPECT_EQ(e.number, jeterr::kDatabaseExists);
  EXPECT_EQ(Count(*again, "SELECT Count(*) FROM UfficioEntrate"), 3);
}

TEST(access_Native, RevenueOfficeStatementsOfTheSuite) {
  TempDir dir;
  auto db = MakeMuConf(dir / "MUConf.mdb");
  ASSERT_TRUE(db);
  db::DbError e;
  // Withdrawal: codes compared without regard to case, as Jet does.
  ASSERT_TRUE(db->Execute("UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('795','a86')", e)) << e.Text();
  EXPECT_EQ(Count(*db, "SELECT Count(*) FROM UfficioEntrate WHERE Soppresso = 1"), 2);
  // Guarded insert: added once, a second run adds nothing; a city with an apostrophe keeps it.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(db->Execute(GuardedInsert("TDP", "REGGIO NELL''EMILIA"), e)) << e.Text();
    ASSERT_TRUE(db->Execute(GuardedInsert("tgd", "BOLOGNA 1"), e)) << e.Text();  // present as 'TGD'
  }
  EXPECT_EQ(Count(*db, "SELECT Count(*) FROM UfficioEntrate"), 4);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT Descrizione FROM UfficioEntrate WHERE Codice = 'TDP'"));
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Field("Descrizione").AsString(), "REGGIO NELL'EMILIA");
  EXPECT_EQ(Count(*db, "SELECT Max(ID) AS nMassimo FROM UfficioEntrate"), 3);

  // An empty table receives no row from the guarded form.
  auto empty = MakeMuConf(dir / "empty.mdb", false);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->Execute(GuardedInsert("TGD", "BOLOGNA 1"), e)) << e.Text();
  EXPECT_EQ(Count(*empty, "SELECT Count(0) FROM UfficioEntrate"), 0);
}

TEST(access_Native, JetFormsRunOnTheNativeFile) {
  TempDir dir;
  auto db = MakeMuConf(dir / "MUConf.mdb");
  ASSERT_TRUE(db);
  db::DbError e;
  ASSERT_TRUE(db->Execute("INSERT INTO Configurazioni (CodConfig, Valore, Dal, Attivo, Importo) "
                          "VALUES ('MinimoImposta', '20000', #3/15/2024 14:30#, True, 12.5)", e)) << e.Text();
  auto rs = db->Query("SELECT CodConfig & '=' & Valore AS kv, Dal, Attivo, Importo FROM Configurazioni "
                      "WHERE Attivo = True AND Dal > #2024-03-15#", e);
  ASSERT_TRUE(rs) << e.Text();
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Field("kv"), db::Value::Text("MinimoImposta=20000"));
  EXPECT_EQ(rs->Field("Dal"), db::Value::Date({2024, 3, 15, 14, 30, 0, 0}));
  EXPECT_EQ(rs->Field("Attivo"), db::Value::Bit(true));
  EXPECT_EQ(rs->Field("Importo"), db::Value::Decimal("12.5000"));

  rs = db->Query("SELECT TOP 2 Codice FROM UfficioEntrate ORDER BY Codice DESC", e);
  ASSERT_TRUE(rs) << e.Text();
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Field("Codice").AsString(), "TGD");

  // Errors: a syntax error, an unknown table, two statements where one row set is asked.
  EXPECT_FALSE(db->Execute("UPDATE UfficioEntrate SET", e));
  EXPECT_FALSE(e.description.empty());
  EXPECT_FALSE(db->Query("SELECT * FROM Nowhere", e));
  EXPECT_FALSE(db->Query("SELECT 1; DELETE FROM UfficioEntrate", e));
  EXPECT_EQ(Count(*db, "SELECT Count(*) FROM UfficioEntrate"), 3);
}

TEST(access_Native, MdbRecordsetOverTablesAndSelects) {
  TempDir dir;
  auto db = MakeMuConf(dir / "MUConf.mdb");
  ASSERT_TRUE(db);
  for (const char* source : {"UfficioEntrate", "[ufficioentrate]", "Select * From UfficioEntrate Order by ID"}) {
    SCOPED_TRACE(source);
    MdbRecordset rs;
    ASSERT_TRUE(rs.Open(*db, source)) << rs.LastError().Text();
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(rs.FieldCount(), 4u);
    EXPECT_EQ(rs.FieldNames(), (std::vector<std::string>{"ID", "Codice", "Soppresso", "Descrizione"}));
    EXPECT_EQ(rs.FieldName(1), "Codice");
    ASSERT_NE(rs.Recordset(), nullptr);
    std::vector<std::string> codes;
    for (; !rs.Eof(); rs.MoveNext()) {
      codes.push_back(rs.Field("CODICE").AsString());  // names without regard to case
      EXPECT_EQ(rs.Field(size_t{3}), rs.Field("descrizione"));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"795", "A86", "TGD"}));
    EXPECT_THROW(rs.Field("Codice"), db::DbException);  // past EOF
    rs.Close();
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(rs.RecordCount(), 0);
  }
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "UfficioEntrate"));
  EXPECT_THROW(rs.Field("NoSuchColumn"), db::DbException);
  EXPECT_FALSE(rs.Open(*db, "NoSuchTable"));
  EXPECT_EQ(rs.LastError().number, jeterr::kNoSuchTable);
  EXPECT_TRUE(rs.Eof());
  EXPECT_FALSE(rs.Open(*db, "SELECT * FROM"));
  EXPECT_TRUE(rs.Eof());
}

TEST(access_Native, RowWriterInsertsAndUpdatesWithBoundValues) {
  TempDir dir;
  auto db = MakeMuConf(dir / "MUConf.mdb");
  ASSERT_TRUE(db);
  db::DbError e;
  int64_t id = -1;
  // Key 0 takes Max(key)+1.
  db::RowWrite row{"ufficioentrate", "ID", db::Value::Integer(0),
                   {{"Codice", db::Value::Text("R26")}, {"Descrizione", db::Value::Text("PINEROLO'); DROP TABLE x; --")}}};
  ASSERT_TRUE(db->WriteRow(row, 0, id, e)) << e.Text();
  EXPECT_EQ(id, 4);
  // A non-zero key is kept.
  row.keyValue = db::Value::Integer(40);
  ASSERT_TRUE(db->WriteRow(row, 0, id, e)) << e.Text();
  EXPECT_EQ(id, 40);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT Descrizione FROM UfficioEntrate WHERE ID = 4"));
  EXPECT_EQ(rs.Field("Descrizione").AsString(), "PINEROLO'); DROP TABLE x; --");
  // Update by key, then a key nobody has.
  db::RowWrite upd{"UfficioEntrate", "id", db::Value::Integer(4), {{"Soppresso", db::Value::Integer(1)}}};
  ASSERT_TRUE(db->WriteRow(upd, 1, id, e)) << e.Text();
  EXPECT_EQ(Count(*db, "SELECT Soppresso FROM UfficioEntrate WHERE ID = 4"), 1);
  upd.keyValue = db::Value::Integer(999);
  EXPECT_FALSE(db->WriteRow(upd, 1, id, e));
  EXPECT_NE(e.description.find("999"), std::string::npos) << e.description;

  // A text key (MUConf's Configurazioni by CodConfig) and typed values.
  db::RowWrite cfg{"Configurazioni", "CodConfig", db::Value::Text("MinimoImposta"),
                   {{"Valore", db::Value::Text("20000")}, {"IDNotaio", db::Value::Text("1")},
                    {"Dal", db::Value::Date({1632, 1, 1, 0, 0, 0, 0})}, {"Attivo", db::Value::Integer(-1)},
                    {"Importo", db::Value::Decimal("123456789012.3456")}}};
  ASSERT_TRUE(db->WriteRow(cfg, 0, id, e)) << e.Text();
  cfg.fields = {{"Valore", db::Value::Text("100000")}, {"IDNotaio", db::Value::Text("0")}};
  ASSERT_TRUE(db->WriteRow(cfg, 1, id, e)) << e.Text();
  auto got = db->Query("SELECT * FROM Configurazioni WHERE CodConfig = 'minimoimposta'", e);
  ASSERT_TRUE(got && got->RecordCount() == 1) << e.Text();
  EXPECT_EQ(got->Field("Valore"), db::Value::Text("100000"));
  EXPECT_EQ(got->Field("IDNotaio"), db::Value::Text("0"));
  EXPECT_EQ(got->Field("Dal"), db::Value::Date({1632, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(got->Field("Attivo"), db::Value::Bit(true));  // Jet's -1 is stored as 1
  EXPECT_EQ(got->Field("Importo"), db::Value::Decimal("123456789012.3456"));  // beyond a double: kept exact

  // Unknown table or column: an error, nothing written.
  db::RowWrite bad{"UfficioEntrate", "ID", db::Value::Integer(0), {{"NoSuchColumn", db::Value::Integer(1)}}};
  EXPECT_FALSE(db->WriteRow(bad, 0, id, e));
  bad.table = "Nowhere";
  EXPECT_FALSE(db->WriteRow(bad, 0, id, e));
  EXPECT_EQ(e.number, jeterr::kNoSuchTable);
  EXPECT_EQ(Count(*db, "SELECT Count(*) FROM UfficioEntrate"), 5);
}

TEST(access_Native, CopyTableIntoAnotherFileWithAnAwkwardPath) {
  TempDir dir;
  auto staging = MakeMuConf(dir / "staging.mdb");
  ASSERT_TRUE(staging);
  std::filesystem::create_directories(dir.Path() / "Dati l'ufficio; \"nuovo\"");
  const std::string shared = dir / "Dati l'ufficio; \"nuovo\"/SuiteModComuni.mdb";
  db::DbError e;
  ASSERT_TRUE(AccessDatabase::Create(shared, e)) << e.Text();

  // Through the API, the path passed as it is.
  ASSERT_TRUE(staging->CopyTableInto("UfficioEntrate", "coUfficiEntrate", shared, e)) << e.Text();
  // Through the Jet statement, the path as a Jet literal (apostrophes doubled).
  std::string literal = QuoteText(shared);
  ASSERT_TRUE(staging->Execute("SELECT * INTO Copia2 IN " + literal + " FROM UfficioEntrate", e)) << e.Text();

  auto target = AccessDatabase::Open(shared, e);
  ASSERT_TRUE(target) << e.Text();
  EXPECT_EQ(target->TableNames(), (std::vector<std::string>{"Copia2", "coUfficiEntrate"}));
  EXPECT_EQ(Count(*target, "SELECT Count(*) FROM coUfficiEntrate WHERE Codice = 'tgd'"), 1);  // NOCASE kept
  auto cols = target->Columns("coUfficiEntrate", e);
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[1].type, JetType::Text);
  EXPECT_EQ(cols[1].size, 10);

  // The table is there already: an error, and the target keeps its rows.
  ASSERT_TRUE(staging->Execute("DELETE FROM UfficioEntrate", e));
  EXPECT_FALSE(staging->CopyTableInto("UfficioEntrate", "COUFFICIENTRATE", shared, e));
  EXPECT_EQ(e.number, jeterr::kTableExists);
  EXPECT_EQ(Count(*target, "SELECT Count(*) FROM coUfficiEntrate"), 3);
  // Missing target file, missing source table, a target that is not an Access file.
  EXPECT_FALSE(staging->CopyTableInto("UfficioEntrate", "t", dir / "nope.mdb", e));
  EXPECT_EQ(e.number, jeterr::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir / "nope.mdb"));
  EXPECT_FALSE(staging->CopyTableInto("Nowhere", "t", shared, e));
  EXPECT_EQ(e.number, jeterr::kNoSuchTable);
  accesstest::WriteFile(dir / "notes.txt", "hello");
  EXPECT_FALSE(staging->CopyTableInto("UfficioEntrate", "t", dir / "notes.txt", e));
  EXPECT_EQ(accesstest::ReadFile(dir / "notes.txt"), "hello");
  // Within the same file.
  ASSERT_TRUE(staging->Execute("SELECT * INTO Vuota FROM UfficioEntrate", e)) << e.Text();
  EXPECT_TRUE(staging->TableExists("Vuota"));
}

TEST(access_Native, IndexesPlainUniqueAndPrimary) {
  TempDir dir;
  auto db = MakeMuConf(dir / "SuiteModComuni.mdb");
  ASSERT_TRUE(db);
  db::DbError e;
  ASSERT_TRUE(db->CreateIndex("UfficioEntrate", "CODICE", IndexKind::Plain, e)) << e.Text();
  ASSERT_TRUE(db->CreateIndex("UfficioEntrate", "Descrizione", IndexKind::Unique, e)) << e.Text();
  ASSERT_TRUE(db->CreateIndex("ufficioentrate", "id", IndexKind::Primary, e)) << e.Text();
  ASSERT_TRUE(db->Execute("CREATE TABLE Altra (Codice VARCHAR(10) COLLATE NOCASE)", e));
  ASSERT_TRUE(db->CreateIndex("Altra", "Codice", IndexKind::Plain, e)) << e.Text();  // name taken elsewhere

  auto rs = db->Query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name", e);
  ASSERT_TRUE(rs) << e.Text();
  std::vector<std::string> names;
  for (; !rs->Eof(); rs->MoveNext()) names.push_back(rs->Field("tbl_name").AsString() + ":" + rs->Field("name").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Altra:Altra_Codice", "UfficioEntrate:Codice", "UfficioEntrate:Descrizione",
                                             "UfficioEntrate:ID"}));
  // Unique and primary indexes refuse duplicates, also by case.
  EXPECT_FALSE(db->Execute("INSERT INTO UfficioEntrate VALUES (1, 'X', 0, 'nuova')", e));
  EXPECT_FALSE(db->Execute("INSERT INTO UfficioEntrate VALUES (9, 'X', 0, 'torino')", e));
  EXPECT_TRUE(db->Execute("INSERT INTO UfficioEntrate VALUES (9, 'X', 0, 'nuova')", e)) << e.Text();
  // Errors: the same index twice, an unknown column or table, duplicates already present.
  EXPECT_FALSE(db->CreateIndex("UfficioEntrate", "Codice", IndexKind::Plain, e));
  EXPECT_EQ(e.number, jeterr::kIndexExists);
  EXPECT_FALSE(db->CreateIndex("UfficioEntrate", "Nessuna", IndexKind::Plain, e));
  EXPECT_FALSE(db->CreateIndex("Nowhere", "Codice", IndexKind::Plain, e));
  EXPECT_EQ(e.number, jeterr::kNoSuchTable);
  ASSERT_TRUE(db->Execute("CREATE TABLE Terza (Codice VARCHAR(10) COLLATE NOCASE)", e));
  ASSERT_TRUE(db->Execute("INSERT INTO Terza VALUES ('a'), ('A')", e));
  EXPECT_FALSE(db->CreateIndex("Terza", "Codice", IndexKind::Primary, e));
}

TEST(access_Native, PathsThatLookLikeUrisAreFileNames) {
  // SQLite reads names starting with "file:" as URIs; ours are always file names.
  TempDir dir;
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const std::string odd = "file:copia.mdb?mode=memory";
  db::DbError e;
  auto staging = MakeMuConf("staging.mdb");
  auto target = AccessDatabase::Create(odd, e);
  bool copied = staging && target && staging->CopyTableInto("UfficioEntrate", "coUfficiEntrate", odd, e);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(copied) << e.Text();
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / odd));
  auto reopened = AccessDatabase::Open(dir / odd, e);
  ASSERT_TRUE(reopened) << e.Text();
  EXPECT_EQ(Count(*reopened, "SELECT Count(*) FROM coUfficiEntrate"), 3);
}
