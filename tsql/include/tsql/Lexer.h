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

// Splits `text` into tokens (comments and blanks dropped; an End token last).
// With quotedIdentifier false, "..." is a string literal instead of a name.
// Returns false with `error` set on an unterminated literal or comment or an
// unknown character.
bool Tokenize(std::string_view text, bool quotedIdentifier, std::vector<Token>& out, LexError& error);

// Case-insensitive ASCII comparison.
bool IEquals(std::string_view a, std::string_view b);
std::string ToLower(std::string_view s);

}  // namespace tsql
