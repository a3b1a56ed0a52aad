// The FEDRA code table: the guarded insert and the other idioms, the
// synchronisation with the FEDRA Access file, the presence tests, the reload
// driver, and the fixed loaders, on their own statements and on release data.
#include "refdata/Fedra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <regex>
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

// A list of the Access file is written as text: a line of column types, a header line, then
// comma-separated rows that bring their own line breaks. Descriptions with an apostrophe are put
// in double quotes. An empty argument gives a list that exists but has no rows.
std::string Lista(const std::string& rows) { return "#types: TEXT(10),TEXT(255)\nCODICE,DESCRIZIONE\n" + rows; }

// The lists FEDRA 6.7 delivers for the practice rows of Engine(): the four new
// ones and those the rows hold.
Tables Access67() {
  // Tests below reach into this order: index 0 is CPS, index 2 is CSC and the last entry is ORG.
  // ALB leaves out OM, which the practice rows hold, and CAM leaves out PRE, which only ORG
  // delivers, so that dropped codes and child rows are both covered.
  return {{"TABELLA_CPS", Lista("ALT,ALTRO\n")},
          {"TABELLA_CPC", Lista("P1,PRIMO\n")},
          {"TABELLA_CSC", Lista("S1,SEZIONE\n")},
          {"TABELLA_SUI", Lista("050,\"SOCIETA' TRA PROFESSIONISTI\"\n")},
          {"TABELLA_ALB", Lista("EN,ELENCO NAZIONALE AGGIORNATO\nAP,\"ALBO DEGLI AGENTI D'AFFARI\"\n")},
          {"TABELLA_CAM", Lista("AMM,AMMINISTRATORE UNICO\nRAZ,RAPPRESENTANTE COMUNE\n")},
          {"TABELLA_CAT", Lista("X1,CATEGORIA\n")},
          {"TABELLA_ORG", Lista("AMM,AMMINISTRATORE UNICO\nPRE,PRESIDENTE DEL CONSIGLIO\n")}};
}

// The counter at 100 makes 101 the first new key, well clear of rows 1 to 8. The flags differ on
// purpose: EN is current only, OM belongs only to the previous generation, and Q1 is in a list
// that FEDRA does not deliver.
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

// The two flags close each row, so "1|0" at the end reads as in the previous generation but not in
// the current one.
const char* kTabella =
    "SELECT fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, fed_Fedra65 FROM TabFedra60 "
    "ORDER BY fed_Tabella, fed_Codice";
// There is no WHERE, so a test that expects one row also proves that no other setting was written.
const char* kVersione = "SELECT cfg_IDRiferimento, cfg_CodConfig, cfg_Valore FROM ntrConfigurazioni";

// Holds what a loader needs: a data directory with the Access file, settings, a console on string
// streams and, after Engine(), a database. Members are destroyed in reverse order, so the session
// closes before dir goes. The context points at other members of the same object, so a Fedra must
// not be copied or moved.
struct Fedra {
  TempDir dir;
  sys::Settings settings;
  std::ostringstream err;
  std::istringstream in;
  // The console is bound to err and in, so both have to be declared above it.
  sys::Console console{err, false, in, false};
  steps::StepContext ctx;
  std::unique_ptr<db::DbSession> s;
  std::string skip;

  // No value leaves the Access file out altogether, while an empty Tables writes a file without
  // lists. The synchronisation treats the two differently: it refuses the first and can work with
  // the second.
  explicit Fedra(const std::optional<Tables>& access = Access67()) {
    fs::create_directories(dir / "Temp");
    if (access) WriteAccess(dir / "Temp/TelvaroDB.mdb", *access);
    // PathDati as the suite's settings hold it, with the suite's backslashes.
    settings.Set(sys::kKeyOrnavia, "PathDati", dir.Path());
    ctx.settings = &settings;
    ctx.console = &console;
    ctx.release = &DemoRelease();
  }
  // The practice database on the engine; the synchronisation opens its own
  // session on the same file.
  void Engine(const std::string& rows = kRighe) {
    // On failure s stays null and skip holds the reason, and the context is not given a session.
    // Callers therefore put SKIP_IF directly after Engine().
    s = EmbeddedDatabase(dir / "p.db", SchemaFile("practice"), skip);
    if (!s) return;
    if (!rows.empty()) {
      // ASSERT_TRUE returns only from this function, which is why it is void; the calling test is
      // marked as failed but goes on.
      ASSERT_TRUE(s->Execute(rows)) << s->LastError().Text();
    }
    ctx.session = s.get();
    // The request names the same file as s, so code that opens its own session works on the rows
    // the test can read.
    ctx.practiceRequest.kind = db::BackendKind::Embedded;
    ctx.practiceRequest.file = dir / "p.db";
  }
  std::string Dump() {
    // The session is closed before the file is read for the dump and a new one is opened
    // afterwards. The context has to be pointed at the new session, because its old pointer would
    // refer to a destroyed object.
    s.reset();
    std::string d = demo::CanonicalDump(dir / "p.db");
    s = OpenEmbedded(dir / "p.db", skip);
    ctx.session = s.get();
    return d;
  }
};

// A synchronisation whose own session is a FakeBackend.
ApriSessione Fake(std::shared_ptr<FakeState>& state, std::vector<Rule> rules = {}) {
  // The rules are copied into the opener, but state is held by reference, so the caller's variable
  // must outlive it. The variable stays null until the opener is called, which tests use to see
  // that no session was asked for.
  return [&state, rules](const steps::StepContext&) {
    auto s = FakeSession(state);
    // FakeSession creates the state, so the rules can be set only after it.
    state->rules = rules;
    return s;
  };
}

// Three forms are compared as exact text. The long form adds fed_Fedra69 and ends in the flags
// 0,0,1; the short form has no such column and ends in 0,1. A parent list without a value becomes
// NULL, while an empty one becomes ''.
TEST(InserimentoFedra, WritesTheGuardedBatchOfEachForm) {
  const std::string cols =
      "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
      "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]";
  // The key is taken inside the guarded block, so a row that already exists does not use up a
  // number of the counter.
  const std::string head = "BEGIN \r\n   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n";
  struct Case {
    RigaFedra riga;
    FormaFedra forma;
    // When set, the guard also asks for a NULL parent list. A row with the same list and code
    // under a parent then does not stop the insert.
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
  // Blanks and line breaks count as well, including the two blanks before "AND fed_Codice".
  for (const auto& c : cases) EXPECT_EQ(InserimentoFedra(c.riga, c.forma, c.guardiaNull), c.expected);
}

// The source lists are those a version takes from the Access file, and the new lists are those it
// adds to the table. Version 68 has no source lists, so it takes the route on which no list is
// read.
TEST(InserimentoFedra, ListsOfEachVersion) {
  EXPECT_EQ(ListeSorgenteFedra("66").size(), 14u);
  EXPECT_EQ(ListeSorgenteFedra("67").size(), 15u);
  EXPECT_TRUE(ListeSorgenteFedra("68").empty());
  EXPECT_EQ(ListeNuoveFedra("67"), (std::vector<std::string>{"CPS", "CPC", "CSC", "SUI"}));
  EXPECT_EQ(ListeNuoveFedra("66"), std::vector<std::string>{"CSI"});
  // A list code with a leading underscore does not get a second one in the name of its Access
  // table.
  EXPECT_EQ(TabellaAccessFedra("_MB"), "TABELLA_MB");
  EXPECT_EQ(TabellaAccessFedra("ALB"), "TABELLA_ALB");
}

// The flags move by one generation: fed_Fedra60 takes the old fed_Fedra65, which is cleared and
// then set again for the codes delivered. EN goes from 0|1 to 1|1, PRE from 0|0 to 0|1, and OM
// from 1|0 to 0|0 because the new file no longer has it.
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
  // The first new key follows the counter, 100 plus 1; rows 1 to 8 are the ones the test put in.
  EXPECT_EQ(Select(*f.s, "SELECT MIN(fed_ID) FROM TabFedra60 WHERE fed_ID > 8"), std::vector<std::string>{"101"});
  EXPECT_EQ(Select(*f.s, kVersione), std::vector<std::string>{"0|CUR_VERSIONE_TABFEDRA60|67"});
  // The 15 are the source lists of 6.7. The 9 are the five lists found in the table (ALB, CAM,
  // CAT, ORG, XYZ) plus the four new in this version.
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
  // A version already recorded counts as success, so the call answers true without doing the work
  // again.
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true));
  EXPECT_TRUE(log.Contains("Aggiornamento di TabFedra60 già eseguito."));
  EXPECT_EQ(f.Dump(), before);
}

