// T-SQL expressions and data statements to SQLite SQL. Variables become named
// parameters (@name), @@ values become @__name; literals become @__lN when the
// caller collects them (statements run by the interpreter), else stay inline.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <cstring>

#include "EngineImpl.h"

namespace tsql {

using runtime::ParseType;
using runtime::SqlType;

// Turns parsed expressions and SELECT, INSERT, UPDATE and DELETE trees into SQLite text by
// recursive descent. Expression returns a TExpr holding the SQL with an inferred type class and
// column and literal flags; its callers use these to choose between plain SQLite operators,
// collations and tsql_ runtime functions. FROM clauses must be rendered first, because that fills
// the Scope in which column types are looked up, inner scopes before outer ones. Values bound for
// assignment pass through Coerce. Where the text depends on a literal's value, Pin or Guard
// records that literal on the engine.
ExecError InvalidObject(const std::string& name) { return {208, "Invalid object name '" + name + "'."}; }
ExecError InvalidColumn(const std::string& name) { return {207, "Invalid column name '" + name + "'."}; }
ExecError Unsupported(const std::string& what, Pos pos) {
  return {40000, what + " is not supported by this engine (line " + std::to_string(pos.line) + ", column " +
                     std::to_string(pos.column) + ")."};
}

// Bit is tested before the integer test so that it keeps its own class whatever IsInteger says of
// it. The fallback for names ParseType does not know goes by substring, and the first match wins,
// with "int" ahead of the text and real names, as in SQLite's affinity rules.
SType TypeClass(std::string_view declared) {
  if (declared.empty()) return SType::Unknown;
  auto t = ParseType(declared);
  if (!t) {
    // SQLite's own affinity names (tables made outside the engine).
    std::string l = ToLower(declared);
    if (l.find("int") != std::string::npos) return SType::Int;
    if (l.find("char") != std::string::npos || l.find("text") != std::string::npos) return SType::Text;
    if (l.find("real") != std::string::npos || l.find("floa") != std::string::npos || l.find("doub") != std::string::npos)
      return SType::Float;
    return SType::Unknown;
  }
  if (t->kind == SqlType::Bit) return SType::Bit;
  if (t->IsInteger()) return SType::Int;
  if (t->IsNumeric()) return SType::Float;
  if (t->IsText() || t->kind == SqlType::UniqueIdentifier) return SType::Text;
  if (t->IsDate()) return SType::Date;
  return SType::Unknown;
}

// Ignores case and returns the first match, or nullptr when there is none. The pointer leads into
// cols, so it holds only as long as that vector is left alone.
const ColInfo* TableInfo::Find(std::string_view column) const {
  for (auto& c : cols)
    if (IEquals(c.name, column)) return &c;
  return nullptr;
}

// An embedded quote is doubled, so a"b becomes "a""b" and the name cannot end early.
std::string Translator::Quote(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Doubles each single quote inside the text: it's becomes 'it''s'.
std::string Translator::Literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// SQLite takes only numbers between the parentheses of a type name. decimal(10,2) passes as it is,
// while varchar(max) has a letter after the parenthesis and is quoted whole so that it reads as
// one name.
std::string Translator::TypeName(const std::string& type) {
  size_t open = type.find('(');
  if (open == std::string::npos) return type;
  for (size_t k = open; k < type.size(); ++k)
    if (std::isalpha(static_cast<unsigned char>(type[k]))) return Quote(type);
  return type;
}

namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t k = 0; k < parts.size(); ++k) s += (k ? "." : "") + parts[k];
  return s;
}

// An empty schema counts as dbo, which is what a name such as db..t gives.
bool IsDbo(const std::string& schema) { return schema.empty() || IEquals(schema, "dbo"); }

// Characters of a UTF-8 text, trailing blanks aside.
size_t CharLength(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte é adds one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Gives the same classes as the parsed branch of TypeClass. Keep the two in step, or a CAST to a
// type and a column of that type would be compared by different rules.
SType FromSqlType(const SqlType& t) {
  if (t.kind == SqlType::Bit) return SType::Bit;
  if (t.IsInteger()) return SType::Int;
  if (t.IsNumeric()) return SType::Float;
  if (t.IsText() || t.kind == SqlType::UniqueIdentifier) return SType::Text;
  if (t.IsDate()) return SType::Date;
  return SType::Unknown;
}

}  // namespace

// Marks a literal whose value has shaped the SQL itself, so the text can be relied on for that
// value alone. Does nothing without a node or when the engine is not gathering pins.
void Translator::Pin(const Expr* node) {
  if (node && e_.translatingPins) e_.translatingPins->insert(node);
}

// A weaker bond than Pin: the SQL also holds for another value of this literal, provided the
// predicate accepts its text. The predicate outlives the translation step that made it, so it must
// capture by value.
void Translator::Guard(const Expr* node, std::function<bool(const std::string&)> holds) {
  if (node && e_.translatingGuards) e_.translatingGuards->emplace_back(node, std::move(holds));
}

// With no list to collect into, the value goes into the text and the literal is pinned. Otherwise
// the value joins the list and the SQL gets a parameter numbered from 1, the first literal being
// @__l1.
std::string Translator::EmitLiteral(ExprKind kind, const std::string& value, const Expr* node) {
  if (!literals_) {
    Pin(node);
    if (kind == ExprKind::String) return Literal(value);
    return value;
  }
  literals_->push_back(LiteralValue(kind, value));
  // Keeps the node list parallel to the literals: entry k belongs to parameter @__l(k+1). The
  // resize also covers literals that were added without a matching entry.
  if (e_.translatingNodes) {
    e_.translatingNodes->resize(literals_->size());
    e_.translatingNodes->back() = node;
  }
  return "@__l" + std::to_string(literals_->size());
}

namespace {

// The integer a literal's text holds, read as std::stoll reads it (a sign,
// then digits); nullopt when there is none or it passes 64 bits. Literal
// values are read again each time a batch takes new ones, so without stoll's
// locale and exceptions.
std::optional<long long> IntegerOf(std::string_view text) {
  // std::from_chars refuses a leading plus, which std::stoll accepts, so it is taken off first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Only the error code is checked, so characters after the digits are ignored, as stoll does.
  // 9223372036854775808 is one past the range and gives nullopt.
  if (ec != std::errc()) return std::nullopt;
  return n;
}

}  // namespace

SqlValue LiteralValue(ExprKind kind, const std::string& text) {
  SqlValue v;
  if (kind == ExprKind::String) {
    v.kind = SqlValue::Text;
    v.s = text;
    return v;
  }
  if (kind == ExprKind::Int) {
    v.kind = SqlValue::Int;
    // Text that from_chars refuses gets a second reading by stoll, which skips leading blanks and
    // throws std::out_of_range for a number beyond 64 bits.
    if (auto n = IntegerOf(text))
      v.i = *n;
    else
      v.i = std::stoll(text);  // throws as it always did
    return v;
  }
  std::string value = text;
  // Gives the number a digit before its point: .5 becomes 0.5, and the next line turns -.5 into
  // -0.5. Expression rewrites its float literals in the same way.
  if (value[0] == '.') value = "0" + value;
  if (value.size() > 1 && value[0] == '-' && value[1] == '.') value = "-0" + value.substr(1);
  v.kind = SqlValue::Float;
  // from_chars: a point is the decimal separator whatever the locale.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v.d);
  // On an error from_chars leaves v.d unwritten, so this second reading is what gives it a value.
  if (ec != std::errc()) v.d = std::strtod(value.c_str(), nullptr);  // out of range: HUGE_VAL or 0
  return v;
}

// Raises error 137 for a name that is not in the table and also when there is no variable table at
// all. DeclaredType does its own lookup because it must return an empty type there instead of
// throwing.
std::string Translator::VarType(const std::string& name, Pos pos) const {
  if (varTypes_) {
    auto it = varTypes_->find(name);
    if (it != varTypes_->end()) return it->second;
  }
  throw ExecError{137, "Must declare the scalar variable \"@" + name + "\"."};
}

// ---- names ------------------------------------------------------------------

