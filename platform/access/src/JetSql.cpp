#include "access/JetSql.h"

#include <cctype>
#include <optional>
#include <strings.h>

#include "dbaccess/Value.h"

namespace accessfile {

namespace {

bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

bool Is(const JetToken& t, std::string_view word) {
  return t.kind == JetTokenKind::Word && t.text.size() == word.size() &&
         strncasecmp(t.text.data(), word.data(), word.size()) == 0;
}
bool IsSymbol(const JetToken& t, std::string_view s) {
  return t.kind == JetTokenKind::Symbol && t.text == s;
}

// Reads the digits of a date literal part; false when there are none.
bool ReadInt(std::string_view s, size_t& i, int& out, size_t maxDigits = 4) {
  size_t start = i;
  out = 0;
  while (i < s.size() && i - start < maxDigits && std::isdigit(static_cast<unsigned char>(s[i])))
    out = out * 10 + (s[i++] - '0');
  return i > start;
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// Jet's #...# literal: month/day/year as Jet reads it in SQL, or ISO year-month-day,
// optionally followed by a time (h:mm[:ss] [AM|PM]); a time alone falls on 1899-12-30.
std::optional<db::DateTime> ParseJetDate(std::string_view s) {
  db::DateTime d;
  d.year = 1899;
  d.month = 12;
  d.day = 30;
  size_t i = 0;
  SkipBlanks(s, i);
  size_t save = i;
  int a = 0, b = 0, c = 0;
  bool haveDate = false;
  if (ReadInt(s, i, a) && i < s.size() && (s[i] == '/' || s[i] == '-')) {
    bool yearFirst = i - save == 4;
    char sep = s[i++];
    if (!ReadInt(s, i, b, 2) || i >= s.size() || s[i] != sep) return std::nullopt;
    ++i;
    size_t yStart = i;
    if (!ReadInt(s, i, c)) return std::nullopt;
    if (yearFirst) {  // year-month-day
      d.year = a;
      d.month = b;
      d.day = c;
    } else if (sep == '-') {
      return std::nullopt;  // day and month order would be a guess
    } else {  // month/day/year, as Jet reads dates in SQL text
      d.month = a;
      d.day = b;
      d.year = c;
      if (i - yStart <= 2) d.year += c < 30 ? 2000 : 1900;
    }
    haveDate = true;
  } else {
    i = save;
  }
  SkipBlanks(s, i);
  if (i < s.size()) {
    int h = 0, m = 0, sec = 0;
    if (!ReadInt(s, i, h, 2) || i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!ReadInt(s, i, m, 2)) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!ReadInt(s, i, sec, 2)) return std::nullopt;
    }
    SkipBlanks(s, i);
    if (i + 2 <= s.size() && (strncasecmp(s.data() + i, "AM", 2) == 0 ||
                              strncasecmp(s.data() + i, "PM", 2) == 0)) {
      bool pm = std::toupper(static_cast<unsigned char>(s[i])) == 'P';
      if (h < 1 || h > 12) return std::nullopt;
      h = h % 12 + (pm ? 12 : 0);
      i += 2;
      SkipBlanks(s, i);
    }
    d.hour = h;
    d.minute = m;
    d.second = sec;
  } else if (!haveDate) {
    return std::nullopt;
  }
  if (i != s.size() || !d.IsValid()) return std::nullopt;
  return d;
}

// Jet function names with an SQLite function of the same meaning.
const char* RenamedFunction(const JetToken& t) {
  static const std::pair<const char*, const char*> kMap[] = {
      {"UCASE", "upper"}, {"LCASE", "lower"}, {"LEN", "length"},
      {"MID", "substr"},  {"NZ", "ifnull"},   {"IIF", "iif"},
  };
  for (auto& [jet, lite] : kMap)
    if (Is(t, jet)) return lite;
  return nullptr;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string QuoteText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

bool TokenizeJetSql(std::string_view s, std::vector<JetToken>& tokens, std::string& error) {
  tokens.clear();
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    if (std::isspace(c)) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      tokens.push_back({JetTokenKind::Space, std::string(s.substr(start, i - start))});
    } else if (c == '\'' || c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == static_cast<char>(c)) {
          if (i + 1 < s.size() && s[i + 1] == static_cast<char>(c)) {
            value += s[i];
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += s[i++];
      }
      if (!closed) {
        error = "unterminated text literal";
        return false;
      }
      tokens.push_back({JetTokenKind::String, std::move(value)});
    } else if (c == '[') {
      size_t end = s.find(']', i + 1);
      if (end == std::string_view::npos) {
        error = "unterminated [name]";
        return false;
      }
      tokens.push_back({JetTokenKind::Bracketed, std::string(s.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (c == '#') {
      size_t end = s.find('#', i + 1);
      if (end == std::string_view::npos) {
        error = "unterminated #date# literal";
        return false;
      }
      tokens.push_back({JetTokenKind::Date, std::string(s.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
          i = j;
          while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      tokens.push_back({JetTokenKind::Number, std::string(s.substr(start, i - start))});
    } else if (IsWordStart(c)) {
      while (i < s.size() && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
      tokens.push_back({JetTokenKind::Word, std::string(s.substr(start, i - start))});
    } else {
      std::string_view two = s.substr(i, 2);
      if (two == "<>" || two == "<=" || two == ">=" || two == "!=") {
        i += 2;
      } else {
        ++i;
      }
      tokens.push_back({JetTokenKind::Symbol, std::string(s.substr(start, i - start))});
    }
  }
  return true;
}

bool TranslateJetSql(std::string_view jetSql, std::string& out, std::string& error) {
  std::vector<JetToken> tokens;
  if (!TokenizeJetSql(jetSql, tokens, error)) return false;
  out.clear();
  out.reserve(jetSql.size() + 16);

  auto nextSolid = [&](size_t i) {
    ++i;
    while (i < tokens.size() && tokens[i].kind == JetTokenKind::Space) ++i;
    return i;
  };
  // One pending LIMIT per parenthesis depth: TOP applies to its own query level.
  std::vector<std::string> pendingLimit(1);
  auto flush = [&](size_t depth) {
    if (depth < pendingLimit.size() && !pendingLimit[depth].empty()) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " LIMIT " + pendingLimit[depth];
      pendingLimit[depth].clear();
    }
  };
  size_t depth = 0;

  for (size_t i = 0; i < tokens.size(); ++i) {
    const JetToken& t = tokens[i];
    switch (t.kind) {
      case JetTokenKind::Space: out += t.text; break;
      case JetTokenKind::Bracketed: out += QuoteIdentifier(t.text); break;
      case JetTokenKind::String: out += QuoteText(t.text); break;
      case JetTokenKind::Number: out += t.text; break;
      case JetTokenKind::Date: {
        auto d = ParseJetDate(t.text);
        if (!d) {
          error = "not a date: #" + t.text + "#";
          return false;
        }
        out += QuoteText(d->ToCanonical());
        break;
      }
      case JetTokenKind::Symbol:
        if (t.text == "(") {
          ++depth;
          if (pendingLimit.size() <= depth) pendingLimit.resize(depth + 1);
          out += t.text;
        } else if (t.text == ")") {
          flush(depth);
          if (depth > 0) --depth;
          out += t.text;
        } else if (t.text == ";") {
          flush(depth);
          out += t.text;
        } else if (t.text == "&") {
          out += "||";
        } else {
          out += t.text;
        }
        break;
      case JetTokenKind::Word: {
        if (Is(t, "SELECT")) {
          out += t.text;
          // SELECT [DISTINCT|DISTINCTROW|ALL] TOP n [PERCENT]
          size_t j = nextSolid(i);
          if (j < tokens.size() && (Is(tokens[j], "DISTINCT") || Is(tokens[j], "ALL"))) {
            for (size_t k = i + 1; k <= j; ++k) out += tokens[k].text;
            i = j;
            j = nextSolid(i);
          } else if (j < tokens.size() && Is(tokens[j], "DISTINCTROW")) {
            i = j;  // the row-level distinction of joins; plain rows here
            j = nextSolid(i);
          }
          if (j < tokens.size() && Is(tokens[j], "TOP")) {
            size_t n = nextSolid(j);
            if (n >= tokens.size() || tokens[n].kind != JetTokenKind::Number ||
                tokens[n].text.find_first_not_of("0123456789") != std::string::npos) {
              error = "TOP must be followed by a whole number";
              return false;
            }
            size_t p = nextSolid(n);
            if (p < tokens.size() && Is(tokens[p], "PERCENT")) {
              error = "TOP ... PERCENT is not supported";
              return false;
            }
            pendingLimit[depth] = tokens[n].text;
            i = n;  // the blank after n is copied by the loop
          }
        } else if (Is(t, "TRUE")) {
          out += "1";
        } else if (Is(t, "FALSE")) {
          out += "0";
        } else if (Is(t, "MOD")) {
          out += "%";
        } else if (Is(t, "DELETE")) {
          out += t.text;
          size_t j = nextSolid(i);
          if (j < tokens.size() && IsSymbol(tokens[j], "*")) i = j;
        } else if (const char* fn = RenamedFunction(t)) {
          size_t j = nextSolid(i);
          out += (j < tokens.size() && IsSymbol(tokens[j], "(")) ? fn : t.text;
        } else {
          out += t.text;
        }
        break;
      }
    }
  }
  flush(0);
  if (depth != 0) {
    error = "unbalanced parentheses";
    return false;
  }
  return true;
}

}  // namespace accessfile
