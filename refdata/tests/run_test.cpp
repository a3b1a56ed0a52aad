// The demo installation run end to end with this room's procedures: a full
// run (closing phase), /INDEX and /USUFRUTTO, each twice; the second run
// changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "access/AccessDatabase.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "integration/Ladder.h"
#include "integration/Main.h"
#include "refdata/Procedures.h"
#include "system/Console.h"

namespace refdata {
namespace {

using namespace dbkit::test;
namespace fs = std::filesystem;

// Runs the whole program in-process against a demo installation built in a temporary folder, and
// judges it by exit code, log, files and database contents. SetUp builds the installation under
// root and fills the registry; Run passes both to the program and leaves the lines it logged in
// log, where Logged searches them. The tests that run the program twice take Dumps between the
// runs and expect no difference after the second. A test that needs another starting state changes
// root, or the files beneath it, before its first Run.
class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string skip;
    // The probe database lies beside root, not under it, so Dumps never picks it up. Skipping
    // here, in SetUp, also keeps the test body from running.
    EmbeddedDatabase(dir / "probe.db", "", skip);  // the engine's "not built yet"
    if (!skip.empty()) GTEST_SKIP() << skip;
    root = dir / "demo";
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(demo::InitDemo(root, integration::TopVersion(), out, error)) << error;
    registry = integration::BuiltInProcedures();
    RegisterProcedures(registry);
  }
  int Run(std::vector<std::string> args) {
    LogCapture capture;
    std::ostringstream err, out;
    // The input is empty, so a read from it ends at once instead of waiting for someone to type.
    std::istringstream in;
    sys::Console console(err, false, in, false);
    integration::RunEnvironment env;
    env.defaultSettingsPath = root + "/telvarodb.ini";
    env.dataRoot = root;
    env.procedures = &registry;
    env.console = &console;
    env.out = &out;
    // The sink shares ownership of the vector, so a copy of it that outlives this call still
    // writes to live memory. Lines are stored as strings because a string_view is only good while
    // its source is.
    auto lines = std::make_shared<std::vector<std::string>>();
    env.logSink = [lines](std::string_view line) { lines->emplace_back(line); };
    args.insert(args.begin(), {"--config", root + "/telvarodb.ini"});
    int status = integration::RunTelvaroDB(args, env);
    // Replaced, not appended: after a second Run, Logged sees only what the second run wrote.
    log = *lines;
    return status;
  }
  // Every database and Access file of the installation, dumped.
  std::string Dumps() {
    std::vector<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      // Only the last extension counts: QXFirmaMultipla.mdb is dumped, QXFirmaMultipla.mdb.bak is
      // not.
      auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".db" || ext == ".mdb")) files.push_back(e.path().string());
    }
    // Directory iteration has no fixed order; without the sort two equal installations could give
    // different dumps.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) all += "== " + f.substr(root.size()) + "\n" + demo::CanonicalDump(f);
    return all;
  }
  bool Logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // The session lives only for this call, so the file is closed again before the next Run or Dumps
  // opens it.
  std::vector<std::string> Query(const std::string& file, const std::string& sql) {
    std::string skip;
    auto s = OpenEmbedded(file, skip);
    return Select(*s, sql);
  }

  TempDir dir;
  std::string root;
  steps::Registry registry;
  std::vector<std::string> log;
};

// Rung 410 runs the script shipped in "Suite Ornavia 4.1" of the program
// folder; the program itself may live anywhere, so the script is found under
// PathMain.
TEST_F(DemoRun, TheShippedScriptIsFoundUnderTheProgramFolder) {
  // Run and Query build their paths from root, so from here on they use this older installation
  // and leave the one from SetUp alone.
  root = dir / "demo409";
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(demo::InitDemo(root, 409, out, error)) << error;
  ASSERT_TRUE(fs::exists(root + "/Programma/Suite Ornavia 4.1/ARIndicatoriAnomalia.sql"));
  Run({});
  auto stored = Query(root + "/db/" + demo::kPracticeDatabase + ".db", "SELECT NumeroVersioneTelvaro FROM Versione");
  ASSERT_EQ(stored.size(), 1u);
  // At least 410, not exactly: the ladder may climb further in the same run.
  EXPECT_GE(std::stod(stored[0]), 410);
  // A script that is not found says so in a message, and the rung goes on.
  EXPECT_FALSE(Logged("durante il caricamento dello script"));
}

TEST_F(DemoRun, FullRunTwice) {
  EXPECT_EQ(Run({}), integration::kExitComplete);
  for (const char* line : {"Integrazione completata", "\tAggiornaDB_RV_20_RC2\tServer Doc Uguale",
                           "\tAggiornaDB_GD_RV_34_SP1\tServer Doc Uguale", "Indice ID creato con successo",
                           "AllineaCodicUfficiEntrate --- FINE ---"})
    EXPECT_TRUE(Logged(line)) << line;
  // The tabs tie the match to a log field of its own, so the word ERROR inside a message does not
  // fail the test.
  for (const auto& l : log) EXPECT_EQ(l.find("\tERROR\t"), std::string::npos) << l;
  EXPECT_EQ(Query(root + "/db/V98GestDoc.db", "SELECT NumeroVersioneTelvaro FROM Versione"),
            std::vector<std::string>{"4"});
  db::DbError error;
  auto shared = accessfile::AccessDatabase::Open(root + "/Dati/SuiteModComuni.mdb", error);
  ASSERT_TRUE(shared) << error.Text();
  EXPECT_TRUE(shared->TableExists("coUfficiEntrate"));
  // Closes the Access file before Dumps and the second run open it.
  shared.reset();

  std::string first = Dumps();
  EXPECT_EQ(Run({}), integration::kExitComplete);
  // The log is the second run's by now: the index made by the first run is found, not made again.
  EXPECT_FALSE(Logged("Indice ID creato"));
  EXPECT_EQ(demo::DumpDifferences(first, Dumps()), std::vector<std::string>{});
}

