// AllineaTabellaComeTabellaInMDB copying 20,000 rows of an Access file into
// an empty embedded table, against a plain SQLite bulk copy of the same rows
// (one transaction, one prepared INSERT). Both report rows per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"
#include "dbkit/Transfer.h"
#include "demo/AccessFiles.h"
#include "demo/Csv.h"
#include "system/LogService.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 20000;

const std::string& Folder() {
  static const std::string folder = [] {
    fs::path p = fs::temp_directory_path() / ("telvaro-dbkit-bench-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
  }();
  return folder;
}

// The Access file, made once.
const std::string& SourceFile() {
  static const std::string file = [] {
    demo::CsvTable t;
    t.name = "Voci";
    t.types = {"LONG", "TEXT(50)", "DOUBLE", "DATETIME"};
    t.columns = {"ID", "Nome", "Valore", "Data"};
    for (int i = 1; i <= kRows; ++i)
      t.rows.push_back({std::to_string(i), "voce numero " + std::to_string(i), std::to_string(i * 1.25),
                        "2024-01-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1) + " 10:00:00"});
    std::string f = Folder() + "/Sorgente.mdb", error;
    if (!demo::WriteAccessFile(f, {t}, error)) throw std::runtime_error(error);
    return f;
  }();
  return file;
}

const char* kTargetDdl[] = {
    "CREATE TABLE Contatori (Tabella varchar(100) NOT NULL PRIMARY KEY, Contatore int NULL, ContatoreTMP int NULL)",
    "CREATE TABLE Voci (ID int NOT NULL PRIMARY KEY, Nome varchar(50) NULL, Valore float NULL, Data datetime NULL)",
    "INSERT INTO Contatori (Tabella, Contatore) VALUES ('Voci', 0)"};

// `prefilled`: the target already holds the file's rows (a rerun, the common
// case), so every row takes the rewrite path instead of insert + key move.
void Allinea(benchmark::State& state, bool inTransaction, bool prefilled = false) {
  db::DbError error;
  auto mdb = accessfile::AccessDatabase::Open(SourceFile(), error);
  if (!mdb) {
    state.SkipWithError(error.Text().c_str());
    return;
  }
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = Folder() + "/target" + std::to_string(run++) + ".db";
    req.options = {{"Create", "1"}};
    db::DbSession s(req);
    if (!s.Open()) {
      state.SkipWithError(s.LastError().Text().c_str());
      return;
    }
    for (const char* sql : kTargetDdl) s.Execute(sql);
    if (prefilled && !dbkit::AllineaTabellaComeTabellaInMDB(*mdb, s, "Voci", "ID")) {
      state.SkipWithError("the first alignment answered false");
      return;
    }
    state.ResumeTiming();
    if (inTransaction) s.Execute("BEGIN TRANSACTION");
    bool ok = dbkit::AllineaTabellaComeTabellaInMDB(*mdb, s, "Voci", "ID");
    if (inTransaction) s.Execute("COMMIT TRANSACTION");
    if (!ok) {
      state.SkipWithError("AllineaTabellaComeTabellaInMDB answered false");
      return;
    }
    state.PauseTiming();
    s.Close();
    fs::remove(req.file);
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

// Into an empty table: every row is inserted under a new ID, then moved to
// the file's key.
void AllineaFromAccess(benchmark::State& state) { Allinea(state, false); }
// The same inside a transaction of the caller (the routine nests in it).
void AllineaFromAccessOneTransaction(benchmark::State& state) { Allinea(state, true); }
// Into a table that already equals the file: every row is rewritten.
void AllineaFromAccessRerun(benchmark::State& state) { Allinea(state, false, true); }

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void SqliteBulkCopy(benchmark::State& state) {
  const std::string& source = SourceFile();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = Folder() + "/plain" + std::to_string(run++) + ".sqlite";
    sqlite3* db = nullptr;
    Check(sqlite3_open(target.c_str(), &db), db);
    Check(sqlite3_exec(db, "CREATE TABLE Voci (ID INTEGER PRIMARY KEY, Nome TEXT, Valore REAL, Data TEXT)", nullptr,
                       nullptr, nullptr),
          db);
    sqlite3* src = nullptr;
    Check(sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READONLY, nullptr), src);
    state.ResumeTiming();
    sqlite3_stmt *read = nullptr, *write = nullptr;
    Check(sqlite3_prepare_v2(src, "SELECT ID, Nome, Valore, Data FROM Voci ORDER BY ID", -1, &read, nullptr), src);
    Check(sqlite3_prepare_v2(db, "INSERT INTO Voci (ID, Nome, Valore, Data) VALUES (?, ?, ?, ?)", -1, &write, nullptr),
          db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    while (sqlite3_step(read) == SQLITE_ROW) {
      for (int c = 0; c < 4; ++c) sqlite3_bind_value(write, c + 1, sqlite3_column_value(read, c));
      Check(sqlite3_step(write), db);
      sqlite3_reset(write);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    state.PauseTiming();
    sqlite3_close(src);
    sqlite3_close(db);
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(AllineaFromAccess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(AllineaFromAccessOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(AllineaFromAccessRerun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SqliteBulkCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
