// Copying Access-file tables into SQL tables: statement texts and row writes
// on a scripted backend, the effect on the embedded engine.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dbkit/Transfer.h"
#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace dbkit {
namespace {

using namespace dbkit::test;
using db::Value;

const char* kSource =
    "#types: LONG,TEXT(20),DOUBLE\n"
    "ID,Nome,Valore\n"
    "3,tre,3.5\n"
    "1,uno,1.5\n"
    "2,\"d'u\",\n";

std::unique_ptr<accessfile::AccessDatabase> Source(const TempDir& dir, const std::string& csv = kSource,
                                                   const std::string& table = "Voci") {
  std::string file = dir / (table + ".mdb");
  WriteAccess(file, {{table, csv}});
  db::DbError error;
  auto mdb = accessfile::AccessDatabase::Open(file, error);
  if (!mdb) throw std::runtime_error(error.Text());
  return mdb;
}

std::vector<std::string> Fields(const db::RowWrite& w) {
  std::vector<std::string> out;
  for (const auto& [name, value] : w.fields) out.push_back(name + "=" + value.ToText("NULL"));
  return out;
}

TEST(TrasferisciTabellaDaMDB, AppendsEveryRowUnderANewIdAfterClearing) {
  TempDir dir;
  auto mdb = Source(dir);
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  db::SessionRecorder rec(*s);
  EXPECT_TRUE(TrasferisciTabellaDaMDB(*mdb, *s, "Voci", "id", true, true));
  EXPECT_EQ(rec.Statements(), (std::vector<std::string>{"DELETE FROM Voci",
                                                        "UPDATE contatori SET contatore = 0 WHERE tabella = 'Voci'",
                                                        "INSERT Voci", "INSERT Voci", "INSERT Voci"}));
  ASSERT_EQ(state->writes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(state->writeModes[i], 0);
    EXPECT_EQ(state->writes[i].keyColumn, "id");
    EXPECT_EQ(state->writes[i].keyValue, Value::Integer(0));  // a new ID
  }
  EXPECT_EQ(Fields(state->writes[0]), (std::vector<std::string>{"Nome=tre", "Valore=3.5"}));
  EXPECT_EQ(Fields(state->writes[2]), (std::vector<std::string>{"Nome=d'u", "Valore=NULL"}));
}

TEST(TrasferisciTabellaDaMDB, StopsAtTheFirstFailedWriteOrFailedClear) {
  TempDir dir;
  auto mdb = Source(dir);
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  state->failWriteAt = 1;
  EXPECT_FALSE(TrasferisciTabellaDaMDB(*mdb, *s, "Voci", "ID", false, false));
  EXPECT_EQ(state->writes.size(), 2u);

  s = FakeSession(state);
  state->rules.push_back({"DELETE", true, std::nullopt});
  EXPECT_FALSE(TrasferisciTabellaDaMDB(*mdb, *s, "Voci", "ID", true, true));
  EXPECT_TRUE(state->writes.empty());

  // A table the file lacks: nothing is written and the answer is false.
  s = FakeSession(state);
  EXPECT_FALSE(TrasferisciTabellaDaMDB(*mdb, *s, "Altra", "ID", false, false));
  EXPECT_TRUE(state->writes.empty());
}

TEST(TrasferisciTabellaDaMDB, AnEmptySourceLeavesAnEmptyTableAndAResetCounter) {
  TempDir dir;
  auto mdb = Source(dir, "#types: LONG,TEXT(20)\nID,Nome\n");
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  db::SessionRecorder rec(*s);
  EXPECT_TRUE(TrasferisciTabellaDaMDB(*mdb, *s, "Voci", "ID", true, true));
  EXPECT_EQ(rec.Statements(), (std::vector<std::string>{"DELETE FROM Voci",
                                                        "UPDATE contatori SET contatore = 0 WHERE tabella = 'Voci'"}));
  EXPECT_TRUE(state->writes.empty());
}

TEST(AggiornaTabellaDaMDB, ModesAndKeptKeys) {
  TempDir dir;
  auto mdb = Source(dir);
  {  // insert mode keeping the keys: rows in key order, each moved to its file key,
     // the counter raised behind them.
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    db::SessionRecorder rec(*s);
    EXPECT_TRUE(AggiornaTabellaDaMDB(*mdb, *s, "Voci", "ID", true, true));
    EXPECT_EQ(rec.Statements(),
              (std::vector<std::string>{
                  "INSERT Voci", "UPDATE Voci SET ID = 1 WHERE ID = 1000",
                  CounterAtLeastStatement("Voci", "ID", 1),
                  "INSERT Voci", "UPDATE Voci SET ID = 2 WHERE ID = 1001",
                  CounterAtLeastStatement("Voci", "ID", 2),
                  "INSERT Voci", "UPDATE Voci SET ID = 3 WHERE ID = 1002",
                  CounterAtLeastStatement("Voci", "ID", 3)}));
  }
  {  // insert mode without kept keys: new IDs, no statement of its own.
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    db::SessionRecorder rec(*s);
    EXPECT_TRUE(AggiornaTabellaDaMDB(*mdb, *s, "Voci", "ID", true, false));
    EXPECT_EQ(rec.Statements(), (std::vector<std::string>{"INSERT Voci", "INSERT Voci", "INSERT Voci"}));
    for (const auto& w : state->writes) EXPECT_EQ(w.keyValue, Value::Integer(0));
  }
  {  // update mode: each row rewritten under the file's key; a failure ends it.
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    state->failWriteAt = 1;
    EXPECT_FALSE(AggiornaTabellaDaMDB(*mdb, *s, "Voci", "ID", false, false));
    ASSERT_EQ(state->writes.size(), 2u);
    EXPECT_EQ(state->writeModes, (std::vector<int>{1, 1}));
    EXPECT_EQ(state->writes[0].keyValue, Value::Integer(3));
    EXPECT_EQ(state->writes[1].keyValue, Value::Integer(1));
  }
}

TEST(AllineaTabellaComeTabellaInMDB, StatementsInOrder) {
  TempDir dir;
  auto mdb = Source(dir);
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  state->rules.push_back({"SELECT Contatore FROM Contatori", false, Rows({"Contatore"}, {{Value::Integer(7)}})});
  state->rules.push_back({"[ID]=1", false, Rows({"nConta"}, {{Value::Integer(1)}})});
  state->rules.push_back({"SELECT Count(*)", false, Rows({"nConta"}, {{Value::Integer(0)}})});
  db::SessionRecorder rec(*s);
  EXPECT_TRUE(AllineaTabellaComeTabellaInMDB(*mdb, *s, "Voci", "ID"));
  EXPECT_EQ(rec.Statements(),
            (std::vector<std::string>{"DROP TABLE #PerTelvaroDB",
                                      "SELECT Contatore FROM Contatori WHERE Tabella='Voci'",
                                      "UPDATE Contatori SET Contatore=7 WHERE Tabella='Voci'",
                                      "CREATE TABLE #PerTelvaroDB (my_ID int)",
                                      "BEGIN TRANSACTION",
                                      "INSERT INTO #PerTelvaroDB (my_ID) VALUES (1)",
                                      "SELECT Count(*) nConta FROM [Voci] WHERE [ID]=1",
                                      "UPDATE Voci",
                                      "INSERT INTO #PerTelvaroDB (my_ID) VALUES (2)",
                                      "SELECT Count(*) nConta FROM [Voci] WHERE [ID]=2",
                                      "INSERT Voci",
                                      "UPDATE Voci SET ID = 2 WHERE ID = 2",
                                      "INSERT INTO #PerTelvaroDB (my_ID) VALUES (3)",
                                      "SELECT Count(*) nConta FROM [Voci] WHERE [ID]=3",
                                      "INSERT Voci",
                                      "UPDATE Voci SET ID = 3 WHERE ID = 3",
                                      "DELETE Voci WHERE NOT ID IN (SELECT my_ID FROM #PerTelvaroDB)",
                                      "IF @@TRANCOUNT > 0 COMMIT TRANSACTION",
                                      "DROP TABLE #PerTelvaroDB"}));
  EXPECT_EQ(rec.Entries()[0].kind, "Connection.Execute");
  EXPECT_EQ(state->writes[1].keyValue, Value::Integer(2));  // missing rows keep the file's key
}

TEST(AllineaTabellaComeTabellaInMDB, TheFileMaximumRaisesTheCounterButNeverLowersIt) {
  TempDir dir;
  auto mdb = Source(dir);
  for (auto [counter, expected] : {std::pair{1, "3"}, std::pair{40, "40"}}) {
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    state->rules.push_back({"SELECT Contatore", false, Rows({"Contatore"}, {{Value::Integer(counter)}})});
    db::SessionRecorder rec(*s);
    AllineaTabellaComeTabellaInMDB(*mdb, *s, "Voci", "ID");
    EXPECT_EQ(rec.Statements()[2], std::string("UPDATE Contatori SET Contatore=") + expected + " WHERE Tabella='Voci'");
  }
}

TEST(AllineaTabellaComeTabellaInMDB, DeletesNothingUnlessEveryRowWasWritten) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string csv;
    bool failWrite, failCreate;
    size_t writes;
  };
  const std::vector<Case> cases = {
      {"failed write", kSource, true, false, 1},
      {"text key", "#types: TEXT(20),TEXT(20)\nID,Nome\n1 OR 1=1,b\n", false, false, 0},
      {"no temporary table", kSource, false, true, 0},
      {"a file table without the key column", "#types: TEXT(20)\nNome\na\n", false, false, 0},
  };
  for (const auto& c : cases) {
    auto mdb = Source(dir, c.csv, "T" + std::to_string(&c - cases.data()));
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    state->failWrites = c.failWrite;
    if (c.failCreate) state->rules.push_back({"CREATE TABLE", true, std::nullopt});
    db::SessionRecorder rec(*s);
    LogCapture log;
    EXPECT_FALSE(AllineaTabellaComeTabellaInMDB(*mdb, *s, "T" + std::to_string(&c - cases.data()), "ID")) << c.name;
    EXPECT_EQ(state->writes.size(), c.writes) << c.name;
    for (const auto& sql : rec.Statements()) {
      EXPECT_EQ(sql.find("DELETE"), std::string::npos) << c.name;
      EXPECT_EQ(sql.find("1 OR 1"), std::string::npos) << c.name;
    }
    EXPECT_EQ(rec.Statements().back(), "DROP TABLE #PerTelvaroDB") << c.name;
  }
}

