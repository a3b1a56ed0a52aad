// The data-access interface, the same tests on every backend: the embedded
// T-SQL engine, the SQLite ODBC driver through the real unixODBC driver
// manager, and a real SQL Server when TELVARO_TEST_SQLSERVER holds a
// connection string. What a backend cannot do is a named capability in its
// row of the table below, never a test of the backend's name.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "dbaccess/DbSession.h"

namespace db {
namespace {

namespace fs = std::filesystem;

struct BackendCase {
  std::string name;
  // The open request for a database in `dir`; nullopt (with `skip` set) when
  // this backend cannot run here.
  std::function<std::optional<OpenRequest>(const fs::path& dir, std::string& skip)> request;
  // Capabilities.
  bool severalStatementsPerBatch = true;  // one Execute may hold several statements
  bool newIdProcedure = true;             // the database draws keys with NewID
  bool errorsCarrySqlstate = true;        // DbError.sqlstate is filled
  std::string unicodeLiteralPrefix = "N"; // T-SQL needs N'...' for Unicode literals
  std::string slowStatement;              // runs far longer than the time-outs used here
  std::optional<bool> remote;             // what ServerInfo.IsRemote must say, when known
  bool hashTempTables = true;             // "#name" tables live as long as the session
};

// Failure messages name the backend rather than dumping its bytes.
void PrintTo(const BackendCase& b, std::ostream* os) { *os << b.name; }

std::string Unique(const std::string& base) {
  // Tables on a shared server must not collide with another run's.
  static const std::string suffix = "_" + std::to_string(getpid());
  return base + suffix;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const char* kSqlLoop = "DECLARE @i bigint\r\nSET @i = 0\r\nWHILE @i < 100000000000 SET @i = @i + 1";

std::vector<BackendCase> Backends() {
  std::vector<BackendCase> out;

  BackendCase embedded;
  embedded.name = "Embedded";
  embedded.request = [](const fs::path& dir, std::string&) -> std::optional<OpenRequest> {
    OpenRequest r;
    r.kind = BackendKind::Embedded;
    r.file = (dir / "conformance.db").string();
    r.options["Create"] = "1";
    return r;
  };
  embedded.errorsCarrySqlstate = false;
  embedded.slowStatement = kSqlLoop;
  embedded.remote = false;
  out.push_back(embedded);

  BackendCase sqlite;
  sqlite.name = "SqliteOdbc";
  sqlite.request = [](const fs::path& dir, std::string&) -> std::optional<OpenRequest> {
    OpenRequest r;
    r.kind = BackendKind::Odbc;
    r.options["ConnectionString"] = "Driver=SQLite3;Database=" + (dir / "conformance.db").string();
    return r;
  };
  // The SQLite driver takes one statement per call and has no procedures.
  sqlite.severalStatementsPerBatch = false;
  sqlite.newIdProcedure = false;
  sqlite.hashTempTables = false;
  sqlite.unicodeLiteralPrefix = "";
  sqlite.slowStatement =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT MAX(x) FROM c";
  sqlite.remote = false;
  out.push_back(sqlite);

  BackendCase server;
  server.name = "SqlServer";
  server.request = [](const fs::path&, std::string& skip) -> std::optional<OpenRequest> {
    const char* cs = std::getenv("TELVARO_TEST_SQLSERVER");
    if (!cs || !*cs) {
      skip = "TELVARO_TEST_SQLSERVER is not set: no SQL Server to test against";
      return std::nullopt;
    }
    OpenRequest r;
    r.kind = BackendKind::Odbc;
    r.options["ConnectionString"] = cs;
    return r;
  };
  server.slowStatement = kSqlLoop;
  out.push_back(server);
  return out;
}

class DataAccess : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    const BackendCase& b = GetParam();
    dir_ = fs::temp_directory_path() /
           ("dbaccess_conformance_" + std::to_string(getpid()) + "_" + b.name + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string skip;
    auto req = b.request(dir_, skip);
    if (!req) GTEST_SKIP() << skip;
    request_ = *req;
    session_ = std::make_unique<DbSession>(request_);
    session_->SetErrorReporter([this](const DbError& e) { reported_.push_back(e); });
    if (!session_->Open()) {
      const DbError e = session_->LastError();
      if (e.description.find("not built yet") != std::string::npos) {
        session_.reset();
        GTEST_SKIP() << (b.name == "Embedded" ? "embedded engine not built yet" : b.name + " not built yet")
                     << ": " << e.description;
      }
      FAIL() << "cannot open " << b.name << ": " << e.Text();
    }
    people_ = Unique("cf_people");
    session_->SetSuppressErrors(true);
    session_->Execute("DROP TABLE " + people_);
    session_->SetSuppressErrors(false);
    ASSERT_TRUE(Exec("CREATE TABLE " + people_ +
                     " (id int NOT NULL PRIMARY KEY, name nvarchar(4000) NULL, amount decimal(12,2) NULL,"
                     " ratio float NULL, born datetime NULL, active bit NULL)"));
    reported_.clear();
  }

  void TearDown() override {
    if (session_ && session_->IsOpen()) {
      session_->SetSuppressErrors(true);
      session_->Execute("DROP TABLE " + people_);
      if (!contatoriRow_.empty()) session_->Execute("DELETE FROM Contatori WHERE Tabella = '" + contatoriRow_ + "'");
    }
    session_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool Exec(const std::string& sql) {
    bool ok = session_->Execute(sql);
    if (!ok) ADD_FAILURE() << "Execute failed: " << session_->LastError().Text() << "\n" << sql;
    return ok;
  }

  // Runs the statements as one batch where the backend allows it, else one by one.
  bool ExecAll(const std::vector<std::string>& statements) {
    if (GetParam().severalStatementsPerBatch) {
      std::string batch;
      for (auto& s : statements) batch += s + "\r\n";
      return Exec(batch);
    }
    for (auto& s : statements)
      if (!Exec(s)) return false;
    return true;
  }

  std::unique_ptr<DbRecordset> Open(const std::string& sql) {
    auto rs = session_->OpenRecordset(sql, 3, 1, 2);
    if (!rs) ADD_FAILURE() << "OpenRecordset failed: " << session_->LastError().Text() << "\n" << sql;
    return rs;
  }

  long Count(const std::string& where = "") {
    auto rs = Open("SELECT COUNT(*) AS n FROM " + people_ + (where.empty() ? "" : " WHERE " + where));
    return rs && !rs->Eof() ? static_cast<long>(rs->Field("n").AsLong()) : -1;
  }

  bool WritePerson(int mode, int64_t id, const std::string& name, int64_t* newId = nullptr) {
    auto w = session_->NewRowWriter();
    w->Reset();
    w->Table(people_);
    w->KeyColumn("id", id);
    w->AddField("name", false, Value::Text(name));
    int64_t got = -1;
    bool ok = false;
    w->Execute(mode, got, ok);
    if (newId) *newId = got;
    return ok;
  }

  std::string NameOf(int64_t id) {
    auto rs = Open("SELECT name FROM " + people_ + " WHERE id = " + std::to_string(id));
    if (!rs || rs->Eof()) return "<no row>";
    return rs->Field("name").ToText("<NULL>");
  }

  fs::path dir_;
  OpenRequest request_;
  std::unique_ptr<DbSession> session_;
  std::vector<DbError> reported_;
  std::string people_;
  std::string contatoriRow_;
};

TEST_P(DataAccess, BatchesOfPlainStatementsRun) {
  ASSERT_TRUE(ExecAll({"INSERT INTO " + people_ + " (id, name) VALUES (1, 'Rossi')",
                       "INSERT INTO " + people_ + " (id, name) VALUES (2, 'Bianchi')",
                       "UPDATE " + people_ + " SET name = 'Verdi' WHERE id = 2"}));
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(NameOf(2), "Verdi");

  // An UPDATE that touches nothing is no failure.
  EXPECT_TRUE(session_->Execute("UPDATE " + people_ + " SET name = 'x' WHERE id = 999"));
  EXPECT_TRUE(reported_.empty());
}

TEST_P(DataAccess, AnErrorInALaterStatementOfTheBatchIsSeen) {
  if (!GetParam().severalStatementsPerBatch) GTEST_SKIP() << "the driver takes one statement per call";
  ASSERT_TRUE(Exec("INSERT INTO " + people_ + " (id, name) VALUES (1, 'Rossi')"));
  // The duplicate key fails only at run time, after the first INSERT has run.
  std::string batch = "INSERT INTO " + people_ + " (id, name) VALUES (4, 'Neri')\r\n" +
                      "INSERT INTO " + people_ + " (id, name) VALUES (1, 'Doppio')\r\n";
  EXPECT_FALSE(session_->Execute(batch));
  EXPECT_TRUE(session_->LastError().IsSet());
  EXPECT_EQ(reported_.size(), 1u);
  EXPECT_EQ(NameOf(1), "Rossi");
  EXPECT_EQ(NameOf(4), "Neri");  // as SQL Server keeps it: each statement commits alone
}

TEST_P(DataAccess, RecordsetsAreStaticWithTypedValues) {
  auto w = session_->NewRowWriter();
  w->Reset();
  w->Table(people_);
  w->KeyColumn("id", 7);
  w->AddField("name", false, Value::Text("Rossi"));
  w->AddField("amount", false, Value::Decimal("1234.56"));
  w->AddField("ratio", false, Value::Float(0.25));
  w->AddField("born", false, Value::Date(DateTime{2024, 2, 29, 13, 5, 9, 0}));
  w->AddField("active", false, Value::Bit(true));
  int64_t id = 0;
  bool ok = false;
  w->Execute(0, id, ok);
  ASSERT_TRUE(ok) << session_->LastError().Text();
  EXPECT_EQ(id, 7);
  ASSERT_TRUE(ExecAll({"INSERT INTO " + people_ + " (id, name) VALUES (8, 'Bianchi')",
                       "INSERT INTO " + people_ + " (id, name) VALUES (9, 'Verdi')"}));

  auto rs = Open("SELECT id, name, amount, ratio, born, active FROM " + people_ + " ORDER BY id");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 3);  // known before the first MoveNext
  ASSERT_EQ(rs->FieldCount(), 6u);
  EXPECT_EQ(rs->Field("ID").AsLong(), 7);  // names are case-insensitive
  EXPECT_EQ(rs->Field("id").Type(), ValueType::Integer);
  EXPECT_EQ(rs->Field("Name").AsString(), "Rossi");
  EXPECT_EQ(rs->Field("amount").ToText(), "1234.56");
  EXPECT_DOUBLE_EQ(rs->Field("amount").AsDouble(), 1234.56);
  EXPECT_DOUBLE_EQ(rs->Field("ratio").AsDouble(), 0.25);
  EXPECT_EQ(rs->Field("born").AsDate(), (DateTime{2024, 2, 29, 13, 5, 9, 0}));
  EXPECT_TRUE(rs->Field("active").AsBool());
  EXPECT_THROW(rs->Field("no_such_column"), DbException);

  std::vector<std::string> names;
  for (; !rs->Eof(); rs->MoveNext()) names.push_back(rs->Field("name").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Rossi", "Bianchi", "Verdi"}));
  EXPECT_THROW(rs->Field("name"), DbException);  // past the last row
  rs->Close();
  EXPECT_TRUE(rs->Eof());

  auto empty = Open("SELECT id FROM " + people_ + " WHERE id < 0");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(empty->RecordCount(), 0);
}

TEST_P(DataAccess, NullsReadAsNullAndFailAsNumbers) {
  ASSERT_TRUE(Exec("INSERT INTO " + people_ + " (id, name, amount, ratio, born, active) "
                   "VALUES (1, NULL, NULL, NULL, NULL, NULL)"));
  auto w = session_->NewRowWriter();
  w->Reset();
  w->Table(people_);
  w->KeyColumn("id", 2);
  w->AddField("name", false, Value::Null());
  w->AddField("amount", false, Value::Null());
  int64_t id = 0;
  bool ok = false;
  w->Execute(0, id, ok);
  ASSERT_TRUE(ok) << session_->LastError().Text();

  auto rs = Open("SELECT id, name, amount, ratio, born, active FROM " + people_ + " ORDER BY id");
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 2);
  for (; !rs->Eof(); rs->MoveNext()) {
    for (const char* col : {"name", "amount", "ratio", "born", "active"}) {
      EXPECT_TRUE(rs->Field(col).IsNull()) << col << " of row " << rs->Field("id").AsLong();
      try {
        rs->Field(col).AsLong();
        ADD_FAILURE() << col << ": NULL read as a number did not fail";
      } catch (const DbException& e) {
        EXPECT_EQ(e.Error().number, err::kInvalidUseOfNull);
      }
    }
  }
  EXPECT_EQ(Count("name IS NULL"), 2);
}

TEST_P(DataAccess, NonAsciiTextRoundTrips) {
  const std::string italian = "àèìòù €";
  const std::string wider = "Ünïcödé ✓ ß 漢字";
  ASSERT_TRUE(Exec("INSERT INTO " + people_ + " (id, name) VALUES (1, " + GetParam().unicodeLiteralPrefix +
                   "'" + italian + "')"));
  ASSERT_TRUE(WritePerson(0, 2, wider)) << session_->LastError().Text();
  EXPECT_EQ(NameOf(1), italian);
  EXPECT_EQ(NameOf(2), wider);
  EXPECT_EQ(Count("name = " + GetParam().unicodeLiteralPrefix + "'" + italian + "'"), 1);
}

TEST_P(DataAccess, ErrorsCarryNumberTextAndSqlstate) {
  const std::string missing = Unique("cf_no_such_table");
  EXPECT_EQ(session_->OpenRecordset("SELECT * FROM " + missing), nullptr);
  const DbError& e = session_->LastError();
  EXPECT_NE(e.number, 0);
  EXPECT_NE(e.description.find(missing), std::string::npos) << e.description;
  if (GetParam().errorsCarrySqlstate) {
    EXPECT_EQ(e.sqlstate.size(), 5u) << e.description;
    EXPECT_NE(e.description.find("[" + e.sqlstate + "]"), std::string::npos) << e.description;
  }
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].description, e.description);

