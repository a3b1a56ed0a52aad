// The FEDRA code table: the guarded insert, the synchronisation with the
// FEDRA Access file, the presence tests, the reload driver, the fixed
// loaders, and the loaders that refuse to run without their code lists.
#include "refdata/Fedra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/Settings.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
namespace fs = std::filesystem;

using Tables = std::vector<std::pair<std::string, std::string>>;

std::string Lista(const std::string& rows) { return "#types: TEXT(10),TEXT(255)\nCODICE,DESCRIZIONE\n" + rows; }

// The lists FEDRA 6.7 delivers for the practice rows of Engine(): the four new
// ones and those the rows hold.
Tables Access67() {
  return {{"TABELLA_CPS", Lista("ALT,ALTRO\n")},
          {"TABELLA_CPC", Lista("P1,PRIMO\n")},
          {"TABELLA_CSC", Lista("S1,SEZIONE\n")},
          {"TABELLA_SUI", Lista("050,\"SOCIETA' TRA PROFESSIONISTI\"\n")},
          {"TABELLA_ALB", Lista("EN,ELENCO NAZIONALE AGGIORNATO\nAP,\"ALBO DEGLI AGENTI D'AFFARI\"\n")},
          {"TABELLA_CAM", Lista("AMM,AMMINISTRATORE UNICO\nRAZ,RAPPRESENTANTE COMUNE\n")},
          {"TABELLA_CAT", Lista("X1,CATEGORIA\n")},
          {"TABELLA_ORG", Lista("AMM,AMMINISTRATORE UNICO\nPRE,PRESIDENTE DEL CONSIGLIO\n")}};
}

const char* kRighe =
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('TabFedra60', 100)\r\n"
    "INSERT INTO TabFedra60 (fed_ID,fed_Tabella,fed_SupTabella,fed_Codice,fed_Descrizione,fed_NroEnum,fed_Fedra60,"
    "fed_Fedra65,fed_Fedra69) VALUES "
    "(1,'ALB',NULL,'EN','ELENCO NAZIONALE',0,0,1,0),"
    "(2,'ALB',NULL,'OM','ORDINE MEDICI',0,1,0,0),"
    "(3,'CAM','ORG','AMM','AMMINISTRATORE',0,0,1,0),"
    "(4,'CAM',NULL,'RAZ','RAPPRESENTANTE',0,0,1,0),"
    "(5,'CAT',NULL,'X1','CATEGORIA',0,0,1,0),"
    "(6,'XYZ',NULL,'Q1','LISTA PROPRIA',0,0,0,0),"
    "(7,'CAM','ORG','PRE','PRESIDENTE',0,0,0,0),"
    "(8,'ORG',NULL,'AMM','AMMINISTRATORE',0,0,1,0)";

const char* kTabella =
    "SELECT fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, fed_Fedra65 FROM TabFedra60 "
    "ORDER BY fed_Tabella, fed_Codice";
const char* kVersione = "SELECT cfg_IDRiferimento, cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni";

struct Fedra {
  TempDir dir;
  sys::Settings settings;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};
  steps::StepContext ctx;
  std::unique_ptr<db::DbSession> s;
  std::string skip;

  explicit Fedra(const std::optional<Tables>& access = Access67()) {
    fs::create_directories(dir / "Temp");
    if (access) WriteAccess(dir / "Temp/TelvaroDB.mdb", *access);
    // PathDati as the suite's settings hold it, with the suite's backslashes.
    settings.Set(sys::kKeyOrnavia, "PathDati", dir.Path());
    ctx.settings = &settings;
    ctx.console = &console;
  }
  // The practice database on the engine; the synchronisation opens its own
  // session on the same file.
  void Engine(const std::string& rows = kRighe) {
    s = EmbeddedDatabase(dir / "p.db", SchemaFile("practice"), skip);
    if (!s) return;
    if (!rows.empty()) {
      ASSERT_TRUE(s->Execute(rows)) << s->LastError().Text();
    }
    ctx.session = s.get();
    ctx.practiceRequest.kind = db::BackendKind::Embedded;
    ctx.practiceRequest.file = dir / "p.db";
  }
  std::string Dump() {
    s.reset();
    std::string d = demo::CanonicalDump(dir / "p.db");
    s = OpenEmbedded(dir / "p.db", skip);
    ctx.session = s.get();
    return d;
  }
};

// A synchronisation whose own session is a FakeBackend.
ApriSessione Fake(std::shared_ptr<FakeState>& state, std::vector<Rule> rules = {}) {
  return [&state, rules](const steps::StepContext&) {
    auto s = FakeSession(state);
    state->rules = rules;
    return s;
  };
}

