#include "demo/AccessFiles.h"

#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <set>

#include "Text.h"
#include "dbaccess/Value.h"

namespace demo {

namespace fs = std::filesystem;

std::string DeclaredType(const std::string& jetType, bool onlyCounter) {
  static const std::regex text(R"(TEXT\s*\(\s*(\d+)\s*\))", std::regex::icase);
  std::smatch m;
  std::string u = Lower(Trim(jetType));
  if (std::regex_match(u, m, text)) return "VARCHAR(" + m[1].str() + ") COLLATE NOCASE";
  if (u == "memo") return "LONGTEXT COLLATE NOCASE";
  if (u == "byte") return "TINYINT";
  if (u == "integer") return "SMALLINT";
  if (u == "long") return "INTEGER";
  if (u == "counter") return onlyCounter ? "INTEGER PRIMARY KEY" : "INTEGER";
  if (u == "single") return "REAL";
  if (u == "double") return "DOUBLE";
  if (u == "currency") return "CURRENCY";
  if (u == "yesno") return "BIT";
  if (u == "datetime") return "DATETIME";
  if (u == "guid") return "GUID";
  return "";
}

namespace {

std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct Db {
  sqlite3* h = nullptr;
  ~Db() {
    if (h) sqlite3_close(h);
  }
};

bool Exec(sqlite3* h, const std::string& sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    error = std::string(msg ? msg : "unknown error") + " in: " + sql;
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// Binds one field by the column's Jet type.
bool Bind(sqlite3_stmt* st, int pos, const CsvField& f, const std::string& jetType, std::string& error) {
  if (!f) return sqlite3_bind_null(st, pos) == SQLITE_OK;
  std::string u = Lower(Trim(jetType));
  const std::string& s = *f;
  try {
    if (u == "byte" || u == "integer" || u == "long" || u == "counter") {
      size_t used = 0;
      long long v = std::stoll(s, &used);
      if (used != s.size()) throw std::invalid_argument(s);
      return sqlite3_bind_int64(st, pos, v) == SQLITE_OK;
    }
    if (u == "yesno") {
      if (s != "0" && s != "1") throw std::invalid_argument(s);
      return sqlite3_bind_int(st, pos, s == "1") == SQLITE_OK;
    }
    if (u == "single" || u == "double" || u == "currency") {
      size_t used = 0;
      double v = std::stod(s, &used);
      if (used != s.size()) throw std::invalid_argument(s);
      if (u == "currency" && v == static_cast<double>(static_cast<long long>(v)))
        return sqlite3_bind_int64(st, pos, static_cast<long long>(v)) == SQLITE_OK;
      return sqlite3_bind_double(st, pos, v) == SQLITE_OK;
    }
    if (u == "datetime") {
      auto d = db::DateTime::FromCanonical(s);
      if (!d || !d->IsValid()) throw std::invalid_argument(s);
      std::string c = d->ToCanonical();
      return sqlite3_bind_text(st, pos, c.c_str(), static_cast<int>(c.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
  } catch (const std::exception&) {
    error = "'" + s + "' does not fit the type " + jetType;
    return false;
  }
  return sqlite3_bind_text(st, pos, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

}  // namespace

bool WriteAccessFile(const std::string& path, const std::vector<CsvTable>& tables, std::string& error) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    error = path + " exists already";
    return false;
  }
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = path + ": " + (db.h ? sqlite3_errmsg(db.h) : "cannot be created");
    return false;
  }
  if (!Exec(db.h, "BEGIN", error)) return false;
  std::set<std::string> indexNames;
  for (const auto& t : tables) {
    std::string where = path + ", table " + t.name + ": ";
    if (t.types.size() != t.columns.size()) {
      error = where + "the data file has no #types: line for every column";
      return false;
    }
    int counters = 0;
    for (auto& ty : t.types) counters += EqualsFolded(Trim(ty), "counter");
    std::string ddl = "CREATE TABLE " + Quote(t.name) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      std::string decl = DeclaredType(t.types[i], counters == 1);
      if (decl.empty()) {
        error = where + "unknown type " + t.types[i];
        return false;
      }
      ddl += (i ? ", " : "") + Quote(t.columns[i]) + " " + decl;
    }
    ddl += ")";
    if (!Exec(db.h, ddl, error)) return false;

    auto addIndex = [&](const std::string& column, bool primary) {
      if (t.ColumnIndex(column) < 0) {
        error = where + "index on unknown column " + column;
        return false;
      }
      // Indexes are named like their column, as the suite's DAO code names them;
      // a primary index is a unique one.
      std::string name = column;
      if (indexNames.count(Lower(name))) name = t.name + "_" + name;
      indexNames.insert(Lower(name));
      return Exec(db.h,
                  std::string("CREATE ") + (primary ? "UNIQUE " : "") + "INDEX " + Quote(name) + " ON " +
                      Quote(t.name) + " (" + Quote(column) + ")",
                  error);
    };
    if (!t.primary.empty() && !addIndex(t.primary, true)) return false;
    for (auto& ix : t.indexes)
      if (!addIndex(ix, false)) return false;

    std::string ins = "INSERT INTO " + Quote(t.name) + " VALUES (";
    for (size_t i = 0; i < t.columns.size(); ++i) ins += i ? ", ?" : "?";
    ins += ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.h, ins.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      error = where + sqlite3_errmsg(db.h);
      return false;
    }
    for (size_t r = 0; r < t.rows.size(); ++r) {
      sqlite3_reset(st);
      for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string why;
        if (!Bind(st, static_cast<int>(i + 1), t.rows[r][i], t.types[i], why)) {
          error = where + "row " + std::to_string(r + 1) + ", " + t.columns[i] + ": " + why;
          sqlite3_finalize(st);
          return false;
        }
      }
      if (sqlite3_step(st) != SQLITE_DONE) {
        error = where + "row " + std::to_string(r + 1) + ": " + sqlite3_errmsg(db.h);
        sqlite3_finalize(st);
        return false;
      }
    }
    sqlite3_finalize(st);
  }
  return Exec(db.h, "COMMIT", error);
}

const std::vector<AccessFileSpec>& ShippedAccessFiles() {
  using B = AccessFileSpec::Base;
  // The shared SuiteModComuni.mdb ships without coUfficiEntrate: the closing
  // phase copies the table from the staging copy under Temp on the first run.
  static const std::vector<AccessFileSpec> files = {
      {B::PathDati, "Temp/TelvaroDB.mdb", "TelvaroDB", {}},
      {B::PathDati, "MUConf.mdb", "MUConf", {}},
      {B::PathDati, "SuiteModComuni.mdb", "SuiteModComuni", {"coComuni"}},
      {B::PathDati, "Temp/SuiteModComuni.mdb", "SuiteModComuni", {"coUfficiEntrate"}},
      {B::PathDati, "Temp/Tariffario2002.mdb", "Tariffario2002", {}},
      {B::PathDati, "QXFirmaMultipla.mdb", "QXFirmaMultipla", {}},
      {B::PathMain, "Appoggio.mdb", "Appoggio", {}},
      {B::PathMainLedra, "ConfigContabSQL.mdb", "ConfigContabSQL", {}},
  };
  return files;
}

}  // namespace demo
