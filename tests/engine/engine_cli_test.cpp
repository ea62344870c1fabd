// lyrabox-cli on the engine: info through the engine's detection, play to the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

TEST(EngineCliTest, InfoDetectsByContentAndPlayPlaysEveryFile) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // The copy's name has no extension, so the format can be found only from the content.
  const std::string noExt = dir + "/oggflac";
  std::filesystem::copy_file(FixturePath("eng_oggflac.oga"), noExt);
  ASSERT_EQ(0, RunCommand(Cli() + " info '" + noExt + "' > '" + dir + "/info.txt'"));
  const auto info = ReadFileBytes(dir + "/info.txt");
  const std::string text(info.begin(), info.end());
  EXPECT_NE(std::string::npos, text.find("format: 6")) << text;
  EXPECT_NE(std::string::npos, text.find("length: 4410 samples")) << text;

  // The dummy driver needs no sound hardware. Both files go to one command, which must exit with 0
  // after the pair.
  EXPECT_EQ(0, RunCommand("SDL_AUDIODRIVER=dummy " + Cli() + " play '" +
                          FixturePath("eng_partial_44k.wav") + "' '" + FixturePath("eng_tone.mp3") +
                          "' > /dev/null"));
  // A missing first file makes the exit code 1 even though the second exists; whether that one
  // still plays is not checked.
  EXPECT_EQ(1, RunCommand("SDL_AUDIODRIVER=dummy " + Cli() + " play '" + dir + "/missing.wav' '" +
                          FixturePath("eng_10ms_44k.wav") + "' > /dev/null 2> '" + dir + "/err.txt'"));
  const auto err = ReadFileBytes(dir + "/err.txt");
  EXPECT_NE(std::string::npos, std::string(err.begin(), err.end()).find("File open error."));
  // The x lands inside the quotes, so info is given the name eng_tone.mp3x.
  EXPECT_EQ(1, RunCommand(Cli() + " info '" + FixturePath("eng_tone.mp3") + "x' 2> /dev/null"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
