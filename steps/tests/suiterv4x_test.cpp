// Suite Ornavia 4.0 and 4.1: typologies, surrogation texts, practice names,
// the anti-money-laundering script, fee settings and deed-kind fixes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

TEST(AggiornaDB_RV_40, WritesTheFiveTypologiesAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    const char* seven;  // the stored typology 7
    bool answer;
    Lines expected;
  } cases[] = {
      {"all five", "Ricevute", true,
       {"4|Visure", "5|Documenti identificativi", "7|Ricevute", "10|Planimetrie", "11|Mappe"}},
      // ID 7 taken by another description: its batch fails, 10 and 11 wait.
      {"stops at 7", "Vecchie ricevute", false, {"4|Visure", "5|Documenti identificativi", "7|Vecchie ricevute"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    p.Exec(std::string("INSERT INTO gdoTypologies (typ_ID, typ_Description) VALUES (7, '") + c.seven + "')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_EQ(AggiornaDB_RV_40(p.ctx), c.answer);
      EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies ORDER BY typ_ID"), c.expected);
    }
  }
}

TEST(AggiornaDB_RV_40_SP1, SendsBothDescriptionsQuoted) {
  LogCapture log;
  Scripted s;
  EXPECT_TRUE(AggiornaDB_RV_40_SP1(s.ctx));
  EXPECT_EQ(s.Sql(), (Lines{"UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Surrogazione ai sensi dell''art. 120 "
                            "quater del d.lgs. 385/1993' WHERE tbd_ID = 291",
                            "UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Surrogazione in quota mutuo "
                            "frazionato ai sensi dell''art. 120 quater del D.lgs. 385/1993' WHERE tbd_ID = 292"}));
}

TEST(AggiornaDB_RV_40_SP7, WithoutTheFedraFileFailsButStillSetsTheFundRate) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.ctx.practiceRequest.kind = db::BackendKind::Embedded;
  p.ctx.practiceRequest.file = p.dir / "practice.db";
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 2, 0, 'PercCassaNN', '0,30')");
  EXPECT_FALSE(AggiornaDB_RV_40_SP7(p.ctx));
  EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni"), Lines{"0|2|0|PercCassaNN|0,33"});
}

// Practices 1-6 on types of category 1 "atti" or 2 "vidimazioni".
void PraticheDaNominare(Practice& p) {
  for (const char* sql : {
           "INSERT INTO prCategorieAtto (caa_ID, caa_Descrizione) VALUES (1, 'atti')",
           "INSERT INTO prCategorieAtto (caa_ID, caa_Descrizione) VALUES (2, 'vidimazioni')",
           "INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDCategoriaAtto) VALUES (1, 'Compravendita', 1)",
           "INSERT INTO prTipiPratica (tpr_ID, tpr_Descrizione, tpr_IDCategoriaAtto) VALUES (2, 'Vidimazione', 2)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare) VALUES (1, 1, 0)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare) VALUES (2, 2, 1)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare) VALUES (3, 1, 1)",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare, pra_Nome) VALUES (4, 1, 0, 'Rossi')",
           // Names a faulty earlier release gave.
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare, pra_Nome) VALUES (5, 1, 1, 'XXXVD5')",
           "INSERT INTO prPratiche (pra_ID, pra_idtipoatto, pra_DaRepertoriare, pra_Nome) VALUES (6, NULL, 1, 'xxxvd6')",
       })
    p.Exec(sql);
}

TEST(AggiornaDB_RV_40_SP8, NamesUnnamedPracticesAndLogsTheCounts) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  PraticheDaNominare(p);
  NomiPraticheAssegnati() = false;
  EXPECT_TRUE(AggiornaDB_RV_40_SP8(p.ctx));
  EXPECT_TRUE(NomiPraticheAssegnati());
  EXPECT_EQ(p.Rows("SELECT pra_ID, pra_Nome, pra_Tipo FROM prPratiche ORDER BY pra_ID"),
            (Lines{"1|XXXFR1|F", "2|XXXVD2|NULL", "3|NULL|NULL", "4|Rossi|NULL", "5|XXXVD5|NULL", "6|xxxvd6|NULL"}));
  EXPECT_EQ(log.Messages(), (Lines{"Numero fuori repertorio aggiornate = 1", "Numero vidimazioni aggiornate = 1"}));
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[0].find("\tmodMain->AggiornaDB_RV_40_SP8\t"), std::string::npos);
  NomiPraticheAssegnati() = false;
}

