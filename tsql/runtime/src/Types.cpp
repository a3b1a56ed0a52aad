// The T-SQL type names the suite's statements write, parsed once so that the
// translator and the conversion functions agree on what a type means.
#include <cctype>

#include "tsql/Runtime.h"

namespace tsql::runtime {
namespace {

struct TypeName {
  std::string_view name;
  SqlType::Kind kind;
};

constexpr TypeName kTypes[] = {
    {"int", SqlType::Int},
    {"integer", SqlType::Int},
    {"bigint", SqlType::BigInt},
    {"smallint", SqlType::SmallInt},
    {"tinyint", SqlType::TinyInt},
    {"bit", SqlType::Bit},
    {"float", SqlType::Float},
    {"double precision", SqlType::Float},
    {"real", SqlType::Real},
    {"decimal", SqlType::Decimal},
    {"dec", SqlType::Decimal},
    {"numeric", SqlType::Decimal},
    {"money", SqlType::Money},
    {"smallmoney", SqlType::Money},
    {"char", SqlType::Char},
    {"character", SqlType::Char},
    {"varchar", SqlType::VarChar},
    {"char varying", SqlType::VarChar},
    {"character varying", SqlType::VarChar},
    {"nchar", SqlType::NChar},
    {"national char", SqlType::NChar},
    {"national character", SqlType::NChar},
    {"nvarchar", SqlType::NVarChar},
    {"national char varying", SqlType::NVarChar},
    {"national character varying", SqlType::NVarChar},
    {"sysname", SqlType::NVarChar},
    {"text", SqlType::Text},
    {"ntext", SqlType::NText},
    {"datetime", SqlType::DateTime},
    {"datetime2", SqlType::DateTime},
    {"smalldatetime", SqlType::SmallDateTime},
    {"date", SqlType::Date},
    {"uniqueidentifier", SqlType::UniqueIdentifier},
    {"binary", SqlType::Binary},
    {"varbinary", SqlType::Binary},
    {"image", SqlType::Binary},
    {"timestamp", SqlType::Binary},
    {"rowversion", SqlType::Binary},
    {"time", SqlType::Other},
    {"datetimeoffset", SqlType::Other},
    {"xml", SqlType::Other},
    {"sql_variant", SqlType::Other},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Lower-cases the name and collapses inner runs of blanks to one space, so
// "national  CHAR varying" finds its entry.
std::string NormalizeName(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool ParseSmallInt(std::string_view s, int& out) {
  s = Trim(s);
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool SqlType::IsText() const {
  return kind == Char || kind == VarChar || kind == NChar || kind == NVarChar || kind == Text ||
         kind == NText;
}

bool SqlType::IsInteger() const {
  return kind == Int || kind == BigInt || kind == SmallInt || kind == TinyInt;
}

bool SqlType::IsNumeric() const {
  return IsInteger() || kind == Bit || kind == Float || kind == Real || kind == Decimal ||
         kind == Money;
}

bool SqlType::IsDate() const {
  return kind == DateTime || kind == SmallDateTime || kind == Date;
}

int SqlType::LengthLimit(bool inCast) const {
  if (isMax || kind == Text || kind == NText) return -1;
  if (length >= 0) return length;
  if (kind == VarChar || kind == NVarChar || kind == Binary) return inCast ? 30 : 1;
  if (kind == Char || kind == NChar) return 1;
  return -1;
}

int SqlType::StorageBytes() const {
  switch (kind) {
    case Int: return 4;
    case BigInt: return 8;
    case SmallInt: return 2;
    case TinyInt: return 1;
    case Bit: return 1;
    case Float: return 8;
    case Real: return 4;
    case Decimal: return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
    case Money: return precision == 10 ? 4 : 8;
    case Char:
    case VarChar: return isMax ? -1 : LengthLimit(false);
    case NChar:
    case NVarChar: return isMax ? -1 : 2 * LengthLimit(false);
    case Text:
    case NText: return 16;
    case DateTime: return 8;
    case SmallDateTime: return 4;
    case Date: return 3;
    case UniqueIdentifier: return 16;
    case Binary:
      if (name == "image") return 16;
      if (name == "timestamp" || name == "rowversion") return 8;
      return isMax ? -1 : LengthLimit(false);
    case Other:
      if (name == "time") return 5;
      if (name == "datetimeoffset") return 10;
      if (name == "sql_variant") return 8016;
      return -1;
  }
  return -1;
}

std::optional<SqlType> ParseType(std::string_view text) {
  text = Trim(text);
  std::string_view args;
  bool hasArgs = false;
  if (auto open = text.find('('); open != std::string_view::npos) {
    if (text.back() != ')') return std::nullopt;
    args = text.substr(open + 1, text.size() - open - 2);
    text = Trim(text.substr(0, open));
    hasArgs = true;
  }
  if (!text.empty() && text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    text = Trim(text.substr(1, text.size() - 2));
  }
  const std::string name = NormalizeName(text);
  const TypeName* found = nullptr;
  for (const auto& t : kTypes)
    if (t.name == name) found = &t;
  if (!found) return std::nullopt;

  SqlType type;
  type.kind = found->kind;
  type.name = name;
  if (type.kind == SqlType::Decimal) {
    type.precision = 18;
  } else if (type.kind == SqlType::Money) {
    type.precision = name == "smallmoney" ? 10 : 19;
    type.scale = 4;
  } else if (name == "sysname") {
    type.length = 128;
    return hasArgs ? std::nullopt : std::optional<SqlType>(type);
  }
  if (!hasArgs) return type;

  const size_t comma = args.find(',');
  const std::string_view first = Trim(args.substr(0, comma));
  if (type.IsText() || type.kind == SqlType::Binary) {
    if (comma != std::string_view::npos) return std::nullopt;
    if (NormalizeName(first) == "max") {
      if (type.kind == SqlType::Char || type.kind == SqlType::NChar) return std::nullopt;
      type.isMax = true;
      return type;
    }
    if (!ParseSmallInt(first, type.length) || type.length < 1) return std::nullopt;
    return type;
  }
  if (type.kind == SqlType::Decimal) {
    if (!ParseSmallInt(first, type.precision) || type.precision < 1 || type.precision > 38)
      return std::nullopt;
    type.scale = 0;
    if (comma != std::string_view::npos &&
        (!ParseSmallInt(args.substr(comma + 1), type.scale) || type.scale > type.precision))
      return std::nullopt;
    return type;
  }
  if (type.kind == SqlType::Float || type.kind == SqlType::DateTime ||
      type.kind == SqlType::Other) {
    // float(53), datetime2(3), time(7): the argument does not change the storage,
    // except that float(1..24) is real.
    int arg = 0;
    if (comma != std::string_view::npos || !ParseSmallInt(first, arg)) return std::nullopt;
    if (type.kind == SqlType::Float) {
      if (arg < 1 || arg > 53) return std::nullopt;
      if (arg <= 24) type.kind = SqlType::Real;
    }
    return type;
  }
  return std::nullopt;
}

std::optional<DateOrder> ParseDateOrder(std::string_view text) {
  const std::string n = NormalizeName(text);
  if (n == "dmy") return DateOrder::DMY;
  if (n == "mdy") return DateOrder::MDY;
  if (n == "ymd") return DateOrder::YMD;
  return std::nullopt;
}

}  // namespace tsql::runtime
