#pragma once
// Decoded frames of libavcodec (any sample format, planar or packed, any channel count)
// to the engine's 16-bit stereo: mono is copied to both sides, more than two channels are
// mixed down as FLAC's are (WAVE channel order, which is libavcodec's native order).
// Integer samples wider than 16 bits keep their top 16 bits and float samples are rounded,
// as ffmpeg's own 16-bit conversion does.
#include <cstdint>
#include <vector>

#include "decoders/OggDownmix.h"

struct AVFrame;

namespace lyra {

class FrameConvert {
 public:
  // False for a sample format it does not know.
  bool Configure(int sampleFormat, uint32_t channels);
  // `count` stereo frames from frame sample `first` on into out (room for them); false
  // when memory for a mixdown ran out.
  bool Convert(const AVFrame* frame, uint32_t first, uint32_t count, int16_t* out);
  // The whole frame as stereo floats (full scale 1.0) for the decimator: mono copied, of
  // more channels the front pair.
  bool ConvertFloat(const AVFrame* frame, std::vector<float>& out) const;

 private:
  float SampleFloat(const AVFrame* f, uint32_t c, uint32_t i) const;
  int16_t Sample16(const AVFrame* f, uint32_t c, uint32_t i) const;

  int format_ = -1;
  bool planar_ = false;
  uint32_t channels_ = 0;
  OggDownmix mix_;
  std::vector<float> planes_;
};

}  // namespace lyra
