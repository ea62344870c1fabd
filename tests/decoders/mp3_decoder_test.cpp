// WMp3Decoder against lame-made fixtures (sources kept beside them) and ffmpeg's decode,
// plus hand-shaped byte streams for the parse rules and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/decoding.h"
#include "common/fixtures.h"
#include "decoders/DecoderErrorTables.h"
#include "decoders/Mp3InfoTag.h"
#include "decoders/WMp3Decoder.h"
#include "decoders/BlockQueue.h"
#include "decoders/mp3_internals.h"
#include "decoders/mp3_support.h"

namespace lyra {
namespace {

using namespace mp3test;


std::u16string Text(WMp3Decoder& d) { return *d.ErrorText(); }


// ffmpeg's decode as 16-bit stereo; mono is decoded as mono and duplicated, since
// ffmpeg's own up-mix lowers the level.
bool FfmpegDecode(const std::string& file, uint32_t channels, std::vector<int16_t>& out) {
  if (channels != 1) return test::FfmpegDecodeS16Stereo(file, out);
  std::string cmd = "ffmpeg -v error -nostdin -i '" + file + "' -f s16le -ac 1 -acodec pcm_s16le -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  out.clear();
  int16_t v;
  while (std::fread(&v, sizeof v, 1, p) == 1) {
    out.push_back(v);
    out.push_back(v);
  }
  return pclose(p) == 0;
}

struct GaplessCase {
  const char* mp3;
  const char* source;
  uint32_t rate;
  uint32_t channels;
  int variable;
  const char* description;
};

class Mp3Gapless : public ::testing::TestWithParam<GaplessCase> {};

// Every lame-made file delivers exactly the source's frames, aligned with it, and agrees
// with ffmpeg's decode of the same file (which honours the LAME tag too).
TEST_P(Mp3Gapless, DeliversTheSourceExactly) {
  const GaplessCase& c = GetParam();
  auto o = OpenFile(Mp3(c.mp3));
  ASSERT_EQ(o->attached, 1) << c.mp3 << ": " << std::string(Text(o->dec).begin(), Text(o->dec).end());
  StreamFormat* f = o->dec.QueryFormat();
  auto src = ReadWaveStereo(Mp3(c.source));
  ASSERT_FALSE(src.empty());
  const uint32_t srcFrames = static_cast<uint32_t>(src.size() / 2);
  EXPECT_EQ(f->sampleRate, c.rate);
  EXPECT_EQ(f->channels, c.channels);
  EXPECT_EQ(f->bitsPerSample, 16u);
  EXPECT_EQ(f->variableBitRate, uint32_t(c.variable));
  EXPECT_STREQ(f->description, c.description);
  EXPECT_EQ(f->length, srcFrames);

  ASSERT_EQ(o->dec.SeekSample(0), 1);
  const test::Decoded rest = test::DecodeAll(o->dec, 2205);
  const int last = rest.lastResult;
  auto out = rest.samples;
  EXPECT_EQ(last, kDecodeEnd);
  EXPECT_TRUE(rest.positionsChained);
  EXPECT_EQ(out.size() / 2, srcFrames);
  EXPECT_EQ(BestLag(src, out), 0);
  if (c.channels == 1) {
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
  }

  std::vector<int16_t> ref;
  ASSERT_TRUE(FfmpegDecode(Mp3(c.mp3), c.channels, ref));
  EXPECT_EQ(ref.size(), out.size());
  EXPECT_EQ(BestLag(ref, out), 0);
  double snr = RefSnrDb(ref, out);
  std::printf("[ SNR ] %s vs ffmpeg: %.1f dB\n", c.mp3, snr);
  EXPECT_GT(snr, 60.0);
}

INSTANTIATE_TEST_SUITE_P(
    Lame, Mp3Gapless,
    ::testing::Values(
        GaplessCase{"cbr_s44.mp3", "src_s44.wav", 44100, 2, 0, "MPEG 1 LAYER III STEREO"},
        GaplessCase{"vbr_j44.mp3", "src_s44.wav", 44100, 2, 1, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"abr_j44.mp3", "src_s44.wav", 44100, 2, 1, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"cbr_j44.mp3", "src_s44.wav", 44100, 2, 0, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"cbr_m44.mp3", "src_m44.wav", 44100, 1, 0, "MPEG 1 LAYER III MONO"},
        GaplessCase{"vbr_m44.mp3", "src_m44.wav", 44100, 1, 1, "MPEG 1 LAYER III MONO"},
        GaplessCase{"cbr_s32.mp3", "src_s32.wav", 32000, 2, 0, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"vbr_s48.mp3", "src_s48.wav", 48000, 2, 1, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"cbr_s22.mp3", "src_s22.wav", 22050, 2, 0, "MPEG 2 LAYER III JOINT STEREO"},
        GaplessCase{"vbr_m24.mp3", "src_m24.wav", 24000, 1, 1, "MPEG 2 LAYER III MONO"},
        GaplessCase{"cbr_s16.mp3", "src_s16.wav", 16000, 2, 0, "MPEG 2 LAYER III JOINT STEREO"},
        GaplessCase{"cbr_s8.mp3", "src_s8.wav", 8000, 2, 0, "MPEG 2.5 LAYER III JOINT STEREO"},
        GaplessCase{"vbr_m11.mp3", "src_m11.wav", 11025, 1, 1, "MPEG 2.5 LAYER III MONO"},
        GaplessCase{"cbr_s12.mp3", "src_s12.wav", 12000, 2, 0, "MPEG 2.5 LAYER III JOINT STEREO"},
        GaplessCase{"crc_s44.mp3", "src_s44.wav", 44100, 2, 0, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"crcvbr_j44.mp3", "src_s44.wav", 44100, 2, 1, "MPEG 1 LAYER III JOINT STEREO"},
        GaplessCase{"id3_s44.mp3", "src_s44.wav", 44100, 2, 0, "MPEG 1 LAYER III JOINT STEREO"}),
    [](const auto& info) {
      std::string n = info.param.mp3;
      return n.substr(0, n.find('.'));
    });

// --- helpers for hand-shaped streams ---

// Offsets of the first `count` frame headers of a plain layer III stream (no tag check).
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& b, size_t count) {
  static const int kRate1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  std::vector<size_t> at;
  size_t p = 0;
  while (at.size() < count && p + 4 <= b.size() && b[p] == 0xFF && (b[p + 1] & 0xE0) == 0xE0) {
    at.push_back(p);
    int br = kRate1[b[p + 2] >> 4] * 1000;
    int pad = (b[p + 2] >> 1) & 1;
    p += 144 * br / 44100 + pad;  // MPEG-1, 44.1 kHz fixtures only
  }
  return at;
}

size_t FindBytes(const std::vector<uint8_t>& b, const char* what, size_t limit) {
  size_t n = std::strlen(what);
  for (size_t i = 0; i + n <= std::min(limit, b.size()); ++i)
    if (std::memcmp(&b[i], what, n) == 0) return i;
  return std::string::npos;
}

// Sets the LAME tag's 12-bit end padding; with fixCrc the tag CRC is recomputed.
void PatchLamePadding(std::vector<uint8_t>& b, uint32_t padding, bool fixCrc) {
  size_t lame = FindBytes(b, "LAME", 400);
  ASSERT_NE(lame, std::string::npos);
  size_t dp = lame + 21;  // 9 version bytes, then 12 bytes up to the delay/padding field
  b[dp + 1] = static_cast<uint8_t>((b[dp + 1] & 0xF0) | (padding >> 8));
  b[dp + 2] = static_cast<uint8_t>(padding & 0xFF);
  if (fixCrc) {
    uint16_t crc = mp3::Crc16Arc(b.data(), 190);
    b[190] = static_cast<uint8_t>(crc >> 8);
    b[191] = static_cast<uint8_t>(crc & 0xFF);
  }
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

bool AllZero(const StreamFormat& f) {
  return f.sampleRate == 0 && f.channels == 0 && f.bitsPerSample == 0 && f.blockValue == 0 &&
         f.bitRate == 0 && f.variableBitRate == 0 && f.length == 0 && f.description == nullptr;
}

// The dither restarts at every seek, so the same decoded samples may differ by the shaped
// noise of a few steps; one frame of misalignment on these sweeps differs by thousands.
constexpr int kDitherSpread = 8;

int MaxDiff(const std::vector<int16_t>& a, size_t from, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < b.size() && from + i < a.size(); ++i)
    worst = std::max(worst, std::abs(int(a[from + i]) - int(b[i])));
  return worst;
}

const std::u16string kNotValid = u"Mp3Decoder: This is not valid mp3 stream.";
const std::u16string kOutOfBounds = u"Mp3Decoder: Seek position is out of bounds.";

TEST(Mp3Decoder, ThreeSecondLameFilesGiveExactly132300Frames) {
  for (const char* name : {"vbr_j44.mp3", "cbr_s44.mp3"}) {
    auto o = OpenFile(Mp3(name));
    ASSERT_EQ(o->attached, 1);
    ASSERT_EQ(o->dec.SeekSample(0), 1);
    auto out = test::DecodeAll(o->dec, 2205).samples;
    EXPECT_EQ(out.size() / 2, 132300u) << name;
    EXPECT_EQ(o->dec.QueryFormat()->length, 132300u) << name;
    EXPECT_EQ(BestLag(ReadWaveStereo(Mp3("src_s44.wav")), out), 0) << name;
  }
}

TEST(Mp3Decoder, InformationTagFields) {
  auto vbr = OpenFile(Mp3("vbr_j44.mp3"));
  ASSERT_EQ(vbr->attached, 1);
  const mp3::InfoTag& t = Mp3Internals::Tag(vbr->dec);
  EXPECT_EQ(t.flags & (mp3::kTagXing | mp3::kTagLame | mp3::kTagXingMagic),
            uint32_t{mp3::kTagXing | mp3::kTagLame | mp3::kTagXingMagic});
  EXPECT_EQ(std::string(t.encoder).substr(0, 4), "LAME");
  EXPECT_EQ(Mp3Internals::EncoderDelay(vbr->dec), 576u);
  EXPECT_GE(Mp3Internals::EndPadding(vbr->dec), 529u);
  EXPECT_EQ(Mp3Internals::HoldBack(vbr->dec), Mp3Internals::EndPadding(vbr->dec) - 529);
  // The Xing count gives the length: nothing is scanned and no index is made at open;
  // the rate is an average in whole kbit/s.
  EXPECT_EQ(Mp3Internals::IndexEntries(vbr->dec), 0u);
  EXPECT_EQ(Mp3Internals::FrameCount(vbr->dec), t.xingFrames + 1);
  EXPECT_EQ(vbr->dec.QueryFormat()->bitRate % 1000, 0u);

  auto cbr = OpenFile(Mp3("cbr_s44.mp3"));
  ASSERT_EQ(cbr->attached, 1);
  EXPECT_EQ(Mp3Internals::Tag(cbr->dec).flags & mp3::kTagXingMagic, 0u);  // "Info"
  EXPECT_TRUE(Mp3Internals::Tag(cbr->dec).flags & mp3::kTagLame);
  EXPECT_FALSE((Mp3Internals::IndexEntries(cbr->dec) > 0));  // constant: no scan
  EXPECT_EQ(cbr->dec.QueryFormat()->bitRate, 128000u);
  EXPECT_EQ(cbr->dec.QueryBitrate(1), 128000u);

  // With CRC protection the tag begins two bytes before libmad's ancillary data.
  auto crc = OpenFile(Mp3("crcvbr_j44.mp3"));
  ASSERT_EQ(crc->attached, 1);
  EXPECT_TRUE(Mp3Internals::Tag(crc->dec).flags & mp3::kTagLame);
}

TEST(Mp3Decoder, LameExtensionNeedsItsCrc) {
  auto bytes = ReadFileBytes(Mp3("vbr_j44.mp3"));
  PatchLamePadding(bytes, 1000, false);
  auto o = OpenBytes(bytes);
  ASSERT_EQ(o->attached, 1);
  const mp3::InfoTag& t = Mp3Internals::Tag(o->dec);
  EXPECT_TRUE(t.flags & mp3::kTagXing);
  EXPECT_FALSE(t.flags & mp3::kTagLame);
  EXPECT_EQ(Mp3Internals::EncoderDelay(o->dec), 0u);
  EXPECT_EQ(Mp3Internals::EndPadding(o->dec), 0u);
  // Without the extension the Xing frame count (audio frames only) gives the length, less
  // libmad's delay; that is what plays.
  EXPECT_EQ(o->dec.QueryFormat()->length, t.xingFrames * 1152 - 529);
  EXPECT_EQ(o->dec.QueryFormat()->variableBitRate, 1u);
  EXPECT_EQ(test::DecodeAll(o->dec).samples.size() / 2, o->dec.QueryFormat()->length);
}

// A padding shorter than libmad's delay: the last samples never leave the synthesis filter,
// nothing more is held back, and the length says what plays.
TEST(Mp3Decoder, PaddingBelowTheDecoderDelayHoldsNothingBack) {
  auto orig = OpenFile(Mp3("cbr_s44.mp3"));
  ASSERT_EQ(orig->attached, 1);
  const uint32_t frames = Mp3Internals::FrameCount(orig->dec);
  const uint32_t delay = Mp3Internals::EncoderDelay(orig->dec);
  auto bytes = ReadFileBytes(Mp3("cbr_s44.mp3"));
  PatchLamePadding(bytes, 100, true);
  auto o = OpenBytes(bytes);
  ASSERT_EQ(o->attached, 1);
  EXPECT_TRUE(Mp3Internals::Tag(o->dec).flags & mp3::kTagLame);
  EXPECT_EQ(Mp3Internals::EndPadding(o->dec), 100u);
  EXPECT_EQ(Mp3Internals::HoldBack(o->dec), 0u);
  const uint32_t length = frames * 1152 - delay - 529 - 1152;
  EXPECT_EQ(o->dec.QueryFormat()->length, length);
  auto out = test::DecodeAll(o->dec).samples;
  EXPECT_EQ(out.size() / 2, length);
}

TEST(Mp3Decoder, ConstantFrameCountFormula) {
  // 40000 bytes of a 128 kbit/s 44.1 kHz stream: MulDiv(40000, 352800, 147456000) = 96
  // frames; the last one is cut and plays no samples.
  auto bytes = ReadFileBytes(Mp3("plain_s44.mp3"));
  ASSERT_GT(bytes.size(), 40000u);
  bytes.resize(40000);
  auto o = OpenBytes(bytes);
  ASSERT_EQ(o->attached, 1);
  EXPECT_EQ(Mp3Internals::FrameCount(o->dec), 96u);
  EXPECT_EQ(o->dec.QueryFormat()->length, 96u * 1152 - 529);
  EXPECT_EQ(o->dec.QueryFormat()->variableBitRate, 0u);
  const test::Decoded rest = test::DecodeAll(o->dec, 2205);
  const int last = rest.lastResult;
  auto out = rest.samples;
  EXPECT_EQ(last, kDecodeEnd);
  EXPECT_EQ(out.size() / 2, 95u * 1152 - 529);
}

TEST(Mp3Decoder, ProbeOf200HeadersCallsALateRateChangeConstant) {
  auto probe = OpenFile(Mp3("late_change.mp3"));
  ASSERT_EQ(probe->attached, 1);
  EXPECT_EQ(probe->dec.QueryFormat()->variableBitRate, 0u);
  EXPECT_EQ(probe->dec.QueryFormat()->bitRate, 128000u);
  EXPECT_FALSE((Mp3Internals::IndexEntries(probe->dec) > 0));

  // Counting every frame finds the change, the true count and an average rate.
  auto all = OpenFile(Mp3("late_change.mp3"), 1, 0);
  ASSERT_EQ(all->attached, 1);
  EXPECT_EQ(all->dec.QueryFormat()->variableBitRate, 1u);
  EXPECT_GT(all->dec.QueryFormat()->bitRate, 128000u);
  EXPECT_LT(all->dec.QueryFormat()->bitRate, 192000u);
  EXPECT_NE(all->dec.QueryFormat()->length, probe->dec.QueryFormat()->length);
  auto out = test::DecodeAll(all->dec).samples;
  EXPECT_EQ(out.size() / 2, all->dec.QueryFormat()->length);
}

// Mode and mode extension may change from frame to frame: the first frame stays.
TEST(Mp3Decoder, ModeExtensionChangeKeepsTheFirstFrame) {
  auto bytes = ReadFileBytes(Mp3("plain_s44.mp3"));  // plain stereo: extension bits fixed
  auto starts = FrameStarts(bytes, 4);
  ASSERT_EQ(starts.size(), 4u);
  auto base = OpenBytes(bytes);
  ASSERT_EQ(base->attached, 1);
  const uint32_t frames = Mp3Internals::FrameCount(base->dec);
  bytes[starts[0] + 3] ^= 0x10;
  auto o = OpenBytes(bytes);
  ASSERT_EQ(o->attached, 1);
  EXPECT_EQ(Mp3Internals::FrameCount(o->dec), frames);
  EXPECT_STREQ(o->dec.QueryFormat()->description, "MPEG 1 LAYER III STEREO");
  // Plain stereo ignores the extension bits: the same samples come out.
  EXPECT_EQ(test::DecodeAll(o->dec).samples, test::DecodeAll(base->dec).samples);
}

// The stream with `before` in front of it opens, with the length and the samples of the
// stream alone.
void ExpectPlaysAsWithoutIt(std::vector<uint8_t> before, const std::vector<uint8_t>& mp3) {
  before.insert(before.end(), mp3.begin(), mp3.end());
  auto clean = OpenBytes(mp3);
  auto o = OpenBytes(before);
  ASSERT_EQ(o->attached, 1);
  EXPECT_EQ(o->dec.QueryFormat()->length, clean->dec.QueryFormat()->length);
  EXPECT_EQ(test::DecodeAll(o->dec).samples, test::DecodeAll(clean->dec).samples);
}

TEST(Mp3Decoder, Id3v2NotFollowedBySyncIsSearchedThrough) {
  std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0};  // 128-byte tag
  bytes.resize(10 + 128 + 77, 0);  // and 77 stray bytes before the first frame
  ExpectPlaysAsWithoutIt(bytes, ReadFileBytes(Mp3("vbr_j44.mp3")));
}

