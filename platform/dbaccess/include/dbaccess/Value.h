// Typed values carried by row sets and row writers, backend-neutral.
//
// Conversions behave like the suite's: reading NULL as a number, a date or a
// text is an error (DbError 94 "Invalid use of Null"), and a text that is not
// a number read as a number is an error (DbError 13 "Type mismatch").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dbaccess/DbError.h"

namespace db {

// Calendar date and time of day, no time zone (SQL Server datetime).
struct DateTime {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;

  // Canonical text "YYYY-MM-DD HH:MM:SS.mmm": sorts and compares as a date.
  std::string ToCanonical() const;
  // Accepts the canonical text and its shorter forms ("YYYY-MM-DD",
  // "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM:SS").
  static std::optional<DateTime> FromCanonical(std::string_view text);
  bool IsValid() const;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

enum class ValueType { Null, Integer, Float, Decimal, Text, Date, Bit };

class Value {
 public:
  Value() = default;  // NULL
  static Value Null() { return Value(); }
  static Value Integer(int64_t v);
  static Value Float(double v);
  // Exact decimal kept as its text ("-12.50"), so no binary rounding.
  static Value Decimal(std::string text);
  static Value Text(std::string v);
  static Value Date(const DateTime& v);
  static Value Bit(bool v);

  ValueType Type() const { return type_; }
  bool IsNull() const { return type_ == ValueType::Null; }

  // Throws DbError on NULL or on a value that does not convert.
  int64_t AsLong() const;
  double AsDouble() const;
  std::string AsString() const;  // dates as canonical text, bits as "1"/"0"
  bool AsBool() const;
  DateTime AsDate() const;

  // The text of the value, or `ifNull` when NULL (never throws).
  std::string ToText(std::string_view ifNull = "") const;
  // The stored text of a Text or Decimal value, without a copy; empty for
  // the other types (which ToText writes).
  std::string_view View() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  ValueType type_ = ValueType::Null;
  std::variant<std::monostate, int64_t, double, std::string, DateTime, bool> v_;
};

}  // namespace db
