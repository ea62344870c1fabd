/*
 * Passes calls straight down the chain: PushData and Reserved ask PrepareNext for the next stage
 * and choose their own result when there is none, while the other operations leave both steps to
 * the base class's Forward helpers.
 */
#include "chain/WInputProcessor.h"

namespace lyra {

int WInputProcessor::PushData(SampleBlock* block) {
  WAudioProcessor* n = PrepareNext();
  return n ? n->PushData(block) : 0;
}

int WInputProcessor::Reserved(int32_t a, int32_t b, int32_t c) {
  WAudioProcessor* n = PrepareNext();
  return n ? n->Reserved(a, b, c) : 1;
}

int WInputProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels,
                               uint32_t bitsPerSample) {
  return ForwardConfigure(forward, sampleRate, channels, bitsPerSample);
}

int WInputProcessor::Enable(int forward, int on) { return ForwardEnable(forward, on); }

int WInputProcessor::Clear(int forward) {
  queue.Clear();
  return ForwardClear(forward);
}

int WInputProcessor::Flush(int forward) { return ForwardFlush(forward); }

}  // namespace lyra
