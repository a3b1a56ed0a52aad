/*
 * Cuts T-SQL text into tokens and turns a token's raw text into its value. One template, Lex,
 * walks the text and hands each token's type, start and end to a callback. Scan and ScanOne keep
 * those as offsets only, while Tokenize also builds values and line and column positions.
 * Whitespace and comments are skipped without a callback. A callback that returns false ends the
 * walk early but successfully, so a false result from Lex itself means malformed text. SpanValue
 * works on a span with the same text it was cut from, since a span holds no characters of its own.
 */
#include "tsql/Lexer.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tsql {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Equal bytes skip the tolower calls. The unsigned char casts matter because tolower is
    // undefined for negative values, which bytes from 0x80 up would be where char is signed.
    if (x != y && std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Makes text fit for a one-line message. The limit counts input bytes before escaping, so the
// result can be longer: a newline becomes the four characters \x0a, and a cut adds three dots.
std::string ShownText(std::string_view text, size_t limit) {
  bool cut = false;
  if (text.size() > limit) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that the cut never splits a
    // character. With limit 2 and a two-byte character at offsets 1 and 2, n drops to 1 and the
    // whole character is left out.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text = text.substr(0, n);
    cut = true;
  }
  std::string out;
  out.reserve(text.size() + 3);
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (cut) out += "...";
  return out;
}

namespace {

// Character classes by table: the lexer runs over every batch the program
// sends, and a batch that only differs in its values from one already seen
// costs little more than this scan.
enum : uint8_t { kSpace = 1, kDigit = 2, kIdentStart = 4, kIdentChar = 8, kOp = 16 };

// Every byte from 0x80 up counts as an identifier character, so UTF-8 names pass through without
// being decoded. '$' and '@' may continue a name but not start one. '!' and ':' are in no class,
// so they are accepted only as the first half of a two-character operator.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\f' || c == '\v') k |= kSpace;
    if (c >= '0' && c <= '9') k |= kDigit | kIdentChar;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80)
      k |= kIdentStart | kIdentChar;
    if (c == '$' || c == '@') k |= kIdentChar;
    for (const char* p = "(),.;=<>+-*/%&|^~"; *p; ++p)
      if (c == *p) k |= kOp;
    t[static_cast<size_t>(c)] = k;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

// Takes unsigned char so that the value indexes the 256 entries directly; callers holding a plain
// char must cast it first.
inline bool Is(unsigned char c, uint8_t k) { return (kClass[c] & k) != 0; }

// The two-character operators, as the second character allowed after the first.
bool TwoCharOp(char a, char b) {
  switch (a) {
    case '<': return b == '>' || b == '=';
    case '!': return b == '=' || b == '<' || b == '>';
    case '>': return b == '=';
    case ':': return b == ':';
    case '+':
    case '-':
    case '*':
    case '/': return b == '=';
    default: return false;
  }
}

struct LexFailure {
  std::string message;
  size_t at = 0;  // where the failing token or comment starts
};

