// Names, the column catalogue, the system views and the DDL statements.
//
// SQLite keeps no names for most constraints, so the engine keeps its own
// catalogue of named constraints (table tsql_constraints in each database);
// sysobjects shows tables, views and those constraints. Constraint changes
// that do not touch the stored rows (FOREIGN KEY, CHECK, DEFAULT) rewrite the
// table's schema text in place, as SQLite documents for such changes; the
// others (PRIMARY KEY, UNIQUE, a column's type) rebuild the table.
#include <sys/stat.h>

#include <cctype>

#include "EngineImpl.h"

namespace tsql {

namespace {

bool IsDbo(const std::string& schema) { return schema.empty() || IEquals(schema, "dbo"); }

bool IsPlainName(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* kUserObjects =
    "type IN ('table', 'view') AND name NOT LIKE 'sqlite!_%' ESCAPE '!' AND name NOT LIKE 'tsql!_%' ESCAPE '!'";

}  // namespace

// ---- names -------------------------------------------------------------------

ResolvedTable Engine::Impl::Resolve(const ObjectName& n) {
  ResolvedTable r;
  r.name = n.name;
  bool self = n.db.empty() || IEquals(n.db, options.databaseName) || (IEquals(n.db, "tempdb") && n.IsTemp());
  if (!self) {
    if (!IsDbo(n.schema)) throw InvalidObject(n.Display());
    Attach(n.db);
    r.schema = n.db;
    r.sql = Translator::Quote(n.db) + "." + Translator::Quote(n.name);
    return r;
  }
  if (IEquals(n.schema, "INFORMATION_SCHEMA")) {
    if (IEquals(n.name, "COLUMNS"))
      r.name = "tsql_is_columns";
    else if (IEquals(n.name, "TABLES"))
      r.name = "tsql_is_tables";
    else
      throw InvalidObject(n.Display());
    r.schema = "temp";
    r.system = true;
    r.sql = Translator::Quote(r.name);
    return r;
  }
  bool sys = IEquals(n.schema, "sys");
  if (!IsDbo(n.schema) && !sys) throw InvalidObject(n.Display());
  if (IEquals(n.name, "sysobjects") || IEquals(n.name, "syscolumns")) {
    r.schema = "temp";
    r.system = true;
    r.sql = Translator::Quote(ToLower(n.name));
    return r;
  }
  if (sys) throw InvalidObject(n.Display());
  if (n.IsTemp()) {
    r.temp = true;
    r.schema = "temp";
    r.sql = "temp." + Translator::Quote(n.name);
    return r;
  }
  r.schema = "main";
  r.sql = Translator::Quote(n.name);
  return r;
}

void Engine::Impl::Attach(const std::string& database) {
  std::string key = ToLower(database);
  if (attached.count(key)) return;
  if (IEquals(database, "main") || IEquals(database, "temp") || !IsPlainName(database))
    throw ExecError{911, "Database '" + database + "' is not a plain database name: refused."};
  std::string path = folder + "/" + database + ".db";
  if (!FileExists(path))
    throw ExecError{911, "Database '" + database + "' does not exist. Make sure that the name is entered correctly."};
  if (!sqlite3_get_autocommit(db))
    throw ExecError{911, "Database '" + database + "' cannot be reached for the first time inside an open transaction."};
  sqlite3_stmt* st = nullptr;
  std::string sql = "ATTACH DATABASE ?1 AS " + Translator::Quote(database);
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw ExecError{911, "Database '" + database + "' could not be opened: " + sqlite3_errmsg(db)};
  attached.insert(key);
  FlushStatements();
}

void Engine::Impl::EnsureCatalogue(const std::string& schema) {
  Exec("CREATE TABLE IF NOT EXISTS " + Translator::Quote(schema) +
       ".tsql_constraints (name TEXT NOT NULL COLLATE TSQL_CI, tbl TEXT NOT NULL COLLATE TSQL_CI, xtype TEXT NOT NULL)");
}

void Engine::Impl::CreateSystemViews() {
  std::string me = Translator::Literal(options.databaseName);
  Exec(std::string("CREATE TEMP VIEW IF NOT EXISTS sysobjects AS "
                   "SELECT name COLLATE TSQL_CI AS name, rowid AS id, "
                   "CASE type WHEN 'view' THEN 'V' ELSE 'U' END AS xtype, "
                   "CASE type WHEN 'view' THEN 'V' ELSE 'U' END AS type, 0 AS parent_obj, 1 AS uid "
                   "FROM main.sqlite_master WHERE ") +
       kUserObjects +
       " UNION ALL SELECT c.name COLLATE TSQL_CI, 1000000 + c.rowid, c.xtype, c.xtype, "
       "ifnull((SELECT m.rowid FROM main.sqlite_master m WHERE m.type = 'table' AND m.name = c.tbl), 0), 1 "
       "FROM main.tsql_constraints c "
       "UNION ALL SELECT 'NewID', 2000000, 'P', 'P', 0, 1");
  Exec("CREATE TEMP VIEW IF NOT EXISTS syscolumns AS "
       "SELECT p.name COLLATE TSQL_CI AS name, m.rowid AS id, p.cid + 1 AS colid "
       "FROM main.sqlite_master m JOIN pragma_table_info(m.name, 'main') p "
       "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!' AND m.name NOT LIKE 'tsql!_%' ESCAPE '!'");
  Exec("CREATE TEMP VIEW IF NOT EXISTS tsql_is_columns AS SELECT " + me +
       " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, m.name COLLATE TSQL_CI AS TABLE_NAME, "
       "p.name COLLATE TSQL_CI AS COLUMN_NAME, p.cid + 1 AS ORDINAL_POSITION, p.dflt_value AS COLUMN_DEFAULT, "
       "CASE WHEN p.\"notnull\" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE, "
       "lower(CASE WHEN instr(p.type, '(') > 0 THEN substr(p.type, 1, instr(p.type, '(') - 1) ELSE p.type END) "
       "COLLATE TSQL_CI AS DATA_TYPE "
       "FROM main.sqlite_master m JOIN pragma_table_info(m.name, 'main') p "
       "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!' AND m.name NOT LIKE 'tsql!_%' ESCAPE '!'");
  Exec("CREATE TEMP VIEW IF NOT EXISTS tsql_is_tables AS SELECT " + me +
       " AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, name COLLATE TSQL_CI AS TABLE_NAME, "
       "CASE type WHEN 'view' THEN 'VIEW' ELSE 'BASE TABLE' END AS TABLE_TYPE FROM main.sqlite_master WHERE " +
       std::string(kUserObjects));
}

const TableInfo* Engine::Impl::Lookup(const ResolvedTable& t) {
  std::string key = ToLower(t.schema + "." + t.name);
  auto it = tables.find(key);
  if (it != tables.end()) return it->second.get();
  auto info = std::make_unique<TableInfo>();
  info->name = t.name;
  info->schema = t.schema;
  sqlite3_stmt* st = Prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, ?2)");
  sqlite3_bind_text(st, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, t.schema.c_str(), -1, SQLITE_TRANSIENT);
  int pkCount = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ColInfo c;
    c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const unsigned char* type = sqlite3_column_text(st, 1);
    c.type = type ? reinterpret_cast<const char*>(type) : "";
    c.stype = TypeClass(c.type);
    if (c.type == "INTEGER") c.stype = SType::Int;
    c.notNull = sqlite3_column_int(st, 2) != 0;
    c.pk = sqlite3_column_int(st, 3);
    if (c.pk) ++pkCount;
    info->cols.push_back(std::move(c));
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (info->cols.empty()) return nullptr;
  // IDENTITY columns are stored as INTEGER PRIMARY KEY AUTOINCREMENT.
  if (pkCount == 1) {
    sqlite3_stmt* q = Prepare("SELECT sql FROM " + Translator::Quote(t.schema) +
                              ".sqlite_master WHERE type = 'table' AND name = ?1");
    sqlite3_bind_text(q, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_text(q, 0)) {
      std::string sql = ToLower(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
      if (sql.find("autoincrement") != std::string::npos) {
        for (size_t k = 0; k < info->cols.size(); ++k)
          if (info->cols[k].pk && IEquals(info->cols[k].type, "INTEGER")) {
            info->cols[k].identity = true;
            info->identityCol = static_cast<int>(k);
          }
      }
    }
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
  }
  const TableInfo* out = info.get();
  tables[key] = std::move(info);
  return out;
}

// ---- rendering a table definition ------------------------------------------------

namespace {

std::string Q(std::string_view s) { return Translator::Quote(s); }

std::string QList(const std::vector<std::string>& cols) {
  std::string s = "(";
  for (size_t k = 0; k < cols.size(); ++k) s += (k ? ", " : "") + Q(cols[k]);
  return s + ")";
}

std::string Named(const std::string& name) { return name.empty() ? std::string() : "CONSTRAINT " + Q(name) + " "; }

}  // namespace

// Renders a column; T-SQL expressions (DEFAULT, CHECK) go through `tr`.
static std::string RenderColumn(const ColumnDef& c, Translator& tr, const Scope& scope) {
  std::string type = c.identity ? std::string("INTEGER") : Translator::TypeName(c.type);
  std::string out = Q(c.name) + " " + type;
  if (!c.identity) {
    std::string collate;
    if (!c.collate.empty()) {
      std::string l = ToLower(c.collate);
      collate = (l.find("_cs") != std::string::npos || l.find("bin") != std::string::npos || l == "binary")
                    ? "BINARY"
                    : "TSQL_CI";
    } else if (TypeClass(c.type) == SType::Text) {
      collate = "TSQL_CI";
    }
    if (!collate.empty()) out += " COLLATE " + collate;
  }
  if (c.notNull) out += " NOT NULL";
  if (c.primaryKey) out += " " + Named(c.pkName) + "PRIMARY KEY" + (c.identity ? " AUTOINCREMENT" : "");
  if (c.unique) out += " " + Named(c.uniqueName) + "UNIQUE";
  if (!c.defaultSql.empty()) {
    out += " " + Named(c.defaultName) + "DEFAULT " + c.defaultSql;
  } else if (c.defaultExpr) {
    TExpr v = tr.Expression(*c.defaultExpr, scope);
    out += " " + Named(c.defaultName) + "DEFAULT (" + tr.Coerce(v, c.type) + ")";
  }
  if (!c.checkSql.empty())
    out += " " + Named(c.checkName) + "CHECK " + c.checkSql;
  else if (c.check)
    out += " " + Named(c.checkName) + "CHECK (" + tr.Condition(*c.check, scope) + ")";
  if (!c.refTable.name.empty()) {
    out += " " + Named(c.fkName) + "REFERENCES " + Q(c.refTable.name);
    if (!c.refColumns.empty()) out += " " + QList(c.refColumns);
    if (!c.fkActions.empty()) out += " " + c.fkActions;
  }
  return out;
}

static std::string RenderConstraint(const TableConstraint& k, Translator& tr, const Scope& scope) {
  std::string out = Named(k.name);
  switch (k.kind) {
    case TableConstraint::PrimaryKey: return out + "PRIMARY KEY " + QList(k.columns);
    case TableConstraint::Unique: return out + "UNIQUE " + QList(k.columns);
    case TableConstraint::ForeignKey:
      out += "FOREIGN KEY " + QList(k.columns) + " REFERENCES " + Q(k.refTable.name);
      if (!k.refColumns.empty()) out += " " + QList(k.refColumns);
      if (!k.fkActions.empty()) out += " " + k.fkActions;
      return out;
    case TableConstraint::Check:
      if (!k.checkSql.empty()) return out + "CHECK " + k.checkSql;
      return out + "CHECK (" + tr.Condition(*k.check, scope) + ")";
    case TableConstraint::Default: break;
  }
  return out;
}

static std::string RenderTable(const std::string& createHead, const CreateTableStmt& s, Translator& tr,
                               const Scope& scope) {
  std::string out = createHead + " (";
  bool first = true;
  for (auto& c : s.columns) {
    out += (first ? "" : ", ") + RenderColumn(c, tr, scope);
    first = false;
  }
  for (auto& k : s.constraints) {
    if (k.kind == TableConstraint::Default) continue;
    out += ", " + RenderConstraint(k, tr, scope);
  }
  return out + ")";
}

// Table info built from a definition, so CHECK and DEFAULT see the columns' types.
static TableInfo InfoFromDef(const std::string& name, const CreateTableStmt& s) {
  TableInfo info;
  info.name = name;
  for (auto& c : s.columns) {
    ColInfo ci;
    ci.name = c.name;
    ci.type = c.type;
    ci.stype = TypeClass(c.type);
    info.cols.push_back(ci);
  }
  return info;
}

namespace {

const char* XType(TableConstraint::Kind k) {
  switch (k) {
    case TableConstraint::PrimaryKey: return "PK";
    case TableConstraint::Unique: return "UQ";
    case TableConstraint::ForeignKey: return "F";
    case TableConstraint::Check: return "C";
    case TableConstraint::Default: return "D";
  }
  return "C";
}

struct NamedConstraint {
  std::string name, xtype;
};

std::vector<NamedConstraint> NamesOf(const CreateTableStmt& s) {
  std::vector<NamedConstraint> out;
  for (auto& c : s.columns) {
    if (!c.pkName.empty()) out.push_back({c.pkName, "PK"});
    if (!c.uniqueName.empty()) out.push_back({c.uniqueName, "UQ"});
    if (!c.defaultName.empty()) out.push_back({c.defaultName, "D"});
    if (!c.checkName.empty()) out.push_back({c.checkName, "C"});
    if (!c.fkName.empty()) out.push_back({c.fkName, "F"});
  }
  for (auto& k : s.constraints)
    if (!k.name.empty()) out.push_back({k.name, XType(k.kind)});
  return out;
}

}  // namespace

// Runs `sql` with text parameters (not cached: DDL helpers).
static void ExecWith(Engine::Impl& e, const std::string& sql, const std::vector<std::string>& params) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(e.db, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    ExecError err = e.ErrorFromSqlite(rc, sqlite3_errmsg(e.db));
    sqlite3_finalize(st);
    throw err;
  }
  for (size_t k = 0; k < params.size(); ++k)
    sqlite3_bind_text(st, static_cast<int>(k + 1), params[k].c_str(), -1, SQLITE_TRANSIENT);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    ExecError err = e.ErrorFromSqlite(sqlite3_extended_errcode(e.db), sqlite3_errmsg(e.db));
    sqlite3_finalize(st);
    throw err;
  }
  sqlite3_finalize(st);
}

