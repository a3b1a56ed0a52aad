// The closer against real processes: children started under unique names.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "ChildProcesses.h"
#include "closer/ProcessTable.h"
#include "closer/modTasksList.h"

namespace closer {
namespace {

using namespace std::chrono_literals;
using testing::Children;
using testing::RunProgram;
using testing::ScratchDir;
using testing::UniqueName;

bool HasProcess(const std::vector<ProcessEntry>& snapshot, pid_t pid, const std::string& name) {
  for (auto& p : snapshot)
    if (p.pid == pid) return p.name == name;
  return false;
}

char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(closer_LiveTable, SeesChildrenByFullExecutableNameAndNotOnceEnded) {
  ScratchDir dir("live");
  Children children;
  const auto longName = UniqueName("a_rather_long_program_name.exe");
  pid_t pid = children.Start(dir.CopyProgram("/bin/sleep", longName), {"30"});
  ASSERT_GT(pid, 0);

  ProcProcessTable table;
  auto snapshot = table.Snapshot();
  EXPECT_TRUE(HasProcess(snapshot, pid, longName));
  EXPECT_TRUE(std::is_sorted(snapshot.begin(), snapshot.end(),
                             [](auto& a, auto& b) { return a.pid < b.pid; }));
  ProcessEntry child;
  for (auto& p : snapshot)
    if (p.pid == pid) child = p;
  EXPECT_TRUE(table.IsAlive(child));

  // Ended but not yet reaped, a zombie no longer runs.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  for (int i = 0; i < 500 && StateOf(pid) != 'Z'; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(StateOf(pid), 'Z');
  EXPECT_FALSE(table.IsAlive(child));
  EXPECT_FALSE(HasProcess(table.Snapshot(), pid, longName));
  EXPECT_FALSE(table.Signal(child, StopSignal::Terminate));
}

// A Windows program under Wine: the process runs the Wine loader and shows
// the Windows path as argv[0]. The stand-in is a copy of sleep named like
// Wine's preloader, started with such an argv[0].
TEST(closer_LiveTable, AWindowsProgramUnderWineIsMatchedByItsWindowsFileName) {
  ScratchDir dir("wine");
  Children children;
  const std::string loader = dir.CopyProgram("/bin/sleep", "wine64-preloader");
  const std::string program = UniqueName("Ornavia") + ".exe";
  const std::string windowsPath = "C:\\Programmi\\Ornavia\\" + program;
  pid_t pid = children.StartProgram("/bin/bash", {"-c", "exec -a \"$0\" \"$1\" 30", windowsPath, loader}, {},
                                    dir.path().string());
  ASSERT_GT(pid, 0);
  ProcProcessTable table;
  // The shell replaces itself with the stand-in; wait (bounded) for that.
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    seen = HasProcess(table.Snapshot(), pid, program);
    if (!seen) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(seen) << "the stand-in never showed as " << program;
  std::string upper = program;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsProcessRunning(table, upper));
  EXPECT_TRUE(IsProcessRunning(table, program.substr(0, program.size() - 4)));  // without ".exe"
  EXPECT_FALSE(IsProcessRunning(table, "wine64-preloader"));
  EXPECT_FALSE(IsProcessRunning(table, program.substr(1)));  // a part of the name is no match
  const auto signalled = KillProcessesByName(table, program);
  ASSERT_EQ(signalled.size(), 1u);
  EXPECT_EQ(signalled.front().pid, pid);
  EXPECT_TRUE(children.WaitEnded(pid, 10s));
}

// The program run from its own folder, beside its list file, as installed.
class closer_TerminalLive : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.CopyProgram(CLOSER_PROGRAM, "QNProcessiAttivi");
    const auto sleep = "/bin/sleep";
    const auto shell = "/bin/sh";
    main1 = children.Start(dir.CopyProgram(sleep, UniqueName("main.exe")), {"30"});
    main2 = children.Start(dir.path() / UniqueName("main.exe"), {"30"});
    // A script through a renamed interpreter, listed with ".exe" it lacks.
    tool = children.Start(dir.CopyProgram(shell, UniqueName("tool")),
                          {"-c", "echo ready; read line"}, "ready");
    // Ignores the request to terminate: only the kill after the wait ends it.
    stubborn = children.Start(dir.CopyProgram(shell, UniqueName("stubborn.exe")),
                              {"-c", "trap '' TERM; echo ready; read line"}, "ready");
    // Not listed; its name begins the listed shell_tool.exe.
    shortName = children.Start(dir.CopyProgram(sleep, UniqueName("sh")), {"30"});
    unrelated = children.Start(dir.CopyProgram(sleep, UniqueName("other.exe")), {"30"});
    for (pid_t pid : {main1, main2, tool, stubborn, shortName, unrelated}) ASSERT_GT(pid, 0);