SType Translator::ColumnType(const std::vector<std::string>& parts, const Scope& scope) const {
  const std::string& col = parts.back();
  std::string qual = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
  // Searches the innermost scope first and then outward, so a correlated subquery sees its own
  // sources before those of the enclosing query. The first source that has the column decides. A
  // name found nowhere gives Unknown rather than an error, and the column is still written to the
  // SQL.
  for (const Scope* s = &scope; s; s = s->outer) {
    for (const Source& src : s->sources) {
      // A qualifier may match the alias or the table name. Only the part just before the column is
      // compared; a schema in front of it is checked by Column. DeclaredType follows the same
      // rule.
      if (!qual.empty() && !IEquals(src.alias, qual) && !(IEquals(src.table, qual))) continue;
      if (src.derived) {
        for (auto& [n, t] : src.derivedCols)
          if (IEquals(n, col)) return t;
      } else if (src.info) {
        if (const ColInfo* c = src.info->Find(col)) return c->stype;
      }
    }
  }
  return SType::Unknown;
}

// Renders one to four name parts. Two parts are a qualifier and a column; with three, the schema
// must be dbo and is dropped, so dbo.t.c becomes "t"."c". Marking the result as a column lets
// Collated leave a text column to its own collation.
TExpr Translator::Column(const Expr& e, const Scope& scope) {
  const auto& p = e.parts;
  TExpr out;
  out.column = true;
  out.type = ColumnType(p, scope);
  switch (p.size()) {
    case 1: out.sql = Quote(p[0]); break;
    case 2: out.sql = Quote(p[0]) + "." + Quote(p[1]); break;
    case 3:
      if (!IsDbo(p[0]))
        throw ExecError{4104, "The multi-part identifier \"" + Join(p) + "\" could not be bound."};
      out.sql = Quote(p[1]) + "." + Quote(p[2]);
      break;
    default: {
      if (!IsDbo(p[1]))
        throw ExecError{4104, "The multi-part identifier \"" + Join(p) + "\" could not be bound."};
      ObjectName n;
      n.db = p[0];
      n.schema = p[1];
      n.name = p[2];
      // Four parts start with a database name, which Resolve maps to a SQLite schema. For main and
      // temp the prefix is left out, giving "t"."c"; another schema stays in front, giving
      // "db"."t"."c".
      ResolvedTable t = e_.Resolve(n);
      bool other = !(t.schema == "main" || t.schema == "temp");
      out.sql = (other ? Quote(t.schema) + "." : std::string()) + Quote(p[2]) + "." + Quote(p[3]);
    }
  }
  return out;
}

// ---- expressions --------------------------------------------------------------

std::string Translator::Collated(const TExpr& a, const TExpr& b) {
  // A text column compares by its own collation (TSQL_CI unless declared otherwise).
  if ((a.column && a.type == SType::Text) || (b.column && b.type == SType::Text)) return a.sql;
  // Texts compare as the database's case-insensitive collation. Columns made
  // by the engine carry it already; expressions, literals and variables do
  // not, so the comparison names it (numbers and dates need nothing).
  if (IsNumber(a.type) || IsNumber(b.type) || a.type == SType::Date || b.type == SType::Date) return a.sql;
  if (a.type == SType::Null || b.type == SType::Null) return a.sql;
  // Naming the collation on the left operand is enough, since SQLite applies an explicit collation
  // on either side to the whole comparison. Operands of Unknown class get here too, as they may
  // turn out to hold text.
  return a.sql + " COLLATE TSQL_CI";
}

// A value compared with a date: texts read as dates under the session date
// format, numbers as days since 1900-01-01.
std::string Translator::DateSide(const TExpr& other, const TExpr& value) {
  // Renders value, the second argument, for use opposite other. It changes something only when
  // other is a date and value is not; mind the order of arguments, as callers swap them to convert
  // each side.
  if (other.type != SType::Date || value.type == SType::Date) return value.sql;
  if (value.type == SType::Text) {
    if (value.literal) {
      // Pinned before the attempt to parse, because both outcomes depend on this value: a readable
      // date is replaced by its canonical form, and an unreadable one sends the SQL to
      // tsql_todate.
      Pin(value.node);
      // Statically read when possible; otherwise the run-time function reports 241.
      auto order = runtime::ParseDateOrder(e_.dateOrder);
      // Expression has already emitted the original text. When literals are collected, the
      // canonical date takes a further slot and the first parameter no longer appears in this SQL,
      // so the list can hold more values than the text names.
      if (auto d = runtime::ParseDateText(value.value, order ? *order : runtime::DateOrder::DMY))
        return EmitLiteral(ExprKind::String, d->ToCanonical());
    }
    // The session's date order is written into the SQL, so a statement translated under one order
    // does not hold after the order changes. The same goes for the casts and coercions to date
    // types.
    return "tsql_todate(" + value.sql + ", " + Literal(e_.dateOrder) + ")";
  }
  if (IsNumber(value.type)) return "tsql_cast(" + value.sql + ", 'datetime')";
  return value.sql;
}

namespace {

// Text against a number is read as a number, as SQL Server does ('067' = 67;
// a text that is no number is error 245), not compared as text.
void AsNumber(TExpr& text, const TExpr& number) {
  if (text.type != SType::Text || !IsNumber(number.type)) return;
  // The number's class picks the cast. '067' against 67 becomes tsql_cast('067', 'bigint') when
  // literals stay inline; against 67.5 the cast is to float.
  text.sql = "tsql_cast(" + text.sql + (number.type == SType::Float ? ", 'float')" : ", 'bigint')");
  text.type = number.type == SType::Float ? SType::Float : SType::Int;
  // The SQL is now a function call, so the flags must go. With literal still set, later steps
  // would read the value field, which holds the original text and not the number.
  text.column = text.literal = false;
}

// How a text compares with a list of values (IN, BETWEEN): as one number
// type when every value is a number of that type (the text is read as it,
// once); one comparison per value when the kinds differ, as SQL Server
// compares each pair on its own; as it stands otherwise.
enum class TextAgainst { AsIs, OneNumber, EachOnItsOwn };
// NULLs have no say in the choice, and a list of nothing but NULLs gives AsIs. An Unknown value
// counts among the others, so next to a number it leads to separate comparisons.
TextAgainst Against(const std::vector<const TExpr*>& values, const TExpr*& number) {
  bool ints = false, floats = false, others = false;
  number = nullptr;
  for (const TExpr* v : values) {
    if (v->type == SType::Null) continue;
    if (v->type == SType::Float) floats = true;
    else if (IsNumber(v->type)) ints = true;
    else others = true;
    if (IsNumber(v->type)) number = v;
  }
  if (!ints && !floats) return TextAgainst::AsIs;
  // Adds up how many kinds are present. (1, 2) gives 1 and so OneNumber; (1, 2.5) and (1, 'a')
  // give 2, so each value is compared on its own. For OneNumber the last number kept stands for
  // all, since they share a class.
  return ints + floats + others == 1 ? TextAgainst::OneNumber : TextAgainst::EachOnItsOwn;
}

}  // namespace

std::string Translator::Compared(const std::string& op, const TExpr& a, const TExpr& b) {
  // Works on copies, and each conversion looks at the other side as it was first given. Otherwise
  // a side already rewritten could steer the conversion of its partner.
  TExpr a2 = a, b2 = b;
  a2.sql = DateSide(b, a);
  b2.sql = DateSide(a, b);
  AsNumber(a2, b);
  AsNumber(b2, a);
  return "(" + Collated(a2, b2) + " " + op + " " + b2.sql + ")";
}

TExpr Translator::Compare(const std::string& op, const Expr& ea, const Expr& eb, const Scope& scope) {
  TExpr a = Expression(ea, scope), b = Expression(eb, scope);
  TExpr out;
  out.type = SType::Int;
  out.sql = Compared(op, a, b);
  return out;
}

std::string Translator::Condition(const Expr& e, const Scope& scope) { return Expression(e, scope).sql; }

