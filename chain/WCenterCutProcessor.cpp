#include "chain/WCenterCutProcessor.h"

#include <mutex>

#include "chain/ChainErrorTables.h"

namespace lyra {

// The stage's processing is not built yet, so an enabled stage, too, hands every block on
// unchanged and holds no audio of its own to flush or reset.

int WCenterCutProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  return RouteBlock(block, chain_texts::kCenterCutStoreFailed);
}

int WCenterCutProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kCenterCutRate, chain_texts::kCenterCutChannels,
                                            chain_texts::kCenterCutBits};
  std::lock_guard guard(lock_);
  return ConfigureChecked(kMessages, forward, sampleRate, channels, bitsPerSample);
}

int WCenterCutProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WCenterCutProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  return ForwardClear(forward);
}

int WCenterCutProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  return ForwardFlush(forward);
}

int WCenterCutProcessor::IsEnabled() const {
  std::lock_guard guard(lock_);
  return enabled;
}

}  // namespace lyra
