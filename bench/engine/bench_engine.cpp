// Guarded-insert batches (the FEDRA loaders' idiom) through the engine, each
// against its floor measured in the same run: the same work written directly
// on SQLite on the same tables, each statement prepared once with its values
// bound (the guard query, the counter update and the insert, one transaction
// per batch). Every benchmark prints its figure as a ratio to that floor.
// Goal: the engine at or under 1.1x of the prepared loop. Times are the
// thread's CPU time (user and system), best of the iterations: on a machine
// shared with other work, waiting for a core is nobody's cost.
//
//   bench_engine [--smoke] [benchmark options]
//
// --smoke runs a few batches once, for the test suite: it shows the benchmark
// still works, not how fast it is.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tsql/Engine.h"
#include "tsql/Runtime.h"

namespace {

namespace fs = std::filesystem;
int gBatches = 10000;
int gIterations = 5;

const char* kSchema =
    "CREATE TABLE Contatori (Tabella varchar(50) NOT NULL PRIMARY KEY, Contatore int NOT NULL)\r\n"
    "CREATE TABLE TabFedra60 ([fed_ID] int NOT NULL PRIMARY KEY, [fed_Tabella] varchar(10) NULL, "
    "[fed_SupTabella] varchar(10) NULL, [fed_Codice] varchar(20) NULL, [fed_Descrizione] varchar(255) NULL, "
    "[fed_NroEnum] int NULL, [fed_DaEVA] varchar(10) NULL, [fed_AltriDati] varchar(255) NULL, "
    "[fed_Fedra60] bit NULL, [fed_Fedra65] bit NULL, [fed_Fedra69] bit NULL)\r\n"
    "CREATE INDEX IX_TabFedra60_Codice ON TabFedra60 (fed_Tabella, fed_Codice)\r\n"
    "INSERT INTO Contatori VALUES ('TabFedra60', 0)";

std::string Code(int i) { return "C" + std::to_string(i); }

std::string Batch(int i) {
  std::string c = Code(i);
  return "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella='CAG'  AND fed_Codice='" + c + "' ) \r\n"
         "BEGIN \r\n"
         "   DECLARE @id int EXEC @id = NewID 'TabFedra60' \r\n"
         "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
         "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65],[fed_Fedra69]) \r\n"
         "   VALUES \r\n"
         "   (@id,'CAG',NULL,'" + c + "','DESCRIZIONE DEL CODICE " + c + "',0,null,null,0,0,1) \r\n"
         "END\r\n";
}

struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("bench_engine_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
};

// The calling thread's CPU time, in seconds.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_engine: %s\n", what.c_str());
  std::abort();
}

std::unique_ptr<tsql::Engine> OpenEngine(const Scratch& s, const char* name) {
  tsql::EngineOptions o;
  o.file = (s.dir / name).string();
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(o.file + suffix);
  o.create = true;
  db::DbError err;
  auto e = tsql::Engine::Open(o, err);
  if (!e || !e->Execute(kSchema, err)) Fail("setup: " + err.Text());
  return e;
}

// The batch texts, made before the clock starts: the program builds its
// texts too, but that is not the engine's cost. The second half repeats the
// first, so half the guards find their row.
std::vector<std::string> Texts(int n) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(Batch(i % (n / 2)));
  return out;
}

double RunEngine(tsql::Engine& e, const std::vector<std::string>& texts) {
  db::DbError err;
  const double start = CpuNow();
  for (const std::string& t : texts)
    if (!e.Execute(t, err)) Fail("batch failed: " + err.Text());
  return CpuNow() - start;
}