TEST(Mp3Decoder, GarbageBeforeTheFirstFrame) {
  ExpectPlaysAsWithoutIt(RandomBytes(3000, 7), ReadFileBytes(Mp3("cbr_s44.mp3")));
}

TEST(Mp3Decoder, VbriHeaderSkipsItsFrameAndDelay) {
  auto plain = ReadFileBytes(Mp3("plain_s44.mp3"));
  auto starts = FrameStarts(plain, 2);
  ASSERT_EQ(starts.size(), 2u);
  // A silent frame (side information all zero) carrying a VBRI header, put in front.
  std::vector<uint8_t> vbri(plain.begin(), plain.begin() + starts[1]);
  std::fill(vbri.begin() + 4, vbri.end(), 0);
  const uint8_t head[] = {'V', 'B', 'R', 'I', 0, 1, 0x07, 0xD0, 0, 75};  // delay 2000
  std::memcpy(&vbri[36], head, sizeof head);
  std::vector<uint8_t> bytes = vbri;
  bytes.insert(bytes.end(), plain.begin(), plain.end());
  auto base = OpenBytes(plain);
  auto o = OpenBytes(bytes);
  ASSERT_EQ(o->attached, 1);
  EXPECT_TRUE(Mp3Internals::Tag(o->dec).flags & mp3::kTagVbri);
  EXPECT_EQ(Mp3Internals::EncoderDelay(o->dec), 2000u - 1152);
  EXPECT_EQ(o->dec.QueryFormat()->length, Mp3Internals::FrameCount(base->dec) * 1152 - 848 - 529);
  auto a = test::DecodeAll(base->dec).samples;
  auto b = test::DecodeAll(o->dec).samples;
  ASSERT_EQ(b.size() + 2 * 848, a.size());
  EXPECT_LE(MaxDiff(a, 2 * 848, b), kDitherSpread);
}

