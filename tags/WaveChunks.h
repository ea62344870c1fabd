#pragma once
// The WAVE "DISP" chunk, which TagLib does not read: a clipboard format word and the
// data; only the text form (format 1) is a title.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lyra {

// The DISP text as UTF-8 (legacy bytes decoded as the tag reader does), or empty.
// The first top-level chunk with the given id (for "LIST", of the given list type; the
// body then starts after the type), as bytes within data; false when there is none. A
// chunk cut by the end of the file gives what the file holds.
bool FindWaveChunk(const uint8_t* data, size_t size, const char* id, const char* listType,
                   const uint8_t** body, size_t* length);

std::string ReadWaveDisplayText(const uint8_t* data, size_t size);

}  // namespace lyra
