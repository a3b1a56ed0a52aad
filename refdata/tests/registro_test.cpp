// The operations register's categories: exact statements, the 27 rows on an
// empty table, reruns, codes compared as text, the counter.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dbkit/Helpers.h"
#include "demo/Dump.h"
#include "refdata/RegistroOperazioni.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;

const std::vector<std::string> kCodici = {"1",  "2",  "3",  "4",  "5",    "6",  "7",  "8",  "9",
                                          "10", "11", "12", "13", "14",   "15", "16", "17", "18",
                                          "19", "20", "21", "21/S", "22", "23", "24", "25", "0"};

std::vector<std::string> Lines(const std::string& esito) {
  std::vector<std::string> out;
  for (const auto& c : kCodici) out.push_back("AggiornaDB_RV_51 - Creazione categoria ope " + c + ": " + esito);
  return out;
}

TEST(CreaRecordTab_cdaOperazioni, ExactStatementsOnAnEmptyTable) {
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  CreaRecordTab_cdaOperazioni(ctx);
  std::vector<std::string> expected;
  for (const auto& c : kCodici) {
    expected.push_back("SELECT * FROM cdaOperazioni WHERE cop_CategoriaOpe='" + c + "'");
    expected.push_back("INSERT cdaOperazioni");
  }
  // The fake draws keys from 1000: '0' is the 27th insert. The counter only
  // moves up, and never stays below a key of the table.
  expected.push_back(dbkit::CounterAtLeastStatement("cdaOperazioni", "cop_ID", 1026));
  EXPECT_EQ(state->statements, expected);
  EXPECT_EQ(log.Messages(), Lines("successo"));
  ASSERT_EQ(state->writes.size(), 27u);
  const db::RowWrite& w = state->writes[21];
  EXPECT_EQ(w.keyColumn, "cop_ID");
  EXPECT_EQ(w.keyValue, Value::Integer(0));
  ASSERT_EQ(w.fields.size(), 3u);
  EXPECT_EQ(w.fields[0], (std::pair<std::string, Value>{"cop_CategoriaOpe", Value::Text("21/S")}));
  EXPECT_EQ(w.fields[2], (std::pair<std::string, Value>{"cop_TipoOpe", Value::Text("STR")}));
}

// Failure is not success: a refused insert is logged as an error, and a
// category whose lookup could not be made is not added at all.
TEST(CreaRecordTab_cdaOperazioni, FailedInsertsAndErrorsPassedUp) {
  struct Case {
    sys::ErrorPolicy policy;
    int failAt;
    size_t writes;
  };
  for (const Case& c : std::vector<Case>{{sys::ErrorPolicy::GoOn, 26, 27},
                                         {sys::ErrorPolicy::GoOn, 2, 27},
                                         // Passed up: the procedure ends at once.
                                         {sys::ErrorPolicy::StopOnFirst, 2, 3}}) {
    SCOPED_TRACE(c.failAt);
    LogCapture log;
    sys::LogService::Instance().SetErrorPolicy(c.policy);
    FakeStep fake;
    fake.ReportErrorsToLog();
    auto& [state, s, ctx] = fake;
    state->failWriteAt = c.failAt;
    if (c.policy == sys::ErrorPolicy::StopOnFirst) {
      EXPECT_THROW(CreaRecordTab_cdaOperazioni(ctx), sys::RunError);
      EXPECT_EQ(log.Messages(), (std::vector<std::string>{"AggiornaDB_RV_51 - Creazione categoria ope 1: successo",
                                                          "AggiornaDB_RV_51 - Creazione categoria ope 2: successo"}));
      EXPECT_EQ(state->statements.back(), "INSERT cdaOperazioni");
    } else {
      CreaRecordTab_cdaOperazioni(ctx);
      std::vector<std::string> expected = Lines("successo");
      expected[c.failAt] = "AggiornaDB_RV_51 - Creazione categoria ope " + kCodici[c.failAt] + ": errore";
      EXPECT_EQ(log.Messages(), expected);
      // The fake draws no key for a refused row; '0' refused leaves no ID of its
      // own: the counter still never drops.
      EXPECT_EQ(state->statements.back(),
                dbkit::CounterAtLeastStatement("cdaOperazioni", "cop_ID", c.failAt == 26 ? 0 : 1025));
    }
    EXPECT_EQ(state->writes.size(), c.writes);
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_TRUE(log.Contains("MainModule->CreaRecordTab_cdaOperazioni\t2627 (write refused by the test)"));
  }
  // The lookup of '3' cannot run: '3' is not added, its line says so.
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  state->rules.push_back({"cop_CategoriaOpe='3'", true, std::nullopt});
  CreaRecordTab_cdaOperazioni(ctx);
  EXPECT_EQ(state->writes.size(), 26u);
  std::vector<std::string> expected = Lines("successo");
  expected[2] = "AggiornaDB_RV_51 - Creazione categoria ope 3: errore";
  EXPECT_EQ(log.Messages(), expected);
}

