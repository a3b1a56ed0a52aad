#include "closer/ProcessTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace closer {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Plain reads: a refresh reads a few files of every process on the machine,
// and a stream per file cost more than the reading itself.
bool ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    ::close(fd);
    return got == 0;
  }
}

struct StatFields {
  char state = '?';
  unsigned long flags = 0;
  unsigned long long startTime = 0;
  std::string comm;
};

// The kernel's flag of its own threads (PF_KTHREAD in /proc/PID/stat).
constexpr unsigned long kKernelThread = 0x00200000;

// /proc/PID/stat: "pid (comm) state ppid ..."; comm may hold blanks and
// parentheses, so the fields after it are found from the last ')'.
bool ParseStat(const std::string& text, StatFields& out) {
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out.comm = text.substr(open + 1, close - open - 1);
  // Field 3 is the state, field 9 the flags, field 22 the start time; the
  // fields are separated by single blanks.
  size_t at = close + 1;
  for (int index = 3; index <= 22; ++index) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) return false;
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view field(text.data() + at, end - at);
    if (index == 3) out.state = field[0];
    if (index == 9) out.flags = std::strtoul(std::string(field).c_str(), nullptr, 10);
    if (index == 22) {
      out.startTime = std::strtoull(std::string(field).c_str(), nullptr, 10);
      return true;
    }
    at = end;
  }
  return false;
}

bool ReadStat(const std::string& dir, StatFields& out) {
  std::string text;
  return ReadWhole(dir + "/stat", text) && ParseStat(text, out);
}

bool IsRunningState(char state) { return state != 'Z' && state != 'X' && state != 'x'; }

// The programs Wine runs a Windows program in: the loader ("wine",
// "wine64"), its preloader, or the installed wrapper of some distributions.
bool IsWineLoader(const std::string& name) {
  return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader" ||
         name == "wineloader";
}

// A Windows path names its file after the last backslash (or slash).
std::string WindowsBaseName(const std::string& path) {
  auto sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// "C:\...", "c:/..." or "\\SERVER\...".
bool IsWindowsProgramPath(const std::string& arg) {
  const bool drive = arg.size() > 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
                     (arg[2] == '\\' || arg[2] == '/');
  return drive || arg.rfind("\\\\", 0) == 0;
}

// Under Wine the process table shows the loader; the Windows program is
// argv[0] (as Wine sets it once the program runs) or, while the loader
// starts it, the first argument. Empty when neither is a Windows path.
std::string WineProgramName(const std::string& cmdline) {
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (IsWindowsProgramPath(argv0)) return WindowsBaseName(argv0);
  if (!IsWineLoader(BaseName(argv0)) || argv0.size() >= cmdline.size()) return {};
  const std::string rest = cmdline.substr(argv0.size() + 1);
  const std::string argv1 = rest.substr(0, rest.find('\0'));
  return IsWindowsProgramPath(argv1) ? WindowsBaseName(argv1) : std::string();
}

// What the closer never lists nor signals: itself and the kernel's threads,
// whatever names a list file gives.
bool OutOfReach(pid_t pid, const StatFields& stat) {
  return pid == getpid() || (stat.flags & kKernelThread) != 0;
}

}  // namespace

std::string ExecutableNameOf(const std::string& exeTarget, const std::string& cmdline,
                             const std::string& comm) {
  if (!exeTarget.empty()) {
    std::string target = exeTarget;
    // An executable replaced while running (as during an update) shows this tail.
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
      target.resize(target.size() - deleted.size());
    auto name = BaseName(target);
    if (IsWineLoader(name)) {
      if (auto program = WineProgramName(cmdline); !program.empty()) return program;
    }
    if (!name.empty()) return name;
  }
  // argv[0] ends at the first NUL; readable even for other users' processes
  // (whose exe link is not), Wine's Windows path included.
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  auto firstArg = IsWindowsProgramPath(argv0) ? WindowsBaseName(argv0) : BaseName(argv0);
  if (!firstArg.empty()) return firstArg;
  return comm;  // kernel threads have neither
}

ProcProcessTable::ProcProcessTable(std::string procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<ProcessEntry> ProcProcessTable::Snapshot() {
  std::vector<ProcessEntry> result;
  DIR* dir = opendir(procRoot_.c_str());
  if (!dir) return result;
  while (dirent* item = readdir(dir)) {
    const std::string pidText = item->d_name;
    if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string base = procRoot_ + "/" + pidText;
    const auto pid = static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10));
    StatFields stat;
    // A process may end while it is being read; it is then left out.
    if (!ReadStat(base, stat) || !IsRunningState(stat.state) || OutOfReach(pid, stat)) continue;
    char target[4096];
    const auto length = readlink((base + "/exe").c_str(), target, sizeof target);
    const std::string exeTarget(target, length > 0 ? static_cast<size_t>(length) : 0);
    // The command line names the program only when the exe link does not
    // (another user's process, a kernel thread) or may name Wine's loader
    // (ExecutableNameOf makes the exact test).
    std::string cmdline;
    if (exeTarget.empty() || exeTarget.find("wine") != std::string::npos) ReadWhole(base + "/cmdline", cmdline);
    ProcessEntry entry;
    entry.pid = pid;
    entry.startTime = stat.startTime;
    entry.name = ExecutableNameOf(exeTarget, cmdline, stat.comm);
    result.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(result.begin(), result.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return result;
}

bool ProcProcessTable::IsAlive(const ProcessEntry& process) {
  StatFields stat;
  return ReadStat(procRoot_ + "/" + std::to_string(process.pid), stat) &&
         stat.startTime == process.startTime && IsRunningState(stat.state);
}

bool ProcProcessTable::Signal(const ProcessEntry& process, StopSignal signal) {
  if (process.pid <= 0 || !IsAlive(process)) return false;
  StatFields stat;
  if (!ReadStat(procRoot_ + "/" + std::to_string(process.pid), stat) || OutOfReach(process.pid, stat)) return false;
  return kill(process.pid, signal == StopSignal::Kill ? SIGKILL : SIGTERM) == 0;
}

std::chrono::milliseconds SteadyClock::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace closer