// A synchronisation that cannot complete changes nothing: a source list
// empty or missing in the file is found before the flags are touched, and a
// version that cannot be recorded undoes the lists worked. The next call
// starts over, and the previous generation's flags are never lost.
TEST(AggiornaTabFedra60inDbRV, AStoppedSynchronisationChangesNothing) {
  // Each case spoils one thing. The function file edits the lists before the Access file is
  // written, and refuse, if set, is the condition of a table constraint.
  struct Case {
    const char* name;
    std::function<void(Tables&)> file;
    const char* refuse;  // a check that refuses the version record
    const char* logged;
  };
  // Index 2 is CSC and the last entry is ORG. In the last case the lists are intact and the
  // constraint rejects only the version row, so the failure comes after nine lists have been
  // worked and the rollback has something to undo.
  const std::vector<Case> cases = {
      {"empty list", [](Tables& t) { t[2].second = Lista(""); }, nullptr,
       "STEP3:\tnessun record trovato per la tabella : CSC\t"},
      {"missing list", [](Tables& t) { t.erase(t.begin() + 2); }, nullptr,
       "STEP3:\tnessun record trovato per la tabella : CSC\t"},
      {"last list missing", [](Tables& t) { t.pop_back(); }, nullptr, "nessun record trovato per la tabella"},
      {"version not recorded", [](Tables&) {}, "cfg_CodConfig <> 'CUR_VERSIONE_TABFEDRA60'",
       "Aggiornate 9 tabelle in TabFedra60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tables access = Access67();
    c.file(access);
    LogCapture log;
    Fedra f(access);
    f.Engine();
    SKIP_IF(f.skip);
    // The constraint is added before the first dump, so both dumps are taken with it in place.
    if (c.refuse)
      ASSERT_TRUE(f.s->Execute(std::string("ALTER TABLE ntrConfigurazioni ADD CONSTRAINT CK_Versione CHECK (") +
                               c.refuse + ")"));
    const std::string before = f.Dump();
    EXPECT_FALSE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true));
    // The whole database is compared and not just the flags, so a used counter value or a leftover
    // setting would show as well.
    EXPECT_EQ(f.Dump(), before);
    EXPECT_TRUE(log.Contains(c.logged));
  }
}


// The key's absence and presence are both run, because the version is then written by an INSERT or
// by an UPDATE.
TEST(AggiornaTabFedra60inDbRV, AVersionWithoutSourceListsSetsEveryListCurrentAndRecordsIt) {
  for (bool keyExists : {false, true}) {
    SCOPED_TRACE(keyExists ? "key present" : "key absent");
    LogCapture log;
    // An empty Tables still writes the Access file. Without the file the call would be refused,
    // even though this version reads no list from it.
    Fedra f(Tables{});
    f.Engine();
    SKIP_IF(f.skip);
    if (keyExists) {
      ASSERT_TRUE(f.s->Execute("INSERT INTO ntrConfigurazioni VALUES (0,0,0,'CUR_VERSIONE_TABFEDRA60','66')"));
    }
    // The third argument is bSalvaVecchiaVers, false here, so fed_Fedra65 is not copied into
    // fed_Fedra60.
    EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "68", false, true));
    // All eight rows become current, OM among them, which was not current before; the second count
    // shows that no row was added.
    EXPECT_EQ(Select(*f.s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Fedra65 = 1"), std::vector<std::string>{"8"});
    EXPECT_EQ(Select(*f.s, "SELECT COUNT(*) FROM TabFedra60"), std::vector<std::string>{"8"});
    // Without bSalvaVecchiaVers the previous generation's flags stay.
    EXPECT_EQ(Select(*f.s, "SELECT fed_Fedra60 FROM TabFedra60 WHERE fed_ID = 2"), std::vector<std::string>{"1"});
    EXPECT_EQ(Select(*f.s, kVersione), std::vector<std::string>{"0|CUR_VERSIONE_TABFEDRA60|68"});
    EXPECT_TRUE(log.Contains(keyExists ? "Aggiornato in ntrConfigurazioni CUR_VERSIONE_TABFEDRA60 = 68"
                                       : "inserito in ntrConfigurazioni CUR_VERSIONE_TABFEDRA60 = 68"));
  }
}

// The fake session has no rules, so its queries find nothing: no version is stored, the table is
// empty and no code is known. This leads to the insert branch for the codes and for the version.
TEST(AggiornaTabFedra60inDbRV, StatementTextsOnAnEmptyTable) {
  // With no codes the flags are not reset and only the lists new in the
  // version are worked. Codes and descriptions from the file are quoted.
  LogCapture log;
  Tables access = Access67();
  // Both the code and the description carry an apostrophe, so the doubling is checked in the
  // search and in the insert.
  access[0].second = Lista("A'1,DELL'ALTRO\n");
  Fedra f(access);
  std::shared_ptr<FakeState> state;
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "67", true, true, Fake(state)));
  const std::vector<std::string> expected = {
      "SELECT * FROM ntrConfigurazioni WHERE Cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'",
      "SELECT DISTINCT fed_Tabella FROM TabFedra60 ORDER BY fed_Tabella",
      "BEGIN TRANSACTION",
      "SELECT * FROM TabFedra60 ORDER BY fed_Tabella",
      "SELECT * FROM TabFedra60  WHERE fed_Codice = 'A''1' AND  (fed_Tabella = 'CPS' OR fed_SupTabella = 'CPS')",
      "BEGIN \r\n   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n   INSERT INTO TabFedra60 "
      "([fed_ID],[fed_Tabella],"
      "[fed_SupTabella],[fed_Codice],[fed_Descrizione],[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],"
      "[fed_Fedra65]) \r\n   VALUES \r\n   (@id, 'CPS', null, 'A''1', 'DELL''ALTRO', 0, null, null, 0, 1) \r\nEND\r\n",
  };
  // 20 statements: 4 to open, a search and an insert for the single row of each of the 4 new
  // lists, 6 enumeration updates, the version and the commit.
  ASSERT_EQ(state->statements.size(), 4u + 4 * 2 + 6 + 1 + 1);
  EXPECT_EQ(std::vector<std::string>(state->statements.begin(), state->statements.begin() + 6), expected);
  // Statement 6 is the first one after CPS is finished, which shows that the new lists follow one
  // another in their own order, CPS and then CPC.
  EXPECT_EQ(state->statements[6],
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
      "COMMIT TRANSACTION",
  };
  // The last eight are the six enumeration updates, the version and the commit. The version is
  // written inside the transaction, so the lists and the number that says they are loaded take
  // effect together.
  EXPECT_EQ(std::vector<std::string>(state->statements.end() - 8, state->statements.end()), tail);
  EXPECT_TRUE(log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV-STEP5-3\tEseguito: " + tail[2] + "\t"));
  EXPECT_TRUE(
      log.Contains("\tmodPraticheCamerali->AggiornaTabFedra60inDbRV\tInizio - sNuovaVersSpecificheFedra = 67, "
                   "bSalvaVecchiaVers= True, bSilent= True\t"));
}

// Here the queries do find rows, so the flags are moved and the update branch is taken for the
// codes.
TEST(AggiornaTabFedra60inDbRV, StatementTextsOnAFilledTable) {
  LogCapture log;
  // Two lists are enough, although version 66 has 14 source lists, because only those that also
  // occur in the table or are new are looked up in the file.
  Fedra f(Tables{{"TABELLA_CSI", Lista("C1,\"DELL'UNO\"\n")}, {"TABELLA_CAT", Lista("K,CAT\n")}});
  std::shared_ptr<FakeState> state;
  // The stored 65 differs from the requested 66, so the work goes on. The last rule returns a row
  // for any code searched, which makes each one an update.
  auto apri =
      Fake(state, {
                      {"FROM ntrConfigurazioni", false, Rows({"cfg_valore"}, {{Value::Text("65")}})},
                      {"SELECT DISTINCT", false,
                       Rows({"fed_Tabella"}, {{Value::Text("CAT")}, {Value::Text("CSI")}, {Value::Text("O'K")}})},
                      {"SELECT * FROM TabFedra60", false, Rows({"fed_ID"}, {{Value::Integer(1)}})},
                  });
  EXPECT_TRUE(AggiornaTabFedra60inDbRV(f.ctx, "66", true, true, apri));
  // The order matters in two places. fed_Fedra65 is copied before it is set to 0, or the previous
  // generation would be lost, and both come before the lists, whose updates set the flag to 1
  // again.
  const std::vector<std::string> expected = {
      "SELECT * FROM ntrConfigurazioni WHERE Cfg_CodConfig = 'CUR_VERSIONE_TABFEDRA60'",
      // The work list first, so that its source lists are checked in the
      // file before anything changes; then one transaction.
      "SELECT DISTINCT fed_Tabella FROM TabFedra60 ORDER BY fed_Tabella",
      "BEGIN TRANSACTION",
      "SELECT * FROM TabFedra60 ORDER BY fed_Tabella",
      "UPDATE TabFedra60  SET fed_Fedra60 = fed_Fedra65",
      "UPDATE TabFedra60  SET fed_Fedra65 = 0",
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
      "COMMIT TRANSACTION",
  };
  // The full list is compared, so an added, dropped or moved statement fails the test.
  EXPECT_EQ(state->statements, expected);
  EXPECT_TRUE(
      log.Contains("STEP3-3\tEseguito: UPDATE TabFedra60  Set fed_SupTabella = 'ORG'  WHERE fed_Tabella = 'CAT' \t"));
  // Entry 15 is the TQP update, the second of the two enumeration updates of this version.
  EXPECT_TRUE(log.Contains("STEP5-2\tEseguito: " + expected[15] + "\t"));

  // The 4 are the three lists of the table, CAT, CSI and O'K, plus CSI once more as the list new
  // in 6.6.
  EXPECT_TRUE(log.Contains("STEP3:\ttabelle da aggiornare: 14 su 4\t"));
}

