// FLAC as the world writes it: every depth from 4 to 32 bits reduced to 16 by one rule,
// 3 to 8 channels mixed down to stereo, and frames that disagree with STREAMINFO. The
// reference is flac -d's own decode of each file (tests/fixtures/make_world.sh).
#include <cmath>

#include "common/flac_crc.h"
#include "tests/decoders/world_support.h"

namespace lyra::test::world {
namespace {

// The rule, from a sample left-justified in its container as flac -d writes it: the upper
// 16 bits (8-bit containers: shifted up).
int16_t To16(int32_t v, uint32_t containerBits) {
  return static_cast<int16_t>(containerBits <= 16 ? v << (16 - containerBits) : v >> (containerBits - 16));
}

// ITU-R BS.775 in WAVE channel order: centre and surrounds at -3 dB, back centre at -6 dB,
// LFE left out; each side's coefficients scaled to sum to 1.
std::vector<int16_t> Downmix(const Wave& w) {
  const double h = std::sqrt(0.5), q = 0.5;
  static const std::vector<std::vector<double>> kLeft = {
      {1, 0, h}, {1, 0, h, 0}, {1, 0, h, h, 0}, {1, 0, h, 0, h, 0}, {1, 0, h, 0, q, h, 0}, {1, 0, h, 0, h, 0, h, 0}};
  static const std::vector<std::vector<double>> kRight = {
      {0, 1, h}, {0, 1, 0, h}, {0, 1, h, 0, h}, {0, 1, h, 0, 0, h}, {0, 1, h, 0, q, 0, h}, {0, 1, h, 0, 0, h, 0, h}};
  std::vector<int16_t> out;
  if (w.channels <= 2) {
    for (size_t i = 0; i < w.Frames(); ++i) {
      out.push_back(To16(w.samples[i * w.channels], w.containerBits));
      out.push_back(To16(w.samples[i * w.channels + w.channels - 1], w.containerBits));
    }
    return out;
  }
  const auto& l = kLeft[w.channels - 3];
  const auto& r = kRight[w.channels - 3];
  double sl = 0, sr = 0;
  for (uint32_t c = 0; c < w.channels; ++c) sl += l[c], sr += r[c];
  auto clip = [](double v) { return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::nearbyint(v)))); };
  for (size_t i = 0; i < w.Frames(); ++i) {
    double a = 0, b = 0;
    for (uint32_t c = 0; c < w.channels; ++c) {
      const double v = To16(w.samples[i * w.channels + c], w.containerBits);
      a += l[c] / sl * v;
      b += r[c] / sr * v;
    }
    out.push_back(clip(a));
    out.push_back(clip(b));
  }
  return out;
}

struct DepthCase {
  const char* file;
  int format;  // 5 native, 6 in Ogg
  const char* reference;
  uint32_t channels, bits;
  const char* description;
  int tolerance;  // the stereo rule is exact; a mix may round one step apart (float vs double)
};

const DepthCase kDepthCases[] = {
    {"world_flac4_mono.flac", 5, "world_flac4_mono.ref.wav", 1, 4, "FLAC MONO", 0},
    {"world_flac12.flac", 5, "world_flac12.ref.wav", 2, 12, "FLAC STEREO", 0},
    {"world_flac20.flac", 5, "world_flac20.ref.wav", 2, 20, "FLAC STEREO", 0},
    {"world_flac24.flac", 5, "world_flac24.ref.wav", 2, 24, "FLAC STEREO", 0},
    {"world_flac32.flac", 5, "world_flac32.ref.wav", 2, 32, "FLAC STEREO", 0},
    {"world_flac16_mono.flac", 5, "world_flac16_mono.ref.wav", 1, 16, "FLAC MONO", 0},
    {"world_oggflac20.oga", 6, "world_flac20.ref.wav", 2, 20, "FLAC OGG STEREO", 0},
    {"world_c3.flac", 5, "world_c3.ref.wav", 3, 16, "FLAC MULTI CHANNEL", 1},
    {"world_c4.flac", 5, "world_c4.ref.wav", 4, 16, "FLAC MULTI CHANNEL", 1},
    {"world_c5.flac", 5, "world_c5.ref.wav", 5, 16, "FLAC MULTI CHANNEL", 1},
    {"world_c6.flac", 5, "world_c6.ref.wav", 6, 16, "FLAC MULTI CHANNEL", 1},
    {"world_c7.flac", 5, "world_c7.ref.wav", 7, 16, "FLAC MULTI CHANNEL", 1},
    {"world_c8.flac", 5, "world_c8.ref.wav", 8, 16, "FLAC MULTI CHANNEL", 1},
    {"world_c6_24.flac", 5, "world_c6_24.ref.wav", 6, 24, "FLAC MULTI CHANNEL", 1},
};

class FlacDepths : public ::testing::TestWithParam<DepthCase> {};

TEST_P(FlacDepths, DecodeIsTheRuleAppliedToTheFlacToolsOutput) {
  const DepthCase& c = GetParam();
  Wave ref;
  ASSERT_TRUE(ReadWave(FixturePath(c.reference), ref)) << c.reference;
  ASSERT_EQ(ref.channels, c.channels);
  Opened o(ReadFileBytes(FixturePath(c.file)), c.format);
  ASSERT_EQ(o.attach, 1) << c.file << ": " << std::string(Text(*o.dec).begin(), Text(*o.dec).end());
  const StreamFormat* f = o.dec->QueryFormat();
  EXPECT_EQ(f->sampleRate, ref.rate);
  EXPECT_EQ(f->channels, c.channels);
  EXPECT_EQ(f->bitsPerSample, c.bits);
  EXPECT_EQ(f->length, ref.Frames());
  EXPECT_STREQ(f->description, c.description);
  Decoded d = DecodeAll(*o.dec);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  EXPECT_EQ(Text(*o.dec), u"No error.");
  const std::vector<int16_t> want = Downmix(ref);
  ASSERT_EQ(d.samples.size(), want.size());
  EXPECT_LE(MaxAbsDiff(d.samples, want), c.tolerance);
  // A full-scale mix never clips and no channel is lost: the output carries the signal.
  int peak = 0;
  for (int16_t v : d.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 1000);
}

