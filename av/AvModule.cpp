// The module's entry points: its interface version and the two factories.
#include <new>

#include "av/WAACEncoder.h"
#include "av/WLibraryDecoder.h"
#include "av/WMp4Decoder.h"
#include "decoders/DecoderFactory.h"
#include "encoders/WAudioEncoder.h"
#include "platform/AvModule.h"

// C linkage keeps the names unmangled for lookup by symbol, and default visibility exports them
// even in a build that hides symbols.
#define LYRA_AV_EXPORT extern "C" __attribute__((visibility("default")))

LYRA_AV_EXPORT int lyra_av_abi() { return lyra::kAvModuleAbi; }

LYRA_AV_EXPORT lyra::WAudioDecoder* lyra_av_create_decoder(int formatCode) {
  // With nothrow a failed allocation of the object gives null, the same answer as for a format
  // code not handled here.
  if (formatCode == lyra::kFormatMp4) return new (std::nothrow) lyra::WMp4Decoder();
  if (formatCode == lyra::kFormatGeneral) return new (std::nothrow) lyra::WLibraryDecoder();
  return nullptr;
}

LYRA_AV_EXPORT lyra::WAudioEncoder* lyra_av_create_encoder(int format) {
  if (format == lyra::kEncoderAac) return new (std::nothrow) lyra::WAACEncoder();
  return nullptr;
}
