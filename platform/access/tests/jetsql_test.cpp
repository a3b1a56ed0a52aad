// The Jet SQL to SQLite translator, on its own.
#include <gtest/gtest.h>

#include "access/JetSql.h"

using namespace accessfile;

TEST(access_JetSql, TranslatesTheSuitesStatements) {
  const std::pair<const char*, const char*> cases[] = {
      // guarded insert of the revenue offices: TOP at the outer level only
      {"INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1  'TGD' AS c1, 0 AS c2,  "
       "'BOLOGNA 1' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE Codice='TGD')",
       "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT  'TGD' AS c1, 0 AS c2,  "
       "'BOLOGNA 1' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE Codice='TGD') LIMIT 1"},
      {"UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('795','A86')",
       "UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('795','A86')"},
      {"SELECT Max(tus_ID) AS nMassimo FROM prTabUsufrutto", "SELECT Max(tus_ID) AS nMassimo FROM prTabUsufrutto"},
      {"Select *  From t Order by k", "Select *  From t Order by k"},
      {"SELECT Count(*) nConta FROM [my table] WHERE [key]=5", "SELECT Count(*) nConta FROM \"my table\" WHERE \"key\"=5"},
      // TOP inside a sub-query ends that sub-query
      {"SELECT a FROM t WHERE b IN (SELECT TOP 2 b FROM u ORDER BY b) ORDER BY a",
       "SELECT a FROM t WHERE b IN (SELECT b FROM u ORDER BY b LIMIT 2) ORDER BY a"},
      {"SELECT DISTINCT TOP 3 x FROM t", "SELECT DISTINCT x FROM t LIMIT 3"},
      {"SELECT TOP 1 x FROM t;", "SELECT x FROM t LIMIT 1;"},
      // Jet's own forms
      {"SELECT a & ' - ' & b FROM t WHERE f = True OR g = False", "SELECT a || ' - ' || b FROM t WHERE f = 1 OR g = 0"},
      {"SELECT * FROM t WHERE d >= #12/31/2024# AND d < #2025-01-01 10:30:15#",
       "SELECT * FROM t WHERE d >= '2024-12-31 00:00:00.000' AND d < '2025-01-01 10:30:15.000'"},
      {"SELECT * FROM t WHERE d = #1/2/99 3:04 PM#", "SELECT * FROM t WHERE d = '1999-01-02 15:04:00.000'"},
      {"SELECT UCase(a), LCase(b), Len(c), Mid(d, 2, 3), Nz(e, 0), IIf(f, 1, 2), g Mod 3 FROM t",
       "SELECT upper(a), lower(b), length(c), substr(d, 2, 3), ifnull(e, 0), iif(f, 1, 2), g % 3 FROM t"},
      {"DELETE * FROM t WHERE x = 1", "DELETE FROM t WHERE x = 1"},
      {"SELECT \"it's\" AS a", "SELECT 'it''s' AS a"},
      // names that look like keywords or functions but are not used as such stay
      {"SELECT Len, [True] FROM t", "SELECT Len, \"True\" FROM t"},
  };
  for (auto& [jet, lite] : cases) {
    std::string out, error;
    ASSERT_TRUE(TranslateJetSql(jet, out, error)) << jet << ": " << error;
    EXPECT_EQ(out, lite) << jet;
  }
}

TEST(access_JetSql, LiteralsAreNeverRewritten) {
  // Everything between apostrophes is a value, whatever it looks like.
  const char* jet = "UPDATE t SET a = 'x'' & True; DROP TABLE t; -- #1/1/2000# [y] TOP 1' WHERE k = 'O''Brien'";
  std::string out, error;
  ASSERT_TRUE(TranslateJetSql(jet, out, error)) << error;
  EXPECT_EQ(out, "UPDATE t SET a = 'x'' & True; DROP TABLE t; -- #1/1/2000# [y] TOP 1' WHERE k = 'O''Brien'");

  std::vector<JetToken> tokens;
  ASSERT_TRUE(TokenizeJetSql(jet, tokens, error));
  size_t strings = 0;
  for (auto& t : tokens) strings += t.kind == JetTokenKind::String;
  EXPECT_EQ(strings, 2u);
  EXPECT_EQ(tokens[10].text, "x' & True; DROP TABLE t; -- #1/1/2000# [y] TOP 1");
}

TEST(access_JetSql, RefusesWhatItCannotTranslate) {
  const char* cases[] = {
      "SELECT 'open",                  // unterminated literal
      "SELECT [open FROM t",           // unterminated bracket
      "SELECT * FROM t WHERE d = #13/45/2020#",  // not a date
      "SELECT * FROM t WHERE d = #1-2-2020#",    // day and month order unknown
      "SELECT TOP 10 PERCENT * FROM t",
      "SELECT TOP x * FROM t",
      "SELECT (a FROM t",
  };
  for (const char* jet : cases) {
    std::string out, error;
    EXPECT_FALSE(TranslateJetSql(jet, out, error)) << jet << " gave " << out;
    EXPECT_FALSE(error.empty()) << jet;
  }
}

TEST(access_JetSql, QuotingHelpers) {
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(QuoteText("l'ago"), "'l''ago'");
}
