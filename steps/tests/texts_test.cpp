// Texts with an apostrophe, written by the steps and loaders whose release
// once escaped them twice: on a fresh database, on one that holds the plain
// text, and on one an earlier release left with the apostrophes doubled, a
// run leaves one row of the text and no clean duplicate beside the old one.
#include <gtest/gtest.h>

#include <functional>

#include "StepTest.h"
#include "refdata/Antiriciclaggio.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

std::string Doubled(const std::string& text) { return db::DbSession::SqlText(text); }

struct Writer {
  const char* name;
  std::string text;        // the text as it should be stored
  std::string table, column;
  std::string also;  // a further condition on the rows counted
  // The old row, holding `stored`.
  std::function<std::string(const std::string& stored)> oldRow;
  std::function<void(Practice&)> run;
  // Whether the old doubled row is rewritten (upsert or rewrite) or only
  // found (insert when missing).
  bool rewrites;
};

TEST(Texts, OneRowOfTheTextOnFreshPlainAndDoubledDatabases) {
  const std::vector<Writer> writers = {
      {"AggiornaDB_RV_60b (act description, found by description)",
       "Decreto definitivo di rigetto della Corte d'Appello", "notaTabDescrizioneAtti", "tbd_Descrizione",
       " AND tbd_IDSpecie = 18",
       [](const std::string& stored) {
         return "INSERT INTO notaTabDescrizioneAtti VALUES (5, 0, 18, '" + Doubled(stored) + "', '738')";
       },
       [](Practice& p) { EXPECT_TRUE(AggiornaDB_RV_60b(p.ctx)); }, true},
      {"AggiornaDB_RV_34_SP4 (surrogation description, rewritten)",
       "Surrogazione ai sensi dell'art. 8, comma  2, del D.L. 7/2007", "notaTabDescrizioneAtti", "tbd_Descrizione", "",
       [](const std::string& stored) {
         return "INSERT INTO notaTabDescrizioneAtti VALUES (5, 0, 19, '" + Doubled(stored) + "', '800')";
       },
       [](Practice& p) { AggiornaDB_RV_34_SP4(p.ctx); }, true},
      {"AggiornaDB_RV_50_SP2 (activity type AS08, added when missing)",
       "AS08_Fare Fax dell'avviso di vendita a tutti i creditori costituiti nella procedura", "agTipiAttiv",
       "tav_Descrizione", "",
       [](const std::string& stored) {
         return "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (5, '" + Doubled(stored) + "')";
       },
       [](Practice& p) { EXPECT_TRUE(AggiornaDB_RV_50_SP2(p.ctx)); }, false},
      {"AggiornaDB_RV_30_AntiRic (anti-money-laundering list, added when missing)",
       "16*Organizzazione degli apporti necessari alla gestione o all'amministrazione di società",
       "ntrConfigurazioni", "cfg_Valore", "",
       [](const std::string& stored) {
         return "INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'ANTIRICICLAGGIO-TIPI-OPERAZIONI', '" +
                Doubled(stored) + "')";
       },
       [](Practice& p) { refdata::AggiornaDB_RV_30_AntiRic(p.ctx); }, false},
  };
  for (const auto& w : writers) {
    for (const char* database : {"fresh", "plain", "doubled"}) {
      SCOPED_TRACE(std::string(w.name) + ", " + database);
      LogCapture log;
      Practice p({"notaTabSpecie", "notaTabDescrizioneAtti", "agTipiAttiv", "agProcedure", "agProcTAttiv",
                  "prTipiNegozio", "prTipiConvenzione", "repCalcOno", "prTabUsufrutto"});
      SKIP_IF(p.skip);
      p.Exec("UPDATE Contatori SET Contatore = 100");
      const std::string stored = std::string(database) == "doubled" ? Doubled(w.text) : w.text;
      if (std::string(database) != "fresh") p.Exec(w.oldRow(stored));
      w.run(p);
      const std::string where = " FROM " + w.table + " WHERE " + w.column + " IN ('" + Doubled(w.text) + "', '" +
                                Doubled(Doubled(w.text)) + "')" + w.also;
      // One row; the old one where there was one.
      EXPECT_EQ(p.Rows("SELECT COUNT(*)" + where), Lines{"1"});
      const Lines text = p.Rows("SELECT " + w.column + where);
      if (std::string(database) == "doubled" && !w.rewrites)
        EXPECT_EQ(text, Lines{Doubled(w.text)});
      else
        EXPECT_EQ(text, Lines{w.text});
      EXPECT_EQ(log.Errors(), 0);
    }
  }
}

}  // namespace
}  // namespace steps
