// CAST, CONVERT and assignment (coercion) to a declared type, plus the small
// functions that are conversions at heart: ISNUMERIC, STR, NULLIF, truth of a
// bit, NEWID and date literals.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <unordered_map>

#include "Internal.h"

namespace tsql::runtime::detail {
namespace {

enum class Mode { Cast, Coerce };

// The type argument is nearly always a constant: parse it once per statement.
const SqlType* TypeArg(sqlite3_context* ctx, sqlite3_value** argv, int index, SqlType& local) {
  if (auto* cached = static_cast<SqlType*>(sqlite3_get_auxdata(ctx, index))) return cached;
  std::string scratch;
  const auto text = TextOf(argv[index], scratch);
  // SQLite drops the per-statement copy at every reset, and the row writer
  // runs its statement once per row: keep the few type texts a session meets.
  thread_local std::unordered_map<std::string, SqlType> parsed;
  auto it = parsed.find(std::string(text));
  if (it == parsed.end()) {
    auto t = ParseType(text);
    if (!t) {
      Fail(ctx, 243, "Type " + std::string(text) + " is not a defined system type.");
      return nullptr;
    }
    if (parsed.size() > 4096) parsed.clear();
    it = parsed.emplace(std::string(text), *t).first;
  }
  local = it->second;
  sqlite3_set_auxdata(ctx, index, new SqlType(local),
                      [](void* p) { delete static_cast<SqlType*>(p); });
  return &local;
}

bool OrderArg(sqlite3_context* ctx, sqlite3_value* v, DateOrder& out) {
  std::string scratch;
  const auto text = TextOf(v, scratch);
  if (auto o = ParseDateOrder(text)) {
    out = *o;
    return true;
  }
  Fail(ctx, 2741, "SET DATEFORMAT date order '" + std::string(text) + "' is invalid.");
  return false;
}

void FailDate(sqlite3_context* ctx) {
  Fail(ctx, 241, "Conversion failed when converting date and/or time from character string.");
}

const char* SourceName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "int";
    case SQLITE_FLOAT: return "float";
    default: return "varchar";
  }
}

// ---- Date styles ------------------------------------------------------------------

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The order a style reads day, month and year in; nullopt for a style that is
// not a date style.
std::optional<DateOrder> StyleOrder(int style, DateOrder session) {
  switch (style) {
    case 0: case 100: case 8: case 108: case 9: case 109: case 13: case 113:
    case 14: case 114: return session;
    case 1: case 101: case 10: case 110: return DateOrder::MDY;
    case 3: case 103: case 4: case 104: case 5: case 105: return DateOrder::DMY;
    case 2: case 102: case 11: case 111: case 12: case 112: case 20: case 120: case 21:
    case 121: case 23: case 126: case 127: return DateOrder::YMD;
    default: return std::nullopt;
  }
}

