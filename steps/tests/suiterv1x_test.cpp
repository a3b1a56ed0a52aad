// Suite Ornavia 1.0: classification of activity types and filters, memo,
// Single Fulfilment types, deed-base tariff.
#include <gtest/gtest.h>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// Runs the 1.0 upgrade steps on a practice database, or on a scripted session that records the
// SQL, and compares what they leave behind with literal "a|b" lines. Agenda sets the counters to
// 100, so rows a step inserts draw keys above the small IDs written by hand, and queries such as
// tav_ID < 100 can tell the two apart. Its constructor returns early when the base gives a skip
// reason, so a test must pass SKIP_IF before it touches the data. Each test also expects no logged
// error, so a true answer from the step is not enough.
struct Agenda : Practice {
  Agenda() : Practice({"agTipiAttiv", "agFiltri"}) {
    if (!skip.empty()) return;
    // New rows draw keys above the fixture's.
    Exec("UPDATE Contatori SET Contatore = 100");
  }
  // The classification is spliced in without quotes, which is why its default is the SQL word NULL
  // and a number is passed as "3". Description and category are put between quotes as they are, so
  // they must not contain an apostrophe.
  void Type(int id, const std::string& description, const std::string& categoria, int appuntamento,
            const std::string& classificazione = "NULL", int adempimento = 0) {
    Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_Categoria, tav_Appuntamento, tav_Classificazione, "
         "tav_IDTipoAdempimento) VALUES (" + std::to_string(id) + ", '" + description + "', '" + categoria + "', " +
         std::to_string(appuntamento) + ", " + classificazione + ", " + std::to_string(adempimento) + ")");
  }
  // Writes the filter first, then one link row for each type. An empty list gives a filter without
  // types. The description comes from the ID, so filter 3 is called f3.
  void Filter(int id, const std::string& classificazione, std::vector<int> types) {
    Exec("INSERT INTO agFiltri (fil_ID, fil_Classificazione, fil_Periodo, fil_Descrizione) VALUES (" +
         std::to_string(id) + ", " + classificazione + ", 0, 'f" + std::to_string(id) + "')");
    for (int t : types)
      Exec("INSERT INTO agFiltriAttivita VALUES (" + std::to_string(id) + ", " + std::to_string(t) + ")");
  }
};

