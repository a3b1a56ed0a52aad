// Suite Ornavia 2.0: anti-money-laundering agenda rows, identity documents,
// document archive corrections.
#include <gtest/gtest.h>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

TEST(AggiornaDB_RV_20_SP1, AddsTheFulfilmentAndTypeOnceAndLinksItToEveryProcedure) {
  LogCapture log;
  Practice p({"agTipiAttiv", "agProcTAttiv"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (7, 'Antiriciclaggio', 0)");
  p.Exec("INSERT INTO agProcedure VALUES (1, 'Compravendita')");
  p.Exec("INSERT INTO agProcedure VALUES (2, 'Mutuo')");
  for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_20_SP1(p.ctx));
  EXPECT_EQ(p.Rows("SELECT * FROM agTipiAdemp"), Lines{"28|AntiRiciclaggio|0|0|1"});
  EXPECT_EQ(p.Rows("SELECT tav_ID, tav_Descrizione, tav_IDTipoAdempimento, tav_Categoria FROM agTipiAttiv "
                   "ORDER BY tav_ID"),
            (Lines{"7|Antiriciclaggio precedente|0|NULL", "101|Antiriciclaggio|28|D"}));
  EXPECT_EQ(p.Rows("SELECT pta_IDProcedura, pta_IDTipoAttiv FROM agProcTAttiv ORDER BY pta_IDProcedura"),
            (Lines{"1|101", "2|101"}));
  EXPECT_FALSE(p.session->SuppressErrors());
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_20_SP1, AddsTheIdentityDocumentsTheDatabaseLacks) {
  struct Case {
    const char* name;
    Lines before;
    Lines after;
  } cases[] = {
      {"none", {}, {"Porto d'armi", "Tessera postale", "Ulteriore documento"}},
      {"old personal card", {"Tessera Personale"}, {"Porto d'armi", "Tessera Personale", "Ulteriore documento"}},
      {"all there", {"Porto d'armi", "Ulteriore documento"}, {"Porto d'armi", "Ulteriore documento"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p({"agTipiAttiv"});
    SKIP_IF(p.skip);
    for (const auto& d : c.before)
      p.Exec("INSERT INTO Documenti VALUES ('" + db::DbSession::SqlText(d) + "')");
    // A second run finds what the first added.
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_20_SP1(p.ctx));
    EXPECT_EQ(p.Rows("SELECT doc_Descrizione FROM Documenti ORDER BY doc_Descrizione"), c.after);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_20_SP1, ADocumentQueryThatCannotOpenCountsAsNoRow) {
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"SELECT * FROM Documenti WHERE doc_Descrizione = 'Porto d''armi'", true, std::nullopt});
  s.state->rules.push_back({"SELECT * FROM Documenti", false, Rows({"doc_Descrizione"}, {{db::Value::Text("x")}})});
  EXPECT_TRUE(AggiornaDB_RV_20_SP1(s.ctx));
  Lines inserts;
  for (const auto& sql : s.Sql())
    if (sql.find("INTO Documenti") != std::string::npos) inserts.push_back(sql);
  EXPECT_EQ(inserts, Lines{"INSERT INTO Documenti (doc_Descrizione) VALUES ('Porto d''armi')"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_20_SP3, ClearsTheYearOfNumberedArchiveRowsAndRenamesTypology2) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO gdoArchivioStorico VALUES (1, 2004, '123')");
  p.Exec("INSERT INTO gdoArchivioStorico VALUES (2, 2005, NULL)");
  p.Exec("INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (2, 'Altro documento')");
  p.Exec("INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (7, 'Ricevute')");
  EXPECT_TRUE(AggiornaDB_RV_20_SP3(p.ctx));
  EXPECT_EQ(p.Rows("SELECT ars_ID, ars_anno FROM gdoArchivioStorico ORDER BY ars_ID"), (Lines{"1|NULL", "2|2005"}));
  EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies ORDER BY typ_ID"),
            (Lines{"2|Documenti Vari", "7|Ricevute"}));
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace steps
