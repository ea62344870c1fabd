#pragma once
#include <memory>

#include "decoders/WAudioDecoder.h"

namespace lyra {

// The decoder class of a FormatCode (1 MPEG, 2 Ogg Vorbis, 3 WAVE, 4 raw PCM, 5 FLAC,
// 6 FLAC in Ogg, 7 AC-3, 8 AAC); null for any other code or when it cannot be made.
std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode);

}  // namespace lyra
