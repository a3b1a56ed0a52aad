// 10,000 guarded-insert batches (the FEDRA loaders' idiom) through the engine,
// and the same work as plain SQLite statements on the same tables: a guard
// query, the counter update and the insert, one transaction per batch.
// Targets: the engine at most 1.2x plain SQLite, at least 2,000 batches/s.
//
//   bench_engine --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tsql/Engine.h"
#include "tsql/Parser.h"
#include "tsql/Runtime.h"

namespace {

namespace fs = std::filesystem;
constexpr int kBatches = 10000;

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

std::unique_ptr<tsql::Engine> OpenEngine(const Scratch& s, const char* name) {
  tsql::EngineOptions o;
  o.file = (s.dir / name).string();
  fs::remove(o.file);
  o.create = true;
  db::DbError err;
  auto e = tsql::Engine::Open(o, err);
  if (!e || !e->Execute(kSchema, err)) {
    std::fprintf(stderr, "setup failed: %s\n", err.Text().c_str());
    std::abort();
  }
  return e;
}

// Seconds for the engine to run `n` guarded inserts (the second half repeats
// the first, so half the guards find their row).
double RunEngine(tsql::Engine& e, int n) {
  db::DbError err;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (!e.Execute(Batch(i % (n / 2)), err)) {
      std::fprintf(stderr, "batch failed: %s\n", err.Text().c_str());
      std::abort();
    }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Step(sqlite3* db, const std::string& sql, bool* any = nullptr) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) std::abort();
  int rc;
  bool rows = false;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows = rows || sqlite3_column_int(st, 0) != 0;
  if (rc != SQLITE_DONE) std::abort();
  sqlite3_finalize(st);
  if (any) *any = rows;
}

// The same stream as hand-written SQLite statements on the engine's tables.
double RunPlain(sqlite3* db, int n) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    std::string c = Code(i % (n / 2));
    Step(db, "BEGIN IMMEDIATE");
    bool exists = false;
    Step(db, "SELECT EXISTS (SELECT * FROM TabFedra60 WHERE fed_Tabella = 'CAG' AND fed_Codice = '" + c + "')", &exists);
    if (!exists) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "UPDATE Contatori SET Contatore = Contatore + 1 WHERE Tabella = 'TabFedra60' RETURNING Contatore",
                         -1, &st, nullptr);
      if (sqlite3_step(st) != SQLITE_ROW) std::abort();
      long long id = sqlite3_column_int64(st, 0);
      sqlite3_step(st);
      sqlite3_finalize(st);
      Step(db, "INSERT INTO TabFedra60 (fed_ID, fed_Tabella, fed_SupTabella, fed_Codice, fed_Descrizione, fed_NroEnum, "
               "fed_DaEVA, fed_AltriDati, fed_Fedra60, fed_Fedra65, fed_Fedra69) VALUES (" +
                   std::to_string(id) + ", 'CAG', NULL, '" + c + "', 'DESCRIZIONE DEL CODICE " + c + "', 0, NULL, NULL, 0, 0, 1)");
    }
    Step(db, "COMMIT");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

sqlite3* OpenPlain(const Scratch& s) {
  // The tables come from the engine, so both runs share the schema (and its collation).
  OpenEngine(s, "plain.db").reset();
  sqlite3* db = nullptr;
  sqlite3_open((s.dir / "plain.db").string().c_str(), &db);
  tsql::runtime::Register(db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
  return db;
}

void BM_GuardedInsert_Engine(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = OpenEngine(s, "engine.db");
    state.ResumeTiming();
    double secs = RunEngine(*e, kBatches);
    state.counters["batches_per_s"] = kBatches / secs;
  }
}

void BM_GuardedInsert_PlainSqlite(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenPlain(s);
    state.ResumeTiming();
    double secs = RunPlain(db, kBatches);
    state.counters["batches_per_s"] = kBatches / secs;
    sqlite3_close(db);
  }
}

// Both streams in one run, so the ratio compares like with like.
void BM_GuardedInsert_Ratio(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    auto e = OpenEngine(s, "engine.db");
    sqlite3* db = OpenPlain(s);
    double engine = RunEngine(*e, kBatches);
    double plain = RunPlain(db, kBatches);
    sqlite3_close(db);
    state.counters["engine_s"] = engine;
    state.counters["plain_s"] = plain;
    state.counters["ratio"] = engine / plain;
    state.counters["engine_batches_per_s"] = kBatches / engine;
  }
}

// Parsing and translating one batch (texts all different, so no cache helps).
void BM_ParseTranslate(benchmark::State& state) {
  Scratch s;
  auto e = OpenEngine(s, "engine.db");
  int i = 0;
  std::string sql;
  db::DbError err;
  for (auto _ : state) {
    if (!e->Translate(Batch(1000000 + i++), sql, err)) std::abort();
    benchmark::DoNotOptimize(sql);
  }
}

void BM_ParseOnly(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    tsql::Batch b;
    tsql::ParseError pe;
    if (!tsql::ParseBatch(Batch(i++), {}, b, pe)) std::abort();
    benchmark::DoNotOptimize(b);
  }
}

BENCHMARK(BM_GuardedInsert_Engine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardedInsert_PlainSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardedInsert_Ratio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTranslate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
