// Runs the conformance files under tsql/tests/conformance: one file per area,
// each on a fresh database. Format (sqllogictest style):
//
//   statement ok            the batch that follows (up to a blank line) succeeds
//   statement error 208     ... fails with that error number
//   statement error text    ... fails with a description containing the text
//   query                   the batch's last result set, then a line "----"
//   <batch>                 and the expected rows, values separated by tabs
//   ----                    (NULL for null, (empty) for an empty text)
//   1	abc
//
// Lines starting with '#' are comments. A batch may span several lines; they
// are joined with CR LF, as the program sends them. A line "<empty>" stands
// for an empty line inside a batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbaccess/DbRecordset.h"
#include "tsql/Engine.h"

namespace {

namespace fs = std::filesystem;

struct Record {
  enum Kind { Ok, Error, Query } kind = Ok;
  std::string expectError;
  std::string sql;
  std::vector<std::string> rows;
  int line = 0;
};

std::vector<Record> ReadRecords(const fs::path& file) {
  std::ifstream in(file);
  std::vector<Record> out;
  std::string line;
  int number = 0;
  auto next = [&](std::string& l) {
    if (!std::getline(in, l)) return false;
    ++number;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return true;
  };
  while (next(line)) {
    if (line.empty() || line[0] == '#') continue;
    Record r;
    r.line = number;
    if (line == "statement ok") {
      r.kind = Record::Ok;
    } else if (line.rfind("statement error", 0) == 0) {
      r.kind = Record::Error;
      r.expectError = line.size() > 16 ? line.substr(16) : "";
    } else if (line.rfind("query", 0) == 0) {
      r.kind = Record::Query;
    } else {
      ADD_FAILURE() << file << ":" << number << ": unknown record '" << line << "'";
      return out;
    }
    bool rows = false;
    while (next(line) && !line.empty()) {
      if (r.kind == Record::Query && line == "----") {
        rows = true;
        continue;
      }
      if (rows) {
        r.rows.push_back(line);
      } else {
        if (!r.sql.empty()) r.sql += "\r\n";
        r.sql += line == "<empty>" ? std::string() : line;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string Show(const db::Value& v) {
  if (v.IsNull()) return "NULL";
  std::string t = v.ToText();
  return t.empty() ? "(empty)" : t;
}

std::vector<fs::path> Files() {
  std::vector<fs::path> out;
  fs::path dir = fs::path(TELVARO_SOURCE_DIR) / "tsql" / "tests" / "conformance";
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".test") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class tsql_conformance : public ::testing::TestWithParam<fs::path> {};

TEST_P(tsql_conformance, File) {
  fs::path dir = fs::temp_directory_path() / ("tsql_conf_" + std::to_string(::getpid()) + "_" + GetParam().stem().string());
  fs::remove_all(dir);
  fs::create_directories(dir);
  tsql::EngineOptions o;
  o.file = (dir / "Pratica.db").string();
  o.create = true;
  db::DbError err;
  auto engine = tsql::Engine::Open(o, err);
  ASSERT_TRUE(engine) << err.Text();
  for (const Record& r : ReadRecords(GetParam())) {
    std::string where = GetParam().filename().string() + ":" + std::to_string(r.line);
    std::unique_ptr<db::DbRecordset> rs;
    bool ok = engine->Execute(r.sql, err, r.kind == Record::Query ? &rs : nullptr);
    switch (r.kind) {
      case Record::Ok: EXPECT_TRUE(ok) << where << ": " << err.Text(); break;
      case Record::Error:
        EXPECT_FALSE(ok) << where << ": the batch should fail";
        if (!ok && !r.expectError.empty()) {
          bool number = r.expectError.find_first_not_of("-0123456789") == std::string::npos;
          if (number)
            EXPECT_EQ(std::to_string(err.number), r.expectError) << where << ": " << err.Text();
          else
            EXPECT_NE(err.description.find(r.expectError), std::string::npos) << where << ": " << err.Text();
        }
        break;
      case Record::Query: {
        ASSERT_TRUE(ok && rs) << where << ": " << err.Text();
        std::vector<std::string> got;
        for (auto& row : rs->Rows()) {
          std::string line;
          for (size_t k = 0; k < row.size(); ++k) line += (k ? "\t" : "") + Show(row[k]);
          got.push_back(line);
        }
        EXPECT_EQ(got, r.rows) << where;
        break;
      }
    }
  }
  engine.reset();
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, tsql_conformance, ::testing::ValuesIn(Files()),
                         [](const ::testing::TestParamInfo<fs::path>& p) {
                           std::string n = p.param.stem().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
