// TSQL_CI: the suite's default collation (SQL_Latin1_General_CP1_CI_AS) as far
// as its data needs it: case ignored for ASCII and Latin letters, accents
// kept distinct but sorted beside their base letter, trailing blanks ignored.
// Also LIKE, which compares characters the same way.
#include "Internal.h"

namespace tsql::runtime {
namespace detail {
namespace {

// Base letters of U+00C0..U+00FF; '.' = not a letter, '^' = a letter after Z.
constexpr char kLatin1Base[] =
    "AAAAAAACEEEEIIII"  // C0
    "DNOOOOO.OUUUUY^S"  // D0: D7 is ×, DE is Þ, DF is ß
    "AAAAAAACEEEEIIII"  // E0
    "DNOOOOO.OUUUUY^Y";  // F0: F7 is ÷, FE is þ

// Base letters of U+0100..U+017F (Latin Extended-A).
constexpr char kExtABase[] =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIIIIIJJKKKLLLLLLLLLL"
    "NNNNNNNNNOOOOOOOORRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
static_assert(sizeof kExtABase - 1 == 128);

// Weight bands: symbols < digits < letters < everything else.
constexpr uint32_t kSymbolBand = 0x100;
constexpr uint32_t kDigitBand = 0x200;
constexpr uint32_t kLetterBand = 0x300;
constexpr uint32_t kOtherBand = 0x10000;

struct AsciiTable {
  Weight w[128];
  constexpr AsciiTable() : w{} {
    for (uint32_t c = 0; c < 128; ++c) {
      if (c >= '0' && c <= '9')
        w[c] = {kDigitBand + (c - '0'), 0};
      else if (c >= 'A' && c <= 'Z')
        w[c] = {kLetterBand + (c - 'A'), 0};
      else if (c >= 'a' && c <= 'z')
        w[c] = {kLetterBand + (c - 'a'), 0};
      else
        w[c] = {c, 0};
    }
  }
};
constexpr AsciiTable kAscii;

inline Weight LetterWeight(char base, uint32_t cp) {
  const uint32_t letter = base == '^' ? 26 : static_cast<uint32_t>(base - 'A');
  return {kLetterBand + letter, ToUpper(cp)};
}

}  // namespace

uint32_t ToUpper(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (cp < 0x100) {
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
    if (cp == 0xFF) return 0x178;
    return cp;
  }
  if (cp <= 0x17F) {
    if (cp == 0x17F) return 'S';
    if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) ||
        (cp >= 0x14A && cp <= 0x177))
      return cp & ~1u;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
      return (cp & 1u) ? cp : cp - 1;
  }
  return cp;
}

uint32_t ToLower(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp < 0x100) return (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ? cp + 32 : cp;
  if (cp <= 0x17F) {
    if (cp == 0x178) return 0xFF;
    if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) ||
        (cp >= 0x14A && cp <= 0x177))
      return cp | 1u;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
      return (cp & 1u) ? cp + 1 : cp;
  }
  return cp;
}

Weight WeightOf(uint32_t cp) {
  if (cp < 0x80) return kAscii.w[cp];
  if (cp >= 0xC0 && cp <= 0xFF) {
    const char base = kLatin1Base[cp - 0xC0];
    if (base != '.') return LetterWeight(base, cp);
    return {kSymbolBand + cp, 0};
  }
  if (cp < 0xC0) return {kSymbolBand + cp, 0};
  if (cp <= 0x17F) return LetterWeight(kExtABase[cp - 0x100], cp);
  return {kOtherBand + cp, 0};
}