TEST(AggiornaDB_RV_40_SP9, ClearsWrongNamesOnlyWhenTheyWereNotGivenInThisRun) {
  for (bool givenNow : {false, true}) {
    SCOPED_TRACE(givenNow);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    PraticheDaNominare(p);
    NomiPraticheAssegnati() = givenNow;
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(AggiornaDB_RV_40_SP9(p.ctx));
    EXPECT_EQ(p.Rows("SELECT pra_ID, pra_Nome FROM prPratiche WHERE pra_ID >= 4 ORDER BY pra_ID"),
              (givenNow ? Lines{"4|Rossi", "5|XXXVD5", "6|xxxvd6"} : Lines{"4|Rossi", "5|NULL", "6|NULL"}));
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY 1"),
              (Lines{"DOWNLOAD_DISPONIBILI|15", "INTERROGAZIONI_DISPONIBILI|150"}));
    if (!givenNow) {
      const Lines m = log.Messages();
      ASSERT_GE(m.size(), 2u);
      EXPECT_EQ(m[0], "Numero nomi pratiche corretti = 1");
      EXPECT_EQ(m[1], "Numero nomi pratiche corretti senza id tipo atto = 1");
      EXPECT_NE(log.Lines()[0].find("\tmodMain->AggiornaDB_RV_40_SP9\t"), std::string::npos);
    } else {
      EXPECT_EQ(log.Messages(), Lines{});
    }
  }
  NomiPraticheAssegnati() = false;
}

