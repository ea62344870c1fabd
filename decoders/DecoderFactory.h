#pragma once
#include <memory>

#include "decoders/FormatCode.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

// A new decoder for a FormatCode from kFormatMpeg to kFormatWaveIn (the sound-card input,
// WWaveIn) and for kFormatOpus; null for any other code (auto-detection has none) or when it cannot be made.
std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode);

}  // namespace lyra
