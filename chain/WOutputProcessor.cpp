/*
 * Leaves nearly all the work to the base class, adding its own error texts and emptying the queue
 * in Clear.
 */
#include "chain/WOutputProcessor.h"

#include "chain/ChainErrorTables.h"

namespace lyra {

int WOutputProcessor::PushData(SampleBlock* block) { return RouteBlock(block, chain_texts::kOutputStoreFailed); }

int WOutputProcessor::Reserved(int32_t, int32_t, int32_t) { return 0; }

int WOutputProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels,
                                uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kOutputRate, chain_texts::kOutputChannels,
                                            chain_texts::kOutputBits};
  // Forward goes straight in here, unlike in the equalizer, because this stage has nothing to
  // rebuild between storing the format and passing the call on.
  return ConfigureChecked(kMessages, forward, sampleRate, channels, bitsPerSample);
}

int WOutputProcessor::Enable(int forward, int on) { return ForwardEnable(forward, on); }

int WOutputProcessor::Clear(int forward) {
  queue.Clear();
  return ForwardClear(forward);
}

int WOutputProcessor::Flush(int forward) { return ForwardFlush(forward); }

}  // namespace lyra