TEST_F(DemoRun, IndexRunTwice) {
  EXPECT_EQ(Run({"/INDEX"}), integration::kExitComplete);
  EXPECT_TRUE(Logged("Fine trasferimento tabella AllaFirma da MDB a SQL - esito = True"));
  EXPECT_FALSE(fs::exists(root + "/Dati/QXFirmaMultipla.mdb"));
  EXPECT_TRUE(fs::exists(root + "/Dati/QXFirmaMultipla.mdb.bak"));
  EXPECT_FALSE(Query(root + "/db/OrnaviaIndice.db", "SELECT ID FROM AllaFirma").empty());
  std::string first = Dumps();
  EXPECT_EQ(Run({"/INDEX"}), integration::kExitComplete);
  // The first run renamed the file to .bak, so its absence is the normal case here and the run
  // still ends as complete.
  EXPECT_TRUE(Logged("Non trovo il file "));
  EXPECT_EQ(demo::DumpDifferences(first, Dumps()), std::vector<std::string>{});
}

TEST_F(DemoRun, UsufruttoRunTwice) {
  // An older edition in the practice database: the first run copies the file's table.
  std::string skip;
  {
    // The block closes this session before the program opens the same database.
    auto s = OpenEmbedded(root + "/db/Ornavia.db", skip);
    ASSERT_TRUE(s->Execute("DELETE FROM prTabUsufrutto WHERE YEAR(tus_Datavalidita) >= 2024"));
  }
  EXPECT_EQ(Run({"/USUFRUTTO"}), integration::kExitComplete);
  EXPECT_TRUE(Logged("Integra tabella usufrutto FINE"));
  EXPECT_NE(Query(root + "/db/Ornavia.db", "SELECT COUNT(*) FROM prTabUsufrutto WHERE YEAR(tus_Datavalidita)=2024"),
            std::vector<std::string>{"0"});
  std::string first = Dumps();
  EXPECT_EQ(Run({"/USUFRUTTO"}), integration::kExitComplete);
  EXPECT_EQ(demo::DumpDifferences(first, Dumps()), std::vector<std::string>{});
}

TEST_F(DemoRun, DocumentDatabaseOnAnotherServer) {
  fs::create_directories(root + "/docsrv");
  fs::rename(root + "/db/V98GestDoc.db", root + "/docsrv/V98GestDoc.db");
  std::string ini;
  {
    std::ifstream in(root + "/telvarodb.ini");
    ini.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string from = "SERVER_DOC=" + root + "/db";
  // Without this check a missing entry would make replace throw on npos instead of failing with a
  // clear message.
  ASSERT_NE(ini.find(from), std::string::npos);
  ini.replace(ini.find(from), from.size(), "SERVER_DOC=" + root + "/docsrv");
  // The temporary stream is closed at the end of the statement, so the new settings are on disk
  // before Run reads them.
  std::ofstream(root + "/telvarodb.ini", std::ios::trunc) << ini;

  EXPECT_EQ(Run({}), integration::kExitComplete);
  EXPECT_TRUE(Logged("\tAggiornaDB_GD_RV_34_SP1\tServer Doc Diverso"));
  EXPECT_FALSE(Logged("AggiornaDB_RV_20_RC2"));
  for (const auto& l : log) EXPECT_EQ(l.find("\tERROR\t"), std::string::npos) << l;
  const std::string doc = root + "/docsrv/V98GestDoc.db";
  EXPECT_EQ(Query(doc, "SELECT NumeroVersioneTelvaro FROM Versione"), std::vector<std::string>{"4"});
  // Every document whose GUID names a practice now carries that practice's ID.
  auto practices = Query(root + "/db/Ornavia.db", "SELECT pra_ID, qnsreGUID FROM prPratiche WHERE qnsreGUID IS NOT NULL");
  auto filled = Query(doc, "SELECT sid_IDGruppo, sid_InstanceGUID FROM SicurDocumenti WHERE sid_InstanceGUID IS NOT NULL");
  int matched = 0;
  // Both queries give "ID|GUID". The part from the bar on is compared to find the pair, the part
  // before it to check the ID: "12|G" matches "12|G" and would fail against "13|G".
  for (const auto& f : filled)
    for (const auto& p : practices)
      if (f.substr(f.find('|')) == p.substr(p.find('|'))) {
        EXPECT_EQ(f.substr(0, f.find('|')), p.substr(0, p.find('|'))) << f;
        ++matched;
      }
  // Guards against an empty pass: with no pair found, the loop above would have checked nothing.
  EXPECT_GT(matched, 0);
  std::string first = Dumps();
  EXPECT_EQ(Run({}), integration::kExitComplete);
  EXPECT_EQ(demo::DumpDifferences(first, Dumps()), std::vector<std::string>{});
}

TEST_F(DemoRun, NoGestDocLeavesTheDocumentDatabaseAlone) {
  std::string before = demo::CanonicalDump(root + "/db/V98GestDoc.db");
  EXPECT_EQ(Run({"/NOGESTDOC"}), integration::kExitComplete);
  EXPECT_EQ(demo::CanonicalDump(root + "/db/V98GestDoc.db"), before);
  // The shorter text covers both endings used elsewhere, "Server Doc Uguale" and "Server Doc
  // Diverso".
  EXPECT_FALSE(Logged("Server Doc"));
  EXPECT_TRUE(Logged("Indice ID creato con successo"));
  EXPECT_TRUE(Logged("AllineaCodicUfficiEntrate --- FINE ---"));
}

}  // namespace
}  // namespace refdata