namespace {

int Compare(const unsigned char* a, size_t na, const unsigned char* b, size_t nb) {
  while (na > 0 && a[na - 1] == ' ') --na;
  while (nb > 0 && b[nb - 1] == ' ') --nb;
  const unsigned char* ea = a + na;
  const unsigned char* eb = b + nb;
  int accent = 0;  // the first accent difference decides only between equal letters
  while (a < ea && b < eb) {
    const unsigned char ca = *a, cb = *b;
    if (ca < 0x80 && cb < 0x80) {  // ASCII: no accents, one table look-up
      ++a;
      ++b;
      if (ca == cb) continue;
      const uint32_t pa = kAscii.w[ca].primary, pb = kAscii.w[cb].primary;
      if (pa != pb) return pa < pb ? -1 : 1;
      continue;
    }
    const Weight wa = WeightOf(NextChar(a, ea));
    const Weight wb = WeightOf(NextChar(b, eb));
    if (wa.primary != wb.primary) return wa.primary < wb.primary ? -1 : 1;
    if (accent == 0 && wa.secondary != wb.secondary) accent = wa.secondary < wb.secondary ? -1 : 1;
  }
  if (a < ea) return 1;
  if (b < eb) return -1;
  return accent;
}

int CollationCallback(void*, int na, const void* a, int nb, const void* b) {
  return Compare(static_cast<const unsigned char*>(a), static_cast<size_t>(na),
                 static_cast<const unsigned char*>(b), static_cast<size_t>(nb));
}

// ---- LIKE ------------------------------------------------------------------------

// Matches one pattern element other than '%' against `w`; on return `next` is
// the position after the element. A '[' without its ']' is a plain character.
bool MatchElement(const unsigned char* p, const unsigned char* end, uint32_t escape, Weight w,
                  const unsigned char*& next) {
  const unsigned char* q = p;
  uint32_t c = NextChar(q, end);
  if (escape != 0 && c == escape && q < end) {
    c = NextChar(q, end);
    next = q;
    return WeightOf(c) == w;
  }
  if (c == '_') {
    next = q;
    return true;
  }
  if (c == '[') {
    // Find the closing bracket; a ']' right after '[' or '[^' is a member.
    const unsigned char* r = q;
    bool negate = false;
    if (r < end && *r == '^') {
      negate = true;
      ++r;
    }
    const unsigned char* setStart = r;
    const unsigned char* close = nullptr;
    for (const unsigned char* s = r; s < end; ++s) {
      if (*s == ']' && s != setStart) {
        close = s;
        break;
      }
    }
    if (close) {
      bool member = false;
      const unsigned char* s = setStart;
      while (s < close) {
        uint32_t lo = NextChar(s, close);
        if (s + 1 < close && *s == '-') {
          const unsigned char* t = s + 1;
          uint32_t hi = NextChar(t, close);
          s = t;
          if (CompareWeight(WeightOf(lo), w) <= 0 && CompareWeight(w, WeightOf(hi)) <= 0)
            member = true;
        } else if (WeightOf(lo) == w) {
          member = true;
        }
      }
      next = close + 1;
      return member != negate;
    }
  }
  next = q;
  return WeightOf(c) == w;
}

bool IsPercent(const unsigned char* p, const unsigned char* end) { return p < end && *p == '%'; }

}  // namespace

bool Like(std::string_view s, std::string_view pattern, uint32_t escape) {
  const unsigned char* sp = Bytes(s);
  const unsigned char* se = sp + s.size();
  const unsigned char* pp = Bytes(pattern);
  const unsigned char* pe = pp + pattern.size();
  // Every element but '%' takes exactly one character, so remembering the last
  // '%' is enough: on a mismatch that '%' swallows one more character.
  const unsigned char* starP = nullptr;
  const unsigned char* starS = nullptr;
  while (sp < se) {
    if (IsPercent(pp, pe) && escape != '%') {
      while (IsPercent(pp, pe)) ++pp;
      if (pp == pe) return true;
      starP = pp;
      starS = sp;
      continue;
    }
    if (pp < pe) {
      const unsigned char* sNext = sp;
      const Weight w = WeightOf(NextChar(sNext, se));
      const unsigned char* pNext = nullptr;
      if (MatchElement(pp, pe, escape, w, pNext)) {
        pp = pNext;
        sp = sNext;
        continue;
      }
    }
    if (!starP) return false;
    pp = starP;
    NextChar(starS, se);
    sp = starS;
  }
  while (IsPercent(pp, pe)) ++pp;
  return pp == pe;
}

int RegisterCollation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, "TSQL_CI", SQLITE_UTF8, nullptr, CollationCallback,
                                     nullptr);
}

}  // namespace detail

int CompareText(std::string_view a, std::string_view b) {
  return detail::Compare(detail::Bytes(a), a.size(), detail::Bytes(b), b.size());
}

}  // namespace tsql::runtime
