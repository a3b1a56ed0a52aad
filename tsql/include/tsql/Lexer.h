// Tokens of T-SQL text. The lexer keeps positions (line, column) so every
// error can say where it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsql {

struct Pos {
  int line = 1;
  int column = 1;
};

enum class Tok {
  End,
  Ident,    // plain identifier or keyword
  QIdent,   // [bracketed] or "quoted" identifier
  Var,      // @name
  SysVar,   // @@name
  String,   // '...' (value unescaped)
  NString,  // N'...'
  Int,      // 123
  Float,    // 1.5, 1e3
  Op        // punctuation and operators: ( ) , . ; = <> != < > <= >= + - * / % & | ^ ~ ::
};

struct Token {
  Tok type = Tok::End;
  std::string value;  // identifier / literal value (quotes removed, doubled quotes undone)
  Pos pos;
  size_t offset = 0;  // byte offset of the token in the text
  size_t length = 0;  // bytes of the token in the text
};

struct LexError {
  std::string message;
  Pos pos;
};

// A token as it stands in the text: its kind and its bytes, no value made.
struct Span {
  Tok type = Tok::End;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// Splits `text` into spans: the very tokens Tokenize makes (no End token),
// cheaply, for the engine's cache of parsed batches. False on any lexical
// error (Tokenize then says which) and for a text of 4 GB or more.
bool Scan(std::string_view text, bool quotedIdentifier, std::vector<Span>& out);
// The one token that starts exactly at `at`, as the scan of the whole text
// would cut it there; false when none starts there (a blank, a comment, the
// end) or it is not a token.
bool ScanOne(std::string_view text, size_t at, bool quotedIdentifier, Span& out);
// The value Tokenize gives the token of that span.
std::string SpanValue(std::string_view text, const Span& span);

// Splits `text` into tokens (comments and blanks dropped; an End token last).
// With quotedIdentifier false, "..." is a string literal instead of a name.
// Returns false with `error` set on an unterminated literal or comment or an
// unknown character.
bool Tokenize(std::string_view text, bool quotedIdentifier, std::vector<Token>& out, LexError& error);

// Case-insensitive ASCII comparison.
bool IEquals(std::string_view a, std::string_view b);
std::string ToLower(std::string_view s);

// A piece of a batch or a message as an error text shows it: at most `limit`
// bytes (cut at a character boundary, "..." added) and control characters
// escaped as \xNN, so that a huge name cannot make a huge message nor a line
// break in a [name] forge a second line.
std::string ShownText(std::string_view text, size_t limit);

}  // namespace tsql
