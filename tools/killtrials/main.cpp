// telvarodb-killtrials: what a crash at a random moment of a climb leaves
// behind, as figures anyone can reproduce.
//
//   telvarodb-killtrials [--trials N] [--seed S] [--max-delay SECONDS] [--telvarodb PATH]
//                        [--work DIR] [--keep]
//
// Makes a demo installation, climbs it once without interruption (the
// reference, and the time the kills are spread over), then for each trial:
// restores the installation as it was before the climb, starts a climb,
// kills it with SIGKILL after a delay drawn from [0, reference time) (or
// [0, --max-delay), to aim at the first rungs), runs
// it again to its end, and checks
//   - PRAGMA integrity_check on every database and native Access file, both
//     after the kill and after the rerun (a failure is a corrupted file);
//   - that the rerun ends with status 0, "Integrazione completata" and the
//     top version stored (else a failed resume);
//   - that the canonical dump of every file equals the reference's (else a
//     differing end state, reported with the rung the kill interrupted).
// Two things are left out of the comparison: the run-history table
// tlvRunHistory, which records each run, and GUID values, which the suite's
// newid() draws afresh on every run.
//
// Exit status: 0 when no file was corrupted, every resume succeeded and no
// end state differed; 1 otherwise; 2 on a usage error or a setup failure.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbdump/Check.h"
#include "demo/Dump.h"
#include "integration/Ladder.h"
#include "system/Settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int trials = 100;
  unsigned long seed = 1;
  double maxDelay = 0;  // 0: the uninterrupted climb's time
  std::string telvarodb;
  std::string work;
  bool keep = false;
};

bool ParseNumber(const std::string& text, unsigned long& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

// The telvarodb built beside this tool (the build tree, or an installed bin/).
std::string DefaultTelvarodb() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "telvarodb";
  for (const fs::path& p : {self.parent_path() / "telvarodb", self.parent_path() / "../../integration/telvarodb"})
    if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
  return "telvarodb";
}

// Starts `args` with stdout and stderr appended to `output`.
pid_t Start(const std::vector<std::string>& args, const std::string& output) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

struct Ended {
  bool exited = false;  // false: killed, or did not end in time
  int status = -1;
  bool timedOut = false;
};

// Waits for `pid` until `deadline`; past it the process is killed and the
// answer says so.
Ended WaitUntil(pid_t pid, Clock::time_point deadline) {
  Ended e;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      e.exited = WIFEXITED(st);
      e.status = e.exited ? WEXITSTATUS(st) : -1;
      return e;
    }
    if (r < 0 && errno != EINTR) return e;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      e.timedOut = true;
      return e;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The canonical dump without what differs from run to run by design.
std::string Comparable(const std::string& dump) {
  static const std::regex guid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
  std::istringstream in(dump);
  std::string out, line;
  bool skipping = false;
  while (std::getline(in, line)) {
    if (line.rfind("table ", 0) == 0) {
      std::string name = line.substr(6);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      skipping = name == "tlvrunhistory";
    }
    if (skipping) continue;
    out += std::regex_replace(line, guid, "<guid>");
    out += '\n';
  }
  return out;
}

class Installation {
 public:
  explicit Installation(fs::path root) : root_(std::move(root)) {}
  const fs::path& Root() const { return root_; }
  std::string Settings() const { return (root_ / "telvarodb.ini").string(); }
  std::string Log() const { return (root_ / "telvarodb.log").string(); }

  // Every database and native Access file, relative to the root.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    std::string error;
    dbcheck::InstallationFiles(root_.string(), files, error);
    for (auto& f : files) f = fs::path(f).lexically_relative(root_).string();
    return files;
  }

  // The files that fail the integrity check, with what the check said.
  std::vector<std::string> Corrupted() const {
    std::vector<std::string> bad;
    for (const auto& f : Files()) {
      auto c = dbcheck::CheckFile((root_ / f).string());
      if (c.outcome == dbcheck::Outcome::Failed) bad.push_back(f + ": " + c.detail);
    }
    return bad;
  }

  std::map<std::string, std::string> Dumps() const {
    std::map<std::string, std::string> out;
    for (const auto& f : Files()) {
      try {
        out[f] = Comparable(demo::CanonicalDump((root_ / f).string()));
      } catch (const std::exception& e) {
        out[f] = std::string("unreadable: ") + e.what();
      }
    }
    return out;
  }

  // The practice database's stored version; nullopt when unreadable.
  std::optional<double> StoredVersion() const {
    sys::SettingsError e;
    auto s = sys::Settings::Load(Settings(), e);
    if (!s) return std::nullopt;
    const std::string file = s->Get(sys::kKeySql, "SERVER") + "/" + s->Get(sys::kKeySql, "DATABASE") + ".db";
    sqlite3* h = nullptr;
    std::optional<double> v;
    if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(h, "SELECT NumeroVersioneTelvaro FROM Versione", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_double(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return v;
  }

 private:
  fs::path root_;
};

// The rung a run stopped with `stored` in the database was making.
std::string RungAbove(std::optional<double> stored) {
  if (!stored) return "before the version was readable";
  for (const auto& r : integration::VersionLadder())
    if (*stored < r.threshold)
      return "rung " + std::to_string(r.number) + " (" + std::string(r.versionName) + ", " +
             std::string(r.steps[0].empty() ? "no step" : r.steps[0]) + ")";
  return "the closing phase";
}

std::string Seconds(double s) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(3) << s;
  return o.str();
}