TEST(InserimentoFedra, WritesTheGuardedBatchOfEachForm) {
  const std::string cols =
      "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
      "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]";
  const std::string head = "BEGIN \r\n   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n";
  struct Case {
    RigaFedra riga;
    FormaFedra forma;
    bool guardiaNull;
    std::string expected;
  } cases[] = {
      {{"CAG", std::nullopt, "LP", "LIQUDAZIONE GIUDIZIALE IN PROPRIO", std::nullopt},
       FormaFedra::Lunga,
       false,
       "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='CAG'  AND fed_Codice='LP' ) \r\n" + head + cols +
           ",[fed_Fedra69]) \r\n   VALUES \r\n   (@id,'CAG',NULL,'LP','LIQUDAZIONE GIUDIZIALE IN PROPRIO',0,null,null,"
           "0,0,1) \r\nEND\r\n"},
      {{"DOC", std::nullopt, "C41", "ATTO DELL'ORGANO", std::nullopt},
       FormaFedra::Corta,
       true,
       "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='DOC'  AND fed_Codice='C41' AND fed_SupTabella is "
       "null ) \r\n" +
           head + cols +
           ") \r\n   VALUES \r\n   (@id,'DOC',NULL,'C41','ATTO DELL''ORGANO',0,null,null,0,1) "
           "\r\nEND\r\n"},
      {{"TER", "", "EW", "COMPANIES HOUSE", "UK"},
       FormaFedra::Lunga,
       false,
       "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='TER'  AND fed_Codice='EW' ) \r\n" + head + cols +
           ",[fed_Fedra69]) \r\n   VALUES \r\n   (@id,'TER','','EW','COMPANIES HOUSE',0,null,'UK',0,0,1) \r\nEND\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(InserimentoFedra(c.riga, c.forma, c.guardiaNull), c.expected);
}

TEST(InserimentoFedra, ListsOfEachVersion) {
  EXPECT_EQ(ListeSorgenteFedra("66").size(), 14u);
  EXPECT_EQ(ListeSorgenteFedra("67").size(), 15u);
  EXPECT_TRUE(ListeSorgenteFedra("68").empty());
  EXPECT_EQ(ListeNuoveFedra("67"), (std::vector<std::string>{"CPS", "CPC", "CSC", "SUI"}));
  EXPECT_EQ(ListeNuoveFedra("66"), std::vector<std::string>{"CSI"});
  EXPECT_EQ(TabellaAccessFedra("_MB"), "TABELLA_MB");
  EXPECT_EQ(TabellaAccessFedra("ALB"), "TABELLA_ALB");
}

TEST(AggiornaTabFedra60inDbRV, LoadsTheListsAndFlagsTheGenerationOnTheEngine) {
  LogCapture log;
  Fedra f;
  f.Engine();
  SKIP_IF(f.skip);
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true));
  // New codes are inserted current; updated codes take the new description
  // (also a child-list row: PRE of CAM for list ORG, with no ORG row added);
  // a code FEDRA dropped stays with its flag cleared; CAT and CAM hang under
  // ORG; a list FEDRA does not deliver (XYZ) is set current.
  EXPECT_EQ(Select(*f.s, kTabella), (std::vector<std::string>{
                                        "ALB|NULL|AP|ALBO DEGLI AGENTI D'AFFARI|0|1",
                                        "ALB|NULL|EN|ELENCO NAZIONALE AGGIORNATO|1|1",
                                        "ALB|NULL|OM|ORDINE MEDICI|0|0",
                                        "CAM|ORG|AMM|AMMINISTRATORE UNICO|1|1",
                                        "CAM|ORG|PRE|PRESIDENTE DEL CONSIGLIO|0|1",
                                        "CAM|ORG|RAZ|RAPPRESENTANTE COMUNE|1|1",
                                        "CAT|ORG|X1|CATEGORIA|1|1",
                                        "CPC|NULL|P1|PRIMO|0|1",
                                        "CPS|NULL|ALT|ALTRO|0|1",
                                        "CSC|NULL|S1|SEZIONE|0|1",
                                        "ORG|NULL|AMM|AMMINISTRATORE UNICO|1|1",
                                        "SUI|NULL|050|SOCIETA' TRA PROFESSIONISTI|0|1",
                                        "XYZ|NULL|Q1|LISTA PROPRIA|0|1",
                                    }));
  EXPECT_EQ(Select(*f.s, "SELECT MIN(fed_ID) FROM TabFedra60 WHERE fed_ID > 8"), std::vector<std::string>{"101"});
  EXPECT_EQ(Select(*f.s, kVersione), std::vector<std::string>{"0|CUR_VERSIONE_TABFEDRA60|67"});
  EXPECT_TRUE(log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV-STEP3:\ttabelle da aggiornare: 15 su 9\t"));
  EXPECT_TRUE(
      log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV-STEP3-1:\tinserito in tab. : SUI del codice "
                   "050 descrizione SOCIETA' TRA PROFESSIONISTI\t"));
  EXPECT_TRUE(
      log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV-STEP3:\tEseguito update della tab. XYZ non "
                   "modificata.\t"));
  EXPECT_EQ(log.Errors(), 0);

  // The version is recorded: a second call touches nothing.
  std::string before = f.Dump();
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true));
  EXPECT_TRUE(log.Contains("Aggiornamento di TabFedra60 già eseguito."));
  EXPECT_EQ(f.Dump(), before);
}

