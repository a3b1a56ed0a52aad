// Dates are stored as canonical text "YYYY-MM-DD HH:MM:SS.mmm", which sorts and
// compares as a date. These functions read that text (and ISO or session-order
// literals), do SQL Server's calendar arithmetic and write canonical text back.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "Internal.h"

namespace tsql::runtime {
namespace detail {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

constexpr int64_t kMsPerDay = 86400000;

}  // namespace

// Days-from-civil (proleptic Gregorian), shifted so that 1900-01-01 is day 0.
int64_t DayNumber(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - (-25567);  // 1970-01-01 is day 25567
}

void CivilFromDays(int64_t days, int& y, int& m, int& d) {
  const int64_t z = days - 25567 + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

int64_t ToMillis(const db::DateTime& d) {
  return DayNumber(d.year, d.month, d.day) * kMsPerDay +
         ((d.hour * 60 + d.minute) * 60 + d.second) * 1000LL + d.millisecond;
}

bool FromMillis(int64_t ms, db::DateTime& out) {
  const int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t rest = ms - days * kMsPerDay;
  if (days < DayNumber(1, 1, 1) || days > DayNumber(9999, 12, 31)) return false;
  CivilFromDays(days, out.year, out.month, out.day);
  out.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  out.second = static_cast<int>(rest % 60);
  rest /= 60;
  out.minute = static_cast<int>(rest % 60);
  out.hour = static_cast<int>(rest / 60);
  return true;
}

namespace {

bool Digits(std::string_view s, size_t pos, size_t len, int& out) {
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool Valid(const db::DateTime& d) {
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month) && d.hour >= 0 && d.hour < 24 && d.minute >= 0 &&
         d.minute < 60 && d.second >= 0 && d.second < 60;
}

// Reads a run of digits at `i`; false when there is none or it is too long.
bool Number(std::string_view s, size_t& i, int& value, size_t& count, size_t maxCount) {
  const size_t start = i;
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (i - start >= maxCount) return false;
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  count = i - start;
  value = v;
  return count > 0;
}

// "H:MM[:SS[.fff]]" with an optional AM/PM; the rest of the text must be blank.
bool ParseTime(std::string_view s, size_t i, db::DateTime& d) {
  size_t n = 0;
  if (!Number(s, i, d.hour, n, 2)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!Number(s, i, d.minute, n, 2)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!Number(s, i, d.second, n, 2)) return false;
    if (i < s.size() && (s[i] == '.' || s[i] == ':')) {
      const bool decimal = s[i] == '.';
      ++i;
      int ms = 0;
      size_t k = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (k < 3) ms = ms * 10 + (s[i] - '0');
        ++k;
        ++i;
      }
      if (k == 0 || (!decimal && k > 3)) return false;
      if (decimal)
        for (size_t z = k; z < 3; ++z) ms *= 10;  // ".5" is 500 ms; "hh:mi:ss:5" is 5 ms
      d.millisecond = ms;
    }
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i + 2 == s.size()) {
    const char a = static_cast<char>(s[i] | 0x20), m = static_cast<char>(s[i + 1] | 0x20);
    if ((a != 'a' && a != 'p') || m != 'm' || d.hour < 0 || d.hour > 12) return false;
    if (d.hour == 12) d.hour = 0;
    if (a == 'p') d.hour += 12;
    i += 2;
  }
  return i == s.size();
}

int WindowYear(int yy) { return yy < 50 ? 2000 + yy : 1900 + yy; }

}  // namespace

bool ParseCanonicalStrict(std::string_view s, db::DateTime& d) {
  if (s.size() != 23 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':' || s[19] != '.')
    return false;
  if (!Digits(s, 0, 4, d.year) || !Digits(s, 5, 2, d.month) || !Digits(s, 8, 2, d.day) ||
      !Digits(s, 11, 2, d.hour) || !Digits(s, 14, 2, d.minute) || !Digits(s, 17, 2, d.second) ||
      !Digits(s, 20, 3, d.millisecond))
    return false;
  return Valid(d);
}

