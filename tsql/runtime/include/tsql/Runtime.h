// The SQLite side of the T-SQL engine: a collation and scalar/aggregate
// functions that give SQLite SQL Server's meaning. The translator emits SQLite
// SQL that calls exactly these names; Register() installs them on a connection.
//
// Storage on SQLite (the engine's contract):
//   int, bigint, smallint, tinyint, bit  -> INTEGER (bit holds 0/1/NULL)
//   float, real, decimal, numeric, money -> REAL
//   char, varchar, nchar, nvarchar, text, ntext, uniqueidentifier -> TEXT
//   datetime, smalldatetime, date        -> TEXT "YYYY-MM-DD HH:MM:SS.mmm"
//                                           (db::DateTime::ToCanonical)
// Text columns are declared COLLATE TSQL_CI.
//
// Errors: a function that meets what SQL Server would refuse (a failed
// conversion, division by zero, arithmetic overflow, truncation) fails the
// statement with sqlite3_result_error(), whose message begins with the SQL
// Server message number and a colon, for example
//   "245:Conversion failed when converting the varchar value 'abc' to data type int."
//   "8134:Divide by zero error encountered."
//   "8115:Arithmetic overflow error converting expression to data type int."
//   "8152:String or binary data would be truncated."
//   "241:Conversion failed when converting date and/or time from character string."
// Others: 8114 (text to float/numeric), 8117 (texts where numbers are needed),
// 248/244/220 (integer out of range), 242 (date out of range), 243 (unknown
// type name), 155 (unknown date part), 517 (DATEADD past year 9999), 535
// (DATEDIFF past int), 536/537 (negative LEFT/RIGHT/SUBSTRING length), 506 (bad
// LIKE escape), 281 (bad CONVERT style), 402 ('&' on a real), 3623 (POWER domain).
// The engine turns such a message into db::DbError{number, text}.
//
// Reading values: a number met where a text is needed is written as SQL Server's
// implicit conversion does (integers in full; reals with up to 15 significant
// digits, no trailing zeros: the scale of a decimal is not kept). A text read as
// a number may have spaces around it (not tabs or line breaks); '' reads as 0
// for the integer types, float and bit, and fails for decimal. Date arguments
// accept canonical and ISO texts, 'DD/MM/YYYY' literals and numbers (days since
// 1900-01-01, so DATEADD(d, 0, DATEDIFF(d, 0, x)) works). Milliseconds are kept
// as written, not rounded to datetime's 1/300 s. Weeks begin on Sunday
// (DATEFIRST 7) for DATEPART(week/weekday) and DATEDIFF(week).
//
// Collation
//   TSQL_CI   case-insensitive (ASCII, Latin-1 and Latin Extended-A letters in
//             UTF-8, accents kept distinct, as SQL_Latin1_General_CP1_CI_AS),
//             trailing blanks ignored. Order: symbols, digits, letters; an accented
//             letter sorts beside its base letter (a < à < b), accents deciding
//             only between otherwise equal texts.
//
// Scalar functions (NULL in -> NULL out unless said otherwise)
//   tsql_add(a, b)            '+': text+text concatenates; number+number adds
//                             (integer overflow past 64 bits is error 8115);
//                             text+number converts the text to the number's type
//                             (error 245 when an int is not one, 8114 for a real);
//                             date+number adds days (a date being a text in the
//                             exact canonical form).
//   tsql_sub(a, b), tsql_mul(a, b)  numeric, text operands converted as above; two
//                             texts are 8117, except date-date (a datetime after
//                             1900-01-01, as SQL Server) and date-number.
//   tsql_div(a, b)            integer/integer truncates toward zero; /0 is 8134.
//   tsql_mod(a, b)            '%'; %0 is 8134.
//   tsql_neg(a)               unary minus.
//   tsql_band(a, b), tsql_bor(a, b), tsql_bxor(a, b)  '&', '|', '^' on integers.
//   tsql_len(s)               characters (UTF-8), trailing blanks ignored.
//   tsql_left(s, n), tsql_right(s, n), tsql_substring(s, start, len)  by characters,
//                             1-based, SQL Server's clipping of start < 1.
//   tsql_charindex(needle, haystack [, start])  1-based, 0 when absent,
//                             case-insensitive as TSQL_CI.
//   tsql_replace(s, from, to) case-insensitive match, as TSQL_CI.
//   tsql_upper(s), tsql_lower(s), tsql_ltrim(s), tsql_rtrim(s)  (Latin-1 letters too).
//   tsql_like(s, pattern [, escape])  1/0: %, _, [abc], [a-z], [^a]; case-insensitive,
//                             trailing blanks of s ignored as SQL Server does for
//                             a pattern not ending in a blank.
//   tsql_cast(value, 'type' [, order])  CAST(value AS type); type as written in
//                             T-SQL, e.g. 'int', 'varchar(50)', 'nvarchar(max)',
//                             'float', 'decimal(10,2)', 'datetime', 'bit', 'money'.
//                             varchar(n) shortens silently, as CAST does; 'varchar'
//                             without a length means varchar(30); char(n) pads with
//                             blanks; an integer too wide for varchar(n) is '*'.
//                             A real becomes an int truncated toward zero; a text
//                             becomes an int only when it is one ('1.5' is 245).
//                             Text to bit: 'true'/'false' or a number. `order` is the
//                             session date format 'dmy' (default), 'mdy' or 'ymd',
//                             used when a text becomes a date.
//   tsql_convert('type', value [, style [, order]])  CONVERT; styles both ways:
//                             103 dd/mm/yyyy, 3 dd/mm/yy, 104 dd.mm.yyyy, 105 dd-mm-yyyy,
//                             101 mm/dd/yyyy, 112 yyyymmdd, 120 yyyy-mm-dd hh:mi:ss,
//                             121 canonical, 23 yyyy-mm-dd, 126 ISO 8601, 108 hh:mi:ss,
//                             100 mon dd yyyy hh:miAM (and their two-digit-year
//                             forms 1-12). A style shapes only dates; a NULL style
//                             is no style (so `order` can follow it). Without a
//                             style a date stays canonical text (SQL Server's
//                             CONVERT(varchar, date) would write style 0: pass 0).
//   tsql_todate(text [, 'dmy'|'mdy'|'ymd'])  a date literal under a session date
//                             format; canonical text in, canonical out; 241 on failure.
//   tsql_coerce(value, 'type' [, order])  assignment to a column or variable of
//                             that type: like tsql_cast, but a text longer than the
//                             declared length (trailing blanks aside, counted in
//                             characters) is error 8152, 'varchar' alone means
//                             varchar(1), and a value out of the type's range is
//                             8115/220. A stored char(n) is not padded with blanks:
//                             comparisons and LEN ignore trailing blanks anyway, so
//                             only concatenation or DATALENGTH of a stored char
//                             value can tell.
//   tsql_datediff('part', a, b)  boundaries crossed (year/yy/yyyy, quarter/qq/q,
//                             month/mm/m, dayofyear/dy/y, day/dd/d, week/wk/ww,
//                             hour/hh, minute/mi/n, second/ss/s, millisecond/ms).
//   tsql_dateadd('part', n, d)  end of month clipped (31 Jan + 1 month = 28/29 Feb).
//   tsql_datepart('part', d), tsql_year(d), tsql_month(d), tsql_day(d); DATEPART
//                             also knows weekday/dw/w and iso_week/isowk.
//   tsql_getdate()            local time, canonical text.
//   tsql_newid()              a random GUID, upper-case text.
//   tsql_round(x, n [, f])    ROUND; f non-zero truncates; keeps integer type for
//                             integer x.
//   tsql_isnumeric(v) (0 for NULL), tsql_abs(v), tsql_floor(v), tsql_ceiling(v),
//   tsql_power(x, y) (the base's type: POWER(2, -1) is 0), tsql_str(x [, len [, dec]]), tsql_space(n), tsql_replicate(s, n),
//   tsql_reverse(s), tsql_stuff(s, start, len, repl), tsql_char(n), tsql_ascii(s)
//   (CHAR/ASCII speak Windows-1252, as the server's code page; SPACE stops at 8000),
//   tsql_nullif(a, b) (compares as TSQL_CI for texts), tsql_sign(x).
//   tsql_truthy(v)            for IF/WHERE on a BIT/number: 1/0, NULL stays NULL.
//   tsql_col_length('type')   COL_LENGTH's bytes for a declared type
//                             (SqlType::StorageBytes); NULL for an unknown type.
//   tsql_datalength(v [, 'type'])  DATALENGTH: a fixed-size type's size (char(n)
//                             included), one byte per character of a varchar, two
//                             per UTF-16 unit of an nvarchar; without a type, a
//                             number counts as int/bigint or float, a text as varchar.
//
// Aggregates keep SQLite's COUNT/SUM/AVG/MIN/MAX; the translator emits
//   tsql_avg(x)               AVG: integer average of integers (truncated), as SQL
//                             Server; a real among them gives a real; texts are 8117.
//   MIN/MAX on texts use the column collation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dbaccess/Value.h"

