// An output file under two caller threads: the owner records short files while another
// thread stops, pauses, resumes and polls at random. Each file must still be a valid FLAC
// stream holding a prefix of what played; nothing may deadlock or race (this also runs
// under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

TEST(OutputFileConcurrency, EveryFileIsAPrefixWhateverTheOtherThreadDoes) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string source = FixturePath("enc_src_44k.wav");
  const auto expected = DecodeAll(source, kFormatWave);
  std::shared_ptr<ManualWaveOutControl> device;
  EnginePtr e = MakeManualEngine(&device);
  device->StartAutoComplete();
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    std::mt19937 rng(4242);
    while (!stop.load()) {
      switch (rng() % 4) {
        case 0: e->StopPlayback(); break;
        case 1: e->PausePlayback(); break;
        case 2: e->ResumePlayback(); break;
        default: Status(e.get()); break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    }
  });
  for (int round = 0; round < 24; ++round) {
    const std::string out = dir + "/r" + std::to_string(round) + ".flac";
    ASSERT_EQ(1, e->LoadFile(source.c_str(), 1000)) << e->LastErrorText();
    ASSERT_EQ(1, e->SetOutputFile(out.c_str(), 5, round % 2)) << e->LastErrorText();
    e->StartPlayback();
    ASSERT_TRUE(WaitFor([&] {
      if (Status(e.get()).paused) e->ResumePlayback();
      return Stopped(e.get());
    }, 20000));
    ASSERT_EQ(1, e->CloseStream());
    const auto got = DecodeAll(out, kFormatFlac);
    ASSERT_LE(got.size(), expected.size()) << round;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << round;
  }
  stop.store(true);
  ui.join();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
