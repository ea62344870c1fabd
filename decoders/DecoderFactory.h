#pragma once
#include <memory>

#include "decoders/FormatCode.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

// A new decoder for a FormatCode from kFormatMpeg to kFormatAac; null for any other code
// (auto-detection and sound-card input have none) or when it cannot be made.
std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode);

}  // namespace lyra