// Operators come back wrapped in parentheses, so a parent can join the pieces without regard to
// SQLite's precedence rules. Each call emits the literals below it, so an operand should be
// translated once and its TExpr reused.
TExpr Translator::Expression(const Expr& e, const Scope& scope) {
  TExpr out;
  switch (e.kind) {
    case ExprKind::Null:
      out.sql = "NULL";
      out.type = SType::Null;
      out.literal = true;
      return out;
    case ExprKind::Int:
      // The value and node are kept beside the SQL because the SQL may be just a parameter name.
      // Division, DateSide and Coerce read the value, and Pin and Guard need the node.
      out.value = e.text;
      out.node = &e;
      out.sql = EmitLiteral(ExprKind::Int, e.text, &e);
      out.type = SType::Int;
      out.literal = true;
      return out;
    case ExprKind::Float:
      out.value = e.text;
      if (out.value[0] == '.') out.value = "0" + out.value;
      if (out.value.size() > 1 && out.value[0] == '-' && out.value[1] == '.') out.value = "-0" + out.value.substr(1);
      out.node = &e;
      out.sql = EmitLiteral(ExprKind::Float, out.value, &e);
      out.type = SType::Float;
      out.literal = true;
      return out;
    case ExprKind::String:
      out.value = e.text;
      out.node = &e;
      out.sql = EmitLiteral(ExprKind::String, e.text, &e);
      out.type = SType::Text;
      out.literal = true;
      return out;
    case ExprKind::Var: {
      std::string type = VarType(e.text, e.pos);
      out.sql = "@" + e.text;
      out.type = TypeClass(type);
      return out;
    }
    case ExprKind::SysVar: {
      // These become parameters that share the @__ prefix with collected literals, which is how
      // Coerce tells them from user variables. The comparison is exact, so the name has to arrive
      // in lower case.
      static const char* kKnown[] = {"fetch_status", "rowcount", "error", "identity", "trancount"};
      for (const char* k : kKnown)
        if (e.text == k) {
          out.sql = "@__" + e.text;
          out.type = SType::Int;
          return out;
        }
      if (e.text == "version") {
        out.sql = Literal("TelvaroDB embedded T-SQL engine on SQLite " + std::string(sqlite3_libversion()));
        out.type = SType::Text;
        return out;
      }
      if (e.text == "servername") {
        out.sql = "NULL";
        out.type = SType::Text;
        return out;
      }
      throw Unsupported("@@" + e.text, e.pos);
    }
    case ExprKind::Column: return Column(e, scope);
    // Star and DatePart mean something only where a parent picks them up: Core handles a star in a
    // select list, and the args helper in Function handles a date part. One that gets here is out
    // of place.
    case ExprKind::Star: throw ExecError{102, "Incorrect syntax near '*'."};
    case ExprKind::DatePart: throw ExecError{102, "Incorrect syntax near '" + e.text + "'."};
    case ExprKind::Unary: {
      TExpr a = Expression(*e.args[0], scope);
      if (e.text == "NOT") {
        out.sql = "(NOT " + a.sql + ")";
        out.type = SType::Int;
      } else if (e.text == "~") {
        out.sql = "(~" + a.sql + ")";
        out.type = SType::Int;
      } else {
        // SQLite's own minus is used when the operand is known to be a number. Anything else is
        // left to tsql_neg, which sees the actual value at run time.
        out.sql = IsNumber(a.type) ? "(-" + a.sql + ")" : "tsql_neg(" + a.sql + ")";
        out.type = a.type;
      }
      return out;
    }
    case ExprKind::Binary: {
      const std::string& op = e.text;
      if (op == "AND" || op == "OR") {
        TExpr a = Expression(*e.args[0], scope), b = Expression(*e.args[1], scope);
        out.sql = "(" + a.sql + " " + op + " " + b.sql + ")";
        out.type = SType::Int;
        return out;
      }
      // Comparisons leave before the shared translation of the operands below. Compare translates
      // them itself, and doing both would collect their literals twice.
      if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
        return Compare(op, *e.args[0], *e.args[1], scope);
      TExpr a = Expression(*e.args[0], scope), b = Expression(*e.args[1], scope);
      bool numbers = IsNumber(a.type) && IsNumber(b.type);
      SType resultType = (a.type == SType::Float || b.type == SType::Float) ? SType::Float : SType::Int;
      if (op == "+" || op == "-" || op == "*") {
        if (numbers) {
          out.sql = "(" + a.sql + " " + op + " " + b.sql + ")";
          out.type = resultType;
        } else {
          // Unless both classes are known to be numbers, the choice between adding, joining texts
          // and moving a date is made at run time by these functions.
          const char* fn = op == "+" ? "tsql_add(" : op == "-" ? "tsql_sub(" : "tsql_mul(";
          out.sql = fn + a.sql + ", " + b.sql + ")";
          // The class is an estimate for the enclosing expression. Two texts give Text; failing
          // that, a date on either side gives Date; a text plus a number gives Float; and with no
          // known class among them the result is Unknown.
          if (op == "+" && (a.type == SType::Text && b.type == SType::Text))
            out.type = SType::Text;
          else if (a.type == SType::Date || b.type == SType::Date)
            out.type = SType::Date;
          else if (IsNumber(a.type) || IsNumber(b.type))
            out.type = op == "+" && (a.type == SType::Text || b.type == SType::Text) ? SType::Float : resultType;
          else
            out.type = SType::Unknown;
        }
        return out;
      }
      if (op == "/") {
        // A divisor is known to be non-zero when it is a number literal with a digit from 1 to 9
        // in it: 0.50 qualifies, 0.00 does not.
        bool safeDivisor = b.literal && IsNumber(b.type) && b.value.find_first_of("123456789") != std::string::npos;
        if (b.literal) {
          Guard(b.node, [safeDivisor](const std::string& text) {
            return (text.find_first_of("123456789") != std::string::npos) == safeDivisor;
          });
        }
        // Plain division needs a divisor known not to be zero, because SQLite answers a division
        // by zero with NULL and no error. It also needs a Float on at least one side. With a Float
        // column x, x / 2.0 stays an operator, while x / 0 and x / y go through tsql_div.
        if (numbers && safeDivisor && !(a.type != SType::Float && b.type != SType::Float))
          out.sql = "(" + a.sql + " / " + b.sql + ")";
        else
          out.sql = "tsql_div(" + a.sql + ", " + b.sql + ")";
        out.type = numbers ? resultType : SType::Unknown;
        return out;
      }
      if (op == "%") {
        out.sql = "tsql_mod(" + a.sql + ", " + b.sql + ")";
        out.type = SType::Int;
        return out;
      }
      // Whatever is neither & nor | ends up as exclusive or, so a new binary operator has to be
      // handled above this line.
      const char* fn = op == "&" ? "tsql_band(" : op == "|" ? "tsql_bor(" : "tsql_bxor(";
      out.sql = fn + a.sql + ", " + b.sql + ")";
      out.type = SType::Int;
      return out;
    }
    case ExprKind::Like: {
      TExpr a = Expression(*e.args[0], scope), p = Expression(*e.args[1], scope);
      // A third argument, when there is one, is the escape character. Negation wraps the whole
      // call in NOT, which keeps a NULL result NULL.
      out.sql = "tsql_like(" + a.sql + ", " + p.sql;
      if (e.args.size() > 2) out.sql += ", " + Expression(*e.args[2], scope).sql;
      out.sql += ")";
      if (e.negated) out.sql = "(NOT " + out.sql + ")";
      out.type = SType::Int;
      return out;
    }
    case ExprKind::In: {
      TExpr a = Expression(*e.args[0], scope);
      std::string list;
      SType listType = SType::Unknown;
      if (e.sub) {
        std::vector<SType> types;
        Scope inner;
        inner.outer = &scope;
        // The current scope is passed as the outer one, so the subquery can refer to columns of
        // this query. Its first item gives the class used to choose the collation.
        list = Select(*e.sub, &scope, &types);
        if (!types.empty()) listType = types[0];
      } else {
        // IN (v1, v2) means a = v1 OR a = v2, each with its own conversions:
        // a text against numbers is read as a number, texts in the list
        // against a number are.
        std::vector<TExpr> values;
        values.reserve(e.args.size() - 1);
        for (size_t k = 1; k < e.args.size(); ++k) values.push_back(Expression(*e.args[k], scope));
        if (a.type == SType::Text) {
          std::vector<const TExpr*> all;
          // The pointers lead into values, which is complete by now; adding to it later could move
          // the elements.
          for (const TExpr& v : values) all.push_back(&v);
          const TExpr* number = nullptr;
          switch (Against(all, number)) {
            case TextAgainst::EachOnItsOwn: {
              std::string any;
              // Writes the SQL of a once per value, so that each pair gets its own conversion. c
              // IN (1, 'x') with a text column c becomes ((tsql_cast("c", 'bigint') = 1) OR ("c" =
              // 'x')) when literals stay inline.
              for (const TExpr& v : values) any += (any.empty() ? "" : " OR ") + Compared("=", a, v);
              out.sql = e.negated ? "(NOT (" + any + "))" : "(" + any + ")";
              out.type = SType::Int;
              return out;
            }
            // All values share one number class, so the tested text is cast once on the left and
            // the list stays a plain IN.
            case TextAgainst::OneNumber: AsNumber(a, *number); break;
            case TextAgainst::AsIs: break;
          }
        }
        // Read before the loop below, which can change the type of the first value. That value
        // speaks for the whole list in the choice of collation.
        listType = values.empty() ? SType::Unknown : values[0].type;
        for (TExpr& v : values) {
          // Covers a number tested against texts: 5 IN ('05', 6) casts '05' to bigint and leaves 6
          // alone. It has no effect when a is still a text.
          AsNumber(v, a);
          if (!list.empty()) list += ", ";
          list += DateSide(a, v);
        }
      }
      TExpr lt;
      lt.type = listType;
      out.sql = "(" + Collated(a, lt) + (e.negated ? " NOT IN (" : " IN (") + list + "))";
      out.type = SType::Int;
      return out;
    }
    case ExprKind::Between: {
      TExpr a = Expression(*e.args[0], scope), lo = Expression(*e.args[1], scope),
            hi = Expression(*e.args[2], scope);
      out.type = SType::Int;
      // a BETWEEN lo AND hi means a >= lo AND a <= hi, each pair with its own
      // conversions.
      if (a.type == SType::Text) {
        const TExpr* number = nullptr;
        switch (Against({&lo, &hi}, number)) {
          case TextAgainst::EachOnItsOwn: {
            // Spelled out as two comparisons because the bounds are of different kinds, so a has
            // to be converted differently for each. Its SQL therefore appears twice.
            std::string both = Compared(">=", a, lo) + " AND " + Compared("<=", a, hi);
            out.sql = e.negated ? "(NOT (" + both + "))" : "(" + both + ")";
            return out;
          }
          case TextAgainst::OneNumber: AsNumber(a, *number); break;
          case TextAgainst::AsIs: break;
        }
      }
      AsNumber(lo, a);
      AsNumber(hi, a);
      out.sql = "(" + Collated(a, lo) + (e.negated ? " NOT BETWEEN " : " BETWEEN ") + DateSide(a, lo) + " AND " +
                DateSide(a, hi) + ")";
      return out;
    }
    case ExprKind::IsNull: {
      TExpr a = Expression(*e.args[0], scope);
      out.sql = "(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
      out.type = SType::Int;
      return out;
    }
    case ExprKind::Exists:
      out.sql = "EXISTS (" + Select(*e.sub, &scope) + ")";
      out.type = SType::Int;
      return out;
    case ExprKind::Subquery: {
      std::vector<SType> types;
      // SQLite takes the first column of a scalar subquery, so the first item's class becomes the
      // class of the whole expression.
      out.sql = "(" + Select(*e.sub, &scope, &types) + ")";
      out.type = types.empty() ? SType::Unknown : types[0];
      return out;
    }
    case ExprKind::Case: {
      out.sql = "CASE";
      size_t k = 0;
      TExpr operand;
      if (e.hasOperand) {
        operand = Expression(*e.args[0], scope);
        // SQLite compares the operand with each WHEN value as if by =, so one collation on the
        // operand serves all the branches.
        out.sql += " " + Collated(operand, TExpr{});
        k = 1;
      }
      // The arguments are an optional operand, then WHEN and THEN in pairs, then an optional ELSE.
      // CASE x WHEN 1 THEN 'a' ELSE 'b' END has four: k starts at 1 and end is 3, which leaves one
      // pair.
      size_t end = e.args.size() - (e.hasElse ? 1 : 0);
      bool typed = false;
      for (; k + 1 < end + 1 && k < end; k += 2) {
        TExpr w = Expression(*e.args[k], scope);
        TExpr t = Expression(*e.args[k + 1], scope);
        out.sql += " WHEN " + (e.hasOperand ? DateSide(operand, w) : w.sql) + " THEN " + t.sql;
        // The first THEN that is not a literal NULL sets the class of the result. ELSE is
        // consulted only when no THEN has done so.
        if (!typed && t.type != SType::Null) {
          out.type = t.type;
          typed = true;
        }
      }
      if (e.hasElse) {
        TExpr el = Expression(*e.args.back(), scope);
        out.sql += " ELSE " + el.sql;
        if (!typed) out.type = el.type;
      }
      out.sql += " END";
      return out;
    }
    case ExprKind::Cast: {
      TExpr a = Expression(*e.args[0], scope);
      auto t = ParseType(e.text);
      if (!t) throw ExecError{243, "Type " + e.text + " is not a defined system type."};
      out.sql = "tsql_cast(" + a.sql + ", " + Literal(e.text);
      if (t->IsDate()) out.sql += ", " + Literal(e_.dateOrder);
      out.sql += ")";
      out.type = FromSqlType(*t);
      return out;
    }
    case ExprKind::Convert: {
      TExpr a = Expression(*e.args[0], scope);
      auto t = ParseType(e.text);
      if (!t) throw ExecError{243, "Type " + e.text + " is not a defined system type."};
      out.sql = "tsql_convert(" + Literal(e.text) + ", " + a.sql;
      // The date order is the fourth argument of tsql_convert. A date type without a style
      // therefore passes NULL as the third, so that the order keeps its place.
      if (e.args.size() > 1)
        out.sql += ", " + Expression(*e.args[1], scope).sql + ", " + Literal(e_.dateOrder);
      else if (t->IsDate())
        out.sql += ", NULL, " + Literal(e_.dateOrder);
      out.sql += ")";
      out.type = FromSqlType(*t);
      return out;
    }
    case ExprKind::Func: return Function(e, scope);
  }
  throw ExecError{102, "Incorrect syntax."};
}

