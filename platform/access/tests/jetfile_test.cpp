// Genuine Jet files written by Microsoft Access, read and converted, checked
// against contents stated by other readers (shared test data).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>

#include "TestFiles.h"
#include "access/AccessDatabase.h"
#include "access/MdbRecordset.h"
#include "dbaccess/DbSession.h"

using namespace accessfile;
using accesstest::CsvText;
using accesstest::JetDir;
using accesstest::ReadCsv;
using accesstest::TempDir;

namespace {

std::unique_ptr<AccessDatabase> OpenOrFail(const std::string& path) {
  db::DbError e;
  auto db = AccessDatabase::Open(path, e);
  EXPECT_TRUE(db) << path << ": " << e.Text();
  return db;
}

// Every row of a table as CSV texts, in the file's order.
std::vector<std::vector<std::string>> TableAsCsv(AccessDatabase& db, const std::string& table) {
  MdbRecordset rs;
  EXPECT_TRUE(rs.Open(db, table)) << rs.LastError().Text();
  std::vector<std::vector<std::string>> out;
  out.push_back(rs.FieldNames());
  for (; !rs.Eof(); rs.MoveNext()) {
    std::vector<std::string> row;
    for (size_t i = 0; i < rs.FieldCount(); ++i) row.push_back(CsvText(rs.Field(i)));
    out.push_back(row);
  }
  return out;
}

struct Summary {
  std::string version;
  std::vector<std::pair<std::string, long>> tables;
};

Summary ReadSummary(const std::string& path) {
  Summary s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("mdb-ver: ", 0) == 0) s.version = line.substr(9);
    if (line.rfind("  ", 0) == 0) {
      auto colon = line.rfind(": ");
      if (colon != std::string::npos)
        s.tables.emplace_back(line.substr(2, colon - 2), std::stol(line.substr(colon + 2)));
    }
  }
  return s;
}

const char* kFiles[] = {"testV1997", "testUnicodeCompV2003", "fixedNumericTestV2000", "DateTestDatabase"};

}  // namespace

TEST(access_JetFile, TablesRowCountsAndFormatMatchTheSummaries) {
  SKIP_WITHOUT_JET_FILES();
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    Summary expected = ReadSummary(JetDir() + "/expected/" + name + ".summary.txt");
    ASSERT_FALSE(expected.tables.empty());
    auto db = OpenOrFail(JetDir() + "/" + name + ".mdb");
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->IsReadOnly());
    EXPECT_EQ(db->Kind(), expected.version == "JET3" ? FileKind::Jet3 : FileKind::Jet4);
    std::vector<std::string> names;
    for (auto& [t, n] : expected.tables) names.push_back(t);
    EXPECT_EQ(db->TableNames(), names);
    for (auto& [table, rows] : expected.tables) {
      MdbRecordset rs;
      ASSERT_TRUE(rs.Open(*db, table)) << rs.LastError().Text();
      EXPECT_EQ(rs.RecordCount(), rows) << table;
      EXPECT_TRUE(db->TableExists(table));
    }
    EXPECT_FALSE(db->TableExists("MSysObjects"));  // system tables are not user tables
  }
}

