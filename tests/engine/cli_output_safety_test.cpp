// The commands never write over their own input and never leave a partial or empty
// output behind; the engine's output file refuses the open stream's file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// Every file of dir but the ones named.
std::vector<std::string> Leftovers(const std::string& dir) {
  // The names skipped are those the test itself creates; anything else, such as a temporary file
  // left by a run, is returned.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "x.wav" && n != "link.wav" && n != "hard.wav" && n != "err.txt") out.push_back(n);
  }
  return out;
}

// One file is reached by three names. Comparing path strings would catch just the identical ones:
// a symbolic link has to be resolved, and a hard link is recognised by file identity, as its path
// resolves to itself.
TEST(CliOutputSafety, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string x = dir + "/x.wav";
  fs::copy_file(FixturePath("eng_10ms_44k.wav"), x);
  fs::create_symlink(x, dir + "/link.wav");
  ASSERT_EQ(0, ::link(x.c_str(), (dir + "/hard.wav").c_str()));
  // Taken before any command runs, so that each case is compared with the untouched bytes.
  const auto original = ReadFileBytes(x);
  ASSERT_FALSE(original.empty());
  const std::string err = " 2> '" + dir + "/err.txt'";
  const std::string cases[] = {
      "convert '" + x + "' -o '" + x + "'",
      "convert '" + x + "' -o '" + dir + "/link.wav'",
      "convert '" + dir + "/link.wav' -o '" + dir + "/hard.wav'",
      "convert '" + x + "' -o '" + dir + "/hard.wav'",
      "decode '" + x + "' -o '" + x + "'",
      "decode '" + x + "' --from 0.001 -o '" + dir + "/link.wav'",
      "decode '" + dir + "/hard.wav' --from-sample 1 -o '" + x + "'",
  };
  for (const std::string& c : cases) {
    EXPECT_EQ(1, RunCommand(Cli() + " " + c + err)) << c;
    // The shell truncates err.txt on each run, so the text found belongs to this case.
    EXPECT_NE(std::string::npos, ReadText(dir + "/err.txt").find("Output file is the input file."))
        << c << ": " << ReadText(dir + "/err.txt");
    EXPECT_EQ(original, ReadFileBytes(x)) << c;
    // Replacing the target by a rename would leave a regular file where the link was, which a
    // comparison of contents would not show.
    EXPECT_TRUE(fs::is_symlink(dir + "/link.wav")) << c;
    EXPECT_TRUE(Leftovers(dir).empty()) << c;
  }
  fs::remove_all(dir);
}

// The runs fail in different ways: a range whose second value is below the first, a start sample
// far beyond a 10 ms file, and an input that does not exist.
TEST(CliOutputSafety, AFailedRunLeavesNoFileAndKeepsAnOldTarget) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string in = FixturePath("eng_10ms_44k.wav");
  struct Case { std::string args, out; } cases[] = {
      {"decode '" + in + "' --range 5 1", dir + "/range.wav"},
      {"decode '" + in + "' --from-sample 4294967295", dir + "/from.wav"},
      {"convert '" + dir + "/missing.wav'", dir + "/missing_out.mp3"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(0, RunCommand(Cli() + " " + c.args + " -o '" + c.out + "' 2> /dev/null")) << c.args;
    EXPECT_FALSE(fs::exists(c.out)) << c.args;
  }
  // A target that exists stays as it was when the run fails.
  const std::string old = dir + "/old.wav";
  // Four bytes that no WAVE output could match, so any write to the target shows.
  ASSERT_TRUE(WriteFileBytes(old, {'k', 'e', 'e', 'p'}));
  EXPECT_NE(0, RunCommand(Cli() + " decode '" + in + "' --range 5 1 -o '" + old + "' 2> /dev/null"));
  EXPECT_EQ((std::vector<uint8_t>{'k', 'e', 'e', 'p'}), ReadFileBytes(old));
  // Nothing but what the cases named was ever left in the folder.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ("old.wav", e.path().filename().string());
  // A run that works replaces the target whole.
  EXPECT_EQ(0, RunCommand(Cli() + " convert '" + in + "' -o '" + old + "'"));
  // More than 44 bytes means that samples follow the header, and that the four old bytes are gone.
  EXPECT_GT(ReadFileBytes(old).size(), 44u);
  fs::remove_all(dir);
}

// The same rule at the engine's own interface: with the stream open, its path and a symbolic link
// to it are both refused as output, and the error text says why.
TEST(EngineOutputFile, TheStreamsOwnFileIsRefused) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string x = dir + "/x.wav";
  fs::copy_file(FixturePath("eng_10ms_44k.wav"), x);
  fs::create_symlink(x, dir + "/link.wav");
  const auto original = ReadFileBytes(x);
  EnginePtr engine = MakeEngine();
  ASSERT_EQ(1, engine->LoadFile(x.c_str(), kFormatAuto));
  for (const std::string& target : {x, dir + "/link.wav"}) {
    EXPECT_EQ(0, engine->SetOutputFile(target.c_str(), kEncoderWave, 0)) << target;
    EXPECT_STREQ("Output file is the input file.", engine->LastErrorText());
  }
  // Checked while the stream is still open, so a target truncated by a refused call would show
  // here.
  EXPECT_EQ(original, ReadFileBytes(x));
  // Another name is taken as before.
  EXPECT_EQ(1, engine->SetOutputFile((dir + "/other.wav").c_str(), kEncoderWave, 0));
  // Closes the stream before its folder is deleted.
  engine->CloseStream();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
