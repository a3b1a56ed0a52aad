// What one telvarodb run costs us, without any database work: the settings
// read, the log file, 105 rungs with their labels, log lines and version
// writes, the closing phase. The backend answers at once; the steps are
// fakes answering true, or all still unbuilt.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "integration/Ladder.h"
#include "integration/Main.h"

namespace {

namespace fs = std::filesystem;

// Versione in memory; every other statement succeeds at once.
class InstantBackend : public db::Backend {
 public:
  // The version is held by reference: it belongs to the Fixture, which must outlive the backend
  // and can read the final value after the run.
  explicit InstantBackend(double& version) : version_(version) {}
  bool Execute(std::string_view sql, db::DbError& error) override {
    constexpr std::string_view kWrite = "UPDATE Versione SET NumeroVersioneTelvaro=";
    if (sql.substr(0, kWrite.size()) == kWrite) {
      std::string_view n = sql.substr(kWrite.size());
      // The text after the equals sign is parsed straight into the shared version, so a write
      // ending in "=926" leaves 926 there for the next Query.
      std::from_chars(n.data(), n.data() + n.size(), version_);
    } else if (sql == "SELECT * FROM qnsreInfoDB") {
      // Answers as SQL Server does for a table that does not exist, so this one probe fails while
      // other statements succeed.
      error = db::DbError{208, "Invalid object name 'qnsreInfoDB'.", "", 0};
      return false;
    }
    return true;
  }
  // The SQL text is ignored: any query gets one row with the current version, so a read after a
  // version write sees the new number.
  std::unique_ptr<db::DbRecordset> Query(std::string_view, db::DbError&) override {
    auto rs = std::make_unique<db::DbRecordset>();
    rs->SetColumns({"NumeroVersioneTelvaro"});
    rs->AddRow({db::Value::Float(version_)});
    return rs;
  }
  bool WriteRow(const db::RowWrite&, int, int64_t&, db::DbError&) override { return true; }
  void SetCommandTimeout(int) override {}

 private:
  double& version_;
};

struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("runctl_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    settings = (dir / "telvarodb.ini").string();
    // The stream is a temporary, closed at the end of this statement, so the settings are on disk
    // before Run needs them.
    std::ofstream(settings) << "[SOFTWARE\\QN Varozuz\\Ornavia98]\nPathDati=" << dir.string()
                            << "/Dati\n[TelvaroDB]\nEmbeddedFolder=" << dir.string()
                            << "\nLogFile=" << (dir / "telvarodb.log").string() << "\n";
  }
  ~Fixture() { fs::remove_all(dir); }
  int Run(const steps::Registry& registry) {
    // Without this reset a second run would start from the version the first one reached, and have
    // no rungs left to climb.
    version = 0;
    integration::RunEnvironment env;
    env.defaultSettingsPath = settings;
    env.dataRoot = dir.string();
    env.procedures = &registry;
    // Every backend opened during a run refers to the same version, so sessions agree on it
    // however many are opened.
    env.openBackend = [this](const db::OpenRequest&, db::DbError&) {
      return std::make_unique<InstantBackend>(version);
    };
    env.console = &console;
    // Output and console share one stream, so the single err.str("") below empties both between
    // runs.
    env.out = &err;
    env.rung81Service = [](db::DbSession&, int) {};
    int status = integration::RunTelvaroDB({}, env);
    err.str("");
    fs::remove(dir / "telvarodb.log");  // the log would only grow
    return status;
  }
  fs::path dir;
  std::string settings;
  double version = 0;
  std::ostringstream err;
  std::istringstream in;
  // Must stay declared after err and in, since members are initialized in declaration order and
  // the console is built on both.
  sys::Console console{err, false, in, false};
};

void BM_WholeLadderFakedSteps(benchmark::State& state) {
  Fixture f;
  // A copy of the built-in registry, in which each step named on the ladder is replaced by a fake.
  // Rungs may have an empty step slot, which is skipped.
  steps::Registry registry = integration::BuiltInProcedures();
  for (const auto& rung : integration::VersionLadder())
    for (auto step : rung.steps)
      if (!step.empty()) registry.Set(std::string(step), [](steps::StepContext&) { return true; });
  for (auto _ : state) {
    // The exit status alone is not enough: the version must also have been written up to 926
    // through the fake backend.
    if (f.Run(registry) != integration::kExitComplete || f.version != 926) state.SkipWithError("run failed");
  }
  // kIsRate divides the total by the measured seconds: 10 runs in 0.5 s would show 2,100 rungs per
  // second.
  state.counters["rungs/s"] = benchmark::Counter(105.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeLadderFakedSteps)->Unit(benchmark::kMillisecond);

void BM_RunWithStepsNotBuilt(benchmark::State& state) {
  Fixture f;
  // The registry is used unchanged here, and a run counts as good only when it ends with
  // kExitNotCompleted.
  const steps::Registry& registry = integration::BuiltInProcedures();
  for (auto _ : state) {
    if (f.Run(registry) != integration::kExitNotCompleted) state.SkipWithError("run failed");
  }
}
BENCHMARK(BM_RunWithStepsNotBuilt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
