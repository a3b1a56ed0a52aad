// Suite Ornavia 5.1 and 5.2: judicial-sale fees, statistic areas and sending
// dates, FEDRA codes, the certificates' folder, the rates of the 2013 decree,
// the ZUVUD account type, the subrogation descriptions.
#include <gtest/gtest.h>

#include <algorithm>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

TEST(FedraShortInsert, TopLevelGuardAndDoubledApostrophe) {
  EXPECT_EQ(FedraShortInsert({"ATF", "", "075", "SOCIETA' BENEFIT"}),
            "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='ATF'  AND fed_Codice='075' AND fed_SupTabella "
            "is null ) \r\n"
            "BEGIN \r\n"
            "   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n"
            "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
            "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]) \r\n"
            "   VALUES \r\n"
            "   (@id,'ATF',NULL,'075','SOCIETA'' BENEFIT',0,null,null,0,1) \r\n"
            "END\r\n");
}

TEST(AggiornaDB_RV_51_SP2, AddsTopLevelCodesOnceAndRenamesAct700OfSpecies6) {
  LogCapture log;
  Practice p({"TabFedra60"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  // A child row of another list does not count as the top-level code.
  p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione) "
         "VALUES (5, 'LDN', 'XYZ', '113', 'figlio')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 0, 6, 'Atto esecutivo o cautelare', '700')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 0, 5, 'Atto esecutivo o cautelare', '700')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_51_SP2(p.ctx));
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra65 "
                     "FROM TabFedra60 ORDER BY fed_ID"),
              (Lines{"5|LDN|XYZ|113|figlio|0", "101|LDN|NULL|113|LICENZA TAXI|1", "102|ATF|NULL|075|SOCIETA' BENEFIT|1"}));
    EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_Descrizione FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
              (Lines{"1|Atto esecutivo e cautelare", "2|Atto esecutivo o cautelare"}));
  }
  EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_51_SP2 - entrata", "AggiornaDB_RV_51_SP2 - uscita",
                                   "AggiornaDB_RV_51_SP2 - entrata", "AggiornaDB_RV_51_SP2 - uscita"}));
}

TEST(AggiornaDB_RV_51_SP2, AFailedBatchEndsTheStepWithFalse) {
  struct Case {
    const char* failing;
    size_t sent;
  } cases[] = {{"'113'", 1}, {"'075'", 2}, {"UPDATE notaTabDescrizioneAtti", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_51_SP2(s.ctx));
    EXPECT_EQ(s.Sql().size(), c.sent);
    EXPECT_EQ(log.Messages(), Lines{"AggiornaDB_RV_51_SP2 - entrata"});
  }
}

