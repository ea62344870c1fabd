#pragma once
// AAC-LC at 128 kbit/s in ADTS framing, through libavcodec's own "aac" encoder (used
// for nothing else); the 7-byte ADTS headers are ours. ADTS has no field for the
// encoder's delay: a decoder returns its 1024 priming frames first and pads the end
// to a whole frame of 1024.
#include <vector>

#include "encoders/EncoderBase.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace lyra {

class WAACEncoder final : public EncoderBase {
 public:
  WAACEncoder() : EncoderBase("AacEncoder") {}
  ~WAACEncoder() override;
  int Open(const std::string& path, uint32_t sampleRate) override;
  bool Encode(const int16_t* frames, uint32_t frameCount) override;
  bool Finish() override;

 private:
  bool SendFrame(bool last);  // the pending frames as one codec frame (null: drain)
  bool ReceivePackets();
  bool WritePacket(const uint8_t* data, int size);

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int rateIndex_ = 0;
  uint32_t frameSize_ = 1024;
  std::vector<int16_t> pending_;  // interleaved frames not yet given to the codec
  uint32_t pendingFrames_ = 0;
  int64_t pts_ = 0;
};

}  // namespace lyra
