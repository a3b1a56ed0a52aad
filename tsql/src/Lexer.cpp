#include "tsql/Lexer.h"

#include <cctype>
#include <cstdio>

namespace tsql {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

namespace {

bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IsIdentChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

}  // namespace

bool Tokenize(std::string_view s, bool quotedIdentifier, std::vector<Token>& out, LexError& error) {
  out.clear();
  out.reserve(s.size() / 4 + 4);
  size_t i = 0;
  int line = 1;
  size_t lineStart = 0;
  auto posAt = [&](size_t at) { return Pos{line, static_cast<int>(at - lineStart) + 1}; };
  // Advances over s[from, to) counting line breaks.
  auto advance = [&](size_t to) {
    for (; i < to; ++i)
      if (s[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
  };
  // A UTF-8 byte-order mark before the first token is no part of it.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") i = lineStart = 3;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      advance(i + 1);
      continue;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t e = s.find('\n', i);
      advance(e == std::string_view::npos ? s.size() : e);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // T-SQL block comments nest.
      Pos p = posAt(i);
      size_t j = i + 2;
      int depth = 1;
      while (j < s.size() && depth > 0) {
        if (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (s[j] == '*' && j + 1 < s.size() && s[j + 1] == '/') {
          --depth;
          j += 2;
        } else {
          ++j;
        }
      }
      if (depth > 0) {
        error = {"Missing end comment mark '*/'.", p};
        return false;
      }
      advance(j);
      continue;
    }
    Token t;
    t.pos = posAt(i);
    t.offset = i;
    size_t start = i;
    auto quoted = [&](size_t from, char close, Tok type) -> bool {
      // from: index after the opening quote
      std::string v;
      size_t j = from;
      while (true) {
        if (j >= s.size()) {
          if (type == Tok::QIdent)
            error = {"Unclosed quotation mark before the identifier.", t.pos};
          else
            error = {"Unclosed quotation mark after the character string.", t.pos};
          return false;
        }
        if (s[j] == close) {
          if (j + 1 < s.size() && s[j + 1] == close) {
            v += close;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        v += s[j++];
      }
      t.type = type;
      t.value = std::move(v);
      advance(j);
      return true;
    };
    if (c == '\'') {
      if (!quoted(i + 1, '\'', Tok::String)) return false;
    } else if ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'') {
      if (!quoted(i + 2, '\'', Tok::NString)) return false;
    } else if (c == '[') {
      if (!quoted(i + 1, ']', Tok::QIdent)) return false;
    } else if (c == '"') {
      if (!quoted(i + 1, '"', quotedIdentifier ? Tok::QIdent : Tok::String)) return false;
    } else if (c == '@') {
      size_t j = i + 1;
      Tok type = Tok::Var;
      if (j < s.size() && s[j] == '@') {
        type = Tok::SysVar;
        ++j;
      }
      size_t nameStart = j;
      while (j < s.size() && IsIdentChar(static_cast<unsigned char>(s[j]))) ++j;
      if (j == nameStart) {
        error = {"Incorrect syntax near '@'.", t.pos};
        return false;
      }
      t.type = type;
      t.value = std::string(s.substr(nameStart, j - nameStart));
      advance(j);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      bool isFloat = false;
      if (c == '0' && j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        error = {"Binary literals (0x...) are not supported by this engine.", t.pos};
        return false;
      }
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') {
        isFloat = true;
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          isFloat = true;
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      t.type = isFloat ? Tok::Float : Tok::Int;
      t.value = std::string(s.substr(i, j - i));
      advance(j);
    } else if (IsIdentStart(c)) {
      size_t j = i + 1;
      while (j < s.size() && IsIdentChar(static_cast<unsigned char>(s[j]))) ++j;
      t.type = Tok::Ident;
      t.value = std::string(s.substr(i, j - i));
      advance(j);
    } else {
      static const char* kTwo[] = {"<>", "!=", "<=", ">=", "!<", "!>", "::", "+=", "-=", "*=", "/="};
      std::string op;
      if (i + 1 < s.size()) {
        std::string_view two = s.substr(i, 2);
        for (const char* k : kTwo)
          if (two == k) op = two;
      }
      if (op.empty()) {
        if (std::string_view("(),.;=<>+-*/%&|^~").find(static_cast<char>(c)) == std::string_view::npos) {
          // A control character is shown escaped: it must not break the message's line.
          char shown[8];
          if (c < 0x20 || c == 0x7f) std::snprintf(shown, sizeof shown, "\\x%02x", c);
          else std::snprintf(shown, sizeof shown, "%c", c);
          error = {std::string("Incorrect syntax near '") + shown + "'.", t.pos};
          return false;
        }
        op = std::string(1, static_cast<char>(c));
      }
      t.type = Tok::Op;
      t.value = op;
      advance(i + op.size());
    }
    t.length = i - start;
    out.push_back(std::move(t));
  }
  Token end;
  end.type = Tok::End;
  end.pos = posAt(i);
  end.offset = s.size();
  out.push_back(std::move(end));
  return true;
}

}  // namespace tsql
