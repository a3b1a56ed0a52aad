// Row tests, table helpers, Access-file helpers, list splitting and script
// reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "dbkit/Helpers.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"

namespace dbkit {
namespace {

using namespace dbkit::test;
using db::Value;

// ---- row tests: statement texts ------------------------------------------------

struct OneValueCase {
  Valore value;
  // True writes a value that reads as a number without quotes. Text that does not, such as 12abc,
  // is quoted all the same.
  bool numeric;
  std::string sql;
};

// Statements are compared whole, down to the blank after IS NULL. For O'Neil the first literal
// matches the plain name and the second matches a stored O''Neil; the CASE gives the plain form 0
// and the other 1, so the plain row sorts first. Values that contain SQL, such as 1 OR 1=1, stay
// inside one quoted literal.
TEST(EsisteRecord, WritesTheConditionByTheValueConvention) {
  const std::vector<OneValueCase> cases = {
      {5, true, "SELECT * FROM t WHERE c=5"},
      {5, false, "SELECT * FROM t WHERE c='5'"},
      {2.5, true, "SELECT * FROM t WHERE c=2.5"},
      {"12", true, "SELECT * FROM t WHERE c=12"},
      {"12abc", true, "SELECT * FROM t WHERE c='12abc'"},
      {"NULL", true, "SELECT * FROM t WHERE c IS NULL "},
      {"null", false, "SELECT * FROM t WHERE c='null'"},
      {"O'Neil", false,
       "SELECT * FROM t WHERE (c='O''Neil' OR c='O''''Neil') ORDER BY CASE WHEN c='O''Neil' THEN 0 ELSE 1 END"},
      {"1 OR 1=1", true, "SELECT * FROM t WHERE c='1 OR 1=1'"},
      {"x' OR 'a'='a", true,
       "SELECT * FROM t WHERE (c='x'' OR ''a''=''a' OR c='x'''' OR ''''a''''=''''a') ORDER BY CASE WHEN "
       "c='x'' OR ''a''=''a' THEN 0 ELSE 1 END"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<FakeState> state;
    // No rule is scripted, so each query succeeds with no rows and the answer is false.
    auto s = FakeSession(state);
    db::SessionRecorder rec(*s);
    // Starts at a value no lookup would leave behind, so the zero checked afterwards proves that
    // the call wrote it.
    int64_t id = 77;
    EXPECT_FALSE(EsisteRecord(*s, "t", "c", c.value, "", id, c.numeric));
    EXPECT_EQ(id, 0);
    ASSERT_EQ(rec.Statements(), std::vector<std::string>{c.sql}) << c.sql;
  }
}

// One numeric flag serves the whole call: with false, the 1 in the last case is quoted along with
// the text. NULL conditions carry no trailing blank here, unlike in the single-column statement.
TEST(EsisteRecord, PairsJoinWithAndAsTheSuiteWritesThem) {
  struct Case {
    Valore v1, v2;
    bool numeric;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {1, 2, true, "SELECT * FROM t WHERE a=1 AND b=2"},
      {"x", "NULL", true, "SELECT * FROM t WHERE a='x' AND b IS NULL"},
      {"NULL", 2, true, "SELECT * FROM t WHERE a IS NULL AND b=2"},
      {1, "it's", false,
       "SELECT * FROM t WHERE a='1' AND (b='it''s' OR b='it''''s') ORDER BY CASE WHEN b='it''s' THEN 0 ELSE 1 END"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    db::SessionRecorder rec(*s);
    int64_t id = 0;
    EsisteRecord2(*s, "t", "a", c.v1, "b", c.v2, "", id, c.numeric);
    EXPECT_EQ(rec.Statements(), std::vector<std::string>{c.sql});
  }
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  db::SessionRecorder rec(*s);
  int64_t id = 0;
  EsisteRecord3(*s, "t", "a", 1, "b", "NULL", "c", 3, "", id, true);
  // This variant returns no ID, and its two-form condition comes without an ORDER BY: whichever
  // row matches, the answer is the same.
  EsisteRecordConNull(*s, "t", "c", "NULL");
  EsisteRecordConNull(*s, "t", "c", "l'a");
  EXPECT_EQ(rec.Statements(), (std::vector<std::string>{"SELECT * FROM t WHERE a=1 AND b IS NULL AND c=3",
                                                        "SELECT * FROM t WHERE c IS NULL ",
                                                        "SELECT * FROM t WHERE (c='l''a' OR c='l''''a')"}));
}

TEST(EsisteRecord, AnswersTheRowAndItsId) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // The rule matches by substring, so it also answers the two- and three-column lookups below,
  // whose statements contain c=5 as well.
  state->rules.push_back({"c=5", false, Rows({"ID", "c"}, {{Value::Integer(42), Value::Integer(5)}})});
  // The quoted spelling leads to a different ID, so the 42 expected below also proves that the
  // number was sent without quotes.
  state->rules.push_back({"c='5'", false, Rows({"ID"}, {{Value::Integer(43)}})});
  state->rules.push_back({"c='nul'", false, Rows({"ID", "c"}, {{Value::Null(), Value::Text("nul")}})});
  int64_t id = 0;
  // The ID column is asked for in lower case although the recordset calls it ID: the name is
  // matched without regard to case.
  EXPECT_TRUE(EsisteRecord(*s, "t", "c", 5, "id", id, true));
  EXPECT_EQ(id, 42);
  EXPECT_TRUE(EsisteRecord2(*s, "t", "c", 5, "d", 1, "ID", id, true));
  EXPECT_EQ(id, 42);
  EXPECT_TRUE(EsisteRecord3(*s, "t", "c", 5, "d", 1, "e", 2, "", id, true));
  EXPECT_EQ(id, 0);  // no id column asked for
  EXPECT_TRUE(EsisteRecordConNull(*s, "t", "c", 5));
  // No rule contains a condition on 6, so the query gives an empty recordset.
  EXPECT_FALSE(EsisteRecordConNull(*s, "t", "c", 6));
  // A NULL id is an error of the id read, not of the test: the row exists.
  LogCapture log;
  // The text nul has no special meaning; it only selects the rule whose ID is NULL. The log
  // capture starts just before this call, so the one error counted belongs to it.
  EXPECT_TRUE(EsisteRecord(*s, "t", "c", "nul", "ID", id, false));
  EXPECT_EQ(id, 0);
  EXPECT_EQ(log.Errors(), 1);
}

TEST(EsisteRecord, EveryFailureAnswersFalseWithIdZero) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // Passes the session's failures on to the log, where the checks at the end look for them.
  s->SetErrorReporter(sys::ReportDataAccessError);
  state->rules.push_back({"FROM missing", true, std::nullopt});
  int64_t id = 9;
  EXPECT_FALSE(EsisteRecord(*s, "missing", "c", 1, "ID", id, true));
  EXPECT_EQ(id, 0);
  // Set back to a nonzero value before each call, so that every lookup has to clear the ID itself.
  id = 9;
  EXPECT_FALSE(EsisteRecord2(*s, "missing", "c", 1, "d", 2, "ID", id, true));
  EXPECT_EQ(id, 0);
  id = 9;
  EXPECT_FALSE(EsisteRecord3(*s, "missing", "c", 1, "d", 2, "e", 3, "ID", id, true));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(EsisteRecordConNull(*s, "missing", "c", 1));
  // The tab ends the routine's name. Without it, this check would also be met by the lines of
  // EsisteRecord2 and EsisteRecord3.
  EXPECT_TRUE(log.Contains("modShared->EsisteRecord\t"));
  EXPECT_TRUE(log.Contains("modShared->EsisteRecord2\t"));
  EXPECT_TRUE(log.Contains("modShared->EsisteRecord3\t"));
}

// Table and column names go into the statement unquoted, so they are checked before anything is
// sent: the recorder must stay empty. Each position is tried, with the bad name as the table and
// as the first, second and third column.
TEST(EsisteRecord, RefusesNamesThatAreNotPlainIdentifiers) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  db::SessionRecorder rec(*s);
  int64_t id = 0;
  EXPECT_FALSE(EsisteRecord(*s, "t; DROP TABLE x", "c", 1, "", id, true));
  EXPECT_FALSE(EsisteRecord(*s, "t", "c=1 OR 1", 1, "", id, true));
  EXPECT_FALSE(EsisteRecord2(*s, "t", "a", 1, "[b]", 2, "", id, true));
  EXPECT_FALSE(EsisteRecord3(*s, "t", "a", 1, "b", 2, "c--", 3, "", id, true));
  // This variant throws where the others answer false. The four errors counted below come from the
  // four calls before it.
  EXPECT_THROW(EsisteRecordConNull(*s, "t", "c'", 1), sys::RunError);
  EXPECT_TRUE(rec.Statements().empty());
  EXPECT_EQ(log.Errors(), 4);
  EXPECT_TRUE(log.Contains("5 (table is not a plain identifier: \"t; DROP TABLE x\")"));
}

TEST(Identifiers, PlainMeansLettersDigitsUnderscoreAndDots) {
  // A dot may only stand between two names, so dbo.prPratiche passes while a leading, trailing or
  // doubled dot fails. A digit may not come first, and bracketed names are refused too.
  for (const char* ok : {"prPratiche", "_x1", "dbo.prPratiche", "Contatori"}) EXPECT_TRUE(IsPlainIdentifier(ok)) << ok;
  for (const char* bad : {"", "1abc", "a b", "a;b", "a'", "[a]", "a.", ".a", "a..b", "a-b", "#tmp", "a\"b"})
    EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
}

// ---- AzzeraTabella and counters --------------------------------------------------

TEST(AzzeraTabella, DeletesThenResetsTheCounterOnlyAfterASuccessfulDelete) {
  struct Case {
    bool reset, deleteFails, answer;
    std::vector<std::string> sql;
  };
  // In the last case a reset is asked for but the delete is refused, so the counter statement is
  // never sent. Resetting the counter with the rows still there would let it hand out keys already
  // in use.
  const std::vector<Case> cases = {
      {true, false, true, {"DELETE FROM AllaFirma", "UPDATE contatori SET contatore = 0 WHERE tabella = 'AllaFirma'"}},
      {false, false, true, {"DELETE FROM AllaFirma"}},
      {true, true, false, {"DELETE FROM AllaFirma"}},
  };
  for (const auto& c : cases) {
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    if (c.deleteFails) state->rules.push_back({"DELETE", true, std::nullopt});
    db::SessionRecorder rec(*s);
    EXPECT_EQ(AzzeraTabella(*s, "AllaFirma", c.reset), c.answer);
    EXPECT_EQ(rec.Statements(), c.sql);
  }
}

TEST(AllineaContatori, RunsTheFourStatementsWithTheIdRange) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // Sets the ID range 5000 to 5999, whose limits appear in the expected statements.
  s->ServerInfo().Set(false, 5000, 5999);
  db::SessionRecorder rec(*s);
  EXPECT_TRUE(AllineaContatoriDellaTabella(*s, "prTabUsufrutto", "tus_ID"));
  // The first statement puts the highest ID in range into ContatoreTMP, and the second falls back
  // to the start of the range when there is none. The third moves a counter that is out of range
  // or too low. Its comparisons are not true for a NULL counter, so the fourth handles that case.
  EXPECT_EQ(rec.Statements(),
            (std::vector<std::string>{
                "UPDATE Contatori SET ContatoreTMP = (SELECT MAX([tus_ID]) FROM [prTabUsufrutto] WHERE tus_ID >= 5000 "
                "AND tus_ID <= 5999) WHERE Tabella = 'prTabUsufrutto'",
                "UPDATE Contatori SET ContatoreTMP = 5000 WHERE ContatoreTMP IS NULL AND Tabella = 'prTabUsufrutto'",
                "UPDATE Contatori SET Contatore = ContatoreTMP WHERE Tabella = 'prTabUsufrutto' AND ( NOT (Contatore>= "
                "5000 AND Contatore<= 5999) OR Contatore < ContatoreTMP )",
                "UPDATE Contatori SET Contatore = ContatoreTMP WHERE Contatore IS NULL AND Tabella = 'prTabUsufrutto'"}));
  // The first failing statement ends the routine.
  state->rules.push_back({"ContatoreTMP = 5000", true, std::nullopt});
  // The new rule refuses the second statement. The recorder lists refused statements too, so two
  // are expected: the one that worked and the one that failed.
  rec.Clear();
  EXPECT_FALSE(AllineaContatoriDellaTabella(*s, "prTabUsufrutto", "tus_ID"));
  EXPECT_EQ(rec.Statements().size(), 2u);
  rec.Clear();
  // The bad column name is caught before the first statement, so nothing is recorded.
  EXPECT_FALSE(AllineaContatoriDellaTabella(*s, "prTabUsufrutto", "tus_ID; --"));
  EXPECT_TRUE(rec.Statements().empty());
}

