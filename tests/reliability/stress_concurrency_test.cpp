// Concurrency stress with the player's two caller threads on one engine: the driver
// loads, starts, seeks, paints and closes short files of every format (and a broken
// one); the user-interface thread fires stop, pause, resume, status, position and
// spectrum paints at random. A fixed number of items and a cap on the other thread's
// calls bound the run; a watchdog turns a deadlock into a named abort. Built and run
// under ThreadSanitizer as well.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_test_util.h"
#include "platform/Raster.h"
#include "reliability/watchdog.h"

using namespace lyra;
using namespace lyra::test;

namespace {

std::vector<std::string> StressFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const char* name : {"eng_partial_44k.wav", "eng_tone.mp3", "mp3/mp2_s44.mp2", "vorbis_second.ogg",
                           "eng_native.flac", "eng_oggflac.oga", "aac_lc_mono_44k.aac",
                           "ac3_mono_48k.ac3", "eng_10ms_44k.wav"})
    files.push_back(FixturePath(name));
  // A stream that breaks off in the middle of a frame.
  std::vector<uint8_t> cut = ReadFileBytes(FixturePath("eng_native.flac"));
  cut.resize(cut.size() / 2);
  files.push_back(dir + "/cut.flac");
  WriteFileBytes(files.back(), cut);
  return files;
}

struct StressCounts {
  int loaded = 0;
  int uiCalls = 0;
  int badStatus = 0;
};

StressCounts RunStress(DEv3u* engine, int items, uint32_t seed) {
  const std::string dir = MakeTempDir();
  const std::vector<std::string> files = StressFiles(dir);
  StressCounts counts;
  std::atomic<bool> driverDone{false};
  std::atomic<int> badStatus{0};
  std::atomic<int> uiCalls{0};

  std::thread ui([&] {
    std::mt19937 rng(seed ^ 0x5A5A5A5Au);
    auto window = RasterMemoryWindow::Create(160, 60);
    for (int n = 0; n < 20000 && !driverDone.load(); ++n) {
      switch (rng() % 7) {
        case 0: engine->StopPlayback(); break;
        case 1: engine->PausePlayback(); break;
        case 2: engine->ResumePlayback(); break;
        case 3: Position(engine); break;
        case 4: engine->PaintSpectrum(window.get(), 0, 0, 160, 60); break;
        case 5: engine->LastErrorText(); break;
        default: {
          const PlaybackStatus s = Status(engine);
          if (s.playing && s.paused) badStatus.fetch_add(1);
        }
      }
      uiCalls.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 800));
    }
  });

  std::mt19937 rng(seed);
  auto window = RasterMemoryWindow::Create(200, 80);
  engine->SetSpectrumOption(kSpectrumGraphType, kGraphAreasLeftFront);
  engine->SetSpectrumOption(kSpectrumLinearFrequency, 1);
  for (int item = 0; item < items; ++item) {
    const std::string& f = files[static_cast<size_t>(item) % files.size()];
    if (engine->LoadFile(f.c_str(), kFormatAuto)) {
      ++counts.loaded;
      engine->StartPlayback();
      for (int step = 0, n = static_cast<int>(rng() % 8); step < n; ++step) {
        switch (rng() % 4) {
          case 0: {
            PlayPosition at{};
            at.milliseconds = rng() % 2000;
            const int modes[] = {kMoveFromStart, kMoveFromEnd, kMoveForward, kMoveBackward};
            engine->MovePosition(kPosMilliseconds, &at, modes[rng() % 4]);
            break;
          }
          case 1: engine->PaintSpectrum(window.get(), 0, 0, 200, 80); break;
          case 2: engine->StartPlayback(); break;  // after a stop from the other thread
          default: Status(engine);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
      }
    }
    engine->CloseStream();
  }
  driverDone.store(true);
  ui.join();
  counts.uiCalls = uiCalls.load();
  counts.badStatus = badStatus.load();
  return counts;
}

void ExpectWholeAfterwards(DEv3u* engine) {
  // No stream is left open, and the engine still plays the next one through.
  PlaybackStatus s = Status(engine);
  EXPECT_EQ(s.playing, 0);
  EXPECT_EQ(s.paused, 0);
  StreamProperties props{};
  engine->QueryStreamProperties(&props);
  EXPECT_EQ(props.sampleRate, 0u) << "a stream is still open";
  ASSERT_EQ(engine->LoadFile(FixturePath("eng_partial_44k.wav").c_str(), kFormatAuto), 1)
      << engine->LastErrorText();
  ASSERT_EQ(engine->StartPlayback(), 1) << engine->LastErrorText();
  EXPECT_EQ(engine->StopPlayback(), 1);
  EXPECT_EQ(engine->CloseStream(), 1);
}

}  // namespace

TEST(StressConcurrency, DriverAndInterfaceThreadsOnTheHandDrivenDevice) {
  Watchdog watchdog;
  watchdog.Arm("hand-driven device stress", std::chrono::milliseconds(60000 * SlowFactor()));
  std::shared_ptr<ManualWaveOutControl> out;
  EnginePtr engine = MakeManualEngine(&out);
  ASSERT_TRUE(engine);
  out->StartAutoComplete();
  const StressCounts c = RunStress(engine.get(), 160, 2024);
  EXPECT_GE(c.loaded, 140);  // every file but the broken one opens
  EXPECT_GT(c.uiCalls, 0);
  EXPECT_EQ(c.badStatus, 0) << "status said playing and paused at once";
  ExpectWholeAfterwards(engine.get());
  engine.reset();
  out->StopAutoComplete();
  EXPECT_FALSE(out->IsOpen());
  EXPECT_EQ(out->OpenCount(), out->CloseCount()) << "a device was left open";
  watchdog.Disarm();
}

TEST(StressConcurrency, DriverAndInterfaceThreadsOnTheSoundDevice) {
  Watchdog watchdog;
  watchdog.Arm("sound device stress", std::chrono::milliseconds(60000 * SlowFactor()));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  const StressCounts c = RunStress(engine.get(), 30, 77);
  EXPECT_GT(c.loaded, 0);
  EXPECT_EQ(c.badStatus, 0) << "status said playing and paused at once";
  ExpectWholeAfterwards(engine.get());
  watchdog.Disarm();
}