TEST(Mp3Decoder, StreamsWithoutInformationFrame) {
  for (const char* name : {"plain_s44.mp3", "tiny_s8.mp3"}) {
    auto o = OpenFile(Mp3(name));
    ASSERT_EQ(o->attached, 1) << name;
    EXPECT_EQ(Mp3Internals::Tag(o->dec).flags, 0u) << name;
    const uint32_t spf = o->dec.QueryFormat()->blockValue;
    EXPECT_EQ(o->dec.QueryFormat()->length, Mp3Internals::FrameCount(o->dec) * spf - 529) << name;
    auto out = test::DecodeAll(o->dec).samples;
    EXPECT_EQ(out.size() / 2, o->dec.QueryFormat()->length) << name;
    std::vector<int16_t> ref;
    ASSERT_TRUE(test::FfmpegDecodeS16Stereo(Mp3(name), ref));
    EXPECT_EQ(BestLag(ref, out, 800), -529) << name;  // ffmpeg keeps the decoder delay
  }
}

TEST(Mp3Decoder, LayerTwoAndFreeFormat) {
  auto mp2 = OpenFile(Mp3("mp2_s44.mp2"));
  ASSERT_EQ(mp2->attached, 1);
  EXPECT_STREQ(mp2->dec.QueryFormat()->description, "MPEG 1 LAYER II STEREO");
  EXPECT_EQ(mp2->dec.QueryFormat()->blockValue, 1152u);
  auto out = test::DecodeAll(mp2->dec).samples;
  std::vector<int16_t> ref;
  ASSERT_TRUE(test::FfmpegDecodeS16Stereo(Mp3("mp2_s44.mp2"), ref));
  // Layers I and II lag by the polyphase filter's 481 samples only.
  EXPECT_EQ(Mp3Internals::DecoderDelay(mp2->dec), 481u);
  EXPECT_EQ(out.size() / 2 + 481, ref.size() / 2);
  EXPECT_EQ(out.size() / 2, mp2->dec.QueryFormat()->length);
  EXPECT_EQ(BestLag(ref, out, 800), -481);

  auto ff = OpenFile(Mp3("free_s44.mp3"));
  ASSERT_EQ(ff->attached, 1);
  EXPECT_EQ(ff->dec.QueryFormat()->variableBitRate, 0u);
  EXPECT_NEAR(double(ff->dec.QueryFormat()->bitRate), 200000.0, 2000.0);
  auto fo = test::DecodeAll(ff->dec).samples;
  EXPECT_EQ(fo.size() / 2, ff->dec.QueryFormat()->length);
  EXPECT_EQ(BestLag(ReadWaveStereo(Mp3("src_s44.wav")), fo), 576);  // lame's own delay
}