TEST(AllineaContatori, NeverLeavesTheCounterBelowTheHighestIdInRange) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", R"(
CREATE TABLE Contatori (Tabella varchar(100) NOT NULL PRIMARY KEY, Contatore int NULL, ContatoreTMP int NULL)
GO
CREATE TABLE t (ID int NOT NULL PRIMARY KEY)
GO
CREATE TABLE u (ID int NOT NULL PRIMARY KEY)
GO
INSERT INTO t (ID) VALUES (5003)
INSERT INTO t (ID) VALUES (5007)
INSERT INTO t (ID) VALUES (9100)
GO
)",
                            skip);
  SKIP_IF(skip);
  s->ServerInfo().Set(false, 5000, 5999);
  // counter -> expected: NULL takes the highest ID in range (the mend);
  // outside the range or below it moves up; above it stays.
  struct Case {
    std::string table, counter, expected;
  };
  // Table t holds 5003, 5007 and 9100, and the last lies outside the range, so the highest ID that
  // counts is 5007. A counter of 5004 is in range but below it and moves up; a counter of 9100 is
  // out of range and comes back to 5007, although that ID exists. Table u is empty, so the start
  // of the range is used.
  const std::vector<Case> cases = {
      {"t", "NULL", "5007"}, {"t", "42", "5007"}, {"t", "5004", "5007"}, {"t", "5500", "5500"},
      {"t", "9100", "5007"}, {"u", "NULL", "5000"}, {"u", "12", "5000"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that the query below returns one line, the counter under test.
    ASSERT_TRUE(s->Execute("DELETE FROM Contatori"));
    ASSERT_TRUE(s->Execute("INSERT INTO Contatori (Tabella, Contatore) VALUES ('" + c.table + "', " + c.counter + ")"));
    EXPECT_TRUE(AllineaContatoriDellaTabella(*s, c.table, "ID"));
    EXPECT_EQ(Select(*s, "SELECT Contatore FROM Contatori"), std::vector<std::string>{c.expected})
        << c.table << " from " << c.counter;
  }
}

