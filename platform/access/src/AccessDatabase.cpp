#include "access/AccessDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JetFile.h"
#include "Store.h"
#include "access/JetSql.h"

namespace accessfile {

using detail::Exec;
using detail::SqliteError;

FileKind DetectFileKind(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unreadable;
  if (!S_ISREG(st.st_mode)) return FileKind::NotAccess;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileKind::Unreadable;
  unsigned char h[32] = {};
  ssize_t n = ::read(fd, h, sizeof h);
  ::close(fd);
  if (n < 0) return FileKind::Unreadable;
  if (n >= 16 && std::memcmp(h, "SQLite format 3\0", 16) == 0) return FileKind::Native;
  if (n >= 21 && h[0] == 0 && h[1] == 1 && h[2] == 0 && h[3] == 0) {
    if (std::memcmp(h + 4, "Standard Jet DB\0", 16) == 0) {
      if (h[0x14] == 0) return FileKind::Jet3;
      if (h[0x14] == 1) return FileKind::Jet4;
      return FileKind::Ace;
    }
    if (std::memcmp(h + 4, "Standard ACE DB\0", 16) == 0) return FileKind::Ace;
  }
  return FileKind::NotAccess;
}

std::string JetConnectionString(std::string_view path) {
  bool quote = path.find_first_of(";'\"") != std::string_view::npos ||
               (!path.empty() && (path.front() == ' ' || path.back() == ' '));
  std::string out = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
  if (!quote) return out + std::string(path);
  out += '"';
  for (char c : path) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Missing: return "missing";
    case FileKind::Native: return "native (SQLite)";
    case FileKind::Jet3: return "Jet 3 (Access 97)";
    case FileKind::Jet4: return "Jet 4 (Access 2000-2003)";
    case FileKind::Ace: return "ACE (Access 2007 or later)";
    case FileKind::NotAccess: return "not an Access file";
    case FileKind::Unreadable: return "unreadable";
  }
  return "unknown";
}

struct AccessDatabase::Impl {
  std::string path;
  FileKind kind = FileKind::Missing;
  // The native file itself, or an in-memory copy of the Jet tables read so far.
  sqlite3* db = nullptr;
  std::unique_ptr<detail::JetFile> jet;
  std::set<std::string> loaded;  // Jet tables already copied into memory

  ~Impl() { CloseAll(); }
  void CloseAll() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    jet.reset();
    loaded.clear();
  }

  db::DbError ClosedError() const {
    return {db::err::kNotOpen, "the Access database is closed", "", 0};
  }

  // Copies into memory every Jet table the statement names.
  bool LoadNamedTables(const std::vector<JetToken>& tokens, db::DbError& error) {
    if (!jet) return true;
    for (auto& t : tokens) {
      if (t.kind != JetTokenKind::Word && t.kind != JetTokenKind::Bracketed) continue;
      if (!LoadTable(t.text, error)) return false;
    }
    return true;
  }
  bool LoadTable(std::string_view name, db::DbError& error) {
    std::string table = jet->FindTable(name);
    if (table.empty() || loaded.count(table)) return true;
    if (!Exec(db, "BEGIN", error)) return false;
    if (!detail::CopyJetTable(*jet, table, db, "main", table, error)) {
      db::DbError ignored;
      Exec(db, "ROLLBACK", ignored);
      return false;
    }
    if (!Exec(db, "COMMIT", error)) return false;
    loaded.insert(table);
    return true;
  }

  // The table's name as stored, found without regard to case; empty when none.
  std::string StoredTableName(std::string_view schema, std::string_view name) {
    std::string sql = "SELECT name FROM " + QuoteIdentifier(schema) +
                      ".sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE";
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }

  std::vector<ColumnInfo> NativeColumns(std::string_view schema, const std::string& table) {
    std::vector<ColumnInfo> out;
    std::string sql = "PRAGMA " + QuoteIdentifier(schema) + ".table_info(" + QuoteIdentifier(table) + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      ColumnInfo c = detail::ColumnFromDeclared(name ? name : "", type ? type : "");
      if (c.type == JetType::Long && sqlite3_column_int(st, 5) == 1) c.autoNumber = true;
      out.push_back(std::move(c));
    }
    sqlite3_finalize(st);
    return out;
  }

  bool IndexExists(std::string_view name) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?1 COLLATE NOCASE",
                           -1, &st, nullptr) != SQLITE_OK)
      return false;
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
  }
};

