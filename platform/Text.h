#pragma once
// UTF-8 (the "ANSI code page" here) <-> UTF-16. Bytes that are not valid UTF-8 map to
// lone surrogates U+DC80..U+DCFF and back, so every byte string a file name can hold
// survives the round trip.
#include <string>

namespace lyra {

std::u16string Utf8ToUtf16(const std::string& bytes);
std::string Utf16ToUtf8(const std::u16string& text);

// C-string helpers for the engine's fixed-size text copies.
// Copies text as UTF-8 into dst (capacity bytes, terminator included) without cutting a
// character in two. Returns the bytes written, terminator excluded.
size_t Utf16ToUtf8Bounded(const char16_t* text, char* dst, size_t capacity);

}  // namespace lyra
