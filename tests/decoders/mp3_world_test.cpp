// WMp3Decoder on files as the world makes them: MP3s written by ffmpeg, a master pushed
// past full scale, streams cut at a frame, a mode switch at frame 1, a damaged Xing count;
// and seeks on every path against the linear decode, also through the engine.
#include <gtest/gtest.h>
#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/Mp3InfoTag.h"
#include "decoders/WMp3Decoder.h"
#include "decoders/mp3_internals.h"
#include "decoders/mp3_support.h"

namespace lyra {
namespace {

using namespace mp3test;
std::string World(const std::string& name) { return FixturePath("mp3world/" + name); }


// Up to `frames` frames (all of them by default) from the current position.
std::vector<int16_t> Decode(WMp3Decoder& d, uint32_t frames = 0xFFFFFFFFu, int* last = nullptr) {
  std::vector<int16_t> all;
  std::vector<int16_t> buf(2205 * 2);
  while (all.size() / 2 < frames) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = static_cast<uint32_t>(std::min<size_t>(2205, frames - all.size() / 2));
    const int rc = d.DecodeSamples(&r);
    if (last) *last = rc;
    if (rc != kDecodeData) break;
    all.insert(all.end(), buf.begin(), buf.begin() + size_t{r.frameCount} * 2);
  }
  return all;
}


// RMS of the difference in 16-bit steps, and the limit the conformance standard sets for
// a decoder of limited accuracy: 2^-11 / sqrt(12) of full scale (the dither alone is about
// one step).
double RmsError(const std::vector<int16_t>& ref, const std::vector<int16_t>& x) {
  double err = 0;
  const size_t n = std::min(ref.size(), x.size());
  for (size_t i = 0; i < n; ++i) err += (double(ref[i]) - x[i]) * (double(ref[i]) - x[i]);
  return n ? std::sqrt(err / double(n)) : 0.0;
}
const double kLimitedAccuracy = 32768.0 / 2048.0 / std::sqrt(12.0);

// Largest difference of `b` against `a` from sample `from` of `a` on.
int MaxDiff(const std::vector<int16_t>& a, size_t from, const std::vector<int16_t>& b,
            size_t skip = 0) {
  int worst = 0;
  for (size_t i = skip; i < b.size() && from + i < a.size(); ++i)
    worst = std::max(worst, std::abs(int(a[from + i]) - int(b[i])));
  return worst;
}

// The dither restarts at a seek and at a cut, so the same decoded samples may differ by its
// shaped noise of a few steps; one frame of misalignment on these sweeps differs by
// thousands.
constexpr int kDitherSpread = 8;

// Frame starts of an MPEG-1 layer II or III stream at 44.1 kHz, from its headers.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& b, size_t from = 0) {
  static const int kRate3[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kRate2[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  std::vector<size_t> at;
  size_t p = from;
  while (p + 4 <= b.size() && b[p] == 0xFF && (b[p + 1] & 0xE0) == 0xE0 && (b[p + 2] >> 4) < 15) {
    at.push_back(p);
    const int* rate = ((b[p + 1] >> 1) & 3) == 2 ? kRate2 : kRate3;
    p += 144 * rate[b[p + 2] >> 4] * 1000 / 44100 + ((b[p + 2] >> 1) & 1);
  }
  return at;
}

// main_data_begin of an MPEG-1 layer III frame without CRC: how far its data reaches back.
uint32_t MainDataBegin(const std::vector<uint8_t>& b, size_t frame) {
  return uint32_t(b[frame + 4]) << 1 | b[frame + 5] >> 7;
}

size_t Id3v2Length(const std::vector<uint8_t>& b) {
  if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return 0;
  return (size_t{b[6]} << 21 | size_t{b[7]} << 14 | size_t{b[8]} << 7 | b[9]) + 10;
}

// --- files made by ffmpeg --------------------------------------------------------------

struct ForeignCase {
  const char* mp3;
  const char* source;
  uint32_t channels;
  int variable;
  const char* description;
};

class Mp3Foreign : public ::testing::TestWithParam<ForeignCase> {};

// ffmpeg writes its own information frame (plain stereo ahead of joint-stereo audio, its own
// encoder string in the LAME extension): the file still plays gapless, exactly the source.
TEST_P(Mp3Foreign, DeliversTheSourceGaplessAndMatchesFfmpeg) {
  const ForeignCase& c = GetParam();
  auto o = OpenFile(World(c.mp3));
  ASSERT_EQ(o->attached, 1) << c.mp3;
  const StreamFormat* f = o->dec.QueryFormat();
  const auto src = ReadWaveStereo(World(c.source));
  ASSERT_FALSE(src.empty());
  EXPECT_TRUE(Mp3Internals::Tag(o->dec).flags & mp3::kTagLame);
  EXPECT_EQ(std::string(Mp3Internals::Tag(o->dec).encoder).substr(0, 4), "Lavc");
  EXPECT_EQ(f->channels, c.channels);
  EXPECT_EQ(f->variableBitRate, uint32_t(c.variable));
  EXPECT_STREQ(f->description, c.description);
  EXPECT_EQ(f->length, src.size() / 2);

  int last = -1;
  const auto out = Decode(o->dec, 0xFFFFFFFFu, &last);
  EXPECT_EQ(last, kDecodeEnd);
  EXPECT_EQ(out.size(), src.size());
  EXPECT_EQ(BestLag(src, out), 0);

  std::vector<int16_t> ref;
  ASSERT_TRUE(test::FfmpegDecodeS16Stereo(World(c.mp3), ref));
  EXPECT_EQ(ref.size(), out.size());
  EXPECT_EQ(BestLag(ref, out), 0);
  const double snr = RefSnrDb(ref, out);
  std::printf("[ SNR ] %s vs ffmpeg: %.1f dB, RMS error %.2f steps\n", c.mp3, snr,
              RmsError(ref, out));
  EXPECT_GE(snr, 75.0);
  EXPECT_LE(RmsError(ref, out), kLimitedAccuracy);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Mp3Foreign,
    ::testing::Values(
        ForeignCase{"ff_cbr_s44.mp3", "src_s44.wav", 2, 0, "MPEG 1 LAYER III JOINT STEREO"},
        ForeignCase{"ff_vbr_s44.mp3", "src_s44.wav", 2, 1, "MPEG 1 LAYER III JOINT STEREO"},
        ForeignCase{"ff_m44.mp3", "src_m44.wav", 1, 1, "MPEG 1 LAYER III MONO"},
        ForeignCase{"ff_m11.mp3", "src_m11.wav", 1, 0, "MPEG 2.5 LAYER III MONO"}),
    [](const auto& info) {
      std::string n = info.param.mp3;
      return n.substr(0, n.find('.'));
    });

// No information frame: the length is what plays (libmad's delay taken off), and the
// samples are ffmpeg's, which keeps that delay at the start.
TEST(Mp3World, WithoutInformationFrameTheLengthIsWhatPlays) {
  for (const std::string& path : {World("ff_noinfo_s44.mp3"), Mp3("plain_s44.mp3"),
                                 Mp3("tiny_s8.mp3"), Mp3("mp2_s44.mp2")}) {
    auto o = OpenFile(path);
    ASSERT_EQ(o->attached, 1) << path;
    EXPECT_EQ(Mp3Internals::Tag(o->dec).flags, 0u) << path;
    const auto out = Decode(o->dec);
    EXPECT_EQ(out.size() / 2, o->dec.QueryFormat()->length) << path;
    std::vector<int16_t> ref;
    ASSERT_TRUE(test::FfmpegDecodeS16Stereo(path, ref));
    const int delay = static_cast<int>(Mp3Internals::DecoderDelay(o->dec));
    EXPECT_EQ(ref.size() / 2, out.size() / 2 + delay) << path;
    EXPECT_EQ(BestLag(ref, out, 800), -delay) << path;
    const std::vector<int16_t> aligned(ref.begin() + 2 * delay, ref.end());
    EXPECT_GE(RefSnrDb(aligned, out), 75.0) << path;
    EXPECT_LE(RmsError(aligned, out), kLimitedAccuracy) << path;
  }
}

// lame's frames of a master pushed 1.6 times past its in-range peaks decode beyond full
// scale: they clip where ffmpeg clips, and the samples after each clipped one are ffmpeg's.
TEST(Mp3World, ClippingStaysAtTheClippedSamples) {
  auto o = OpenFile(World("loud_s44.mp3"));
  ASSERT_EQ(o->attached, 1);
  const auto out = Decode(o->dec);
  std::vector<int16_t> ref;
  ASSERT_TRUE(test::FfmpegDecodeS16Stereo(World("loud_s44.mp3"), ref));
  ASSERT_EQ(ref.size(), out.size());
  size_t clipped = 0, far = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (ref[i] == 32767 || ref[i] == -32768) ++clipped;
    if (std::abs(int(ref[i]) - out[i]) > 16) ++far;
  }
  EXPECT_GT(clipped, out.size() / 20);  // the fixture does clip
  EXPECT_EQ(far, 0u);
  const double snr = RefSnrDb(ref, out);
  std::printf("[ SNR ] loud master vs ffmpeg: %.1f dB\n", snr);
  EXPECT_GE(snr, 75.0);
  EXPECT_LE(RmsError(ref, out), kLimitedAccuracy);
}

// --- the first frames ------------------------------------------------------------------

// A stream cut at a frame whose data begins in the frames cut off (its bit reservoir is
// missing) keeps that frame's place: every later frame sits where it sat in the whole stream.
TEST(Mp3World, CutStreamKeepsItsReservoirDependentFirstFrame) {
  for (const char* name : {"plain_s44.mp3", "vbr_j44.mp3"}) {
    const auto whole = ReadFileBytes(Mp3(name));
    const auto starts = FrameStarts(whole);
    ASSERT_GT(starts.size(), 60u) << name;
    size_t k = 20;
    while (k < 60 && MainDataBegin(whole, starts[k]) == 0) ++k;
    ASSERT_LT(k, 60u) << name << ": no frame draws on the reservoir";
    const std::vector<uint8_t> cut(whole.begin() + starts[k], whole.end());
    auto ref = OpenBytes(whole);
    auto o = OpenBytes(cut);
    ASSERT_EQ(ref->attached, 1) << name;
    ASSERT_EQ(o->attached, 1) << name;
    const uint32_t frames = static_cast<uint32_t>(starts.size() - k);
    EXPECT_EQ(Mp3Internals::FrameCount(o->dec), frames) << name;
    EXPECT_EQ(o->dec.QueryFormat()->length, frames * 1152 - 529) << name;
    const auto a = Decode(ref->dec);
    const auto b = Decode(o->dec);
    EXPECT_EQ(b.size() / 2, o->dec.QueryFormat()->length) << name;
    // Output sample i of the cut stream is the whole stream's sample i + shift; after the
    // first frames (silent while their data reaches into the cut, then one without its
    // overlap) the samples are the same.
    const size_t tag = Mp3Internals::Tag(ref->dec).flags ? 1152 : 0;
    const size_t shift = k * 1152 - tag - Mp3Internals::EncoderDelay(ref->dec);
    ASSERT_GT(a.size() / 2, shift + 20000) << name;
    EXPECT_LE(MaxDiff(a, 2 * shift, b, 2 * 4 * 1152), kDitherSpread) << name;
  }
}

// The first frame in one mode, the rest in another whose syntax is the same, so the samples
// are too: the first frame is kept. Layer III: stereo, then joint stereo using no joint
// coding; layer II: stereo, then dual channel.
TEST(Mp3World, ModeSwitchAtFrameOneKeepsEveryFrame) {
  struct Case {
    const char* name;
    uint8_t mode;  // the mode bits put into frames 1 onward
    const char* description;
  };
  for (const Case c : {Case{"plain_s44.mp3", 0x40, "MPEG 1 LAYER III STEREO"},
                       Case{"mp2_s44.mp2", 0x80, "MPEG 1 LAYER II STEREO"}}) {
    auto bytes = ReadFileBytes(Mp3(c.name));  // plain stereo, no CRC, no tag
    const auto starts = FrameStarts(bytes);
    ASSERT_GT(starts.size(), 100u) << c.name;
    ASSERT_EQ(bytes[starts[0] + 3] & 0xF0, 0) << c.name;
    auto base = OpenBytes(bytes);
    ASSERT_EQ(base->attached, 1);
    for (size_t i = 1; i < starts.size(); ++i)
      bytes[starts[i] + 3] = static_cast<uint8_t>((bytes[starts[i] + 3] & 0x0F) | c.mode);
    auto o = OpenBytes(bytes);
    ASSERT_EQ(o->attached, 1) << c.name;
    EXPECT_EQ(Mp3Internals::FrameCount(o->dec), Mp3Internals::FrameCount(base->dec)) << c.name;
    EXPECT_EQ(o->dec.QueryFormat()->length, base->dec.QueryFormat()->length) << c.name;
    EXPECT_STREQ(o->dec.QueryFormat()->description, c.description);
    const auto out = Decode(o->dec);
    EXPECT_EQ(out.size() / 2, o->dec.QueryFormat()->length) << c.name;
    EXPECT_EQ(out, Decode(base->dec)) << c.name;
  }
}

// --- the Xing count --------------------------------------------------------------------

struct XingCase {
  const char* path;  // under the fixture folder
  size_t crcBytes;   // bytes of the frame the LAME extension's CRC covers
};

// Puts `frames` into the Xing count and mends the extension's CRC, so only the count lies.
void PatchXingCount(std::vector<uint8_t>& b, uint32_t frames, size_t crcBytes) {
  const size_t frame = Id3v2Length(b);
  size_t magic = std::string::npos;
  for (size_t i = frame; i + 12 < std::min(b.size(), frame + 64); ++i)
    if (std::memcmp(&b[i], "Xing", 4) == 0 || std::memcmp(&b[i], "Info", 4) == 0) magic = i;
  ASSERT_NE(magic, std::string::npos);
  ASSERT_TRUE(b[magic + 7] & 1);  // the count is present
  for (int i = 0; i < 4; ++i) b[magic + 8 + i] = static_cast<uint8_t>(frames >> (24 - 8 * i));
  const uint16_t crc = mp3::Crc16Arc(&b[frame], crcBytes);
  b[frame + crcBytes] = static_cast<uint8_t>(crc >> 8);
  b[frame + crcBytes + 1] = static_cast<uint8_t>(crc & 0xFF);
}

// The length comes from the information frame without walking the file, and is what a walk
// of every frame gives; a count no file of this size could hold is not believed (the
// frames are counted instead).
TEST(Mp3World, XingCountGivesTheWalkedLengthAndAnImpossibleOneIsIgnored) {
  for (const XingCase c : {XingCase{"mp3/vbr_j44.mp3", 190}, XingCase{"mp3/abr_j44.mp3", 190},
                           XingCase{"mp3/vbr_m44.mp3", 175}, XingCase{"mp3/vbr_m24.mp3", 167},
                           XingCase{"mp3/cbr_s44.mp3", 190}, XingCase{"mp3world/ff_vbr_s44.mp3", 190},
                           XingCase{"mp3world/ff_m11.mp3", 167}}) {
    const auto bytes = ReadFileBytes(FixturePath(c.path));
    auto o = OpenBytes(bytes);
    ASSERT_EQ(o->attached, 1) << c.path;
    EXPECT_EQ(Mp3Internals::IndexEntries(o->dec), 0u) << c.path;  // nothing walked
    const uint32_t length = o->dec.QueryFormat()->length;
    const uint32_t frames = Mp3Internals::FrameCount(o->dec);
    EXPECT_EQ(frames, Mp3Internals::Tag(o->dec).xingFrames + 1) << c.path;

    for (uint32_t lie : {0xFFFFFFFFu, static_cast<uint32_t>(bytes.size())}) {
      auto patched = bytes;
      PatchXingCount(patched, lie, c.crcBytes);
      auto p = OpenBytes(patched);
      ASSERT_EQ(p->attached, 1) << c.path;
      ASSERT_TRUE(Mp3Internals::Tag(p->dec).flags & mp3::kTagLame) << c.path;  // CRC mended
      EXPECT_EQ(Mp3Internals::Tag(p->dec).xingFrames, lie);
      if (p->dec.QueryFormat()->variableBitRate) {
        // Counted by the walk: the same frames and length.
        EXPECT_EQ(Mp3Internals::FrameCount(p->dec), frames) << c.path;
        EXPECT_EQ(p->dec.QueryFormat()->length, length) << c.path;
      } else {
        // Constant: the size formula, within a frame.
        EXPECT_LE(std::abs(int(Mp3Internals::FrameCount(p->dec)) - int(frames)), 1) << c.path;
      }
      EXPECT_EQ(Decode(p->dec).size() / 2, length) << c.path;
    }
  }
}

// --- seeking ---------------------------------------------------------------------------

// 30 seeded random seeks per file, each equal to the linear decode from its target, on a
// constant-rate file without an index, variable-rate, mono and MPEG-2.5 files; a seek to
// the last frame gives exactly one frame.
TEST(Mp3World, RandomSeeksEqualTheLinearDecode) {
  struct Case {
    std::string path;
    int keepIndex;
  };
  const Case cases[] = {{Mp3("cbr_s44.mp3"), 0},        {Mp3("plain_s44.mp3"), 0},
                        {Mp3("vbr_j44.mp3"), 0},        {Mp3("cbr_m44.mp3"), 0},
                        {Mp3("vbr_m11.mp3"), 1},        {Mp3("cbr_s8.mp3"), 0},
                        {World("ff_vbr_s44.mp3"), 0},   {World("ff_m11.mp3"), 0},
                        {Mp3("mp2_s44.mp2"), 0}};
  uint32_t seed = 16;
  for (const Case& c : cases) {
    auto o = OpenFile(c.path, 0, c.keepIndex);
    ASSERT_EQ(o->attached, 1) << c.path;
    const uint32_t length = o->dec.QueryFormat()->length;
    const auto forward = Decode(o->dec);
    ASSERT_EQ(forward.size() / 2, length) << c.path;
    for (int i = 0; i < 30; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t n = seed % length;
      ASSERT_EQ(o->dec.SeekSample(n), 1) << c.path << " " << n;
      const auto got = Decode(o->dec, 3000);
      ASSERT_EQ(got.size() / 2, std::min<uint32_t>(3000, length - n)) << c.path << " " << n;
      ASSERT_LE(MaxDiff(forward, size_t{n} * 2, got), kDitherSpread) << c.path << " seek to " << n;
    }
    ASSERT_EQ(o->dec.SeekSample(length - 1), 1) << c.path;
    int last = -1;
    const auto one = Decode(o->dec, 0xFFFFFFFFu, &last);
    EXPECT_EQ(one.size(), 2u) << c.path;
    EXPECT_EQ(last, kDecodeEnd) << c.path;
    EXPECT_LE(MaxDiff(forward, forward.size() - 2, one), kDitherSpread) << c.path;
  }
}

// lyrabox-cli decode --from-sample / --from: the engine seeks and plays to the end; the
// WAVE file holds the linear decode from that sample on.
TEST(Mp3World, CliDecodesFromASeekThroughTheEngine) {
  const std::string dir = test::MakeTempDir();
  const std::string cli = "'" + test::BinPath("lyrabox-cli") + "'";
  auto o = OpenFile(Mp3("cbr_s44.mp3"));
  ASSERT_EQ(o->attached, 1);
  const auto forward = Decode(o->dec);
  struct Case {
    const char* option;
    uint32_t from;
  };
  for (const Case c : {Case{"--from-sample 12345", 12345}, Case{"--from 1.5", 66150},
                       Case{"--from-sample 0", 0}}) {
    const std::string wav = dir + "/out.wav";
    ASSERT_EQ(0, test::RunCommand(cli + " decode '" + Mp3("cbr_s44.mp3") + "' " + c.option +
                                  " -o '" + wav + "'"))
        << c.option;
    const auto got = ReadWaveStereo(wav);
    ASSERT_EQ(got.size(), forward.size() - 2 * size_t{c.from}) << c.option;
    EXPECT_LE(MaxDiff(forward, 2 * size_t{c.from}, got), kDitherSpread) << c.option;
  }
  // Beyond the end: the engine's seek refuses it with the decoder's text.
  EXPECT_NE(0, test::RunCommand(cli + " decode '" + Mp3("cbr_s44.mp3") +
                                "' --from-sample 99999999 -o '" + dir + "/x.wav' 2> '" + dir +
                                "/err.txt'"));
  const auto err = ReadFileBytes(dir + "/err.txt");
  EXPECT_NE(std::string(err.begin(), err.end()).find("Seek position is out of bounds."),
            std::string::npos);
}

}  // namespace
}  // namespace lyra