bool FormatDate(const db::DateTime& d, int style, std::string& out) {
  char b[64];
  const int yy = d.year % 100;
  int n = -1;
  switch (style) {
    case 0: case 100: {
      const int h12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
      n = std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d%s", kMonths[d.month - 1], d.day, d.year,
                        h12, d.minute, d.hour < 12 ? "AM" : "PM");
      break;
    }
    case 1: n = std::snprintf(b, sizeof b, "%02d/%02d/%02d", d.month, d.day, yy); break;
    case 101: n = std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.month, d.day, d.year); break;
    case 2: n = std::snprintf(b, sizeof b, "%02d.%02d.%02d", yy, d.month, d.day); break;
    case 102: n = std::snprintf(b, sizeof b, "%04d.%02d.%02d", d.year, d.month, d.day); break;
    case 3: n = std::snprintf(b, sizeof b, "%02d/%02d/%02d", d.day, d.month, yy); break;
    case 103: n = std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year); break;
    case 4: n = std::snprintf(b, sizeof b, "%02d.%02d.%02d", d.day, d.month, yy); break;
    case 104: n = std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day, d.month, d.year); break;
    case 5: n = std::snprintf(b, sizeof b, "%02d-%02d-%02d", d.day, d.month, yy); break;
    case 105: n = std::snprintf(b, sizeof b, "%02d-%02d-%04d", d.day, d.month, d.year); break;
    case 8: case 108:
      n = std::snprintf(b, sizeof b, "%02d:%02d:%02d", d.hour, d.minute, d.second);
      break;
    case 10: n = std::snprintf(b, sizeof b, "%02d-%02d-%02d", d.month, d.day, yy); break;
    case 110: n = std::snprintf(b, sizeof b, "%02d-%02d-%04d", d.month, d.day, d.year); break;
    case 11: n = std::snprintf(b, sizeof b, "%02d/%02d/%02d", yy, d.month, d.day); break;
    case 111: n = std::snprintf(b, sizeof b, "%04d/%02d/%02d", d.year, d.month, d.day); break;
    case 12: n = std::snprintf(b, sizeof b, "%02d%02d%02d", yy, d.month, d.day); break;
    case 112: n = std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day); break;
    case 20: case 120:
      n = std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                        d.hour, d.minute, d.second);
      break;
    case 21: case 121: {
      char c[24];
      FormatCanonical(d, c);
      out.assign(c, 23);
      return true;
    }
    case 23: n = std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day); break;
    case 126: case 127:
      n = std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                        d.hour, d.minute, d.second);
      if (d.millisecond != 0) n += std::snprintf(b + n, sizeof b - n, ".%03d", d.millisecond);
      break;
    default: return false;
  }
  out.assign(b, static_cast<size_t>(n));
  return true;
}

// A text that holds a stored date (canonical or its shorter ISO forms).
bool StoredDate(std::string_view text, db::DateTime& d) {
  if (ParseCanonicalStrict(text, d)) return true;
  const auto t = TrimBlanks(text);
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
  auto p = ParseDateText(t, DateOrder::YMD);
  if (!p) return false;
  d = *p;
  return true;
}

// ---- Targets ---------------------------------------------------------------------

void ToText(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t, Mode mode, int style) {
  const int type = sqlite3_value_type(v);
  std::string scratch;
  std::string_view text = TextOf(v, scratch);
  const bool fromNumber = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
  db::DateTime d;
  if (!fromNumber && style >= 0 && StoredDate(text, d)) {
    if (!FormatDate(d, style, scratch))
      return Fail(ctx, 281, std::to_string(style) +
                                " is not a valid style number when converting from datetime to "
                                "a character string.");
    text = scratch;
  }
  const int limit = t.LengthLimit(mode == Mode::Cast);
  if (limit >= 0 && text.size() > static_cast<size_t>(limit) &&
      CharCount(text) > static_cast<size_t>(limit)) {
    if (fromNumber) {
      // An integer too wide for a varchar shows as '*'; the Unicode types and
      // reals refuse.
      const bool narrow = t.kind == SqlType::Char || t.kind == SqlType::VarChar;
      if (type == SQLITE_INTEGER && narrow) return ResultText(ctx, std::string_view("*"));
      return Fail(ctx, 8115, std::string("Arithmetic overflow error converting ") +
                                 SourceName(type) + " to data type " + t.name + ".");
    }
    const size_t cut = OffsetOfChar(text, limit);
    if (mode == Mode::Coerce && !TrimTrailingBlanks(text.substr(cut)).empty())
      return Fail(ctx, 8152, "String or binary data would be truncated.");
    text = text.substr(0, cut);
  }
  if (mode == Mode::Cast && (t.kind == SqlType::Char || t.kind == SqlType::NChar)) {
    // CAST to char(n) pads with blanks; stored values are not padded, and
    // comparisons ignore trailing blanks, so the two agree wherever it matters.
    const size_t chars = CharCount(text);
    if (chars < static_cast<size_t>(limit)) {
      std::string padded(text);
      padded.append(static_cast<size_t>(limit) - chars, ' ');
      return ResultText(ctx, std::move(padded));
    }
  }
  if (type == SQLITE_TEXT && text.data() != scratch.data() &&
      text.size() == static_cast<size_t>(sqlite3_value_bytes(v)))
    return sqlite3_result_value(ctx, v);  // unchanged: no copy through a std::string
  ResultText(ctx, text);
}

