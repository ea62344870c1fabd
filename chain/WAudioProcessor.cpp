/*
 * Shared plumbing for the stages of the chain: format validation, error texts, and the choice
 * between handing a block on and queueing it. Calls that go downstream pass through PrepareNext,
 * which sets the next stage's error sink first, so a failure further down is also readable here.
 * The base versions of the virtual operations only report failure; a stage overrides those it
 * supports.
 */
#include "chain/WAudioProcessor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chain/ChainErrorTables.h"

namespace lyra {

// Rules out padding: 8 + 24 = 32 bytes with 8-byte pointers, 4 + 24 = 28 with 4-byte ones.
static_assert(sizeof(SampleBlock) == sizeof(void*) + 6 * sizeof(uint32_t), "SampleBlock is seven words");

int WAudioProcessor::PushData(SampleBlock*) { return 0; }

int WAudioProcessor::Reserved(int32_t, int32_t, int32_t) { return 0; }

int WAudioProcessor::Configure(int, uint32_t, uint32_t, uint32_t) { return 0; }

int WAudioProcessor::Enable(int, int) {
  RecordOwnError(chain_texts::kBaseEnable);
  return 0;
}

int WAudioProcessor::Clear(int) {
  RecordOwnError(chain_texts::kBaseClear);
  return 0;
}

int WAudioProcessor::Flush(int) {
  RecordOwnError(chain_texts::kBaseFlush);
  return 0;
}

int WAudioProcessor::SetNextStage(WAudioProcessor* stage) {
  // The sink points into this stage or one before it, so a detached stage must not keep it. The
  // new stage gets its own at the next PrepareNext.
  if (next) next->errorSink = nullptr;
  next = stage;
  return 1;
}

void WAudioProcessor::RecordError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(errorText, kErrorTextSize, format, args);
  va_end(args);
  // A stage may be its own sink only by misuse; copying onto itself would overlap.
  if (errorSink && errorSink != errorText) std::memcpy(errorSink, errorText, kErrorTextSize);
}

void WAudioProcessor::RecordOwnError(const char* text) {
  std::snprintf(errorText, kErrorTextSize, "%s", text);
}

WAudioProcessor* WAudioProcessor::PrepareNext() {
  if (!next) return nullptr;
  // Refreshed on each call because this stage's own sink may have changed since the last one.
  next->errorSink = errorSink ? errorSink : errorText;
  return next;
}

int WAudioProcessor::ConfigureChecked(const FormatMessages& messages, int forward, uint32_t rate,
                                      uint32_t ch, uint32_t bits) {
  if (rate == 0) {
    RecordError(messages.rate, rate);
    return 0;
  }
  if (ch != 1 && ch != 2) {
    RecordError(messages.channels, ch);
    return 0;
  }
  if (bits != 8 && bits != 16 && bits != 24) {
    RecordError(messages.bits, bits);
    return 0;
  }
  // Stored only after all three checks, so a rejected format leaves the previous one intact. For
  // 16-bit stereo, frameBytes is 2 * (16 / 8) = 4.
  sampleRate = rate;
  channels = ch;
  bitsPerSample = bits;
  frameBytes = ch * (bits / 8);
  return ForwardConfigure(forward, rate, ch, bits);
}

int WAudioProcessor::RouteBlock(SampleBlock* block, const char* storeFailed) {
  if (WAudioProcessor* n = PrepareNext()) return n->PushData(block);
  if (queue.Store(block) == 0) {
    if (storeFailed) RecordError("%s", storeFailed);
    return 0;
  }
  return 1;
}

int WAudioProcessor::ForwardConfigure(int forward, uint32_t rate, uint32_t ch, uint32_t bits) {
  if (forward && next) return PrepareNext()->Configure(forward, rate, ch, bits);
  return 1;
}

int WAudioProcessor::ForwardEnable(int forward, int on) {
  if (forward && next) return PrepareNext()->Enable(forward, on);
  return 1;
}

int WAudioProcessor::ForwardClear(int forward) {
  if (forward && next) return PrepareNext()->Clear(forward);
  return 1;
}

int WAudioProcessor::ForwardFlush(int forward) {
  if (forward && next) return PrepareNext()->Flush(forward);
  return 1;
}

}  // namespace lyra
