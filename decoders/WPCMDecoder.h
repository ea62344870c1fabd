#pragma once
// Headerless integer PCM whose parameters come through Setup.
#include "decoders/PcmCursor.h"

namespace lyra {

class WPCMDecoder final : public PcmCursorDecoder {
 public:
  WPCMDecoder();
  ~WPCMDecoder() override;

  // p1 sample rate, p2 channels (1, 2), p3 bits (8, 16), p4 big-endian flag.
  int Setup(int p1, int p2, int p3, int p4) override;
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;

 private:
  uint32_t rate_ = 0, channels_ = 0, bits_ = 0;
  bool swap_ = false;
  bool setUp_ = false;
};

}  // namespace lyra
