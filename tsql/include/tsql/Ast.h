// The syntax tree of a T-SQL batch. The parser builds it; the engine
// translates its data statements to SQLite SQL and interprets the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tsql/Lexer.h"

namespace tsql {

struct SelectStmt;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
  Null,
  Int,       // text = digits
  Float,     // text = literal as written
  String,    // text = value
  Var,       // text = name without '@' (lower case)
  SysVar,    // text = name without '@@' (lower case)
  Column,    // parts = [db, schema, table, column] as written (1 to 4 parts)
  Star,      // parts = qualifier (empty for a bare *)
  Unary,     // text = "-", "+", "~", "NOT"; args[0]
  Binary,    // text = operator ("+", "=", "AND", ...); args[0], args[1]
  Like,      // args = value, pattern [, escape]; negated
  In,        // args[0] value, args[1..] list, or sub; negated
  Between,   // args = value, low, high; negated
  IsNull,    // args[0]; negated = IS NOT NULL
  Exists,    // sub
  Subquery,  // sub (scalar)
  Case,      // args = [operand] when/then pairs [else]; hasOperand, hasElse
  Func,      // text = function name (lower case); args; distinct; star (COUNT(*))
  Cast,      // args[0]; text = type as written
  Convert,   // text = type; args = value [, style]
  DatePart   // a date part keyword argument (DATEDIFF(m, ...)); text = part
};

struct Expr {
  ExprKind kind = ExprKind::Null;
  Pos pos;
  std::string text;
  std::vector<std::string> parts;
  std::vector<ExprPtr> args;
  std::unique_ptr<SelectStmt> sub;
  bool negated = false;
  bool distinct = false;
  bool star = false;
  bool hasOperand = false;
  bool hasElse = false;
  bool parenthesized = false;
  bool national = false;  // String: written N'...'
};

// A multi-part object name: [db].[schema].[object]; empty parts stay empty
// ("db..t").
struct ObjectName {
  std::string db, schema, name;
  Pos pos;
  bool IsTemp() const { return !name.empty() && name[0] == '#'; }
  std::string Display() const;
};

enum class JoinType { None, Inner, Left, Right, Full, Cross };

struct TableRef {
  enum Kind { Table, Derived, Join } kind = Table;
  Pos pos;
  ObjectName name;                      // Table
  std::string alias;                    // Table, Derived
  std::unique_ptr<SelectStmt> derived;  // Derived
  JoinType join = JoinType::None;       // Join
  std::unique_ptr<TableRef> left, right;
  ExprPtr on;
};
using TableRefPtr = std::unique_ptr<TableRef>;

struct SelectItem {
  ExprPtr expr;           // Star expressions included
  std::string alias;      // as written
  std::string assignVar;  // SELECT @v = expr (lower case, no '@')
  std::string assignOp;   // "=", "+=", ...
};

struct OrderItem {
  ExprPtr expr;
  bool desc = false;
};

struct SelectCore {
  Pos pos;
  bool distinct = false;
  ExprPtr top;
  bool topPercent = false;
  std::vector<SelectItem> items;
  ObjectName into;
  bool hasInto = false;
  std::vector<TableRefPtr> from;
  ExprPtr where;
  std::vector<ExprPtr> groupBy;
  ExprPtr having;
};

struct SelectStmt {
  Pos pos;
  std::vector<SelectCore> cores;
  std::vector<std::string> setOps;  // between cores: "UNION", "UNION ALL", "EXCEPT", "INTERSECT"
  std::vector<OrderItem> orderBy;
};

// ---- statements -------------------------------------------------------------

enum class StmtKind {
  Select, Insert, Update, Delete, CreateTable, CreateView, DropTable, AlterTable, CreateIndex, DropIndex,
  Truncate, If, Block, While, Break, Continue, Declare, DeclareCursor, OpenCursor, Fetch,
  CloseCursor, Deallocate, SetVar, SetOption, Exec, Print, BeginTran, CommitTran, RollbackTran,
  Return, Raiserror
};

struct Stmt {
  explicit Stmt(StmtKind k) : kind(k) {}
  virtual ~Stmt() = default;
  StmtKind kind;
  Pos pos;
  std::string head;  // the first words, for error texts ("INSERT INTO TabFedra60")
  // Translation cache: the SQLite text and the catalogue generation it was made for.
  mutable std::string sql;
  mutable uint64_t sqlGeneration = 0;
  mutable std::string sql2;  // a second statement where one T-SQL statement needs two
};
using StmtPtr = std::unique_ptr<Stmt>;

struct SelectStatement : Stmt {
  SelectStatement() : Stmt(StmtKind::Select) {}
  std::unique_ptr<SelectStmt> select;
};

struct InsertStmt : Stmt {
  InsertStmt() : Stmt(StmtKind::Insert) {}
  ObjectName table;
  std::vector<std::string> columns;
  std::vector<std::vector<ExprPtr>> rows;  // VALUES
  std::unique_ptr<SelectStmt> select;      // INSERT ... SELECT
  bool defaultValues = false;
};

struct Assignment {
  std::vector<std::string> column;  // parts as written; last is the column
  std::string var;                  // SET @v = ... inside UPDATE (lower case)
  std::string op;                   // "=", "+=", ...
  ExprPtr value;
  Pos pos;
};

struct UpdateStmt : Stmt {
  UpdateStmt() : Stmt(StmtKind::Update) {}
  ObjectName target;  // table name or an alias declared in FROM
  std::vector<Assignment> sets;
  std::vector<TableRefPtr> from;
  ExprPtr where;
};

struct DeleteStmt : Stmt {
  DeleteStmt() : Stmt(StmtKind::Delete) {}
  ObjectName target;
  std::vector<TableRefPtr> from;
  ExprPtr where;
};