// What only looks like MPEG audio (the refusals every decoder makes:
// decoder_contract_test.cpp).
TEST(Mp3Decoder, BadInputIsNotValid) {
  auto plain = ReadFileBytes(Mp3("plain_s44.mp3"));
  std::vector<uint8_t> onlyTag = {'I', 'D', '3', 4, 0, 0, 0, 0, 8, 0};
  onlyTag.resize(10 + 1024, 0);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"random", RandomBytes(65536, 12345)},
      {"seven bytes", {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0}},
      {"only an ID3v2 tag", onlyTag},
      {"one frame", std::vector<uint8_t>(plain.begin(), plain.begin() + 417)},
  };
  for (auto& [name, bytes] : cases) {
    auto o = OpenBytes(bytes);
    EXPECT_EQ(o->attached, 0) << name;
    EXPECT_EQ(Text(o->dec), kNotValid) << name;
    EXPECT_TRUE(AllZero(*o->dec.QueryFormat())) << name;
  }
}

TEST(Mp3Decoder, DamagedStreamPlaysWhatDecodes) {
  auto bytes = ReadFileBytes(Mp3("vbr_j44.mp3"));
  auto full = test::DecodeAll(OpenBytes(bytes)->dec).samples;
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) bytes[i] = 0x55;
  auto o = OpenBytes(bytes);
  ASSERT_EQ(o->attached, 1);
  const test::Decoded rest = test::DecodeAll(o->dec, 1000);
  const int last = rest.lastResult;
  auto out = rest.samples;
  EXPECT_EQ(last, kDecodeEnd);
  EXPECT_LT(out.size(), full.size());
  EXPECT_GT(out.size(), full.size() / 2);
  // The start before the damage is untouched.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40000, full.begin()));
  // Cut in the middle of a frame: the frames before it still play.
  auto cut = ReadFileBytes(Mp3("vbr_j44.mp3"));
  cut.resize(cut.size() - 300);
  auto c = OpenBytes(cut);
  ASSERT_EQ(c->attached, 1);
  auto co = test::DecodeAll(c->dec).samples;
  EXPECT_GT(co.size(), full.size() - 2 * 1152 * 2 * 2);
  EXPECT_TRUE(std::equal(co.begin(), co.begin() + co.size() / 2, full.begin()));
}