AccessDatabase::AccessDatabase(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AccessDatabase::~AccessDatabase() = default;

namespace {

db::DbError NotFound(const std::string& path) {
  return {jeterr::kFileNotFound, "Could not find file '" + path + "'", "", 0};
}

bool OpenSqlite(const std::string& path, int flags, sqlite3*& db, db::DbError& error) {
  db = nullptr;
  if (sqlite3_open_v2(detail::PlainFileName(path).c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = SqliteError(db, jeterr::kUnrecognizedFormat, "'" + path + "' cannot be opened");
    sqlite3_close_v2(db);
    db = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  return true;
}

}  // namespace

std::unique_ptr<AccessDatabase> AccessDatabase::Open(const std::string& path, db::DbError& error) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->kind = DetectFileKind(path);
  switch (impl->kind) {
    case FileKind::Missing: error = NotFound(path); return nullptr;
    case FileKind::NotAccess:
    case FileKind::Unreadable:
      error = {jeterr::kUnrecognizedFormat,
               "'" + path + "' is not an Access file (" + FileKindName(impl->kind) + ")", "", 0};
      return nullptr;
    case FileKind::Native: {
      if (!OpenSqlite(path, SQLITE_OPEN_READWRITE, impl->db, error)) return nullptr;
      // Reading the schema proves the file whole enough to use.
      db::DbError e;
      if (!Exec(impl->db, "SELECT count(*) FROM sqlite_master", e)) {
        error = {jeterr::kUnrecognizedFormat, "'" + path + "' is damaged: " + e.description, "", 0};
        return nullptr;
      }
      break;
    }
    case FileKind::Jet3:
    case FileKind::Jet4:
    case FileKind::Ace:
      impl->jet = detail::JetFile::Open(path, error);
      if (!impl->jet) return nullptr;
      if (!OpenSqlite(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, impl->db, error)) return nullptr;
      break;
  }
  return std::unique_ptr<AccessDatabase>(new AccessDatabase(std::move(impl)));
}

std::unique_ptr<AccessDatabase> AccessDatabase::Create(const std::string& path, db::DbError& error) {
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    error = {jeterr::kDatabaseExists, "'" + path + "' already exists", "", 0};
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (!OpenSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db, error)) return nullptr;
  // An empty SQLite database has no header until something is written.
  db::DbError e;
  if (!Exec(db, "PRAGMA user_version = 0; VACUUM", e)) {
    error = e;
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->kind = FileKind::Native;
  impl->db = db;
  return std::unique_ptr<AccessDatabase>(new AccessDatabase(std::move(impl)));
}

void AccessDatabase::Close() { impl_->CloseAll(); }
bool AccessDatabase::IsOpen() const { return impl_->db != nullptr; }
const std::string& AccessDatabase::Path() const { return impl_->path; }
FileKind AccessDatabase::Kind() const { return impl_->kind; }
bool AccessDatabase::IsReadOnly() const { return impl_->jet != nullptr; }

db::DbError AccessDatabase::ReadOnlyError() const {
  return {jeterr::kReadOnly,
          "Cannot update '" + impl_->path +
              "': it is a genuine Jet (Access) file, which is read-only here. Convert it to the "
              "native format with: " + std::string(kConvertCommand) + " (JETFILE = '" + impl_->path + "')",
          "", 0};
}

std::vector<std::string> AccessDatabase::TableNames() {
  std::vector<std::string> out;
  if (!impl_->db) return out;
  if (impl_->jet) return impl_->jet->TableNames();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(impl_->db,
                         "SELECT name FROM sqlite_master WHERE type='table' "
                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                         -1, &st, nullptr) != SQLITE_OK)
    return out;
  while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

bool AccessDatabase::TableExists(std::string_view name) {
  if (!impl_->db) return false;
  if (impl_->jet) return !impl_->jet->FindTable(name).empty();
  return !impl_->StoredTableName("main", name).empty();
}

std::vector<ColumnInfo> AccessDatabase::Columns(std::string_view table, db::DbError& error) {
  std::vector<ColumnInfo> out;
  if (!impl_->db) {
    error = impl_->ClosedError();
    return out;
  }
  if (impl_->jet) {
    impl_->jet->ReadColumns(table, out, error);
    return out;
  }
  std::string stored = impl_->StoredTableName("main", table);
  if (stored.empty()) {
    error = {jeterr::kNoSuchTable, "'" + impl_->path + "' has no table '" + std::string(table) + "'", "", 0};
    return out;
  }
  return impl_->NativeColumns("main", stored);
}

namespace {

// "SELECT * INTO target [IN 'file'] FROM source", recognised on tokens.
struct SelectInto {
  std::string target, source, file;
  bool hasFile = false;
};

bool MatchSelectInto(const std::vector<JetToken>& all, SelectInto& out) {
  std::vector<const JetToken*> t;
  for (auto& tok : all)
    if (tok.kind != JetTokenKind::Space) t.push_back(&tok);
  if (!t.empty() && t.back()->kind == JetTokenKind::Symbol && t.back()->text == ";") t.pop_back();
  auto word = [&](size_t i, const char* w) {
    return i < t.size() && t[i]->kind == JetTokenKind::Word && strcasecmp(t[i]->text.c_str(), w) == 0;
  };
  auto name = [&](size_t i) {
    return i < t.size() && (t[i]->kind == JetTokenKind::Word || t[i]->kind == JetTokenKind::Bracketed);
  };
  if (!word(0, "SELECT") || t.size() < 6 || t[1]->kind != JetTokenKind::Symbol || t[1]->text != "*" ||
      !word(2, "INTO") || !name(3))
    return false;
  out.target = t[3]->text;
  size_t i = 4;
  if (word(i, "IN")) {
    if (i + 1 >= t.size() || t[i + 1]->kind != JetTokenKind::String) return false;
    out.file = t[i + 1]->text;
    out.hasFile = true;
    i += 2;
  }
  if (!word(i, "FROM") || !name(i + 1) || i + 2 != t.size()) return false;
  out.source = t[i + 1]->text;
  return true;
}

bool CheckReadOnly(sqlite3_stmt* st, bool jet) { return !jet || sqlite3_stmt_readonly(st); }

}  // namespace

bool AccessDatabase::Execute(std::string_view jetSql, db::DbError& error) {
  if (!impl_->db) {
    error = impl_->ClosedError();
    return false;
  }
  std::vector<JetToken> tokens;
  std::string msg;
  if (!TokenizeJetSql(jetSql, tokens, msg)) {
    error = {jeterr::kSyntax, "Syntax error in the statement: " + msg, "", 0};
    return false;
  }
  SelectInto into;
  if (MatchSelectInto(tokens, into)) return CopyTableInto(into.source, into.target, into.file, error);

  std::string sql;
  if (!TranslateJetSql(jetSql, sql, msg)) {
    error = {jeterr::kSyntax, "Syntax error in the statement: " + msg, "", 0};
    return false;
  }
  if (!impl_->LoadNamedTables(tokens, error)) return false;
  const char* tail = sql.c_str();
  while (tail && *tail) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(impl_->db, tail, -1, &st, &tail) != SQLITE_OK) {
      error = SqliteError(impl_->db, jeterr::kExecute, "");
      return false;
    }
    if (!st) continue;  // blanks or a lone ';'
    if (!CheckReadOnly(st, impl_->jet != nullptr)) {
      sqlite3_finalize(st);
      error = ReadOnlyError();
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      error = SqliteError(impl_->db, jeterr::kExecute, "");
      return false;
    }
  }
  return true;
}

