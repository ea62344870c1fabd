// Files between 2 GiB and 4 GiB - 1 are as good as small ones: sizes are 32-bit
// unsigned from the mapping through the queue to the decoder. The file is sparse, so the
// test costs no disk and reads nothing but its header.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_test_util.h"

using namespace lyra;
using namespace lyra::test;

namespace {

namespace fs = std::filesystem;

std::string Cli() { return "'" + BinPath("lyrabox-cli") + "'"; }

std::string ReadText(const std::string& path) {
  const auto b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void Le16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Le32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A 16-bit stereo PCM WAVE header claiming rate and dataBytes of sound.
std::vector<uint8_t> WaveHeader(uint32_t rate, uint32_t dataBytes) {
  std::vector<uint8_t> h(44, 0);
  std::memcpy(h.data(), "RIFF", 4);
  Le32(h, 4, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Le32(h, 16, 16);
  Le16(h, 20, 1);
  Le16(h, 22, 2);
  Le32(h, 24, rate);
  Le32(h, 28, static_cast<uint32_t>(static_cast<uint64_t>(rate) * 4));
  Le16(h, 32, 4);
  Le16(h, 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  Le32(h, 40, dataBytes);
  return h;
}

// A file of size bytes that holds only head: the rest is a hole, no disk is used.
bool MakeSparse(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  if (!WriteFileBytes(path, head)) return false;
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

class LargeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

// A 3 GiB WAVE (sparse: its sound is silence) opens and reports its length: sizes are
// 32-bit unsigned from the mapping through the queue to the decoder.
TEST_F(LargeFiles, ThreeGibWaveOpensAndReportsItsLength) {
  const std::string path = dir + "/three_gib.wav";
  const uint32_t data = 3u * 1024 * 1024 * 1024 - 44;
  ASSERT_TRUE(MakeSparse(path, WaveHeader(44100, data), uint64_t{data} + 44));
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->LoadFile(path.c_str(), kFormatAuto), 1) << engine->LastErrorText();
  StreamProperties p{};
  engine->QueryStreamProperties(&p);
  EXPECT_EQ(p.sampleRate, 44100u);
  EXPECT_EQ(p.lengthSamples, data / 4);
  EXPECT_EQ(p.lengthSeconds, data / 4 / 44100);

  const std::string infoFile = dir + "/info.txt";
  ASSERT_EQ(RunCommand("timeout 20 " + Cli() + " info '" + path + "' > '" + infoFile + "'"), 0);
  EXPECT_NE(ReadText(infoFile).find("length: " + std::to_string(data / 4) + " samples"),
            std::string::npos);
}

}  // namespace
