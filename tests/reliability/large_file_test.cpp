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

#include "reliability/wave_headers.h"
#include "common/temp_dir_test.h"
#include "engine/cli_support.h"
#include "engine/engine_test_util.h"

using namespace lyra;
using namespace lyra::test;

namespace {

using LargeFiles = TempDirTest;

// A 3 GiB WAVE (sparse: its sound is silence) opens and reports its length: sizes are
// 32-bit unsigned from the mapping through the queue to the decoder.
TEST_F(LargeFiles, ThreeGibWaveOpensAndReportsItsLength) {
  const std::string path = dir + "/three_gib.wav";
  const uint32_t data = 3u * 1024 * 1024 * 1024 - 44;
  ASSERT_TRUE(MakeSparse(path, PcmWaveHeader(44100, data), uint64_t{data} + 44));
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
