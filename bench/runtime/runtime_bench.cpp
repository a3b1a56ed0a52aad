// What the runtime costs against SQLite's own operators on the same data:
// sorting and looking up through TSQL_CI, '+', LIKE and assignment checks.
// Each pair runs the same query once with the runtime and once native.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "tsql/Runtime.h"

namespace {

constexpr int kRows = 10000;

class Db {
 public:
  Db() {
    sqlite3_open(":memory:", &db_);
    tsql::runtime::Register(db_);
    Exec("CREATE TABLE t (i INTEGER, s TEXT COLLATE TSQL_CI, n TEXT COLLATE NOCASE,"
         " b TEXT COLLATE BINARY)");
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?1, ?2, ?2, ?2)", -1, &st, nullptr);
    const char* words[] = {"Perché", "mutuo", "ATTO", "àncora", "Compravendita", "ipoteca"};
    std::srand(7);
    for (int r = 0; r < kRows; ++r) {
      std::string s = std::string(words[std::rand() % 6]) + " " + words[std::rand() % 6] + " " +
                      std::to_string(std::rand() % 1000);
      sqlite3_bind_int(st, 1, r);
      sqlite3_bind_text(st, 2, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
  }
  ~Db() { sqlite3_close(db_); }

  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }

  // Steps a prepared query to its end; returns the first column of the last row.
  int64_t Run(sqlite3_stmt* st) {
    int64_t v = 0;
    while (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return v;
  }

  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    return st;
  }

  sqlite3* db_ = nullptr;
};

Db& Shared() {
  static Db db;
  return db;
}

void Query(benchmark::State& state, const char* sql) {
  Db& db = Shared();
  sqlite3_stmt* st = db.Prepare(sql);
  for (auto _ : state) benchmark::DoNotOptimize(db.Run(st));
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortTsqlCi(benchmark::State& s) { Query(s, "SELECT count(*) FROM (SELECT s FROM t ORDER BY s)"); }
void BM_SortNocase(benchmark::State& s) { Query(s, "SELECT count(*) FROM (SELECT n FROM t ORDER BY n)"); }
void BM_SortBinary(benchmark::State& s) { Query(s, "SELECT count(*) FROM (SELECT b FROM t ORDER BY b)"); }
void BM_EqualTsqlCi(benchmark::State& s) { Query(s, "SELECT count(*) FROM t WHERE s = 'ATTO MUTUO 5'"); }
void BM_EqualNocase(benchmark::State& s) { Query(s, "SELECT count(*) FROM t WHERE n = 'ATTO MUTUO 5'"); }
void BM_AddTsql(benchmark::State& s) { Query(s, "SELECT sum(tsql_add(i, 4096)) FROM t"); }
void BM_AddNative(benchmark::State& s) { Query(s, "SELECT sum(i + 4096) FROM t"); }
void BM_ConcatTsql(benchmark::State& s) { Query(s, "SELECT count(tsql_add(b, 'x')) FROM t"); }
void BM_ConcatNative(benchmark::State& s) { Query(s, "SELECT count(b || 'x') FROM t"); }
void BM_LikeTsql(benchmark::State& s) { Query(s, "SELECT count(*) FROM t WHERE tsql_like(b, '%mutuo%')"); }
void BM_LikeNative(benchmark::State& s) { Query(s, "SELECT count(*) FROM t WHERE b LIKE '%mutuo%'"); }
void BM_CoerceTsql(benchmark::State& s) {
  Query(s, "SELECT count(tsql_coerce(b, 'varchar(50)')) + count(tsql_coerce(i, 'int')) FROM t");
}
void BM_CoerceNative(benchmark::State& s) { Query(s, "SELECT count(b) + count(i) FROM t"); }

BENCHMARK(BM_SortTsqlCi);
BENCHMARK(BM_SortNocase);
BENCHMARK(BM_SortBinary);
BENCHMARK(BM_EqualTsqlCi);
BENCHMARK(BM_EqualNocase);
BENCHMARK(BM_AddTsql);
BENCHMARK(BM_AddNative);
BENCHMARK(BM_ConcatTsql);
BENCHMARK(BM_ConcatNative);
BENCHMARK(BM_LikeTsql);
BENCHMARK(BM_LikeNative);
BENCHMARK(BM_CoerceTsql);
BENCHMARK(BM_CoerceNative);

}  // namespace

BENCHMARK_MAIN();
