// Agenda repairs: activity-type filters, zero-repetition recurrences, done
// recovery activities, registration dates, practice history, the
// anti-money-laundering type of every procedure.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <tuple>

#include "TestSupport.h"
#include "dbkit/Helpers.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "refdata/Agenda.h"
#include "system/ErrorPattern.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
using Lines = std::vector<std::string>;

using Practice = PracticeDb;

// Contatori rows for the tables the procedures write, counters well apart
// from the fixtures' own IDs.
const char* kCounters =
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('gmeCfgAutFiltro', 500)\r\n"
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('paAttivRecup', 600)\r\n"
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('paParcAttivRecup', 700)\r\n"
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('prCronologiaPratiche', 800)\r\n"
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('agProcTAttiv', 900)\r\n";

// Builds one INSERT for agTipiAttiv. The closing line break lets calls be joined with + into a
// single script. The texts go between quotes unescaped, so a description holding an apostrophe
// would break the statement.
std::string TipoAttivita(int id, const std::string& descrizione, const std::string& categoria, int classificazione) {
  return "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_Categoria, tav_Classificazione) VALUES (" +
         std::to_string(id) + ", '" + descrizione + "', '" + categoria + "', " + std::to_string(classificazione) +
         ")\r\n";
}

TEST(SetIDTipoAttivita, FiltersTheMatchingTypesOfTheAutomation) {
  // Each row isolates one condition. Types 1 and 2 differ in category and in the case of the
  // matched word, 3 and 6 fail on classification, 5 is a Stipula of category P, and 7 matches
  // neither description.
  Practice db(std::string(kCounters) + TipoAttivita(1, "Appuntamento cliente", "S", 0) +
              TipoAttivita(2, "Primo appuntamento studio", "P", 0) + TipoAttivita(3, "Appuntamento", "S", 1) +
              TipoAttivita(4, "Stipula atto", "S", 0) + TipoAttivita(5, "Stipula preliminare", "P", 0) +
              TipoAttivita(6, "Stipula", "S", 2) + TipoAttivita(7, "Visura", "S", 0));
  SKIP_IF(db.skip);
  struct Case {
    const char* name;
    int64_t (*procedure)(db::DbSession&, db::DbRowWriter&, int64_t&);
    int64_t automatismo;
    // Expected rows as caf_IDAutomatismo|caf_enFiltro|caf_Valore, where the last part is the
    // tav_ID of the matched type.
    Lines filters;
  };
  // Appuntamento takes types 1 and 2 whatever their category. Stipula also demands category S, so
  // of types 4, 5 and 6 only 4 is left.
  const std::vector<Case> cases = {
      // Every category of classification 0; the match ignores case.
      {"Appuntamento", SetIDTipoAttivitaAppuntamento, 41, {"41|100|1", "41|100|2"}},
      {"Stipula", SetIDTipoAttivitaStipula, 42, {"42|100|4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = db.s->NewRowWriter();
    // The procedures take the automation by non-const reference, so a local copy is passed; the
    // case itself is const.
    int64_t automatismo = c.automatismo;
    const int64_t last = c.procedure(*db.s, *writer, automatismo);
    // Both cases write into the same database, so each check is narrowed to its own automation.
    // Otherwise the Stipula case would also see the rows of 41.
    const std::string where = " FROM gmeCfgAutFiltro WHERE caf_IDAutomatismo = " + std::to_string(c.automatismo);
    EXPECT_EQ(db("SELECT caf_IDAutomatismo, caf_enFiltro, caf_Valore" + where + " ORDER BY caf_Valore"), c.filters);
    // The return value is the key of the last filter written, which is the highest caf_ID because
    // keys are drawn in rising order.
    EXPECT_EQ(db("SELECT MAX(caf_ID)" + where), Lines{std::to_string(last)});
  }
}

TEST(SetIDTipoAttivita, SendsItsQueryAndAnswersZeroWithoutTypes) {
  struct Case {
    int64_t (*procedure)(db::DbSession&, db::DbRowWriter&, int64_t&);
    std::string sql;
  };
  // The statements are compared character for character, runs of spaces included. Only the Stipula
  // query carries the condition on tav_Categoria.
  const std::vector<Case> cases = {
      {SetIDTipoAttivitaAppuntamento,
       "SELECT tav_ID From agTipiAttiv  WHERE  (tav_Classificazione = 0) AND (tav_Descrizione LIKE "
       "'%Appuntamento%')"},
      {SetIDTipoAttivitaStipula,
       "SELECT     tav_ID From agTipiAttiv  WHERE     (tav_Classificazione = 0) AND (tav_Categoria = 'S') AND "
       "(tav_Descrizione LIKE '%Stipula%')"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    // The query succeeds but finds no type. The procedure must then answer 0 and leave the writer
    // unused, which the empty list of writes confirms.
    state->rules.push_back({"agTipiAttiv", false, Rows({"tav_ID"}, {})});
    auto writer = s->NewRowWriter();
    int64_t automatismo = 9;
    EXPECT_EQ(c.procedure(*s, *writer, automatismo), 0);
    EXPECT_EQ(state->statements, Lines{c.sql});
    EXPECT_TRUE(state->writes.empty());
  }
}

TEST(CancellaRicorrenze, DeletesExceptionsThenRecurrenceThenActivity) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // Two recurrences, each with an activity ID unlike its own ID, so a DELETE given the wrong one
  // of the two would show in the statements.
  state->rules.push_back({"FROM agRicorrenza", false,
                          Rows({"ric_ID", "ric_IDAttivita"},
                               {{Value::Integer(3), Value::Integer(30)}, {Value::Integer(4), Value::Integer(40)}})});
  CancellaRicorrenze(*s);
  // The order is part of the contract: the exceptions that refer to a recurrence go first, then
  // the recurrence, then its activity, and recurrence 3 is finished before 4 is begun. The
  // activity's ID comes from the opening SELECT, so it is still known once the agRicorrenza row is
  // gone.
  EXPECT_EQ(state->statements,
            (Lines{"SELECT ric_ID, ric_IDAttivita  FROM agRicorrenza  WHERE (ric_NumRipetizioni = 0) AND "
                   "(ric_TipoRicorrenza = 1)  OR (ric_NumRipetizioni = 0) AND (ric_TipoRicorrenza = 2)  OR "
                   "(ric_NumRipetizioni = 0) AND (ric_TipoRicorrenza = 3) OR (ric_NumRipetizioni = 0) AND "
                   "(ric_TipoRicorrenza = 4)",
                   "DELETE FROM agEccezioneRicorrenza WHERE eri_IDRicorrenza = 3",
                   "DELETE FROM agRicorrenza WHERE ric_ID = 3", "DELETE FROM agAttivita WHERE att_ID = 30",
                   "DELETE FROM agEccezioneRicorrenza WHERE eri_IDRicorrenza = 4",
                   "DELETE FROM agRicorrenza WHERE ric_ID = 4", "DELETE FROM agAttivita WHERE att_ID = 40"}));
}

TEST(CancellaRicorrenze, RemovesOnlyZeroRepetitionsOfTypesOneToFour) {
  std::string fixture;
  // ric_ID, activity, repetitions, type
  const std::vector<std::tuple<int, int, const char*, int>> ricorrenze = {
      {1, 11, "0", 1}, {2, 12, "0", 4}, {3, 13, "0", 5}, {4, 14, "2", 1}, {5, 15, "0", 0}, {6, 16, "NULL", 2}};
  // Each recurrence gets its own activity and one exception, so the three tables can be checked
  // against each other afterwards. The repetitions are held as text so that NULL can be written
  // into the statement without quotes.
  for (const auto& [ric, att, rip, tipo] : ricorrenze) {
    fixture += "INSERT INTO agAttivita (att_ID) VALUES (" + std::to_string(att) + ")\r\n";
    fixture += "INSERT INTO agRicorrenza (ric_ID, ric_IDAttivita, ric_NumRipetizioni, ric_TipoRicorrenza) VALUES (" +
               std::to_string(ric) + ", " + std::to_string(att) + ", " + rip + ", " + std::to_string(tipo) + ")\r\n";
    fixture += "INSERT INTO agEccezioneRicorrenza (eri_ID, eri_IDRicorrenza) VALUES (" + std::to_string(100 + ric) +
               ", " + std::to_string(ric) + ")\r\n";
  }
  // A second exception for recurrence 1, to show that the delete takes every exception of a
  // recurrence and not just one.
  fixture += "INSERT INTO agEccezioneRicorrenza (eri_ID, eri_IDRicorrenza) VALUES (201, 1)\r\n";
  Practice db(fixture);
  SKIP_IF(db.skip);
  CancellaRicorrenze(*db.s);
  // Recurrences 1 and 2 go, being at both ends of the type range. 3 has type 5, 5 has type 0 and 4
  // still has two repetitions. 6 stays because NULL = 0 is not true in SQL.
  EXPECT_EQ(db("SELECT ric_ID FROM agRicorrenza ORDER BY ric_ID"), (Lines{"3", "4", "5", "6"}));
  EXPECT_EQ(db("SELECT att_ID FROM agAttivita ORDER BY att_ID"), (Lines{"13", "14", "15", "16"}));
  EXPECT_EQ(db("SELECT eri_IDRicorrenza FROM agEccezioneRicorrenza ORDER BY eri_ID"), (Lines{"3", "4", "5", "6"}));
}

// Bill 2 is tied to activity 50 by link 60, and that link is what marks its reminder as recorded.
// Bill 4 drops out because 1900-01-01 is the datetime value 0, which fails the test for a date
// greater than 0; the NULL date of bill 3 fails it too.
const char* kBollette =
    // 1: reminder, no recovery yet; 2: reminder already recorded; 3: no
    // reminder; 4: the zero date.
    "INSERT INTO paParcelle (par_ID, par_DataUltimoSollecito, par_LivelloSollecito) VALUES (1, '20240305', 2)\r\n"
    "INSERT INTO paParcelle (par_ID, par_DataUltimoSollecito, par_LivelloSollecito) VALUES (2, '20231120', 1)\r\n"
    "INSERT INTO paParcelle (par_ID, par_DataUltimoSollecito, par_LivelloSollecito) VALUES (3, NULL, 0)\r\n"
    "INSERT INTO paParcelle (par_ID, par_DataUltimoSollecito, par_LivelloSollecito) VALUES (4, '19000101', 1)\r\n"
    "INSERT INTO paAttivRecup (rec_ID, rec_Data, rec_LivelloSollecito, rec_Fatto, rec_Descrizione) "
    "VALUES (50, '20231120', 1, 1, 'a mano')\r\n"
    "INSERT INTO paParcAttivRecup (rep_ID, rep_IDParcella, rep_IDAttivRecup) VALUES (60, 2, 50)\r\n";

TEST(CreaAttivitaRecuperoFatte, RecordsEachPrintedReminderOnce) {
  Practice db(std::string(kCounters) + kBollette);
  SKIP_IF(db.skip);
  // Only bill 1 adds a row. Its key is 601 because the counter for paAttivRecup stands at 600, the
  // level 2 is copied from the bill, rec_Fatto is 1, and the reminder date 2024-03-05 appears in
  // the description as day/month/year.
  const Lines attivita = {"50|2023-11-20 00:00:00.000|1|1|a mano",
                          "601|2024-03-05 00:00:00.000|2|1|Stampata lettera di sollecito il 05/03/2024"};
  // Link 701 joins bill 1 to the new activity 601, so the key drawn for the activity has to be
  // known before the link is written.
  const Lines legami = {"60|2|50", "701|1|601"};
  // The second pass must change nothing: link 701 now exists, so bill 1 no longer qualifies.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    CreaAttivitaRecuperoFatte(*db.s);
    EXPECT_EQ(db("SELECT rec_ID, rec_Data, rec_LivelloSollecito, rec_Fatto, rec_Descrizione FROM paAttivRecup "
                 "ORDER BY rec_ID"),
              attivita);
    EXPECT_EQ(db("SELECT rep_ID, rep_IDParcella, rep_IDAttivRecup FROM paParcAttivRecup ORDER BY rep_ID"), legami);
  }
}

TEST(CreaAttivitaRecuperoFatte, SkipsABillThatCannotBeWrittenWithoutAReport) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // With a reporter installed, a refused write would normally reach the log. The zero error count
  // below therefore shows that the procedure silences errors while it writes.
  s->SetErrorReporter(sys::ReportDataAccessError);
  const db::DateTime d1{2024, 1, 9}, d2{2024, 12, 31};
  state->rules.push_back({"FROM paParcelle", false,
                          Rows({"par_ID", "par_DataUltimoSollecito", "par_LivelloSollecito"},
                               {{Value::Integer(1), Value::Date(d1), Value::Integer(1)},
                                {Value::Integer(2), Value::Date(d2), Value::Integer(3)}})});
  // Writes are counted from 0, so only the first one is refused and the later ones go through.
  state->failWriteAt = 0;  // the first bill's recovery activity
  CreaAttivitaRecuperoFatte(*s);
  EXPECT_EQ(log.Errors(), 0);
  // Suppression must be lifted again on the way out, even after a refused write; otherwise later
  // errors of this session would go unreported.
  EXPECT_FALSE(s->SuppressErrors());
  // The refused activity gets no link; the second bill gets both rows.
  ASSERT_EQ(state->writes.size(), 3u);
  // The refused attempt is recorded as write 0, so the second bill's activity is write 1 and its
  // link write 2.
  EXPECT_EQ(state->writes[1].table, "paAttivRecup");
  // The description is looked up as the last field, so this check depends on the order in which
  // the procedure adds its fields.
  EXPECT_EQ(state->writes[1].fields.back().second, Value::Text("Stampata lettera di sollecito il 31/12/2024"));
  EXPECT_EQ(state->writes[2].table, "paParcAttivRecup");
  // The 1000 is the key that the fake session gave to the second bill's activity. The link must
  // carry that value and not the bill's ID.
  EXPECT_EQ(state->writes[2].fields,
            (std::vector<std::pair<std::string, Value>>{{"rep_IDParcella", Value::Integer(2)},
                                                        {"rep_IDAttivRecup", Value::Integer(1000)}}));
  // The outer join with rep_id IS NULL keeps just the bills without a link, which is what makes
  // the procedure repeatable.
  EXPECT_EQ(state->statements.front(),
            "SELECT paParcelle.par_ID, paParcelle.par_DataUltimoSollecito, paParcelle.par_LivelloSollecito FROM "
            "paParcelle LEFT OUTER JOIN paParcAttivRecup ON paParcelle.par_ID = paParcAttivRecup.rep_IDParcella "
            "WHERE (paParcelle.par_DataUltimoSollecito > 0) AND rep_id IS NULL");
}

