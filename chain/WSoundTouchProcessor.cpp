/*
 * Changes speed and pitch by passing blocks through the SoundTouch library. PushData turns a block
 * into floats, notes its source positions in track_ and feeds the library; ReceiveLocked collects
 * what is ready as 16-bit samples in out_, and EmitLocked sends that on as one block with
 * positions taken from track_. The library, track_, out_ and owed_ describe the same held audio,
 * so a reset must empty them together. While engaged_ is false and the settings are all 100 %,
 * blocks bypass the library.
 */
#include "chain/WSoundTouchProcessor.h"

#include <SoundTouch.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "chain/ChainErrorTables.h"

namespace lyra {

namespace {

static_assert(std::is_same_v<soundtouch::SAMPLETYPE, float>, "the library is built for float samples");

constexpr uint32_t kReceiveChunk = 4096;  // frames per receive call

int16_t Saturate16(float v) {
  // A float of 1.0 becomes 32768, one more than fits, and is clipped to 32767.
  const long r = std::lrint(v * 32768.0f);
  return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

bool PercentValid(int p) {
  return p >= WSoundTouchProcessor::kMinPercent && p <= WSoundTouchProcessor::kMaxPercent;
}

}  // namespace

// Defined here, where SoundTouch is a complete type, as the unique_ptr needs in order to delete
// it.
WSoundTouchProcessor::WSoundTouchProcessor() = default;
WSoundTouchProcessor::~WSoundTouchProcessor() = default;

bool WSoundTouchProcessor::UnitySettings() const {
  return Rate() == kUnityPercent && Tempo() == kUnityPercent && Pitch() == kUnityPercent;
}

void WSoundTouchProcessor::ApplySettingsLocked() {
  // Lowered before the settings are read: a change that comes in later raises it again and is
  // taken over at the next block. The other order could lose it.
  settingsChanged_.store(0);
  if (!st_) return;
  st_->setRate(Rate() / 100.0);
  st_->setTempo(Tempo() / 100.0);
  st_->setPitch(Pitch() / 100.0);
  const double outPerIn = st_->getInputOutputSampleRatio();
  // At tempo 200 the ratio is 0.5, so each output frame stands for 2 source frames.
  inputPerOutput_ = outPerIn > 0 ? 1.0 / outPerIn : 1.0;
}

// Moves everything the library has ready into out_.
bool WSoundTouchProcessor::ReceiveLocked() {
  const uint32_t ch = channels;
  for (;;) {
    try {
      scratch_.resize(size_t{kReceiveChunk} * ch);
    } catch (...) {
      return false;
    }
    const uint32_t got = st_->receiveSamples(scratch_.data(), kReceiveChunk);
    if (got == 0) return true;
    try {
      const size_t at = out_.size();
      out_.resize(at + size_t{got} * ch);
      for (size_t i = 0; i < size_t{got} * ch; ++i) out_[at + i] = Saturate16(scratch_[i]);
    } catch (...) {
      return false;
    }
  }
}

// Hands out_ on as one block; `all` gives it every source position still held.
int WSoundTouchProcessor::EmitLocked(bool all) {
  const uint32_t frames = static_cast<uint32_t>(out_.size() / channels);
  if (frames == 0) {
    if (all) track_.Take(track_.Frames());
    return 1;
  }
  uint64_t take;
  if (all) {
    take = track_.Frames();
    owed_ = 0;
  } else {
    // With 1.5 source frames per output frame, 1001 frames owe 1501.5: 1501 are taken and 0.5
    // waits for the next block, so rounding errors do not add up.
    owed_ += frames * inputPerOutput_;
    take = static_cast<uint64_t>(owed_);
    if (take > track_.Frames()) take = track_.Frames();
    owed_ -= static_cast<double>(take);
  }
  const PositionTrack::Span span = track_.Take(take);
  SampleBlock b{out_.data(), frames, span.startPosition, span.endPosition, 2 * channels, span.reserved,
                span.streamIndex};
  const int r = RouteBlock(&b, chain_texts::kTempoStoreFailed);
  // The block points into out_, which is therefore emptied only after RouteBlock returns.
  out_.clear();
  return r;
}

int WSoundTouchProcessor::DrainLocked() {
  if (!engaged_) return 1;
  st_->flush();
  const bool ok = ReceiveLocked();
  const int r = ok ? EmitLocked(true) : 0;
  if (!ok) RecordError("%s", chain_texts::kTempoStoreFailed);
  // The state is reset after a failure too, so the next block starts afresh.
  st_->clear();
  track_.Clear();
  out_.clear();
  owed_ = 0;
  engaged_ = false;
  return r;
}

bool WSoundTouchProcessor::MakeLibraryLocked() {
  if (st_) return true;
  try {
    auto made = std::make_unique<soundtouch::SoundTouch>();
    made->setSampleRate(sampleRate);
    made->setChannels(channels);
    // Stored only once it is set up, so after an exception st_ stays null and the next block tries
    // again.
    st_ = std::move(made);
  } catch (...) {
    RecordError("%s", chain_texts::kTempoNoMemory);
    return false;
  }
  ApplySettingsLocked();
  return true;
}

int WSoundTouchProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  const bool usable = block && block->data && block->frames && sampleRate && sampleRate <= kMaxRate &&
                      bitsPerSample == 16 && block->frameBytes == 2 * channels;
  if (!usable || !enabled || (!engaged_ && UnitySettings())) {
    // Enable only sets the flag, so held audio is emitted here, ahead of the first block after
    // switching off.
    if (engaged_ && !enabled && !DrainLocked()) return 0;
    return RouteBlock(block, chain_texts::kTempoStoreFailed);
  }
  if (!MakeLibraryLocked()) return 0;
  if (settingsChanged_.load()) ApplySettingsLocked();
  const uint32_t ch = channels;
  const size_t n = size_t{block->frames} * ch;
  try {
    // There is room for a full receive chunk as well, so ReceiveLocked need not grow scratch_
    // after the library has taken the samples.
    scratch_.resize(n > size_t{kReceiveChunk} * ch ? n : size_t{kReceiveChunk} * ch);
  } catch (...) {
    RecordError("%s", chain_texts::kTempoStoreFailed);
    return 0;
  }
  const int16_t* s = static_cast<const int16_t*>(block->data);
  for (size_t i = 0; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, s + i, 2);
    scratch_[i] = v / 32768.0f;
  }
  // Positions go in before the samples: if this fails, the library has received nothing that
  // track_ does not know.
  if (!track_.Push(block->startPosition, block->endPosition, block->frames, block->reserved,
                   block->streamIndex)) {
    RecordError("%s", chain_texts::kTempoStoreFailed);
    return 0;
  }
  st_->putSamples(scratch_.data(), block->frames);
  engaged_ = true;
  if (!ReceiveLocked()) {
    RecordError("%s", chain_texts::kTempoStoreFailed);
    return 0;
  }
  return EmitLocked(false);
}

int WSoundTouchProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kTempoRate, chain_texts::kTempoChannels,
                                            chain_texts::kTempoBits};
  std::lock_guard guard(lock_);
  if (!ConfigureChecked(kMessages, 0, sampleRate, channels, bitsPerSample)) return 0;
  // The library is set up for the format when it is first needed: its buffers grow with
  // the rate, and a stage at 100 % needs none of them.
  st_.reset();
  track_.Clear();
  out_.clear();
  owed_ = 0;
  engaged_ = false;
  return ForwardConfigure(forward, sampleRate, channels, bitsPerSample);
}

int WSoundTouchProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WSoundTouchProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  if (st_) st_->clear();
  track_.Clear();
  out_.clear();
  owed_ = 0;
  engaged_ = false;
  return ForwardClear(forward);
}

int WSoundTouchProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  // The tail must go downstream before the next stage is flushed, or it would arrive after that
  // flush.
  if (!DrainLocked()) return 0;
  return ForwardFlush(forward);
}

int WSoundTouchProcessor::SetRate(int percent) {
  if (!PercentValid(percent)) return 0;
  rate_.store(percent, std::memory_order_relaxed);
  settingsChanged_.store(1);
  return 1;
}

int WSoundTouchProcessor::SetTempo(int percent) {
  if (!PercentValid(percent)) return 0;
  tempo_.store(percent, std::memory_order_relaxed);
  settingsChanged_.store(1);
  return 1;
}

int WSoundTouchProcessor::SetPitch(int percent) {
  if (!PercentValid(percent)) return 0;
  pitch_.store(percent, std::memory_order_relaxed);
  settingsChanged_.store(1);
  return 1;
}

}  // namespace lyra
