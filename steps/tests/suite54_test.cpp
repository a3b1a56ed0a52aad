// Suite Ornavia 5.4: the small steps, the electronic-invoice register, and
// the steps around the FEDRA, MUConf and heir-type loaders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StepTest.h"
#include "access/AccessDatabase.h"
#include "refdata/Fedra.h"
#include "steps/Registry.h"
#include "steps/Steps.h"
#include "system/LogService.h"

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// Steps that add or change a few rows: what the table holds after one run
// and after a second, from a fixture that already holds rows of the kind.
TEST(Suite54, SmallStepsLeaveTheExpectedRowsAndARerunChangesNothing) {
  // The expected rows hold for both runs, so every fixture includes a row the step must recognise
  // or leave alone. In SP7, F/7 keeps its own description and 0 flags while F/6 is added. In SP17
  // codes 27 and 35 are inside the range and 26, 36 and NULL outside it, whatever the category
  // was.
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    Lines fixture;
    const char* query;
    Lines expected;
  } cases[] = {
      {"SP7 object categories",
       AggiornaDB_RV_54_SP7,
       {"INSERT INTO prCategoriaOggetti VALUES ('F/7', 'F7', 'gia'' presente', 0, 0)"},
       "SELECT * FROM prCategoriaOggetti ORDER BY cog_Categoria",
       {"F/6|F6|Fabbricato in attesa di dichiarazione|1|0", "F/7|F7|gia' presente|0|0"}},
      {"SP12 classification and statistic category",
       AggiornaDB_RV_54_SP12,
       {"INSERT INTO repTabCategorieCodiciStat VALUES (16, 'Altro')"},
       "SELECT cla_COD, cla_Descrizione FROM Classificazioni UNION ALL "
       "SELECT CAST(tcs_ID AS varchar(10)), tcs_Descrizione FROM repTabCategorieCodiciStat",
       {"GIUDICE|Giudice delle esecuzioni", "16|Altro", "17|ADG Personalizzati"}},
      {"SP14a relief names",
       AggiornaDB_RV_54_SP14a,
       {"INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione) VALUES (49, 'Altra')",
        "INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione) VALUES (50, 'Decr. Sostegni-bis(DL 73/2021)')",
        "INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione) VALUES (51, 'Decreto Sostegni-bis-Sogg Iva')"},
       "SELECT agv_ID, agv_Descrizione FROM ntrTipiAgevolazione ORDER BY agv_ID",
       {"49|Altra", "50|Sostegni Bis DL n 73 2021", "51|Sostegni Bis DL n 73 2021 IVA"}},
      {"SP17 heir types of codes 27 to 35",
       AggiornaDB_RV_54_SP17,
       {"INSERT INTO cisTipiEredi VALUES (1, 'a', 3, 26)", "INSERT INTO cisTipiEredi VALUES (2, 'b', 3, 27)",
        "INSERT INTO cisTipiEredi VALUES (3, 'c', 11, 35)", "INSERT INTO cisTipiEredi VALUES (4, 'd', 3, 36)",
        "INSERT INTO cisTipiEredi VALUES (5, 'e', 3, NULL)"},
       "SELECT ter_ID, ter_TipoErede FROM cisTipiEredi ORDER BY ter_ID",
       {"1|3", "2|9", "3|9", "4|3", "5|3"}},
      {"SP201 identity documents",
       AggiornaDB_RV_54_SP201,
       {"INSERT INTO Documenti VALUES ('Carta d''identita''')", "INSERT INTO Documenti VALUES ('Libretto pensione')"},
       "SELECT doc_Descrizione FROM Documenti ORDER BY doc_Descrizione",
       {"Carta d'identita'", "Libretto pensione", "Patente nautica", "Patentino termico"}},
  };
  // Each case gets a practice of its own, so the steps cannot see each other's rows and the order
  // of the cases does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p;
    SKIP_IF(p.skip);
    for (const auto& sql : c.fixture) p.Exec(sql);
    EXPECT_TRUE(c.step(p.ctx));
    EXPECT_EQ(p.Rows(c.query), c.expected);
    // The step must answer true again with its rows already in place. Comparing with the same
    // expected rows would show a duplicate insert as well as an overwritten text.
    EXPECT_TRUE(c.step(p.ctx));
    EXPECT_EQ(p.Rows(c.query), c.expected);
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_54_SP2, EachReferenceGetsTheSettingsItLacksOnce) {
  LogCapture log;
  Practice p;
  SKIP_IF(p.skip);
  // Reference 1 already has FETotale with 5, which must not go back to the default 0. Reference 2
  // has none of the three settings, so it receives all of them.
  p.Exec("INSERT INTO opRiferimenti (rif_ID) VALUES (1)");
  p.Exec("INSERT INTO opRiferimenti (rif_ID) VALUES (2)");
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (1, 0, 0, 'FETotale', '5')");
  p.Exec("INSERT INTO ntrConfigurazioni VALUES (2, 0, 0, 'FEEsigibilitaX', '7')");  // another key
  // The rows are in the order of the query, by reference and then by code. Each reference ends
  // with three settings, and FEEsigibilitaX stays beside the FEEsigibilita added for reference 2:
  // LIKE without a wildcard matches the whole code, so the longer key does not count as present.
  const Lines expected = {"1|0|0|FECausaleRA|A", "1|0|0|FEEsigibilita|1", "1|0|0|FETotale|5",
                          "2|0|0|FECausaleRA|A", "2|0|0|FEEsigibilita|1", "2|0|0|FEEsigibilitaX|7",
                          "2|0|0|FETotale|0"};
  const char* query = "SELECT * FROM ntrConfigurazioni ORDER BY cfg_IDRiferimento, cfg_CodConfig";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_54_SP2(p.ctx));
    EXPECT_EQ(p.Rows(query), expected);
  }
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_54_SP2 - fine");
}

