// Suite Ornavia 3.2 to 3.5: chamber practices, reliefs and rates, practice
// fixes, Fedra keywords, revenue offices, automations and sanctions.
#include <gtest/gtest.h>

#include <filesystem>

#include "StepTest.h"
#include "access/AccessDatabase.h"
#include "steps/Steps.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// The practice database with a second session's way to it.
struct Practice2 : Practice {
  explicit Practice2(const std::vector<std::string>& counters) : Practice(counters) {
    ctx.practiceRequest.kind = db::BackendKind::Embedded;
    ctx.practiceRequest.file = dir / "practice.db";
  }
};

TEST(AggiornaDB_RV_32, BuildsTheChamberPracticeReliefsRatesAndUsufructOnce) {
  LogCapture log;
  Practice2 p({"agTipiAttiv", "agProcedure", "agProcTAttiv", "prTipiPratica", "paAliquoteImposte", "prTabUsufrutto"});
  SKIP_IF(p.skip);
  std::filesystem::create_directories(p.dir / "Dati/Temp");
  WriteAccess(p.dir / "Dati/Temp/TelvaroDB.mdb",
              {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n7,2006-01-01 00:00:00\n"}});
  p.Exec("INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita) VALUES (3, '2001-01-01')");
  // A relief of the old single-return code 3 is moved to 31; "A cooperative"
  // exists under another ID and keeps it; relief 24 has a rate already.
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (5, 'Vecchia', 3)");
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (9, 'Coop', 8)");
  p.Exec("INSERT INTO paAliquoteImposte (ali_ID, ali_IDTipoAgevolazione, ali_TipoImposta) VALUES (900, 24, 9)");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_32(p.ctx));
    EXPECT_EQ(p.Rows("SELECT tav_ID, tav_Descrizione, tav_IDTipoAdempimento, tav_Categoria, tav_Classificazione, "
                     "tav_NomeIcona FROM agTipiAttiv"),
              Lines{"1|Iscrizione C.C.I.A.A. (generica)|15|D|2|"});
    EXPECT_EQ(p.Rows("SELECT * FROM agProcedure"), Lines{"1|Pratiche Camerali importate"});
    EXPECT_EQ(p.Rows("SELECT pta_IDProcedura, pta_IDTipoAttiv FROM agProcTAttiv"), Lines{"1|1"});
    EXPECT_EQ(p.Rows("SELECT tpr_ID, tpr_Natura, tpr_Forma, tpr_CRE, tpr_IDCategoriaAtto, tpr_IDProcedura, "
                     "tpr_IDTipoConvenzione, tpr_IDSchemaParcella, tpr_IDProntuario, tpr_Directory, tpr_Frontespizio "
                     "FROM prTipiPratica"),
              Lines{"1|Pratiche Camerali importate|P|C|2|1|53|0|0|Pratiche Camerali importate|Società di capitaliRV"});
    EXPECT_EQ(p.Rows("SELECT * FROM ntrConfigurazioni"), Lines{"0|1|0|TIPOATTO_IPC|1"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrTipiAgevolazione"), Lines{"24"});
    EXPECT_EQ(p.Rows("SELECT agv_ID, agv_Unico FROM ntrTipiAgevolazione WHERE agv_ID IN (5, 9, 21, 39)"),
              (Lines{"5|31", "9|8", "39|32"}));
    EXPECT_EQ(p.Rows("SELECT agv_Descrizione, agv_Ambito, agv_TipoOggSogg, agv_TipoConv FROM ntrTipiAgevolazione "
                     "WHERE agv_ID IN (33, 41)"),
              (Lines{"\xC2\xA0" "Compendio unico|7|2|17", "Mutuo ristrutt. prima casa|4|2|8"}));
    EXPECT_EQ(p.Rows("SELECT ali_IDTipoAgevolazione, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
                     "ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceTributo, ali_NegozioCodAtto "
                     "FROM paAliquoteImposte ORDER BY ali_ID"),
              (Lines{"20|1|NULL|1|1|1|0||1*02,2*02",
                     "20|1|NULL|2|2|0|0||1*02,2*02", "20|1|NULL|3|2|0|0||1*02,2*02", "22|1|1|1|1|6|0||1*01,2*01",
                     "25|1|NULL|1|1|3|0||1*02", "25|1|NULL|2|2|0|0||1*02,2*02", "25|1|NULL|3|2|0|0||1*02,2*02",
                     "24|NULL|NULL|9|NULL|NULL|NULL|NULL|NULL"}));
    EXPECT_EQ(p.Rows("SELECT tus_ID FROM prTabUsufrutto"), Lines{"7"});
  }
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_32, WithoutTheUsufructFileSaysSoAndAnswersFalse) {
  LogCapture log;
  Practice2 p({"agTipiAttiv", "agProcedure", "agProcTAttiv", "prTipiPratica", "paAliquoteImposte"});
  SKIP_IF(p.skip);
  EXPECT_FALSE(AggiornaDB_RV_32(p.ctx));
  EXPECT_NE(p.err.str().find("Non trovo il file " + p.dir / "Dati/Temp/TelvaroDB.mdb"), std::string::npos);
  // What came before the file is in place.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrTipiAgevolazione"), Lines{"23"});
}

TEST(AggiornaDB_RV_33, RebuildsTheLedgerTypesOfEverySubjectKeepingTheUsedOnes) {
  LogCapture log;
  Practice p({"fmo_CasseContiFondi", "fmo_CCFOperatore", "fmo_TipiMovimento"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  for (const char* sql : {
           "INSERT INTO opRiferimenti (rif_ID, rif_Descrizione) VALUES (5, 'Studio')",
           "INSERT INTO opRiferimenti (rif_ID, rif_Descrizione) VALUES (6, 'Notaio')",
           "INSERT INTO opOperatori (ope_ID, ope_Supervisore) VALUES (1, 1)",
           // 90 is used by a movement, 91 by none; a movement without a type
           // must not keep 91 alive.
           "INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_Descrizione, tmo_IDRiferimento) VALUES (90, 'Vecchio', 5)",
           "INSERT INTO fmo_TipiMovimento (tmo_ID, tmo_Descrizione, tmo_IDRiferimento) VALUES (91, 'Inutile', 5)",
           "INSERT INTO fmo_Movimenti (fmo_ID, fmo_IDTipo) VALUES (1, 90)",
           "INSERT INTO fmo_Movimenti (fmo_ID, fmo_IDTipo) VALUES (2, NULL)",
           "INSERT INTO ntrConfigurazioni VALUES (0, 10, 0, 'FMO_X', '1')",
           "INSERT INTO ntrConfigurazioni VALUES (5, 10, 0, 'FMO_Y', '1')",
       })
    p.Exec(sql);
  EXPECT_TRUE(AggiornaDB_RV_33(p.ctx));
  EXPECT_EQ(p.Rows("SELECT tmo_ID FROM fmo_TipiMovimento WHERE tmo_ID < 100"), Lines{"90"});
  EXPECT_EQ(p.Rows("SELECT cfg_IDRiferimento, cfg_CodConfig FROM ntrConfigurazioni WHERE cfg_IDModulo = 10"),
            Lines{"5|FMO_Y"});
  // Each subject has its cash, fund and bank account, and the standard types.
  EXPECT_EQ(p.Rows("SELECT ccf_IDRiferimento, COUNT(*) FROM fmo_CasseContiFondi GROUP BY ccf_IDRiferimento"),
            (Lines{"5|3", "6|3"}));
  const Lines perSubject = p.Rows(
      "SELECT tmo_IDRiferimento, COUNT(*) FROM fmo_TipiMovimento WHERE tmo_ID > 100 GROUP BY tmo_IDRiferimento");
  ASSERT_EQ(perSubject.size(), 2u);
  EXPECT_EQ(perSubject[0].substr(0, 2), "5|");
  EXPECT_EQ(perSubject[1].substr(0, 2), "6|");
  // A second run finds everything.
  const Lines before = p.Rows("SELECT COUNT(*) FROM fmo_TipiMovimento");
  EXPECT_TRUE(AggiornaDB_RV_33(p.ctx));
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM fmo_TipiMovimento"), before);
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM fmo_CasseContiFondi"), Lines{"6"});
}

TEST(AggiornaDB_RV_33_SP1, CarriesTheSendingDataOverToTheReferencePractice) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  for (const char* sql : {
           "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (1, 'Registrazione', 1)",
           "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (25, 'Unico', 25)",
           // 10 is the reference practice of 11 (deferred 'U'); 12 stands alone.
           "INSERT INTO prPratiche (pra_ID, pra_IDPraticaRiferimento) VALUES (10, 0)",
           "INSERT INTO prPratiche (pra_ID, pra_IDPraticaRiferimento, pra_RegistrazioneDifferita) VALUES (11, 10, 'U')",
           "INSERT INTO prPratiche (pra_ID, pra_IDPraticaRiferimento) VALUES (12, 0)",
           "INSERT INTO agAttivita (att_ID, att_IDPratica, att_IDTipoAttiv) VALUES (101, 10, 1)",
           "INSERT INTO agAttivita (att_ID, att_IDPratica, att_IDTipoAttiv) VALUES (125, 10, 25)",
           "INSERT INTO agAttivita (att_ID, att_IDPratica, att_IDTipoAttiv, att_CodiceInvio, att_DataInvio, "
           "att_DataEffettiva) VALUES (111, 11, 1, 77, '05/03/2008', '04/03/2008')",
           "INSERT INTO agAttivita (att_ID, att_IDPratica, att_IDTipoAttiv, att_CodiceInvio) VALUES (121, 12, 1, 5)",
           "INSERT INTO AdempUnico (aau_ID, aau_IDAttivita, aau_StatoAU) VALUES (1, 125, 0)",
           "INSERT INTO AdempUnico (aau_ID, aau_IDAttivita, aau_StatoAU) VALUES (2, 111, 3)",
           "INSERT INTO adEstremi (est_ID, est_IDAttivita) VALUES (1, 111)",
       })
    p.Exec(sql);
  EXPECT_TRUE(AggiornaDB_RV_33_SP1(p.ctx));
  EXPECT_EQ(p.Rows("SELECT att_ID, att_CodiceInvio, att_DataInvio, att_DataEffettiva FROM agAttivita ORDER BY att_ID"),
            (Lines{"101|NULL|NULL|2008-03-04 00:00:00.000", "111|NULL|NULL|2008-03-04 00:00:00.000",
                   "121|5|NULL|NULL", "125|77|2008-03-05 00:00:00.000|NULL"}));
  EXPECT_EQ(p.Rows("SELECT aau_ID, aau_StatoAU FROM AdempUnico ORDER BY aau_ID"), (Lines{"1|3", "2|3"}));
  EXPECT_EQ(p.Rows("SELECT est_IDAttivita, est_IDAttivitaUnico FROM adEstremi"), Lines{"101|125"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_33_SP1, StopsAtTheFirstFailedFix) {
  for (size_t failing = 0; failing < CorrezioniPraticaRiferimento().size(); ++failing) {
    SCOPED_TRACE(failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({CorrezioniPraticaRiferimento()[failing], true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_33_SP1(s.ctx));
    EXPECT_EQ(s.Sql().size(), failing + 1);
  }
  Scripted s;
  EXPECT_TRUE(AggiornaDB_RV_33_SP1(s.ctx));
  EXPECT_EQ(s.Sql(), CorrezioniPraticaRiferimento());
}

TEST(AggiornaDB_RV_33_SP3, KeywordsRecurrencesAndPaymentCardField) {
  LogCapture log;
  Practice p({"SchedeTipiCampo"});
  SKIP_IF(p.skip);
  for (const char* sql : {
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice) VALUES (1, 'CAM', NULL, 'CLT')",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice) VALUES (2, 'QUA', 'CAM', 'SOA')",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice) VALUES (3, 'ORG', NULL, 'CLT')",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice) VALUES (4, 'CAM', NULL, 'XYZ')",
           // 1: no duration; 2: start after expiry; 3: no start, date after
           // expiry; 4: a proper recurrence; 5: no recurrence at all.
           "INSERT INTO agAttivita (att_ID, att_Durata, att_Data) VALUES (1, NULL, '01/01/2008')",
           "INSERT INTO agAttivita (att_ID, att_Durata, att_Data) VALUES (2, '1', '01/01/2008')",
           "INSERT INTO agAttivita (att_ID, att_Durata, att_Data) VALUES (3, '1', '01/06/2008')",
           "INSERT INTO agAttivita (att_ID, att_Durata, att_Data) VALUES (4, '1', '01/01/2008')",
           "INSERT INTO agAttivita (att_ID, att_Durata, att_Data) VALUES (5, NULL, '01/01/2008')",
           "INSERT INTO agRicorrenza (ric_ID, ric_IDAttivita, ric_TipoIntervallo, ric_DataInizio, ric_DataScadenza) "
           "VALUES (1, 1, 1, '01/01/2008', '01/01/2009')",
           "INSERT INTO agRicorrenza (ric_ID, ric_IDAttivita, ric_TipoIntervallo, ric_DataInizio, ric_DataScadenza) "
           "VALUES (2, 2, 0, '01/03/2008', '01/02/2008')",
           "INSERT INTO agRicorrenza (ric_ID, ric_IDAttivita, ric_TipoIntervallo, ric_DataInizio, ric_DataScadenza) "
           "VALUES (3, 3, 0, NULL, '01/02/2008')",
           "INSERT INTO agRicorrenza (ric_ID, ric_IDAttivita, ric_TipoIntervallo, ric_DataInizio, ric_DataScadenza) "
           "VALUES (4, 4, 0, '01/01/2008', '01/02/2008')",
           "INSERT INTO agEccezioneRicorrenza (eri_ID, eri_IDRicorrenza) VALUES (1, 2)",
           "INSERT INTO agEccezioneRicorrenza (eri_ID, eri_IDRicorrenza) VALUES (2, 4)",
           // The field type exists: its ID gives the keys.
           "INSERT INTO SchedeTipiCampo (sti_ID, sti_Descrizione, sti_Tipo) VALUES (42, 'Modalità di pagamento', 'Z')",
           "INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, 'SCHEDA_CAMPO_SELEZ_42_2', 'Cash')",
       })
    p.Exec(sql);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_33_SP3(p.ctx));
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_DaEVA FROM TabFedra60 ORDER BY fed_ID"),
              (Lines{"1|coltivator,dirett", "2|soci,amministrator", "3|NULL", "4|NULL"}));
    EXPECT_EQ(p.Rows("SELECT att_ID FROM agAttivita ORDER BY att_ID"), (Lines{"4", "5"}));
    EXPECT_EQ(p.Rows("SELECT ric_ID FROM agRicorrenza"), Lines{"4"});
    EXPECT_EQ(p.Rows("SELECT eri_ID FROM agEccezioneRicorrenza"), Lines{"2"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM SchedeTipiCampo"), Lines{"1"});
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig"),
              (Lines{"SCHEDA_CAMPO_NSELEZ_42|6", "SCHEDA_CAMPO_SELEZ_42_1|<Non definito>", "SCHEDA_CAMPO_SELEZ_42_2|Cash",
                     "SCHEDA_CAMPO_SELEZ_42_3|Bonifico", "SCHEDA_CAMPO_SELEZ_42_4|Assegno",
                     "SCHEDA_CAMPO_SELEZ_42_5|Misto", "SCHEDA_CAMPO_SELEZ_42_6|Diverso"}));
  }
}

TEST(AggiornaDB_RV_33_SP4, NumbersTheBoardsOfTheFamTablesOnly) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Descrizione) VALUES (1, 'FAM', NULL, "
         "'CONSIGLIO DI GESTIONE')");
  p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Descrizione) VALUES (2, 'CAR', 'FAM', "
         "'CONSIGLIO DI SORVEGLIANZA')");
  p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Descrizione) VALUES (3, 'ORG', NULL, "
         "'CONSIGLIO DI GESTIONE')");
  EXPECT_TRUE(AggiornaDB_RV_33_SP4(p.ctx));
  EXPECT_EQ(p.Rows("SELECT fed_ID, fed_NroEnum FROM TabFedra60 ORDER BY fed_ID"), (Lines{"1|12", "2|13", "3|NULL"}));
}

