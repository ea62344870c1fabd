#include "chain/WSoundTouchProcessor.h"

#include <mutex>

#include "chain/ChainErrorTables.h"

namespace lyra {

// The stage's processing is not built yet, so an enabled stage, too, hands every block on
// unchanged and holds no audio of its own to flush or reset.

int WSoundTouchProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  return RouteBlock(block, chain_texts::kTempoStoreFailed);
}

int WSoundTouchProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kTempoRate, chain_texts::kTempoChannels,
                                            chain_texts::kTempoBits};
  std::lock_guard guard(lock_);
  return ConfigureChecked(kMessages, forward, sampleRate, channels, bitsPerSample);
}

int WSoundTouchProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WSoundTouchProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  return ForwardClear(forward);
}

int WSoundTouchProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  return ForwardFlush(forward);
}

int WSoundTouchProcessor::IsEnabled() const {
  std::lock_guard guard(lock_);
  return enabled;
}

}  // namespace lyra
