#include "chain/WEchoProcessor.h"

#include <mutex>

#include "chain/ChainErrorTables.h"

namespace lyra {

// The stage's processing is not built yet, so an enabled stage, too, hands every block on
// unchanged and holds no audio of its own to flush or reset.

int WEchoProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  return RouteBlock(block, chain_texts::kEchoStoreFailed);
}

int WEchoProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kEchoRate, chain_texts::kEchoChannels,
                                            chain_texts::kEchoBits};
  std::lock_guard guard(lock_);
  return ConfigureChecked(kMessages, forward, sampleRate, channels, bitsPerSample);
}

int WEchoProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WEchoProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  return ForwardClear(forward);
}

int WEchoProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  return ForwardFlush(forward);
}

int WEchoProcessor::IsEnabled() const {
  std::lock_guard guard(lock_);
  return enabled;
}

}  // namespace lyra
