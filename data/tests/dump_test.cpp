#include <gtest/gtest.h>
#include <sqlite3.h>

#include "TestSupport.h"
#include "demo/Dump.h"

#include <fstream>
#include <sstream>

namespace demo {
namespace {

void Sql(const std::string& file, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(h);
}

const char* kSchema =
    "CREATE TABLE zeta (z_ID INTEGER, z_Testo TEXT);"
    "CREATE TABLE Alfa (a_ID INTEGER PRIMARY KEY, a_Valore REAL, a_Nome TEXT, a_Blob BLOB);";

TEST(data_Dump, SameContentInAnotherOrderGivesTheSameDump) {
  test::TempDir dir;
  std::string a = dir / "a.db", b = dir / "b.db";
  Sql(a, std::string(kSchema) +
             "INSERT INTO Alfa VALUES (1, 3.0, 'l''uno', x'00ff'); INSERT INTO Alfa VALUES (2, 0.1, NULL, NULL);"
             "INSERT INTO zeta VALUES (5, 'a\nb'); INSERT INTO zeta VALUES (4, 'c');");
  Sql(b, std::string("CREATE TABLE Alfa (a_ID INTEGER PRIMARY KEY, a_Valore REAL, a_Nome TEXT, a_Blob BLOB);"
                     "CREATE TABLE zeta (z_ID INTEGER, z_Testo TEXT);") +
             "INSERT INTO zeta VALUES (4, 'c'); INSERT INTO zeta VALUES (5, 'a\nb');"
             "INSERT INTO Alfa VALUES (2, 0.1, NULL, NULL); INSERT INTO Alfa VALUES (1, 3, 'l''uno', x'00ff');");
  std::string dump = CanonicalDump(a);
  EXPECT_EQ(dump, CanonicalDump(b));
  EXPECT_EQ(dump,
            "table Alfa\n"
            "  column a_ID INTEGER\n  column a_Valore REAL\n  column a_Nome TEXT\n  column a_Blob BLOB\n"
            "  row 1|3|'l''uno'|x'00ff'\n"
            "  row 2|0.1|NULL|NULL\n"
            "table zeta\n"
            "  column z_ID INTEGER\n  column z_Testo TEXT\n"
            "  row 4|'c'\n"
            "  row 5|'a\\nb'\n");
  EXPECT_TRUE(DumpDifferences(dump, CanonicalDump(b)).empty());
}

TEST(data_Dump, AnyChangedValueRowOrColumnShows) {
  const char* changes[] = {
      "UPDATE Alfa SET a_Nome = 'L''uno' WHERE a_ID = 1",  // case matters in a dump
      "UPDATE Alfa SET a_Valore = 3.0000001 WHERE a_ID = 1",
      "UPDATE Alfa SET a_Nome = '' WHERE a_ID = 2",  // empty text is not NULL
      "DELETE FROM zeta WHERE z_ID = 4",
      "INSERT INTO zeta VALUES (4, 'c')",  // a duplicate row counts
      "ALTER TABLE zeta ADD COLUMN z_Nuovo INTEGER",
      "CREATE TABLE omega (o INTEGER)",
  };
  for (const char* change : changes) {
    test::TempDir dir;
    std::string a = dir / "a.db", b = dir / "b.db";
    std::string fill = std::string(kSchema) +
                       "INSERT INTO Alfa VALUES (1, 3.0, 'l''uno', NULL); INSERT INTO Alfa VALUES (2, 0.1, NULL, NULL);"
                       "INSERT INTO zeta VALUES (4, 'c');";
    Sql(a, fill);
    Sql(b, fill);
    Sql(b, change);
    auto diff = DumpDifferences(CanonicalDump(a), CanonicalDump(b));
    EXPECT_FALSE(diff.empty()) << change;
  }
}

TEST(data_Dump, AFileThatIsNoDatabaseIsAnError) {
  test::TempDir dir;
  std::string error;
  std::ostringstream out;
  EXPECT_FALSE(DumpDatabase(dir / "missing.db", out, error));
  EXPECT_NE(error.find("no such file"), std::string::npos);
  {
    std::ofstream(dir / "text.db") << "this is not a database, just some text that is long enough";
  }
  EXPECT_FALSE(DumpDatabase(dir / "text.db", out, error));
  EXPECT_THROW(CanonicalDump(dir / "text.db"), std::runtime_error);
}

}  // namespace
}  // namespace demo
