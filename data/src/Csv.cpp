#include "demo/Csv.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Text.h"

namespace demo {

namespace fs = std::filesystem;

int CsvTable::ColumnIndex(const std::string& column) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (EqualsFolded(columns[i], column)) return static_cast<int>(i);
  return -1;
}

namespace {

// Splits one record; the record may span lines when a quoted field holds a
// line break, so it reads from `text` at `pos` and advances it.
bool ReadRecord(const std::string& text, size_t& pos, std::vector<CsvField>& fields, std::string& error) {
  fields.clear();
  std::string cur;
  bool quoted = false, wasQuoted = false;
  while (true) {
    if (pos >= text.size()) {
      if (quoted) {
        error = "quoted field not closed";
        return false;
      }
      break;
    }
    char c = text[pos++];
    if (quoted) {
      if (c == '"') {
        if (pos < text.size() && text[pos] == '"') {
          cur += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
      continue;
    }
    if (c == '"') {
      if (!cur.empty() || wasQuoted) {
        error = "quote inside an unquoted field";
        return false;
      }
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields.push_back(wasQuoted || !cur.empty() ? CsvField(cur) : std::nullopt);
      cur.clear();
      wasQuoted = false;
    } else if (c == '\n') {
      break;
    } else if (c == '\r' && pos < text.size() && text[pos] == '\n') {
      // CR LF ends the record as LF does.
    } else {
      if (wasQuoted) {
        error = "text after a closing quote";
        return false;
      }
      cur += c;
    }
  }
  fields.push_back(wasQuoted || !cur.empty() ? CsvField(cur) : std::nullopt);
  return true;
}

std::vector<std::string> SplitTrimmed(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(Trim(cur));
  return out;
}

}  // namespace

bool ParseCsv(const std::string& text, CsvTable& table, std::string& error) {
  size_t pos = 0;
  int line = 0;
  bool header = false;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  std::vector<CsvField> fields;
  while (pos < text.size()) {
    ++line;
    if (!header && text[pos] == '#') {
      size_t nl = text.find('\n', pos);
      std::string c = text.substr(pos + 1, nl == std::string::npos ? std::string::npos : nl - pos - 1);
      if (!c.empty() && c.back() == '\r') c.pop_back();
      pos = nl == std::string::npos ? text.size() : nl + 1;
      if (StartsWith(c, "types:")) table.types = SplitTrimmed(c.substr(6));
      else if (StartsWith(c, "primary:")) table.primary = Trim(c.substr(8));
      else if (StartsWith(c, "index:")) table.indexes.push_back(Trim(c.substr(6)));
      else if (StartsWith(c, "table:")) table.name = Trim(c.substr(6));
      else table.comments.push_back(c);
      continue;
    }
    int startLine = line;
    size_t before = pos;
    if (!ReadRecord(text, pos, fields, error)) {
      error = "line " + std::to_string(startLine) + ": " + error;
      return false;
    }
    line += static_cast<int>(std::count(text.begin() + before, text.begin() + pos, '\n')) - 1;
    if (fields.size() == 1 && !fields[0]) continue;  // blank line
    if (!header) {
      for (auto& f : fields) {
        if (!f || f->empty()) {
          error = "line " + std::to_string(startLine) + ": empty column name";
          return false;
        }
        table.columns.push_back(*f);
      }
      header = true;
      table.headerLine = startLine;
      if (!table.types.empty() && table.types.size() != table.columns.size()) {
        error = "line " + std::to_string(startLine) + ": " + std::to_string(table.types.size()) +
                " types for " + std::to_string(table.columns.size()) + " columns";
        return false;
      }
      continue;
    }
    if (fields.size() != table.columns.size()) {
      error = "line " + std::to_string(startLine) + ": " + std::to_string(fields.size()) + " fields, the header has " +
              std::to_string(table.columns.size());
      return false;
    }
    table.rows.push_back(fields);
    table.rowLines.push_back(startLine);
  }
  if (!header) {
    error = "no header line";
    return false;
  }
  return true;
}

bool ReadCsvFile(const std::string& path, CsvTable& table, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  table = CsvTable{};
  table.name = fs::path(path).stem().string();
  if (!ParseCsv(ss.str(), table, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool ReadCsvFolder(const std::string& folder, std::vector<CsvTable>& tables, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = folder + ": no such folder";
    return false;
  }
  std::vector<std::string> paths;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().extension() == ".csv") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  tables.clear();
  for (auto& p : paths) {
    CsvTable t;
    if (!ReadCsvFile(p, t, error)) return false;
    tables.push_back(std::move(t));
  }
  return true;
}

}  // namespace demo