// The counts of statements show how far each call gets: none before the version argument and the
// question are settled, then one that reads the stored version, and only after that the look at
// the file.
TEST(AggiornaTabFedra60inDbRV, RefusesAndChangesNothing) {
  // The flags opens and file say whether a session can be had and whether the Access file exists;
  // rules are the answers of the fake session.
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
  // "already loaded" runs without the Access file and still answers true, since the stored version
  // is read first. "not silent" ends at the question, because the fixture's console has an empty
  // input and so gets no confirmation.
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
    // rfind with position 0 tests whether the text starts with box. An empty box passes for any
    // text, so the next check asks for an empty console in that case.
    EXPECT_EQ(f.err.str().rfind(c.box, 0), 0u) << f.err.str();
    if (c.box.empty()) {
      EXPECT_EQ(f.err.str(), "");
    }
    // state is null when the session was never opened, which counts as no statements.
    EXPECT_EQ(state ? state->statements.size() : 0u, c.statements);
  }
}

// A count of 0 means not loaded and 2 means loaded. A count that fails also reads as loaded, so an
// error on this query does not start a reload.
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
    // The same three answers are run through both functions, which differ in the list they count,
    // CSI or TER, and in the name they log.
    for (bool sette : {true, false}) {
      LogCapture log;
      FakeStep fake;
      auto& [state, s, ctx] = fake;
      // The second field makes the statement fail, so a case without a recordset turns into an
      // error and not into an empty result.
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

// Runs the reload driver from start to end on a demo office, with the Access data that comes with
// it. It needs a real engine, because the driver opens sessions of its own on the database file.
TEST(AggiornaTabellaTabFedra60, ReloadsFromTheShippedFileOnceOnTheDemoOffice) {
  TempDir dir;
  std::string skip;
  // The engine is tried on an empty database first, so a machine without it skips the test before
  // the demo is built and does not report a failure.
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
  // Names the file that ctx.session uses as well, so the sessions opened for the synchronisation
  // and for the card list reach the same data.
  ctx.practiceRequest.kind = db::BackendKind::Embedded;
  ctx.practiceRequest.file = file;

  LogCapture log;
  auto s = OpenEmbedded(file, skip);
  ctx.session = s.get();
  // Confirms the starting point: with CSI rows already present the driver would see the table as
  // loaded, and the checks below would prove nothing.
  ASSERT_EQ(Select(*s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CSI'"), std::vector<std::string>{"0"});
  // One call loads two versions in turn. The log below shows the start with 66, and the recorded
  // version at the end is 67.
  AggiornaTabellaTabFedra60(ctx);
  // CSI came with 6.6, the new 6.7 lists after it; the enumeration values
  // of 6.7 are set and the card list written.
  EXPECT_NE(Select(*s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CSI'"), std::vector<std::string>{"0"});
  EXPECT_NE(Select(*s, "SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'CSC' AND fed_Fedra65 = 1"),
            std::vector<std::string>{"0"});
  // These are the four CCC enumeration updates that 6.7 sends, seen here as their effect on the
  // rows.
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
  // The session was closed just above, so the dump reads the file with no connection of this test
  // open on it; the second dump is taken the same way.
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

// Each loader runs twice on a real database: the first run is checked by a query, the second by a
// dump that must be unchanged.
TEST(FedraFixedLoaders, ApplyTheirCodesOnceOnTheEngine) {
  struct Case {
    const char* name;
    std::function<bool(steps::StepContext&)> loader;
    std::string query;
    std::vector<std::string> expected;
  };
  // Rows 1 and 2 share the code T8A, and only the one described as FIRENZE becomes TZM. For 671
  // the flag goes from 1 to 0 for EN and MI and from 0 to 1 for OM. The limit at 17 keeps the
  // other ALB rows, 17 to 19, out of the result.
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
    // These loaders do not read the Access file, so none is written.
    Fedra f(std::nullopt);
    f.Engine(kSemi);
    SKIP_IF(f.skip);
    EXPECT_TRUE(c.loader(f.ctx));
    EXPECT_EQ(Select(*f.s, c.query), c.expected);
    EXPECT_EQ(log.Errors(), 0);
    const std::string before = f.Dump();
    // The second run of 683 finds no T8A with that description any more, and 671 sets flags to the
    // values they already have, so true is expected again.
    EXPECT_TRUE(c.loader(f.ctx));
    EXPECT_EQ(f.Dump(), before);
  }
}

// In these two loaders a failed update neither stops the work nor changes the answer.
TEST(FedraFixedLoaders, UpdatesAreFreeAndTheTextsExact) {
  struct Case {
    const char* name;
    std::function<bool(steps::StepContext&)> loader;
    std::string failing;
    std::vector<std::string> statements;
  };
  // The text 'MI' occurs only in the second statement of 671, and the third is still sent after it
  // fails. 683 has a single statement, which fails, and the answer is true all the same.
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
  // The line is logged once the ALB updates have been sent, here with no rule that makes one fail.
  EXPECT_TRUE(log.Contains("\t==> record di TabFedra60 aggiornati per la tabella ALB\t"));
}

// The four builders pick their rows differently. A withdrawal from 6.5 asks for a NULL parent list
// and moves the code to the previous generation (1,0), while one from 6.9 ignores the parent and
// clears one flag. A rename goes by list and code, and a recode by list and description. The
// description in the withdrawals is optional.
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
      {RicodificaFedra("CUR", "TJF", "CIVITAVECCHIA"),
       "UPDATE TabFedra60 SET fed_Codice = 'TJF' WHERE fed_descrizione='CIVITAVECCHIA' AND fed_SupTabella is null "
       "AND fed_Tabella='CUR'"},
      {RicodificaFedra("CUR", "T'1", "SANT'ANGELO DEI LOMBARDI"),
       "UPDATE TabFedra60 SET fed_Codice = 'T''1' WHERE fed_descrizione='SANT''ANGELO DEI LOMBARDI' AND "
       "fed_SupTabella is null AND fed_Tabella='CUR'"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// ---- Fixed loaders on release data ----
//
// The loaders read the demo pack (DemoRelease): the codes and descriptions the
// release states are asserted as they stand; in an expected statement
// "{demo}" stands for a placeholder text of the demo pack, "{code}" for a
// placeholder code and "{text}" for any text.

bool Matches(const std::string& actual, const std::string& pattern) {
  // Builds a regular expression from the pattern: the three markers become classes of text and the
  // rest is taken literally. '{code}' turns into '#[0-9]+', so '#12' fits and 'T52' does not.
  std::string re;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 6, "{demo}") == 0) {
      // The class excludes the apostrophe, so a placeholder cannot run past the closing quote of
      // its value and swallow the rest of the statement.
      re += "\\[demo\\] [^']+";
      // The marker is six characters long: five are skipped here and the sixth by the loop's own
      // increment.
      i += 5;
    } else if (pattern.compare(i, 6, "{code}") == 0) {
      re += "#[0-9]+";
      i += 5;
    } else if (pattern.compare(i, 6, "{text}") == 0) {
      re += "[^']+";
      i += 5;
    } else {
      // SQL is full of parentheses, brackets, dots and asterisks. Unescaped, they would act as
      // operators and "SELECT *" would not match itself.
      if (std::string("\\^$.|?*+()[]{}").find(pattern[i]) != std::string::npos) re += '\\';
      re += pattern[i];
    }
  }
  // regex_match requires the whole statement to fit, so extra text at either end is a mismatch.
  return std::regex_match(actual, std::regex(re));
}

void ExpectStatements(const std::vector<std::string>& actual, const std::vector<std::string>& patterns) {
  // The sizes are asserted first because the loop indexes both vectors. The assertion leaves only
  // this helper, and the calling test continues with its other checks.
  ASSERT_EQ(actual.size(), patterns.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_TRUE(Matches(actual[i], patterns[i])) << i << ": " << actual[i];
}

// The column list is left open at the end: the short form closes it at once, and the long form
// first adds fed_Fedra69.
const std::string kColonne =
    "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],[fed_NroEnum],"
    "[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]";

// The short insert of the 6.5 era, guarded with "is null".
std::string Corta(const std::string& t, const std::string& c, const std::string& d = "{demo}") {
  // The row is inserted with the flags 0 and 1, so it is current for 6.5 and not part of the
  // previous generation.
  return "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='" + t + "'  AND fed_Codice='" + c +
         "' AND fed_SupTabella is null ) \r\nBEGIN \r\n   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n" +
         kColonne + ") \r\n   VALUES \r\n   (@id,'" + t + "',NULL,'" + c + "','" + d + "',0,null,null,0,1) \r\nEND\r\n";
}

// The long insert of the 6.9 era; `sup` and `altri` as they stand in the
// values line.
std::string Lunga(const std::string& t, const std::string& c, const std::string& d = "{demo}", bool guardiaNull = false,
                  const std::string& sup = "NULL", const std::string& altri = "null") {
  // sup and altri go in without quotes being added, so a caller writes 'ORG' or '' with the quotes
  // included, and NULL without them. Without guardiaNull a row under any parent list also stops
  // the insert.
  return "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='" + t + "'  AND fed_Codice='" + c + "'" +
         (guardiaNull ? " AND fed_SupTabella is null" : "") +
         " ) \r\nBEGIN \r\n   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n" + kColonne +
         ",[fed_Fedra69]) \r\n   VALUES \r\n   (@id,'" + t + "'," + sup + ",'" + c + "','" + d + "',0,null," + altri +
         ",0,0,1) \r\nEND\r\n";
}

// An empty description drops that condition, and the withdrawal then applies to each parentless
// row with the code. The ALB codes CM and CN of 6.7.2 are sent this way.
std::string Ritiro65(const std::string& t, const std::string& c, const std::string& d) {
  return "UPDATE TabFedra60 SET fed_Fedra60=1,fed_Fedra65=0 WHERE fed_Tabella='" + t +
         "' AND fed_SupTabella is null AND fed_Codice='" + c + "'" +
         (d.empty() ? "" : " and fed_Descrizione='" + d + "'");
}

// Unlike the 6.5 withdrawal, this one always has a description and no condition on the parent
// list.
std::string Ritiro69(const std::string& t, const std::string& c, const std::string& d = "{demo}") {
  return "UPDATE TabFedra60 SET fed_Fedra69 = 0 WHERE fed_Tabella = '" + t + "' AND fed_Codice = '" + c +
         "' AND fed_Descrizione = '" + d + "'";
}

std::string Rinomina(const std::string& t, const std::string& c, const std::string& d = "{demo}") {
  return "UPDATE TabFedra60 SET fed_Descrizione = '" + d + "' Where  fed_Tabella = '" + t + "' AND fed_Codice = '" + c +
         "'  ";
}

std::string Aggiornati(const std::string& t) { return "==> record di TabFedra60 aggiornati per la tabella " + t; }

// Adds the same kind of pattern n times, for runs of rows whose codes are placeholders and so
// cannot be told apart here. The number of such rows is checked all the same.
template <class F>
void Append(std::vector<std::string>& v, int n, F pattern) {
  for (int i = 0; i < n; ++i) v.push_back(pattern());
}

using Loader = std::function<bool(steps::StepContext&)>;

// Each form once: the statements a loader sends, in order, and its log lines.
TEST(FedraReleaseLoaders, SendTheirStatementsInTheirFormsAndOrder) {
  // The statements are patterns for Matches, in the order sent. The messages are the loader's own
  // log lines, without the note about placeholder rows.
  struct Case {
    const char* name;
    Loader loader;
    std::vector<std::string> statements;
    std::vector<std::string> messages;
  };
  // 48 statements in all: these four, 34 court withdrawals and the ten of the loop below. The
  // failure test further down counts on this order, where the first rename is number 39.
  std::vector<std::string> s672 = {Corta("ALB", "AP"), Ritiro65("ALB", "CM", ""), Ritiro65("ALB", "CN", ""),
                                   Ritiro65("CUR", "TXU", "LICATA")};
  Append(s672, 34, [] { return Ritiro65("CUR", "{code}", "{demo}"); });
  for (const std::string& s : {Rinomina("STA", "NL"), Rinomina("STA", "OMA"), Ritiro65("STA", "RCB", "CONGO"),
                               Rinomina("STA", "RCL"), Rinomina("STA", "RM"), Rinomina("STA", "ROK"),
                               Rinomina("STA", "ZRE"), Corta("STA", "PS"), Corta("STA", "SSD"), Corta("SUI", "050")})
    s672.push_back(s);

  // SR stands here twice because the batch is sent twice. The guard makes the second one do
  // nothing, so the engine test finds three INP rows for four batches.
  std::vector<std::string> s68 = {Corta("INP", "SD"),
                                  Corta("INP", "SE"),
                                  Corta("INP", "SR"),
                                  Corta("INP", "SR"),
                                  Ritiro65("BOL", "C", "BOLLO CARTACEO"),
                                  Corta("SUI", "051")};
  // With 051 before and 070 after, these 13 give the 15 new SUI rows that the engine test counts.
  // The recode of CIVITAVECCHIA comes out as statement 26.
  Append(s68, 13, [] { return Corta("SUI", "{code}"); });
  for (const std::string& s :
       {Corta("SUI", "070"), Rinomina("SUI", "034"), Corta("DOC", "C41"), Corta("DOC", "D34"), Corta("DOC", "D35"),
        Rinomina("ALB", "AL"),
        std::string("UPDATE TabFedra60 SET fed_Codice = 'TJF' WHERE fed_descrizione='CIVITAVECCHIA' AND "
                    "fed_SupTabella is null AND fed_Tabella='CUR'"),
        Corta("ATF", "100"), Corta("ATF", "101"), Corta("ATF", "102"), Corta("ATF", "103")})
    s68.push_back(s);

  // One rename, 15 withdrawals and 38 inserts. Of the inserts only the first and the last, TBH and
  // T67, are known by code and name, and the 36 between them are placeholders.
  std::vector<std::string> s694_04 = {Rinomina("SUI", "045")};
  Append(s694_04, 15, [] { return Ritiro69("CUR", "{code}"); });
  s694_04.push_back(Lunga("CUR", "TBH", "BOLZANO"));
  Append(s694_04, 36, [] { return Lunga("CUR", "{code}"); });
  s694_04.push_back(Lunga("CUR", "T67", "VICENZA"));

  // 25 statements: four renames, five act facts and 16 registers.
  std::vector<std::string> s698 = {Rinomina("CAM", "ALR"), Rinomina("CAM", "ESP"), Rinomina("ATF", "118"),
                                   Rinomina("ATF", "120")};
  // The act facts get an empty text as parent list and not NULL. The two are different values to
  // SQL: an "is null" condition does not find these rows.
  for (const char* c : {"121", "LT", "130", "131", "132"}) s698.push_back(Lunga("ATF", c, "{demo}", false, "''"));
  s698.push_back(Lunga("TER", "UREG", "{demo}", true, "NULL", "'{demo}'"));
  Append(s698, 14, [] { return Lunga("TER", "{code}", "{demo}", true, "NULL", "'{demo}'"); });
  s698.push_back(Lunga("TER", "9761", "{demo}", true, "NULL", "'{demo}'"));

  // Loaders with an empty message list log no line of their own. The 6.5-era ones log a line after
  // a finished list, and some of the later ones a line at the start and at the end.
  const std::vector<Case> cases = {
      {"672: short inserts, 6.5 withdrawals, a line after ALB, CUR and STA",
       AggiornaDB_RV_50_Fedra672,
       s672,
       {Aggiornati("ALB"), Aggiornati("CUR"), Aggiornati("STA")}},
      {"68: the SR batch twice, the recode, a line after each list",
       AggiornaDB_RV_50_Fedra68,
       s68,
       {Aggiornati("INP"), Aggiornati("BOL"), Aggiornati("SUI"), Aggiornati("DOC"), Aggiornati("ALB"),
        Aggiornati("CUR"), Aggiornati("ATF")}},
      {"692: the withdrawal of CPS ALT as the release writes it",
       AggiornaTabellaFedra692,
       {"UPDATE TabFedra60 SET fed_Fedra69=0 WHERE fed_Tabella='CPS' AND fed_SupTabella is null AND fed_Codice='ALT' ",
        Rinomina("CAM", "RAZ", "RAPPRESENTANTE COMUNE SOCI"), Corta("ORG", "RAZ"), Corta("DOC", "DNF"),
        Corta("DOC", "ANF")},
       {}},
      {"694: long inserts without the is-null guard, 6.9 withdrawals by description",
       AggiornaTabellaFedra694,
       {Lunga("CUR", "T52", "PADOVA"), Ritiro69("CUR", "T5T", "PADOVA 1"), Ritiro69("CUR", "T5U", "PADOVA 2"),
        Lunga("CUR", "T6N", "VICENZA"), Ritiro69("CUR", "T6K"), Ritiro69("CUR", "T6L"), Lunga("TQP", "23"),
        Ritiro69("CAM", "COG"), Ritiro69("ORG", "COG"), Rinomina("STA", "MAC", "MACEDONIA DEL NORD"),
        Rinomina("SUI", "036")},
       {}},
      {"694_04: the new courts from TBH BOLZANO to T67 VICENZA", AggiornaTabellaFedra694_04, s694_04, {}},
      {"695",
       AggiornaTabellaFedra695,
       {Lunga("ALB", "MB"), Lunga("ALB", "P9"), Lunga("RAL", "TR"), Lunga("CAM", "DLR"), Lunga("CAM", "LRC"),
        Lunga("CAM", "LRD"), Lunga("CAM", "LRL")},
       {}},
      {"695_27042021",
       AggiornaTabellaFedra695_27042021,
       {Lunga("ORG", "DLR"), Lunga("ORG", "LRC"), Lunga("ORG", "LRD"), Lunga("ORG", "LRL")},
       {"AggiornaTabellaFedra695_27042021 - entrata", "AggiornaTabellaFedra695_27042021 - uscita"}},
      {"696: CAM ESP under ORG",
       AggiornaTabellaFedra696,
       {Lunga("CAM", "ESP", "{demo}", false, "'ORG'"), Lunga("ATF", "118"), Lunga("ATF", "120")},
       {"AggiornaTabellaFedra696 - INIZIO", "AggiornaTabellaFedra696 - FINE"}},
      {"697_02",
       AggiornaTabellaFedra697_02,
       {Rinomina("CAM", "ALR"), Rinomina("CAM", "ESP"), Rinomina("ATF", "118")},
       {}},
      {"698: act facts under an empty parent list, registers guarded with is null",
       AggiornaTabellaFedra698,
       s698,
       {"AggiornaTabellaFedra698 - INIZIO", "AggiornaTabellaFedra698 - FINE"}},
      {"7_01",
       AggiornaTabellaFedra7_01,
       {Lunga("CAG", "LP", "LIQUDAZIONE GIUDIZIALE IN PROPRIO"), Lunga("CAG", "LQ")},
       {"AggiornaTabellaFedra7_01 - INIZIO", "AggiornaTabellaFedra7_01 - FINE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    // The fake session has no rules, so no statement fails and the loader runs through to its last
    // one.
    EXPECT_TRUE(c.loader(ctx));
    ExpectStatements(state->statements, c.statements);
    // The demo's placeholder rows are said so once, then the loader's lines.
    std::vector<std::string> messages = log.Messages();
    ASSERT_FALSE(messages.empty());
    // The note about placeholder rows has to be the first message, so it is written before the
    // loader's own lines. It is taken out below to leave only those for the comparison.
    EXPECT_NE(messages.front().find(": placeholder rows from "), std::string::npos) << messages.front();
    messages.erase(
        std::remove_if(messages.begin(), messages.end(),
                       [](const std::string& m) { return m.find(": placeholder rows from ") != std::string::npos; }),
        messages.end());
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(log.Errors(), 0);
  }
}

// The older table: thirty rows under their fixed keys in the release's order,
// and their later rewrite, both through the row writer.
TEST(FedraReleaseLoaders, WriteTabFedraByItsFixedKeys) {
  // mode is the write mode the row writer must receive: 0 goes with the inserts and 1 with the
  // rewrites.
  struct Case {
    const char* name;
    Loader loader;
    bool found;  // row 2961 present
    int mode;
    std::vector<std::string> rows;  // key|list|code of each write; empty: no write
  };
  // The keys run from 2961 to 2990 without a gap, thirty rows in five groups of list codes that
  // the release fixes itself and does not take from a counter.
  const std::vector<std::string> inserts = {
      "2961|TSF|1",   "2962|TSF|7",   "2963|TSF|8",   "2964|TSF|9",   "2965|TSF|10",  "2966|TSF|11",
      "2967|TAF|930", "2968|TAF|931", "2969|TAF|932", "2970|TAF|933", "2971|TAF|934", "2972|TAF|935",
      "2973|TPT|916", "2974|TPT|917", "2975|TPT|918", "2976|TPT|919", "2977|RGP|920", "2978|RGP|921",
      "2979|RGP|922", "2980|RGP|923", "2981|RGP|924", "2982|RGP|925", "2983|GRP|C",   "2984|GRP|I",
      "2985|GRP|M",   "2986|GRP|R",   "2987|TCT|1",   "2988|TCT|2",   "2989|TCT|3",   "2990|TCT|4"};
  // The TSF codes of one digit get a leading zero, so 1 becomes 01. Rows 2965 and 2966, codes 10
  // and 11, have two digits already and are left out. The six TAF rows keep their codes and get
  // new descriptions.
  const std::vector<std::string> rewrites = {"2961|TSF|01",  "2962|TSF|07",  "2963|TSF|08",  "2964|TSF|09",
                                             "2967|TAF|930", "2968|TAF|931", "2969|TAF|932", "2970|TAF|933",
                                             "2971|TAF|934", "2972|TAF|935"};
  // Row 2961 decides for both loaders, in opposite ways: the first inserts only if it is absent,
  // the second rewrites only if it is present. Both answer true when there is nothing to do.
  const std::vector<Case> cases = {
      {"65: a table without row 2961", AggiornaDB_65_TabFedra, false, 0, inserts},
      {"65: row 2961 present", AggiornaDB_65_TabFedra, true, 0, {}},
      {"65 SP5: row 2961 present", AggiornaTabelleFedra_65_SP5, true, 1, rewrites},
      {"65 SP5: a table without row 2961", AggiornaTabelleFedra_65_SP5, false, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    if (c.found) state->rules.push_back({"fed_ID=2961", false, Rows({"fed_ID"}, {{Value::Integer(2961)}})});
    EXPECT_TRUE(c.loader(ctx));
    ASSERT_FALSE(state->statements.empty());
    // The search for row 2961 has to be the first statement, since the decision to write depends
    // on it.
    EXPECT_EQ(state->statements.front(), "SELECT * FROM tabFedra WHERE fed_ID=2961");
    std::vector<std::string> rows;
    std::vector<std::string> descriptions;
    for (size_t i = 0; i < state->writes.size(); ++i) {
      const db::RowWrite& w = state->writes[i];
      EXPECT_EQ(w.table, "tabFedra");
      EXPECT_EQ(w.keyColumn, "fed_ID");
      // writes and writeModes run in parallel, one entry per write, so the same index belongs to
      // the same row.
      EXPECT_EQ(state->writeModes[i], c.mode);
      ASSERT_EQ(w.fields.size(), 3u);
      EXPECT_EQ(w.fields[0].first, "fed_Tabella");
      EXPECT_EQ(w.fields[1].first, "fed_Codice");
      EXPECT_EQ(w.fields[2].first, "fed_Descrizione");
      rows.push_back(w.keyValue.ToText() + "|" + w.fields[0].second.ToText() + "|" + w.fields[1].second.ToText());
      descriptions.push_back(w.fields[2].second.ToText());
    }
    EXPECT_EQ(rows, c.rows);
    // Only the rewrites are checked for their descriptions. The ten rows are four of TSF followed
    // by six of TAF, hence the split at 4.
    if (c.mode == 1 && !rows.empty()) {
      // TSF as the pack supplies it; TAF as the release states it.
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(descriptions[i].rfind("[demo] ", 0), 0u) << descriptions[i];
      EXPECT_EQ(std::vector<std::string>(descriptions.begin() + 4, descriptions.end()),
                (std::vector<std::string>{"Patrimonio destinato a specifico affare (Costituzione)",
                                          "Patrimonio destinato a specifico affare (Modifica)",
                                          "Patrimonio destinato a specifico affare (Cessazione)",
                                          "Finanziamento destinato a specifico affare (Costituzione)",
                                          "Finanziamento destinato a specifico affare (Modifica)",
                                          "Finanziamento destinato a specifico affare (Cessazione)"}));
    }
    EXPECT_EQ(log.Errors(), 0);
  }
}

// Which failures end a loader: an insert always (and, in the 6.5-era loaders
// of rungs 502 and 503, every statement); withdrawals and renames of the 6.9
// loaders are passed over.
TEST(FedraReleaseLoaders, StopAtAFailedInsertAndPassOverAFailedFreeUpdate) {
  // A loader that stops answers false, and the statement that failed is the last one sent. last
  // shows how far the log got by then.
  struct Case {
    const char* name;
    Loader loader;
    std::string failing;  // part of the statement that fails
    bool answer;
    size_t statements;  // sent in all
    std::string last;   // the last message logged ("" when none)
  };
  // The blanks around the equals sign choose the statement. "fed_Codice = 'RAZ'" hits only the
  // rename of 692 and not the guard of its ORG insert, which is written without blanks. For 698,
  // '118' picks the rename, while '121' picks the first insert, number 5 after four renames.
  const std::vector<Case> cases = {
      {"672: a withdrawal stops", AggiornaDB_RV_50_Fedra672, "fed_Codice='CM'", false, 2, ""},
      {"672: a court withdrawal stops", AggiornaDB_RV_50_Fedra672, "fed_Codice='TXU'", false, 4, Aggiornati("ALB")},
      {"672: a rename stops, after the line of the courts", AggiornaDB_RV_50_Fedra672, "fed_Codice = 'NL'", false, 39,
       Aggiornati("CUR")},
      {"68: an insert stops", AggiornaDB_RV_50_Fedra68, "fed_Codice='SE'", false, 2, ""},
      {"68: the recode stops", AggiornaDB_RV_50_Fedra68, "fed_Codice = 'TJF'", false, 26, Aggiornati("ALB")},
      {"692: the CPS withdrawal stops", AggiornaTabellaFedra692, "fed_Codice='ALT'", false, 1, ""},
      {"692: the rename is free", AggiornaTabellaFedra692, "fed_Codice = 'RAZ'", true, 5, ""},
      {"692: an insert stops", AggiornaTabellaFedra692, "fed_Codice='DNF'", false, 4, ""},
      {"694: a withdrawal is free", AggiornaTabellaFedra694, "'PADOVA 1'", true, 11, ""},
      {"694: an insert stops", AggiornaTabellaFedra694, "fed_Codice='23'", false, 7, ""},
      {"697_02: a rename is free", AggiornaTabellaFedra697_02, "fed_Codice = 'ALR'", true, 3, ""},
      {"698: a rename is free", AggiornaTabellaFedra698, "fed_Codice = '118'", true, 25,
       "AggiornaTabellaFedra698 - FINE"},
      {"698: an insert stops before the end line", AggiornaTabellaFedra698, "fed_Codice='121'", false, 5,
       "AggiornaTabellaFedra698 - INIZIO"},
      {"696", AggiornaTabellaFedra696, "fed_Codice='118'", false, 2, "AggiornaTabellaFedra696 - INIZIO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    state->rules.push_back({c.failing, true, std::nullopt});
    EXPECT_EQ(c.loader(ctx), c.answer);
    EXPECT_EQ(state->statements.size(), c.statements);
    if (!state->statements.empty()) {
      // The failing text is in the last statement exactly when the loader stopped there. After a
      // failure that is passed over, other statements must follow.
      EXPECT_EQ(state->statements.back().find(c.failing) != std::string::npos, !c.answer);
    }
    std::vector<std::string> messages;
    for (const auto& m : log.Messages())
      if (m.find(": placeholder rows from ") == std::string::npos) messages.push_back(m);
    // The last message tells whether a list was finished before the stop: after the failure at TXU
    // it is the line for ALB, and the one for CUR has not been written.
    EXPECT_EQ(messages.empty() ? std::string() : messages.back(), c.last);
  }
}

// A loader whose list is missing, or stated but not supplied (the program's
// pack alone, as an office without its release pack has it), touches nothing
// at all, answers false, reports the list under its own handler and records
// itself, so that the ladder leaves its rung unwritten.
TEST(FedraReleaseLoaders, WithoutAUsableListWriteNothingAndRecordThemselves) {
  // A null list marks the 6.9 loader, which needs two lists; the name it reports depends on why
  // the data cannot be used and is worked out in the loop.
  struct Case {
    const char* name;
    Loader loader;
    const char* list;  // the list reported
  };
  const std::vector<Case> cases = {
      {"AggiornaDB_65_TabFedra", AggiornaDB_65_TabFedra, "AggiornaDB_65_TabFedra"},
      {"AggiornaTabelleFedra_65_SP5", AggiornaTabelleFedra_65_SP5, "AggiornaTabelleFedra_65_SP5"},
      {"AggiornaDB_RV_50_Fedra672", AggiornaDB_RV_50_Fedra672, "AggiornaDB_RV_50_Fedra672"},
      {"AggiornaDB_RV_50_Fedra68", AggiornaDB_RV_50_Fedra68, "AggiornaDB_RV_50_Fedra68"},
      {"AggiornaTabellaFedra69", AggiornaTabellaFedra69, nullptr},
      {"AggiornaTabellaFedra692", AggiornaTabellaFedra692, "AggiornaTabellaFedra692"},
      {"AggiornaTabellaFedra694", AggiornaTabellaFedra694, "AggiornaTabellaFedra694"},
      {"AggiornaTabellaFedra694_04", AggiornaTabellaFedra694_04, "AggiornaTabellaFedra694_04"},
      {"AggiornaTabellaFedra695", AggiornaTabellaFedra695, "AggiornaTabellaFedra695"},
      {"AggiornaTabellaFedra695_27042021", AggiornaTabellaFedra695_27042021, "AggiornaTabellaFedra695_27042021"},
      {"AggiornaTabellaFedra696", AggiornaTabellaFedra696, "AggiornaTabellaFedra696"},
      {"AggiornaTabellaFedra697_02", AggiornaTabellaFedra697_02, "AggiornaTabellaFedra697_02"},
      {"AggiornaTabellaFedra698", AggiornaTabellaFedra698, "AggiornaTabellaFedra698"},
      {"AggiornaTabellaFedra7_01", AggiornaTabellaFedra7_01, "AggiornaTabellaFedra7_01"},
  };
  TempDir empty;
  // Two situations are run for each loader: a directory without lists, and the program's own
  // release directory, whose lists name rows that are not supplied. The first is reported as
  // missing, the second as invalid with a line number.
  for (bool missing : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (missing ? ", missing" : ", not supplied"));
      release::Pack pack("", missing ? empty.Path() : ProgramReleaseDir(), false);
      LogCapture log;
      FakeStep fake;
      auto& [state, s, ctx] = fake;
      // Replaces the release pack in the context, and this has to happen before the loader runs.
      // The pack is local to the loop, so the context must not be used after this round.
      ctx.release = &pack;
      // Taking the records also empties them, so what an earlier loader left behind is not counted
      // for this one.
      sys::TakeNotBuilt();
      EXPECT_FALSE(c.loader(ctx));
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty vector.
      EXPECT_TRUE(state->statements.empty()) << state->statements.front();
      EXPECT_TRUE(state->writes.empty());
      // 6.9 stops at its first list when both are missing, at TER when only
      // the states (stated in full) are usable.
      const std::string list = c.list ? c.list : missing ? "AggiornaTabellaFedra69.TEC" : "AggiornaTabellaFedra69.TER";
      const auto recorded = sys::TakeNotBuilt();
      // One record for each loader, even for 6.9 with its two lists: it stops at the first one it
      // cannot use.
      ASSERT_EQ(recorded.size(), 1u);
      EXPECT_NE(recorded[0].find(missing ? "missing: " + list + ".csv not found in "
                                         : "invalid: " + ProgramReleaseDir() + "/" + list + ".csv: line "),
                std::string::npos)
          << recorded[0];
      EXPECT_EQ(log.Errors(), 1);
      EXPECT_TRUE(log.Contains("\tMainModule->" + std::string(c.name) + "\t1002 (release data "));
      // Not even the opening line of the loader is logged, so the lists are read before any work
      // is announced. The error itself is counted apart from the messages.
      EXPECT_TRUE(log.Messages().empty());
    }
  }
}

// 6.9: the lists first, then the flags of the generation (the act facts 100
// to 103 withdrawn only after a successful copy on a table that has rows),
// the 31 states and the 345 register batches, and the card list when the
// table holds list TER.
TEST(AggiornaTabellaFedra69, FlagsTheGenerationThenInsertsItsStatesAndRegisters) {
  // The release writes the list code in lower case here. On the engine the update still reaches
  // the row stored as ATF, so the comparison does not depend on case.
  const std::vector<std::string> ritiri = {
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='100' ",
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='101' ",
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='102' ",
      "UPDATE TabFedra60 SET fed_Fedra69 = 0 where fed_tabella='atf' and fed_codice='103' "};
  const std::string conta =
      "SELECT Count(0) nConta FROM TabFedra60 WHERE (fed_Tabella = 'TER') OR (fed_SupTabella = 'TER')";
  // rows says whether the table has rows, and withdrawn whether the four act facts are expected to
  // be withdrawn. The loader carries on after a failed copy, but not after a failed register.
  struct Case {
    const char* name;
    bool rows;
    bool copyFails;
    bool terFails;  // the first register batch fails
    bool withdrawn;
    bool answer;
  } cases[] = {
      {"rows", true, false, false, true, true},
      {"empty table", false, false, false, false, true},
      {"failed copy", true, true, false, false, true},
      {"failed register", true, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeStep fake;
    auto& [state, s, ctx] = fake;
    // The fragment belongs to the opening query of the whole table; a single row in the answer is
    // enough for the table to count as filled.
    if (c.rows) state->rules.push_back({"ORDER BY fed_Tabella", false, Rows({"fed_ID"}, {{Value::Integer(1)}})});
    if (c.copyFails) state->rules.push_back({"fed_Fedra69 = fed_Fedra65", true, std::nullopt});
    // The text is that of the values line, so it fails the first register batch and none of the
    // later ones.
    if (c.terFails) state->rules.push_back({"'TER',NULL,'EW'", true, std::nullopt});
    // No TER rows counted: the card list is left alone here.
    state->rules.push_back({"Count(0)", false, Rows({"nConta"}, {{Value::Integer(0)}})});
    EXPECT_EQ(AggiornaTabellaFedra69(ctx), c.answer);
    std::vector<std::string> expected = {"SELECT * FROM TabFedra60 ORDER BY fed_Tabella"};
    // TEC and TER are left out of the copy because their rows carry fed_Fedra65 = 0: on a second
    // run the copy would clear the 6.9 flag the loader had given them. ISNULL is needed since NOT
    // IN is not true for a NULL list, which would leave such rows uncopied.
    if (c.rows)
      expected.push_back(
          "UPDATE TabFedra60  SET fed_Fedra69 = fed_Fedra65 WHERE ISNULL(fed_Tabella, '') NOT IN "
          "('TEC', 'TER')");
    if (c.withdrawn) expected.insert(expected.end(), ritiri.begin(), ritiri.end());
    // AT, 29 more and UK make the 31 states.
    expected.push_back(Lunga("TEC", "AT", "AUSTRIA", true));
    // The states between, stated in full, are asserted on the engine.
    Append(expected, 29, [] { return Lunga("TEC", "{text}", "{text}", true); });
    expected.push_back(Lunga("TEC", "UK", "GRAN BRETAGNA", true));
    expected.push_back(Lunga("TER", "EW", "COMPANIES HOUSE", true, "NULL", "'UK'"));
    // When the first register fails, nothing follows it: neither the other 344 batches nor the
    // count of the TER rows.
    if (!c.terFails) {
      // fed_AltriDati as the counts of the list want it, or a placeholder.
      Append(expected, 344, [] { return Lunga("TER", "{code}", "{demo}", true, "NULL", "'{text}'"); });
      expected.push_back(conta);
    }
    ExpectStatements(state->statements, expected);
    std::vector<std::string> messages;
    for (const auto& m : log.Messages())
      if (m.find(": placeholder rows from ") == std::string::npos) messages.push_back(m);
    // A loader that stops logs its entry line but not its exit line, and the count that would log
    // its own two lines is not reached.
    EXPECT_EQ(messages, c.answer ? (std::vector<std::string>{
                                       "AggiornaTabellaFedra69 - entrata", "TabFedra69CaricataInRV53 - Inizio",
                                       "TabFedra69CaricataInRV53 - Fine", "AggiornaTabellaFedra69 - uscita"})
                                 : std::vector<std::string>{"AggiornaTabellaFedra69 - entrata"});
  }
}

// With TER rows in the table the seven-value card list is written; whatever
// it meets, the loader answers true.
TEST(AggiornaTabellaFedra69, TheCardListFollowsAndDoesNotChangeTheAnswer) {
  LogCapture log;
  FakeStep fake;
  auto& [state, s, ctx] = fake;
  // A count above 0 is enough to start the card list; 337 is the number of TER rows the loader
  // leaves on the engine.
  state->rules.push_back({"Count(0)", false, Rows({"nConta"}, {{Value::Integer(337)}})});
  EXPECT_TRUE(AggiornaTabellaFedra69(ctx));
  // The card list opens a session of its own, which this context cannot.
  EXPECT_TRUE(log.Contains("Data base di Suite Ornavia non accessibile"));
  // The exit line comes after the failure of the card list, so the loader has run to its end.
  EXPECT_EQ(log.Messages().back(), "AggiornaTabellaFedra69 - uscita");
}

// The practice rows the release loaders work on: codes their withdrawals,
// renames and recode name, each with the flags of the 6.5 generation, and a
// code of no generation but 6.9 that 6.9's copy of the flags withdraws.
const char* kCodici =
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('TabFedra60', 100)\r\n"
    "INSERT INTO TabFedra60 (fed_ID,fed_Tabella,fed_SupTabella,fed_Codice,fed_Descrizione,fed_NroEnum,fed_Fedra60,"
    "fed_Fedra65,fed_Fedra69) VALUES "
    "(1,'ALB',NULL,'CM','COMMERCIO',0,0,1,1),"
    "(2,'ALB',NULL,'CN','CONSULENTI DEL LAVORO',0,0,1,1),"
    "(3,'CUR',NULL,'TXU','LICATA',0,0,1,1),"
    "(4,'CUR',NULL,'TXU','LICATA NUOVA',0,0,1,1),"
    "(5,'STA',NULL,'RCB','CONGO',0,0,1,1),"
    "(6,'STA',NULL,'NL','OLANDA',0,0,1,1),"
    "(7,'BOL',NULL,'C','BOLLO CARTACEO',0,0,1,1),"
    "(8,'CUR',NULL,'TJ1','CIVITAVECCHIA',0,0,1,1),"
    "(9,'CPS',NULL,'ALT','ALTRO',0,0,1,1),"
    "(10,'CAM','ORG','RAZ','RAPPRESENTANTE AZIONISTI',0,0,1,1),"
    "(11,'CUR',NULL,'T5T','PADOVA 1',0,0,1,1),"
    "(12,'CUR',NULL,'T5U','PADOVA 2',0,0,1,1),"
    "(13,'STA',NULL,'MAC','MACEDONIA',0,0,1,1),"
    "(14,'ATF',NULL,'100','ATTO COSTITUTIVO',0,0,1,1),"
    "(19,'STA',NULL,'Z9','ZETA',0,0,0,1)";

// Codes that the renames of 697_02 and 698 name.
const char* kRinominati =
    "INSERT INTO TabFedra60 (fed_ID,fed_Tabella,fed_SupTabella,fed_Codice,fed_Descrizione,fed_NroEnum,fed_Fedra60,"
    "fed_Fedra65,fed_Fedra69) VALUES "
    "(15,'CAM','ORG','ALR','AUSILIARIO',0,0,0,1),"
    "(16,'CAM','ORG','ESP','ESPERTO',0,0,0,1),"
    "(17,'ATF','','118','ATTO 118',0,0,0,1),"
    "(18,'ATF','','120','ATTO 120',0,0,0,1)";

// "[demo] " is seven characters long, hence the 7. SUBSTRING is used because LIKE would read the
// brackets as a set of characters and not as text.
const char* kDemo = "SUBSTRING(fed_Descrizione, 1, 7) = '[demo] '";

// On the engine: the rows the release states, as it states them, the rows
// the pack supplies, by number; and a second run that changes nothing.
TEST(FedraReleaseLoaders, ApplyTheirListsOnceOnTheEngine) {
  using Query = std::pair<std::string, std::vector<std::string>>;
  // rows is run after kCodici and before the loader; each query is paired with the rows it must
  // return after the first run.
  struct Case {
    const char* name;
    Loader loader;
    std::string rows;  // besides kCodici
    std::vector<Query> queries;
  };
  // Gives the list, the number of new rows and how many of them are placeholders. Keys above 100
  // are the loader's own, because the counter starts at 100 and the prepared rows stay below it.
  // For 694, "CUR|2|0" means two courts, both with the release's own names.
  const std::string nuovi = "SELECT fed_Tabella, COUNT(*), SUM(CASE WHEN " + std::string(kDemo) +
                            " THEN 1 ELSE 0 END) FROM TabFedra60 WHERE fed_ID > 100 GROUP BY fed_Tabella ORDER BY "
                            "fed_Tabella";
  // Reads the complete older table, so the cases that expect one unchanged row also prove that
  // nothing else was added.
  const std::string tabFedra = "SELECT fed_ID, fed_Tabella, fed_Codice, fed_Descrizione FROM tabFedra ORDER BY fed_ID";
  // Prepared rows show what must stay alone: in 672, row 4 has the code TXU but the name LICATA
  // NUOVA and keeps 0|1. In 69, row 1 takes its 6.9 flag from fed_Fedra65, row 19 loses it because
  // that flag is 0, and row 14 is withdrawn as act fact 100. The 345 register batches leave 337
  // rows, since the guard skips a code that is already in.
  const std::vector<Case> cases = {
      {"672: courts, codes and the Congo withdrawn from 6.5 by code (and description); short inserts",
       AggiornaDB_RV_50_Fedra672,
       "",
       {{"SELECT fed_ID, fed_Fedra60, fed_Fedra65 FROM TabFedra60 WHERE fed_ID <= 6 ORDER BY fed_ID",
         {"1|1|0", "2|1|0", "3|1|0", "4|0|1", "5|1|0", "6|0|1"}},
        {"SELECT fed_ID FROM TabFedra60 WHERE fed_ID < 100 AND " + std::string(kDemo), {"6"}},
        {"SELECT fed_Tabella, fed_Codice, fed_Fedra60, fed_Fedra65, fed_Fedra69 FROM TabFedra60 WHERE fed_ID > 100 "
         "ORDER BY fed_ID",
         {"ALB|AP|0|1|0", "STA|PS|0|1|0", "STA|SSD|0|1|0", "SUI|050|0|1|0"}},
        {nuovi, {"ALB|1|1", "STA|2|2", "SUI|1|1"}}}},
      {"68: BOLLO CARTACEO withdrawn, CIVITAVECCHIA recoded, ATF 100 found",
       AggiornaDB_RV_50_Fedra68,
       "",
       {{"SELECT fed_ID, fed_Codice, fed_Descrizione, fed_Fedra60, fed_Fedra65 FROM TabFedra60 WHERE fed_ID IN (7, 8, "
         "14) ORDER BY fed_ID",
         {"7|C|BOLLO CARTACEO|1|0", "8|TJF|CIVITAVECCHIA|0|1", "14|100|ATTO COSTITUTIVO|0|1"}},
        {nuovi, {"ATF|3|3", "DOC|3|3", "INP|3|3", "SUI|15|15"}}}},
      {"69: the 6.9 flags, the states and the registers; made again, its codes keep their 6.9 flag",
       AggiornaTabellaFedra69,
       "",
       {{"SELECT fed_ID, fed_Fedra69 FROM TabFedra60 WHERE fed_ID IN (1, 14, 19) ORDER BY fed_ID",
         {"1|1", "14|0", "19|0"}},
        {"SELECT fed_Tabella, COUNT(*), SUM(fed_Fedra60), SUM(fed_Fedra65), SUM(fed_Fedra69) FROM TabFedra60 WHERE "
         "fed_ID > 100 GROUP BY fed_Tabella ORDER BY fed_Tabella",
         {"TEC|31|0|0|31", "TER|337|0|0|337"}},
        {"SELECT fed_Codice, fed_Descrizione, fed_AltriDati FROM TabFedra60 WHERE fed_Codice IN ('AT', 'EL', 'UK', "
         "'EW') ORDER BY fed_Codice",
         {"AT|AUSTRIA|NULL", "EL|GRECIA|NULL", "EW|COMPANIES HOUSE|UK", "UK|GRAN BRETAGNA|NULL"}},
        {"SELECT fed_AltriDati, COUNT(*) FROM TabFedra60 WHERE fed_AltriDati IN ('FR', 'DE', 'ES') GROUP BY "
         "fed_AltriDati ORDER BY fed_AltriDati",
         {"DE|115", "ES|60", "FR|133"}}}},
      {"692: CPS ALT leaves 6.9, CAM RAZ renamed",
       AggiornaTabellaFedra692,
       "",
       {{"SELECT fed_ID, fed_Descrizione, fed_Fedra69 FROM TabFedra60 WHERE fed_ID IN (9, 10) ORDER BY fed_ID",
         {"9|ALTRO|0", "10|RAPPRESENTANTE COMUNE SOCI|1"}},
        {nuovi, {"DOC|2|2", "ORG|1|1"}}}},
      {"694: the Padua courts, North Macedonia",
       AggiornaTabellaFedra694,
       "",
       {{"SELECT fed_ID, fed_Descrizione, fed_Fedra69 FROM TabFedra60 WHERE fed_ID IN (11, 12, 13) ORDER BY fed_ID",
         {"11|PADOVA 1|0", "12|PADOVA 2|0", "13|MACEDONIA DEL NORD|1"}},
        {"SELECT fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_Fedra60, fed_Fedra65, fed_Fedra69 FROM "
         "TabFedra60 WHERE fed_Codice IN ('T52', 'T6N') ORDER BY fed_ID",
         {"CUR|NULL|T52|PADOVA|0|0|1", "CUR|NULL|T6N|VICENZA|0|0|1"}},
        {nuovi, {"CUR|2|0", "TQP|1|1"}}}},
      {"694_04: 38 courts, TBH BOLZANO to T67 VICENZA",
       AggiornaTabellaFedra694_04,
       "",
       {{"SELECT fed_Codice, fed_Descrizione FROM TabFedra60 WHERE fed_Codice IN ('TBH', 'T67') ORDER BY fed_ID",
         {"TBH|BOLZANO", "T67|VICENZA"}},
        {nuovi, {"CUR|38|36"}}}},
      {"695", AggiornaTabellaFedra695, "", {{nuovi, {"ALB|2|2", "CAM|4|4", "RAL|1|1"}}}},
      {"695_27042021", AggiornaTabellaFedra695_27042021, "", {{nuovi, {"ORG|4|4"}}}},
      {"696: ESP under ORG",
       AggiornaTabellaFedra696,
       "",
       {{"SELECT fed_Tabella, fed_SupTabella, fed_Codice FROM TabFedra60 WHERE fed_ID > 100 ORDER BY fed_ID",
         {"CAM|ORG|ESP", "ATF|NULL|118", "ATF|NULL|120"}}}},
      {"697_02: three renames",
       AggiornaTabellaFedra697_02,
       kRinominati,
       {{"SELECT fed_ID FROM TabFedra60 WHERE " + std::string(kDemo) + " ORDER BY fed_ID", {"15", "16", "17"}}}},
      {"698: four renames, act facts under '', registers under NULL",
       AggiornaTabellaFedra698,
       kRinominati,
       {{"SELECT fed_ID FROM TabFedra60 WHERE fed_ID < 100 AND " + std::string(kDemo) + " ORDER BY fed_ID",
         {"15", "16", "17", "18"}},
        {"SELECT fed_Tabella, fed_SupTabella, fed_Codice FROM TabFedra60 WHERE fed_ID > 100 AND fed_Tabella = 'ATF' "
         "ORDER BY fed_ID",
         {"ATF||121", "ATF||LT", "ATF||130", "ATF||131", "ATF||132"}},
        {"SELECT COUNT(*) FROM TabFedra60 WHERE fed_Tabella = 'TER' AND fed_SupTabella IS NULL AND fed_AltriDati IS "
         "NOT NULL AND fed_Fedra69 = 1",
         {"16"}}}},
      {"7_01",
       AggiornaTabellaFedra7_01,
       "",
       {{"SELECT fed_Codice, fed_Descrizione FROM TabFedra60 WHERE fed_Codice = 'LP'",
         {"LP|LIQUDAZIONE GIUDIZIALE IN PROPRIO"}},
        {nuovi, {"CAG|2|1"}}}},
      {"65: the thirty tabFedra rows",
       AggiornaDB_65_TabFedra,
       "",
       {{"SELECT COUNT(*), MIN(fed_ID), MAX(fed_ID), SUM(CASE WHEN " + std::string(kDemo) +
             " THEN 1 ELSE 0 END) FROM tabFedra",
         {"30|2961|2990|30"}},
        {"SELECT fed_ID, fed_Tabella, fed_Codice FROM tabFedra WHERE fed_ID IN (2961, 2966, 2967, 2981, 2990) ORDER "
         "BY fed_ID",
         {"2961|TSF|1", "2966|TSF|11", "2967|TAF|930", "2981|RGP|924", "2990|TCT|4"}}}},
      {"65: row 2961 present, nothing written",
       AggiornaDB_65_TabFedra,
       "INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_Descrizione) VALUES (2961, 'TSF', '1', 'X')",
       {{tabFedra, {"2961|TSF|1|X"}}}},
      {"65 SP5: rows 2961 to 2964 and 2967 to 2972 rewritten",
       AggiornaTabelleFedra_65_SP5,
       "INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_Descrizione) VALUES (2961, 'TSF', '1', 'X'), "
       "(2965, 'TSF', '10', 'X'), (2967, 'TAF', '930', 'X'), (2973, 'TPT', '916', 'X')",
       {{"SELECT fed_ID, fed_Tabella, fed_Codice FROM tabFedra ORDER BY fed_ID",
         {"2961|TSF|01", "2965|TSF|10", "2967|TAF|930", "2973|TPT|916"}},
        {"SELECT fed_ID, fed_Descrizione FROM tabFedra WHERE fed_ID > 2961 ORDER BY fed_ID",
         {"2965|X", "2967|Patrimonio destinato a specifico affare (Costituzione)", "2973|X"}},
        {"SELECT COUNT(*) FROM tabFedra WHERE fed_ID = 2961 AND " + std::string(kDemo), {"1"}}}},
      {"65 SP5: without row 2961 nothing is rewritten",
       AggiornaTabelleFedra_65_SP5,
       "INSERT INTO tabFedra (fed_ID, fed_Tabella, fed_Codice, fed_Descrizione) VALUES (2967, 'TAF', '930', 'X')",
       {{tabFedra, {"2967|TAF|930|X"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fedra f(std::nullopt);
    // The prepared codes go in with the counter, so the loader's first insert gets key 101.
    f.Engine(kCodici);
    SKIP_IF(f.skip);
    if (!c.rows.empty()) {
      // Runs after SKIP_IF, because without an engine there is no session to execute on.
      ASSERT_TRUE(f.s->Execute(c.rows)) << f.s->LastError().Text();
    }
    EXPECT_TRUE(c.loader(f.ctx));
    // The query is printed with a failure, since a case can hold several of them under one name.
    for (const auto& [query, expected] : c.queries) EXPECT_EQ(Select(*f.s, query), expected) << query;
    EXPECT_EQ(log.Errors(), 0);
    const std::string once = f.Dump();
    // The second run must also answer true. Its inserts are held back by their guards, and its
    // updates write the values that are already there.
    EXPECT_TRUE(c.loader(f.ctx));
    // Differences are collected and not just tested for equality, so a failure can show the first
    // row that changed. As above, front() is evaluated only when the list is not empty.
    const auto changed = demo::DumpDifferences(once, f.Dump());
    EXPECT_TRUE(changed.empty()) << changed.front();
  }
}

}  // namespace
}  // namespace refdata