TEST(IntegralKey, OnlyWholeNumbers) {
  EXPECT_EQ(IntegralKey(Value::Integer(-4)), -4);
  EXPECT_EQ(IntegralKey(Value::Float(12.0)), 12);
  EXPECT_EQ(IntegralKey(Value::Decimal("7.0000")), 7);
  EXPECT_FALSE(IntegralKey(Value::Float(1.5)));
  EXPECT_FALSE(IntegralKey(Value::Text("12")));
  EXPECT_FALSE(IntegralKey(Value::Null()));
}

// ---- on the embedded engine ---------------------------------------------------------

const char* kTargetDdl = R"(
CREATE TABLE Contatori (Tabella varchar(100) NOT NULL PRIMARY KEY, Contatore int NULL, ContatoreTMP int NULL)
GO
CREATE TABLE Voci (ID int NOT NULL PRIMARY KEY, Nome varchar(20) NULL, Valore float NULL)
GO
INSERT INTO Contatori (Tabella, Contatore) VALUES ('Voci', 2)
INSERT INTO Voci (ID, Nome, Valore) VALUES (1, 'vecchio', 9)
INSERT INTO Voci (ID, Nome, Valore) VALUES (9, 'sparito', 9)
GO
)";

TEST(AllineaTabellaComeTabellaInMDB, MakesTheTableEqualToTheFilesOnTheEngine) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", kTargetDdl, skip);
  SKIP_IF(skip);
  auto mdb = Source(dir);
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(AllineaTabellaComeTabellaInMDB(*mdb, *s, "Voci", "ID"));
    EXPECT_EQ(Select(*s, "SELECT ID, Nome, Valore FROM Voci ORDER BY ID"),
              (std::vector<std::string>{"1|uno|1.5", "2|d'u|NULL", "3|tre|3.5"}));
    // Raised to the file's highest key (9 was the table's, but that row is gone
    // only after the counter moved; the counter is never lowered).
    EXPECT_EQ(Select(*s, "SELECT Contatore FROM Contatori WHERE Tabella='Voci'"), std::vector<std::string>{"3"});
  }
}