TEST(Mp3Decoder, EndedStreamKeepsReportingEnd) {
  auto o = OpenFile(Mp3("cbr_m44.mp3"));
  ASSERT_EQ(o->attached, 1);
  test::DecodeAll(o->dec).samples;
  std::vector<int16_t> buf(2000);
  for (int i = 0; i < 3; ++i) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 1000;
    EXPECT_EQ(o->dec.DecodeSamples(&r), kDecodeEnd);
    EXPECT_EQ(r.frameCount, 0u);
  }
}

TEST(Mp3Decoder, DetachClearsAndReattachWorks) {
  auto o = OpenFile(Mp3("vbr_j44.mp3"));
  ASSERT_EQ(o->attached, 1);
  auto first = test::DecodeAll(o->dec).samples;
  EXPECT_EQ(o->dec.DetachSource(), 1);
  EXPECT_TRUE(AllZero(*o->dec.QueryFormat()));
  EXPECT_EQ(o->dec.DetachSource(), 1);
  ASSERT_EQ(o->dec.AttachSource(&o->queue, 0, 0, 0), 1);
  EXPECT_EQ(test::DecodeAll(o->dec).samples, first);
  // A failed attach in between leaves the decoder usable.
  auto junk = RandomBytes(5000, 99);
  BlockQueue q2;
  q2.Append(junk.data(), static_cast<int>(junk.size()));
  EXPECT_EQ(o->dec.AttachSource(&q2, 0, 0, 0), 0);
  ASSERT_EQ(o->dec.AttachSource(&o->queue, 0, 0, 0), 1);
  EXPECT_EQ(Text(o->dec), u"No error.");
  EXPECT_EQ(test::DecodeAll(o->dec).samples, first);
}

