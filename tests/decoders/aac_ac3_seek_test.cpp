// Seeking AAC and AC-3 through the engine: every seek lands on the target sample, and
// what plays from there is what the linear decode holds from there to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "decoders/WAC3Decoder.h"
#include "common/decoding.h"
#include "tests/engine/engine_test_util.h"

namespace lyra::test {
namespace {

struct SeekCase {
  const char* fixture;
  int format;
  int frameIndex;  // the engine's keep-a-frame-index setting
  // 0: bit-exact. Else the largest difference of a sample from the linear decode:
  // liba52 dithers coefficients coded with no bits from one running noise generator, so
  // after a seek it draws other noise than the linear decode did at that point.
  int maxDiff;
};

constexpr SeekCase kCases[] = {
    {"aac_lc_stereo_44k.aac", kFormatAac, 0, 0},
    {"aac_lc_stereo_22k.aac", kFormatAac, 0, 0},  // decoded at twice the rate
    {"aac_lc_stereo_16k.aac", kFormatAac, 0, 0},  // likewise
    {"aac_lc_mono_48k.aac", kFormatAac, 0, 0},
    {"ac3_stereo_48k.ac3", kFormatAc3, 0, 4},
    {"ac3_stereo_48k.ac3", kFormatAc3, 1, 4},
    {"ac3_51_48k.ac3", kFormatAc3, 0, 4},
    {"ac3_51_48k.ac3", kFormatAc3, 1, 4},
};

constexpr size_t kTail = 1536;  // one AC-3 frame

// Signal to error in dB of got against want over n frames, measured against the
// stereo signal of the span.
double SnrDb(const uint32_t* got, const uint32_t* want, size_t n) {
  double sig = 0, err = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double a = static_cast<int16_t>(got[i] >> (16 * c)), b = static_cast<int16_t>(want[i] >> (16 * c));
      sig += b * b;
      err += (a - b) * (a - b);
    }
  }
  return err == 0 ? 200.0 : sig == 0 ? 0.0 : 10.0 * std::log10(sig / err);
}

// The largest difference of a sample, in steps of 16 bits.
int MaxDiff(const uint32_t* got, const uint32_t* want, size_t n) {
  int most = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      const int a = static_cast<int16_t>(got[i] >> (16 * c)), b = static_cast<int16_t>(want[i] >> (16 * c));
      most = std::max(most, std::abs(a - b));
    }
  }
  return most;
}

class AacAc3Seek : public ::testing::TestWithParam<SeekCase> {
 protected:
  void SetUp() override {
    engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
    control->StartAutoComplete();
  }
  void TearDown() override { control->StopAutoComplete(); }

  // Everything the device gets when playback starts at target and runs to the end.
  std::vector<uint32_t> PlayFrom(uint32_t target) {
    control->ClearSubmitted();
    PlayPosition where{};
    where.samples = target;
    EXPECT_EQ(1, engine->MovePosition(kPosSamples, &where, kMoveFromStart)) << engine->LastErrorText();
    EXPECT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
    EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
    std::vector<uint32_t> played;
    for (const auto& b : control->Submitted())
      for (uint32_t f : AsFrames(b)) played.push_back(f);
    return played;
  }

  // Declared after the control, the engine is released first: its device reports to the
  // control until it closes.
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
};

TEST_P(AacAc3Seek, RandomSeeksPlayTheLinearDecodeFromTheTarget) {
  const SeekCase& c = GetParam();
  const std::string path = FixturePath(c.fixture);
  const std::vector<uint32_t> linear = DecodeAll(path, c.format);
  ASSERT_GT(linear.size(), 20000u);
  ASSERT_EQ(1, engine->ChangeEngineSetting(kSettingFrameIndex, c.frameIndex));
  ASSERT_EQ(1, engine->LoadFile(path.c_str(), c.format)) << engine->LastErrorText();
  StreamProperties props{};
  engine->QueryStreamProperties(&props);
  ASSERT_EQ(props.lengthSamples, linear.size());

  std::mt19937 rng(20261218u + static_cast<uint32_t>(c.frameIndex));
  std::uniform_int_distribution<uint32_t> pick(0, props.lengthSamples - 1);
  int worst = 0;
  double worstSnr = 200.0;
  for (int i = 0; i < 30; ++i) {
    const uint32_t target = pick(rng);
    const std::vector<uint32_t> got = PlayFrom(target);
    ASSERT_EQ(got.size(), linear.size() - target) << "seek to " << target;
    const uint32_t* want = linear.data() + target;
    if (c.maxDiff == 0) {
      ASSERT_TRUE(std::equal(got.begin(), got.end(), want)) << "seek to " << target;
      continue;
    }
    // The tones change by hundreds of steps a sample: a seek a sample off, or a first
    // block without its overlap, lies far beyond the bound. The last frame holds the
    // encoder's cut-off, where the dither is loud: it counts only in the whole's SNR.
    const size_t steady = linear.size() > target + kTail ? linear.size() - kTail - target : 0;
    const int diff = MaxDiff(got.data(), want, steady);
    EXPECT_LE(diff, c.maxDiff) << "seek to " << target;
    worst = std::max(worst, diff);
    if (steady == 0) continue;  // within the last frame: the count is checked above
    const double snr = SnrDb(got.data(), want, got.size());
    EXPECT_GT(snr, 50.0) << "seek to " << target;
    worstSnr = std::min(worstSnr, snr);
  }
  if (c.maxDiff != 0) {
    std::printf("%s index %d: after a seek the largest difference %d, the least SNR %.1f dB\n", c.fixture,
                c.frameIndex, worst, worstSnr);
  }
}