TEST(access_JetFile, ColumnTypesAreMappedFromTheFile) {
  SKIP_WITHOUT_JET_FILES();
  struct Case {
    const char* file;
    const char* table;
    std::vector<std::tuple<const char*, JetType, int>> columns;  // name, type, size
  };
  const Case cases[] = {
      {"testV1997", "Table1",
       {{"A", JetType::Text, 50}, {"B", JetType::Text, 100}, {"C", JetType::Byte, 0},
        {"D", JetType::Integer, 0}, {"E", JetType::Long, 0}, {"F", JetType::Double, 0},
        {"G", JetType::DateTime, 0}, {"H", JetType::Currency, 0}, {"I", JetType::Boolean, 0}}},
      {"testV1997", "Table4", {{"name", JetType::Text, 50}, {"data", JetType::Guid, 0}}},
      {"fixedNumericTestV2000", "test", {{"col1", JetType::Memo, 0}, {"col2", JetType::Decimal, 0}}},
      {"DateTestDatabase", "DateTest",
       {{"IDCol", JetType::Long, 0}, {"DateTimeCol", JetType::DateTime, 0}, {"DateCol", JetType::DateTime, 0},
        {"TimeCol", JetType::DateTime, 0}, {"LongTextCol", JetType::Memo, 0}, {"ShortTextCol", JetType::Text, 255}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + "." + c.table);
    auto db = OpenOrFail(JetDir() + "/" + c.file + ".mdb");
    ASSERT_TRUE(db);
    db::DbError e;
    auto cols = db->Columns(c.table, e);
    ASSERT_GE(cols.size(), c.columns.size()) << e.Text();
    for (size_t i = 0; i < c.columns.size(); ++i) {
      EXPECT_EQ(cols[i].name, std::get<0>(c.columns[i]));
      EXPECT_EQ(cols[i].type, std::get<1>(c.columns[i])) << cols[i].name;
      if (std::get<2>(c.columns[i])) {
        EXPECT_EQ(cols[i].size, std::get<2>(c.columns[i])) << cols[i].name;
      }
    }
    if (std::string(c.table) == "test") {
      EXPECT_EQ(cols[1].precision, 18);
      EXPECT_EQ(cols[1].scale, 0);
    }
  }
}

TEST(access_JetFile, ContentsMatchTheExpectedCsv) {
  SKIP_WITHOUT_JET_FILES();
  const std::pair<const char*, const char*> cases[] = {
      {"testV1997", "Table1"}, {"testUnicodeCompV2003", "Table"}, {"fixedNumericTestV2000", "test"}};
  for (auto& [file, table] : cases) {
    SCOPED_TRACE(std::string(file) + "." + table);
    auto expected = ReadCsv(JetDir() + "/expected/" + file + "." + table + ".csv");
    auto db = OpenOrFail(JetDir() + "/" + file + ".mdb");
    ASSERT_TRUE(db);
    auto actual = TableAsCsv(*db, table);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual[0], expected[0]);  // column names in order
    // Row order is the file's; the expected files list rows by other readers' order.
    std::vector<std::vector<std::string>> a(actual.begin() + 1, actual.end());
    std::vector<std::vector<std::string>> x(expected.begin() + 1, expected.end());
    std::sort(a.begin(), a.end());
    std::sort(x.begin(), x.end());
    EXPECT_EQ(a, x);
  }
}

TEST(access_JetFile, ValuesKeepTheirTypesAndExactness) {
  SKIP_WITHOUT_JET_FILES();
  auto db = OpenOrFail(JetDir() + "/testV1997.mdb");
  ASSERT_TRUE(db);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT * FROM Table1 WHERE A = 'ABCDEFG'"));  // Jet compares text without case
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Field("a"), db::Value::Text("abcdefg"));
  EXPECT_EQ(rs.Field("C"), db::Value::Integer(2));
  EXPECT_EQ(rs.Field("E"), db::Value::Integer(333333333));
  EXPECT_EQ(rs.Field("F"), db::Value::Float(444.555));
  EXPECT_EQ(rs.Field("G"), db::Value::Date({1974, 9, 21, 0, 0, 0, 0}));
  EXPECT_EQ(rs.Field("H"), db::Value::Decimal("3.5000"));
  EXPECT_EQ(rs.Field("I"), db::Value::Bit(true));

  auto num = OpenOrFail(JetDir() + "/fixedNumericTestV2000.mdb");
  ASSERT_TRUE(num);
  MdbRecordset n;
  ASSERT_TRUE(n.Open(*num, "test"));
  ASSERT_FALSE(n.Eof());
  EXPECT_EQ(n.Field("col1"), db::Value::Text("some data"));
  EXPECT_EQ(n.Field("col6"), db::Value::Decimal("-1"));
  EXPECT_EQ(n.Field("col5"), db::Value::Decimal("4"));
}