TEST(Mp3Decoder, CurrentBitrateFollowsTheFrames) {
  auto o = OpenFile(Mp3("vbr_j44.mp3"));
  ASSERT_EQ(o->attached, 1);
  std::vector<int16_t> buf(4410);
  DecodeRequest r{};
  r.buffer = buf.data();
  r.frameCount = 2205;
  ASSERT_EQ(o->dec.DecodeSamples(&r), kDecodeData);
  uint32_t now = o->dec.QueryBitrate(0);
  EXPECT_GE(now, 32000u);
  EXPECT_LE(now, 320000u);
  EXPECT_EQ(o->dec.QueryBitrate(1), o->dec.QueryFormat()->bitRate);
}

// --- seeking ---

std::vector<int16_t> DecodeFrames(WMp3Decoder& d, uint32_t frames, uint32_t chunk = 1500) {
  std::vector<int16_t> all;
  std::vector<int16_t> buf(size_t{chunk} * 2);
  while (all.size() / 2 < frames) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = std::min<uint32_t>(chunk, frames - static_cast<uint32_t>(all.size() / 2));
    if (d.DecodeSamples(&r) != kDecodeData) break;
    all.insert(all.end(), buf.begin(), buf.begin() + size_t{r.frameCount} * 2);
  }
  return all;
}

