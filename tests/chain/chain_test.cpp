// The chain as a whole: routing, format checks, error texts reaching the input stage,
// clear and flush, and a long stream passing through bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "chain_fixture.h"

namespace lyra::test {
namespace {

std::vector<WAudioProcessor*> Stages(RoadChain& c) {
  return {&c.input, &c.tempoPitch, &c.equalizer, &c.centerCut, &c.echo, &c.output};
}
std::vector<WAudioProcessor*> Validating(RoadChain& c) {
  return {&c.tempoPitch, &c.equalizer, &c.centerCut, &c.echo, &c.output};
}

TEST(Chain, ConfigureReachesEveryValidatingStage) {
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 48000, 2, 16), 1);
  for (WAudioProcessor* s : Validating(c)) {
    EXPECT_EQ(s->SampleRate(), 48000u);
    EXPECT_EQ(s->Channels(), 2u);
    EXPECT_EQ(s->BitsPerSample(), 16u);
    EXPECT_EQ(s->FrameBytes(), 4u);
  }
  EXPECT_EQ(c.input.SampleRate(), 0u) << "the input stage stores nothing";

  // Without forwarding only the called stage changes.
  ASSERT_EQ(c.equalizer.Configure(0, 8000, 1, 24), 1);
  EXPECT_EQ(c.equalizer.FrameBytes(), 3u);
  EXPECT_EQ(c.centerCut.SampleRate(), 48000u);
}

struct RejectCase {
  const char* name;
  uint32_t rate, channels, bits;
  const char* text;  // what the input stage holds afterwards
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class ChainRejects : public ::testing::TestWithParam<RejectCase> {};

// The input stage checks nothing, so the tempo/pitch stage is the first to refuse, and
// its text lands in the input stage's errorText. Nothing keeps the refused format.
TEST_P(ChainRejects, FirstValidatingStageRefusesAndInputHoldsItsText) {
  const RejectCase rc = GetParam();
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 44100, 2, 16), 1);
  EXPECT_EQ(c.input.Configure(1, rc.rate, rc.channels, rc.bits), 0);
  EXPECT_STREQ(c.input.ErrorText(), rc.text);
  EXPECT_STREQ(c.tempoPitch.ErrorText(), rc.text);
  for (WAudioProcessor* s : Validating(c)) {
    EXPECT_EQ(s->SampleRate(), 44100u);
    EXPECT_EQ(s->Channels(), 2u);
    EXPECT_EQ(s->BitsPerSample(), 16u);
  }
  EXPECT_STREQ(c.equalizer.ErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainRejects,
    ::testing::Values(
        RejectCase{"rate_zero", 0, 2, 16, "WSoundTouchProcessor::Configure->Sample rate can't be 0."},
        RejectCase{"bits_32", 44100, 2, 32, "WSoundTouchProcessor::Configure->Bit per sample can't be 32."},
        RejectCase{"bits_0", 44100, 2, 0, "WSoundTouchProcessor::Configure->Bit per sample can't be 0."},
        RejectCase{"channels_0", 44100, 0, 16, "WSoundTouchProcessor::Configure->Nuber of channels can't be 0."},
        RejectCase{"channels_6", 44100, 6, 16, "WSoundTouchProcessor::Configure->Nuber of channels can't be 6."},
        // Checked in order: the rate first, then channels, then bits.
        RejectCase{"rate_before_bits", 0, 7, 32, "WSoundTouchProcessor::Configure->Sample rate can't be 0."},
        RejectCase{"channels_before_bits", 22050, 3, 12,
                   "WSoundTouchProcessor::Configure->Nuber of channels can't be 3."}),
    [](const auto& info) { return std::string(info.param.name); });

struct StageTexts {
  const char* name;
  int which;  // index into Validating()
  const char* rate;
  const char* channels;
  const char* bits;
};

void PrintTo(const StageTexts& c, std::ostream* os) { *os << c.name; }

class StageRejects : public ::testing::TestWithParam<StageTexts> {};

