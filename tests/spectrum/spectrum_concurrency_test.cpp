// The spectrum painted from one thread while another opens, plays, pauses and closes
// streams: the paint reads the device buffers of whatever stream is open and must never
// see one half prepared or half released.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "engine/engine_test_util.h"
#include "platform/Raster.h"
#include "spectrum_test_util.h"

namespace lyra {
namespace {

TEST(SpectrumConcurrency, PaintsWhileStreamsComeAndGo) {
  std::shared_ptr<ManualWaveOutControl> control;
  test::EnginePtr engine = test::MakeManualEngine(&control);
  ASSERT_NE(engine, nullptr);
  const std::string dir = test::MakeTempDir();
  const std::string a = test::WriteToneWave(dir + "/a.wav", 44100, 1);
  const std::string b = test::WriteToneWave(dir + "/b.wav", 22050, 1);
  control->StartAutoComplete();

  auto window = RasterMemoryWindow::Create(320, 200);
  ASSERT_NE(window, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> paints{0}, failures{0};
  std::thread painter([&] {
    int k = 0;
    while (!stop.load()) {
      if (engine->PaintSpectrum(window.get(), 0, 0, 320, 200) != 1) failures.fetch_add(1);
      if (++k % 7 == 0) engine->SetSpectrumOption(kSpectrumGraphType, k % 8);  // rebuilds the surfaces
      if (k % 11 == 0) {
        std::vector<int> amp(257);
        engine->QuerySpectrumData(512, 12, nullptr, nullptr, amp.data(), nullptr, nullptr, nullptr);
      }
      paints.fetch_add(1);
    }
  });

  std::mt19937 rng(99);
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(engine->LoadFile((round % 2 ? a : b).c_str(), 1000), 1) << engine->LastErrorText();
    engine->StartPlayback();
    for (int i = 0; i < 4; ++i) {
      switch (rng() % 3) {
        case 0: engine->PausePlayback(); break;
        case 1: engine->ResumePlayback(); break;
        default: std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    engine->CloseStream();
  }
  stop.store(true);
  painter.join();
  control->StopAutoComplete();
  EXPECT_GT(paints.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace lyra
