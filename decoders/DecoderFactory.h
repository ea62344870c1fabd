#pragma once
#include <memory>

#include "decoders/FormatCode.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

// A new decoder for a FormatCode from kFormatMpeg to kFormatWaveIn (the sound-card input,
// WWaveIn), for kFormatOpus and for the module's formats; null for any other code
// (auto-detection has none) or when it cannot be made. The module's formats load the
// on-demand module on first use: without it they have no decoder.
std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode);

// True for the formats the on-demand module decodes (whether or not it is there).
bool ModuleFormat(int formatCode);

// The module's decoder factory, exported under kModuleDecoderSymbol: a new decoder for one
// of its formats, owned by the caller (deleted through the virtual destructor); null else.
using ModuleDecoderFactory = WAudioDecoder* (*)(int formatCode);
inline constexpr char kModuleDecoderSymbol[] = "lyra_av_create_decoder";

}  // namespace lyra