bool InRange(const SqlType& t, int64_t v) {
  switch (t.kind) {
    case SqlType::TinyInt: return v >= 0 && v <= 255;
    case SqlType::SmallInt: return v >= -32768 && v <= 32767;
    case SqlType::Int: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

void FailIntRange(sqlite3_context* ctx, const SqlType& t, int64_t v) {
  if (t.kind == SqlType::TinyInt || t.kind == SqlType::SmallInt)
    return Fail(ctx, 220, "Arithmetic overflow error for data type " + t.name +
                              ", value = " + std::to_string(v) + ".");
  FailOverflow(ctx, t.name);
}

void FailTextIntRange(sqlite3_context* ctx, const SqlType& t, std::string_view text) {
  const std::string value(text);
  if (t.kind == SqlType::TinyInt || t.kind == SqlType::SmallInt)
    return Fail(ctx, 244, "The conversion of the varchar value '" + value + "' overflowed an " +
                              (t.kind == SqlType::TinyInt ? "INT1" : "INT2") +
                              " column. Use a larger integer column.");
  Fail(ctx, 248, "The conversion of the varchar value '" + value + "' overflowed an " + t.name +
                     " column.");
}

void ToInteger(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t) {
  int64_t r = 0;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: r = sqlite3_value_int64(v); break;
    case SQLITE_FLOAT: {
      const double d = std::trunc(sqlite3_value_double(v));  // toward zero, as SQL Server
      if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
        return FailOverflow(ctx, t.name);
      r = static_cast<int64_t>(d);
      break;
    }
    default: {
      std::string scratch;
      const auto text = TextOf(v, scratch);
      db::DateTime d;
      if (ParseCanonicalStrict(text, d)) {
        // A stored date counts days since 1900, noon and after rounding up.
        const int64_t ms = ToMillis(d) + 43200000;
        r = ms / 86400000 - (ms % 86400000 < 0 ? 1 : 0);
        break;
      }
      switch (ParseIntText(text, r)) {
        case NumParse::Ok:
          if (!InRange(t, r)) return FailTextIntRange(ctx, t, text);
          return sqlite3_result_int64(ctx, r);
        case NumParse::Bad: return FailConversion(ctx, text, t.name);
        case NumParse::Overflow: return FailTextIntRange(ctx, t, text);
      }
    }
  }
  if (!InRange(t, r)) return FailIntRange(ctx, t, r);
  sqlite3_result_int64(ctx, r);
}

bool TextToBit(std::string_view text, bool& out) {
  const auto t = TrimSpaces(text);
  if (CompareText(t, "true") == 0) return out = true, true;
  if (CompareText(t, "false") == 0) return out = false, true;
  int64_t n = 0;
  switch (ParseIntText(t, n)) {
    case NumParse::Ok: out = n != 0; return true;
    case NumParse::Overflow: out = true; return true;
    case NumParse::Bad: return false;
  }
  return false;
}

void ToBit(sqlite3_context* ctx, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return sqlite3_result_int(ctx, sqlite3_value_int64(v) != 0);
    case SQLITE_FLOAT: return sqlite3_result_int(ctx, sqlite3_value_double(v) != 0);
    default: {
      std::string scratch;
      const auto text = TextOf(v, scratch);
      bool b = false;
      if (!TextToBit(text, b)) return FailConversion(ctx, text, "bit");
      sqlite3_result_int(ctx, b);
    }
  }
}

