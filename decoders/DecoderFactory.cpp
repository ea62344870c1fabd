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

namespace lyra {

std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode) {
  switch (formatCode) {
    case kFormatMpeg: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WMp3Decoder());
    case kFormatOgg: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WOggDecoder());
    case kFormatWave: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WWaveDecoder());
    case kFormatPcm: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WPCMDecoder());
    case kFormatFlac: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WFLACDecoder(false));
    case kFormatOggFlac: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WFLACDecoder(true));
    case kFormatAc3: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WAC3Decoder());
    case kFormatAac: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WAACDecoder());
    case kFormatWaveIn: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WWaveIn());
    case kFormatOpus: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WOpusDecoder());
    default: return nullptr;
  }
}

}  // namespace lyra
