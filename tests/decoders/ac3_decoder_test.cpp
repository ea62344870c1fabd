// WAC3Decoder against ffmpeg's decode of the same AC-3 files, plus seeking by index,
// backward play and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/fixtures.h"
#include "decoders/WAC3Decoder.h"
#include "common/decoding.h"

namespace lyra::test {
namespace {

constexpr const char* kNotValid = "AC3Decoder: This is not valid AC3 stream.";

struct Opened {
  // countEveryFrame / keepIndex are the two Setup switches.
  Opened(const std::vector<uint8_t>& bytes, int countEveryFrame = 0, int keepIndex = 0)
      : file(bytes), count(countEveryFrame), keep(keepIndex) {}
  Source file;
  WAC3Decoder dec;
  int count, keep;
  int Attach() {
    if (!dec.Setup(count, keep, 0, 0)) return 0;
    if (!dec.AttachSource(&file.queue, 0, 0, 0)) return 0;
    return dec.SeekSample(0);  // as the engine does after every attach
  }
};

uint32_t Chunk(WAC3Decoder& d) { return std::max<uint32_t>(1, d.QueryFormat()->sampleRate / 20); }

// Byte offsets of the frames of a clean constant-rate file (sync word 0x0B77), found
// with the frame length of the 48 kHz frame size table entry of each header.
std::vector<size_t> Ac3Offsets48k(const std::vector<uint8_t>& b) {
  static const uint16_t kWords48[19] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320,
                                        384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
  std::vector<size_t> out;
  size_t i = 0;
  while (i + 5 <= b.size() && b[i] == 0x0B && b[i + 1] == 0x77 && (b[i + 4] >> 6) == 0) {
    uint32_t code = (b[i + 4] & 0x3F) >> 1;
    if (code >= 19) break;
    out.push_back(i);
    i += kWords48[code] * 2u;
  }
  return out;
}

struct RefCase {
  const char* file;
  uint32_t rate;
  uint32_t bitRate;
  const char* description;
  bool mono;
  bool downmix;  // more than two channels: compared by correlation
  // Our level against ffmpeg's (the level-adjusted mix puts mono on both channels whole).
  double level = 1.0;
};

class Ac3Reference : public ::testing::TestWithParam<RefCase> {};

TEST_P(Ac3Reference, LengthFormatAndSamplesMatchFfmpeg) {
  const RefCase& c = GetParam();
  std::string path = FixturePath(c.file);
  Opened o(ReadFileBytes(path));
  ASSERT_EQ(o.Attach(), 1) << ErrorOf(o.dec);
  const StreamFormat& f = *o.dec.QueryFormat();
  EXPECT_EQ(f.sampleRate, c.rate);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.bitsPerSample, 16u);
  EXPECT_EQ(f.blockValue, 4u);
  EXPECT_EQ(f.bitRate, c.bitRate);
  EXPECT_EQ(f.variableBitRate, 0u);
  EXPECT_STREQ(f.description, c.description);

  std::vector<int16_t> ref;
  ASSERT_TRUE(FfmpegDecodeS16Stereo(path, ref));
  size_t refFrames = ref.size() / 2;
  ASSERT_EQ(refFrames % 1536, 0u);
  // The length is estimated from the bit rate: exact at 48 kHz, where every frame has
  // the same size, within a frame at 44.1 kHz.
  if (c.rate == 48000) {
    EXPECT_EQ(f.length, refFrames);
  } else {
    EXPECT_NEAR(static_cast<double>(f.length), static_cast<double>(refFrames), 1536.0);
  }

  Decoded out = DecodeAll(o.dec, Chunk(o.dec));
  EXPECT_EQ(out.lastResult, kDecodeEnd);
  EXPECT_TRUE(out.positionsChained);
  // Every frame is delivered, the last short batch included.
  ASSERT_EQ(out.Frames(), refFrames);
  ASSERT_NE((refFrames / 1536) % 5, 0u) << "fixture should end in a short batch";

