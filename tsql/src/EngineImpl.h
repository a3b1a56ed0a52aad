// Inside the engine: the session state shared by the interpreter, the
// translator and the DDL code. Not part of the public face.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tsql/Ast.h"
#include "tsql/Engine.h"
#include "tsql/Parser.h"
#include "tsql/Runtime.h"

namespace tsql {

// An error that ends a statement. Constraint violations end only their
// statement; every other error ends the batch.
struct ExecError {
  long number = 0;
  std::string message;
  bool constraint = false;
};

// Control flow out of a statement.
enum class Flow { Normal, Break, Continue, Return };

// The static type of an expression, as far as the translator can tell.
enum class SType { Unknown, Null, Int, Float, Bit, Text, Date };
SType TypeClass(std::string_view declaredType);
inline bool IsNumber(SType t) { return t == SType::Int || t == SType::Float || t == SType::Bit; }

struct SqlValue {
  enum Kind { Null, Int, Float, Text } kind = Null;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

struct ColInfo {
  std::string name;
  std::string type;  // as declared
  SType stype = SType::Unknown;
  bool notNull = false;
  int pk = 0;
  bool identity = false;
};

struct TableInfo {
  std::string name;    // as stored
  std::string schema;  // SQLite schema: "main", "temp" or an attached name
  bool isView = false;
  std::vector<ColInfo> cols;
  int identityCol = -1;
  const ColInfo* Find(std::string_view column) const;
};

struct Variable {
  std::string type;
  SType stype = SType::Unknown;
  SqlValue value;
};

// A statement prepared once and kept by its user (a translation, a row
// writer's shape), so its next run needs no look-up by its text: valid while
// the statement cache has not been flushed or pruned since (Impl::stmtEpoch).
struct StmtRef {
  sqlite3_stmt* st = nullptr;
  uint64_t epoch = 0;
};

// Where one parameter of a translated statement takes its value from,
// worked out once from the parameter's name.
struct ParamRef {
  enum Kind { Literal, Variable, FetchStatus, RowCount, Error, TranCount, Identity, Unknown } kind = Unknown;
  size_t literal = 0;  // Literal: its index in the translation's literals
  std::string name;    // Variable: its name without '@'
};

// A parsed batch with what the checks before running learnt about it.
struct ParsedBatch {
  Batch batch;
  std::unordered_map<std::string, std::string> varTypes;  // name -> declared type
  mutable std::vector<std::pair<std::string, Variable>> declared;  // ... made as NULL variables
  bool writes = false;
  // A literal's values a translation holds for.
  using Guards = std::vector<std::pair<const Expr*, std::function<bool(const std::string&)>>>;
  // Translations of its nodes, with the catalogue generation they were made for.
  struct Translation {
    uint64_t generation = 0;
    std::string sql;
    std::vector<SqlValue> literals;  // bound as @__l1, @__l2 ...
    // The syntax node each literal came from, when its value is bound as it
    // stands; such values are refreshed when the batch takes new values.
    std::vector<const Expr*> literalNodes;
    uint64_t valuesVersion = 0;
    // Its prepared statement and the source of each parameter, kept while
    // `sql` stays the same.
    mutable StmtRef stmt;
    mutable std::vector<ParamRef> params;
    mutable bool paramsKnown = false;
    // Its result's column names and value classes, read once.
    mutable std::vector<std::string> columns;
    mutable std::vector<SType> classes;
    mutable bool columnsKnown = false;
    // The values of literals this translation holds for (remade with it).
    Guards guards;
  };
  mutable std::unordered_map<const void*, Translation> translations;

  // The plan cache: literal tokens in order, with the node each became (null
  // when the parser consumed it otherwise) and the sign folded into it.
  struct LiteralSite {
    Expr* node = nullptr;
    std::string prefix;
    std::string raw;  // the token as written in the text (quotes and all)
  };
  std::vector<LiteralSite> sites;
  // Literals whose value some translation depends on; bumped version = new values.
  mutable std::unordered_set<const Expr*> pinned;