TEST(access_JetFile, UnicodeTextIsDecodedExactly) {
  SKIP_WITHOUT_JET_FILES();
  auto db = OpenOrFail(JetDir() + "/testUnicodeCompV2003.mdb");
  ASSERT_TRUE(db);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT ID, [Unicode] FROM [Table] ORDER BY ID"));
  std::map<int64_t, std::string> byId;
  for (; !rs.Eof(); rs.MoveNext()) byId[rs.Field("ID").AsLong()] = rs.Field("Unicode").AsString();
  // Row 8: every character U+0001..U+00FF in order, built here independently.
  std::string all;
  for (unsigned cp = 1; cp <= 0xFF; ++cp) {
    if (cp < 0x80) {
      all += static_cast<char>(cp);
    } else {
      all += static_cast<char>(0xC0 | (cp >> 6));
      all += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  EXPECT_EQ(byId[8], all);
  EXPECT_EQ(byId[3], "\xD0\x9C\xD0\xB8\xD1\x80");                   // Мир
  EXPECT_EQ(byId[5], "\xE6\xBC\xA2\xE5\xAD\x97\xE4\xBB\xAE\xE5\x90\x8D"
                     "\xE4\xBA\xA4\xE3\x81\x98\xE3\x82\x8A\xE6\x96\x87");  // 漢字仮名交じり文
  EXPECT_EQ(byId[6], "3L9\x1D" "52\x02_AB(\xC2\xA5\x05!!V");
}

TEST(access_JetFile, DatesAreDecodedFromTheStoredDays) {
  SKIP_WITHOUT_JET_FILES();
  auto expected = ReadCsv(JetDir() + "/expected/DateTestDatabase.DateTest.expected-dates.csv");
  ASSERT_GT(expected.size(), 1u);
  auto db = OpenOrFail(JetDir() + "/DateTestDatabase.mdb");
  ASSERT_TRUE(db);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "DateTest"));
  std::map<std::pair<std::string, std::string>, std::string> actual;
  for (; !rs.Eof(); rs.MoveNext())
    for (const char* col : {"DateTimeCol", "DateCol", "TimeCol"})
      actual[{rs.Field("IDCol").AsString(), col}] = CsvText(rs.Field(col));
  for (size_t i = 1; i < expected.size(); ++i) {
    auto& r = expected[i];
    EXPECT_EQ((actual[{r[0], r[1]}]), r[3]) << "IDCol " << r[0] << " " << r[1];
    db::DateTime d;
    ASSERT_TRUE(JetDateToDateTime(std::stod(r[2]), d));
    EXPECT_EQ(d.ToCanonical().substr(0, 19), r[3]);
  }
}

TEST(access_JetFile, TextAndMemoKeepLineBreaks) {
  SKIP_WITHOUT_JET_FILES();
  auto db = OpenOrFail(JetDir() + "/DateTestDatabase.mdb");
  ASSERT_TRUE(db);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT LongTextCol, ShortTextCol FROM DateTest WHERE IDCol IN (5, 6) ORDER BY IDCol"));
  ASSERT_EQ(rs.RecordCount(), 2);
  EXPECT_EQ(rs.Field("LongTextCol").AsString(), "Escaped new line \\r\\n in field");
  rs.MoveNext();
  EXPECT_EQ(rs.Field("LongTextCol").AsString(), "New line\r\nin field");
  EXPECT_EQ(rs.Field("ShortTextCol").AsString(), "No new line");
}

