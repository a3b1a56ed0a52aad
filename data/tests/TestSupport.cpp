#include "TestSupport.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "dbaccess/DbSession.h"

namespace demo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("telvaro-data-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(p);
  path_ = p.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string InventoryPath() { return std::string(TELVARO_SHARED_DIR) + "/schema-inventory.md"; }
std::string DataDir() { return std::string(TELVARO_SOURCE_DIR) + "/data"; }

std::vector<InventoryTable> ReadInventory(const std::string& path) {
  std::vector<InventoryTable> out;
  std::ifstream in(path);
  if (!in) return out;
  static const std::regex heading(R"(^### `([^`]+)`)");
  static const std::regex column(R"(^\| `([^`]+)` \|)");
  static const std::regex lists(R"(_([A-Z]{2,3})\b)");
  std::string line, store;
  InventoryTable* cur = nullptr;
  std::vector<InventoryTable> expanded;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("## ", 0) == 0) {
      store = line.substr(3);
      cur = nullptr;
    } else if (std::regex_search(line, m, heading)) {
      std::string name = m[1].str();
      cur = nullptr;
      if (name.rfind("TABELLA_<list>", 0) == 0) {
        // "TABELLA_<list> (TABELLA_ALB, _ATT, ..., TABELLA_MB)": one table per list.
        std::string rest = name.substr(name.find('('));
        for (std::sregex_iterator it(rest.begin(), rest.end(), lists), end; it != end; ++it)
          out.push_back(InventoryTable{store, "TABELLA_" + (*it)[1].str(), {"CODICE", "DESCRIZIONE"}});
        continue;
      }
      if (name.find(' ') != std::string::npos || name[0] == '#' || name[0] == '<') continue;
      out.push_back(InventoryTable{store, name, {}});
      cur = &out.back();
    } else if (cur && std::regex_search(line, m, column)) {
      cur->columns.push_back(m[1].str());
    }
  }
  return out;
}

std::string EngineUnavailable() {
  TempDir dir;
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = dir / "probe.db";
  req.options = {{"Create", "1"}};
  db::DbSession s(req);
  s.SetSuppressErrors(true);
  if (!s.Open()) return "embedded engine not available: " + s.LastError().Text();
  return "";
}

std::map<std::string, std::vector<std::string>> SqliteTables(const std::string& file) {
  std::map<std::string, std::vector<std::string>> out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> names;
  sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (auto& n : names) {
    sqlite3_prepare_v2(h, ("PRAGMA table_info(\"" + n + "\")").c_str(), -1, &st, nullptr);
    auto& cols = out[n];
    while (st && sqlite3_step(st) == SQLITE_ROW) cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

std::string SqliteScalar(const std::string& file, const std::string& sql) {
  sqlite3* h = nullptr;
  std::string out = "<error>";
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

}  // namespace demo::test