TEST(AggiornaDB_RV_40_SP9b, KeywordsOfTheBoardCodesAndTheFirstFailureEnds) {
  {
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    for (const char* sql : {
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (1, 'CAM', "
             "'ORG', 'AMM', 1)",
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (2, 'CAM', "
             "'ORG', 'CON', 1)",
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (3, 'CAM', "
             "'ORG', 'AMM', 0)",
             "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Fedra65) VALUES (4, 'CAM', "
             "NULL, 'CON', 1)",
         })
      p.Exec(sql);
    EXPECT_TRUE(AggiornaDB_RV_40_SP9b(p.ctx));
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_DaEVA FROM TabFedra60 ORDER BY fed_ID"),
              (Lines{"1|amministrator/consiglier,amministraz", "2|consiglier/membr,consigli,amministraz", "3|NULL",
                     "4|NULL"}));
  }
  struct Case {
    const char* failing;
    bool answer;
    size_t sent;
  } cases[] = {{"'AMM'", false, 1}, {"'CON'", false, 2}};
  for (const auto& c : cases) {
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_EQ(AggiornaDB_RV_40_SP9b(s.ctx), c.answer);
    EXPECT_EQ(s.Sql().size(), c.sent);
  }
}

TEST(AggiornaDB_RV_41, RunsTheScriptThenTheStagesAndAlwaysDropsTheDbGuids) {
  struct Case {
    const char* name;
    const char* script;  // nullptr: no file
    bool answer;
    Lines typologies;
  } cases[] = {
      {"script runs", "INSERT INTO Classificazioni (cla_COD, cla_Descrizione) VALUES ('AR', 'Indicatori')", true,
       {"12|Antiriciclaggio"}},
      {"no script", nullptr, false, {}},
      {"failing script", "INSERT INTO NoSuchTable VALUES (1)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    p.ctx.programFolder = p.dir / "Programma";
    if (c.script) {
      std::filesystem::create_directories(p.dir / "Programma/Suite Ornavia 4.1");
      std::ofstream(p.dir / "Programma/Suite Ornavia 4.1/ARIndicatoriAnomalia.sql") << "\r\n" << c.script << "\r\n";
    }
    p.Exec("INSERT INTO prTipiPratica (tpr_ID, tpr_Directory) VALUES (1, 'Atti   ')");
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'Doc_dbguid', '{A-B}')");
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'Doc_dbguid2', '{A-B')");
    EXPECT_EQ(AggiornaDB_RV_41(p.ctx), c.answer);
    EXPECT_EQ(p.Rows("SELECT typ_ID, typ_Description FROM gdoTypologies"), c.typologies);
    EXPECT_EQ(p.Rows("SELECT cla_COD FROM Classificazioni"), c.answer ? Lines{"AR"} : Lines{});
    EXPECT_EQ(p.Rows("SELECT '[' + tpr_Directory + ']' FROM prTipiPratica"), c.answer ? Lines{"[Atti]"} : Lines{"[Atti   ]"});
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig FROM ntrConfigurazioni"), Lines{"Doc_dbguid2"});
  }
}

TEST(AggiornaDB_RV_41_SP2, OldTariffGetsItsSettingsOnceNewTariffItsValues) {
  for (bool nuovo : {false, true}) {
    SCOPED_TRACE(nuovo);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    p.Exec(std::string("INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (1, ") +
           (nuovo ? "45" : "37") + ")");
    p.Exec("INSERT INTO opNotai (not_ID, not_Cognome) VALUES (3, 'Bianchi')");
    p.Exec("INSERT INTO opNotai (not_ID, not_Cognome) VALUES (4, 'Verdi')");
    p.Exec("INSERT INTO ntrConfigurazioni VALUES (4, 2, 0, 'ArrotondamentoOnorario', '9')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_41_SP2(p.ctx));
      EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni ORDER BY cfg_CodConfig, cfg_IDRiferimento"),
                (nuovo ? Lines{"4|2|0|ArrotondamentoOnorario|1"}
                       : Lines{"3|2|0|ArrotondamentoOnorario|2", "4|2|0|ArrotondamentoOnorario|9",
                               "0|2|7|QuantoOgniTotFogliEuro|5"}));
    }
  }
}