static std::string QueryText(Engine::Impl& e, const std::string& sql, const std::vector<std::string>& params,
                             bool* found = nullptr) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(e.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ExecError err = e.ErrorFromSqlite(sqlite3_errcode(e.db), sqlite3_errmsg(e.db));
    sqlite3_finalize(st);
    throw err;
  }
  for (size_t k = 0; k < params.size(); ++k)
    sqlite3_bind_text(st, static_cast<int>(k + 1), params[k].c_str(), -1, SQLITE_TRANSIENT);
  std::string out;
  bool any = false;
  if (sqlite3_step(st) == SQLITE_ROW) {
    any = true;
    const unsigned char* t = sqlite3_column_text(st, 0);
    if (t) out = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(st);
  if (found) *found = any;
  return out;
}

static bool ObjectExists(Engine::Impl& e, const std::string& name) {
  bool found = false;
  QueryText(e, "SELECT name FROM sysobjects WHERE name = ?1 COLLATE TSQL_CI", {name}, &found);
  return found;
}

// The table (other than itself) whose FOREIGN KEY references `t`, or "".
static std::string ReferencedBy(Engine::Impl& e, const ResolvedTable& t) {
  std::string s = Q(t.schema);
  return QueryText(e,
                   "SELECT m.name FROM " + s + ".sqlite_master m JOIN pragma_foreign_key_list(m.name, " +
                       Translator::Literal(t.schema) +
                       ") f WHERE m.type = 'table' AND f.\"table\" = ?1 COLLATE NOCASE AND m.name <> ?1 COLLATE NOCASE",
                   {t.name});
}