TEST(AggiornaDateAttivitaEstremi, FillsOnlyMissingDatesAndLogsTheCount) {
  Practice db(
      "INSERT INTO agAttivita (att_ID, att_DataEffettiva) VALUES (1, '20240110')\r\n"
      "INSERT INTO agAttivita (att_ID, att_DataEffettiva) VALUES (2, NULL)\r\n"
      "INSERT INTO agAttivita (att_ID, att_DataEffettiva) VALUES (3, '20240315')\r\n"
      "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (10, 1, NULL)\r\n"
      "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (11, 1, '20200101')\r\n"
      "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (12, 2, NULL)\r\n"
      "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (13, 3, NULL)\r\n"
      "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (14, 99, NULL)\r\n");
  SKIP_IF(db.skip);
  // Rows 10 and 13 take the date of their activity. Row 11 keeps its own date although activity 1
  // has another, row 12 stays NULL because activity 2 has none, and row 14 because there is no
  // activity 99.
  const Lines dates = {"10|2024-01-10 00:00:00.000", "11|2020-01-01 00:00:00.000", "12|NULL",
                       "13|2024-03-15 00:00:00.000", "14|NULL"};
  struct Run {
    std::string message;
  };
  // The first run fills two rows. The second finds none left and must log the other message while
  // still returning true and leaving the dates as they are.
  for (const Run& run : {Run{"==> record di adEstremi aggiornati= 2"},
                         Run{"==> NESSUN record di adEstremi trovato da aggiornare."}}) {
    // A new capture for each run, so that the second comparison doesn't also see the message of
    // the first.
    LogCapture log;
    EXPECT_TRUE(AggiornaDateAttivitaEstremi(*db.s));
    EXPECT_EQ(db("SELECT est_ID, est_Data FROM adEstremi ORDER BY est_ID"), dates);
    EXPECT_EQ(log.Messages(), Lines{run.message});
    // Messages() gives the bare text; this check covers the tab-separated module and procedure
    // name written in front of it.
    EXPECT_TRUE(log.Contains("\tMainModule->AggiornaDateAttivitaEstremi\t" + run.message));
  }
}

