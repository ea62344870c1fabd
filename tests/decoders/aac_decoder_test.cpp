// WAACDecoder against ffmpeg's decode of the same ADTS files, plus seeking, backward
// play and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/fixtures.h"
#include "decoders/WAACDecoder.h"
#include "common/decoding.h"

namespace lyra::test {
namespace {

constexpr const char* kNotValid = "AACDecoder: This is not valid AAC stream.";

// ADTS frames of a clean file, counted by walking the headers from the first sync.
uint32_t CountAdtsFrames(const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i + 1 < b.size() && !(b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0)) ++i;
  uint32_t n = 0;
  while (i + 7 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0) {
    size_t len = (static_cast<size_t>(b[i + 3] & 3) << 11) | (b[i + 4] << 3) | (b[i + 5] >> 5);
    if (len < 7 || i + len > b.size()) break;
    ++n;
    i += len;
  }
  return n;
}

// Offsets of the ADTS frames of a clean file (no leading tag).
std::vector<size_t> AdtsOffsets(const std::vector<uint8_t>& b) {
  std::vector<size_t> out;
  size_t i = 0;
  while (i + 7 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0) {
    out.push_back(i);
    i += (static_cast<size_t>(b[i + 3] & 3) << 11) | (b[i + 4] << 3) | (b[i + 5] >> 5);
  }
  return out;
}

struct Opened {
  explicit Opened(const std::vector<uint8_t>& bytes) : file(bytes) {}
  Source file;
  WAACDecoder dec;
  int Attach() {
    if (!dec.Setup(0, 0, 0, 0)) return 0;
    if (!dec.AttachSource(&file.queue, 0, 0, 0)) return 0;
    return dec.SeekSample(0);  // as the engine does after every attach
  }
};

uint32_t Chunk(WAACDecoder& d) { return std::max<uint32_t>(1, d.QueryFormat()->sampleRate / 20); }

struct RefCase {
  const char* file;
  uint32_t rate;        // output rate (faad2 doubles low rates)
  uint32_t frameLength; // output frames per ADTS frame
  const char* description;
  bool mono;
  bool compareWithFfmpeg;  // same output rate as ffmpeg
};

class AacReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(AacReference, LengthFormatAndSamplesMatchFfmpeg) {
  const RefCase& c = GetParam();
  std::string path = FixturePath(c.file);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  Opened o(bytes);
  ASSERT_EQ(o.Attach(), 1) << ErrorOf(o.dec);
  const StreamFormat& f = *o.dec.QueryFormat();
  EXPECT_EQ(f.sampleRate, c.rate);
  EXPECT_EQ(f.channels, 2u);  // faad2 reports mono as two channels
  EXPECT_EQ(f.bitsPerSample, 16u);
  EXPECT_EQ(f.blockValue, 4u);
  EXPECT_EQ(f.variableBitRate, 1u);
  EXPECT_STREQ(f.description, c.description);
  uint32_t frames = CountAdtsFrames(bytes);
  ASSERT_GT(frames, 50u);
  EXPECT_EQ(f.length, frames * c.frameLength);

  Decoded out = DecodeAll(o.dec, Chunk(o.dec));
  EXPECT_EQ(out.lastResult, kDecodeEnd);
  EXPECT_TRUE(out.positionsChained);
  EXPECT_EQ(out.Frames(), f.length);