// ---- CREATE / DROP TABLE ----------------------------------------------------------

void Engine::Impl::CreateTable(const CreateTableStmt& in) {
  ResolvedTable t = Resolve(in.table);
  if (t.system) throw ExecError{2714, "There is already an object named '" + in.table.name + "' in the database."};
  if (Lookup(t)) throw ExecError{2714, "There is already an object named '" + in.table.name + "' in the database."};
  // A working copy: IDENTITY primary keys become SQLite's INTEGER PRIMARY KEY.
  CreateTableStmt s;
  s.table = in.table;
  for (auto& c : in.columns) {
    ColumnDef d;
    d.name = c.name;
    d.type = c.type;
    if (!runtime::ParseType(c.type))
      throw ExecError{2715, "Column, parameter, or variable #" + std::to_string(&c - &in.columns[0] + 1) +
                                ": Cannot find data type " + c.type + "."};
    d.collate = c.collate;
    d.notNull = c.notNull || c.primaryKey;
    d.identity = c.identity;
    d.identitySeed = c.identitySeed;
    d.identityStep = c.identityStep;
    d.primaryKey = c.primaryKey;
    d.unique = c.unique;
    d.pkName = c.pkName;
    d.uniqueName = c.uniqueName;
    d.defaultName = c.defaultName;
    d.checkName = c.checkName;
    d.fkName = c.fkName;
    d.refTable = c.refTable;
    d.refColumns = c.refColumns;
    d.fkActions = c.fkActions;
    d.pos = c.pos;
    s.columns.push_back(std::move(d));
  }
  std::vector<const TableConstraint*> constraints;
  for (auto& k : in.constraints) {
    if (k.kind == TableConstraint::PrimaryKey) {
      for (auto& name : k.columns) {
        bool found = false;
        for (auto& c : s.columns)
          if (IEquals(c.name, name)) {
            c.notNull = true;
            found = true;
          }
        if (!found) throw ExecError{1911, "Column name '" + name + "' does not exist in the target table or view."};
      }
      if (k.columns.size() == 1) {
        for (auto& c : s.columns)
          if (c.identity && IEquals(c.name, k.columns[0])) {
            c.primaryKey = true;
            c.pkName = k.name;
          }
        bool moved = false;
        for (auto& c : s.columns) moved = moved || (c.identity && c.primaryKey && IEquals(c.name, k.columns[0]));
        if (moved) continue;
      }
    }
    constraints.push_back(&k);
  }
  for (auto& c : s.columns) {
    if (c.identity && !c.primaryKey)
      throw Unsupported("IDENTITY on a column that is not the table's one-column primary key", c.pos);
    if (c.identity && c.identityStep != 1) throw Unsupported("IDENTITY with an increment other than 1", c.pos);
  }
  int pks = 0;
  for (auto& c : s.columns) pks += c.primaryKey;
  for (auto* k : constraints) pks += k->kind == TableConstraint::PrimaryKey;
  if (pks > 1)
    throw ExecError{8110, "Cannot add multiple PRIMARY KEY constraints to table '" + in.table.name + "'."};

  // Named constraints must be unique in the database (temporary tables keep theirs to themselves).
  auto names = NamesOf(in);
  if (!t.temp) {
    for (size_t k = 0; k < names.size(); ++k) {
      for (size_t j = 0; j < k; ++j)
        if (IEquals(names[j].name, names[k].name))
          throw ExecError{2714, "There is already an object named '" + names[k].name + "' in the database."};
      if (ObjectExists(*this, names[k].name))
        throw ExecError{2714, "There is already an object named '" + names[k].name + "' in the database."};
    }
  }

  TableInfo info = InfoFromDef(t.name, s);
  Scope scope;
  Source src;
  src.table = t.name;
  src.info = &info;
  scope.sources.push_back(src);
  Translator tr(*this, nullptr);
  CreateTableStmt body;
  body.columns = std::move(s.columns);
  for (auto* k : constraints) {
    // Rendering reads the constraint through the translator; copy what it needs.
    TableConstraint copy;
    copy.kind = k->kind;
    copy.name = k->name;
    copy.columns = k->columns;
    copy.refTable = k->refTable;
    copy.refColumns = k->refColumns;
    copy.fkActions = k->fkActions;
    if (k->check) copy.checkSql = "(" + tr.Condition(*k->check, scope) + ")";
    body.constraints.push_back(std::move(copy));
  }
  for (size_t k = 0; k < body.columns.size(); ++k) {
    if (in.columns[k].check) body.columns[k].checkSql = "(" + tr.Condition(*in.columns[k].check, scope) + ")";
    if (in.columns[k].defaultExpr) {
      TExpr v = tr.Expression(*in.columns[k].defaultExpr, scope);
      body.columns[k].defaultSql = "(" + tr.Coerce(v, in.columns[k].type) + ")";
    }
  }
  std::string head = t.temp ? "CREATE TEMP TABLE " + Q(t.name)
                     : t.schema == "main" ? "CREATE TABLE " + Q(t.name)
                                          : "CREATE TABLE " + t.sql;
  std::string sql = RenderTable(head, body, tr, scope);
  FlushStatements();
  Exec(sql);
  BumpGeneration();
  for (auto& c : body.columns)
    if (c.identity && c.identitySeed != 1)
      ExecWith(*this, "INSERT INTO " + Q(t.schema) + ".sqlite_sequence (name, seq) VALUES (?1, ?2)",
               {t.name, std::to_string(c.identitySeed - 1)});
  if (!t.temp && !names.empty()) {
    EnsureCatalogue(t.schema);
    for (auto& n : names)
      ExecWith(*this, "INSERT INTO " + Q(t.schema) + ".tsql_constraints (name, tbl, xtype) VALUES (?1, ?2, ?3)",
               {n.name, t.name, n.xtype});
  }
}