struct ColumnDef {
  std::string name;
  std::string type;  // as written ("varchar(50)")
  std::string collate;
  bool notNull = false;
  bool nullSpecified = false;
  bool identity = false;
  int64_t identitySeed = 1, identityStep = 1;
  bool primaryKey = false;
  bool unique = false;
  std::string pkName, uniqueName, defaultName, checkName, fkName;
  ExprPtr defaultExpr;
  std::string defaultSql;  // when re-read from the stored schema
  ExprPtr check;
  std::string checkSql;
  ObjectName refTable;
  std::vector<std::string> refColumns;
  std::string fkActions;  // "ON DELETE CASCADE ..." (SQLite text)
  Pos pos;
};

struct TableConstraint {
  enum Kind { PrimaryKey, Unique, ForeignKey, Check, Default } kind = PrimaryKey;
  std::string name;
  std::vector<std::string> columns;
  ObjectName refTable;
  std::vector<std::string> refColumns;
  std::string fkActions;
  ExprPtr check;  // CHECK or DEFAULT expression
  std::string checkSql;
  std::string defaultColumn;  // DEFAULT x FOR col
  Pos pos;
};

struct CreateTableStmt : Stmt {
  CreateTableStmt() : Stmt(StmtKind::CreateTable) {}
  ObjectName table;
  std::vector<ColumnDef> columns;
  std::vector<TableConstraint> constraints;
};

struct CreateViewStmt : Stmt {
  CreateViewStmt() : Stmt(StmtKind::CreateView) {}
  ObjectName view;
  std::unique_ptr<SelectStmt> select;
};

struct DropTableStmt : Stmt {
  DropTableStmt() : Stmt(StmtKind::DropTable) {}
  std::vector<ObjectName> tables;
  bool ifExists = false;
  bool isView = false;
};

struct AlterTableStmt : Stmt {
  AlterTableStmt() : Stmt(StmtKind::AlterTable) {}
  enum Action { AddColumns, AddConstraint, DropConstraint, DropColumn, AlterColumn } action = AddColumns;
  ObjectName table;
  std::vector<ColumnDef> columns;  // AddColumns, AlterColumn (one)
  std::vector<TableConstraint> constraints;
  std::vector<std::string> names;  // DropConstraint / DropColumn
  bool ifExists = false;
};

struct CreateIndexStmt : Stmt {
  CreateIndexStmt() : Stmt(StmtKind::CreateIndex) {}
  bool unique = false;
  std::string name;
  ObjectName table;
  std::vector<std::pair<std::string, bool>> columns;  // name, descending
};

struct DropIndexStmt : Stmt {
  DropIndexStmt() : Stmt(StmtKind::DropIndex) {}
  std::string name;
  ObjectName table;
};

struct TruncateStmt : Stmt {
  TruncateStmt() : Stmt(StmtKind::Truncate) {}
  ObjectName table;
};

struct IfStmt : Stmt {
  IfStmt() : Stmt(StmtKind::If) {}
  ExprPtr cond;
  StmtPtr then, otherwise;
};

struct BlockStmt : Stmt {
  BlockStmt() : Stmt(StmtKind::Block) {}
  std::vector<StmtPtr> body;
};

struct WhileStmt : Stmt {
  WhileStmt() : Stmt(StmtKind::While) {}
  ExprPtr cond;
  StmtPtr body;
};

struct VarDecl {
  std::string name;  // lower case, no '@'
  std::string type;
  ExprPtr init;
  Pos pos;
};

struct DeclareStmt : Stmt {
  DeclareStmt() : Stmt(StmtKind::Declare) {}
  std::vector<VarDecl> vars;
};

struct DeclareCursorStmt : Stmt {
  DeclareCursorStmt() : Stmt(StmtKind::DeclareCursor) {}
  std::string name;  // lower case
  bool local = false;
  std::unique_ptr<SelectStmt> select;
};

// OPEN, CLOSE, DEALLOCATE
struct CursorStmt : Stmt {
  explicit CursorStmt(StmtKind k) : Stmt(k) {}
  std::string name;
};

struct FetchStmt : Stmt {
  FetchStmt() : Stmt(StmtKind::Fetch) {}
  std::string direction = "NEXT";
  std::string cursor;
  std::vector<std::string> into;  // variables, lower case
};

struct SetVarStmt : Stmt {
  SetVarStmt() : Stmt(StmtKind::SetVar) {}
  std::string var;
  std::string op;  // "=", "+=", ...
  ExprPtr value;
};

struct SetOptionStmt : Stmt {
  SetOptionStmt() : Stmt(StmtKind::SetOption) {}
  std::string option;  // upper case: QUOTED_IDENTIFIER, NOCOUNT, DATEFORMAT, IDENTITY_INSERT ...
  std::string value;   // ON / OFF / dmy ...
  ObjectName table;    // IDENTITY_INSERT
};

struct ExecStmt : Stmt {
  ExecStmt() : Stmt(StmtKind::Exec) {}
  std::string returnVar;  // lower case, may be empty
  ObjectName proc;
  bool dynamic = false;   // EXEC (text): args[0] is the text
  std::vector<ExprPtr> args;
};

struct PrintStmt : Stmt {
  PrintStmt() : Stmt(StmtKind::Print) {}
  ExprPtr value;
};

struct RaiserrorStmt : Stmt {
  RaiserrorStmt() : Stmt(StmtKind::Raiserror) {}
  std::vector<ExprPtr> args;  // message, severity, state, arguments
};

struct SimpleStmt : Stmt {
  explicit SimpleStmt(StmtKind k) : Stmt(k) {}
};

struct Batch {
  std::vector<StmtPtr> statements;
  // Other databases named by three- or four-part names (attached before running).
  std::vector<std::string> databases;
};

}  // namespace tsql