INSTANTIATE_TEST_SUITE_P(World, FlacDepths, ::testing::ValuesIn(kDepthCases), [](const auto& info) {
  std::string n = info.param.file;
  for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// --- Frames that disagree with STREAMINFO ------------------------------------------------------

// Offsets of the frame headers of a fixed-block stream of fewer than 128 frames.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  for (size_t i = 4; i + 8 < b.size(); ++i) {
    if (b[i] != 0xff || b[i + 1] != 0xf8 || b[i + 4] != at.size()) continue;
    const uint8_t bs = b[i + 2] >> 4, sr = b[i + 2] & 0x0f;
    const size_t len = 5 + (bs == 6 ? 1 : bs == 7 ? 2 : 0) + (sr == 12 ? 1 : (sr == 13 || sr == 14) ? 2 : 0);
    if (i + len < b.size() && FlacCrc8(&b[i], len) == b[i + len]) at.push_back(i);
  }
  return at;
}

// Every frame from `first` on declares 48 kHz (the file is 44.1 kHz), checksums fixed.
void RateChangesAt(std::vector<uint8_t>& b, size_t first) {
  std::vector<size_t> at = FrameStarts(b);
  ASSERT_GT(at.size(), first + 2);
  at.push_back(b.size());
  for (size_t k = first; k + 1 < at.size(); ++k) {
    const size_t h = at[k], next = at[k + 1];
    ASSERT_EQ(b[h + 2] & 0x0f, 9);
    b[h + 2] = static_cast<uint8_t>((b[h + 2] & 0xf0) | 10);
    b[h + 5] = FlacCrc8(&b[h], 5);
    const uint16_t crc = FlacCrc16(&b[h], next - h - 2);
    b[next - 2] = static_cast<uint8_t>(crc >> 8);
    b[next - 1] = static_cast<uint8_t>(crc);
  }
}

// STREAMINFO's fields after "fLaC" and the 4-byte block header: rate (20 bits), channels - 1
// (3), bits - 1 (5) from byte 18.
void SetInfo(std::vector<uint8_t>& b, uint32_t rate, uint32_t channels, uint32_t bits) {
  const uint32_t c = channels - 1, s = bits - 1;
  b[18] = static_cast<uint8_t>(rate >> 12);
  b[19] = static_cast<uint8_t>(rate >> 4);
  b[20] = static_cast<uint8_t>((rate & 0x0f) << 4 | c << 1 | s >> 4);
  b[21] = static_cast<uint8_t>((b[21] & 0x0f) | (s & 0x0f) << 4);
}

TEST(FlacWorld, FramesFollowTheirOwnDepthWhateverStreaminfoSays) {
  const auto good = ReadFileBytes(FixturePath("flac_s16.flac"));
  Opened plain(good, 5);
  ASSERT_EQ(plain.attach, 1);
  const Decoded want = DecodeAll(*plain.dec);
  for (uint32_t bits : {24u, 20u, 8u, 32u}) {
    auto b = good;
    SetInfo(b, 44100, 2, bits);
    Opened o(b, 5);
    ASSERT_EQ(o.attach, 1) << bits;
    EXPECT_EQ(o.dec->QueryFormat()->bitsPerSample, bits);
    Decoded d = DecodeAll(*o.dec);
    EXPECT_EQ(d.lastResult, kDecodeEnd) << bits;
    EXPECT_TRUE(d.samples == want.samples) << bits;
  }
}

TEST(FlacWorld, AnEndAtAChangeOfLayoutSaysWhy) {
  const auto good = ReadFileBytes(FixturePath("flac_s16.flac"));
  const uint32_t block = 4096;
  Opened plain(good, 5);
  ASSERT_EQ(plain.attach, 1);
  const Decoded all = DecodeAll(*plain.dec);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t frames;  // delivered before the end
    int result;     // of the call after them
    const char16_t* text;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    RateChangesAt(b, 5);
    cases.push_back({"rate changes after five frames", b, 5 * block, kDecodeFailed,
                     u"FLACDecoder: Unsupported sample rate."});
  }
  {
    auto b = good;
    SetInfo(b, 48000, 2, 16);
    cases.push_back({"no frame at the declared rate", b, 0, kDecodeFailed, u"FLACDecoder: Unsupported sample rate."});
  }
  {
    auto b = good;
    SetInfo(b, 44100, 1, 16);
    cases.push_back({"no frame with the declared channels", b, 0, kDecodeFailed,
                     u"FLACDecoder: Unsupported channel number."});
  }
  for (const Case& c : cases) {
    Opened o(c.bytes, 5);
    ASSERT_EQ(o.attach, 1) << c.name;
    Decoded d = DecodeAll(*o.dec);
    EXPECT_EQ(d.Frames(), c.frames) << c.name;
    EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.end(), all.samples.begin())) << c.name;
    EXPECT_EQ(d.lastResult, c.result) << c.name;
    EXPECT_EQ(Text(*o.dec), c.text) << c.name;
  }
}

}  // namespace
}  // namespace lyra::test::world
