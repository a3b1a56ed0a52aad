// Suite Ornavia 5.1 and 5.2: the agenda, management-control, statistics and
// relief data of 5.1, judicial-sale fees, statistic areas and sending dates,
// FEDRA codes, the certificates' folder, the rates of the 2013 decree, the
// ZUVUD account type, the subrogation descriptions; and the release data
// lists of the steps of this catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "StepTest.h"
#include "release/ReleaseData.h"
#include "dbkit/Helpers.h"
#include "steps/Steps.h"
#include "system/LogService.h"
#include "system/PathMap.h"
#include "system/Process.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// The guard looks at table, parent table and code, not at the description, so a code already
// present under another text is left alone. The empty second argument means a top-level code: it
// becomes "is null" in the guard and NULL in the values, because a comparison with = would never
// match a NULL column. The apostrophe of SOCIETA' is doubled to keep the SQL literal closed at the
// right place.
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

// Works on a practice database and runs the step twice, so the same expected rows prove both the
// first result and that a repeat adds or changes nothing.
TEST(AggiornaDB_RV_51_SP2, AddsTopLevelCodesOnceAndRenamesAct700OfSpecies6) {
  LogCapture log;
  Practice p({"TabFedra60"});
  SKIP_IF(p.skip);
  // With the counters at 100 the first ID drawn is 101, which makes the keys of the two new rows
  // predictable: 101 for LDN 113 and 102 for ATF 075.
  p.Exec("UPDATE Contatori SET Contatore = 100");
  // A child row of another list does not count as the top-level code.
  p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione) "
         "VALUES (5, 'LDN', 'XYZ', '113', 'figlio')");
  // Two rows with the same text and code 700 that differ in species, 6 and 5. The rename must
  // reach the first and leave the second with its "o".
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (1, 0, 6, 'Atto esecutivo o cautelare', '700')");
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (2, 0, 5, 'Atto esecutivo o cautelare', '700')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_51_SP2(p.ctx));
    // Three rows after either run: the child row 5 did not stop the top-level LDN 113 from being
    // added, and the second run found both new codes through the guard. The counter is not visible
    // here, but a duplicate would show up as row 103.
    EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra65 "
                     "FROM TabFedra60 ORDER BY fed_ID"),
              (Lines{"5|LDN|XYZ|113|figlio|0", "101|LDN|NULL|113|LICENZA TAXI|1", "102|ATF|NULL|075|SOCIETA' BENEFIT|1"}));
    EXPECT_EQ(p.Rows("SELECT tbd_ID, tbd_Descrizione FROM notaTabDescrizioneAtti ORDER BY tbd_ID"),
              (Lines{"1|Atto esecutivo e cautelare", "2|Atto esecutivo o cautelare"}));
  }
  EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_51_SP2 - entrata", "AggiornaDB_RV_51_SP2 - uscita",
                                   "AggiornaDB_RV_51_SP2 - entrata", "AggiornaDB_RV_51_SP2 - uscita"}));
}

// Uses a scripted session instead of a database: a rule names a piece of statement text and makes
// the statement holding it fail. This fixes the order of the three batches and shows that the step
// stops at the first failure.
TEST(AggiornaDB_RV_51_SP2, AFailedBatchEndsTheStepWithFalse) {
  struct Case {
    const char* failing;
    // Number of statements sent, the failing one included. With '075' failing it is 2: the batch
    // for 113 went through, the one for 075 failed, and the UPDATE was not sent.
    size_t sent;
  } cases[] = {{"'113'", 1}, {"'075'", 2}, {"UPDATE notaTabDescrizioneAtti", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LogCapture log;
    Scripted s;
    s.state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_FALSE(AggiornaDB_RV_51_SP2(s.ctx));
    EXPECT_EQ(s.Sql().size(), c.sent);
    // The closing "uscita" line is missing on failure, so a log with "entrata" alone tells that
    // the step broke off.
    EXPECT_EQ(log.Messages(), Lines{"AggiornaDB_RV_51_SP2 - entrata"});
  }
}

// The setting IND_POLISWEB_PCT is read once and written into the certificate path of the notaries.
// An empty or absent setting leaves the paths as they were, and the step still answers true.
TEST(AggiornaDB_RV_51_SP2c, CopiesTheSettingIntoEveryNotaryIntact) {
  struct Case {
    const char* name;
    // Statements that put the setting in place. The doubled apostrophe in the first case belongs
    // to this literal: the stored value has one, and the step has to double it again when it
    // builds its UPDATE.
    Lines fixture;
    Lines paths;
    // The complete log, in order. An empty value gives two lines, first the value as read and then
    // VUOTO, whereas an absent setting gives the VUOTO line alone.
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
    // One notary with an old path and one with NULL: a real value must replace the first and fill
    // the second, and without a value both must stay as they are.
    p.Exec("INSERT INTO opNotai (not_ID, not_PathCertificato) VALUES (1, 'vecchio')");
    p.Exec("INSERT INTO opNotai (not_ID) VALUES (2)");
    for (const auto& sql : c.fixture) p.Exec(sql);
    EXPECT_TRUE(AggiornaDB_RV_51_SP2c(p.ctx));
    EXPECT_EQ(p.Rows("SELECT not_ID, not_PathCertificato FROM opNotai ORDER BY not_ID"), c.paths);
    EXPECT_EQ(log.Messages(), c.log);
  }
}

// The scripted setting answers "x" and the UPDATE fails. The step must answer false, log the query
// error as its last line and send nothing after the UPDATE.
TEST(AggiornaDB_RV_51_SP2c, AFailedUpdateEndsTheStepWithFalse) {
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"FROM ntrConfigurazioni", false, Rows({"cfg_Valore"}, {{db::Value::Text("x")}})});
  s.state->rules.push_back({"UPDATE opNotai", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_51_SP2c(s.ctx));
  // The UPDATE carries no WHERE clause, which is how the one setting reaches the rows of opNotai
  // whatever they held before.
  EXPECT_EQ(s.Sql().back(), "UPDATE opNotai SET not_PathCertificato = 'x'");
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_51_SP2c - errore query aggiornamento");
}

