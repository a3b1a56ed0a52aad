#include "tsql/Parser.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <array>
#include <stdexcept>

namespace tsql {

std::string ObjectName::Display() const {
  std::string out;
  if (!db.empty()) out += db + ".";
  if (!db.empty() || !schema.empty()) out += schema + ".";
  return out + name;
}

bool IsReservedWord(std::string_view w) {
  static const std::unordered_set<std::string> kWords = {
      "ADD",        "ALL",      "ALTER",     "AND",       "ANY",        "APPLY",     "AS",
      "ASC",        "BEGIN",    "BETWEEN",   "BREAK",     "BY",         "CASCADE",   "CASE",
      "CHECK",      "CLOSE",    "COLLATE",   "COLUMN",    "COMMIT",     "CONSTRAINT", "CONTINUE",
      "CONVERT",    "CREATE",   "CROSS",     "CURSOR",    "DEALLOCATE", "DECLARE",   "DEFAULT",
      "DELETE",     "DESC",     "DISTINCT",  "DROP",      "ELSE",       "END",       "ESCAPE",
      "EXCEPT",     "EXEC",     "EXECUTE",   "EXISTS",    "FETCH",      "FOR",       "FOREIGN",
      "FROM",       "FULL",     "GO",        "GOTO",      "GROUP",      "HAVING",    "IDENTITY",
      "IF",         "IN",       "INDEX",     "INNER",     "INSERT",     "INTERSECT", "INTO",
      "IS",         "JOIN",     "KEY",       "LEFT",      "LIKE",       "NOT",       "NULL",
      "OF",         "OFF",      "ON",        "OPEN",      "OPTION",     "OR",        "ORDER",
      "OUTER",      "PRIMARY",  "PRINT",     "PROC",      "PROCEDURE",  "RAISERROR", "REFERENCES",
      "RETURN",     "RIGHT",    "ROLLBACK",  "SAVE",      "SELECT",     "SET",       "TABLE",
      "THEN",       "TO",       "TOP",       "TRAN",      "TRANSACTION", "TRUNCATE", "UNION",
      "UNIQUE",     "UPDATE",   "USE",       "VALUES",    "VIEW",       "WAITFOR",   "WHEN",
      "WHERE",      "WHILE",    "WITH"};
  if (w.size() < 2 || w.size() > 11) return false;
  char buf[12];
  for (size_t k = 0; k < w.size(); ++k) buf[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[k])));
  return kWords.count(std::string(buf, w.size())) > 0;
}