TExpr Translator::Function(const Expr& e, const Scope& scope) {
  const std::string& f = e.text;
  TExpr out;
  std::vector<TExpr> a;
  // Checks the count and then fills a, so it has to run before call or any use of a[k]. A second
  // run would append the arguments again and collect their literals twice.
  auto args = [&](size_t lo, size_t hi) {
    if (e.args.size() < lo || e.args.size() > hi)
      throw ExecError{174, "The " + f + " function requires " + std::to_string(lo) +
                               (lo == hi ? "" : " to " + std::to_string(hi)) + " argument(s)."};
    for (auto& x : e.args) {
      // A date part such as day is a keyword, not a column. It is passed as a quoted text and
      // stays inline even when literals are being collected.
      if (x->kind == ExprKind::DatePart) {
        TExpr p;
        p.sql = Literal(x->text);
        p.type = SType::Text;
        a.push_back(p);
      } else {
        a.push_back(Expression(*x, scope));
      }
    }
  };
  auto call = [&](const std::string& name) {
    std::string s = name + "(";
    for (size_t k = 0; k < a.size(); ++k) s += (k ? ", " : "") + a[k].sql;
    return s + ")";
  };
  // Plain mappings to the runtime's functions: name, arity, result type.
  struct Map {
    const char* tsql;
    const char* sqlite;
    int lo, hi;
    SType type;  // Unknown = the first argument's type
  };
  static const Map kMap[] = {
      {"left", "tsql_left", 2, 2, SType::Text},          {"right", "tsql_right", 2, 2, SType::Text},
      {"substring", "tsql_substring", 3, 3, SType::Text}, {"len", "tsql_len", 1, 1, SType::Int},
      {"charindex", "tsql_charindex", 2, 3, SType::Int},  {"replace", "tsql_replace", 3, 3, SType::Text},
      {"upper", "tsql_upper", 1, 1, SType::Text},         {"lower", "tsql_lower", 1, 1, SType::Text},
      {"ltrim", "tsql_ltrim", 1, 1, SType::Text},         {"rtrim", "tsql_rtrim", 1, 1, SType::Text},
      {"year", "tsql_year", 1, 1, SType::Int},            {"month", "tsql_month", 1, 1, SType::Int},
      {"day", "tsql_day", 1, 1, SType::Int},              {"datediff", "tsql_datediff", 3, 3, SType::Int},
      {"dateadd", "tsql_dateadd", 3, 3, SType::Date},     {"datepart", "tsql_datepart", 2, 2, SType::Int},
      {"getdate", "tsql_getdate", 0, 0, SType::Date},     {"sysdatetime", "tsql_getdate", 0, 0, SType::Date},
      {"newid", "tsql_newid", 0, 0, SType::Text},         {"round", "tsql_round", 2, 3, SType::Unknown},
      {"isnumeric", "tsql_isnumeric", 1, 1, SType::Int},  {"abs", "tsql_abs", 1, 1, SType::Unknown},
      {"floor", "tsql_floor", 1, 1, SType::Unknown},      {"ceiling", "tsql_ceiling", 1, 1, SType::Unknown},
      {"power", "tsql_power", 2, 2, SType::Float},        {"str", "tsql_str", 1, 3, SType::Text},
      {"space", "tsql_space", 1, 1, SType::Text},         {"replicate", "tsql_replicate", 2, 2, SType::Text},
      {"reverse", "tsql_reverse", 1, 1, SType::Text},     {"stuff", "tsql_stuff", 4, 4, SType::Text},
      {"char", "tsql_char", 1, 1, SType::Text},           {"ascii", "tsql_ascii", 1, 1, SType::Int},
      {"nullif", "tsql_nullif", 2, 2, SType::Unknown},    {"sign", "tsql_sign", 1, 1, SType::Unknown},
  };
  for (const Map& m : kMap) {
    if (f != m.tsql) continue;
    args(m.lo, m.hi);
    out.sql = call(m.sqlite);
    // Functions like round and abs keep the class of their first argument; in the table they are
    // the rows marked Unknown.
    out.type = m.type == SType::Unknown ? (a.empty() ? SType::Unknown : a[0].type) : m.type;
    if (f == "datediff" || f == "dateadd" || f == "datepart") {
      // A quoted date part is let through as well as a bare one; any other expression in first
      // place gives error 155.
      if (e.args[0]->kind != ExprKind::DatePart && e.args[0]->kind != ExprKind::String)
        throw ExecError{155, "'" + f + "' needs a date part as its first argument."};
    }
    return out;
  }
  if (f == "datalength") {
    // The bytes depend on the declared type (nvarchar counts two per
    // character, int four whatever the value), which the value alone no
    // longer tells.
    args(1, 1);
    // Asks the expression tree rather than the translated argument, because a TExpr carries only a
    // broad class. If no declared type can be found, the function gets the value alone.
    std::string type = DeclaredType(*e.args[0], scope);
    out.sql = "tsql_datalength(" + a[0].sql + (type.empty() ? std::string() : ", " + Literal(type)) + ")";
    out.type = SType::Int;
    return out;
  }
  if (f == "isnull") {
    args(2, 2);
    out.sql = "ifnull(" + a[0].sql + ", " + a[1].sql + ")";
    // The first argument sets the class unless it tells nothing: ISNULL(NULL, 5) is an Int.
    out.type = a[0].type != SType::Null && a[0].type != SType::Unknown ? a[0].type : a[1].type;
    return out;
  }
  if (f == "coalesce") {
    if (e.args.size() < 2) throw ExecError{174, "The coalesce function requires 2 or more arguments."};
    args(2, 1000);
    out.sql = call("coalesce");
    for (auto& x : a)
      if (x.type != SType::Null && x.type != SType::Unknown) {
        out.type = x.type;
        break;
      }
    return out;
  }
  if (f == "trim") {
    args(1, 1);
    out.sql = "tsql_ltrim(tsql_rtrim(" + a[0].sql + "))";
    out.type = SType::Text;
    return out;
  }
  if (f == "count" || f == "count_big") {
    if (e.star) {
      out.sql = "count(*)";
    } else {
      args(1, 1);
      out.sql = std::string("count(") + (e.distinct ? "DISTINCT " : "") + a[0].sql + ")";
    }
    out.type = SType::Int;
    return out;
  }
  if (f == "sum" || f == "max" || f == "min" || f == "avg") {
    args(1, 1);
    std::string name = f == "avg" ? "tsql_avg" : f;
    out.sql = name + "(" + (e.distinct ? "DISTINCT " : "") + a[0].sql + ")";
    // Bits aggregate to Int, so later comparisons and coercions treat the result as an ordinary
    // integer.
    out.type = a[0].type == SType::Bit ? SType::Int : a[0].type;
    return out;
  }
  if (f == "object_id") {
    args(1, 2);
    std::string name;
    if (e.args[0]->kind == ExprKind::String) {
      // 'dbo.t', '[dbo].[t]', 'tempdb..#t'
      Pin(e.args[0].get());
      // Splits at dots outside brackets and keeps the last part: '[dbo].[a.b]' gives a.b, and
      // 'tempdb..#t' gives #t. The name found goes into the SQL text, which is why the literal is
      // pinned.
      std::string raw = e.args[0]->text, part;
      std::vector<std::string> parts;
      bool br = false;
      for (char c : raw) {
        if (c == '[') br = true;
        else if (c == ']') br = false;
        else if (c == '.' && !br) {
          parts.push_back(part);
          part.clear();
        } else {
          part += c;
        }
      }
      parts.push_back(part);
      name = parts.back();
      // Temporary tables are looked up in SQLite's own temp catalogue instead of sysobjects. In
      // both queries no matching row makes the scalar subquery NULL, the usual sign in T-SQL that
      // the object does not exist.
      if (!name.empty() && name[0] == '#') {
        out.sql = "(SELECT rowid + 3000000 FROM sqlite_temp_master WHERE type = 'table' AND name = " +
                  Literal(name) + " COLLATE TSQL_CI)";
        out.type = SType::Int;
        return out;
      }
      out.sql = "(SELECT id FROM sysobjects WHERE name = " + Literal(name) + " COLLATE TSQL_CI)";
    } else {
      out.sql = "(SELECT id FROM sysobjects WHERE name = " + a[0].sql + " COLLATE TSQL_CI)";
    }
    out.type = SType::Int;
    return out;
  }
  if (f == "db_name") {
    args(0, 1);
    out.sql = Literal(e_.options.databaseName);
    out.type = SType::Text;
    return out;
  }
  if (f == "scope_identity" || f == "ident_current") {
    if (f == "ident_current") throw Unsupported("IDENT_CURRENT", e.pos);
    // Shares one parameter with @@identity, so both read the same value.
    out.sql = "@__identity";
    out.type = SType::Int;
    return out;
  }
  throw ExecError{195, "'" + f + "' is not a recognized built-in function name."};
}

