#pragma once
// Text of tags made valid UTF-8: a damaged sequence becomes U+FFFD where it stands, so
// one bad byte never costs the whole field.
#include <cstddef>
#include <string>

namespace lyra {

// UTF-8 in, valid UTF-8 out (each invalid byte, surrogate or overlong form as U+FFFD).
std::string RepairUtf8(const char* bytes, size_t count);

// UTF-16 code units (as TagLib's strings hold them) to UTF-8; a lone surrogate becomes
// U+FFFD.
std::string Utf16UnitsToUtf8(const wchar_t* units, size_t count);

}  // namespace lyra
