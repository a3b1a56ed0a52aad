// Suite Ornavia 2.0: anti-money-laundering agenda rows, identity documents,
// document archive corrections.
#include <gtest/gtest.h>

#include <filesystem>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Runs the 2.0 upgrade steps and checks the rows they leave: typologies, notary codes, chamber
// records, the anti-money-laundering type, identity documents and archive rows. Chamber adds to
// the practice database a program folder, a typologies counter at 3 and a user's typology 2; tests
// that need none of these use Practice itself. Some steps take a callback for work done elsewhere,
// and the tests pass a counter or an empty function in its place. Steps that add rows are mostly
// run twice, because an upgrade that is repeated must find its own rows and add nothing.
struct Chamber : Practice {
  Chamber() {
    if (!skip.empty()) return;
    paths.PathMainLedra = dir / "Ledra";
    fs::create_directories(paths.PathMainLedra);
    Exec("INSERT INTO Contatori (Tabella, Contatore) VALUES ('gdoTypologies', 3)");
    Exec("INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (2, 'Mia')");
  }
  // Each row is "key,value" and must end with a newline; the type line and the column names are
  // supplied here. The file exists only after this call, so a test that leaves it out is testing a
  // missing configuration.
  void Config(const std::string& rows) {
    WriteAccess(paths.PathMainLedra + "/ConfigContabSQL.mdb",
                {{"ConfigL98Sql", "#types: TEXT(50),TEXT(255)\nChiave,Valore\n" + rows}});
  }
};

TEST(AggiornaDB_RV_20_RC2, AddsTheMissingTypologiesOnceAndSetsTheirCounter) {
  LogCapture log;
  Chamber p;
  SKIP_IF(p.skip);
  int fedra = 0;
  // The callback is expected on both runs, hence 2, while the typologies below are added on the
  // first run alone.
  for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_20_RC2(p.ctx, [&] { ++fedra; }));
  EXPECT_EQ(fedra, 2);
  // The GUID is reduced to present or absent, which keeps its value out of the comparison.
  // Typology 2 belongs to the user and keeps its missing GUID, while 1 and 7 are added around it
  // under fixed IDs.
  EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description, typ_IDParent, typ_StampaNegozio, "
                   "CASE WHEN qnsreGUID IS NULL THEN 'no guid' ELSE 'guid' END FROM gdoTypologies ORDER BY typ_ID"),
            (Lines{"1|Atto o allegato|NULL|1|guid", "2|Mia|NULL|NULL|no guid", "7|Ricevute|NULL|0|guid"}));
  EXPECT_EQ(p.Rows("SELECT Contatore FROM Contatori WHERE Tabella = 'gdoTypologies'"), Lines{"15"});
  EXPECT_FALSE(p.session->SuppressErrors());
  EXPECT_EQ(log.Errors(), 0);
}