// A number from any value for the real and exact numeric targets.
bool RealSource(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t, double& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: out = static_cast<double>(sqlite3_value_int64(v)); return true;
    case SQLITE_FLOAT: out = sqlite3_value_double(v); return true;
    default: break;
  }
  std::string scratch;
  const auto text = TextOf(v, scratch);
  const bool exact = t.kind == SqlType::Decimal || t.kind == SqlType::Money;
  if (!exact) {
    db::DateTime d;
    if (ParseCanonicalStrict(text, d)) {
      out = static_cast<double>(ToMillis(d)) / 86400000.0;
      return true;
    }
  }
  // float reads '' as 0 and takes exponents; numeric does neither; money reads '' as 0.
  const NumParse r = ParseRealText(text, out, !exact, t.kind != SqlType::Decimal);
  if (r == NumParse::Ok) return true;
  if (r == NumParse::Overflow) {
    FailOverflow(ctx, t.name);
  } else if (t.kind == SqlType::Money) {
    Fail(ctx, 235, "Cannot convert a char value to money. The char value has incorrect syntax.");
  } else {
    Fail(ctx, 8114, std::string("Error converting data type varchar to ") +
                        (exact ? "numeric" : "float") + ".");
  }
  return false;
}

void ToReal(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t) {
  double d = 0;
  if (!RealSource(ctx, v, t, d)) return;
  if (t.kind == SqlType::Real) {
    if (std::fabs(d) > 3.4028234663852886e38) return FailOverflow(ctx, "real");
    d = static_cast<double>(static_cast<float>(d));
  }
  sqlite3_result_double(ctx, d);
}

void ToExact(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t) {
  double d = 0;
  if (!RealSource(ctx, v, t, d)) return;
  const double r = RoundDecimal(d, t.scale, false);
  const char* target = t.kind == SqlType::Money ? (t.precision == 10 ? "smallmoney" : "money")
                                                : "numeric";
  double bound = std::pow(10.0, t.precision - t.scale);
  if (t.kind == SqlType::Money) bound = t.precision == 10 ? 214748.3648 : 922337203685477.5808;
  if (!(std::fabs(r) < bound))
    return Fail(ctx, 8115, std::string("Arithmetic overflow error converting ") +
                               SourceName(sqlite3_value_type(v)) + " to data type " + target + ".");
  sqlite3_result_double(ctx, r == 0 ? 0.0 : r);
}

void ToDate(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t, int style,
            DateOrder order) {
  db::DateTime d;
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    if (GetDate(ctx, v, d) != DateArg::Ok) return;
  } else {
    std::string scratch;
    const auto text = TextOf(v, scratch);
    if (!ParseCanonicalStrict(text, d)) {
      if (style >= 0) {
        auto o = StyleOrder(style, order);
        if (!o)
          return Fail(ctx, 281, std::to_string(style) +
                                    " is not a valid style number when converting to datetime.");
        order = *o;
      }
      auto p = ParseDateText(text, order);
      if (!p) return FailDate(ctx);
      d = *p;
    }
  }
  switch (t.kind) {
    case SqlType::DateTime:
      if (d.year < 1753)
        return Fail(ctx, 242,
                    "The conversion of a varchar data type to a datetime data type resulted in "
                    "an out-of-range value.");
      break;
    case SqlType::SmallDateTime: {
      // Rounded to the minute: 29.998 seconds down, 29.999 up.
      int64_t ms = ToMillis(d);
      const int64_t inMinute = ms % 60000;
      ms -= inMinute;
      if (inMinute >= 29999) ms += 60000;
      FromMillis(ms, d);
      if (d.year < 1900 || ToMillis(d) > ToMillis({2079, 6, 6, 23, 59, 0, 0}))
        return Fail(ctx, 242,
                    "The conversion of a varchar data type to a smalldatetime data type "
                    "resulted in an out-of-range value.");
      break;
    }
    case SqlType::Date:
      d.hour = d.minute = d.second = d.millisecond = 0;
      break;
    default: break;
  }
  ResultDate(ctx, d);
}