// A counter becomes MAX(current, value, highest key of the table): never
// lower than it was, than the value asked for, or than a key in use.
TEST(CounterAtLeast, NeverDrops) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", R"(
CREATE TABLE Contatori (Tabella varchar(100) NOT NULL PRIMARY KEY, Contatore int NULL, ContatoreTMP int NULL)
GO
CREATE TABLE t (ID int NOT NULL PRIMARY KEY)
GO
CREATE TABLE vuota (ID int NOT NULL PRIMARY KEY)
GO
INSERT INTO t (ID) VALUES (4)
INSERT INTO t (ID) VALUES (17)
GO
)",
                            skip);
  SKIP_IF(skip);
  struct Case {
    std::string table, counter;
    int64_t value;
    std::string expected;
  };
  // Table t holds the keys 4 and 17, so asking for 10 still gives 17 while asking for 25 gives 25.
  // Table vuota has no rows, so only the counter and the value compete.
  const std::vector<Case> cases = {
      {"t", "3", 10, "17"},       // the highest key wins
      {"t", "3", 25, "25"},       // the value wins
      {"t", "40", 25, "40"},      // the counter stays
      {"t", "NULL", 10, "17"},    // a NULL counter takes the highest of the two
      {"vuota", "5", 2, "5"},     // no key: the counter stays
      {"vuota", "NULL", 2, "2"},  // no key, no counter: the value
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s->Execute("DELETE FROM Contatori"));
    ASSERT_TRUE(s->Execute("INSERT INTO Contatori (Tabella, Contatore) VALUES ('" + c.table + "', " + c.counter + ")"));
    EXPECT_TRUE(CounterAtLeast(*s, c.table, "ID", c.value));
    EXPECT_EQ(Select(*s, "SELECT Contatore FROM Contatori"), std::vector<std::string>{c.expected})
        << c.table << " from " << c.counter << " with " << c.value;
  }
  // A table without a counter row gets none.
  ASSERT_TRUE(s->Execute("DELETE FROM Contatori"));
  EXPECT_TRUE(CounterAtLeast(*s, "t", "ID", 99));
  EXPECT_TRUE(Select(*s, "SELECT Contatore FROM Contatori").empty());
  // A bad table name throws here, unlike in AllineaContatoriDellaTabella, which answers false.
  EXPECT_THROW(CounterAtLeast(*s, "t; DROP TABLE t", "ID", 1), sys::RunError);
}