TEST(AggiornaDB_RV_54_SP2, StatementTextsAndAnUnreadableTestAddsNothing) {
  LogCapture log;
  Scripted s;
  // One reference, 7, is enough to fix the order of the statements: the list of references first,
  // then for each setting a lookup followed by its insert when nothing was found.
  s.state->rules.push_back({"FROM opRiferimenti", false, Rows({"rif_ID"}, {{db::Value::Integer(7)}})});
  // Only the lookup of FETotale fails. The step cannot tell whether the setting exists, so it
  // sends no insert for it, which could duplicate a row, then goes on to FEEsigibilita and still
  // answers true. The failure shows as the one logged error.
  s.state->rules.push_back({"LIKE 'FETotale'", true, std::nullopt});
  EXPECT_TRUE(AggiornaDB_RV_54_SP2(s.ctx));
  EXPECT_EQ(s.Sql(),
            (Lines{"SELECT rif_ID FROM opRiferimenti",
                   "SELECT * From ntrConfigurazioni WHERE cfg_codconfig LIKE 'FECausaleRA' AND cfg_IDRiferimento = 7",
                   "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                   "cfg_Valore) VALUES (7, 0, 0, 'FECausaleRA', 'A')",
                   "SELECT * From ntrConfigurazioni WHERE cfg_codconfig LIKE 'FETotale' AND cfg_IDRiferimento = 7",
                   "SELECT * From ntrConfigurazioni WHERE cfg_codconfig LIKE 'FEEsigibilita' AND cfg_IDRiferimento = 7",
                   "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                   "cfg_Valore) VALUES (7, 0, 0, 'FEEsigibilita', 1)"}));
  EXPECT_EQ(log.Errors(), 1);
}

TEST(AggiornaDB_RV_54_SP18, AddsTheTwoCodesOnceWhateverTheirSuperTable) {
  LogCapture log;
  Practice p({"TabFedra60"});
  SKIP_IF(p.skip);
  // The code is already stored with an old description and no 6.5 flag. The step leaves the row as
  // it is: it adds codes and does not update them, so "vecchia" and the two zeros remain after
  // both runs.
  p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione) "
         "VALUES (90, 'CAM', 'ORG', 'ALR', 'vecchia')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_54_SP18(p.ctx));
    EXPECT_EQ(p.Rows("SELECT fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_NroEnum, fed_Fedra60, "
                     "fed_Fedra65 FROM TabFedra60 ORDER BY fed_Tabella"),
              (Lines{"CAM|ORG|ALR|vecchia|NULL|0|0",
                     "DOC|NULL|B00|BILANCIO PDF/A O ESEF DI TIPO INLINEXBRL (ZIP o XHTML)|0|0|1"}));
  }
  // No exit line.
  EXPECT_EQ(log.Messages(), (Lines{"AggiornaDB_RV_54_SP18 - ingresso", "AggiornaDB_RV_54_SP18 - ingresso"}));
}

TEST(AggiornaDB_RV_54_SP18, TheFirstFailedBatchEndsTheStepWithFalse) {
  LogCapture log;
  Scripted s;
  s.state->rules.push_back({"'ALR'", true, std::nullopt});
  EXPECT_FALSE(AggiornaDB_RV_54_SP18(s.ctx));
  // One statement means that the batch for B00 was never sent once the batch for ALR had failed.
  ASSERT_EQ(s.Sql().size(), 1u);
  // The guard tests the table and the code but not fed_SupTabella, so a row with the same code
  // under any super-table prevents the insert. Test and insert travel in one batch, with the id
  // drawn only when the row is missing.
  EXPECT_EQ(s.Sql()[0],
            "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='CAM'  AND fed_Codice='ALR' ) \r\n"
            "BEGIN \r\n"
            "   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n"
            "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
            "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]) \r\n"
            "   VALUES \r\n"
            "   (@id,'CAM','ORG','ALR','AUSILIARIO NOMINATO AI SENSI ART.18 DL 118/2021',0,null,null,0,1) \r\n"
            "END\r\n");
}

TEST(AggiornaDB_RV_54_SP19, UpsertsSpeciesAndActsAndRewritesThemOnARerun) {
  LogCapture log;
  Practice p({"notaTabSpecie", "notaTabDescrizioneAtti"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 100");
  // Species are recognised by description: this row has another type and code, 'T' and 99, and
  // must become 'I' and 24 under its old id 5. A match on the code would add a second row instead.
  p.Exec("INSERT INTO notaTabSpecie VALUES (5, 'T', 99, 'Ruolo (ART. 77 D.P.R. N. 602/1973)')");
  // The act keeps id 6 while its second column goes from 3 to 0 and its last from 'x' to 621.
  // Values changed by hand in such a row do not survive the step.
  p.Exec("INSERT INTO notaTabDescrizioneAtti VALUES (6, 3, 22, 'Avviso di accertamento esecutivo (ART. 29 D.L. "
         "78/2010)', 'x')");
  // Each table has its own counter, so the new ids start at 101 in both. One of the four rows in
  // each table is the fixture's, and only three ids are used up, in the first run; the second
  // rewrites rows without drawing more.
  const Lines species = {"5|I|24|Ruolo (ART. 77 D.P.R. N. 602/1973)",
                         "101|I|21|Ipoteca della riscossione in rinnovazione",
                         "102|I|22|Avviso di accertamento esec. (ART.29 D.L.78/2010)",
                         "103|I|23|Avviso di addebito esecutivo (ART.30 D.L.78/2010)"};
  const Lines acts = {"6|0|22|Avviso di accertamento esecutivo (ART. 29 D.L. 78/2010)|621",
                      "101|0|21|Ipoteca della riscossione in rinnovazione|620",
                      "102|0|23|Avviso di addebito esecutivo (ART. 30 D.L. 78/2010)|622",
                      "103|0|24|Ruolo (ART. 77 D.P.R. N. 602/1973)|624"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_54_SP19(p.ctx));
    EXPECT_EQ(p.Rows("SELECT * FROM notaTabSpecie ORDER BY tbs_ID"), species);
    EXPECT_EQ(p.Rows("SELECT * FROM notaTabDescrizioneAtti ORDER BY tbd_ID"), acts);
  }
  EXPECT_EQ(log.Errors(), 0);
}

// failWriteAt counts from zero and -1 fails nothing. Of the eight writes number 7 is the last, so
// its failure makes the answer false. A failure at 6 is followed by a good write and the answer is
// true.
TEST(AggiornaDB_RV_54_SP19, AnswersTheSuccessOfItsLastWrite) {
  struct Case {
    int failWriteAt;
    bool answer;
  } cases[] = {{-1, true}, {7, false}, {6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failWriteAt);
    LogCapture log;
    Scripted s;
    s.state->failWriteAt = c.failWriteAt;
    EXPECT_EQ(AggiornaDB_RV_54_SP19(s.ctx), c.answer);
    // All eight writes are attempted in each case: a failed one does not stop the step, and the
    // exit line is logged even when the answer is false.
    EXPECT_EQ(s.state->writes.size(), 8u);
    EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_54_SP19 - uscita");
  }
}

}  // namespace
}  // namespace steps

