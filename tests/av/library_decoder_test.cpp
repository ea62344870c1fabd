// The general decoder of the on-demand module: WavPack, AIFF, CAF, TTA (lossless, exact
// length and seeks from the container) and WMA (lossy, length exact once decoded, seeks by
// decoding from the start, no backward decoding), against their sources and ffmpeg.
#include <gtest/gtest.h>

#include "av/av_support.h"

namespace lyra::test::av {
namespace {

struct LibraryCase {
  const char* file;
  const char* source;  // lossless: bit-exact to it; null: lossy, against ffmpeg
  uint32_t channels;
  const char* description;
};

const LibraryCase kCases[] = {
    {"av_src.wv", "av_src.wav", 2, "WavPack 16-bit STEREO"},
    {"av_src24.wv", "av_src24.wav", 2, "WavPack 24-bit STEREO"},
    {"av_src.aiff", "av_src.wav", 2, "AIFF PCM_S16BE 16-bit STEREO"},
    {"av_src_mono48.aif", "av_src_mono48.wav", 1, "AIFF PCM_S16BE 16-bit MONO"},
    {"av_src.caf", "av_src.wav", 2, "CAF PCM_S16LE 16-bit STEREO"},
    {"av_src.tta", "av_src.wav", 2, "TTA 16-bit STEREO"},
    {"av_wma.wma", nullptr, 2, "WMA WMAV2 STEREO"},
};

TEST(LibraryDecoder, EachFormatDecodesToItsLengthAtLagZero) {
  for (const LibraryCase& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = FixturePath(c.file);
    Opened o(ReadFileBytes(path), kFormatGeneral);
    ASSERT_TRUE(o.dec) << "the on-demand module did not load";
    ASSERT_EQ(1, o.attach);
    EXPECT_STREQ(c.description, o.dec->QueryFormat()->description);
    const std::vector<int16_t> ref = world::FfmpegS16(path, c.channels);
    const Decoded d = DecodeAll(*o.dec);
    EXPECT_EQ(kDecodeEnd, d.lastResult);
    ASSERT_EQ(ref.size() / 2, d.Frames());
    EXPECT_EQ(d.Frames(), o.dec->QueryFormat()->length);
    if (c.source) {
      EXPECT_EQ(SourceStereo16(FixturePath(c.source)), d.samples);
    } else {
      EXPECT_GT(Snr(ref, d.samples), 60.0);
    }
    CheckSeeksAndBackward(*o.dec, d.samples, c.file, c.source != nullptr);
  }
}

TEST(LibraryDecoder, MixesMoreThanTwoChannelsAsFlacDoes) {
  Opened aiff(ReadFileBytes(FixturePath("av_src_51.aiff")), kFormatGeneral);
  Opened flac(ReadFileBytes(FixturePath("av_src_51.flac")), kFormatFlac);
  ASSERT_EQ(1, aiff.attach);
  ASSERT_EQ(1, flac.attach);
  EXPECT_STREQ("AIFF PCM_S16BE 16-bit 6 CHANNELS", aiff.dec->QueryFormat()->description);
  const Decoded a = DecodeAll(*aiff.dec), f = DecodeAll(*flac.dec);
  ASSERT_EQ(57600u, a.Frames());
  // The same matrix; the two paths reach it from 16-bit integers and from floats.
  EXPECT_LE(world::MaxAbsDiff(f.samples, a.samples), 1);
  EXPECT_EQ(f.Frames(), a.Frames());
}

TEST(LibraryDecoder, RefusesWhatItCannotDecodeWithItsText) {
  const std::vector<uint8_t> wv = ReadFileBytes(FixturePath("av_src.wv"));
  ASSERT_FALSE(wv.empty());
  std::vector<uint8_t> noise(8192);
  world::Lcg rng{11};
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng.Next());
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    const char16_t* text;
  } cases[] = {
      {"noise", noise, u"LibraryDecoder: This is not valid stream of a supported format."},
      {"an MP4 (its own decoder's)", ReadFileBytes(FixturePath("av_aac.m4a")),
       u"LibraryDecoder: This is not valid stream of a supported format."},
      {"a WAVE (its own decoder's)", ReadFileBytes(FixturePath("av_src.wav")),
       u"LibraryDecoder: This is not valid stream of a supported format."},
      {"header only", std::vector<uint8_t>(wv.begin(), wv.begin() + 20),
       u"LibraryDecoder: This is not valid stream of a supported format."},
      {"empty", {}, u"LibraryDecoder: File open error."},
  };
  for (Bad& b : cases) {
    Opened o(b.bytes, kFormatGeneral);
    ASSERT_TRUE(o.dec);
    EXPECT_EQ(0, o.attach) << b.name;
    EXPECT_EQ(std::u16string(b.text), world::Text(*o.dec)) << b.name;
  }
  // A WavPack cut in half: the whole blocks it holds play, and the length says so.
  std::vector<uint8_t> cut(wv.begin(), wv.begin() + static_cast<long>(wv.size() / 2));
  Opened o(cut, kFormatGeneral);
  ASSERT_EQ(1, o.attach);
  const Decoded d = DecodeAll(*o.dec);
  EXPECT_GT(d.Frames(), 20000u);
  EXPECT_LT(d.Frames(), 110250u);
  EXPECT_EQ(d.Frames(), o.dec->QueryFormat()->length);
  const std::vector<int16_t> src = SourceStereo16(FixturePath("av_src.wav"));
  EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.end(), src.begin()));
}

}  // namespace
}  // namespace lyra::test::av