std::unique_ptr<db::DbRecordset> AccessDatabase::Query(std::string_view jetSql, db::DbError& error) {
  if (!impl_->db) {
    error = impl_->ClosedError();
    return nullptr;
  }
  std::vector<JetToken> tokens;
  std::string sql, msg;
  if (!TokenizeJetSql(jetSql, tokens, msg) || !TranslateJetSql(jetSql, sql, msg)) {
    error = {jeterr::kSyntax, "Syntax error in the statement: " + msg, "", 0};
    return nullptr;
  }
  if (!impl_->LoadNamedTables(tokens, error)) return nullptr;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(impl_->db, sql.c_str(), -1, &st, &tail) != SQLITE_OK) {
    error = SqliteError(impl_->db, jeterr::kExecute, "");
    return nullptr;
  }
  if (!st) {
    error = {jeterr::kSyntax, "the text holds no statement", "", 0};
    return nullptr;
  }
  if (!CheckReadOnly(st, impl_->jet != nullptr)) {
    sqlite3_finalize(st);
    error = ReadOnlyError();
    return nullptr;
  }
  for (const char* p = tail; p && *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
      sqlite3_finalize(st);
      error = {jeterr::kSyntax, "Characters found after the end of the SQL statement", "", 0};
      return nullptr;
    }
  }
  auto rs = detail::Collect(st, impl_->db, error);
  sqlite3_finalize(st);
  return rs;
}