// A text with an apostrophe finds the row an earlier release stored with the
// apostrophes doubled, and prefers the plain row when both are there; a
// lookup that cannot run says so, apart from one that finds nothing.
TEST(EsisteRecord, FindsThePlainOrTheDoubledFormAndTellsAFailureFromAbsence) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", R"(
CREATE TABLE t (ID int NOT NULL PRIMARY KEY, d varchar(50) NULL, k int NULL)
GO
)",
                            skip);
  SKIP_IF(skip);
  struct Case {
    std::string rows;  // the table's rows
    int64_t expected;  // the ID found, 0 for none
  };
  // The SQL literals halve their quotes: two store one apostrophe, four store two and six store
  // three. In the fourth case both forms are present, and ID 4 must win over ID 3 although its key
  // is higher, which shows that the choice follows the form and not the key order.
  const std::vector<Case> cases = {
      {"", 0},
      {"INSERT INTO t VALUES (1, 'Avvisi d''asta', 7)", 1},
      {"INSERT INTO t VALUES (2, 'Avvisi d''''asta', 7)", 2},
      {"INSERT INTO t VALUES (3, 'Avvisi d''''asta', 7) INSERT INTO t VALUES (4, 'Avvisi d''asta', 7)", 4},
      {"INSERT INTO t VALUES (5, 'Avvisi d''''''asta', 7)", 0},  // tripled is someone else's text
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s->Execute("DELETE FROM t"));
    if (!c.rows.empty()) ASSERT_TRUE(s->Execute(c.rows));
    // Both outputs start at wrong values, so the lookups have to write them even when nothing is
    // found. Finding nothing must set failed to false.
    int64_t id = -1;
    bool failed = true;
    EXPECT_EQ(EsisteRecord(*s, "t", "d", "Avvisi d'asta", "ID", id, false, &failed), c.expected != 0) << c.rows;
    EXPECT_EQ(id, c.expected) << c.rows;
    EXPECT_FALSE(failed);
    // The second condition narrows by a number: k is written unquoted as 7, while the text is
    // quoted despite the numeric flag.
    EXPECT_EQ(EsisteRecord2(*s, "t", "d", "Avvisi d'asta", "k", 7, "ID", id, true, &failed), c.expected != 0);
    EXPECT_EQ(id, c.expected) << c.rows;
    EXPECT_EQ(EsisteRecordConNull(*s, "t", "d", "Avvisi d'asta"), c.expected != 0) << c.rows;
  }
  LogCapture log;
  s->SetErrorReporter(sys::ReportDataAccessError);
  // The count takes no session and may already hold failures from earlier tests, so only the
  // difference is checked.
  const long before = FailedLookups();
  int64_t id = 0;
  bool failed = false;
  // The table does not exist here; in the next lookup the table exists but the column does not.
  // Both must report a failure rather than an absent row, which adds two to the count.
  EXPECT_FALSE(EsisteRecord(*s, "manca", "d", "x", "ID", id, false, &failed));
  EXPECT_TRUE(failed);
  failed = false;
  EXPECT_FALSE(EsisteRecord3(*s, "t", "manca", 1, "k", 2, "d", 3, "ID", id, true, &failed));
  EXPECT_TRUE(failed);
  EXPECT_EQ(FailedLookups(), before + 2);
  EXPECT_TRUE(log.Contains("modShared->EsisteRecord\t"));
  EXPECT_TRUE(log.Contains("modShared->EsisteRecord3\t"));
}

