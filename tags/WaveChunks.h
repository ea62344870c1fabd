#pragma once
// The WAVE "DISP" chunk, which TagLib does not read: a clipboard format word and the
// data; only the text form (format 1) is a title.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lyra {

// The DISP text as UTF-8 (legacy bytes decoded as the tag reader does), or empty.
std::string ReadWaveDisplayText(const uint8_t* data, size_t size);

}  // namespace lyra
