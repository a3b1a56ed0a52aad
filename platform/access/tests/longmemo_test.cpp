// Memos longer than a row: stored on their own pages (one page, or a chain of
// pages). The shared Jet files hold only short memos, so this test writes long
// ones into a copy of DateTestDatabase.mdb: new long-value pages appended to the
// file, and two rows' memo fields pointed at them, as Access lays them out.
#include <gtest/gtest.h>

#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <cstring>

#include "TestFiles.h"
#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
#include "dbaccess/Utf8.h"

using namespace accessfile;
using accesstest::JetDir;
using accesstest::TempDir;

namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

std::string Utf16Le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00) cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    db::AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Text(size_t n, uint32_t seed) {
  const std::u16string alphabet = u"Perché l'ufficio è chiuso? 漢字 Мир \r\n\U0001F600";
  std::u16string out;
  while (out.size() < n) {
    seed = seed * 1103515245 + 12345;
    char16_t c = alphabet[(seed >> 16) % alphabet.size()];
    if (c >= 0xD800 && c < 0xDC00) {  // keep surrogate pairs whole
      out += u"\U0001F600";
      continue;
    }
    if (c >= 0xDC00 && c < 0xE000) continue;
    out += c;
  }
  return out;
}

// One long-value page holding `rows` (each at most a page), as Access writes them.
std::string LvalPage(size_t pageSize, const std::vector<std::string>& rows) {
  std::string page(pageSize, '\0');
  page[0] = 0x01;
  page[1] = 0x01;
  std::memcpy(&page[4], "LVAL", 4);
  size_t top = pageSize;
  for (size_t i = 0; i < rows.size(); ++i) {
    top -= rows[i].size();
    std::memcpy(&page[top], rows[i].data(), rows[i].size());
    Put16(page, 14 + i * 2, static_cast<uint16_t>(top));
  }
  Put16(page, 12, static_cast<uint16_t>(rows.size()));
  Put16(page, 2, static_cast<uint16_t>(top - 14 - rows.size() * 2));
  return page;
}

}  // namespace

TEST(access_JetFile, LongMemosOnTheirOwnPagesAreReadWhole) {
  SKIP_WITHOUT_JET_FILES();
  const std::string source = JetDir() + "/DateTestDatabase.mdb";
  std::string file = accesstest::ReadFile(source);

  // Where the memo fields of IDCol 1 and 2 sit in the file.
  MdbHandle* mdb = mdb_open(source.c_str(), MDB_NOFLAGS);
  ASSERT_NE(mdb, nullptr);
  const size_t pg = static_cast<size_t>(mdb->fmt->pg_size);
  ASSERT_EQ(pg, 4096u);
  MdbTableDef* t = mdb_read_table_by_name(mdb, const_cast<gchar*>("DateTest"), MDB_TABLE);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(mdb_read_columns(t));
  std::map<uint32_t, size_t> memoAt;  // IDCol -> file offset of the memo field
  std::vector<MdbField> fields(MDB_MAX_COLS);
  mdb_rewind_table(t);
  while (mdb_fetch_row(t)) {
    int start = 0;
    size_t size = 0;
    ASSERT_EQ(mdb_find_row(mdb, static_cast<int>(t->cur_row) - 1, &start, &size), 0);
    start &= 0x1FFF;
    ASSERT_GE(mdb_crack_row(t, start, size, fields.data()), 0);
    uint32_t id = 0;
    size_t memo = 0;
    for (unsigned k = 0; k < t->num_cols; ++k) {
      if (fields[k].colnum == 0) std::memcpy(&id, mdb->pg_buf + fields[k].start, 4);
      if (fields[k].colnum == 4) memo = t->cur_phys_pg * pg + static_cast<size_t>(fields[k].start);
    }
    memoAt[id] = memo;
  }
  mdb_free_tabledef(t);
  mdb_close(mdb);
  ASSERT_TRUE(memoAt.count(1) && memoAt.count(2));

  // A memo on one page, and one spread over a chain of pages (longer than
  // libmdb's own 16 KB bind buffer).
  const std::u16string single = Text(1900, 7), chained = Text(21000, 11);
  const std::string singleBytes = Utf16Le(single), chainedBytes = Utf16Le(chained);
  uint32_t page = static_cast<uint32_t>(file.size() / pg);
  file += LvalPage(pg, {singleBytes});
  Put32(file, memoAt[1], static_cast<uint32_t>(singleBytes.size()) | 0x40000000u);
  Put32(file, memoAt[1] + 4, page << 8);
  ++page;
  const size_t chunk = 4000;
  size_t pieces = (chainedBytes.size() + chunk - 1) / chunk;
  Put32(file, memoAt[2], static_cast<uint32_t>(chainedBytes.size()));
  Put32(file, memoAt[2] + 4, page << 8);
  for (size_t i = 0; i < pieces; ++i, ++page) {
    std::string row(4, '\0');
    Put32(row, 0, i + 1 < pieces ? (page + 1) << 8 : 0);
    row += chainedBytes.substr(i * chunk, chunk);
    file += LvalPage(pg, {row});
  }
  TempDir dir;
  accesstest::WriteFile(dir / "long.mdb", file);

  db::DbError e;
  auto db = AccessDatabase::Open(dir / "long.mdb", e);
  ASSERT_TRUE(db) << e.Text();
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT IDCol, LongTextCol FROM DateTest ORDER BY IDCol")) << rs.LastError().Text();
  ASSERT_EQ(rs.RecordCount(), 6);
  EXPECT_EQ(rs.Field("LongTextCol").AsString(), Utf8(single));
  rs.MoveNext();
  std::string got = rs.Field("LongTextCol").AsString();
  EXPECT_EQ(got.size(), Utf8(chained).size());
  EXPECT_EQ(got, Utf8(chained));
  rs.MoveNext();
  EXPECT_EQ(rs.Field("LongTextCol").AsString(), "Pre-1900 years");  // the others untouched

  std::string error;
  ASSERT_TRUE(ConvertMdb(dir / "long.mdb", dir / "native.mdb", error)) << error;
  auto native = AccessDatabase::Open(dir / "native.mdb", e);
  ASSERT_TRUE(native) << e.Text();
  auto n = native->Query("SELECT LongTextCol FROM DateTest WHERE IDCol = 2", e);
  ASSERT_TRUE(n && !n->Eof()) << e.Text();
  EXPECT_EQ(n->Field(size_t{0}).AsString(), Utf8(chained));

  // A chain that points nowhere is reported, not read short.
  Put32(file, memoAt[2] + 4, (page + 50) << 8);
  accesstest::WriteFile(dir / "broken.mdb", file);
  auto broken = AccessDatabase::Open(dir / "broken.mdb", e);
  ASSERT_TRUE(broken) << e.Text();
  EXPECT_FALSE(broken->Query("SELECT * FROM DateTest", e));
  EXPECT_NE(e.description.find("LongTextCol"), std::string::npos) << e.description;
}