// The one definition of T-SQL's tokens, shared by Tokenize and the scans so
// all cut a text the same way. Calls emit(type, start, end) for each token;
// an emit that answers false ends the lexing there (successfully).
template <typename Emit>
bool Lex(std::string_view s, bool quotedIdentifier, Emit&& emit, LexFailure* failure) {
  const size_t n = s.size();
  auto fail = [&](size_t at, const char* message) {
    if (failure) *failure = LexFailure{message, at};
    return false;
  };
  size_t i = 0;
  // A UTF-8 byte-order mark before the first token is no part of it.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (Is(c, kSpace)) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      size_t e = s.find('\n', i);
      // Stops on the line break itself, which the next round skips as whitespace; a comment on the
      // last line runs to the end of the text.
      i = e == std::string_view::npos ? n : e;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      // T-SQL block comments nest.
      size_t j = i + 2;
      int depth = 1;
      while (j < n && depth > 0) {
        if (s[j] == '/' && j + 1 < n && s[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') {
          --depth;
          j += 2;
        } else {
          ++j;
        }
      }
      if (depth > 0) return fail(i, "Missing end comment mark '*/'.");
      i = j;
      continue;
    }
    const size_t start = i;
    // A quoted token from `from` (after the opening quote) to its closing
    // quote; a doubled closing quote stands for itself.
    // 1: token emitted, 0: lexing stops here, -1: failure.
    auto quoted = [&](size_t from, char close, Tok type) -> int {
      size_t j = from;
      for (;;) {
        const void* hit = j < n ? std::memchr(s.data() + j, close, n - j) : nullptr;
        if (!hit) {
          fail(start, type == Tok::QIdent ? "Unclosed quotation mark before the identifier."
                                          : "Unclosed quotation mark after the character string.");
          return -1;
        }
        j = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
        // Two closing quotes in a row are content, so the search goes on after both. For '''' the
        // first hit is at offset 1, the pair is skipped, and the hit at offset 3 closes a
        // four-byte token.
        if (j + 1 < n && s[j + 1] == close) {
          j += 2;
          continue;
        }
        i = j + 1;
        return emit(type, start, i) ? 1 : 0;
      }
    };
    int quotedResult = 1;
    if (c == '\'') {
      quotedResult = quoted(i + 1, '\'', Tok::String);
    } else if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
      quotedResult = quoted(i + 2, '\'', Tok::NString);
    } else if (c == '[') {
      quotedResult = quoted(i + 1, ']', Tok::QIdent);
    } else if (c == '"') {
      quotedResult = quoted(i + 1, '"', quotedIdentifier ? Tok::QIdent : Tok::String);
    } else if (c == '@') {
      size_t j = i + 1;
      Tok type = Tok::Var;
      if (j < n && s[j] == '@') {
        type = Tok::SysVar;
        ++j;
      }
      const size_t nameStart = j;
      while (j < n && Is(static_cast<unsigned char>(s[j]), kIdentChar)) ++j;
      // A name is required after the marks, so a lone @ or @@ fails here.
      if (j == nameStart) return fail(start, "Incorrect syntax near '@'.");
      i = j;
      // Returning true reports success: the callback asked to stop, and nothing was wrong with the
      // text.
      if (!emit(type, start, i)) return true;
    } else if (Is(c, kDigit) || (c == '.' && i + 1 < n && Is(static_cast<unsigned char>(s[i + 1]), kDigit))) {
      // A sign is never part of a number: -5 comes out as an operator and an Int. A leading point
      // needs a digit after it, otherwise it is an operator, as in a.b.
      size_t j = i;
      bool isFloat = false;
      if (c == '0' && j + 1 < n && (s[j + 1] == 'x' || s[j + 1] == 'X'))
        return fail(start, "Binary literals (0x...) are not supported by this engine.");
      while (j < n && Is(static_cast<unsigned char>(s[j]), kDigit)) ++j;
      if (j < n && s[j] == '.') {
        isFloat = true;
        ++j;
        while (j < n && Is(static_cast<unsigned char>(s[j]), kDigit)) ++j;
      }
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        // The exponent is taken only if a digit follows the optional sign. 1e+3 is one Float,
        // while 1e is the Int 1 followed by the identifier e.
        size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < n && Is(static_cast<unsigned char>(s[k]), kDigit)) {
          isFloat = true;
          j = k;
          while (j < n && Is(static_cast<unsigned char>(s[j]), kDigit)) ++j;
        }
      }
      i = j;
      if (!emit(isFloat ? Tok::Float : Tok::Int, start, i)) return true;
    } else if (Is(c, kIdentStart)) {
      size_t j = i + 1;
      while (j < n && Is(static_cast<unsigned char>(s[j]), kIdentChar)) ++j;
      i = j;
      if (!emit(Tok::Ident, start, i)) return true;
    } else if (i + 1 < n && TwoCharOp(static_cast<char>(c), s[i + 1])) {
      i += 2;
      if (!emit(Tok::Op, start, i)) return true;
    } else if (Is(c, kOp)) {
      i += 1;
      if (!emit(Tok::Op, start, i)) return true;
    } else {
      // A control character is shown escaped: it must not break the message's line.
      char shown[8];
      // Bytes from 0x80 up were already taken as identifiers, so what reaches here is a single
      // ASCII character and %c cannot print half of a UTF-8 sequence.
      if (c < 0x20 || c == 0x7f) std::snprintf(shown, sizeof shown, "\\x%02x", c);
      else std::snprintf(shown, sizeof shown, "%c", c);
      if (failure) *failure = LexFailure{std::string("Incorrect syntax near '") + shown + "'.", start};
      return false;
    }
    if (quotedResult < 0) return false;
    if (quotedResult == 0) return true;
  }
  return true;
}

