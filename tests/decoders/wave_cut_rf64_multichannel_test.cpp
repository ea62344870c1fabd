// WAVE as the world leaves it: cut short (an interrupted recording or download), RF64,
// and six channels in the extensible form, each against ffmpeg or the FLAC decoder.
#include <gtest/gtest.h>

#include "common/decoding.h"
#include "decoders/WFLACDecoder.h"
#include "decoders/WWaveDecoder.h"

namespace lyra::test {
namespace {

TEST(WaveWorld, ACutFilePlaysTheWholeFramesItHolds) {
  const std::vector<uint8_t> whole = ReadFileBytes(FixturePath("formats/music.wav"));
  ASSERT_GT(whole.size(), 100000u);
  auto full = AttachNew<WWaveDecoder>(whole);
  ASSERT_EQ(full.attach, 1);
  const Decoded all = DecodeAll(*full.dec, 2205);
  const std::string dir = MakeTempDir();
  const std::string text(whole.begin(), whole.begin() + 200);
  const size_t data = text.find("data") + 8;
  ASSERT_GT(data, 8u);
  // Cut inside a frame, on a frame boundary, and two frames after the data chunk's header.
  for (size_t keep : {whole.size() / 2 + 3, data + (whole.size() / 3) / 4 * 4, data + 8}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(keep));
    auto a = AttachNew<WWaveDecoder>(cut);
    ASSERT_EQ(a.attach, 1) << ErrorOf(*a.dec);
    const uint32_t frames = static_cast<uint32_t>((keep - data) / 4);
    EXPECT_EQ(a.dec->QueryFormat()->length, frames);
    const Decoded d = DecodeAll(*a.dec, 2205);
    ASSERT_EQ(d.Frames(), frames);
    EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.end(), all.samples.begin()));
    if (frames > 1000) {
      // ffmpeg plays the same frames.
      const std::string path = dir + "/cut.wav";
      ASSERT_TRUE(WriteFileBytes(path, cut));
      EXPECT_TRUE(FfmpegS16(path, 2) == d.samples);
      // Seeks and backward reach the last whole frame.
      ASSERT_EQ(a.dec->SeekSample(frames - 1), 1);
      EXPECT_EQ(DecodeAll(*a.dec, 2205).Frames(), 1u);
      EXPECT_EQ(a.dec->SeekSample(frames), 0);
    }
  }
}

TEST(WaveWorld, Rf64PlaysAsTheSameFileInRiff) {
  auto rf64 = AttachNew<WWaveDecoder>(ReadFileBytes(FixturePath("formats/rf64.wav")));
  auto riff = AttachNew<WWaveDecoder>(ReadFileBytes(FixturePath("formats/music.wav")));
  ASSERT_EQ(rf64.attach, 1) << ErrorOf(*rf64.dec);
  ASSERT_EQ(riff.attach, 1);
  EXPECT_EQ(rf64.dec->QueryFormat()->length, riff.dec->QueryFormat()->length);
  EXPECT_EQ(rf64.dec->QueryFormat()->sampleRate, 44100u);
  const Decoded a = DecodeAll(*rf64.dec, 2205);
  EXPECT_EQ(a.Frames(), rf64.dec->QueryFormat()->length);
  EXPECT_TRUE(a.samples == DecodeAll(*riff.dec, 2205).samples);
  EXPECT_TRUE(a.samples == FfmpegS16(FixturePath("formats/rf64.wav"), 2));
}

TEST(WaveWorld, SixChannelsMixDownAsFlacDoes) {
  auto wave = AttachNew<WWaveDecoder>(ReadFileBytes(FixturePath("formats/six.wav")));
  auto flac = AttachNew<WFLACDecoder>(ReadFileBytes(FixturePath("formats/six.flac")), false);
  ASSERT_EQ(wave.attach, 1) << ErrorOf(*wave.dec);
  ASSERT_EQ(flac.attach, 1);
  const StreamFormat* f = wave.dec->QueryFormat();
  EXPECT_EQ(f->channels, 6u);
  EXPECT_STREQ(f->description, "WAVE PCM 16-bit UNCOMPRESSED MULTI CHANNEL");
  EXPECT_EQ(f->length, flac.dec->QueryFormat()->length);
  const Decoded w = DecodeAll(*wave.dec, 2400);
  EXPECT_EQ(w.Frames(), f->length);
  EXPECT_TRUE(w.samples == DecodeAll(*flac.dec, 2400).samples);
  // Backward and seeks in the mixed stream are the forward mix's frames.
  ASSERT_EQ(wave.dec->SeekSample(f->length / 2), 1);
  ASSERT_EQ(wave.dec->SetBackward(1), 1);
  const Decoded back = DecodeAll(*wave.dec, 2400);
  ASSERT_EQ(back.Frames(), f->length / 2);
  EXPECT_TRUE(ReversedFrames(back.samples) ==
              std::vector<int16_t>(w.samples.begin(), w.samples.begin() + 2 * static_cast<long>(f->length / 2)));
}

}  // namespace
}  // namespace lyra::test
