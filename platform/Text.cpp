/*
 * Converts both ways by going through code points. Decoding tests the bytes at each position with
 * ValidSequence and turns a refused byte into a lone surrogate; encoding runs ForEachCodePoint,
 * which tags escaped bytes and other lone surrogates with values above the Unicode range, and
 * AppendCodePoint, which reads those tags to choose the bytes.
 */
#include "platform/Text.h"

#include <cstdint>

namespace lyra {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t ValidSequence(const std::string& s, size_t i, char32_t& cp) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  unsigned char c = b[i];
  if (c < 0x80) { cp = c; return 1; }
  size_t len;
  char32_t min;
  // min is the smallest value that needs this length. C0 80 decodes to 0, below 0x80, so it is
  // refused and comes out as U+DCC0 U+DC80.
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b[i + k] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are escaped byte by byte, so
  // that decoding them back gives the original bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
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

// Code points of a UTF-16 string; escaped bytes come back as 0x110000 + byte.
template <typename F>
void ForEachCodePoint(const char16_t* t, size_t n, F&& f) {
  for (size_t i = 0; i < n; ++i) {
    char16_t u = t[i];
    // Pairs are tested first, because U+DC80 after a high half belongs to a character and is no
    // escaped byte.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      f(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (t[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      f(0x110000 + (u - 0xDC00));  // an escaped raw byte
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Other lone surrogates cannot come from a byte string; encode them as is so
      // nothing is dropped.
      f(static_cast<char32_t>(u) | 0x200000);
    } else {
      f(u);
    }
  }
}

void AppendCodePoint(std::string& out, char32_t v) {
  if (v >= 0x200000) {
    char32_t u = v & 0xFFFF;
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (v >= 0x110000) {
    out += static_cast<char>(v - 0x110000);
  } else {
    AppendUtf8(out, v);
  }
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t len = ValidSequence(s, i, cp);
    if (len == 0) {
      // Only bytes from 0x80 up get here, so 0xFF becomes U+DCFF. Moving on by one byte lets the
      // next one start a valid sequence.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  // Three bytes per unit is the worst case; a pair takes four for two units.
  out.reserve(text.size() * 3);
  ForEachCodePoint(text.data(), text.size(), [&](char32_t v) { AppendCodePoint(out, v); });
  return out;
}

// Null text gives an empty string; with capacity 0 not even the terminator is written.
size_t Utf16ToUtf8Bounded(const char16_t* text, char* dst, size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = 0;
  while (text && text[n]) ++n;
  size_t used = 0;
  bool full = false;
  std::string piece;
  ForEachCodePoint(text, n, [&](char32_t v) {
    if (full) return;
    piece.clear();
    AppendCodePoint(piece, v);
    // The extra 1 keeps room for the terminator. With capacity 4, one 3-byte character fits and a
    // 4-byte one does not; full then stops shorter characters from being added after the gap.
    if (used + piece.size() + 1 > capacity) { full = true; return; }
    for (char c : piece) dst[used++] = c;
  });
  dst[used] = '\0';
  return used;
}

}  // namespace lyra