  // Suppressed errors only answer false; the session stays usable.
  session_->SetSuppressErrors(true);
  EXPECT_FALSE(session_->Execute("SELEC 1 FROM " + people_));
  EXPECT_FALSE(session_->Execute("INSERT INTO " + missing + " (a) VALUES (1)"));
  session_->SetSuppressErrors(false);
  EXPECT_EQ(reported_.size(), 1u);
  EXPECT_EQ(Count(), 0);
}

TEST_P(DataAccess, CommandTimeoutStopsASlowStatement) {
  const std::string slow = GetParam().slowStatement;
  ASSERT_FALSE(slow.empty());
  const int timeout = 2;
  session_->Connection().SetCommandTimeout(timeout);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session_->Execute(slow));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 3.0 * timeout);
  EXPECT_EQ(session_->LastError().number, err::kTimeout) << session_->LastError().Text();
  // The session carries on after a time-out.
  session_->Connection().SetCommandTimeout(30);
  ASSERT_TRUE(WritePerson(0, 1, "dopo"));
  EXPECT_EQ(NameOf(1), "dopo");
}

TEST_P(DataAccess, ParametersAreStoredVerbatim) {
  const std::vector<std::string> values = {
      "O'Brien",          "Dell''Acqua",        "'; DROP TABLE " + people_ + "; --",
      "x' OR '1'='1",     "[dbo].[x]",          "? and ?",
      "semi;colon",       "back\\slash \"q\"",  "100% _like_",
      "àèìòù €",          "",                   Repeat("à", 3000) + "€",  // read back in pieces
  };
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(WritePerson(0, 100 + static_cast<int64_t>(i), values[i])) << values[i] << ": "
                                                                          << session_->LastError().Text();
  EXPECT_EQ(Count(), static_cast<long>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(NameOf(100 + static_cast<int64_t>(i)), values[i]);

  // Mode 1 rewrites the row with that key, and only that row.
  ASSERT_TRUE(WritePerson(1, 100, "Sant'Angelo'); DELETE FROM " + people_ + " --"));
  EXPECT_EQ(NameOf(100), "Sant'Angelo'); DELETE FROM " + people_ + " --");
  EXPECT_EQ(NameOf(101), values[1]);
  EXPECT_EQ(Count(), static_cast<long>(values.size()));
}

TEST_P(DataAccess, RowWriterDrawsKeysFromNewId) {
  if (!GetParam().newIdProcedure) GTEST_SKIP() << "this database has no NewID procedure";
  session_->SetSuppressErrors(true);
  bool haveCounters = session_->OpenRecordset("SELECT COUNT(*) AS n FROM Contatori") != nullptr;
  session_->SetSuppressErrors(false);
  if (!haveCounters) {
    ASSERT_TRUE(Exec("CREATE TABLE Contatori (Tabella varchar(100) NOT NULL PRIMARY KEY, Contatore int NULL)"));
  }
  contatoriRow_ = people_;
  ASSERT_TRUE(ExecAll({"DELETE FROM Contatori WHERE Tabella = '" + people_ + "'",
                       "INSERT INTO Contatori (Tabella, Contatore) VALUES ('" + people_ + "', 41)"}));
  int64_t first = 0, second = 0;
  ASSERT_TRUE(WritePerson(0, 0, "primo", &first)) << session_->LastError().Text();
  ASSERT_TRUE(WritePerson(0, 0, "secondo", &second)) << session_->LastError().Text();
  EXPECT_EQ(first, 42);
  EXPECT_EQ(second, 43);
  EXPECT_EQ(NameOf(42), "primo");
  EXPECT_EQ(NameOf(43), "secondo");
  auto rs = Open("SELECT Contatore FROM Contatori WHERE Tabella = '" + people_ + "'");
  ASSERT_TRUE(rs && !rs->Eof());
  EXPECT_EQ(rs->Field("Contatore").AsLong(), 43);
}

// ADO's writer updates the row its keyed row set found; a key that finds no
// row leaves no current record: error 3021, and nothing is written.
TEST_P(DataAccess, RowWriterUpdateOfAMissingKeyIsError3021) {
  ASSERT_TRUE(WritePerson(0, 1, "Rossi")) << session_->LastError().Text();
  for (int64_t key : {2, 0, -1}) {
    reported_.clear();
    EXPECT_FALSE(WritePerson(1, key, "Nessuno")) << "key " << key;
    EXPECT_EQ(session_->LastError().number, err::kNoCurrentRecord) << session_->LastError().Text();
    EXPECT_EQ(reported_.size(), 1u) << "key " << key;
  }
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(NameOf(1), "Rossi");
  // A row rewritten with the values it holds is found all the same.
  EXPECT_TRUE(WritePerson(1, 1, "Rossi")) << session_->LastError().Text();
  // Suppressed, the failure only answers false.
  session_->SetSuppressErrors(true);
  reported_.clear();
  EXPECT_FALSE(WritePerson(1, 7, "Nessuno"));
  EXPECT_TRUE(reported_.empty());
  session_->SetSuppressErrors(false);
}

// A writer without a key column inserts its fields as given (tables keyed
// by text, or with no key at all); an update needs the key and is refused.
TEST_P(DataAccess, RowWriterWithoutAKeyColumnInsertsTheFieldsAsGiven) {
  auto insert = [&](int mode, int64_t id, const std::string& name) {
    auto w = session_->NewRowWriter();
    w->Reset();
    w->Table(people_);
    w->AddField("id", false, Value::Integer(id));
    w->AddField("name", false, Value::Text(name));
    int64_t got = -1;
    bool ok = false;
    w->Execute(mode, got, ok);
    return ok;
  };
  ASSERT_TRUE(insert(0, 7, "senza chiave")) << session_->LastError().Text();
  EXPECT_EQ(NameOf(7), "senza chiave");
  session_->SetSuppressErrors(true);
  EXPECT_FALSE(insert(1, 7, "riscritto"));
  EXPECT_FALSE(insert(0, 7, "doppione"));  // the table's own key still holds
  session_->SetSuppressErrors(false);
  EXPECT_EQ(NameOf(7), "senza chiave");
}

TEST_P(DataAccess, TempTablesLastAsLongAsTheSession) {
  if (!GetParam().hashTempTables) GTEST_SKIP() << "no #temp tables in this database";
  ASSERT_TRUE(Exec("CREATE TABLE #cf_temp (x int)"));
  ASSERT_TRUE(Exec("INSERT INTO #cf_temp (x) VALUES (1)"));  // a later statement, same session
  auto rs = Open("SELECT COUNT(*) AS n FROM #cf_temp");
  ASSERT_TRUE(rs && !rs->Eof());
  EXPECT_EQ(rs->Field("n").AsLong(), 1);

  session_->Close();
  ASSERT_TRUE(session_->Open()) << session_->LastError().Text();
  session_->SetSuppressErrors(true);
  EXPECT_EQ(session_->OpenRecordset("SELECT COUNT(*) AS n FROM #cf_temp"), nullptr);
  session_->SetSuppressErrors(false);
}

TEST_P(DataAccess, ServerInfoSaysWhetherTheDatabaseIsRemote) {
  if (!GetParam().remote) GTEST_SKIP() << "where this server runs is not known to the test";
  EXPECT_EQ(session_->ServerInfo().IsRemote(), *GetParam().remote);
}

INSTANTIATE_TEST_SUITE_P(dbaccess_conformance, DataAccess, ::testing::ValuesIn(Backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace db