// The floor: the same statements on the engine's tables (its collation
// included), each prepared once, values bound, one transaction per batch.
struct Prepared {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> all;
  sqlite3_stmt *begin, *commit, *guard, *draw, *insert;

  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    all.push_back(st);
    return st;
  }
  explicit Prepared(const std::string& file) {
    sqlite3_open(file.c_str(), &db);
    tsql::runtime::Register(db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
                 nullptr);
    begin = Prepare("BEGIN IMMEDIATE");
    commit = Prepare("COMMIT");
    guard = Prepare("SELECT EXISTS (SELECT * FROM TabFedra60 WHERE fed_Tabella = 'CAG' AND fed_Codice = ?1)");
    draw = Prepare("UPDATE Contatori SET Contatore = Contatore + 1 WHERE Tabella = 'TabFedra60' RETURNING Contatore");
    insert = Prepare(
        "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_NroEnum, "
        "fed_DaEVA, fed_AltriDati, fed_Fedra60, fed_Fedra65, fed_Fedra69) "
        "VALUES (?1, 'CAG', NULL, ?2, ?3, 0, NULL, NULL, 0, 0, 1)");
  }
  ~Prepared() {
    for (sqlite3_stmt* st : all) sqlite3_finalize(st);
    sqlite3_close(db);
  }
  void Done(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  double Run(const std::vector<std::string>& codes, const std::vector<std::string>& descriptions) {
    const double start = CpuNow();
    for (size_t i = 0; i < codes.size(); ++i) {
      Done(begin);
      sqlite3_bind_text(guard, 1, codes[i].data(), static_cast<int>(codes[i].size()), SQLITE_STATIC);
      if (sqlite3_step(guard) != SQLITE_ROW) Fail(sqlite3_errmsg(db));
      bool exists = sqlite3_column_int(guard, 0) != 0;
      sqlite3_reset(guard);
      if (!exists) {
        if (sqlite3_step(draw) != SQLITE_ROW) Fail(sqlite3_errmsg(db));
        sqlite3_int64 id = sqlite3_column_int64(draw, 0);
        Done(draw);
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, codes[i].data(), static_cast<int>(codes[i].size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, descriptions[i].data(), static_cast<int>(descriptions[i].size()),
                          SQLITE_STATIC);
        Done(insert);
      }
      Done(commit);
    }
    return CpuNow() - start;
  }
};

double RunFloor(const Scratch& s, int n) {
  // The tables come from the engine, so both runs share the schema and its collation.
  OpenEngine(s, "plain.db").reset();
  std::vector<std::string> codes, descriptions;
  for (int i = 0; i < n; ++i) {
    codes.push_back(Code(i % (n / 2)));
    descriptions.push_back("DESCRIZIONE DEL CODICE " + codes.back());
  }
  Prepared p((s.dir / "plain.db").string());
  return p.Run(codes, descriptions);
}

// Best of the iterations on each side, so a neighbour's burst of work on a
// shared machine spoils neither figure.
struct Best {
  double engine = std::numeric_limits<double>::max(), floor = std::numeric_limits<double>::max();
  void Report(benchmark::State& state, int units, const char* perSecond) const {
    state.counters["engine_ms"] = engine * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = engine / floor;
    state.counters[perSecond] = units / engine;
  }
};

void BM_GuardedInsert(benchmark::State& state) {
  Scratch s;
  const std::vector<std::string> texts = Texts(gBatches);
  Best best;
  for (auto _ : state) {
    auto e = OpenEngine(s, "engine.db");
    const double engine = RunEngine(*e, texts);
    best.engine = std::min(best.engine, engine);
    best.floor = std::min(best.floor, RunFloor(s, gBatches));
    state.SetIterationTime(engine);
  }
  best.Report(state, gBatches, "engine_batches_per_s");
}

// What a plan-cache miss costs: parsing and translating one batch whose text
// is new each time, against the floor's time for a whole batch.
void BM_ParseTranslate(benchmark::State& state) {
  Scratch s;
  auto e = OpenEngine(s, "engine.db");
  const int n = std::max(gBatches / 10, 20);
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) texts.push_back(Batch(1000000 + i));
  Best best;
  std::string sql;
  db::DbError err;
  for (auto _ : state) {
    const double start = CpuNow();
    for (const std::string& t : texts)
      if (!e->Translate(t, sql, err)) Fail(err.Text());
    const double secs = CpuNow() - start;
    best.engine = std::min(best.engine, secs / n);
    best.floor = std::min(best.floor, RunFloor(s, gBatches) / gBatches);
    state.SetIterationTime(secs);
  }
  best.Report(state, 1, "translations_per_s");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      gBatches = 40;
      gIterations = 1;
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RegisterBenchmark("GuardedInsert", BM_GuardedInsert)
      ->Iterations(gIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ParseTranslate", BM_ParseTranslate)
      ->Iterations(gIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