// ---- AggiornaDB_RV_51 ----

// True when `expected` appears in `lines` in this order, other lines between.
bool InOrder(const Lines& lines, const Lines& expected) {
  auto at = lines.begin();
  for (const auto& e : expected) {
    // The search starts after the previous match, not at the beginning. For lines a, b, a and
    // expected a, a it finds the first and the third; for expected b, b it fails. This is what
    // lets the caller list "entrata" twice, once per run.
    at = std::find(at, lines.end(), e);
    if (at == lines.end()) return false;
    // Steps past the match so that one line cannot answer for two expected ones.
    ++at;
  }
  return true;
}

// A database that met part of 5.1 before: an analysis and a measure type of
// the reports under IDs of their own, a pair row holding atm_ID 1, a view
// far above the counter, and the analyses' counter above the IDs held.
struct Practice51 : Practice {
  // The base class gets the names of the tables whose IDs the step draws. CDGAnalisi is not among
  // them because its counter row is inserted below with a value of its own.
  Practice51()
      : Practice({"agTipiAttiv", "agProcTAttiv", "agProcedure", "CDGCategorieAnalisi", "CDGTipiMisura",
                  "CDGAnalisiTipiMisura", "CDGViste", "cdaOperazioni", "trfProntuario", "paTipiVoce",
                  "trfVociProntuario", "paSchemiAggregazione", "paAggregati", "paElementiAggregazione", "prTipiPratica",
                  "esTipologiaCrediti"}) {
    // Without a session there is nothing to fill. The constructor just returns, and the test
    // leaves through SKIP_IF right after building the object.
    if (!session) return;
    // Must come before the insert for CDGAnalisi: the update has no WHERE clause and would bring
    // that counter from 500 down to 100, giving the new analyses other IDs than the expected 501
    // to 506.
    Exec("UPDATE Contatori SET Contatore = 100");
    Exec("INSERT INTO Contatori (Tabella, Contatore) VALUES ('CDGAnalisi', 500)");
    // Procedures 1 and 2 mention a mortgage and must each get a link to the deposit activity;
    // procedure 3 does not and must stay without one.
    Exec("INSERT INTO agProcedure VALUES (1, 'Atto di mutuo')");
    Exec("INSERT INTO agProcedure VALUES (2, 'Surroga mutuo ipotecario')");
    Exec("INSERT INTO agProcedure VALUES (3, 'Compravendita')");
    // An older activity type under the very name the step is about to create. It must be renamed
    // and keep its ID 5, while the new type takes the name under ID 102.
    Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione) VALUES (5, 'Domanda Tavolare Telematica')");
    // Two of the report codes already exist under 40 and 41. The step must keep their text and
    // category, and use these IDs in the pairs and views it adds.
    Exec("INSERT INTO CDGAnalisi VALUES (40, 'vecchia', 'RepoCompensiOnorari', 0)");
    Exec("INSERT INTO CDGAnalisi VALUES (41, 'vecchia', 'RepoCompensiTipoSede', 0)");
    Exec("INSERT INTO CDGTipiMisura VALUES (30, 'Valore')");
    // The pair points to analysis 99 and measure type 99, which this fixture does not hold. It
    // occupies atm_ID 1 so that new pairs cannot rely on fixed IDs, and the inner joins of the
    // test leave it out.
    Exec("INSERT INTO CDGAnalisiTipiMisura VALUES (1, 99, 99)");
    // A view at 900 while the counter stands at 100. The new views take lower IDs, yet the counter
    // must end at 900 so that a later draw does not run into this key.
    Exec("INSERT INTO CDGViste VALUES (900, 'Altra vista', 0)");
    for (const char* code : {"8T00.02", "8T00.01", "1102.05"})
      Exec(std::string("INSERT INTO repTabCodiciStat (tst_CodiceASA, tst_CodiceStat) VALUES ('X', '") + code + "')");
  }
};