namespace {

struct Fail {
  ParseError error;
};

std::string Shown(std::string_view text, size_t limit = 80) { return ShownText(text, limit); }

// How deep the rules may call one another: statements within statements,
// expressions within parentheses, queries within queries. A batch nested
// deeper is refused with SQL Server's error 191 instead of overflowing the
// stack; the suite's own batches stay below a tenth of it.
constexpr int kMaxNesting = 200;

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens, bool raw)
      : text_(text), t_(std::move(tokens)), raw_(raw) {}
  std::vector<std::pair<size_t, Expr*>>* literalNodes_ = nullptr;

  void ParseBatchBody(Batch& out) {
    while (!AtEnd()) {
      if (IsOp(";")) {
        ++i_;
        continue;
      }
      out.statements.push_back(Statement());
    }
    out.databases = std::move(databases_);
  }

  std::unique_ptr<CreateTableStmt> StoredTable() {
    ExpectWord("CREATE");
    if (IsWord("TEMP") || IsWord("TEMPORARY")) ++i_;
    ExpectWord("TABLE");
    auto st = std::make_unique<CreateTableStmt>();
    st->table = Object();
    CreateTableBody(*st);
    return st;
  }

 private:
  // ---- token helpers --------------------------------------------------------
  const Token& Peek(size_t ahead = 0) const {
    size_t k = std::min(i_ + ahead, t_.size() - 1);
    return t_[k];
  }
  bool AtEnd() const { return Peek().type == Tok::End; }
  bool IsOp(std::string_view op, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.type == Tok::Op && t.value == op;
  }
  bool IsWord(std::string_view w, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.type == Tok::Ident && IEquals(t.value, w);
  }
  bool AcceptWord(std::string_view w) {
    if (IsWord(w)) {
      ++i_;
      return true;
    }
    return false;
  }
  bool AcceptOp(std::string_view op) {
    if (IsOp(op)) {
      ++i_;
      return true;
    }
    return false;
  }
  std::string Near(const Token& t) const {
    if (t.type == Tok::End) return "Incorrect syntax near the end of the batch.";
    return "Incorrect syntax near '" + Shown(text_.substr(t.offset, t.length)) + "'.";
  }
  // One level deeper for as long as it lives.
  class Nested {
   public:
    explicit Nested(Parser& p) : p_(p) {
      if (p_.depth_ >= kMaxNesting)
        p_.Error("Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
                 "smaller queries.",
                 p_.Peek().pos, 191);
      ++p_.depth_;
    }
    ~Nested() { --p_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& p_;
  };
  [[noreturn]] void Error(const Token& t) { throw Fail{ParseError{102, Near(t), t.pos}}; }
  [[noreturn]] void Error(std::string message, Pos pos, long number = 102) {
    throw Fail{ParseError{number, Shown(message, 600), pos}};
  }
  [[noreturn]] void Unsupported(std::string construct, Pos pos) {
    Error(construct + " is not supported by this engine (line " + std::to_string(pos.line) +
              ", column " + std::to_string(pos.column) + ").",
          pos, 40000);
  }
  void ExpectWord(std::string_view w) {
    if (!AcceptWord(w)) Error(Peek());
  }
  void ExpectOp(std::string_view op) {
    if (!AcceptOp(op)) Error(Peek());
  }
  bool IsName(size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.type == Tok::QIdent || (t.type == Tok::Ident && !IsReservedWord(t.value));
  }
  // Any identifier, reserved or not (after a dot, in a column list).
  std::string AnyName() {
    const Token& t = Peek();
    if (t.type != Tok::Ident && t.type != Tok::QIdent) Error(t);
    ++i_;
    return t.value;
  }
  std::string Name() {
    if (!IsName()) Error(Peek());
    return t_[i_++].value;
  }
  std::string VarName() {
    const Token& t = Peek();
    if (t.type != Tok::Var) Error(t);
    ++i_;
    return ToLower(t.value);
  }
  // The statement's first three words, dotted names counting as one.
  std::string Head(size_t from) const {
    std::string h;
    int words = 0;
    for (size_t k = from; k < t_.size() && t_[k].type != Tok::End; ++k) {
      const Token& t = t_[k];
      bool dot = t.type == Tok::Op && t.value == ".";
      bool afterDot = k > from && t_[k - 1].type == Tok::Op && t_[k - 1].value == ".";
      if (!dot && !afterDot) {
        if (words == 3 || (k > from && t.type == Tok::Op && t.value == ";")) break;
        ++words;
        if (!h.empty()) h += ' ';
      }
      h += std::string(text_.substr(t.offset, t.length));
    }
    return h;
  }

  template <typename T>
  std::unique_ptr<T> Make(size_t start) {
    auto s = std::make_unique<T>();
    s->pos = t_[start].pos;
    s->head = Head(start);
    return s;
  }

  // ---- names -----------------------------------------------------------------
  ObjectName Object() {
    ObjectName n;
    n.pos = Peek().pos;
    if (Peek().type == Tok::Ident && IsReservedWord(Peek().value)) Error(Peek());
    std::vector<std::string> parts;
    parts.push_back(AnyNameOrEmpty());
    while (IsOp(".")) {
      ++i_;
      parts.push_back(AnyNameOrEmpty());
    }
    if (parts.size() > 3) Error("The object name '" + Shown(Join(parts)) + "' contains more than the maximum number of prefixes.", n.pos, 117);
    if (parts.back().empty()) Error(Peek());
    n.name = parts.back();
    if (parts.size() >= 2) n.schema = parts[parts.size() - 2];
    if (parts.size() == 3) {
      n.db = parts[0];
      if (!n.db.empty()) NoteDatabase(n.db);
    }
    return n;
  }
  std::string AnyNameOrEmpty() {
    if (IsOp(".")) return std::string();
    return AnyName();
  }
  static std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t k = 0; k < parts.size(); ++k) s += (k ? "." : "") + parts[k];
    return s;
  }
  void NoteDatabase(const std::string& db) {
    for (auto& d : databases_)
      if (IEquals(d, db)) return;
    databases_.push_back(db);
  }

  std::string TypeName() {
    const Token& t = Peek();
    if (t.type != Tok::Ident && t.type != Tok::QIdent) Error(t);
    std::string type = t.value;
    ++i_;
    if (IEquals(type, "double") && AcceptWord("precision")) type = "float";
    if ((IEquals(type, "national") || IEquals(type, "char") || IEquals(type, "character")) &&
        (IsWord("varying") || IsWord("char") || IsWord("character"))) {
      Unsupported("The type form '" + Shown(type + " " + Peek().value) + "'", t.pos);
    }
    if (IsOp("(")) {
      ++i_;
      type += "(";
      bool first = true;
      while (!IsOp(")")) {
        if (!first) {
          ExpectOp(",");
          type += ",";
        }
        first = false;
        const Token& a = Peek();
        if (a.type == Tok::Int || (a.type == Tok::Ident && IEquals(a.value, "max"))) {
          type += a.type == Tok::Int ? a.value : std::string("max");
          ++i_;
        } else {
          Error(a);
        }
      }
      ++i_;
      type += ")";
    }
    return type;
  }

  // ---- statements ------------------------------------------------------------
  StmtPtr Statement() {
    Nested nested(*this);
    const Token& t = Peek();
    size_t start = i_;
    if (t.type == Tok::Ident) {
      std::string w = t.value;
      auto is = [&](const char* k) { return IEquals(w, k); };
      if (is("SELECT")) {
        auto s = Make<SelectStatement>(start);
        s->select = Select();
        return s;
      }
      if (is("INSERT")) return Insert(start);
      if (is("UPDATE")) return Update(start);
      if (is("DELETE")) return Delete(start);
      if (is("IF")) return If(start);
      if (is("BEGIN")) return Begin(start);
      if (is("WHILE")) return While(start);
      if (is("DECLARE")) return Declare(start);
      if (is("SET")) return Set(start);
      if (is("EXEC") || is("EXECUTE")) return Exec(start);
      if (is("CREATE")) return Create(start);
      if (is("DROP")) return Drop(start);
      if (is("ALTER")) return Alter(start);
      if (is("TRUNCATE")) {
        ++i_;
        ExpectWord("TABLE");
        auto s = Make<TruncateStmt>(start);
        s->table = Object();
        return s;
      }
      if (is("OPEN") || is("CLOSE") || is("DEALLOCATE")) {
        ++i_;
        StmtKind k = is("OPEN") ? StmtKind::OpenCursor : is("CLOSE") ? StmtKind::CloseCursor : StmtKind::Deallocate;
        auto s = std::make_unique<CursorStmt>(k);
        s->pos = t_[start].pos;
        s->head = Head(start);
        AcceptWord("GLOBAL");
        if (Peek().type == Tok::Var) Unsupported("A cursor variable", Peek().pos);
        s->name = ToLower(AnyName());
        return s;
      }
      if (is("FETCH")) return Fetch(start);
      if (is("PRINT")) {
        ++i_;
        auto s = Make<PrintStmt>(start);
        s->value = Expression();
        return s;
      }
      if (is("BREAK") || is("CONTINUE")) {
        ++i_;
        auto s = std::make_unique<SimpleStmt>(is("BREAK") ? StmtKind::Break : StmtKind::Continue);
        s->pos = t_[start].pos;
        s->head = Head(start);
        return s;
      }
      if (is("COMMIT") || is("ROLLBACK")) {
        ++i_;
        auto s = std::make_unique<SimpleStmt>(is("COMMIT") ? StmtKind::CommitTran : StmtKind::RollbackTran);
        s->pos = t_[start].pos;
        s->head = Head(start);
        if (AcceptWord("TRAN") || AcceptWord("TRANSACTION") || AcceptWord("WORK")) {
          if (IsName() || Peek().type == Tok::Var) ++i_;  // transaction name
        }
        return s;
      }
      if (is("RETURN")) {
        ++i_;
        auto s = std::make_unique<SimpleStmt>(StmtKind::Return);
        s->pos = t_[start].pos;
        s->head = Head(start);
        if (StartsExpression()) Expression();  // a batch has no caller for the value
        return s;
      }
      if (is("RAISERROR")) return Raiserror(start);
      if (is("WITH")) Unsupported("A common table expression (WITH ...)", t.pos);
      if (is("GO")) Error(t);
      if (is("USE")) Unsupported("USE", t.pos);
      if (is("MERGE")) Unsupported("MERGE", t.pos);
      if (is("GOTO") || is("WAITFOR") || is("THROW") || is("GRANT") || is("REVOKE") || is("DENY") || is("BULK") || is("DBCC") || is("SAVE"))
        Unsupported(Upper(w), t.pos);
      // A bare procedure call: "NewID 'x'" at the start of a batch.
      if (start == 0 && IsName()) return ExecBody(start);
    }
    if (t.type == Tok::Op && t.value == "(" && IsWord("SELECT", 1)) {
      auto s = Make<SelectStatement>(start);
      s->select = Select();
      return s;
    }
    Error(t);
  }

  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  bool StartsExpression() const {
    const Token& t = Peek();
    switch (t.type) {
      case Tok::End: return false;
      case Tok::Op: return t.value == "(" || t.value == "-" || t.value == "+" || t.value == "~";
      case Tok::Ident:
        return !IsReservedWord(t.value) || IEquals(t.value, "NULL") || IEquals(t.value, "CASE") ||
               IEquals(t.value, "NOT") || IEquals(t.value, "EXISTS") || IEquals(t.value, "CONVERT") ||
               IEquals(t.value, "LEFT") || IEquals(t.value, "RIGHT");
      default: return true;
    }
  }

  StmtPtr Begin(size_t start) {
    ++i_;
    if (IsWord("TRAN") || IsWord("TRANSACTION")) {
      ++i_;
      auto s = std::make_unique<SimpleStmt>(StmtKind::BeginTran);
      s->pos = t_[start].pos;
      s->head = Head(start);
      if (IsName() || Peek().type == Tok::Var) ++i_;
      if (IsWord("WITH")) Unsupported("BEGIN TRANSACTION ... WITH MARK", Peek().pos);
      return s;
    }
    if (IsWord("TRY") || IsWord("CATCH")) Unsupported("BEGIN " + Shown(Upper(Peek().value)), t_[start].pos);
    if (IsWord("DISTRIBUTED")) Unsupported("BEGIN DISTRIBUTED TRANSACTION", t_[start].pos);
    auto b = Make<BlockStmt>(start);
    while (!IsWord("END")) {
      if (AtEnd()) Error(Peek());
      if (AcceptOp(";")) continue;
      b->body.push_back(Statement());
    }
    ++i_;
    return b;
  }

  StmtPtr If(size_t start) {
    ++i_;
    auto s = Make<IfStmt>(start);
    s->cond = Expression();
    SkipSemis();
    if (AtEnd() || IsWord("ELSE")) Error(Peek());
    s->then = Statement();
    size_t save = i_;
    SkipSemis();
    if (AcceptWord("ELSE")) {
      SkipSemis();
      s->otherwise = Statement();
    } else {
      i_ = save;
    }
    return s;
  }
  void SkipSemis() {
    while (IsOp(";")) ++i_;
  }

  StmtPtr While(size_t start) {
    ++i_;
    auto s = Make<WhileStmt>(start);
    s->cond = Expression();
    SkipSemis();
    s->body = Statement();
    return s;
  }

  StmtPtr Declare(size_t start) {
    ++i_;
    if (Peek().type == Tok::Ident || Peek().type == Tok::QIdent) {
      // DECLARE name CURSOR ...
      auto s = Make<DeclareCursorStmt>(start);
      s->name = ToLower(AnyName());
      if (AcceptWord("INSENSITIVE") || AcceptWord("SCROLL")) {
      }
      ExpectWord("CURSOR");
      while (!IsWord("FOR")) {
        const Token& o = Peek();
        if (o.type != Tok::Ident) Error(o);
        static constexpr std::array kOptions = {"LOCAL", "GLOBAL", "FORWARD_ONLY", "SCROLL", "STATIC", "KEYSET",
                                                "DYNAMIC", "FAST_FORWARD", "READ_ONLY", "SCROLL_LOCKS",
                                                "OPTIMISTIC", "TYPE_WARNING"};
        bool known = false;
        for (const char* k : kOptions) known = known || IEquals(o.value, k);
        if (!known) Error(o);
        if (IEquals(o.value, "LOCAL")) s->local = true;
        ++i_;
      }
      ++i_;  // FOR
      s->select = Select();
      if (AcceptWord("FOR")) {
        if (AcceptWord("READ")) {
          ExpectWord("ONLY");
        } else {
          Unsupported("A cursor FOR UPDATE", Peek().pos);
        }
      }
      return s;
    }
    auto s = Make<DeclareStmt>(start);
    do {
      VarDecl d;
      d.pos = Peek().pos;
      d.name = VarName();
      AcceptWord("AS");
      if (IsWord("TABLE")) Unsupported("A table variable", Peek().pos);
      if (IsWord("CURSOR")) Unsupported("A cursor variable", Peek().pos);
      d.type = TypeName();
      if (AcceptOp("=")) d.init = Expression();
      s->vars.push_back(std::move(d));
    } while (AcceptOp(","));
    return s;
  }

  StmtPtr Fetch(size_t start) {
    ++i_;
    auto s = Make<FetchStmt>(start);
    if (IsWord("NEXT") || IsWord("PRIOR") || IsWord("FIRST") || IsWord("LAST") || IsWord("ABSOLUTE") ||
        IsWord("RELATIVE")) {
      s->direction = Upper(Peek().value);
      if (s->direction != "NEXT") Unsupported("FETCH " + s->direction, Peek().pos);
      ++i_;
      ExpectWord("FROM");
    } else {
      AcceptWord("FROM");
    }
    AcceptWord("GLOBAL");
    s->cursor = ToLower(AnyName());
    if (!AcceptWord("INTO")) Unsupported("FETCH without INTO", s->pos);
    do {
      s->into.push_back(VarName());
    } while (AcceptOp(","));
    return s;
  }

  StmtPtr Set(size_t start) {
    ++i_;
    if (Peek().type == Tok::Var) {
      auto s = Make<SetVarStmt>(start);
      s->var = VarName();
      const Token& op = Peek();
      if (op.type != Tok::Op || (op.value != "=" && op.value != "+=" && op.value != "-=" && op.value != "*=" && op.value != "/="))
        Error(op);
      s->op = "=";
      ++i_;
      if (IsWord("CURSOR")) Unsupported("A cursor variable", Peek().pos);
      s->value = Expression();
      if (op.value != "=") {
        // SET @v += x is SET @v = @v + x.
        auto var = NewExpr(ExprKind::Var, s->pos);
        var->text = s->var;
        s->value = Binary(op.value.substr(0, 1), std::move(var), std::move(s->value), s->pos);
      }
      return s;
    }
    auto s = Make<SetOptionStmt>(start);
    const Token& o = Peek();
    if (o.type != Tok::Ident) Error(o);
    s->option = Upper(o.value);
    ++i_;
    if (s->option == "TRANSACTION") {
      ExpectWord("ISOLATION");
      ExpectWord("LEVEL");
      while (Peek().type == Tok::Ident && !IsReservedWord(Peek().value)) ++i_;
      s->value = "ON";
      return s;
    }
    if (s->option == "IDENTITY_INSERT") {
      s->table = Object();
      const Token& v = Peek();
      if (!IsWord("ON") && !IsWord("OFF")) Error(v);
      s->value = Upper(v.value);
      ++i_;
      return s;
    }
    // SET ANSI_NULLS, QUOTED_IDENTIFIER ON
    while (AcceptOp(",")) {
      if (Peek().type != Tok::Ident) Error(Peek());
      s->option += "," + Upper(Peek().value);
      ++i_;
    }
    const Token& v = Peek();
    if (v.type == Tok::Ident || v.type == Tok::QIdent || v.type == Tok::String || v.type == Tok::NString ||
        v.type == Tok::Int || v.type == Tok::Var) {
      s->value = v.type == Tok::Var ? "@" + v.value : v.value;
      ++i_;
    } else if (v.type == Tok::Op && v.value == "-" && Peek(1).type == Tok::Int) {
      s->value = "-" + Peek(1).value;
      i_ += 2;
    } else {
      Error(v);
    }
    return s;
  }

  StmtPtr Exec(size_t start) {
    ++i_;
    if (IsOp("(")) {
      // EXEC ('text' + ...): the text runs as a batch of its own.
      auto s = Make<ExecStmt>(start);
      ++i_;
      s->dynamic = true;
      s->args.push_back(Expression());
      ExpectOp(")");
      return s;
    }
    return ExecBody(start);
  }
  StmtPtr ExecBody(size_t start) {
    auto s = Make<ExecStmt>(start);
    if (Peek().type == Tok::Var && IsOp("=", 1)) {
      s->returnVar = VarName();
      ++i_;
    } else if (Peek().type == Tok::Var) {
      Unsupported("EXEC of a procedure named by a variable", Peek().pos);
    }
    s->proc = Object();
    if (StartsExpression() && !(Peek().type == Tok::Ident && IsReservedWord(Peek().value))) {
      do {
        if (Peek().type == Tok::Var && IsOp("=", 1)) i_ += 2;  // @param = value
        s->args.push_back(Expression());
        if (IsWord("OUTPUT") || IsWord("OUT")) Unsupported("An OUTPUT parameter", Peek().pos);
      } while (AcceptOp(","));
    }
    return s;
  }

  StmtPtr Raiserror(size_t start) {
    ++i_;
    auto s = Make<RaiserrorStmt>(start);
    ExpectOp("(");
    do {
      s->args.push_back(Expression());
    } while (AcceptOp(","));
    ExpectOp(")");
    if (AcceptWord("WITH")) {
      do {
        if (Peek().type != Tok::Ident) Error(Peek());
        ++i_;
      } while (AcceptOp(","));
    }
    if (s->args.size() < 3) Error("RAISERROR needs a message, a severity and a state.", s->pos);
    return s;
  }

  // ---- DML ---------------------------------------------------------------------
  StmtPtr Insert(size_t start) {
    ++i_;
    auto s = Make<InsertStmt>(start);
    if (IsWord("TOP")) Unsupported("INSERT TOP", Peek().pos);
    AcceptWord("INTO");
    s->table = Object();
    if (IsWord("WITH") && IsOp("(", 1)) TableHints();
    if (IsOp("(") && !IsWord("SELECT", 1)) {
      ++i_;
      do {
        s->columns.push_back(ColumnNameInList());
      } while (AcceptOp(","));
      ExpectOp(")");
    }
    if (IsWord("OUTPUT")) Unsupported("OUTPUT", Peek().pos);
    if (AcceptWord("VALUES")) {
      do {
        ExpectOp("(");
        std::vector<ExprPtr> row;
        do {
          if (IsWord("DEFAULT")) Unsupported("DEFAULT in a VALUES list", Peek().pos);
          row.push_back(Expression());
        } while (AcceptOp(","));
        ExpectOp(")");
        s->rows.push_back(std::move(row));
      } while (AcceptOp(","));
    } else if (IsWord("SELECT") || (IsOp("(") && IsWord("SELECT", 1))) {
      s->select = Select();
    } else if (AcceptWord("DEFAULT")) {
      ExpectWord("VALUES");
      s->defaultValues = true;
    } else if (IsWord("EXEC") || IsWord("EXECUTE")) {
      Unsupported("INSERT ... EXEC", Peek().pos);
    } else {
      Error(Peek());
    }
    return s;
  }
  // Column names in an INSERT list may be written t.col or [col].
  std::string ColumnNameInList() {
    std::string n = AnyName();
    while (AcceptOp(".")) n = AnyName();
    return n;
  }

  void TableHints() {
    ExpectWord("WITH");
    ExpectOp("(");
    int depth = 1;
    while (depth > 0) {
      if (AtEnd()) Error(Peek());
      if (IsOp("(")) ++depth;
      if (IsOp(")")) --depth;
      ++i_;
    }
  }

  StmtPtr Update(size_t start) {
    ++i_;
    auto s = Make<UpdateStmt>(start);
    if (IsWord("TOP")) Unsupported("UPDATE TOP", Peek().pos);
    s->target = Object();
    if (IsWord("WITH") && IsOp("(", 1)) TableHints();
    ExpectWord("SET");
    do {
      Assignment a;
      a.pos = Peek().pos;
      if (Peek().type == Tok::Var) {
        a.var = VarName();
        if (IsOp("=") && (Peek(1).type == Tok::Ident || Peek(1).type == Tok::QIdent) && IsOp("=", 2))
          Unsupported("SET @v = column = value", a.pos);
      } else {
        a.column.push_back(AnyName());
        while (AcceptOp(".")) a.column.push_back(AnyName());
      }
      const Token& op = Peek();
      if (op.type != Tok::Op || (op.value != "=" && op.value != "+=" && op.value != "-=" && op.value != "*=" && op.value != "/="))
        Error(op);
      a.op = op.value;
      ++i_;
      a.value = Expression();
      s->sets.push_back(std::move(a));
    } while (AcceptOp(","));
    FromWhereTail(*s);
    return s;
  }

  // The clauses UPDATE and DELETE share after their target: FROM and WHERE,
  // with the forms we do not run refused where they stand.
  template <class Stmt>
  void FromWhereTail(Stmt& s) {
    if (IsWord("OUTPUT")) Unsupported("OUTPUT", Peek().pos);
    if (AcceptWord("FROM")) s.from = TableRefs();
    if (AcceptWord("WHERE")) {
      if (IsWord("CURRENT")) Unsupported("WHERE CURRENT OF", Peek().pos);
      s.where = Expression();
    }
    if (IsWord("OPTION")) Unsupported("OPTION (...)", Peek().pos);
  }

  StmtPtr Delete(size_t start) {
    ++i_;
    auto s = Make<DeleteStmt>(start);
    if (IsWord("TOP")) Unsupported("DELETE TOP", Peek().pos);
    AcceptWord("FROM");
    s->target = Object();
    if (IsWord("WITH") && IsOp("(", 1)) TableHints();
    FromWhereTail(*s);
    return s;
  }

  // ---- DDL -----------------------------------------------------------------------
  StmtPtr Create(size_t start) {
    ++i_;
    if (AcceptWord("TABLE")) {
      auto s = Make<CreateTableStmt>(start);
      s->table = Object();
      CreateTableBody(*s);
      return s;
    }
    if (AcceptWord("VIEW")) {
      auto s = Make<CreateViewStmt>(start);
      s->view = Object();
      if (IsOp("(")) Unsupported("A column list of a view", Peek().pos);
      if (IsWord("WITH")) Unsupported("CREATE VIEW ... WITH", Peek().pos);
      ExpectWord("AS");
      s->select = Select();
      if (s->select->cores[0].hasInto) Error("A view cannot hold SELECT ... INTO.", s->pos);
      return s;
    }
    bool unique = AcceptWord("UNIQUE");
    AcceptWord("CLUSTERED");
    AcceptWord("NONCLUSTERED");
    if (AcceptWord("INDEX")) {
      auto s = Make<CreateIndexStmt>(start);
      s->unique = unique;
      s->name = AnyName();
      ExpectWord("ON");
      s->table = Object();
      ExpectOp("(");
      do {
        std::string c = AnyName();
        bool desc = false;
        if (AcceptWord("DESC"))
          desc = true;
        else
          AcceptWord("ASC");
        s->columns.emplace_back(c, desc);
      } while (AcceptOp(","));
      ExpectOp(")");
      if (IsWord("INCLUDE")) Unsupported("INCLUDE columns of an index", Peek().pos);
      if (IsWord("WHERE")) Unsupported("A filtered index", Peek().pos);
      if (IsWord("WITH") && IsOp("(", 1)) TableHints();
      if (AcceptWord("ON")) AnyName();
      return s;
    }
    Unsupported("CREATE " + Shown(Upper(Peek().value)), t_[start].pos);
  }

  void CreateTableBody(CreateTableStmt& s) {
    ExpectOp("(");
    do {
      if (IsWord("CONSTRAINT") || IsWord("PRIMARY") || IsWord("UNIQUE") || IsWord("FOREIGN") || IsWord("CHECK")) {
        s.constraints.push_back(TableConstraintDef());
      } else {
        s.columns.push_back(ColumnDefinition(false));
      }
    } while (AcceptOp(","));
    ExpectOp(")");
    // Filegroup placement means nothing here.
    if (AcceptWord("ON")) AnyName();
    if (AcceptWord("TEXTIMAGE_ON")) AnyName();
    if (IsWord("WITH") && IsOp("(", 1)) TableHints();
  }

  // Captures the balanced token text from here on as SQLite text (stored schema).
  std::string RawParenthesized() {
    size_t begin = Peek().offset;
    if (!IsOp("(")) {
      // A bare literal (DEFAULT 0, DEFAULT 'x', DEFAULT -1)
      if (IsOp("-") || IsOp("+")) ++i_;
      ++i_;
      return std::string(text_.substr(begin, t_[i_ - 1].offset + t_[i_ - 1].length - begin));
    }
    int depth = 0;
    do {
      if (AtEnd()) Error(Peek());
      if (IsOp("(")) ++depth;
      if (IsOp(")")) --depth;
      ++i_;
    } while (depth > 0);
    const Token& last = t_[i_ - 1];
    return std::string(text_.substr(begin, last.offset + last.length - begin));
  }

  std::string FkActions() {
    std::string out;
    while (IsWord("ON") && (IsWord("DELETE", 1) || IsWord("UPDATE", 1))) {
      ++i_;
      std::string what = Upper(t_[i_++].value);
      std::string action;
      if (AcceptWord("CASCADE"))
        action = "CASCADE";
      else if (AcceptWord("NO")) {
        ExpectWord("ACTION");
        action = "NO ACTION";
      } else if (AcceptWord("SET")) {
        if (AcceptWord("NULL"))
          action = "SET NULL";
        else {
          ExpectWord("DEFAULT");
          action = "SET DEFAULT";
        }
      } else if (raw_ && AcceptWord("RESTRICT")) {
        action = "RESTRICT";
      } else {
        Error(Peek());
      }
      out += (out.empty() ? "" : " ") + std::string("ON ") + what + " " + action;
    }
    if (IsWord("NOT") && IsWord("FOR", 1)) {
      i_ += 2;
      ExpectWord("REPLICATION");
    }
    return out;
  }

  ColumnDef ColumnDefinition(bool forAlter) {
    ColumnDef c;
    c.pos = Peek().pos;
    c.name = AnyName();
    if (IsWord("AS")) Unsupported("A computed column", c.pos);
    c.type = TypeName();
    std::string pendingName;
    while (true) {
      if (AcceptWord("CONSTRAINT")) {
        pendingName = AnyName();
        continue;
      }
      if (AcceptWord("COLLATE")) {
        c.collate = AnyName();
      } else if (AcceptWord("IDENTITY")) {
        c.identity = true;
        if (AcceptOp("(")) {
          c.identitySeed = SignedInt();
          ExpectOp(",");
          c.identityStep = SignedInt();
          ExpectOp(")");
        }
      } else if (raw_ && AcceptWord("AUTOINCREMENT")) {
        c.identity = true;
      } else if (IsWord("NOT") && IsWord("NULL", 1)) {
        i_ += 2;
        c.notNull = true;
        c.nullSpecified = true;
      } else if (AcceptWord("NULL")) {
        c.notNull = false;
        c.nullSpecified = true;
      } else if (AcceptWord("PRIMARY")) {
        ExpectWord("KEY");
        AcceptWord("CLUSTERED") || AcceptWord("NONCLUSTERED");
        if (raw_) AcceptWord("ASC");
        c.primaryKey = true;
        c.pkName = pendingName;
      } else if (AcceptWord("UNIQUE")) {
        AcceptWord("CLUSTERED") || AcceptWord("NONCLUSTERED");
        c.unique = true;
        c.uniqueName = pendingName;
      } else if (AcceptWord("DEFAULT")) {
        c.defaultName = pendingName;
        if (raw_)
          c.defaultSql = RawParenthesized();
        else
          c.defaultExpr = Primary();
      } else if (AcceptWord("CHECK")) {
        c.checkName = pendingName;
        if (raw_) {
          c.checkSql = RawParenthesized();
        } else {
          ExpectOp("(");
          c.check = Expression();
          ExpectOp(")");
        }
      } else if (IsWord("FOREIGN") || IsWord("REFERENCES")) {
        if (AcceptWord("FOREIGN")) ExpectWord("KEY");
        ExpectWord("REFERENCES");
        c.fkName = pendingName;
        c.refTable = Object();
        if (AcceptOp("(")) {
          do {
            c.refColumns.push_back(AnyName());
          } while (AcceptOp(","));
          ExpectOp(")");
        }
        c.fkActions = FkActions();
      } else if (AcceptWord("ROWGUIDCOL")) {
      } else if (IsWord("SPARSE") || IsWord("FILESTREAM")) {
        Unsupported(Upper(Peek().value) + " columns", Peek().pos);
      } else {
        break;
      }
      pendingName.clear();
    }
    (void)forAlter;
    return c;
  }

  int64_t SignedInt() {
    bool neg = AcceptOp("-");
    const Token& t = Peek();
    if (t.type != Tok::Int) Error(t);
    ++i_;
    int64_t v = std::stoll(t.value);
    return neg ? -v : v;
  }

  TableConstraint TableConstraintDef() {
    TableConstraint k;
    k.pos = Peek().pos;
    if (AcceptWord("CONSTRAINT")) k.name = AnyName();
    auto columnList = [&](std::vector<std::string>& cols) {
      ExpectOp("(");
      do {
        cols.push_back(AnyName());
        AcceptWord("ASC") || AcceptWord("DESC");
      } while (AcceptOp(","));
      ExpectOp(")");
    };
    if (AcceptWord("PRIMARY")) {
      ExpectWord("KEY");
      AcceptWord("CLUSTERED") || AcceptWord("NONCLUSTERED");
      k.kind = TableConstraint::PrimaryKey;
      columnList(k.columns);
    } else if (AcceptWord("UNIQUE")) {
      AcceptWord("CLUSTERED") || AcceptWord("NONCLUSTERED");
      k.kind = TableConstraint::Unique;
      columnList(k.columns);
    } else if (AcceptWord("FOREIGN")) {
      ExpectWord("KEY");
      k.kind = TableConstraint::ForeignKey;
      columnList(k.columns);
      ExpectWord("REFERENCES");
      k.refTable = Object();
      if (IsOp("(")) columnList(k.refColumns);
      k.fkActions = FkActions();
    } else if (AcceptWord("CHECK")) {
      k.kind = TableConstraint::Check;
      if (raw_) {
        k.checkSql = RawParenthesized();
      } else {
        ExpectOp("(");
        k.check = Expression();
        ExpectOp(")");
      }
    } else if (AcceptWord("DEFAULT")) {
      k.kind = TableConstraint::Default;
      k.check = Primary();
      ExpectWord("FOR");
      k.defaultColumn = AnyName();
    } else {
      Error(Peek());
    }
    if (IsWord("WITH") && IsOp("(", 1)) TableHints();
    if (AcceptWord("ON")) AnyName();
    return k;
  }

  StmtPtr Drop(size_t start) {
    ++i_;
    if (AcceptWord("TABLE") || IsWord("VIEW")) {
      bool view = AcceptWord("VIEW");
      auto s = Make<DropTableStmt>(start);
      s->isView = view;
      if (IsWord("IF") && IsWord("EXISTS", 1)) {
        i_ += 2;
        s->ifExists = true;
      }
      do {
        s->tables.push_back(Object());
      } while (AcceptOp(","));
      return s;
    }
    if (AcceptWord("INDEX")) {
      auto s = Make<DropIndexStmt>(start);
      ObjectName n = Object();
      if (AcceptWord("ON")) {
        s->name = n.name;
        s->table = Object();
      } else {
        // table.index
        s->name = n.name;
        s->table.name = n.schema;
      }
      return s;
    }
    Unsupported("DROP " + Shown(Upper(Peek().value)), t_[start].pos);
  }

  StmtPtr Alter(size_t start) {
    ++i_;
    if (!AcceptWord("TABLE")) Unsupported("ALTER " + Shown(Upper(Peek().value)), t_[start].pos);
    auto s = Make<AlterTableStmt>(start);
    s->table = Object();
    if (IsWord("WITH") && (IsWord("CHECK", 1) || IsWord("NOCHECK", 1))) {
      if (IsWord("NOCHECK", 1)) Unsupported("WITH NOCHECK", Peek().pos);
      i_ += 2;
    }
    if (AcceptWord("ADD")) {
      if (IsWord("CONSTRAINT") || IsWord("PRIMARY") || IsWord("UNIQUE") || IsWord("FOREIGN") || IsWord("CHECK")) {
        s->action = AlterTableStmt::AddConstraint;
        do {
          s->constraints.push_back(TableConstraintDef());
        } while (AcceptOp(","));
      } else {
        s->action = AlterTableStmt::AddColumns;
        do {
          AcceptWord("COLUMN");
          s->columns.push_back(ColumnDefinition(true));
        } while (AcceptOp(","));
      }
      return s;
    }
    if (AcceptWord("DROP")) {
      if (AcceptWord("COLUMN")) {
        s->action = AlterTableStmt::DropColumn;
      } else {
        AcceptWord("CONSTRAINT");
        s->action = AlterTableStmt::DropConstraint;
      }
      if (IsWord("IF") && IsWord("EXISTS", 1)) {
        i_ += 2;
        s->ifExists = true;
      }
      do {
        s->names.push_back(AnyName());
      } while (AcceptOp(","));
      return s;
    }
    if (AcceptWord("ALTER")) {
      ExpectWord("COLUMN");
      s->action = AlterTableStmt::AlterColumn;
      ColumnDef c;
      c.pos = Peek().pos;
      c.name = AnyName();
      c.type = TypeName();
      if (AcceptWord("COLLATE")) c.collate = AnyName();
      if (IsWord("NOT") && IsWord("NULL", 1)) {
        i_ += 2;
        c.notNull = true;
        c.nullSpecified = true;
      } else if (AcceptWord("NULL")) {
        c.nullSpecified = true;
      }
      s->columns.push_back(std::move(c));
      return s;
    }
    Unsupported("ALTER TABLE ... " + Shown(Upper(Peek().value)), Peek().pos);
  }

  // ---- SELECT --------------------------------------------------------------------
  std::unique_ptr<SelectStmt> Select() {
    Nested nested(*this);
    auto s = std::make_unique<SelectStmt>();
    s->pos = Peek().pos;
    s->cores.push_back(SelectCoreOrParen());
    while (true) {
      if (AcceptWord("UNION")) {
        s->setOps.push_back(AcceptWord("ALL") ? "UNION ALL" : "UNION");
      } else if (AcceptWord("EXCEPT")) {
        s->setOps.push_back("EXCEPT");
      } else if (AcceptWord("INTERSECT")) {
        s->setOps.push_back("INTERSECT");
      } else {
        break;
      }
      s->cores.push_back(SelectCoreOrParen());
    }
    if (IsWord("ORDER") && IsWord("BY", 1)) {
      i_ += 2;
      do {
        OrderItem o;
        o.expr = Expression();
        if (AcceptWord("DESC"))
          o.desc = true;
        else
          AcceptWord("ASC");
        s->orderBy.push_back(std::move(o));
      } while (AcceptOp(","));
      if (IsWord("OFFSET")) Unsupported("OFFSET ... FETCH", Peek().pos);
    }
    if (IsWord("FOR") && (IsWord("XML", 1) || IsWord("JSON", 1) || IsWord("BROWSE", 1)))
      Unsupported("FOR " + Shown(Upper(Peek(1).value)), Peek().pos);
    if (IsWord("OPTION") && IsOp("(", 1)) Unsupported("OPTION (...)", Peek().pos);
    if (IsWord("COMPUTE")) Unsupported("COMPUTE", Peek().pos);
    return s;
  }

  SelectCore SelectCoreOrParen() {
    if (IsOp("(") && IsWord("SELECT", 1)) {
      Pos p = Peek().pos;
      ++i_;
      auto inner = Select();
      ExpectOp(")");
      if (inner->cores.size() != 1 || !inner->orderBy.empty())
        Unsupported("A parenthesised compound SELECT inside a UNION", p);
      return std::move(inner->cores[0]);
    }
    return Core();
  }

  SelectCore Core() {
    SelectCore c;
    c.pos = Peek().pos;
    ExpectWord("SELECT");
    if (AcceptWord("DISTINCT"))
      c.distinct = true;
    else
      AcceptWord("ALL");
    if (AcceptWord("TOP")) {
      if (AcceptOp("(")) {
        c.top = Expression();
        ExpectOp(")");
      } else {
        const Token& n = Peek();
        if (n.type != Tok::Int && n.type != Tok::Float && n.type != Tok::Var) Error(n);
        c.top = Primary();
      }
      if (AcceptWord("PERCENT")) c.topPercent = true;
      if (IsWord("WITH") && IsWord("TIES", 1)) Unsupported("TOP ... WITH TIES", Peek().pos);
    }
    do {
      c.items.push_back(Item());
    } while (AcceptOp(","));
    if (AcceptWord("INTO")) {
      c.hasInto = true;
      c.into = Object();
    }
    if (AcceptWord("FROM")) c.from = TableRefs();
    if (AcceptWord("WHERE")) c.where = Expression();
    if (IsWord("GROUP") && IsWord("BY", 1)) {
      i_ += 2;
      if (IsWord("ALL")) Unsupported("GROUP BY ALL", Peek().pos);
      do {
        c.groupBy.push_back(Expression());
      } while (AcceptOp(","));
      if (IsWord("WITH") && (IsWord("ROLLUP", 1) || IsWord("CUBE", 1))) Unsupported("WITH ROLLUP/CUBE", Peek().pos);
    }
    if (AcceptWord("HAVING")) c.having = Expression();
    return c;
  }

  SelectItem Item() {
    SelectItem it;
    const Token& t = Peek();
    if (t.type == Tok::Var && Peek(1).type == Tok::Op &&
        (Peek(1).value == "=" || Peek(1).value == "+=" || Peek(1).value == "-=")) {
      it.assignVar = ToLower(t.value);
      it.assignOp = Peek(1).value;
      i_ += 2;
      it.expr = Expression();
      return it;
    }
    if ((IsName() || t.type == Tok::String) && IsOp("=", 1)) {
      it.alias = t.value;
      i_ += 2;
      it.expr = Expression();
      return it;
    }
    if (IsOp("*")) {
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::Star;
      e->pos = t.pos;
      ++i_;
      it.expr = std::move(e);
      return it;
    }
    it.expr = Expression();
    if (AcceptWord("AS")) {
      const Token& a = Peek();
      if (a.type != Tok::Ident && a.type != Tok::QIdent && a.type != Tok::String && a.type != Tok::NString) Error(a);
      it.alias = a.value;
      ++i_;
    } else if (IsName() || Peek().type == Tok::String) {
      it.alias = Peek().value;
      ++i_;
    }
    return it;
  }

  std::vector<TableRefPtr> TableRefs() {
    std::vector<TableRefPtr> out;
    do {
      out.push_back(JoinedSource());
    } while (AcceptOp(","));
    return out;
  }

  TableRefPtr JoinedSource() {
    TableRefPtr left = PrimarySource();
    while (true) {
      JoinType jt = JoinType::None;
      Pos p = Peek().pos;
      if (IsWord("CROSS") && IsWord("JOIN", 1)) {
        i_ += 2;
        jt = JoinType::Cross;
      } else if ((IsWord("CROSS") || IsWord("OUTER")) && IsWord("APPLY", 1)) {
        Unsupported(Upper(Peek().value) + " APPLY", p);
      } else if (IsWord("JOIN")) {
        ++i_;
        jt = JoinType::Inner;
      } else if (IsWord("INNER")) {
        ++i_;
        JoinHint();
        ExpectWord("JOIN");
        jt = JoinType::Inner;
      } else if (IsWord("LEFT") || IsWord("RIGHT") || IsWord("FULL")) {
        jt = IsWord("LEFT") ? JoinType::Left : IsWord("RIGHT") ? JoinType::Right : JoinType::Full;
        ++i_;
        AcceptWord("OUTER");
        JoinHint();
        ExpectWord("JOIN");
      } else {
        break;
      }
      auto j = std::make_unique<TableRef>();
      j->kind = TableRef::Join;
      j->pos = p;
      j->join = jt;
      j->left = std::move(left);
      j->right = PrimarySource();
      if (jt != JoinType::Cross) {
        ExpectWord("ON");
        j->on = Expression();
      }
      left = std::move(j);
    }
    return left;
  }
  void JoinHint() {
    if (IsWord("LOOP") || IsWord("HASH") || IsWord("MERGE") || IsWord("REMOTE")) ++i_;
  }

  std::string OptionalAlias() {
    if (AcceptWord("AS")) return AnyName();
    if (IsName()) {
      // Words that follow a table but are not reserved.
      if (IsWord("OUTER") || IsWord("CROSS")) return {};
      return t_[i_++].value;
    }
    return {};
  }

  TableRefPtr PrimarySource() {
    auto r = std::make_unique<TableRef>();
    r->pos = Peek().pos;
    if (IsOp("(")) {
      if (IsWord("SELECT", 1) || (IsOp("(", 1) && IsWord("SELECT", 2))) {
        ++i_;
        r->kind = TableRef::Derived;
        r->derived = Select();
        ExpectOp(")");
        r->alias = OptionalAlias();
        if (r->alias.empty()) Error("No column name was specified for a derived table: it needs an alias.", r->pos, 102);
        if (IsOp("(")) Unsupported("Column aliases of a derived table", Peek().pos);
        return r;
      }
      if (IsWord("VALUES", 1)) Unsupported("A table value constructor", r->pos);
      Nested nested(*this);
      ++i_;
      auto inner = JoinedSource();
      ExpectOp(")");
      return inner;
    }
    if (Peek().type == Tok::Var) Unsupported("A table variable", r->pos);
    r->kind = TableRef::Table;
    r->name = Object();
    if (IsOp("(")) Unsupported("A table-valued function", r->pos);
    r->alias = OptionalAlias();
    if (IsWord("WITH") && IsOp("(", 1)) TableHints();
    // Old-style hint without WITH: t (NOLOCK)
    if (IsOp("(") && (IsWord("NOLOCK", 1) || IsWord("READUNCOMMITTED", 1) || IsWord("ROWLOCK", 1))) {
      ++i_;
      while (!AcceptOp(")")) {
        if (AtEnd()) Error(Peek());
        ++i_;
      }
    }
    return r;
  }

  // ---- expressions ------------------------------------------------------------------
  ExprPtr NewExpr(ExprKind k, Pos p) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->pos = p;
    return e;
  }
  ExprPtr Binary(std::string op, ExprPtr a, ExprPtr b, Pos p) {
    auto e = NewExpr(ExprKind::Binary, p);
    e->text = std::move(op);
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

 public:
  ExprPtr Expression() {
    Nested nested(*this);
    return Or();
  }

 private:
  ExprPtr Or() {
    ExprPtr e = And();
    while (IsWord("OR")) {
      Pos p = Peek().pos;
      ++i_;
      e = Binary("OR", std::move(e), And(), p);
    }
    return e;
  }
  ExprPtr And() {
    ExprPtr e = Not();
    while (IsWord("AND")) {
      Pos p = Peek().pos;
      ++i_;
      e = Binary("AND", std::move(e), Not(), p);
    }
    return e;
  }
  ExprPtr Not() {
    if (IsWord("NOT")) {
      Nested nested(*this);
      Pos p = Peek().pos;
      ++i_;
      auto e = NewExpr(ExprKind::Unary, p);
      e->text = "NOT";
      e->args.push_back(Not());
      return e;
    }
    return Comparison();
  }
  ExprPtr Comparison() {
    ExprPtr e = Additive();
    while (true) {
      const Token& t = Peek();
      Pos p = t.pos;
      if (t.type == Tok::Op && (t.value == "=" || t.value == "<>" || t.value == "!=" || t.value == "<" ||
                                t.value == ">" || t.value == "<=" || t.value == ">=" || t.value == "!<" ||
                                t.value == "!>")) {
        std::string op = t.value == "!=" ? "<>" : t.value == "!<" ? ">=" : t.value == "!>" ? "<=" : t.value;
        ++i_;
        if (IsWord("ALL") || IsWord("ANY") || IsWord("SOME")) Unsupported(Upper(Peek().value) + " (subquery)", Peek().pos);
        e = Binary(op, std::move(e), Additive(), p);
        continue;
      }
      if (IsWord("IS")) {
        ++i_;
        auto n = NewExpr(ExprKind::IsNull, p);
        n->negated = AcceptWord("NOT");
        ExpectWord("NULL");
        n->args.push_back(std::move(e));
        e = std::move(n);
        continue;
      }
      bool negated = false;
      size_t save = i_;
      if (IsWord("NOT") && (IsWord("LIKE", 1) || IsWord("IN", 1) || IsWord("BETWEEN", 1))) {
        negated = true;
        ++i_;
      }
      if (AcceptWord("LIKE")) {
        auto n = NewExpr(ExprKind::Like, p);
        n->negated = negated;
        n->args.push_back(std::move(e));
        n->args.push_back(Additive());
        if (AcceptWord("ESCAPE")) n->args.push_back(Additive());
        e = std::move(n);
        continue;
      }
      if (AcceptWord("IN")) {
        auto n = NewExpr(ExprKind::In, p);
        n->negated = negated;
        n->args.push_back(std::move(e));
        ExpectOp("(");
        if (IsWord("SELECT")) {
          n->sub = Select();
        } else {
          do {
            n->args.push_back(Expression());
          } while (AcceptOp(","));
        }
        ExpectOp(")");
        e = std::move(n);
        continue;
      }
      if (AcceptWord("BETWEEN")) {
        auto n = NewExpr(ExprKind::Between, p);
        n->negated = negated;
        n->args.push_back(std::move(e));
        n->args.push_back(Additive());
        ExpectWord("AND");
        n->args.push_back(Additive());
        e = std::move(n);
        continue;
      }
      i_ = save;
      break;
    }
    return e;
  }
  ExprPtr Additive() {
    ExprPtr e = Multiplicative();
    while (true) {
      const Token& t = Peek();
      if (t.type == Tok::Op && (t.value == "+" || t.value == "-" || t.value == "&" || t.value == "|" || t.value == "^")) {
        Pos p = t.pos;
        std::string op = t.value;
        ++i_;
        e = Binary(op, std::move(e), Multiplicative(), p);
      } else {
        break;
      }
    }
    return e;
  }
  ExprPtr Multiplicative() {
    ExprPtr e = Unary();
    while (true) {
      const Token& t = Peek();
      if (t.type == Tok::Op && (t.value == "*" || t.value == "/" || t.value == "%")) {
        Pos p = t.pos;
        std::string op = t.value;
        ++i_;
        e = Binary(op, std::move(e), Unary(), p);
      } else {
        break;
      }
    }
    return e;
  }
  ExprPtr Unary() {
    const Token& t = Peek();
    if (t.type == Tok::Op && (t.value == "-" || t.value == "+" || t.value == "~")) {
      Nested nested(*this);
      Pos p = t.pos;
      std::string op = t.value;
      ++i_;
      ExprPtr inner = Unary();
      if (op == "-" && (inner->kind == ExprKind::Int || inner->kind == ExprKind::Float) && !inner->parenthesized) {
        inner->text = inner->text[0] == '-' ? inner->text.substr(1) : "-" + inner->text;
        inner->pos = p;
        return inner;
      }
      if (op == "+") return inner;
      auto e = NewExpr(ExprKind::Unary, p);
      e->text = op;
      e->args.push_back(std::move(inner));
      return e;
    }
    return Primary();
  }

  ExprPtr Primary() {
    const Token& t = Peek();
    Pos p = t.pos;
    switch (t.type) {
      case Tok::Int: {
        ++i_;
        auto e = NewExpr(ExprKind::Int, p);
        e->text = t.value;
        if (literalNodes_) literalNodes_->emplace_back(t.offset, e.get());
        // Beyond 64 bits SQL Server reads it as a decimal.
        if (t.value.size() > 18) e->kind = ExprKind::Float;
        return e;
      }
      case Tok::Float: {
        ++i_;
        auto e = NewExpr(ExprKind::Float, p);
        e->text = t.value;
        if (literalNodes_) literalNodes_->emplace_back(t.offset, e.get());
        return e;
      }
      case Tok::String:
      case Tok::NString: {
        ++i_;
        auto e = NewExpr(ExprKind::String, p);
        e->text = t.value;
        e->national = t.type == Tok::NString;
        if (literalNodes_) literalNodes_->emplace_back(t.offset, e.get());
        return e;
      }
      case Tok::Var: {
        ++i_;
        auto e = NewExpr(ExprKind::Var, p);
        e->text = ToLower(t.value);
        return e;
      }
      case Tok::SysVar: {
        ++i_;
        auto e = NewExpr(ExprKind::SysVar, p);
        e->text = ToLower(t.value);
        return e;
      }
      case Tok::Op:
        if (t.value == "(") {
          ++i_;
          if (IsWord("SELECT")) {
            auto e = NewExpr(ExprKind::Subquery, p);
            e->sub = Select();
            ExpectOp(")");
            return e;
          }
          ExprPtr e = Expression();
          ExpectOp(")");
          e->parenthesized = true;
          return e;
        }
        Error(t);
      case Tok::Ident:
        return IdentPrimary();
      case Tok::QIdent:
        return ColumnOrFunction();
      case Tok::End: Error(t);
    }
    Error(t);
  }

  ExprPtr IdentPrimary() {
    const Token& t = Peek();
    Pos p = t.pos;
    if (IEquals(t.value, "NULL")) {
      ++i_;
      return NewExpr(ExprKind::Null, p);
    }
    if (IEquals(t.value, "CASE")) return Case();
    if (IEquals(t.value, "EXISTS")) {
      ++i_;
      auto e = NewExpr(ExprKind::Exists, p);
      ExpectOp("(");
      e->sub = Select();
      ExpectOp(")");
      return e;
    }
    if (IEquals(t.value, "CAST") && IsOp("(", 1)) {
      i_ += 2;
      auto e = NewExpr(ExprKind::Cast, p);
      e->args.push_back(Expression());
      ExpectWord("AS");
      e->text = TypeName();
      ExpectOp(")");
      return e;
    }
    if (IEquals(t.value, "CONVERT") && IsOp("(", 1)) {
      i_ += 2;
      auto e = NewExpr(ExprKind::Convert, p);
      e->text = TypeName();
      ExpectOp(",");
      e->args.push_back(Expression());
      if (AcceptOp(",")) e->args.push_back(Expression());
      ExpectOp(")");
      return e;
    }
    if (IEquals(t.value, "CURRENT_TIMESTAMP")) {
      ++i_;
      auto e = NewExpr(ExprKind::Func, p);
      e->text = "getdate";
      return e;
    }
    if (IsReservedWord(t.value) && !(IsOp("(", 1) && (IEquals(t.value, "LEFT") || IEquals(t.value, "RIGHT"))))
      Error(t);
    return ColumnOrFunction();
  }

  ExprPtr Case() {
    Pos p = Peek().pos;
    ++i_;
    auto e = NewExpr(ExprKind::Case, p);
    if (!IsWord("WHEN")) {
      e->hasOperand = true;
      e->args.push_back(Expression());
    }
    if (!IsWord("WHEN")) Error(Peek());
    while (AcceptWord("WHEN")) {
      e->args.push_back(Expression());
      ExpectWord("THEN");
      e->args.push_back(Expression());
    }
    if (AcceptWord("ELSE")) {
      e->hasElse = true;
      e->args.push_back(Expression());
    }
    ExpectWord("END");
    return e;
  }

  ExprPtr ColumnOrFunction() {
    Pos p = Peek().pos;
    std::vector<std::string> parts;
    parts.push_back(AnyName());
    while (IsOp(".")) {
      ++i_;
      if (IsOp("*")) {
        ++i_;
        auto e = NewExpr(ExprKind::Star, p);
        e->parts = std::move(parts);
        return e;
      }
      if (IsOp("."))
        parts.push_back(std::string());
      else
        parts.push_back(AnyName());
    }
    if (IsOp("(")) {
      if (parts.size() > 1) {
        if (parts.size() == 2 && IEquals(parts[0], "dbo"))
          Unsupported("The user-defined function '" + Shown(parts[1]) + "'", p);
        Unsupported("The function '" + Shown(Join(parts)) + "'", p);
      }
      ++i_;
      auto e = NewExpr(ExprKind::Func, p);
      e->text = ToLower(parts[0]);
      static constexpr std::array kDateFns = {"datediff", "dateadd", "datepart", "datename", "datediff_big"};
      bool datePartFirst = false;
      for (const char* f : kDateFns) datePartFirst = datePartFirst || e->text == f;
      if (e->text == "count" || e->text == "count_big") {
        if (AcceptOp("*")) {
          e->star = true;
          ExpectOp(")");
          return e;
        }
      }
      if (!IsOp(")")) {
        if (AcceptWord("DISTINCT"))
          e->distinct = true;
        else
          AcceptWord("ALL");
        bool first = true;
        do {
          if (first && datePartFirst) {
            const Token& dp = Peek();
            if (dp.type != Tok::Ident && dp.type != Tok::String) Error(dp);
            auto part = NewExpr(ExprKind::DatePart, dp.pos);
            part->text = ToLower(dp.value);
            ++i_;
            e->args.push_back(std::move(part));
          } else {
            e->args.push_back(Expression());
          }
          first = false;
        } while (AcceptOp(","));
      }
      ExpectOp(")");
      if (IsWord("OVER")) Unsupported("A window function (OVER)", Peek().pos);
      if (IsWord("WITHIN")) Unsupported("WITHIN GROUP", Peek().pos);
      return e;
    }
    if (parts.size() > 4) Error("The column name '" + Shown(Join(parts)) + "' has too many prefixes.", p, 117);
    auto e = NewExpr(ExprKind::Column, p);
    if (parts.size() == 4 && !parts[0].empty()) NoteDatabase(parts[0]);
    e->parts = std::move(parts);
    return e;
  }

  std::string_view text_;
  std::vector<Token> t_;
  size_t i_ = 0;
  int depth_ = 0;
  bool raw_ = false;
  std::vector<std::string> databases_;
};

}  // namespace

