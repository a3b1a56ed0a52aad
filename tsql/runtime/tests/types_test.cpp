#include <gtest/gtest.h>

#include "tsql/Runtime.h"

using tsql::runtime::DateOrder;
using tsql::runtime::ParseDateOrder;
using tsql::runtime::ParseType;
using tsql::runtime::SqlType;

namespace {

struct TypeCase {
  const char* text;
  SqlType::Kind kind;
  int length;
  bool isMax;
  int precision, scale;
  const char* name;
};

TEST(RuntimeParseType, ReadsTheWrittenForms) {
  const TypeCase cases[] = {
      {"int", SqlType::Int, -1, false, 0, 0, "int"},
      {"  INT ", SqlType::Int, -1, false, 0, 0, "int"},
      {"[int]", SqlType::Int, -1, false, 0, 0, "int"},
      {"BigInt", SqlType::BigInt, -1, false, 0, 0, "bigint"},
      {"tinyint", SqlType::TinyInt, -1, false, 0, 0, "tinyint"},
      {"bit", SqlType::Bit, -1, false, 0, 0, "bit"},
      {"float", SqlType::Float, -1, false, 0, 0, "float"},
      {"float(24)", SqlType::Real, -1, false, 0, 0, "float"},
      {"float(53)", SqlType::Float, -1, false, 0, 0, "float"},
      {"decimal", SqlType::Decimal, -1, false, 18, 0, "decimal"},
      {"decimal(10,2)", SqlType::Decimal, -1, false, 10, 2, "decimal"},
      {"numeric ( 5 , 1 )", SqlType::Decimal, -1, false, 5, 1, "numeric"},
      {"numeric(7)", SqlType::Decimal, -1, false, 7, 0, "numeric"},
      {"money", SqlType::Money, -1, false, 19, 4, "money"},
      {"char", SqlType::Char, -1, false, 0, 0, "char"},
      {"char(3)", SqlType::Char, 3, false, 0, 0, "char"},
      {"VARCHAR(50)", SqlType::VarChar, 50, false, 0, 0, "varchar"},
      {"[varchar](20)", SqlType::VarChar, 20, false, 0, 0, "varchar"},
      {"varchar(MAX)", SqlType::VarChar, -1, true, 0, 0, "varchar"},
      {"nvarchar(max)", SqlType::NVarChar, -1, true, 0, 0, "nvarchar"},
      {"national  character varying(9)", SqlType::NVarChar, 9, false, 0, 0,
       "national character varying"},
      {"ntext", SqlType::NText, -1, false, 0, 0, "ntext"},
      {"datetime", SqlType::DateTime, -1, false, 0, 0, "datetime"},
      {"smalldatetime", SqlType::SmallDateTime, -1, false, 0, 0, "smalldatetime"},
      {"date", SqlType::Date, -1, false, 0, 0, "date"},
      {"uniqueidentifier", SqlType::UniqueIdentifier, -1, false, 0, 0, "uniqueidentifier"},
      {"varbinary(max)", SqlType::Binary, -1, true, 0, 0, "varbinary"},
      {"xml", SqlType::Other, -1, false, 0, 0, "xml"},
      {"sysname", SqlType::NVarChar, 128, false, 0, 0, "sysname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseType(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->length, c.length);
    EXPECT_EQ(t->isMax, c.isMax);
    EXPECT_EQ(t->precision, c.precision);
    EXPECT_EQ(t->scale, c.scale);
    EXPECT_EQ(t->name, c.name);
  }
}

TEST(RuntimeParseType, RefusesWhatIsNotAType) {
  for (const char* text : {"", "integerx", "varchar(", "varchar(0)", "varchar(-1)", "varchar(a)",
                           "char(max)", "decimal(10,12)", "decimal(39)", "int(4)",
                           "varchar(10,2)", "dbo.int", "[int", "float(54)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseType(text).has_value());
  }
}

TEST(RuntimeParseType, ClassifiesAndLimitsLength) {
  struct Case {
    const char* text;
    bool text_, numeric, integer, date;
    int castLimit, declLimit;
  } cases[] = {
      {"varchar", true, false, false, false, 30, 1},
      {"nvarchar(12)", true, false, false, false, 12, 12},
      {"varchar(max)", true, false, false, false, -1, -1},
      {"char", true, false, false, false, 1, 1},
      {"text", true, false, false, false, -1, -1},
      {"smallint", false, true, true, false, -1, -1},
      {"bit", false, true, false, false, -1, -1},
      {"money", false, true, false, false, -1, -1},
      {"date", false, false, false, true, -1, -1},
      {"uniqueidentifier", false, false, false, false, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseType(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->IsText(), c.text_);
    EXPECT_EQ(t->IsNumeric(), c.numeric);
    EXPECT_EQ(t->IsInteger(), c.integer);
    EXPECT_EQ(t->IsDate(), c.date);
    EXPECT_EQ(t->LengthLimit(true), c.castLimit);
    EXPECT_EQ(t->LengthLimit(false), c.declLimit);
  }
}

TEST(RuntimeParseType, StorageBytesAsColLengthReports) {
  const std::pair<const char*, int> cases[] = {
      {"int", 4},           {"bigint", 8},          {"smallint", 2},       {"tinyint", 1},
      {"bit", 1},           {"float", 8},           {"float(10)", 4},      {"decimal(9,2)", 5},
      {"decimal(10,2)", 9}, {"numeric(38)", 17},    {"money", 8},          {"smallmoney", 4},
      {"char", 1},          {"varchar(50)", 50},    {"nvarchar(50)", 100}, {"nvarchar(max)", -1},
      {"varchar", 1},       {"sysname", 256},       {"text", 16},          {"datetime", 8},
      {"smalldatetime", 4}, {"date", 3},            {"uniqueidentifier", 16}, {"image", 16},
      {"varbinary(10)", 10},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    auto t = ParseType(text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->StorageBytes(), bytes);
  }
}

TEST(RuntimeDateOrder, KnowsTheThreeOrders) {
  EXPECT_EQ(ParseDateOrder("dmy"), DateOrder::DMY);
  EXPECT_EQ(ParseDateOrder("MDY"), DateOrder::MDY);
  EXPECT_EQ(ParseDateOrder(" ymd "), DateOrder::YMD);
  EXPECT_FALSE(ParseDateOrder("dym").has_value());
}

}  // namespace