  if (c.mono) {
    bool equal = true;
    for (size_t i = 0; i < out.Frames(); ++i) equal = equal && out.samples[2 * i] == out.samples[2 * i + 1];
    EXPECT_TRUE(equal);
  }
  double cl = Correlation(out.samples, ref, 0), cr = Correlation(out.samples, ref, 1);
  std::printf("%s: %zu frames, correlation with ffmpeg L %.5f R %.5f, SNR %.1f dB\n", c.file, out.Frames(), cl,
              cr, SnrDb(out.samples, ref));
  if (c.downmix) {
    // liba52 and ffmpeg downmix with the same centre and surround levels and overall
    // scale (the level is checked in ac3_level_test) but differ in detail: aligned and
    // alike in shape.
    EXPECT_GT(cl, 0.99);
    EXPECT_GT(cr, 0.99);
  } else {
    // Two float decoders of the same frames, differing in dither and rounding.
    std::vector<int16_t> scaled(ref.size());
    for (size_t i = 0; i < ref.size(); ++i) scaled[i] = static_cast<int16_t>(std::lround(ref[i] * c.level));
    double snr = SnrDb(out.samples, scaled);
    std::printf("  SNR against ffmpeg x %.4f: %.1f dB\n", c.level, snr);
    EXPECT_GT(snr, 60.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Ac3Reference,
    ::testing::Values(RefCase{"ac3_stereo_48k.ac3", 48000, 192000, "AC3 Stereo", false, false},
                      RefCase{"ac3_stereo_44k.ac3", 44100, 192000, "AC3 Stereo", false, false},
                      RefCase{"ac3_mono_48k.ac3", 48000, 96000, "AC3 Mono", true, false},
                      RefCase{"ac3_51_48k.ac3", 48000, 384000, "AC3 3 front, 2 rear surround channels", false,
                              true}),
    [](const auto& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

TEST(Ac3Decoder, ShortLastBatchIsDeliveredBeforeTheEnd) {
  std::vector<uint8_t> good = ReadFileBytes(FixturePath("ac3_stereo_48k.ac3"));
  std::vector<size_t> at = Ac3Offsets48k(good);
  ASSERT_GT(at.size(), 20u);
  Opened whole(good);
  ASSERT_EQ(whole.Attach(), 1);
  Decoded all = DecodeAll(whole.dec, 2400);
  for (size_t frames : {2u, 4u, 5u, 7u, 13u}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + at[frames]);
    Opened o(cut);
    ASSERT_EQ(o.Attach(), 1);
    EXPECT_EQ(o.dec.QueryFormat()->length, frames * 1536);
    Decoded out = DecodeAll(o.dec, 2400);
    EXPECT_EQ(out.lastResult, kDecodeEnd);
    ASSERT_EQ(out.Frames(), frames * 1536) << frames;
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), all.samples.begin())) << frames;
  }
}

TEST(Ac3Decoder, IndexSeekThrowsOneFrameAwayAndSkipsToTheSample) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("ac3_stereo_48k.ac3"));
  Opened plain(bytes);  // no index: every decoded sample from the first on
  ASSERT_EQ(plain.Attach(), 1);
  Decoded all = DecodeAll(plain.dec, 2400);

  Opened o(bytes, 0, 1);
  ASSERT_EQ(o.Attach(), 1);
  EXPECT_EQ(o.dec.QueryFormat()->length, all.Frames());
  double lastSnr = 0;
  for (uint32_t k : {1u, 3u, 20u, 60u}) {
    uint32_t n = 1536 * k + 100;
    ASSERT_EQ(o.dec.SeekSample(n), 1) << k;
    std::vector<int16_t> buf(2 * 2400);
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 2400;
    ASSERT_EQ(o.dec.DecodeSamples(&r), kDecodeData);
    EXPECT_EQ(r.startPosition, n);
    ASSERT_EQ(r.frameCount, 2400u);
    // Frame k-1 primed the decoder, 100 samples of frame k were skipped: the samples
    // are those of the plain decode from 1536 k + 100 on.
    std::vector<int16_t> got(buf.begin(), buf.end());
    std::vector<int16_t> want(all.samples.begin() + 2 * n, all.samples.begin() + 2 * (n + 2400));
    double snr = SnrDb(got, want);
    lastSnr = snr;
    EXPECT_GT(snr, 60.0) << k;
  }
  // From the start the index path gives the plain decode.
  ASSERT_EQ(o.dec.SeekSample(0), 1);
  Decoded fromStart = DecodeAll(o.dec, 2400);
  EXPECT_EQ(fromStart.samples, all.samples);
  std::printf("index seek: SNR %.1f dB against the linear decode (dither differs)\n", lastSnr);
  // The last position still delivers its frame; the length is refused.
  uint32_t len = o.dec.QueryFormat()->length;
  ASSERT_EQ(o.dec.SeekSample(len - 1), 1);
  EXPECT_EQ(DecodeAll(o.dec, 2400).Frames(), 1u);
  EXPECT_EQ(o.dec.SeekSample(len), 0);
  EXPECT_EQ(ErrorOf(o.dec), "AC3Decoder: Seek position is out of bounds.");
}

