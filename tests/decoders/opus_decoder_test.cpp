// WOpusDecoder against ffmpeg's decode of files opusenc wrote: the same length at lag 0
// (pre-skip and end trimming), the header's output gain, and a chain's first link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/decoding.h"
#include "decoders/WOpusDecoder.h"
#include "tests/decoders/ogg_pages.h"

namespace lyra::test {
namespace {

using Attached = test::Attached<WOpusDecoder>;

struct RefCase {
  const char* file;
  const char* description;
  uint32_t channels;
  double minSnrDb;  // against ffmpeg's own decoder at lag 0; 0: length only
};

// Measured: 107 dB stereo, 112 dB mono (two decoders' rounding); the floors leave about
// 10 dB, while a slip of one sample drops to about 20 dB on these signals.
const RefCase kRefCases[] = {
    {"formats/stereo.opus", "OPUS OGG STEREO", 2, 95},
    {"formats/mono.opus", "OPUS OGG MONO", 1, 100},
    // ffmpeg's stereo mix of 5.1 is not the library's: the length only.
    {"formats/51.opus", "OPUS OGG MULTI CHANNEL", 6, 0},
};

TEST(OpusDecoder, MatchesFfmpegsLengthAndSamplesAtLagZero) {
  for (const RefCase& c : kRefCases) {
    SCOPED_TRACE(c.file);
    Attached a = AttachNew<WOpusDecoder>(ReadFileBytes(FixturePath(c.file)));
    ASSERT_EQ(a.attach, 1);
    const StreamFormat* f = a.dec->QueryFormat();
    EXPECT_EQ(f->sampleRate, 48000u);
    EXPECT_EQ(f->channels, c.channels);
    EXPECT_STREQ(f->description, c.description);
    EXPECT_GT(f->bitRate, 0u);
    const Decoded d = DecodeAll(*a.dec, 2400);
    EXPECT_EQ(d.lastResult, kDecodeEnd);
    EXPECT_EQ(d.Frames(), f->length);
    const std::vector<int16_t> ref = FfmpegS16(FixturePath(c.file), c.channels);
    ASSERT_EQ(f->length, ref.size() / (c.channels == 1 ? 2 : c.channels));
    if (c.minSnrDb > 0) {
      const double at0 = SnrDb(d.samples, ref);
      EXPECT_GT(at0, c.minSnrDb);
      EXPECT_GT(at0, SnrDb(d.samples, ref, 1) + 20);
      EXPECT_GT(at0, SnrDb(d.samples, ref, -1) + 20);
    }
  }
}

TEST(OpusDecoder, AppliesTheHeadersOutputGain) {
  const std::vector<uint8_t> plain = ReadFileBytes(FixturePath("formats/mono.opus"));
  ASSERT_GT(plain.size(), 64u);
  Attached a = AttachNew<WOpusDecoder>(plain);
  ASSERT_EQ(a.attach, 1);
  const Decoded base = DecodeAll(*a.dec, 2400);
  // The identification header is the first page's packet; its gain (Q7.8 dB) at 16.
  struct Gain {
    int16_t q78;
    double factor;
  } gains[] = {{6 * 256, std::pow(10.0, 6.0 / 20)}, {-12 * 256, std::pow(10.0, -12.0 / 20)}};
  for (const Gain& g : gains) {
    SCOPED_TRACE(g.q78);
    std::vector<uint8_t> b = plain;
    ASSERT_EQ(std::string(b.begin() + 28, b.begin() + 36), "OpusHead");
    b[28 + 16] = static_cast<uint8_t>(g.q78 & 0xFF);
    b[28 + 17] = static_cast<uint8_t>((g.q78 >> 8) & 0xFF);
    FixOggCrcs(b);
    Attached gained = AttachNew<WOpusDecoder>(b);
    ASSERT_EQ(gained.attach, 1);
    const Decoded d = DecodeAll(*gained.dec, 2400);
    ASSERT_EQ(d.Frames(), base.Frames());
    double err = 0, sig = 0;
    for (size_t i = 0; i < d.samples.size(); ++i) {
      const double want = base.samples[i] * g.factor;
      sig += want * want;
      err += (d.samples[i] - want) * (d.samples[i] - want);
    }
    EXPECT_GT(10 * std::log10(sig / err), 40.0);
  }
}

TEST(OpusDecoder, PlaysTheFirstLinkOfAChain) {
  Attached one = AttachNew<WOpusDecoder>(ReadFileBytes(FixturePath("formats/stereo.opus")));
  Attached chain = AttachNew<WOpusDecoder>(ReadFileBytes(FixturePath("formats/chained.opus")));
  ASSERT_EQ(one.attach, 1);
  ASSERT_EQ(chain.attach, 1);
  EXPECT_EQ(chain.dec->QueryFormat()->length, one.dec->QueryFormat()->length);
  EXPECT_EQ(chain.dec->QueryFormat()->channels, 2u);
  const Decoded a = DecodeAll(*one.dec, 2400), b = DecodeAll(*chain.dec, 2400);
  EXPECT_EQ(b.lastResult, kDecodeEnd);
  EXPECT_TRUE(a.samples == b.samples);
  // The last frames are the first link's too.
  ASSERT_EQ(chain.dec->SeekSample(chain.dec->QueryFormat()->length - 100), 1);
  EXPECT_EQ(DecodeAll(*chain.dec, 2400).Frames(), 100u);
}

// Seeds pick the targets and the request sizes: every seek gives the frames of the decode
// from the start, exactly for the music-like file; for steady tones in six channels the
// codec's state converges more slowly, and a sample may still differ by 1.
TEST(OpusDecoder, SeededSeeksEqualTheFullDecode) {
  struct Case {
    const char* name;
    int maxDiff;
  } cases[] = {{"formats/stereo.opus", 0}, {"formats/mono.opus", 0}, {"formats/51.opus", 1}};
  for (const Case& c : cases) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    Attached a = AttachNew<WOpusDecoder>(ReadFileBytes(FixturePath(name)));
    ASSERT_EQ(a.attach, 1);
    const uint32_t len = a.dec->QueryFormat()->length;
    const Decoded all = DecodeAll(*a.dec, 2400);
    ASSERT_EQ(all.Frames(), len);
    Lcg64 g{20260101};
    for (int i = 0; i < 16; ++i) {
      const uint32_t at = static_cast<uint32_t>(g.Next() % len);
      const uint32_t want = std::min<uint32_t>(len - at, 1 + static_cast<uint32_t>(g.Next() % 20000));
      ASSERT_EQ(a.dec->SeekSample(at), 1) << at;
      std::vector<int16_t> got;
      std::vector<uint32_t> buf(1 + g.Next() % 3000);
      while (got.size() / 2 < want) {
        DecodeRequest r{};
        r.buffer = buf.data();
        r.frameCount = static_cast<uint32_t>(buf.size());
        ASSERT_EQ(a.dec->DecodeSamples(&r), kDecodeData) << at;
        const auto* s = reinterpret_cast<const int16_t*>(buf.data());
        got.insert(got.end(), s, s + 2 * r.frameCount);
      }
      got.resize(2 * static_cast<size_t>(want));
      EXPECT_LE(MaxAbsDiff(all.samples, got, 2 * static_cast<size_t>(at)), c.maxDiff) << "seek to " << at;
    }
  }
}

}  // namespace
}  // namespace lyra::test
