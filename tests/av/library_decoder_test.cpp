// The general decoder of the on-demand module: WavPack, AIFF, CAF, TTA (lossless, exact
// length and seeks from the container), DSF (decimated to 88.2 kHz) and WMA (lossy, length exact once decoded, seeks by
// decoding from the start, no backward decoding), against their sources and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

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

// A DSF (DSD64, 1 s) written here: a second-order sigma-delta modulation of a tone per
// channel, LSB first in blocks of 4096 bytes per channel, the last block padded.
std::vector<uint8_t> MakeDsf() {
  const uint32_t rate = 2822400, bits = rate, block = 4096;
  std::vector<std::vector<uint8_t>> ch(2, std::vector<uint8_t>(bits / 8));
  const double freq[2] = {1000, 1500}, amp[2] = {0.5, 0.4};
  for (int c = 0; c < 2; ++c) {
    double v1 = 0, v2 = 0, y = 1;
    for (uint32_t i = 0; i < bits; ++i) {
      const double x = amp[c] * std::sin(2 * M_PI * freq[c] * i / rate);
      v1 += x - y;
      v2 += v1 - y;
      y = v2 >= 0 ? 1 : -1;
      if (y > 0) ch[c][i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
    }
  }
  std::vector<uint8_t> data;
  for (size_t b = 0; b * block < ch[0].size(); ++b)
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < block; ++i) data.push_back(b * block + i < ch[c].size() ? ch[c][b * block + i] : 0x69);
  std::vector<uint8_t> f;
  auto put = [&](uint64_t v, int n) { for (int i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto tag = [&](const char* t) { f.insert(f.end(), t, t + 4); };
  const uint64_t total = 28 + 52 + 12 + data.size();
  tag("DSD "), put(28, 8), put(total, 8), put(0, 8);
  tag("fmt "), put(52, 8), put(1, 4), put(0, 4), put(2, 4), put(2, 4), put(rate, 4), put(1, 4), put(bits, 8),
      put(block, 4), put(0, 4);
  tag("data"), put(12 + data.size(), 8);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(LibraryDecoder, DsdComesDownToADeviceRateAlignedWithFfmpeg) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/tone.dsf";
  ASSERT_TRUE(WriteFileBytes(path, MakeDsf()));
  Opened o(ReadFileBytes(path), kFormatGeneral);
  ASSERT_EQ(1, o.attach);
  const StreamFormat* f = o.dec->QueryFormat();
  EXPECT_EQ(88200u, f->sampleRate);
  EXPECT_EQ(88200u, f->length);  // the header's count, not the padded blocks
  EXPECT_STREQ("DSF DSD64 STEREO", f->description);
  const Decoded d = DecodeAll(*o.dec);
  ASSERT_EQ(88200u, d.Frames());
  // ffmpeg's own resampler to the same rate: another low pass, the same timing.
  std::vector<int16_t> ref;
  FILE* p = popen(("ffmpeg -v error -nostdin -i '" + path + "' -ar 88200 -f s16le -").c_str(), "r");
  ASSERT_TRUE(p);
  int16_t buf[4096];
  size_t n;
  while ((n = fread(buf, 2, 4096, p)) > 0) ref.insert(ref.end(), buf, buf + n);
  ASSERT_EQ(0, pclose(p));
  EXPECT_EQ(ref.size(), d.samples.size());
  EXPECT_GT(Snr(ref, d.samples), 40.0);
  std::vector<int16_t> shifted(ref.begin() + 2, ref.end());
  EXPECT_LT(Snr(shifted, d.samples), 30.0);  // a frame off is far worse: the lag is 0
  CheckSeeksAndBackward(*o.dec, d.samples, "tone.dsf");
  std::filesystem::remove_all(dir);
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