// Each validating stage's own three messages, with the refused value filled in, and
// stages ahead of the refusing one keep the new format.
TEST_P(StageRejects, OwnMessagesReachTheInputStage) {
  const StageTexts t = GetParam();
  RoadChain c;
  WAudioProcessor* stage = Validating(c)[t.which];
  WInputProcessor front;
  front.SetNextStage(stage);

  struct { uint32_t r, ch, b; const char* text; } calls[] = {
      {0, 2, 16, t.rate}, {96000, 4, 16, t.channels}, {96000, 1, 20, t.bits}};
  for (const auto& call : calls) {
    EXPECT_EQ(front.Configure(1, call.r, call.ch, call.b), 0);
    EXPECT_STREQ(front.ErrorText(), call.text);
    EXPECT_STREQ(stage->ErrorText(), call.text);
  }
  for (uint32_t bits : {8u, 16u, 24u})
    for (uint32_t ch : {1u, 2u}) EXPECT_EQ(stage->Configure(0, 1, ch, bits), 1) << ch << "x" << bits;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StageRejects,
    ::testing::Values(
        StageTexts{"tempo_pitch", 0, "WSoundTouchProcessor::Configure->Sample rate can't be 0.",
                   "WSoundTouchProcessor::Configure->Nuber of channels can't be 4.",
                   "WSoundTouchProcessor::Configure->Bit per sample can't be 20."},
        StageTexts{"equalizer", 1, "WEqProcessor::Configure->Sample rate can't be 0.",
                   "WEqProcessor::Configure->Number of channels can't be 4.",
                   "WEqProcessor::Configure->Bit per sample can't be 20."},
        StageTexts{"center_cut", 2, "WCenterCutProcessor::Configure->Sample rate can't be 0.",
                   "WCenterCutProcessor::Configure->Number of channels can't be 4.",
                   "WCenterCutProcessor::Configure->Bit per sample can't be 20."},
        StageTexts{"echo", 3, "WEchoProcessor::Configure->Sample rate can't be 0.",
                   "WEchoProcessor::Configure->Nuber of channels can't be 4.",
                   "WEchoProcessor::Configure->Bit per sample can't be 20."},
        StageTexts{"output", 4, "WOutputProcessor::Configure->Sample rate can't be 0.",
                   "WOutputProcessor::Configure->Number of channels can't be 4.",
                   "WOutputProcessor::Configure->Bit per sample can't be 20."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Chain, RunTimeErrorDownstreamLandsInInputText) {
  RoadChain c;
  std::vector<int16_t> none;
  SampleBlock empty{none.data(), 0, 0, 0, 4, 0, 0};
  EXPECT_EQ(c.input.PushData(&empty), 0);
  EXPECT_STREQ(c.input.ErrorText(), "WOutputProcessor::PushData->Can't add data to queue.");
  EXPECT_STREQ(c.tempoPitch.ErrorText(), "") << "stages only pass the text through";
}

// After relinking, the former next stage no longer writes into this stage's text.
TEST(Chain, SetNextStageDetachesTheOldSink) {
  WInputProcessor in;
  WOutputProcessor first, second;
  ASSERT_EQ(in.SetNextStage(&first), 1);
  EXPECT_EQ(in.Configure(1, 0, 2, 16), 0);
  ASSERT_STREQ(in.ErrorText(), "WOutputProcessor::Configure->Sample rate can't be 0.");

  ASSERT_EQ(in.SetNextStage(&second), 1);
  EXPECT_EQ(first.Configure(0, 44100, 9, 16), 0);
  EXPECT_STREQ(first.ErrorText(), "WOutputProcessor::Configure->Number of channels can't be 9.");
  EXPECT_STREQ(in.ErrorText(), "WOutputProcessor::Configure->Sample rate can't be 0.");
}

// A stage that overrides nothing: the interface's own results and texts.
struct BareStage : WAudioProcessor {};

TEST(Chain, BaseBehaviourFailsWithItsOwnTexts) {
  BareStage bare;
  std::vector<int16_t> s = CountingFrames(4);
  SampleBlock b = MakeBlock(s, 0, 4);
  EXPECT_EQ(bare.PushData(&b), 0);
  EXPECT_EQ(bare.Reserved(1, 2, 3), 0);
  EXPECT_EQ(bare.Configure(1, 44100, 2, 16), 0);
  EXPECT_STREQ(bare.ErrorText(), "") << "PushData, Reserved and Configure record nothing";
  EXPECT_EQ(bare.SampleRate(), 0u);

  struct { int (*call)(BareStage&); const char* text; } cases[] = {
      {[](BareStage& x) { return x.Enable(1, 1); }, "WAudioEffect::Enable->Not implemented in this class."},
      {[](BareStage& x) { return x.Clear(1); }, "WAudioEffect::Clear->Not implemented in this class."},
      {[](BareStage& x) { return x.Flush(1); }, "WAudioEffect::Flush->Not implemented in this class."}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(bare), 0);
    EXPECT_STREQ(bare.ErrorText(), c.text);
  }

  // Those texts stay in the stage itself, not in the sink it was given.
  WInputProcessor in;
  BareStage behind;
  in.SetNextStage(&behind);
  EXPECT_EQ(in.Enable(1, 1), 0);
  EXPECT_STREQ(behind.ErrorText(), "WAudioEffect::Enable->Not implemented in this class.");
  EXPECT_STREQ(in.ErrorText(), "");
}

// Disabled stages hand the caller's block on untouched; only the output stage copies.
TEST(Chain, PushPassesDisabledStagesUnchanged) {
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 44100, 2, 16), 1);
  auto src = CountingFrames(2205);
  const auto original = src;
  SampleBlock block{src.data(), 2205, 1000, 3205, 4, 1, 7};
  ASSERT_EQ(c.input.PushData(&block), 1);
  EXPECT_EQ(block.data, src.data());
  EXPECT_EQ(block.frames, 2205u);
  EXPECT_EQ(block.startPosition, 1000u);
  EXPECT_EQ(block.endPosition, 3205u);
  EXPECT_EQ(block.reserved, 1);
  EXPECT_EQ(block.streamIndex, 7);
  EXPECT_EQ(src, original);
  EXPECT_EQ(c.output.QueuedBlocks(), 1);
  EXPECT_EQ(c.output.QueuedFrames(), 2205);

  WInputProcessor alone;
  EXPECT_EQ(alone.PushData(&block), 0) << "an input stage without a next stage stores nothing";
}