  if (c.mono) {
    bool equal = true;
    for (size_t i = 0; i < out.Frames(); ++i) equal = equal && out.samples[2 * i] == out.samples[2 * i + 1];
    EXPECT_TRUE(equal) << "mono must come out as two equal channels";
  }
  if (c.compareWithFfmpeg) {
    std::vector<int16_t> ref;
    ASSERT_TRUE(FfmpegDecodeS16Stereo(path, ref));
    EXPECT_EQ(out.Frames(), ref.size() / 2);
    // Same frames at the same positions: offset 0, and within rounding of the two
    // float decoders (measured: about 105 dB).
    double snr = SnrDb(out.samples, ref, 0);
    EXPECT_GT(snr, 90.0);
    RecordProperty("snr_db", std::to_string(snr));
    std::printf("%s: %zu frames, SNR against ffmpeg %.1f dB\n", c.file, out.Frames(), snr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AacReference,
    ::testing::Values(
        RefCase{"aac_lc_stereo_44k.aac", 44100, 1024, "AAC ADTS LC MPEG4 STEREO", false, true},
        RefCase{"aac_lc_stereo_48k.aac", 48000, 1024, "AAC ADTS LC MPEG4 STEREO", false, true},
        RefCase{"aac_lc_mono_48k.aac", 48000, 1024, "AAC ADTS LC MPEG4 STEREO", true, true},
        RefCase{"aac_lc_mono_44k.aac", 44100, 1024, "AAC ADTS LC MPEG4 STEREO", true, true},
        RefCase{"aac_lc_id3v2.aac", 44100, 1024, "AAC ADTS LC MPEG4 STEREO", false, true},
        // 22.05 kHz: faad2 upsamples to 44.1 kHz, 2048 frames per ADTS frame.
        RefCase{"aac_lc_stereo_22k.aac", 44100, 2048, "AAC ADTS LC MPEG4 STEREO", false, false}),
    [](const auto& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

TEST(AacDecoder, LowRateStreamFollowsFfmpegAtTwiceTheRate) {
  // ffmpeg decodes at 22.05 kHz; faad2's output is upsampled. Every other sample of ours
  // against ffmpeg's, allowing faad2's filter delay: the shape must match.
  std::string path = FixturePath("aac_lc_stereo_22k.aac");
  Opened o(ReadFileBytes(path));
  ASSERT_EQ(o.Attach(), 1);
  Decoded out = DecodeAll(o.dec, Chunk(o.dec));
  std::vector<int16_t> ref;
  ASSERT_TRUE(FfmpegDecodeS16Stereo(path, ref));
  ASSERT_EQ(out.Frames(), ref.size());  // twice the frames of ffmpeg's decode
  double best = 0;
  long bestShift = 0;
  for (long shift = 0; shift < 1200; ++shift) {
    std::vector<int16_t> half;
    for (size_t i = 4000 + static_cast<size_t>(shift); i < out.Frames() && half.size() < 8000; i += 2)
      half.push_back(out.samples[2 * i]), half.push_back(out.samples[2 * i + 1]);
    double c = Correlation(half, ref, 0, 2000);
    if (c > best) best = c, bestShift = shift;
  }
  std::printf("22.05 kHz stream: correlation %.4f with faad2's output %ld samples later\n", best, bestShift);
  EXPECT_GT(best, 0.99);
}

// Only 5.1 is mixed down by faad2; other layouts arrive with all their channels, of
// which the front pair is delivered (never more than the batch buffer holds).
TEST(AacDecoder, MultichannelStreamsGiveTheirFrontPair) {
  for (const char* name : {"aac_lc_71_48k.aac", "aac_lc_quad_48k.aac"}) {
    SCOPED_TRACE(name);
    std::string path = FixturePath(name);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    Opened o(bytes);
    ASSERT_EQ(o.Attach(), 1) << ErrorOf(o.dec);
    EXPECT_EQ(o.dec.QueryFormat()->length, CountAdtsFrames(bytes) * 1024);
    Decoded out = DecodeAll(o.dec, 2400);
    EXPECT_EQ(out.Frames(), o.dec.QueryFormat()->length);
    std::vector<int16_t> ref;
    FILE* p = popen(("ffmpeg -v error -nostdin -i '" + path +
                     "' -af 'pan=stereo|c0=FL|c1=FR' -f s16le -acodec pcm_s16le -").c_str(), "r");
    ASSERT_NE(p, nullptr);
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, p)) > 0) ref.insert(ref.end(), buf, buf + n);
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(ref.size(), out.samples.size());
    double snr = SnrDb(out.samples, ref);
    std::printf("%s: front pair against ffmpeg's FL/FR %.1f dB\n", name, snr);
    EXPECT_GT(snr, 90.0);
  }
}

TEST(AacDecoder, SeekDecodesThePreviousFrameAndDropsTheOffset) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("aac_lc_stereo_44k.aac"));
  Opened whole(bytes);
  ASSERT_EQ(whole.Attach(), 1);
  Decoded all = DecodeAll(whole.dec, 2205);
  Opened o(bytes);
  ASSERT_EQ(o.Attach(), 1);
  for (uint32_t k : {1u, 2u, 17u, 60u, 130u}) {
    uint32_t n = k * 1024 + 100;
    ASSERT_EQ(o.dec.SeekSample(n), 1) << k;
    std::vector<int16_t> buf(2 * 1500);
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 1500;
    int res = o.dec.DecodeSamples(&r);
    ASSERT_EQ(res, kDecodeData);
    EXPECT_EQ(r.startPosition, n);
    uint32_t expect = std::min<uint32_t>(1500, static_cast<uint32_t>(all.Frames()) - n);
    ASSERT_EQ(r.frameCount, expect);
    // Frame k-1 primed the codec and 100 samples of frame k were dropped: the frames
    // equal those of the linear decode at position n exactly.
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + expect * 2, all.samples.begin() + 2 * n)) << k;
    EXPECT_EQ(r.endPosition, n + expect);
  }
  // Position 100 of frame 0 has no previous frame: decoded from the start.
  ASSERT_EQ(o.dec.SeekSample(100), 1);
  Decoded rest = DecodeAll(o.dec, 2205);
  ASSERT_EQ(rest.Frames(), all.Frames() - 100);
  EXPECT_TRUE(std::equal(rest.samples.begin(), rest.samples.end(), all.samples.begin() + 200));
}

