// Rows per second for reading and converting a 20,000-row Access table.
//
// No genuine Jet file of that size ships with the test data, and nothing here
// writes Jet files, so the bench grows one: it takes DateTestDatabase.mdb (Jet 4,
// written by Access), fills new data pages with copies of its DateTest rows
// (dates from year 632 to 9999, memos, texts, each copy with its own IDCol),
// marks them in the table's usage map and raises the row count. Only the table's
// data grows; the rest of the file is Access's own.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"

namespace fs = std::filesystem;
using namespace accessfile;

namespace {

constexpr long kRows = 20000;

uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(std::vector<unsigned char>& b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Builds `out` holding table DateTest with at least `rows` rows; answers the count.
long GrowJetTable(const std::string& source, const std::string& out, long rows) {
  std::ifstream in(source, std::ios::binary);
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MdbHandle* mdb = mdb_open(source.c_str(), MDB_NOFLAGS);
  if (!mdb) throw std::runtime_error("cannot open " + source);
  const size_t pg = static_cast<size_t>(mdb->fmt->pg_size);
  const size_t rco = mdb->fmt->row_count_offset;
  MdbTableDef* t = mdb_read_table_by_name(mdb, const_cast<gchar*>("DateTest"), MDB_TABLE);
  if (!t || !mdb_read_columns(t)) throw std::runtime_error("no table DateTest");
  const uint32_t tdef = static_cast<uint32_t>(t->entry->table_pg);
  auto* idCol = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, 0));
  const size_t idOffset = 2 + static_cast<size_t>(idCol->fixed_offset);  // after the column count

  // Where the usage map lives: a row named by the table definition.
  uint32_t mapRow = Get32(file, tdef * pg + mdb->fmt->tab_usage_map_offset);
  size_t mapPage = mapRow >> 8, mapIndex = mapRow & 0xFF;
  size_t mapAt = mapPage * pg + (Get16(file, mapPage * pg + rco + 2 + mapIndex * 2) & 0x1FFF);
  const size_t mapSize = t->map_sz;
  if (file[mapAt] != 0 || std::memcmp(&file[mapAt], t->usage_map, mapSize) != 0)
    throw std::runtime_error("unexpected usage map");
  const uint32_t mapBase = Get32(file, mapAt + 1);

  // The table's rows as Access wrote them.
  std::vector<std::vector<unsigned char>> samples;
  for (size_t bit = 0; bit < (mapSize - 5) * 8; ++bit) {
    if (!(file[mapAt + 5 + bit / 8] & (1 << (bit % 8)))) continue;
    size_t page = (mapBase + bit) * pg;
    uint16_t n = Get16(file, page + rco);
    for (uint16_t r = 0; r < n; ++r) {
      uint16_t start = Get16(file, page + rco + 2 + r * 2);
      if (start & 0xC000) continue;  // deleted or a lookup
      size_t end = r == 0 ? pg : Get16(file, page + rco + r * 2) & 0x1FFF;
      samples.emplace_back(file.begin() + page + start, file.begin() + page + end);
    }
  }
  mdb_free_tabledef(t);
  mdb_close(mdb);
  if (samples.empty()) throw std::runtime_error("DateTest has no rows");

  long total = static_cast<long>(samples.size());
  uint32_t nextId = 1000;
  size_t pages = file.size() / pg;
  while (total < rows) {
    size_t bit = pages - mapBase;
    if (bit >= (mapSize - 5) * 8) throw std::runtime_error("the usage map is full");
    std::vector<unsigned char> page(pg, 0);
    page[0] = 0x01;
    page[1] = 0x01;
    Put32(page, 4, tdef);
    size_t top = pg, count = 0;
    for (;; ++count) {
      auto& row = samples[(count + static_cast<size_t>(total)) % samples.size()];
      size_t headerEnd = rco + 2 + (count + 1) * 2;
      if (total >= rows || top < row.size() || top - row.size() < headerEnd) break;
      top -= row.size();
      std::memcpy(&page[top], row.data(), row.size());
      Put32(page, top + idOffset, nextId++);
      Put16(page, rco + 2 + count * 2, static_cast<uint16_t>(top));
      ++total;
    }
    Put16(page, rco, static_cast<uint16_t>(count));
    Put16(page, 2, static_cast<uint16_t>(top - (rco + 2 + count * 2)));
    file.insert(file.end(), page.begin(), page.end());
    file[mapAt + 5 + bit / 8] |= static_cast<unsigned char>(1 << (bit % 8));
    ++pages;
  }
  Put32(file, tdef * pg + mdb->fmt->tab_num_rows_offset, static_cast<uint32_t>(total));
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return total;
}

struct Fixture {
  fs::path dir;
  std::string jet, native, error;
  long rows = 0;

  Fixture() {
    std::string source = std::string(TELVARO_SHARED_DIR) + "/testdata/jet/DateTestDatabase.mdb";
    if (!fs::exists(source)) {
      error = "the shared Jet test files are absent (" + source + ")";
      return;
    }
    dir = fs::temp_directory_path() / ("access_bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    jet = (dir / "big.mdb").string();
    native = (dir / "big-native.mdb").string();
    try {
      rows = GrowJetTable(source, jet, kRows);
    } catch (const std::exception& e) {
      error = e.what();
      return;
    }
    std::string why;
    if (!ConvertMdb(jet, native, why)) error = why;
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

long ReadAll(const std::string& path, benchmark::State& state) {
  db::DbError e;
  auto db = AccessDatabase::Open(path, e);
  MdbRecordset rs;
  if (!db || !rs.Open(*db, "DateTest")) {
    state.SkipWithError("cannot read the table");
    return 0;
  }
  long n = 0;
  for (; !rs.Eof(); rs.MoveNext()) {
    benchmark::DoNotOptimize(rs.Field(size_t{1}));
    ++n;
  }
  return n;
}

void BM_ReadJetTable(benchmark::State& state) {
  auto& f = Shared();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  long rows = 0;
  for (auto _ : state) rows = ReadAll(f.jet, state);
  if (rows != f.rows) state.SkipWithError("row count differs");
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ConvertJetFile(benchmark::State& state) {
  auto& f = Shared();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  std::string out = (f.dir / "converted.mdb").string();
  for (auto _ : state) {
    std::string error;
    if (!ConvertMdb(f.jet, out, error)) return state.SkipWithError(error.c_str());
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * f.rows);
}

void BM_ReadNativeTable(benchmark::State& state) {
  auto& f = Shared();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  long rows = 0;
  for (auto _ : state) rows = ReadAll(f.native, state);
  if (rows != f.rows) state.SkipWithError("row count differs");
  state.SetItemsProcessed(state.iterations() * rows);
}

// CreateTableSql's copy of a table into another Access file.
void BM_CopyNativeTableIntoFile(benchmark::State& state) {
  auto& f = Shared();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  db::DbError e;
  auto db = AccessDatabase::Open(f.native, e);
  std::string target = (f.dir / "target.mdb").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target);
    AccessDatabase::Create(target, e);
    state.ResumeTiming();
    if (!db || !db->CopyTableInto("DateTest", "DateTest", target, e)) return state.SkipWithError(e.Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * f.rows);
}

}  // namespace

BENCHMARK(BM_ReadJetTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertJetFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNativeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyNativeTableIntoFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