int Usage() {
  std::cerr << "usage: telvarodb-killtrials [--trials N] [--seed S] [--max-delay SECONDS] [--telvarodb PATH]\n"
               "                            [--work DIR] [--keep]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.telvarodb = DefaultTelvarodb();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    unsigned long n = 0;
    if (a == "--trials") {
      if (!value(v) || !ParseNumber(v, n) || n == 0 || n > 100000) return Usage();
      o.trials = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!value(v) || !ParseNumber(v, o.seed)) return Usage();
    } else if (a == "--max-delay") {
      if (!value(v)) return Usage();
      auto [p, err] = std::from_chars(v.data(), v.data() + v.size(), o.maxDelay);
      if (err != std::errc() || p != v.data() + v.size() || !(o.maxDelay > 0)) return Usage();
    } else if (a == "--telvarodb") {
      if (!value(o.telvarodb)) return Usage();
    } else if (a == "--work") {
      if (!value(o.work)) return Usage();
    } else if (a == "--keep") {
      o.keep = true;
    } else {
      return Usage();
    }
  }

  std::error_code ec;
  bool ownWork = o.work.empty();
  if (ownWork) {
    std::string templ = (fs::temp_directory_path() / "telvarodb-killtrials.XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
      std::cerr << "telvarodb-killtrials: cannot make a work folder: " << std::strerror(errno) << "\n";
      return 2;
    }
    o.work = templ;
  } else {
    fs::create_directories(o.work, ec);
  }
  const fs::path work = fs::absolute(o.work);
  const fs::path pristine = work / "pristine";
  Installation inst(work / "demo");
  const std::string output = (work / "runs.out").string();
  auto cleanup = [&] {
    if (ownWork && !o.keep) fs::remove_all(work, ec);
  };
  auto setupFailed = [&](const std::string& what) {
    std::cerr << "telvarodb-killtrials: " << what << " (output in " << output << ")\n";
    o.keep = true;
    return 2;
  };

  // The installation, kept as it was before any climb.
  fs::remove_all(inst.Root(), ec);
  fs::remove_all(pristine, ec);
  pid_t pid = Start({o.telvarodb, "--init-demo", inst.Root().string()}, output);
  if (Ended e = WaitUntil(pid, Clock::now() + std::chrono::minutes(5)); !e.exited || e.status != 0)
    return setupFailed("--init-demo failed");
  fs::copy(inst.Root(), pristine, fs::copy_options::recursive, ec);
  if (ec) return setupFailed("cannot copy the installation: " + ec.message());
  auto restore = [&] {
    fs::remove_all(inst.Root(), ec);
    fs::copy(pristine, inst.Root(), fs::copy_options::recursive, ec);
    return !ec;
  };

  // The uninterrupted climb: the reference end state and its time.
  const std::vector<std::string> climb = {o.telvarodb, "--config", inst.Settings()};
  const auto t0 = Clock::now();
  pid = Start(climb, output);
  Ended ref = WaitUntil(pid, t0 + std::chrono::minutes(10));
  const double climbSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!ref.exited || ref.status != 0 || ReadFile(inst.Log()).find("Integrazione completata") == std::string::npos)
    return setupFailed("the uninterrupted climb did not complete");
  const auto topVersion = inst.StoredVersion();
  const auto reference = inst.Dumps();
  if (auto bad = inst.Corrupted(); !bad.empty()) return setupFailed("the uninterrupted climb left " + bad.front());
  std::cout << "uninterrupted climb: " << Seconds(climbSeconds) << " s, " << reference.size()
            << " database files, version " << (topVersion ? *topVersion : 0) << "\n";

  std::mt19937_64 random(o.seed);
  const double spread = o.maxDelay > 0 ? o.maxDelay : climbSeconds;
  std::uniform_real_distribution<double> delays(0.0, spread);
  int killed = 0, endedFirst = 0, corrupted = 0, failedResumes = 0, differing = 0, checks = 0;
  std::map<std::string, int> differingRungs;
  std::map<double, int> killedIn;  // by the version stored at the kill
  for (int trial = 1; trial <= o.trials; ++trial) {
    const double delay = delays(random);
    std::ostringstream line;
    line << "trial " << trial << ": kill at " << Seconds(delay) << " s";
    if (!restore()) return setupFailed("cannot restore the installation: " + ec.message());

    const auto start = Clock::now();
    pid = Start(climb, output);
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(delay)));
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    const bool wasKilled = WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
    wasKilled ? ++killed : ++endedFirst;
    const auto stored = inst.StoredVersion();
    const std::string rung = wasKilled ? RungAbove(stored) : "none (the climb had ended)";
    if (wasKilled) ++killedIn[stored ? *stored : -1];
    line << ", " << (wasKilled ? "killed during " + rung
                               : "the climb had ended (status " +
                                     std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1) + ")");

    std::vector<std::string> bad = inst.Corrupted();
    checks += static_cast<int>(inst.Files().size());

    // The rerun, to its end.
    const size_t logBefore = ReadFile(inst.Log()).size();
    pid = Start(climb, output);
    Ended rerun = WaitUntil(pid, Clock::now() + std::chrono::seconds(60) +
                                     std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(climbSeconds * 20)));
    const std::string log = ReadFile(inst.Log());
    const bool completed = log.size() > logBefore && log.find("Integrazione completata", logBefore) != std::string::npos;
    const auto after = inst.StoredVersion();
    std::string resume;
    if (rerun.timedOut) resume = "the rerun did not end";
    else if (!rerun.exited || rerun.status != 0) resume = "the rerun ended with status " + std::to_string(rerun.status);
    else if (!completed) resume = "the rerun did not log \"Integrazione completata\"";
    else if (after != topVersion) resume = "the rerun left version " + (after ? Seconds(*after) : std::string("unreadable"));
    if (!resume.empty()) ++failedResumes;

    for (auto& b : inst.Corrupted()) bad.push_back("after the rerun: " + b);
    checks += static_cast<int>(inst.Files().size());
    corrupted += static_cast<int>(bad.size());

    std::vector<std::string> diff;
    const auto dumps = inst.Dumps();
    for (const auto& [file, text] : reference) {
      auto it = dumps.find(file);
      if (it == dumps.end()) {
        diff.push_back(file + ": missing");
        continue;
      }
      for (auto& d : demo::DumpDifferences(text, it->second, 6)) diff.push_back(file + ": " + d);
    }
    for (const auto& [file, text] : dumps)
      if (!reference.count(file)) diff.push_back(file + ": not in the reference");
    if (!diff.empty()) {
      ++differing;
      ++differingRungs[rung];
    }

    line << "; " << (bad.empty() ? "files ok" : std::to_string(bad.size()) + " corrupted files")
         << "; " << (resume.empty() ? "resumed" : resume)
         << "; " << (diff.empty() ? "end state equal" : "END STATE DIFFERS");
    std::cout << line.str() << "\n";
    for (const auto& b : bad) std::cout << "    corrupted: " << b << "\n";
    for (size_t k = 0; k < diff.size() && k < 12; ++k) std::cout << "    " << diff[k] << "\n";
  }

  std::cout << "\n"
            << "trials: " << o.trials << " (seed " << o.seed << ", kills spread over 0 to " << Seconds(spread)
            << " s)\n"
            << "killed during the climb: " << killed << " (in " << killedIn.size()
            << " different rungs or phases), ended before the kill: " << endedFirst << "\n"
            << "corrupted files: " << corrupted << " (of " << checks << " file checks)\n"
            << "failed resumes: " << failedResumes << " of " << o.trials << "\n"
            << "end states differing from the uninterrupted climb: " << differing << " of " << o.trials << "\n";
  for (const auto& [rung, n] : differingRungs) std::cout << "    " << n << " interrupted in " << rung << "\n";
  if (o.keep || ownWork == false) std::cout << "work folder: " << work.string() << "\n";
  cleanup();
  return corrupted == 0 && failedResumes == 0 && differing == 0 ? 0 : 1;
}
