// String functions with SQL Server's meaning: positions and lengths count
// characters (not UTF-8 bytes), searches ignore case as TSQL_CI does, and LEN
// ignores trailing blanks.
#include <algorithm>
#include <cmath>

#include "Internal.h"

namespace tsql::runtime::detail {
namespace {

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// Windows-1252 characters 0x80..0x9F; CHAR() and ASCII() speak that code page.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  const auto s = TrimTrailingBlanks(TextOf(argv[0], scratch));
  sqlite3_result_int64(ctx, static_cast<int64_t>(CharCount(s)));
}

void Left(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  int64_t n = 0;
  if (!IntArg(ctx, argv[1], n)) return;
  if (n < 0) return Fail(ctx, 536, "Invalid length parameter passed to the left function.");
  std::string scratch;
  const auto s = TextOf(argv[0], scratch);
  ResultText(ctx, s.substr(0, OffsetOfChar(s, n)));
}

void Right(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  int64_t n = 0;
  if (!IntArg(ctx, argv[1], n)) return;
  if (n < 0) return Fail(ctx, 536, "Invalid length parameter passed to the right function.");
  std::string scratch;
  const auto s = TextOf(argv[0], scratch);
  const int64_t count = static_cast<int64_t>(CharCount(s));
  ResultText(ctx, n >= count ? s : s.substr(OffsetOfChar(s, count - n)));
}

void Substring(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  int64_t start = 0, len = 0;
  if (!IntArg(ctx, argv[1], start) || !IntArg(ctx, argv[2], len)) return;
  if (len < 0) return Fail(ctx, 537, "Invalid length parameter passed to the substring function.");
  // Characters start .. start+len-1 (1-based) that exist: a start below 1
  // eats into the length, as SQL Server does.
  int64_t from = start, to = 0;
  if (__builtin_add_overflow(start, len, &to)) to = INT64_MAX;
  if (from < 1) from = 1;
  std::string scratch;
  const auto s = TextOf(argv[0], scratch);
  if (to <= from) return ResultText(ctx, std::string_view());
  const size_t b = OffsetOfChar(s, from - 1);
  const size_t e = b + OffsetOfChar(s.substr(b), to - from);
  ResultText(ctx, s.substr(b, e - b));
}

// Byte offset in `hay` (starting the search at byte `from`) where `needle`
// matches under TSQL_CI's character equality, or npos.
size_t FindCI(std::string_view hay, std::string_view needle, size_t from) {
  const unsigned char* hb = Bytes(hay);
  const unsigned char* he = hb + hay.size();
  const unsigned char* nb = Bytes(needle);
  const unsigned char* ne = nb + needle.size();
  for (const unsigned char* start = hb + from; start < he;) {
    const unsigned char* h = start;
    const unsigned char* n = nb;
    while (n < ne && h < he) {
      if (*n < 0x80 && *h < 0x80) {
        if (*n != *h && WeightOf(*n).primary != WeightOf(*h).primary) break;
        ++n;
        ++h;
        continue;
      }
      if (!(WeightOf(NextChar(n, ne)) == WeightOf(NextChar(h, he)))) {
        n = nullptr;
        break;
      }
    }
    if (n == ne) return static_cast<size_t>(start - hb);
    NextChar(start, he);
  }
  return std::string_view::npos;
}

void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  int64_t start = 1;
  if (argc > 2 && !IntArg(ctx, argv[2], start)) return;
  std::string s1, s2;
  const auto needle = TextOf(argv[0], s1);
  const auto hay = TextOf(argv[1], s2);
  if (needle.empty()) return sqlite3_result_int64(ctx, 0);
  if (start < 1) start = 1;
  const size_t from = OffsetOfChar(hay, start - 1);
  const size_t at = FindCI(hay, needle, from);
  if (at == std::string_view::npos) return sqlite3_result_int64(ctx, 0);
  sqlite3_result_int64(ctx, static_cast<int64_t>(CharCount(hay.substr(0, at))) + 1);
}

void Replace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  std::string a, b, c;
  const auto s = TextOf(argv[0], a);
  const auto from = TextOf(argv[1], b);
  const auto to = TextOf(argv[2], c);
  if (from.empty()) return ResultText(ctx, s);
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = FindCI(s, from, pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    out.append(to);
    // The match covers as many characters as `from` has.
    pos = at + OffsetOfChar(s.substr(at), static_cast<int64_t>(CharCount(from)));
  }
  out.append(s.substr(pos));
  ResultText(ctx, std::move(out));
}

template <uint32_t (*Map)(uint32_t)>
void MapCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  const auto s = TextOf(argv[0], scratch);
  std::string out;
  out.reserve(s.size());
  const unsigned char* p = Bytes(s);
  const unsigned char* e = p + s.size();
  while (p < e) {
    if (*p < 0x80) {
      out += static_cast<char>(Map(*p++));
    } else {
      AppendUtf8(out, Map(NextChar(p, e)));
    }
  }
  ResultText(ctx, std::move(out));
}

void LTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  auto s = TextOf(argv[0], scratch);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  ResultText(ctx, s);
}

void RTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  ResultText(ctx, TrimTrailingBlanks(TextOf(argv[0], scratch)));
}

void LikeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  std::string a, b, c;
  auto s = TextOf(argv[0], a);
  const auto pattern = TextOf(argv[1], b);
  uint32_t escape = 0;
  if (argc > 2) {
    const auto e = TextOf(argv[2], c);
    if (CharCount(e) != 1)
      return Fail(ctx, 506, "The invalid escape character \"" + std::string(e) +
                                "\" was specified in a LIKE predicate.");
    const unsigned char* p = Bytes(e);
    escape = NextChar(p, p + e.size());
  }
  // Trailing blanks of the value do not count unless the pattern asks for them.
  if (pattern.empty() || pattern.back() != ' ') s = TrimTrailingBlanks(s);
  sqlite3_result_int(ctx, Like(s, pattern, escape) ? 1 : 0);
}

// A count for SPACE/REPLICATE; NULL result for a negative one.
bool CountArg(sqlite3_context* ctx, sqlite3_value* v, int64_t& n) {
  if (!IntArg(ctx, v, n)) return false;
  return n >= 0;
}

void Repeat(sqlite3_context* ctx, std::string_view unit, int64_t n) {
  if (unit.empty()) return ResultText(ctx, unit);
  const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
  if (static_cast<uint64_t>(n) > static_cast<uint64_t>(limit) / unit.size())
    return sqlite3_result_error_toobig(ctx);
  std::string out;
  out.reserve(unit.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out.append(unit);
  ResultText(ctx, std::move(out));
}

void Space(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  int64_t n = 0;
  if (!CountArg(ctx, argv[0], n)) return;
  Repeat(ctx, " ", std::min<int64_t>(n, 8000));  // SPACE stops at 8000, as SQL Server's
}

void Replicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  int64_t n = 0;
  if (!CountArg(ctx, argv[1], n)) return;
  std::string scratch;
  Repeat(ctx, TextOf(argv[0], scratch), n);
}

void Reverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  const auto s = TextOf(argv[0], scratch);
  std::string out(s.size(), '\0');
  // Copy each character's bytes, in order, to the mirrored place.
  const unsigned char* b = Bytes(s);
  const unsigned char* p = b;
  const unsigned char* e = b + s.size();
  size_t end = s.size();
  while (p < e) {
    const unsigned char* q = p;
    NextChar(q, e);
    const size_t n = static_cast<size_t>(q - p);
    end -= n;
    out.replace(end, n, reinterpret_cast<const char*>(p), n);
    p = q;
  }
  ResultText(ctx, std::move(out));
}

void Stuff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  int64_t start = 0, len = 0;
  if (!IntArg(ctx, argv[1], start) || !IntArg(ctx, argv[2], len)) return;
  std::string a, b;
  const auto s = TextOf(argv[0], a);
  const auto repl = TextOf(argv[3], b);  // NULL replacement only deletes
  const int64_t count = static_cast<int64_t>(CharCount(s));
  if (start < 1 || start > count || len < 0) return;
  const size_t from = OffsetOfChar(s, start - 1);
  const size_t to = from + OffsetOfChar(s.substr(from), len);
  std::string out(s.substr(0, from));
  out.append(repl);
  out.append(s.substr(to));
  ResultText(ctx, std::move(out));
}

void Char(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  int64_t n = 0;
  if (!IntArg(ctx, argv[0], n)) return;
  if (n < 0 || n > 255) return;
  uint32_t cp = static_cast<uint32_t>(n);
  if (cp >= 0x80 && cp < 0xA0) cp = kCp1252High[cp - 0x80];
  std::string out;
  AppendUtf8(out, cp);
  ResultText(ctx, std::move(out));
}

void Ascii(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string scratch;
  const auto s = TextOf(argv[0], scratch);
  if (s.empty()) return;
  const unsigned char* p = Bytes(s);
  const uint32_t cp = NextChar(p, p + s.size());
  int code = '?';
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    code = static_cast<int>(cp);
  } else {
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == cp) code = 0x80 + i;
  }
  sqlite3_result_int(ctx, code);
}

struct Fn {
  const char* name;
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

constexpr Fn kFunctions[] = {
    {"tsql_len", 1, Len},
    {"tsql_left", 2, Left},
    {"tsql_right", 2, Right},
    {"tsql_substring", 3, Substring},
    {"tsql_charindex", 2, CharIndex},
    {"tsql_charindex", 3, CharIndex},
    {"tsql_replace", 3, Replace},
    {"tsql_upper", 1, MapCase<ToUpper>},
    {"tsql_lower", 1, MapCase<ToLower>},
    {"tsql_ltrim", 1, LTrim},
    {"tsql_rtrim", 1, RTrim},
    {"tsql_like", 2, LikeFn},
    {"tsql_like", 3, LikeFn},
    {"tsql_space", 1, Space},
    {"tsql_replicate", 2, Replicate},
    {"tsql_reverse", 1, Reverse},
    {"tsql_stuff", 4, Stuff},
    {"tsql_char", 1, Char},
    {"tsql_ascii", 1, Ascii},
};

}  // namespace

int RegisterStrings(sqlite3* db) {
  for (const auto& f : kFunctions) {
    const int rc =
        sqlite3_create_function_v2(db, f.name, f.args, kPure, nullptr, f.fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace tsql::runtime::detail