  uint64_t valuesVersion = 0;
  // The text it last ran with, where its literals stand in it, and the
  // quoted-identifier setting it was read under: a text equal to it beside
  // its literals is this batch with other values, known without a look-up.
  std::string text;
  std::vector<Span> literalSpans;
  bool quotedIdentifier = true;
};

// The value of a literal node as it is bound.
SqlValue LiteralValue(ExprKind kind, const std::string& text);

struct Cursor {
  std::shared_ptr<const ParsedBatch> owner;  // keeps the SELECT alive
  const SelectStmt* select = nullptr;
  const DeclareCursorStmt* decl = nullptr;
  bool local = false;
  bool open = false;
  std::vector<std::vector<SqlValue>> rows;
  size_t pos = 0;
  size_t columns = 0;
};

// Where a table name points in SQLite.
struct ResolvedTable {
  std::string sql;       // "t", temp."#x", "OtherDb"."t"
  std::string schema;    // main, temp, OtherDb
  std::string name;      // the table name itself
  bool temp = false;
  bool system = false;   // a catalogue view (sysobjects ...)
};

// Result rows collected from a statement.
struct ResultRows {
  std::vector<std::string> columns;
  std::vector<std::vector<db::Value>> rows;
};

struct Engine::Impl {
  sqlite3* db = nullptr;
  EngineOptions options;
  std::string folder;  // where other databases' files live
  std::string dateOrder = "dmy";
  bool quotedIdentifier = true;
  int timeoutSeconds = 0;
  int64_t deadline = 0;  // CoarseMillis() past which the batch stops
  bool deadlineSet = false;

  // Prepared statements by SQL text.
  std::unordered_map<std::string, sqlite3_stmt*> stmts;
  // Parsed batches by text (quoted-identifier setting folded into the key).
  std::unordered_map<std::string, std::shared_ptr<ParsedBatch>> batches;
  std::list<std::string> batchOrder;
  // The batches run last, newest first: each entry points into `batches`.
  std::vector<std::shared_ptr<ParsedBatch>*> recentBatches;
  // Scratch of the cache look-up, kept to reuse its memory.
  std::vector<Span> scanSpans, scanLiterals;
  std::string scanKey;
  std::vector<std::pair<ParsedBatch::LiteralSite*, std::string>> scanFresh;

  uint64_t stmtEpoch = 1;
  sqlite3_stmt* Prepared(StmtRef& ref, const std::string& sql);

  // The row writer's statements by table, mode, key and column names, valid
  // for the catalogue generation and date order they were made for.
  struct RowWriteShape {
    uint64_t generation = 0;
    std::string dateOrder;
    // The row it was made for: the next row of the same shape is known
    // without building the look-up key.
    std::string rowTable, rowKey;
    int mode = 0;
    std::vector<std::string> fieldNames;
    std::string table, key;
    // Every value through tsql_coerce; or every value bound as it stands,
    // when each already is what the coercion would give (the common case).
    std::string sql, directSql;
    StmtRef stmt, direct;
    std::vector<std::optional<runtime::SqlType>> types;  // the fields' column types
  };
  std::unordered_map<std::string, RowWriteShape> rowWrites;
  RowWriteShape* lastRowWrite = nullptr;

  // Column catalogue, by "schema.table" in lower case; dropped on DDL.
  std::unordered_map<std::string, std::unique_ptr<TableInfo>> tables;
  uint64_t generation = 1;

  // Session state.
  std::unordered_map<std::string, Variable> vars;
  std::map<std::string, Cursor> cursors;
  int fetchStatus = -1;
  int64_t rowCount = 0;
  int64_t lastError = 0;
  int64_t identity = 0;
  bool identityKnown = false;
  int tranCount = 0;
  std::set<std::string> identityInsert;  // lower-case table names
  std::set<std::string> attached;        // lower-case database names
  std::vector<std::string> messages;
  std::shared_ptr<const ParsedBatch> current;

