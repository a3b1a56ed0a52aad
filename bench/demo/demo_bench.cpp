// The whole climb of the demo installation, 0 to 926, as a user runs it:
// settings, log, pre-flight, 105 rungs on the embedded engine, closing
// phase. Making the installation is not timed. After the runs it prints the
// ten slowest rungs of the last one.
//
//   build/bench/demo/bench_demo [--start-version N] [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "demo/InitDemo.h"
#include "integration/Ladder.h"
#include "integration/Main.h"

namespace {

namespace fs = std::filesystem;

double gStart = 0;
// Seconds per step procedure of the last run.
std::map<std::string, double> gLast;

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

void BM_DemoClimb(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("bench_demo_" + std::to_string(::getpid()));
  std::map<std::string, double> seconds;
  const steps::Registry procedures = TimedProcedures(seconds);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    std::ostringstream made;
    std::string error;
    if (!demo::InitDemo(root.string(), gStart, made, error)) {
      state.SkipWithError(("--init-demo: " + error).c_str());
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
    state.ResumeTiming();
    const int status = integration::RunTelvaroDB({"--config", (root / "telvarodb.ini").string()}, env);
    state.PauseTiming();
    if (status != integration::kExitComplete) {
      state.SkipWithError(("the climb did not complete (status " + std::to_string(status) + "): " + err.str()).c_str());
      break;
    }
    gLast = seconds;
    state.ResumeTiming();
  }
  fs::remove_all(root);
}
BENCHMARK(BM_DemoClimb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
    double s = 0;
    for (auto step : rung.steps)
      if (!step.empty()) s += gLast[std::string(step)];
    // The double rung 344 runs its step twice: the time is counted once, on the first.
    if (rung.number == 35) continue;
    rows.push_back({&rung, s});
    total += s;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seconds > b.seconds; });
  std::cout << "\nSlowest rungs of the last climb (steps' own time; all steps " << static_cast<int>(total * 1000)
            << " ms):\n";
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
    args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSlowestRungs();
  return 0;
}
