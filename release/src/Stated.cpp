/*
 * Turns the header of a program-pack list into rules that rows can be checked against. ReadStated
 * reads the column types first, then the directives among the comment lines, and last checks the
 * pack's own cells against those types. The resulting Stated is what CheckStated works from, while
 * ColumnType::Check, ParseNumber and EqualsFolded also serve its comparison of the supplied rows.
 * Errors travel as text: an empty string means that nothing was wrong.
 */
#include "Stated.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace release {

namespace {

// The cast to unsigned char is needed because isspace is undefined for negative char values, which
// the bytes of accented UTF-8 letters can be.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Empty pieces are kept: "A,,B" gives three items, so a stray comma reaches the caller's own check
// instead of vanishing.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.push_back(Trim(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// A directive line of the header: "name: value" with no blank before the name.
bool Directive(const std::string& comment, std::string_view name, std::string& value) {
  // The size test comes first, so that the character after the name exists. "key: A" gives "A",
  // while "keys: A" fails as an "s" stands where the colon must be.
  if (comment.size() <= name.size() || comment.compare(0, name.size(), name) != 0 || comment[name.size()] != ':')
    return false;
  value = Trim(std::string_view(comment).substr(name.size() + 1));
  return true;
}

// from_chars takes no leading plus, hence the skip. The end pointer must reach the end of the
// text, so 12a and 1.5 are refused, as is a value too big for long long. `out` may have been
// written even when the result is false.
bool ParseWhole(std::string_view text, long long& out) {
  if (text.empty()) return false;
  const char* b = text.data();
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// Counts the bytes that do not continue a character, so a two-byte "è" counts as one and widths
// are in characters, not bytes.
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool IsDate(std::string_view s) {
  auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
  };
  // The length is settled first because the tests below index fixed positions: 10 characters for a
  // date alone, 19 for a date, one blank and a time.
  if (s.size() != 10 && s.size() != 19) return false;
  if (!digits(0, 4) || s[4] != '-' || !digits(5, 2) || s[7] != '-' || !digits(8, 2)) return false;
  if (s.size() == 19 && (s[10] != ' ' || !digits(11, 2) || s[13] != ':' || !digits(14, 2) || s[16] != ':' ||
                         !digits(17, 2)))
    return false;
  const int month = std::atoi(std::string(s.substr(5, 2)).c_str());
  const int day = std::atoi(std::string(s.substr(8, 2)).c_str());
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool ParseType(const std::string& text, ColumnType& t) {
  std::string up;
  for (char c : text) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up.rfind("TEXT(", 0) == 0 && up.back() == ')') {
    long long w = 0;
    // Six characters are not part of the width, "TEXT(" and ")": TEXT(40) has 8, which leaves the
    // 2 of "40". An empty or zero width is refused, since 0 stands for unbounded.
    if (!ParseWhole(std::string_view(up).substr(5, up.size() - 6), w) || w <= 0) return false;
    t.kind = ColumnType::Text;
    t.width = static_cast<size_t>(w);
    return true;
  }
  if (up == "MEMO" || up == "GUID" || up == "TEXT") {
    t.kind = ColumnType::Text;
    return true;
  }
  // The numeric flag set here and for the kinds below makes SameValue compare by value instead of
  // by text.
  if (up == "BYTE" || up == "INTEGER" || up == "LONG" || up == "COUNTER") {
    t.kind = ColumnType::Integer;
    t.numeric = true;
    return true;
  }
  if (up == "SINGLE" || up == "DOUBLE" || up == "CURRENCY") {
    t.kind = ColumnType::Number;
    t.numeric = true;
    return true;
  }
  if (up == "YESNO") {
    t.kind = ColumnType::Bit;
    t.numeric = true;
    return true;
  }
  if (up == "DATETIME") {
    t.kind = ColumnType::Date;
    return true;
  }
  return false;
}

int ColumnOf(const demo::CsvTable& t, const std::string& name) {
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (EqualsFolded(t.columns[i], name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// from_chars ignores the locale, so the decimal sign is a point on any machine; 1,5 stops at the
// comma and is refused.
bool ParseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  const char* b = text.data();
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

std::string ColumnType::Check(std::string_view value) const {
  switch (kind) {
    case Text:
      // A width of 0 skips the test. Eleven letters in a TEXT(10) column are reported as too long.
      if (width && Utf8Length(value) > width)
        return "'" + std::string(value) + "' is longer than " + std::to_string(width) + " characters";
      return {};
    case Integer: {
      long long v = 0;
      return ParseWhole(value, v) ? std::string() : "'" + std::string(value) + "' is not a whole number";
    }
    case Number: {
      double v = 0;
      return ParseNumber(value, v) ? std::string() : "'" + std::string(value) + "' is not a number";
    }
    case Bit:
      return value == "0" || value == "1" ? std::string() : "'" + std::string(value) + "' is not 0 or 1";
    case Date:
      return IsDate(value) ? std::string() : "'" + std::string(value) + "' is not a date (YYYY-MM-DD)";
  }
  return {};
}

std::string ReadStated(const demo::CsvTable& table, Stated& out) {
  // Clears what an earlier read left in `out`. After an error it is only partly filled and must
  // not be used.
  out = Stated{};
  out.table = table;
  // The check at the end uses the column number as an index into the types, so the two lists must
  // have equal length.
  if (table.types.size() != table.columns.size()) return "no #types: line giving the type of each column";
  for (const auto& text : table.types) {
    ColumnType t;
    if (!ParseType(text, t)) return "unknown type " + text + " in #types:";
    out.types.push_back(t);
  }
  // A comment that matches no directive is passed over as plain text. Repeated key and count lines
  // add up, while for order the last one holds.
  for (const auto& comment : table.comments) {
    std::string v;
    if (Directive(comment, "key", v)) {
      for (const auto& name : Split(v, ',')) {
        int c = ColumnOf(table, name);
        if (c < 0) return "#key: names the unknown column " + name;
        out.keys.push_back(static_cast<size_t>(c));
      }
    } else if (Directive(comment, "order", v)) {
      if (v != "free" && v != "fixed") return "#order: is free or fixed, not " + v;
      out.freeOrder = v == "free";
    } else if (Directive(comment, "count", v)) {
      // "column VALUE=N,VALUE=N"
      size_t sp = v.find(' ');
      // Splits at the first blank: "fed_AltriDati FR=2,DE=1" gives the column and two rules, 2
      // rows of FR and 1 of DE.
      if (sp == std::string::npos) return "#count: needs a column and VALUE=N pairs";
      int c = ColumnOf(table, v.substr(0, sp));
      if (c < 0) return "#count: names the unknown column " + v.substr(0, sp);
      for (const auto& pair : Split(v.substr(sp + 1), ',')) {
        // The last "=" divides the pair, so a value may contain one itself: A=B=3 asks for 3 rows
        // of "A=B".
        size_t eq = pair.rfind('=');
        long long n = 0;
        if (eq == std::string::npos || !ParseWhole(pair.substr(eq + 1), n) || n < 0)
          return "#count: '" + pair + "' is not VALUE=N";
        out.counts.push_back({static_cast<size_t>(c), pair.substr(0, eq), static_cast<size_t>(n)});
      }
    } else if (Directive(comment, "democode", v)) {
      if (!ParseWhole(v, out.demoCode) || out.demoCode <= 0) return "#democode: '" + v + "' is not a positive number";
    } else if (Directive(comment, "distinct", v)) {
      long long n = 0;
      if (!ParseWhole(v, n) || n < 0) return "#distinct: '" + v + "' is not a number of rows";
      out.distinct = static_cast<size_t>(n);
    }
  }
  // A stated value must itself fit its column.
  for (size_t r = 0; r < table.rows.size(); ++r)
    for (size_t c = 0; c < table.columns.size(); ++c) {
      const demo::CsvField& f = table.rows[r][c];
      const std::optional<std::string> demoValue = DemoValue(f);
      // An open cell "?=7" is checked as 7. A bare "?" and a NULL leave no value to check.
      const std::optional<std::string> value = IsOpen(f) ? demoValue : f;
      if (value)
        if (std::string bad = out.types[c].Check(*value); !bad.empty())
          return "line " + std::to_string(table.rowLines[r]) + ": " + table.columns[c] + ": " + bad;
    }
  return {};
}

// Either mark is enough, the directive with any value or the phrase in any comment line. Cells are
// not looked at.
bool IsPlaceholder(const demo::CsvTable& table) {
  for (const auto& comment : table.comments) {
    std::string v;
    if (Directive(comment, "placeholder", v)) return true;
    if (comment.find("not official reference data") != std::string::npos) return true;
  }
  return false;
}

}  // namespace release
