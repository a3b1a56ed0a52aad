// The whole climb of a demo installation, as a user runs it: settings, log,
// pre-flight, the rungs on the embedded engine, closing phase. Making the
// installation is not timed. After the runs it prints the ten slowest rungs
// of the last one and the process's peak resident memory.
//
//   build/bench/demo/bench_demo [--start-version N] [--practice-db FILE] [benchmark options]
//
// --practice-db puts a copy of FILE (a practice database, e.g. a large
// office made by telvaro-datagen) in place of the demo's own before each
// climb, with its version set to the start version; the climb then runs
// once per benchmark run (bench/scale/scale.sh compares two office sizes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "dbaccess/DbSession.h"
#include "demo/InitDemo.h"
#include "integration/Ladder.h"
#include "integration/Main.h"
#include "system/Text.h"

namespace {

namespace fs = std::filesystem;

double gStart = 0;
std::string gPracticeDb;
// Seconds per step procedure of the last run, and its whole climb.
std::map<std::string, double> gLast;
double gLastClimb = 0;

// The built-in procedures, each step timed.
steps::Registry TimedProcedures(std::map<std::string, double>& seconds) {
  steps::Registry r = integration::BuiltInProcedures();
  for (const auto& name : r.Names()) {
    const steps::StepFn* fn = r.Find(name);
    if (!fn || !*fn) continue;
    steps::StepFn inner = *fn;
    r.Set(name, [inner, name, &seconds](steps::StepContext& ctx) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool answer = inner(ctx);
      seconds[name] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      return answer;
    });
  }
  return r;
}

// Puts the office's practice database in the demo, at the start version.
bool UseOffice(const fs::path& root, std::string& error) {
  const fs::path target = root / "db" / (std::string(demo::kPracticeDatabase) + ".db");
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(target.string() + suffix);
  std::error_code ec;
  fs::copy_file(gPracticeDb, target, ec);
  if (ec) {
    error = gPracticeDb + ": " + ec.message();
    return false;
  }
  db::OpenRequest request;
  request.kind = db::BackendKind::Embedded;
  request.file = target.string();
  db::DbSession session(request);
  if (!session.Open() || !session.Execute("UPDATE Versione SET NumeroVersioneTelvaro=" + sys::SqlNumber(gStart))) {
    error = target.string() + ": " + session.LastError().Text();
    return false;
  }
  return true;
}

void BM_DemoClimb(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("bench_demo_" + std::to_string(::getpid()));
  std::map<std::string, double> seconds;
  const steps::Registry procedures = TimedProcedures(seconds);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    std::ostringstream made;
    std::string error;
    if (!demo::InitDemo(root.string(), gStart, made, error) || (!gPracticeDb.empty() && !UseOffice(root, error))) {
      state.SkipWithError(("demo installation: " + error).c_str());
      break;
    }
    seconds.clear();
    std::ostringstream out, err;
    std::istringstream in;
    sys::Console console(err, false, in, false);
    integration::RunEnvironment env;
    env.procedures = &procedures;
    env.console = &console;
    env.out = &out;
    const auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    const int status = integration::RunTelvaroDB({"--config", (root / "telvarodb.ini").string()}, env);
    state.PauseTiming();
    const double climb = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status != integration::kExitComplete) {
      state.SkipWithError(("the climb did not complete (status " + std::to_string(status) + "): " + err.str()).c_str());
      break;
    }
    gLast = seconds;
    gLastClimb = climb;
    state.ResumeTiming();
  }
  fs::remove_all(root);
}

void PrintSlowestRungs() {
  if (gLast.empty()) return;
  struct Row {
    const integration::Rung* rung;
    double seconds;
  };
  std::vector<Row> rows;
  double total = 0;
  for (const auto& rung : integration::VersionLadder()) {
    if (!(gStart < rung.threshold)) continue;
    // The double rung 344 runs its step twice: the time is counted once, on the first.
    if (rung.number == 35) continue;
    double s = 0;
    for (auto step : rung.steps)
      if (!step.empty()) s += gLast[std::string(step)];
    rows.push_back({&rung, s});
    total += s;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seconds > b.seconds; });
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << "\nclimb seconds: " << gLastClimb << " (steps' own time " << total << ")\n";
  std::cout << "peak resident memory: " << usage.ru_maxrss / 1024 << " MB\n";
  std::cout << "Slowest rungs of the last climb (steps' own time):\n";
  for (size_t i = 0; i < rows.size() && i < 10; ++i)
    std::cout << "  " << rows[i].rung->threshold << "\t" << rows[i].rung->versionName << "\t"
              << rows[i].rung->steps[0] << (rows[i].rung->steps[1].empty() ? "" : " + ")
              << rows[i].rung->steps[1] << "\t" << static_cast<long>(rows[i].seconds * 1e6) / 1000.0 << " ms\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--start-version") == 0 && i + 1 < argc) {
      gStart = std::atof(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--practice-db") == 0 && i + 1 < argc) {
      gPracticeDb = fs::absolute(argv[++i]).string();
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  auto* b = benchmark::RegisterBenchmark("DemoClimb", BM_DemoClimb)->Unit(benchmark::kMillisecond)->UseRealTime();
  // A large office climbs once; the demo's own, for as long as it takes to steady.
  if (gPracticeDb.empty())
    b->MinTime(2.0);
  else
    b->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSlowestRungs();
  return 0;
}
