// Resident memory while a long file is decoded through the engine does not grow with
// the file: the mapping's pages leave the resident set as the reading goes on. The
// measure is the process's file-backed resident memory (RssFile), sampled while the
// stream plays out at full speed on the hand-driven device; never a clock.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_test_util.h"
#include "reliability/watchdog.h"

using namespace lyra;
using namespace lyra::test;

namespace {

// Kilobytes of the named field of /proc/self/status, -1 when absent.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    std::istringstream v(line.substr(field.size() + 1));
    long kb = -1;
    v >> kb;
    return kb;
  }
  return -1;
}

// A 16-bit stereo WAVE of minutes at rate, of a ramp that never repeats a block.
bool WriteLongWave(const std::string& path, uint32_t rate, uint32_t minutes) {
  const uint64_t frames = uint64_t{rate} * 60 * minutes;
  const uint32_t data = static_cast<uint32_t>(frames * 4);
  std::ofstream out(path, std::ios::binary);
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  auto le16 = [&](uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
  };
  out.write("RIFF", 4);
  le32(data + 36);
  out.write("WAVEfmt ", 8);
  le32(16);
  le16(1);
  le16(2);
  le32(rate);
  le32(rate * 4);
  le16(4);
  le16(16);
  out.write("data", 4);
  le32(data);
  std::vector<uint16_t> chunk(1 << 19);
  uint64_t left = frames * 2;
  uint16_t v = 1;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    for (size_t i = 0; i < n; ++i) chunk[i] = v += 7;
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n * 2));
    left -= n;
  }
  return static_cast<bool>(out);
}

TEST(ResidentMemory, ThirtyMinutesDecodeInABoundedResidentSet) {
  if (StatusKb("RssFile") < 0) GTEST_SKIP() << "no RssFile in /proc/self/status";
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/thirty_minutes.wav";
  ASSERT_TRUE(WriteLongWave(path, 22050, 30));  // 159 MB

  Watchdog watchdog;
  watchdog.Arm("thirty minutes through the engine", std::chrono::seconds(120 * SlowFactor()));
  std::shared_ptr<ManualWaveOutControl> out;
  EnginePtr engine = MakeManualEngine(&out);
  ASSERT_TRUE(engine);
  out->StartAutoComplete();
  const long before = StatusKb("RssFile");
  ASSERT_EQ(engine->LoadFile(path.c_str(), kFormatAuto), 1) << engine->LastErrorText();
  ASSERT_EQ(engine->StartPlayback(), 1) << engine->LastErrorText();
  long most = before;
  uint32_t lastPosition = 0;
  for (;;) {
    most = std::max(most, StatusKb("RssFile"));
    PlaybackStatus status{};
    engine->QueryStatus(&status);
    if (!status.playing) break;
    PlayPosition p{};
    engine->QueryPosition(&p);
    lastPosition = std::max(lastPosition, p.samples);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  watchdog.Disarm();
  // It played through (the position passed the last minute), and the mapping's resident
  // part stayed far below the file's 159 MB.
  RecordProperty("rss_file_growth_kb", static_cast<int>(most - before));
  EXPECT_GT(lastPosition, 22050u * 60 * 29);
  EXPECT_LT(most - before, 30L * 1024) << "RssFile grew from " << before << " kB to " << most << " kB";
  engine.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