TEST(Uffici, StatementFormsQuoteCodesAndNames) {
  EXPECT_EQ(SopprimiUffici({"795", "A86"}), "UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('795','A86')");
  EXPECT_EQ(AggiungiUfficio("TGD", "BOLOGNA 1"),
            "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1 'TGD' AS c1, 0 AS c2, "
            "'BOLOGNA 1' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE Codice='TGD')");
  EXPECT_EQ(AggiungiUfficio("TFX", "FORLI'"),
            "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1 'TFX' AS c1, 0 AS c2, "
            "'FORLI''' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE Codice='TFX')");
}

TEST(Uffici, StepsSuppressAndAddOfficesInMUConfOnce) {
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    Lines expected;
  } cases[] = {
      {"3.3 SP4_2", AggiornaDB_RV_33_SP4_2,
       {"795|1|OLD", "809|0|OLD", "A76|1|OLD", "TGD|0|GIA", "TGE|0|BOLOGNA 2", "TGF|0|BOLOGNA 3", "TGR|0|IMOLA",
        "ZZZ|0|ALTRO"}},
      {"3.4 SP2", AggiornaDB_RV_34_SP2, {"795|0|OLD", "809|1|OLD", "A76|0|OLD", "TGD|0|GIA", "ZZZ|0|ALTRO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scripted s;
    TempDir dir;
    s.paths.PathDati = dir.Path();
    WriteAccess(dir / "MUConf.mdb",
                {{"UfficioEntrate", "#types: TEXT(10),LONG,TEXT(100)\nCodice,Soppresso,Descrizione\n795,0,OLD\nA76,0,OLD\n"
                                    "809,0,OLD\nTGD,0,GIA\nZZZ,0,ALTRO\n"}});
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(c.step(s.ctx));
    // Nothing of it went to the practice database.
    EXPECT_EQ(s.Sql(), Lines{});
    EXPECT_EQ(log.Errors(), 0);
    db::DbError error;
    auto mdb = accessfile::AccessDatabase::Open(dir / "MUConf.mdb", error);
    ASSERT_TRUE(mdb);
    Lines rows;
    auto rs = mdb->Query("SELECT Codice, Soppresso, Descrizione FROM UfficioEntrate ORDER BY Codice", error);
    ASSERT_TRUE(rs) << error.description;
    for (; !rs->Eof(); rs->MoveNext())
      rows.push_back(rs->Field("Codice").ToText() + "|" + rs->Field("Soppresso").ToText() + "|" +
                     rs->Field("Descrizione").ToText());
    EXPECT_EQ(rows, c.expected);
  }
}

TEST(Uffici, AMissingMUConfChangesNothingAndStillAnswersTrue) {
  LogCapture log;
  Scripted s;
  TempDir dir;
  s.paths.PathDati = dir.Path();
  EXPECT_TRUE(AggiornaDB_RV_33_SP4_2(s.ctx));
  EXPECT_FALSE(std::filesystem::exists(dir / "MUConf.mdb"));
}

TEST(AggiornaDB_RV_34, EndsWithFalseWhenOneOfItsFirstTwoBatchesFails) {
  struct Case {
    const char* failing;
    size_t sent;
  } cases[] = {{"Classificazioni", 1}, {"plusvalenz", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_34(s.ctx));
    EXPECT_EQ(s.Sql().size(), c.sent);
  }
}

TEST(AggiornaDB_RV_34, ClassificationTaxCodeStatesAndAutomationsOnce) {
  LogCapture log;
  Practice p({"prStatiPratica", "gmeCfgAutomatismo", "gmeCfgAutFiltro"});
  SKIP_IF(p.skip);
  p.paths.PathMain = "C:\\Programmi\\Suite";
  for (const char* sql : {
           "INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_CODTributo) VALUES (1, 'Imposta plusvalenze', NULL)",
           "INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_CODTributo) VALUES (2, 'Plusvalenza', '')",
           "INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_CODTributo) VALUES (3, 'plusvalenza', '111T')",
           "INSERT INTO paTipiVoce (tvo_ID, tvo_Descrizione, tvo_CODTributo) VALUES (4, 'Bolli', NULL)",
           "INSERT INTO prStatiPratica (tsp_ID, tsp_Descrizione, tsp_Azione) VALUES (100, 'atto registrato', 5)",
           "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_Classificazione, tav_Categoria) VALUES (7, "
           "'Appuntamento in studio', 0, 'P')",
           "INSERT INTO gmeCfgAutomatismo (cma_ID, cma_Nome) VALUES (50, 'Ritiro copie')",
       })
    p.Exec(sql);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_34(p.ctx));
    EXPECT_EQ(p.Rows("SELECT * FROM Classificazioni"), Lines{"INTERMEDIARIO|Intermediario abituale"});
    EXPECT_EQ(p.Rows("SELECT tvo_ID, tvo_CODTributo FROM paTipiVoce ORDER BY tvo_ID"),
              (Lines{"1|999T", "2|999T", "3|111T", "4|NULL"}));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM prStatiPratica"), Lines{"9"});
    EXPECT_EQ(p.Rows("SELECT tsp_Azione FROM prStatiPratica WHERE tsp_Descrizione = 'atto registrato'"), Lines{"5"});
    EXPECT_EQ(p.Rows("SELECT tsp_Azione, tsp_Colore, tsp_Ordine FROM prStatiPratica WHERE tsp_Descrizione = "
                     "'è possibile richiedere il fascicolo'"),
              Lines{"0|0|0"});
    EXPECT_EQ(p.Rows("SELECT cma_ID, cma_Nome, cma_TipoInvio, cma_Stato, cma_enContesto FROM gmeCfgAutomatismo ORDER "
                     "BY cma_ID"),
              (Lines{"1|Modifica data appuntamento|2|2|1", "2|Richiesta documentazione|2|2|2",
                     "50|Ritiro copie|NULL|NULL|NULL"}));
    EXPECT_EQ(p.Rows("SELECT caf_IDAutomatismo, caf_Valore FROM gmeCfgAutFiltro WHERE caf_IDAutomatismo = 1"),
              Lines{"1|7"});
    EXPECT_EQ(p.Rows("SELECT cae_IDAutomatismo, cae_enEvento, cae_Valore FROM gmeCfgAutEvento ORDER BY 1"),
              (Lines{"1|102|", "2|202|"}));
    EXPECT_EQ(p.Rows("SELECT cai_IDAutomatismo, cai_TipoInvio, cai_Oggetto, cai_TipoDocumento, cai_Documento, "
                     "cai_Opzioni, cai_TipoDestinatari FROM gmeCfgAutAzione ORDER BY 1"),
              (Lines{"1|3|Modifica data appuntamento|1|C:\\Programmi\\Suite\\Modelli\\Ruzuviza\\sms_"
                     "AvvisoAppuntamento.qnm||10",
                     "2|1|Richiesta documentazione|2|C:\\Programmi\\Suite\\Modelli\\Ruzuviza\\Richiesta "
                     "Documentazione.qnm||2"}));
  }
}

