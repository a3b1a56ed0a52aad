#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "system/Settings.h"

namespace {

namespace fs = std::filesystem;

class runctl_Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("runctl_settings_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text, int mode = 0600) {
    std::string path = (dir / name).string();
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  fs::path dir;
};

TEST_F(runctl_Settings, ReadsKeyPathsCaseInsensitivelyWithDefaults) {
  std::string path = Write("t.ini",
                           "\xEF\xBB\xBF; comment\r\n"
                           "[SOFTWARE\\QN Varozuz\\Ornavia98]\r\n"
                           "PathDati = /srv/suite/Dati\r\n"
                           "PathMain=\"  /srv/suite/Programma  \"\r\n"
                           "# another comment\n"
                           "[software\\qn varozuz\\ledra98]\n"
                           "pathmain=/srv/ledra\n");
  sys::SettingsError error;
  auto s = sys::Settings::Load(path, error);
  ASSERT_TRUE(s) << error.Text();
  sys::RegistryReader reader(*s);
  reader.Root(sys::RegistryReader::Hive::LocalMachine);
  reader.KeyPath("SOFTWARE\\QN Varozuz\\Ornavia98");
  EXPECT_EQ(reader.ReadValue("", "PathDati", ""), "/srv/suite/Dati");
  EXPECT_EQ(reader.ReadValue("", "pathmain", ""), "  /srv/suite/Programma  ");
  EXPECT_EQ(reader.ReadValue("", "LocPathMain", "nessuno"), "nessuno");
  EXPECT_EQ(reader.ReadValue("SQL", "DATABASE_DOC", "V98GestDoc"), "V98GestDoc");
  reader.KeyPath("SOFTWARE\\QN Varozuz\\Ledra98");
  EXPECT_EQ(reader.ReadValue("", "PathMain", ""), "/srv/ledra");
  EXPECT_EQ(s->LineOf("SOFTWARE\\QN Varozuz\\Ledra98", "PathMain"), 7);
}

// A file written with CR alone, CR LF or LF reads the same, line by line: a
// CR-only file must not read as one line (a comment, when it starts with
// one) and so as no settings at all.
TEST_F(runctl_Settings, LfCrLfAndALoneCrEndLinesAlike) {
  const std::string lines[] = {"; written on another system",
                               "[SOFTWARE\\QN Varozuz\\Ornavia98\\SQL]",
                               "DATABASE=Ornavia",
                               "[TelvaroDB]",
                               "EmbeddedFolder=/srv/ornavia/db",
                               "LogFile=/srv/ornavia/telvarodb.log"};
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    std::string text;
    for (const auto& l : lines) text += l + end;
    sys::SettingsError error;
    auto s = sys::Settings::Parse(text, "t.ini", error);
    ASSERT_TRUE(s) << error.Text();
    EXPECT_EQ(s->Value("SOFTWARE\\QN Varozuz\\Ornavia98\\SQL", "DATABASE"), "Ornavia");
    EXPECT_EQ(s->Value("TelvaroDB", "EmbeddedFolder"), "/srv/ornavia/db");
    EXPECT_EQ(s->Value("TelvaroDB", "LogFile"), "/srv/ornavia/telvarodb.log");
    EXPECT_EQ(s->LineOf("TelvaroDB", "LogFile"), 6);
  }
}