void Engine::Impl::CreateView(const CreateViewStmt& s) {
  ResolvedTable t = Resolve(s.view);
  if (t.temp) throw Unsupported("A temporary view", s.pos);
  if (t.system || Lookup(t) || ObjectExists(*this, t.name))
    throw ExecError{2714, "There is already an object named '" + s.view.name + "' in the database."};
  // Literals stay in the view's text; it has no variables.
  Translator tr(*this, nullptr);
  std::string select = tr.Select(*s.select, nullptr);
  FlushStatements();
  Exec("CREATE VIEW " + t.sql + " AS " + select);
  BumpGeneration();
}

static void ForgetConstraints(Engine::Impl& e, const ResolvedTable& t) {
  if (t.temp) return;
  bool has = false;
  QueryText(e, "SELECT name FROM " + Q(t.schema) + ".sqlite_master WHERE type = 'table' AND name = 'tsql_constraints'", {},
            &has);
  if (has) ExecWith(e, "DELETE FROM " + Q(t.schema) + ".tsql_constraints WHERE tbl = ?1", {t.name});
}

void Engine::Impl::DropTable(const DropTableStmt& s) {
  for (auto& n : s.tables) {
    ResolvedTable t = Resolve(n);
    if (t.system || !Lookup(t)) {
      if (s.ifExists) continue;
      throw ExecError{3701, "Cannot drop the table '" + n.Display() +
                                "', because it does not exist or you do not have permission."};
    }
    bool isView = false;
    QueryText(*this, "SELECT name FROM " + Q(t.schema) + ".sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE",
              {t.name}, &isView);
    if (isView != s.isView) {
      if (s.ifExists) continue;
      throw ExecError{3705, "Cannot use DROP " + std::string(s.isView ? "VIEW" : "TABLE") + " with '" + n.Display() +
                                "' because '" + n.Display() + "' is a " + (isView ? "view" : "table") + "."};
    }
    if (isView) {
      FlushStatements();
      Exec("DROP VIEW " + t.sql);
      BumpGeneration();
      continue;
    }
    std::string by = ReferencedBy(*this, t);
    if (!by.empty())
      throw ExecError{3726, "Could not drop object '" + n.Display() + "' because it is referenced by a FOREIGN KEY constraint."};
    FlushStatements();
    Exec("DROP TABLE " + t.sql);
    ForgetConstraints(*this, t);
    BumpGeneration();
  }
}