// Runs the step twice on the prepared database and compares the same rows after either run. The
// second run is the stricter one: it must recognise by code or description what the first one
// added, and it must not set aside the new telematic type 102 as if it were the old one.
TEST(AggiornaDB_RV_51, BuildsTheAgendaReportsAndStatisticsDataOnceOnTheIDsItHolds) {
  LogCapture log;
  Practice51 p;
  SKIP_IF(p.skip);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_51(p.ctx));
    // 1. The deposit (101), the telematic application of fulfilment 34 (102)
    // and the old type of that name set aside.
    EXPECT_EQ(p.Rows("SELECT tav_ID, tav_Descrizione, tav_IDTipoAdempimento, tav_Categoria, tav_Classificazione FROM "
                     "agTipiAttiv WHERE tav_ID IN (5, 101, 102) ORDER BY tav_ID"),
              (Lines{"5|Domanda Tavolare Telematica Precedente|NULL|NULL|NULL",
                     "101|Deposito relazione definitiva|0|P|1", "102|Domanda Tavolare Telematica|34|D|2"}));
    // The fulfilment type has the fixed ID 34, the number to which activity type 102 refers in
    // tav_IDTipoAdempimento. A second run must not add it again.
    EXPECT_EQ(p.Rows("SELECT * FROM agTipiAdemp"), Lines{"34|Domanda Tavolare Telematica|1|1|1"});
    // 2. One link per mortgage procedure.
    EXPECT_EQ(p.Rows("SELECT pta_IDProcedura, pta_Opzionale, pta_IDOperatore FROM agProcTAttiv WHERE pta_IDTipoAttiv = "
                     "101 ORDER BY pta_ID"),
              (Lines{"1|0|0", "2|0|0"}));
    // 3. The reports: found rows keep what they hold; the pairs, the views
    // and the new analyses name the rows by the IDs held.
    EXPECT_EQ(p.Rows("SELECT asi_ID, asi_Codice, asi_IDCategoria, LEFT(asi_Descrizione, 6) FROM CDGAnalisi ORDER BY "
                     "asi_ID"),
              (Lines{"40|RepoCompensiOnorari|0|vecchi", "41|RepoCompensiTipoSede|0|vecchi",
                     "501|RepoPreventiviClienti|101|[demo]", "502|RepoCompensiAreaRep|101|[demo]",
                     "503|RepoCompensiAreaFuoriRep|101|[demo]", "504|RepoOpeAttiRep|101|[demo]",
                     "505|RepoCompensiCommittenti|101|[demo]", "506|RepoAttiCommittenti|101|[demo]"}));
    // The joins turn both IDs of a pair into code and description, so a pair tied to a wrong ID
    // would show a wrong name or drop out. RepoCompensiOnorari resolves through the held ID 40,
    // and Valore through the held ID 30.
    EXPECT_EQ(p.Rows("SELECT a.asi_Codice, t.tmi_Descrizione FROM CDGAnalisiTipiMisura m INNER JOIN CDGAnalisi a ON "
                     "a.asi_ID = m.atm_IDAnalisi INNER JOIN CDGTipiMisura t ON t.tmi_ID = m.atm_IDTipoMisura ORDER BY "
                     "m.atm_ID"),
              (Lines{"RepoPreventiviClienti|Valore",
                     "RepoPreventiviClienti|Percentuale di incidenza sui costi totali",
                     "RepoCompensiAreaRep|Compensi incassati per area nel mese",
                     "RepoCompensiOnorari|Compensi incassati per area nel mese",
                     "RepoCompensiOnorari|Onorari di repertorio per area nel mese",
                     "RepoCompensiAreaFuoriRep|Compensi incassati per area nel mese",
                     "RepoOpeAttiRep|Numero di atti per responsabile nel mese",
                     "RepoCompensiCommittenti|Compensi fatturati per committente nel mese",
                     "RepoAttiCommittenti|Numero di atti per responsabile nel mese",
                     "RepoCompensiTipoSede|Compensi incassati per tipo sede nel mese"}));
    // Ten pairs listed above plus the fixture's row 1, which the joins hide. A second run that
    // added pairs again would raise the count even if their IDs resolved to nothing.
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM CDGAnalisiTipiMisura"), Lines{"11"});
    // A left join, because the fixture's view 900 has analysis 0 and would vanish from an inner
    // one. It comes last since the eight new views were numbered from 101.
    EXPECT_EQ(p.Rows("SELECT v.vis_Nome, a.asi_Codice FROM CDGViste v LEFT JOIN CDGAnalisi a ON a.asi_ID = "
                     "v.vis_IDAnalisi ORDER BY v.vis_ID"),
              (Lines{"StdDettaglioCosti|RepoPreventiviClienti", "StdCompensiAreeRepPerAnno|RepoCompensiAreaRep",
                     "StdCompensi/OnorariPerMese|RepoCompensiOnorari",
                     "StdCompensiAreeFRPerAnno|RepoCompensiAreaFuoriRep", "StdDettaglioAttiRep|RepoOpeAttiRep",
                     "StdCompensiCommittPerAnno|RepoCompensiCommittenti",
                     "StdAttiRepCommittPerAnno|RepoAttiCommittenti",
                     "StdCompensiTipoSedePerAnno|RepoCompensiTipoSede", "Altra vista|NULL"}));
    EXPECT_EQ(p.Rows("SELECT * FROM CDGCategorieAnalisi ORDER BY cca_ID"),
              (Lines{"101|Reportistica|1|1", "102|Statistiche esecuzioni immobiliari|2|2"}));
    // Each counter at the last ID held, but never below a key in use nor
    // below where it stood: CDGAnalisi keeps 506 although the last analysis
    // held is 41, CDGViste goes to the view 900.
    EXPECT_EQ(p.Rows("SELECT Tabella, Contatore FROM Contatori WHERE Tabella LIKE 'CDG%' ORDER BY Tabella"),
              (Lines{"CDGAnalisi|506", "CDGAnalisiTipiMisura|110", "CDGCategorieAnalisi|102", "CDGTipiMisura|106",
                     "CDGViste|900"}));
    // 4. to 8.
    EXPECT_EQ(p.Rows("SELECT tst_CodiceStat, tst_CodiceASA FROM repTabCodiciStat ORDER BY tst_CodiceStat"),
              (Lines{"1102.05|X", "8T00.01|A.2.2", "8T00.02|A.2.2"}));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM cdaOperazioni"), Lines{"27"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM trfProntuario WHERE ipr_Descrizione LIKE '%ZUVUD'"), Lines{"5"});
    EXPECT_EQ(p.Rows("SELECT sag_Descrizione FROM paSchemiAggregazione"), Lines{"Parcella ZUVUD"});
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agProcedure WHERE pro_Descrizione = 'EILista-Piani di riparto'"),
              Lines{"1"});
    EXPECT_EQ(p.Rows("SELECT agv_ID, agv_Descrizione, agv_IDBaseImponibile, agv_PercentualeOnorario, agv_LetteraMod69, "
                     "agv_CodiceEVA, agv_Ambito, agv_TipoOggSogg, agv_TipoConv, agv_Unico FROM ntrTipiAgevolazione"),
              Lines{"999|Immobili asta (DL 18/2016)|0|0|X||0|0|0|0"});
  }
  EXPECT_EQ(log.Errors(), 0);
  // The step must hand the session back with error suppression off; otherwise failures of later
  // statements would go unnoticed.
  EXPECT_FALSE(p.session->SuppressErrors());
  const Lines m = log.Messages();
  const std::string s = "AggiornaDB_RV_51 - ";
  // Compared as an ordered selection, not as the whole log, because the step writes many more
  // lines than the ones that mark its stages.
  EXPECT_TRUE(InOrder(
      m, {s + "entrata", s + "Creazione TipoAttivita: Deposito relazione definitiva",
          s + "Creazione TipoAttivita: Calcolo procedure mutuo", s + "Creazione TipoAttivita: procedura - 1",
          s + "Creazione TipoAttivita: procedura - 2", s + "Calcolo associazione procedure mutuo",
          s + "Creazione TipoAttivita: Calcolo associazione procedure mutuo - indice = 1",
          s + "Creazione TipoAttivita: Calcolo associazione procedure mutuo - indice = 2",
          s + "Creazione Categoria Analisi Reportistica: successo", s + "Creazione Analisi RepoCompensiOnorari: esiste",
          s + "Creazione Tipo Misura Valore: esiste", s + "Creazione Analisi Tipo Misura 1: successo",
          s + "Creazione Vista StdDettaglioCosti: successo", s + "Inserimento aree nei codici statistici",
          s + "Creazione categoria ope 0: successo", s + "Creazione prontuari ZUVUD",
          s + "Creazione schema di aggregazione ZUVUD", "IntegrazionePerEI - uscita",
          s + "Creazione Categoria Analisi Statistiche esecuzioni immobiliari: successo",
          s + "Integrazione statistiche esecuzioni", s + "uscita",
          // The second run finds what the first added.
          s + "entrata", s + "Creazione Categoria Analisi Reportistica: esiste",
          s + "Creazione Analisi Tipo Misura 1: esiste", s + "uscita"}));
}

