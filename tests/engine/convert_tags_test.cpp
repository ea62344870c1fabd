// convert carries the input's texts, ReplayGain values and front cover into every output
// format that holds them, read back with ffprobe; raw PCM and ADTS get none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "cli_support.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ConvertTags, EveryFormatThatHoldsTagsGetsThem) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string in = FixturePath("tag_full.flac");
  const std::vector<uint8_t> cover = ReadFileBytes(FixturePath("tag_cover.jpg"));
  ASSERT_FALSE(cover.empty());
  const char* texts[] = {"title=flac title", "artist=flac artist", "album=flac album", "date=2021-05-01",
                         "track=7", "genre=jazz"};
  const char* gains[] = {"replaygain_track_gain=-6.48 db", "replaygain_track_peak=0.987654",
                         "replaygain_album_gain=1.25 db", "replaygain_album_peak=0.500000"};
  struct Case {
    const char* ext;
    bool gainAndCover;  // WAVE's INFO holds the texts only
  } cases[] = {{"mp3", true}, {"ogg", true}, {"flac", true}, {"oga", true}, {"wav", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string out = dir + "/out." + c.ext;
    ASSERT_EQ(0, RunCommand(Cli() + " convert '" + in + "' -o '" + out + "'"));
    const std::string probe = Lower(Output("ffprobe -v error -show_entries format_tags:stream_tags -of "
                                           "default=noprint_wrappers=1 '" + out + "'"));
    for (const char* t : texts) EXPECT_NE(probe.find(std::string(":") + t + "\n"), std::string::npos) << t << "\n" << probe;
    if (!c.gainAndCover) continue;
    for (const char* g : gains) EXPECT_NE(probe.find(std::string(":") + g + "\n"), std::string::npos) << g << "\n" << probe;
    // The cover as an attached picture, byte for byte, marked as the front cover.
    const std::string pic = dir + "/cover_" + c.ext + ".jpg";
    ASSERT_EQ(0, RunCommand("ffmpeg -nostdin -v error -y -i '" + out + "' -map 0:v:0 -c copy -f image2 '" + pic + "'"));
    EXPECT_TRUE(ReadFileBytes(pic) == cover);
    EXPECT_NE(probe.find("comment=cover (front)"), std::string::npos) << probe;
  }
  // ADTS and raw samples carry nothing: no tag text in the AAC, and the raw file is the
  // samples alone.
  const std::string aac = dir + "/out.aac", raw = dir + "/out.raw";
  ASSERT_EQ(0, RunCommand(Cli() + " convert '" + in + "' -o '" + aac + "'"));
  EXPECT_EQ(Lower(Output("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 '" + aac + "'"))
                .find("title"),
            std::string::npos);
  ASSERT_EQ(0, RunCommand(Cli() + " convert '" + in + "' -o '" + raw + "'"));
  std::vector<int16_t> samples;
  ASSERT_TRUE(FfmpegDecodeS16Stereo(in, samples));
  EXPECT_EQ(std::filesystem::file_size(raw), samples.size() * 2);
  std::filesystem::remove_all(dir);
}

// A file without tags converts as before, with no tag written.
TEST(ConvertTags, AnUntaggedInputGivesAnUntaggedOutput) {
  const std::string dir = MakeTempDir();
  const std::string out = dir + "/out.flac";
  ASSERT_EQ(0, RunCommand(Cli() + " convert '" + FixturePath("formats/mono.opus") + "' -o '" + out + "'"));
  const std::string probe = Lower(Output("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 '" + out + "'"));
  EXPECT_EQ(probe.find("title="), std::string::npos) << probe;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