TEST(AggiornaTabFedra60inDbRV, AnEmptyOrMissingListStopsWithoutRecordingTheVersion) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing table" : "empty table");
    Tables access = Access67();
    if (missing) {
      access.erase(access.begin() + 2);
    } else {
      access[2].second = Lista("");
    }
    LogCapture log;
    Fedra f(access);
    f.Engine();
    SKIP_IF(f.skip);
    EXPECT_FALSE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true));
    // CPS and CPC were worked before CSC; everything after it keeps the
    // cleared flag, and nothing marks the version as loaded.
    EXPECT_EQ(Select(*f.s, kTabella), (std::vector<std::string>{
                                          "ALB|NULL|EN|ELENCO NAZIONALE|1|0",
                                          "ALB|NULL|OM|ORDINE MEDICI|0|0",
                                          "CAM|ORG|AMM|AMMINISTRATORE|1|0",
                                          "CAM|ORG|PRE|PRESIDENTE|0|0",
                                          "CAM|NULL|RAZ|RAPPRESENTANTE|1|0",
                                          "CAT|NULL|X1|CATEGORIA|1|0",
                                          "CPC|NULL|P1|PRIMO|0|1",
                                          "CPS|NULL|ALT|ALTRO|0|1",
                                          "ORG|NULL|AMM|AMMINISTRATORE|1|0",
                                          "XYZ|NULL|Q1|LISTA PROPRIA|0|0",
                                      }));
    EXPECT_TRUE(Select(*f.s, kVersione).empty());
    EXPECT_TRUE(log.Contains("STEP3:\tnessun record trovato per la tabella : CSC\t"));
  }
}

TEST(AggiornaTabFedra60inDbRV, AVersionWithoutSourceListsSetsEveryListCurrentAndRecordsIt) {
  for (bool keyExists : {false, true}) {
    SCOPED_TRACE(keyExists ? "key present" : "key absent");
    LogCapture log;
    Fedra f(Tables{});
    f.Engine();
    SKIP_IF(f.skip);
    if (keyExists) {
      ASSERT_TRUE(f.s->Execute("INSERT INTO ntrConfigurazioni VALUES (0,0,0,'CUR_VERSIONE_TABFEDRA60','66')"));
    }
    EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "68", false, true));
    EXPECT_EQ(Select(*f.s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Fedra65 = 1"), std::vector<std::string>{"8"});
    EXPECT_EQ(Select(*f.s, "SELECT COUNT(*) FROM TabFedra60"), std::vector<std::string>{"8"});
    // Without bSalvaVecchiaVers the previous generation's flags stay.
    EXPECT_EQ(Select(*f.s, "SELECT fed_Fedra60 FROM TabFedra60 WHERE fed_ID = 2"), std::vector<std::string>{"1"});
    EXPECT_EQ(Select(*f.s, kVersione), std::vector<std::string>{"0|CUR_VERSIONE_TABFEDRA60|68"});
    EXPECT_TRUE(log.Contains(keyExists ? "Aggiornato in ntrConfigurazioni CUR_VERSIONE_TABFEDRA60 = 68"
                                       : "inserito in ntrConfigurazioni CUR_VERSIONE_TABFEDRA60 = 68"));
  }
}