namespace lyra::mp3 {
namespace {

// The information frame read straight from its unit: libmad decodes the file's first frame
// and ReadInfoTag reads what it carries.
struct TagRead {
  bool found = false;
  InfoTag tag;
};

TagRead ReadFirstTag(const std::vector<uint8_t>& file) {
  TagRead r;
  const size_t start = Id3v2Length(file);
  mad_stream s;
  mad_frame f;
  mad_stream_init(&s);
  mad_frame_init(&f);
  mad_stream_buffer(&s, file.data() + start, file.size() - start);
  if (mad_frame_decode(&f, &s) == 0) r.found = ReadInfoTag(s, f.header, r.tag);
  mad_frame_finish(&f);
  mad_stream_finish(&s);
  return r;
}

TEST(Mp3InfoTag, FieldsOfEveryKindOfInformationFrame) {
  struct Case {
    const char* path;
    uint32_t flags;  // expected flags
    const char* encoder;
    uint32_t delay;
  };
  const Case cases[] = {
      {"mp3/vbr_j44.mp3", kTagXing | kTagLame | kTagXingMagic, "LAME", 576},
      {"mp3/cbr_s44.mp3", kTagXing | kTagLame, "LAME", 576},
      {"mp3/crcvbr_j44.mp3", kTagXing | kTagLame | kTagXingMagic, "LAME", 576},  // CRC-protected
      {"mp3world/ff_cbr_s44.mp3", kTagXing | kTagLame, "Lavc", 576},
      {"mp3world/ff_m44.mp3", kTagXing | kTagLame | kTagXingMagic, "Lavc", 576},  // 182-byte frame
      {"mp3world/ff_m11.mp3", kTagXing | kTagLame, "Lavc", 576},
  };
  for (const Case& c : cases) {
    auto file = test::ReadFileBytes(test::FixturePath(c.path));
    TagRead r = ReadFirstTag(file);
    ASSERT_TRUE(r.found) << c.path;
    EXPECT_EQ(r.tag.flags, c.flags) << c.path;
    EXPECT_EQ(std::string(r.tag.encoder).substr(0, 4), c.encoder) << c.path;
    EXPECT_EQ(r.tag.lameDelay, c.delay) << c.path;
    EXPECT_GE(r.tag.lamePadding, 529u) << c.path;
    EXPECT_TRUE(r.tag.xingFlags & kXingFrames) << c.path;
    EXPECT_GT(r.tag.xingFrames, 10u) << c.path;
    // A byte of the covered part changed: the extension is refused, the Xing fields stay.
    file[Id3v2Length(file) + 150] ^= 0x01;
    r = ReadFirstTag(file);
    ASSERT_TRUE(r.found) << c.path;
    EXPECT_EQ(r.tag.flags, c.flags & ~uint32_t{kTagLame}) << c.path;
    EXPECT_EQ(r.tag.lameDelay, 0u) << c.path;
  }
  // An audio frame carries no tag.
  EXPECT_FALSE(ReadFirstTag(test::ReadFileBytes(test::FixturePath("mp3/plain_s44.mp3"))).found);
}

}  // namespace
}  // namespace lyra::mp3
