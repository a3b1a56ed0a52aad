// The session: opening the file, running batches, the interpreter for
// control flow, cursors, variables and transactions, and the row writer.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <utility>
#include <cstring>

#include "EngineImpl.h"

namespace tsql {

namespace {

constexpr size_t kStatementCacheSize = 512;
constexpr size_t kBatchCacheSize = 32;
constexpr size_t kRecentBatches = 8;

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string Dirname(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Stem(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

SqlValue ColumnValue(sqlite3_stmt* st, int k) {
  SqlValue v;
  switch (sqlite3_column_type(st, k)) {
    case SQLITE_INTEGER:
      v.kind = SqlValue::Int;
      v.i = sqlite3_column_int64(st, k);
      break;
    case SQLITE_FLOAT:
      v.kind = SqlValue::Float;
      v.d = sqlite3_column_double(st, k);
      break;
    case SQLITE_NULL: break;
    default: {
      v.kind = SqlValue::Text;
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
      v.s.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, k)));
    }
  }
  return v;
}

void BindValue(sqlite3_stmt* st, int k, const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Null: sqlite3_bind_null(st, k); break;
    case SqlValue::Int: sqlite3_bind_int64(st, k, v.i); break;
    case SqlValue::Float: sqlite3_bind_double(st, k, v.d); break;
    case SqlValue::Text: sqlite3_bind_text(st, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
  }
}

std::string ValueText(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Null: return {};
    case SqlValue::Int: return std::to_string(v.i);
    case SqlValue::Float: return db::Value::Float(v.d).ToText();
    case SqlValue::Text: return v.s;
  }
  return {};
}

// Typed values from declared types: the row set's contract.
db::Value ToDbValue(sqlite3_stmt* st, int k, SType cls) {
  int type = sqlite3_column_type(st, k);
  if (type == SQLITE_NULL) return db::Value::Null();
  auto text = [&] {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, k)));
  };
  switch (cls) {
    case SType::Bit:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return db::Value::Bit(sqlite3_column_int64(st, k) != 0);
      break;
    case SType::Int:
      if (type == SQLITE_INTEGER) return db::Value::Integer(sqlite3_column_int64(st, k));
      if (type == SQLITE_FLOAT) return db::Value::Float(sqlite3_column_double(st, k));
      break;
    case SType::Float:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return db::Value::Float(sqlite3_column_double(st, k));
      break;
    case SType::Date:
      if (type == SQLITE_TEXT) {
        std::string t = text();
        if (auto d = db::DateTime::FromCanonical(t)) return db::Value::Date(*d);
        return db::Value::Text(t);
      }
      break;
    case SType::Text: return db::Value::Text(text());
    default: break;
  }
  if (type == SQLITE_INTEGER) return db::Value::Integer(sqlite3_column_int64(st, k));
  if (type == SQLITE_FLOAT) return db::Value::Float(sqlite3_column_double(st, k));
  return db::Value::Text(text());
}

// Milliseconds of a monotonic clock that is cheap to read (a few
// milliseconds coarse, plenty for time-outs counted in seconds): it is read
// before every statement and often within long ones.
int64_t CoarseMillis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int ProgressHandler(void* arg) {
  auto* e = static_cast<Engine::Impl*>(arg);
  return e->deadlineSet && CoarseMillis() > e->deadline ? 1 : 0;
}

// Variables of a batch, checked before it runs as SQL Server checks them when
// it compiles the batch: a variable is known from its DECLARE on, in text
// order, whether or not the block holding the DECLARE runs; any use before
// that (or without one) is error 137 and nothing of the batch runs. Also
// notes whether the batch writes.
class Declarations {
 public:
  Declarations(ParsedBatch& pb, ParseError& error) : pb_(pb), error_(error) {}
  bool Failed() const { return failed_; }

  void Statement(const Stmt& s) {
    if (failed_) return;
    switch (s.kind) {
      case StmtKind::Declare:
        for (auto& v : static_cast<const DeclareStmt&>(s).vars) {
          if (pb_.varTypes.count(v.name))
            return Fail(134, "The variable name '@" + v.name +
                                 "' has already been declared. Variable names must be unique within a query batch.",
                        v.pos);
          if (!runtime::ParseType(v.type))
            return Fail(2715, "Column, parameter, or variable #1: Cannot find data type " + v.type + ".", v.pos);
          pb_.varTypes[v.name] = v.type;
          Expression(v.init.get());
        }
        break;
      case StmtKind::If: {
        auto& i = static_cast<const IfStmt&>(s);
        Expression(i.cond.get());
        Statement(*i.then);
        if (i.otherwise) Statement(*i.otherwise);
        break;
      }
      case StmtKind::While: {
        auto& w = static_cast<const WhileStmt&>(s);
        Expression(w.cond.get());
        Statement(*w.body);
        break;
      }
      case StmtKind::Block:
        for (auto& b : static_cast<const BlockStmt&>(s).body) Statement(*b);
        break;
      case StmtKind::Select: {
        auto& sel = *static_cast<const SelectStatement&>(s).select;
        if (sel.cores[0].hasInto) pb_.writes = true;
        for (auto& it : sel.cores[0].items)
          if (!it.assignVar.empty()) Use(it.assignVar, s.pos);
        Select(&sel);
        break;
      }
      case StmtKind::Insert: {
        pb_.writes = true;
        auto& ins = static_cast<const InsertStmt&>(s);
        for (auto& row : ins.rows)
          for (auto& x : row) Expression(x.get());
        Select(ins.select.get());
        break;
      }
      case StmtKind::Update: {
        pb_.writes = true;
        auto& u = static_cast<const UpdateStmt&>(s);
        for (auto& a : u.sets) {
          if (!a.var.empty()) Use(a.var, a.pos);
          Expression(a.value.get());
        }
        for (auto& f : u.from) Table(f.get());
        Expression(u.where.get());
        break;
      }
      case StmtKind::Delete: {
        pb_.writes = true;
        auto& d = static_cast<const DeleteStmt&>(s);
        for (auto& f : d.from) Table(f.get());
        Expression(d.where.get());
        break;
      }
      case StmtKind::DeclareCursor: Select(static_cast<const DeclareCursorStmt&>(s).select.get()); break;
      case StmtKind::Fetch:
        for (auto& v : static_cast<const FetchStmt&>(s).into) Use(v, s.pos);
        break;
      case StmtKind::SetVar: {
        auto& sv = static_cast<const SetVarStmt&>(s);
        Use(sv.var, s.pos);
        Expression(sv.value.get());
        break;
      }
      case StmtKind::Exec: {
        pb_.writes = true;
        auto& x = static_cast<const ExecStmt&>(s);
        if (!x.returnVar.empty()) Use(x.returnVar, s.pos);
        for (auto& a : x.args) Expression(a.get());
        break;
      }
      case StmtKind::Print: Expression(static_cast<const PrintStmt&>(s).value.get()); break;
      case StmtKind::Raiserror:
        for (auto& a : static_cast<const RaiserrorStmt&>(s).args) Expression(a.get());
        break;
      case StmtKind::CreateTable:
      case StmtKind::CreateView:
      case StmtKind::DropTable:
      case StmtKind::AlterTable:
      case StmtKind::CreateIndex:
      case StmtKind::DropIndex:
      case StmtKind::Truncate:
      case StmtKind::BeginTran: pb_.writes = true; break;
      default: break;
    }
  }

 private:
  void Fail(long number, std::string message, Pos pos) {
    error_ = ParseError{number, std::move(message), pos};
    failed_ = true;
  }
  void Use(const std::string& name, Pos pos) {
    if (!failed_ && !pb_.varTypes.count(name)) Fail(137, "Must declare the scalar variable \"@" + name + "\".", pos);
  }
  void Expression(const Expr* e) {
    if (!e || failed_) return;
    if (e->kind == ExprKind::Var) return Use(e->text, e->pos);
    for (auto& a : e->args) Expression(a.get());
    Select(e->sub.get());
  }
  void Select(const SelectStmt* s) {
    if (!s) return;
    for (auto& c : s->cores) {
      Expression(c.top.get());
      for (auto& it : c.items) Expression(it.expr.get());
      for (auto& f : c.from) Table(f.get());
      Expression(c.where.get());
      for (auto& g : c.groupBy) Expression(g.get());
      Expression(c.having.get());
    }
    for (auto& o : s->orderBy) Expression(o.expr.get());
  }
  void Table(const TableRef* r) {
    if (!r) return;
    Select(r->derived.get());
    Table(r->left.get());
    Table(r->right.get());
    Expression(r->on.get());
  }

  ParsedBatch& pb_;
  ParseError& error_;
  bool failed_ = false;
};

}  // namespace

// ---- plumbing -------------------------------------------------------------------

