// A file that opens but holds no audio (a download cut after its headers) is refused
// by LoadFile and QueueFile like a file that does not open, so a list moves on to the
// next item at once instead of playing an item of silence. (That a good file still plays
// every sample from its first after the check is what the engine's playback tests hold.)
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/VOdorCapture.h"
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

// The open's check decodes a little and goes back to the first frame: every format then
// plays exactly what a fresh decoder delivers, also a stream whose decoder cannot seek
// back to 0 (an Ogg FLAC without a total, as ffmpeg writes it to a pipe).
TEST(EngineNoAudio, TheOpensCheckLosesNothingOfTheStart) {
  struct Case {
    const char* fixture;
    int format;
  };
  const Case cases[] = {
      {"eng_partial_44k.wav", kFormatWave},     {"eng_tone.mp3", kFormatMpeg},
      {"eng_native.flac", kFormatFlac},         {"eng_vorbis.ogg", kFormatOgg},
      {"eng_oggflac.oga", kFormatOggFlac},      {"tag.oga", kFormatOggFlac},
      {"aac_lc_stereo_44k.aac", kFormatAac},    {"ac3_stereo_48k.ac3", kFormatAc3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::vector<uint32_t> expected = DecodeAll(FixturePath(c.fixture), c.format);
    ASSERT_FALSE(expected.empty());
    std::vector<uint32_t> played;  // the device's thread appends while playing
    VOdor* engine = CreateCaptureEngine([&played](const uint8_t* data, uint32_t bytes) {
      const auto* f = reinterpret_cast<const uint32_t*>(data);
      played.insert(played.end(), f, f + bytes / 4);
      return true;
    });
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(1, engine->LoadFile(FixturePath(c.fixture).c_str(), kFormatAuto)) << engine->LastErrorText();
    ASSERT_EQ(1, engine->StartPlayback());
    while (!Stopped(engine)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    engine->CloseStream();
    engine->ReleaseEngine();
    EXPECT_EQ(expected.size(), played.size());
    EXPECT_TRUE(played == expected);
  }
}

}  // namespace
}  // namespace lyra::test
