// A file that opens but holds no audio (a download cut after its headers) is refused
// by LoadFile and QueueFile like a file that does not open, so a list moves on to the
// next item at once instead of playing an item of silence. (That a good file still plays
// every sample from its first after the check is what the engine's playback tests hold.)
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

std::string Head(const std::string& dir, const std::string& fixture, size_t bytes, const std::string& name) {
  auto b = ReadFileBytes(FixturePath(fixture));
  EXPECT_GT(b.size(), bytes) << fixture;
  b.resize(bytes);
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(WriteFileBytes(path, b));
  return path;
}

TEST(EngineNoAudio, FilesWhoseHeadersParseButNoFrameDecodesAreRefused) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string noAudio[] = {
      Head(dir, "eng_tone.mp3", 1000, "cut.mp3"),
      Head(dir, "eng_native.flac", 600, "cut.flac"),
  };
  const std::string good = FixturePath("eng_10ms_44k.wav");
  EnginePtr engine = MakeEngine();
  for (const std::string& bad : noAudio) {
    EXPECT_EQ(0, engine->LoadFile(bad.c_str(), kFormatAuto)) << bad;
    const std::string text = engine->LastErrorText();
    EXPECT_TRUE(text == "No audio in file." || text.find("Decoder") != std::string::npos) << bad << ": " << text;
    StreamProperties p{};
    engine->QueryStreamProperties(&p);
    EXPECT_EQ(0u, p.sampleRate) << "no stream stays open: " << bad;
    // Queued behind a good stream: refused as well, the good one stays.
    ASSERT_EQ(1, engine->LoadFile(good.c_str(), kFormatAuto));
    EXPECT_EQ(0, engine->QueueFile(bad.c_str(), kFormatAuto)) << bad;
    EXPECT_EQ(0, Status(engine.get()).queuedStreams);
    EXPECT_EQ(1, engine->CloseStream());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
