// Jet SQL to SQLite, token by token. Text literals are never rewritten, so no part
// of a value can turn into SQL; only tokens outside literals change:
//   SELECT TOP n ...        -> SELECT ... LIMIT n (per query level)
//   [name]                  -> "name"
//   "text" (Jet text)       -> 'text'
//   a & b                   -> a || b
//   True / False            -> 1 / 0
//   #12/31/2024 10:30#      -> '2024-12-31 10:30:00.000'
//   UCase LCase Len Mid Nz IIf (as calls) -> upper lower length substr ifnull iif
//   x Mod y                 -> x % y
//   DELETE * FROM t         -> DELETE FROM t
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace accessfile {

enum class JetTokenKind {
  Space,      // blanks and line breaks
  Word,       // identifier or keyword
  Bracketed,  // [name]; text holds the name without brackets
  String,     // 'text' or "text"; text holds the value, quotes removed, doubles undone
  Number,
  Date,       // #...#; text holds what stood between the hashes
  Symbol      // operators and punctuation
};

struct JetToken {
  JetTokenKind kind;
  std::string text;
};

// False with `error` set on an unterminated literal or bracket.
bool TokenizeJetSql(std::string_view sql, std::vector<JetToken>& tokens, std::string& error);

// False with `error` set when the statement cannot be translated.
bool TranslateJetSql(std::string_view jetSql, std::string& sqliteSql, std::string& error);

// An identifier in SQLite's quoted form: "name", inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);
// A text literal in SQL's form: 'text', inner apostrophes doubled.
std::string QuoteText(std::string_view text);

}  // namespace accessfile
