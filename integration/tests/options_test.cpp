// The command line and the settings file, as telvarodb meets them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Harness.h"

namespace runctl_test {
namespace {

// Each case pairs the usage exit status with a fragment of the error text, and the open count of
// zero shows that the command line was refused before a database was touched.
TEST(runctl_Options, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--verbose"}, "unknown option --verbose"},
      {{"--config"}, "--config needs a value"},
      {{"--init-demo"}, "--init-demo needs DIR [--start-version N]"},
      {{"--convert-mdb", "a.mdb"}, "--convert-mdb needs JETFILE OUTFILE"},
      {{"--check-connection", "/INDEX"}, "--check-connection takes no further argument (/INDEX)"},
      {{"--check-connection", "--init-demo", "x"}, "--init-demo cannot be combined with --check-connection"},
      {{"--start-version", "3"}, "unknown option --start-version"},
      {{"--init-demo", "d", "--start-version", "409,2"}, "--start-version needs a version number"},
  };
  for (const auto& c : cases) {
    // A harness per case keeps the error text and open count of one case from deciding the next.
    Harness h;
    EXPECT_EQ(h.Run(c.args), integration::kExitUsage) << c.says;
    EXPECT_NE(h.err.str().find(c.says), std::string::npos) << h.err.str();
    EXPECT_EQ(h.db.opens, 0);
  }
}

TEST(runctl_Options, BadSettingsStopBeforeAnythingOpens) {
  struct Case {
    const char* text;  // nullptr: no file at all
    const char* says;  // after "<file>"
  } cases[] = {
      {nullptr, ": cannot read the settings file"},
      {"[TelvaroDB]\nLogFile\n", ":2: expected name=value"},
      {"[TelvaroDB]\nDatabaseKind=oracle\n", ":2: DatabaseKind: 'oracle' is neither embedded nor sqlserver"},
      {"[SOFTWARE\\QN Varozuz]\n", ":1: unknown section"},
      // Files that name no practice database never fall back to the
      // default one: empty, comments only, cut before [TelvaroDB].
      {"", ": the settings name no practice database"},
      {"; TelvaroDB\n# nothing else\n", ": the settings name no practice database"},
      {"[SOFTWARE\\QN Varozuz\\Ornavia98]\nPathDati=/srv/ornavia/Dati\n", ": the settings name no practice database"},
  };
  for (const auto& c : cases) {
    Harness h;
    // The file is named here but not created, so a case whose text is nullptr hands --config a
    // path that does not exist.
    std::string path = (h.dir / "given.ini").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before Run
    // reads it. An empty string still creates a file, which keeps the empty-file case apart from
    // the missing one.
    if (c.text) std::ofstream(path) << c.text;
    EXPECT_EQ(h.Run({"--config", path}), integration::kExitSettings) << c.says;
    // The expected text starts right after the path, so a fault in the second line reads
    // "<path>:2: expected name=value".
    EXPECT_NE(h.err.str().find(path + c.says), std::string::npos) << h.err.str();
    EXPECT_EQ(h.db.opens, 0);
    // Bad settings must also stop the run before the harness's log file is created.
    EXPECT_FALSE(std::filesystem::exists(h.logPath));
  }
}

TEST(runctl_Options, OurOptionsComeOutFirstTheRestIsTheArgumentText) {
  Harness h;
  std::string other = (h.dir / "other.log").string();
  // 926 is the version that --version reports, so the database starts with no rung left to climb.
  // In the call below the two adjacent literals join into the single argument /nogestdoc.
  h.db.versione = std::vector<db::Value>{db::Value::Integer(926)};
  // "--config=" and "--log" anywhere; the mode word is upper-cased.
  EXPECT_EQ(h.Run({"/nogest" "doc", "--log", other, "--config=" + h.settingsPath}), integration::kExitComplete);
  // --log replaces the harness's log path; it does not add a second log beside it.
  EXPECT_FALSE(std::filesystem::exists(h.logPath));
  EXPECT_TRUE(std::filesystem::exists(other));
  auto m = h.Filter("LOG procedure not built");
  EXPECT_EQ(m.size(), 2u);  // the document-database steps were skipped

  // After "--" nothing is an option: "--help" joins the argument text.
  Harness h2;
  h2.db.versione = std::vector<db::Value>{db::Value::Integer(-99)};
  EXPECT_EQ(h2.Run({"--", "--help"}), integration::kExitComplete);
  // Help goes to the output stream, so an empty stream shows that --help was not obeyed.
  EXPECT_EQ(h2.out.str(), "");
}

TEST(runctl_Options, ToolCommandsRefuseBadOperands) {
  struct Case {
    std::vector<std::string> args;
    // The status differs by case: a malformed version number is a usage error, while a source file
    // that does not exist lets the command start and then fail.
    int status;
    const char* message;
  } cases[] = {
      {{"--init-demo", "/tmp/x", "--start-version=abc"}, integration::kExitUsage, "needs a version number"},
      {{"--convert-mdb", "/nonexistent/a.mdb", "/tmp/b.mdb"}, integration::kExitToolFailed, "--convert-mdb: "},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.Run(c.args), c.status);
    EXPECT_NE(h.err.str().find(c.message), std::string::npos) << h.err.str();
    EXPECT_EQ(h.db.opens, 0);
  }
}