// The refill's transaction: rolled back, committed, or rolled back by its
// end when an error passed it by.
TEST(Transaction, KeepsTheTableAsItWasUnlessCommitted) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", R"(
CREATE TABLE t (ID int NOT NULL PRIMARY KEY)
GO
INSERT INTO t (ID) VALUES (1)
GO
)",
                            skip);
  SKIP_IF(skip);
  sys::Procedure proc("test");
  {
    Transaction tx(proc, *s);
    // The transaction begins in the constructor, and Open tells whether that worked.
    ASSERT_TRUE(tx.Open());
    ASSERT_TRUE(s->Execute("DELETE FROM t"));
    ASSERT_TRUE(s->Execute("INSERT INTO t (ID) VALUES (2)"));
    // The destructor still runs after this and must not undo or repeat anything.
    tx.Rollback(proc);
  }
  EXPECT_EQ(Select(*s, "SELECT ID FROM t"), std::vector<std::string>{"1"});
  {
    // Stands for an error that leaves the block early: the delete is done, nobody calls Commit or
    // Rollback, and the destructor has to bring the row back.
    Transaction tx(proc, *s);
    ASSERT_TRUE(s->Execute("DELETE FROM t"));
  }  // neither committed nor rolled back
  EXPECT_EQ(Select(*s, "SELECT ID FROM t"), std::vector<std::string>{"1"});
  // Zero shows that no transaction was left open on the session. One left open would take in the
  // statements that follow.
  EXPECT_EQ(Select(*s, "SELECT @@TRANCOUNT"), std::vector<std::string>{"0"});
  {
    Transaction tx(proc, *s);
    ASSERT_TRUE(s->Execute("DELETE FROM t"));
    ASSERT_TRUE(s->Execute("INSERT INTO t (ID) VALUES (2)"));
    // After a commit the destructor must leave the data alone, so row 2 is still there once the
    // block ends.
    EXPECT_TRUE(tx.Commit(proc));
  }
  EXPECT_EQ(Select(*s, "SELECT ID FROM t"), std::vector<std::string>{"2"});
}