TEST(Ac3Decoder, CountEveryFrameGivesTheExactLength) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("ac3_stereo_44k.ac3"));
  Opened plain(bytes);
  ASSERT_EQ(plain.Attach(), 1);
  Decoded all = DecodeAll(plain.dec, 2205);
  Opened o(bytes, 1, 0);
  ASSERT_EQ(o.Attach(), 1);
  EXPECT_EQ(o.dec.QueryFormat()->length, all.Frames());
  Decoded out = DecodeAll(o.dec, 2205);
  EXPECT_EQ(out.Frames(), o.dec.QueryFormat()->length);
}

// What only looks like AC-3 (the refusals every decoder makes: decoder_contract_test.cpp).
TEST(Ac3Decoder, BadStreamsAreRefusedWithTheText) {
  std::vector<uint8_t> noise(6000);
  Lcg g(5);
  for (auto& b : noise) b = static_cast<uint8_t>((g.Next() >> 24) | 0x80);  // never 0x0B
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"six bytes", {0x0B, 0x77, 0, 0, 0x14, 0x40}},
      {"no sync", noise},
  };
  WAC3Decoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  for (const Case& c : cases) {
    Source f(c.bytes);
    EXPECT_EQ(dec.AttachSource(&f.queue, 0, 0, 0), 0) << c.name;
    EXPECT_EQ(ErrorOf(dec), kNotValid) << c.name;
    EXPECT_EQ(dec.QueryFormat()->length, 0u) << c.name;
  }
}

TEST(Ac3Decoder, AverageBitRateIsTheHeadersRate) {
  Opened o(ReadFileBytes(FixturePath("ac3_stereo_48k.ac3")));
  ASSERT_EQ(o.Attach(), 1);
  EXPECT_EQ(o.dec.QueryBitrate(1), 192000u);
}

TEST(Ac3Decoder, FedLaterInSmallBlocksWithGarbageDecodesAsTheWholeStream) {
  std::vector<uint8_t> good = ReadFileBytes(FixturePath("ac3_stereo_48k.ac3"));
  std::vector<size_t> at = Ac3Offsets48k(good);
  ASSERT_GT(at.size(), 30u);
  std::vector<uint8_t> bytes(good.begin(), good.begin() + at[20]);
  Lcg g(11);
  for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<uint8_t>((g.Next() >> 24) | 0x80));
  bytes.insert(bytes.end(), good.begin() + at[20], good.end());
  Opened whole(bytes);
  ASSERT_EQ(whole.Attach(), 1);
  Decoded ref = DecodeAll(whole.dec, 2400);

  WAC3Decoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  BlockQueue q(true);
  size_t fedTo = 3000;
  q.Append(bytes.data(), static_cast<uint32_t>(fedTo));
  ASSERT_EQ(dec.AttachSource(&q, 1, 0, 0), 1);
  EXPECT_EQ(dec.QueryFormat()->sampleRate, 48000u);
  EXPECT_EQ(dec.QueryFormat()->length, 0u);
  const FedDecoded fed = DecodeFed(dec, q, bytes, fedTo, [&] { return 1 + g.Below(700); }, 2400);
  EXPECT_FALSE(fed.askedAfterEnd);
  EXPECT_TRUE(fed.emptyWhenAsking);
  EXPECT_TRUE(fed.queueReported);
  EXPECT_EQ(fed.lastResult, kDecodeEnd);
  EXPECT_TRUE(fed.positionsChained);
  EXPECT_GT(fed.needs, 10);
  EXPECT_EQ(fed.fedTo, bytes.size());
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(fed.samples, ref.samples);
}

TEST(Ac3Decoder, GarbageBetweenFramesIsSkipped) {
  std::vector<uint8_t> good = ReadFileBytes(FixturePath("ac3_stereo_48k.ac3"));
  std::vector<size_t> at = Ac3Offsets48k(good);
  ASSERT_GT(at.size(), 30u);
  Opened clean(good);
  ASSERT_EQ(clean.Attach(), 1);
  Decoded ref = DecodeAll(clean.dec, 2400);
  std::vector<uint8_t> bytes(good.begin(), good.begin() + at[20]);
  Lcg g(11);
  for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<uint8_t>((g.Next() >> 24) | 0x80));
  bytes.insert(bytes.end(), good.begin() + at[20], good.end());
  Opened o(bytes);
  ASSERT_EQ(o.Attach(), 1);
  Decoded out = DecodeAll(o.dec, 2400);
  EXPECT_EQ(out.lastResult, kDecodeEnd);
  EXPECT_EQ(out.samples, ref.samples);
}

}  // namespace
}  // namespace lyra::test