// A row the writer refuses is logged as such; a report or measure type
// without an ID gets no pair, and no counter is set from an ID never drawn.
TEST(AggiornaDB_RV_51, ARefusedInsertIsLoggedAsAFailureAndLeavesNoPairNorCounter) {
  LogCapture log;
  Scripted s;
  s.state->failWrites = true;
  EXPECT_TRUE(AggiornaDB_RV_51(s.ctx));
  const Lines m = log.Messages();
  for (const char* line : {"AggiornaDB_RV_51 - Creazione Categoria Analisi Reportistica: errore",
                           "AggiornaDB_RV_51 - Creazione Analisi RepoPreventiviClienti: errore",
                           "AggiornaDB_RV_51 - Creazione Tipo Misura Valore: errore",
                           "AggiornaDB_RV_51 - Creazione Vista StdDettaglioCosti: errore"})
    EXPECT_NE(std::find(m.begin(), m.end(), line), m.end()) << line;
  // Looks for the opposite mistake, a success line about a report, measure type or view that was
  // refused. Lines on other subjects are let through by the filter, since this check is about the
  // reports' data.
  for (const auto& line : m) {
    const bool report = line.find("Analisi") != std::string::npos || line.find("Misura") != std::string::npos ||
                        line.find("Vista") != std::string::npos;
    EXPECT_FALSE(report && line.find(": successo") != std::string::npos) << line;
  }
  // A pair needs the IDs of its analysis and its measure type. As neither insert succeeded, no
  // write may name the pair table.
  for (const auto& w : s.state->writes) EXPECT_NE(w.table, "CDGAnalisiTipiMisura");
  // The register's counter may only follow the keys the table holds.
  for (const auto& sql : s.Sql())
    if (sql != dbkit::CounterAtLeastStatement("cdaOperazioni", "cop_ID", 0))
      EXPECT_EQ(sql.rfind("UPDATE Contatori", 0), std::string::npos) << sql;

}

