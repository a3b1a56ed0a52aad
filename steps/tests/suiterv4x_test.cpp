// Suite Ornavia 3.5 to 4.1: check types at fixed IDs, typologies,
// surrogation texts, the single stamp duty, valuation coefficients, practice
// names, the anti-money-laundering script, fee settings and deed-kind fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "StepTest.h"
#include "steps/Steps.h"
#include "system/ErrorPattern.h"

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

// ---- Check types at fixed IDs ----

// A practice database whose statement failures show in the log, with the
// data folder and the console a step may need, and a dump for "a rerun
// changes nothing".
struct Catalogo : PracticeDb {
  SuitePaths paths;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};

  Catalogo() {
    paths.PathDati = dir / "Dati";
    ctx.paths = &paths;
    ctx.console = &console;
    if (s) ReportErrorsToLog();
  }
  // ID, message, group, activation and law; texts the release leaves open
  // show as their "[demo]" mark.
  Lines Errori() {
    return (*this)("SELECT err_ID, CASE WHEN LEFT(err_Messaggio, 6) = '[demo]' THEN '[demo]' ELSE err_Messaggio END, "
                   "err_Gruppo, err_Attivato, err_Legge FROM errTipoErrori ORDER BY err_ID");
  }
  std::string Contatore() { return (*this)("SELECT Contatore FROM Contatori WHERE Tabella = 'errTipoErrori'").at(0); }
};

const std::string kLegge42 = "Art.42 Principi di Deontologia dei Notai";

TEST(AggiornaDB_RV_35, AddsCheckTypes114To120AtTheirIDsThenDraftsAndTaxCodesOnce) {
  struct Case {
    const char* name;
    const char* bozze3;  // the drafts of type 3, of another category
    Lines bozze;
  } cases[] = {
      {"no type has the inheritance drafts", "Compravendite", {"1|Successioni", "2|Successioni", "3|Compravendite"}},
      {"a type has them already", "Successioni", {"1|NULL", "2|Varie", "3|Successioni"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    Catalogo c;
    SKIP_IF(c.skip);
    // The installation's IDs run from 1000; the counter stands far above.
    // 116 is there already: it is kept and the chain goes on.
    c.s->ServerInfo().Set(false, 1000, 1999);
    c.Counters({"errTipoErrori"}, 5000);
    c.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio) VALUES (1005, 'di questa installazione')");
    c.Run("INSERT INTO errTipoErrori (err_ID, err_Messaggio, err_Gruppo) VALUES (116, 'vecchio', 'X')");
    c.Run("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'CATEGORIA_CIS', '7')");
    c.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto, tpr_Bozze) VALUES (1, 7, NULL)");
    c.Run("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto, tpr_Bozze) VALUES (2, 7, 'Varie')");
    c.Run(std::string("INSERT INTO prTipiPratica (tpr_ID, tpr_IDCategoriaAtto, tpr_Bozze) VALUES (3, 4, '") + k.bozze3 +
          "')");
    c.Run("INSERT INTO TabCodTributi VALUES ('671T', 'GIA PRESENTE')");

    EXPECT_TRUE(AggiornaDB_RV_35(c.ctx));
    EXPECT_EQ(c.Errori(), (Lines{"114|Provincia di residenza non corretta|#|1|NULL",
                                 "115|Provincia del domicilio non corretta|#|1|NULL", "116|vecchio|X|NULL|NULL",
                                 "117|Presenza di immobili da trascrivere|A|1|NULL", "118|[demo]|S|1|NULL",
                                 "119|Menzione dell'avvenuta lettura della scrittura privata mancante|#|1|" + kLegge42,
                                 "120|Menzione della lettura della scrittura privata imprecisa. Manca il riferimento "
                                 "alle parti|#|1|" + kLegge42,
                                 "1005|di questa installazione|NULL|NULL|NULL"}));
    // The texts, categories and sanctions the release pack supplies.
    EXPECT_EQ(c("SELECT COUNT(*) FROM errTipoErrori WHERE err_ID BETWEEN 114 AND 120 AND LEFT(err_Controllo, 6) = "
                "'[demo]' AND LEFT(CAST(err_Dettaglio AS varchar(255)), 6) = '[demo]' AND err_IDCategoria = 0 AND "
                "err_IDSanzione = 0"),
              Lines{"6"});
    // Back in the installation's range, at its highest ID there.
    EXPECT_EQ(c.Contatore(), "1005");
    EXPECT_EQ(c("SELECT tpr_ID, tpr_Bozze FROM prTipiPratica ORDER BY tpr_ID"), k.bozze);
    EXPECT_EQ(c("SELECT * FROM TabCodTributi ORDER BY tct_CodiceTributo"),
              (Lines{"671T|GIA PRESENTE", "672T|SANZIONE PECUNIARIA IMPOSTE SULLE SUCCESSIONI E DONAZIONI",
                     "673T|SANZIONE PECUNIARIA INVIM",
                     "674T|SANZIONE PECUNIARIA IMPOSTA E TASSE IPOTECARIE E CATASTALI",
                     "675T|SANZIONE PECUNIARIA IMPOSTA DI BOLLO",
                     "687T|SANZIONE PECUNIARIA IMPOSTE SOSTITUTIVE DELLE IMPOSTE INDIRETTE"}));
    EXPECT_EQ(log.Errors(), 0);

    const std::string after = c.Dump();
    c.s->ServerInfo().Set(false, 1000, 1999);
    EXPECT_TRUE(AggiornaDB_RV_35(c.ctx));
    EXPECT_EQ(c.Dump(), after);
  }
}

