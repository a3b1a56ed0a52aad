#include <gtest/gtest.h>

#include "dbaccess/DbSession.h"
#include "dbaccess/Utf8.h"

namespace db {
namespace {

TEST(Value, ConversionsFailAsTheSuiteDoes) {
  EXPECT_THROW(Value::Null().AsLong(), DbException);
  EXPECT_THROW(Value::Null().AsString(), DbException);
  EXPECT_THROW(Value::Text("abc").AsDouble(), DbException);
  EXPECT_EQ(Value::Text(" 42 ").AsLong(), 42);
  EXPECT_EQ(Value::Text("2.5").AsLong(), 2);   // banker's rounding
  EXPECT_EQ(Value::Text("3.5").AsLong(), 4);
  EXPECT_EQ(Value::Bit(true).AsLong(), 1);
  EXPECT_EQ(Value::Decimal("12.50").ToText(), "12.50");
  EXPECT_DOUBLE_EQ(Value::Decimal("12.50").AsDouble(), 12.5);
  EXPECT_EQ(Value::Float(344.4).ToText(), "344.4");
  EXPECT_EQ(Value::Null().ToText("x"), "x");
  try {
    Value::Null().AsLong();
  } catch (const DbException& e) {
    EXPECT_EQ(e.Error().number, err::kInvalidUseOfNull);
  }
}

TEST(DateTime, CanonicalRoundTripAndValidation) {
  auto d = DateTime::FromCanonical("2024-02-29 13:05:09.120");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ToCanonical(), "2024-02-29 13:05:09.120");
  EXPECT_EQ(DateTime::FromCanonical("2024-03-01")->ToCanonical(), "2024-03-01 00:00:00.000");
  EXPECT_FALSE(DateTime::FromCanonical("2023-02-29"));
  EXPECT_FALSE(DateTime::FromCanonical("2023-13-01"));
  EXPECT_FALSE(DateTime::FromCanonical("01/02/2023"));
  // Every field padded to its width; values outside the ordinary ranges
  // (never valid dates) are written all the same.
  const std::pair<DateTime, const char*> texts[] = {
      {{1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00.000"},
      {{9999, 12, 31, 23, 59, 59, 999}, "9999-12-31 23:59:59.999"},
      {{1900, 1, 1, 0, 0, 0, 7}, "1900-01-01 00:00:00.007"},
      {{2024, 6, 5, 9, 8, 7, 60}, "2024-06-05 09:08:07.060"},
      {{12345, 1, 2, 3, 4, 5, 6}, "12345-01-02 03:04:05.006"},
      {{2024, -1, 2, 3, 4, 5, 1000}, "2024--1-02 03:04:05.1000"},
  };
  for (const auto& [date, text] : texts) EXPECT_EQ(date.ToCanonical(), text);
}

TEST(ConnectionString, ValuesQuotedOrPlain) {
  struct Case {
    const char* cs;
    const char* key;
    const char* want;
  } cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/x.mdb", "data source", "/d/x.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/d/a;b.mdb\"", "Data Source", "/d/a;b.mdb"},
      {"Data Source='/d/it''s.mdb';Provider=X", "Data Source", "/d/it's.mdb"},
      {"Provider=X", "Data Source", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionStringValue(c.cs, c.key), c.want) << c.cs;
}

class FailingBackend : public Backend {
 public:
  bool Execute(std::string_view sql, DbError& e) override {
    e = DbError{208, "Invalid object name 'x'", "", 0};
    return false;
  }
  std::unique_ptr<DbRecordset> Query(std::string_view, DbError& e) override {
    e = DbError{208, "Invalid object name 'x'", "", 0};
    return nullptr;
  }
  bool WriteRow(const RowWrite&, int, int64_t&, DbError& e) override { return false; }
  void SetCommandTimeout(int) override {}
};

TEST(DbSession, ReportsErrorsUnlessSuppressedAndRecordsStatements) {
  DbSession s;
  s.AttachBackend(std::make_unique<FailingBackend>());
  std::vector<std::string> reported;
  s.SetErrorReporter([&](const DbError& e) { reported.push_back(e.Text()); });
  SessionRecorder rec(s);
  EXPECT_FALSE(s.Execute("SELECT 1 FROM x"));
  s.SetSuppressErrors(true);
  EXPECT_FALSE(s.Execute("SELECT 2 FROM x"));
  EXPECT_EQ(s.OpenRecordset("SELECT 3 FROM x"), nullptr);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "208 (Invalid object name 'x')");
  EXPECT_EQ(rec.Statements(), (std::vector<std::string>{"SELECT 1 FROM x", "SELECT 2 FROM x", "SELECT 3 FROM x"}));
  EXPECT_EQ(s.LastError().number, 208);
}

TEST(DbSession, ClosedSessionAnswersFalse) {
  DbSession s;
  EXPECT_FALSE(s.Execute("SELECT 1"));
  EXPECT_EQ(s.LastError().number, err::kNotOpen);
  EXPECT_EQ(DbSession::SqlText("l'uomo ''x"), "l''uomo ''''x");
}

TEST(DbRecordset, CaseInsensitiveFieldsAndEof) {
  DbRecordset rs({"NumeroVersioneTelvaro"}, {{Value::Float(926)}, {Value::Null()}});
  EXPECT_EQ(rs.RecordCount(), 2);
  EXPECT_EQ(rs.Field("numeroversionetelvaro").AsDouble(), 926);
  EXPECT_THROW(rs.Field("nope"), DbException);
  rs.MoveNext();
  EXPECT_TRUE(rs.Field(0).IsNull());
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  EXPECT_THROW(rs.Field(0), DbException);
}

// Each length's first and last code point, written out byte by byte.
TEST(Utf8, AppendUtf8WritesEachLengthBoundary) {
  struct Case {
    uint32_t cp;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},         {0x800, "\xE0\xA0\x80"}, {0xE8, "\xC3\xA8"},
      {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"}, {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.cp;
  }
}

}  // namespace
}  // namespace db
