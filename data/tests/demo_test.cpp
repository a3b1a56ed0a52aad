// The demo installation: refuses to overwrite, creates every file the suite
// reads, with every inventory table, and is the same each time it is made.
#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "demo/Seed.h"
#ifdef TELVARO_HAVE_SYSTEM
#include "system/Settings.h"
#endif

namespace demo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(data_Demo, RefusesAnExistingInstallationOrANonEmptyFolder) {
  TempDir tmp;
  struct Case {
    const char* name;
    const char* file;  // a file put in the folder first, or nullptr for none
    const char* expected;
  } cases[] = {
      {"installed", "telvarodb.ini", "already holds an installation"},
      {"busy", "notes.txt", "is not empty"},
  };
  for (const auto& c : cases) {
    fs::path dir = tmp / c.name;
    fs::create_directories(dir);
    std::ofstream(dir / c.file) << "x";
    std::ostringstream log;
    std::string error;
    EXPECT_FALSE(InitDemoFrom(test::DataDir(), dir.string(), 0, log, error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // What was there stays, nothing was added.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << c.name;
  }
  std::ofstream(tmp / "plainfile") << "x";
  std::ostringstream log;
  std::string error;
  EXPECT_FALSE(InitDemoFrom(test::DataDir(), tmp / "plainfile", 0, log, error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
  EXPECT_FALSE(InitDemoFrom(tmp / "nowhere", tmp / "new", 0, log, error));
  EXPECT_NE(error.find("no data files"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(tmp / "new"));
}

TEST(data_Demo, AFailureLeavesTheFolderAsItWasFound) {
  TempDir tmp;
  // A copy of the data files with one malformed Access table.
  fs::copy(test::DataDir(), tmp / "data", fs::copy_options::recursive);
  std::ofstream(tmp / "data/access/MUConf/UfficioEntrate.csv", std::ios::app) << "T99,not-a-number,ROMA\n";
  fs::create_directories(tmp / "empty");
  for (const char* target : {"new", "empty"}) {
    std::ostringstream log;
    std::string error;
    EXPECT_FALSE(InitDemoFrom(tmp / "data", tmp / target, 0, log, error)) << target;
    EXPECT_NE(error.find("UfficioEntrate"), std::string::npos) << error;
    EXPECT_NE(error.find("not-a-number"), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(tmp / "new"));
  EXPECT_TRUE(fs::is_directory(tmp / "empty"));
  EXPECT_TRUE(fs::is_empty(tmp / "empty"));
}

TEST(data_Demo, DataRootIsFoundFromTheBuildTree) {
  EXPECT_TRUE(fs::exists(DataRoot() + "/schema/practice.sql")) << DataRoot();
}

TEST(data_Demo, SettingsNameEveryFolderAndDatabaseAndHoldNoPassword) {
  std::string text = DemoSettingsText("/srv/demo");
  // The suite's folders as an office's registry holds them; the map leads
  // them to the demo folder.
  for (const char* line : {"PathDati=T:\\Ornavia\\Dati", "PathMain=T:\\Ornavia\\Programma",
                           "LocPathMain=T:\\Ornavia\\Programma", "DATABASE=Ornavia",
                           "DATABASE_DOC=V98GestDoc", "SERVER_DOC=/srv/demo/db", "[SOFTWARE\\QN Varozuz\\Ornavia98\\SQLIndex]",
                           "DATABASE=OrnaviaIndice", "PathMain=T:\\Ornavia\\Ledra", "DatabaseKind=embedded",
                           "EmbeddedFolder=/srv/demo/db", "PathMap=T:\\Ornavia => /srv/demo"})
    EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line;
  EXPECT_EQ(text.find("Password"), std::string::npos);
  EXPECT_EQ(text.find("PWD"), std::string::npos);
#ifdef TELVARO_HAVE_SYSTEM
  // Run control must accept the file as it is.
  sys::SettingsError error;
  auto settings = sys::Settings::Parse(text, "/srv/demo/telvarodb.ini", error);
  ASSERT_TRUE(settings) << error.Text();
  sys::InstallationSettings inst;
  ASSERT_TRUE(sys::InstallationSettings::From(*settings, "/srv/demo", inst, error)) << error.Text();
  EXPECT_EQ(inst.kind, sys::InstallationSettings::DatabaseKind::Embedded);
  EXPECT_EQ(inst.embeddedFolder, "/srv/demo/db");
  EXPECT_EQ(inst.idRangeStart, 1);
  EXPECT_EQ(inst.idRangeEnd, 99999999);
  EXPECT_EQ(settings->Get(sys::kKeyOrnavia, "PathDati"), "T:\\Ornavia\\Dati");
  for (const auto& [section, name, local] :
       {std::tuple{sys::kKeyOrnavia, "PathDati", "/srv/demo/Dati"}, {sys::kKeyOrnavia, "PathMain", "/srv/demo/Programma"},
        {sys::kKeyOrnavia, "LocPathMain", "/srv/demo/Programma"}, {sys::kKeyLedra, "PathMain", "/srv/demo/Ledra"}})
    EXPECT_EQ(inst.pathMap.Map(settings->Get(section, name)), local) << name;
#endif
}

// The demo needs the embedded engine; until it is built these skip.
class data_DemoInstalled : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = test::EngineUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(data_DemoInstalled, HoldsEveryFileTheSuiteReadsAndEveryInventoryTable) {
  TempDir tmp;
  std::string dir = tmp / "demo";
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(InitDemoFrom(test::DataDir(), dir, 409.2, log, error)) << error << "\n" << log.str();

  // Every file the suite reads.
  for (const char* f : {"telvarodb.ini", "Dati/Temp/TelvaroDB.mdb", "Dati/MUConf.mdb", "Dati/SuiteModComuni.mdb",
                        "Dati/Temp/SuiteModComuni.mdb", "Dati/Temp/Tariffario2002.mdb", "Dati/QXFirmaMultipla.mdb",
                        "Programma/Appoggio.mdb", "Ledra/ConfigContabSQL.mdb",
                        "Programma/Parcelle XML/FattureElettroniche.xml",
                        "Programma/Suite Ornavia 4.1/ARIndicatoriAnomalia.sql", "db/Ornavia.db", "db/V98GestDoc.db",
                        "db/OrnaviaIndice.db"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / f)) << f;
  for (const char* name : {"Altre deleghe", "Aste celebrate", "Attivita svolte per procedure",
                           "Elenco partecipanti alle aste", "Esecuzioni aggiudicate", "Procedure delegate",
                           "Procedure per procedente", "Rendimento procedure"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / "Programma/DBUpdate/Suite Ornavia 5.1" / (std::string("cfg_") + name + ".xml")))
        << name;

  // Every inventory table, with its columns, in the file that holds it.
  auto inventory = test::ReadInventory(test::InventoryPath());
  if (inventory.empty()) GTEST_SKIP() << "no inventory at " << test::InventoryPath();
  struct Where {
    const char* storePrefix;
    const char* file;
  } where[] = {
      {"Practice SQL Server database", "db/Ornavia.db"},   {"Document-management", "db/V98GestDoc.db"},
      {"Index SQL Server database", "db/OrnaviaIndice.db"}, {"TelvaroDB.mdb", "Dati/Temp/TelvaroDB.mdb"},
      {"MUConf.mdb", "Dati/MUConf.mdb"},                    {"SuiteModComuni.mdb", "Dati/Temp/SuiteModComuni.mdb"},
      {"Tariffario2002.mdb", "Dati/Temp/Tariffario2002.mdb"}, {"Appoggio.mdb", "Programma/Appoggio.mdb"},
      {"QXFirmaMultipla.mdb", "Dati/QXFirmaMultipla.mdb"},  {"ConfigContabSQL.mdb", "Ledra/ConfigContabSQL.mdb"},
  };
  auto folded = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& w : where) {
    std::map<std::string, std::set<std::string>> present;
    for (auto& [t, cols] : test::SqliteTables((fs::path(dir) / w.file).string()))
      for (auto& c : cols) present[folded(t)].insert(folded(c));
    for (const auto& inv : inventory) {
      if (inv.store.rfind(w.storePrefix, 0) != 0) continue;
      if (inv.name == "qnsreInfoDB" || inv.name == "qnsreTabellaDelleFK") {
        EXPECT_FALSE(present.count(folded(inv.name))) << "only a published database has " << inv.name;
        continue;
      }
      auto it = present.find(folded(inv.name));
      if (it == present.end()) {
        ADD_FAILURE() << w.file << ": no table " << inv.name;
        continue;
      }
      for (auto& c : inv.columns) EXPECT_TRUE(it->second.count(folded(c))) << w.file << ": " << inv.name << "." << c;
    }
  }
  // The chosen start version, and the seeded rows.
  EXPECT_EQ(test::SqliteScalar(dir + "/db/Ornavia.db", "SELECT NumeroVersioneTelvaro FROM Versione"), "409.2");
  EXPECT_EQ(test::SqliteScalar(dir + "/db/V98GestDoc.db", "SELECT NumeroVersioneTelvaro FROM Versione"), "0.0");
  EXPECT_EQ(test::SqliteScalar(dir + "/db/Ornavia.db", "SELECT count(*) FROM agTipiAttiv WHERE tav_ID IN (2,44,78)"), "3");
  EXPECT_EQ(test::SqliteScalar(dir + "/db/Ornavia.db", "SELECT per_Documento FROM Persone WHERE per_ID = 3"),
            "Patente FI5512345X#114092018");

  // A second installation is refused and the first is untouched.
  std::string before = CanonicalDump(dir + "/db/Ornavia.db");
  EXPECT_FALSE(InitDemoFrom(test::DataDir(), dir, 0, log, error));
  EXPECT_EQ(CanonicalDump(dir + "/db/Ornavia.db"), before);
}

TEST_F(data_DemoInstalled, TwoInstallationsAreTheSameDatabaseForDatabase) {
  TempDir tmp;
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(InitDemoFrom(test::DataDir(), tmp / "a", 0, log, error)) << error;
  ASSERT_TRUE(InitDemoFrom(test::DataDir(), tmp / "b", 0, log, error)) << error;
  for (const char* f : {"db/Ornavia.db", "db/V98GestDoc.db", "db/OrnaviaIndice.db", "Dati/Temp/TelvaroDB.mdb",
                        "Dati/MUConf.mdb", "Programma/Appoggio.mdb"}) {
    auto diff = DumpDifferences(CanonicalDump(tmp / "a/" + f), CanonicalDump(tmp / "b/" + f));
    EXPECT_TRUE(diff.empty()) << f << ": " << (diff.empty() ? "" : diff[0]);
  }
}

TEST_F(data_DemoInstalled, PublishedPracticeDatabaseHasTheMaintenanceFlagAndTheFkRegister) {
  TempDir tmp;
  std::ostringstream log;
  std::string error;
  std::string file = tmp / "published.db";
  ASSERT_TRUE(CreateEmbeddedDatabase(file, PracticeRecipe(test::DataDir(), true), std::nullopt, log, error)) << error;
  EXPECT_EQ(test::SqliteScalar(file, "SELECT i_InManutenzione FROM qnsreInfoDB"), "0");
  EXPECT_EQ(test::SqliteScalar(file, "SELECT xNome FROM qnsreTabellaDelleFK"), "FK_prVoci_fmo_Movimenti");
  // Bad input: the file exists already.
  EXPECT_FALSE(CreateEmbeddedDatabase(file, PracticeRecipe(test::DataDir()), std::nullopt, log, error));
  EXPECT_NE(error.find("exists already"), std::string::npos);
}

TEST_F(data_DemoInstalled, ShippedAntiMoneyLaunderingScriptRunsAsOneBatchAndOnlyOnce) {
  TempDir tmp;
  std::ostringstream log;
  std::string error;
  std::string file = tmp / "practice.db";
  ASSERT_TRUE(CreateEmbeddedDatabase(file, PracticeRecipe(test::DataDir()), std::nullopt, log, error)) << error;
  std::string script;
  ASSERT_TRUE(ReadTextFile(test::DataDir() + "/files/ARIndicatoriAnomalia.sql", script, error)) << error;
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = file;
  db::DbSession session(req);
  ASSERT_TRUE(session.Open()) << session.LastError().Text();
  const std::string count =
      "SELECT count(*) FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ANTIRICICLAGGIO-INDICATORI-ANOMALIA'";
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(session.Execute(script)) << session.LastError().Text();
    auto rs = session.OpenRecordset(count);
    ASSERT_TRUE(rs && !rs->Eof()) << session.LastError().Text();
    EXPECT_EQ(rs->Field(size_t{0}).AsLong(), 8) << "run " << run + 1;
  }
}

}  // namespace
}  // namespace demo