bool ParseBatch(std::string_view text, const ParseOptions& options, Batch& out, ParseError& error) {
  std::vector<Token> tokens;
  LexError le;
  if (!Tokenize(text, options.quotedIdentifier, tokens, le)) {
    error = ParseError{le.message.rfind("Unclosed", 0) == 0 ? 105 : 102, le.message, le.pos};
    return false;
  }
  return ParseBatchTokens(text, std::move(tokens), options, out, error);
}

bool ParseBatchTokens(std::string_view text, std::vector<Token> tokens, const ParseOptions& options, Batch& out,
                      ParseError& error) {
  Parser p(text, std::move(tokens), false);
  p.literalNodes_ = options.literalNodes;
  try {
    p.ParseBatchBody(out);
  } catch (const Fail& f) {
    error = f.error;
    out.statements.clear();
    return false;
  } catch (const std::out_of_range&) {
    error = ParseError{102, "A number in the batch is out of range.", {}};
    return false;
  }
  return true;
}

bool ParseStoredTable(std::string_view sql, CreateTableStmt& out, ParseError& error) {
  std::vector<Token> tokens;
  LexError le;
  if (!Tokenize(sql, true, tokens, le)) {
    error = ParseError{102, le.message, le.pos};
    return false;
  }
  Parser p(sql, std::move(tokens), true);
  try {
    auto st = p.StoredTable();
    out.columns = std::move(st->columns);
    out.constraints = std::move(st->constraints);
  } catch (const Fail& f) {
    error = f.error;
    return false;
  }
  return true;
}

}  // namespace tsql