// Counters never drop: the typologies' counter goes past the fixed IDs 11
// to 15 that later rungs write (so no type the user adds meanwhile is drawn
// under one of them), and never below its own value or a typology in use.
TEST(AggiornaDB_RV_20_RC2, TheTypologiesCounterOnlyMovesUp) {
  struct Case {
    const char* name;
    std::string counter;
    std::string rows;
    std::string expected;
  };
  // The expected value is the largest of 15, the counter and the highest typology ID: 3 rises to
  // 15, 40 stays, NULL counts for nothing and gives 15, and 12 with a typology 23 gives 23. The
  // counter is a string so that NULL can be spliced into the UPDATE.
  const std::vector<Case> cases = {
      {"low counter", "3", "", "15"},
      {"counter above", "40", "", "40"},
      {"no counter value", "NULL", "", "15"},
      {"a user typology above", "12", "INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (23, 'Perizie')", "23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Chamber p;
    SKIP_IF(p.skip);
    p.Exec("UPDATE Contatori SET Contatore = " + c.counter + " WHERE Tabella = 'gdoTypologies'");
    if (!c.rows.empty()) p.Exec(c.rows);
    EXPECT_TRUE(AggiornaDB_RV_20_RC2(p.ctx, [] {}));
    EXPECT_EQ(p.Rows("SELECT Contatore FROM Contatori WHERE Tabella = 'gdoTypologies'"), Lines{c.expected});
  }
}

TEST(AggiornaDB_RV_20_RC2, RecodesOnlyTheNotariesTheAccountingConfigurationKnows) {
  LogCapture log;
  Chamber p;
  SKIP_IF(p.skip);
  // The file's keys are the notary's code with DC in front: 001 is looked up as DC001 and then
  // rewritten to it. 002 has no key and stays, and DC003 has no notary and is ignored. The code
  // o'k must be found with its apostrophe intact.
  p.Config("DC001,a\nDCo'k,b\nDC003,c\n");
  p.Exec("INSERT INTO opNotai (not_ID, not_CodiceContab) VALUES (1, '001')");
  p.Exec("INSERT INTO opNotai (not_ID, not_CodiceContab) VALUES (2, '002')");
  p.Exec("INSERT INTO opNotai (not_ID, not_CodiceContab) VALUES (3, 'o''k')");
  // A code that would widen the file's query if it were spliced raw.
  p.Exec("INSERT INTO opNotai (not_ID, not_CodiceContab) VALUES (4, 'x'' OR Chiave <> ''')");
  EXPECT_TRUE(AggiornaDB_RV_20_RC2(p.ctx, [] {}));
  EXPECT_EQ(p.Rows("SELECT not_ID, not_CodiceContab FROM opNotai ORDER BY not_ID"),
            (Lines{"1|DC001", "2|002", "3|DCo'k", "4|x' OR Chiave <> '"}));
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_20_RC2, AMissingConfigurationIsReportedOnlyWhenThereAreNotaries) {
  struct Case {
    const char* name;
    bool notary;
    int errors;
  } cases[] = {{"no notaries: the file is not needed", false, 0}, {"a notary", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Chamber p;
    SKIP_IF(p.skip);
    if (c.notary) p.Exec("INSERT INTO opNotai (not_ID, not_CodiceContab) VALUES (1, '001')");
    // The answer is true in both cases. A missing file shows in the log and not in the result, and
    // the notary's code is left as it was.
    EXPECT_TRUE(AggiornaDB_RV_20_RC2(p.ctx, [] {}));
    EXPECT_EQ(log.Errors(), c.errors);
    if (c.notary) {
      EXPECT_EQ(p.Rows("SELECT not_CodiceContab FROM opNotai"), Lines{"001"});
    }
  }
}

TEST(AggiornaDB_RV_20, ChamberRecordsTakeReadinessAndTheirPracticeNotary) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO prPratiche (pra_ID, pra_IDNotaio, pra_DataApertura) VALUES (10, 1, '2020-01-02')");
  p.Exec("INSERT INTO prPratiche (pra_ID, pra_IDNotaio, pra_DataApertura) VALUES (11, 2, '2021-03-04')");
  // Readiness follows the state and not the old flag: state 5 turns 0 into 1, state 3 turns 1 into
  // 0, and the record without a state keeps its 1.
  p.Exec("INSERT INTO prcPraticheCamerali (prc_ID, prc_IDPratica, prc_Stato, prc_Pronta) VALUES (1, 10, 5, 0)");
  p.Exec("INSERT INTO prcPraticheCamerali (prc_ID, prc_IDPratica, prc_Stato, prc_Pronta) VALUES (2, 11, 3, 1)");
  p.Exec("INSERT INTO prcPraticheCamerali (prc_ID, prc_IDPratica, prc_Stato, prc_Pronta, prc_IDNotaio) "
         "VALUES (3, 99, NULL, 1, 4)");
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'ByPassaConfig', '1')");
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'Altro', '1')");
  int isa = 0;
  EXPECT_TRUE(AggiornaDB_RV_20(p.ctx, [&] { ++isa; }));
  EXPECT_EQ(isa, 1);
  // Notary and year of change come from the linked practice: record 1 takes notary 1 and 2020 from
  // practice 10. Record 3 points to practice 99, which does not exist, so it keeps its own notary
  // 4 and gets no date.
  EXPECT_EQ(p.Rows("SELECT prc_ID, prc_Pronta, prc_IDNotaio, YEAR(prc_DataChangeStato) FROM prcPraticheCamerali "
                   "ORDER BY prc_ID"),
            (Lines{"1|1|1|2020", "2|0|2|2021", "3|1|4|NULL"}));
  EXPECT_EQ(p.Rows("SELECT cfg_CodConfig FROM ntrConfigurazioni"), Lines{"Altro"});
  EXPECT_FALSE(p.session->SuppressErrors());
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_20_SP1, AddsTheFulfilmentAndTypeOnceAndLinksItToEveryProcedure) {
  LogCapture log;
  Practice p({"agTipiAttiv", "agProcTAttiv"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  // The user's own type has the description the step wants but no fulfilment. It is expected to be
  // renamed with "precedente" and to keep its ID, while the new type draws 101 from the counter.
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (7, 'Antiriciclaggio', 0)");
  p.Exec("INSERT INTO agProcedure VALUES (1, 'Compravendita')");
  p.Exec("INSERT INTO agProcedure VALUES (2, 'Mutuo')");
  for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_20_SP1(p.ctx));
  EXPECT_EQ(p.Rows("SELECT * FROM agTipiAdemp"), Lines{"28|AntiRiciclaggio|0|0|1"});
  EXPECT_EQ(p.Rows("SELECT tav_ID, tav_Descrizione, tav_IDTipoAdempimento, tav_Categoria FROM agTipiAttiv "
                   "ORDER BY tav_ID"),
            (Lines{"7|Antiriciclaggio precedente|0|NULL", "101|Antiriciclaggio|28|D"}));
  // One link for each procedure after two runs: the second run must recognise the links as well as
  // the type.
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
  // An old Tessera Personale keeps the postal card out. In the last case neither card is there and
  // none is added, so the absence of a card is not enough by itself to bring one in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p({"agTipiAttiv"});
    SKIP_IF(p.skip);
    // SqlText is needed for Porto d'armi, whose apostrophe would otherwise end the SQL literal.
    for (const auto& d : c.before)
      p.Exec("INSERT INTO Documenti VALUES ('" + db::DbSession::SqlText(d) + "')");
    // A second run finds what the first added.
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_20_SP1(p.ctx));
    EXPECT_EQ(p.Rows("SELECT doc_Descrizione FROM Documenti ORDER BY doc_Descrizione"), c.after);
    EXPECT_EQ(log.Errors(), 0);
  }
}

