/*
 * Turns a format code into a new, unopened encoder that the caller owns; the codec and the file
 * are made later, in its Open.
 */
#include <new>

#include "encoders/WAacEncoder.h"
#include "encoders/WFlacEncoder.h"
#include "encoders/WMp3Encoder.h"
#include "encoders/WVorbisEncoder.h"
#include "encoders/WWaveEncoder.h"

namespace lyra {

// Null has two causes that the caller cannot tell apart: a code without a case, such as 7, and an
// object for which new (std::nothrow) got no memory.
std::unique_ptr<WAudioEncoder> CreateEncoder(int format) {
  switch (format) {
    case kEncoderMp3: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WMp3Encoder());
    case kEncoderVorbis: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WVorbisEncoder());
    case kEncoderWave: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WWaveEncoder(false));
    case kEncoderRaw: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WWaveEncoder(true));
    case kEncoderFlac: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WFlacEncoder(false));
    case kEncoderOggFlac: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WFlacEncoder(true));
    case kEncoderAac: return std::unique_ptr<WAudioEncoder>(new (std::nothrow) WAacEncoder());
    default: return nullptr;
  }
}

}  // namespace lyra
