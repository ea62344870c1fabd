/*
 * Maps a format code to a new decoder object, either built in here or obtained from the on-demand
 * module through a function looked up by name. Both ways end in a unique_ptr, so the caller owns
 * the result and must test it for null.
 */
#include "decoders/DecoderFactory.h"

#include <new>

#include "decoders/WAACDecoder.h"
#include "decoders/WAC3Decoder.h"
#include "decoders/WFLACDecoder.h"
#include "decoders/WMp3Decoder.h"
#include "decoders/WOggDecoder.h"
#include "decoders/WOpusDecoder.h"
#include "decoders/WPCMDecoder.h"
#include "decoders/WWaveDecoder.h"
#include "decoders/WWaveIn.h"
#include "platform/AvModule.h"

namespace lyra {

namespace {

// Null has two sources: the symbol was not found, or the module's function itself returned null.
std::unique_ptr<WAudioDecoder> FromModule(int formatCode) {
  auto make = reinterpret_cast<ModuleDecoderFactory>(AvModuleSymbol(kModuleDecoderSymbol));
  return std::unique_ptr<WAudioDecoder>(make ? make(formatCode) : nullptr);
}

}  // namespace

// Must name the same codes that CreateDecoder passes to FromModule.
bool ModuleFormat(int formatCode) { return formatCode == kFormatMp4 || formatCode == kFormatGeneral; }

// The nothrow new turns a failed allocation of the decoder object into a null result instead of
// std::bad_alloc.
std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode) {
  switch (formatCode) {
    case kFormatMpeg: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WMp3Decoder());
    case kFormatOgg: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WOggDecoder());
    case kFormatWave: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WWaveDecoder());
    case kFormatPcm: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WPCMDecoder());
    // One class serves both FLAC framings: false for native, true for Ogg.
    case kFormatFlac: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WFLACDecoder(false));
    case kFormatOggFlac: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WFLACDecoder(true));
    case kFormatAc3: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WAC3Decoder());
    case kFormatAac: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WAACDecoder());
    case kFormatWaveIn: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WWaveIn());
    case kFormatOpus: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WOpusDecoder());
    case kFormatMp4:
    case kFormatGeneral: return FromModule(formatCode);
    default: return nullptr;
  }
}

}  // namespace lyra
