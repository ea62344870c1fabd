// lyrabox-cli loudness: integrated loudness and range against ffmpeg's ebur128 filter on
// noise, a sine and music-like signals; the album over several files; --write through
// to what ffprobe and metaflac read, with the audio untouched; refusals that change
// nothing; progress only on a terminal; play/decode/convert take the level options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>

#include "cli_support.h"
#include "common/temp_dir_test.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& s) { return "'" + s + "'"; }

class LoudnessCli : public TempDirTest {
 protected:
  // stdout of the command (stderr to its own file, kept in err).
  std::string Output(const std::string& command) {
    const std::string o = dir + "/stdout.txt", e = dir + "/stderr.txt";
    status = RunCommand(command + " > " + Q(o) + " 2> " + Q(e));
    const auto b = ReadFileBytes(o), eb = ReadFileBytes(e);
    err.assign(eb.begin(), eb.end());
    return std::string(b.begin(), b.end());
  }
  // The numbers after "label: " in order of appearance.
  static std::vector<double> Values(const std::string& text, const std::string& label) {
    std::vector<double> out;
    const std::regex re(label + ": ([-+0-9.inf]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back(std::stod((*it)[1]));
    return out;
  }
  // ffmpeg's ebur128 summary to three decimals: the last frame's metadata.
  std::map<std::string, double> Ffmpeg(const std::string& input) {
    const std::string meta = dir + "/meta.txt";
    fs::remove(meta);
    EXPECT_EQ(0, RunCommand("ffmpeg -nostdin -v error " + input + " -af ebur128=metadata=1,ametadata=mode=print:file=" +
                            Q(meta) + " -f null -"));
    std::map<std::string, double> v;
    const auto b = ReadFileBytes(meta);
    const std::string t(b.begin(), b.end());
    for (const char* key : {"I", "LRA"}) {
      const std::regex re(std::string("lavfi\\.r128\\.") + key + "=([-0-9.]+)");
      for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator(); ++it)
        v[key] = std::stod((*it)[1]);
    }
    return v;
  }
  // Every tag ffprobe shows, keys in upper case.
  std::map<std::string, std::string> Probe(const std::string& file) {
    const std::string text = Output("ffprobe -v error -show_entries format_tags:stream_tags -of flat " + Q(file));
    std::map<std::string, std::string> tags;
    const std::regex re(R"(tags\.([A-Za-z0-9_]+)=\"([^\"]*)\")");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
      std::string k = (*it)[1];
      for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      tags[k] = (*it)[2];
    }
    return tags;
  }
  // The decoded audio's checksum (ffmpeg), to see that a tag write left it alone.
  std::string AudioMd5(const std::string& file) {
    return Output("ffmpeg -nostdin -v error -i " + Q(file) + " -map 0:a -f md5 -");
  }
  std::string Copy(const std::string& fixture) {
    const std::string to = dir + "/" + fixture;
    fs::copy_file(FixturePath(fixture), to, fs::copy_options::overwrite_existing);
    return to;
  }

  std::string err;
  int status = 0;
};

TEST_F(LoudnessCli, AgreesWithFfmpegEbur128) {
  for (const char* name : {"lu_pink.wav", "lu_sine.wav", "lu_chord.wav", "lu_dynamic.wav", "lu_mono.wav",
                           "lu_pink.flac"}) {
    SCOPED_TRACE(name);
    const std::string text = Output(Cli() + " loudness " + Q(FixturePath(name)));
    ASSERT_EQ(status, 0) << err;
    const auto ours = Values(text, "integrated loudness"), range = Values(text, "loudness range");
    const auto gain = Values(text, "track gain"), peak = Values(text, "true peak");
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_EQ(range.size(), 1u);
    ASSERT_EQ(gain.size(), 1u);
    auto ref = Ffmpeg("-i " + Q(FixturePath(name)));
    ASSERT_EQ(ref.count("I"), 1u);
    EXPECT_NEAR(ours[0], ref["I"], 0.1);
    EXPECT_NEAR(range[0], ref["LRA"], 0.2);
    EXPECT_NEAR(gain[0], -18.0 - ours[0], 0.011);
    ASSERT_EQ(peak.size(), 1u);
    EXPECT_LT(peak[0], 0.0);
  }
  EXPECT_TRUE(err.empty()) << "progress on a pipe: " << err;
}