TEST(Chain, ClearOnInputEmptiesOutputQueue) {
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 44100, 2, 16), 1);
  auto src = CountingFrames(1000);
  SampleBlock block = MakeBlock(src, 0, 1000);
  ASSERT_EQ(c.input.PushData(&block), 1);
  ASSERT_EQ(c.input.PushData(&block), 1);
  EXPECT_EQ(c.input.Clear(1), 1);
  std::vector<int16_t> dst(2000);
  SampleBlock req{dst.data(), 1000, 0, 0, 0, 0, 0};
  EXPECT_EQ(c.output.PullData(&req), 0u);

  // Clear without forwarding stays at the stage it was given to.
  ASSERT_EQ(c.input.PushData(&block), 1);
  EXPECT_EQ(c.input.Clear(0), 1);
  EXPECT_EQ(c.output.QueuedFrames(), 1000);
}

TEST(Chain, FlushThroughDisabledStagesAddsNothingAndSucceeds) {
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 44100, 2, 16), 1);
  EXPECT_EQ(c.input.Flush(1), 1) << "on an empty chain";
  auto src = CountingFrames(300);
  SampleBlock block = MakeBlock(src, 0, 300);
  ASSERT_EQ(c.input.PushData(&block), 1);
  EXPECT_EQ(c.input.Flush(1), 1);
  EXPECT_EQ(c.output.QueuedBlocks(), 1);
  EXPECT_EQ(c.output.QueuedFrames(), 300);
  for (WAudioProcessor* s : Stages(c)) EXPECT_STREQ(s->ErrorText(), "");
}

// Enabled with neutral settings (a flat equalizer, no echo taps, unit speed) the stages
// still hand audio on bit for bit; the center cut changes audio whenever it is on.
TEST(Chain, EnableStoresFlagsAndNeutralStagesStillPassAudio) {
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 44100, 2, 16), 1);
  ASSERT_EQ(c.echo.SetTaps(nullptr, 0), 1);
  EXPECT_EQ(c.equalizer.IsEnabled(), 0);
  ASSERT_EQ(c.input.Enable(1, 1), 1);
  EXPECT_EQ(c.tempoPitch.IsEnabled(), 1);
  EXPECT_EQ(c.equalizer.IsEnabled(), 1);
  EXPECT_EQ(c.centerCut.IsEnabled(), 1);
  EXPECT_EQ(c.echo.IsEnabled(), 1);

  ASSERT_EQ(c.centerCut.Enable(0, 0), 1);
  EXPECT_EQ(c.centerCut.IsEnabled(), 0);
  EXPECT_EQ(c.equalizer.IsEnabled(), 1);
  EXPECT_EQ(c.echo.IsEnabled(), 1);

  auto src = CountingFrames(500);
  SampleBlock block = MakeBlock(src, 0, 500);
  ASSERT_EQ(c.input.PushData(&block), 1);
  std::vector<int16_t> dst(1000);
  SampleBlock req{dst.data(), 500, 0, 0, 0, 0, 0};
  ASSERT_EQ(c.output.PullData(&req), 500u);
  EXPECT_EQ(dst, src);
}

TEST(Chain, ReservedHasNoEffect) {
  RoadChain c;
  EXPECT_EQ(c.input.Reserved(1, 2, 3), 0) << "the tempo/pitch stage answers 0";
  EXPECT_EQ(c.output.Reserved(1, 2, 3), 0);
  WInputProcessor alone;
  EXPECT_EQ(alone.Reserved(1, 2, 3), 1);
}