TEST_P(AacAc3Seek, TheLastSamplesOfTheStreamPlayAfterASeek) {
  const SeekCase& c = GetParam();
  const std::string path = FixturePath(c.fixture);
  const std::vector<uint32_t> linear = DecodeAll(path, c.format);
  ASSERT_EQ(1, engine->ChangeEngineSetting(kSettingFrameIndex, c.frameIndex));
  ASSERT_EQ(1, engine->LoadFile(path.c_str(), c.format)) << engine->LastErrorText();
  StreamProperties props{};
  engine->QueryStreamProperties(&props);
  const uint32_t length = props.lengthSamples;
  ASSERT_EQ(length, linear.size());
  for (uint32_t back : {1u, 2u, 1202u}) {
    const std::vector<uint32_t> got = PlayFrom(length - back);
    ASSERT_EQ(got.size(), back);
    if (c.maxDiff == 0) {
      EXPECT_TRUE(std::equal(got.begin(), got.end(), linear.end() - back)) << back;
    }
  }
  PlayPosition where{};
  where.samples = length;
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, &where, kMoveFromStart));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AacAc3Seek, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.fixture;
  n = n.substr(0, n.find('.')) + (info.param.frameIndex ? "_index" : "");
  return n;
});

// Bytes after the last frame make the length estimated from the bit rate too long. A
// seek beyond the last frame fails and leaves the counted length; the last sample still
// plays. With and without the index (and so the sparse one's last stretch).
TEST(Ac3EstimatedLength, ASeekBeyondTheLastFrameFailsAndTheLengthBecomesTheCount) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("ac3_stereo_48k.ac3"));
  ASSERT_FALSE(bytes.empty());
  const uint32_t counted = static_cast<uint32_t>(bytes.size() / 768) * 1536;  // 192 kbit/s at 48 kHz
  ASSERT_EQ(bytes.size() % 768, 0u);
  bytes.resize(bytes.size() + 4000, 0x55);
  for (int keepIndex : {0, 1}) {
    SCOPED_TRACE(keepIndex);
    Source file(bytes);
    WAC3Decoder dec;
    ASSERT_EQ(dec.Setup(0, keepIndex, 0, 0), 1);
    ASSERT_EQ(dec.AttachSource(&file.queue, 0, 0, 0), 1);
    ASSERT_EQ(dec.SeekSample(0), 1);
    const uint32_t estimate = dec.QueryFormat()->length;
    ASSERT_GT(estimate, counted + 1536);
    EXPECT_EQ(dec.SeekSample(counted + 1536), 0);
    EXPECT_EQ(ErrorOf(dec), "AC3Decoder: Seek position is out of bounds.");
    EXPECT_EQ(dec.QueryFormat()->length, counted);
    ASSERT_EQ(dec.SeekSample(counted - 1), 1);
    EXPECT_EQ(DecodeAll(dec, 2400).Frames(), 1u);
  }
  // The linear decode reaching the end counts the frames as well.
  Source file(bytes);
  WAC3Decoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  ASSERT_EQ(dec.AttachSource(&file.queue, 0, 0, 0), 1);
  ASSERT_EQ(dec.SeekSample(0), 1);
  EXPECT_EQ(DecodeAll(dec, 2400).Frames(), counted);
  EXPECT_EQ(dec.QueryFormat()->length, counted);
}

// The spectrum at a moment of an AC-3 file, which the tool reaches by a seek, against the
// spectrum of the tool's own linear decode of it at the same moment: the same pixels but
// for the dither's share (about 1 % of them; a seek a frame off or without its overlap
// changes about a tenth).
TEST(Ac3SpectrumAt, MatchesTheLinearDecodeAtTheSameMoment) {
  const std::string cli = BinPath("lyrabox-cli");
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string ac3 = FixturePath("ac3_stereo_48k.ac3"), wav = dir + "/linear.wav";
  ASSERT_EQ(0, RunCommand("'" + cli + "' decode '" + ac3 + "' -o '" + wav + "'"));
  auto pixels = [&](const std::string& in, const char* at) {
    const std::string png = dir + "/g.png", raw = dir + "/g.rgb";
    EXPECT_EQ(0, RunCommand("'" + cli + "' spectrum '" + in + "' --at " + at + " -o '" + png + "' 2>/dev/null"));
    EXPECT_EQ(0, RunCommand("ffmpeg -v error -y -i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"));
    return ReadFileBytes(raw);
  };
  for (const char* at : {"0.7", "1.3", "2.1"}) {
    const std::vector<uint8_t> a = pixels(ac3, at), b = pixels(wav, at);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 3000u);
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) differ += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    const double share = static_cast<double>(differ) / static_cast<double>(a.size() / 3);
    std::printf("--at %s: %.2f %% of the pixels differ\n", at, 100.0 * share);
    EXPECT_LT(share, 0.04) << at;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
