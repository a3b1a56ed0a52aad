// Operators and numeric functions. SQL Server decides by the operands' types:
// '+' concatenates two texts; a text meeting a number becomes that number's
// type (or fails the statement); integer arithmetic is exact and its overflow,
// like division by zero, is an error rather than NULL.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Internal.h"

namespace tsql::runtime::detail {
namespace {

struct Num {
  bool isInt = true;
  int64_t i = 0;
  double d = 0;
  double AsDouble() const { return isInt ? static_cast<double>(i) : d; }
};

bool IsTextType(int t) { return t == SQLITE_TEXT || t == SQLITE_BLOB; }

void FailFloatConversion(sqlite3_context* ctx) {
  Fail(ctx, 8114, "Error converting data type varchar to float.");
}

// A text operand read as the type of the numeric operand it meets.
bool TextAsNumber(sqlite3_context* ctx, sqlite3_value* v, bool asInt, Num& out) {
  std::string scratch;
  const auto t = TextOf(v, scratch);
  out.isInt = asInt;
  if (asInt) {
    switch (ParseIntText(t, out.i)) {
      case NumParse::Ok: return true;
      case NumParse::Bad: FailConversion(ctx, t, "int"); return false;
      case NumParse::Overflow:
        Fail(ctx, 248, "The conversion of the varchar value '" + std::string(t) +
                           "' overflowed an int column.");
        return false;
    }
  }
  if (ParseRealText(t, out.d, true, true) != NumParse::Ok) {
    FailFloatConversion(ctx);
    return false;
  }
  return true;
}

bool NumberOf(sqlite3_value* v, Num& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: out = {true, sqlite3_value_int64(v), 0}; return true;
    case SQLITE_FLOAT: out = {false, 0, sqlite3_value_double(v)}; return true;
    default: return false;
  }
}

// A lone operand that must be a number: texts read as float, as SQL Server
// converts them for ABS, ROUND and friends.
bool UnaryNumber(sqlite3_context* ctx, sqlite3_value* v, Num& out) {
  if (NumberOf(v, out)) return true;
  return TextAsNumber(ctx, v, false, out);
}

void ResultReal(sqlite3_context* ctx, double d) {
  if (std::isnan(d)) return Fail(ctx, 3623, "An invalid floating point operation occurred.");
  if (std::isinf(d)) return FailOverflow(ctx, "float");
  sqlite3_result_double(ctx, d);
}

enum class Op { Add, Sub, Mul, Div, Mod };

const char* OpName(Op op) {
  switch (op) {
    case Op::Add: return "add";
    case Op::Sub: return "subtract";
    case Op::Mul: return "multiply";
    case Op::Div: return "divide";
    case Op::Mod: return "modulo";
  }
  return "";
}

void FailOperand(sqlite3_context* ctx, Op op) {
  Fail(ctx, 8117, std::string("Operand data type varchar is invalid for ") + OpName(op) +
                      " operator.");
}

void ResultMillis(sqlite3_context* ctx, int64_t ms) {
  db::DateTime d;
  if (!FromMillis(ms, d))
    return Fail(ctx, 517, "Adding a value to a 'datetime' column caused an overflow.");
  ResultDate(ctx, d);
}

// date +/- a number of days (fractions are a time of day).
void DatePlusDays(sqlite3_context* ctx, const db::DateTime& date, const Num& days, int sign) {
  const double ms = days.AsDouble() * 86400000.0 * sign;
  if (!(std::fabs(ms) < 4e14)) return Fail(ctx, 517, "Adding a value to a 'datetime' column caused an overflow.");
  ResultMillis(ctx, ToMillis(date) + std::llround(ms));
}

void Concat(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b) {
  // Text first, then its length: the order SQLite asks for.
  const auto* ta = sqlite3_value_text(a);
  const int na = sqlite3_value_bytes(a);
  const auto* tb = sqlite3_value_text(b);
  const int nb = sqlite3_value_bytes(b);
  char* buf = static_cast<char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(na) + nb + 1));
  if (!buf) return sqlite3_result_error_nomem(ctx);
  if (na) std::memcpy(buf, ta, static_cast<size_t>(na));
  if (nb) std::memcpy(buf + na, tb, static_cast<size_t>(nb));
  buf[na + nb] = '\0';
  sqlite3_result_text64(ctx, buf, static_cast<sqlite3_uint64>(na) + nb, sqlite3_free, SQLITE_UTF8);
}