// A document test that cannot be read adds nothing: the document may well
// be there.
TEST(AggiornaDB_RV_20_SP1, ADocumentQueryThatCannotOpenAddsNothing) {
  LogCapture log;
  Scripted s;
  // Both patterns fit the query for Porto d'armi, so the narrower, failing one is listed first.
  // The broader one answers the other document queries with a row, which makes those documents
  // present; an INSERT could then come only from the query that failed.
  s.state->rules.push_back({"SELECT * FROM Documenti WHERE doc_Descrizione = 'Porto d''armi'", true, std::nullopt});
  s.state->rules.push_back({"SELECT * FROM Documenti", false, Rows({"doc_Descrizione"}, {{db::Value::Text("x")}})});
  EXPECT_TRUE(AggiornaDB_RV_20_SP1(s.ctx));
  Lines inserts;
  for (const auto& sql : s.Sql())
    if (sql.find("INTO Documenti") != std::string::npos) inserts.push_back(sql);
  EXPECT_EQ(inserts, Lines{});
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
  // Row 1 has a value in its third column and loses its year; row 2 has NULL there and keeps 2005.
  EXPECT_EQ(p.Rows("SELECT ars_ID, ars_anno FROM gdoArchivioStorico ORDER BY ars_ID"), (Lines{"1|NULL", "2|2005"}));
  EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies ORDER BY typ_ID"),
            (Lines{"2|Documenti Vari", "7|Ricevute"}));
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace steps
