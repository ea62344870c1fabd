#include <new>

#include "encoders/EncoderBase.h"
#include "encoders/WFLACEncoder.h"
#include "encoders/WMp3Encoder.h"
#include "encoders/WVorbisEncoder.h"
#include "encoders/WWaveEncoder.h"
#include "platform/AvModule.h"

namespace lyra {

namespace {

// AAC when the on-demand module is missing: it refuses to open with the AAC encoder's
// "cannot be set up" text, as a codec that cannot be made does, and creates no file.
class MissingAacEncoder final : public EncoderBase {
 public:
  MissingAacEncoder() : EncoderBase("AacEncoder") {}
  int Open(const std::string&, uint32_t) override {
    Fail(kEncErrCodecInit);
    return kEncoderCodecFailed;
  }
  bool Encode(const int16_t*, uint32_t) override { return false; }
  bool Finish() override { return CloseFile(); }
};

}  // namespace

std::unique_ptr<WAudioEncoder> CreateEncoder(int format) {
  switch (format) {
    case kEncoderMp3: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WMp3Encoder());
    case kEncoderVorbis: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WVorbisEncoder());
    case kEncoderWave: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WWaveEncoder(false));
    case kEncoderRaw: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WWaveEncoder(true));
    case kEncoderFlac: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WFLACEncoder(false));
    case kEncoderOggFlac: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WFLACEncoder(true));
    case kEncoderAac: {
      auto make = reinterpret_cast<ModuleEncoderFactory>(AvModuleSymbol(kModuleEncoderSymbol));
      if (!make) return std::unique_ptr<WAudioEncoder>(new (std::nothrow) MissingAacEncoder());
      return std::unique_ptr<WAudioEncoder>(make(format));
    }
    default: return nullptr;
  }
}

}  // namespace lyra