void Binary(sqlite3_context* ctx, sqlite3_value** argv, Op op) {
  const int ta = sqlite3_value_type(argv[0]);
  const int tb = sqlite3_value_type(argv[1]);
  if (ta == SQLITE_NULL || tb == SQLITE_NULL) return;

  Num a, b;
  if (IsTextType(ta) || IsTextType(tb)) {
    if (IsTextType(ta) && IsTextType(tb) && op == Op::Add) return Concat(ctx, argv[0], argv[1]);
    db::DateTime da, db;
    std::string s1, s2;
    const bool dateA = IsTextType(ta) && ParseCanonicalStrict(TextOf(argv[0], s1), da);
    const bool dateB = IsTextType(tb) && ParseCanonicalStrict(TextOf(argv[1], s2), db);
    if (IsTextType(ta) && IsTextType(tb)) {
      if (op == Op::Sub && dateA && dateB)  // datetime - datetime is a datetime after 1900-01-01
        return ResultMillis(ctx, ToMillis(da) - ToMillis(db));
      return FailOperand(ctx, op);
    }
    if (dateA && (op == Op::Add || op == Op::Sub)) {
      NumberOf(argv[1], b);
      return DatePlusDays(ctx, da, b, op == Op::Add ? 1 : -1);
    }
    if (dateB && op == Op::Add) {
      NumberOf(argv[0], a);
      return DatePlusDays(ctx, db, a, 1);
    }
    if (IsTextType(ta)) {
      NumberOf(argv[1], b);
      if (!TextAsNumber(ctx, argv[0], b.isInt, a)) return;
    } else {
      NumberOf(argv[0], a);
      if (!TextAsNumber(ctx, argv[1], a.isInt, b)) return;
    }
  } else {
    NumberOf(argv[0], a);
    NumberOf(argv[1], b);
  }

  if (a.isInt && b.isInt) {
    int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case Op::Add: overflow = __builtin_add_overflow(a.i, b.i, &r); break;
      case Op::Sub: overflow = __builtin_sub_overflow(a.i, b.i, &r); break;
      case Op::Mul: overflow = __builtin_mul_overflow(a.i, b.i, &r); break;
      case Op::Div:
        if (b.i == 0) return Fail(ctx, 8134, "Divide by zero error encountered.");
        overflow = a.i == INT64_MIN && b.i == -1;
        if (!overflow) r = a.i / b.i;  // C++ truncates toward zero, as SQL Server
        break;
      case Op::Mod:
        if (b.i == 0) return Fail(ctx, 8134, "Divide by zero error encountered.");
        r = b.i == -1 ? 0 : a.i % b.i;  // sign of the dividend, as SQL Server
        break;
    }
    if (overflow) return FailOverflow(ctx, "bigint");
    return sqlite3_result_int64(ctx, r);
  }
  const double x = a.AsDouble(), y = b.AsDouble();
  switch (op) {
    case Op::Add: return ResultReal(ctx, x + y);
    case Op::Sub: return ResultReal(ctx, x - y);
    case Op::Mul: return ResultReal(ctx, x * y);
    case Op::Div:
      if (y == 0) return Fail(ctx, 8134, "Divide by zero error encountered.");
      return ResultReal(ctx, x / y);
    case Op::Mod:
      if (y == 0) return Fail(ctx, 8134, "Divide by zero error encountered.");
      return ResultReal(ctx, std::fmod(x, y));
  }
}

