// ReplayGain from every tag kind: a table of files tagged by the usual tools (and MP4
// atoms and an Opus header gain put in here), the text rules for malformed values.
#include <gtest/gtest.h>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/fixtures.h"
#include "tags/ReplayGain.h"

namespace lyra::test {
namespace {

bool ReadGain(const std::string& path, ReplayGainInfo* info) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return ReadReplayGain(bytes.data(), bytes.size(), info);
}

// The first Ogg page's CRC (polynomial 0x04C11DB7, not reflected, over the page with the
// CRC field zero).
void FixFirstPageCrc(std::vector<uint8_t>& b) {
  const size_t segments = b[26];
  size_t length = 27 + segments;
  for (size_t i = 0; i < segments; ++i) length += b[27 + i];
  for (int i = 22; i < 26; ++i) b[i] = 0;
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint32_t>(b[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

class ReplayGainRead : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(ReplayGainRead, EveryTagKind) {
  // MP4 freeform atoms, names in either case, on a file ffmpeg made.
  const std::string m4a = dir + "/rg.m4a";
  std::filesystem::copy_file(FixturePath("rg_plain.m4a"), m4a);
  {
    TagLib::MP4::File f(m4a.c_str());
    ASSERT_TRUE(f.isValid());
    f.tag()->setItem("----:com.apple.iTunes:replaygain_track_gain", TagLib::StringList("-4.20 dB"));
    f.tag()->setItem("----:com.apple.iTunes:replaygain_track_peak", TagLib::StringList("0.270000"));
    f.tag()->setItem("----:com.apple.iTunes:REPLAYGAIN_ALBUM_GAIN", TagLib::StringList("-5.00 dB"));
    ASSERT_TRUE(f.save());
  }
  // Opus with an output gain of +3 dB in its header: the decoder applies it, so the R128
  // gains (relative to its output) are taken as they are, plus 5 dB to the -18 LUFS reference.
  const std::string opus = dir + "/rg_head.opus";
  {
    std::vector<uint8_t> b = ReadFileBytes(FixturePath("rg_r128.opus"));
    ASSERT_GT(b.size(), 47u);
    const size_t body = 27 + b[26];
    ASSERT_EQ(std::string(b.begin() + body, b.begin() + body + 8), "OpusHead");
    b[body + 16] = 0x00;  // 768 = 3.0 dB in Q7.8, little-endian
    b[body + 17] = 0x03;
    FixFirstPageCrc(b);
    ASSERT_TRUE(WriteFileBytes(opus, b));
  }
  double lame = 0;
  {
    std::ifstream in(FixturePath("rg_lame_gain.txt"));
    ASSERT_TRUE(in >> lame) << "lame did not report its gain";
  }

  struct Row {
    std::string path;
    bool hasTrack;
    double track, trackPeak;
    bool hasAlbum;
    double album, albumPeak;
    GainSource source;
    double headerGain;
  };
  const Row rows[] = {
      {FixturePath("rg_xiph.flac"), true, -6.48, 0.25, true, 1.25, 0.5, GainSource::kXiph, 0},
      {FixturePath("rg_xiph.ogg"), true, -3.10, 0.31, false, 0, 0, GainSource::kXiph, 0},
      {FixturePath("rg_album_only.flac"), false, 0, 0, true, -2.0, 0, GainSource::kXiph, 0},
      {FixturePath("rg_txxx.mp3"), true, -7.25, 0.26, true, -8.5, 0, GainSource::kId3v2, 0},
      {FixturePath("rg_ape.wv"), true, -2.50, 0.25, true, 0.75, 0, GainSource::kApe, 0},
      {m4a, true, -4.20, 0.27, true, -5.0, 0, GainSource::kMp4, 0},
      {FixturePath("rg_r128.opus"), true, -768 / 256.0 + 5, 0, true, 512 / 256.0 + 5, 0,
       GainSource::kOpusR128, 0},
      {opus, true, -768 / 256.0 + 5, 0, true, 512 / 256.0 + 5, 0, GainSource::kOpusR128, 3.0},
      {FixturePath("rg_lame.mp3"), true, lame, 0, false, 0, 0, GainSource::kLame, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    ReplayGainInfo info;
    ASSERT_TRUE(ReadGain(r.path, &info));
    EXPECT_EQ(info.source, r.source);
    EXPECT_EQ(info.hasTrackGain, r.hasTrack);
    EXPECT_EQ(info.hasAlbumGain, r.hasAlbum);
    if (r.hasTrack) {
      EXPECT_NEAR(info.trackGain, r.track, 1e-9);
    }
    // lame stores the peak of what it heard; our tagged peaks come back as written.
    if (r.source != GainSource::kLame) {
      EXPECT_NEAR(info.trackPeak, r.trackPeak, 1e-9);
    } else {
      EXPECT_GE(info.trackPeak, 0.0);
    }
    if (r.hasAlbum) {
      EXPECT_NEAR(info.albumGain, r.album, 1e-9);
    }
    EXPECT_NEAR(info.albumPeak, r.albumPeak, 1e-9);
    EXPECT_NEAR(info.opusHeaderGain, r.headerGain, 1e-9);
  }
}

TEST_F(ReplayGainRead, MalformedAndMissingCountAsAbsent) {
  for (const char* name : {"rg_bad1.flac", "rg_bad2.flac", "rg_bad3.flac", "rg_plain.flac", "rg_src.wav",
                           "rg_plain.m4a"}) {
    SCOPED_TRACE(name);
    ReplayGainInfo info;
    info.hasTrackGain = true;
    EXPECT_FALSE(ReadGain(FixturePath(name), &info));
    EXPECT_FALSE(info.hasTrackGain);
    EXPECT_FALSE(info.hasAlbumGain);
    EXPECT_EQ(info.source, GainSource::kNone);
  }
  // The LAME tag cut anywhere never reads out of bounds (ASan watches); cut before its
  // gain fields (175 bytes into the first frame) it gives none.
  const std::vector<uint8_t> b = ReadFileBytes(FixturePath("rg_lame.mp3"));
  ASSERT_GT(b.size(), 400u);
  for (size_t n = 0; n <= 400; ++n) {
    ReplayGainInfo info;
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    const bool found = ReadReplayGain(cut.data(), cut.size(), &info);
    if (n < 175) {
      EXPECT_FALSE(found) << n;
    }
  }
}

// Every tag kind we write, read back by ffprobe and by our own reader, the audio left as
// it was (ffmpeg's checksum of the decoded samples).
TEST_F(ReplayGainRead, WriteRoundTripsThroughFfprobe) {
  auto run = [&](const std::string& cmd) {
    const std::string o = dir + "/out.txt";
    EXPECT_EQ(0, RunCommand(cmd + " > '" + o + "' 2>/dev/null"));
    const auto b = ReadFileBytes(o);
    return std::string(b.begin(), b.end());
  };
  auto md5 = [&](const std::string& f) { return run("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -f md5 -"); };
  ReplayGainValues v;
  v.trackGain = -3.25;
  v.trackPeak = 0.5;
  v.hasAlbum = true;
  v.albumGain = 1.5;
  v.albumPeak = 0.75;
  struct Row {
    const char* fixture;
    std::vector<std::string> expect;  // lines of ffprobe's flat output
    GainSource source;
  };
  const Row rows[] = {
      {"rg_plain.m4a",
       {"format.tags.replaygain_track_gain=\"-3.25 dB\"", "format.tags.replaygain_track_peak=\"0.500000\"",
        "format.tags.replaygain_album_gain=\"+1.50 dB\""},
       GainSource::kMp4},
      // Opus keeps its own Q7.8 fields relative to -23 LUFS: (-3.25 - 5) x 256.
      {"rg_r128.opus", {"streams.stream.0.tags.R128_TRACK_GAIN=\"-2112\"", "streams.stream.0.tags.R128_ALBUM_GAIN=\"-896\""},
       GainSource::kOpusR128},
      {"rg_ape.wv",
       {"format.tags.REPLAYGAIN_TRACK_GAIN=\"-3.25 dB\"", "format.tags.REPLAYGAIN_ALBUM_PEAK=\"0.750000\""},
       GainSource::kApe},
      {"rg_src.wav", {"format.tags.REPLAYGAIN_TRACK_GAIN=\"-3.25 dB\""}, GainSource::kId3v2},
      {"rg_plain.flac", {"format.tags.REPLAYGAIN_ALBUM_GAIN=\"+1.50 dB\""}, GainSource::kXiph},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fixture);
    const std::string f = dir + "/" + r.fixture;
    std::filesystem::copy_file(FixturePath(r.fixture), f);
    const std::string before = md5(f);
    std::string error;
    ASSERT_TRUE(WriteReplayGain(f, v, &error)) << error;
    const std::string probe = run("ffprobe -v error -show_entries format_tags:stream_tags -of flat '" + f + "'");
    for (const std::string& line : r.expect) EXPECT_NE(probe.find(line), std::string::npos) << probe;
    EXPECT_EQ(md5(f), before);
    ReplayGainInfo info;
    ASSERT_TRUE(ReadGain(f, &info));
    EXPECT_EQ(info.source, r.source);
    EXPECT_NEAR(info.trackGain, -3.25, 0.002);
    EXPECT_NEAR(info.albumGain, 1.5, 0.002);
    // Written twice, one value remains.
    ASSERT_TRUE(WriteReplayGain(f, v, &error)) << error;
    const std::string again = run("ffprobe -v error -show_entries format_tags:stream_tags -of flat '" + f + "'");
    EXPECT_EQ(again, probe);
  }
  // Refused: a format without such a tag, a missing file, a read-only one; none is touched.
  const std::string aac = dir + "/rg_notag.aac", ro = dir + "/ro.flac";
  std::filesystem::copy_file(FixturePath("rg_notag.aac"), aac);
  std::filesystem::copy_file(FixturePath("rg_plain.flac"), ro);
  std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const auto aacBytes = ReadFileBytes(aac), roBytes = ReadFileBytes(ro);
  std::string error;
  EXPECT_FALSE(WriteReplayGain(aac, v, &error));
  EXPECT_EQ(error, "this format has no tag to hold ReplayGain");
  EXPECT_FALSE(CanWriteReplayGain(ro, &error));
  EXPECT_FALSE(WriteReplayGain(ro, v, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteReplayGain(dir + "/none.flac", v, &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(ReadFileBytes(aac), aacBytes);
  EXPECT_EQ(ReadFileBytes(ro), roBytes);
}

TEST(ReplayGainText, Rules) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case gains[] = {
      {"-6.48 dB", true, -6.48}, {"+2.1", true, 2.1},     {"3 db", true, 3.0},   {" -0.5DB ", true, -0.5},
      {".5 dB", true, 0.5},      {"+abc dB", false, 0},   {"1e300", false, 0},   {"NaN", false, 0},
      {"nan dB", false, 0},      {"inf", false, 0},       {"-inf dB", false, 0}, {"0x10", false, 0},
      {"", false, 0},            {"dB", false, 0},        {"6 dB 7", false, 0},  {"64.5 dB", false, 0},
      {"-64 dB", true, -64.0},
  };
  for (const Case& c : gains) {
    SCOPED_TRACE(c.text);
    double v = 123;
    EXPECT_EQ(ParseGainText(c.text, &v), c.ok);
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 123);
  }
  double p = 0;
  EXPECT_TRUE(ParsePeakText("0.988831", &p));
  EXPECT_DOUBLE_EQ(p, 0.988831);
  EXPECT_FALSE(ParsePeakText("-0.5", &p));
  EXPECT_FALSE(ParsePeakText("1e300", &p));
  EXPECT_FALSE(ParsePeakText("0.9 dB", &p));
}

}  // namespace
}  // namespace lyra::test