void Engine::Impl::Truncate(const TruncateStmt& s) {
  ResolvedTable t = Resolve(s.table);
  if (t.system || !Lookup(t))
    throw ExecError{4701, "Cannot find the object \"" + s.table.Display() +
                              "\" because it does not exist or you do not have permissions."};
  if (!ReferencedBy(*this, t).empty())
    throw ExecError{4712, "Cannot truncate table '" + s.table.Display() + "' because it is being referenced by a FOREIGN KEY constraint."};
  Exec("DELETE FROM " + t.sql);
  bool seq = false;
  QueryText(*this, "SELECT name FROM " + Q(t.schema) + ".sqlite_master WHERE name = 'sqlite_sequence'", {}, &seq);
  if (seq) ExecWith(*this, "DELETE FROM " + Q(t.schema) + ".sqlite_sequence WHERE name = ?1", {t.name});
}

// ---- indexes ------------------------------------------------------------------------

void Engine::Impl::CreateIndex(const CreateIndexStmt& s) {
  ResolvedTable t = Resolve(s.table);
  const TableInfo* info = t.system ? nullptr : Lookup(t);
  if (!info)
    throw ExecError{1088, "Cannot find the object \"" + s.table.Display() +
                              "\" because it does not exist or you do not have permissions."};
  std::string cols;
  for (auto& [name, desc] : s.columns) {
    if (!info->Find(name))
      throw ExecError{1911, "Column name '" + name + "' does not exist in the target table or view."};
    cols += (cols.empty() ? "" : ", ") + Q(name) + (desc ? " DESC" : "");
  }
  bool exists = false;
  QueryText(*this, "SELECT name FROM " + Q(t.schema) + ".sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE",
            {s.name}, &exists);
  if (exists)
    throw ExecError{1913, "The operation failed because an index or statistics with name '" + s.name +
                              "' already exists on table '" + s.table.Display() + "'."};
  FlushStatements();
  Exec(std::string("CREATE ") + (s.unique ? "UNIQUE " : "") + "INDEX " + Q(t.schema) + "." + Q(s.name) + " ON " +
       Q(t.name) + " (" + cols + ")");
  BumpGeneration();
}

void Engine::Impl::DropIndex(const DropIndexStmt& s) {
  ResolvedTable t = Resolve(s.table);
  bool exists = false;
  QueryText(*this,
            "SELECT name FROM " + Q(t.schema) +
                ".sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE AND tbl_name = ?2 COLLATE NOCASE",
            {s.name, t.name}, &exists);
  if (!exists)
    throw ExecError{3701, "Cannot drop the index '" + s.table.Display() + "." + s.name +
                              "', because it does not exist or you do not have permission."};
  FlushStatements();
  Exec("DROP INDEX " + Q(t.schema) + "." + Q(s.name));
  BumpGeneration();
}

// ---- ALTER TABLE ----------------------------------------------------------------------

namespace {

struct Stored {
  std::string sql;
  CreateTableStmt def;
};

}  // namespace

static Stored ReadStored(Engine::Impl& e, const ResolvedTable& t, const std::string& display) {
  Stored s;
  bool found = false;
  s.sql = QueryText(e, "SELECT sql FROM " + Q(t.schema) + ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                    {t.name}, &found);
  if (!found)
    throw ExecError{4902, "Cannot find the object \"" + display + "\" because it does not exist or you do not have permissions."};
  ParseError pe;
  if (!ParseStoredTable(s.sql, s.def, pe))
    throw ExecError{4902, "The definition of table '" + display + "' cannot be changed by this engine (" + pe.message + ")."};
  return s;
}