TEST_F(runctl_Settings, MalformedFilesNameFileAndLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"PathDati=/x\n", 1, "before any [section]"},
      {"[TelvaroDB]\nDatabaseKind=embedded\nthis is no setting\n", 3, "expected name=value"},
      {"[TelvaroDB\n", 1, "without closing"},
      {"[SOFTWARE\\QN Varozuz\\Ornavia99]\n", 1, "unknown section"},
      {"[TelvaroDB]\nDatabseKind=embedded\n", 2, "unknown setting DatabseKind"},
      {"[TelvaroDB]\nLogFile=/a\nlogfile=/b\n", 3, "set twice"},
      {"[TelvaroDB]\n[TelvaroDB]\n", 2, "appears twice"},
      {"[TelvaroDB]\n=x\n", 2, "without a name"},
      {"[TelvaroDB]\nPassword=env:RUNCTL_SURELY_UNSET_VARIABLE\n", 2, "RUNCTL_SURELY_UNSET_VARIABLE is not set"},
  };
  for (const auto& c : cases) {
    std::string path = Write("bad.ini", c.text);
    sys::SettingsError error;
    EXPECT_FALSE(sys::Settings::Load(path, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.Text().find(path + ":" + std::to_string(c.line) + ": "), std::string::npos) << error.Text();
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

TEST_F(runctl_Settings, MissingOrUnreadableFileIsAnError) {
  sys::SettingsError error;
  EXPECT_FALSE(sys::Settings::Load((dir / "none.ini").string(), error));
  EXPECT_NE(error.Text().find("none.ini: cannot read"), std::string::npos) << error.Text();
  EXPECT_FALSE(sys::Settings::Load(dir.string(), error));
  EXPECT_NE(error.message.find("not a regular file"), std::string::npos);
  if (::geteuid() != 0) {  // root reads anything
    std::string path = Write("locked.ini", "[TelvaroDB]\n", 0000);
    EXPECT_FALSE(sys::Settings::Load(path, error));
  }
}

TEST_F(runctl_Settings, SecretsFromEnvironmentAndOwnerOnlyFiles) {
  ::setenv("RUNCTL_TEST_PWD", "from-env", 1);
  Write("doc.secret", "from-file\nsecond line ignored\n", 0600);
  std::string path = Write("t.ini",
                           "[TelvaroDB]\nPassword=env:RUNCTL_TEST_PWD\nDocDbPassword=file:doc.secret\n"
                           "[SOFTWARE\\QN Varozuz\\Ornavia98\\SQLIndex]\nPWD=inline\nWSID=sa\n");
  sys::SettingsError error;
  auto s = sys::Settings::Load(path, error);
  ASSERT_TRUE(s) << error.Text();
  EXPECT_EQ(s->Get("TelvaroDB", "Password"), "from-env");
  EXPECT_EQ(s->Get("TelvaroDB", "DocDbPassword"), "from-file");
  EXPECT_EQ(s->Get("SOFTWARE\\QN Varozuz\\Ornavia98\\SQLIndex", "PWD"), "inline");
  auto secrets = s->Secrets();
  std::sort(secrets.begin(), secrets.end());
  EXPECT_EQ(secrets, (std::vector<std::string>{"from-env", "from-file", "inline"}));
  ::unsetenv("RUNCTL_TEST_PWD");
}

TEST_F(runctl_Settings, SecretFilesOpenToOthersAreRefusedWithoutShowingThem) {
  for (int mode : {0644, 0640, 0602}) {
    Write("open.secret", "hunter2\n", mode);
    std::string path = Write("t.ini", "[TelvaroDB]\nDocDbPassword=file:open.secret\n");
    sys::SettingsError error;
    EXPECT_FALSE(sys::Settings::Load(path, error)) << mode;
    EXPECT_EQ(error.line, 2);
    EXPECT_NE(error.message.find("refusing"), std::string::npos) << error.message;
    EXPECT_EQ(error.Text().find("hunter2"), std::string::npos);
  }
  std::string path = Write("t.ini", "[TelvaroDB]\nDocDbPassword=file:missing.secret\n");
  sys::SettingsError error;
  EXPECT_FALSE(sys::Settings::Load(path, error));
  EXPECT_NE(error.message.find("missing.secret"), std::string::npos);
}

TEST_F(runctl_Settings, InstallationSettingsDefaultsAndChecks) {
  sys::SettingsError error;
  sys::InstallationSettings inst;
  auto defaults = sys::Settings::BuiltInDefaults("/data/root");
  ASSERT_TRUE(sys::InstallationSettings::From(defaults, "/data/root", inst, error)) << error.Text();
  EXPECT_EQ(inst.kind, sys::InstallationSettings::DatabaseKind::Embedded);
  EXPECT_EQ(inst.embeddedFolder, "/data/root");
  EXPECT_EQ(inst.logFile, "/data/root/telvarodb.log");
  EXPECT_EQ(inst.docDbLogin, "qnsdocUser");
  EXPECT_FALSE(inst.stopOnError);
  EXPECT_EQ(inst.releaseDataDir, "");  // the program's own pack
  EXPECT_FALSE(inst.demo);
  EXPECT_EQ(defaults.Get("SOFTWARE\\QN Varozuz\\Ornavia98", "PathDati"), "/data/root/Dati");

  std::string good = Write("good.ini",
                           "[TelvaroDB]\nDatabaseKind=SqlServer\nErrorPolicy=stop\nIdRangeStart=1000\n"
                           "IdRangeEnd=1999\nLogFile=logs/t.log\nDateFormat=DMY\nFarm=1\nDocDbLogin=doc\n"
                           "ReleaseDataDir=release\nDemo=1\n");
  auto s = sys::Settings::Load(good, error);
  ASSERT_TRUE(s);
  ASSERT_TRUE(sys::InstallationSettings::From(*s, "/data/root", inst, error)) << error.Text();
  EXPECT_EQ(inst.kind, sys::InstallationSettings::DatabaseKind::SqlServer);
  EXPECT_TRUE(inst.stopOnError);
  EXPECT_EQ(inst.idRangeStart, 1000);
  EXPECT_EQ(inst.idRangeEnd, 1999);
  EXPECT_EQ(inst.logFile, (dir / "logs/t.log").string());  // relative to the settings file
  EXPECT_EQ(inst.dateFormat, "dmy");
  EXPECT_TRUE(inst.farm);
  EXPECT_EQ(inst.docDbLogin, "doc");
  EXPECT_EQ(inst.releaseDataDir, (dir / "release").string());
  EXPECT_TRUE(inst.demo);

  struct Case {
    const char* text;
    const char* says;
  } bad[] = {
      {"[TelvaroDB]\nDatabaseKind=access\n", "DatabaseKind"},
      {"[TelvaroDB]\nErrorPolicy=sometimes\n", "ErrorPolicy"},
      {"[TelvaroDB]\nIdRangeStart=abc\n", "IdRangeStart"},
      {"[TelvaroDB]\nIdRangeStart=10\nIdRangeEnd=5\n", "ends before it starts"},
      {"[TelvaroDB]\nPort=70000\n", "Port"},
      {"[TelvaroDB]\nDateFormat=dd/mm/yyyy\n", "DateFormat"},
      {"[TelvaroDB]\nFarm=maybe\n", "Farm"},
      {"[TelvaroDB]\nDemo=yes\n", "Demo"},
  };
  for (const auto& c : bad) {
    std::string path = Write("bad.ini", c.text);
    auto b = sys::Settings::Load(path, error);
    ASSERT_TRUE(b) << error.Text();
    EXPECT_FALSE(sys::InstallationSettings::From(*b, "/r", inst, error)) << c.text;
    EXPECT_GE(error.line, 2) << c.text;
    EXPECT_NE(error.Text().find(c.says), std::string::npos) << error.Text();
  }
}

}  // namespace
