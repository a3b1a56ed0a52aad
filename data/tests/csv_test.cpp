#include <gtest/gtest.h>

#include "demo/Csv.h"
#include "demo/Schema.h"
#include "demo/Seed.h"

namespace demo {
namespace {

TEST(data_Csv, FieldsNullsQuotesAndDirectives) {
  CsvTable t;
  std::string error;
  ASSERT_TRUE(ParseCsv("# Sample data.\n#table: Voci\n#types: TEXT(5), LONG ,TEXT(20)\n#primary: ID\n#index: A\n#index: B\n"
                       "A,ID,B\n"
                       "x,1,\"\"\n"
                       ",2,plain text \n"
                       "\"a,b\",3,\"say \"\"hi\"\"\"\n"
                       "\"two\nlines\",4,y\r\n",
                       t, error))
      << error;
  EXPECT_EQ(t.comments, std::vector<std::string>{" Sample data."});
  EXPECT_EQ(t.name, "Voci");
  EXPECT_EQ(t.types, (std::vector<std::string>{"TEXT(5)", "LONG", "TEXT(20)"}));
  EXPECT_EQ(t.primary, "ID");
  EXPECT_EQ(t.indexes, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(t.rows[0][2], std::optional<std::string>(""));  // quoted empty: empty text
  EXPECT_FALSE(t.rows[1][0].has_value());                     // unquoted empty: NULL
  EXPECT_EQ(t.rows[1][2], std::optional<std::string>("plain text "));
  EXPECT_EQ(t.rows[2][0], std::optional<std::string>("a,b"));
  EXPECT_EQ(t.rows[2][2], std::optional<std::string>("say \"hi\""));
  EXPECT_EQ(t.rows[3][0], std::optional<std::string>("two\nlines"));
  EXPECT_EQ(t.rows[3][2], std::optional<std::string>("y"));
  EXPECT_EQ(t.ColumnIndex("b"), 2);
  EXPECT_EQ(t.ColumnIndex("missing"), -1);
}

TEST(data_Csv, MalformedInputIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"A,B\n1,2,3\n", "line 2: 3 fields, the header has 2"},
      {"A,B\n\"open,2\n", "line 2: quoted field not closed"},
      {"A,B\nx\"y,2\n", "line 2: quote inside an unquoted field"},
      {"A,B\n\"x\"y,2\n", "line 2: text after a closing quote"},
      {"A,,C\n", "line 1: empty column name"},
      {"#types: LONG\nA,B\n", "line 2: 1 types for 2 columns"},
      {"# only a comment\n", "no header line"},
  };
  for (const auto& c : cases) {
    CsvTable t;
    std::string error;
    EXPECT_FALSE(ParseCsv(c.text, t, error)) << c.text;
    EXPECT_EQ(error, c.expected) << c.text;
  }
}

TEST(data_Csv, FieldValuesFollowTheColumnType) {
  struct Case {
    CsvField field;
    const char* type;
    bool ok;
    db::Value expected;
  } cases[] = {
      {std::nullopt, "int", true, db::Value::Null()},
      {"42", "int", true, db::Value::Integer(42)},
      {"-1", "smallint", true, db::Value::Integer(-1)},
      {"4.5", "int", false, {}},
      {"1", "bit", true, db::Value::Bit(true)},
      {"2", "bit", false, {}},
      {"1936.27", "float", true, db::Value::Float(1936.27)},
      {"1936,27", "float", false, {}},
      {"2024-01-01", "datetime", true, db::Value::Date(db::DateTime{2024, 1, 1})},
      {"2024-02-30", "datetime", false, {}},
      {"01", "varchar(10)", true, db::Value::Text("01")},
      {"Compravendita", "varchar(10)", false, {}},
      {"Societ\xC3\xA0 ", "varchar(7)", true, db::Value::Text("Societ\xC3\xA0 ")},  // characters, not bytes
      {"abc", "varchar(max)", true, db::Value::Text("abc")},
      {"", "varchar(10)", true, db::Value::Text("")},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "uniqueidentifier", true,
       db::Value::Text("0F8FAD5B-D9CB-469F-A165-70867728950E")},
  };
  for (const auto& c : cases) {
    db::Value v;
    std::string error;
    EXPECT_EQ(FieldValue(c.field, c.type, v, error), c.ok) << c.field.value_or("NULL") << " as " << c.type;
    if (c.ok) {
      EXPECT_EQ(v, c.expected) << c.field.value_or("NULL") << " as " << c.type;
    }
  }
}

TEST(data_Csv, BatchesAndCreateTablesOfTheDdlForm) {
  const std::string script =
      "-- header\n\nCREATE TABLE dbo.Alpha (\n  a_ID int NOT NULL,\n  a_Nome varchar(50) NULL,\n"
      "  a_Valore float NULL DEFAULT 0,\n  CONSTRAINT PK_Alpha PRIMARY KEY (a_ID)\n)\n go \n"
      "-- only a comment\nGO\nCREATE TABLE Beta (\n  Tabella varchar(100) NOT NULL\n)\nGO\n"
      "CREATE INDEX IX_Beta ON Beta (Tabella)\n";
  auto batches = SplitBatches(script);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_NE(batches[2].find("CREATE INDEX"), std::string::npos);
  auto tables = ParseCreateTables(script);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "Alpha");
  EXPECT_EQ(tables[0].primaryKey, "a_ID");
  ASSERT_EQ(tables[0].columns.size(), 3u);
  EXPECT_EQ(tables[0].columns[1].type, "varchar(50)");
  EXPECT_TRUE(tables[0].columns[0].notNull);
  EXPECT_FALSE(tables[0].columns[2].notNull);
  ASSERT_NE(tables[0].Column("A_NOME"), nullptr);
  EXPECT_EQ(tables[1].primaryKey, "");
}

}  // namespace
}  // namespace demo