void Add(sqlite3_context* c, int, sqlite3_value** v) { Binary(c, v, Op::Add); }
void Sub(sqlite3_context* c, int, sqlite3_value** v) { Binary(c, v, Op::Sub); }
void Mul(sqlite3_context* c, int, sqlite3_value** v) { Binary(c, v, Op::Mul); }
void Div(sqlite3_context* c, int, sqlite3_value** v) { Binary(c, v, Op::Div); }
void Mod(sqlite3_context* c, int, sqlite3_value** v) { Binary(c, v, Op::Mod); }

void Neg(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Num a;
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: NumberOf(argv[0], a); break;
    default: {
      std::string scratch;
      const auto t = TextOf(argv[0], scratch);
      if (ParseIntText(t, a.i) == NumParse::Ok) {
        a.isInt = true;
      } else if (ParseRealText(t, a.d, true, true) == NumParse::Ok) {
        a.isInt = false;
      } else {
        return Fail(ctx, 8117, "Operand data type varchar is invalid for minus operator.");
      }
    }
  }
  if (!a.isInt) return sqlite3_result_double(ctx, -a.d);
  if (a.i == INT64_MIN) return FailOverflow(ctx, "bigint");
  sqlite3_result_int64(ctx, -a.i);
}

template <char Symbol>
void Bitwise(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t x[2];
  for (int k = 0; k < 2; ++k) {
    switch (sqlite3_value_type(argv[k])) {
      case SQLITE_NULL: return;
      case SQLITE_INTEGER: x[k] = sqlite3_value_int64(argv[k]); break;
      case SQLITE_FLOAT:
        return Fail(ctx, 402, std::string("The data types float and int are incompatible in the '") +
                                  Symbol + "' operator.");
      default: {
        Num n;
        if (!TextAsNumber(ctx, argv[k], true, n)) return;
        x[k] = n.i;
      }
    }
  }
  switch (Symbol) {
    case '&': return sqlite3_result_int64(ctx, x[0] & x[1]);
    case '|': return sqlite3_result_int64(ctx, x[0] | x[1]);
    default: return sqlite3_result_int64(ctx, x[0] ^ x[1]);
  }
}

void Round(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  int64_t digits = 0, mode = 0;
  if (!IntArg(ctx, argv[1], digits)) return;
  if (argc > 2 && !IntArg(ctx, argv[2], mode)) return;
  const bool truncate = mode != 0;
  Num x;
  if (!UnaryNumber(ctx, argv[0], x)) return;
  if (!x.isInt) {
    const int n = static_cast<int>(std::clamp<int64_t>(digits, -400, 400));
    return ResultReal(ctx, RoundDecimal(x.d, n, truncate));
  }
  // Integers keep their type; only a negative length changes them.
  if (digits >= 0) return sqlite3_result_int64(ctx, x.i);
  if (digits < -18) return sqlite3_result_int64(ctx, 0);
  int64_t unit = 1;
  for (int64_t k = 0; k < -digits; ++k) unit *= 10;
  const int64_t rem = x.i % unit;
  int64_t r = x.i - rem;
  if (!truncate && (rem >= 0 ? rem : -rem) * 2 >= unit) {
    if (__builtin_add_overflow(r, x.i < 0 ? -unit : unit, &r)) return FailOverflow(ctx, "bigint");
  }
  sqlite3_result_int64(ctx, r);
}

void Abs(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Num x;
  if (!UnaryNumber(ctx, argv[0], x)) return;
  if (!x.isInt) return sqlite3_result_double(ctx, std::fabs(x.d));
  if (x.i == INT64_MIN) return FailOverflow(ctx, "bigint");
  sqlite3_result_int64(ctx, x.i < 0 ? -x.i : x.i);
}

template <double (*F)(double)>
void Whole(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Num x;
  if (!UnaryNumber(ctx, argv[0], x)) return;
  if (x.isInt) return sqlite3_result_int64(ctx, x.i);
  sqlite3_result_double(ctx, F(x.d));
}

