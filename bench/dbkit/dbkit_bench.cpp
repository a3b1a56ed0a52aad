// AllineaTabellaComeTabellaInMDB copying 20,000 rows of an Access file into
// an embedded table, each case against its floor measured in the same run:
// the routine's own per-row statements run directly on SQLite, prepared, in
// one transaction (key into the temporary list, presence count, then an
// insert under the file's key and the key move for a missing row, or a
// rewrite). The
// figure is the ratio engine / floor; the goal is 1.3x at most on both the
// empty table and the rerun. Times are the thread's CPU time (user and
// system), best of the iterations: on a machine shared with other work,
// waiting for a core is nobody's cost.
//
//   dbkit_bench [--smoke] [benchmark options]
//
// --smoke copies a few rows once, for the test suite: it shows the benchmark
// still works, not how fast it is.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
#include "dbaccess/DbSession.h"
#include "dbkit/Transfer.h"
#include "demo/AccessFiles.h"
#include "demo/Csv.h"
#include "system/LogService.h"
#include "tsql/Runtime.h"

namespace {

namespace fs = std::filesystem;
int gRows = 20000;
int gIterations = 5;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const std::string& Folder() {
  static const std::string folder = [] {
    fs::path p = fs::temp_directory_path() / ("telvaro-dbkit-bench-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
  }();
  return folder;
}

void RemoveDatabase(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
}

// The Access file, made once.
const std::string& SourceFile() {
  static const std::string file = [] {
    demo::CsvTable t;
    t.name = "Voci";
    t.types = {"LONG", "TEXT(50)", "DOUBLE", "DATETIME"};
    t.columns = {"ID", "Nome", "Valore", "Data"};
    for (int i = 1; i <= gRows; ++i)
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

// One alignment through the engine; `prefilled`: the target already holds
// the file's rows (a rerun, the common case), so every row takes the
// rewrite path instead of insert and key move. `inTransaction`: inside a
// transaction of the caller (the routine nests in it). CPU seconds.
double EngineAlignment(accessfile::AccessDatabase& mdb, bool prefilled, bool inTransaction) {
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = Folder() + "/target.db";
  req.options = {{"Create", "1"}};
  RemoveDatabase(req.file);
  double secs = 0;
  {
    db::DbSession s(req);
    if (!s.Open()) throw std::runtime_error(s.LastError().Text());
    for (const char* sql : kTargetDdl)
      if (!s.Execute(sql)) throw std::runtime_error(s.LastError().Text());
    if (prefilled && !dbkit::AllineaTabellaComeTabellaInMDB(mdb, s, "Voci", "ID"))
      throw std::runtime_error("the first alignment answered false");
    const double start = CpuNow();
    if (inTransaction) s.Execute("BEGIN TRANSACTION");
    bool ok = dbkit::AllineaTabellaComeTabellaInMDB(mdb, s, "Voci", "ID");
    if (inTransaction) s.Execute("COMMIT TRANSACTION");
    secs = CpuNow() - start;
    if (!ok) throw std::runtime_error("AllineaTabellaComeTabellaInMDB answered false");
  }
  RemoveDatabase(req.file);
  return secs;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// The floor: the alignment's own per-row statements run directly on
// SQLite, prepared, in one transaction, on the tables the engine makes for
// the same DDL (an int primary key is an index beside the rowid there, text
// columns compare by TSQL_CI), so only the engine's own work separates the
// two. `rowidTables` makes plain SQLite tables instead (the key is the
// rowid), the floor once used, kept for comparison.
struct SameStatements {
  sqlite3* db = nullptr;
  sqlite3* src = nullptr;
  std::vector<sqlite3_stmt*> all;
  sqlite3_stmt *read, *keep, *count, *insert, *move, *rewrite;

  sqlite3_stmt* Prepare(sqlite3* on, const char* sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(on, sql, -1, &st, nullptr), on);
    all.push_back(st);
    return st;
  }
  SameStatements(const std::string& target, const std::string& source, bool rowidTables) {
    if (!rowidTables) {
      db::OpenRequest req;
      req.kind = db::BackendKind::Embedded;
      req.file = target;
      req.options = {{"Create", "1"}};
      db::DbSession s(req);
      if (!s.Open()) throw std::runtime_error(s.LastError().Text());
      for (const char* sql : kTargetDdl)
        if (!s.Execute(sql)) throw std::runtime_error(s.LastError().Text());
    }
    Check(sqlite3_open(target.c_str(), &db), db);
    tsql::runtime::Register(db);
    Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr,
                       nullptr, nullptr),
          db);
    if (rowidTables)
      Check(sqlite3_exec(db,
                         "CREATE TABLE Contatori (Tabella TEXT PRIMARY KEY, Contatore INTEGER);"
                         "INSERT INTO Contatori VALUES ('Voci', 0);"
                         "CREATE TABLE Voci (ID INTEGER PRIMARY KEY, Nome TEXT, Valore REAL, Data TEXT)",
                         nullptr, nullptr, nullptr),
            db);
    Check(sqlite3_exec(db, "CREATE TEMP TABLE PerTelvaroDB (my_ID int)", nullptr, nullptr, nullptr), db);
    Check(sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READONLY, nullptr), src);
    read = Prepare(src, "SELECT ID, Nome, Valore, Data FROM Voci ORDER BY ID");
    keep = Prepare(db, "INSERT INTO PerTelvaroDB (my_ID) VALUES (?)");
    count = Prepare(db, "SELECT Count(*) FROM Voci WHERE ID = ?");
    insert = Prepare(db, "INSERT INTO Voci (ID, Nome, Valore, Data) VALUES (?, ?, ?, ?)");
    move = Prepare(db, "UPDATE Voci SET ID = ? WHERE ID = ?");
    rewrite = Prepare(db, "UPDATE Voci SET Nome = ?, Valore = ?, Data = ? WHERE ID = ?");
  }
  ~SameStatements() {
    for (sqlite3_stmt* st : all) sqlite3_finalize(st);
    sqlite3_close(src);
    sqlite3_close(db);
  }
  void Run(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    Check(rc, db);
    sqlite3_reset(st);
  }
  void Align() {
    Check(sqlite3_exec(db, "BEGIN; DELETE FROM PerTelvaroDB", nullptr, nullptr, nullptr), db);
    while (sqlite3_step(read) == SQLITE_ROW) {
      sqlite3_int64 key = sqlite3_column_int64(read, 0);
      sqlite3_bind_int64(keep, 1, key);
      Run(keep);
      sqlite3_bind_int64(count, 1, key);
      Check(sqlite3_step(count), db);
      bool missing = sqlite3_column_int64(count, 0) == 0;
      sqlite3_reset(count);
      if (missing) {
        // The row writer is given the file's key, so it draws no new ID: the
        // row goes in under that key and the routine's move names it twice.
        const sqlite3_int64 id = key;
        sqlite3_bind_int64(insert, 1, id);
        for (int c = 1; c < 4; ++c) sqlite3_bind_value(insert, c + 1, sqlite3_column_value(read, c));
        Run(insert);
        sqlite3_bind_int64(move, 1, key);
        sqlite3_bind_int64(move, 2, id);
        Run(move);
      } else {
        for (int c = 1; c < 4; ++c) sqlite3_bind_value(rewrite, c, sqlite3_column_value(read, c));
        sqlite3_bind_int64(rewrite, 4, key);
        Run(rewrite);
      }
    }
    sqlite3_reset(read);
    Check(sqlite3_exec(db, "DELETE FROM Voci WHERE NOT ID IN (SELECT my_ID FROM PerTelvaroDB); COMMIT", nullptr,
                       nullptr, nullptr),
          db);
  }
};

// The routine's own reading of the Access file, with no target at all: the
// ordered row set, walked with every field copied as the routine copies it
// into its row writer. Part of the engine's time that no engine work can
// shorten, shown beside the ratio. CPU seconds.
double SourceRead(accessfile::AccessDatabase& mdb) {
  const double start = CpuNow();
  accessfile::MdbRecordset rs;
  if (!rs.Open(mdb, "SELECT * FROM Voci ORDER BY ID")) throw std::runtime_error(rs.LastError().Text());
  size_t bytes = 0;
  for (; !rs.Eof(); rs.MoveNext())
    for (size_t i = 0; i < rs.FieldCount(); ++i) {
      db::Value copy = rs.Field(i);
      bytes += copy.View().size();
    }
  rs.Close();
  const double secs = CpuNow() - start;
  if (bytes == 0) throw std::runtime_error("the Access file read back no text");
  return secs;
}

double FloorAlignment(bool prefilled, bool rowidTables = false) {
  const std::string target = Folder() + "/same.sqlite";
  RemoveDatabase(target);
  double secs = 0;
  {
    SameStatements same(target, SourceFile(), rowidTables);
    if (prefilled) same.Align();
    const double start = CpuNow();
    same.Align();
    secs = CpuNow() - start;
  }
  RemoveDatabase(target);
  return secs;
}

void Alignment(benchmark::State& state, bool prefilled, bool inTransaction) {
  db::DbError error;
  auto mdb = accessfile::AccessDatabase::Open(SourceFile(), error);
  if (!mdb) {
    state.SkipWithError(error.Text().c_str());
    return;
  }
  double engine = std::numeric_limits<double>::max(), floor = engine, rowid = engine, source = engine;
  try {
    for (auto _ : state) {
      const double e = EngineAlignment(*mdb, prefilled, inTransaction);
      engine = std::min(engine, e);
      floor = std::min(floor, FloorAlignment(prefilled));
      rowid = std::min(rowid, FloorAlignment(prefilled, true));
      source = std::min(source, SourceRead(*mdb));
      state.SetIterationTime(e);
    }
  } catch (const std::exception& x) {
    state.SkipWithError(x.what());
    return;
  }
  state.counters["engine_ms"] = engine * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ratio"] = engine / floor;
  state.counters["ratio_to_rowid_tables"] = engine / rowid;
  // Of engine_ms, the Access file's reading (see SourceRead).
  state.counters["source_ms"] = source * 1e3;
  state.counters["engine_rows_per_s"] = gRows / engine;
}

// Into an empty table: every row is inserted (the row writer has the file's
// key, so no ID is drawn), then moved to that same key.
void AlignEmpty(benchmark::State& state) { Alignment(state, false, false); }
// The same inside a transaction of the caller.
void AlignEmptyInCallersTransaction(benchmark::State& state) { Alignment(state, false, true); }
// Into a table that already equals the file: every row is rewritten.
void AlignRerun(benchmark::State& state) { Alignment(state, true, false); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      gRows = 50;
      gIterations = 1;
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> cases[] = {{"AlignEmpty", AlignEmpty},
                                              {"AlignEmptyInCallersTransaction", AlignEmptyInCallersTransaction},
                                              {"AlignRerun", AlignRerun}};
  for (auto [name, fn] : cases)
    benchmark::RegisterBenchmark(name, fn)->Iterations(gIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Folder());
  return 0;
}
