// DbSession on an Access file: the Jet connection string, statements, row sets
// and the row writer through the suite's data-access component.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"

using namespace accessfile;
using accesstest::TempDir;

namespace {

void MakeFile(const std::string& path) {
  db::DbError e;
  auto db = AccessDatabase::Create(path, e);
  ASSERT_TRUE(db) << e.Text();
  ASSERT_TRUE(db->Execute("CREATE TABLE coUfficiEntrate (ID INTEGER, CODICE VARCHAR(10) COLLATE NOCASE, "
                          "PROV VARCHAR(2) COLLATE NOCASE, DESCRIZIO VARCHAR(100) COLLATE NOCASE, Soppresso SMALLINT)", e))
      << e.Text();
  ASSERT_TRUE(db->Execute("INSERT INTO coUfficiEntrate VALUES (1, 'R7L', 'RM', 'ROMA', 0)", e)) << e.Text();
}

}  // namespace

TEST(access_Session, ConnectionStringKeepsAnyPathAsOneValue) {
  const char* paths[] = {
      "/dati/MUConf.mdb",
      "/dati/l'ufficio/MUConf.mdb",
      "/dati/a;Provider=Other;b/MUConf.mdb",
      "/dati/\"citato\"/MUConf.mdb",
      " /dati/blank at the edges.mdb ",
  };
  for (const char* p : paths) {
    std::string cs = JetConnectionString(p);
    EXPECT_EQ(db::ConnectionStringValue(cs, "Data Source"), p) << cs;
    EXPECT_EQ(db::ConnectionStringValue(cs, "Provider"), "Microsoft.Jet.OLEDB.4.0") << cs;
  }
}

TEST(access_Session, JetStatementsThroughTheSession) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "Dati; l'ufficio");
  const std::string path = dir / "Dati; l'ufficio/SuiteModComuni.mdb";
  MakeFile(path);
  db::DbSession session;
  session.Connection().SetConnectionString(JetConnectionString(path));
  ASSERT_TRUE(session.Connection().Open("", "", "", -1)) << session.LastError().Text();
  session.SetSuppressErrors(true);

  const std::string city = db::DbSession::SqlText("L'AQUILA");
  const std::string insert =
      "INSERT INTO coUfficiEntrate (CODICE, PROV, DESCRIZIO) SELECT TOP 1  'TJZ' AS c1, 'AQ' As c2,  '" + city +
      "' As c3 FROM coUfficiEntrate WHERE 0 IN (SELECT Count(0) FROM coUfficiEntrate WHERE Codice='TJZ')";
  ASSERT_TRUE(session.Execute(insert)) << session.LastError().Text();
  ASSERT_TRUE(session.Execute(insert));
  ASSERT_TRUE(session.Execute("UPDATE coUfficiEntrate SET Soppresso = 1 WHERE Codice IN ('r7l')"));
  auto rs = session.OpenRecordset("SELECT * FROM coUfficiEntrate ORDER BY CODICE", 3, 1, 2);
  ASSERT_TRUE(rs) << session.LastError().Text();
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Field("codice").AsString(), "R7L");
  EXPECT_EQ(rs->Field("Soppresso").AsLong(), 1);
  rs->MoveNext();
  EXPECT_EQ(rs->Field("DESCRIZIO").AsString(), "L'AQUILA");

  // The row writer on an Access table: key 0 draws Max(ID)+1.
  auto w = session.NewRowWriter();
  w->Reset();
  w->Table("coUfficiEntrate");
  w->KeyColumn("ID", 0);
  w->AddField("CODICE", false, db::Value::Text("TDP"));
  w->AddIdField("Soppresso", 0);
  int64_t id = 0;
  bool ok = false;
  w->Execute(0, id, ok);
  ASSERT_TRUE(ok) << session.LastError().Text();
  EXPECT_EQ(id, 2);

  // A failing statement answers false and leaves its error.
  EXPECT_FALSE(session.Execute("UPDATE Nowhere SET x = 1"));
  EXPECT_NE(session.LastError().description.find("Nowhere"), std::string::npos);
  EXPECT_FALSE(session.OpenRecordset("SELECT FROM"));
}

TEST(access_Session, OpeningFailsClearlyForBadFiles) {
  TempDir dir;
  accesstest::WriteFile(dir / "notes.mdb", "not an Access file at all");
  struct Case {
    std::string connectionString;
    long number;
  };
  const Case cases[] = {
      {JetConnectionString(dir / "missing.mdb"), jeterr::kFileNotFound},
      {JetConnectionString(dir / "notes.mdb"), jeterr::kUnrecognizedFormat},
      {"Provider=Microsoft.Jet.OLEDB.4.0", jeterr::kFileNotFound},
  };
  for (auto& c : cases) {
    db::DbSession session;
    std::vector<db::DbError> reported;
    session.SetErrorReporter([&](const db::DbError& e) { reported.push_back(e); });
    session.Connection().SetConnectionString(c.connectionString);
    EXPECT_FALSE(session.Connection().Open("", "", "", -1)) << c.connectionString;
    EXPECT_FALSE(session.IsOpen());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].number, c.number) << reported[0].Text();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.mdb"));  // opening never creates
}