// The statistics program: the suite's program folder (the local one in a
// farm), one run per definition file through the launcher, each named in
// the log; an installation without the program imports nothing, one
// without a launcher lists the command lines for a Windows client.
TEST(AggiornaDB_RV_51, ImportsTheEightStatisticsDefinitionsThroughTheSuitesProgram) {
  // The names as the log shows them, parallel by index to the file list below. They are not always
  // the file names: entry 2 reads "Aste celebrate per tipo e atto.xml" for the file "Aste
  // celebrate.xml", and entries 5 and 6 have no extension.
  const Lines nomi = {"Altre deleghe.xml",
                      "Aste celebrate per tipo e atto.xml",
                      "Attivita svolte per procedure.xml",
                      "Elenco partecipanti alle aste.xml",
                      "Esecuzioni aggiudicate",
                      "Procedure delegate",
                      "Procedure per procedente.xml",
                      "Rendimento procedure.xml"};
  const Lines file = {"Altre deleghe.xml",
                      "Aste celebrate.xml",
                      "Attivita svolte per procedure.xml",
                      "Elenco partecipanti alle aste.xml",
                      "Esecuzioni aggiudicate.xml",
                      "Procedure delegate.xml",
                      "Procedure per procedente.xml",
                      "Rendimento procedure.xml"};
  struct Case {
    const char* name;
    bool farm;
    const char* installed;  // the folder holding the program; nullptr none
    bool launcher;          // a launcher for Windows programs is set
    bool windowsPaths;      // the folder settings are Windows paths, reached through the path map
  } cases[] = {{"office", false, "Programma", true, false},
               {"farm", true, "Locale", true, false},
               {"office, Windows folders", false, "Programma", true, true},
               {"no launcher", false, "Programma", false, true},
               {"no program", false, nullptr, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The farm flag, the launcher and the path map belong to the process, not to this test. They
    // are set for the case and put back right after the step, so that later cases and tests do not
    // inherit them.
    sys::LogService::Instance().SetFarm(c.farm);
    TempDir dir;
    Scripted s;
    // Folders with a blank and an apostrophe: each path stays one argument.
    const std::string main = dir / "Programma dell'ufficio", local = dir / "Locale d'ufficio";
    sys::PathMap map;
    std::string error;
    // Maps the Windows share to the temporary folder. The settings below spell the share in lower
    // case and with a forward slash in one place, so the lookup has to cope with both.
    ASSERT_TRUE(map.Add("\\\\SERVER\\Ornavia", dir.Path(), error)) << error;
    sys::SetPathMap(map);
    s.paths.PathMain = c.windowsPaths ? "\\\\server\\ornavia/Programma dell'ufficio" : main;
    s.paths.LocPathMain = c.windowsPaths ? "\\\\SERVER\\Ornavia\\Locale d'ufficio" : local;
    // Answers the lookup of the category with ID 77, the number that must reappear after /cat in
    // the command lines.
    s.state->rules.push_back({"'Statistiche esecuzioni immobiliari'", false,
                              Rows({"cca_ID"}, {{db::Value::Integer(77)}})});
    const std::string calls = dir / "calls.txt";
    // A stand-in for Wine: it writes down every argument it is given.
    const std::string launcher = dir / "launcher";
    // The script appends each argument followed by a bar, and a line end per launch: the arguments
    // "a b" and "c" give "a b|c|". An argument split at a blank would show as an extra bar. The
    // call file lies directly in the temporary folder, outside the folders with an apostrophe,
    // because its path stands between single quotes in the script.
    std::ofstream(launcher) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << calls
                            << "'\necho >> '" << calls << "'\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    // The launcher has an argument of its own with a blank in it, which must arrive as one
    // argument ahead of the program. An empty list stands for no launcher.
    sys::SetWindowsLauncher(c.launcher ? Lines{launcher, "--prefix dir"} : Lines{});
    // Where the program lies on this machine: under the local folder in the farm case, otherwise
    // under the main one. The path is built from the real folders, not from the settings, since
    // this is what the launcher must receive even when the settings are Windows paths.
    const std::string localProgram = std::string(std::string(c.installed ? c.installed : "") == "Locale" ? local : main) +
                                     "/Suite Ornavia/QXStatisticheManager.exe";
    if (c.installed) {
      std::filesystem::create_directories(std::filesystem::path(localProgram).parent_path());
      std::ofstream(localProgram) << "MZ";  // a Windows program: never started without the launcher
    }
    // True in the five cases, including the ones that import nothing: a missing program or
    // launcher does not stop the update.
    EXPECT_TRUE(AggiornaDB_RV_51(s.ctx));
    sys::LogService::Instance().SetFarm(false);
    sys::SetWindowsLauncher({});
    sys::SetPathMap(sys::PathMap());
    const std::string programFolder = c.farm ? s.paths.LocPathMain : s.paths.PathMain;
    // The definition files are the program's arguments: as the settings
    // write them, Windows paths included.
    const std::string definitions = s.paths.PathMain + "\\DBUpdate\\Suite Ornavia 5.1\\cfg_";
    Lines launches, imports;
    for (const auto& line : log.Messages()) {
      // Cuts the prefix off. "LaunchAndWait: " has 15 characters and is removed whole; the other
      // prefix searched for has 19, but the cut is at 18 so that the opening quote of the program
      // path stays in the line.
      if (line.rfind("LaunchAndWait: ", 0) == 0) launches.push_back(line.substr(15));
      if (line.rfind("AggiornaDB_RV_51: \"", 0) == 0) imports.push_back(line.substr(18));
    }
    const std::string program = "\"" + programFolder + "\\Suite Ornavia\\QXStatisticheManager.exe\"";
    // The general command line with <*.xml> in place of a file name is expected in the five cases,
    // with or without a program. The eight names follow it only when the launches can take place.
    Lines expectedLaunches = {program + " /cat 77 /ow /import \"" + definitions + "<*.xml>\""};
    Lines expectedCalls, expectedImports;
    for (size_t i = 0; i < nomi.size(); ++i) {
      if (c.installed && c.launcher) {
        expectedLaunches.push_back(nomi[i]);
        // The program appears here as a path of this machine, while the definition file keeps the
        // form of the settings. The quotes of the logged command line are gone, because the
        // launcher receives separate arguments.
        expectedCalls.push_back("--prefix dir|" + localProgram + "|/cat|77|/ow|/import|" + definitions +
                                file[i] + "|");
      }
      if (c.installed && !c.launcher)
        expectedImports.push_back(program + " /cat 77 /ow /import \"" + definitions + file[i] + "\"");
    }
    EXPECT_EQ(launches, expectedLaunches);
    EXPECT_EQ(imports, expectedImports);
    Lines recorded;
    // If nothing was launched the file does not exist, the loop ends at once and the empty list
    // matches the empty expectation.
    std::ifstream in(calls);
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    EXPECT_EQ(recorded, expectedCalls);
    EXPECT_EQ(log.Contains("statistics program"), c.installed == nullptr || !c.launcher);
    EXPECT_EQ(log.Contains("cannot run on this machine"), c.installed && !c.launcher);
    EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_51 - uscita");
  }
}

// A list that is missing or does not pass its check: the step writes
// nothing, answers false and tells the ladder.
TEST(ReleaseLists, AMissingOrInvalidListLeavesTheDatabaseUntouchedAndTheStepAnswersFalse) {
  enum class Fault { NotSupplied, RowShort, NoPackAtAll };
  struct Case {
    const char* list;
    // The step to run, as a function pointer, so that steps of different releases share this one
    // test body.
    bool (*step)(StepContext&);
    Fault fault;
  } cases[] = {
      {"AggiornaDB_RV_50_SP3", AggiornaDB_RV_50_SP3, Fault::NotSupplied},
      {"AggiornaDB_RV_50_SP3", AggiornaDB_RV_50_SP3, Fault::NoPackAtAll},
      {"AggiornaDB_RV_51.CDGAnalisi", AggiornaDB_RV_51, Fault::NotSupplied},
      {"AggiornaDB_RV_51.repTabCodiciStat", AggiornaDB_RV_51, Fault::RowShort},
      {"AggiornaDB_RV_51.ntrTipiAgevolazione", AggiornaDB_RV_51, Fault::RowShort},
      {"AggiornaDB_RV_54_SP14", AggiornaDB_RV_54_SP14, Fault::RowShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + std::to_string(static_cast<int>(c.fault)));
    // A demo installation's folder with the one list broken: without its
    // file the program's own pack, with the cells it leaves open, is read.
    TempDir scratch;
    std::string error;
    ASSERT_TRUE(release::WriteDemoPack(ProgramReleaseDir(), scratch / "release", error)) << error;
    const std::string file = scratch / ("release/" + std::string(c.list) + ".csv");
    // Removing the file does not make the list absent: the program's own pack answers instead, and
    // its open cells fail the check. That is why this case expects "invalid" and not "missing"
    // below.
    if (c.fault == Fault::NotSupplied) std::filesystem::remove(file);
    if (c.fault == Fault::RowShort) {
      std::ifstream in(file);
      Lines lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      in.close();
      std::ofstream out(file, std::ios::trunc);
      // Writes back all lines but the last, for instance 4 of 5, which leaves the list one row
      // short. The form i + 1 < size also holds for an empty file, where size - 1 would wrap round
      // to a huge unsigned number.
      for (size_t i = 0; i + 1 < lines.size(); ++i) out << lines[i] << "\n";
    }
    release::Pack pack = c.fault == Fault::NoPackAtAll ? release::Pack("", scratch / "nowhere", true)
                                                       : release::Pack(scratch / "release", ProgramReleaseDir(), true);
    // Every table the steps write is ready to take rows.
    PracticeDb p("INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione) VALUES ('ENF', 'Enfiteusi')\r\n"
                 "INSERT INTO agProcedure VALUES (1, 'Atto di mutuo')");
    SKIP_IF(p.skip);
    p.Counters({"notaTabDescrizioneAtti", "agTipiAttiv", "agProcTAttiv", "CDGCategorieAnalisi", "CDGAnalisi",
                "CDGTipiMisura", "CDGAnalisiTipiMisura", "CDGViste", "cdaOperazioni", "paAliquoteImposte"},
               100);
    // The context keeps only the address of the pack, so the pack must outlive the step. It is
    // declared before the database object and therefore destroyed after it.
    p.ctx.release = &pack;
    // The content is taken after the fixture and the counters are in place, so that a drawn ID or
    // an added row would both make the later comparison fail.
    const std::string before = p.Dump();
    LogCapture log;
    // Empties the list of notices left by earlier work; otherwise the count of exactly one below
    // could include a notice of another step.
    sys::TakeNotBuilt();
    EXPECT_FALSE(c.step(p.ctx));
    EXPECT_EQ(p.Dump(), before);
    const auto missing = sys::TakeNotBuilt();
    // An assertion that ends the test, because the lines after it read the first element.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("release data " + std::string(c.fault == Fault::NoPackAtAll ? "missing" : "invalid"), 0),
              0u)
        << missing[0];
    EXPECT_NE(missing[0].find(c.list), std::string::npos) << missing[0];
    EXPECT_EQ(log.Errors(), 1);
  }
}

