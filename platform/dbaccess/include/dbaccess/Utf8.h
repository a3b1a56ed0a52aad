// UTF-8 encoding of one code point, shared by every reader that turns another
// encoding (UTF-16 pages, character references, engine functions) into text.
// Header-only: the engine's runtime uses the dbaccess headers without linking
// the library.
#pragma once

#include <cstdint>
#include <string>

namespace db {

// Appends `cp` to `out` as one to four bytes. The caller decides what a
// surrogate or a value past U+10FFFF becomes; it is written as is.
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace db
