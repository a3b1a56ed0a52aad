#include "demo/Schema.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "Text.h"

namespace demo {

const ColumnDef* TableDef::Column(const std::string& n) const {
  for (auto& c : columns)
    if (EqualsFolded(c.name, n)) return &c;
  return nullptr;
}

namespace {

bool OnlyComments(const std::string& batch) {
  std::istringstream in(batch);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (!t.empty() && !StartsWith(t, "--")) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitBatches(const std::string& script) {
  std::vector<std::string> out;
  std::istringstream in(script);
  std::string line, cur;
  auto flush = [&] {
    if (!OnlyComments(cur)) out.push_back(cur);
    cur.clear();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (EqualsFolded(Trim(line), "GO")) {
      flush();
      continue;
    }
    cur += line;
    cur += '\n';
  }
  flush();
  return out;
}

std::vector<TableDef> ParseCreateTables(const std::string& script) {
  static const std::regex create(R"(^\s*CREATE\s+TABLE\s+(?:dbo\.)?\[?(\w+)\]?\s*\(\s*$)", std::regex::icase);
  static const std::regex column(R"(^\s*\[?(\w+)\]?\s+(\w+(?:\s*\([^)]*\))?)(.*)$)", std::regex::icase);
  static const std::regex pk(R"(PRIMARY\s+KEY\s*\(\s*\[?(\w+)\]?\s*\))", std::regex::icase);
  std::vector<TableDef> tables;
  std::istringstream in(script);
  std::string line;
  TableDef* cur = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (!cur) {
      if (std::regex_match(line, m, create)) {
        tables.push_back(TableDef{m[1].str(), {}, ""});
        cur = &tables.back();
      }
      continue;
    }
    std::string t = Trim(line);
    if (StartsWith(t, ")")) {
      cur = nullptr;
      continue;
    }
    if (StartsWith(Lower(t), "constraint")) {
      if (std::regex_search(t, m, pk)) cur->primaryKey = m[1].str();
      continue;
    }
    if (std::regex_match(t, m, column)) {
      std::string rest = Lower(m[3].str());
      cur->columns.push_back(ColumnDef{m[1].str(), Lower(m[2].str()), rest.find("not null") != std::string::npos});
    }
  }
  return tables;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

}  // namespace demo
