#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "system/ErrorPattern.h"
#include "system/PathMap.h"
#include "system/Settings.h"
#include "system/Text.h"

namespace {

namespace fs = std::filesystem;

sys::PathMap OfficeMap() {
  sys::PathMap map;
  std::string error;
  const std::pair<const char*, const char*> entries[] = {
      {"C:\\Programmi\\Ornavia", "/mnt/ornavia"},
      {"C:\\Programmi\\Ornavia\\Dati", "/mnt/dati/"},
      {"\\\\SERVER\\Ornavia", "/mnt/server"},
      {"T:", "/srv/t"},
      {"//NAS/share/", "/mnt/nas"},
  };
  for (const auto& [windows, local] : entries) EXPECT_TRUE(map.Add(windows, local, error)) << error;
  return map;
}

TEST(runctl_PathMap, LongestWholeFolderPrefixWinsWhateverCaseAndSeparators) {
  const sys::PathMap map = OfficeMap();
  struct Case {
    const char* path;
    std::optional<std::string> local;
  } cases[] = {
      {"C:\\Programmi\\Ornavia\\Appoggio.mdb", "/mnt/ornavia/Appoggio.mdb"},
      {"C:\\Programmi\\Ornavia", "/mnt/ornavia"},
      {"C:\\Programmi\\Ornavia\\", "/mnt/ornavia"},
      // case and separators on the Windows side do not matter; the rest
      // keeps the case it is written in
      {"c:/programmi/ORNAVIA\\Bozze\\Verbale d'asta\\A.qndx", "/mnt/ornavia/Bozze/Verbale d'asta/A.qndx"},
      {"C:\\\\Programmi//Ornavia\\\\x.sql", "/mnt/ornavia/x.sql"},
      // the longer prefix wins over the shorter that also holds the path
      {"C:\\Programmi\\Ornavia\\Dati\\Temp\\TelvaroDB.mdb", "/mnt/dati/Temp/TelvaroDB.mdb"},
      {"c:\\PROGRAMMI\\ornavia\\dati", "/mnt/dati"},
      // UNC roots, written with either separator
      {"\\\\server\\ornavia\\Dati\\MUConf.mdb", "/mnt/server/Dati/MUConf.mdb"},
      {"\\\\NAS\\Share\\a\\b.mdb", "/mnt/nas/a/b.mdb"},
      {"\\/NAS/share/c", "/mnt/nas/c"},
      // a whole drive
      {"T:\\Ornavia\\Programma", "/srv/t/Ornavia/Programma"},
      {"t:", "/srv/t"},
      // "." and ".." are resolved before matching, and never climb out of a
      // drive or share
      {"C:\\Programmi\\Ornavia\\Dati\\..\\Bozze\\.\\a.qndx", "/mnt/ornavia/Bozze/a.qndx"},
      {"T:\\..\\..\\etc\\passwd", "/srv/t/etc/passwd"},
      {"\\\\SERVER\\Ornavia\\..\\..\\x", std::nullopt},
      // no match: a longer folder name, another folder, drive or server
      {"C:\\Programmi\\OrnaviaBis\\x.mdb", std::nullopt},
      {"C:\\Programmi\\Ornavia\\..\\..\\Windows\\win.ini", std::nullopt},
      {"C:\\Programmi", std::nullopt},
      {"D:\\Programmi\\Ornavia\\x.mdb", std::nullopt},
      {"\\\\SERVER2\\Ornavia\\x.mdb", std::nullopt},
      {"\\\\", std::nullopt},
      // not Windows paths at all
      {"/mnt/ornavia/x.mdb", std::nullopt},
      {"Programmi\\Ornavia", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(map.Map(c.path), c.local) << c.path;
  EXPECT_EQ(sys::PathMap().Map("C:\\Programmi\\Ornavia\\x.mdb"), std::nullopt);
}

TEST(runctl_PathMap, BadEntriesAreRefused) {
  struct Case {
    const char* windows;
    const char* local;
    const char* says;
  } cases[] = {
      {"/srv/ornavia", "/mnt/x", "no Windows folder"},
      {"Programmi\\Ornavia", "/mnt/x", "no Windows folder"},
      {"\\\\", "/mnt/x", "no Windows folder"},
      {"C:\\Ornavia", "mnt/x", "no absolute local folder"},
      {"c:/ornavia/", "/mnt/y", "mapped twice"},  // C:\Ornavia is in the map already
  };
  for (const auto& c : cases) {
    sys::PathMap map;
    std::string error;
    ASSERT_TRUE(map.Add("C:\\Ornavia", "/mnt/ornavia", error)) << error;
    EXPECT_FALSE(map.Add(c.windows, c.local, error)) << c.windows;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.windows << ": " << error;
    EXPECT_EQ(map.Entries().size(), 1u) << c.windows;
  }
  std::string windows, local, error;
  EXPECT_TRUE(sys::PathMap::SplitEntry(" C:\\Program Files\\Ornavia =>  /mnt/a b ", windows, local, error));
  EXPECT_EQ(windows, "C:\\Program Files\\Ornavia");
  EXPECT_EQ(local, "/mnt/a b");
  EXPECT_FALSE(sys::PathMap::SplitEntry("C:\\Ornavia /mnt/x", windows, local, error));
  EXPECT_FALSE(sys::PathMap::SplitEntry("C:\\Ornavia => ", windows, local, error));
}

TEST(runctl_PathMap, WindowsFormIsADriveOrAUncPath) {
  struct Case {
    const char* path;
    bool windows;
  } cases[] = {{"C:\\x", true},   {"c:/x", true},        {"C:", true},          {"\\\\SERVER\\x", true},
               {"\\/S/x", true},  {"/srv/x\\Temp", false}, {"//srv/x", false},   {"C:x", false},
               {"x\\y", false},   {"", false},            {"1:\\x", false},      {"\\Temp\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(sys::IsWindowsPath(c.path), c.windows) << c.path;
}

// Every file the program touches goes through NativePath.
TEST(runctl_PathMap, NativePathMapsWindowsPathsAndNeverGuesses) {
  sys::SetPathMap(OfficeMap());
  EXPECT_EQ(sys::NativePath("C:\\Programmi\\Ornavia\\Dati\\Temp\\TelvaroDB.mdb"), "/mnt/dati/Temp/TelvaroDB.mdb");
  // a Linux folder with the suite's tail: as ever, slashes only
  EXPECT_EQ(sys::NativePath("/srv/dati\\Temp\\TelvaroDB.mdb"), "/srv/dati/Temp/TelvaroDB.mdb");
  try {
    sys::NativePath("D:\\Ornavia\\Dati\\MUConf.mdb");
    ADD_FAILURE() << "an unmapped Windows path gave a local path";
  } catch (const sys::RunError& e) {
    EXPECT_EQ(e.Number(), sys::errnum::kPathNotFound);
    EXPECT_NE(e.Description().find("D:\\Ornavia\\Dati\\MUConf.mdb"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("PathMap"), std::string::npos) << e.Description();
  }
  sys::SetPathMap(sys::PathMap());
  EXPECT_THROW(sys::NativePath("C:\\Programmi\\Ornavia\\x.mdb"), sys::RunError);
}

// Messages name a file in both forms, and never fail for want of a mapping.
TEST(runctl_PathMap, ShownPathGivesBothFormsAndNeverRaises) {
  sys::SetPathMap(OfficeMap());
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"C:\\Programmi\\Ornavia\\Dati\\Temp\\TelvaroDB.mdb",
       "C:\\Programmi\\Ornavia\\Dati\\Temp\\TelvaroDB.mdb (/mnt/dati/Temp/TelvaroDB.mdb)"},
      {"D:\\Ornavia\\MUConf.mdb", "D:\\Ornavia\\MUConf.mdb"},  // unmapped: the suite's form alone
      {"/srv/dati\\Temp\\TelvaroDB.mdb", "/srv/dati/Temp/TelvaroDB.mdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::ShownPath(c.path), c.shown) << c.path;
  sys::SetPathMap(sys::PathMap());
}

TEST(runctl_PathMap, SettingsReadEveryPathMapEntryAndNameTheBadLine) {
  const fs::path dir = fs::temp_directory_path() / ("runctl_pathmap_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "t.ini").string();
  auto load = [&](const std::string& text, sys::InstallationSettings& inst, sys::SettingsError& error) {
    std::ofstream(file) << text;
    auto s = sys::Settings::Load(file, error);
    return s && sys::InstallationSettings::From(*s, "/r", inst, error);
  };
  sys::InstallationSettings inst;
  sys::SettingsError error;
  ASSERT_TRUE(load("[SOFTWARE\\QN Varozuz\\Ornavia98]\nPathDati=\\\\SERVER\\Ornavia\\Dati\n[TelvaroDB]\n"
                   "PathMap=C:\\Programmi\\Ornavia => /mnt/ornavia\n"
                   "pathmap.dati = \\\\SERVER\\Ornavia\\Dati => mounts/dati\n"
                   "PathMap2=T: => /srv/t\nEmbeddedFile=db/Ornavia.db\n",
                   inst, error))
      << error.Text();
  EXPECT_EQ(inst.pathMap.Entries().size(), 3u);
  EXPECT_EQ(inst.pathMap.Map("\\\\server\\ornavia\\Dati\\MUConf.mdb"), (dir / "mounts/dati/MUConf.mdb").string());
  EXPECT_EQ(inst.pathMap.Map("C:\\Programmi\\Ornavia\\Appoggio.mdb"), "/mnt/ornavia/Appoggio.mdb");

  struct Bad {
    const char* text;
    int line;
    const char* says;
  } bad[] = {
      {"[TelvaroDB]\nDemo=1\nPathMap=C:\\Ornavia /mnt/x\n", 3, "WINDOWS FOLDER => LOCAL FOLDER"},
      {"[TelvaroDB]\nPathMap1=/srv/x => /mnt/x\n", 2, "no Windows folder"},
      {"[TelvaroDB]\nPathMap1=C:\\A => /mnt/a\nPathMap2=c:/a/ => /mnt/b\n", 3, "mapped twice"},
      {"[TelvaroDB]\nPathMap=C:\\A => D:\\B\n", 2, "not a local folder"},
      {"[TelvaroDB]\nPathMap/x=C:\\A => /mnt/a\n", 2, "unknown setting"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(load(c.text, inst, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.Text().find(c.says), std::string::npos) << error.Text();
  }
  fs::remove_all(dir);
}

// The worked settings file of docs/deployment.md is read as it stands (its
// secret files beside it) and leads every suite folder to its mount.
TEST(runctl_PathMap, TheDeploymentGuidesSettingsFileIsAcceptedAndMapsEveryFolder) {
  std::ifstream doc(TELVARO_SOURCE_DIR "/docs/deployment.md");
  ASSERT_TRUE(doc) << "docs/deployment.md";
  std::string line, text;
  bool inBlock = false, found = false;
  while (std::getline(doc, line)) {
    if (!found && line == "`/etc/telvarodb/telvarodb.ini`:") {
      found = true;
      continue;
    }
    if (!found) continue;
    if (line.rfind("    ", 0) == 0) {
      inBlock = true;
      text += line.substr(4) + "\n";
    } else if (inBlock && !line.empty()) {
      break;
    }
  }
  ASSERT_FALSE(text.empty()) << "no settings block in docs/deployment.md";
  const fs::path dir = fs::temp_directory_path() / ("runctl_deploy_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* secret : {"sql.password", "doc.password", "index.password"}) {
    std::ofstream(dir / secret) << "x\n";
    fs::permissions(dir / secret, fs::perms::owner_read | fs::perms::owner_write);
  }
  sys::SettingsError error;
  auto settings = sys::Settings::Parse(text, (dir / "telvarodb.ini").string(), error);
  ASSERT_TRUE(settings) << error.Text();
  sys::InstallationSettings inst;
  ASSERT_TRUE(sys::InstallationSettings::From(*settings, "/r", inst, error)) << error.Text();
  EXPECT_EQ(inst.kind, sys::InstallationSettings::DatabaseKind::SqlServer);
  struct Folder {
    std::string_view section;
    const char* name;
    const char* local;
  } folders[] = {{sys::kKeyOrnavia, "PathDati", "/mnt/ornavia/Dati"},
                 {sys::kKeyOrnavia, "PathMain", "/mnt/ornavia/Programma"},
                 {sys::kKeyOrnavia, "LocPathMain", "/mnt/ornavia/Programma"},
                 {sys::kKeyLedra, "PathMain", "/mnt/ledra"}};
  for (const auto& f : folders) {
    const std::string value = settings->Get(f.section, f.name);
    EXPECT_TRUE(sys::IsWindowsPath(value)) << f.name << "=" << value;
    EXPECT_EQ(inst.pathMap.Map(value), f.local) << f.name;
  }
  fs::remove_all(dir);
}

}  // namespace