namespace steps {
namespace {

using namespace steps::test;
using Lines = std::vector<std::string>;

// One bill, 10, already has a registered file, and the counter at 1 makes the next entry 2.
// Reference 1 lacks both fund type and regime, one as NULL and one as empty text, while reference
// 2 has values the defaults must not replace.
struct Invoices : Practice {
  Invoices() : Practice({"FattureElettroniche"}) {
    if (!session) return;
    Exec("INSERT INTO paParcelle (par_ID) VALUES (10)");
    Exec("INSERT INTO FattureElettroniche VALUES (1, 10, 'IT01_old.xml', 'A0')");
    Exec("UPDATE Contatori SET Contatore = 1");
    Exec("INSERT INTO opRiferimenti (rif_ID, rif_TipoCassa, rif_Regime) VALUES (1, NULL, '')");
    Exec("INSERT INTO opRiferimenti (rif_ID, rif_TipoCassa, rif_Regime) VALUES (2, 'TC22', 'RF19')");
  }
  // Puts the register where the import looks for it, in the subfolder "Parcelle XML" of the given
  // folder. Binary mode keeps the bytes and line ends as given, so the parser sees the same text
  // on every platform.
  void WriteFile(const std::string& folder, const std::string& text) {
    std::filesystem::create_directories(folder + "/Parcelle XML");
    std::ofstream(folder + "/Parcelle XML/FattureElettroniche.xml", std::ios::binary) << text;
  }
  Lines Register() { return Rows("SELECT * FROM FattureElettroniche ORDER BY fae_ID"); }
  Lines References() { return Rows("SELECT rif_ID, rif_TipoCassa, rif_Regime FROM opRiferimenti ORDER BY rif_ID"); }
};

// Only the first and fifth elements can be registered. The others fail in turn on a bill that does
// not exist (11), a file name already registered, swapped attributes with bill 12, a bill that is
// no number, and no usable attribute. The fifth has an apostrophe and SQL words in its name, which
// must be stored as plain text.
const char* kRegister =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Fatture>\n"
    "  <Fattura pal_IDParcella=\"10\" pal_NomeFile=\"IT01_a.xml\" pal_Progressivo=\"A1\" altro=\"x\"/>\n"
    "  <Fattura pal_IDParcella=\"11\" pal_NomeFile=\"IT01_b.xml\" pal_Progressivo=\"A2\"/>\n"
    "  <Fattura pal_IDParcella=\"10\" pal_NomeFile=\"IT01_old.xml\" pal_Progressivo=\"A3\"/>\n"
    "  <Fattura pal_NomeFile=\"10\" pal_IDParcella=\"12\"/>\n"
    "  <Fattura pal_IDParcella=\"10\" pal_NomeFile=\"l'ufficio' OR 1=1 --.xml\"/>\n"
    "  <Fattura pal_IDParcella=\"10 OR 1=1\" pal_NomeFile=\"IT01_c.xml\"/>\n"
    "  <Fattura solo=\"10\"/>\n"
    "</Fatture>\n";

// The bill and the file are read by the attributes' names, wherever they
// stand: an element with them swapped is judged on its own bill (12, which
// does not exist) and is never registered; a rerun registers nothing.
TEST(AggiornaDB_RV_54, ImportsTheRegisterByAttributeNameAndSetsTheDefaults) {
  LogCapture log;
  Invoices p;
  SKIP_IF(p.skip);
  p.WriteFile(p.paths.PathMain, kRegister);
  // IT01_old.xml keeps its progressive A0 although the file gives A3 for it: an entry already
  // registered is skipped, not updated. The fifth element has no pal_Progressivo, which is stored
  // as NULL.
  const Lines expected = {"1|10|IT01_old.xml|A0", "2|10|IT01_a.xml|A1", "3|10|l'ufficio' OR 1=1 --.xml|NULL"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_54(p.ctx));
    EXPECT_EQ(p.Register(), expected);
    // Both empty forms are filled, NULL with TC05 and the empty text with RF01. Reference 2 keeps
    // its TC22 and RF19.
    EXPECT_EQ(p.References(), (Lines{"1|TC05|RF01", "2|TC22|RF19"}));
  }
  // The bill "10 OR 1=1" is no number: it names no bill, and is not even
  // looked up.
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_54 - uscita");
  // With the bill's attribute first or last, the element is registered.
  Invoices q;
  SKIP_IF(q.skip);
  // With bill 12 now in the table, an element that gives the file name first and the bill last is
  // registered too. The first part could not show this, because there bill 12 did not exist.
  q.Exec("INSERT INTO paParcelle (par_ID) VALUES (12)");
  q.WriteFile(q.paths.PathMain,
              "<Fatture><Fattura pal_NomeFile=\"IT02_x.xml\" pal_Progressivo=\"B1\" pal_IDParcella=\"12\"/>"
              "<Fattura altro=\"1\" pal_IDParcella=\"10\" pal_NomeFile=\"IT02_y.xml\"/></Fatture>");
  EXPECT_TRUE(AggiornaDB_RV_54(q.ctx));
  EXPECT_EQ(q.Register(), (Lines{"1|10|IT01_old.xml|A0", "2|12|IT02_x.xml|B1", "3|10|IT02_y.xml|NULL"}));
}

// The defaults do not depend on the import. A missing file is normal and logs nothing, a malformed
// one logs a single error, and in both cases the step answers true and leaves the register as it
// was.
TEST(AggiornaDB_RV_54, WithoutAReadableFileOnlyTheDefaultsAreSet) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    int errors;
  } cases[] = {{"no file", nullptr, 0}, {"not well formed", "<Fatture><Fattura pal_IDParcella=\"10\"></Fatture>", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Invoices p;
    SKIP_IF(p.skip);
    if (c.file) p.WriteFile(p.paths.PathMain, c.file);
    EXPECT_TRUE(AggiornaDB_RV_54(p.ctx));
    EXPECT_EQ(p.Register(), Lines{"1|10|IT01_old.xml|A0"});
    EXPECT_EQ(p.References(), (Lines{"1|TC05|RF01", "2|TC22|RF19"}));
    EXPECT_EQ(log.Errors(), c.errors);
  }
}

