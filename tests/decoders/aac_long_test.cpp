// A long ADTS stream opens from its first MiB with an estimated length; the length
// becomes the full header walk's as soon as the scan has reached the end, by decoding,
// by a seek, or through the engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/fixtures.h"
#include "decoders/WAACDecoder.h"
#include "common/decoding.h"
#include "tests/engine/engine_test_util.h"

namespace lyra::test {
namespace {

constexpr const char* kBounds = "AACDecoder: Seek position is out of bounds.";

// The full walk over the headers of a clean stream, as the decoder did when attaching:
// the length in samples (plain LC, 1024 per frame).
uint32_t WalkedLength(const std::vector<uint8_t>& b) {
  size_t i = 0;
  uint32_t n = 0;
  while (i + 7 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0) {
    const size_t len = (static_cast<size_t>(b[i + 3] & 3) << 11) | (b[i + 4] << 3) | (b[i + 5] >> 5);
    if (len < 7 || i + len > b.size()) break;
    ++n;
    i += len;
  }
  return n * 1024;
}

// ADTS streams put end to end are one stream: copies of fixtures up to `bytes` each.
std::vector<uint8_t> Joined(std::initializer_list<std::pair<const char*, size_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& [name, bytes] : parts) {
    const std::vector<uint8_t> one = ReadFileBytes(FixturePath(name));
    if (one.empty()) return {};
    const size_t until = out.size() + bytes;
    while (out.size() < until) out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

struct Opened {
  explicit Opened(const std::vector<uint8_t>& bytes) : file(bytes) {}
  Source file;
  WAACDecoder dec;
  bool Attach() { return dec.Setup(0, 0, 0, 0) && dec.AttachSource(&file.queue, 0, 0, 0) && dec.SeekSample(0); }
  uint32_t Length() { return dec.QueryFormat()->length; }
};

// 6 MiB of one steady stream: about 6 minutes.
std::vector<uint8_t> Steady() { return Joined({{"aac_lc_stereo_44k.aac", 6u << 20}}); }

TEST(AacLongStream, EstimateAtOpenThenTheWalkedLengthOnceTheDecodeHasScannedToTheEnd) {
  const std::vector<uint8_t> bytes = Steady();
  ASSERT_GT(bytes.size(), 6u << 20);
  const uint32_t walked = WalkedLength(bytes);
  Opened o(bytes);
  ASSERT_TRUE(o.Attach()) << ErrorOf(o.dec);
  const uint32_t estimate = o.Length();
  EXPECT_NEAR(static_cast<double>(estimate), walked, walked * 0.005);
  EXPECT_EQ(o.dec.QueryFormat()->sampleRate, 44100u);
  // The scan runs ahead of the decode: 6 MiB in well under 100 batches of ten frames.
  std::vector<int16_t> buf(2 * 2205);
  int calls = 0;
  for (; calls < 500 && o.Length() != walked; ++calls) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 2205;
    ASSERT_EQ(o.dec.DecodeSamples(&r), kDecodeData);
  }
  EXPECT_EQ(o.Length(), walked);
  EXPECT_LT(calls, 250);
  // Once exact it stays so, and the last sample plays.
  ASSERT_EQ(o.dec.SeekSample(walked - 1), 1);
  EXPECT_EQ(DecodeAll(o.dec, 2205).Frames(), 1u);
  EXPECT_EQ(o.Length(), walked);
}

TEST(AacLongStream, ASeekScansAsFarAsItNeedsAndBeyondTheEstimateToTheEnd) {
  // Small frames first, then large: the estimate from the first MiB is too long. And the
  // other way round: too short.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool estimateLonger;
  } cases[] = {
      {"stereo then mono", Joined({{"aac_lc_stereo_44k.aac", 3u << 20}, {"aac_lc_mono_44k.aac", 3u << 20}}), false},
      {"mono then stereo", Joined({{"aac_lc_mono_44k.aac", 3u << 20}, {"aac_lc_stereo_44k.aac", 3u << 20}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t walked = WalkedLength(c.bytes);
    Opened o(c.bytes);
    ASSERT_TRUE(o.Attach()) << ErrorOf(o.dec);
    const uint32_t estimate = o.Length();
    ASSERT_EQ(estimate > walked, c.estimateLonger) << estimate << " vs " << walked;
    // A seek within both lengths scans to its frame only: the length is still an
    // estimate, from more of the stream.
    ASSERT_EQ(o.dec.SeekSample(std::min(estimate, walked) / 2), 1);
    EXPECT_NE(o.Length(), walked);
    if (c.estimateLonger) {
      // Between the two: refused, with the walked length in place.
      EXPECT_EQ(o.dec.SeekSample((estimate + walked) / 2), 0);
      EXPECT_EQ(ErrorOf(o.dec), kBounds);
      EXPECT_EQ(o.Length(), walked);
    } else {
      // Beyond the estimate: the scan tells, and the last sample plays.
      ASSERT_EQ(o.dec.SeekSample(walked - 1), 1) << ErrorOf(o.dec);
      EXPECT_EQ(o.Length(), walked);
      EXPECT_EQ(DecodeAll(o.dec, 2205).Frames(), 1u);
    }
    EXPECT_EQ(o.dec.SeekSample(walked), 0);
    EXPECT_EQ(ErrorOf(o.dec), kBounds);
  }
}

TEST(AacLongStream, TheEngineReportsTheEstimateAndThenTheWalkedLength) {
  const std::vector<uint8_t> bytes = Steady();
  const uint32_t walked = WalkedLength(bytes);
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/long.aac";
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  {
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    ASSERT_EQ(1, engine->LoadFile(path.c_str(), kFormatAac)) << engine->LastErrorText();
    StreamProperties p{};
    engine->QueryStreamProperties(&p);
    const uint32_t estimate = p.lengthSamples;
    EXPECT_NEAR(static_cast<double>(estimate), walked, walked * 0.005);
    PlayPosition where{};
    where.samples = std::min(estimate, walked) - 1000;
    ASSERT_EQ(1, engine->MovePosition(kPosSamples, &where, kMoveFromStart)) << engine->LastErrorText();
    engine->QueryStreamProperties(&p);
    EXPECT_EQ(p.lengthSamples, walked);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
