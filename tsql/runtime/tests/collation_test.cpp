// TSQL_CI as the engine uses it: declared on text columns, it must make '=',
// GROUP BY, DISTINCT, ORDER BY, MIN/MAX and unique indexes behave as the
// suite's case-insensitive, trailing-blank-insensitive server collation.
#include "RuntimeFixture.h"

namespace runtime_test {
namespace {

using tsql::runtime::CompareText;

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(RuntimeCompareText, OrdersAsTheServerCollation) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "ABC", 0},
      {"abc", "abc   ", 0},  // trailing blanks ignored
      {"", "   ", 0},
      {" abc", "abc", -1},  // leading blanks count
      {"àbc", "ÀBC", 0},
      {"Perché", "PERCHÉ", 0},
      {"a", "à", -1},   // accents distinct...
      {"à", "b", -1},   // ...but sorted beside their letter
      {"àz", "ab", 1},  // the letters decide before the accents
      {"e", "é", -1},
      {"é", "è", 1},
      {"ÿ", "Ÿ", 0},
      {"š", "Š", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"Z", "a", 1},
      {"_x", "0", -1},  // symbols before digits
      {"9", "a", -1},   // digits before letters
      {"zzz", "þ", -1},
      {"\xFF", "\xFF", 0},  // invalid UTF-8 still compares
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.expected);
    EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.expected);
  }
}

// An index relies on a consistent total order: antisymmetric and transitive,
// with equality agreeing across all three texts.
TEST(RuntimeCompareText, IsATotalOrder) {
  const std::vector<std::string> texts = {
      "", " ", "a", "A", "a ", "à", "À", "á", "b", "B", "ab", "aB", "àb", "ab ", "abc", "Abd",
      "z", "Z", "þ", "ÿ", "Ÿ", "0", "9", "_", "-", "~", "é", "e", "E", "ê", "ss", "ß",
      "\xC3", "\xFF", "\xE2\x82\xAC", "Ł", "ł", "l", "日本",
  };
  for (const auto& a : texts)
    for (const auto& b : texts) {
      const int ab = Sign(CompareText(a, b));
      ASSERT_EQ(ab, -Sign(CompareText(b, a))) << a << " / " << b;
      for (const auto& c : texts) {
        const int bc = Sign(CompareText(b, c));
        if (ab <= 0 && bc <= 0) {
          const int ac = Sign(CompareText(a, c));
          ASSERT_LE(ac, 0) << a << " / " << b << " / " << c;
          if (ab == 0 && bc == 0) {
            ASSERT_EQ(ac, 0) << a << " / " << b << " / " << c;
          }
        }
      }
    }
}

class RuntimeCollation : public RuntimeDb {
 protected:
  void SetUp() override {
    RuntimeDb::SetUp();
    Exec("CREATE TABLE t (id INTEGER, s TEXT COLLATE TSQL_CI);"
         "INSERT INTO t VALUES (1, 'abc'), (2, 'ABC '), (3, 'àbc'), (4, 'Àbc'), (5, 'b'),"
         " (6, 'Abd'), (7, NULL);");
  }
};

TEST_F(RuntimeCollation, EqualityAndInIgnoreCaseAndTrailingBlanks) {
  EXPECT_EQ(Rows("SELECT group_concat(id) FROM (SELECT id FROM t WHERE s = 'Abc' ORDER BY id)"),
            std::vector<std::string>{"1,2"});
  EXPECT_EQ(Rows("SELECT group_concat(id) FROM (SELECT id FROM t WHERE s = 'ÀBC' ORDER BY id)"),
            std::vector<std::string>{"3,4"});
  EXPECT_EQ(Rows("SELECT count(*) FROM t WHERE s IN ('B  ', 'abd')"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(Rows("SELECT count(*) FROM t WHERE s <> 'abc'"), std::vector<std::string>{"4"});
}

TEST_F(RuntimeCollation, GroupByDistinctAndOrderBy) {
  EXPECT_EQ(Rows("SELECT count(*) FROM (SELECT DISTINCT s FROM t WHERE s IS NOT NULL)"),
            std::vector<std::string>{"4"});
  EXPECT_EQ(Rows("SELECT lower(trim(min(s))), count(*) FROM t WHERE s IS NOT NULL "
                 "GROUP BY s ORDER BY s"),
            (std::vector<std::string>{"abc|2", "àbc|2", "abd|1", "b|1"}));
  EXPECT_EQ(Rows("SELECT id FROM t WHERE id IN (3, 5, 6) ORDER BY s DESC"),
            (std::vector<std::string>{"5", "6", "3"}));
  EXPECT_EQ(Rows("SELECT max(s) FROM t"), std::vector<std::string>{"b"});
}

TEST_F(RuntimeCollation, UniqueIndexRejectsAnEqualText) {
  Exec("CREATE TABLE u (s TEXT COLLATE TSQL_CI UNIQUE)");
  Exec("INSERT INTO u VALUES ('abc')");
  EXPECT_NE(ExecError("INSERT INTO u VALUES ('ABC ')").find("UNIQUE"), std::string::npos);
  Exec("INSERT INTO u VALUES ('àbc')");  // a different letter for this collation
  EXPECT_NE(ExecError("INSERT INTO u VALUES ('ÀBC')").find("UNIQUE"), std::string::npos);
  EXPECT_EQ(Rows("SELECT count(*) FROM u WHERE s = 'ABC'"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace runtime_test
