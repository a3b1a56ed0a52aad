#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "system/ErrorPattern.h"
#include "system/PathMap.h"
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
  cmd.Quoted("/nowhere\\Suite Ornavia\\QXStatisticheManager").Words(" /cat 1");
  try {
    sys::LaunchAndWait(cmd, false, 1000, 0);
    FAIL() << "no error";
  } catch (const sys::RunError& e) {
    EXPECT_EQ(e.Number(), 53);
    EXPECT_NE(e.Description().find("/nowhere/Suite Ornavia/QXStatisticheManager"), std::string::npos);
  }
}

// A Windows program runs only through the launcher: its words first, then
// the program's local path (through the path map), then the arguments as
// the suite wrote them.
TEST(runctl_Process, WindowsProgramsStartThroughTheLauncherOnly) {
  const fs::path dir = fs::temp_directory_path() / ("runctl_launcher_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Suite Ornavia");
  const fs::path out = dir / "args.txt";
  const fs::path launcher = dir / "launcher";
  std::ofstream(launcher) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out.string() << "'\n";
  fs::permissions(launcher, fs::perms::owner_all);
  sys::PathMap map;
  std::string error;
  ASSERT_TRUE(map.Add("C:\\Programmi\\Ornavia", dir.string(), error)) << error;
  sys::SetPathMap(map);
  sys::CommandLine cmd;
  cmd.Quoted("C:\\Programmi\\Ornavia\\Suite Ornavia\\QXStatisticheManager.EXE")
      .Words(" /cat 7 /import ")
      .Quoted("C:\\Programmi\\Ornavia\\DBUpdate\\cfg_Altre deleghe.xml");
  struct Case {
    std::vector<std::string> launcher;
    bool runs;
  } cases[] = {{{}, false}, {{launcher.string(), "--bottle", "a b"}, true}};
  for (const auto& c : cases) {
    fs::remove(out);
    sys::SetWindowsLauncher(c.launcher);
    EXPECT_EQ(sys::CanRunHere(cmd), c.runs);
    if (!c.runs) {
      try {
        sys::LaunchAndWait(cmd, false, 10000, 0);
        ADD_FAILURE() << "a Windows program started without a launcher";
      } catch (const sys::RunError& e) {
        EXPECT_EQ(e.Number(), 53);
        EXPECT_NE(e.Description().find("WindowsLauncher"), std::string::npos) << e.Description();
      }
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    auto r = sys::LaunchAndWait(cmd, false, 120000, 0);
    EXPECT_TRUE(r.ended);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "--bottle\na b\n" + (dir / "Suite Ornavia/QXStatisticheManager.EXE").string() +
                             "\n/cat\n7\n/import\nC:\\Programmi\\Ornavia\\DBUpdate\\cfg_Altre deleghe.xml\n");
  }
  // Programs of this machine need no launcher.
  sys::SetWindowsLauncher({});
  sys::CommandLine sleep;
  sleep.Words("sleep 0");
  EXPECT_TRUE(sys::CanRunHere(sleep));
  EXPECT_TRUE(sys::LaunchAndWait(sleep, false, 120000, 0).ended);
  EXPECT_TRUE(sys::IsWindowsProgram("Ornavia.exe"));
  EXPECT_TRUE(sys::IsWindowsProgram("C:\\x\\setup.Bat"));
  EXPECT_FALSE(sys::IsWindowsProgram("/usr/bin/wine"));
  EXPECT_FALSE(sys::IsWindowsProgram("/srv/x.exe/run"));
  sys::SetPathMap(sys::PathMap());
  fs::remove_all(dir);
}

TEST(runctl_Process, TheWaitEndsAtItsLimit) {
  sys::CommandLine cmd;
  cmd.Words("sleep 5");
  auto r = sys::LaunchAndWait(cmd, false, 50, 0);
  EXPECT_FALSE(r.ended);
}

}  // namespace