TEST(Suite41, SmallStepsLeaveTheExpectedRowsAndARerunChangesNothing) {
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    Lines fixture;
    const char* query;
    Lines expected;
  } cases[] = {
      {"SP2a new tariff: proxy fee",
       AggiornaDB_RV_41_SP2a,
       {"INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (1, 45)",
        "INSERT INTO trfTabOnoVeicolo VALUES (1, 10, -1, 'Procura o Mandato')",
        "INSERT INTO trfTabOnoVeicolo VALUES (2, 10, 5, 'Procura o Mandato')",
        "INSERT INTO trfTabOnoVeicolo VALUES (3, 10, -1, 'Altro')"},
       "SELECT tov_ID, tov_OnorarioEuro FROM trfTabOnoVeicolo ORDER BY tov_ID",
       {"1|23", "2|10", "3|10"}},
      {"SP2a old tariff: nothing",
       AggiornaDB_RV_41_SP2a,
       {"INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_Onorario) VALUES (1, 37)",
        "INSERT INTO trfTabOnoVeicolo VALUES (1, 10, -1, 'Procura o Mandato')"},
       "SELECT tov_ID, tov_OnorarioEuro FROM trfTabOnoVeicolo",
       {"1|10"}},
      {"SP3 fee condition",
       AggiornaDB_RV_41_SP3,
       {"INSERT INTO repCalcOno VALUES (1, 24, 3, 'x')"},
       "SELECT * FROM repCalcOno ORDER BY con_ID",
       {"1|24|3|x", "101|25|3|Da selez. (Atto d'obbligo)"}},
      {"SP4 deed kinds",
       AggiornaDB_RV_41_SP4,
       {"INSERT INTO prTipiConvenzione (tcv_ID, tcv_ModoCalcoloCodStat, tcv_IDTipoNegozioCodStat) VALUES (46, 2, 1)",
        "INSERT INTO prTipiConvenzione (tcv_ID, tcv_ModoCalcoloCodStat, tcv_IDTipoNegozioCodStat) VALUES (47, 2, 1)",
        "INSERT INTO prTipiNegozioConvenzione VALUES (87, 4)", "INSERT INTO prTipiNegozioConvenzione VALUES (86, 4)",
        "INSERT INTO repCalcCodiciStat VALUES (50, 1, 3)", "INSERT INTO repCalcCodiciStat VALUES (51, 1, 3)"},
       "SELECT 'tcv', tcv_ID, tcv_ModoCalcoloCodStat, tcv_IDTipoNegozioCodStat FROM prTipiConvenzione UNION ALL "
       "SELECT 'tnc', tnc_IDTipoConvenzione, tnc_IDTipoNegozio, 0 FROM prTipiNegozioConvenzione UNION ALL "
       "SELECT 'rcs', rcs_IDConvenzioneBase, rcs_CodiceStat, rcs_IDTipoNegozio FROM repCalcCodiciStat ORDER BY 1, 2",
       {"rcs|50|84|0", "rcs|51|1|3", "tcv|46|0|5", "tcv|47|2|1", "tnc|86|4|0", "tnc|87|5|0"}},
      {"SP5 settings: written or added",
       AggiornaDB_RV_41_SP5,
       {"INSERT INTO ntrConfigurazioni VALUES (0, 2, 0, 'PercCassaNN2', '0,40')"},
       "SELECT * FROM ntrConfigurazioni ORDER BY cfg_CodConfig",
       {"0|0|0|DataValidita2|01/01/2014", "0|0|0|DirittoIscrizioneEstrattoEuro2|2", "0|2|0|PercCassaNN2|0,42",
        "0|0|0|PercCassaNNRidotto2|0,22", "0|0|0|PercConsiglioNN2|0,04", "0|0|0|ScaglioneRiduzione2|37000"}},
      {"SP7 registration dates",
       AggiornaDB_RV_41_SP7,
       {"INSERT INTO agAttivita (att_ID, att_DataEffettiva) VALUES (1, '02/03/2014')",
        "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (1, 1, NULL)",
        "INSERT INTO adEstremi (est_ID, est_IDAttivita, est_Data) VALUES (2, 1, '01/01/2010')"},
       "SELECT est_ID, est_Data FROM adEstremi ORDER BY est_ID",
       {"1|2014-03-02 00:00:00.000", "2|2010-01-01 00:00:00.000"}},
      {"SP8 changes nothing", AggiornaDB_RV_41_SP8, {}, "SELECT COUNT(*) FROM ntrConfigurazioni", {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p({"repCalcOno"});
    SKIP_IF(p.skip);
    p.Exec("UPDATE Contatori SET Contatore = 100");
    for (const auto& sql : c.fixture) p.Exec(sql);
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(c.step(p.ctx));
      EXPECT_EQ(p.Rows(c.query), c.expected);
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_41_SP4, StopsAtTheFirstFailedStatement) {
  struct Case {
    const char* failing;
    size_t sent;
  } cases[] = {{"prTipiConvenzione", 1}, {"prTipiNegozioConvenzione", 2}, {"repCalcCodiciStat", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_41_SP4(s.ctx));
    EXPECT_EQ(s.Sql().size(), c.sent);
  }
}

TEST(AggiornaDB_RV_41_SP8, LogsItsTwoLinesOnly) {
  LogCapture log;
  Scripted s;
  EXPECT_TRUE(AggiornaDB_RV_41_SP8(s.ctx));
  EXPECT_EQ(s.Sql(), Lines{});
  EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_41_SP8 - entrata", "AggiornaDB_RV_41_SP8 - uscita"}));
}

}  // namespace
}  // namespace steps