TEST(access_JetDate, WholeRangeAndNegativeFractions) {
  struct Case {
    double days;
    const char* expected;  // canonical, or nullptr when out of range
  };
  const Case cases[] = {
      {0, "1899-12-30 00:00:00.000"},
      {0.75, "1899-12-30 18:00:00.000"},
      {-0.5, "1899-12-30 12:00:00.000"},  // day 0, counted forward from midnight
      {-1.25, "1899-12-29 06:00:00.000"},
      {-1.99999, "1899-12-29 23:59:59.136"},
      {-1.9999999999, "1899-12-30 00:00:00.000"},  // rounds up to the next midnight
      {2.0 + 1.0 / 86400, "1900-01-01 00:00:01.000"},
      {36526.5, "2000-01-01 12:00:00.000"},
      {-657434, "0100-01-01 00:00:00.000"},              // earliest date Access allows
      {2958465.0 + 86399.0 / 86400, "9999-12-31 23:59:59.000"},  // latest
      {60.0, "1900-02-28 00:00:00.000"},
      {61.0, "1900-03-01 00:00:00.000"},  // no 1900-02-29 in Jet's calendar
      {2958466, nullptr},
      {-1e9, nullptr},
  };
  for (auto& c : cases) {
    db::DateTime d;
    bool ok = JetDateToDateTime(c.days, d);
    if (!c.expected) {
      EXPECT_FALSE(ok) << c.days;
    } else {
      ASSERT_TRUE(ok) << c.days;
      EXPECT_EQ(d.ToCanonical(), c.expected) << c.days;
    }
  }
}

TEST(access_JetFile, WritesAreRefusedNamingTheFileAndTheConversion) {
  SKIP_WITHOUT_JET_FILES();
  std::string path = JetDir() + "/testV1997.mdb";
  const std::string before = accesstest::ReadFile(path);
  db::DbSession session;
  session.Connection().SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
  ASSERT_TRUE(session.Connection().Open("", "", "", -1));
  session.SetSuppressErrors(true);

  auto rs = session.OpenRecordset("SELECT Max(E) AS nMassimo FROM Table1");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Field("nMassimo").AsLong(), 333333333);

  auto refused = [&](const db::DbError& e) {
    EXPECT_EQ(e.number, jeterr::kReadOnly);
    EXPECT_NE(e.description.find(path), std::string::npos) << e.description;
    EXPECT_NE(e.description.find("telvarodb --convert-mdb JETFILE OUTFILE"), std::string::npos) << e.description;
  };
  EXPECT_FALSE(session.Execute("UPDATE Table1 SET A = 'x'"));
  refused(session.LastError());
  EXPECT_FALSE(session.Execute("DELETE FROM Table1"));
  refused(session.LastError());
  auto w = session.NewRowWriter();
  w->Table("Table1");
  w->KeyColumn("E", 0);
  w->AddField("A", false, db::Value::Text("x"));
  int64_t id = 0;
  bool ok = true;
  w->Execute(0, id, ok);
  EXPECT_FALSE(ok);
  refused(session.LastError());

  auto db = OpenOrFail(path);
  ASSERT_TRUE(db);
  db::DbError e;
  EXPECT_FALSE(db->CreateIndex("Table1", "A", IndexKind::Plain, e));
  refused(e);
  EXPECT_FALSE(db->Execute("SELECT * INTO Copy FROM Table1", e));
  refused(e);

  session.Close();
  db.reset();
  EXPECT_EQ(accesstest::ReadFile(path), before);  // byte for byte what it was
}

