// Helpers shared by the runtime's translation units: UTF-8, the collation's
// character weights, SQL Server's text/number/date conversions, error results.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dbaccess/Utf8.h"
#include "tsql/Runtime.h"

namespace tsql::runtime::detail {

// ---- UTF-8 -----------------------------------------------------------------

// Decodes one character at p (p < end) and advances p. A byte that does not
// start a valid sequence is taken as the Latin-1 character of that byte, so
// every text has a meaning and the collation stays a total order.
inline uint32_t NextChar(const unsigned char*& p, const unsigned char* end) {
  const unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return c;
  }
  int n = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    ++p;
    return c;
  }
  if (end - p <= n) {
    ++p;
    return c;
  }
  for (int i = 1; i <= n; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      ++p;
      return c;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  p += n + 1;
  return cp;
}

using db::AppendUtf8;

inline const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

size_t CharCount(std::string_view s);
// Byte offset of the character with 0-based index `n`; s.size() when past the end.
size_t OffsetOfChar(std::string_view s, int64_t n);
std::string_view TrimTrailingBlanks(std::string_view s);
std::string_view TrimBlanks(std::string_view s);  // spaces, tabs, CR, LF both ends
std::string_view TrimSpaces(std::string_view s);  // spaces only, as number conversions do

// ---- Letters and the collation's weights ------------------------------------

uint32_t ToUpper(uint32_t cp);
uint32_t ToLower(uint32_t cp);

// A character's place in TSQL_CI: `primary` orders letters by their base
// letter regardless of case and accent (a < à < b); `secondary` is 0 for an
// unaccented letter and tells accents apart. Case never matters.
struct Weight {
  uint32_t primary;
  uint32_t secondary;
  friend bool operator==(const Weight&, const Weight&) = default;
};
Weight WeightOf(uint32_t cp);
inline int CompareWeight(Weight a, Weight b) {
  if (a.primary != b.primary) return a.primary < b.primary ? -1 : 1;
  if (a.secondary != b.secondary) return a.secondary < b.secondary ? -1 : 1;
  return 0;
}

// LIKE under TSQL_CI. `escape` is 0 for none.
bool Like(std::string_view s, std::string_view pattern, uint32_t escape);

// ---- Results and errors -------------------------------------------------------

// Fails the statement with "number:message".
void Fail(sqlite3_context* ctx, int number, std::string_view message);
// 245 Conversion failed when converting the varchar value '...' to data type T.
void FailConversion(sqlite3_context* ctx, std::string_view value, std::string_view type);
void FailOverflow(sqlite3_context* ctx, std::string_view type);  // 8115
void ResultText(sqlite3_context* ctx, std::string_view s);       // copies
void ResultText(sqlite3_context* ctx, std::string&& s);          // takes ownership

// ---- Numbers --------------------------------------------------------------------

// The text of a value as SQL Server's implicit conversion to varchar writes it:
// integers in full, reals with up to 15 significant digits and no trailing
// zeros, texts as they are. Uses `scratch` for numbers.
std::string_view TextOf(sqlite3_value* v, std::string& scratch);
void FormatReal(double d, std::string& out);

enum class NumParse { Ok, Bad, Overflow };
// Blanks around and a sign allowed; '' (or a lone sign) is 0, as SQL Server reads it.
NumParse ParseIntText(std::string_view s, int64_t& out);
// Also a decimal point and, when `allowExponent`, an exponent; '' is 0 only when
// `emptyIsZero` (float reads '' as 0, numeric refuses it).
NumParse ParseRealText(std::string_view s, double& out, bool allowExponent, bool emptyIsZero);

// ROUND on the value's shortest decimal text, so 2.675 rounds as the decimal it
// stands for; half away from zero, or toward zero when `truncate`.
double RoundDecimal(double x, int digits, bool truncate);

// Integer argument such as a length or a count: INTEGER, REAL truncated, or a
// numeric text. False after failing the statement.
bool IntArg(sqlite3_context* ctx, sqlite3_value* v, int64_t& out);

// ---- Dates ------------------------------------------------------------------------

int64_t DayNumber(int y, int m, int d);  // days since 1900-01-01 (a Monday)
void CivilFromDays(int64_t days, int& y, int& m, int& d);
int DaysInMonth(int y, int m);
int64_t ToMillis(const db::DateTime& d);  // ms since 1900-01-01 00:00
bool FromMillis(int64_t ms, db::DateTime& out);  // false outside years 1..9999
// Exactly "YYYY-MM-DD HH:MM:SS.mmm": the stored form of a date, recognised where
// a text must be told apart from a date (date + number).
bool ParseCanonicalStrict(std::string_view s, db::DateTime& out);
// Writes the canonical 23-character form.
void FormatCanonical(const db::DateTime& d, char out[24]);
void ResultDate(sqlite3_context* ctx, const db::DateTime& d);

enum class DateArg { Ok, Null, Failed };
// A date argument: canonical/ISO/literal text, or a number of days since 1900
// (DATEDIFF(d, 0, x) idioms). Fails the statement with 241 when unreadable.
DateArg GetDate(sqlite3_context* ctx, sqlite3_value* v, db::DateTime& out);

// ---- Registration, one per translation unit ------------------------------------------

int RegisterCollation(sqlite3* db);
int RegisterArithmetic(sqlite3* db);
int RegisterStrings(sqlite3* db);
int RegisterDates(sqlite3* db);
int RegisterConvert(sqlite3* db);

constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

}  // namespace tsql::runtime::detail
