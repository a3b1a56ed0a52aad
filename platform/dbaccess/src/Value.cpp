#include "dbaccess/Value.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace db {

std::string DbError::Text() const {
  return std::to_string(number) + " (" + description + ")";
}

namespace {

[[noreturn]] void Throw(long number, std::string text) {
  throw DbException(DbError{number, std::move(text), "", 0});
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Numbers as the suite reads them from text: optional sign, digits, optional
// decimal point; surrounding blanks allowed.
std::optional<double> ParseNumber(std::string_view s) {
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  double out = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

}  // namespace

bool DateTime::IsValid() const {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysIn(year, month) && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
         second >= 0 && second < 60 && millisecond >= 0 && millisecond < 1000;
}

std::string DateTime::ToCanonical() const {
  // Every date a row writer binds is written here: digits by hand for the
  // fields' ordinary ranges, printf for anything else, with the same text.
  auto fits = [](int v, int limit) { return v >= 0 && v < limit; };
  if (fits(year, 10000) && fits(month, 100) && fits(day, 100) && fits(hour, 100) && fits(minute, 100) &&
      fits(second, 100) && fits(millisecond, 1000)) {
    std::string out(23, ' ');
    auto put = [&](size_t at, int v, int digits) {
      for (int k = digits - 1; k >= 0; --k, v /= 10) out[at + static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, month, 2);
    out[7] = '-';
    put(8, day, 2);
    put(11, hour, 2);
    out[13] = ':';
    put(14, minute, 2);
    out[16] = ':';
    put(17, second, 2);
    out[19] = '.';
    put(20, millisecond, 3);
    return out;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour,
                minute, second, millisecond);
  return buf;
}

std::optional<DateTime> DateTime::FromCanonical(std::string_view text) {
  text = Trim(text);
  DateTime d;
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
  };
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!num(0, 4, d.year) || !num(5, 2, d.month) || !num(8, 2, d.day)) return std::nullopt;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || text.size() < 16 || text[13] != ':')
      return std::nullopt;
    if (!num(11, 2, d.hour) || !num(14, 2, d.minute)) return std::nullopt;
    if (text.size() > 16) {
      if (text[16] != ':' || !num(17, 2, d.second)) return std::nullopt;
      if (text.size() > 19) {
        if (text[19] != '.' || text.size() < 21) return std::nullopt;
        size_t len = std::min<size_t>(text.size() - 20, 3);
        int frac = 0;
        if (!num(20, len, frac)) return std::nullopt;
        for (size_t i = 20 + len; i < text.size(); ++i)
          if (text[i] < '0' || text[i] > '9') return std::nullopt;
        for (size_t i = len; i < 3; ++i) frac *= 10;
        d.millisecond = frac;
      }
    }
  }
  if (!d.IsValid()) return std::nullopt;
  return d;
}

Value Value::Integer(int64_t v) {
  Value x;
  x.type_ = ValueType::Integer;
  x.v_ = v;
  return x;
}
Value Value::Float(double v) {
  Value x;
  x.type_ = ValueType::Float;
  x.v_ = v;
  return x;
}
Value Value::Decimal(std::string text) {
  Value x;
  x.type_ = ValueType::Decimal;
  x.v_ = std::move(text);
  return x;
}
Value Value::Text(std::string v) {
  Value x;
  x.type_ = ValueType::Text;
  x.v_ = std::move(v);
  return x;
}
Value Value::Date(const DateTime& v) {
  Value x;
  x.type_ = ValueType::Date;
  x.v_ = v;
  return x;
}
Value Value::Bit(bool v) {
  Value x;
  x.type_ = ValueType::Bit;
  x.v_ = v;
  return x;
}

double Value::AsDouble() const {
  switch (type_) {
    case ValueType::Null: Throw(err::kInvalidUseOfNull, "Invalid use of Null");
    case ValueType::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case ValueType::Float: return std::get<double>(v_);
    case ValueType::Bit: return std::get<bool>(v_) ? 1.0 : 0.0;
    case ValueType::Decimal:
    case ValueType::Text: {
      auto n = ParseNumber(std::get<std::string>(v_));
      if (!n) Throw(err::kTypeMismatch, "Type mismatch");
      return *n;
    }
    case ValueType::Date: Throw(err::kTypeMismatch, "Type mismatch");
  }
  Throw(err::kTypeMismatch, "Type mismatch");
}

int64_t Value::AsLong() const {
  if (type_ == ValueType::Integer) return std::get<int64_t>(v_);
  if (type_ == ValueType::Bit) return std::get<bool>(v_) ? 1 : 0;
  double d = AsDouble();
  // Banker's rounding, as the suite's CLng does.
  double r = std::nearbyint(d);
  if (r < -2147483648.0 * 4294967296.0 || r > 2147483647.0 * 4294967296.0)
    Throw(6, "Overflow");
  return static_cast<int64_t>(r);
}

std::string Value::AsString() const {
  if (type_ == ValueType::Null) Throw(err::kInvalidUseOfNull, "Invalid use of Null");
  return ToText();
}

bool Value::AsBool() const {
  if (type_ == ValueType::Bit) return std::get<bool>(v_);
  if (type_ == ValueType::Text) {
    std::string_view s = Trim(std::get<std::string>(v_));
    if (s == "True" || s == "true" || s == "TRUE") return true;
    if (s == "False" || s == "false" || s == "FALSE") return false;
  }
  return AsDouble() != 0.0;
}

DateTime Value::AsDate() const {
  if (type_ == ValueType::Date) return std::get<DateTime>(v_);
  if (type_ == ValueType::Null) Throw(err::kInvalidUseOfNull, "Invalid use of Null");
  if (type_ == ValueType::Text) {
    if (auto d = DateTime::FromCanonical(std::get<std::string>(v_))) return *d;
  }
  Throw(err::kTypeMismatch, "Type mismatch");
}

std::string_view Value::View() const {
  if (type_ == ValueType::Text || type_ == ValueType::Decimal) return std::get<std::string>(v_);
  return {};
}

std::string Value::ToText(std::string_view ifNull) const {
  switch (type_) {
    case ValueType::Null: return std::string(ifNull);
    case ValueType::Integer: return std::to_string(std::get<int64_t>(v_));
    case ValueType::Float: {
      char buf[64];
      // Shortest text that reads back the same value, point as separator.
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<double>(v_));
      return std::string(buf, p);
    }
    case ValueType::Decimal:
    case ValueType::Text: return std::get<std::string>(v_);
    case ValueType::Date: return std::get<DateTime>(v_).ToCanonical();
    case ValueType::Bit: return std::get<bool>(v_) ? "1" : "0";
  }
  return std::string(ifNull);
}

}  // namespace db