// Finds the declared type by walking the tree without translating it, so it collects no literals.
// An empty string means the type is not known; callers must allow for that.
std::string Translator::DeclaredType(const Expr& e, const Scope& scope) const {
  auto unicode = [](const std::string& type) {
    auto t = ParseType(type);
    return t && (t->kind == SqlType::NChar || t->kind == SqlType::NVarChar || t->kind == SqlType::NText);
  };
  switch (e.kind) {
    case ExprKind::String: return e.national ? "nvarchar" : "varchar";
    case ExprKind::Int:
    case ExprKind::Float: {
      // An integer literal beyond int, or one such as 12.50, is a decimal of
      // as many digits as written; with an exponent it is a float.
      if (e.text.find_first_of("eE") != std::string::npos) return "float";
      size_t digits = 0;
      for (char c : e.text) digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
      if (e.kind == ExprKind::Int) {
        long long v = 0;
        auto [end, ec] = std::from_chars(e.text.data(), e.text.data() + e.text.size(), v);
        // 2147483647 is an int, while 2147483648 passes the range and falls through to
        // decimal(10).
        if (ec == std::errc() && v >= INT_MIN && v <= INT_MAX) return "int";
      }
      // The precision is the number of digits written, so 12.50 gives decimal(4). It is held
      // between 1 and 38, the largest precision SQL Server allows.
      return "decimal(" + std::to_string(std::clamp<size_t>(digits, 1, 38)) + ")";
    }
    case ExprKind::Var:
      if (varTypes_) {
        auto it = varTypes_->find(e.text);
        if (it != varTypes_->end()) return it->second;
      }
      return {};
    case ExprKind::Cast:
    case ExprKind::Convert: return e.text;
    case ExprKind::Column: {
      const std::string& col = e.parts.back();
      std::string qual = e.parts.size() >= 2 ? e.parts[e.parts.size() - 2] : std::string();
      for (const Scope* s = &scope; s; s = s->outer)
        for (const Source& src : s->sources) {
          if (!qual.empty() && !IEquals(src.alias, qual) && !IEquals(src.table, qual)) continue;
          if (src.info)
            if (const ColInfo* c = src.info->Find(col)) return c->type;
        }
      return {};
    }
    case ExprKind::Func: {
      // Text functions give a varying text of their argument's kind.
      static const char* kTextual[] = {"left", "right", "substring", "upper", "lower", "ltrim", "rtrim",
                                       "replace", "reverse", "stuff", "trim", "isnull", "coalesce"};
      for (const char* f : kTextual)
        if (e.text == f && !e.args.empty()) {
          std::string inner = DeclaredType(*e.args[0], scope);
          auto t = ParseType(inner);
          // These two pass on the complete type with its length, such as varchar(20). The other
          // functions listed change the length, so below only varchar or nvarchar is reported.
          if (e.text == "isnull" || e.text == "coalesce") return inner;  // the first argument's type
          if (!t || !t->IsText()) return {};
          return unicode(inner) ? "nvarchar" : "varchar";
        }
      return {};
    }
    case ExprKind::Binary: {
      if (e.text != "+") return {};
      std::string a = DeclaredType(*e.args[0], scope), b = DeclaredType(*e.args[1], scope);
      auto ta = ParseType(a), tb = ParseType(b);
      // Only a sum of two texts has a type here. One national side is enough to make the result
      // nvarchar, as in N'a' + 'b'.
      if (!ta || !tb || !ta->IsText() || !tb->IsText()) return {};
      return unicode(a) || unicode(b) ? "nvarchar" : "varchar";
    }
    default: return {};
  }
}

