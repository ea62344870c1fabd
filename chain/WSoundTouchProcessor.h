#pragma once
// Tempo/pitch stage of the chain. Its own processing is not built yet: enabled or not, it hands
// every block on unchanged; Enable only stores the flag.
//
// Threads: every operation takes the stage's private lock (also while disabled), since
// the flag may be read or changed from a thread other than the one driving the chain.
// The lock is held while the call goes on downstream; see WAudioProcessor.h. From a
// thread other than the chain's, call Enable with forward 0 only (forwarding writes the
// next stage's error sink, which the chain's thread writes too) and do not read ErrorText.
#include "chain/WAudioProcessor.h"
#include "platform/Sync.h"

namespace lyra {

class WSoundTouchProcessor final : public WAudioProcessor {
 public:
  WSoundTouchProcessor() = default;
  ~WSoundTouchProcessor() = default;

  // Hands the block, untouched, to next (stores a copy when there is no next stage).
  int PushData(SampleBlock* block) override;
  // Validates (rate nonzero, 1 or 2 channels, 8/16/24 bits), stores the format, forwards.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  // Stores the on/off flag, forwards.
  int Enable(int forward, int on) override;
  // Empties its queue and resets its processing state, forwards.
  int Clear(int forward) override;
  // Holds no processed audio, so emits nothing; forwards.
  int Flush(int forward) override;

  // The enabled flag (any thread; takes the lock, so it waits while a block passes).
  // EnabledFlag (WAudioProcessor.h) reads the same flag without waiting.
  int IsEnabled() const;

 private:
  mutable CriticalSection lock_;
};

}  // namespace lyra
