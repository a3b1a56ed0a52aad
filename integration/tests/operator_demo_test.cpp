// The administrator's options on the demo installation, run as the real
// program in child processes: --status before and after a partial climb,
// --until, --dry-run against the real run, two runs started together, a run
// killed with SIGKILL, and SIGTERM mid-climb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "../src/DryRun.h"
#include "demo/Dump.h"
#include "demo/InitDemo.h"
#include "integration/Main.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error, so a log may be polled
// before the program has created it.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The INFO messages of a log file, in order.
std::vector<std::string> Messages(const fs::path& log) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    // Fields are split at tabs: index 1 is the level and index 3 the text. A line with fewer than
    // four fields is skipped, which also covers most of a line still being written while
    // WaitForLog polls.
    if (f.size() >= 4 && f[1] == "INFO") out.push_back(f[3]);
  }
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// telvarodb in a child process, its output in files.
struct Child {
  pid_t pid = -1;
  fs::path out, err;

  // Returns as soon as the process is forked, so two children can overlap; the caller has to call
  // Wait to reap it. The name must be unique within dir, because both output files are truncated
  // on opening.
  static Child Start(const std::vector<std::string>& args, const fs::path& dir, const std::string& name) {
    Child c;
    c.out = dir / (name + ".out");
    c.err = dir / (name + ".err");
    c.pid = ::fork();
    if (c.pid == 0) {
      // Standard input is the null device, so a read in the program meets end of file instead of
      // waiting on the terminal of the test run.
      int in = ::open("/dev/null", O_RDONLY);
      int o = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv;
      static std::string exe = TELVARO_BINARY_DIR "/integration/telvarodb";
      argv.push_back(exe.data());
      // execv takes mutable char pointers, so argv points into this copy, which has to stay alive
      // and unchanged until the call.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      // execv finds the end of the arguments by this null pointer. It returns only on failure, and
      // then _exit ends the child with 127 without running the exit handlers and buffers inherited
      // from the test process.
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    return c;
  }
  // The exit status, or 128 + the signal that ended it.
  int Wait() const {
    int status = 0;
    // Blocks until the child ends and reaps it, so a second Wait on the same child finds nothing
    // to wait for and gives -1.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A normal exit with status 11 gives 11; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The text is complete only once Wait has returned; before that it is whatever the child has
  // written so far.
  std::string Out() const { return ReadFile(out); }
  std::string Err() const { return ReadFile(err); }
};

class OperatorDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one program
    // share the path, so each starts by clearing it and ends by removing it.
    root_ = fs::temp_directory_path() / ("operator_demo_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Make(const std::string& name, double start) {
    const fs::path dir = root_ / name;
    std::ostringstream made;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void; after a failure the test goes on with the directory as it is.
    EXPECT_TRUE(demo::InitDemo(dir.string(), start, made, error)) << error;
    return dir;
  }
  static std::vector<std::string> With(const fs::path& demo, std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", (demo / "telvarodb.ini").string()});
    return args;
  }
  int Run(const fs::path& demo, const std::vector<std::string>& args, std::string* out = nullptr,
          std::string* err = nullptr) {
    // The counter gives each call its own output files, run1, run2 and so on, so an earlier run's
    // output is still there when a later one fails.
    const Child c = Child::Start(With(demo, args), root_, "run" + std::to_string(++runs_));
    const int status = c.Wait();
    if (out) *out = c.Out();
    if (err) *err = c.Err();
    return status;
  }
  static double Stored(const fs::path& demo) {
    const std::string dump = demo::CanonicalDump((demo / "db" / "Ornavia.db").string());
    const auto at = dump.find("table Versione\n");
    // Takes the first row after the table's heading; 6 is the length of the row prefix. stod stops
    // at the first character that is not part of the number, so "  row 409.2" followed by anything
    // else gives 409.2.
    return std::stod(dump.substr(dump.find("  row ", at) + 6));
  }
  // Rows per table of every database of an installation: what two runs at
  // once used to double.
  static std::map<std::string, size_t> RowCounts(const fs::path& demo) {
    std::map<std::string, size_t> out;
    for (const char* db : {"Ornavia.db", "V98GestDoc.db"}) {
      std::istringstream in(demo::CanonicalDump((demo / "db" / db).string()));
      std::string table;
      for (std::string line; std::getline(in, line);) {
        // The file name is part of the key, as in "Ornavia.db:Versione", so tables of the same
        // name in the two databases are counted apart. A table without rows gets no entry at all.
        if (line.rfind("table ", 0) == 0) table = std::string(db) + ":" + line.substr(6);
        else if (line.rfind("  row ", 0) == 0) ++out[table];
      }
    }
    // These rows describe the runs themselves rather than the data a climb converts, so they stay
    // out of the comparison between installations.
    out.erase("Ornavia.db:tlvRunHistory");
    return out;
  }
  // Waits until the log holds a line starting with `prefix`.
  static bool WaitForLog(const fs::path& log, const std::string& prefix) {
    // 3000 rounds of 10 ms give the child at least 30 seconds. The whole log is read afresh each
    // round, and a log that does not exist yet just counts as no match.
    for (int i = 0; i < 3000; ++i) {
      if (Has(Messages(log), prefix)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Every file of an installation with its bytes.
  static std::map<std::string, std::string> Files(const fs::path& demo, bool withShm) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(demo)) {
      const std::string name = e.path().string();
      // SQLite's shared-memory file holds lock and read-mark bookkeeping that even a reader may
      // change, so callers leave it out while another connection is open.
      if (!e.is_regular_file() || (!withShm && name.size() > 4 && name.substr(name.size() - 4) == "-shm")) continue;
      out[fs::relative(e.path(), demo).string()] = ReadFile(e.path());
    }
    return out;
  }

  fs::path root_;
  int runs_ = 0;
};

TEST_F(OperatorDemo, StatusBeforeAndAfterAPartialClimbUntilARung) {
  const fs::path demo = Make("demo", 0);
  std::string out, err;
  EXPECT_EQ(Run(demo, {"--status"}, &out), integration::kExitPending);
  EXPECT_NE(out.find("practice database: stored version 0, below the first rung"), std::string::npos) << out;
  EXPECT_NE(out.find("document database: stored version 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("run lock: free\n"), std::string::npos) << out;
  EXPECT_NE(out.find("last run: none recorded\n"), std::string::npos) << out;
  EXPECT_NE(out.find("105 rungs to climb:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    AggiornaTabellaFedra7_01: valid, placeholder rows"), std::string::npos) << out;

  EXPECT_EQ(Run(demo, {"--until", "409.2"}, nullptr, &err), integration::kExitComplete) << err;
  EXPECT_EQ(Stored(demo), 409.2);
  const auto log = Messages(demo / "telvarodb.log");
  EXPECT_TRUE(Has(log, "climb up to rung 409.2 (--until)"));
  EXPECT_TRUE(Has(log, "Integrazione completata"));
  // Rung 409.2 is Suite 4.0 SP9b, so an announcement of 4.1 would mean that the climb went past
  // its limit.
  EXPECT_FALSE(Has(log, "Aggiornamento a Suite Ornavia 4.1"));

  EXPECT_EQ(Run(demo, {"--status"}, &out), integration::kExitPending);
  EXPECT_NE(out.find("stored version 409.2, rung 50, Suite Ornavia 4.0 SP9b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  outcome: 50 rungs written; last rung 409.2\n"), std::string::npos) << out;
  // 105 rungs less the 50 written leaves 55, and the first of them is number 51, version 410.
  EXPECT_NE(out.find("55 rungs to climb:\nrung  51  410 "), std::string::npos) << out;

  EXPECT_EQ(Run(demo, {"--status", "--format", "json"}, &out), integration::kExitPending);
  const auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["storedVersion"], 409.2);
  EXPECT_EQ(j["pending"].size(), 55u);
  EXPECT_EQ(j["pending"][0]["version"], 410);
  EXPECT_EQ(j["pending"][0]["kind"], "B");
  EXPECT_EQ(j["lastRun"]["rungs"].size(), 50u);
  EXPECT_EQ(j["lastRun"]["rungs"][0]["result"], "written");
  EXPECT_EQ(j["canComplete"], true);
  EXPECT_EQ(j["runLock"]["held"], false);

  EXPECT_EQ(Run(demo, {}), integration::kExitComplete);
  EXPECT_EQ(Run(demo, {"--status"}, &out), integration::kExitComplete);
  EXPECT_NE(out.find("stored version 926, rung 105, Suite Ornavia 6.0b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  outcome: 55 rungs written; last rung 926\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nnothing to climb\n"), std::string::npos) << out;
  EXPECT_EQ(Run(demo, {"--history", "5", "--format", "json"}, &out), integration::kExitComplete);
  const auto h = nlohmann::json::parse(out);
  ASSERT_EQ(h.size(), 2u);  // the run at the top attempted no rung
  // Runs come newest first: index 0 is the climb from 410 to the top, index 1 the one ended by
  // --until. The --status calls in between have left no entry.
  EXPECT_EQ(h[0]["rungs"][0]["version"], 410);
  EXPECT_EQ(h[1]["rungs"].size(), 50u);
}

// The dry run leaves every file as it was, also while another reader has the
// database open, and reports the changes the real run then makes.
TEST_F(OperatorDemo, DryRunReportsWhatTheRealRunThenDoesAndTouchesNothing) {
  const fs::path demo = Make("demo", 700);
  const auto files = Files(demo, true);
  std::string report, err;
  ASSERT_EQ(Run(demo, {"--dry-run"}, &report, &err), integration::kExitComplete) << err;
  EXPECT_EQ(Files(demo, true), files);
  EXPECT_NE(report.find("outcome: complete (status 0)\n"), std::string::npos) << report;
  EXPECT_NE(report.find(": version 700 -> 926\n"), std::string::npos) << report;
  // 21 is the length of the searched phrase, so named is where the scratch path starts; the path
  // is read up to the next space.
  const size_t named = report.find("dry run on copies in ") + 21;
  const std::string scratch = report.substr(named, report.find(' ', named) - named);
  // Checked first because a wrongly cut string would also fail to exist, and the next check would
  // then pass without proving the removal.
  EXPECT_EQ(scratch.rfind("/", 0), 0u) << scratch;
  EXPECT_FALSE(fs::exists(scratch)) << scratch;  // removed

  // Another reader holds a read transaction open meanwhile.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2((demo / "db" / "Ornavia.db").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // BEGIN alone takes no lock in SQLite; it is the SELECT that really starts the read transaction.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Versione;", nullptr, nullptr, nullptr), SQLITE_OK);
  // Taken after the reader is in place, since opening the database may itself create side files
  // that the dry run must not be blamed for.
  const auto withReader = Files(demo, false);
  std::string again;
  ASSERT_EQ(Run(demo, {"--dry-run"}, &again, &err), integration::kExitComplete) << err;
  EXPECT_EQ(Files(demo, false), withReader);
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  // Compares from the outcome on, leaving out the opening text with the scratch directory, which
  // can differ from run to run.
  auto changes = [](const std::string& r) { return r.substr(r.find("\noutcome: ")); };
  EXPECT_EQ(changes(again), changes(report));

  // The real run, counted the same way.
  std::map<std::string, std::string> before;
  // The dumps have to be taken before the real run, as they are the only record of the old
  // contents to compare with.
  for (const auto& e : fs::recursive_directory_iterator(demo))
    if (e.path().extension() == ".db" || e.path().extension() == ".mdb")
      before[e.path().string()] = demo::CanonicalDump(e.path().string());
  ASSERT_EQ(Run(demo, {}), integration::kExitComplete);
  EXPECT_EQ(Stored(demo), 926);
  size_t compared = 0;
  for (const auto& [file, dump] : before) {
    const std::string made = integration::FormatChanges(integration::CompareDumps(dump, demo::CanonicalDump(file)));
    // The report names files by their path in the installation, not by that of the scratch copy,
    // so the real path can be looked up directly.
    const auto at = report.find("\n  " + file + "\n");
    if (made.empty()) {
      EXPECT_EQ(at, std::string::npos) << file << " is reported changed but the run left it alone";
      continue;
    }
    ++compared;
    ASSERT_NE(at, std::string::npos) << file << " changed but is not reported:\n" << made;
    // The 4 covers the newline and two spaces before the file name and the newline after it; the
    // table counts start right there.
    const size_t from = at + file.size() + 4;
    EXPECT_EQ(report.substr(from, made.size()), made) << file;
  }
  EXPECT_GE(compared, 2u);  // the practice database and an Access file at least
}

// Two runs started together: one climbs, the other is refused at once naming
// it, or waits for it and then finds nothing to do; no row is written twice.
TEST_F(OperatorDemo, TwoRunsStartedTogetherClimbOnce) {
  // One undisturbed climb from the same start version gives the row counts that both contested
  // installations must match.
  const fs::path reference = Make("reference", 0);
  ASSERT_EQ(Run(reference, {}), integration::kExitComplete);
  const auto expected = RowCounts(reference);

  {
    const fs::path demo = Make("refused", 0);
    const Child a = Child::Start(With(demo, {}), root_, "a");
    const Child b = Child::Start(With(demo, {}), root_, "b");
    const int sa = a.Wait(), sb = b.Wait();
    // Either child may get the lock first, so both orders are accepted; what matters is that
    // exactly one completes and the other reports the lock.
    ASSERT_TRUE((sa == 0 && sb == integration::kExitLocked) || (sb == 0 && sa == integration::kExitLocked))
        << sa << " " << sb << "\n" << a.Err() << b.Err();
    const Child& refused = sa == 0 ? b : a;
    const Child& climbed = sa == 0 ? a : b;
    EXPECT_NE(refused.Err().find("run refused: another run holds the lock of this practice database: host "),
              std::string::npos)
        << refused.Err();
    // execv keeps the process id, so the pid returned by fork is the one the program records as
    // lock holder.
    EXPECT_NE(refused.Err().find(", process " + std::to_string(climbed.pid) + ", started "), std::string::npos)
        << refused.Err();
    EXPECT_EQ(Stored(demo), 926);
    EXPECT_EQ(RowCounts(demo), expected);
  }
  {
    const fs::path demo = Make("waiting", 0);
    // The timeout has to outlast a whole climb by the other run, or the waiting one would give up
    // and be refused.
    const Child a = Child::Start(With(demo, {"--lock-timeout", "240"}), root_, "a2");
    const Child b = Child::Start(With(demo, {"--lock-timeout", "240"}), root_, "b2");
    EXPECT_EQ(a.Wait(), 0) << a.Err();
    EXPECT_EQ(b.Wait(), 0) << b.Err();
    const auto log = Messages(demo / "telvarodb.log");
    EXPECT_TRUE(Has(log, "waiting up to 240 seconds for the run lock, held by host "));
    EXPECT_TRUE(Has(log, "Numero versione 926"));  // the second found the climb done
    EXPECT_EQ(RowCounts(demo), expected);
  }
}

// SIGKILL mid-climb: the OS drops the lock with the process, so the next run
// starts at once and resumes above the last rung written.
TEST_F(OperatorDemo, ARunKilledWithSigkillLeavesNoLockAndTheNextRunResumes) {
  const fs::path demo = Make("demo", 0);
  const Child a = Child::Start(With(demo, {}), root_, "killed");
  ASSERT_TRUE(WaitForLog(demo / "telvarodb.log", "Aggiornamento a Suite Ornavia 3.3"));
  ::kill(a.pid, SIGKILL);
  // Also proves that the kill came in time: a run that had already finished would give its own
  // exit status here.
  ASSERT_EQ(a.Wait(), 128 + SIGKILL);
  const double stored = Stored(demo);
  // The signal lands at no exact rung, so only a range can be checked: past the early rungs, short
  // of the top.
  EXPECT_GE(stored, 320);
  EXPECT_LT(stored, 926);

  // With the old log gone, the messages checked below can only come from the resumed run.
  fs::remove(demo / "telvarodb.log");
  std::string err;
  EXPECT_EQ(Run(demo, {}, nullptr, &err), integration::kExitComplete) << err;
  const auto log = Messages(demo / "telvarodb.log");
  EXPECT_FALSE(Has(log, "run refused"));
  EXPECT_FALSE(Has(log, "Aggiornamento a Suite Ornavia 3.0 RC2"));  // below where the killed run got
  EXPECT_TRUE(Has(log, "Integrazione completata"));
  EXPECT_EQ(Stored(demo), 926);
}

// SIGTERM mid-climb: exit 11, "interrupted at rung N" is the last line, the
// rung stays unwritten, --status shows it, and the next run resumes there.
TEST_F(OperatorDemo, SigtermMidClimbStopsCleanlyAndTheNextRunResumes) {
  const fs::path demo = Make("demo", 0);
  const Child a = Child::Start(With(demo, {}), root_, "terminated");
  ASSERT_TRUE(WaitForLog(demo / "telvarodb.log", "Aggiornamento a Suite Ornavia 3.3"));
  ::kill(a.pid, SIGTERM);
  ASSERT_EQ(a.Wait(), integration::kExitInterrupted) << a.Err();
  const auto log = Messages(demo / "telvarodb.log");
  const std::string last = log.back();
  ASSERT_EQ(last.rfind("interrupted at rung ", 0), 0u) << last;
  // 20 is the length of "interrupted at rung ", so a line ending in 409.2 gives 409.2.
  const double rung = std::stod(last.substr(20));
  EXPECT_LT(Stored(demo), rung);
  EXPECT_NE(a.Err().find(last + " (SIGTERM)"), std::string::npos) << a.Err();

  std::string out;
  EXPECT_EQ(Run(demo, {"--status"}, &out), integration::kExitPending);
  EXPECT_NE(out.find("  outcome: " + last + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("run lock: free"), std::string::npos) << out;

  fs::remove(demo / "telvarodb.log");
  EXPECT_EQ(Run(demo, {}), integration::kExitComplete);
  const auto resumed = Messages(demo / "telvarodb.log");
  EXPECT_EQ(Stored(demo), 926);
  EXPECT_TRUE(Has(resumed, "Integrazione completata"));
  // The first rung the next run climbs is the interrupted one.
  EXPECT_EQ(Run(demo, {"--history", "2", "--format", "json"}, &out), integration::kExitComplete);
  const auto h = nlohmann::json::parse(out);
  ASSERT_EQ(h.size(), 2u);
  // The interrupted rung appears in both runs: as the last entry of the stopped one and the first
  // of the resumed one, so none was skipped.
  EXPECT_EQ(h[0]["rungs"][0]["version"], rung);
  EXPECT_EQ(h[1]["rungs"].back()["version"], rung);
  EXPECT_EQ(h[1]["rungs"].back()["result"], "interrupted");
}

}  // namespace
