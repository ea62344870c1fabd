/*
 * Mixes decaying echoes into 16-bit blocks in place, using one ring buffer per tap, before each
 * block moves downstream. MakeLines turns tap settings into silent rings for a given rate and
 * channel count; Configure, Enable and SetTaps install such sets, and PushData runs ProcessLocked
 * over the current one. The settings in taps_ outlive the rings, so switching off and on again
 * brings back the same echo with an empty tail. Rings and settings change only under lock_, which
 * SetTaps releases while it first allocates, so it must compare the format again before
 * installing.
 */
#include "chain/WEchoProcessor.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "chain/ChainErrorTables.h"

namespace lyra {

namespace {

constexpr float kTiny = 1e-15f;

// Clamps after rounding: a sum of 40000 becomes 32767, where the narrowing cast alone would wrap
// it to a negative sample.
int16_t Saturate16(float v) {
  const long r = std::lrint(v);
  return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

// The feedback bound keeps each loop's gain below one, so tails die away. The lower bound on the
// delay also keeps the unsigned casts in MakeLines from turning a negative value into a huge one.
bool TapValid(const WEchoProcessor::Tap& t) {
  auto pct = [](int32_t v, int max) { return v >= 0 && v <= max; };
  return t.delayMilliseconds >= 1 && t.delayMilliseconds <= WEchoProcessor::kMaxDelayMs &&
         pct(t.leftLevel, WEchoProcessor::kMaxLevelPercent) &&
         pct(t.rightLevel, WEchoProcessor::kMaxLevelPercent) &&
         pct(t.leftFeedback, WEchoProcessor::kMaxFeedbackPercent) &&
         pct(t.rightFeedback, WEchoProcessor::kMaxFeedbackPercent);
}

}  // namespace

// One delay line per tap, interleaved by channel, with its read/write index.
struct WEchoProcessor::Lines {
  // The cell at index holds what was written delay frames earlier; it is read and then overwritten
  // in the same step, so one index serves both.
  struct Line {
    std::vector<float> samples;  // delay x channels
    uint32_t delay = 0;
    uint32_t index = 0;
    // Indexed by channel, as fractions of one; a mono stream uses entry 0 only, the left settings.
    float level[2] = {0, 0};
    float feedback[2] = {0, 0};
  };
  Line line[kMaxTaps];
  int count = 0;
  uint32_t channels = 0;
};

WEchoProcessor::WEchoProcessor() {
  taps_[0] = kDefaultTap;
  tapCount_ = 1;
}

WEchoProcessor::~WEchoProcessor() = default;

// Expects taps that passed TapsValid. Null means too large or out of memory, and callers treat
// both alike; a count of 0 gives a valid empty set, not null.
std::unique_ptr<WEchoProcessor::Lines> WEchoProcessor::MakeLines(const Tap* taps, int count,
                                                                 uint32_t rate, uint32_t ch) {
  uint64_t floats = 0;
  // Totals the size before allocating anything, in 64 bits so that delay times rate cannot
  // overflow. For 250 ms at 44100 Hz stereo: (11025000 + 500) / 1000 = 11025 frames, 22050 floats,
  // 88200 bytes.
  for (int i = 0; i < count; ++i)
    floats += (uint64_t{static_cast<uint32_t>(taps[i].delayMilliseconds)} * rate + 500) / 1000 * ch;
  if (floats * sizeof(float) > kMaxLineBytes) return nullptr;  // an absurd rate from a crafted header
  std::unique_ptr<Lines> l(new (std::nothrow) Lines);
  if (!l) return nullptr;
  l->count = count;
  l->channels = ch;
  try {
    for (int i = 0; i < count; ++i) {
      Lines::Line& line = l->line[i];
      uint64_t d = (uint64_t{static_cast<uint32_t>(taps[i].delayMilliseconds)} * rate + 500) / 1000;
      // At rates under 500 Hz a 1 ms delay rounds to 0 frames, but the ring needs at least one
      // cell to index.
      if (d == 0) d = 1;
      line.delay = static_cast<uint32_t>(d);
      line.samples.assign(static_cast<size_t>(d) * ch, 0.0f);
      line.level[0] = static_cast<float>(taps[i].leftLevel / 100.0);
      line.level[1] = static_cast<float>(taps[i].rightLevel / 100.0);
      line.feedback[0] = static_cast<float>(taps[i].leftFeedback / 100.0);
      line.feedback[1] = static_cast<float>(taps[i].rightFeedback / 100.0);
    }
  } catch (...) {
    // A failed assign throws; it is turned into null here, and l frees the lines already built.
    return nullptr;
  }
  return l;
}

int WEchoProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  if (enabled && block && block->data && bitsPerSample == 16 && lines_ && lines_->count > 0)
    ProcessLocked(block);
  return RouteBlock(block, chain_texts::kEchoStoreFailed);
}

int WEchoProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kEchoRate, chain_texts::kEchoChannels,
                                            chain_texts::kEchoBits};
  std::lock_guard guard(lock_);
  // Taken before ConfigureChecked stores the new format, since the test below needs both to tell
  // whether the rings still fit.
  const uint32_t oldRate = this->sampleRate, oldChannels = this->channels;
  if (!ConfigureChecked(kMessages, 0, sampleRate, channels, bitsPerSample)) return 0;
  // The lines exist only while the stage is on: a disabled stage takes no memory.
  if (!enabled) {
    lines_.reset();
  } else if (!lines_ || oldRate != this->sampleRate || oldChannels != this->channels) {
    // On failure lines_ is left null, so later blocks pass dry, and the call does not reach the
    // next stage.
    lines_ = MakeLines(taps_, tapCount_, this->sampleRate, this->channels);
    if (!lines_) {
      RecordError("%s", chain_texts::kEchoNoMemory);
      return 0;
    }
  }
  return ForwardConfigure(forward, sampleRate, channels, bitsPerSample);
}

int WEchoProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  // Enabling a stage that is already on keeps its rings and their tail. With no rate configured
  // yet there is nothing to size, and Configure makes the rings later.
  if (!enabled && on && sampleRate) {
    // Made silent; without memory for them the stage stays off.
    lines_ = MakeLines(taps_, tapCount_, sampleRate, channels);
    if (!lines_) {
      // Enable comes from the owner thread: the upstream stage's text (the sink) belongs
      // to the chain's thread, so the failure stays in this stage's own text.
      RecordOwnError(chain_texts::kEchoNoMemory);
      return 0;
    }
  }
  if (!on) lines_.reset();
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WEchoProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  // The indices can stay where they are: with every cell zero, any starting point is equivalent.
  if (lines_)
    for (int i = 0; i < lines_->count; ++i)
      std::fill(lines_->line[i].samples.begin(), lines_->line[i].samples.end(), 0.0f);
  return ForwardClear(forward);
}

int WEchoProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  return ForwardFlush(forward);
}

bool WEchoProcessor::TapsValid(const Tap* taps, int count) {
  if (count < 0 || count > kMaxTaps || (count > 0 && !taps)) return false;
  for (int i = 0; i < count; ++i)
    if (!TapValid(taps[i])) return false;
  return true;
}

// Works in two locked steps: copy the format, build without the lock, then lock again to install.
// Each failure returns before taps_ or lines_ is touched, so the old echo plays on.
int WEchoProcessor::SetTaps(const Tap* taps, int count) {
  if (!TapsValid(taps, count)) return 0;
  uint32_t rate, ch;
  bool on;
  {
    std::lock_guard guard(lock_);
    rate = sampleRate;
    ch = channels;
    on = enabled && rate;
  }
  // The lines are made before the lock is taken again, so the chain's thread never waits
  // on an allocation of megabytes.
  std::unique_ptr<Lines> made;
  if (on) {
    made = MakeLines(taps, count, rate, ch);
    if (!made) return 0;
  }
  std::unique_ptr<Lines> old;
  {
    std::lock_guard guard(lock_);
    // Rings built for another format would be wrong: 11025 frames are 250 ms at 44100 Hz but only
    // about 230 ms at 48000. The rebuild stays under the lock, because releasing it would let the
    // format move again.
    if (rate != sampleRate || ch != channels || on != (enabled && sampleRate)) {  // changed meanwhile
      on = enabled && sampleRate;
      made = on ? MakeLines(taps, count, sampleRate, channels) : nullptr;
      if (on && !made) return 0;
    }
    for (int i = 0; i < kMaxTaps; ++i) taps_[i] = i < count ? taps[i] : Tap{};
    tapCount_ = count;
    old = std::move(lines_);
    lines_ = std::move(made);
  }
  return 1;  // the old lines are freed here, outside the lock
}

// A null taps copies nothing and still returns the count.
int WEchoProcessor::QueryTaps(Tap* taps, int count) const {
  std::lock_guard guard(lock_);
  for (int i = 0; taps && i < count && i < tapCount_; ++i) taps[i] = taps_[i];
  return tapCount_;
}

void WEchoProcessor::ProcessLocked(SampleBlock* block) {
  const uint32_t ch = lines_->channels;
  // The cell and sample offsets below assume this stride, 4 bytes per stereo frame; a block laid
  // out otherwise is left dry.
  if (block->frameBytes != 2 * ch) return;
  int16_t* s = static_cast<int16_t*>(block->data);
  const uint32_t frames = block->frames;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < ch; ++c) {
      int16_t v;
      std::memcpy(&v, s + size_t{f} * ch + c, 2);
      const float x = v;
      // Every tap is fed from the dry x, never from y, so taps run in parallel and do not echo one
      // another.
      float y = x;
      for (int t = 0; t < lines_->count; ++t) {
        Lines::Line& line = lines_->line[t];
        float& cell = line.samples[size_t{line.index} * ch + c];
        // With level 50 % and feedback 30 %, a lone sample of 1000 reads back as 1000 after one
        // delay, adding 500 and storing 300; the next pass adds 150, then 45.
        const float delayed = cell;
        y += line.level[c] * delayed;
        float w = x + line.feedback[c] * delayed;
        if (std::fabs(w) < kTiny) w = 0.0f;
        cell = w;
      }
      v = Saturate16(y);
      std::memcpy(s + size_t{f} * ch + c, &v, 2);
    }
    // Advances only after all channels of the frame are done, since they share one index per tap.
    for (int t = 0; t < lines_->count; ++t) {
      Lines::Line& line = lines_->line[t];
      if (++line.index == line.delay) line.index = 0;
    }
  }
}

}  // namespace lyra