TEST(AggiornaDB_RV_35, AFailedStageSkipsTheRemainingStagesAndAnswersFalse) {
  const Lines tributi = {
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '675T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('675T','SANZIONE PECUNIARIA IMPOSTA DI BOLLO')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '671T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('671T','SANZIONE PECUNIARIA IMPOSTA DI REGISTRO')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '674T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('674T','SANZIONE PECUNIARIA IMPOSTA E TASSE IPOTECARIE E "
      "CATASTALI')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '687T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('687T','SANZIONE PECUNIARIA IMPOSTE SOSTITUTIVE DELLE IMPOSTE "
      "INDIRETTE')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '672T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('672T','SANZIONE PECUNIARIA IMPOSTE SULLE SUCCESSIONI E "
      "DONAZIONI')",
      "IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = '673T') INSERT INTO TabCodTributi "
      "(tct_CodiceTributo, tct_Descrizione) VALUES ('673T','SANZIONE PECUNIARIA INVIM')",
  };
  const std::string bozze =
      "IF NOT EXISTS (SELECT * FROM prTipiPratica WHERE tpr_Bozze = 'Successioni') UPDATE prTipiPratica SET tpr_Bozze "
      "= 'Successioni' WHERE tpr_IDCategoriaAtto IN (SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = "
      "'CATEGORIA_CIS')";
  struct Case {
    const char* name;
    int64_t nextId;       // the key the writer hands out for 117
    const char* failing;  // the statement refused
    bool answer;
    bool after117;        // 118 to 120 still looked up
    size_t tributi;       // tax-code batches sent
  } cases[] = {
      {"117 added under its ID", 117, nullptr, true, true, 6},
      {"117 given another ID", 2001, nullptr, false, false, 0},
      {"counter of 117 refused", 117, "SET Contatore=116 ", false, false, 0},
      {"drafts refused", 117, "tpr_Bozze", false, true, 0},
      {"second tax code refused", 117, "'671T'", false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scripted s;
    s.state->nextId = c.nextId;
    if (c.failing) s.state->rules.push_back({c.failing, true, std::nullopt});
    s.state->rules.push_back({"WHERE err_ID=117", false, Rows({"err_ID"}, {})});
    s.state->rules.push_back({"WHERE err_ID=", false, Rows({"err_ID"}, {{db::Value::Integer(1)}})});
    EXPECT_EQ(AggiornaDB_RV_35(s.ctx), c.answer);
    const Lines sql = s.Sql();
    auto sent = [&](const std::string& text) { return std::find(sql.begin(), sql.end(), text) != sql.end(); };
    EXPECT_EQ(sent("SELECT * FROM errTipoErrori WHERE err_ID=118"), c.after117);
    EXPECT_EQ(sent(bozze), c.after117);
    size_t n = 0;
    while (n < tributi.size() && sent(tributi[n])) ++n;
    EXPECT_EQ(n, c.tributi);
    if (c.answer) {
      ASSERT_GE(sql.size(), 7u);
      EXPECT_EQ(Lines(sql.end() - 7, sql.end() - 6), Lines{bozze});
      EXPECT_EQ(Lines(sql.end() - 6, sql.end()), tributi);
    }
    // The one check type missing is written in full, the counter one below it just before.
    if (c.failing && std::string(c.failing).find("Contatore") != std::string::npos) continue;
    EXPECT_TRUE(sent("UPDATE Contatori SET Contatore=116 WHERE Tabella='errTipoErrori'"));
    ASSERT_EQ(s.state->writes.size(), 1u);
    const db::RowWrite& w = s.state->writes[0];
    EXPECT_EQ(w.table, "errTipoErrori");
    EXPECT_EQ(w.keyValue, db::Value::Integer(0));
    Lines fields;
    for (const auto& [name, value] : w.fields) fields.push_back(name + "=" + value.ToText("NULL"));
    EXPECT_EQ(fields, (Lines{"err_IDSanzione=0", "err_IDCategoria=0", "err_Gruppo=A", "err_Attivato=1",
                             "err_Messaggio=Presenza di immobili da trascrivere",
                             "err_Controllo=[demo] errTipoErrori 4", "err_Dettaglio=[demo] errTipoErrori 4"}));
  }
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