TEST(Mp3Seek, ZeroReArmsTheStartSkipAndDither) {
  for (int keepIndex : {0, 1}) {
    for (const char* name : {"cbr_s44.mp3", "vbr_j44.mp3", "plain_s44.mp3"}) {
      auto o = OpenFile(Mp3(name), 0, keepIndex);
      ASSERT_EQ(o->attached, 1);
      auto a = DecodeFrames(o->dec, 6000);
      ASSERT_EQ(o->dec.SeekSample(0), 1);
      auto b = DecodeFrames(o->dec, 6000);
      EXPECT_EQ(a, b) << name << " index " << keepIndex;
    }
  }
}

TEST(Mp3Seek, FrameIndexSeekIsSampleExact) {
  struct Case { const char* name; int keepIndex; };
  for (Case c : {Case{"cbr_s44.mp3", 1}, Case{"vbr_j44.mp3", 0}, Case{"vbr_m24.mp3", 0},
                 Case{"cbr_s8.mp3", 1}, Case{"mp2_s44.mp2", 1}}) {
    auto o = OpenFile(Mp3(c.name), 0, c.keepIndex);
    ASSERT_EQ(o->attached, 1);
    const uint32_t length = o->dec.QueryFormat()->length;
    auto forward = test::DecodeAll(o->dec).samples;
    ASSERT_EQ(o->dec.SeekSample(0), 1);
    ASSERT_EQ(forward.size() / 2, length) << c.name;
    for (uint32_t n : {0u, 1u, 575u, 1152u, 3000u, 40000u, length / 2 + 7, length - 1500, length - 1}) {
      if (n >= length) continue;  // the short files
      ASSERT_EQ(o->dec.SeekSample(n), 1) << c.name << " " << n;
      auto got = DecodeFrames(o->dec, 5000);
      size_t want = std::min<size_t>(5000, forward.size() / 2 - n);
      ASSERT_EQ(got.size() / 2, want) << c.name << " " << n;
      EXPECT_LE(MaxDiff(forward, size_t{n} * 2, got), kDitherSpread) << c.name << " seek to " << n;
    }
  }
}

// Without a LAME extension (Xing count and table only) and on a constant-rate file (the
// count from the formula), seeks count frames through the lazily built index.
TEST(Mp3Seek, SeeksWithoutAScanAreSampleExact) {
  auto vbr = ReadFileBytes(Mp3("vbr_j44.mp3"));
  PatchLamePadding(vbr, 1000, false);  // no LAME extension
  std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"Xing only", vbr}, {"constant", ReadFileBytes(Mp3("cbr_s44.mp3"))}};
  for (auto& [how, bytes] : files) {
    auto o = OpenBytes(bytes);
    ASSERT_EQ(o->attached, 1);
    ASSERT_EQ(Mp3Internals::IndexEntries(o->dec), 0u) << how;
    auto forward = test::DecodeAll(o->dec).samples;
    for (uint32_t n : {10u, 1500u, 10000u, 33333u, 66150u, 100000u, 130000u}) {
      ASSERT_EQ(o->dec.SeekSample(n), 1);
      auto got = DecodeFrames(o->dec, 2048);
      ASSERT_EQ(got.size(), 2 * std::min<size_t>(2048, forward.size() / 2 - n)) << how << " " << n;
      EXPECT_LE(MaxDiff(forward, size_t{n} * 2, got), kDitherSpread) << how << " seek to " << n;
    }
    // Only as far as the last seek needed.
    EXPECT_FALSE(Mp3Internals::IndexComplete(o->dec)) << how;
  }
}