TEST(AggiornaDB_RV_10, ClassifiesTheActivityTypesByCategoryAndAppointment) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  p.Type(1, "Stipula", "S", 0);
  p.Type(2, "Appuntamento", "G", 1);
  p.Type(3, "Giornata", "G", 0);
  p.Type(4, "Promemoria", "P", 0);
  p.Type(5, "Nota", "P", 0, "3");
  p.Type(6, "Scadenza", "D", 0);
  p.Type(7, "Sconosciuta", "X", 0);
  EXPECT_TRUE(AggiornaDB_RV_10(p.ctx));
  // Category G is split by the appointment flag: type 2 has 1 and gets class 0, type 3 has 0 and
  // gets class 1. S gives 0, P gives 1 and D gives 2. Type 5 keeps its own 3 although P would give
  // 1, and the unknown X leaves NULL.
  EXPECT_EQ(p.Rows("SELECT tav_ID, tav_Classificazione FROM agTipiAttiv WHERE tav_ID < 100 ORDER BY tav_ID"),
            (Lines{"1|0", "2|0", "3|1", "4|1", "5|3", "6|2", "7|NULL"}));
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_10, AddsMemoAndItsFilterOnlyWhenNoneOfClassThreeExists) {
  struct Case {
    const char* name;
    bool memoType;
    bool memoFilter;
    Lines types3;
    Lines filters3;
  } cases[] = {
      {"neither", false, false, {"Memo|P"}, {"Tutti i memo|4"}},
      {"type of class 3 exists", true, false, {"Nota|P"}, {"Tutti i memo|4"}},
      {"filter of class 3 exists", false, true, {"Memo|P"}, {"Miei memo|0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Agenda p;
    SKIP_IF(p.skip);
    if (c.memoType) p.Type(5, "Nota", "P", 0, "3");
    if (c.memoFilter)
      p.Exec("INSERT INTO agFiltri (fil_ID, fil_Classificazione, fil_Periodo, fil_Descrizione) "
             "VALUES (9, 3, 0, 'Miei memo')");
    // The second run has to find what the first one added. One row in each expected list therefore
    // shows both that the missing half was written and that it was not written twice.
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_10(p.ctx));
    // Type and filter are decided separately: Nota already stands for class 3, yet the filter is
    // still added, and Miei memo does not keep the Memo type out.
    EXPECT_EQ(p.Rows("SELECT tav_Descrizione, tav_Categoria FROM agTipiAttiv WHERE tav_Classificazione = 3"), c.types3);
    EXPECT_EQ(p.Rows("SELECT fil_Descrizione, fil_Periodo FROM agFiltri WHERE fil_Classificazione = 3"), c.filters3);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_10, FiltersTakeTheClassificationOfTheirTypes) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  p.Type(1, "Stipula", "S", 0);
  p.Type(6, "Scadenza", "D", 0);
  p.Type(7, "Sconosciuta", "X", 0);
  p.Filter(1, "NULL", {6});  // no classification yet
  p.Filter(2, "1", {1});     // a different one
  p.Filter(3, "2", {6});     // already right
  p.Filter(4, "1", {7});     // its type has none: left alone
  p.Filter(5, "NULL", {});   // no types
  EXPECT_TRUE(AggiornaDB_RV_10(p.ctx));
  // Types 1 and 6 start without a classification, yet filter 2 ends at 0 and filter 1 at 2. The
  // types must therefore be classified before the filters read them.
  EXPECT_EQ(p.Rows("SELECT fil_ID, fil_Classificazione FROM agFiltri WHERE fil_ID < 100 ORDER BY fil_ID"),
            (Lines{"1|2", "2|0", "3|2", "4|1", "5|NULL"}));
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_10, FilterUpdateTextAndQuietSessionOnTheScriptedBackend) {
  LogCapture log;
  Scripted s;
  // Filter 12 has no classification while its type has 2, so it needs an update. Filter 13 has 0
  // on both sides and must cause none, which also shows that 0 is not taken for NULL.
  s.state->rules.push_back({"SELECT DISTINCT agFiltri.fil_ID", false,
                            Rows({"fil_ID", "fil_Classificazione", "tav_Classificazione"},
                                 {{db::Value::Integer(12), db::Value::Null(), db::Value::Integer(2)},
                                  {db::Value::Integer(13), db::Value::Integer(0), db::Value::Integer(0)}})});
  // A failing statement only answers false while the step runs.
  s.state->rules.push_back({"tav_Classificazione = 2 WHERE", true, std::nullopt});
  // True is expected even with the failing rule in place. That rule's text begins with tav_, so it
  // cannot match the filter update, which sets fil_Classificazione and is checked below.
  EXPECT_TRUE(AggiornaDB_RV_10(s.ctx));
  Lines updates;
  for (const auto& sql : s.Sql())
    if (sql.rfind("UPDATE agFiltri", 0) == 0) updates.push_back(sql);
  EXPECT_EQ(updates, Lines{"UPDATE agFiltri SET fil_Classificazione = 2 WHERE fil_ID = 12"});
  EXPECT_EQ(log.Errors(), 0);
  // ... and the run's own setting is back for the rungs that follow.
  EXPECT_FALSE(s.session->SuppressErrors());
}

TEST(AggiornaDB_RV_10, AddsTheSingleFulfilmentAndItsTypesOnceAndRenamesTheOldType) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  p.Type(44, "Stipula atto", "S", 0);
  p.Type(50, "Adempimento Unico", "D", 0);  // the user's own type, no fulfilment
  // The same step also adds the memo type when class 3 is empty. That is why the count of keys
  // above 100 below is 4: three fulfilment types and the memo.
  for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_10(p.ctx));
  EXPECT_EQ(p.Rows("SELECT * FROM agTipiAdemp ORDER BY ata_ID"),
            (Lines{"25|Adempimento Unico|1|1|1", "26|Integrazione A.U.|1|1|1", "27|Rettifica A.U.|1|1|1"}));
  // The user's type has the name the step needs for its own, so it is moved aside. After two runs
  // the suffix stands there once, and the step's own type of fulfilment 25 has not been renamed.
  EXPECT_EQ(p.Rows("SELECT tav_Descrizione FROM agTipiAttiv WHERE tav_ID = 50"), Lines{"Adempimento Unico precedente"});
  EXPECT_EQ(p.Rows("SELECT tav_Descrizione, tav_IDTipoAdempimento, tav_parentIDTipoAttiv, tav_parentNumero, "
                   "tav_parentNumeroDiChe, tav_parentVerso, tav_Categoria, tav_Classificazione FROM agTipiAttiv "
                   "WHERE tav_IDTipoAdempimento IN (25, 26, 27) ORDER BY tav_IDTipoAdempimento"),
            (Lines{"Adempimento Unico|25|44|30|G|1|D|2", "Adempimento Unico di Integrazione|26|44|30|G|1|D|2",
                   "Adempimento Unico di Rettifica|27|44|30|G|1|D|2"}));
  // Three distinct new keys.
  EXPECT_EQ(p.Rows("SELECT COUNT(DISTINCT tav_ID) FROM agTipiAttiv WHERE tav_ID > 100"), Lines{"4"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_10_RC2, RemindersOfFilingFulfilmentsBecomeDeadlines) {
  LogCapture log;
  Agenda p;
  SKIP_IF(p.skip);
  p.Type(1, "a", "P", 0, "1", 2);
  p.Type(2, "b", "P", 0, "1", 3);
  p.Type(3, "c", "P", 0, "1", 4);
  p.Type(4, "d", "S", 0, "0", 2);
  EXPECT_TRUE(AggiornaDB_RV_10_RC2(p.ctx));
  // Both conditions count: a reminder (P) with fulfilment 2 or 3 becomes D with class 2,
  // fulfilment 4 leaves type 3 alone, and type 4 has fulfilment 2 but category S.
  EXPECT_EQ(p.Rows("SELECT tav_ID, tav_Categoria, tav_Classificazione FROM agTipiAttiv ORDER BY tav_ID"),
            (Lines{"1|D|2", "2|D|2", "3|P|1", "4|S|0"}));
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_10_Finale, MovesDeedBase11ToTariff5AndRestoresTheSessionSetting) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO repCalcOno VALUES (1, 11, 1, 'a')");
  p.Exec("INSERT INTO repCalcOno VALUES (2, 12, 1, 'b')");
  EXPECT_TRUE(AggiornaDB_RV_10_Finale(p.ctx));
  EXPECT_EQ(p.Rows("SELECT con_ID, con_IDTariffario FROM repCalcOno ORDER BY con_ID"), (Lines{"1|5", "2|1"}));
  // A setting left on would carry over to whatever runs next on this session and keep its errors
  // quiet.
  EXPECT_FALSE(p.session->SuppressErrors());
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace steps