TEST_F(LoudnessCli, AlbumIsTheLoudnessOfEverythingTogether) {
  const std::string a = FixturePath("lu_loud.wav"), b = FixturePath("lu_soft.wav"), c = FixturePath("lu_chord.wav");
  const std::string text = Output(Cli() + " loudness --album " + Q(a) + " " + Q(b) + " " + Q(c));
  ASSERT_EQ(status, 0) << err;
  const auto all = Values(text, "integrated loudness"), album = Values(text, "album gain");
  ASSERT_EQ(all.size(), 4u);  // three files, then the album
  ASSERT_EQ(album.size(), 1u);
  // The reference: the three files one after the other through ffmpeg's meter.
  const std::string list = dir + "/list.txt";
  ASSERT_TRUE(WriteFileBytes(list, [&] {
    const std::string l = "file " + Q(a) + "\nfile " + Q(b) + "\nfile " + Q(c) + "\n";
    return std::vector<uint8_t>(l.begin(), l.end());
  }()));
  auto together = Ffmpeg("-f concat -safe 0 -i " + Q(list));
  EXPECT_NEAR(all[3], together["I"], 0.1);
  EXPECT_NEAR(album[0], -18.0 - all[3], 0.011);
  EXPECT_GT(all[3], std::min({all[0], all[1], all[2]}));  // between the softest file and the loudest
  EXPECT_LT(all[3], std::max({all[0], all[1], all[2]}));
}

TEST_F(LoudnessCli, WriteRoundTripsThroughTheNativeTags) {
  const std::string flac = Copy("lu_pink.flac"), mp3 = Copy("rg_txxx.mp3"), ogg = Copy("rg_xiph.ogg");
  const std::string before[] = {AudioMd5(flac), AudioMd5(mp3), AudioMd5(ogg)};
  const std::string text = Output(Cli() + " loudness --album --write " + Q(flac) + " " + Q(mp3) + " " + Q(ogg));
  ASSERT_EQ(status, 0) << err;
  const auto track = Values(text, "track gain"), album = Values(text, "album gain");
  const auto peaks = Values(text, "sample peak");
  ASSERT_EQ(track.size(), 3u);
  ASSERT_EQ(album.size(), 1u);
  ASSERT_EQ(peaks.size(), 4u);
  char want[32];
  // metaflac reads the FLAC's Vorbis comments.
  std::snprintf(want, sizeof want, "%+.2f dB", track[0]);
  EXPECT_EQ(Output("metaflac --show-tag=REPLAYGAIN_TRACK_GAIN " + Q(flac)),
            std::string("REPLAYGAIN_TRACK_GAIN=") + want + "\n");
  std::snprintf(want, sizeof want, "%+.2f dB", album[0]);
  EXPECT_EQ(Output("metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN " + Q(flac)),
            std::string("REPLAYGAIN_ALBUM_GAIN=") + want + "\n");
  const std::string files[] = {flac, mp3, ogg};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i]);
    auto tags = Probe(files[i]);
    std::snprintf(want, sizeof want, "%+.2f dB", track[i]);
    EXPECT_EQ(tags["REPLAYGAIN_TRACK_GAIN"], want);
    std::snprintf(want, sizeof want, "%+.2f dB", album[0]);
    EXPECT_EQ(tags["REPLAYGAIN_ALBUM_GAIN"], want);
    EXPECT_NEAR(std::stod(tags["REPLAYGAIN_ALBUM_PEAK"]), std::pow(10.0, peaks[3] / 20), 0.001);
    EXPECT_EQ(AudioMd5(files[i]), before[i]);  // only the tag was rewritten
  }
  // The other texts of the tags stay; the MP3's old mixed-case frame was replaced, not doubled.
  EXPECT_EQ(Output("ffprobe -v error -show_entries format_tags -of flat " + Q(mp3)).find("ReplayGain_Track_Gain"),
            std::string::npos);
  // And the player takes what was written: the level of the FLAC now plays at -18 LUFS.
  const std::string played = dir + "/played.wav";
  ASSERT_EQ(0, RunCommand(Cli() + " decode " + Q(flac) + " --replaygain track -o " + Q(played)));
  const auto lu = Values(Output(Cli() + " loudness " + Q(played)), "integrated loudness");
  ASSERT_EQ(lu.size(), 1u);
  EXPECT_NEAR(lu[0], -18.0, 0.05);
}