TEST(AggiornaTabFedra60inDbRV, StatementTextsOnAnEmptyTable) {
  // With no codes the flags are not reset and only the lists new in the
  // version are worked. Codes and descriptions from the file are quoted.
  LogCapture log;
  Tables access = Access67();
  access[0].second = Lista("A'1,DELL'ALTRO\n");
  Fedra f(access);
  std::shared_ptr<FakeState> state;
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true, Fake(state)));
  const std::vector<std::string> expected = {
      "SELECT * FROM ntrConfigurazioni WHERE Cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'",
      "SELECT * FROM TabFedra60 ORDER BY fed_Tabella",
      "SELECT DISTINCT fed_Tabella FROM TabFedra60 ORDER BY fed_Tabella",
      "SELECT * FROM TabFedra60  WHERE fed_Codice = 'A''1' AND  (fed_Tabella = 'CPS' OR fed_SupTabella = 'CPS')",
      "BEGIN \r\n   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n   INSERT INTO TabFedra60 "
      "([fed_ID],[fed_Tabella],"
      "[fed_SupTabella],[fed_Codice],[fed_Descrizione],[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],"
      "[fed_Fedra65]) \r\n   VALUES \r\n   (@id, 'CPS', null, 'A''1', 'DELL''ALTRO', 0, null, null, 0, 1) \r\nEND\r\n",
  };
  ASSERT_EQ(state->statements.size(), 3u + 4 * 2 + 6 + 1);
  EXPECT_EQ(std::vector<std::string>(state->statements.begin(), state->statements.begin() + 5), expected);
  EXPECT_EQ(state->statements[5],
            "SELECT * FROM TabFedra60  WHERE fed_Codice = 'P1' AND  (fed_Tabella = 'CPC' OR fed_SupTabella = 'CPC')");
  const std::vector<std::string> tail = {
      "UPDATE TabFedra60  Set fed_NroEnum = 43  WHERE fed_Tabella = 'ATT' AND fed_Codice = '722'",
      "UPDATE TabFedra60  Set fed_NroEnum = 22  WHERE fed_Tabella = 'TQP' AND fed_Codice = '22'",
      "UPDATE TabFedra60 SET fed_NroEnum = 3  WHERE fed_Tabella = 'CCC' AND fed_Codice = 'C'",
      "UPDATE TabFedra60 SET fed_NroEnum = 1  WHERE fed_Tabella = 'CCC' AND fed_Codice = 'R'",
      "UPDATE TabFedra60 SET fed_NroEnum = 2  WHERE fed_Tabella = 'CCC' AND fed_Codice = 'S'",
      "UPDATE TabFedra60 SET fed_NroEnum = 4  WHERE fed_Tabella = 'CCC' AND fed_Codice = 'M'",
      "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, cfg_Valore)  "
      "VALUES (0, 0, 0, 'CUR_VERSIONE_TABFEDRA60', 67)",
  };
  EXPECT_EQ(std::vector<std::string>(state->statements.end() - 7, state->statements.end()), tail);
  EXPECT_TRUE(log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV-STEP5-3\tEseguito: " + tail[2] + "\t"));
  EXPECT_TRUE(
      log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV\tInizio - sNuovaVersSpecificheFedra = 67, "
                   "bSalvaVecchiaVers= True, bSilent= True\t"));
}

TEST(AggiornaTabFedra60inDbRV, StatementTextsOnAFilledTable) {
  LogCapture log;
  Fedra f(Tables{{"TABELLA_CSI", Lista("C1,\"DELL'UNO\"\n")}, {"TABELLA_CAT", Lista("K,CAT\n")}});
  std::shared_ptr<FakeState> state;
  auto apri =
      Fake(state, {
                      {"FROM ntrConfigurazioni", false, Rows({"cfg_valore"}, {{Value::Text("65")}})},
                      {"SELECT DISTINCT", false,
                       Rows({"fed_Tabella"}, {{Value::Text("CAT")}, {Value::Text("CSI")}, {Value::Text("O'K")}})},
                      {"SELECT * FROM TabFedra60", false, Rows({"fed_ID"}, {{Value::Integer(1)}})},
                  });
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "66", true, true, apri));
  const std::vector<std::string> expected = {
      "SELECT * FROM ntrConfigurazioni WHERE Cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'",
      "SELECT * FROM TabFedra60 ORDER BY fed_Tabella",
      "UPDATE TabFedra60  SET fed_Fedra60 = fed_Fedra65",
      "UPDATE TabFedra60  SET fed_Fedra65 = 0",
      "SELECT DISTINCT fed_Tabella FROM TabFedra60 ORDER BY fed_Tabella",
      "SELECT * FROM TabFedra60  WHERE fed_Codice = 'C1' AND  (fed_Tabella = 'CSI' OR fed_SupTabella = 'CSI')",
      "UPDATE TabFedra60  SET fed_Descrizione = 'DELL''UNO', fed_Fedra65 = 1  WHERE fed_Codice = 'C1' AND  "
      "(fed_Tabella = 'CSI' OR fed_SupTabella = 'CSI')",
      "SELECT * FROM TabFedra60  WHERE fed_Codice = 'K' AND  (fed_Tabella = 'CAT' OR fed_SupTabella = 'CAT')",
      "UPDATE TabFedra60  SET fed_Descrizione = 'CAT', fed_Fedra65 = 1  WHERE fed_Codice = 'K' AND  "
      "(fed_Tabella = 'CAT' OR fed_SupTabella = 'CAT')",
      "UPDATE TabFedra60  Set fed_SupTabella = 'ORG'  WHERE fed_Tabella = 'CAT' ",
      // CSI is new in 6.6 and already present: worked twice.
      "SELECT * FROM TabFedra60  WHERE fed_Codice = 'C1' AND  (fed_Tabella = 'CSI' OR fed_SupTabella = 'CSI')",
      "UPDATE TabFedra60  SET fed_Descrizione = 'DELL''UNO', fed_Fedra65 = 1  WHERE fed_Codice = 'C1' AND  "
      "(fed_Tabella = 'CSI' OR fed_SupTabella = 'CSI')",
      // A list code read from the table is a quoted value.
      "UPDATE TabFedra60  SET fed_Fedra65 = 1  WHERE fed_Tabella = 'O''K'",
      "UPDATE TabFedra60  Set fed_NroEnum = 42  WHERE fed_Tabella = 'ATT' AND fed_Codice = 'A27'",
      "UPDATE TabFedra60  Set fed_NroEnum = 21  WHERE fed_Tabella = 'TQP' AND fed_Codice = '21'",
      "UPDATE ntrConfigurazioni  SET cfg_Valore = '66' WHERE cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'",
  };
  EXPECT_EQ(state->statements, expected);
  EXPECT_TRUE(
      log.Contains("STEP3-3\tEseguito: UPDATE TabFedra60  Set fed_SupTabella = 'ORG'  WHERE fed_Tabella = 'CAT' \t"));
  EXPECT_TRUE(log.Contains("STEP5-2\tEseguito: " + expected[14] + "\t"));
  EXPECT_TRUE(log.Contains("STEP3:\ttabelle da aggiornare: 14 su 4\t"));
}