// Covers three results of the step in two runs: six tariff entries for the decree, new areas for
// the statistic codes, and sending dates copied from the activities to their fulfilment records.
TEST(AggiornaDB_RV_51_SP1, JudicialSaleFeesStatisticAreasAndSendingDates) {
  LogCapture log;
  Practice p({"trfProntuario", "paTipiVoce", "trfVociProntuario", "trfScaglioniVoce", "paSchemiAggregazione",
              "paAggregati", "paElementiAggregazione", "SchedeTipiCampo", "SchedeTemplate"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  // Codes for the areas A.1, A.4 and A.5, one whose area must become empty (8T00.01), and 9999.00,
  // which no statement covers and which must keep its X.
  for (const char* code : {"1102.05", "41xx.00", "7218.00", "8VLC.00", "8T00.01", "9999.00"})
    p.Exec(std::string("INSERT INTO repTabCodiciStat (tst_CodiceASA, tst_CodiceStat) VALUES ('X', '") + code + "')");
  // The two activity types differ in the fulfilment they belong to, 25 and 24. Activity 12 is of
  // the second type and serves to show that its date is not copied.
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (1, 'AU', 25)");
  p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (2, 'Altro', 24)");
  // Activity, type, sending code; record, activity, file name.
  for (const char* row : {"10, 1, 3", "11, 1, 0", "12, 2, 3", "13, 1, 3", "14, 1, 5"})
    p.Exec(std::string("INSERT INTO agAttivita (att_ID, att_IDTipoAttiv, att_CodiceInvio, att_DataInvio) VALUES (") +
           row + ", '2016-03-01')");
  // Each record tests one condition. Record 1 is the plain case; 2 has sending code 0, 3 an
  // activity of the other type, 4 a file name with RETTIFICA, and 5 a NULL file name, which must
  // not keep it from getting its date.
  for (const char* row : {"1, 10, 'AU_1.xml'", "2, 11, 'AU_2.xml'", "3, 12, 'AU_3.xml'", "4, 13, 'AU_RETTIFICA_4.xml'",
                          "5, 14, NULL"})
    p.Exec(std::string("INSERT INTO AdempUnico (aau_ID, aau_IDAttivita, aau_NomeFIleXML) VALUES (") + row + ")");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_51_SP1(p.ctx));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM trfProntuario WHERE ipr_Descrizione LIKE '%DM 227/15'"), Lines{"6"});
    EXPECT_EQ(p.Rows("SELECT tst_CodiceStat, tst_CodiceASA FROM repTabCodiciStat ORDER BY tst_CodiceStat"),
              (Lines{"1102.05|A.1", "41xx.00|A.1", "7218.00|A.4", "8T00.01|", "8VLC.00|A.5", "9999.00|X"}));
    // Records 1 and 5 get the date of their activity, the other three stay NULL. The conversion
    // with style 120 and ten characters leaves the date without a time.
    EXPECT_EQ(p.Rows("SELECT aau_ID, CONVERT(varchar(10), aau_DataInvio, 120) FROM AdempUnico ORDER BY aau_ID"),
              (Lines{"1|2016-03-01", "2|NULL", "3|NULL", "4|NULL", "5|2016-03-01"}));
  }
  EXPECT_EQ(log.Errors(), 0);
  // The area message carries the prefix of AggiornaDB_RV_51 although SP1 produces it; a search of
  // the log by the step's own name would miss it.
  EXPECT_TRUE(log.Contains("AggiornaDB_RV_51 - Aggiornamento aree nei codici statistici"));
  EXPECT_EQ(log.Messages().front(), "AggiornaDB_RV_51_SP1 - entrata");
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_51_SP1 - uscita");
}