TEST(runctl_Options, InitDemoThenCheckConnection) {
  Harness h;
  const std::string demo = (h.dir / "demo").string();
  // The rest of the test reads this installation, so a failure here has to end the test.
  ASSERT_EQ(h.Run({"--init-demo", demo, "--start-version", "918"}), integration::kExitComplete) << h.err.str();
  ASSERT_TRUE(fs::exists(demo + "/telvarodb.ini"));

  // A second installation in the same place is refused.
  Harness again;
  EXPECT_EQ(again.Run({"--init-demo", demo}), integration::kExitToolFailed);

  Harness check;
  EXPECT_EQ(check.Run({"--config", demo + "/telvarodb.ini", "--check-connection"}), integration::kExitComplete)
      << check.out.str() << check.err.str();
  const std::string report = check.out.str();
  // 918 is the start version given to --init-demo, so finding it ties the report to the database
  // just created.
  for (const char* what : {"practice database:", "document database:", "index database:", "918"})
    EXPECT_NE(report.find(what), std::string::npos) << what << "\n" << report;
  EXPECT_EQ(check.db.opens, 0);  // the check opens its own sessions, not the run's
  // The suite's folders: the settings' Windows form and the mapped folder.
  EXPECT_NE(report.find("  PathDati: T:\\Ornavia\\Dati -> " + demo + "/Dati: present\n"), std::string::npos)
      << report;

  // A folder the map does not hold, or a mount that is missing, fails the
  // check and says which.
  std::string text;
  {
    std::ifstream in(demo + "/telvarodb.ini");
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  struct Case {
    // Each case changes one setting of the good file. In the second, T:\Ornavia maps to
    // demo/unmounted, so T:\Ornavia\Dati resolves to demo/unmounted/Dati, which does not exist.
    std::string from, to, says;
  } cases[] = {{"PathMain=T:\\Ornavia\\Ledra", "PathMain=U:\\Ledra", "U:\\Ledra lies in no Windows folder of the setting PathMap"},
               {"PathMap=T:\\Ornavia => " + demo, "PathMap=T:\\Ornavia => " + demo + "/unmounted",
                "T:\\Ornavia\\Dati -> " + demo + "/unmounted/Dati: not found"}};
  for (const auto& c : cases) {
    const std::string changed = (h.dir / "changed.ini").string();
    // Editing a copy keeps the change of one case out of the next.
    std::string t = text;
    // Without this stop, a setting that is not found would make replace throw, since npos lies
    // past the end of the string.
    ASSERT_NE(t.find(c.from), std::string::npos) << c.from;
    t.replace(t.find(c.from), c.from.size(), c.to);
    std::ofstream(changed) << t;
    Harness bad;
    EXPECT_EQ(bad.Run({"--config", changed, "--check-connection"}), integration::kExitToolFailed) << c.to;
    EXPECT_NE(bad.out.str().find(c.says), std::string::npos) << bad.out.str();
  }
}

TEST(runctl_Options, HelpListsModesCommandsAndExitStatuses) {
  Harness h;
  ::setenv("RUNCTL_HELP_PWD", "zz-secret-zz", 1);
  // The password is given through an environment variable holding a recognisable value, so the
  // search further down can tell whether the help text shows it.
  h.WriteSettings("Password=env:RUNCTL_HELP_PWD\n");
  EXPECT_EQ(h.Run({"--help"}), integration::kExitComplete);
  std::string help = h.out.str();
  for (const char* word : {"/INDEX", "/NOGESTDOC", "/USUFRUTTO", "--config FILE", "--log FILE", "--stop-on-error",
                           "--init-demo DIR [--start-version N]", "--convert-mdb JETFILE OUTFILE",
                           "--check-connection", "Integrazione NON completata", "--until VERSION", "--dry-run",
                           "--lock-timeout SECONDS", "--log-format tab|json", "--status [--format text|json]",
                           "--history [N] [--format text|json]", "interrupted at rung N"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  for (int status : {0, 1, 10, 11, 20, 21, 22, 23, 24, 30, 40, 41, 64, 70, 74, 78}) {
    // Newline, two spaces, two digits, two spaces and the terminator fill the eight bytes exactly;
    // a three-digit status would be cut short.
    char line[8];
    // The leading newline and the padding tie the match to the start of a table row: 0 is sought
    // as a newline, three spaces, 0 and two spaces, which the row for 10 does not satisfy.
    std::snprintf(line, sizeof line, "\n  %2d  ", status);
    EXPECT_NE(help.find(line), std::string::npos) << status;
  }
  EXPECT_EQ(help.find("zz-secret-zz"), std::string::npos);
  EXPECT_EQ(h.db.opens, 0);
  ::unsetenv("RUNCTL_HELP_PWD");

  Harness v;
  EXPECT_EQ(v.Run({"--version"}), integration::kExitComplete);
  EXPECT_NE(v.out.str().find("(integration version 926)"), std::string::npos) << v.out.str();
}

// A log target that cannot take the log ends the run before it starts: a
// FIFO would block it, a device such as /dev/full swallow the log.
TEST(runctl_Options, AnUnwritableLogFileEndsTheRunBeforeItStarts) {
  struct Case {
    const char* name;
    // A function, because the path depends on the harness directory, which exists once the case is
    // running. The lambdas capture nothing and so convert to this pointer.
    std::string (*target)(const std::filesystem::path& dir);
    const char* says;
  } cases[] = {
      {"missing folder", [](const std::filesystem::path& d) { return (d / "no-such-dir" / "t.log").string(); },
       "No such file or directory"},
      {"FIFO without a reader",
       [](const std::filesystem::path& d) {
         std::string p = (d / "fifo.log").string();
         ::mkfifo(p.c_str(), 0600);
         return p;
       },
       "cannot open log file"},
      {"FIFO with a reader",
       [](const std::filesystem::path& d) {
         // O_NONBLOCK lets the read end open without waiting for a writer. With a reader present,
         // opening the FIFO for writing can succeed, so the refusal has to come from the file
         // type.
         std::string p = (d / "fifo2.log").string();
         ::mkfifo(p.c_str(), 0600);
         ::open(p.c_str(), O_RDONLY | O_NONBLOCK);  // kept open until the process ends
         return p;
       },
       "not a regular file"},
      {"device", [](const std::filesystem::path&) { return std::string("/dev/full"); }, "not a regular file"},
      {"folder", [](const std::filesystem::path& d) { return d.string(); }, "cannot open log file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    EXPECT_EQ(h.Run({"--log", c.target(h.dir)}), integration::kExitLogFile);
    EXPECT_NE(h.err.str().find(c.says), std::string::npos) << h.err.str();
    EXPECT_EQ(h.db.opens, 0);
  }
}

// A log that loses lines on the way (here the file size limit stands for a
// full disk) fails the run, although the run itself went through.
TEST(runctl_Options, ALogThatCannotBeWrittenFailsTheRun) {
  Harness h;
  h.FakeSteps();
  // Starting below 926 leaves rungs to climb, which gives the run enough to log to pass the size
  // limit.
  h.db.versione = std::vector<db::Value>{db::Value::Integer(900)};
  // The size limit and the ignored signal last as long as the process, so a child takes them and
  // the test program stays unaffected.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond 1500 bytes fails with an error instead of killing the
    // process, which is how a full disk would appear to the log.
    struct rlimit limit{1500, 1500};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int status = h.Run();
    // The child's error text is lost to the parent, so the check is made here and folded into the
    // exit status: 1 replaces the run's own status if the message is absent.
    bool named = h.err.str().find("cannot write log file " + h.logPath) != std::string::npos;
    ::_exit(named ? status : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has meaning just for a normal exit; a child killed by a signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), integration::kExitLogFile);
  EXPECT_LE(std::filesystem::file_size(h.logPath), 1500u);
}

}  // namespace
}  // namespace runctl_test