void FormatCanonical(const db::DateTime& d, char out[24]) {
  auto put = [&](int pos, int width, int v) {
    for (int i = pos + width - 1; i >= pos; --i) {
      out[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  put(0, 4, d.year);
  out[4] = '-';
  put(5, 2, d.month);
  out[7] = '-';
  put(8, 2, d.day);
  out[10] = ' ';
  put(11, 2, d.hour);
  out[13] = ':';
  put(14, 2, d.minute);
  out[16] = ':';
  put(17, 2, d.second);
  out[19] = '.';
  put(20, 3, d.millisecond);
  out[23] = '\0';
}

void ResultDate(sqlite3_context* ctx, const db::DateTime& d) {
  char buf[24];
  FormatCanonical(d, buf);
  sqlite3_result_text(ctx, buf, 23, SQLITE_TRANSIENT);
}

DateArg GetDate(sqlite3_context* ctx, sqlite3_value* v, db::DateTime& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return DateArg::Null;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      const double days = sqlite3_value_double(v);
      if (std::fabs(days) < 4e6 && FromMillis(std::llround(days * kMsPerDay), out))
        return DateArg::Ok;
      FailOverflow(ctx, "datetime");
      return DateArg::Failed;
    }
    default: {
      std::string scratch;
      const auto t = TextOf(v, scratch);
      if (ParseCanonicalStrict(t, out)) return DateArg::Ok;
      if (auto d = ParseDateText(t, DateOrder::DMY)) {
        out = *d;
        return DateArg::Ok;
      }
      Fail(ctx, 241, "Conversion failed when converting date and/or time from character string.");
      return DateArg::Failed;
    }
  }
}

namespace {

enum class Part {
  Year, Quarter, Month, DayOfYear, Day, Week, Weekday, Hour, Minute, Second, Millisecond,
  IsoWeek, Invalid
};

Part PartOf(std::string_view name) {
  struct Entry {
    std::string_view name;
    Part part;
  };
  static constexpr Entry kParts[] = {
      {"year", Part::Year},         {"yy", Part::Year},           {"yyyy", Part::Year},
      {"quarter", Part::Quarter},   {"qq", Part::Quarter},        {"q", Part::Quarter},
      {"month", Part::Month},       {"mm", Part::Month},          {"m", Part::Month},
      {"dayofyear", Part::DayOfYear}, {"dy", Part::DayOfYear},    {"y", Part::DayOfYear},
      {"day", Part::Day},           {"dd", Part::Day},            {"d", Part::Day},
      {"week", Part::Week},         {"wk", Part::Week},           {"ww", Part::Week},
      {"weekday", Part::Weekday},   {"dw", Part::Weekday},        {"w", Part::Weekday},
      {"hour", Part::Hour},         {"hh", Part::Hour},           {"minute", Part::Minute},
      {"mi", Part::Minute},         {"n", Part::Minute},          {"second", Part::Second},
      {"ss", Part::Second},         {"s", Part::Second},          {"millisecond", Part::Millisecond},
      {"ms", Part::Millisecond},    {"iso_week", Part::IsoWeek},  {"isowk", Part::IsoWeek},
      {"isoww", Part::IsoWeek},
  };
  name = TrimBlanks(name);
  if (name.size() > 12) return Part::Invalid;
  char lower[16];
  for (size_t i = 0; i < name.size(); ++i)
    lower[i] = static_cast<char>(ToLower(static_cast<unsigned char>(name[i])));
  const std::string_view key(lower, name.size());
  for (const auto& e : kParts)
    if (e.name == key) return e.part;
  return Part::Invalid;
}

bool PartArg(sqlite3_context* ctx, sqlite3_value* v, const char* function, Part& out) {
  std::string scratch;
  const auto t = TextOf(v, scratch);
  out = PartOf(t);
  if (out != Part::Invalid) return true;
  Fail(ctx, 155, "'" + std::string(t) + "' is not a recognized " + function + " option.");
  return false;
}

// Weeks begin on Sunday; 1900-01-01 (day 0) was a Monday.
int64_t WeekIndex(int64_t day) { return FloorDiv(day + 1, 7); }

int IsoWeek(const db::DateTime& d) {
  const int64_t day = DayNumber(d.year, d.month, d.day);
  const int64_t mondayBased = day - FloorDiv(day, 7) * 7;  // 0 = Monday
  const int64_t thursday = day - mondayBased + 3;
  int y, m, dd;
  CivilFromDays(thursday, y, m, dd);
  return static_cast<int>((thursday - DayNumber(y, 1, 1)) / 7 + 1);
}

void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Part part;
  if (!PartArg(ctx, argv[0], "datediff", part)) return;
  db::DateTime a, b;
  const DateArg ra = GetDate(ctx, argv[1], a);
  if (ra != DateArg::Ok) return;
  const DateArg rb = GetDate(ctx, argv[2], b);
  if (rb != DateArg::Ok) return;
  const int64_t da = DayNumber(a.year, a.month, a.day);
  const int64_t db = DayNumber(b.year, b.month, b.day);
  int64_t r = 0;
  switch (part) {
    case Part::Year: r = b.year - a.year; break;
    case Part::Quarter:
      r = (b.year * 4LL + (b.month - 1) / 3) - (a.year * 4LL + (a.month - 1) / 3);
      break;
    case Part::Month: r = (b.year * 12LL + b.month) - (a.year * 12LL + a.month); break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday: r = db - da; break;
    case Part::Week:
    case Part::IsoWeek: r = WeekIndex(db) - WeekIndex(da); break;
    case Part::Hour: r = (db * 24 + b.hour) - (da * 24 + a.hour); break;
    case Part::Minute:
      r = (db * 1440 + b.hour * 60 + b.minute) - (da * 1440 + a.hour * 60 + a.minute);
      break;
    case Part::Second:
      r = (db * 86400 + b.hour * 3600 + b.minute * 60 + b.second) -
          (da * 86400 + a.hour * 3600 + a.minute * 60 + a.second);
      break;
    case Part::Millisecond: r = ToMillis(b) - ToMillis(a); break;
    case Part::Invalid: break;
  }
  if (r > INT32_MAX || r < INT32_MIN)
    return Fail(ctx, 535,
                "The datediff function resulted in an overflow. The number of dateparts "
                "separating two date/time instances is too large. Try to use datediff with a "
                "less precise datepart.");
  sqlite3_result_int64(ctx, r);
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  Part part;
  if (!PartArg(ctx, argv[0], "dateadd", part)) return;
  int64_t n = 0;
  if (!IntArg(ctx, argv[1], n)) return;
  if (n > INT32_MAX || n < INT32_MIN) return FailOverflow(ctx, "int");
  db::DateTime d;
  if (GetDate(ctx, argv[2], d) != DateArg::Ok) return;
  auto overflow = [&] {
    Fail(ctx, 517, "Adding a value to a 'datetime' column caused an overflow.");
  };
  int64_t months = 0, ms = 0;
  switch (part) {
    case Part::Year: months = n * 12; break;
    case Part::Quarter: months = n * 3; break;
    case Part::Month: months = n; break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday: ms = n * kMsPerDay; break;
    case Part::Week:
    case Part::IsoWeek: ms = n * 7 * kMsPerDay; break;
    case Part::Hour: ms = n * 3600000; break;
    case Part::Minute: ms = n * 60000; break;
    case Part::Second: ms = n * 1000; break;
    case Part::Millisecond: ms = n; break;
    case Part::Invalid: break;
  }
  if (months != 0) {
    // End of month clipped: 31 Jan + 1 month is the last day of February.
    const int64_t total = d.year * 12LL + (d.month - 1) + months;
    const int64_t y = FloorDiv(total, 12);
    if (y < 1 || y > 9999) return overflow();
    d.year = static_cast<int>(y);
    d.month = static_cast<int>(total - y * 12) + 1;
    d.day = std::min(d.day, DaysInMonth(d.year, d.month));
    return ResultDate(ctx, d);
  }
  db::DateTime r;
  if (!FromMillis(ToMillis(d) + ms, r)) return overflow();
  ResultDate(ctx, r);
}

int DatePartOf(Part part, const db::DateTime& d) {
  const int64_t day = DayNumber(d.year, d.month, d.day);
  switch (part) {
    case Part::Year: return d.year;
    case Part::Quarter: return (d.month - 1) / 3 + 1;
    case Part::Month: return d.month;
    case Part::DayOfYear: return static_cast<int>(day - DayNumber(d.year, 1, 1) + 1);
    case Part::Day: return d.day;
    case Part::Week:  // Sunday-based, 1 Jan in week 1 (DATEFIRST 7)
      return static_cast<int>(WeekIndex(day) - WeekIndex(DayNumber(d.year, 1, 1)) + 1);
    case Part::Weekday: return static_cast<int>((day - FloorDiv(day, 7) * 7 + 1) % 7 + 1);
    case Part::Hour: return d.hour;
    case Part::Minute: return d.minute;
    case Part::Second: return d.second;
    case Part::Millisecond: return d.millisecond;
    case Part::IsoWeek: return IsoWeek(d);
    case Part::Invalid: break;
  }
  return 0;
}

void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Part part;
  if (!PartArg(ctx, argv[0], "datepart", part)) return;
  db::DateTime d;
  if (GetDate(ctx, argv[1], d) != DateArg::Ok) return;
  sqlite3_result_int(ctx, DatePartOf(part, d));
}