TEST(AggiornaDB_RV_54_SP1, ImportsTheHostedCopyOnlyInAFarm) {
  for (bool farm : {false, true}) {
    SCOPED_TRACE(farm);
    LogCapture log;
    // The farm flag lives in a process-wide service, not in the practice, so the test has to set
    // it for each case before the step reads it.
    sys::LogService::Instance().SetFarm(farm);
    Invoices p;
    SKIP_IF(p.skip);
    p.paths.PathMainSaaS = p.dir / "SaaS";
    p.WriteFile(p.paths.PathMainSaaS,
                "<Fatture><Fattura pal_IDParcella=\"10\" pal_NomeFile=\"IT01_s.xml\" pal_Progressivo=\"S1\"/></Fatture>");
    // Both copies are on disk with different names in them. If the step read the main folder,
    // IT01_a.xml would appear in the register; in a farm only IT01_s.xml from the SaaS folder may.
    p.WriteFile(p.paths.PathMain, kRegister);  // not this one
    EXPECT_TRUE(AggiornaDB_RV_54_SP1(p.ctx));
    // The flag is put back right after the step, before the checks, so that a later test in the
    // same process does not run as if it were in a farm.
    sys::LogService::Instance().SetFarm(false);
    EXPECT_EQ(p.Register(), farm ? (Lines{"1|10|IT01_old.xml|A0", "2|10|IT01_s.xml|S1"}) : Lines{"1|10|IT01_old.xml|A0"});
    // This step registers invoices only. Reference 1 keeps its NULL and empty values, since the
    // defaults are set by AggiornaDB_RV_54.
    EXPECT_EQ(p.References(), (Lines{"1|NULL|", "2|TC22|RF19"}));
    EXPECT_EQ(log.Messages(), farm ? (Lines{"AggiornaDB_RV_54_SP1 - ingresso", "AggiornaDB_RV_54_SP1 - sono in Farm",
                                            "AggiornaDB_RV_54_SP1 - fine"})
                                   : (Lines{"AggiornaDB_RV_54_SP1 - ingresso", "AggiornaDB_RV_54_SP1 - fine"}));
  }
}

// ---- Steps around the FEDRA and MUConf loaders ----

