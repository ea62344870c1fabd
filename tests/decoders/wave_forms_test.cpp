// WAVE in the forms ffmpeg and sox write (tests/fixtures/make_world.sh), against ffmpeg's
// own 16-bit decode of the same file: integer forms bit-exact, float within one step.
#include <cmath>

#include "tests/decoders/world_support.h"

namespace lyra::test::world {
namespace {

// One row of the comparison with ffmpeg. description must match the decoder's text exactly, and
// tolerance is the largest difference allowed for any single 16-bit sample.
struct FormCase {
  const char* file;
  uint32_t channels;
  const char* description;
  int tolerance;
};

const FormCase kForms[] = {
    {"world_wav_pipe.wav", 2, "WAVE PCM 16-bit UNCOMPRESSED STEREO", 0},      // sizes 0xFFFFFFFF
    {"world_wav_riff0.wav", 2, "WAVE PCM 16-bit UNCOMPRESSED STEREO", 0},     // RIFF size 0
    {"world_wav_id3.wav", 2, "WAVE PCM 16-bit UNCOMPRESSED STEREO", 0},       // a tag after RIFF
    {"world_wav_s16_ext.wav", 2, "WAVE PCM 16-bit UNCOMPRESSED STEREO", 0},   // extensible
    {"world_wav_s24_ext.wav", 2, "WAVE PCM 24-bit UNCOMPRESSED STEREO", 0},
    {"world_wav_s24_sox.wav", 2, "WAVE PCM 24-bit UNCOMPRESSED STEREO", 0},
    {"world_wav_s32_ext.wav", 2, "WAVE PCM 32-bit UNCOMPRESSED STEREO", 0},
    {"world_wav_f32_ext.wav", 2, "WAVE FLOAT 32-bit UNCOMPRESSED STEREO", 1},
    {"world_wav_f32_sox.wav", 2, "WAVE FLOAT 32-bit UNCOMPRESSED STEREO", 1},
    {"world_wav_f32_plain.wav", 2, "WAVE FLOAT 32-bit UNCOMPRESSED STEREO", 1},  // tag 3
    {"world_wav_f64_ext.wav", 2, "WAVE FLOAT 64-bit UNCOMPRESSED STEREO", 1},
    {"world_wav_f32_mono.wav", 1, "WAVE FLOAT 32-bit UNCOMPRESSED MONO", 1},
};

class WaveForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(WaveForms, DecodeMatchesFfmpegs16BitOutput) {
  const FormCase& c = GetParam();
  const std::string path = FixturePath(c.file);
  Opened o(ReadFileBytes(path), 3);
  ASSERT_EQ(o.attach, 1) << c.file;
  const StreamFormat* f = o.dec->QueryFormat();
  EXPECT_EQ(f->channels, c.channels);
  // Always 16, because this describes the decoded output. The width stored in the file shows only
  // in the description, as in the 24-bit and 64-bit rows.
  EXPECT_EQ(f->bitsPerSample, 16u);
  EXPECT_STREQ(f->description, c.description);
  const std::vector<int16_t> ref = FfmpegS16(path, c.channels);
  ASSERT_FALSE(ref.empty());
  // Divided by 2 for the mono row as well: both decodes hold two values per frame whatever the
  // file's channel count.
  EXPECT_EQ(f->length, ref.size() / 2);
  Decoded d = DecodeAll(*o.dec, 1000);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  // The sizes must agree before the samples are compared, so a short or long decode fails here and
  // not as a sample difference.
  ASSERT_EQ(d.samples.size(), ref.size());
  EXPECT_LE(MaxAbsDiff(d.samples, ref), c.tolerance);
  // The last frame is reachable and alone.
  ASSERT_EQ(o.dec->SeekSample(f->length - 1), 1);
  EXPECT_EQ(DecodeAll(*o.dec).Frames(), 1u);
}

INSTANTIATE_TEST_SUITE_P(World, WaveForms, ::testing::ValuesIn(kForms), [](const auto& info) {
  // GoogleTest accepts only letters, digits and underscores in these names and needs each one to
  // be unique, so world_wav_pipe.wav becomes world_wav_pipe_wav. Two files that differ only in
  // punctuation would clash.
  std::string n = info.param.file;
  for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Hand-made headers around the same samples: what is still refused keeps its text, and
// float input is scaled, clipped and rounded.
std::vector<uint8_t> Header(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t riffSize,
                            uint32_t dataSize, const std::vector<uint8_t>& samples, uint16_t subTag = 0) {
  // Both sizes are written as the caller gives them and are never checked against samples, which
  // lets a test announce open or untrue sizes. A nonzero subTag selects the extensible layout.
  std::vector<uint8_t> b;
  // WAVE fields are little-endian, so the low byte goes first: 44100 (0xAC44) is stored as 44 AC
  // 00 00.
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto p16 = [&](uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
  auto id = [&](const char* s) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i])); };
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  id("RIFF");
  p32(riffSize);
  id("WAVE");
  id("fmt ");
  // The extensible form adds a 2-byte extension size and 22 bytes of extension to the basic 16,
  // which makes 40.
  p32(subTag ? 40 : 16);
  p16(tag);
  p16(channels);
  p32(rate);
  p32(rate * align);
  p16(align);
  p16(bits);
  if (subTag) {
    // The 22 bytes that follow: 2 for the valid bits, 4 for the channel mask and 16 for the
    // sub-format, which is subTag plus the 14 tail bytes.
    p16(22);
    p16(bits);
    p32(3);
    p16(subTag);
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    for (uint8_t t : tail) b.push_back(t);
  }
  id("data");
  p32(dataSize);
  for (uint8_t v : samples) b.push_back(v);
  return b;
}

TEST(WaveForms, FloatIsScaledClippedAndRounded) {
  const float in[] = {0.0f, 1.0f, -1.0f, 2.5f, -7.0f, 0.5f / 32768, 1.5f / 32768, -0.25f, std::nanf("")};
  // Scaling is by 32768: -0.25 gives -8192, while 1.0 would give 32768 and is clipped to 32767.
  // Halves go to the even neighbour, so 0.5 becomes 0 and 1.5 becomes 2. NaN becomes silence.
  const int16_t want[] = {0, 32767, -32768, 32767, -32768, 0, 2, -8192, 0};
  std::vector<uint8_t> samples(sizeof in);
  std::memcpy(samples.data(), in, sizeof in);
  // The same samples go through the plain float header (tag 3) and the extensible one (sub-format
  // 3). With both sizes open, the length of 9 has to come from the 36 bytes present.
  for (uint16_t sub : {uint16_t{0}, uint16_t{3}}) {
    auto b = Header(sub ? 0xFFFE : 3, 1, 8000, 32, 0xFFFFFFFFu, 0xFFFFFFFFu, samples, sub);
    Opened o(b, 3);
    ASSERT_EQ(o.attach, 1);
    EXPECT_EQ(o.dec->QueryFormat()->length, 9u);
    Decoded d = DecodeAll(*o.dec);
    ASSERT_EQ(d.Frames(), 9u);
    for (size_t i = 0; i < 9; ++i) {
      // A mono sample is delivered in both output channels.
      EXPECT_EQ(d.samples[2 * i], want[i]) << i;
      EXPECT_EQ(d.samples[2 * i + 1], want[i]) << i;
    }
  }
}

TEST(WaveForms, WhatStaysRefusedKeepsItsText) {
  const std::vector<uint8_t> four(16, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char16_t* text;
  };
  // Each header is refused for one property, and the text shows which check caught it. In the
  // plain headers 52 is the true RIFF size: 4 for WAVE, 24 for the fmt chunk and 24 for a data
  // chunk of 16 bytes.
  const Case cases[] = {
      {"extensible with a compressed sub-format", Header(0xFFFE, 2, 44100, 16, 76, 16, four, 2),
       u"WaveDecoder: Compressed WAVE is not supported."},
      {"float of 16 bits", Header(3, 2, 44100, 16, 52, 16, four), u"WaveDecoder: Unsupported bits per sample."},
      {"integer of 12 bits", Header(1, 2, 44100, 12, 52, 16, four), u"WaveDecoder: Unsupported bits per sample."},
      {"nine channels, extensible", Header(0xFFFE, 9, 44100, 16, 76, 18, std::vector<uint8_t>(18), 1),
       u"WaveDecoder: Unsupported channel number."},
      {"rate 0", Header(1, 2, 0, 16, 52, 16, four), u"WaveDecoder: This is not valid WAVE stream."},
      {"rate 0, open sizes", Header(1, 2, 0, 16, 0, 0xFFFFFFFFu, four), u"WaveDecoder: This is not valid WAVE stream."},
  };
  for (const Case& c : cases) {
    Opened o(c.bytes, 3);
    EXPECT_EQ(o.attach, 0) << c.name;
    // The decoder outlives the failed attach, so its error text can still be read.
    EXPECT_EQ(Text(*o.dec), c.text) << c.name;
  }
  // Open sizes with a trailing partial frame: whole frames only.
  std::vector<uint8_t> five(17, 1);
  // A frame takes 4 bytes here, so 17 bytes hold four frames and the odd byte is dropped from both
  // the length and the decode.
  Opened o(Header(1, 2, 44100, 16, 0, 0xFFFFFFFFu, five), 3);
  ASSERT_EQ(o.attach, 1);
  EXPECT_EQ(o.dec->QueryFormat()->length, 4u);
  EXPECT_EQ(DecodeAll(*o.dec).Frames(), 4u);
}

}  // namespace
}  // namespace lyra::test::world