TEST(AggiornaTabFedra60inDbRV, RefusesAndChangesNothing) {
  struct Case {
    const char* name;
    std::string version;
    bool silent;
    bool opens;
    bool file;
    std::vector<Rule> rules;
    std::string logLine;  // part of a log line
    std::string box;      // start of the console text, "" when none
    size_t statements;
    bool result;
  };
  const std::vector<Case> cases = {
      {"no version", "", true, true, true, {}, "\tsNuovaVersSpecificheFedra non valorizzato. \t", "", 0, false},
      {"not silent",
       "67",
       false,
       true,
       true,
       {},
       "bSilent= False",
       "TelvaroDB: Saranno aggiornate le tabelle in TabFedra60 dalle tabelle del nuovo Fedra: 67\r\nConfermi",
       0,
       false},
      {"no database", "67", true, false, true, {}, "STEP1\tData base di Suite Ornavia non accessibile\t", "", 0, false},
      {"no file", "67", true, true, false, {}, "STEP1:\tDB con tabelle di Fedra inesistente: ", "", 1, false},
      // A stored 67.0 is the version 67: done, nothing else read.
      {"already loaded",
       "67",
       true,
       true,
       false,
       {{"FROM ntrConfigurazioni", false, Rows({"cfg_valore"}, {{Value::Text("67.0")}})}},
       "STEP1:\tAggiornamento di TabFedra60 già eseguito.\t",
       "",
       1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fedra f(c.file ? std::optional<Tables>(Access67()) : std::nullopt);
    std::shared_ptr<FakeState> state;
    ApriSessione apri = c.opens
                            ? Fake(state, c.rules)
                            : ApriSessione([](const steps::StepContext&) { return std::unique_ptr<db::DbSession>(); });
    EXPECT_EQ(AggiornaTabFedra60inDbRV(f.ctx, c.version, true, c.silent, apri), c.result);
    EXPECT_TRUE(log.Contains(c.logLine));
    EXPECT_EQ(f.err.str().rfind(c.box, 0), 0u) << f.err.str();
    if (c.box.empty()) {
      EXPECT_EQ(f.err.str(), "");
    }
    EXPECT_EQ(state ? state->statements.size() : 0u, c.statements);
  }
}

TEST(TabFedra60Caricata, CountsTheListAndItsChildren) {
  struct Case {
    std::optional<db::DbRecordset> count;  // nullopt: the count fails
    bool expected;
  };
  const std::vector<Case> cases = {
      {Rows({"nConta"}, {{Value::Integer(0)}}), false},
      {Rows({"nConta"}, {{Value::Integer(2)}}), true},
      {std::nullopt, true},
  };
  for (const auto& c : cases) {
    for (bool sette : {true, false}) {
      LogCapture log;
      FakeStep fake;
      auto& [state, s, ctx] = fake;
      state->rules.push_back({"Count(0)", !c.count.has_value(), c.count});
      EXPECT_EQ(sette ? TabFedra60CaricataInRV40SP7(ctx) : TabFedra69CaricataInRV53(ctx), c.expected);
      const std::string lista = sette ? "CSI" : "TER";
      const std::string name = sette ? "TabFedra60CaricataInRV40SP7" : "TabFedra69CaricataInRV53";
      EXPECT_EQ(state->statements,
                std::vector<std::string>{"SELECT Count(0) nConta FROM TabFedra60 WHERE (fed_Tabella = '" + lista +
                                         "') OR (fed_SupTabella = '" + lista + "')"});
      EXPECT_TRUE(log.Contains("\tTelvaroDB\t" + name + " - Inizio\t"));
      EXPECT_TRUE(log.Contains("\tTelvaroDB\t" + name + " - Fine\t"));
    }
  }
}

TEST(AggiornaTabellaTabFedra60, ReloadsFromTheShippedFileOnceOnTheDemoOffice) {
  TempDir dir;
  std::string skip;
  EmbeddedDatabase(dir / "probe.db", "", skip);
  SKIP_IF(skip);
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(demo::InitDemo(dir / "demo", 0, out, error)) << error;
  const std::string file = dir / "demo/db/Ornavia.db";
  sys::Settings settings;
  settings.Set(sys::kKeyOrnavia, "PathDati", dir / "demo/Dati");
  std::ostringstream err;
  std::istringstream in;
  sys::Console console(err, false, in, false);
  steps::StepContext ctx;
  ctx.settings = &settings;
  ctx.console = &console;
  ctx.practiceRequest.kind = db::BackendKind::Embedded;
  ctx.practiceRequest.file = file;

  LogCapture log;
  auto s = OpenEmbedded(file, skip);
  ctx.session = s.get();
  ASSERT_EQ(Select(*s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CSI'"), std::vector<std::string>{"0"});
  AggiornaTabellaTabFedra60(ctx);
  // CSI came with 6.6, the new 6.7 lists after it; the enumeration values
  // of 6.7 are set and the card list written.
  EXPECT_NE(Select(*s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CSI'"), std::vector<std::string>{"0"});
  EXPECT_NE(Select(*s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CSC' AND fed_Fedra65 = 1"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Select(*s, "SELECT fed_Codice, fed_NroEnum FROM TabFedra60 WHERE fed_Tabella = 'CCC' ORDER BY fed_Codice"),
            (std::vector<std::string>{"C|3", "M|4", "R|1", "S|2"}));
  EXPECT_EQ(Select(*s, "SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'"),
            std::vector<std::string>{"67"});
  EXPECT_EQ(
      Select(*s,
             "SELECT cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE "
             "'SCHEDA_CAMPO_SELEZ_%' ORDER BY cfg_CodConfig"),
      (std::vector<std::string>{"SCHEDA_CAMPO_SELEZ_2_1|67", "SCHEDA_CAMPO_SELEZ_2_2|66", "SCHEDA_CAMPO_SELEZ_2_3|65",
                                "SCHEDA_CAMPO_SELEZ_2_4|60", "SCHEDA_CAMPO_SELEZ_2_5|59"}));
  EXPECT_TRUE(log.Contains("Inizio - sNuovaVersSpecificheFedra = 66"));
  EXPECT_EQ(log.Errors(), 0);

  // Loaded: the second run reloads nothing and changes nothing.
  s.reset();
  const std::string before = demo::CanonicalDump(file);
  s = OpenEmbedded(file, skip);
  ctx.session = s.get();
  AggiornaTabellaTabFedra60(ctx);
  s.reset();
  EXPECT_EQ(demo::CanonicalDump(file), before);
}

// ---- Fixed loaders ----

const char* kSemi =
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('TabFedra60', 100)\r\n"
    "INSERT INTO TabFedra60 (fed_ID,fed_Tabella,fed_SupTabella,fed_Codice,fed_Descrizione,fed_NroEnum,fed_Fedra60,"
    "fed_Fedra65,fed_Fedra69) VALUES "
    "(1,'CUR',NULL,'T8A','FIRENZE',0,1,1,1),"
    "(2,'CUR',NULL,'T8A','FIRENZE 2',0,1,1,1),"
    "(3,'ALB',NULL,'EN','ELENCO NAZIONALE',0,1,1,0),"
    "(4,'ALB',NULL,'MI','MEDIATORI',0,1,1,0),"
    "(5,'ALB',NULL,'OM','ORDINE DEI MEDICI',0,1,0,0),"
    "(6,'CPS',NULL,'ALT','ALTRO',0,1,1,1),"
    "(7,'CAM','ORG','RAZ','RAPPRESENTANTE AZIONISTI',0,1,1,1),"
    "(8,'CUR',NULL,'T5T','PADOVA 1',0,1,1,1),"
    "(9,'CUR',NULL,'T5U','PADOVA 2',0,1,1,1),"
    "(10,'CUR',NULL,'T6K','VICENZA 1',0,1,1,1),"
    "(11,'CUR',NULL,'T6L','VICENZA 2',0,1,1,1),"
    "(12,'CUR',NULL,'T6K','VICENZA',0,1,1,1),"
    "(13,'CAM','ORG','COG','CONDIRETTORE GENERALE',0,1,1,1),"
    "(14,'ORG',NULL,'COG','CONDIRETTORE GENERALE',0,1,1,1),"
    "(15,'STA',NULL,'MAC','MACEDONIA',0,1,1,1),"
    "(16,'CAM','ORG','ESP','ESPERTO',0,1,1,1),"
    "(17,'ALB',NULL,'CM','COMMERCIO',0,1,1,0),"
    "(18,'ALB',NULL,'CN','CONSULENTI DEL LAVORO',0,1,1,0),"
    "(19,'ALB',NULL,'AL','ALBO ARTIGIANI',0,1,1,0),"
    "(20,'CUR',NULL,'TXU','LICATA',0,1,1,0),"
    "(21,'CUR',NULL,'TJ1','CIVITAVECCHIA',0,1,1,0),"
    "(22,'STA',NULL,'NL','OLANDA',0,1,1,0),"
    "(23,'STA',NULL,'RCB','CONGO',0,1,1,0),"
    "(24,'SUI',NULL,'034','SEZIONE SPECIALE - IMPRESA AGRICOLA',0,1,1,0),"
    "(25,'BOL',NULL,'C','BOLLO CARTACEO',0,1,1,0)";

TEST(FedraFixedLoaders, ApplyTheirCodesOnceOnTheEngine) {
  struct Case {
    const char* name;
    std::function<bool(steps::StepContext&)> loader;
    std::string query;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Only the office with the description is recoded.
      {"683",
       AggiornaTabellaFedra683,
       "SELECT fed_ID, fed_Codice FROM TabFedra60 WHERE fed_ID < 3 ORDER BY fed_ID",
       {"1|TZM", "2|T8A"}},
      {"671",
       AggiornaTabFedra60Vers671,
       "SELECT fed_Codice, fed_Fedra65 FROM TabFedra60 WHERE fed_Tabella = 'ALB' AND fed_ID < 17 ORDER BY fed_Codice",
       {"EN|0", "MI|0", "OM|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fedra f(std::nullopt);
    f.Engine(kSemi);
    SKIP_IF(f.skip);
    EXPECT_TRUE(c.loader(f.ctx));
    EXPECT_EQ(Select(*f.s, c.query), c.expected);
    EXPECT_EQ(log.Errors(), 0);
    const std::string before = f.Dump();
    EXPECT_TRUE(c.loader(f.ctx));
    EXPECT_EQ(f.Dump(), before);
  }
}

TEST(FedraFixedLoaders, UpdatesAreFreeAndTheTextsExact) {
  struct Case {
    const char* name;
    std::function<bool(steps::StepContext&)> loader;
    std::string failing;
    std::vector<std::string> statements;
  };
  const std::vector<Case> cases = {
      {"671 goes on past a failure",
       AggiornaTabFedra60Vers671,
       "'MI'",
       {"UPDATE TabFedra60 Set fed_Fedra65 = 0 WHERE fed_Tabella = 'ALB' AND fed_Codice = 'EN'",
        "UPDATE TabFedra60 Set fed_Fedra65 = 0 WHERE fed_Tabella = 'ALB' AND fed_Codice = 'MI'",
        "UPDATE TabFedra60 Set fed_Fedra65 = 1 WHERE fed_Tabella = 'ALB' AND fed_Codice = 'OM'"}},
      {"683 answers true on a failure",
       AggiornaTabellaFedra683,
       "TZM",
       {"UPDATE TabFedra60  SET  fed_codice='TZM'  where fed_tabella='CUR' and fed_codice='T8A'  AND "
        "fed_Descrizione ='FIRENZE' "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_TRUE(c.loader(ctx));
    EXPECT_EQ(state->statements, c.statements);
  }
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  AggiornaTabFedra60Vers671(ctx);
  EXPECT_TRUE(log.Contains("\t==> record di TabFedra60 aggiornati per la tabella ALB\t"));
}

TEST(FedraIdioms, WithdrawalsAndRenamesQuoteTheirTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {RitiroFedra65("CUR", "TXU", "LICATA"),
       "UPDATE TabFedra60 SET fed_Fedra60=1,fed_Fedra65=0 WHERE fed_Tabella='CUR' AND fed_SupTabella is null AND "
       "fed_Codice='TXU' and fed_Descrizione='LICATA'"},
      {RitiroFedra65("ALB", "CM"),
       "UPDATE TabFedra60 SET fed_Fedra60=1,fed_Fedra65=0 WHERE fed_Tabella='ALB' AND fed_SupTabella is null AND "
       "fed_Codice='CM'"},
      {RitiroFedra69("CUR", "T5T", "SANT'ANGELO DEI LOMBARDI"),
       "UPDATE TabFedra60 SET fed_Fedra69 = 0 WHERE fed_Tabella = 'CUR' AND fed_Codice = 'T5T' AND fed_Descrizione = "
       "'SANT''ANGELO DEI LOMBARDI'"},
      {RitiroFedra69("CAM", "COG"),
       "UPDATE TabFedra60 SET fed_Fedra69 = 0 WHERE fed_Tabella = 'CAM' AND fed_Codice = 'COG'"},
      {RinominaFedra("STA", "MAC", "MACEDONIA DEL NORD"),
       "UPDATE TabFedra60 SET fed_Descrizione = 'MACEDONIA DEL NORD' Where  fed_Tabella = 'STA' AND fed_Codice = "
       "'MAC'  "},
      {RinominaFedra("STA", "X'Y", "D'ITALIA"),
       "UPDATE TabFedra60 SET fed_Descrizione = 'D''ITALIA' Where  fed_Tabella = 'STA' AND fed_Codice = 'X''Y'  "},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(FedraLoadersWithoutTheirLists, WriteNothingReportOneErrorAndAnswerFalse) {
  struct Case {
    std::string name;
    std::function<bool(steps::StepContext&)> loader;
  };
  const std::vector<Case> cases = {
      {"AggiornaDB_65_TabFedra", AggiornaDB_65_TabFedra},
      {"AggiornaTabelleFedra_65_SP5", AggiornaTabelleFedra_65_SP5},
      {"AggiornaDB_RV_50_Fedra672", AggiornaDB_RV_50_Fedra672},
      {"AggiornaDB_RV_50_Fedra68", AggiornaDB_RV_50_Fedra68},
      {"AggiornaTabellaFedra692", AggiornaTabellaFedra692},
      {"AggiornaTabellaFedra694", AggiornaTabellaFedra694},
      {"AggiornaTabellaFedra694_04", AggiornaTabellaFedra694_04},
      {"AggiornaTabellaFedra695", AggiornaTabellaFedra695},
      {"AggiornaTabellaFedra695_27042021", AggiornaTabellaFedra695_27042021},
      {"AggiornaTabellaFedra696", AggiornaTabellaFedra696},
      {"AggiornaTabellaFedra697_02", AggiornaTabellaFedra697_02},
      {"AggiornaTabellaFedra698", AggiornaTabellaFedra698},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fedra f(std::nullopt);
    f.Engine(kSemi);
    SKIP_IF(f.skip);
    // tabFedra holds a row so that the rewrite of its rows would find work.
    ASSERT_TRUE(f.s->Execute("INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_Descrizione) VALUES "
                             "(2961, 'TSF', '1', 'X')"));
    const std::string before = f.Dump();
    LogCapture log;
    sys::TakeNotBuilt();
    EXPECT_FALSE(c.loader(f.ctx));
    EXPECT_EQ(f.Dump(), before);
    // The ladder is told, so the rung that needs the list stays unwritten.
    const auto missing = sys::TakeNotBuilt();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind(c.name + ": reference data not supplied", 0), 0u) << missing[0];
    ASSERT_EQ(log.Errors(), 1);
    bool named = false;
    for (const auto& line : log.Lines())
      named = named || line.find("\tMainModule->" + c.name + "\t1001 (" + c.name +
                                 ": reference data not supplied (official FEDRA ") != std::string::npos;
    EXPECT_TRUE(named) << log.Lines().back();
  }
}

// The 6.9 flags come before the missing TEC and TER inserts; the act facts
// are withdrawn only after a successful copy on a table that has rows.
TEST(AggiornaTabellaFedra69, FlagsTheGenerationThenStopsAtItsMissingLists) {
  const std::vector<std::string> ritiri = {
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='100' ",
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='101' ",
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='102' ",
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='103' "};
  struct Case {
    const char* name;
    bool rows;
    bool copyFails;
    int errors;
    bool withdrawn;
  } cases[] = {
      {"rows", true, false, 1, true},
      {"empty table", false, false, 1, false},
      {"failed copy", true, true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    s->SetErrorReporter(sys::ReportDataAccessError);
    if (c.rows)
      state->rules.push_back({"ORDER BY fed_Tabella", false, Rows({"fed_ID"}, {{Value::Integer(1)}})});
    if (c.copyFails) state->rules.push_back({"fed_Fedra69 = fed_Fedra65", true, std::nullopt});
    steps::StepContext ctx;
    ctx.session = s.get();
    EXPECT_FALSE(AggiornaTabellaFedra69(ctx));
    std::vector<std::string> expected = {"SELECT * FROM TabFedra60 ORDER BY fed_Tabella"};
    if (c.rows) expected.push_back("UPDATE TabFedra60  SET fed_Fedra69 = fed_Fedra65");
    if (c.withdrawn) expected.insert(expected.end(), ritiri.begin(), ritiri.end());
    EXPECT_EQ(state->statements, expected);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"AggiornaTabellaFedra69 - entrata"});
    EXPECT_EQ(log.Errors(), c.errors);
    EXPECT_TRUE(
        log.Contains("AggiornaTabellaFedra69: reference data not supplied (official FEDRA 6.9 lists TEC, TER)"));
  }
}

}  // namespace
}  // namespace refdata