// A refused seek changes nothing, even while the last frames play from the tail copy.
// Here the length (from the constant-rate formula) promises a frame the cut file lacks.
// (The bounds every decoder keeps: decoder_contract_test.cpp.)
TEST(Mp3Seek, OutOfBoundsWhileTheTailPlays) {
  auto cut = ReadFileBytes(Mp3("plain_s44.mp3"));
  cut.resize(40000);
  auto d = OpenBytes(cut, 0, 1);
  ASSERT_EQ(d->attached, 1);
  const uint32_t playable = 95 * 1152 - 529;
  auto head = DecodeFrames(d->dec, playable - 100);
  EXPECT_EQ(d->dec.SeekSample(95 * 1152 + 10), 0);
  EXPECT_EQ(Text(d->dec), kOutOfBounds);
  auto rest = test::DecodeAll(d->dec).samples;
  EXPECT_EQ(head.size() / 2 + rest.size() / 2, playable);
}

}  // namespace
// Fed later: the bytes are consumed as they come, in blocks of any size; the frames,
// with the gapless trims of an information frame, are those of the file.
TEST(Mp3Fed, FedLaterInSmallBlocksDecodesAsTheWholeFile) {
  for (const char* name : {"vbr_j44.mp3", "cbr_m44.mp3", "id3_s44.mp3", "free_s44.mp3", "plain_s44.mp3",
                           "mp2_s44.mp2"}) {
    std::vector<uint8_t> bytes = ReadFileBytes(Mp3(name));
    ASSERT_GT(bytes.size(), 12000u) << name;
    auto ref = OpenBytes(bytes);
    ASSERT_EQ(ref->attached, 1) << name;
    const std::vector<int16_t> expected = test::DecodeAll(ref->dec).samples;

    WMp3Decoder dec;
    ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
    BlockQueue q(false);
    size_t fedTo = 8192;
    q.Append(bytes.data(), static_cast<uint32_t>(fedTo));
    ASSERT_EQ(dec.AttachSource(&q, 1, 0, 0), 1) << name;
    EXPECT_EQ(dec.QueryFormat()->sampleRate, ref->dec.QueryFormat()->sampleRate) << name;
    uint32_t seed = 77;
    const test::FedDecoded fed = test::DecodeFed(
        dec, q, bytes, fedTo,
        [&] {
          seed = seed * 1103515245u + 12345u;
          return 1 + (seed >> 8) % 1500;
        },
        2205, 100000);
    EXPECT_FALSE(fed.askedAfterEnd) << name;
    EXPECT_EQ(fed.lastResult, kDecodeEnd) << name;
    EXPECT_GT(fed.needs, 0) << name;
    EXPECT_TRUE(fed.samples == expected) << name << ": " << fed.samples.size() << " vs " << expected.size();
  }
}

TEST(Mp3Fed, SeekingAndBackwardAreRefusedWithTheirTexts) {
  std::vector<uint8_t> bytes = ReadFileBytes(Mp3("cbr_s44.mp3"));
  BlockQueue q(true);
  q.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  WMp3Decoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  ASSERT_EQ(dec.AttachSource(&q, 1, 0, 0), 1);
  EXPECT_EQ(dec.SeekSample(0), 0);
  EXPECT_EQ(Text(dec), u"Mp3Decoder: Seek is not supported on managed stream.");
  EXPECT_EQ(dec.SetBackward(1), 0);
  EXPECT_EQ(Text(dec), u"Mp3Decoder: Reverse mod is not supported on managed stream.");
  BlockQueue few(true);
  few.Append(bytes.data(), 300u);  // not two frames
  EXPECT_EQ(dec.AttachSource(&few, 1, 0, 0), 0);
  EXPECT_EQ(Text(dec), u"Mp3Decoder: This is not valid mp3 stream.");
}

}  // namespace lyra
