#pragma once
// MPEG-1/2 layer III through libmp3lame: VBR at quality 2 (about 190 kbit/s for music),
// with LAME's information frame written back over its placeholder at the end, so that
// a decoder that reads it (ours does) trims the encoder delay and padding and plays the
// file at exactly the length that was encoded. A file that cannot seek gets no
// information frame at all (its placeholder would play as a silent frame).
#include <vector>

#include "encoders/EncoderBase.h"

struct lame_global_struct;

namespace lyra {

class WMp3Encoder final : public EncoderBase {
 public:
  WMp3Encoder() : EncoderBase("Mp3Encoder") {}
  ~WMp3Encoder() override;
  int Open(const std::string& path, uint32_t sampleRate) override;
  bool Encode(const int16_t* frames, uint32_t frameCount) override;
  bool Finish() override;

 private:
  lame_global_struct* lame_ = nullptr;
  std::vector<unsigned char> out_;
  bool tagged_ = false;
};

}  // namespace lyra