TEST(AggiornaDB_RV_34_SP4_rc4, DeletesTheKeysWithThePrefixOnly) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  for (const char* key : {"sac_progr_utente", "sac_progr_utente_12", "SAC_PROGR_UTENTE3", "sacXprogrXutente",
                          "x_sac_progr_utente"})
    p.Exec(std::string("INSERT INTO ntrConfigurazioni VALUES (0, 0, 0, '") + key + "', '1')");
  EXPECT_TRUE(AggiornaDB_RV_34_SP4_rc4(p.ctx));
  EXPECT_EQ(p.Rows("SELECT cfg_CodConfig FROM ntrConfigurazioni ORDER BY 1"),
            (Lines{"sacXprogrXutente", "x_sac_progr_utente"}));
  Scripted s;
  s.state->rules.push_back({"sac_progr_utente", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_34_SP4_rc4(s.ctx));
}

TEST(AggiornaDB_RV_35_SP2, RewritesTheSevenSanctionsAndStopsAtAFailure) {
  {
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    for (int id = 1; id <= 8; ++id)
      p.Exec("INSERT INTO ispSanzione (san_ID, san_Legge, san_Tipo) VALUES (" + std::to_string(id) + ", 'x', 'Lire')");
    EXPECT_TRUE(AggiornaDB_RV_35_SP2(p.ctx));
    EXPECT_EQ(p.Rows("SELECT san_ID, san_Legge, san_Tipo, san_Minimo, san_Massimo FROM ispSanzione ORDER BY san_ID"),
              (Lines{"1|Art. 20 del D.L. 249/2006 (ex 136 L.N.)|Lire|NULL|NULL",
                     "2|Art. 21 del D.L. 249/2006 (ex 137 L.N.)|Euro|5,00|45,00",
                     "3|Art. 21 del D.L. 249/2006 (ex 137 L.N.)|Euro|30,00|240,00",
                     "4|Art. 21 del D.L. 249/2006 (ex 137 L.N.)|Euro|200,00|900,00",
                     "5|Art. 22 del D.L. 249/2006 (ex 138 L.N.)|Lire|NULL|NULL",
                     "6|Art. 22 del D.L. 249/2006 (ex 138 L.N.)|Lire|NULL|NULL",
                     "7|Art. 24 del D.L. 249/2006 (ex 142 L.N.)|Lire|NULL|NULL", "8|x|Lire|NULL|NULL"}));
  }
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"WHERE san_ID = 3", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_35_SP2(s.ctx));
  EXPECT_EQ(s.Sql().size(), 3u);
}

