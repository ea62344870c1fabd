/*
 * Turns 8-bit text of unknown encoding into UTF-8 by trying the strictest reading first. Bytes
 * that are already valid UTF-8 come back unchanged, next comes GB18030 for the string as a whole,
 * and Latin-1 is last because it maps every byte and cannot fail. The order matters: with Latin-1
 * earlier, the readings after it would never be reached.
 */
#include <iconv.h>

#include <cerrno>
#include <string>

#include "tags/TagReader.h"

namespace lyra {

namespace {

bool ValidUtf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Smallest code point each length may carry, so overlong forms fail: C0 80 gives 0, below
    // 0x80.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Whole-string conversion, false on any byte that does not decode.
bool Gb18030ToUtf8(const uint8_t* s, size_t n, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result(n * 4 + 4, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
  size_t inLeft = n;
  char* o = result.data();
  size_t outLeft = result.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  bool ok = r != static_cast<size_t>(-1) && inLeft == 0;
  // A null input flushes what the converter still holds, so this must run before outLeft is used
  // to trim the result.
  if (ok) ok = iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

std::string Latin1ToUtf8(const uint8_t* s, size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two bytes cover the upper half: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string LegacyTextToUtf8(const uint8_t* bytes, size_t count) {
  if (ValidUtf8(bytes, count)) return std::string(reinterpret_cast<const char*>(bytes), count);
  std::string gb;
  if (Gb18030ToUtf8(bytes, count, &gb)) return gb;
  return Latin1ToUtf8(bytes, count);
}

}  // namespace lyra