// ---- Access files ------------------------------------------------------------------

const char* kOffices =
    "#types: COUNTER,TEXT(10),TEXT(5),TEXT(100)\n"
    "ID,CODICE,PROV,DESCRIZIO\n"
    "1,T8A,FI,FIRENZE\n"
    "2,TGD,PO,PRATO\n";

TEST(CreateTableSql, CopiesIntoAFileWhosePathHoldsQuotesAndAnswersTheOutcome) {
  LogCapture log;
  TempDir dir;
  // The folder name contains an apostrophe, a semicolon, double quotes and blanks, characters that
  // could end a path early inside a statement or a connection text.
  std::string folder = dir / "Dati l'uno; \"due\"";
  std::filesystem::create_directories(folder);
  std::string source = folder + "/Temp.mdb", target = folder + "/Shared.mdb";
  WriteAccess(source, {{"coUfficiEntrate", kOffices}});
  // The target starts as a valid Access file with an unrelated table, so the copy has to add to an
  // existing file.
  WriteAccess(target, {{"Altro", "#types: LONG\nX\n1\n"}});
  db::DbError error;
  auto src = accessfile::AccessDatabase::Open(source, error);
  ASSERT_TRUE(src) << error.Text();
  EXPECT_TRUE(CreateTableSql(*src, "coUfficiEntrate", "coUfficiEntrate", target));
  // The logged statement doubles the apostrophe of the path and leaves its other characters alone.
  // The temporary folder differs on each run, so the expected text is built from the part of the
  // path before the apostrophe.
  const std::string q = "SELECT * INTO coUfficiEntrate IN '" + folder.substr(0, folder.find("l'uno")) +
                        "l''uno; \"due\"/Shared.mdb' FROM coUfficiEntrate";
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"CreateTableSql - q = " + q});
  auto shared = accessfile::AccessDatabase::Open(target, error);
  ASSERT_TRUE(shared);
  auto rows = shared->Query("SELECT CODICE, PROV FROM coUfficiEntrate ORDER BY CODICE", error);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->RecordCount(), 2);
  // Table names are compared without regard to case.
  EXPECT_TRUE(EsisteTabella(*shared, "COUFFICIENTRATE"));
  EXPECT_FALSE(EsisteTabella(*shared, "coComuni"));
  // A closed database answers that the table is not there, although it was found a moment ago.
  shared->Close();
  EXPECT_FALSE(EsisteTabella(*shared, "coUfficiEntrate"));
  // The target already has the table: nothing is copied, and the answer says so.
  EXPECT_FALSE(CreateTableSql(*src, "coUfficiEntrate", "coUfficiEntrate", target));
  // A name that contains SQL text gives false as well.
  EXPECT_FALSE(CreateTableSql(*src, "coUfficiEntrate", "x FROM y", target));
}

