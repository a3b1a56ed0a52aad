/*
 * Scans an XML text once from left to right and collects the names and attributes of the elements
 * directly under the document element. Deeper elements are checked for nesting but not kept, and
 * text, comments and CDATA are skipped. One loop looks at the character under a shared cursor,
 * picks the kind of markup, and calls small helpers that move that cursor forward. The first
 * mistake stops the scan with a message, and the public function then hands back an empty list, so
 * a caller never sees a partial result.
 */
#include "steps/XmlElements.h"

#include <cstdint>

#include "dbaccess/Utf8.h"

namespace steps {

namespace {

// The cursor is not rewound, so a Reader serves for one Read. It holds only a view, and the
// caller's text must stay alive meanwhile.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool Read(std::vector<XmlElement>& children, std::string& error) {
    // Without this skip the mark would count as text before the document element and be refused
    // below.
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;  // UTF-8 byte-order mark
    // The depth is the number of open elements and moves in step with the stack of their names.
    int depth = 0;
    bool rootSeen = false, rootClosed = false;
    std::vector<std::string> open;
    while (p_ < t_.size()) {
      if (t_[p_] != '<') {
        size_t next = t_.find('<', p_);
        // Inside the document element this run of text is dropped unread, so a bad reference in it
        // raises no error.
        std::string_view text = t_.substr(p_, next == std::string_view::npos ? std::string_view::npos : next - p_);
        if (depth == 0 && text.find_first_not_of(" \t\r\n") != std::string_view::npos)
          return Fail(error, "text outside the document element");
        if (next == std::string_view::npos) break;
        p_ = next;
        continue;
      }
      if (Starts("<?")) {
        if (!SkipPast("?>")) return Fail(error, "unterminated processing instruction");
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail(error, "unterminated comment");
      } else if (Starts("<![CDATA[")) {
        if (depth == 0) return Fail(error, "CDATA outside the document element");
        if (!SkipPast("]]>")) return Fail(error, "unterminated CDATA section");
      } else if (Starts("<!DOCTYPE")) {
        if (depth > 0 || rootSeen) return Fail(error, "misplaced DOCTYPE");
        if (!SkipDoctype()) return Fail(error, "unterminated DOCTYPE");
      } else if (Starts("</")) {
        p_ += 2;
        std::string name = Name();
        SkipBlanks();
        if (p_ >= t_.size() || t_[p_] != '>') return Fail(error, "bad end tag");
        ++p_;
        // The stack is tested for emptiness first, because back() on an empty vector is undefined.
        // Names on it are not empty, so "</>" fails here too.
        if (open.empty() || open.back() != name) return Fail(error, "end tag </" + name + "> does not match");
        open.pop_back();
        if (--depth == 0) rootClosed = true;
      } else {
        ++p_;
        XmlElement e;
        e.name = Name();
        if (e.name.empty()) return Fail(error, "bad start tag");
        if (depth == 0 && rootSeen) return Fail(error, "a second document element");
        bool empty = false;
        for (;;) {
          // Blanks are needed before an attribute but not before ">" or "/>", so the answer is
          // kept until the tag's end has been ruled out: a="1"b="2" is refused.
          bool blank = SkipBlanks();
          if (p_ >= t_.size()) return Fail(error, "unterminated start tag");
          if (t_[p_] == '>') {
            ++p_;
            break;
          }
          if (Starts("/>")) {
            p_ += 2;
            empty = true;
            break;
          }
          if (!blank) return Fail(error, "attributes must be separated by blanks");
          std::string name = Name();
          if (name.empty()) return Fail(error, "bad attribute in <" + e.name + ">");
          SkipBlanks();
          if (p_ >= t_.size() || t_[p_] != '=') return Fail(error, "attribute " + name + " has no value");
          ++p_;
          SkipBlanks();
          if (p_ >= t_.size() || (t_[p_] != '"' && t_[p_] != '\'')) return Fail(error, "unquoted attribute " + name);
          char quote = t_[p_++];
          // Only the opening kind of quote ends the value, so the other kind may stand inside it.
          size_t end = t_.find(quote, p_);
          if (end == std::string_view::npos) return Fail(error, "unterminated attribute " + name);
          std::string value;
          if (!Unescape(t_.substr(p_, end - p_), value)) return Fail(error, "bad reference in attribute " + name);
          p_ = end + 1;
          for (const auto& a : e.attributes)
            if (a.first == name) return Fail(error, "attribute " + name + " given twice");
          e.attributes.emplace_back(std::move(name), std::move(value));
        }
        if (depth == 0) rootSeen = true;
        // Must run before the depth is raised. In <r><a><b/></a></r>, r is met at depth 0, a at 1
        // and b at 2, so only a is stored.
        if (depth == 1) children.push_back(e);
        if (!empty) {
          open.push_back(e.name);
          ++depth;
        } else if (depth == 0) {
          rootClosed = true;
        }
      }
    }
    if (!rootSeen) return Fail(error, "no document element");
    if (!rootClosed || depth != 0) return Fail(error, "the document element is not closed");
    return true;
  }