class Registro : public testing::Test, protected PracticeDb {
 protected:
  void SetUp() override {
    if (!skip.empty()) return;
    Counters({"cdaOperazioni"}, 0);
  }
  std::string Contatore() {
    return Select(*s, "SELECT Contatore FROM Contatori WHERE Tabella = 'cdaOperazioni'").at(0);
  }
};

TEST_F(Registro, EmptyTableGetsTheCategoriesInOrderAndARerunChangesNothing) {
  SKIP_IF(skip);
  {
    LogCapture log;
    CreaRecordTab_cdaOperazioni(ctx);
    EXPECT_EQ(log.Messages(), Lines("successo"));
    EXPECT_EQ(log.Errors(), 0);
  }
  std::vector<std::string> expected;
  for (size_t i = 0; i < kCodici.size(); ++i) expected.push_back(std::to_string(i + 1) + "|" + kCodici[i]);
  EXPECT_EQ(Select(*s, "SELECT cop_ID, cop_CategoriaOpe FROM cdaOperazioni ORDER BY cop_ID"), expected);
  EXPECT_EQ(Contatore(), "27");
  // Stored as written: apostrophes, the joined pieces and the double blank.
  EXPECT_EQ(Select(*s, "SELECT cop_TipoOpe, cop_DescrOpe FROM cdaOperazioni WHERE cop_CategoriaOpe IN ('3', '13') "
                       "ORDER BY cop_ID"),
            (std::vector<std::string>{
                "ENC|INCASSO DI FATTURA RELATIVA AD UN ATTO NON A 'REP ATTI TRA VIVI' (REP PROTESTI O REP UV) O AD "
                "UNA PRESTAZIONE FUORI REP.",
                "USC|ANTICIPAZIONI DEL NOTAIO RELATIVE  - AD ATTI DIVERSI DA QUELLI A REP SOGGETTI A PUBBLICITA' "
                "IMMOBILIARE O COMMERCIALE,  - O A PRESTAZIONI FUORI REPERTORIO"}));
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM cdaOperazioni WHERE cop_DescrOpe LIKE '%ex DM 1974  che si trova%'"),
            (std::vector<std::string>{"1"}));

  // A description changed in the database survives the rerun.
  ASSERT_TRUE(s->Execute("UPDATE cdaOperazioni SET cop_DescrOpe = 'nostra' WHERE cop_CategoriaOpe = '25'"));
  s.reset();
  const std::string before = demo::CanonicalDump(dir / "p.db");
  s = OpenEmbedded(dir / "p.db", skip);
  ctx.session = s.get();
  {
    LogCapture log;
    CreaRecordTab_cdaOperazioni(ctx);
    EXPECT_EQ(log.Messages(), Lines("esiste"));
  }
  s.reset();
  EXPECT_EQ(demo::CanonicalDump(dir / "p.db"), before);
  // With every code present the counter is still set, to the ID of '0'.
  s = OpenEmbedded(dir / "p.db", skip);
  ctx.session = s.get();
  ASSERT_TRUE(s->Execute("UPDATE Contatori SET Contatore = 5 WHERE Tabella = 'cdaOperazioni'"));
  CreaRecordTab_cdaOperazioni(ctx);
  EXPECT_EQ(Contatore(), "27");
}