  // Collection of result rows during Query.
  // Every SELECT that returns rows to the client adds one, in order.
  bool collect = false;
  // Set while a cached translation is made: where literal nodes and pins go.
  std::vector<const Expr*>* translatingNodes = nullptr;
  std::unordered_set<const Expr*>* translatingPins = nullptr;
  ParsedBatch::Guards* translatingGuards = nullptr;
  std::vector<ResultRows> results;
  std::function<void(std::string_view)> faultHook;  // tests only

  ~Impl();

  // ---- SQLite plumbing (Engine.cpp) ----
  sqlite3_stmt* Prepare(const std::string& sql);  // cached; throws ExecError
  void FlushStatements();
  // Resets every cached statement left part-way by an exception, so the
  // transaction can end and the statement run again from its start.
  void ResetStatements();
  // Binds every parameter: variables, @@ values and the translation's
  // literals, by the names the translator gave them.
  void Bind(sqlite3_stmt* st, const ParsedBatch::Translation* t = nullptr);
  // The translation's statement, prepared once for it.
  sqlite3_stmt* Prepared(const ParsedBatch::Translation& t) { return Prepared(t.stmt, t.sql); }
  // Runs a prepared statement to the end; rows go to `out` when given.
  void Run(sqlite3_stmt* st, ResultRows* out, const ParsedBatch::Translation* t = nullptr);
  void Exec(const std::string& sql);  // uncached, no parameters
  void Step(const std::string& sql);  // cached, no parameters, no rows
  ExecError ErrorFromSqlite(int rc, const char* message) const;
  void BumpGeneration();
  void CheckDeadline();

  // ---- catalogue (Ddl.cpp) ----
  const TableInfo* Lookup(const ResolvedTable& t);
  ResolvedTable Resolve(const ObjectName& name);
  void Attach(const std::string& database);
  void EnsureCatalogue(const std::string& schema);
  void CreateSystemViews();

  // ---- statements (Ddl.cpp) ----
  void CreateTable(const CreateTableStmt& s);
  void CreateView(const CreateViewStmt& s);
  void DropTable(const DropTableStmt& s);
  void AlterTable(const AlterTableStmt& s);
  void CreateIndex(const CreateIndexStmt& s);
  void DropIndex(const DropIndexStmt& s);
  void Truncate(const TruncateStmt& s);

  // ---- interpreter (Engine.cpp) ----
  Flow RunStmt(const Stmt& s);
  void RunData(const Stmt& s);  // every statement but control flow
  Flow RunBlock(const std::vector<StmtPtr>& body);
  bool Condition(const Expr& cond);
  SqlValue Evaluate(const Expr& e, const std::string& coerceType = {});
  // Every variable of the batch, NULL: T-SQL variables belong to the whole
  // batch from its start, wherever their DECLARE stands.
  void DeclareVariables(const ParsedBatch& pb);
  void Assign(const std::string& var, const SqlValue& v);
  void RunSelect(const SelectStatement& s);
  void RunSelectInto(const SelectStatement& s);
  void RunDml(const Stmt& s);
  void RunExec(const ExecStmt& s);
  void RunCursor(const Stmt& s);
  void RunFetch(const FetchStmt& s);
  void RunSetOption(const SetOptionStmt& s);
  void RunTran(const Stmt& s);
  int64_t DrawID(std::string_view table);
  SqlValue Coerce(const SqlValue& v, const std::string& type);
  SqlValue StepOneValue(sqlite3_stmt* st);
};

// ---- translation (Translate.cpp) ----

struct Source {
  std::string alias;
  std::string table;
  const TableInfo* info = nullptr;
  bool derived = false;
  std::vector<std::pair<std::string, SType>> derivedCols;
};

struct Scope {
  std::vector<Source> sources;
  const Scope* outer = nullptr;
};

struct TExpr {
  std::string sql;
  SType type = SType::Unknown;
  bool column = false;  // a plain column reference
  bool literal = false;
  std::string value;  // a literal's value (digits, or the text unquoted)
  const Expr* node = nullptr;  // the literal's syntax node
};

class Translator {
 public:
  // With `literals`, literal values become parameters (@__l1 ...) collected
  // there, so batches differing only in their values share one statement.
  Translator(Engine::Impl& engine, const std::unordered_map<std::string, std::string>* varTypes,
             std::vector<SqlValue>* literals = nullptr)
      : e_(engine), varTypes_(varTypes), literals_(literals) {}