Engine::Impl::~Impl() {
  FlushStatements();
  if (db) {
    if (!sqlite3_get_autocommit(db)) {
      // A user transaction left open is rolled back, as when a connection closes.
      if (tranCount > 0) {
        sqlite3_exec(db, "ROLLBACK TO tsql_user; RELEASE tsql_user", nullptr, nullptr, nullptr);
      }
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
  }
}

void Engine::Impl::FlushStatements() {
  for (auto& [sql, st] : stmts) sqlite3_finalize(st);
  stmts.clear();
  ++stmtEpoch;
}

sqlite3_stmt* Engine::Impl::Prepared(StmtRef& ref, const std::string& sql) {
  if (ref.st && ref.epoch == stmtEpoch) return ref.st;
  ref.st = Prepare(sql);
  ref.epoch = stmtEpoch;
  return ref.st;
}

void Engine::Impl::ResetStatements() {
  for (auto& [sql, st] : stmts)
    if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
}

ExecError CaughtError() {
  try {
    throw;
  } catch (const ExecError& x) {
    return x;
  } catch (const std::bad_alloc&) {
    return {701, "There is insufficient system memory to run this query."};
  } catch (const db::DbException& x) {
    return {x.Error().number, x.Error().description};
  } catch (const std::exception& x) {
    return {8630, std::string("Internal error: ") + x.what()};
  } catch (...) {
    return {8630, "Internal error: an exception of unknown type"};
  }
}

void Engine::Impl::BumpGeneration() {
  ++generation;
  tables.clear();
}

void Engine::Impl::CheckDeadline() {
  if (deadlineSet && CoarseMillis() > deadline)
    throw ExecError{db::err::kTimeout, "Query timeout expired"};
}

sqlite3_stmt* Engine::Impl::Prepare(const std::string& sql) {
  auto it = stmts.find(sql);
  if (it != stmts.end()) return it->second;
  if (stmts.size() >= kStatementCacheSize) {
    // Make room, keeping any statement that is still stepping (an outer loop's).
    ++stmtEpoch;
    for (auto i = stmts.begin(); i != stmts.end();) {
      if (sqlite3_stmt_busy(i->second)) {
        ++i;
        continue;
      }
      sqlite3_finalize(i->second);
      i = stmts.erase(i);
    }
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    ExecError e = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_finalize(st);
    throw e;
  }
  if (!st) throw ExecError{102, "Incorrect syntax near the end of the statement."};
  stmts.emplace(sql, st);
  return st;
}

void Engine::Impl::Step(const std::string& sql) {
  sqlite3_stmt* st = Prepare(sql);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    ExecError e = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_reset(st);
    throw e;
  }
  sqlite3_reset(st);
}

void Engine::Impl::Exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string m = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    throw ErrorFromSqlite(sqlite3_extended_errcode(db), m.c_str());
  }
}

namespace {

std::vector<ParamRef> ParamsOf(sqlite3_stmt* st) {
  std::vector<ParamRef> out(static_cast<size_t>(sqlite3_bind_parameter_count(st)));
  for (size_t k = 0; k < out.size(); ++k) {
    const char* name = sqlite3_bind_parameter_name(st, static_cast<int>(k + 1));
    ParamRef& p = out[k];
    if (!name) continue;
    if (std::strncmp(name, "@__", 3) != 0) {
      p.kind = ParamRef::Variable;
      p.name = name + 1;
      continue;
    }
    std::string_view v(name + 3);
    if (v.size() > 1 && v[0] == 'l' && std::isdigit(static_cast<unsigned char>(v[1]))) {
      p.kind = ParamRef::Literal;
      p.literal = static_cast<size_t>(std::atoi(name + 4));
    } else if (v == "fetch_status") {
      p.kind = ParamRef::FetchStatus;
    } else if (v == "rowcount") {
      p.kind = ParamRef::RowCount;
    } else if (v == "error") {
      p.kind = ParamRef::Error;
    } else if (v == "trancount") {
      p.kind = ParamRef::TranCount;
    } else if (v == "identity") {
      p.kind = ParamRef::Identity;
    }
  }
  return out;
}

}  // namespace

void Engine::Impl::Bind(sqlite3_stmt* st, const ParsedBatch::Translation* t) {
  std::vector<ParamRef> local;
  if (t && !t->paramsKnown) {
    t->params = ParamsOf(st);
    t->paramsKnown = true;
  } else if (!t) {
    local = ParamsOf(st);
  }
  const std::vector<ParamRef>& params = t ? t->params : local;
  // Every parameter is bound on every run, so nothing of an earlier run
  // stays and no clearing is needed.
  for (size_t k = 0; k < params.size(); ++k) {
    const ParamRef& p = params[k];
    const int at = static_cast<int>(k + 1);
    switch (p.kind) {
      case ParamRef::Literal: {
        if (!t || p.literal == 0 || p.literal > t->literals.size())
          throw ExecError{8180, "A literal of the statement is missing."};
        // The translation keeps its literals while the statement runs.
        const SqlValue& v = t->literals[p.literal - 1];
        if (v.kind == SqlValue::Text)
          sqlite3_bind_text(st, at, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
        else
          BindValue(st, at, v);
        break;
      }
      case ParamRef::Variable: {
        auto it = vars.find(p.name);
        if (it == vars.end()) throw ExecError{137, "Must declare the scalar variable \"@" + p.name + "\"."};
        BindValue(st, at, it->second.value);
        break;
      }
      case ParamRef::FetchStatus: sqlite3_bind_int(st, at, fetchStatus); break;
      case ParamRef::RowCount: sqlite3_bind_int64(st, at, rowCount); break;
      case ParamRef::Error: sqlite3_bind_int64(st, at, lastError); break;
      case ParamRef::TranCount: sqlite3_bind_int(st, at, tranCount); break;
      case ParamRef::Identity:
        if (identityKnown)
          sqlite3_bind_int64(st, at, identity);
        else
          sqlite3_bind_null(st, at);
        break;
      case ParamRef::Unknown: sqlite3_bind_null(st, at); break;
    }
  }
}

ExecError Engine::Impl::ErrorFromSqlite(int rc, const char* message) const {
  std::string m = message ? message : "";
  int primary = rc & 0xff;
  auto after = [&](const char* prefix) -> std::optional<std::string> {
    size_t n = std::strlen(prefix);
    if (m.compare(0, n, prefix) == 0) return m.substr(n);
    return std::nullopt;
  };
  if (primary == SQLITE_CONSTRAINT) {
    ExecError e;
    e.constraint = true;
    std::string what = m.substr(m.find(':') == std::string::npos ? m.size() : m.find(':') + 1);
    while (!what.empty() && what[0] == ' ') what.erase(0, 1);
    std::string table = what.substr(0, what.find('.'));
    std::string column = what.find('.') == std::string::npos ? what : what.substr(what.find('.') + 1);
    switch (rc) {
      case SQLITE_CONSTRAINT_PRIMARYKEY:
      case SQLITE_CONSTRAINT_ROWID:
        e.number = 2627;
        e.message = "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object 'dbo." + table + "'.";
        break;
      case SQLITE_CONSTRAINT_UNIQUE:
        e.number = 2601;
        e.message = "Cannot insert duplicate key row in object 'dbo." + table + "' with unique index (" + what + ").";
        break;
      case SQLITE_CONSTRAINT_NOTNULL:
        e.number = 515;
        e.message = "Cannot insert the value NULL into column '" + column + "', table '" + table +
                    "'; column does not allow nulls.";
        break;
      case SQLITE_CONSTRAINT_FOREIGNKEY:
        e.number = 547;
        e.message = "The statement conflicted with the FOREIGN KEY constraint.";
        break;
      case SQLITE_CONSTRAINT_CHECK:
        e.number = 547;
        e.message = "The statement conflicted with the CHECK constraint '" + what + "'.";
        break;
      default:
        e.number = 547;
        e.message = "The statement conflicted with a constraint (" + m + ").";
    }
    return e;
  }
  if (primary == SQLITE_INTERRUPT) return {db::err::kTimeout, "Query timeout expired"};
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return {1222, "Lock request time out period exceeded."};
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return {824, "The database file is damaged: " + m};
  if (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN) return {823, "I/O error: " + m};
  if (primary == SQLITE_READONLY) return {3906, "Failed to update database because the database is read-only."};
  // The runtime's "NNN:text" errors.
  size_t colon = m.find(':');
  if (colon > 0 && colon <= 6 && colon != std::string::npos) {
    bool digits = true;
    for (size_t k = 0; k < colon; ++k) digits = digits && std::isdigit(static_cast<unsigned char>(m[k]));
    if (digits) return {std::stol(m.substr(0, colon)), m.substr(colon + 1)};
  }
  auto strip = [](std::string n) {
    size_t dot = n.find('.');
    if (dot != std::string::npos && (n.compare(0, dot, "main") == 0 || n.compare(0, dot, "temp") == 0))
      n = n.substr(dot + 1);
    return n;
  };
  if (auto t = after("no such table: ")) return InvalidObject(strip(*t));
  if (auto t = after("no such column: ")) {
    if (t->find('.') != std::string::npos)
      return {4104, "The multi-part identifier \"" + *t + "\" could not be bound."};
    return InvalidColumn(*t);
  }
  if (auto t = after("no such function: ")) return {195, "'" + *t + "' is not a recognized built-in function name."};
  if (auto t = after("ambiguous column name: ")) return {209, "Ambiguous column name '" + *t + "'."};
  if (auto t = after("duplicate column name: ")) return {2705, "Column names in each table must be unique. Column name '" + *t + "' is specified more than once."};
  if (m.rfind("table ", 0) == 0 && m.find(" already exists") != std::string::npos)
    return {2714, "There is already an object named '" + strip(m.substr(6, m.find(" already exists") - 6)) + "' in the database."};
  return {8180, "Statement(s) could not be prepared: " + m};
}

void Engine::Impl::Run(sqlite3_stmt* st, ResultRows* out, const ParsedBatch::Translation* t) {
  Bind(st, t);
  std::vector<SType> local;
  const std::vector<SType>* classes = &local;
  int n = sqlite3_column_count(st);
  if (out) {
    // Names and classes come from the statement's columns: read once per
    // translation, since a query runs again and again with other values (a
    // statement SQLite prepared again with another shape is read afresh).
    if (!t || !t->columnsKnown || t->classes.size() != static_cast<size_t>(n)) {
      std::vector<std::string> names;
      for (int k = 0; k < n; ++k) {
        names.emplace_back(sqlite3_column_name(st, k));
        const char* d = sqlite3_column_decltype(st, k);
        local.push_back(d ? (std::strcmp(d, "INTEGER") == 0 ? SType::Int : TypeClass(d)) : SType::Unknown);
      }
      if (t) {
        t->columns = std::move(names);
        t->classes = std::move(local);
        t->columnsKnown = true;
      } else {
        out->columns = std::move(names);
      }
    }
    if (t) {
      out->columns = t->columns;
      classes = &t->classes;
    }
    out->rows.clear();
  }
  int64_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    if (out) {
      std::vector<db::Value> row;
      row.reserve(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) row.push_back(ToDbValue(st, k, (*classes)[static_cast<size_t>(k)]));
      out->rows.push_back(std::move(row));
    }
  }
  if (rc != SQLITE_DONE) {
    ExecError e = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_reset(st);
    throw e;
  }
  sqlite3_reset(st);
  rowCount = n > 0 ? rows : sqlite3_changes(db);
}

