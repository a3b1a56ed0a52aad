// A demo installation whose release data are broken in the ways an office's
// pack can be: the rung that needs the list stops the ladder before it writes
// anything, the log names the file and the line (or the folders searched),
// and once the file is right the next run completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SuiteDump.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "integration/Main.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class ReleaseRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("release_run_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    demo_ = root_ / "demo";
    program_ = root_ / "program";
    std::ostringstream log;
    std::string error;
    // From 923 only rung 924 needs a list: AggiornaTabellaFedra7_01.
    ASSERT_TRUE(demo::InitDemo(demo_.string(), 923, log, error)) << error;
    fs::create_directories(program_);
    fs::copy_file(fs::path(TELVARO_SOURCE_DIR) / "data/release/AggiornaTabellaFedra7_01.csv",
                  program_ / "AggiornaTabellaFedra7_01.csv");
    good_ = ReadFile(List());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path List() const { return demo_ / "release" / "AggiornaTabellaFedra7_01.csv"; }
  std::string Practice() const { return (demo_ / "db" / "Ornavia.db").string(); }

  int Run(const std::vector<std::string>& extra, std::string& output, const std::string& logName) {
    std::vector<std::string> args = {"--config", (demo_ / "telvarodb.ini").string(), "--log",
                                     (root_ / logName).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    fs::remove(root_ / logName);
    std::ostringstream out, err, in;
    std::istringstream none;
    sys::Console console(err, false, none, false);
    integration::RunEnvironment env;
    env.console = &console;
    env.out = &out;
    env.programReleaseDir = program_.string();
    const int status = integration::RunTelvaroDB(args, env);
    output = out.str() + ReadFile(root_ / logName);
    return status;
  }

  fs::path root_, demo_, program_;
  std::string good_;
};

TEST_F(ReleaseRun, AnUnusableListStopsItsRungUnwrittenAndAFixedOneCompletes) {
  struct Case {
    const char* what;
    const char* list;  // nullptr: the file is in neither folder
    std::string says;
  };
  const Case cases[] = {
      {"missing", nullptr,
       "missing: AggiornaTabellaFedra7_01.csv not found in " + (demo_ / "release").string() + ", " +
           program_.string()},
      {"a row short", "#placeholder: demo\nfed_Tabella,fed_Codice,fed_Descrizione\nCAG,LP,LIQUDAZIONE GIUDIZIALE IN "
                      "PROPRIO\n",
       "invalid: " + List().string() + ": line 3: the list ends after 1 rows; the release states 2"},
      {"a stated code missing", "#placeholder: demo\nfed_Tabella,fed_Codice,fed_Descrizione\nCAG,LX,LIQUDAZIONE "
                                "GIUDIZIALE IN PROPRIO\nCAG,LQ,[demo] Q\n",
       "invalid: " + List().string() + ": line 3: fed_Codice is 'LX'; the release states 'LP'"},
      {"a malformed line", "#placeholder: demo\nfed_Tabella,fed_Codice,fed_Descrizione\nCAG,LP,\"LIQUDAZIONE\nCAG,LQ,X\n",
       "invalid: " + List().string() + ": line 3: quoted field not closed"},
  };
  // A first run makes the pre-flight's own changes; from then on a stopped
  // rung leaves the database as it was.
  std::string output;
  fs::remove(List());
  EXPECT_EQ(Run({}, output, "run.log"), integration::kExitNotCompleted);
  const std::string before = runctl_test::SuiteDump(Practice());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.list) {
      WriteFile(List(), c.list);
    } else {
      fs::remove(List());
      fs::remove(program_ / "AggiornaTabellaFedra7_01.csv");
    }
    EXPECT_EQ(Run({}, output, "run.log"), integration::kExitNotCompleted);
    EXPECT_NE(output.find("step not run: AggiornaDB_RV_54_SP23: release data " + c.says), std::string::npos) << output;
    EXPECT_NE(output.find("Integrazione NON completata"), std::string::npos);
    // The rung wrote nothing of the suite's data, the version included (the
    // run history records the attempt).
    EXPECT_EQ(runctl_test::SuiteDump(Practice()), before);
    // The check names the same fault and says the climb cannot complete.
    EXPECT_EQ(Run({"--check-release-data"}, output, "check.log"), integration::kExitCannotComplete);
    EXPECT_NE(output.find("    AggiornaTabellaFedra7_01: " + c.says), std::string::npos) << output;
    EXPECT_NE(output.find("the climb cannot complete"), std::string::npos) << output;
    fs::copy_file(fs::path(TELVARO_SOURCE_DIR) / "data/release/AggiornaTabellaFedra7_01.csv",
                  program_ / "AggiornaTabellaFedra7_01.csv", fs::copy_options::overwrite_existing);
  }
  WriteFile(List(), good_);
  EXPECT_EQ(Run({"--check-release-data"}, output, "check.log"), integration::kExitComplete) << output;
  EXPECT_EQ(Run({}, output, "run.log"), integration::kExitComplete) << output;
  EXPECT_NE(output.find("AggiornaTabellaFedra7_01: placeholder rows from " + List().string()), std::string::npos);
  EXPECT_NE(runctl_test::SuiteDump(Practice()), before);
  EXPECT_EQ(Run({"--check-release-data"}, output, "check.log"), integration::kExitComplete);
  EXPECT_NE(output.find("nothing to climb"), std::string::npos);
}

// Placeholder rows never reach an office database: the same demo pack is
// refused once the settings no longer mark the installation as a demo.
TEST_F(ReleaseRun, PlaceholderRowsAreRefusedOutsideADemo) {
  std::string ini = ReadFile(demo_ / "telvarodb.ini");
  const auto at = ini.find("Demo=1");
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 6, "Demo=0");
  WriteFile(demo_ / "telvarodb.ini", ini);
  std::string output;
  EXPECT_EQ(Run({}, output, "run.log"), integration::kExitNotCompleted);
  const std::string before = runctl_test::SuiteDump(Practice());
  EXPECT_EQ(Run({}, output, "run.log"), integration::kExitNotCompleted);
  EXPECT_NE(output.find("step not run: AggiornaDB_RV_54_SP23: release data invalid: " + List().string() +
                        ": placeholder rows (not official reference data)"),
            std::string::npos)
      << output;
  EXPECT_EQ(runctl_test::SuiteDump(Practice()), before);
}

}  // namespace
