#include <gtest/gtest.h>

#include "dbaccess/DbSession.h"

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

}  // namespace
}  // namespace db