TEST(AggiornaDB_RV_51_SP2c, CopiesTheSettingIntoEveryNotaryIntact) {
  struct Case {
    const char* name;
    Lines fixture;
    Lines paths;
    Lines log;
  } cases[] = {
      {"value with an apostrophe",
       {"INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'IND_POLISWEB_PCT', 'C:\\Certificati\\l''ufficio')"},
       {"1|C:\\Certificati\\l'ufficio", "2|C:\\Certificati\\l'ufficio"},
       {"AggiornaDB_RV_51_SP2c - entrata", "AggiornaDB_RV_51_SP2c - sIndPDA in configurazione = C:\\Certificati\\l'ufficio",
        "AggiornaDB_RV_51_SP2c - uscita"}},
      {"empty value",
       {"INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'IND_POLISWEB_PCT', '')"},
       {"1|vecchio", "2|NULL"},
       {"AggiornaDB_RV_51_SP2c - entrata", "AggiornaDB_RV_51_SP2c - sIndPDA in configurazione = ",
        "AggiornaDB_RV_51_SP2c - sIndPDA in configurazione = VUOTO", "AggiornaDB_RV_51_SP2c - uscita"}},
      {"no setting",
       {},
       {"1|vecchio", "2|NULL"},
       {"AggiornaDB_RV_51_SP2c - entrata", "AggiornaDB_RV_51_SP2c - sIndPDA in configurazione = VUOTO",
        "AggiornaDB_RV_51_SP2c - uscita"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    p.Exec("INSERT INTO opNotai (not_ID, not_PathCertificato) VALUES (1, 'vecchio')");
    p.Exec("INSERT INTO opNotai (not_ID) VALUES (2)");
    for (const auto& sql : c.fixture) p.Exec(sql);
    EXPECT_TRUE(AggiornaDB_RV_51_SP2c(p.ctx));
    EXPECT_EQ(p.Rows("SELECT not_ID, not_PathCertificato FROM opNotai ORDER BY not_ID"), c.paths);
    EXPECT_EQ(log.Messages(), c.log);
  }
}

TEST(AggiornaDB_RV_51_SP2c, AFailedUpdateEndsTheStepWithFalse) {
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"FROM ntrConfigurazioni", false, Rows({"cfg_Valore"}, {{db::Value::Text("x")}})});
  s.state->rules.push_back({"UPDATE opNotai", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_51_SP2c(s.ctx));
  EXPECT_EQ(s.Sql().back(), "UPDATE opNotai SET not_PathCertificato = 'x'");
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_51_SP2c - errore query aggiornamento");
}

TEST(AggiornaDB_RV_51_SP1, JudicialSaleFeesStatisticAreasAndSendingDates) {
  LogCapture log;
  Practice p({"trfProntuario", "paTipiVoce", "trfVociProntuario", "trfScaglioniVoce", "paSchemiAggregazione",
              "paAggregati", "paElementiAggregazione", "SchedeTipiCampo", "SchedeTemplate"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  for (const char* code : {"1102.05", "41xx.00", "7218.00", "8VLC.00", "8T00.01", "9999.00"})
    p.Exec(std::string("INSERT INTO repTabCodiciStat (tst_CodiceASA, tst_CodiceStat) VALUES ('X', '") + code + "')");
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (1, 'AU', 25)");
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (2, 'Altro', 24)");
  // Activity, type, sending code; record, activity, file name.
  for (const char* row : {"10, 1, 3", "11, 1, 0", "12, 2, 3", "13, 1, 3", "14, 1, 5"})
    p.Exec(std::string("INSERT INTO agAttivita (att_ID, att_IDTipoAttiv, att_CodiceInvio, att_DataInvio) VALUES (") +
           row + ", '2016-03-01')");
  for (const char* row : {"1, 10, 'AU_1.xml'", "2, 11, 'AU_2.xml'", "3, 12, 'AU_3.xml'", "4, 13, 'AU_RETTIFICA_4.xml'",
                          "5, 14, NULL"})
    p.Exec(std::string("INSERT INTO AdempUnico (aau_ID, aau_IDAttivita, aau_NomeFIleXML) VALUES (") + row + ")");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_51_SP1(p.ctx));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM trfProntuario WHERE ipr_Descrizione LIKE '%DM 227/15'"), Lines{"6"});
    EXPECT_EQ(p.Rows("SELECT tst_CodiceStat, tst_CodiceASA FROM repTabCodiciStat ORDER BY tst_CodiceStat"),
              (Lines{"1102.05|A.1", "41xx.00|A.1", "7218.00|A.4", "8T00.01|", "8VLC.00|A.5", "9999.00|X"}));
    EXPECT_EQ(p.Rows("SELECT aau_ID, CONVERT(varchar(10), aau_DataInvio, 120) FROM AdempUnico ORDER BY aau_ID"),
              (Lines{"1|2016-03-01", "2|NULL", "3|NULL", "4|NULL", "5|2016-03-01"}));
  }
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_TRUE(log.Contains("AggiornaDB_RV_51 - Aggiornamento aree nei codici statistici"));
  EXPECT_EQ(log.Messages().front(), "AggiornaDB_RV_51_SP1 - entrata");
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_51_SP1 - uscita");
}

TEST(AggiornaDB_RV_51_SP1, AFailingAreaStatementIsNotReportedAndTheRestRuns) {
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"tst_CodiceASA = 'A.1'", true, std::nullopt});
  EXPECT_TRUE(AggiornaDB_RV_51_SP1(s.ctx));
  const Lines sql = s.Sql();
  for (const auto& area : AreeCodiciStatisticiSP1())
    EXPECT_NE(std::find(sql.begin(), sql.end(), area), sql.end()) << area;
  EXPECT_FALSE(log.Contains("tst_CodiceASA = 'A.1'"));
  EXPECT_FALSE(s.session->SuppressErrors());
}

TEST(AggiornaDB_RV_51_SP3, WritesTheRatesOfRelief23OnlyUnderTheDecree) {
  struct Case {
    const char* setting;
    Lines rates;
  } cases[] = {
      {"(0, 3, 0, 'DL104/2013', 'SI')", {"2|0|1|23|0|0|0|NULL||5***", "2|0|2|23|0|0|0|NULL||5***"}},
      {"(0, 3, 0, 'DL104/2013', 'NO')", {}},
      {"(0, 1, 0, 'DL104/2013', 'SI')", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    LogCapture log;
    Practice p({"paAliquoteImposte"});
    SKIP_IF(p.skip);
    p.Exec(std::string("INSERT INTO ntrConfigurazioni VALUES ") + c.setting);
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_51_SP3(p.ctx));
      EXPECT_EQ(p.Rows("SELECT ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, ali_IDTipoAgevolazione, "
                       "ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, "
                       "ali_CodiceTributo, ali_NegozioCodAtto FROM paAliquoteImposte ORDER BY ali_TipoImposta"),
                c.rates);
    }
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_51_SP3 - entrata", "AggiornaDB_RV_51_SP3 - uscita",
                                     "AggiornaDB_RV_51_SP3 - entrata", "AggiornaDB_RV_51_SP3 - uscita"}));
  }
}