// ---- coercion on assignment -----------------------------------------------------------

std::string Translator::Coerce(const TExpr& v, const std::string& type) {
  auto t = ParseType(type);
  // A type that ParseType cannot read sets no rule to convert by, so the value is written
  // unchanged.
  if (!t) return v.sql;
  if (v.type == SType::Null) return "NULL";
  // Literals that fit are written as they are: the common case of inserts,
  // and what keeps guarded inserts as cheap as plain SQL.
  // The short cuts below hold for other values of the same literal only as
  // far as their guards say; the general tsql_coerce holds for any value.
  if (v.literal) {
    if (t->IsInteger() && v.type == SType::Int) {
      long long lo = -2147483648LL, hi = 2147483647LL;
      if (t->kind == SqlType::BigInt) lo = LLONG_MIN, hi = LLONG_MAX;
      if (t->kind == SqlType::SmallInt) lo = -32768, hi = 32767;
      if (t->kind == SqlType::TinyInt) lo = 0, hi = 255;
      // Used twice: to test the literal at hand and, as its guard, to test later values. It
      // captures the limits by value because the guard is kept after this function returns.
      auto fits = [lo, hi](const std::string& text) {
        // Unreadable text is mapped to LLONG_MAX, and the next line refuses that value. So the
        // literal 9223372036854775807 takes the general route even for a bigint column.
        const long long n = IntegerOf(text).value_or(LLONG_MAX);
        return n >= lo && n <= hi && n != LLONG_MAX;
      };
      if (fits(v.value)) {
        Guard(v.node, fits);
        return v.sql;
      }
    } else if (t->kind == SqlType::Bit && v.type == SType::Int) {
      // A bit holds 1 for any non-zero number, so 5 is written as 1. The digit itself goes into
      // the SQL, and the guard accepts other values that are zero or non-zero alike.
      bool one = v.value.find_first_of("123456789") != std::string::npos;
      Guard(v.node, [one](const std::string& text) { return (text.find_first_of("123456789") != std::string::npos) == one; });
      return one ? "1" : "0";
    } else if ((t->kind == SqlType::Float || t->kind == SqlType::Real) && IsNumber(v.type)) {
      return v.sql;
    } else if (t->IsText() && v.type == SType::Text) {
      int limit = t->LengthLimit(false);
      // A negative limit means the type has none, and then any text fits and no guard is needed.
      // With a limit of 3, 'abc' is written as it is and 'abcd' is left to tsql_coerce.
      if (limit < 0 || CharLength(v.value) <= static_cast<size_t>(limit)) {
        if (limit >= 0)
          Guard(v.node, [limit](const std::string& text) { return CharLength(text) <= static_cast<size_t>(limit); });
        return v.sql;
      }
    } else if (t->IsDate() && v.type == SType::Text && t->kind != SqlType::SmallDateTime) {
      TExpr date;
      date.type = SType::Date;
      Pin(v.node);
      auto order = runtime::ParseDateOrder(e_.dateOrder);
      if (auto d = runtime::ParseDateText(v.value, order ? *order : runtime::DateOrder::DMY)) {
        // A plain date keeps no time of day, so the time is cleared before the canonical text is
        // made.
        if (t->kind == SqlType::Date) d->hour = d->minute = d->second = d->millisecond = 0;
        return EmitLiteral(ExprKind::String, d->ToCanonical());
      }
    }
  }
  // Picks out a user variable standing alone: @n passes, @__rowcount does not. Compound
  // expressions start with a parenthesis, a function name or a keyword, so a leading @ cannot
  // belong to one.
  if (!v.literal && !v.column && v.sql.rfind("@", 0) == 0 && v.sql.rfind("@__", 0) != 0) {
    // A variable of the very same type needs nothing.
    auto it = varTypes_ ? varTypes_->find(v.sql.substr(1)) : varTypes_->end();
    if (varTypes_ && it != varTypes_->end() && IEquals(it->second, type)) return v.sql;
  }
  std::string out = "tsql_coerce(" + v.sql + ", " + Literal(type);
  if (t->IsDate()) out += ", " + Literal(e_.dateOrder);
  return out + ")";
}

// ---- FROM ---------------------------------------------------------------------------

std::string Translator::TableSource(const TableRef& r, Scope& scope) {
  switch (r.kind) {
    case TableRef::Table: {
      ResolvedTable t = e_.Resolve(r.name);
      Source src;
      src.alias = r.alias;
      src.table = t.name;
      src.info = e_.Lookup(t);
      if (!src.info) throw InvalidObject(r.name.Display());
      // Registering the source is as important as the text returned: later ON, WHERE and select
      // items find their column types through it.
      scope.sources.push_back(std::move(src));
      return t.sql + (r.alias.empty() ? "" : " AS " + Quote(r.alias));
    }
    case TableRef::Derived: {
      std::vector<SType> types;
      // Translated against the outer scope, not this one, so the derived table does not see its
      // neighbours in the same FROM list.
      std::string sql = Select(*r.derived, scope.outer, &types);
      Source src;
      src.alias = r.alias;
      src.derived = true;
      // The first core names the columns, as it does for a UNION, and Select reports types for
      // that core too. Core adds one type per item, stars included, so types[k] belongs to
      // items[k].
      const SelectCore& c = r.derived->cores[0];
      for (size_t k = 0; k < c.items.size(); ++k) {
        const SelectItem& it = c.items[k];
        std::string name = it.alias;
        if (name.empty() && it.expr->kind == ExprKind::Column) name = it.expr->parts.back();
        src.derivedCols.emplace_back(name, k < types.size() ? types[k] : SType::Unknown);
      }
      scope.sources.push_back(std::move(src));
      return "(" + sql + ") AS " + Quote(r.alias);
    }
    case TableRef::Join: {
      // Both sides are rendered, and so added to the scope, before the ON condition below, which
      // may refer to either.
      std::string left = TableSource(*r.left, scope);
      std::string right = TableSource(*r.right, scope);
      const char* kw = "JOIN";
      switch (r.join) {
        case JoinType::Left: kw = "LEFT JOIN"; break;
        case JoinType::Right: kw = "RIGHT JOIN"; break;
        case JoinType::Full: kw = "FULL JOIN"; break;
        case JoinType::Cross: kw = "CROSS JOIN"; break;
        default: break;
      }
      std::string out = left + " " + kw + " " + right;
      if (r.on) out += " ON " + Condition(*r.on, scope);
      return out;
    }
  }
  return {};
}

std::string Translator::FromList(const std::vector<TableRefPtr>& from, Scope& scope) {
  std::string out;
  for (size_t k = 0; k < from.size(); ++k) {
    if (k) out += ", ";
    out += TableSource(*from[k], scope);
  }
  return out;
}

// ---- SELECT -------------------------------------------------------------------------