// An effect stage with nothing behind it keeps blocks and lets Clear drop them.
TEST(Chain, LastEffectStageStoresBlocks) {
  WEchoProcessor echo;
  auto src = CountingFrames(10);
  SampleBlock block = MakeBlock(src, 0, 10);
  EXPECT_EQ(echo.PushData(&block), 1);
  std::vector<int16_t> none;
  SampleBlock empty{none.data(), 0, 0, 0, 4, 0, 0};
  EXPECT_EQ(echo.PushData(&empty), 0);
  EXPECT_STREQ(echo.ErrorText(), "WEchoProcessor::PushData->Can't add data to queue.");
  EXPECT_EQ(echo.Clear(1), 1);
}

// Deterministic stand-in for real audio: two detuned tones, a slow sweep and noise from
// a fixed-seed generator, full scale with clipping, so every bit pattern turns up.
std::vector<int16_t> SynthesizeStereo(uint32_t frames, uint32_t rate) {
  std::vector<int16_t> v(size_t{frames} * 2);
  uint32_t seed = 0x1234567u;
  const double kTwoPi = 6.283185307179586;
  for (uint32_t f = 0; f < frames; ++f) {
    const double t = double(f) / rate;
    seed = seed * 1664525u + 1013904223u;
    const double noise = (int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
    const double sweep = std::sin(kTwoPi * (50.0 + 2000.0 * t) * t);
    const double l = 0.6 * std::sin(kTwoPi * 440.0 * t) + 0.5 * sweep + 0.15 * noise;
    const double r = 0.6 * std::sin(kTwoPi * 443.0 * t + 1.0) - 0.5 * sweep + 0.15 * noise;
    auto clip = [](double x) { return int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, x * 32767.0)))); };
    v[size_t{f} * 2] = clip(l);
    v[size_t{f} * 2 + 1] = clip(r);
  }
  return v;
}

// Four seconds pushed as the engine pushes (blocks of varying length, positions running
// on) and pulled as a device ring pulls (whatever room is left in a 50 ms buffer, plus
// odd sizes), interleaved: every byte comes out once, in order, with positions that join.
TEST(Chain, LongStreamComesOutByteIdenticalInUnevenSizes) {
  constexpr uint32_t kRate = 44100, kFrames = kRate * 4;
  const std::vector<int16_t> source = SynthesizeStereo(kFrames, kRate);
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, kRate, 2, 16), 1);

  const uint32_t pushSizes[] = {2205, 1, 4410, 777, 2205, 1152, 3, 8192, 2205, 576};
  const uint32_t pullSizes[] = {2205, 1000, 1, 1205, 4096, 7, 2205, 333};
  std::vector<int16_t> scratch;   // the decode buffer, reused for every block
  std::vector<int16_t> heard(source.size(), 0);
  uint32_t pushed = 0, pulled = 0, lastEnd = 0;
  size_t pi = 0, qi = 0;

  auto pull = [&](uint32_t want) {
    SampleBlock req{heard.data() + size_t{pulled} * 2, want, 0, 0, 0, 0, 0};
    const uint32_t got = c.output.PullData(&req);
    if (got) {
      EXPECT_EQ(req.startPosition, lastEnd) << "at frame " << pulled;
      EXPECT_EQ(req.endPosition, req.startPosition + got);
      lastEnd = req.endPosition;
      pulled += got;
    }
    return got;
  };

  while (pushed < kFrames) {
    const uint32_t n = std::min(pushSizes[pi++ % std::size(pushSizes)], kFrames - pushed);
    scratch.assign(source.begin() + size_t{pushed} * 2, source.begin() + size_t{pushed + n} * 2);
    SampleBlock block{scratch.data(), n, pushed, pushed + n, 4, 0, 3};
    ASSERT_EQ(c.input.PushData(&block), 1);
    std::fill(scratch.begin(), scratch.end(), int16_t{0x5A5A});  // producer reuses it
    pushed += n;
    // Pull until the queue has less than the next wanted size, like a device ring that
    // waits for a full buffer; the remainder of a split block waits for the next pull.
    while (true) {
      const uint32_t want = pullSizes[qi % std::size(pullSizes)];
      if (c.output.QueuedFrames() < want) break;
      ASSERT_EQ(pull(want), want);
      ++qi;
    }
  }
  ASSERT_EQ(c.input.Flush(1), 1);
  while (pull(2205) > 0) {
  }
  EXPECT_EQ(pulled, kFrames);
  EXPECT_EQ(lastEnd, kFrames);
  EXPECT_EQ(c.output.QueuedBlocks(), 0);
  ASSERT_EQ(heard.size(), source.size());
  EXPECT_EQ(0, std::memcmp(heard.data(), source.data(), source.size() * sizeof(int16_t)));
}

}  // namespace
}  // namespace lyra::test
