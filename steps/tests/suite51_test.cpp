// Suite Ornavia 5.1 and 5.2: FEDRA codes, the certificates' folder, the
// subrogation descriptions.
#include <gtest/gtest.h>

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