TEST(AacDecoder, Id3v1TagIsNeitherScannedNorDecoded) {
  // The tag's title holds bytes that read as an ADTS header.
  Opened plain(ReadFileBytes(FixturePath("aac_lc_stereo_44k.aac")));
  Opened tagged(ReadFileBytes(FixturePath("aac_lc_id3v1.aac")));
  ASSERT_EQ(plain.Attach(), 1);
  ASSERT_EQ(tagged.Attach(), 1);
  EXPECT_EQ(tagged.dec.QueryFormat()->length, plain.dec.QueryFormat()->length);
  Decoded a = DecodeAll(plain.dec, 2205), b = DecodeAll(tagged.dec, 2205);
  EXPECT_EQ(a.samples, b.samples);
}

// What only looks like ADTS (the refusals every decoder makes: decoder_contract_test.cpp).
TEST(AacDecoder, BadStreamsAreRefusedWithTheText) {
  std::vector<uint8_t> id3Only = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  id3Only.resize(30 + 20, 0);
  std::vector<uint8_t> noise(5000);
  Lcg g(7);
  for (auto& b : noise) b = static_cast<uint8_t>(g.Next() >> 24) & 0x7F;  // never a sync
  std::vector<uint8_t> zeroLengthOnly;
  for (int i = 0; i < 40; ++i) zeroLengthOnly.insert(zeroLengthOnly.end(), {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"five bytes", {0xFF, 0xF1, 0x50, 0x80, 0x01}},
      {"ADIF header", ReadFileBytes(FixturePath("aac_adif.aac"))},
      {"ID3v2 tag only", id3Only},
      {"no sync", noise},
      {"only zero-length headers", zeroLengthOnly},
  };
  WAACDecoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  for (const Case& c : cases) {
    Source f(c.bytes);
    EXPECT_EQ(dec.AttachSource(&f.queue, 0, 0, 0), 0) << c.name;
    EXPECT_EQ(ErrorOf(dec), kNotValid) << c.name;
    const StreamFormat& fmt = *dec.QueryFormat();
    EXPECT_EQ(fmt.length, 0u) << c.name;
    EXPECT_EQ(fmt.sampleRate, 0u) << c.name;
  }
}

TEST(AacDecoder, BitRates) {
  Opened o(ReadFileBytes(FixturePath("aac_lc_stereo_44k.aac")));
  ASSERT_EQ(o.Attach(), 1);
  uint32_t estimate = o.dec.QueryFormat()->bitRate;
  EXPECT_NEAR(estimate, 128000.0, 128000.0 * 0.15);
  EXPECT_EQ(estimate % 8, 0u);
  DecodeAll(o.dec, 2205);
  // The running average over every frame equals the estimate up to rounding.
  EXPECT_NEAR(o.dec.QueryBitrate(1), estimate, estimate * 0.01);
  EXPECT_GT(o.dec.QueryBitrate(0), 0u);
}

// Splices: bytes inserted between two frames; the stream must decode as before, with
// every frame delivered.
TEST(AacDecoder, GarbageAndZeroLengthHeadersBetweenFrames) {
  std::vector<uint8_t> good = ReadFileBytes(FixturePath("aac_lc_stereo_44k.aac"));
  std::vector<size_t> at = AdtsOffsets(good);
  ASSERT_GT(at.size(), 60u);
  Opened clean(good);
  ASSERT_EQ(clean.Attach(), 1);
  Decoded ref = DecodeAll(clean.dec, 2205);

  std::vector<uint8_t> garbage(1500);
  Lcg g(99);
  for (auto& b : garbage) b = static_cast<uint8_t>(g.Next() >> 24) & 0xFE;  // no 0xFF
  std::vector<uint8_t> zeroLen;
  for (int i = 0; i < 3; ++i) zeroLen.insert(zeroLen.end(), {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC});
  for (const auto* splice : {&garbage, &zeroLen}) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + at[50]);
    bytes.insert(bytes.end(), splice->begin(), splice->end());
    bytes.insert(bytes.end(), good.begin() + at[50], good.end());
    Opened o(bytes);
    ASSERT_EQ(o.Attach(), 1);
    EXPECT_EQ(o.dec.QueryFormat()->length, clean.dec.QueryFormat()->length);
    Decoded out = DecodeAll(o.dec, 2205, 1000);
    EXPECT_EQ(out.lastResult, kDecodeEnd);
    ASSERT_EQ(out.Frames(), ref.Frames()) << (splice == &garbage ? "garbage" : "zero-length headers");
    size_t firstDiff = 0;
    while (firstDiff < out.samples.size() && out.samples[firstDiff] == ref.samples[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, out.samples.size()) << (splice == &garbage ? "garbage" : "zero-length headers");
  }
}

}  // namespace
}  // namespace lyra::test