TEST(Usufrutto, StepsRefreshTheirYearOrFailWithoutTheFile) {
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    int year;
  } cases[] = {{"3.3 SP2", AggiornaDB_RV_33_SP2, 2008}, {"3.5 SP2a", AggiornaDB_RV_35_SP2a, 2011}};
  for (const auto& c : cases) {
    for (bool withFile : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withFile ? " with file" : " without file"));
      LogCapture log;
      TempDir dir;
      std::filesystem::create_directories(dir / "Temp");
      if (withFile)
        WriteAccess(dir / "Temp/TelvaroDB.mdb",
                    {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n1,2018-01-01 00:00:00\n"}});
      Scripted s;
      s.paths.PathDati = dir.Path();
      s.state->rules.push_back({"Select count(0)", false, Rows({"Tot"}, {{db::Value::Integer(1)}})});
      EXPECT_EQ(c.step(s.ctx), withFile);
      const Lines sql = s.Sql();
      if (withFile) {
        ASSERT_FALSE(sql.empty());
        EXPECT_EQ(sql[0], "Select count(0) as Tot From prTabUsufrutto Where year(tus_Datavalidita)=" +
                              std::to_string(c.year));
        // 2008 also brings the reliefs of June 2008 and the recurrence clean-up.
        EXPECT_EQ(sql.size() > 1, c.year == 2008);
      } else {
        EXPECT_EQ(sql, Lines{});
        EXPECT_NE(s.err.str().find("Non trovo il file"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace steps
