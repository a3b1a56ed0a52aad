// The program's main job on the demo installation: the whole climb to 926
// completes, from an empty database and from later versions, and a second
// run changes nothing in any database or Access file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "integration/Main.h"

namespace {

namespace fs = std::filesystem;

class DemoClimb : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("demo_climb_" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A fresh demo installation at `start`.
  void Make(double start) {
    fs::remove_all(root_);
    std::ostringstream made;
    std::string error;
    ASSERT_TRUE(demo::InitDemo(root_.string(), start, made, error)) << error;
  }

  int Climb(std::string& log) {
    std::ostringstream out, err;
    std::istringstream none;
    sys::Console console(err, false, none, false);
    integration::RunEnvironment env;
    env.console = &console;
    env.out = &out;
    fs::remove(root_ / "telvarodb.log");
    const int status = integration::RunTelvaroDB({"--config", (root_ / "telvarodb.ini").string()}, env);
    std::ifstream in(root_ / "telvarodb.log");
    std::ostringstream ss;
    ss << in.rdbuf();
    log = ss.str();
    return status;
  }

  // Every database and Access file of the installation, canonically.
  std::map<std::string, std::string> Dumps() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".db" || ext == ".mdb"))
        out[fs::relative(e.path(), root_).string()] = demo::CanonicalDump(e.path().string());
    }
    return out;
  }

  double Stored() const {
    const std::string dump = demo::CanonicalDump((root_ / "db" / "Ornavia.db").string());
    const auto at = dump.find("table Versione\n");
    const auto row = dump.find("  row ", at);
    return std::stod(dump.substr(row + 6));
  }

  fs::path root_;
};

TEST_F(DemoClimb, FromAnEmptyDatabaseToTheTopAndASecondRunChangesNothing) {
  Make(0);
  std::string log;
  ASSERT_EQ(Climb(log), integration::kExitComplete) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(Stored(), 926);
  EXPECT_NE(log.find("\tIntegrazione completata\t"), std::string::npos);
  EXPECT_EQ(log.find("step not built"), std::string::npos);
  EXPECT_EQ(log.find("step not run"), std::string::npos);
  // The demo's placeholder lists say so where they are used.
  EXPECT_NE(log.find(": placeholder rows from "), std::string::npos);
  EXPECT_NE(log.find("\trungs written with reported errors: none\t"), std::string::npos);
  // The log says where the suite's folders lie on this machine.
  EXPECT_NE(log.find("\tPath map: T:\\Ornavia => " + root_.string() + "\t"), std::string::npos);
  const auto first = Dumps();
  // The suite's clients read the rows: they hold the suite's Windows folders
  // (the settings' T:\Ornavia\...), never the local folder behind them.
  std::string windowsRows;
  for (const auto& [file, dump] : first) {
    EXPECT_EQ(dump.find(root_.string()), std::string::npos)
        << file << " holds the local folder: "
        << dump.substr(dump.rfind('\n', dump.find(root_.string())) + 1, 200);
    windowsRows += dump;
  }
  // the judicial-sale drafts and the messaging documents (the dump doubles
  // backslashes)
  for (const char* value :
       {"'BOZZA_VERBALE_CON_I'|'T:\\\\Ornavia\\\\Programma\\\\Bozze\\\\Verbale d''asta\\\\Verbali\\\\VERBALE DI "
        "VENDITA con incanto.qndx'",
        "'T:\\\\Ornavia\\\\Programma\\\\Modelli\\\\Ruzuviza\\\\sms_AvvisoRitiroCopia.qnm'"})
    EXPECT_NE(windowsRows.find(value), std::string::npos) << value;
  ASSERT_EQ(Climb(log), integration::kExitComplete);
  const auto second = Dumps();
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [file, dump] : first) {
    const std::string& again = second.at(file);
    if (dump == again) continue;
    // The first line that differs says what the rerun changed.
    size_t at = 0;
    while (at < dump.size() && at < again.size() && dump[at] == again[at]) ++at;
    const size_t line = dump.rfind('\n', at) == std::string::npos ? 0 : dump.rfind('\n', at) + 1;
    ADD_FAILURE() << "the second run changed " << file << " at: " << dump.substr(line, 200) << " / "
                  << again.substr(line, 200);
  }
}

TEST_F(DemoClimb, FromLaterVersionsToTheTop) {
  for (double start : {409.0, 700.0}) {
    SCOPED_TRACE(start);
    Make(start);
    std::string log;
    EXPECT_EQ(Climb(log), integration::kExitComplete) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(Stored(), 926);
  }
}

}  // namespace
