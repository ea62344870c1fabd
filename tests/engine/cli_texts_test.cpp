// Each command's refusal names what is wrong, and tag texts reach the terminal with
// their control characters escaped.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"
#include "engine_test_util.h"
#include "tags/id3_build.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// An MP3 whose ID3v2.3 tag holds the given picture bytes as its front cover.
std::string Mp3WithPicture(const std::string& dir, const std::string& name, const Bytes& picture) {
  // The APIC body is laid out by hand: text encoding 0, the MIME type with its zero, picture type
  // 3 and an empty description. "image/x" names no real format, so the refusals below must come
  // from the picture bytes themselves.
  Bytes apic = {0, 'i', 'm', 'a', 'g', 'e', '/', 'x', 0, 3, 0};
  apic.insert(apic.end(), picture.begin(), picture.end());
  Bytes f = Tag(3, {Frame(3, "APIC", apic), Frame(3, "TIT2", Text(0, "With picture"))});
  const auto audio = ReadFileBytes(FixturePath("tag_none.mp3"));
  f.insert(f.end(), audio.begin(), audio.end());
  const std::string path = dir + "/" + name;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns the path.
  EXPECT_TRUE(WriteFileBytes(path, f));
  return path;
}

TEST(CliTexts, EachRefusalNamesWhatIsWrong) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const auto png = ReadFileBytes(FixturePath("tag_cover.png"));
  const auto jpg = ReadFileBytes(FixturePath("tag_cover.jpg"));
  ASSERT_FALSE(png.empty());
  const std::string cover = Cli() + " cover ";
  const std::string out = " -o '" + dir + "/c.png'";
  // The Mp3WithPicture calls run while this array is filled, so the MP3s exist before the first
  // command. The SDL variables stand in front of the last command and so hold for that process
  // alone.
  struct Case { std::string command; std::string text; } cases[] = {
      {cover + "'" + FixturePath("tag_plain.flac") + "'" + out, "No picture in file."},
      {cover + "'" + FixturePath("tag_info.wav") + "'" + out, "No picture in file."},
      {cover + "'" + FixturePath("tag_none.mp3") + "'" + out, "No picture in file."},
      {cover + "'" + Mp3WithPicture(dir, "cut.mp3", Bytes(png.begin(), png.begin() + 60)) + "'" + out,
       "Picture damaged."},
      {cover + "'" + Mp3WithPicture(dir, "huge.mp3", JpegClaiming(jpg, 16384, 2048)) + "'" + out,
       "Picture too large."},
      {cover + "'" + Mp3WithPicture(dir, "gif.mp3", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}) + "'" + out,
       "Unsupported image format"},
      {"SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=/dev/zero SDL_DISKAUDIOFILE=/dev/null " + Cli() +
           " record -o '" + dir + "/r.wav' --seconds 0.1 --rate 4000",
       "Sample rate not supported by the input device."},
  };
  for (const Case& c : cases) {
    // Each run truncates err.txt, so the exact comparison after it sees one command's output and
    // allows no further line on stderr.
    EXPECT_EQ(1, RunCommand(c.command + " 2> '" + dir + "/err.txt'")) << c.command;
    EXPECT_EQ(c.text + "\n", ReadText(dir + "/err.txt")) << c.command;
  }
  // The cover cases share one output path, so a single check after the loop serves them all.
  EXPECT_FALSE(fs::exists(dir + "/c.png"));
  EXPECT_FALSE(fs::exists(dir + "/r.wav"));
  fs::remove_all(dir);
}

TEST(CliTexts, InfoShowsControlCharactersEscaped) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // Encoding 3 is UTF-8. The literals are split after \x07 and \x9B because the next characters, e
  // and 2, are hex digits and would join the escape.
  Bytes f = Tag(4, {Frame(4, "TIT2", Text(3, "red\x1b[31m\rbell\x07" "end")),
                    Frame(4, "TPE1", Text(3, "C1 \xC2\x9B" "2J and \xC3\xBC")),
                    Frame(4, "TALB", Text(3, "plain"))});
  const auto audio = ReadFileBytes(FixturePath("tag_none.mp3"));
  f.insert(f.end(), audio.begin(), audio.end());
  ASSERT_TRUE(WriteFileBytes(dir + "/ctl.mp3", f));
  ASSERT_EQ(0, RunCommand(Cli() + " info '" + dir + "/ctl.mp3' > '" + dir + "/out.txt'"));
  const std::string text = ReadText(dir + "/out.txt");
  EXPECT_NE(std::string::npos, text.find("title: red\\x1b[31m\\x0dbell\\x07end\n")) << text;
  EXPECT_NE(std::string::npos, text.find("artist: C1 \\u009b2J and \xC3\xBC\n")) << text;
  EXPECT_NE(std::string::npos, text.find("album: plain\n")) << text;
  EXPECT_EQ(std::string::npos, text.find('\x1b'));
  EXPECT_EQ(std::string::npos, text.find('\r'));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
