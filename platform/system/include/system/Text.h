// Text helpers shared by the log service, SQL building and path handling.
#pragma once

#include <locale>
#include <string>
#include <string_view>

namespace sys {

// Apostrophes doubled, so the text can stand between apostrophes in T-SQL.
std::string SqlEscape(std::string_view text);
// A complete T-SQL string literal: 'text' with apostrophes doubled.
std::string SqlQuoted(std::string_view text);
// The number as a T-SQL literal with a point as decimal separator whatever
// the locale; up to 15 significant digits, no grouping ("344.4", "926",
// "-99"). Infinity and NaN have no literal and give NULL.
std::string SqlNumber(double value);
// The number as the system's regional settings write it (the decimal
// separator of the global C++ locale, no grouping): 344.4 is "344,4" under
// an Italian locale.
std::string RegionalNumber(double value);
// The locale whose number format RegionalNumber follows. main() sets the
// user's locale here without making it global, so no other code's number
// parsing changes; until set, the global C++ locale is used.
void SetRegionalLocale(const std::locale& locale);
// Every occurrence of `search` replaced; an empty `search` changes nothing.
std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement);
// ASCII upper case; other bytes unchanged (the mode words are ASCII).
std::string UpperAscii(std::string_view text);
// The local path of a file or folder the suite names. A Windows path
// ("C:\...", "\\SERVER\...") goes through the installed path map
// (system/PathMap.h) and raises RunError 76 naming the path and the setting
// when no entry holds it: a local folder is never guessed. Any other path
// (a Linux folder with the suite's "\Temp\TelvaroDB.mdb" appended) has its
// backslashes turned into slashes.
std::string NativePath(std::string_view path);
// A file the suite names, as messages show it: a Windows path followed by
// its local path in brackets ("T:\Dati\x.mdb (/mnt/dati/x.mdb)"), or alone
// when no entry of the map holds it; any other path as NativePath gives it.
// Never raises, so that a message can always be written.
std::string ShownPath(std::string_view path);

}  // namespace sys
