// The shipped Access files as our Access-file layer reads them: Jet types,
// AutoNumber, indexes and Jet's case-insensitive text comparison.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "access/AccessDatabase.h"
#include "demo/AccessFiles.h"
#include "demo/Csv.h"

namespace demo {
namespace {

TEST(data_Access, FilesReadBackThroughTheAccessLayerWithTheirJetTypes) {
  test::TempDir dir;
  std::vector<CsvTable> tables;
  std::string error;
  ASSERT_TRUE(ReadCsvFolder(test::DataDir() + "/access/SuiteModComuni", tables, error)) << error;
  std::string file = dir / "SuiteModComuni.mdb";
  ASSERT_TRUE(WriteAccessFile(file, tables, error)) << error;
  EXPECT_FALSE(WriteAccessFile(file, tables, error)) << "an existing file is never replaced";

  db::DbError dbError;
  auto mdb = accessfile::AccessDatabase::Open(file, dbError);
  ASSERT_TRUE(mdb) << dbError.Text();
  EXPECT_EQ(mdb->Kind(), accessfile::FileKind::Native);
  auto cols = mdb->Columns("coUfficiEntrate", dbError);
  ASSERT_EQ(cols.size(), 5u) << dbError.Text();
  struct Expect {
    const char* name;
    accessfile::JetType type;
    int size;
    bool autoNumber;
  } expected[] = {
      {"ID", accessfile::JetType::Long, 0, true},
      {"CODICE", accessfile::JetType::Text, 10, false},
      {"PROV", accessfile::JetType::Text, 5, false},
      {"DESCRIZIO", accessfile::JetType::Text, 100, false},
      {"Soppresso", accessfile::JetType::Long, 0, false},
  };
  for (size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(cols[i].name, expected[i].name);
    EXPECT_EQ(cols[i].type, expected[i].type) << cols[i].name;
    if (expected[i].size) {
      EXPECT_EQ(cols[i].size, expected[i].size) << cols[i].name;
    }
    EXPECT_EQ(cols[i].autoNumber, expected[i].autoNumber) << cols[i].name;
  }
  // Jet compares texts without regard to case; the guarded insert's test reads 0.
  auto rs = mdb->Query("SELECT Count(0) AS n FROM coUfficiEntrate WHERE Codice='t8a'", dbError);
  ASSERT_TRUE(rs) << dbError.Text();
  EXPECT_EQ(rs->Field("n").AsLong(), 1);
  rs = mdb->Query("SELECT TOP 1 DESCRIZIO FROM coUfficiEntrate WHERE CODICE='TQB'", dbError);
  ASSERT_TRUE(rs && !rs->Eof()) << dbError.Text();
  EXPECT_EQ(rs->Field("DESCRIZIO").AsString(), "PISTOIA");
  // The index on CODICE exists: a second one of that name is refused as Jet does.
  EXPECT_FALSE(mdb->CreateIndex("coUfficiEntrate", "CODICE", accessfile::IndexKind::Plain, dbError));
}

TEST(data_Access, UnknownTypesAndValuesThatDoNotFitAreRefused) {
  struct Case {
    const char* csv;
    const char* expected;
  } cases[] = {
      {"#types: TEXT(5),WIDGET\nA,B\nx,1\n", "unknown type WIDGET"},
      {"#types: LONG\nA\nabc\n", "'abc' does not fit the type LONG"},
      {"#types: YESNO\nA\n2\n", "'2' does not fit the type YESNO"},
      {"#types: DATETIME\nA\n2024-13-01\n", "does not fit the type DATETIME"},
      {"#primary: B\n#types: LONG\nA\n1\n", "index on unknown column B"},
      {"A\n1\n", "no #types: line"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    CsvTable t;
    std::string error;
    ASSERT_TRUE(ParseCsv(c.csv, t, error)) << error;
    t.name = "T";
    EXPECT_FALSE(WriteAccessFile(dir / "x.mdb", {t}, error)) << c.csv;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  EXPECT_EQ(DeclaredType("Text(12)", false), "VARCHAR(12) COLLATE NOCASE");
  EXPECT_EQ(DeclaredType("COUNTER", true), "INTEGER PRIMARY KEY");
  EXPECT_EQ(DeclaredType("COUNTER", false), "INTEGER");
  EXPECT_EQ(DeclaredType("yesno", false), "BIT");
}

}  // namespace
}  // namespace demo