TEST(access_JetFile, ConversionKeepsEveryTableAndValue) {
  SKIP_WITHOUT_JET_FILES();
  TempDir dir;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    std::string jetPath = JetDir() + "/" + name + ".mdb";
    std::string out = dir / (std::string(name) + ".mdb");
    std::string error;
    ASSERT_TRUE(ConvertMdb(jetPath, out, error)) << error;
    EXPECT_EQ(DetectFileKind(out), FileKind::Native);
    auto jet = OpenOrFail(jetPath);
    auto native = OpenOrFail(out);
    ASSERT_TRUE(jet && native);
    EXPECT_FALSE(native->IsReadOnly());
    auto names = jet->TableNames();
    auto nativeNames = native->TableNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(nativeNames, names);
    for (auto& table : names) {
      db::DbError e1, e2;
      auto a = jet->Query("SELECT * FROM [" + table + "]", e1);
      auto b = native->Query("SELECT * FROM [" + table + "]", e2);
      ASSERT_TRUE(a && b) << e1.Text() << e2.Text();
      EXPECT_EQ(a->Columns(), b->Columns()) << table;
      EXPECT_EQ(a->Rows(), b->Rows()) << table;  // same values, same types
      auto ca = jet->Columns(table, e1);
      auto cb = native->Columns(table, e2);
      ASSERT_EQ(ca.size(), cb.size());
      for (size_t i = 0; i < ca.size(); ++i) {
        EXPECT_EQ(ca[i].type, cb[i].type) << table << "." << ca[i].name;
        EXPECT_EQ(ca[i].size, cb[i].size) << table << "." << ca[i].name;
      }
    }
  }
  // The declared types follow FORMAT.md.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "testV1997.mdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE name = 'Table1'", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(raw);
  EXPECT_EQ(sql,
            "CREATE TABLE \"Table1\" (\"A\" VARCHAR(50) COLLATE NOCASE, \"B\" VARCHAR(100) COLLATE NOCASE, "
            "\"C\" TINYINT, \"D\" SMALLINT, \"E\" INTEGER, \"F\" DOUBLE, \"G\" DATETIME, \"H\" CURRENCY, \"I\" BIT)");
  // Nothing but the converted files is left in the folder.
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, std::size(kFiles));
}

TEST(access_JetFile, ConversionRefusesBadInputAndLeavesNothing) {
  SKIP_WITHOUT_JET_FILES();
  TempDir dir;
  std::string jet = JetDir() + "/testV1997.mdb";
  std::string bytes = accesstest::ReadFile(jet);
  accesstest::WriteFile(dir / "half.mdb", bytes.substr(0, bytes.size() / 2 + 100));
  accesstest::WriteFile(dir / "text.mdb", "just some text, not a database\n");
  accesstest::WriteFile(dir / "existing.mdb", "keep me");
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {dir / "missing.mdb", dir / "a.mdb"},
      {dir / "half.mdb", dir / "b.mdb"},
      {dir / "text.mdb", dir / "c.mdb"},
      {jet, dir / "existing.mdb"},  // never replaces the target
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ConvertMdb(c.in, c.out, error)) << c.in;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(accesstest::ReadFile(dir / "existing.mdb"), "keep me");
  std::vector<std::string> left;
  for (auto& entry : std::filesystem::directory_iterator(dir.Path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"existing.mdb", "half.mdb", "text.mdb"}));
}

TEST(access_JetFile, BadFilesGiveClearErrors) {
  SKIP_WITHOUT_JET_FILES();
  TempDir dir;
  std::string bytes = accesstest::ReadFile(JetDir() + "/DateTestDatabase.mdb");
  accesstest::WriteFile(dir / "cut.mdb", bytes.substr(0, 5000));        // mid-page
  accesstest::WriteFile(dir / "header.mdb", bytes.substr(0, 4096));     // header page only
  accesstest::WriteFile(dir / "empty.mdb", "");
  accesstest::WriteFile(dir / "text.mdb", "Standard Jet DB, or so it says");
  accesstest::WriteFile(dir / "sqlite-cut.mdb", std::string("SQLite format 3\0", 16) + std::string(200, '\x07'));
  struct Case {
    std::string file;
    long number;
  };
  const Case cases[] = {
      {dir / "nothing-here.mdb", jeterr::kFileNotFound},
      {dir / "cut.mdb", jeterr::kUnrecognizedFormat},
      {dir / "header.mdb", jeterr::kUnrecognizedFormat},
      {dir / "empty.mdb", jeterr::kUnrecognizedFormat},
      {dir / "text.mdb", jeterr::kUnrecognizedFormat},
      {dir / "sqlite-cut.mdb", jeterr::kUnrecognizedFormat},
  };
  for (auto& c : cases) {
    db::DbError e;
    EXPECT_FALSE(AccessDatabase::Open(c.file, e)) << c.file;
    EXPECT_EQ(e.number, c.number) << c.file << ": " << e.Text();
    EXPECT_NE(e.description.find(c.file), std::string::npos) << e.description;
  }
}

