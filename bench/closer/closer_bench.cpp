// One refresh of QNProcessiAttivi's list on a busy machine: the list file
// (200 names) read and matched against the live process table, with 2,000
// children running. Half of the names run (each in several processes), the
// other half do not; the children run copies of `sleep` under those names
// and under names outside the list. The target: a refresh under 50 ms.
//
//   bench_closer [--smoke] [benchmark options]
//
// --smoke (what ctest runs): 40 names and 200 children, one refresh, its
// lines checked; the target is not judged there.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "closer/ProcessTable.h"
#include "closer/clsTasks.h"
#include "closer/modTasksList.h"

namespace {

namespace fs = std::filesystem;

struct Load {
  int listed;    // names in the list file
  int children;  // processes started
};
constexpr Load kFull{200, 2000};
constexpr Load kSmoke{40, 200};

struct Machine {
  fs::path dir;
  fs::path listFile;
  std::vector<pid_t> pids;
  int listedRunning = 0;  // listed names that run

  ~Machine() {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

std::string NameOf(int i) { return "tlvbench" + std::to_string(::getpid()) + "_" + std::to_string(i); }

// Names 0..listed-1 are in the list file; even ones run. Names listed..
// 2*listed-1 run but are not listed. Each running name gets its share of
// the children, hard links of one copy of sleep so that each process shows
// its own executable name.
bool Prepare(const Load& load, Machine& m) {
  m.dir = fs::temp_directory_path() / ("bench_closer_" + std::to_string(::getpid()));
  fs::remove_all(m.dir);
  fs::create_directories(m.dir);
  const fs::path sleepCopy = m.dir / "sleep-original";
  std::error_code ec;
  fs::copy_file("/bin/sleep", sleepCopy, ec);
  if (ec) {
    std::cerr << "bench_closer: cannot copy /bin/sleep: " << ec.message() << "\n";
    return false;
  }
  std::vector<std::string> running;
  std::ofstream list(m.listFile = m.dir / "QNProcessiAttivi.ini");
  for (int i = 0; i < load.listed; ++i) {
    list << "Programma " << i << "|" << NameOf(i) << ".exe\r\n";
    if (i % 2 == 0) running.push_back(NameOf(i));
  }
  m.listedRunning = static_cast<int>(running.size());
  for (int i = load.listed; i < load.listed + load.listed / 2; ++i) running.push_back(NameOf(i));
  list.close();
  for (const auto& name : running) {
    fs::create_hard_link(sleepCopy, m.dir / name, ec);
    if (ec) {
      std::cerr << "bench_closer: cannot link " << name << ": " << ec.message() << "\n";
      return false;
    }
  }
  const pid_t parent = ::getpid();
  for (int c = 0; c < load.children; ++c) {
    const std::string program = (m.dir / running[c % running.size()]).string();
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::cerr << "bench_closer: fork: " << std::strerror(errno) << "\n";
      return false;
    }
    if (pid == 0) {
      // Never outlive the benchmark, even when it is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::execl(program.c_str(), program.c_str(), "3600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    m.pids.push_back(pid);
  }
  // Each child must run its program before it is seen under that name.
  closer::ProcProcessTable table;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    size_t seen = 0;
    for (const auto& p : table.Snapshot())
      if (p.name.rfind("tlvbench" + std::to_string(parent) + "_", 0) == 0) ++seen;
    if (seen >= m.pids.size()) return true;
    if (std::chrono::steady_clock::now() > limit) {
      std::cerr << "bench_closer: only " << seen << " of " << m.pids.size() << " children started\n";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// What the window does on "Refresh elenco": the list file read, then the
// lines of the listed executables that run.
std::vector<std::string> Refresh(const Machine& m, closer::ProcessTable& table, bool& ok) {
  closer::clsTasks tasks;
  ok = closer::LoadTasks(m.listFile.string(), tasks,
                         [](const std::string& e) { std::cerr << "bench_closer: " << e << "\n"; });
  return closer::TaskListLines(tasks, table);
}

Machine* gMachine = nullptr;

void BM_Refresh(benchmark::State& state) {
  closer::ProcProcessTable table;
  size_t lines = 0;
  bool ok = true;
  for (auto _ : state) {
    auto shown = Refresh(*gMachine, table, ok);
    lines = shown.size();
    benchmark::DoNotOptimize(shown);
  }
  if (!ok || lines != static_cast<size_t>(gMachine->listedRunning)) state.SkipWithError("wrong list");
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["processes"] = static_cast<double>(gMachine->pids.size());
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int Smoke() {
  Machine m;
  if (!Prepare(kSmoke, m)) return 1;
  closer::ProcProcessTable table;
  bool ok = false;
  const auto shown = Refresh(m, table, ok);
  if (!ok || static_cast<int>(shown.size()) != m.listedRunning) {
    std::cerr << "bench_closer: " << shown.size() << " lines shown, " << m.listedRunning << " expected\n";
    return 1;
  }
  // Listed names that run, in list order; the unlisted ones never shown.
  for (int i = 0, k = 0; i < kSmoke.listed; i += 2, ++k) {
    const std::string want = "Programma " + std::to_string(i) + " (" + NameOf(i) + ".exe)";
    if (shown[k] != want) {
      std::cerr << "bench_closer: line " << k << " is \"" << shown[k] << "\", expected \"" << want << "\"\n";
      return 1;
    }
  }
  std::cout << "bench_closer smoke: " << shown.size() << " lines from " << m.pids.size() << " processes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--smoke") return Smoke();
  Machine m;
  if (!Prepare(kFull, m)) return 1;
  gMachine = &m;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::cout << "target: one refresh under 50 ms with " << kFull.listed << " names and " << kFull.children
            << " processes\n";
  return 0;
}
