#pragma once
// First stage of the chain: decoded blocks enter here. It checks nothing and keeps
// nothing; it only hands every call on to its next stage. No lock (see WAudioProcessor.h).
#include "chain/WAudioProcessor.h"

namespace lyra {

class WInputProcessor final : public WAudioProcessor {
 public:
  WInputProcessor() = default;
  ~WInputProcessor() = default;

  // Hands the block to next; 0 when there is none.
  int PushData(SampleBlock* block) override;
  // Hands the call to next; 1 when there is none.
  int Reserved(int32_t a, int32_t b, int32_t c) override;
  // No check, stores nothing; forwards.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  int Enable(int forward, int on) override;
  // Empties its own queue, forwards.
  int Clear(int forward) override;
  int Flush(int forward) override;
};

}  // namespace lyra
