/*
 * Formats text, numbers and paths for SQL statements, for display and for file access. Escaping
 * rests on ReplaceText, and RegionalNumber takes the digits of SqlNumber and changes only the
 * decimal point. NativePath and ShownPath both consult the installed path map, but only NativePath
 * raises when a Windows path has no mapping.
 */
#include "system/Text.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <optional>

#include "system/ErrorPattern.h"
#include "system/PathMap.h"

namespace sys {

std::string SqlEscape(std::string_view text) { return ReplaceText(text, "'", "''"); }

std::string SqlQuoted(std::string_view text) { return "'" + SqlEscape(text) + "'"; }

std::string SqlNumber(double value) {
  if (!std::isfinite(value)) return "NULL";
  if (value == 0) value = 0;  // no "-0"
  char buf[64];
  // to_chars ignores the locale, so the separator is always a point.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, res.ptr);
}

namespace {
std::optional<std::locale>& Regional() {
  static std::optional<std::locale> regional;
  return regional;
}
}  // namespace

void SetRegionalLocale(const std::locale& locale) { Regional() = locale; }

std::string RegionalNumber(double value) {
  std::string text = SqlNumber(value);
  // Until SetRegionalLocale is called, the global C++ locale at the time of the call decides.
  const std::locale loc = Regional() ? *Regional() : std::locale();
  char point = std::use_facet<std::numpunct<char>>(loc).decimal_point();
  if (point != '.') {
    for (char& c : text)
      if (c == '.') c = point;
  }
  return text;
}

std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement) {
  // An empty search text would match at the same position forever.
  if (search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(search, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    // Continues behind the match and never rescans inserted text, so doubling a quote ends: "it's"
    // becomes "it''s".
    pos = hit + search.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Paths that are not Windows paths only have their backslashes turned: "Dati\a.txt" becomes
// "Dati/a.txt".
std::string NativePath(std::string_view path) {
  if (IsWindowsPath(path)) {
    if (auto local = CurrentPathMap().Map(path)) return *local;
    Raise(errnum::kPathNotFound, "Path not found: " + std::string(path) +
                                     " lies in no Windows folder of the setting PathMap in [TelvaroDB] "
                                     "(PathMap=WINDOWS FOLDER => LOCAL FOLDER)");
  }
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Shows a mapped Windows path with its local one in brackets, and an unmapped one as written.
std::string ShownPath(std::string_view path) {
  if (!IsWindowsPath(path)) return NativePath(path);
  if (auto local = CurrentPathMap().Map(path)) return std::string(path) + " (" + *local + ")";
  return std::string(path);
}

}  // namespace sys
