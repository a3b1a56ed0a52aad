// Small helpers shared by the Access-file tests: a scratch folder, the real Jet
// files of the shared test data, and a CSV reader for their expected contents.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbaccess/Value.h"

namespace accesstest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "access_test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string JetDir() { return std::string(TELVARO_SHARED_DIR) + "/testdata/jet"; }

#define SKIP_WITHOUT_JET_FILES()                                                            \
  do {                                                                                      \
    if (!std::filesystem::exists(::accesstest::JetDir() + "/testV1997.mdb"))                \
      GTEST_SKIP() << "the shared Jet test files are absent (" << ::accesstest::JetDir() << ")"; \
  } while (0)

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// RFC 4180: fields in double quotes may hold commas, quotes (doubled) and line breaks.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::string s = ReadFile(path);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
      }
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !field.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// A value as the expected CSV files write it: NULL empty, dates to the second,
// booleans 0/1, numbers in their shortest exact form.
inline std::string CsvText(const db::Value& v) {
  switch (v.Type()) {
    case db::ValueType::Null: return "";
    case db::ValueType::Date: {
      std::string t = v.AsDate().ToCanonical();
      return t.substr(0, 19);
    }
    case db::ValueType::Bit: return v.AsBool() ? "1" : "0";
    case db::ValueType::Float: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble());
      return buf;
    }
    default: return v.AsString();
  }
}

}  // namespace accesstest