template <Part P>
void FixedPart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  db::DateTime d;
  if (GetDate(ctx, argv[0], d) != DateArg::Ok) return;
  sqlite3_result_int(ctx, DatePartOf(P, d));
}

void GetDateNow(sqlite3_context* ctx, int, sqlite3_value**) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  db::DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = std::min(tm.tm_sec, 59);
  d.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  ResultDate(ctx, d);
}

}  // namespace

int RegisterDates(sqlite3* db) {
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  static constexpr Fn kFunctions[] = {
      {"tsql_datediff", 3, DateDiff}, {"tsql_dateadd", 3, DateAdd},
      {"tsql_datepart", 2, DatePart}, {"tsql_year", 1, FixedPart<Part::Year>},
      {"tsql_month", 1, FixedPart<Part::Month>}, {"tsql_day", 1, FixedPart<Part::Day>},
  };
  for (const auto& f : kFunctions) {
    const int rc = sqlite3_create_function_v2(db, f.name, f.args, kPure, nullptr, f.fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  // Not deterministic: each call reads the clock.
  return sqlite3_create_function_v2(db, "tsql_getdate", 0, SQLITE_UTF8, nullptr, GetDateNow,
                                    nullptr, nullptr, nullptr);
}

}  // namespace detail

std::optional<db::DateTime> ParseDateText(std::string_view text, DateOrder order) {
  using namespace detail;
  const std::string_view s = TrimBlanks(text);
  db::DateTime d;  // 1900-01-01 00:00:00.000: what '' and a bare time mean
  if (s.empty()) return d;
  if (ParseCanonicalStrict(s, d)) return d;

  size_t i = 0, c1 = 0;
  int g1 = 0;
  if (!Number(s, i, g1, c1, 8)) return std::nullopt;
  if (i < s.size() && s[i] == ':') {
    if (!ParseTime(s, 0, d) || !Valid(d)) return std::nullopt;
    return d;
  }
  if (c1 == 4 && i == s.size()) {  // a year alone is its first of January
    d.year = g1;
  } else if (c1 == 8 || c1 == 6) {  // yyyymmdd, yymmdd
    const int v = g1;
    d.day = v % 100;
    d.month = (v / 100) % 100;
    d.year = c1 == 8 ? v / 10000 : WindowYear(v / 10000);
  } else {
    if (i >= s.size() || (s[i] != '/' && s[i] != '-' && s[i] != '.')) return std::nullopt;
    const char sep = s[i++];
    int g2 = 0, g3 = 0;
    size_t c2 = 0, c3 = 0;
    if (!Number(s, i, g2, c2, 2)) return std::nullopt;
    if (i >= s.size() || s[i] != sep) return std::nullopt;
    ++i;
    if (!Number(s, i, g3, c3, 4)) return std::nullopt;
    if (c1 == 4) {  // a four-digit first group is always year-month-day
      if (c3 > 2) return std::nullopt;
      d.year = g1, d.month = g2, d.day = g3;
    } else {
      if (c1 > 2) return std::nullopt;
      int y = 0;
      size_t cy = 0;
      switch (order) {
        case DateOrder::DMY: d.day = g1, d.month = g2, y = g3, cy = c3; break;
        case DateOrder::MDY: d.month = g1, d.day = g2, y = g3, cy = c3; break;
        case DateOrder::YMD:
          if (c3 > 2) return std::nullopt;
          y = g1, cy = c1, d.month = g2, d.day = g3;
          break;
      }
      if (cy == 2) {
        y = WindowYear(y);
      } else if (cy != 4) {
        return std::nullopt;
      }
      d.year = y;
    }
  }
  if (i < s.size()) {
    if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
    ++i;
    while (i < s.size() && s[i] == ' ') ++i;
    if (!ParseTime(s, i, d)) return std::nullopt;
  }
  if (!Valid(d)) return std::nullopt;
  return d;
}

}  // namespace tsql::runtime