bool AccessDatabase::WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error) {
  if (!impl_->db) {
    error = impl_->ClosedError();
    return false;
  }
  if (impl_->jet) {
    error = ReadOnlyError();
    return false;
  }
  if (mode != 0 && mode != 1) {
    error = {jeterr::kExecute, "row writer mode must be 0 (insert) or 1 (update)", "", 0};
    return false;
  }
  std::string table = impl_->StoredTableName("main", row.table);
  if (table.empty()) {
    error = {jeterr::kNoSuchTable, "'" + impl_->path + "' has no table '" + row.table + "'", "", 0};
    return false;
  }
  std::map<std::string, ColumnInfo> byName;
  for (auto& c : impl_->NativeColumns("main", table)) {
    std::string key = c.name;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    byName[key] = c;
  }
  auto column = [&](const std::string& name) -> const ColumnInfo* {
    std::string key = name;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto it = byName.find(key);
    return it == byName.end() ? nullptr : &it->second;
  };
  std::vector<std::pair<std::string, db::Value>> cols;
  bool hasKey = !row.keyColumn.empty();
  if (hasKey && !column(row.keyColumn)) {
    error = {jeterr::kExecute, "table '" + table + "' has no column '" + row.keyColumn + "'", "", 0};
    return false;
  }
  for (auto& f : row.fields) {
    if (!column(f.first)) {
      error = {jeterr::kExecute, "table '" + table + "' has no column '" + f.first + "'", "", 0};
      return false;
    }
  }
  if (mode == 1 && !hasKey) {
    error = {jeterr::kExecute, "an update needs a key column", "", 0};
    return false;
  }

  if (!Exec(impl_->db, "BEGIN IMMEDIATE", error)) return false;
  auto fail = [&](db::DbError e) {
    db::DbError ignored;
    Exec(impl_->db, "ROLLBACK", ignored);
    error = std::move(e);
    return false;
  };
  db::Value key = row.keyValue;
  if (mode == 0 && hasKey && key.Type() == db::ValueType::Integer && key.AsLong() == 0) {
    // No NewID on an Access file: the next key is one above the highest.
    std::string sql = "SELECT COALESCE(MAX(" + QuoteIdentifier(row.keyColumn) + "), 0) + 1 FROM " +
                      QuoteIdentifier(table);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(impl_->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return fail(SqliteError(impl_->db, jeterr::kExecute, ""));
    if (sqlite3_step(st) != SQLITE_ROW) {
      sqlite3_finalize(st);
      return fail(SqliteError(impl_->db, jeterr::kExecute, ""));
    }
    key = db::Value::Integer(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
  }

  std::string sql;
  std::vector<std::pair<const ColumnInfo*, const db::Value*>> binds;
  if (mode == 0) {
    std::string names, marks;
    auto add = [&](const std::string& name, const db::Value& v) {
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += QuoteIdentifier(name);
      marks += "?";
      binds.emplace_back(column(name), &v);
    };
    if (hasKey) add(row.keyColumn, key);
    for (auto& f : row.fields) add(f.first, f.second);
    sql = names.empty() ? "INSERT INTO " + QuoteIdentifier(table) + " DEFAULT VALUES"
                        : "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
  } else {
    std::string sets;
    for (auto& f : row.fields) {
      if (!sets.empty()) sets += ", ";
      sets += QuoteIdentifier(f.first) + " = ?";
      binds.emplace_back(column(f.first), &f.second);
    }
    if (sets.empty()) sets = QuoteIdentifier(row.keyColumn) + " = " + QuoteIdentifier(row.keyColumn);
    sql = "UPDATE " + QuoteIdentifier(table) + " SET " + sets + " WHERE " + QuoteIdentifier(row.keyColumn) + " = ?";
    binds.emplace_back(column(row.keyColumn), &key);
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(impl_->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return fail(SqliteError(impl_->db, jeterr::kExecute, ""));
  for (size_t i = 0; i < binds.size(); ++i)
    detail::BindValue(st, static_cast<int>(i + 1), *binds[i].second, binds[i].first->type, binds[i].first->scale);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail(SqliteError(impl_->db, jeterr::kExecute, "row of '" + table + "'"));
  if (mode == 1 && sqlite3_changes(impl_->db) == 0)
    return fail({jeterr::kExecute,
                 "no row of '" + table + "' has " + row.keyColumn + " = " + key.ToText("NULL"), "", 0});
  if (!Exec(impl_->db, "COMMIT", error)) return fail(error);
  newId = key.Type() == db::ValueType::Integer ? key.AsLong() : 0;
  return true;
}

bool AccessDatabase::CopyTableInto(std::string_view sourceTable, std::string_view targetTable,
                                   const std::string& targetPath, db::DbError& error) {
  if (!impl_->db) {
    error = impl_->ClosedError();
    return false;
  }
  bool sameFile = targetPath.empty();
  if (!sameFile) {
    struct stat a{}, b{};
    sameFile = stat(targetPath.c_str(), &a) == 0 && stat(impl_->path.c_str(), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  if (sameFile && impl_->jet) {
    error = ReadOnlyError();
    return false;
  }
  if (!sameFile) {
    FileKind kind = DetectFileKind(targetPath);
    if (kind == FileKind::Missing) {
      error = NotFound(targetPath);
      return false;
    }
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4 || kind == FileKind::Ace) {
      error = {jeterr::kReadOnly,
               "Cannot update '" + targetPath + "': it is a genuine Jet (Access) file, which is read-only "
               "here. Convert it to the native format with: " + std::string(kConvertCommand) +
                   " (JETFILE = '" + targetPath + "')",
               "", 0};
      return false;
    }
    if (kind != FileKind::Native) {
      error = {jeterr::kUnrecognizedFormat,
               "'" + targetPath + "' is not an Access file (" + FileKindName(kind) + ")", "", 0};
      return false;
    }
  }
  if (impl_->jet && !impl_->LoadTable(sourceTable, error)) return false;
  std::string source = impl_->StoredTableName("main", sourceTable);
  if (source.empty()) {
    error = {jeterr::kNoSuchTable,
             "'" + impl_->path + "' has no table '" + std::string(sourceTable) + "'", "", 0};
    return false;
  }

  const std::string schema = sameFile ? "main" : "telvaro_target";
  if (!sameFile) {
    // The path is bound as a value: whatever it holds, it is only a file name.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(impl_->db, "ATTACH DATABASE ?1 AS telvaro_target", -1, &st, nullptr) != SQLITE_OK) {
      error = SqliteError(impl_->db, jeterr::kExecute, "");
      return false;
    }
    const std::string file = detail::PlainFileName(targetPath);
    sqlite3_bind_text(st, 1, file.data(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      error = SqliteError(impl_->db, jeterr::kUnrecognizedFormat, "'" + targetPath + "' cannot be opened");
      return false;
    }
  }
  auto detach = [&] {
    if (!sameFile) {
      db::DbError ignored;
      Exec(impl_->db, "DETACH DATABASE telvaro_target", ignored);
    }
  };
  if (!impl_->StoredTableName(schema, targetTable).empty()) {
    detach();
    error = {jeterr::kTableExists, "Table '" + std::string(targetTable) + "' already exists", "", 0};
    return false;
  }
  std::string create = "CREATE TABLE " + QuoteIdentifier(schema) + "." + QuoteIdentifier(targetTable) + " (";
  auto columns = impl_->NativeColumns("main", source);
  sqlite3_stmt* info = nullptr;
  std::string infoSql = "PRAGMA main.table_info(" + QuoteIdentifier(source) + ")";
  std::vector<std::string> declared;
  if (sqlite3_prepare_v2(impl_->db, infoSql.c_str(), -1, &info, nullptr) == SQLITE_OK) {
    while (sqlite3_step(info) == SQLITE_ROW) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
      declared.emplace_back(t ? t : "");
    }
    sqlite3_finalize(info);
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) create += ", ";
    // Keys are not copied (as Jet's SELECT ... INTO): an AutoNumber becomes a plain Long.
    std::string decl = columns[i].type == JetType::Unknown && i < declared.size()
                           ? declared[i]
                           : detail::ColumnDeclaration(columns[i], false);
    create += QuoteIdentifier(columns[i].name) + " " + decl;
  }
  create += ")";
  std::string insert = "INSERT INTO " + QuoteIdentifier(schema) + "." + QuoteIdentifier(targetTable) +
                       " SELECT * FROM main." + QuoteIdentifier(source);
  bool ok = Exec(impl_->db, "BEGIN", error) && Exec(impl_->db, create, error) && Exec(impl_->db, insert, error) &&
            Exec(impl_->db, "COMMIT", error);
  if (!ok) {
    db::DbError ignored;
    Exec(impl_->db, "ROLLBACK", ignored);
  }
  detach();
  return ok;
}

bool AccessDatabase::CreateIndex(std::string_view table, std::string_view column, IndexKind kind,
                                 db::DbError& error) {
  if (!impl_->db) {
    error = impl_->ClosedError();
    return false;
  }
  if (impl_->jet) {
    error = ReadOnlyError();
    return false;
  }
  std::string stored = impl_->StoredTableName("main", table);
  if (stored.empty()) {
    error = {jeterr::kNoSuchTable, "'" + impl_->path + "' has no table '" + std::string(table) + "'", "", 0};
    return false;
  }
  std::string columnName;
  for (auto& c : impl_->NativeColumns("main", stored))
    if (strcasecmp(c.name.c_str(), std::string(column).c_str()) == 0) columnName = c.name;
  if (columnName.empty()) {
    error = {jeterr::kExecute, "table '" + stored + "' has no column '" + std::string(column) + "'", "", 0};
    return false;
  }
  // Named like the column, also when primary (as the suite's DAO code names it).
  // SQLite keeps index names per file, DAO per table: a name taken by another
  // table's index gets the table's name in front.
  std::string name = columnName;
  auto ownedBy = [&](const std::string& index) {
    sqlite3_stmt* st = nullptr;
    std::string owner;
    if (sqlite3_prepare_v2(impl_->db, "SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=?1 COLLATE NOCASE",
                           -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, index.data(), static_cast<int>(index.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) owner = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    return owner;
  };
  std::string owner = ownedBy(name);
  if (!owner.empty() && strcasecmp(owner.c_str(), stored.c_str()) != 0) {
    name = stored + "_" + name;
    owner = ownedBy(name);
  }
  if (!owner.empty()) {
    error = {jeterr::kIndexExists, "Table '" + stored + "' already has an index named '" + columnName + "'", "",
             0};
    return false;
  }
  std::string sql = std::string("CREATE ") + (kind == IndexKind::Plain ? "" : "UNIQUE ") + "INDEX " +
                    QuoteIdentifier(name) + " ON " + QuoteIdentifier(stored) + " (" + QuoteIdentifier(columnName) + ")";
  return Exec(impl_->db, sql, error);
}

}  // namespace accessfile