// The text between a quoted token's quotes, doubled closing quotes undone.
std::string Unquote(std::string_view inner, char close) {
  std::string v;
  v.reserve(inner.size());
  for (size_t j = 0;;) {
    const size_t q = inner.find(close, j);
    if (q == std::string_view::npos) return v.append(inner.substr(j));
    v.append(inner.substr(j, q + 1 - j));  // the quote once; its double skipped
    j = q + 2;
    // A lone quote at the very end would put j one past the size, where substr throws.
    if (j > inner.size()) return v;
  }
}

}  // namespace

std::string SpanValue(std::string_view text, const Span& t) {
  std::string_view raw = text.substr(t.offset, t.length);
  switch (t.type) {
    // A String may have been opened by either ' or ", so its first byte tells which doubled quote
    // to undo.
    case Tok::String: return Unquote(raw.substr(1, raw.size() - 2), raw[0]);
    case Tok::NString: return Unquote(raw.substr(2, raw.size() - 3), '\'');
    case Tok::QIdent: return Unquote(raw.substr(1, raw.size() - 2), raw[0] == '[' ? ']' : '"');
    case Tok::Var: return std::string(raw.substr(1));
    case Tok::SysVar: return std::string(raw.substr(2));
    default: return std::string(raw);
  }
}

bool Scan(std::string_view text, bool quotedIdentifier, std::vector<Span>& out) {
  out.clear();
  // Spans store offsets and lengths in 32 bits, so longer text is refused before the casts below
  // could truncate them.
  if (text.size() >= UINT32_MAX) return false;
  return Lex(
      text, quotedIdentifier,
      [&](Tok type, size_t start, size_t end) {
        out.push_back(Span{type, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
        return true;
      },
      nullptr);
}

// Reads the single token that starts exactly at `at`. If whitespace or a comment comes first, the
// result is false, although `out` may already hold the later token.
bool ScanOne(std::string_view text, size_t at, bool quotedIdentifier, Span& out) {
  if (at >= text.size() || text.size() >= UINT32_MAX) return false;
  bool found = false;
  Lex(
      text.substr(at), quotedIdentifier,
      [&](Tok type, size_t start, size_t end) {
        found = start == 0;
        // Lex saw only the tail of the text, so `at` is added back to make the offset relative to
        // the whole.
        out = Span{type, static_cast<uint32_t>(at + start), static_cast<uint32_t>(end - start)};
        return false;
      },
      nullptr);
  return found;
}

bool Tokenize(std::string_view s, bool quotedIdentifier, std::vector<Token>& out, LexError& error) {
  out.clear();
  out.reserve(s.size() / 4 + 4);
  // Positions follow the tokens, which come in order: count line breaks up
  // to each start.
  int line = 1;
  // A byte-order mark takes no column.
  size_t lineStart = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0, counted = lineStart;
  auto posAt = [&](size_t at) {
    for (; counted < at; ++counted)
      if (s[counted] == '\n') {
        ++line;
        lineStart = counted + 1;
      }
    return Pos{line, static_cast<int>(at - lineStart) + 1};
  };
  LexFailure failure;
  const bool ok = Lex(
      s, quotedIdentifier,
      [&](Tok type, size_t start, size_t end) {
        Token t;
        t.type = type;
        t.pos = posAt(start);
        t.offset = start;
        t.length = end - start;
        t.value = SpanValue(s, Span{type, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
        out.push_back(std::move(t));
        return true;
      },
      &failure);
  if (!ok) {
    // The failing token starts after every token already emitted, so posAt still moves forward.
    // `out` keeps those tokens but gets no End token.
    error = LexError{failure.message, posAt(failure.at)};
    return false;
  }
  Token end;
  end.type = Tok::End;
  end.pos = posAt(s.size());
  end.offset = s.size();
  out.push_back(std::move(end));
  return true;
}

}  // namespace tsql
