// telvarodb --status on a large office: a demo installation whose practice
// database telvaro-datagen filled (practices, activities, persons, fee
// items), stored at 409 so that most of the ladder is pending, with a run
// history of thousands of runs. The target: an answer in under a second.
//
//   bench_status [--smoke] [benchmark options]
//
// --smoke (what ctest runs): a small office and a short history, one
// answer, its content checked; the target is not judged there.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../../integration/src/RunHistory.h"
#include "dbaccess/DbSession.h"
#include "demo/InitDemo.h"
#include "integration/Main.h"
#include "system/Console.h"
#include "tsql/Runtime.h"

namespace {

namespace fs = std::filesystem;

struct Office {
  long practices, activities, persons, items, runs;
};
constexpr Office kLarge{200000, 1000000, 100000, 500000, 5000};
constexpr Office kSmoke{500, 2000, 300, 1000, 20};

fs::path gDir;

bool Exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
  std::cerr << "bench_status: " << (msg ? msg : "?") << " in " << sql << "\n";
  sqlite3_free(msg);
  return false;
}

bool MakeOffice(const Office& o) {
  gDir = fs::temp_directory_path() / ("bench_status_" + std::to_string(::getpid()));
  fs::remove_all(gDir);
  std::ostringstream made;
  std::string error;
  if (!demo::InitDemo(gDir.string(), 409, made, error)) {
    std::cerr << "bench_status: " << error << "\n";
    return false;
  }
  const fs::path practice = gDir / "db" / "Ornavia.db";
  for (const char* side : {"", "-wal", "-shm"}) fs::remove(practice.string() + side);
  const std::string cmd = std::string(TELVARO_DATAGEN) + " '" + practice.string() + "' --practices " +
                          std::to_string(o.practices) + " --activities " + std::to_string(o.activities) +
                          " --persons " + std::to_string(o.persons) + " --items " + std::to_string(o.items) +
                          " > /dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::cerr << "bench_status: telvaro-datagen failed\n";
    return false;
  }
  // The table as the program makes it, then the history in one transaction.
  {
    db::OpenRequest r;
    r.kind = db::BackendKind::Embedded;
    r.file = practice.string();
    db::DbSession s(r);
    if (!s.Open() || !s.Execute("UPDATE Versione SET NumeroVersioneTelvaro=409")) {
      std::cerr << "bench_status: " << s.LastError().Text() << "\n";
      return false;
    }
    if (!integration::RunHistory(*s.RawBackend()).Ensure(error)) {
      std::cerr << "bench_status: " << error << "\n";
      return false;
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(practice.c_str(), &db) != SQLITE_OK) return false;
  // The engine's collation of text columns, for the key's index.
  bool ok = tsql::runtime::Register(db) == SQLITE_OK && Exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO tlvRunHistory (trh_RunID, trh_Rung, trh_Version, trh_Step, trh_Started, "
                                "trh_Milliseconds, trh_Result, trh_Errors, trh_ProgramVersion, trh_Host) "
                                "VALUES (?, ?, ?, 'AggiornaDB_RV_54_SP18', '2026-01-01 10:00:00.000', 12, "
                                "'written', 0, '0.1.0', 'office')",
                                -1, &st, nullptr) == SQLITE_OK;
  for (long run = 0; ok && run < o.runs; ++run) {
    char id[40];
    std::snprintf(id, sizeof id, "2026%04ld-100000.000-%ld", run, run);
    for (int rung = 1; ok && rung <= 105; ++rung) {
      sqlite3_reset(st);
      sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, rung);
      sqlite3_bind_double(st, 3, rung);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
  }
  if (!ok) std::cerr << "bench_status: the run history: " << sqlite3_errmsg(db) << "\n";
  sqlite3_finalize(st);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

// One --status, as an administrator runs it; answers its exit status.
int Status(std::string* output = nullptr) {
  std::ostringstream out, err;
  std::istringstream none;
  sys::Console console(err, false, none, false);
  integration::RunEnvironment env;
  env.console = &console;
  env.out = &out;
  const int status = integration::RunTelvaroDB(
      {"--config", (gDir / "telvarodb.ini").string(), "--log", (gDir / "status.log").string(), "--status"}, env);
  if (output) *output = out.str() + err.str();
  return status;
}

void BM_Status(benchmark::State& state) {
  for (auto _ : state) {
    const int status = Status();
    if (status != integration::kExitPending) state.SkipWithError("--status did not answer 1 (rungs pending)");
  }
}
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--smoke") smoke = true;
    else args.push_back(argv[i]);
  }
  if (!MakeOffice(smoke ? kSmoke : kLarge)) return 1;
  struct Cleanup {
    ~Cleanup() { fs::remove_all(gDir); }
  } cleanup;

  std::string output;
  const auto t0 = std::chrono::steady_clock::now();
  const int status = Status(&output);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The answer must be the real one: the stored rung, the pending rungs and
  // the newest run of the history.
  const long lastRun = (smoke ? kSmoke : kLarge).runs - 1;
  for (const std::string expected :
       {std::string("practice database: stored version 409, rung 49, Suite Ornavia 4.0 SP9\n"),
        std::string("56 rungs to climb"), "  run 2026" + std::to_string(10000 + lastRun).substr(1)}) {
    if (status != integration::kExitPending || output.find(expected) == std::string::npos) {
      std::cerr << "bench_status: unexpected answer (status " << status << "), wanted '" << expected << "':\n"
                << output;
      return 1;
    }
  }
  std::cout << "--status answered in " << ms << " ms" << (smoke ? " (smoke run: small office)" : "") << "\n";
  if (smoke) return 0;

  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ms >= 1000) {
    std::cerr << "bench_status: --status took " << ms << " ms on a large office; the target is under 1000 ms\n";
    return 1;
  }
  return 0;
}