TEST_F(LoudnessCli, RefusalsChangeNothing) {
  const std::string ro = Copy("lu_pink.flac"), ok = Copy("rg_xiph.flac"), aac = Copy("rg_notag.aac");
  ASSERT_EQ(0, ::chmod(ro.c_str(), 0444));
  const auto roBytes = ReadFileBytes(ro), okBytes = ReadFileBytes(ok), aacBytes = ReadFileBytes(aac);
  // One file of an album cannot be written: no file is changed.
  Output(Cli() + " loudness --album --write " + Q(ok) + " " + Q(ro));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(ro + ": cannot write ReplayGain: "), std::string::npos) << err;
  EXPECT_EQ(ReadFileBytes(ro), roBytes);
  EXPECT_EQ(ReadFileBytes(ok), okBytes);
  // A format without a tag for the gains.
  Output(Cli() + " loudness --write " + Q(aac));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("this format has no tag to hold ReplayGain"), std::string::npos) << err;
  EXPECT_EQ(ReadFileBytes(aac), aacBytes);
  // Measuring alone is fine on both; a file that is not audio fails with the engine's text.
  Output(Cli() + " loudness " + Q(ro) + " " + Q(aac));
  EXPECT_EQ(status, 0) << err;
  const std::string junk = dir + "/junk.flac";
  ASSERT_TRUE(WriteFileBytes(junk, std::vector<uint8_t>(1000, 0x55)));
  Output(Cli() + " loudness " + Q(junk));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(junk + ": "), std::string::npos);
  Output(Cli() + " loudness");
  EXPECT_EQ(status, 2);
}

TEST_F(LoudnessCli, ProgressOnlyOnATerminal) {
  const std::string f = Q(FixturePath("lu_pink.wav"));
  Output(Cli() + " loudness " + f);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(err.empty()) << err;
  // script(1) gives the command a terminal; the percentage goes to it (stderr).
  if (RunCommand("script -qec true /dev/null < /dev/null > /dev/null 2>&1") != 0) GTEST_SKIP() << "no terminal to be had";
  const std::string shown =
      Output("script -qec " + Q(Cli() + " loudness " + f + " >/dev/null") + " /dev/null < /dev/null");
  EXPECT_EQ(status, 0);
  EXPECT_NE(shown.find("lu_pink.wav: 100%"), std::string::npos) << shown;
}

TEST_F(LoudnessCli, LevelOptionsOfPlayDecodeAndConvert) {
  const std::string src = Q(FixturePath("rg_xiph.flac"));
  const std::string plain = dir + "/plain.wav", gained = dir + "/gained.wav", converted = dir + "/c.flac";
  ASSERT_EQ(0, RunCommand(Cli() + " decode " + src + " -o " + Q(plain)));
  ASSERT_EQ(0, RunCommand(Cli() + " decode " + src + " --replaygain track --rg-preamp -1.5 -o " + Q(gained)));
  ASSERT_EQ(0, RunCommand(Cli() + " convert " + src + " --replaygain album -o " + Q(converted)));
  const auto l0 = Values(Output(Cli() + " loudness " + Q(plain)), "integrated loudness");
  const auto l1 = Values(Output(Cli() + " loudness " + Q(gained)), "integrated loudness");
  const auto l2 = Values(Output(Cli() + " loudness " + Q(converted)), "integrated loudness");
  ASSERT_EQ(l0.size(), 1u);
  ASSERT_EQ(l1.size(), 1u);
  ASSERT_EQ(l2.size(), 1u);
  EXPECT_NEAR(l1[0] - l0[0], -6.48 - 1.5, 0.05);
  EXPECT_NEAR(l2[0] - l0[0], 1.25, 0.05);
  EXPECT_EQ(0, RunCommand("SDL_AUDIODRIVER=dummy " + Cli() + " play " + src + " --replaygain album --rg-preamp 2 > /dev/null"));
  for (const char* bad : {"--replaygain loud", "--replaygain", "--rg-preamp 16", "--rg-preamp x"}) {
    SCOPED_TRACE(bad);
    Output(Cli() + " decode " + src + " -o " + Q(gained) + " " + bad);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("missing or malformed value"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace lyra::test