TEST(CreaIndice, CreatesOnceLogsAndClearsTheDatabaseArgument) {
  LogCapture log;
  TempDir dir;
  std::string file = dir / "Shared.mdb";
  WriteAccess(file, {{"coUfficiEntrate", kOffices}});
  // Starts empty: with the open flag, CreaIndice opens the file by its path, and the pointer must
  // be empty again afterwards.
  std::unique_ptr<accessfile::AccessDatabase> database;
  EXPECT_TRUE(CreaIndice("coUfficiEntrate", "Codice", database, true, file, false));
  EXPECT_EQ(database, nullptr);
  EXPECT_TRUE(CreaIndice("coUfficiEntrate", "ID", database, true, file, true));
  // The index on this column exists since the first call, so the second attempt fails. A file that
  // does not exist, in the next call, gives the same answer and the same message.
  EXPECT_FALSE(CreaIndice("coUfficiEntrate", "Codice", database, true, file, false));
  EXPECT_FALSE(CreaIndice("coUfficiEntrate", "Codice", database, true, dir / "missing.mdb", false));
  // Without the open flag the caller's database is used and kept.
  db::DbError error;
  database = accessfile::AccessDatabase::Open(file, error);
  // The path is empty because the file is already open through the caller's pointer, which must
  // survive the call.
  EXPECT_TRUE(CreaIndice("coUfficiEntrate", "DESCRIZIO", database, false, "", false));
  EXPECT_NE(database, nullptr);
  // One message for each of the five calls, in order, with table and column names in upper case
  // however the caller wrote them.
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Indice CODICE creato con successo nella tabella COUFFICIENTRATE",
                                      "Indice ID creato con successo nella tabella COUFFICIENTRATE",
                                      "Creazione dell' indice CODICE nella tabella COUFFICIENTRATE fallita.",
                                      "Creazione dell' indice CODICE nella tabella COUFFICIENTRATE fallita.",
                                      "Indice DESCRIZIO creato con successo nella tabella COUFFICIENTRATE"}));
}