struct sqlite3;

namespace tsql::runtime {

// A T-SQL data type as written in a declaration, CAST or CONVERT.
struct SqlType {
  enum Kind {
    Int, BigInt, SmallInt, TinyInt, Bit, Float, Real, Decimal, Money,
    Char, VarChar, NChar, NVarChar, Text, NText,
    DateTime, SmallDateTime, Date, UniqueIdentifier, Binary, Other
  };
  Kind kind = Other;
  // Characters (bytes for binary). -1 = max or not written; `isMax` tells which.
  int length = -1;
  bool isMax = false;
  int precision = 0, scale = 0;  // decimal/numeric (18,0 when not written), money (19,4)
  std::string name;              // the base name, lower case ("numeric", "varchar")

  bool IsText() const;     // char, varchar, nchar, nvarchar, text, ntext
  bool IsNumeric() const;  // the integer kinds, bit, float, real, decimal, money
  bool IsInteger() const;  // int, bigint, smallint, tinyint
  bool IsDate() const;     // datetime, smalldatetime, date
  // The length a value of this type is held to: `length`, or when not written
  // 30 in CAST/CONVERT and 1 in a declaration; -1 = unlimited.
  int LengthLimit(bool inCast) const;
  // The bytes SQL Server's COL_LENGTH reports for a column of this type
  // (nvarchar counts two per character; -1 for max types).
  int StorageBytes() const;
};

// Parses "int", "[varchar](50)", "nvarchar(max)", "decimal(10,2)", "char"...
// case-insensitively; nullopt for text that is not a type.
std::optional<SqlType> ParseType(std::string_view text);

// The session date format that reads a text such as '03/04/2024'.
enum class DateOrder { DMY, MDY, YMD };
std::optional<DateOrder> ParseDateOrder(std::string_view text);  // "dmy", "mdy", "ymd"

// A date literal as SQL Server reads it under `order`: the canonical and ISO
// forms, 'YYYYMMDD', 'DD/MM/YYYY' (also with '-' or '.', two-digit years, and
// an optional time). nullopt when it is not a valid date.
std::optional<db::DateTime> ParseDateText(std::string_view text, DateOrder order = DateOrder::DMY);

// TSQL_CI ordering of two UTF-8 texts: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);

// Installs the collation and every function above on the connection.
// Returns SQLITE_OK or the SQLite error code.
int Register(sqlite3* db);

}  // namespace tsql::runtime