TEST(AggiornaDateAttivitaEstremi, SendsTheCountThenTheUpdate) {
  LogCapture log;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // The fake answers the count with 3, and the logged message must repeat that number.
  state->rules.push_back({"COUNT(0)", false, Rows({"TotEstr"}, {{Value::Integer(3)}})});
  EXPECT_TRUE(AggiornaDateAttivitaEstremi(*s));
  // The count has to come before the update: both use the same condition on a NULL est_Data, and
  // once the dates are filled it would no longer find the rows.
  EXPECT_EQ(state->statements,
            (Lines{"SELECT COUNT(0) AS TotEstr  FROM agAttivita INNER JOIN           adEstremi ON agAttivita.att_ID = "
                   "adEstremi.est_IDAttivita  WHERE (adEstremi.est_Data IS NULL) AND (agAttivita.att_DataEffettiva "
                   "IS NOT NULL)",
                   "UPDATE adEstremi  Set adEstremi.est_Data = att_DataEffettiva  FROM agAttivita INNER JOIN  "
                   "adEstremi ON agAttivita.att_ID = adEstremi.est_IDAttivita  WHERE adEstremi.est_ID IN  (SELECT "
                   "adEstremi.est_ID  FROM agAttivita INNER JOIN  adEstremi ON agAttivita.att_ID = "
                   "adEstremi.est_IDAttivita  WHERE (adEstremi.est_Data IS NULL) AND (agAttivita.att_DataEffettiva "
                   "IS NOT NULL))"}));
  EXPECT_EQ(log.Messages(), Lines{"==> record di adEstremi aggiornati= 3"});
}

