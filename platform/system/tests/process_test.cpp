#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "system/ErrorPattern.h"
#include "system/Process.h"

namespace {

namespace fs = std::filesystem;

TEST(runctl_Process, ArgumentsFollowThePiecesNotTheText) {
  // A folder setting holding a quote and blanks must stay one argument.
  std::string folder = "C:\\Dati\" /evil \"x";
  sys::CommandLine cmd;
  cmd.Quoted(folder + "\\Suite Ornavia\\QXStatisticheManager.exe")
      .Words(" /cat 7 /ow /import ")
      .Quoted("/srv/Main\\DBUpdate\\Suite Ornavia 5.1\\cfg_Altre deleghe.xml");
  EXPECT_EQ(cmd.Text(),
            "\"C:\\Dati\" /evil \"x\\Suite Ornavia\\QXStatisticheManager.exe\" /cat 7 /ow /import "
            "\"/srv/Main\\DBUpdate\\Suite Ornavia 5.1\\cfg_Altre deleghe.xml\"");
  EXPECT_EQ(cmd.Arguments(),
            (std::vector<std::string>{folder + "\\Suite Ornavia\\QXStatisticheManager.exe", "/cat", "7", "/ow",
                                      "/import", "/srv/Main\\DBUpdate\\Suite Ornavia 5.1\\cfg_Altre deleghe.xml"}));
}

TEST(runctl_Process, LaunchAndWaitRunsWithoutShellAndWaits) {
  fs::path out = fs::temp_directory_path() / ("runctl_launch_" + std::to_string(::getpid()));
  sys::CommandLine cmd;
  // The program here is a shell only to write its arguments down; the
  // arguments reach it as separate words, quotes and $ untouched.
  cmd.Quoted("/bin/sh").Words(" -c ").Quoted("printf '%s\\n' \"$@\" > \"$0\"").Words(" ").Quoted(out.string())
      .Words(" ").Quoted("a \"b\" $HOME").Words(" c");
  auto r = sys::LaunchAndWait(cmd, false, 120000, 0);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "a \"b\" $HOME\nc\n");
  fs::remove(out);
}

TEST(runctl_Process, AProgramThatCannotStartRaisesError53) {
  sys::CommandLine cmd;
  cmd.Quoted("C:\\nowhere\\Suite Ornavia\\QXStatisticheManager.exe").Words(" /cat 1");
  try {
    sys::LaunchAndWait(cmd, false, 1000, 0);
    FAIL() << "no error";
  } catch (const sys::RunError& e) {
    EXPECT_EQ(e.Number(), 53);
    EXPECT_NE(e.Description().find("C:/nowhere/Suite Ornavia/QXStatisticheManager.exe"), std::string::npos);
  }
}

TEST(runctl_Process, TheWaitEndsAtItsLimit) {
  sys::CommandLine cmd;
  cmd.Words("sleep 5");
  auto r = sys::LaunchAndWait(cmd, false, 50, 0);
  EXPECT_FALSE(r.ended);
}

}  // namespace