 private:
  static bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
  }
  bool Starts(std::string_view s) const { return t_.substr(p_, s.size()) == s; }
  bool SkipPast(std::string_view s) {
    size_t end = t_.find(s, p_);
    if (end == std::string_view::npos) return false;
    p_ = end + s.size();
    return true;
  }
  // The internal subset may hold '>' inside brackets; nothing in it is used.
  bool SkipDoctype() {
    // In <!DOCTYPE r [<!ELEMENT r ANY>]> the first '>' is met with one bracket open and passed
    // over; the last one ends the declaration.
    int brackets = 0;
    for (; p_ < t_.size(); ++p_) {
      char c = t_[p_];
      if (c == '[') ++brackets;
      if (c == ']') --brackets;
      if (c == '>' && brackets <= 0) {
        ++p_;
        return true;
      }
    }
    return false;
  }
  bool SkipBlanks() {
    size_t start = p_;
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\r' || t_[p_] == '\n')) ++p_;
    return p_ > start;
  }
  std::string Name() {
    size_t start = p_;
    while (p_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '=' || c == '<' ||
          c == '"' || c == '\'')
        break;
      ++p_;
    }
    return std::string(t_.substr(start, p_ - start));
  }
  // Appends to the output as it goes, so on false the output may hold the start of the value.
  static bool Unescape(std::string_view in, std::string& out) {
    for (size_t i = 0; i < in.size(); ++i) {
      char c = in[i];
      if (c == '<') return false;
      if (c != '&') {
        out += c;
        continue;
      }
      size_t semi = in.find(';', i);
      if (semi == std::string_view::npos) return false;
      std::string_view ref = in.substr(i + 1, semi - i - 1);
      if (ref == "lt") out += '<';
      else if (ref == "gt") out += '>';
      else if (ref == "amp") out += '&';
      else if (ref == "quot") out += '"';
      else if (ref == "apos") out += '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits: the largest, FFFFFFFF in hex, just
        // fits. For "&#x41;" the loop below gives 4 * 16 + 1 = 65, the letter A.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t cp = 0;
        for (char d : digits) {
          int v;
          if (d >= '0' && d <= '9') v = d - '0';
          else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
          else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
          else return false;
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        // Zero, surrogate halves and numbers past the end of Unicode are not characters that XML
        // can refer to.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        db::AppendUtf8(out, cp);
      } else {
        return false;  // entities of a DTD are not resolved
      }
      // The loop's own increment then steps past the semicolon.
      i = semi;
    }
    return true;
  }

  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

bool ReadChildElements(std::string_view text, std::vector<XmlElement>& children, std::string& error) {
  children.clear();
  Reader r(text);
  if (!r.Read(children, error)) {
    children.clear();
    return false;
  }
  return true;
}

}  // namespace steps