// The history starts once per practice: a practice that has one already,
// or that a failed run of the rung already gave one, gets no second; the
// keys are those NewID would draw in key order, the counter moves behind
// them; a practice without a responsible person gets NULL, without an error.
TEST(AggiornaCronologiaPratiche, StartsTheHistoryOnceForPracticesWithAState) {
  // Practices 1, 4 and 9 have a state above 0 and qualify; 2 with state 0 and 3 with a NULL state
  // never get a history. The gap between 4 and 9 shows that the keys follow the order of the
  // practices and not their ID values.
  const std::string pratiche =
      "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura) "
      "VALUES (1, 3, 7, '20240102', '20240630')\r\n"
      "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura) "
      "VALUES (2, 0, 7, '20240102', NULL)\r\n"
      "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura) "
      "VALUES (3, NULL, 7, '20240102', NULL)\r\n"
      "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura) "
      "VALUES (4, 2, NULL, '20240215', NULL)\r\n"
      "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura) "
      "VALUES (9, 1, 5, '20240301', NULL)\r\n";
  // This row has no dates, so NULL|NULL in the expected history proves that an existing entry is
  // neither replaced nor completed.
  const std::string storia9 =
      "INSERT INTO prCronologiaPratiche (prp_ID, prp_IDPratica, prp_IDStato, prp_IDOperatore) VALUES (40, 9, 1, 5)\r\n";
  struct Case {
    const char* name;
    std::string rows;
    Lines history;  // prp_ID|prp_IDPratica|prp_IDStato|prp_IDOperatore|start|end
    Lines counter;
  };
  // The expected rows without their key, since the same practice gets a different prp_ID in each
  // case.
  const std::string uno = "|1|3|7|2024-01-02 00:00:00.000|2024-06-30 00:00:00.000";
  const std::string quattro = "|4|2|NULL|2024-02-15 00:00:00.000|NULL";
  const std::string nove = "|9|1|5|2024-03-01 00:00:00.000|NULL";
  // The first key is one above the larger of the counter and the highest prp_ID in use. With the
  // counter at 800 and key 40 present it is 801; with the counter at 20 and the same key it is 41,
  // and after two rows the counter ends at 42.
  const std::vector<Case> cases = {
      {"fresh", std::string(kCounters), {"801" + uno, "802" + quattro, "803" + nove}, {"803"}},
      {"practice 9 has a history", std::string(kCounters) + storia9,
       {"40|9|1|5|NULL|NULL", "801" + uno, "802" + quattro}, {"802"}},
      // NewID would make the counter's row and start at 1.
      {"no counter row", "", {"1" + uno, "2" + quattro, "3" + nove}, {"3"}},
      // A counter behind a key in use: the keys go above that key.
      {"counter behind", "INSERT INTO Contatori (Tabella, Contatore) VALUES ('prCronologiaPratiche', 20)\r\n" + storia9,
       {"40|9|1|5|NULL|NULL", "41" + uno, "42" + quattro}, {"42"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice db(c.rows + pratiche);
    SKIP_IF(db.skip);
    AggiornaCronologiaPratiche(*db.s);
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(db("SELECT prp_ID, prp_IDPratica, prp_IDStato, prp_IDOperatore, prp_DataOraInizio, prp_DataOraFine "
                 "FROM prCronologiaPratiche ORDER BY prp_ID"),
              c.history);
    EXPECT_EQ(db("SELECT Contatore FROM Contatori WHERE Tabella = 'prCronologiaPratiche'"), c.counter);
    // A rung run again (after a later stage failed) adds nothing.
    const std::string before = db.Dump();
    AggiornaCronologiaPratiche(*db.s);
    // Comparing the whole dump also catches a counter that moved although no row was added, which
    // a look at the history alone would miss.
    EXPECT_EQ(db.Dump(), before);
  }
}

// The set-wise history has the effect of one row writer per practice that
// has none (its key drawn by NewID), on the demo office: the same database,
// canonical dump for canonical dump.
TEST(AggiornaCronologiaPratiche, TheDemoOfficeEndsAsWithOneRowWriterPerPractice) {
  TempDir dir;
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(demo::InitDemo(dir / "office", 418, out, error)) << error;
  const std::string a = dir / "a.db", b = dir / "b.db";
  // Both copies start from the same office, so any difference at the end comes from the way the
  // history was written: set-wise in a, row by row in b.
  std::filesystem::copy_file(dir / "office/db/Ornavia.db", a);
  std::filesystem::copy_file(dir / "office/db/Ornavia.db", b);
  std::string skip;
  {
    // The block closes the session on the copy before its dump is taken; the second block does the
    // same for b.
    auto s = OpenEmbedded(a, skip);
    SKIP_IF(skip);
    AggiornaCronologiaPratiche(*s);
  }
  {
    auto s = OpenEmbedded(b, skip);
    SKIP_IF(skip);
    // ORDER BY pra_ID is essential here: keys are handed out in reading order, so another order
    // would pair practices with other keys and the dumps would differ.
    auto rs = s->OpenRecordset(
        "SELECT pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura FROM prPratiche WHERE "
        "pra_IDStato IS NOT NULL AND pra_IDStato > 0 AND NOT EXISTS (SELECT * FROM prCronologiaPratiche WHERE "
        "prp_IDPratica = pra_ID) ORDER BY pra_ID");
    ASSERT_TRUE(rs);
    auto writer = s->NewRowWriter();
    int written = 0;
    for (; !rs->Eof(); rs->MoveNext(), ++written) {
      // One writer serves all rows, so it is reset before each practice to start without the
      // fields of the previous one.
      writer->Reset();
      writer->Table("prCronologiaPratiche");
      writer->KeyColumn("prp_ID", 0);
      // Pairs of target column and source field. The values are passed on as read, so a missing
      // closing date or responsible person arrives as NULL.
      for (const auto& [column, field] : {std::pair<const char*, const char*>{"prp_IDPratica", "pra_ID"},
                                          {"prp_IDStato", "pra_IDStato"},
                                          {"prp_IDOperatore", "pra_IDResponsabile"},
                                          {"prp_DataOraInizio", "pra_DataApertura"},
                                          {"prp_DataOraFine", "pra_DataChiusura"}})
        writer->AddField(column, false, rs->Field(field));
      int64_t id = 0;
      bool ok = false;
      writer->Execute(0, id, ok);
      ASSERT_TRUE(ok);
    }
    EXPECT_GT(written, 0);  // the demo office has practices without a history
  }
  EXPECT_EQ(demo::DumpDifferences(demo::CanonicalDump(a), demo::CanonicalDump(b)), Lines{});
}

// All or nothing: a history that cannot be written whole leaves none, and
// the counter where it was.

TEST(AggiornaCronologiaPratiche, AHistoryThatCannotBeWrittenLeavesNothing) {
  LogCapture log;
  Practice db(std::string(kCounters) +
              "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile) VALUES (1, 3, 7)\r\n"
              "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile) VALUES (2, 2, 7)\r\n");
  SKIP_IF(db.skip);
  // Sends database errors to the log, where the captured count below can show that the failure was
  // reported.
  db.ReportErrorsToLog();
  // The constraint rejects just operator 7 together with state 2, which is practice 2. The row of
  // practice 1 would be accepted by itself, so its absence below proves that the whole set is
  // undone.
  db.Run("ALTER TABLE prCronologiaPratiche ADD CONSTRAINT CK_Operatore CHECK (prp_IDOperatore <> 7 OR prp_IDStato <> 2)");
  AggiornaCronologiaPratiche(*db.s);
  EXPECT_GE(log.Errors(), 1);
  EXPECT_EQ(db("SELECT COUNT(*) FROM prCronologiaPratiche"), Lines{"0"});
  // Still 800, not 802: the keys set aside for the two rows are given back along with them.
  EXPECT_EQ(db("SELECT Contatore FROM Contatori WHERE Tabella = 'prCronologiaPratiche'"), Lines{"800"});
  // No transaction may stay open after the failure, or later work on this connection would run
  // inside it.
  EXPECT_EQ(db("SELECT @@TRANCOUNT"), Lines{"0"});
}

TEST(AggiornaTipiAttivitaProcedure_RV_20_SP1, AddsTheTypeWhereMissing) {
  // Procedure 1 has no link at all. Procedure 2 already has type 50, with an optional flag and an
  // operator that must survive. Procedure 3 is linked to type 51 only and so still lacks 50.
  const std::string procedures =
      "INSERT INTO agProcedure (pro_ID, pro_Descrizione) VALUES (1, 'Compravendita')\r\n"
      "INSERT INTO agProcedure (pro_ID, pro_Descrizione) VALUES (2, 'Mutuo')\r\n"
      "INSERT INTO agProcedure (pro_ID, pro_Descrizione) VALUES (3, 'Donazione')\r\n"
      "INSERT INTO agProcTAttiv (pta_ID, pta_IDProcedura, pta_IDTipoAttiv, pta_Opzionale, pta_IDOperatore) "
      "VALUES (20, 2, 50, 1, 4)\r\n"
      "INSERT INTO agProcTAttiv (pta_ID, pta_IDProcedura, pta_IDTipoAttiv, pta_Opzionale, pta_IDOperatore) "
      "VALUES (21, 3, 51, 0, 0)\r\n";
  struct Case {
    const char* name;
    std::string types;
    Lines rows;
  };
  const Lines before = {"20|2|50|1|4", "21|3|51|0|0"};
  // New links get keys from 901 on in procedure order, with 0 for both the optional flag and the
  // operator. Type 51 merely begins with the searched word, so it must not count as a match; when
  // it is the sole candidate, nothing is added.
  const std::vector<Case> cases = {
      {"type present", TipoAttivita(50, "Antiriciclaggio", "G", 0) + TipoAttivita(51, "Antiriciclaggio precedente", "G", 0),
       {"20|2|50|1|4", "21|3|51|0|0", "901|1|50|0|0", "902|3|50|0|0"}},
      {"type missing", TipoAttivita(51, "Antiriciclaggio precedente", "G", 0), before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Practice db(std::string(kCounters) + procedures + c.types);
    SKIP_IF(db.skip);
    // The second run meets the links made by the first and must leave the rows unchanged.
    for (int run = 0; run < 2; ++run) {
      AggiornaTipiAttivitaProcedure_RV_20_SP1(*db.s);
      EXPECT_EQ(db("SELECT pta_ID, pta_IDProcedura, pta_IDTipoAttiv, pta_Opzionale, pta_IDOperatore FROM agProcTAttiv "
                   "ORDER BY pta_ID"),
                c.rows);
    }
  }
}

// A procedure whose links cannot be read gets no link: it may well have one.
TEST(AggiornaTipiAttivitaProcedure_RV_20_SP1, AsksPerProcedureAndAddsNothingWhenTheQueryFails) {
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  // Two types come back, and only the first, 50, may appear in the later queries and in the new
  // link.
  state->rules.push_back({"From agTipiAttiv", false, Rows({"tav_ID"}, {{Value::Integer(50)}, {Value::Integer(77)}})});
  state->rules.push_back({"FROM agProcedure", false, Rows({"pro_ID"}, {{Value::Integer(1)}, {Value::Integer(2)}})});
  state->rules.push_back({"pta_IDProcedura=1 ", false, Rows({"pta_ID"}, {{Value::Integer(8)}})});
  // This lookup fails outright, unlike the one for procedure 3, which succeeds with no rows. Only
  // the second outcome may lead to an insert.
  state->rules.push_back({"pta_IDProcedura=2 ", true, std::nullopt});
  state->rules.push_back({"pta_IDProcedura=3 ", false, Rows({"pta_ID"}, {})});
  // Replaces the rule at index 1, the list of procedures, so that it returns three of them. The
  // index relies on the order in which the rules were added.
  state->rules[1] = {"FROM agProcedure", false,
                     Rows({"pro_ID"}, {{Value::Integer(1)}, {Value::Integer(2)}, {Value::Integer(3)}})};
  // The count of failed lookups may already be above zero from earlier work, so the test remembers
  // it and checks the increase.
  const long failed = dbkit::FailedLookups();
  AggiornaTipiAttivitaProcedure_RV_20_SP1(*s);
  // Procedure 1 has link 8 and needs nothing, the query for 2 fails, and 3 is still asked
  // afterwards, so one failure doesn't end the loop. The single insert follows the query for 3.
  EXPECT_EQ(state->statements,
            (Lines{"Select tav_ID From agTipiAttiv Where tav_Descrizione='Antiriciclaggio'",
                   "SELECT pro_ID FROM agProcedure ORDER BY pro_ID",
                   "Select * From agProcTAttiv Where pta_IDProcedura=1 And pta_IDTipoAttiv=50",
                   "Select * From agProcTAttiv Where pta_IDProcedura=2 And pta_IDTipoAttiv=50",
                   "Select * From agProcTAttiv Where pta_IDProcedura=3 And pta_IDTipoAttiv=50", "INSERT agProcTAttiv"}));
  ASSERT_EQ(state->writes.size(), 1u);
  EXPECT_EQ(state->writes[0].fields,
            (std::vector<std::pair<std::string, Value>>{{"pta_IDProcedura", Value::Integer(3)},
                                                        {"pta_IDTipoAttiv", Value::Integer(50)},
                                                        {"pta_Opzionale", Value::Integer(0)},
                                                        {"pta_IDOperatore", Value::Integer(0)}}));
  // Exactly one more failure: the unreadable links of procedure 2 are skipped but still counted.
  EXPECT_EQ(dbkit::FailedLookups(), failed + 1);
}

}  // namespace
}  // namespace refdata