// The rows go in one transaction, but a row that fails must not take the
// rows before it along: they stay committed (seen from a second session),
// nothing is deleted, and no transaction is left open on the session,
// whether the error let the routine go on or was passed up.
TEST(AllineaTabellaComeTabellaInMDB, AFailedRowKeepsTheRowsWrittenBeforeItOnTheEngine) {
  const char* csv =
      "#types: LONG,TEXT(40),DOUBLE\n"
      "ID,Nome,Valore\n"
      "1,uno,1.5\n"
      "2,un nome troppo lungo per la colonna,2\n"
      "3,tre,3.5\n";
  for (bool passUp : {false, true}) {
    SCOPED_TRACE(passUp ? "error passed up" : "error let go");
    TempDir dir;
    std::string skip;
    auto s = EmbeddedDatabase(dir / "p.db", kTargetDdl, skip);
    SKIP_IF(skip);
    auto mdb = Source(dir, csv);
    LogCapture log;
    sys::LogService::Instance().SetErrorPolicy(passUp ? sys::ErrorPolicy::StopOnFirst : sys::ErrorPolicy::GoOn);
    s->SetErrorReporter(sys::ReportDataAccessError);
    if (passUp)
      EXPECT_THROW(AllineaTabellaComeTabellaInMDB(*mdb, *s, "Voci", "ID"), sys::RunError);
    else
      EXPECT_FALSE(AllineaTabellaComeTabellaInMDB(*mdb, *s, "Voci", "ID"));
    sys::LogService::Instance().SetErrorPolicy(sys::ErrorPolicy::GoOn);
    EXPECT_EQ(Select(*s, "SELECT @@TRANCOUNT"), std::vector<std::string>{"0"});
    auto other = OpenEmbedded(dir / "p.db", skip);
    ASSERT_TRUE(other);
    EXPECT_EQ(Select(*other, "SELECT ID, Nome FROM Voci ORDER BY ID"), (std::vector<std::string>{"1|uno", "9|sparito"}));
  }
}