// The statements on the areas run with errors suppressed: one failure neither ends the step nor
// reaches the log, and the remaining area statements are still sent. Afterwards suppression must
// be off again.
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

// The rates depend on the setting DL104/2013 with value SI in module 3. The second case changes
// the value and the third the module, and either change alone must leave the table empty.
TEST(AggiornaDB_RV_51_SP3, WritesTheRatesOfRelief23OnlyUnderTheDecree) {
  struct Case {
    const char* setting;
    // Rows expected after either run, in the column order of the query below: the two rates differ
    // in the tax type, 1 and 2, and share relief 23. An empty list means that no rate is written.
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
    // The second run must find the two rates it wrote and not double them.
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

// With value 1 the single setting is replaced by one per row of opRiferimenti; with value 0 it is
// removed without a successor. The FEDRA code and the rate do not depend on it and are the same in
// the three cases.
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
    // The IDs 7 and 4 become the endings of the new setting names, ZUVUD_TIPOCONT_7 and
    // ZUVUD_TIPOCONT_4.
    p.Exec("INSERT INTO opRiferimenti (rif_ID) VALUES (7)");
    p.Exec("INSERT INTO opRiferimenti (rif_ID) VALUES (4)");
    if (c.value)
      p.Exec(std::string("INSERT INTO ntrConfigurazioni VALUES (0, 1, 0, 'ZUVUD_TIPOCONT', '") + c.value + "')");
    // A rate with the old values: calculation type 2, coefficient 0 and act code 1*01. It must be
    // changed in place to 1, 1 and 1*02 under the same ID 5, not joined by a new row.
    p.Exec("INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
           "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_NegozioCodAtto) VALUES (5, 1, 0, 3, 9, 2, "
           "0, '1*01')");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(AggiornaDB_RV_52(p.ctx));
      // The old setting lay in module 1 and the new ones lie in module 0. On the second run the
      // old one is gone, so nothing is split again and no name appears twice.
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

// Checks the text of the insert for reference 12, then lets the statement on TabFedra60 fail: the
// step answers false, does not reach the rates and leaves out its closing line.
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
    // Ends the test if fewer than five statements were sent, since the checks below read up to
    // index 4.
    ASSERT_GE(sql.size(), 5u);
    EXPECT_EQ(sql[2], ZuvudTipoContInsert(3));
    EXPECT_EQ(sql[3], ZuvudTipoContInsert(9));
    // The old setting is deleted after the copies for references 3 and 9 are sent, so a stop in
    // between still leaves the value from which they are made.
    EXPECT_EQ(sql[4], "DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ZUVUD_TIPOCONT'");
  }
}

// The step updates and does not insert. Codes 832 and 829 of species 19 get their new text, code
// 831 of species 18 keeps its own, and no row is added for the codes of species 19 that the table
// lacks. The other columns stay as they were, such as the 4 in row 1.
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