// ---- GetColFromStringa and DammiTestoSQL -----------------------------------------------

TEST(GetColFromStringa, SplitsAndEmptiesTheText) {
  struct Case {
    std::string text, sep;
    std::vector<std::string> items;
  };
  // Empty items at the start and in the middle are kept, but a separator at the end adds none:
  // "a," gives one item. The separator ignores case, so x also splits at X, and blanks around
  // items stay.
  const std::vector<Case> cases = {
      {"a,,b", ",", {"a", "", "b"}}, {"a,", ",", {"a"}},         {"", ",", {}},
      {",a", ",", {"", "a"}},        {"x;y", ",", {"x;y"}},      {"aXbxc", "x", {"a", "b", "c"}},
      {"1, 2", ",", {"1", " 2"}},
  };
  for (auto c : cases) {
    // The call empties its argument, so it works on a copy and the case's text is still there for
    // the failure message.
    std::string text = c.text;
    EXPECT_EQ(GetColFromStringa(text, c.sep), c.items) << c.text;
    EXPECT_TRUE(text.empty());
  }
}

TEST(DammiTestoSQL, ReadsUtf8OrWindows1252AndTrimsBlanks) {
  TempDir dir;
  struct Case {
    std::string bytes, text;
  };
  // Bytes that form valid UTF-8 are kept. In the second case they do not, so the file is read as
  // Windows-1252 and converted: one byte for the accented letter becomes two, and the euro sign
  // becomes three. A leading byte order mark is dropped. Blanks go only at the two ends, so the
  // line break inside the first text stays, and a file of blanks gives an empty text.
  const std::vector<Case> cases = {
      {"  SELECT 'città'\r\nGO  ", "SELECT 'citt\xC3\xA0'\r\nGO"},
      {"SELECT 'citt\xE0 \x80'", "SELECT 'citt\xC3\xA0 \xE2\x82\xAC'"},
      {"\xEF\xBB\xBFSELECT 1", "SELECT 1"},
      {"   ", ""},
  };
  std::ostringstream err;
  std::istringstream in;
  sys::Console console(err, false, in, false);
  for (const auto& c : cases) {
    std::string file = dir / "script.sql";
    // Binary mode writes the bytes exactly as listed, and truncating removes the previous case's
    // content. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(DammiTestoSQL(file, &console), c.text);
  }
  // None of the files read above, not even the blank one, may cause a message.
  EXPECT_TRUE(err.str().empty());
}

TEST(DammiTestoSQL, AMissingFileGivesTheMessageBoxAndAnEmptyText) {
  LogCapture log;
  TempDir dir;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console(err, false, in, false);
  // Nothing creates this file in the new folder, so reading it must fail.
  std::string file = dir / "ARIndicatoriAnomalia.sql";
  EXPECT_EQ(DammiTestoSQL(file, &console), "");
  // The message names the full path in quotes and separates the reason with a blank line. The
  // empty text alone would look the same as a blank script, so the message is what tells a missing
  // file apart.
  EXPECT_EQ(err.str(),
            "QNDBUpdate: ERRORE: durante il caricamento dello script \"" + file + "\".\r\n\r\nFile not found\n");
}

}  // namespace
}  // namespace dbkit