    dir.Write("QNProcessiAttivi.ini",
              "Gestione pratiche|" + Upper(UniqueName("main.exe")) + "\r\n" +
                  "Strumento | " + UniqueName("tool.exe") + "\r\n" +
                  "\r\n" +
                  "Ostinato|" + UniqueName("stubborn.exe") + "\r\n" +
                  "Shell|" + UniqueName("shell_tool.exe") + "\r\n" +
                  "Assente|" + UniqueName("absent.exe") + "\r\n");
  }

  static std::string Upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  ScratchDir dir{"terminal"};
  Children children;
  std::string program;
  pid_t main1 = -1, main2 = -1, tool = -1, stubborn = -1, shortName = -1, unrelated = -1;
};

TEST_F(closer_TerminalLive, ListsThenClosesTheListedProgramsOnly) {
  auto listed = RunProgram(program, {"--list"});
  ASSERT_FALSE(listed.timedOut);
  EXPECT_EQ(listed.exitCode, 1) << listed.err;
  EXPECT_EQ(listed.out, "Gestione pratiche (" + Upper(UniqueName("main.exe")) + ")\n" +
                            "Strumento (" + UniqueName("tool.exe") + ")\n" +
                            "Ostinato (" + UniqueName("stubborn.exe") + ")\n");
  EXPECT_EQ(listed.err, "");

  auto closed = RunProgram(program, {"--close-all"});
  ASSERT_FALSE(closed.timedOut);
  EXPECT_EQ(closed.exitCode, 0) << closed.err;
  EXPECT_EQ(closed.out, "");
  for (pid_t pid : {main1, main2, tool, stubborn})
    EXPECT_TRUE(children.WaitEnded(pid, 2s)) << "listed child " << pid << " still runs";
  EXPECT_TRUE(children.Running(shortName));
  EXPECT_TRUE(children.Running(unrelated));

  auto after = RunProgram(program, {"--list"});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out, "");
}

// A list naming the closer itself and a kernel thread: neither is listed
// nor signalled, and the closer ends normally.
// The closer runs under a name of this test run's own: a list naming
// QNProcessiAttivi would rightly list and close any other closer running
// on the machine (another test's, under ctest -j).
TEST_F(closer_TerminalLive, NeverItselfNorAKernelThread) {
  const std::string self = UniqueName("QNProcessiAttivi");
  program = dir.CopyProgram(CLOSER_PROGRAM, self);
  dir.Write("self.ini", "Se stesso|" + self + "\nKernel|kthreadd\nPratiche|" + UniqueName("main.exe") + "\n");
  const std::string list = (dir.path() / "self.ini").string();
  auto listed = RunProgram(program, {"--list", "--list-file", list});
  EXPECT_EQ(listed.exitCode, 1) << listed.err;
  EXPECT_EQ(listed.out, "Pratiche (" + UniqueName("main.exe") + ")\n");
  auto closed = RunProgram(program, {"--close-all", "--list-file", list});
  ASSERT_FALSE(closed.timedOut);
  EXPECT_EQ(closed.exitCode, 0) << closed.err;  // ended by itself, not by a signal
  EXPECT_EQ(closed.out, "");
  EXPECT_TRUE(children.WaitEnded(main1, 2s));
}

TEST(closer_TerminalOptions, HelpErrorsAndMissingDisplay) {
  ScratchDir dir("options");
  const std::string absent = (dir.path() / "absent.ini").string();
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exitCode;
    std::string inOut, inErr;
  };
  const std::vector<Case> cases = {
      {{"--help"}, {}, 0, "--close-all", ""},
      {{"--list", "--list-file", absent}, {},
       2, "", std::string("ERRORE(") + std::to_string(ENOENT) + "): " + std::strerror(ENOENT) + " (" + absent + ")"},
      {{"--list", "--list-file", "/dev/zero"}, {}, 2, "", "ERRORE(22): not a regular file (/dev/zero)"},
      {{"--bogus"}, {}, 2, "", "unknown option: --bogus"},
      {{"--list-file", absent}, {{"DISPLAY", ""}}, 2, "", "use --list or --close-all"},
  };
  for (const auto& c : cases) {
    auto result = RunProgram(CLOSER_PROGRAM, c.args, c.env);
    ASSERT_FALSE(result.timedOut) << c.args.front();
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.front();
    EXPECT_NE(result.out.find(c.inOut), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.inErr), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace closer