  // SELECT (with UNION, ORDER BY); itemTypes receives the first core's item types.
  std::string Select(const SelectStmt& s, const Scope* outer, std::vector<SType>* itemTypes = nullptr,
                     const std::vector<std::string>* coerceTypes = nullptr, bool withoutInto = true);
  TExpr Expression(const Expr& e, const Scope& scope);
  std::string Insert(const InsertStmt& s);
  std::string Update(const UpdateStmt& s);
  std::string Delete(const DeleteStmt& s);
  // `value` made fit for a column or variable of `type`.
  std::string Coerce(const TExpr& value, const std::string& type);
  std::string Condition(const Expr& e, const Scope& scope);
  static std::string Quote(std::string_view name);
  static std::string Literal(std::string_view text);
  // A declared type as SQLite accepts it ("nvarchar(max)" quoted).
  static std::string TypeName(const std::string& type);

 private:
  std::string FromList(const std::vector<TableRefPtr>& from, Scope& scope);
  std::string TableSource(const TableRef& r, Scope& scope);
  std::string Core(const SelectCore& c, const Scope* outer, std::vector<SType>* itemTypes,
                   const std::vector<std::string>* coerceTypes, const std::vector<OrderItem>* order,
                   std::string* orderSql);
  TExpr Column(const Expr& e, const Scope& scope);
  TExpr Function(const Expr& e, const Scope& scope);
  TExpr Compare(const std::string& op, const Expr& a, const Expr& b, const Scope& scope);
  // One comparison of two translated values, with SQL Server's implicit
  // conversions (dates, text against a number) and the text collation.
  std::string Compared(const std::string& op, const TExpr& a, const TExpr& b);
  // The declared type of an expression as far as it can be told ("" when
  // not): what DATALENGTH needs beyond the value.
  std::string DeclaredType(const Expr& e, const Scope& scope) const;
  std::string Collated(const TExpr& a, const TExpr& b);
  std::string DateSide(const TExpr& other, const TExpr& value);
  SType ColumnType(const std::vector<std::string>& parts, const Scope& scope) const;
  std::string VarType(const std::string& name, Pos pos) const;
  std::string TargetAndFrom(const ObjectName& target, const std::vector<TableRefPtr>& from, Scope& scope,
                            ResolvedTable& table, const TableInfo*& info, std::string& qualifier);

  std::string EmitLiteral(ExprKind kind, const std::string& value, const Expr* node = nullptr);
  // The translation depends on this literal's value: batches that differ in
  // it may not share the cached plan.
  void Pin(const Expr* node);
  // The translation holds for any value of this literal that passes `holds`.
  void Guard(const Expr* node, std::function<bool(const std::string&)> holds);

  Engine::Impl& e_;
  const std::unordered_map<std::string, std::string>* varTypes_;
  std::vector<SqlValue>* literals_;
};

// The exception being handled as the error that ends its statement: the
// engine's own as it is, anything else (out of memory, a library error) under
// SQL Server's number for it. Call only inside a catch block.
ExecError CaughtError();

// Errors with SQL Server numbers.
ExecError InvalidObject(const std::string& name);
ExecError InvalidColumn(const std::string& name);
ExecError Unsupported(const std::string& what, Pos pos);

}  // namespace tsql