std::string Translator::Core(const SelectCore& c, const Scope* outer, std::vector<SType>* itemTypes,
                             const std::vector<std::string>* coerceTypes, const std::vector<OrderItem>* order,
                             std::string* orderSql) {
  Scope scope;
  scope.outer = outer;
  std::string from;
  // FROM is translated ahead of the select list, although it is written after it, because the
  // items need its sources to find their types.
  if (!c.from.empty()) from = FromList(c.from, scope);
  std::string out = c.distinct ? "SELECT DISTINCT " : "SELECT ";
  size_t n = 0;
  for (size_t k = 0; k < c.items.size(); ++k) {
    const SelectItem& it = c.items[k];
    if (k) out += ", ";
    if (it.expr->kind == ExprKind::Star) {
      if (it.expr->parts.empty()) {
        out += "*";
      } else {
        const auto& p = it.expr->parts;
        out += Quote(p.back()) + ".*";
      }
      // A star adds a single Unknown entry, which keeps the types in step with the items for
      // callers that index them.
      if (itemTypes) itemTypes->push_back(SType::Unknown);
      ++n;
      continue;
    }
    // A bare literal item stays in the text: it names its column.
    bool bare = it.expr->kind == ExprKind::Int || it.expr->kind == ExprKind::Float || it.expr->kind == ExprKind::String;
    auto saved = literals_;
    // Clearing literals_ makes EmitLiteral write the value inline and pin it. INSERT ... SELECT
    // passes coerceTypes and has no use for column names, so there the literal may become a
    // parameter. The list is restored right after the item.
    if (bare && !coerceTypes) literals_ = nullptr;
    TExpr v = Expression(*it.expr, scope);
    literals_ = saved;
    if (itemTypes) itemTypes->push_back(v.type);
    std::string sql = v.sql;
    if (coerceTypes && n < coerceTypes->size() && !(*coerceTypes)[n].empty()) sql = Coerce(v, (*coerceTypes)[n]);
    out += sql;
    if (!it.alias.empty()) out += " AS " + Quote(it.alias);
    ++n;
  }
  if (!from.empty()) out += " FROM " + from;
  if (c.where) out += " WHERE " + Condition(*c.where, scope);
  if (!c.groupBy.empty()) {
    out += " GROUP BY ";
    for (size_t k = 0; k < c.groupBy.size(); ++k) {
      // GROUP BY and ORDER BY 1 name a column by position: kept in the text.
      auto saved = literals_;
      // As a parameter, the 1 of GROUP BY 1 would be a constant and not a column position, and all
      // rows would fall into one group.
      if (c.groupBy[k]->kind == ExprKind::Int) literals_ = nullptr;
      out += (k ? ", " : "") + Expression(*c.groupBy[k], scope).sql;
      literals_ = saved;
    }
  }
  if (c.having) out += " HAVING " + Condition(*c.having, scope);
  // The ordering is translated here because it needs this core's scope, but it is handed back
  // separately so that Select can place it before LIMIT.
  if (order && orderSql && !order->empty()) {
    std::string o;
    for (size_t k = 0; k < order->size(); ++k) {
      const OrderItem& it = (*order)[k];
      auto saved = literals_;
      if (it.expr->kind == ExprKind::Int) literals_ = nullptr;
      TExpr v = Expression(*it.expr, scope);
      literals_ = saved;
      std::string sql = v.sql;
      // A column sorts by its own collation and a literal may be a position, so neither gets a
      // suffix. An Unknown expression does, since it may yield text.
      if (!v.column && !v.literal && (v.type == SType::Text || v.type == SType::Unknown)) sql += " COLLATE TSQL_CI";
      o += (k ? ", " : "") + sql + (it.desc ? " DESC" : "");
    }
    *orderSql = o;
  }
  if (c.top) {
    if (c.topPercent) throw Unsupported("TOP ... PERCENT", c.pos);
    // The row count is put at the very end behind a \x01 byte. Select cuts it off there and writes
    // it as LIMIT, so the string Core returns is not yet valid SQL when TOP is present.
    TExpr t = Expression(*c.top, scope);
    // LIMIT is added by the caller after ORDER BY.
    out += "\x01" + t.sql;
  }
  return out;
}

std::string Translator::Select(const SelectStmt& s, const Scope* outer, std::vector<SType>* itemTypes,
                               const std::vector<std::string>* coerceTypes, bool) {
  std::string out;
  bool compound = s.cores.size() > 1;
  for (size_t k = 0; k < s.cores.size(); ++k) {
    std::string orderSql;
    const std::vector<OrderItem>* order = (!compound) ? &s.orderBy : nullptr;
    // Types are taken from the first core alone, or the list would grow with each branch of a
    // UNION. Coercion types go to every core, because each one feeds the same insert columns.
    std::string core = Core(s.cores[k], outer, k == 0 ? itemTypes : nullptr, coerceTypes, order, &orderSql);
    std::string limit;
    // Subqueries inside the core have been through Select themselves, so their marks are already
    // gone.
    size_t mark = core.find('\x01');
    if (mark != std::string::npos) {
      limit = core.substr(mark + 1);
      core.resize(mark);
    }
    if (!orderSql.empty()) core += " ORDER BY " + orderSql;
    if (!limit.empty()) {
      core += " LIMIT " + limit;
      // SQLite allows LIMIT only at the end of a compound, so a branch with TOP is wrapped. SELECT
      // TOP 3 a FROM t UNION SELECT b FROM u starts with SELECT * FROM (SELECT "a" FROM ... LIMIT
      // 3).
      if (compound) core = "SELECT * FROM (" + core + ")";
    }
    if (k) out += " " + s.setOps[k - 1] + " ";
    out += core;
  }
  if (compound && !s.orderBy.empty()) {
    // A compound orders by its result columns; names and positions stay as written.
    Scope empty;
    empty.outer = nullptr;
    out += " ORDER BY ";
    for (size_t k = 0; k < s.orderBy.size(); ++k) {
      const Expr& x = *s.orderBy[k].expr;
      std::string sql;
      // Result columns have no table, so a qualifier is dropped and t.name becomes "name". A
      // position is written inline and pinned, since as a parameter it would no longer name a
      // column.
      if (x.kind == ExprKind::Column)
        sql = Quote(x.parts.back());
      else if (x.kind == ExprKind::Int)
        sql = x.text, Pin(&x);
      else
        throw Unsupported("ORDER BY an expression after UNION", x.pos);
      out += (k ? ", " : "") + sql + (s.orderBy[k].desc ? " DESC" : "");
    }
  }
  return out;
}

// ---- INSERT / UPDATE / DELETE ------------------------------------------------------------

std::string Translator::Insert(const InsertStmt& s) {
  ResolvedTable t = e_.Resolve(s.table);
  const TableInfo* info = e_.Lookup(t);
  if (!info || t.system) throw InvalidObject(s.table.Display());
  bool identityInsert = e_.identityInsert.count(ToLower(t.name)) > 0;
  std::vector<const ColInfo*> cols;
  // Without a column list, the values match the table's columns in order, leaving out identity
  // columns unless IDENTITY_INSERT is on. For (id identity, a, b), two values go to a and b.
  if (s.columns.empty()) {
    for (auto& c : info->cols)
      if (!c.identity || identityInsert) cols.push_back(&c);
  } else {
    for (auto& name : s.columns) {
      const ColInfo* c = info->Find(name);
      if (!c) throw InvalidColumn(name);
      if (c->identity && !identityInsert)
        throw ExecError{544, "Cannot insert explicit value for identity column in table '" + t.name +
                                 "' when IDENTITY_INSERT is set to OFF."};
      cols.push_back(c);
    }
  }
  std::string out = "INSERT INTO " + t.sql;
  if (s.defaultValues) return out + " DEFAULT VALUES";
  out += " (";
  for (size_t k = 0; k < cols.size(); ++k) out += (k ? ", " : "") + Quote(cols[k]->name);
  out += ")";
  if (!s.rows.empty()) {
    out += " VALUES ";
    Scope scope;
    for (size_t r = 0; r < s.rows.size(); ++r) {
      const auto& row = s.rows[r];
      // The counts are checked before a row is translated, which keeps cols[k] below within range.
      // A missing column list has its own error, 213; with a list it is 109 or 110, depending on
      // which side is longer.
      if (row.size() != cols.size() && s.columns.empty())
        throw ExecError{213, "Column name or number of supplied values does not match table definition."};
      if (row.size() != cols.size())
        throw ExecError{cols.size() > row.size() ? 109L : 110L,
                        cols.size() > row.size()
                            ? "There are more columns in the INSERT statement than values specified in the VALUES clause."
                            : "There are fewer columns in the INSERT statement than values specified in the VALUES clause."};
      out += r ? ", (" : "(";
      for (size_t k = 0; k < row.size(); ++k) {
        TExpr v = Expression(*row[k], scope);
        out += (k ? ", " : "") + Coerce(v, cols[k]->type);
      }
      out += ")";
    }
    return out;
  }
  std::vector<std::string> types;
  for (auto* c : cols) types.push_back(c->type);
  // Each branch of a UNION is checked on its own. A star can stand for any number of columns, so a
  // branch that has one is not counted here.
  for (auto& core : s.select->cores) {
    size_t n = 0;
    bool star = false;
    for (auto& it : core.items) {
      if (it.expr->kind == ExprKind::Star) star = true;
      ++n;
    }
    if (!star && n != cols.size())
      throw ExecError{120, "The select list for the INSERT statement contains " +
                               std::string(n < cols.size() ? "fewer" : "more") + " items than the insert list."};
  }
  // The types run parallel to the insert columns, so item k of the select is coerced to the type
  // of column k.
  return out + " " + Select(*s.select, nullptr, nullptr, &types);
}

