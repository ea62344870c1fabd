#pragma once
// RIFF WAVE (PCM, 16-bit stereo) and raw PCM (the same samples without a header).
#include "encoders/EncoderBase.h"

namespace lyra {

class WWaveEncoder final : public EncoderBase {
 public:
  explicit WWaveEncoder(bool raw) : EncoderBase(raw ? "RawEncoder" : "WaveEncoder"), raw_(raw) {}
  int Open(const std::string& path, uint32_t sampleRate) override;
  bool Encode(const int16_t* frames, uint32_t frameCount) override;
  bool Finish() override;

 private:
  bool raw_;
  uint32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
};

}  // namespace lyra