double Floor(double d) { return std::floor(d); }
double Ceil(double d) { return std::ceil(d); }

void Sign(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Num x;
  if (!UnaryNumber(ctx, argv[0], x)) return;
  if (x.isInt) return sqlite3_result_int64(ctx, (x.i > 0) - (x.i < 0));
  sqlite3_result_double(ctx, (x.d > 0) - (x.d < 0));
}

void Power(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return;
  Num x, y;
  if (!UnaryNumber(ctx, argv[0], x) || !UnaryNumber(ctx, argv[1], y)) return;
  const double r = std::pow(x.AsDouble(), y.AsDouble());
  if (std::isnan(r)) return Fail(ctx, 3623, "An invalid floating point operation occurred.");
  if (!x.isInt) return ResultReal(ctx, r);
  // The result has the type of the base: POWER(2, -1) is 0.
  const double t = std::trunc(r);
  if (!(t >= -9.2e18 && t <= 9.2e18)) return FailOverflow(ctx, "bigint");
  sqlite3_result_int64(ctx, static_cast<int64_t>(t));
}

// AVG: an integer column averages to an integer (truncated), as SQL Server does.
struct AvgState {
  int64_t intSum;
  double realSum;
  int64_t count;
  bool anyReal;
  bool failed;
};

void AvgStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* s = static_cast<AvgState*>(sqlite3_aggregate_context(ctx, sizeof(AvgState)));
  if (!s) return sqlite3_result_error_nomem(ctx);
  if (s->failed) return;
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_value_int64(argv[0]);
      if (__builtin_add_overflow(s->intSum, v, &s->intSum)) {
        s->failed = true;
        return FailOverflow(ctx, "bigint");
      }
      s->realSum += static_cast<double>(v);
      break;
    }
    case SQLITE_FLOAT:
      s->anyReal = true;
      s->realSum += sqlite3_value_double(argv[0]);
      break;
    default:
      s->failed = true;
      return Fail(ctx, 8117, "Operand data type varchar is invalid for avg operator.");
  }
  ++s->count;
}

void AvgFinal(sqlite3_context* ctx) {
  auto* s = static_cast<AvgState*>(sqlite3_aggregate_context(ctx, 0));
  if (!s || s->count == 0) return;  // NULL over no rows
  if (s->failed) return;  // the step has already failed the statement
  if (s->anyReal) return sqlite3_result_double(ctx, s->realSum / static_cast<double>(s->count));
  sqlite3_result_int64(ctx, s->intSum / s->count);
}

struct Fn {
  const char* name;
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

constexpr Fn kFunctions[] = {
    {"tsql_add", 2, Add},        {"tsql_sub", 2, Sub},         {"tsql_mul", 2, Mul},
    {"tsql_div", 2, Div},        {"tsql_mod", 2, Mod},         {"tsql_neg", 1, Neg},
    {"tsql_band", 2, Bitwise<'&'>}, {"tsql_bor", 2, Bitwise<'|'>}, {"tsql_bxor", 2, Bitwise<'^'>},
    {"tsql_round", 2, Round},    {"tsql_round", 3, Round},     {"tsql_abs", 1, Abs},
    {"tsql_floor", 1, Whole<Floor>}, {"tsql_ceiling", 1, Whole<Ceil>}, {"tsql_sign", 1, Sign},
    {"tsql_power", 2, Power},
};

}  // namespace

int RegisterArithmetic(sqlite3* db) {
  for (const auto& f : kFunctions) {
    const int rc = sqlite3_create_function_v2(db, f.name, f.args, kPure, nullptr, f.fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return sqlite3_create_function_v2(db, "tsql_avg", 1, kPure, nullptr, nullptr, AvgStep, AvgFinal,
                                    nullptr);
}

}  // namespace tsql::runtime::detail
