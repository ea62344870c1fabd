/*
 * Brings tag text of uncertain encoding to UTF-8. Bytes of unknown origin are tried as strict
 * UTF-8, then as GB2312-like Chinese, and last as Latin-1, which accepts every byte, so the
 * conversion always has a result. Text declared as UTF-8 is not guessed at: its bad bytes are
 * replaced one by one. UTF-16 units go through the same encoder as those replacements.
 */
#include <iconv.h>

#include <cerrno>
#include <string>

#include "tags/TagReader.h"
#include "tags/TextRepair.h"

namespace lyra {

namespace {

// The length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8SequenceAt(const uint8_t* s, size_t n, size_t i) {
  uint8_t c = s[i];
  // The lead byte's top bits give the length; a continuation byte or one from F8 up gives 0. E4 B8
  // AD has length 3 and decodes to 0x4E2D.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > n) return 0;
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // The smallest code point for each length, which rejects overlong forms: C0 80 decodes to 0,
  // below the 0x80 that two bytes need.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool ValidUtf8(const uint8_t* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const size_t len = Utf8SequenceAt(s, n, i);
    if (!len) return false;
    i += len;
  }
  return true;
}

// What GB2312 Chinese looks like: every byte above ASCII is one of a pair, a lead byte
// of an assigned row (0xA1..0xA9 symbols, 0xB0..0xF7 hanzi) and a trail 0xA1..0xFE.
// European Latin-1 text almost never has two such bytes in a row and never only such
// pairs, so it keeps its accents ("Bj\xF6rk" is no pair).
bool LooksLikeGb2312(const uint8_t* s, size_t n) {
  // Stays false for plain ASCII, so at least one pair is needed for a yes.
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < 0x80) continue;
    const bool lead = (s[i] >= 0xA1 && s[i] <= 0xA9) || (s[i] >= 0xB0 && s[i] <= 0xF7);
    if (i + 1 >= n || !lead || s[i + 1] < 0xA1 || s[i + 1] > 0xFE) return false;
    ++i;
    any = true;
  }
  return any;
}

void PutUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Whole-string conversion, false on any byte that does not decode.
bool Gb18030ToUtf8(const uint8_t* s, size_t n, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // No GB18030 character takes more than four bytes in UTF-8, so the output always has room.
  std::string result(n * 4 + 4, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
  size_t inLeft = n;
  char* o = result.data();
  size_t outLeft = result.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  bool ok = r != static_cast<size_t>(-1) && inLeft == 0;
  // A call without input flushes whatever the converter still holds; outLeft is final only after
  // it.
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
      // Latin-1 bytes equal their code points, so two bytes are enough: F6 becomes C3 B6.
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
  // The pattern test comes first because GB18030 also decodes many byte pairs that are not Chinese
  // text. D6 D0 passes both and becomes E4 B8 AD.
  if (LooksLikeGb2312(bytes, count) && Gb18030ToUtf8(bytes, count, &gb)) return gb;
  return Latin1ToUtf8(bytes, count);
}

std::string RepairUtf8(const char* bytes, size_t count) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
  if (ValidUtf8(s, count)) return std::string(bytes, count);
  std::string out;
  out.reserve(count + 8);
  for (size_t i = 0; i < count;) {
    const size_t len = Utf8SequenceAt(s, count, i);
    if (len) {
      out.append(bytes + i, len);
      i += len;
    } else {
      PutUtf8(kReplacement, &out);
      // Moves on by one byte only, so a valid character right after the bad byte is kept: 41 FF 42
      // becomes 41 EF BF BD 42. A cut E4 B8 gives two replacements.
      ++i;
    }
  }
  return out;
}

std::string Utf16UnitsToUtf8(const wchar_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Each element counts as one 16-bit unit, even where wchar_t is 32 bits wide.
    uint32_t u = static_cast<uint32_t>(units[i]) & 0xFFFF;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const uint32_t low = static_cast<uint32_t>(units[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        PutUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), &out);
        ++i;
        continue;
      }
    }
    // A surrogate without its partner has no UTF-8 form and is replaced; the unit after it is then
    // looked at on its own.
    PutUtf8(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u, &out);
  }
  return out;
}

}  // namespace lyra
