// Shared pieces: UTF-8, error results, and SQL Server's reading and writing of
// numbers as text.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Internal.h"

namespace tsql::runtime::detail {

size_t CharCount(std::string_view s) {
  const unsigned char* p = Bytes(s);
  const unsigned char* e = p + s.size();
  size_t n = 0;
  while (p < e) {
    if (*p < 0x80) {
      ++p;
    } else {
      NextChar(p, e);
    }
    ++n;
  }
  return n;
}

size_t OffsetOfChar(std::string_view s, int64_t n) {
  const unsigned char* b = Bytes(s);
  const unsigned char* p = b;
  const unsigned char* e = p + s.size();
  while (n > 0 && p < e) {
    NextChar(p, e);
    --n;
  }
  return static_cast<size_t>(p - b);
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void Fail(sqlite3_context* ctx, int number, std::string_view message) {
  std::string text = std::to_string(number);
  text += ':';
  text += message;
  sqlite3_result_error(ctx, text.data(), static_cast<int>(text.size()));
}

void FailConversion(sqlite3_context* ctx, std::string_view value, std::string_view type) {
  std::string m = "Conversion failed when converting the varchar value '";
  m += value;
  m += "' to data type ";
  m += type;
  m += '.';
  Fail(ctx, 245, m);
}

void FailOverflow(sqlite3_context* ctx, std::string_view type) {
  std::string m = "Arithmetic overflow error converting expression to data type ";
  m += type;
  m += '.';
  Fail(ctx, 8115, m);
}

void ResultText(sqlite3_context* ctx, std::string_view s) {
  // An empty view may have no data pointer, which SQLite would read as NULL.
  sqlite3_result_text64(ctx, s.data() ? s.data() : "", s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void ResultText(sqlite3_context* ctx, std::string&& s) {
  sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void FormatReal(double d, std::string& out) {
  if (d == 0) d = 0;  // no "-0"
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%.15g", d);
  out.assign(buf, static_cast<size_t>(n));
}

std::string_view TextOf(sqlite3_value* v, std::string& scratch) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v));
      scratch.assign(buf, r.ptr);
      return scratch;
    }
    case SQLITE_FLOAT:
      FormatReal(sqlite3_value_double(v), scratch);
      return scratch;
    case SQLITE_NULL:
      return {};
    default: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return t ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(v)))
               : std::string_view();
    }
  }
}

NumParse ParseIntText(std::string_view s, int64_t& out) {
  // Blanks around are spaces only: SQL Server refuses a tab or a line break.
  s = TrimSpaces(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Magnitude as unsigned so that -9223372036854775808 fits.
  uint64_t mag = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return NumParse::Bad;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (mag > (UINT64_MAX - digit) / 10) return NumParse::Overflow;
    mag = mag * 10 + digit;
  }
  if (negative) {
    if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return NumParse::Overflow;
    out = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
  } else {
    if (mag > static_cast<uint64_t>(INT64_MAX)) return NumParse::Overflow;
    out = static_cast<int64_t>(mag);
  }
  return NumParse::Ok;
}

NumParse ParseRealText(std::string_view s, double& out, bool allowExponent, bool emptyIsZero) {
  s = TrimSpaces(s);
  if (s.empty()) {
    out = 0;
    return emptyIsZero ? NumParse::Ok : NumParse::Bad;
  }
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  const size_t mantissa = i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return NumParse::Bad;
  if (i < s.size() && allowExponent && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return NumParse::Bad;
  }
  if (i != s.size()) return NumParse::Bad;
  double v = 0;
  auto r = std::from_chars(s.data() + mantissa, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    // Out of range (from_chars then leaves v alone) or a form this library's
    // from_chars refuses: strtod says HUGE_VAL for too large, 0 for too small.
    std::string copy(s.substr(mantissa));
    v = std::strtod(copy.c_str(), nullptr);
  }
  if (std::isinf(v)) return NumParse::Overflow;
  out = s.front() == '-' ? -v : v;
  return NumParse::Ok;
}

double RoundDecimal(double x, int digits, bool truncate) {
  if (!std::isfinite(x) || x == 0) return x;
  if (digits > 15 + 308) return x;
  const bool negative = x < 0;
  // 15 significant digits: the decimal value a REAL holding an amount stands for.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", negative ? -x : x);
  // buf = "d.dddddddddddddde+XX"
  char mant[16];
  mant[0] = buf[0];
  std::memcpy(mant + 1, buf + 2, 14);
  const int exp10 = std::atoi(buf + 17);
  // Keep `keep` leading digits: those at or above 10^-digits.
  const int keep = exp10 + 1 + digits;
  if (keep >= 15) return x;
  if (keep < 0) return negative ? -0.0 : 0.0;
  int64_t m = 0;
  for (int i = 0; i < keep; ++i) m = m * 10 + (mant[i] - '0');
  if (!truncate && mant[keep] >= '5') ++m;
  // value = m * 10^(exp10 + 1 - keep) = m * 10^-digits
  double r;
  if (digits >= 0) {
    r = digits <= 22 ? static_cast<double>(m) / std::pow(10.0, digits)
                     : static_cast<double>(m) * std::pow(10.0, -digits);
  } else {
    r = static_cast<double>(m) * std::pow(10.0, -digits);
  }
  return negative ? -r : r;
}

bool IntArg(sqlite3_context* ctx, sqlite3_value* v, int64_t& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out = sqlite3_value_int64(v);
      return true;
    case SQLITE_FLOAT: {
      const double d = std::trunc(sqlite3_value_double(v));
      if (!(d >= -9.2e18 && d <= 9.2e18)) {
        FailOverflow(ctx, "int");
        return false;
      }
      out = static_cast<int64_t>(d);
      return true;
    }
    default: {
      std::string scratch;
      const std::string_view t = TextOf(v, scratch);
      switch (ParseIntText(t, out)) {
        case NumParse::Ok: return true;
        case NumParse::Bad: FailConversion(ctx, t, "int"); return false;
        case NumParse::Overflow:
          Fail(ctx, 248, "The conversion of the varchar value '" + std::string(t) +
                             "' overflowed an int column.");
          return false;
      }
      return false;
    }
  }
}

}  // namespace tsql::runtime::detail