TEST_F(Registro, CodesAreComparedAsTextAndTheCounterFollowsCategoryZero) {
  SKIP_IF(skip);
  // '21' is there, '21/S' is not; '0' holds ID 50 and the counter lags.
  ASSERT_TRUE(s->Execute(
      "INSERT INTO cdaOperazioni VALUES (40, '21', 'x', 'ENC')\r\n"
      "INSERT INTO cdaOperazioni VALUES (50, '0', 'y', 'RSC')\r\n"
      "UPDATE Contatori SET Contatore = 0 WHERE Tabella = 'cdaOperazioni'"));
  LogCapture log;
  CreaRecordTab_cdaOperazioni(ctx);
  EXPECT_TRUE(log.Contains("AggiornaDB_RV_51 - Creazione categoria ope 21: esiste"));
  EXPECT_TRUE(log.Contains("AggiornaDB_RV_51 - Creazione categoria ope 21/S: successo"));
  EXPECT_TRUE(log.Contains("AggiornaDB_RV_51 - Creazione categoria ope 0: esiste"));
  EXPECT_EQ(Select(*s, "SELECT cop_CategoriaOpe FROM cdaOperazioni WHERE cop_CategoriaOpe LIKE '21%' ORDER BY cop_ID"),
            (std::vector<std::string>{"21/S", "21"}));
  EXPECT_EQ(Select(*s, "SELECT COUNT(*) FROM cdaOperazioni"), (std::vector<std::string>{"27"}));
  EXPECT_EQ(Contatore(), "50");
}

// Counters never drop: the counter ends at MAX(its value, the ID of '0',
// the highest key of the table).
TEST_F(Registro, TheCounterNeverDrops) {
  SKIP_IF(skip);
  struct Case {
    const char* name;
    std::string rows;
    std::string counter, expected;
  };
  const std::vector<Case> cases = {
      // '0' drawn last: 26 keys after 10, then '0' at 37.
      {"empty table", "", "10", "37"},
      // '0' holds 3, a later row 90: the counter follows the table.
      {"'0' low, rows above", "INSERT INTO cdaOperazioni VALUES (3, '0', 'RIPORTO SALDO', 'RSC')\r\n"
       "INSERT INTO cdaOperazioni VALUES (90, '99', 'nostra', 'ENC')\r\n", "90", "116"},
      // A counter above everything stays.
      {"counter above", "INSERT INTO cdaOperazioni VALUES (3, '0', 'RIPORTO SALDO', 'RSC')\r\n", "500", "526"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(s->Execute("DELETE FROM cdaOperazioni"));
    if (!c.rows.empty()) ASSERT_TRUE(s->Execute(c.rows));
    ASSERT_TRUE(s->Execute("UPDATE Contatori SET Contatore = " + c.counter + " WHERE Tabella = 'cdaOperazioni'"));
    CreaRecordTab_cdaOperazioni(ctx);
    EXPECT_EQ(Contatore(), c.expected);
  }
}

TEST_F(Registro, TheCounterNeverFallsBelowAKeyInUse) {

  SKIP_IF(skip);
  // Category '0' holds an old, low ID; others were added after it.
  ASSERT_TRUE(s->Execute(
      "INSERT INTO cdaOperazioni VALUES (3, '0', 'RIPORTO SALDO', 'RSC')\r\n"
      "INSERT INTO cdaOperazioni VALUES (90, '99', 'nostra', 'ENC')\r\n"
      "UPDATE Contatori SET Contatore = 90 WHERE Tabella = 'cdaOperazioni'"));
  LogCapture log;
  CreaRecordTab_cdaOperazioni(ctx);
  EXPECT_EQ(Contatore(), "116");
  // The next drawn key is free.
  auto writer = s->NewRowWriter();
  writer->Table("cdaOperazioni");
  writer->KeyColumn("cop_ID", 0);
  writer->AddField("cop_CategoriaOpe", false, Value::Text("100"));
  int64_t id = 0;
  bool ok = false;
  writer->Execute(0, id, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(id, 117);
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace refdata