// Steps whose only work is one FEDRA loader: the codes of its release list
// (the demo pack's placeholders shown as "[demo]"), written once, and the
// step at its end whatever the loader answers.
TEST(Suite54, FedraLoaderStepsLoadTheirListOnceAndReachTheirEnd) {
  // Every case starts from the same two rows, so the result shows what its list does. SP6 renames
  // RAZ and adds three codes; SP4 changes the court's code from T8A to TZM under the same id; SP16
  // and SP23 only add; SP21 finds nothing to rename.
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    Lines table;  // TabFedra60 after the runs
  } cases[] = {
      {"AggiornaDB_RV_53_SP6",
       AggiornaDB_RV_53_SP6,
       {"1|CUR|T8A|FIRENZE", "2|CAM|RAZ|RAPPRESENTANTE COMUNE SOCI", "3|ORG|RAZ|[demo]", "4|DOC|DNF|[demo]",
        "5|DOC|ANF|[demo]"}},
      {"AggiornaDB_RV_54_SP4", AggiornaDB_RV_54_SP4, {"1|CUR|TZM|FIRENZE", "2|CAM|RAZ|X"}},
      {"AggiornaDB_RV_54_SP16",
       AggiornaDB_RV_54_SP16,
       {"1|CUR|T8A|FIRENZE", "2|CAM|RAZ|X", "3|CAM|ESP|[demo]", "4|ATF|118|[demo]", "5|ATF|120|[demo]"}},
      // Renames of codes the table does not hold change nothing.
      {"AggiornaDB_RV_54_SP21", AggiornaDB_RV_54_SP21, {"1|CUR|T8A|FIRENZE", "2|CAM|RAZ|X"}},
      {"AggiornaDB_RV_54_SP23",
       AggiornaDB_RV_54_SP23,
       {"1|CUR|T8A|FIRENZE", "2|CAM|RAZ|X", "3|CAG|LP|LIQUDAZIONE GIUDIZIALE IN PROPRIO", "4|CAG|LQ|[demo]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p({"TabFedra60"});
    SKIP_IF(p.skip);
    p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_Codice, fed_Descrizione) VALUES (1, 'CUR', 'T8A', "
           "'FIRENZE')");
    p.Exec("INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_Codice, fed_Descrizione) VALUES (2, 'CAM', 'RAZ', 'X')");
    // The two fixture rows were inserted with fixed ids, so the counter has to be moved past them.
    // New codes then start at 3, and the expected ids also fix the order in which the list is
    // loaded.
    p.Exec("UPDATE Contatori SET Contatore = 2 WHERE Tabella = 'TabFedra60'");
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(c.step(p.ctx));
      // A placeholder text starts with "[demo] " and is cut down to the mark, so the test does not
      // depend on the rest of it. Other descriptions are compared in full, as for the two rows of
      // the fixture.
      EXPECT_EQ(p.Rows("SELECT fed_ID, fed_Tabella, fed_Codice, CASE WHEN SUBSTRING(fed_Descrizione, 1, 7) = "
                       "'[demo] ' THEN '[demo]' ELSE fed_Descrizione END FROM TabFedra60 ORDER BY fed_ID"),
                c.table);
    }
    EXPECT_EQ(log.Errors(), 0);
    const std::string name = c.name;
    EXPECT_EQ(log.Messages().front(), name + " - ingresso");
    EXPECT_EQ(log.Messages().back(), name + " - uscita");
  }
}

// The bill date fills only a missing registration date: bill 1 receives 4 May 2020, bill 2 keeps
// its 1 June, and bill 3 has neither date, so it stays NULL and causes no error.
TEST(AggiornaDB_RV_54_SP5, RegistrationDatesDefaultToTheBillDate) {
  LogCapture log;
  Practice p({"TabFedra60"});
  SKIP_IF(p.skip);
  p.Exec("INSERT INTO paParcelle (par_ID, par_Data, par_DataRegistrazione) VALUES (1, '2020-05-04', NULL)");
  p.Exec("INSERT INTO paParcelle (par_ID, par_Data, par_DataRegistrazione) VALUES (2, '2020-05-04', '2020-06-01')");
  p.Exec("INSERT INTO paParcelle (par_ID, par_Data, par_DataRegistrazione) VALUES (3, NULL, NULL)");
  EXPECT_TRUE(AggiornaDB_RV_54_SP5(p.ctx));
  EXPECT_EQ(p.Rows("SELECT par_ID, CONVERT(varchar(10), par_DataRegistrazione, 120) FROM paParcelle ORDER BY par_ID"),
            (Lines{"1|2020-05-04", "2|2020-06-01", "3|NULL"}));
  // The courts of 6.9.4 that the release names.
  EXPECT_EQ(p.Rows("SELECT fed_Codice, fed_Descrizione, fed_Fedra69 FROM TabFedra60 WHERE fed_Codice IN ('T52', "
                   "'T6N') ORDER BY fed_ID"),
            (Lines{"T52|PADOVA|1", "T6N|VICENZA|1"}));
  EXPECT_EQ(log.Errors(), 0);
  EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_54_SP5 - uscita");
}