// Rewrites the stored CREATE TABLE text: only for changes that leave the
// stored rows valid as they are (constraints that SQLite checks on writes).
static void RewriteSchema(Engine::Impl& e, const ResolvedTable& t, const std::string& sql) {
  e.FlushStatements();
  std::string s = Q(t.schema);
  std::string version = QueryText(e, "PRAGMA " + s + ".schema_version", {});
  long long v = std::stoll(version.empty() ? "0" : version);
  e.Exec("PRAGMA writable_schema = ON");
  try {
    ExecWith(e, "UPDATE " + s + ".sqlite_master SET sql = ?1 WHERE type = 'table' AND name = ?2 COLLATE NOCASE",
             {sql, t.name});
  } catch (...) {
    e.Exec("PRAGMA writable_schema = OFF");
    throw;
  }
  e.Exec("PRAGMA " + s + ".schema_version = " + std::to_string(v + 1));
  e.Exec("PRAGMA writable_schema = OFF");
  e.BumpGeneration();
}

// Builds the table anew under the same name with `sql` (its CREATE TABLE),
// copying the rows through `selectList` (one expression per column).
static void Rebuild(Engine::Impl& e, const ResolvedTable& t, const CreateTableStmt& def, const std::string& display,
                    const std::vector<std::string>& selectList) {
  std::string by = ReferencedBy(e, t);
  if (!by.empty())
    throw ExecError{5074, "The object '" + display + "' is referenced by the FOREIGN KEY constraints of table '" + by +
                              "': this change needs a rebuild, which is refused."};
  Translator tr(e, nullptr);
  Scope scope;
  std::string tmp = "tsql_rebuild";
  std::string s = Q(t.schema);
  std::string head = t.temp ? "CREATE TEMP TABLE " + Q(tmp) : "CREATE TABLE " + s + "." + Q(tmp);
  std::string sql = RenderTable(head, def, tr, scope);
  std::vector<std::string> indexes;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(e.db,
                       ("SELECT sql FROM " + s + ".sqlite_master WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE AND sql IS NOT NULL").c_str(),
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  std::string cols, sel;
  for (size_t k = 0; k < def.columns.size(); ++k) {
    cols += (k ? ", " : "") + Q(def.columns[k].name);
    sel += (k ? ", " : "") + selectList[k];
  }
  e.FlushStatements();
  e.Exec(sql);
  e.Exec("INSERT INTO " + s + "." + Q(tmp) + " (" + cols + ") SELECT " + sel + " FROM " + s + "." + Q(t.name));
  e.Exec("PRAGMA legacy_alter_table = ON");
  try {
    e.Exec("DROP TABLE " + s + "." + Q(t.name));
    e.Exec("ALTER TABLE " + s + "." + Q(tmp) + " RENAME TO " + Q(t.name));
  } catch (...) {
    e.Exec("PRAGMA legacy_alter_table = OFF");
    throw;
  }
  e.Exec("PRAGMA legacy_alter_table = OFF");
  for (auto& ix : indexes) {
    // Index texts name their table unqualified; they are created in its schema.
    std::string text = ix;
    size_t on = ToLower(text).find("index ");
    if (on != std::string::npos && t.schema != "main") text.insert(on + 6, s + ".");
    e.Exec(text);
  }
  e.BumpGeneration();
}

static std::vector<std::string> PlainCopy(const CreateTableStmt& def) {
  std::vector<std::string> out;
  for (auto& c : def.columns) out.push_back(Q(c.name));
  return out;
}

void Engine::Impl::AlterTable(const AlterTableStmt& s) {
  ResolvedTable t = Resolve(s.table);
  const TableInfo* info = t.system ? nullptr : Lookup(t);
  if (!info)
    throw ExecError{4902, "Cannot find the object \"" + s.table.Display() +
                              "\" because it does not exist or you do not have permissions."};
  Translator tr(*this, nullptr);
  Scope scope;
  Source src;
  src.table = t.name;
  src.info = info;
  scope.sources.push_back(src);
  std::string display = s.table.Display();

  switch (s.action) {
    case AlterTableStmt::AddColumns: {
      for (auto& c : s.columns) {
        if (info->Find(c.name))
          throw ExecError{2705, "Column names in each table must be unique. Column name '" + c.name + "' in table '" +
                                    display + "' is specified more than once."};
        if (!runtime::ParseType(c.type)) throw ExecError{2715, "Cannot find data type " + c.type + "."};
        if (c.primaryKey || c.unique || c.identity)
          throw Unsupported("ALTER TABLE ADD of a PRIMARY KEY, UNIQUE or IDENTITY column", c.pos);
        for (auto* n : {&c.defaultName, &c.checkName, &c.fkName})
          if (!n->empty() && !t.temp && ObjectExists(*this, *n))
            throw ExecError{2714, "There is already an object named '" + *n + "' in the database."};
      }
      FlushStatements();
      for (auto& c : s.columns) {
        if (c.notNull && !c.defaultExpr) {
          // SQL Server accepts it on an empty table only.
          bool any = false;
          QueryText(*this, "SELECT 1 FROM " + t.sql + " LIMIT 1", {}, &any);
          if (any)
            throw ExecError{4901, "ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT "
                                  "definition specified, or the column being added is an identity or timestamp column, "
                                  "or alternatively if none of the previous conditions are satisfied the table must be "
                                  "empty to allow addition of this column. Column '" + c.name +
                                  "' cannot be added to non-empty table '" + display +
                                  "' because it does not satisfy these conditions."};
          // SQLite wants a default for NOT NULL; an empty table never uses it.
          Stored st = ReadStored(*this, t, display);
          std::string head = st.sql.substr(0, st.sql.find('('));
          while (!head.empty() && head.back() == ' ') head.pop_back();
          Exec("ALTER TABLE " + t.sql + " ADD COLUMN " + Q(c.name) + " " + Translator::TypeName(c.type));
          Stored again = ReadStored(*this, t, display);
          again.def.columns.back().notNull = true;
          if (TypeClass(c.type) == SType::Text) again.def.columns.back().collate = "TSQL_CI";
          again.def.columns.back().checkSql = c.check ? "(" + tr.Condition(*c.check, scope) + ")" : "";
          RewriteSchema(*this, t, RenderTable(head, again.def, tr, scope));
        } else {
          Exec("ALTER TABLE " + t.sql + " ADD COLUMN " + RenderColumn(c, tr, scope));
        }
        if (!t.temp) {
          std::vector<NamedConstraint> names;
          if (!c.defaultName.empty()) names.push_back({c.defaultName, "D"});
          if (!c.checkName.empty()) names.push_back({c.checkName, "C"});
          if (!c.fkName.empty()) names.push_back({c.fkName, "F"});
          if (!names.empty()) EnsureCatalogue(t.schema);
          for (auto& n : names)
            ExecWith(*this, "INSERT INTO " + Q(t.schema) + ".tsql_constraints (name, tbl, xtype) VALUES (?1, ?2, ?3)",
                     {n.name, t.name, n.xtype});
        }
      }
      BumpGeneration();
      return;
    }
    case AlterTableStmt::DropColumn: {
      for (auto& name : s.names) {
        if (!info->Find(name)) {
          if (s.ifExists) continue;
          throw ExecError{4924, "ALTER TABLE DROP COLUMN failed because column '" + name + "' does not exist in table '" +
                                    display + "'."};
        }
        FlushStatements();
        Exec("ALTER TABLE " + t.sql + " DROP COLUMN " + Q(name));
        BumpGeneration();
        info = Lookup(t);
      }
      return;
    }
    case AlterTableStmt::DropConstraint: {
      for (auto& name : s.names) {
        bool found = false;
        std::string xtype;
        if (!t.temp) {
          bool has = false;
          QueryText(*this, "SELECT name FROM " + Q(t.schema) + ".sqlite_master WHERE name = 'tsql_constraints'", {}, &has);
          if (has)
            xtype = QueryText(*this, "SELECT xtype FROM " + Q(t.schema) + ".tsql_constraints WHERE name = ?1 AND tbl = ?2",
                              {name, t.name}, &found);
        }
        if (!found) {
          if (s.ifExists) continue;
          throw ExecError{3728, "'" + name + "' is not a constraint. Could not drop constraint."};
        }
        Stored st = ReadStored(*this, t, display);
        bool removed = false;
        for (size_t k = 0; k < st.def.constraints.size(); ++k)
          if (IEquals(st.def.constraints[k].name, name)) {
            st.def.constraints.erase(st.def.constraints.begin() + static_cast<long>(k));
            removed = true;
            break;
          }
        for (auto& c : st.def.columns) {
          if (IEquals(c.pkName, name)) c.primaryKey = false, c.pkName.clear(), removed = true;
          if (IEquals(c.uniqueName, name)) c.unique = false, c.uniqueName.clear(), removed = true;
          if (IEquals(c.defaultName, name)) c.defaultSql.clear(), c.defaultName.clear(), removed = true;
          if (IEquals(c.checkName, name)) c.checkSql.clear(), c.checkName.clear(), removed = true;
          if (IEquals(c.fkName, name)) c.refTable = ObjectName{}, c.refColumns.clear(), c.fkName.clear(), removed = true;
        }
        if (removed) {
          std::string head = st.sql.substr(0, st.sql.find('('));
          while (!head.empty() && head.back() == ' ') head.pop_back();
          if (xtype == "PK" || xtype == "UQ") {
            for (auto& c : st.def.columns)
              if (c.identity && !c.primaryKey)
                throw Unsupported("Dropping the primary key of an IDENTITY column", s.pos);
            Rebuild(*this, t, st.def, display, PlainCopy(st.def));
          } else {
            RewriteSchema(*this, t, RenderTable(head, st.def, tr, scope));
          }
        }
        ExecWith(*this, "DELETE FROM " + Q(t.schema) + ".tsql_constraints WHERE name = ?1 AND tbl = ?2", {name, t.name});
        BumpGeneration();
      }
      return;
    }
    case AlterTableStmt::AddConstraint: {
      for (auto& k : s.constraints) {
        if (!k.name.empty() && !t.temp && ObjectExists(*this, k.name))
          throw ExecError{2714, "There is already an object named '" + k.name + "' in the database."};
        Stored st = ReadStored(*this, t, display);
        std::string head = st.sql.substr(0, st.sql.find('('));
        while (!head.empty() && head.back() == ' ') head.pop_back();
        TableConstraint copy;
        copy.kind = k.kind;
        copy.name = k.name;
        copy.columns = k.columns;
        copy.refTable = k.refTable;
        copy.refColumns = k.refColumns;
        copy.fkActions = k.fkActions;
        for (auto& c : k.columns)
          if (!info->Find(c)) throw ExecError{1911, "Column name '" + c + "' does not exist in the target table or view."};
        switch (k.kind) {
          case TableConstraint::Default: {
            ColumnDef* col = nullptr;
            for (auto& c : st.def.columns)
              if (IEquals(c.name, k.defaultColumn)) col = &c;
            if (!col) throw InvalidColumn(k.defaultColumn);
            if (!col->defaultSql.empty())
              throw ExecError{1781, "Column already has a DEFAULT bound to it."};
            TExpr v = tr.Expression(*k.check, scope);
            col->defaultSql = "(" + tr.Coerce(v, col->type) + ")";
            col->defaultName = k.name;
            RewriteSchema(*this, t, RenderTable(head, st.def, tr, scope));
            break;
          }
          case TableConstraint::Check: {
            std::string cond = tr.Condition(*k.check, scope);
            bool bad = false;
            QueryText(*this, "SELECT 1 FROM " + t.sql + " WHERE NOT (" + cond + ") LIMIT 1", {}, &bad);
            if (bad)
              throw ExecError{547, "The ALTER TABLE statement conflicted with the CHECK constraint \"" + k.name +
                                       "\". The conflict occurred in table \"" + display + "\"."};
            copy.checkSql = "(" + cond + ")";
            st.def.constraints.push_back(std::move(copy));
            RewriteSchema(*this, t, RenderTable(head, st.def, tr, scope));
            break;
          }
          case TableConstraint::ForeignKey: {
            ResolvedTable parent = Resolve(k.refTable);
            const TableInfo* pinfo = Lookup(parent);
            if (!pinfo) throw ExecError{1767, "Foreign key '" + k.name + "' references invalid table '" + k.refTable.Display() + "'."};
            std::vector<std::string> refCols = k.refColumns;
            if (refCols.empty())
              for (auto& c : pinfo->cols)
                if (c.pk) refCols.push_back(c.name);
            if (refCols.size() != k.columns.size())
              throw ExecError{1776, "There are no primary or candidate keys in the referenced table '" +
                                        k.refTable.Display() + "' that match the referencing column list in the foreign key '" +
                                        k.name + "'."};
            std::string notNull, match;
            for (size_t j = 0; j < k.columns.size(); ++j) {
              notNull += (j ? " AND " : "") + std::string("c.") + Q(k.columns[j]) + " IS NOT NULL";
              match += (j ? " AND " : "") + std::string("p.") + Q(refCols[j]) + " = c." + Q(k.columns[j]);
            }
            bool bad = false;
            QueryText(*this, "SELECT 1 FROM " + t.sql + " AS c WHERE " + notNull + " AND NOT EXISTS (SELECT 1 FROM " +
                                 parent.sql + " AS p WHERE " + match + ") LIMIT 1",
                      {}, &bad);
            if (bad)
              throw ExecError{547, "The ALTER TABLE statement conflicted with the FOREIGN KEY constraint \"" + k.name +
                                       "\". The conflict occurred in table \"" + k.refTable.Display() + "\"."};
            st.def.constraints.push_back(std::move(copy));
            RewriteSchema(*this, t, RenderTable(head, st.def, tr, scope));
            break;
          }
          case TableConstraint::PrimaryKey:
          case TableConstraint::Unique: {
            if (k.kind == TableConstraint::PrimaryKey) {
              for (auto& c : st.def.columns)
                if (c.primaryKey)
                  throw ExecError{1779, "Table '" + display + "' already has a primary key defined on it."};
              for (auto& c : st.def.constraints)
                if (c.kind == TableConstraint::PrimaryKey)
                  throw ExecError{1779, "Table '" + display + "' already has a primary key defined on it."};
              for (auto& name : k.columns)
                for (auto& c : st.def.columns)
                  if (IEquals(c.name, name)) {
                    bool nulls = false;
                    QueryText(*this, "SELECT 1 FROM " + t.sql + " WHERE " + Q(c.name) + " IS NULL LIMIT 1", {}, &nulls);
                    if (nulls)
                      throw ExecError{8111, "Cannot define PRIMARY KEY constraint on nullable column '" + c.name +
                                                "' in table '" + display + "'."};
                    c.notNull = true;
                  }
            }
            st.def.constraints.push_back(std::move(copy));
            try {
              Rebuild(*this, t, st.def, display, PlainCopy(st.def));
            } catch (ExecError& err) {
              if (err.constraint)
                throw ExecError{1505, "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the object name '" +
                                          display + "'."};
              throw;
            }
            break;
          }
        }
        if (!k.name.empty() && !t.temp) {
          EnsureCatalogue(t.schema);
          ExecWith(*this, "INSERT INTO " + Q(t.schema) + ".tsql_constraints (name, tbl, xtype) VALUES (?1, ?2, ?3)",
                   {k.name, t.name, XType(k.kind)});
        }
        BumpGeneration();
        info = Lookup(t);
      }
      return;
    }
    case AlterTableStmt::AlterColumn: {
      const ColumnDef& c = s.columns[0];
      auto type = runtime::ParseType(c.type);
      if (!type) throw ExecError{2715, "Cannot find data type " + c.type + "."};
      Stored st = ReadStored(*this, t, display);
      std::string head = st.sql.substr(0, st.sql.find('('));
      while (!head.empty() && head.back() == ' ') head.pop_back();
      std::vector<std::string> sel = PlainCopy(st.def);
      bool found = false;
      for (size_t k = 0; k < st.def.columns.size(); ++k) {
        ColumnDef& d = st.def.columns[k];
        if (!IEquals(d.name, c.name)) continue;
        found = true;
        if (d.identity) throw Unsupported("ALTER COLUMN of an IDENTITY column", c.pos);
        d.type = c.type;
        d.collate = c.collate.empty() ? (TypeClass(c.type) == SType::Text ? "TSQL_CI" : "") : c.collate;
        d.notNull = c.notNull;
        if (c.notNull) {
          bool nulls = false;
          QueryText(*this, "SELECT 1 FROM " + t.sql + " WHERE " + Q(d.name) + " IS NULL LIMIT 1", {}, &nulls);
          if (nulls)
            throw ExecError{515, "Cannot insert the value NULL into column '" + d.name + "', table '" + display +
                                     "'; column does not allow nulls. UPDATE fails."};
        }
        TExpr v;
        v.sql = Q(d.name);
        v.column = true;
        sel[k] = tr.Coerce(v, c.type);
      }
      if (!found) throw ExecError{4922, "ALTER TABLE ALTER COLUMN " + c.name + " failed because column '" + c.name + "' does not exist in table '" + display + "'."};
      // The stored values are converted as SQL Server converts them; that
      // needs a rebuild, which also applies the new type's affinity.
      Rebuild(*this, t, st.def, display, sel);
      return;
    }
  }
}

}  // namespace tsql
