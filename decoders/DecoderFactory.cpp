#include "decoders/DecoderFactory.h"

#include <new>

#include "decoders/WWaveDecoder.h"
#include "decoders/WPCMDecoder.h"
#if __has_include("decoders/WMp3Decoder.h")
#include "decoders/WMp3Decoder.h"
#define LYRA_HAVE_MP3 1
#endif
#if __has_include("decoders/WOggDecoder.h")
#include "decoders/WOggDecoder.h"
#define LYRA_HAVE_OGG 1
#endif
#if __has_include("decoders/WFLACDecoder.h")
#include "decoders/WFLACDecoder.h"
#define LYRA_HAVE_FLAC 1
#endif
#if __has_include("decoders/WAC3Decoder.h")
#include "decoders/WAC3Decoder.h"
#define LYRA_HAVE_AC3 1
#endif
#if __has_include("decoders/WAACDecoder.h")
#include "decoders/WAACDecoder.h"
#define LYRA_HAVE_AAC 1
#endif

namespace lyra {

std::unique_ptr<WAudioDecoder> CreateDecoder(int formatCode) {
  switch (formatCode) {
#ifdef LYRA_HAVE_MP3
    case 1: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WMp3Decoder());
#endif
#ifdef LYRA_HAVE_OGG
    case 2: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WOggDecoder());
#endif
    case 3: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WWaveDecoder());
    case 4: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WPCMDecoder());
#ifdef LYRA_HAVE_FLAC
    case 5: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WFLACDecoder(false));
    case 6: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WFLACDecoder(true));
#endif
#ifdef LYRA_HAVE_AC3
    case 7: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WAC3Decoder());
#endif
#ifdef LYRA_HAVE_AAC
    case 8: return std::unique_ptr<WAudioDecoder>(new (std::nothrow) WAACDecoder());
#endif
    default: return nullptr;
  }
}

}  // namespace lyra
