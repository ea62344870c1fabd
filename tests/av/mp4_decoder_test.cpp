// MP4/M4A through the on-demand module: AAC with and without an edit list, ALAC of 16 and
// 24 bits, mono; lengths, lag 0 against ffmpeg or the source, seeks, backward, bad input.
#include <gtest/gtest.h>

#include <taglib/mp4file.h>

#include <filesystem>

#include "av/av_support.h"

namespace lyra::test::av {
namespace {

struct Mp4Case {
  const char* file;
  const char* source;  // lossless source: bit-exact and its length; null: lossy
  uint32_t channels;
  int lengthFrom;      // 0: the source's length (the edit list's), 1: ffmpeg's (no gapless info)
  const char* description;
};

const Mp4Case kCases[] = {
    {"av_aac.m4a", "av_src.wav", 2, 0, "MP4 AAC LC STEREO"},
    {"av_aac_mono48.m4b", "av_src_mono48.wav", 1, 0, "MP4 AAC LC MONO"},
    {"av_aac_noedit.m4a", "av_src.wav", 2, 1, "MP4 AAC LC STEREO"},
    {"av_alac.m4a", "av_src.wav", 2, 0, "MP4 ALAC 16-bit STEREO"},
    {"av_alac_mono48.mp4", "av_src_mono48.wav", 1, 0, "MP4 ALAC 16-bit MONO"},
    {"av_alac24.m4a", "av_src24.wav", 2, 0, "MP4 ALAC 24-bit STEREO"},
};

TEST(Mp4Decoder, EachFileDecodesToItsLengthAtLagZero) {
  for (const Mp4Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = FixturePath(c.file);
    Opened o(ReadFileBytes(path), kFormatMp4);
    ASSERT_TRUE(o.dec) << "the on-demand module did not load";
    ASSERT_EQ(1, o.attach) << world::Text(*o.dec).size();
    const StreamFormat* f = o.dec->QueryFormat();
    EXPECT_STREQ(c.description, f->description);
    const bool lossless = std::string(c.description).find("ALAC") != std::string::npos;
    const std::vector<int16_t> src = SourceStereo16(FixturePath(c.source));
    const std::vector<int16_t> ref = world::FfmpegS16(path, c.channels);
    const Decoded d = DecodeAll(*o.dec);
    EXPECT_EQ(kDecodeEnd, d.lastResult);
    // ffmpeg drops the priming the edit list names but keeps the padding of the last
    // frame; the edit list's length is the source's.
    const size_t want = c.lengthFrom == 0 ? src.size() / 2 : ref.size() / 2;
    EXPECT_EQ(want, f->length);
    ASSERT_EQ(want, d.Frames());
    if (lossless) {
      EXPECT_EQ(src, d.samples);
    } else {
      EXPECT_GT(Snr(ref, d.samples), 60.0);  // the same stream at lag 0, another decoder
      if (c.lengthFrom == 0) {
        EXPECT_GT(Snr(src, d.samples), 5.0);  // aligned with the source (the noise costs most)
      }
    }
    CheckSeeksAndBackward(*o.dec, d.samples, c.file);
  }
}

// Without an edit list, iTunSMPB names the priming and the length: the file then decodes
// exactly as the same encoding with an edit list does.
TEST(Mp4Decoder, ItunSmpbTrimsAFileWithoutAnEditList) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/smpb.m4a";
  std::filesystem::copy_file(FixturePath("av_aac_noedit.m4a"), path);
  {
    TagLib::MP4::File f(path.c_str());
    ASSERT_TRUE(f.isValid());
    // priming 1024, padding 342, 110250 samples (the source's).
    f.tag()->setItem("----:com.apple.iTunes:iTunSMPB",
                     TagLib::StringList(" 00000000 00000400 00000156 000000000001AEAA 00000000 00000000"));
    ASSERT_TRUE(f.save());
  }
  Opened smpb(ReadFileBytes(path), kFormatMp4);
  Opened edit(ReadFileBytes(FixturePath("av_aac.m4a")), kFormatMp4);
  ASSERT_EQ(1, smpb.attach);
  ASSERT_EQ(1, edit.attach);
  EXPECT_EQ(110250u, smpb.dec->QueryFormat()->length);
  const Decoded a = DecodeAll(*smpb.dec), b = DecodeAll(*edit.dec);
  ASSERT_EQ(110250u, a.Frames());
  EXPECT_EQ(b.samples, a.samples);
  std::filesystem::remove_all(dir);
}

TEST(Mp4Decoder, RefusesWhatIsNotMp4AudioWithItsText) {
  const std::vector<uint8_t> good = ReadFileBytes(FixturePath("av_aac.m4a"));
  ASSERT_FALSE(good.empty());
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));  // moov lost
  std::vector<uint8_t> garbage(4096);
  world::Lcg rng{7};
  for (uint8_t& b : garbage) b = static_cast<uint8_t>(rng.Next());
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    const char16_t* text;
  } cases[] = {
      {"cut before its sample table", cut, u"MP4Decoder: This is not valid MP4 audio stream."},
      {"noise", garbage, u"MP4Decoder: This is not valid MP4 audio stream."},
      {"a WAVE", ReadFileBytes(FixturePath("av_src.wav")), u"MP4Decoder: This is not valid MP4 audio stream."},
      {"empty", {}, u"MP4Decoder: File open error."},
  };
  for (Bad& b : cases) {
    Opened o(b.bytes, kFormatMp4);
    ASSERT_TRUE(o.dec);
    EXPECT_EQ(0, o.attach) << b.name;
    EXPECT_EQ(std::u16string(b.text), world::Text(*o.dec)) << b.name;
    DecodeRequest r{};
    int16_t buf[64];
    r.buffer = buf;
    r.frameCount = 16;
    EXPECT_NE(kDecodeData, o.dec->DecodeSamples(&r)) << b.name;
  }
  // A sample table that points outside the file: the first chunk offset moved past its end.
  std::vector<uint8_t> moved = good;
  for (size_t i = 0; i + 16 < moved.size(); ++i)
    if (std::memcmp(&moved[i], "stco", 4) == 0) {
      moved[i + 12] = 0x7f;  // the first offset's top byte
      break;
    }
  Opened o(moved, kFormatMp4);
  EXPECT_EQ(0, o.attach);
  // A fed-later source: the sample table may come last, so it is refused.
  auto dec = CreateDecoder(kFormatMp4);
  BlockQueue q{true};
  q.Append(good.data(), static_cast<int>(good.size()));
  ASSERT_EQ(1, dec->Setup(0, 0, 0, 0));
  EXPECT_EQ(0, dec->AttachSource(&q, 1, 0, 0));
  EXPECT_EQ(u"MP4Decoder: Seek is not supported on managed stream.", world::Text(*dec));
}

}  // namespace
}  // namespace lyra::test::av