TEST(AggiornaTabellaDaMDB, KeptKeysNeverLowerTheCounterOnTheEngine) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", kTargetDdl, skip);
  SKIP_IF(skip);
  ASSERT_TRUE(s->Execute("DELETE FROM Voci WHERE ID = 1"));
  ASSERT_TRUE(s->Execute("UPDATE Contatori SET Contatore = 9"));
  auto mdb = Source(dir);
  EXPECT_TRUE(AggiornaTabellaDaMDB(*mdb, *s, "Voci", "ID", true, true));
  EXPECT_EQ(Select(*s, "SELECT ID FROM Voci ORDER BY ID"), (std::vector<std::string>{"1", "2", "3", "9"}));
  auto counter = Select(*s, "SELECT Contatore FROM Contatori");
  ASSERT_EQ(counter.size(), 1u);
  EXPECT_GE(std::stol(counter[0]), 9);
}

}  // namespace
}  // namespace dbkit

namespace dbkit {
namespace {

TEST(TrasferisciTabellaDaMDB, ReadsAGenuineJetFile) {
  const std::string file = std::string(TELVARO_SHARED_DIR) + "/testdata/jet/testUnicodeCompV2003.mdb";
  db::DbError error;
  auto mdb = accessfile::AccessDatabase::Open(file, error);
  if (!mdb) GTEST_SKIP() << "shared Jet test file not available: " << error.Text();
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  EXPECT_TRUE(TrasferisciTabellaDaMDB(*mdb, *s, "Table", "ID", false, false));
  ASSERT_EQ(state->writes.size(), 8u);
  EXPECT_EQ(Fields(state->writes[0]), std::vector<std::string>{"Unicode=only ascii chars"});
  EXPECT_EQ(Fields(state->writes[1]), std::vector<std::string>{"Unicode=\xC3\xA4\xC3\xA4kk\xC3\xB6si\xC3\xA4"});
  // The file is read-only: the transfer never writes to it.
  EXPECT_TRUE(mdb->IsReadOnly());
}

}  // namespace
}  // namespace dbkit