// Finds the UPDATE/DELETE target among the FROM sources (SQL Server binds it
// to the alias or table of that name there) and renders the FROM list with
// the target included.
std::string Translator::TargetAndFrom(const ObjectName& target, const std::vector<TableRefPtr>& from, Scope& scope,
                                      ResolvedTable& table, const TableInfo*& info, std::string& qualifier) {
  // Look for an alias first, then a table of that name.
  std::vector<const TableRef*> stack;
  for (auto& r : from) stack.push_back(r.get());
  const TableRef* byAlias = nullptr;
  const TableRef* byName = nullptr;
  ResolvedTable wanted = e_.Resolve(target);
  // Unwraps joins with a stack, which visits the sources from right to left. Derived tables are
  // passed over, as they cannot be the target.
  while (!stack.empty()) {
    const TableRef* r = stack.back();
    stack.pop_back();
    if (r->kind == TableRef::Join) {
      stack.push_back(r->left.get());
      stack.push_back(r->right.get());
      continue;
    }
    if (r->kind != TableRef::Table) continue;
    // Only a bare target name can be an alias; one with a database or schema is matched as a
    // table.
    if (target.db.empty() && target.schema.empty() && !r->alias.empty() && IEquals(r->alias, target.name)) byAlias = r;
    ResolvedTable rt = e_.Resolve(r->name);
    if (IEquals(rt.name, wanted.name) && IEquals(rt.schema, wanted.schema)) {
      // When the table appears several times, an occurrence without an alias is preferred. In
      // UPDATE t ... FROM t x JOIN t, the plain t is the target and not x.
      if (!byName || r->alias.empty()) byName = r;
    }
  }
  const TableRef* found = byAlias ? byAlias : byName;
  std::string fromSql;
  if (found) {
    table = e_.Resolve(found->name);
    // SQLite no longer accepts the table's own name once it has an alias, so the alias must
    // qualify its columns and rowid.
    qualifier = found->alias.empty() ? table.sql : Quote(found->alias);
    fromSql = FromList(from, scope);
  } else {
    table = wanted;
    qualifier = table.sql;
    Source src;
    src.table = table.name;
    src.info = e_.Lookup(table);
    if (!src.info) throw InvalidObject(target.Display());
    // The target goes into the scope ahead of the FROM sources, so an unqualified name that both
    // have takes its type from the target. The text below likewise puts it first, as a cross join.
    scope.sources.push_back(src);
    fromSql = table.sql + ", " + FromList(from, scope);
  }
  info = e_.Lookup(table);
  if (!info || table.system) throw InvalidObject(target.Display());
  return fromSql;
}

std::string Translator::Update(const UpdateStmt& s) {
  for (auto& a : s.sets)
    if (!a.var.empty()) throw Unsupported("SET @variable inside UPDATE", a.pos);
  auto setValue = [&](const Assignment& a, const TableInfo* info, const Scope& scope, const std::string& qual) {
    const ColInfo* c = info->Find(a.column.back());
    if (!c) throw InvalidColumn(a.column.back());
    if (c->identity) throw ExecError{8102, "Cannot update identity column '" + c->name + "'."};
    TExpr v = Expression(*a.value, scope);
    // A compound assignment is expanded with the column's current value: qty += 5 becomes ("qty" +
    // 5) and is then coerced to the column's type. With a FROM clause the column is qualified, as
    // other sources may have one of the same name.
    if (a.op != "=") {
      Expr col;
      TExpr cur;
      cur.sql = qual.empty() ? Quote(c->name) : qual + "." + Quote(c->name);
      cur.type = c->stype;
      cur.column = true;
      std::string op = a.op.substr(0, 1);
      bool numbers = IsNumber(cur.type) && IsNumber(v.type);
      if (op == "/")
        v.sql = "tsql_div(" + cur.sql + ", " + v.sql + ")";
      else if (numbers)
        v.sql = "(" + cur.sql + " " + op + " " + v.sql + ")";
      else
        v.sql = std::string(op == "+" ? "tsql_add(" : op == "-" ? "tsql_sub(" : "tsql_mul(") + cur.sql + ", " + v.sql + ")";
      // The SQL is now a computation although value still holds the literal. With the flag left
      // on, Coerce would judge by the 5 of qty += 5 and skip the check of the sum.
      v.literal = false;
      v.type = cur.type;
    }
    return std::make_pair(c, Coerce(v, c->type));
  };
  if (s.from.empty()) {
    ResolvedTable t = e_.Resolve(s.target);
    const TableInfo* info = e_.Lookup(t);
    if (!info || t.system) throw InvalidObject(s.target.Display());
    Scope scope;
    Source src;
    src.table = t.name;
    src.info = info;
    scope.sources.push_back(src);
    std::string out = "UPDATE " + t.sql + " SET ";
    for (size_t k = 0; k < s.sets.size(); ++k) {
      auto [c, sql] = setValue(s.sets[k], info, scope, "");
      out += (k ? ", " : "") + Quote(c->name) + " = " + sql;
    }
    if (s.where) out += " WHERE " + Condition(*s.where, scope);
    return out;
  }
  Scope scope;
  ResolvedTable table;
  const TableInfo* info = nullptr;
  std::string qual;
  // Must come before setValue, which depends on the scope, table info and qualifier it fills in.
  std::string from = TargetAndFrom(s.target, s.from, scope, table, info, qual);
  // The inner query works out the target's rowid and the new values as __v0, __v1 and so on, with
  // all sources in reach. The outer UPDATE matches on rowid and copies them. This relies on the
  // target having a rowid, which a WITHOUT ROWID table lacks.
  std::string inner = "SELECT " + qual + ".rowid AS \"__rid\"";
  std::string sets;
  for (size_t k = 0; k < s.sets.size(); ++k) {
    auto [c, sql] = setValue(s.sets[k], info, scope, qual);
    inner += ", " + sql + " AS \"__v" + std::to_string(k) + "\"";
    sets += (k ? ", " : "") + Quote(c->name) + " = \"__u\".\"__v" + std::to_string(k) + "\"";
  }
  inner += " FROM " + from;
  if (s.where) inner += " WHERE " + Condition(*s.where, scope);
  return "UPDATE " + table.sql + " SET " + sets + " FROM (" + inner + ") AS \"__u\" WHERE " + table.sql +
         ".rowid = \"__u\".\"__rid\"";
}

std::string Translator::Delete(const DeleteStmt& s) {
  if (s.from.empty()) {
    ResolvedTable t = e_.Resolve(s.target);
    const TableInfo* info = e_.Lookup(t);
    if (!info || t.system) throw InvalidObject(s.target.Display());
    Scope scope;
    Source src;
    src.table = t.name;
    src.info = info;
    scope.sources.push_back(src);
    std::string out = "DELETE FROM " + t.sql;
    if (s.where) out += " WHERE " + Condition(*s.where, scope);
    return out;
  }
  Scope scope;
  ResolvedTable table;
  const TableInfo* info = nullptr;
  std::string qual;
  std::string from = TargetAndFrom(s.target, s.from, scope, table, info, qual);
  // The joined sources serve only to pick rowids. IN ignores repeats, so a target row matched by
  // several joined rows is still deleted once.
  std::string out = "DELETE FROM " + table.sql + " WHERE rowid IN (SELECT " + qual + ".rowid FROM " + from;
  if (s.where) out += " WHERE " + Condition(*s.where, scope);
  return out + ")";
}

}  // namespace tsql