void ToGuid(sqlite3_context* ctx, sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  if (type != SQLITE_TEXT)
    return Fail(ctx, 529, std::string("Explicit conversion from data type ") + SourceName(type) +
                              " to uniqueidentifier is not allowed.");
  std::string scratch;
  auto text = TrimBlanks(TextOf(v, scratch));
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, 36);
  bool ok = text.size() == 36;
  std::string out;
  for (size_t i = 0; ok && i < 36; ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      ok = c == '-';
    } else {
      ok = std::isxdigit(static_cast<unsigned char>(c)) != 0;
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (!ok)
    return Fail(ctx, 8169,
                "Conversion failed when converting from a character string to uniqueidentifier.");
  ResultText(ctx, std::move(out));
}

void ConvertTo(sqlite3_context* ctx, sqlite3_value* v, const SqlType& t, Mode mode, int style,
               DateOrder order) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return;
  switch (t.kind) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallInt:
    case SqlType::TinyInt: return ToInteger(ctx, v, t);
    case SqlType::Bit: return ToBit(ctx, v);
    case SqlType::Float:
    case SqlType::Real: return ToReal(ctx, v, t);
    case SqlType::Decimal:
    case SqlType::Money: return ToExact(ctx, v, t);
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Text:
    case SqlType::NText: return ToText(ctx, v, t, mode, style);
    case SqlType::DateTime:
    case SqlType::SmallDateTime:
    case SqlType::Date: return ToDate(ctx, v, t, style, order);
    case SqlType::UniqueIdentifier: return ToGuid(ctx, v);
    case SqlType::Binary:
    case SqlType::Other: return sqlite3_result_value(ctx, v);
  }
}

// tsql_cast(value, type [, order]) and tsql_coerce(value, type [, order])
template <Mode M>
void CastOrCoerce(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  SqlType local;
  const SqlType* t = TypeArg(ctx, argv, 1, local);
  if (!t) return;
  DateOrder order = DateOrder::DMY;
  if (argc > 2 && !OrderArg(ctx, argv[2], order)) return;
  ConvertTo(ctx, argv[0], *t, M, -1, order);
}

// tsql_convert(type, value [, style [, order]])
void ConvertFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  SqlType local;
  const SqlType* t = TypeArg(ctx, argv, 0, local);
  if (!t) return;
  int64_t style = -1;
  if (argc > 2) {
    // NULL: no style, written to pass a date order after it.
    if (sqlite3_value_type(argv[2]) != SQLITE_NULL && !IntArg(ctx, argv[2], style)) return;
    if (style > 1000 || (style < 0 && sqlite3_value_type(argv[2]) != SQLITE_NULL))
      style = 100000;  // reported as not a valid style
  }
  DateOrder order = DateOrder::DMY;
  if (argc > 3 && !OrderArg(ctx, argv[3], order)) return;
  ConvertTo(ctx, argv[1], *t, Mode::Cast, static_cast<int>(style), order);
}

void ToDateFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  DateOrder order = DateOrder::DMY;
  if (argc > 1 && !OrderArg(ctx, argv[1], order)) return;
  static const SqlType kDateTime = *ParseType("datetime");
  ConvertTo(ctx, argv[0], kDateTime, Mode::Cast, -1, order);
}

// ISNUMERIC: what SQL Server's permissive test accepts — blanks, a sign, a
// currency symbol, digits with thousands commas, a point, an exponent.
bool LooksNumeric(std::string_view s) {
  s = TrimBlanks(s);
  if (s.empty()) return false;
  auto currency = [&](std::string_view& t) {
    static constexpr std::string_view kSymbols[] = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};
    for (auto sym : kSymbols)
      if (t.substr(0, sym.size()) == sym) {
        t.remove_prefix(sym.size());
        return;
      }
  };
  currency(s);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  currency(s);
  size_t i = 0, digits = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || (s[i] == ',' && digits > 0))) {
    if (s[i] != ',') ++digits;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (i < s.size() && digits > 0 && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

void IsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return sqlite3_result_int(ctx, 0);
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_result_int(ctx, 1);
    default: {
      std::string scratch;
      sqlite3_result_int(ctx, LooksNumeric(TextOf(argv[0], scratch)) ? 1 : 0);
    }
  }
}