TEST(access_JetFile, Jet3TextIsDecodedByTheFilesCodePage) {
  SKIP_WITHOUT_JET_FILES();
  // testV1997.mdb declares code page 1252; its texts are plain ASCII, so two of
  // its bytes are changed here: 0xE8 is 'è' and 0x80 is '€' in that code page
  // (0x80 would be a control character in Latin-1).
  std::string file = accesstest::ReadFile(JetDir() + "/testV1997.mdb");
  size_t at = file.find("abcdefg");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(file.find("abcdefg", at + 1), std::string::npos);
  file[at] = '\xE8';
  file[at + 6] = '\x80';
  TempDir dir;
  accesstest::WriteFile(dir / "cp1252.mdb", file);
  auto db = OpenOrFail(dir / "cp1252.mdb");
  ASSERT_TRUE(db);
  MdbRecordset rs;
  ASSERT_TRUE(rs.Open(*db, "SELECT A FROM Table1 WHERE B = 'hijklmnop'"));
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Field("A").AsString(), "\xC3\xA8" "bcdef\xE2\x82\xAC");  // "èbcdef€"
}

namespace {

// Every table's rows of a native file, as one text per table.
std::map<std::string, std::string> NativeContent(const std::string& path) {
  std::map<std::string, std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'", -1, &st,
                     nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const auto& t : tables) {
    std::string& text = out[t];
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* v = sqlite3_column_text(st, i);
        text += v ? reinterpret_cast<const char*>(v) : "NULL";
        text += '|';
      }
      text += '\n';
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace

// A real file with one page zeroed, for every page of every file: the
// conversion gives the whole content or fails with a one-line error (the
// library's own messages folded into it), never a file with less in it, and
// never hangs (page 48 of testV1997 made libmdb loop for ever).
TEST(access_JetFile, EveryPageZeroedConvertsWholeOrFailsInOneLine) {
  SKIP_WITHOUT_JET_FILES();
  TempDir dir;
  int refused = 0, converted = 0;
  for (const char* name : kFiles) {
    const std::string jet = JetDir() + "/" + name + ".mdb";
    const std::string bytes = accesstest::ReadFile(jet);
    std::string error;
    const std::string whole = dir / (std::string(name) + ".whole.mdb");
    ASSERT_TRUE(ConvertMdb(jet, whole, error)) << error;
    const auto expected = NativeContent(whole);
    const size_t page = DetectFileKind(jet) == FileKind::Jet3 ? 2048 : 4096;
    for (size_t p = 1; p < bytes.size() / page; ++p) {
      SCOPED_TRACE(std::string(name) + " page " + std::to_string(p));
      std::string damaged = bytes;
      std::fill(damaged.begin() + static_cast<long>(p * page), damaged.begin() + static_cast<long>((p + 1) * page), '\0');
      const std::string in = dir / "damaged.mdb", out = dir / "out.mdb";
      accesstest::WriteFile(in, damaged);
      const auto start = std::chrono::steady_clock::now();
      if (ConvertMdb(in, out, error)) {
        ++converted;
        EXPECT_EQ(NativeContent(out), expected);
        std::filesystem::remove(out);
      } else {
        ++refused;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_LT(error.size(), 600u) << error;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(converted, 0);
}

TEST(access_JetFile, ALoopingCatalogueIsStoppedWithTheLibrarysMessageInOneLine) {
  SKIP_WITHOUT_JET_FILES();
  TempDir dir;
  std::string bytes = accesstest::ReadFile(JetDir() + "/testV1997.mdb");
  std::fill(bytes.begin() + 48 * 2048, bytes.begin() + 49 * 2048, '\0');
  accesstest::WriteFile(dir / "loop.mdb", bytes);
  std::string error;
  EXPECT_FALSE(ConvertMdb(dir / "loop.mdb", dir / "out.mdb", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mdb"));
  EXPECT_NE(error.find("is damaged: the Jet reader reported: Warning: mdb_col_to_string"), std::string::npos)
      << error;
  EXPECT_NE(error.find("more messages)"), std::string::npos) << error;
}