TEST(AggiornaDB_RV_52, SplitsTheZuvudAccountTypeAddsTheCodeAndRewritesTheRate) {
  struct Case {
    const char* value;  // of ZUVUD_TIPOCONT; nullptr: absent
    Lines settings;
  } cases[] = {
      {"1", {"0|0|0|ZUVUD_TIPOCONT_4|1", "0|0|0|ZUVUD_TIPOCONT_7|1"}},
      {"0", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    LogCapture log;
    Practice p({"TabFedra60", "paAliquoteImposte"});
    SKIP_IF(p.skip);
    p.Exec("INSERT INTO opRiferimenti (rif_ID) VALUES (7)");
    p.Exec("INSERT INTO opRiferimenti (rif_ID) VALUES (4)");
    if (c.value)
      p.Exec(std::string("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'ZUVUD_TIPOCONT', '") + c.value + "')");
    p.Exec("INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
           "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_NegozioCodAtto) VALUES (5, 1, 0, 3, 9, 2, "
           "0, '1*01')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_52(p.ctx));
      EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE 'ZUVUD%' ORDER BY cfg_CodConfig"),
                c.settings);
      EXPECT_EQ(p.Rows("SELECT fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra65 FROM TabFedra60"),
                Lines{"ATT|NULL|718|BILANCIO MICROIMPRESE|1"});
      EXPECT_EQ(p.Rows("SELECT ali_ID, ali_TipoCalcolo, ali_Coefficiente, ali_NegozioCodAtto FROM paAliquoteImposte"),
                Lines{"5|1|1|1*02"});
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_52, TheSettingInsertTextAndAFailedCodeEndsTheStep) {
  EXPECT_EQ(ZuvudTipoContInsert(12),
            "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
            "cfg_Valore)  VALUES (0, 0, 0, 'ZUVUD_TIPOCONT_12', '1')");
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"TabFedra60", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_52(s.ctx));
  for (const auto& sql : s.Sql()) EXPECT_EQ(sql.find("paAliquoteImposte"), std::string::npos) << sql;
  EXPECT_NE(log.Messages().back(), "AggiornaDB_RV_52 - uscita");
}

// The statements the steps send as the release wrote them.
TEST(Suite51And52, QuotedStatementTextsAreSentAsWritten) {
  {
    Scripted s;
    s.state->rules.push_back({"'DL104/2013'", false, Rows({"cfg_Valore"}, {{db::Value::Text("SI")}})});
    EXPECT_TRUE(AggiornaDB_RV_51_SP3(s.ctx));
    ASSERT_FALSE(s.Sql().empty());
    EXPECT_EQ(s.Sql().front(), "SELECT * FROM ntrCOnfigurazioni WHERE cfg_CodConfig='DL104/2013' AND cfg_IDModulo=3 "
                               "AND cfg_Valore='SI'");
  }
  {
    Scripted s;
    s.state->rules.push_back({"cfg_CodConfig = 'ZUVUD_TIPOCONT'", false,
                              Rows({"cfg_Valore"}, {{db::Value::Text("1")}})});
    s.state->rules.push_back(
        {"FROM opRiferimenti", false, Rows({"rif_ID"}, {{db::Value::Integer(3)}, {db::Value::Integer(9)}})});
    EXPECT_TRUE(AggiornaDB_RV_52(s.ctx));
    const Lines sql = s.Sql();
    ASSERT_GE(sql.size(), 5u);
    EXPECT_EQ(sql[2], ZuvudTipoContInsert(3));
    EXPECT_EQ(sql[3], ZuvudTipoContInsert(9));
    EXPECT_EQ(sql[4], "DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ZUVUD_TIPOCONT'");
  }
}

TEST(AggiornaDB_RV_52_SP1, RewritesOnlyTheCodesOfSpecies19ThatExist) {
  LogCapture log;
  Practice p({"notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 4, 19, 'vecchia', '832')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 0, 18, 'altra specie', '831')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (3, 0, 19, 'vecchia', '829')");
  const Lines expected = {"1|4|19|Surrogazione in quota di mutuo frazionato art.120 quater del d.lgs.385/1993|832",
                          "2|0|18|altra specie|831",
                          "3|0|19|Permanenza dell'ipoteca ex art.40-bis del d.lgs.385/1993|829"};
  for (int run = 1; run <= 2; ++run) {
    EXPECT_TRUE(AggiornaDB_RV_52_SP1(p.ctx));
    EXPECT_EQ(p.Rows("SELECT * FROM notaTabDescrizioneAtti ORDER BY tbd_ID"), expected);
  }
  EXPECT_EQ(log.Errors(), 0);
}

}  // namespace
}  // namespace steps