// STR(x [, length [, decimals]]): right-aligned; fewer decimals when they do
// not fit, '*' filling when the integer part does not.
void Str(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  static const SqlType kFloat = *ParseType("float");
  double x = 0;
  if (!RealSource(ctx, argv[0], kFloat, x)) return;
  int64_t len = 10, dec = 0;
  if (argc > 1 && !IntArg(ctx, argv[1], len)) return;
  if (argc > 2 && !IntArg(ctx, argv[2], dec)) return;
  if (len <= 0 || len > 8000 || dec < 0) return;
  dec = std::min<int64_t>(dec, 16);
  char buf[400];
  auto format = [&](int64_t decimals) {
    const double r = RoundDecimal(x, static_cast<int>(decimals), false);
    return std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(decimals), r == 0 ? 0.0 : r);
  };
  if (std::fabs(x) >= 1e300) return ResultText(ctx, std::string(static_cast<size_t>(len), '*'));
  int n = format(dec);
  if (n > len) {
    const int intPart = format(0);
    if (intPart > len) return ResultText(ctx, std::string(static_cast<size_t>(len), '*'));
    n = format(std::max<int64_t>(0, len - intPart - 1));
  }
  std::string out(static_cast<size_t>(len - n), ' ');
  out.append(buf, static_cast<size_t>(n));
  ResultText(ctx, std::move(out));
}

// NULLIF(a, b): texts compare as TSQL_CI; a text meeting a number becomes one.
void NullIf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int ta = sqlite3_value_type(argv[0]);
  const int tb = sqlite3_value_type(argv[1]);
  if (ta == SQLITE_NULL) return;
  bool equal = false;
  if (tb != SQLITE_NULL) {
    const bool textA = ta == SQLITE_TEXT || ta == SQLITE_BLOB;
    const bool textB = tb == SQLITE_TEXT || tb == SQLITE_BLOB;
    std::string s1, s2;
    if (textA && textB) {
      equal = CompareText(TextOf(argv[0], s1), TextOf(argv[1], s2)) == 0;
    } else if (!textA && !textB) {
      if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER)
        equal = sqlite3_value_int64(argv[0]) == sqlite3_value_int64(argv[1]);
      else
        equal = sqlite3_value_double(argv[0]) == sqlite3_value_double(argv[1]);
    } else {
      sqlite3_value* text = textA ? argv[0] : argv[1];
      sqlite3_value* num = textA ? argv[1] : argv[0];
      const auto t = TextOf(text, s1);
      if (sqlite3_value_type(num) == SQLITE_INTEGER) {
        int64_t n = 0;
        if (ParseIntText(t, n) != NumParse::Ok) return FailConversion(ctx, t, "int");
        equal = n == sqlite3_value_int64(num);
      } else {
        double d = 0;
        if (ParseRealText(t, d, true, true) != NumParse::Ok)
          return Fail(ctx, 8114, "Error converting data type varchar to float.");
        equal = d == sqlite3_value_double(num);
      }
    }
  }
  if (!equal) sqlite3_result_value(ctx, argv[0]);
}

// The truth of a bit or number in IF/WHERE: non-zero is true, NULL stays NULL.
void Truthy(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER: return sqlite3_result_int(ctx, sqlite3_value_int64(argv[0]) != 0);
    case SQLITE_FLOAT: return sqlite3_result_int(ctx, sqlite3_value_double(argv[0]) != 0);
    default: {
      std::string scratch;
      const auto text = TextOf(argv[0], scratch);
      bool b = false;
      if (!TextToBit(text, b)) return FailConversion(ctx, text, "bit");
      sqlite3_result_int(ctx, b);
    }
  }
}

void ColLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  if (auto t = ParseType(TextOf(argv[0], scratch))) sqlite3_result_int(ctx, t->StorageBytes());
}

// DATALENGTH(value [, 'declared type']): the bytes SQL Server keeps for the
// value. Fixed-size types have their size whatever the value (char(n) too:
// stored char values are not padded here); varchar holds one byte per
// character (the server's code page), nvarchar two per UTF-16 unit. Without
// a type the value decides: a number as int (or bigint beyond it) or float,
// a text as varchar.
void DataLength(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const int vt = sqlite3_value_type(argv[0]);
  if (vt == SQLITE_NULL) return;
  SqlType local;
  const SqlType* t = nullptr;
  if (argc > 1) {
    t = TypeArg(ctx, argv, 1, local);
    if (!t) return;
  }
  const bool varying = t && (t->kind == SqlType::VarChar || t->kind == SqlType::NVarChar ||
                             t->kind == SqlType::Text || t->kind == SqlType::NText || t->kind == SqlType::Binary);
  if (t && !varying) {
    const int fixed = t->StorageBytes();
    if (fixed > 0) return sqlite3_result_int(ctx, fixed);
  }
  if (vt == SQLITE_INTEGER && !t) {
    const int64_t v = sqlite3_value_int64(argv[0]);
    return sqlite3_result_int(ctx, v >= INT32_MIN && v <= INT32_MAX ? 4 : 8);
  }
  if (vt == SQLITE_FLOAT && !t) return sqlite3_result_int(ctx, 8);
  if (vt == SQLITE_BLOB) return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
  std::string scratch;
  const auto text = TextOf(argv[0], scratch);
  if (t && (t->kind == SqlType::NVarChar || t->kind == SqlType::NText || t->kind == SqlType::NChar)) {
    int64_t units = 0;
    const unsigned char* p = Bytes(text);
    const unsigned char* end = p + text.size();
    while (p < end) units += NextChar(p, end) >= 0x10000 ? 2 : 1;
    return sqlite3_result_int64(ctx, 2 * units);
  }
  sqlite3_result_int64(ctx, static_cast<int64_t>(CharCount(text)));
}

void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t hi = rng(), lo = rng();
  hi = (hi & ~0xF000ull) | 0x4000ull;               // version 4
  lo = (lo & ~(0xC0ull << 56)) | (0x80ull << 56);   // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  sqlite3_result_text(ctx, buf, 36, SQLITE_TRANSIENT);
}

}  // namespace

int RegisterConvert(sqlite3* db) {
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  static constexpr Fn kFunctions[] = {
      {"tsql_cast", 2, CastOrCoerce<Mode::Cast>},     {"tsql_cast", 3, CastOrCoerce<Mode::Cast>},
      {"tsql_coerce", 2, CastOrCoerce<Mode::Coerce>}, {"tsql_coerce", 3, CastOrCoerce<Mode::Coerce>},
      {"tsql_convert", 2, ConvertFn},                 {"tsql_convert", 3, ConvertFn},
      {"tsql_convert", 4, ConvertFn},                 {"tsql_todate", 1, ToDateFn},
      {"tsql_todate", 2, ToDateFn},                   {"tsql_isnumeric", 1, IsNumeric},
      {"tsql_str", 1, Str},                           {"tsql_str", 2, Str},
      {"tsql_str", 3, Str},                           {"tsql_nullif", 2, NullIf},
      {"tsql_truthy", 1, Truthy},                     {"tsql_col_length", 1, ColLength},
      {"tsql_datalength", 1, DataLength},             {"tsql_datalength", 2, DataLength},
  };
  for (const auto& f : kFunctions) {
    const int rc = sqlite3_create_function_v2(db, f.name, f.args, kPure, nullptr, f.fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  // Not deterministic: a new value on every call.
  return sqlite3_create_function_v2(db, "tsql_newid", 0, SQLITE_UTF8, nullptr, NewId, nullptr,
                                    nullptr, nullptr);
}

}  // namespace tsql::runtime::detail
