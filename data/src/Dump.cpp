#include "demo/Dump.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Text.h"

namespace demo {

namespace {

std::string Number(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.007199254740992e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string TextLiteral(const unsigned char* p, int n) {
  std::string out = "'";
  for (int i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (c == '\'') out += "''";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "'";
}

std::string Value(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return Number(sqlite3_column_double(st, i));
    case SQLITE_BLOB: {
      const unsigned char* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
      int n = sqlite3_column_bytes(st, i);
      std::string out = "x'";
      char buf[4];
      for (int k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%02x", p[k]);
        out += buf;
      }
      return out + "'";
    }
    default:
      return TextLiteral(sqlite3_column_text(st, i), sqlite3_column_bytes(st, i));
  }
}

std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool DumpDatabase(const std::string& file, std::ostream& out, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = file + ": no such file";
    return false;
  }
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = file + ": " + (h ? sqlite3_errmsg(h) : "cannot be opened");
    sqlite3_close(h);
    return false;
  }
  auto fail = [&](const std::string& what) {
    error = file + ": " + what + ": " + sqlite3_errmsg(h);
    sqlite3_close(h);
    return false;
  };
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                         -1, &st, nullptr) != SQLITE_OK)
    return fail("not a database");
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  std::sort(tables.begin(), tables.end(), [](const std::string& a, const std::string& b) {
    std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });

  for (const auto& t : tables) {
    out << "table " << t << "\n";
    if (sqlite3_prepare_v2(h, ("PRAGMA table_info(" + Quote(t) + ")").c_str(), -1, &st, nullptr) != SQLITE_OK)
      return fail("columns of " + t);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      out << "  column " << sqlite3_column_text(st, 1) << " " << (type ? type : "") << "\n";
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(h, ("SELECT * FROM " + Quote(t)).c_str(), -1, &st, nullptr) != SQLITE_OK)
      return fail("rows of " + t);
    std::vector<std::string> rows;
    int n = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string line = "  row";
      for (int i = 0; i < n; ++i) line += (i ? "|" : " ") + Value(st, i);
      rows.push_back(std::move(line));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return fail("reading " + t);
    std::sort(rows.begin(), rows.end());
    for (auto& r : rows) out << r << "\n";
  }
  sqlite3_close(h);
  return true;
}

std::string CanonicalDump(const std::string& file) {
  std::ostringstream out;
  std::string error;
  if (!DumpDatabase(file, out, error)) throw std::runtime_error(error);
  return out.str();
}

std::vector<std::string> DumpDifferences(const std::string& a, const std::string& b, size_t limit) {
  auto lines = [](const std::string& s) {
    std::multiset<std::string> out;
    std::istringstream in(s);
    std::string l, table;
    while (std::getline(in, l)) {
      if (StartsWith(l, "table ")) table = l.substr(6);
      out.insert(StartsWith(l, "table ") ? l : table + ":" + l);
    }
    return out;
  };
  auto la = lines(a), lb = lines(b);
  std::vector<std::string> onlyA, onlyB, diff;
  std::set_difference(la.begin(), la.end(), lb.begin(), lb.end(), std::back_inserter(onlyA));
  std::set_difference(lb.begin(), lb.end(), la.begin(), la.end(), std::back_inserter(onlyB));
  for (auto& l : onlyA) {
    if (diff.size() >= limit) break;
    diff.push_back("- " + l);
  }
  for (auto& l : onlyB) {
    if (diff.size() >= limit) break;
    diff.push_back("+ " + l);
  }
  return diff;
}

}  // namespace demo