// ---- opening --------------------------------------------------------------------------

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::Open(const EngineOptions& o, db::DbError& error) {
  if (o.file.empty()) {
    error = db::DbError{db::err::kOpenFailed, "Cannot open database: no file named", "", 0};
    return nullptr;
  }
  if (!FileExists(o.file) && !o.create) {
    error = db::DbError{4060, "Cannot open database \"" + o.file + "\": the file does not exist", "", 0};
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->options = o;
  if (impl->options.databaseName.empty()) impl->options.databaseName = Stem(o.file);
  impl->folder = Dirname(o.file);
  if (!runtime::ParseDateOrder(o.dateFormat)) {
    error = db::DbError{db::err::kOpenFailed, "Unknown date format '" + o.dateFormat + "' (dmy, mdy or ymd)", "", 0};
    return nullptr;
  }
  impl->dateOrder = ToLower(o.dateFormat);
  int flags = SQLITE_OPEN_READWRITE | (o.create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(o.file.c_str(), &impl->db, flags, nullptr);
  auto fail = [&](long number, const std::string& text) {
    error = db::DbError{number, "Cannot open database \"" + o.file + "\": " + text, "", 0};
    return nullptr;
  };
  if (rc != SQLITE_OK) return fail(4060, impl->db ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc));
  sqlite3_extended_result_codes(impl->db, 1);
  // "x" is always a name here: SQLite's fallback of reading an unknown
  // quoted name as a string would hide misspelt columns.
  sqlite3_db_config(impl->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(impl->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // A file that is not a SQLite database fails here, before anything is written.
  rc = sqlite3_exec(impl->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(824, std::string("not a SQLite database or damaged (") + sqlite3_errmsg(impl->db) + ")");
  if (runtime::Register(impl->db) != SQLITE_OK)
    return fail(db::err::kOpenFailed, "the T-SQL runtime functions could not be installed");
  // WAL with synchronous=NORMAL: a batch, once committed, survives a crash of
  // the program; a power cut may lose the last committed batches but leaves
  // the file consistent.
  char* msg = nullptr;
  rc = sqlite3_exec(impl->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                    nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string m = msg ? msg : "";
    sqlite3_free(msg);
    return fail(824, m);
  }
  sqlite3_busy_timeout(impl->db, 5000);
  sqlite3_progress_handler(impl->db, 1000, ProgressHandler, impl.get());
  try {
    impl->EnsureCatalogue("main");
  } catch (const ExecError&) {
    // A read-only file: named constraints cannot be kept, everything else works.
    impl->Exec("CREATE TEMP TABLE IF NOT EXISTS tsql_constraints (name TEXT, tbl TEXT, xtype TEXT)");
  }
  try {
    impl->CreateSystemViews();
  } catch (const ExecError& e) {
    return fail(e.number, e.message);
  }
  impl->timeoutSeconds = o.commandTimeoutSeconds;
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

void Engine::SetCommandTimeout(int seconds) { impl_->timeoutSeconds = seconds < 0 ? 0 : seconds; }

bool Engine::SetDateFormat(std::string_view order) {
  if (!runtime::ParseDateOrder(order)) return false;
  impl_->dateOrder = ToLower(order);
  impl_->BumpGeneration();
  return true;
}

void Engine::SetFaultHook(std::function<void(std::string_view)> hook) { impl_->faultHook = std::move(hook); }

std::vector<std::string> Engine::TakeMessages() { return std::exchange(impl_->messages, {}); }
int Engine::TranCount() const { return impl_->tranCount; }

// ---- the interpreter ------------------------------------------------------------------------

static std::shared_ptr<ParsedBatch> ParseCached(Engine::Impl& e, std::string_view text, db::DbError& error);

// The translation of one syntax node, kept with its batch and remade after
// DDL. `make(literals)` translates, collecting the literal values.
template <typename Make>
static const ParsedBatch::Translation& Cached(Engine::Impl& e, const ParsedBatch& owner, const void* node, Make make) {
  auto& entry = owner.translations[node];
  if (entry.generation != e.generation || entry.sql.empty()) {
    entry.literals.clear();
    entry.literalNodes.clear();
    entry.stmt = StmtRef{};
    entry.params.clear();
    entry.paramsKnown = false;
    entry.columns.clear();
    entry.classes.clear();
    entry.columnsKnown = false;
    entry.guards.clear();
    e.translatingNodes = &entry.literalNodes;
    e.translatingPins = &owner.pinned;
    e.translatingGuards = &entry.guards;
    try {
      entry.sql = make(&entry.literals);
    } catch (...) {
      e.translatingNodes = nullptr;
      e.translatingPins = nullptr;
      e.translatingGuards = nullptr;
      entry.sql.clear();
      throw;
    }
    e.translatingNodes = nullptr;
    e.translatingPins = nullptr;
    e.translatingGuards = nullptr;
    entry.literalNodes.resize(entry.literals.size());
    entry.generation = e.generation;
    entry.valuesVersion = owner.valuesVersion;
  } else if (entry.valuesVersion != owner.valuesVersion) {
    // The batch took new values: those bound as they stand are read again.
    for (size_t k = 0; k < entry.literals.size(); ++k)
      if (const Expr* n = entry.literalNodes[k]) entry.literals[k] = LiteralValue(n->kind, n->text);
    entry.valuesVersion = owner.valuesVersion;
  }
  return entry;
}

// Runs a prepared one-value statement (no row: NULL) and leaves it reset for
// the next use; a failure is thrown as the statement's error.
SqlValue Engine::Impl::StepOneValue(sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  SqlValue out;
  if (rc == SQLITE_ROW) {
    out = ColumnValue(st, 0);
    rc = sqlite3_step(st);
  }
  if (rc != SQLITE_DONE) {
    ExecError err = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_reset(st);
    throw err;
  }
  sqlite3_reset(st);
  return out;
}

bool Engine::Impl::Condition(const Expr& cond) {
  const auto& cached = Cached(*this, *current, &cond, [&](std::vector<SqlValue>* lits) {
    Translator tr(*this, &current->varTypes, lits);
    Scope scope;
    return "SELECT CASE WHEN " + tr.Condition(cond, scope) + " THEN 1 ELSE 0 END";
  });
  sqlite3_stmt* st = Prepared(cached);
  Bind(st, &cached);
  SqlValue v = StepOneValue(st);
  return v.kind == SqlValue::Int && v.i != 0;
}

SqlValue Engine::Impl::Evaluate(const Expr& e, const std::string& coerceType) {
  const auto& cached = Cached(*this, *current, &e, [&](std::vector<SqlValue>* lits) {
    Translator tr(*this, &current->varTypes, lits);
    Scope scope;
    TExpr v = tr.Expression(e, scope);
    return "SELECT " + (coerceType.empty() ? v.sql : tr.Coerce(v, coerceType));
  });
  sqlite3_stmt* st = Prepared(cached);
  Bind(st, &cached);
  return StepOneValue(st);
}

SqlValue Engine::Impl::Coerce(const SqlValue& v, const std::string& type) {
  if (v.kind == SqlValue::Null) return v;
  SType cls = TypeClass(type);
  if (cls == SType::Int && v.kind == SqlValue::Int && v.i >= INT_MIN && v.i <= INT_MAX) return v;
  sqlite3_stmt* st = Prepare("SELECT tsql_coerce(?1, ?2, ?3)");
  BindValue(st, 1, v);
  sqlite3_bind_text(st, 2, type.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, dateOrder.c_str(), -1, SQLITE_TRANSIENT);
  return StepOneValue(st);
}

void Engine::Impl::DeclareVariables(const ParsedBatch& pb) {
  vars.clear();
  if (pb.declared.size() != pb.varTypes.size()) {
    pb.declared.clear();
    for (auto& [name, type] : pb.varTypes) {
      Variable v;
      v.type = type;
      v.stype = TypeClass(type);
      pb.declared.emplace_back(name, std::move(v));
    }
  }
  for (auto& [name, v] : pb.declared) vars.emplace(name, v);
}

void Engine::Impl::Assign(const std::string& var, const SqlValue& v) {
  auto it = vars.find(var);
  if (it == vars.end()) throw ExecError{137, "Must declare the scalar variable \"@" + var + "\"."};
  it->second.value = v;
}

void Engine::Impl::RunSelect(const SelectStatement& s) {
  const SelectCore& first = s.select->cores[0];
  bool assigns = false, plain = false;
  for (auto& it : first.items) (it.assignVar.empty() ? plain : assigns) = true;
  if (assigns && plain)
    throw ExecError{141, "A SELECT statement that assigns a value to a variable must not be combined with data-retrieval operations."};
  if (first.hasInto) return RunSelectInto(s);
  if (!assigns) {
    const auto& cached = Cached(*this, *current, &s, [&](std::vector<SqlValue>* lits) {
      Translator tr(*this, &current->varTypes, lits);
      return tr.Select(*s.select, nullptr);
    });
    sqlite3_stmt* st = Prepared(cached);
    if (collect) {
      // A SELECT that fails part-way hands back its error, not half its rows.
      results.emplace_back();
      try {
        Run(st, &results.back(), &cached);
      } catch (...) {
        results.pop_back();
        throw;
      }
    } else {
      Run(st, nullptr, &cached);
    }
    return;
  }
  if (s.select->cores.size() > 1) throw Unsupported("Assigning variables from a UNION", s.pos);
  std::vector<std::string> types;
  for (auto& it : first.items) {
    auto t = current->varTypes.find(it.assignVar);
    if (t == current->varTypes.end())
      throw ExecError{137, "Must declare the scalar variable \"@" + it.assignVar + "\"."};
    types.push_back(it.assignOp == "=" ? t->second : std::string());
  }
  const auto& cached = Cached(*this, *current, &s, [&](std::vector<SqlValue>* lits) {
    Translator tr(*this, &current->varTypes, lits);
    return tr.Select(*s.select, nullptr, nullptr, &types);
  });
  sqlite3_stmt* st = Prepared(cached);
  Bind(st, &cached);
  int rc;
  int64_t rows = 0;
  std::vector<SqlValue> last;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (size_t k = 0; k < first.items.size(); ++k) {
      SqlValue v = ColumnValue(st, static_cast<int>(k));
      const auto& it = first.items[k];
      if (it.assignOp != "=") {
        // @v += expr: computed here from the current value.
        SqlValue cur = vars[it.assignVar].value;
        if (cur.kind == SqlValue::Null || v.kind == SqlValue::Null) {
          v = SqlValue{};
        } else if (cur.kind == SqlValue::Text || v.kind == SqlValue::Text) {
          if (it.assignOp == "+=") v.s = ValueText(cur) + ValueText(v), v.kind = SqlValue::Text;
          else throw Unsupported("This compound assignment on texts", s.pos);
        } else {
          double a = cur.kind == SqlValue::Int ? static_cast<double>(cur.i) : cur.d;
          double b = v.kind == SqlValue::Int ? static_cast<double>(v.i) : v.d;
          bool ints = cur.kind == SqlValue::Int && v.kind == SqlValue::Int;
          char op = it.assignOp[0];
          if (ints) {
            int64_t r = op == '+' ? cur.i + v.i : cur.i - v.i;
            v.kind = SqlValue::Int;
            v.i = r;
          } else {
            v.kind = SqlValue::Float;
            v.d = op == '+' ? a + b : a - b;
          }
        }
        v = Coerce(v, current->varTypes.at(it.assignVar));
      }
      vars[it.assignVar].value = v;
    }
  }
  if (rc != SQLITE_DONE) {
    ExecError err = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_reset(st);
    throw err;
  }
  sqlite3_reset(st);
  rowCount = rows;
}

void Engine::Impl::RunSelectInto(const SelectStatement& s) {
  const SelectCore& c = s.select->cores[0];
  ResolvedTable target = Resolve(c.into);
  if (target.system || Lookup(target))
    throw ExecError{2714, "There is already an object named '" + c.into.name + "' in the database."};
  for (size_t k = 0; k < c.items.size(); ++k) {
    const auto& it = c.items[k];
    if (it.alias.empty() && it.expr->kind != ExprKind::Column && it.expr->kind != ExprKind::Star)
      throw ExecError{1038, "An object or column name is missing or empty. For SELECT INTO statements, verify each "
                            "column has a name."};
  }
  Translator tr(*this, &current->varTypes);
  std::vector<SType> types;
  std::string select = tr.Select(*s.select, nullptr, &types);
  sqlite3_stmt* st = Prepare(select);
  int n = sqlite3_column_count(st);
  std::string cols;
  std::set<std::string> seen;
  for (int k = 0; k < n; ++k) {
    std::string name = sqlite3_column_name(st, k);
    if (!seen.insert(ToLower(name)).second)
      throw ExecError{2705, "Column names in each table must be unique. Column name '" + name + "' in table '" +
                                c.into.name + "' is specified more than once."};
    const char* d = sqlite3_column_decltype(st, k);
    std::string type = d ? d : "";
    if (type == "INTEGER") type = "int";
    if (type.empty() && static_cast<size_t>(k) < types.size()) {
      switch (types[static_cast<size_t>(k)]) {
        case SType::Int: type = "int"; break;
        case SType::Float: type = "float"; break;
        case SType::Bit: type = "bit"; break;
        case SType::Text: type = "nvarchar(max)"; break;
        case SType::Date: type = "datetime"; break;
        default: break;
      }
    }
    cols += (k ? ", " : "") + Translator::Quote(name) + (type.empty() ? "" : " " + Translator::TypeName(type));
    if (TypeClass(type) == SType::Text) cols += " COLLATE TSQL_CI";
  }
  std::string head = target.temp ? "CREATE TEMP TABLE " + Translator::Quote(target.name)
                     : target.schema == "main" ? "CREATE TABLE " + Translator::Quote(target.name)
                                               : "CREATE TABLE " + target.sql;
  FlushStatements();
  Exec(head + " (" + cols + ")");
  BumpGeneration();
  sqlite3_stmt* ins = Prepare("INSERT INTO " + target.sql + " " + select);
  Run(ins, nullptr);
}

void Engine::Impl::RunDml(const Stmt& s) {
  const auto& cached = Cached(*this, *current, &s, [&](std::vector<SqlValue>* lits) {
    Translator tr(*this, &current->varTypes, lits);
    switch (s.kind) {
      case StmtKind::Insert: return tr.Insert(static_cast<const InsertStmt&>(s));
      case StmtKind::Update: return tr.Update(static_cast<const UpdateStmt&>(s));
      default: return tr.Delete(static_cast<const DeleteStmt&>(s));
    }
  });
  sqlite3_stmt* st = Prepared(cached);
  Run(st, nullptr, &cached);
  if (s.kind == StmtKind::Insert && rowCount > 0) {
    identity = sqlite3_last_insert_rowid(db);
    identityKnown = true;
  }
}

int64_t Engine::Impl::DrawID(std::string_view table) {
  sqlite3_stmt* st = Prepare(
      "UPDATE Contatori SET Contatore = ifnull(Contatore, 0) + 1 WHERE Tabella = ?1 COLLATE TSQL_CI RETURNING Contatore");
  sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  bool found = false;
  int64_t id = 0;
  while (rc == SQLITE_ROW) {
    if (!found) id = sqlite3_column_int64(st, 0);
    found = true;
    rc = sqlite3_step(st);
  }
  if (rc != SQLITE_DONE) {
    ExecError err = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_reset(st);
    throw err;
  }
  sqlite3_reset(st);
  if (!found)
    throw ExecError{50000, "NewID: table Contatori has no row for table '" + std::string(table) + "'."};
  return id;
}

void Engine::Impl::RunExec(const ExecStmt& s) {
  if (s.dynamic) {
    SqlValue text = Evaluate(*s.args[0]);
    if (text.kind == SqlValue::Null) return;
    db::DbError perr;
    auto pb = ParseCached(*this, ValueText(text), perr);
    if (!pb) throw ExecError{perr.number, perr.description};
    // Its own variables; the session's cursors, temporary tables and transaction.
    auto savedVars = std::move(vars);
    auto savedCurrent = current;
    DeclareVariables(*pb);
    current = pb;
    try {
      RunBlock(pb->batch.statements);
    } catch (...) {
      vars = std::move(savedVars);
      current = savedCurrent;
      throw;
    }
    vars = std::move(savedVars);
    current = savedCurrent;
    return;
  }
  bool self = s.proc.db.empty() || IEquals(s.proc.db, options.databaseName);
  if (!self || !(s.proc.schema.empty() || IEquals(s.proc.schema, "dbo")) || !IEquals(s.proc.name, "NewID"))
    throw ExecError{2812, "Could not find stored procedure '" + s.proc.Display() + "'."};
  if (s.args.size() != 1)
    throw ExecError{201, "Procedure or function 'NewID' expects one parameter, the table name."};
  SqlValue table;
  if (s.args[0]->kind == ExprKind::String) {
    // The usual 'TableName' needs no trip through SQLite.
    table.kind = SqlValue::Text;
    table.s = s.args[0]->text;
  } else {
    table = Evaluate(*s.args[0]);
  }
  if (table.kind == SqlValue::Null) throw ExecError{50000, "NewID: the table name is NULL."};
  int64_t id = DrawID(ValueText(table));
  if (!s.returnVar.empty()) {
    auto it = current->varTypes.find(s.returnVar);
    SqlValue v;
    v.kind = SqlValue::Int;
    v.i = id;
    Assign(s.returnVar, it == current->varTypes.end() ? v : Coerce(v, it->second));
  }
  rowCount = 1;
}

void Engine::Impl::RunCursor(const Stmt& s) {
  if (s.kind == StmtKind::DeclareCursor) {
    auto& d = static_cast<const DeclareCursorStmt&>(s);
    if (cursors.count(d.name)) throw ExecError{16915, "A cursor with the name '" + d.name + "' already exists."};
    Cursor c;
    c.owner = current;
    c.select = d.select.get();
    c.decl = &d;
    c.local = d.local;
    cursors[d.name] = std::move(c);
    return;
  }
  auto& cs = static_cast<const CursorStmt&>(s);
  auto it = cursors.find(cs.name);
  if (it == cursors.end()) throw ExecError{16916, "A cursor with the name '" + cs.name + "' does not exist."};
  Cursor& c = it->second;
  switch (s.kind) {
    case StmtKind::OpenCursor: {
      if (c.open) throw ExecError{16905, "The cursor is already open."};
      auto saved = current;
      current = c.owner;
      const auto& cached = Cached(*this, *c.owner, c.select, [&](std::vector<SqlValue>* lits) {
        Translator tr(*this, &c.owner->varTypes, lits);
        return tr.Select(*c.select, nullptr);
      });
      current = saved;
      sqlite3_stmt* st = Prepared(cached);
      Bind(st, &cached);
      c.rows.clear();
      c.columns = static_cast<size_t>(sqlite3_column_count(st));
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<SqlValue> row;
        for (size_t k = 0; k < c.columns; ++k) row.push_back(ColumnValue(st, static_cast<int>(k)));
        c.rows.push_back(std::move(row));
      }
      if (rc != SQLITE_DONE) {
        ExecError err = ErrorFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_reset(st);
        c.rows.clear();
        throw err;
      }
      sqlite3_reset(st);
      c.open = true;
      c.pos = 0;
      return;
    }
    case StmtKind::CloseCursor:
      if (!c.open) throw ExecError{16917, "Cursor is not open."};
      c.open = false;
      c.rows.clear();
      return;
    case StmtKind::Deallocate: cursors.erase(it); return;
    default: return;
  }
}

void Engine::Impl::RunFetch(const FetchStmt& s) {
  auto it = cursors.find(s.cursor);
  if (it == cursors.end()) throw ExecError{16916, "A cursor with the name '" + s.cursor + "' does not exist."};
  Cursor& c = it->second;
  if (!c.open) throw ExecError{16917, "Cursor is not open."};
  if (s.into.size() != c.columns)
    throw ExecError{16924, "Cursorfetch: The number of variables declared in the INTO list must match that of selected columns."};
  if (c.pos >= c.rows.size()) {
    fetchStatus = -1;
    return;
  }
  const auto& row = c.rows[c.pos++];
  for (size_t k = 0; k < s.into.size(); ++k) {
    auto t = current->varTypes.find(s.into[k]);
    if (t == current->varTypes.end()) throw ExecError{137, "Must declare the scalar variable \"@" + s.into[k] + "\"."};
    Assign(s.into[k], Coerce(row[k], t->second));
  }
  fetchStatus = 0;
}

void Engine::Impl::RunSetOption(const SetOptionStmt& s) {
  std::string v = ToLower(s.value);
  bool on = v == "on";
  if (s.option == "QUOTED_IDENTIFIER") {
    quotedIdentifier = on;
    return;
  }
  if (s.option == "DATEFORMAT") {
    if (!runtime::ParseDateOrder(v)) throw ExecError{1005, "Invalid date format '" + s.value + "' (dmy, mdy or ymd)."};
    dateOrder = v;
    BumpGeneration();
    return;
  }
  if (s.option == "LANGUAGE") {
    if (v == "italiano" || v == "italian" || v == "british" || v == "français" || v == "deutsch")
      dateOrder = "dmy";
    else if (v == "us_english" || v == "english")
      dateOrder = "mdy";
    else
      throw ExecError{2732, "Language '" + s.value + "' is not known to this engine."};
    BumpGeneration();
    return;
  }
  if (s.option == "IDENTITY_INSERT") {
    ResolvedTable t = Resolve(s.table);
    const TableInfo* info = Lookup(t);
    if (!info) throw InvalidObject(s.table.Display());
    if (info->identityCol < 0)
      throw ExecError{8106, "Table '" + s.table.Display() + "' does not have the identity property. Cannot perform SET operation."};
    if (on)
      identityInsert.insert(ToLower(t.name));
    else
      identityInsert.erase(ToLower(t.name));
    BumpGeneration();
    return;
  }
  if (s.option == "ROWCOUNT" && v != "0") throw Unsupported("SET ROWCOUNT other than 0", s.pos);
  if ((s.option == "IMPLICIT_TRANSACTIONS" || s.option == "NOEXEC" || s.option == "FMTONLY" ||
       s.option == "PARSEONLY") && on)
    throw Unsupported("SET " + s.option + " ON", s.pos);
  if ((s.option == "ANSI_NULLS" || s.option == "CONCAT_NULL_YIELDS_NULL") && !on)
    throw Unsupported("SET " + s.option + " OFF", s.pos);
  static const char* kAccepted[] = {"NOCOUNT", "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ARITHABORT",
                                    "CONCAT_NULL_YIELDS_NULL", "NUMERIC_ROUNDABORT", "XACT_ABORT",
                                    "ANSI_NULL_DFLT_ON", "ANSI_NULL_DFLT_OFF", "ANSI_DEFAULTS", "IMPLICIT_TRANSACTIONS",
                                    "LOCK_TIMEOUT", "DEADLOCK_PRIORITY", "TRANSACTION", "TEXTSIZE", "ROWCOUNT",
                                    "DATEFIRST", "NOEXEC", "FMTONLY", "PARSEONLY", "STATISTICS", "SHOWPLAN_TEXT",
                                    "CURSOR_CLOSE_ON_COMMIT", "ARITHIGNORE", "QUERY_GOVERNOR_COST_LIMIT"};
  size_t start = 0;
  while (start <= s.option.size()) {
    size_t comma = s.option.find(',', start);
    std::string one = s.option.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (one == "QUOTED_IDENTIFIER") quotedIdentifier = on;
    bool known = one == "QUOTED_IDENTIFIER";
    for (const char* k : kAccepted) known = known || one == k;
    if (!known) throw ExecError{195, "'" + one + "' is not a recognized SET option."};
    if (one == "XACT_ABORT" && on) throw Unsupported("SET XACT_ABORT ON", s.pos);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void Engine::Impl::RunTran(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::BeginTran:
      if (tranCount == 0) Exec("SAVEPOINT tsql_user");
      ++tranCount;
      return;
    case StmtKind::CommitTran:
      if (tranCount == 0)
        throw ExecError{3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."};
      if (--tranCount == 0) Exec("RELEASE tsql_user");
      return;
    case StmtKind::RollbackTran:
      if (tranCount == 0)
        throw ExecError{3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."};
      FlushStatements();
      Exec("ROLLBACK TO tsql_user");
      Exec("RELEASE tsql_user");
      tranCount = 0;
      BumpGeneration();
      return;
    default: return;
  }
}

namespace {

// A failing statement's error text names the statement and where it stands.
void Locate(ExecError& e, const Stmt& s) {
  if (e.message.find("(statement '") != std::string::npos) return;
  e.message += " (statement '" + s.head + "', line " + std::to_string(s.pos.line) + ", column " +
               std::to_string(s.pos.column) + ")";
}

std::string Format(const std::string& msg, const std::vector<SqlValue>& args) {
  std::string out;
  size_t a = 0;
  for (size_t k = 0; k < msg.size(); ++k) {
    if (msg[k] == '%' && k + 1 < msg.size()) {
      size_t j = k + 1;
      while (j < msg.size() && std::strchr("-+ #0123456789.l", msg[j])) ++j;
      if (j < msg.size() && std::strchr("sdiuxXo", msg[j])) {
        out += a < args.size() ? ValueText(args[a]) : std::string("(null)");
        ++a;
        k = j;
        continue;
      }
      if (msg[k + 1] == '%') {
        out += '%';
        ++k;
        continue;
      }
    }
    out += msg[k];
  }
  return out;
}

}  // namespace

struct BatchErrorSink {
  ExecError first;
  bool failed = false;
};
static thread_local BatchErrorSink* gSink = nullptr;

Flow Engine::Impl::RunBlock(const std::vector<StmtPtr>& body) {
  for (auto& s : body) {
    Flow f = RunStmt(*s);
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Flow Engine::Impl::RunStmt(const Stmt& s) {
  CheckDeadline();
  try {
    switch (s.kind) {
      case StmtKind::Block: return RunBlock(static_cast<const BlockStmt&>(s).body);
      case StmtKind::If: {
        auto& i = static_cast<const IfStmt&>(s);
        if (Condition(*i.cond)) return RunStmt(*i.then);
        if (i.otherwise) return RunStmt(*i.otherwise);
        return Flow::Normal;
      }
      case StmtKind::While: {
        auto& w = static_cast<const WhileStmt&>(s);
        while (Condition(*w.cond)) {
          Flow f = RunStmt(*w.body);
          if (f == Flow::Break) break;
          if (f == Flow::Return) return f;
          CheckDeadline();
        }
        return Flow::Normal;
      }
      case StmtKind::Break: return Flow::Break;
      case StmtKind::Continue: return Flow::Continue;
      case StmtKind::Return: return Flow::Return;
      default: break;
    }
    // DDL runs several SQLite statements; a savepoint makes it all or nothing.
    bool ddl = s.kind == StmtKind::CreateTable || s.kind == StmtKind::CreateView || s.kind == StmtKind::DropTable ||
               s.kind == StmtKind::AlterTable || s.kind == StmtKind::CreateIndex || s.kind == StmtKind::DropIndex ||
               s.kind == StmtKind::Truncate ||
               (s.kind == StmtKind::Select && static_cast<const SelectStatement&>(s).select->cores[0].hasInto);
    if (ddl) Step("SAVEPOINT tsql_ddl");
    try {
      if (faultHook) faultHook(s.head);
      RunData(s);
    } catch (...) {
      if (ddl && !sqlite3_get_autocommit(db)) {
        sqlite3_exec(db, "PRAGMA writable_schema = OFF; PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
        FlushStatements();
        sqlite3_exec(db, "ROLLBACK TO tsql_ddl; RELEASE tsql_ddl", nullptr, nullptr, nullptr);
        BumpGeneration();
      }
      throw;
    }
    if (ddl) Step("RELEASE tsql_ddl");
    lastError = 0;
  } catch (ExecError& e) {
    lastError = e.number;
    Locate(e, s);
    if (e.constraint && gSink) {
      // A constraint violation ends only its statement.
      if (!gSink->failed) gSink->first = e;
      gSink->failed = true;
      return Flow::Normal;
    }
    throw;
  } catch (...) {
    // Anything else fails the statement like an error of its own.
    ExecError e = CaughtError();
    lastError = e.number;
    Locate(e, s);
    throw e;
  }
  return Flow::Normal;
}

void Engine::Impl::RunData(const Stmt& s) {
  {
    switch (s.kind) {
      case StmtKind::Select: RunSelect(static_cast<const SelectStatement&>(s)); break;
      case StmtKind::Insert:
      case StmtKind::Update:
      case StmtKind::Delete: RunDml(s); break;
      case StmtKind::CreateTable: CreateTable(static_cast<const CreateTableStmt&>(s)); break;
      case StmtKind::CreateView: CreateView(static_cast<const CreateViewStmt&>(s)); break;
      case StmtKind::DropTable: DropTable(static_cast<const DropTableStmt&>(s)); break;
      case StmtKind::AlterTable: AlterTable(static_cast<const AlterTableStmt&>(s)); break;
      case StmtKind::CreateIndex: CreateIndex(static_cast<const CreateIndexStmt&>(s)); break;
      case StmtKind::DropIndex: DropIndex(static_cast<const DropIndexStmt&>(s)); break;
      case StmtKind::Truncate: Truncate(static_cast<const TruncateStmt&>(s)); break;
      case StmtKind::Declare:
        // The batch made its variables when it started (DeclareVariables):
        // only an initial value runs here, so a DECLARE met again in a loop
        // keeps the value, as on SQL Server.
        for (auto& v : static_cast<const DeclareStmt&>(s).vars)
          if (v.init) Assign(v.name, Evaluate(*v.init, v.type));
        break;
      case StmtKind::SetVar: {
        auto& sv = static_cast<const SetVarStmt&>(s);
        auto t = current->varTypes.find(sv.var);
        if (t == current->varTypes.end() || !vars.count(sv.var))
          throw ExecError{137, "Must declare the scalar variable \"@" + sv.var + "\"."};
        if (sv.op != "=") throw Unsupported("SET @v " + sv.op + " ...", s.pos);
        Assign(sv.var, Evaluate(*sv.value, t->second));
        break;
      }
      case StmtKind::DeclareCursor:
      case StmtKind::OpenCursor:
      case StmtKind::CloseCursor:
      case StmtKind::Deallocate: RunCursor(s); break;
      case StmtKind::Fetch: RunFetch(static_cast<const FetchStmt&>(s)); break;
      case StmtKind::SetOption: RunSetOption(static_cast<const SetOptionStmt&>(s)); break;
      case StmtKind::Exec: RunExec(static_cast<const ExecStmt&>(s)); break;
      case StmtKind::Print: messages.push_back(ValueText(Evaluate(*static_cast<const PrintStmt&>(s).value))); break;
      case StmtKind::BeginTran:
      case StmtKind::CommitTran:
      case StmtKind::RollbackTran: RunTran(s); break;
      case StmtKind::Raiserror: {
        auto& r = static_cast<const RaiserrorStmt&>(s);
        SqlValue msg = Evaluate(*r.args[0]);
        SqlValue sev = Evaluate(*r.args[1]);
        if (msg.kind != SqlValue::Text) throw Unsupported("RAISERROR with a message number", s.pos);
        std::vector<SqlValue> args;
        for (size_t k = 3; k < r.args.size(); ++k) args.push_back(Evaluate(*r.args[k]));
        std::string text = Format(msg.s, args);
        int64_t severity = sev.kind == SqlValue::Int ? sev.i : 16;
        if (severity >= 11) throw ExecError{50000, text};
        messages.push_back(text);
        break;
      }
      default: throw Unsupported("This statement", s.pos);
    }
  }
}

// ---- batches ------------------------------------------------------------------------

static db::DbError ToDbError(const ExecError& e) { return db::DbError{e.number, e.message, "", 0}; }

static bool IsLiteralToken(Tok t) { return t == Tok::String || t == Tok::NString || t == Tok::Int || t == Tok::Float; }

namespace {

// Takes the literal texts of `text` (their spans in `literals`, in order)
// into a cached batch. False, changing nothing, when a changed value shaped
// the plan (a pinned literal, one the parser consumed itself, or one whose
// guard does not hold for it).
bool TakeValues(Engine::Impl& e, ParsedBatch& pb, std::string_view text, const std::vector<Span>& literals) {
  if (literals.size() != pb.sites.size()) return false;
  // The literals whose text differs, with their new values (sign included).
  auto& fresh = e.scanFresh;
  fresh.clear();
  for (size_t k = 0; k < literals.size(); ++k) {
    ParsedBatch::LiteralSite& site = pb.sites[k];
    const std::string_view raw = text.substr(literals[k].offset, literals[k].length);
    if (site.raw == raw) continue;
    if (!site.node || (!pb.pinned.empty() && pb.pinned.count(site.node))) return false;
    fresh.emplace_back(&site, SpanValue(text, literals[k]));
  }
  if (fresh.empty()) return true;
  for (const auto& [owner, translation] : pb.translations)
    for (const auto& [node, holds] : translation.guards)
      for (const auto& [site, value] : fresh)
        if (site->node == node && !(site->prefix.empty() ? holds(value) : holds(site->prefix + value))) return false;
  for (auto& [site, value] : fresh) site->node->text.assign(site->prefix).append(value);
  for (size_t k = 0; k < literals.size(); ++k) {
    const std::string_view raw = text.substr(literals[k].offset, literals[k].length);
    if (pb.sites[k].raw != raw) pb.sites[k].raw.assign(raw);
  }
  ++pb.valuesVersion;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is the text `pb` last ran with but for the values of its
// literals: the bytes between them equal, each literal of the same kind and
// beginning with the same character (any digit for a digit), so that the
// token before it ends where it did. `literals` receives their spans.
bool SameBesideLiterals(const ParsedBatch& pb, std::string_view text, std::vector<Span>& literals) {
  literals.clear();
  const std::string& old = pb.text;
  size_t oldPos = 0, pos = 0;
  for (const Span& o : pb.literalSpans) {
    const size_t gap = o.offset - oldPos;
    if (text.size() - pos <= gap || std::memcmp(text.data() + pos, old.data() + oldPos, gap) != 0) return false;
    pos += gap;
    const char was = old[o.offset], is = text[pos];
    if (was != is && !(IsDigit(was) && IsDigit(is))) return false;
    Span t;
    if (!ScanOne(text, pos, pb.quotedIdentifier, t) || t.type != o.type) return false;
    // Integers past 18 digits shape the plan (they parse as decimals).
    if (t.type == Tok::Int && (t.length > 18 || o.length > 18) &&
        text.substr(t.offset, t.length) != std::string_view(old).substr(o.offset, o.length))
      return false;
    literals.push_back(t);
    pos += t.length;
    oldPos = o.offset + o.length;
  }
  return text.size() - pos == old.size() - oldPos &&
         std::memcmp(text.data() + pos, old.data() + oldPos, old.size() - oldPos) == 0;
}

// The batch now answers for `text`: kept as the newest of the recent ones.
void Remember(Engine::Impl& e, std::shared_ptr<ParsedBatch>* slot, std::string_view text,
              const std::vector<Span>& literals) {
  ParsedBatch& pb = **slot;
  pb.text.assign(text);
  pb.literalSpans = literals;
  pb.quotedIdentifier = e.quotedIdentifier;
  auto& recent = e.recentBatches;
  auto at = std::find(recent.begin(), recent.end(), slot);
  if (at == recent.end()) {
    if (recent.size() >= kRecentBatches) recent.pop_back();
    recent.insert(recent.begin(), slot);
  } else {
    std::rotate(recent.begin(), at, at + 1);
  }
}

}  // namespace

// Parsed batches are cached by their token stream with literal values left
// out, so a batch differing from a cached one only in its values takes them
// over without parsing or translating again. A literal whose value shaped the
// plan (a pinned one, or one the parser consumed itself, such as a type's
// length) must match; so must long integers, which parse as decimals. The
// batches run last are tried first by comparing bytes, which needs no token
// stream at all: a program sends the same texts with other values.
static std::shared_ptr<ParsedBatch> ParseCached(Engine::Impl& e, std::string_view text, db::DbError& error) {
  std::vector<Span>& literals = e.scanLiterals;
  // Only a batch nobody runs (no enclosing batch, no open cursor) takes new values.
  for (std::shared_ptr<ParsedBatch>* slot : e.recentBatches) {
    ParsedBatch& pb = **slot;
    if (slot->use_count() != 1 || pb.quotedIdentifier != e.quotedIdentifier) continue;
    if (!SameBesideLiterals(pb, text, literals)) continue;
    if (!TakeValues(e, pb, text, literals)) break;
    auto found = *slot;
    Remember(e, slot, text, literals);
    return found;
  }
  // The key comes from a scan that makes no token values.
  std::vector<Span>& spans = e.scanSpans;
  std::string& key = e.scanKey;
  std::unordered_map<std::string, std::shared_ptr<ParsedBatch>>::iterator it = e.batches.end();
  const bool scanned = Scan(text, e.quotedIdentifier, spans);
  if (scanned) {
    key.clear();
    key += e.quotedIdentifier ? '1' : '0';
    literals.clear();
    for (const Span& t : spans) {
      key += static_cast<char>('A' + static_cast<int>(t.type));
      if (!IsLiteralToken(t.type) || (t.type == Tok::Int && t.length > 18)) key.append(text.substr(t.offset, t.length));
      key += '\x1f';
      if (IsLiteralToken(t.type)) literals.push_back(t);
    }
    it = e.batches.find(key);
  }
  if (it != e.batches.end() && it->second.use_count() == 1 && TakeValues(e, *it->second, text, literals)) {
    Remember(e, &it->second, text, literals);
    return it->second;
  }
  std::vector<Token> tokens;
  LexError le;
  if (!Tokenize(text, e.quotedIdentifier, tokens, le)) {
    int number = le.message.rfind("Unclosed", 0) == 0 ? 105 : 102;
    error = db::DbError{number, le.message + " (line " + std::to_string(le.pos.line) + ", column " +
                                    std::to_string(le.pos.column) + ")",
                        "", 0};
    return nullptr;
  }
  auto pb = std::make_shared<ParsedBatch>();
  ParseError pe;
  ParseOptions po;
  po.quotedIdentifier = e.quotedIdentifier;
  std::vector<std::pair<size_t, Expr*>> nodes;
  po.literalNodes = &nodes;
  std::vector<Token> copy = tokens;
  if (!ParseBatchTokens(text, std::move(copy), po, pb->batch, pe)) {
    std::string msg = pe.message;
    if (pe.number != 40000)
      msg += " (line " + std::to_string(pe.pos.line) + ", column " + std::to_string(pe.pos.column) + ")";
    error = db::DbError{pe.number, msg, "", 0};
    return nullptr;
  }
  Declarations declarations(*pb, pe);
  for (auto& s : pb->batch.statements) declarations.Statement(*s);
  if (declarations.Failed()) {
    error = db::DbError{pe.number, pe.message + " (line " + std::to_string(pe.pos.line) + ", column " +
                                       std::to_string(pe.pos.column) + ")",
                        "", 0};
    return nullptr;
  }
  std::unordered_map<size_t, Expr*> byOffset(nodes.begin(), nodes.end());
  for (const Token& t : tokens) {
    if (!IsLiteralToken(t.type)) continue;
    ParsedBatch::LiteralSite site;
    site.raw.assign(text.substr(t.offset, t.length));
    auto n = byOffset.find(t.offset);
    // A folded sign ("-5") stays in front of the new digits.
    if (n != byOffset.end() && n->second->text.size() >= t.value.size() &&
        n->second->text.compare(n->second->text.size() - t.value.size(), t.value.size(), t.value) == 0) {
      site.node = n->second;
      site.prefix = n->second->text.substr(0, n->second->text.size() - t.value.size());
    }
    pb->sites.push_back(std::move(site));
  }
  if (it != e.batches.end()) {
    it->second = pb;  // the same shape with other pinned values replaces it
    if (scanned) Remember(e, &it->second, text, literals);
    return pb;
  }
  if (e.batches.size() >= kBatchCacheSize) {
    auto old = e.batches.find(e.batchOrder.front());
    if (old != e.batches.end()) {
      auto& recent = e.recentBatches;
      recent.erase(std::remove(recent.begin(), recent.end(), &old->second), recent.end());
      e.batches.erase(old);
    }
    e.batchOrder.pop_front();
  }
  if (!scanned) return pb;  // (a text of 4 GB) not kept
  auto placed = e.batches.emplace(key, pb).first;
  e.batchOrder.push_back(key);
  Remember(e, &placed->second, text, literals);
  return pb;
}

bool Engine::Run(std::string_view text, db::DbError& error, bool collect) {
  Impl& e = *impl_;
  error = db::DbError{};
  auto pb = ParseCached(e, text, error);
  if (!pb) return false;

  e.deadlineSet = e.timeoutSeconds > 0;
  if (e.deadlineSet) e.deadline = CoarseMillis() + int64_t{1000} * e.timeoutSeconds;
  e.DeclareVariables(*pb);
  e.current = pb;
  e.collect = collect;
  e.results.clear();
  BatchErrorSink sink;
  gSink = &sink;
  bool ok = true;
  try {
    // Other databases are attached before the batch's transaction opens.
    for (auto& d : pb->batch.databases)
      if (!IEquals(d, e.options.databaseName) && !IEquals(d, "tempdb")) e.Attach(d);
    if (sqlite3_get_autocommit(e.db)) e.Step(pb->writes ? "BEGIN IMMEDIATE" : "BEGIN");
    e.RunBlock(pb->batch.statements);
  } catch (const ExecError& x) {
    ok = false;
    error = ToDbError(x);
  } catch (...) {
    // Whatever it was, the batch ends here as after any other error.
    ok = false;
    error = ToDbError(CaughtError());
  }
  gSink = nullptr;
  if (!ok) e.ResetStatements();
  if (ok && sink.failed) {
    ok = false;
    error = ToDbError(sink.first);
  }
  // A transaction SQLite ended by itself (I/O error, full disk) ends the user's too.
  if (sqlite3_get_autocommit(e.db)) e.tranCount = 0;
  if (e.tranCount == 0 && !sqlite3_get_autocommit(e.db)) {
    // Statements that ran before a failure stay, as they do under autocommit.
    try {
      e.Step("COMMIT");
    } catch (...) {
      ExecError x = CaughtError();
      sqlite3_exec(e.db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (ok) error = ToDbError(x);
      ok = false;
    }
  }
  // LOCAL cursors end with their batch; global ones stay until DEALLOCATE.
  for (auto it = e.cursors.begin(); it != e.cursors.end();) {
    if (it->second.local)
      it = e.cursors.erase(it);
    else
      ++it;
  }
  e.deadlineSet = false;
  e.current.reset();
  return ok;
}

bool Engine::Execute(std::string_view text, db::DbError& error, std::unique_ptr<db::DbRecordset>* result) {
  if (result) result->reset();
  bool ok = Run(text, error, result != nullptr);
  if (result && ok) {
    if (!impl_->results.empty()) {
      ResultRows& last = impl_->results.back();
      *result = std::make_unique<db::DbRecordset>(std::move(last.columns), std::move(last.rows));
    } else {
      *result = std::make_unique<db::DbRecordset>();
    }
  }
  impl_->results.clear();
  return ok;
}

bool Engine::ExecuteAll(std::string_view text, db::DbError& error, std::vector<db::DbRecordset>& sets) {
  sets.clear();
  bool ok = Run(text, error, true);
  // Sets produced before a failure reached the client, as they would from a server.
  for (auto& r : impl_->results) sets.emplace_back(std::move(r.columns), std::move(r.rows));
  impl_->results.clear();
  return ok;
}

bool Engine::Translate(std::string_view text, std::string& sql, db::DbError& error) {
  Impl& e = *impl_;
  auto pb = ParseCached(e, text, error);
  if (!pb) return false;
  if (pb->batch.statements.empty()) {
    error = db::DbError{102, "Empty batch", "", 0};
    return false;
  }
  // The first data statement, looking inside IF and BEGIN ... END.
  std::vector<const Stmt*> todo;
  for (auto it = pb->batch.statements.rbegin(); it != pb->batch.statements.rend(); ++it) todo.push_back(it->get());
  const Stmt* found = nullptr;
  while (!todo.empty() && !found) {
    const Stmt* s = todo.back();
    todo.pop_back();
    switch (s->kind) {
      case StmtKind::Select:
      case StmtKind::Insert:
      case StmtKind::Update:
      case StmtKind::Delete: found = s; break;
      case StmtKind::If: {
        auto* i = static_cast<const IfStmt*>(s);
        if (i->otherwise) todo.push_back(i->otherwise.get());
        todo.push_back(i->then.get());
        break;
      }
      case StmtKind::Block: {
        auto& body = static_cast<const BlockStmt*>(s)->body;
        for (auto it = body.rbegin(); it != body.rend(); ++it) todo.push_back(it->get());
        break;
      }
      default: break;
    }
  }
  if (!found) {
    error = db::DbError{40000, "The batch holds no SELECT, INSERT, UPDATE or DELETE", "", 0};
    return false;
  }
  try {
    Translator tr(e, &pb->varTypes);
    switch (found->kind) {
      case StmtKind::Select: sql = tr.Select(*static_cast<const SelectStatement*>(found)->select, nullptr); break;
      case StmtKind::Insert: sql = tr.Insert(*static_cast<const InsertStmt*>(found)); break;
      case StmtKind::Update: sql = tr.Update(*static_cast<const UpdateStmt*>(found)); break;
      default: sql = tr.Delete(*static_cast<const DeleteStmt*>(found)); break;
    }
  } catch (const ExecError& x) {
    error = ToDbError(x);
    return false;
  }
  return true;
}

// ---- NewID and the row writer ---------------------------------------------------------------

bool Engine::NewID(std::string_view table, int64_t& id, db::DbError& error) {
  Impl& e = *impl_;
  error = db::DbError{};
  bool own = sqlite3_get_autocommit(e.db) != 0;
  try {
    if (own) e.Exec("BEGIN IMMEDIATE");
    id = e.DrawID(table);
    if (own) e.Exec("COMMIT");
    return true;
  } catch (...) {
    ExecError x = CaughtError();
    e.ResetStatements();
    if (own && !sqlite3_get_autocommit(e.db)) sqlite3_exec(e.db, "ROLLBACK", nullptr, nullptr, nullptr);
    error = ToDbError(x);
    return false;
  }
}

namespace {

// The statement of one row write: INSERT of the key and the columns, or
// UPDATE of the columns by key, every value coerced to its column's type.
Engine::Impl::RowWriteShape MakeRowWriteShape(Engine::Impl& e, const db::RowWrite& row, int mode) {
  ObjectName n;
  n.name = row.table;
  size_t dot = row.table.rfind('.');
  if (dot != std::string::npos) {
    n.name = row.table.substr(dot + 1);
    n.schema = row.table.substr(0, dot);
  }
  ResolvedTable t = e.Resolve(n);
  const TableInfo* info = t.system ? nullptr : e.Lookup(t);
  if (!info) throw InvalidObject(row.table);
  // A table without a key column (settings rows, code lists) takes a plain
  // insert of the given fields; it has nothing to update by.
  const bool keyless = row.keyColumn.empty();
  if (keyless && mode != 0)
    throw ExecError{3001, "Row writer update of " + row.table + " names no key column"};
  const ColInfo* key = keyless ? nullptr : info->Find(row.keyColumn);
  if (!keyless && !key) throw InvalidColumn(row.keyColumn);
  std::vector<const ColInfo*> cols;
  for (auto& [name, value] : row.fields) {
    const ColInfo* c = info->Find(name);
    if (!c) throw InvalidColumn(name);
    cols.push_back(c);
  }
  auto coerce = [&](const ColInfo* c, int k) {
    std::string s = "tsql_coerce(?" + std::to_string(k) + ", " + Translator::Literal(c->type);
    if (TypeClass(c->type) == SType::Date) s += ", " + Translator::Literal(e.dateOrder);
    return s + ")";
  };
  auto asIs = [](const ColInfo*, int k) { return "?" + std::to_string(k); };
  Engine::Impl::RowWriteShape shape;
  shape.generation = e.generation;
  shape.dateOrder = e.dateOrder;
  shape.rowTable = row.table;
  shape.rowKey = row.keyColumn;
  shape.mode = mode;
  for (auto& [name, value] : row.fields) shape.fieldNames.push_back(name);
  for (const ColInfo* c : cols) shape.types.push_back(runtime::ParseType(c->type));
  shape.table = t.name;
  shape.key = keyless ? std::string() : key->name;
  if (mode == 0 && keyless && cols.empty())
    throw ExecError{3001, "Row writer insert into " + row.table + " names no column"};
  if (mode == 1 && cols.empty()) throw ExecError{3001, "Row writer update of " + row.table + " names no column"};
  auto make = [&](auto value) {
    if (mode == 0) {
      std::string names = keyless ? "" : Translator::Quote(key->name);
      std::string values = keyless ? "" : "?1";
      for (size_t k = 0; k < cols.size(); ++k) {
        names += (names.empty() ? "" : ", ") + Translator::Quote(cols[k]->name);
        values += (values.empty() ? "" : ", ") + value(cols[k], static_cast<int>(k + 2));
      }
      return "INSERT INTO " + t.sql + " (" + names + ") VALUES (" + values + ")";
    }
    std::string sql = "UPDATE " + t.sql + " SET ";
    for (size_t k = 0; k < cols.size(); ++k)
      sql += (k ? ", " : "") + Translator::Quote(cols[k]->name) + " = " + value(cols[k], static_cast<int>(k + 2));
    return sql + " WHERE " + Translator::Quote(key->name) + " = ?1";
  };
  shape.sql = make(coerce);
  shape.directSql = make(asIs);
  return shape;
}

bool SameShape(const Engine::Impl::RowWriteShape& s, const db::RowWrite& row, int mode) {
  if (s.mode != mode || s.rowTable != row.table || s.rowKey != row.keyColumn ||
      s.fieldNames.size() != row.fields.size())
    return false;
  for (size_t k = 0; k < row.fields.size(); ++k)
    if (s.fieldNames[k] != row.fields[k].first) return false;
  return true;
}

// Whether binding `v` as it stands stores exactly what tsql_coerce(v, type)
// would: the value already is of the column's type and fits it. Anything
// else goes through the coercion (and its errors).
bool StoresAsIs(const db::Value& v, const std::optional<runtime::SqlType>& type) {
  using K = runtime::SqlType;
  if (!type) return false;  // tsql_coerce refuses a type it cannot read, even for NULL
  const K& t = *type;
  switch (v.Type()) {
    case db::ValueType::Null: return true;
    case db::ValueType::Integer: {
      const int64_t i = v.AsLong();
      switch (t.kind) {
        case K::Int: return i >= INT32_MIN && i <= INT32_MAX;
        case K::BigInt: return true;
        case K::SmallInt: return i >= -32768 && i <= 32767;
        case K::TinyInt: return i >= 0 && i <= 255;
        case K::Bit: return i == 0 || i == 1;
        case K::Float: return true;  // bound as the double the coercion makes
        default: return false;
      }
    }
    case db::ValueType::Bit: return t.IsInteger() || t.kind == K::Bit;
    case db::ValueType::Float: return t.kind == K::Float;
    case db::ValueType::Text:
    case db::ValueType::Decimal: {
      // Bytes within the limit are characters within it, however counted.
      const int limit = t.LengthLimit(false);
      return t.IsText() && (limit < 0 || v.View().size() <= static_cast<size_t>(limit));
    }
    case db::ValueType::Date: {
      if (t.kind != K::DateTime) return false;
      const db::DateTime d = v.AsDate();
      return d.IsValid() && d.year >= 1753;
    }
  }
  return false;
}

}  // namespace

bool Engine::WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error) {
  Impl& e = *impl_;
  error = db::DbError{};
  if (mode != 0 && mode != 1) {
    error = db::DbError{3001, "Row writer mode must be 0 (insert) or 1 (update)", "", 0};
    return false;
  }
  bool own = sqlite3_get_autocommit(e.db) != 0;
  // As the coercion receives it: numbers as numbers, the rest as text. Every
  // parameter is bound on every run; the row's texts outlive the statement's
  // run, so they are not copied.
  auto bindValue = [&](sqlite3_stmt* st, int k, const db::Value& v) {
    switch (v.Type()) {
      case db::ValueType::Null: sqlite3_bind_null(st, k); break;
      case db::ValueType::Integer: sqlite3_bind_int64(st, k, v.AsLong()); break;
      case db::ValueType::Float: sqlite3_bind_double(st, k, v.AsDouble()); break;
      case db::ValueType::Bit: sqlite3_bind_int(st, k, v.AsBool() ? 1 : 0); break;
      case db::ValueType::Text:
      case db::ValueType::Decimal: {
        std::string_view t = v.View();
        sqlite3_bind_text(st, k, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        break;
      }
      case db::ValueType::Date: {
        const std::string t = v.AsDate().ToCanonical();
        sqlite3_bind_text(st, k, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
    }
  };
  try {
    // A copy writes the same shape of row thousands of times: the statement
    // is made once per table, mode and column list. Names with a database
    // part are resolved every time (resolving attaches that database).
    const bool cacheable = row.table.find('.') == std::string::npos;
    auto valid = [&](const Impl::RowWriteShape& s) {
      return s.generation == e.generation && s.dateOrder == e.dateOrder;
    };
    Impl::RowWriteShape* shape = nullptr;
    if (cacheable && e.lastRowWrite && SameShape(*e.lastRowWrite, row, mode) && valid(*e.lastRowWrite))
      shape = e.lastRowWrite;
    std::string shapeKey;
    if (!shape && cacheable) {
      shapeKey.reserve(64);
      shapeKey.append(row.table).push_back('\x1f');
      shapeKey.push_back(mode ? '1' : '0');
      shapeKey.append(row.keyColumn);
      for (auto& [name, value] : row.fields) shapeKey.append("\x1f").append(name);
      auto it = e.rowWrites.find(shapeKey);
      if (it != e.rowWrites.end() && valid(it->second)) shape = &it->second;
    }
    if (!shape) {
      Impl::RowWriteShape made = MakeRowWriteShape(e, row, mode);
      if (!cacheable) {
        static thread_local Impl::RowWriteShape once;
        once = std::move(made);
        shape = &once;
      } else {
        if (e.rowWrites.size() > 256) {
          e.rowWrites.clear();
          e.lastRowWrite = nullptr;
        }
        shape = &(e.rowWrites[shapeKey] = std::move(made));
      }
    }
    if (cacheable) e.lastRowWrite = shape;
    bool asIs = true;
    for (size_t k = 0; k < row.fields.size() && asIs; ++k) asIs = StoresAsIs(row.fields[k].second, shape->types[k]);
    if (own) e.Step("BEGIN IMMEDIATE");
    int64_t keyValue = row.keyValue.IsNull() ? 0 : row.keyValue.AsLong();
    if (mode == 0 && keyValue == 0 && !shape->key.empty()) keyValue = e.DrawID(shape->table);
    sqlite3_stmt* st = asIs ? e.Prepared(shape->direct, shape->directSql) : e.Prepared(shape->stmt, shape->sql);
    sqlite3_bind_int64(st, 1, keyValue);
    for (size_t k = 0; k < row.fields.size(); ++k) {
      const db::Value& v = row.fields[k].second;
      const int at = static_cast<int>(k + 2);
      if (asIs && v.Type() == db::ValueType::Integer && shape->types[k]->kind == runtime::SqlType::Float)
        sqlite3_bind_double(st, at, static_cast<double>(v.AsLong()));
      else
        bindValue(st, at, v);
    }
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
      ExecError x = e.ErrorFromSqlite(sqlite3_extended_errcode(e.db), sqlite3_errmsg(e.db));
      sqlite3_reset(st);
      throw x;
    }
    sqlite3_reset(st);
    if (mode == 1 && sqlite3_changes(e.db) == 0)
      throw ExecError{db::err::kNoCurrentRecord, "No row of " + row.table + " has " + shape->key + " = " + std::to_string(keyValue)};
    if (own) e.Step("COMMIT");
    newId = keyValue;
    return true;
  } catch (...) {
    ExecError x = CaughtError();
    e.ResetStatements();
    if (own && !sqlite3_get_autocommit(e.db)) sqlite3_exec(e.db, "ROLLBACK", nullptr, nullptr, nullptr);
    error = ToDbError(x);
    return false;
  }
}

}  // namespace tsql
