// Every input a fuzzer once crashed on is kept under tests/fuzz_regressions/<harness>/
// and replayed through the same harness body here, in the normal and sanitizer trees.
// Besides running clean, each replay must come to an end: the decoder reports the end
// or an error within the harness's request cap (the engine: its playback stops).
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "fuzz/FuzzDecoder.h"
#include "fuzz/FuzzEngine.h"

using namespace lyra::test;

namespace {

// The folder names of fuzz/run.sh, with the format each decoder harness reads; 0 is
// the engine's open path.
struct Harness { const char* name; int code; };
const Harness kHarnesses[] = {
    {"mpeg", lyra::kFormatMpeg}, {"ogg", lyra::kFormatOgg},         {"wave", lyra::kFormatWave},
    {"pcm", lyra::kFormatPcm},   {"flac", lyra::kFormatFlac},       {"oggflac", lyra::kFormatOggFlac},
    {"ac3", lyra::kFormatAc3},   {"aac", lyra::kFormatAac},         {"engine", 0}};

// About 20 s of 50 us polls: far beyond what any kept input takes to play out.
constexpr long kEnginePolls = 400000;

std::vector<std::string> EntriesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const Harness* HarnessNamed(const std::string& name) {
  for (const Harness& h : kHarnesses)
    if (name == h.name) return &h;
  return nullptr;
}

}  // namespace

TEST(FuzzRegressions, EveryKeptInputReplaysToItsEnd) {
  const std::string root = std::string(LYRA_SOURCE_DIR) + "/tests/fuzz_regressions";
  size_t replayed = 0;
  for (const std::string& folder : EntriesIn(root)) {
    SCOPED_TRACE(folder);
    const Harness* h = HarnessNamed(folder);
    // A misspelt folder would otherwise never be replayed.
    ASSERT_NE(h, nullptr) << "no harness is named " << folder;
    const std::vector<std::string> inputs = EntriesIn(root + "/" + folder);
    EXPECT_FALSE(inputs.empty()) << "empty harness folder";
    for (const std::string& name : inputs) {
      const std::string path = root + "/" + folder + "/" + name;
      SCOPED_TRACE(path);
      const std::vector<uint8_t> bytes = ReadFileBytes(path);
      ASSERT_FALSE(bytes.empty());
      if (h->code == 0) {
        EXPECT_TRUE(lyra::fuzz::ReplayEngineInput(bytes.data(), bytes.size(), kEnginePolls).ended);
      } else {
        EXPECT_TRUE(lyra::fuzz::ReplayDecoderInput(h->code, bytes.data(), bytes.size()).ended);
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "nothing kept under " << root;
}
