// Reading the open stream's tags while it plays: the texts come from the stream, and
// the device gets exactly the samples it gets without the reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/engine_test_util.h"

namespace lyra::test {
namespace {

// Plays an MP3 through SDL's disk driver, which records the samples in a file, while a second
// thread keeps reading the open stream's tags and decoding its cover. Once playback has stopped
// and the engine is destroyed, the recording is compared frame by frame with an offline decode of
// the same file, the two aligned at their first nonzero frame.
TEST(StreamTags, ReadWhilePlayingLeavesTheDeviceSamplesUnchanged) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/played.raw";
  const std::string file = FixturePath("tag_v23.mp3");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  // A plain int is enough: the reader thread alone writes it, and the checks look at it after
  // join().
  int reads = 0;
  {
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    StreamTags t;
    EXPECT_EQ(0, engine->ReadStreamTags(kTagBest, &t));
    EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
    ASSERT_EQ(1, engine->LoadFile(file.c_str(), kFormatAuto)) << engine->LastErrorText();
    ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
    std::atomic<bool> stop{false};
    std::atomic<int> good{0};
    std::thread reader([&] {
      while (!stop.load()) {
        FullTags f;
        if (engine->ReadStreamTagsFull(&f, kPictureDecode) && std::string(f.texts.title) == "Tone One" &&
            f.bitmap)
          good.fetch_add(1);
        ++reads;
      }
    });
    EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
    stop = true;
    reader.join();
    EXPECT_EQ(reads, good.load());
    EXPECT_GT(reads, 0);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto expected = DecodeAll(file, kFormatMpeg);
  const auto played = AsFrames(ReadFileBytes(out));
  auto nonzero = [](uint32_t f) { return f != 0; };
  const size_t e0 = static_cast<size_t>(std::find_if(expected.begin(), expected.end(), nonzero) - expected.begin());
  const size_t p0 = static_cast<size_t>(std::find_if(played.begin(), played.end(), nonzero) - played.begin());
  ASSERT_LT(e0, expected.size());
  ASSERT_GE(p0, e0);
  // Skips silence recorded ahead of the music: first sounds at frames 1105 (decoded) and 5201
  // (played) give start 4096. The assertion above keeps this unsigned subtraction from wrapping.
  const size_t start = p0 - e0;
  ASSERT_GE(played.size(), start + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + static_cast<long>(start)));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
