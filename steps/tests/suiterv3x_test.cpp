// Suite Ornavia 3.2 to 3.5: chamber practices, reliefs and rates, practice
// fixes, Fedra keywords and codes, revenue offices, automations, the
// surrogation deed and sanctions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "StepTest.h"
#include "access/AccessDatabase.h"
#include "demo/Dump.h"
#include "release/ReleaseData.h"
#include "steps/Steps.h"
#include "system/ErrorPattern.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// The practice database with a second session's way to it.
struct Practice2 : Practice {
  // Names the same file that the fixture's own session has open, so a step that opens a connection
  // of its own from the context reaches the same rows. The steps tested with it refresh the
  // usufruct table from TelvaroDB.mdb.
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
  // The file holds row 7 of 2006 and the database row 3 of 2001. At the end 7 alone is expected,
  // so the old row must be removed and not just joined by the new one.
  WriteAccess(p.dir / "Dati/Temp/TelvaroDB.mdb",
              {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n7,2006-01-01 00:00:00\n"}});
  p.Exec("INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita) VALUES (3, '2001-01-01')");
  // A relief of the old single-return code 3 is moved to 31; "A cooperative"
  // exists under another ID and keeps it; relief 24 has a rate already.
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (5, 'Vecchia', 3)");
  p.Exec("INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione, agv_Unico) VALUES (9, 'Coop', 8)");
  p.Exec("INSERT INTO paAliquoteImposte (ali_ID, ali_IDTipoAgevolazione, ali_TipoImposta) VALUES (900, 24, 9)");
  // Both runs are compared with the same literals, keys and counts included. A second run that
  // added a row or drew a new key for an existing one would fail here, and the trace says which
  // run it was.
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
    // Two reliefs were seeded and 22 are added. A database without them gets 23, as the test
    // without the usufruct file shows, so one relief was recognised as present already.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrTipiAgevolazione"), Lines{"24"});
    // 21 is asked for and missing from the expected rows on purpose: no relief may appear under
    // that ID here. Relief 5 goes from 3 to 31, and 9 keeps its 8.
    EXPECT_EQ(p.Rows("SELECT agv_ID, agv_Unico FROM ntrTipiAgevolazione WHERE agv_ID IN (5, 9, 21, 39)"),
              (Lines{"5|31", "9|8", "39|32"}));
    // The two bytes before Compendio are a no-break space in UTF-8. The literal is split after
    // them because a hex escape takes every hex digit that follows, and the C of Compendio would
    // be read as part of it.
    EXPECT_EQ(p.Rows("SELECT agv_Descrizione, agv_Ambito, agv_TipoOggSogg, agv_TipoConv FROM ntrTipiAgevolazione "
                     "WHERE agv_ID IN (33, 41)"),
              (Lines{"\xC2\xA0" "Compendio unico|7|2|17", "Mutuo ristrutt. prima casa|4|2|8"}));
    // Reliefs 20 and 25 get three rates each, for tax types 1 to 3, and relief 22 gets one. Relief
    // 24 has the seeded rate and gets no other; it comes last because its key 900 is above the new
    // ones, and its NULL columns show that it was not completed.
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

// A relief that cannot be written gets no rate, neither under its own ID nor
// under 0; the other reliefs keep theirs, and the step is not done, so that
// its rung runs again.
TEST(AggiornaDB_RV_32, ARefusedReliefGetsNoRateAndTheStepIsNotDone) {
  struct Case {
    int relief;          // the relief refused
    Lines otherReliefs;  // the reliefs that get their rates
  };
  const std::vector<Case> cases = {
      {20, {"22", "24", "25"}},
      {24, {"20", "22", "25"}},
      {23, {"20", "22", "24", "25"}},  // a relief without rates of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relief);
    LogCapture log;
    Practice2 p({"agTipiAttiv", "agProcedure", "agProcTAttiv", "prTipiPratica", "paAliquoteImposte", "prTabUsufrutto"});
    SKIP_IF(p.skip);
    std::filesystem::create_directories(p.dir / "Dati/Temp");
    WriteAccess(p.dir / "Dati/Temp/TelvaroDB.mdb",
                {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n7,2006-01-01 00:00:00\n"}});
    // The constraint makes the database itself refuse this one ID, so the insert fails while the
    // other reliefs go through. It must be added before the step runs.
    p.Exec("ALTER TABLE ntrTipiAgevolazione ADD CONSTRAINT CK_Relief CHECK (agv_ID <> " + std::to_string(c.relief) +
           ")");
    EXPECT_FALSE(AggiornaDB_RV_32(p.ctx));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrTipiAgevolazione WHERE agv_ID = " + std::to_string(c.relief)),
              Lines{"0"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM paAliquoteImposte WHERE ali_IDTipoAgevolazione IN (0, " +
                     std::to_string(c.relief) + ")"),
              Lines{"0"});
    // Relief 24 is among the rated ones here because this test seeds no rate for it, unlike the
    // test above. DISTINCT is used because a relief can have several rates.
    EXPECT_EQ(p.Rows("SELECT DISTINCT ali_IDTipoAgevolazione FROM paAliquoteImposte ORDER BY 1"), c.otherReliefs);
    // The usufruct table is brought up to date all the same.
    EXPECT_EQ(p.Rows("SELECT tus_ID FROM prTabUsufrutto"), Lines{"7"});
  }
}

TEST(AggiornaDB_RV_32, WithoutTheUsufructFileSaysSoAndAnswersFalse) {
  LogCapture log;
  Practice2 p({"agTipiAttiv", "agProcedure", "agProcTAttiv", "prTipiPratica", "paAliquoteImposte"});
  SKIP_IF(p.skip);
  EXPECT_FALSE(AggiornaDB_RV_32(p.ctx));
  // The / binds more tightly than the +, so the path is put together first and then appended to
  // the message.
  EXPECT_NE(p.err.str().find("Non trovo il file " + p.dir / "Dati/Temp/TelvaroDB.mdb"), std::string::npos);
  // What came before the file is in place.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrTipiAgevolazione"), Lines{"23"});
}

TEST(AggiornaDB_RV_33, RebuildsTheLedgerTypesOfEverySubjectKeepingTheUsedOnes) {
  LogCapture log;
  Practice p({"fmo_CasseContiFondi", "fmo_CCFOperatore", "fmo_TipiMovimento"});
  SKIP_IF(p.skip);
  // With new keys above 100, tmo_ID < 100 below selects the two seeded types and tmo_ID > 100 the
  // standard ones.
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
  // Movement 2 has no type. In SQL a NOT IN against a list that contains NULL is true for no row,
  // so a deletion that did not leave such movements out would keep the unused 91 as well.
  EXPECT_EQ(p.Rows("SELECT tmo_ID FROM fmo_TipiMovimento WHERE tmo_ID < 100"), Lines{"90"});
  // The configuration row of subject 0 is removed and the one of subject 5 stays, although both
  // belong to module 10.
  EXPECT_EQ(p.Rows("SELECT cfg_IDRiferimento, cfg_CodConfig FROM ntrConfigurazioni WHERE cfg_IDModulo = 10"),
            Lines{"5|FMO_Y"});
  // Each subject has its cash, fund and bank account, and the standard types.
  EXPECT_EQ(p.Rows("SELECT ccf_IDRiferimento, COUNT(*) FROM fmo_CasseContiFondi GROUP BY ccf_IDRiferimento"),
            (Lines{"5|3", "6|3"}));
  const Lines perSubject = p.Rows(
      "SELECT tmo_IDRiferimento, COUNT(*) FROM fmo_TipiMovimento WHERE tmo_ID > 100 GROUP BY tmo_IDRiferimento");
  // The two lines are read by index below, so the size has to be asserted first. How many standard
  // types a subject gets is left open: just the subject in front of the bar is compared, and the
  // list of types can change without touching this test.
  ASSERT_EQ(perSubject.size(), 2u);
  EXPECT_EQ(perSubject[0].substr(0, 2), "5|");
  EXPECT_EQ(perSubject[1].substr(0, 2), "6|");
  // A second run finds everything.
  const Lines before = p.Rows("SELECT COUNT(*) FROM fmo_TipiMovimento");
  EXPECT_TRUE(AggiornaDB_RV_33(p.ctx));
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM fmo_TipiMovimento"), before);
  // Two subjects with three accounts each, still six after the second run.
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
  // Practice 11 points to practice 10, so activity 111 is the source. Its code 77 and sending date
  // go to 125, the type 25 activity of practice 10, and are cleared on 111. Its effective date is
  // copied to 101, the type 1 activity there. Practice 12 has no reference practice, so 121 keeps
  // its code 5. The dates are written day first: 05/03/2008 is 5 March.
  EXPECT_TRUE(AggiornaDB_RV_33_SP1(p.ctx));
  EXPECT_EQ(p.Rows("SELECT att_ID, att_CodiceInvio, att_DataInvio, att_DataEffettiva FROM agAttivita ORDER BY att_ID"),
            (Lines{"101|NULL|NULL|2008-03-04 00:00:00.000", "111|NULL|NULL|2008-03-04 00:00:00.000",
                   "121|5|NULL|NULL", "125|77|2008-03-05 00:00:00.000|NULL"}));
  // The state 3 of the deferred practice's record is copied to the record of activity 125 and
  // stays on the source too.
  EXPECT_EQ(p.Rows("SELECT aau_ID, aau_StatoAU FROM AdempUnico ORDER BY aau_ID"), (Lines{"1|3", "2|3"}));
  // The details move from activity 111 to 101 and also take 125 as their single-fulfilment
  // activity.
  EXPECT_EQ(p.Rows("SELECT est_IDAttivita, est_IDAttivitaUnico FROM adEstremi"), Lines{"101|125"});
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_33_SP1, StopsAtTheFirstFailedFix) {
  // Each fix is made to fail in turn. With the one at index 2 failing, three statements must have
  // been sent: the two before it and the failing one. The loop runs over the step's own list, so a
  // fix added there is tested as well.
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
  // Without a failing rule the step sends the whole list in its order and nothing else.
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
    // The code alone does not decide: CLT gets its keywords in table CAM and none in ORG, and XYZ
    // in CAM gets none. SOA is matched in table QUA under CAM.
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_DaEVA FROM TabFedra60 ORDER BY fed_ID"),
              (Lines{"1|coltivator,dirett", "2|soci,amministrator", "3|NULL", "4|NULL"}));
    // Activities 1 to 3 go together with their faulty recurrences. Activity 5 has no duration
    // either, but no recurrence, so a missing duration by itself must not delete an activity.
    EXPECT_EQ(p.Rows("SELECT att_ID FROM agAttivita ORDER BY att_ID"), (Lines{"4", "5"}));
    EXPECT_EQ(p.Rows("SELECT ric_ID FROM agRicorrenza"), Lines{"4"});
    // Exception 1 belongs to the deleted recurrence 2 and goes with it; exception 2 hangs on
    // recurrence 4 and stays.
    EXPECT_EQ(p.Rows("SELECT eri_ID FROM agEccezioneRicorrenza"), Lines{"2"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM SchedeTipiCampo"), Lines{"1"});
    // The keys carry 42, the ID of the existing field type. Choice 2 was already set to Cash and
    // is not overwritten, while the other five are filled in around it. The NSELEZ key holds their
    // number, 6.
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
  // Row 1 is in table FAM and row 2 has FAM as its upper table, so both are numbered. Row 3 has
  // the same description as row 1 but belongs to ORG and stays without a number.
  EXPECT_EQ(p.Rows("SELECT fed_ID, fed_NroEnum FROM TabFedra60 ORDER BY fed_ID"), (Lines{"1|12", "2|13", "3|NULL"}));
}

// The insert adds an office only if its code is not there: the inner count is 0 for a new code,
// and 0 IN (0) lets the SELECT through. TOP 1 keeps it to a single row however many offices the
// table has. The table must hold at least one row, or the SELECT has nothing to return. The name
// FORLI' is sent with its apostrophe doubled.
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
    // A pointer to the step lets one loop run both of them on the same five offices. Their results
    // differ: the first suppresses 795 and A76, the second 809.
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
    // TGD is on the first step's side already as GIA and must keep that name. On the second run
    // the same holds for the offices the first run added.
    for (int run = 1; run <= 2; ++run) EXPECT_TRUE(c.step(s.ctx));
    // Nothing of it went to the practice database.
    EXPECT_EQ(s.Sql(), Lines{});
    EXPECT_EQ(log.Errors(), 0);
    db::DbError error;
    // The file is opened afresh after the runs, so what is read is what the step stored in it and
    // not something held by a session.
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
  // Trying to open a missing file must not leave an empty one behind. The step answers true all
  // the same, so a caller cannot learn from the result that the offices were not written.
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
    // The rule matches a piece of the SQL text. Classificazioni hits the first batch, so one
    // statement is sent; plusvalenz hits the second, so two are.
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_34(s.ctx));
    EXPECT_EQ(s.Sql().size(), c.sent);
  }
}

TEST(AggiornaDB_RV_34, ClassificationTaxCodeStatesAndAutomationsOnce) {
  LogCapture log;
  Practice p({"prStatiPratica", "gmeCfgAutomatismo", "gmeCfgAutFiltro"});
  SKIP_IF(p.skip);
  // The path is used as text: it need not exist, and it returns at the front of the two document
  // paths expected below.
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
    // The code is filled in where it is NULL or empty. Item 3 has 111T and keeps it, and Bolli is
    // no capital-gain item and stays without one.
    EXPECT_EQ(p.Rows("SELECT tvo_ID, tvo_CODTributo FROM paTipiVoce ORDER BY tvo_ID"),
              (Lines{"1|999T", "2|999T", "3|111T", "4|NULL"}));
    // The seeded state counts among the nine. It has the name of a standard state, so it is not
    // added again and its action stays 5.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM prStatiPratica"), Lines{"9"});
    EXPECT_EQ(p.Rows("SELECT tsp_Azione FROM prStatiPratica WHERE tsp_Descrizione = 'atto registrato'"), Lines{"5"});
    EXPECT_EQ(p.Rows("SELECT tsp_Azione, tsp_Colore, tsp_Ordine FROM prStatiPratica WHERE tsp_Descrizione = "
                     "'è possibile richiedere il fascicolo'"),
              Lines{"0|0|0"});
    // The user's automation 50 keeps its NULL columns. The two new ones take 1 and 2 from their
    // counter, and these IDs tie the filter, event and action rows below to them.
    EXPECT_EQ(p.Rows("SELECT cma_ID, cma_Nome, cma_TipoInvio, cma_Stato, cma_enContesto FROM gmeCfgAutomatismo ORDER "
                     "BY cma_ID"),
              (Lines{"1|Modifica data appuntamento|2|2|1", "2|Richiesta documentazione|2|2|2",
                     "50|Ritiro copie|NULL|NULL|NULL"}));
    // The 7 is the ID of the seeded appointment type, so the filter points to an activity type
    // that exists in this database.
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

// ---- Suite Ornavia 3.4 SP1, SP3 and SP4 ----

// The offices of MUConf.mdb as "Codice|Soppresso|Descrizione", by code.
Lines UfficiMUConf(const std::string& file) {
  db::DbError error;
  auto mdb = accessfile::AccessDatabase::Open(file, error);
  // A failure comes back as a line of text and not as an assertion, since a fatal assertion needs
  // a function that returns nothing. The caller's comparison then fails and prints the reason.
  if (!mdb) return {"no file: " + error.description};
  Lines rows;
  auto rs = mdb->Query("SELECT Codice, Soppresso, Descrizione FROM UfficioEntrate ORDER BY Codice", error);
  if (!rs) return {"no table: " + error.description};
  for (; !rs->Eof(); rs->MoveNext())
    rows.push_back(rs->Field("Codice").ToText() + "|" + rs->Field("Soppresso").ToText() + "|" +
                   rs->Field("Descrizione").ToText());
  return rows;
}

// Each row must end with a newline. An empty string gives the table with its columns and no
// offices.
void WriteMUConf(const std::string& file, const std::string& rows) {
  WriteAccess(file, {{"UfficioEntrate", "#types: TEXT(10),LONG,TEXT(100)\nCodice,Soppresso,Descrizione\n" + rows}});
}

// The whole practice database as text, its session closed meanwhile.
std::string DumpPractice(Practice& p) {
  // The file is closed before it is read, so the dump shows what has been stored. Any pointer to
  // the old session is invalid from here on.
  p.session.reset();
  std::string text = demo::CanonicalDump(p.dir / "practice.db");
  std::string skip;
  // The new session starts without the settings of the old one. The error reporter has to be
  // attached again, and the context must be given the new address, or the next step would work
  // through a session that is gone.
  p.session = OpenEmbedded(p.dir / "practice.db", skip);
  p.session->SetErrorReporter(sys::ReportDataAccessError);
  p.ctx.session = p.session.get();
  return text;
}

// A complete office list of 3.4 SP1 as an office's pack gives it: the first
// batch as the release states it, then 45 suppressed offices in the batches
// given, then 54 added ones, FORLI' among them.
std::string ListaUfficiSP1(const std::vector<int>& lotti) {
  std::string csv = "op,batch,Codice,Descrizione\n";
  for (const char* code : {"R7L", "R7M", "865", "869"}) csv += std::string("suppress,1,") + code + ",\n";
  // The index is scaled before the division, which spreads the 45 codes evenly in whole numbers.
  // Three batches get S0 to S14, S15 to S29 and S30 to S44; four get 12, 11, 11 and 11 codes. The
  // vector must not be empty.
  for (size_t i = 0; i < 45; ++i)
    csv += "suppress," + std::to_string(lotti[i * lotti.size() / 45]) + ",S" + std::to_string(i) + ",\n";
  csv += "add,,TGJ,CESENA\nadd,,TGV,FORLI'\n";
  // Together with the three offices named around it, this makes 54 added ones.
  for (int i = 0; i < 51; ++i) csv += "add,,A" + std::to_string(i) + ",UFFICIO " + std::to_string(i) + "\n";
  return csv + "add,,TDP,VIBO VALENTIA\n";
}

TEST(IstruzioniUffici, TheReleaseListsGiveTheBatchesThenTheAdds) {
  const release::List* sp1 = dbkit::test::DemoRelease().Get("AggiornaDB_RV_34_SP1.UfficioEntrate");
  const release::List* sp3 = dbkit::test::DemoRelease().Get("AggiornaDB_RV_34_SP3.UfficioEntrate");
  ASSERT_TRUE(sp1 && sp3);
  std::string problem;
  const Lines first = IstruzioniUffici(*sp1, 4, problem);
  EXPECT_EQ(problem, "");
  // Four updates, one for each batch, and then one insert for each added office: 58 statements.
  // The updates come first, so the first insert is at index 4.
  ASSERT_EQ(first.size(), 4u + 54u);
  EXPECT_EQ(first[0], "UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('R7L','R7M','865','869')");
  // The demo's three other batches of 15 placeholder codes.
  for (size_t b = 1; b < 4; ++b) {
    EXPECT_EQ(first[b].rfind("UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('#", 0), 0u) << first[b];
    // Fourteen commas separate fifteen codes; the rest of the statement contains none.
    EXPECT_EQ(std::count(first[b].begin(), first[b].end(), ','), 14) << first[b];
  }
  EXPECT_EQ(first[4], "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1 'TGJ' AS c1, 0 AS "
                      "c2, 'CESENA' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE "
                      "Codice='TGJ')");
  EXPECT_EQ(first.back(), AggiungiUfficio("TDP", "VIBO VALENTIA"));

  const Lines third = IstruzioniUffici(*sp3, 1, problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(third.size(), 1u + 15u);
  // Twelve commas, so the single batch of this list has thirteen codes.
  EXPECT_EQ(std::count(third[0].begin(), third[0].end(), ','), 12) << third[0];
  EXPECT_EQ(third[1], AggiungiUfficio("T5Y", "ROVIGO"));
  EXPECT_EQ(third.back(), AggiungiUfficio("TPJ", "VARESE"));
}

// An office's complete list that the release pack accepts may still break
// the batch structure the step writes by: the step refuses it.
TEST(IstruzioniUffici, AListOutOfBatchOrderIsRefused) {
  struct Case {
    const char* what;
    std::vector<int> lotti;  // the batches of the 45 offices after the first four
    std::string problem;     // empty: accepted
  } cases[] = {
      {"batches 2, 3, 4", {2, 3, 4}, ""},
      {"batch 4 before batch 3", {2, 4, 3},
       "line 21: batch 4; the suppressed offices come in batches 1 to 4, in order"},
      {"back to batch 2", {2, 3, 2}, "line 36: batch 2; the suppressed offices come in batches 1 to 4, in order"},
      {"three batches", {2, 3, 3}, "the suppressed offices come in 3 batches; the release states 4"},
      {"a fifth batch", {2, 3, 4, 5}, "line 40: batch 5; the suppressed offices come in batches 1 to 4, in order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir office;
    std::ofstream(office / "AggiornaDB_RV_34_SP1.UfficioEntrate.csv") << ListaUfficiSP1(c.lotti);
    release::Pack pack(office.Path(), ProgramReleaseDir(), false);
    const release::List* list = pack.Get("AggiornaDB_RV_34_SP1.UfficioEntrate");
    // The pack must accept the list, or the case would test the pack and not the batch order.
    ASSERT_NE(list, nullptr) << pack.Verify("AggiornaDB_RV_34_SP1.UfficioEntrate").Text();
    std::string problem;
    const Lines statements = IstruzioniUffici(*list, 4, problem);
    EXPECT_EQ(problem, c.problem);
    // A refused list gives no statement at all, so a caller cannot send the part before the bad
    // line.
    EXPECT_EQ(statements.size(), c.problem.empty() ? 58u : 0u);
    if (c.problem.empty()) {
      EXPECT_EQ(statements[5], AggiungiUfficio("TGV", "FORLI'"));
    }
  }
}

TEST(AggiornaDB_RV_34_SP1, OfficesSynonymsAndSurrogationDescriptionsOnce) {
  LogCapture log;
  Practice p({"FallitiSinonimi", "notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  std::filesystem::create_directories(p.paths.PathDati);
  const std::string muconf = p.paths.PathDati + "/MUConf.mdb";
  // R7L and 865 are in the first batch and get suppressed. TGJ is to be added but exists, so it
  // keeps the name GIA, and XYZ is in neither part.
  WriteMUConf(muconf, "R7L,0,OLD\n865,0,OLD\nXYZ,0,ALTRO\nTGJ,0,GIA\n");
  p.Exec("UPDATE Contatori SET Contatore = 10");
  p.Exec("INSERT INTO FallitiSinonimi VALUES (1, 'SRL')");
  // The second description exists (typographic apostrophe) and is kept.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (5, 3, 7, 'Surrogazione in quota di mutuo frazionato ai sensi "
         "dell’art. 8, comma 2, DL 7/2007', '999')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_34_SP1(p.ctx));
    // The placeholders are moved to the end and the others keep their order by code, so these can
    // be compared with a literal list.
    Lines uffici = UfficiMUConf(muconf);
    // The demo's 52 placeholder offices are added beside the stated ones.
    const auto demo = std::stable_partition(uffici.begin(), uffici.end(),
                                            [](const std::string& u) { return u.front() != '#'; });
    // The list adds 54 offices. TGJ was there before and TDP is checked by name below, which
    // leaves 52 placeholders. They are cut off only after the loop, because the erase ends the use
    // of this iterator.
    EXPECT_EQ(uffici.end() - demo, 52);
    for (auto it = demo; it != uffici.end(); ++it)
      EXPECT_NE(it->find("|0|[demo] UfficioEntrate "), std::string::npos) << *it;
    uffici.erase(demo, uffici.end());
    EXPECT_EQ(uffici, (Lines{"865|1|OLD", "R7L|1|OLD", "TDP|0|VIBO VALENTIA", "TGJ|0|GIA", "XYZ|0|ALTRO"}));
    // SRL is there without its dotted form, so S.R.L. is added. No other synonym appears, since no
    // other undotted form was in the table.
    EXPECT_EQ(p.Rows("SELECT iti_SinSoc FROM FallitiSinonimi ORDER BY iti_ID"), (Lines{"SRL", "S.R.L."}));
    EXPECT_EQ(p.Rows("SELECT * FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
              (Lines{"5|3|7|Surrogazione in quota di mutuo frazionato ai sensi dell’art. 8, comma 2, DL 7/2007|999",
                     "11|0|19|Surrogazione ai sensi dell'art. 8, comma  2, del D.L. 7/2007|800"}));
  }
  EXPECT_EQ(log.Errors(), 0);
  // Placeholder rows are mentioned in the log but do not count as errors, as the line above shows.
  EXPECT_TRUE(log.Contains("AggiornaDB_RV_34_SP1: placeholder rows from "));
}

TEST(AggiornaDB_RV_34_SP1, AnswersWhatTheSynonymsAnswered) {
  for (auto policy : {sys::ErrorPolicy::GoOn, sys::ErrorPolicy::StopOnFirst}) {
    const bool goOn = policy == sys::ErrorPolicy::GoOn;
    SCOPED_TRACE(goOn ? "go on" : "stop on first");
    LogCapture log;
    sys::LogService::Instance().SetErrorPolicy(policy);
    Scripted s;
    TempDir dir;
    s.paths.PathDati = dir.Path();
    WriteMUConf(dir / "MUConf.mdb", "");
    // SNC is there without its dotted form, whose write fails.
    s.state->rules.push_back({"iti_SinSoc='SNC'", false, Rows({"iti_ID"}, {{db::Value::Integer(1)}})});
    s.state->failWriteAt = 0;
    // The same failed write is answered with true when the policy is to go on and with false when
    // it is to stop at the first error.
    EXPECT_EQ(AggiornaDB_RV_34_SP1(s.ctx), goOn);
    // The descriptions come after it either way.
    ASSERT_EQ(s.state->writes.size(), 3u);
    EXPECT_EQ(s.state->writes[1].table, "notaTabDescrizioneAtti");
    EXPECT_EQ(s.state->writes[2].table, "notaTabDescrizioneAtti");
  }
}

TEST(FedraShortInsert, ChildCodeNamesItsParentAndCarriesItsNumber) {
  // The whole text is compared, spaces and line ends included. The key is drawn inside the BEGIN
  // block, so a code that is already there uses up no number. ORG appears in the test as well as
  // in the values: PTS under another list would not count as present.
  EXPECT_EQ(FedraShortInsert({"CAT", "ORG", "PTS", "X", false, 0}),
            "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='CAT'  AND fed_Codice='PTS' AND "
            "fed_SupTabella='ORG' ) \r\n"
            "BEGIN \r\n"
            "   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n"
            "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
            "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]) \r\n"
            "   VALUES \r\n"
            "   (@id,'CAT','ORG','PTS','X',0,null,null,0,1) \r\n"
            "END\r\n");
  const std::string numbered = FedraShortInsert({"ATT", "", "520", "L'ATTO", false, 39});
  // Without a parent the guard must say "is null", because in SQL a comparison with = NULL is true
  // for no row and the code would be inserted again on each run.
  EXPECT_NE(numbered.find("fed_Tabella='ATT'  AND fed_Codice='520' AND fed_SupTabella is null ) \r\n"),
            std::string::npos);
  EXPECT_NE(numbered.find("\r\n   (@id,'ATT',NULL,'520','L''ATTO',39,null,null,0,1) \r\n"), std::string::npos);
}

TEST(AggiornaDB_RV_34_SP3, CardChoiceFedraCodesWithdrawalsAndOfficesOnce) {
  LogCapture log;
  Practice p({"TabFedra60", "SchedeTipiCampo"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  for (const char* sql : {
           "INSERT INTO SchedeTipiCampo VALUES (7, 'Usa specifiche Fedra Plus 6.0', 'z')",
           "INSERT INTO SchedeTipiCampo VALUES (8, 'Altro', 'z')",
           "INSERT INTO SchedeRighe VALUES (7, 'x', 0)",
           "INSERT INTO SchedeRighe VALUES (7, 'x', 1)",
           "INSERT INTO SchedeRighe VALUES (8, 'x', 0)",
           // PML and PTS are there already; 520 only as a child of another
           // list, which does not count.
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (1, 'LET', NULL, 'PML', 'ESISTENTE', 0, 1)",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (2, 'ATT', 'XYZ', '520', 'FIGLIO', 0, 1)",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (3, 'CAT', 'ORG', 'PTS', 'GIA', 0, 1)",
           // Withdrawn: ORG DIR at the top, CAT DT under ORG; kept: CAT PFT
           // at the top, ORG DR under another list.
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (4, 'ORG', NULL, 'DIR', 'D', 0, 1)",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (5, 'CAT', 'ORG', 'DT', 'D', 0, 1)",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (6, 'CAT', NULL, 'PFT', 'D', 0, 1)",
           "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, "
           "fed_Fedra65) VALUES (7, 'ORG', 'XXX', 'DR', 'D', 0, 1)",
       })
    p.Exec(sql);
  std::filesystem::create_directories(p.paths.PathDati);
  const std::string muconf = p.paths.PathDati + "/MUConf.mdb";
  WriteMUConf(muconf, "T5Y,0,GIA\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_34_SP3(p.ctx));
    // The rows of field 7 turn their yes or no into a choice: 0 becomes 59 and 1 becomes 60. Field
    // 8 is of the same type but keeps its x.
    EXPECT_EQ(p.Rows("SELECT * FROM SchedeRighe ORDER BY sri_IDTipo, sri_Booleano"),
              (Lines{"7|59|0", "7|60|1", "8|x|0"}));
    // Both fields go from z to Z, but only field 7 is renamed. The second run no longer finds the
    // old name and must still recognise the field.
    EXPECT_EQ(p.Rows("SELECT * FROM SchedeTipiCampo ORDER BY sti_ID"),
              (Lines{"7|Seleziona specifiche FedraPlus|Z", "8|Altro|Z"}));
    EXPECT_EQ(p.Rows("SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni ORDER BY cfg_CodConfig"),
              (Lines{"SCHEDA_CAMPO_NSELEZ_7|3", "SCHEDA_CAMPO_SELEZ_7_1|65", "SCHEDA_CAMPO_SELEZ_7_2|60",
                     "SCHEDA_CAMPO_SELEZ_7_3|59"}));
    // A withdrawn code is not deleted: its Fedra60 flag is set and its Fedra65 flag cleared. Rows
    // 6 and 7 have codes of the list under a different upper table and keep their flags.
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Fedra60, fed_Fedra65 FROM TabFedra60 WHERE fed_ID BETWEEN 4 AND 7 ORDER BY "
                     "fed_ID"),
              (Lines{"4|1|0", "5|1|0", "6|0|1", "7|0|1"}));
    // The stated codes, in the list's order, under new IDs; the demo's
    // descriptions where the release gives none.
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_NroEnum, "
                     "fed_Fedra60, fed_Fedra65 FROM TabFedra60 WHERE fed_ID > 100 AND fed_ID < 119 ORDER BY fed_ID"),
              (Lines{"101|ATF|NULL|024|ACCORDI DI PARTECIPAZIONE IMPRESE SOCIALI|0|0|1",
                     "102|ATT|NULL|520|[demo] TabFedra60 2|39|0|1", "103|ATT|NULL|716|[demo] TabFedra60 3|40|0|1",
                     "104|ATT|NULL|717|[demo] TabFedra60 4|41|0|1", "105|FAT|NULL|N|ATTO NOTARILE|0|0|1",
                     "106|FGO|NULL|EL|[demo] TabFedra60 7|0|0|1", "107|TQS|NULL|07|[demo] TabFedra60 8|0|0|1",
                     "108|TQS|NULL|08|[demo] TabFedra60 9|0|0|1", "109|TRU|NULL|SA|[demo] TabFedra60 10|0|0|1",
                     "110|TRU|NULL|SP|[demo] TabFedra60 11|0|0|1", "111|LET|NULL|PMR|[demo] TabFedra60 13|0|0|1",
                     "112|LET|NULL|XTA|[demo] TabFedra60 14|0|0|1", "113|LET|NULL|XTD|[demo] TabFedra60 15|0|0|1",
                     "114|LET|NULL|XTM|[demo] TabFedra60 16|0|0|1", "115|LET|NULL|XTQ|[demo] TabFedra60 17|0|0|1",
                     "116|LET|NULL|XTS|[demo] TabFedra60 18|0|0|1", "117|LET|NULL|XTY|[demo] TabFedra60 19|0|0|1",
                     "118|LET|NULL|#01|[demo] TabFedra60 20|0|0|1"}));
    // The step sends 36 guarded inserts. PML and PTS are present, so 34 are carried out, with keys
    // 101 to 134. Code 520 is among them, because the seeded one under XYZ does not count.
    EXPECT_EQ(p.Rows("SELECT COUNT(*), MAX(fed_ID) FROM TabFedra60 WHERE fed_ID > 100"), Lines{"34|134"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'LET' AND fed_SupTabella IS NULL"),
              Lines{"24"});
    Lines uffici = UfficiMUConf(muconf);
    // T5Y was there, so 14 of the 15 offices are added to it. The size is asserted because the
    // last two are then taken from the end of the list.
    ASSERT_EQ(uffici.size(), 15u);
    // The # of the placeholder codes sorts before the letters, so a placeholder comes first and
    // the stated offices last.
    EXPECT_EQ(uffici.front(), "#14|0|[demo] UfficioEntrate 15");
    EXPECT_EQ(Lines(uffici.end() - 2, uffici.end()), (Lines{"T5Y|0|GIA", "TPJ|0|VARESE"}));
  }
  EXPECT_EQ(log.Errors(), 0);
}

// Every batch but the offices' is tested: the first that fails ends the step
// with false, and nothing after it is sent.
TEST(AggiornaDB_RV_34_SP3, EndsAtTheFirstFailedBatch) {
  // These are pieces of SQL from the different parts of the step: card rows, field type, new
  // codes, withdrawn codes and configuration. Each must be found in one kind of statement and in
  // none sent before it, or the step would stop earlier than meant.
  const char* failing[] = {
      "sri_Booleano = 0",        "sri_Booleano = 1",   "WHERE sti_Tipo = 'z'",
      "sti_Descrizione = 'Seleziona specifiche FedraPlus', sti_Tipo", "fed_Codice='024'",
      "fed_Codice='PTS'",        "fed_Codice='XTY'",   "fed_Codice='DIR'",
      "fed_Codice='PFT'",        "SCHEDA_CAMPO_NSELEZ_", "SCHEDA_CAMPO_SELEZ_1000_3",
  };
  for (const char* f : failing) {
    SCOPED_TRACE(f);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({f, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_34_SP3(s.ctx));
    ASSERT_FALSE(s.Sql().empty());
    // If the last statement sent is the failing one, nothing was sent after it. The size is
    // asserted first because back() needs an element.
    EXPECT_NE(s.Sql().back().find(f), std::string::npos) << s.Sql().back();
  }
  // Without MUConf.mdb the offices are not written, and the step still ends
  // well; the CAT code's guard names its parent list.
  LogCapture log;
  Scripted s;
  EXPECT_TRUE(AggiornaDB_RV_34_SP3(s.ctx));
  const Lines sql = s.Sql();
  auto count = [&](const std::string& text) {
    return std::count_if(sql.begin(), sql.end(), [&](const std::string& q) { return q.find(text) != std::string::npos; });
  };
  // One guard for each code of the list, present or not, since the decision is left to the
  // database. Just one of them, PTS, names ORG as its parent.
  EXPECT_EQ(count("IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE "), 36);
  EXPECT_EQ(count(" AND fed_SupTabella='ORG' ) \r\n"), 1);
  // The configuration of the card field is the last thing sent. The 1000 in the key is the field's
  // ID under the scripted session.
  EXPECT_EQ(sql.back(), NuovaConfigurazione("SCHEDA_CAMPO_SELEZ_1000_3", "59"));
}

TEST(AggiornaDB_RV_34_SP4, BuildsTheSurrogationFamilyOnceAndItsSecondRunAddsNothing) {
  LogCapture log;
  Practice2 p({"prTipiNegozio", "prTipiConvenzione", "repCalcOno", "notaTabDescrizioneAtti", "prTabUsufrutto"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 10");
  std::filesystem::create_directories(p.dir / "Dati/Temp");
  // The database has row 3 of 2008 and the file row 4 of 2010; 4 alone must be left, as checked
  // further down.
  WriteAccess(p.dir / "Dati/Temp/TelvaroDB.mdb",
              {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n4,2010-01-01 00:00:00\n"}});
  p.Exec("INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita) VALUES (3, '20080101')");
  // Found by its description: written again as species 19, code 800.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (5, 3, 7, 'Surrogazione ai sensi dell''art. 8, comma  2, del D.L. "
         "7/2007', '999')");
  EXPECT_TRUE(AggiornaDB_RV_34_SP4(p.ctx));
  EXPECT_EQ(p.Rows("SELECT * FROM ntrTipiConvenzione"), Lines{"50|Surrogazione|Creditore|Mutuatario|Surroga"});
  EXPECT_EQ(p.Rows("SELECT * FROM prTipiNegozio"),
            Lines{"11|Surroga con Annotazione|Datore di ipoteca|Creditore|50|1|1|E|E|SURROGA"});
  EXPECT_EQ(p.Rows("SELECT * FROM prTipiConvenzione"), Lines{"11|Mutuo con surroga|0|2|2|0"});
  // The new deed type 11 is linked to two agreements: 4, which is not written by this test, and
  // 11, the surrogation loan just added. The equal numbers come from counters that both stood at
  // 10.
  EXPECT_EQ(p.Rows("SELECT * FROM prTipiNegozioConvenzione ORDER BY tnc_IDTipoNegozio"), (Lines{"11|4", "11|11"}));
  // The demo's rows of the lists the release leaves open.
  EXPECT_EQ(p.Rows("SELECT * FROM prTabAttributiConvBase ORDER BY tab_Ordine"),
            (Lines{"0|50|1", "0|50|2", "0|50|3", "0|50|4", "0|50|5", "0|50|6", "0|50|7"}));
  EXPECT_EQ(p.Rows("SELECT * FROM prTabAttributi"), Lines{"73|Surroga parziale|1|3"});
  EXPECT_EQ(p.Rows("SELECT * FROM repCalcCodiciStat"), Lines{"50|0|0"});
  EXPECT_EQ(p.Rows("SELECT * FROM repCalcOno"), Lines{"11|50|0|[demo] repCalcOno 1"});
  EXPECT_EQ(p.Rows("SELECT * FROM M69TabCodiciNegozio"), Lines{"50|9999"});
  // The first description is found by its text, so it keeps key 5 while its species and code are
  // rewritten to 19 and 800. The second is new and draws 11.
  EXPECT_EQ(p.Rows("SELECT * FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
            (Lines{"5|0|19|Surrogazione ai sensi dell'art. 8, comma  2, del D.L. 7/2007|800",
                   "11|0|19|Surrogazione in quota di mutuo frazionato ai sensi dell’art. 8, comma 2, DL 7/2007|800"}));
  EXPECT_EQ(p.Rows("SELECT tus_ID FROM prTabUsufrutto"), Lines{"4"});
  // The rung's second run, at once.
  const std::string first = DumpPractice(p);
  EXPECT_TRUE(AggiornaDB_RV_34_SP4(p.ctx));
  EXPECT_EQ(DumpPractice(p), first);
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_34_SP4, AnExistingDeed50KeepsTheFamilyAndAMissingFileAnswersFalse) {
  struct Case {
    const char* what;
    bool deed50;
    bool file;
    Lines negozi;
  } cases[] = {
      {"deed 50 there", true, true, {}},
      {"no usufruct file", false, false, {"1|Surroga con Annotazione"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    Practice2 p({"prTipiNegozio", "prTipiConvenzione", "repCalcOno", "notaTabDescrizioneAtti", "prTabUsufrutto"});
    SKIP_IF(p.skip);
    std::filesystem::create_directories(p.dir / "Dati/Temp");
    if (c.file)
      WriteAccess(p.dir / "Dati/Temp/TelvaroDB.mdb",
                  {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n4,2010-01-01 00:00:00\n"}});
    if (c.deed50) p.Exec("INSERT INTO ntrTipiConvenzione VALUES (50, 'Surrogazione', 'A', 'B', 'C')");
    // The answer depends on the file alone. Without it the step says false although the family has
    // been written; with deed 50 present it says true although the family was left out.
    EXPECT_EQ(AggiornaDB_RV_34_SP4(p.ctx), c.file);
    EXPECT_EQ(p.Rows("SELECT tne_ID, tne_Descrizione FROM prTipiNegozio"), c.negozi);
    // The deed decides for the whole family: where it exists, its attribute is not added either.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM prTabAttributi"), Lines{c.deed50 ? "0" : "1"});
    // The descriptions are written in both cases.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM notaTabDescrizioneAtti WHERE tbd_IDSpecie = 19 AND tbd_Codice = '800'"),
              Lines{"2"});
    EXPECT_EQ(p.err.str().find("Non trovo il file") != std::string::npos, !c.file);
  }
}

// A list the step needs that is missing, or that it cannot follow, stops it
// before it writes anything: it answers false and tells the ladder.
TEST(Suite34ReleaseLists, AnUnusableListLeavesEverythingUntouched) {
  struct Case {
    const char* list;
    bool (*step)(StepContext&);
    std::string supplied;  // empty: the list is missing from the program's pack
    const char* said;
  } cases[] = {
      {"AggiornaDB_RV_34_SP1.UfficioEntrate", AggiornaDB_RV_34_SP1, "", "release data missing: "},
      {"AggiornaDB_RV_34_SP1.UfficioEntrate", AggiornaDB_RV_34_SP1, ListaUfficiSP1({2, 4, 3}),
       "release data invalid: "},
      {"AggiornaDB_RV_34_SP3.TabFedra60", AggiornaDB_RV_34_SP3, "", "release data missing: "},
      {"AggiornaDB_RV_34_SP3.UfficioEntrate", AggiornaDB_RV_34_SP3, "", "release data missing: "},
      {"AggiornaDB_RV_34_SP4.prTabAttributiConvBase", AggiornaDB_RV_34_SP4, "", "release data missing: "},
      {"AggiornaDB_RV_34_SP4.repCalcCodiciStat", AggiornaDB_RV_34_SP4, "", "release data missing: "},
      {"AggiornaDB_RV_34_SP4.repCalcOno", AggiornaDB_RV_34_SP4, "", "release data missing: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.supplied.empty() ? " missing" : " out of order"));
    LogCapture log;
    TempDir packs;
    const std::string program = packs / "program", office = packs / "office";
    std::filesystem::create_directories(program);
    // Copies the program's release files and leaves out the list under test, unless the case
    // supplies its own version; then the list must stay there.
    for (const auto& e : std::filesystem::directory_iterator(ProgramReleaseDir()))
      if (e.path().filename() != std::string(c.list) + ".csv" || !c.supplied.empty())
        std::filesystem::copy(e.path(), program + "/" + e.path().filename().string());
    std::string error;
    ASSERT_TRUE(release::WriteDemoPack(program, office, error)) << error;
    // Written after the demo pack, so that the supplied list is the one that stands in the office
    // folder.
    if (!c.supplied.empty()) std::ofstream(office + "/" + c.list + ".csv") << c.supplied;
    release::Pack pack(office, program, true);

    Practice2 p({"FallitiSinonimi", "notaTabDescrizioneAtti", "TabFedra60", "SchedeTipiCampo", "prTipiNegozio",
                 "prTipiConvenzione", "repCalcOno", "prTabUsufrutto"});
    SKIP_IF(p.skip);
    // The context keeps a plain pointer. The pack is declared before the fixture and therefore
    // outlives it.
    p.ctx.release = &pack;
    std::filesystem::create_directories(p.dir / "Dati/Temp");
    WriteMUConf(p.paths.PathDati + "/MUConf.mdb", "R7L,0,OLD\n");
    WriteAccess(p.dir / "Dati/Temp/TelvaroDB.mdb",
                {{"prTabUsufrutto", "#types: LONG,DATETIME\ntus_ID,tus_Datavalidita\n4,2010-01-01 00:00:00\n"}});
    // Each of these rows is one that a step would change: a synonym without its dotted form, a
    // field under its old name and an outdated usufruct row. Without them an unchanged dump would
    // prove little.
    p.Exec("INSERT INTO FallitiSinonimi VALUES (1, 'SRL')");
    p.Exec("INSERT INTO SchedeTipiCampo VALUES (7, 'Usa specifiche Fedra Plus 6.0', 'z')");
    p.Exec("INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita) VALUES (3, '20080101')");
    const std::string before = DumpPractice(p);
    // Messages left by earlier steps are taken out first, so that the next call gives what this
    // step has told and nothing else.
    sys::TakeNotBuilt();
    EXPECT_FALSE(c.step(p.ctx));
    EXPECT_EQ(DumpPractice(p), before);
    // The offices live in a file of their own that the dump does not cover. R7L would be
    // suppressed by the first batch, so its 0 shows that no batch was sent.
    EXPECT_EQ(UfficiMUConf(p.paths.PathDati + "/MUConf.mdb"), Lines{"R7L|0|OLD"});
    const auto told = sys::TakeNotBuilt();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(c.said, 0), 0u) << told[0];
    EXPECT_NE(told[0].find(c.list), std::string::npos) << told[0];
    EXPECT_EQ(log.Errors(), 1);
  }
}

TEST(AggiornaDB_RV_34_SP4_rc4, DeletesTheKeysWithThePrefixOnly) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  // In a LIKE pattern the underscore stands for any one character, so sacXprogrXutente would be
  // deleted too if the underscores were not taken literally. The capitals in SAC_PROGR_UTENTE3 do
  // not protect it, and x_sac_progr_utente has the text but not at the start.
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
    // Eight rows are seeded for seven sanctions; the eighth must come out as it went in.
    for (int id = 1; id <= 8; ++id)
      p.Exec("INSERT INTO ispSanzione (san_ID, san_Legge, san_Tipo) VALUES (" + std::to_string(id) + ", 'x', 'Lire')");
    EXPECT_TRUE(AggiornaDB_RV_35_SP2(p.ctx));
    // Sanctions 2 to 4 change to Euro and get their amounts, which are text with a decimal comma.
    // For 1 and 5 to 7 the law is rewritten, while Lire and the missing amounts stay.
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
  // The failing statement is the third one sent, and nothing follows it.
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
      // The count of 1 tells the step that its year is there already, so the usufruct table needs
      // no refresh and the 2011 step has nothing more to send.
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
        // The file is looked for before the database is asked anything, so without it not even the
        // count is sent.
        EXPECT_EQ(sql, Lines{});
        EXPECT_NE(s.err.str().find("Non trovo il file"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace steps