TEST(AggiornaDB_RV_54_SP6, AddsTheRavudStatesThatAreMissingBetweenItsMarks) {
  LogCapture log;
  Practice p({"prStatiPratica", "TabFedra60"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 20");
  // A state of the typology "pratica", outside what the step adds. It must come through both runs
  // unchanged, with its NULL columns not filled in.
  p.Exec("INSERT INTO prStatiPratica (tsp_ID, tsp_Descrizione, tsp_TipologiaStato) VALUES (4, 'In lavorazione', "
         "'pratica')");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(AggiornaDB_RV_54_SP6(p.ctx));
    // The counter at 20 gives ids 21 and 22. These states have 2 in tsp_Contesto, where the
    // contact states of 5.3 have 1, and their typology is "contattoRavud".
    EXPECT_EQ(p.Rows("SELECT * FROM prStatiPratica ORDER BY tsp_ID"),
              (Lines{"4|In lavorazione|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|pratica",
                     "21|Richiesta ingaggio|0|0|0|NULL|1|3|5|NULL|2|contattoRavud",
                     "22|Plico inviato|0|0|0|NULL|1|3|5|NULL|2|contattoRavud"}));
  }
  // The log also receives messages of other routines that run inside the step. Keeping only those
  // that start with the step's name fixes its own sequence, in which the two marks stand between
  // entry and exit on each run.
  Lines messages = log.Messages();
  Lines own;
  for (const auto& m : messages)
    if (m.rfind("AggiornaDB_RV_54_SP6", 0) == 0) own.push_back(m);
  EXPECT_EQ(own, (Lines{"AggiornaDB_RV_54_SP6 - ingresso", "AggiornaDB_RV_54_SP6 - tabella prStatiPratica -INIZIO",
                        "AggiornaDB_RV_54_SP6 - tabella prStatiPratica -FINE", "AggiornaDB_RV_54_SP6 - uscita",
                        "AggiornaDB_RV_54_SP6 - ingresso", "AggiornaDB_RV_54_SP6 - tabella prStatiPratica -INIZIO",
                        "AggiornaDB_RV_54_SP6 - tabella prStatiPratica -FINE", "AggiornaDB_RV_54_SP6 - uscita"}));
  // The courts of 6.9.4, from TBH BOLZANO to T67 VICENZA, once.
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CUR'"), Lines{"38"});
  EXPECT_EQ(log.Errors(), 0);
}

// MUConf.mdb under PathDati, in a folder whose name holds an apostrophe and
// a semicolon.
TEST(AggiornaDB_RV_54_SP10, TheTaxMinimumsInMUConf) {
  // Each case combines a step, the presence of MUConf.mdb and a failing FEDRA insert. SP10 answers
  // true only when the file is written and the codes are loaded, but the two halves do not undo
  // each other: with a failed insert the settings are still expected in the file.
  struct Case {
    const char* name;
    bool (*step)(StepContext&);
    bool withFile;
    bool fedraFails;  // the first FEDRA insert fails
    bool answer;
    Lines settings;
  } cases[] = {
      {"SP10: MUConf and the FEDRA codes", AggiornaDB_RV_54_SP10, true, false, true, {"MinimoImposta|20000|0"}},
      // Done only when both halves are.
      {"SP10: MUConf written, a FEDRA insert failed",
       AggiornaDB_RV_54_SP10,
       true,
       true,
       false,
       {"MinimoImposta|20000|0"}},
      {"SP10: the FEDRA codes alone", AggiornaDB_RV_54_SP10, false, false, false, {}},

      {"SP10: neither", AggiornaDB_RV_54_SP10, false, true, false, {}},
      {"SP10a", AggiornaDB_RV_54_SP10a, true, false, true, {"ImpostaFissa|20000|0", "MinimoImposta|100000|0"}},
      {"SP10a without the file", AggiornaDB_RV_54_SP10a, false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scripted s;
    // The rule refuses inserts into TabFedra60 only. The settings are written to the Access file
    // and not through this session, so they are out of its reach.
    if (c.fedraFails) s.state->rules.push_back({"INSERT INTO TabFedra60", true, std::nullopt});
    TempDir dir;
    const std::string dati = dir / "Dati d'ufficio; x";
    std::filesystem::create_directories(dati);
    s.paths.PathDati = dati;
    // The setting starts as 15000 for notary 1 and must end as a single row for notary 0, with
    // 20000 after SP10 or 100000 after SP10a. An extra row for notary 0 beside the old one would
    // fail the comparison.
    if (c.withFile)
      WriteAccess(dati + "/MUConf.mdb", {{"Configurazioni", "#types: TEXT(100),TEXT(255),TEXT(10)\n"
                                                            "CodConfig,Valore,IDNotaio\nMinimoImposta,15000,1\n"}});
    EXPECT_EQ(c.step(s.ctx), c.answer);
    if (c.withFile) {
      db::DbError error;
      // The file is opened again and read from disk, so the check covers what the step really
      // saved. The ASSERT is needed because db is used on the next line.
      auto db = accessfile::AccessDatabase::Open(dati + "/MUConf.mdb", error);
      ASSERT_TRUE(db) << error.description;
      auto rs = db->Query("SELECT CodConfig, Valore, IDNotaio FROM Configurazioni ORDER BY CodConfig", error);
      Lines rows;
      // A failed query leaves rs empty and the loop does not run. The rows then differ from the
      // expected settings, so the failure is still noticed.
      for (; rs && !rs->Eof(); rs->MoveNext())
        rows.push_back(rs->Field(0).ToText() + "|" + rs->Field(1).ToText() + "|" + rs->Field(2).ToText());
      EXPECT_EQ(rows, c.settings);
    }
    // The exit line must be the last message exactly when the answer is true. The step pointer
    // chooses which of the two names to look for, so a third step in the table would need its own
    // name here.
    EXPECT_EQ(log.Messages().back() == std::string(c.step == AggiornaDB_RV_54_SP10 ? "AggiornaDB_RV_54_SP10 - uscita"
                                                                                   : "AggiornaDB_RV_54_SP10a - uscita"),
              c.answer);
  }
}

// The step does its own part, then answers what the FEDRA loader answers.
TEST(AggiornaDB_RV_54_SP14, RenamesTheRightAddsEachMissingReliefWithItsRatesAndAnswersTheFedraLoader) {
  const std::string rilievo50 = "50|Decr. Sostegni-bis(DL 73/2021)|0|0|X|NULL|4|2|25|99";
  const std::string rilievo51 = "51|Decreto Sostegni-bis-Sogg Iva|0|0|X|NULL|4|2|17|99";
  // Rates are added only together with their relief: nine for 50 and six for 51. When relief 51 is
  // already there it gets none, so the second case expects only "50|9", and on a rerun, with both
  // present, the numbers do not grow.
  struct Case {
    const char* name;
    const char* fixture;  // a relief already there; nullptr none
    Lines reliefs;
    Lines rates;  // relief and number of rates
    int refused;  // inserts refused at each run
  } cases[] = {
      {"neither relief", nullptr, {rilievo50, rilievo51}, {"50|9", "51|6"}, 0},
      {"relief 51 there", "(51, 'Decreto Sostegni-bis-Sogg Iva', 0, 0, 'X', NULL, 4, 2, 17, 99)",
       {rilievo50, rilievo51}, {"50|9"}, 0},
      // A refused relief gets no rates, so that no run adds them twice.
      {"key 50 held by another relief", "(50, 'Altra', 0, 0, 'X', NULL, 1, 1, 0, 0)",
       {"50|Altra|0|0|X|NULL|1|1|0|0", rilievo51}, {"51|6"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Practice p({"paAliquoteImposte", "TabFedra60"});
    SKIP_IF(p.skip);
    p.Exec("UPDATE Contatori SET Contatore = 100");
    // Only the right called "Enfiteusi" is renamed. PROP stands beside it to show that the update
    // does not reach other rights, and its accented letter that the text is kept.
    p.Exec("INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione) VALUES ('ENF', 'Enfiteusi')");
    p.Exec("INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione) VALUES ('PROP', 'Proprietà')");
    const std::string columns = "agv_ID, agv_Descrizione, agv_IDBaseImponibile, agv_PercentualeOnorario, "
                                "agv_LetteraMod69, agv_CodiceEVA, agv_Ambito, agv_TipoOggSogg, agv_TipoConv, agv_Unico";
    if (c.fixture) p.Exec("INSERT INTO ntrTipiAgevolazione (" + columns + ") VALUES " + c.fixture);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      // The list is emptied before the step, so what is read after it can only come from this run
      // and not from an earlier case or test.
      sys::TakeNotBuilt();
      // The answer is true even when a relief was refused: it comes from the FEDRA loader, which
      // succeeds in all three cases. The refusal is visible only as a logged error.
      EXPECT_TRUE(AggiornaDB_RV_54_SP14(p.ctx));
      EXPECT_EQ(sys::TakeNotBuilt(), std::vector<std::string>{});
      EXPECT_EQ(p.Rows("SELECT fed_Tabella, fed_Codice FROM TabFedra60 ORDER BY fed_ID"),
                (Lines{"ORG|DLR", "ORG|LRC", "ORG|LRD", "ORG|LRL"}));
      EXPECT_EQ(p.Rows("SELECT dir_Abbreviato, dir_Descrizione FROM Diritti ORDER BY dir_Abbreviato"),
                (Lines{"ENF|Diritto dell'enfiteuta", "PROP|Proprietà"}));
      EXPECT_EQ(p.Rows("SELECT " + columns + " FROM ntrTipiAgevolazione ORDER BY agv_ID"), c.reliefs);
      EXPECT_EQ(p.Rows("SELECT ali_IDTipoAgevolazione, COUNT(*) FROM paAliquoteImposte GROUP BY "
                       "ali_IDTipoAgevolazione ORDER BY ali_IDTipoAgevolazione"),
                c.rates);
      // The demo's rates: the codes the release pack gives are placeholders.
      EXPECT_EQ(p.Rows("SELECT DISTINCT ali_IDTipoConvenzione, ali_CodiceOggetto, LEFT(ali_NegozioCodAtto, 6) FROM "
                       "paAliquoteImposte"),
                Lines{"0||[demo]"});
    }
    // The log covers both runs. A refused relief is tried again at each of them, because its key
    // is still held by the other one, so one refusal per run gives two errors.
    EXPECT_EQ(log.Errors(), 2 * c.refused);
    EXPECT_EQ(log.Messages().front(), "AggiornaDB_RV_54_SP14 - ingresso");
    EXPECT_EQ(log.Messages().back(), "AggiornaDB_RV_54_SP14 - uscita");
  }
}

TEST(AggiornaDB_RV_54_SP22, AddsTheHeirTypeOfEachRun) {
  LogCapture log;
  Practice p({"cisTipiEredi", "TabFedra60"});
  SKIP_IF(p.skip);
  p.Exec("UPDATE Contatori SET Contatore = 60");
  EXPECT_TRUE(AggiornaDB_RV_54_SP22(p.ctx));
  // The counter at 60 gives id 61. The heir type is stored with category 8 and telematic code 115,
  // the value the second count looks for.
  EXPECT_EQ(p.Rows("SELECT * FROM cisTipiEredi"), Lines{"61|Coniuge di nipote (figli di fratello o sorella)|8|115"});
  EXPECT_EQ(log.Errors(), 0);
  // The writer tests nothing: the rung is written after one run, and only a
  // run stopped before that would meet the row again.
  EXPECT_TRUE(AggiornaDB_RV_54_SP22(p.ctx));
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM cisTipiEredi WHERE ter_CodiceTelematico = 115"), Lines{"2"});
  // The FEDRA codes are guarded: five act facts and 16 registers, once.
  EXPECT_EQ(p.Rows("SELECT fed_Tabella, COUNT(*) FROM TabFedra60 GROUP BY fed_Tabella ORDER BY fed_Tabella"),
            (Lines{"ATF|5", "TER|16"}));
}

// The rungs 500 to 924 stand under their own names, with the release data
// lists the ladder checks before each of them runs.
TEST(Registry, CatalogueTwoStepsAndTheirReleaseLists) {
  // The pairs tie each name, as the ladder knows it, to the function it must run. A renamed or
  // added step needs its entry here as well as in the registry.
  const std::vector<std::pair<const char*, StepProc>> built = {
      {"AggiornaDB_RV_50", AggiornaDB_RV_50},
      {"AggiornaDB_RV_50_Fedra672", refdata::AggiornaDB_RV_50_Fedra672},
      {"AggiornaDB_RV_50_Fedra68", refdata::AggiornaDB_RV_50_Fedra68},
      {"AggiornaDB_RV_50_SP3", AggiornaDB_RV_50_SP3},
      {"AggiornaDB_RV_51", AggiornaDB_RV_51},
      {"AggiornaDB_RV_51_SP1", AggiornaDB_RV_51_SP1},
      {"AggiornaDB_RV_51_SP3", AggiornaDB_RV_51_SP3},
      {"AggiornaDB_RV_52", AggiornaDB_RV_52},
      {"AggiornaDB_RV_53", AggiornaDB_RV_53},
      {"AggiornaDB_RV_53_SP2", AggiornaDB_RV_53_SP2},
      {"AggiornaDB_RV_53_SP4B", AggiornaDB_RV_53_SP4B},
      {"AggiornaDB_RV_53_SP6", AggiornaDB_RV_53_SP6},
      {"AggiornaDB_RV_54_SP4", AggiornaDB_RV_54_SP4},
      {"AggiornaDB_RV_54_SP5", AggiornaDB_RV_54_SP5},
      {"AggiornaDB_RV_54_SP6", AggiornaDB_RV_54_SP6},
      {"AggiornaDB_RV_54_SP10", AggiornaDB_RV_54_SP10},
      {"AggiornaDB_RV_54_SP10a", AggiornaDB_RV_54_SP10a},
      {"AggiornaDB_RV_54_SP14", AggiornaDB_RV_54_SP14},
      {"AggiornaDB_RV_54_SP16", AggiornaDB_RV_54_SP16},
      {"AggiornaDB_RV_54_SP21", AggiornaDB_RV_54_SP21},
      {"AggiornaDB_RV_54_SP22", AggiornaDB_RV_54_SP22},
      {"AggiornaDB_RV_54_SP23", AggiornaDB_RV_54_SP23},
  };
  const Registry& r = DefaultRegistry();
  for (const auto& [name, proc] : built) {
    const StepFn* fn = r.Find(name);
    // Find shows only that the name is registered. The comparison with Procedure shows that it
    // leads to this very function, so two entries with their functions exchanged would still be
    // caught.
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(r.Procedure(name), proc) << name;
  }
  // A sample of each kind: a list named after its step, several lists with a suffix, none at all,
  // and lists that belong to a loader. The lists are compared as vectors, so their order counts
  // too.
  const std::vector<std::pair<const char*, Lines>> needs = {
      {"AggiornaDB_RV_50_SP3", {"AggiornaDB_RV_50_SP3"}},
      {"AggiornaDB_RV_51",
       {"AggiornaDB_RV_51.CDGAnalisi", "AggiornaDB_RV_51.repTabCodiciStat", "AggiornaDB_RV_51.ntrTipiAgevolazione"}},
      {"AggiornaDB_RV_53_SP4B", {}},
      {"AggiornaDB_RV_54_SP14", {"AggiornaDB_RV_54_SP14", "AggiornaTabellaFedra695_27042021"}},
      {"AggiornaDB_RV_54_SP23", {"AggiornaTabellaFedra7_01"}},
  };
  for (const auto& [name, lists] : needs) {
    EXPECT_EQ(r.Needs(name), lists) << name;
    // Each names a list of the program's pack; the FEDRA loader's own list
    // comes with that loader.
    for (const auto& list : lists)
      if (list != "AggiornaTabellaFedra695_27042021") {
        EXPECT_TRUE(DemoRelease().Verify(list).Ok()) << DemoRelease().Verify(list).Text();
      }
  }
}

// The ladder checks a rung's lists before the rung runs: each step that calls
// a FEDRA loader names every list the loader reads. Given a pack that holds
// only the lists the step names, the step meets no list it cannot use.
TEST(Registry, FedraStepsNameEveryListTheirLoadersRead) {
  namespace fs = std::filesystem;
  TempDir dir;
  std::string error;
  // The demo pack is written once and shared by all the steps below, which copy from it. Without
  // it the copies would have no source, so the test ends here.
  ASSERT_TRUE(release::WriteDemoPack(ProgramReleaseDir(), dir / "demo", error)) << error;
  const Registry& r = DefaultRegistry();
  for (const char* name :
       {"AggiornaDB_65", "AggiornaDB_65_SP5", "AggiornaDB_RV_50_Fedra672", "AggiornaDB_RV_50_Fedra68",
        "AggiornaDB_RV_53", "AggiornaDB_RV_53_SP6", "AggiornaDB_RV_54_SP5", "AggiornaDB_RV_54_SP6",
        "AggiornaDB_RV_54_SP10", "AggiornaDB_RV_54_SP16", "AggiornaDB_RV_54_SP21", "AggiornaDB_RV_54_SP22",
        "AggiornaDB_RV_54_SP23"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string>& needs = r.Needs(name);
    // An empty list of needs would let the rest of the loop pass without checking a single file,
    // so it is refused first.
    EXPECT_FALSE(needs.empty());
    // Each step has its own pair of folders. With a shared one, a list copied for an earlier step
    // could hide that a later step forgot to name it.
    const fs::path program = fs::path(dir.Path()) / name / "program", office = fs::path(dir.Path()) / name / "office";
    fs::create_directories(program);
    fs::create_directories(office);
    for (const std::string& list : needs) {
      std::error_code ec;
      // The error code form keeps a missing file from throwing: the failure is reported with the
      // list's name, and the remaining lists and steps are still checked.
      fs::copy_file(fs::path(ProgramReleaseDir()) / (list + ".csv"), program / (list + ".csv"), ec);
      EXPECT_FALSE(ec) << list << ": not in the program's pack";
      // Not every list needs a counterpart in the demo pack, so the office copy is made only where
      // one exists.
      if (fs::exists(fs::path(dir / "demo") / (list + ".csv")))
        fs::copy_file(fs::path(dir / "demo") / (list + ".csv"), office / (list + ".csv"));
    }
    release::Pack pack(office.string(), program.string(), true);
    for (const std::string& list : needs) EXPECT_TRUE(pack.Verify(list).Ok()) << pack.Verify(list).Text();
    LogCapture log;
    Scripted s;
    // The context holds a plain pointer to the pack. The pack is declared before the scripted
    // session and so is destroyed after it, which keeps the pointer valid for the whole run.
    s.ctx.release = &pack;
    sys::TakeNotBuilt();
    const StepFn* fn = r.Find(name);
    // Both the entry and what it holds are tested, since the next line calls through the two of
    // them.
    ASSERT_TRUE(fn && *fn);
    (*fn)(s.ctx);
    // The step's answer is ignored, because a scripted session does not stand for a real practice.
    // What matters is that no list was reported as unusable, which would mean the step reads one
    // it does not name.
    EXPECT_EQ(sys::TakeNotBuilt(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace steps
