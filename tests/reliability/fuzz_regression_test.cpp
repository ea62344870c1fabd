// Every input a fuzzer once crashed on is kept under tests/fuzz_regressions/<harness>/
// and replayed through the same harness body here, in the normal and sanitizer trees.
#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "fuzz/FuzzDecoder.h"
#include "fuzz/FuzzEngine.h"

using namespace lyra::test;

namespace {

struct Harness { const char* name; int code; };
const Harness kHarnesses[] = {{"mpeg", 1}, {"ogg", 2}, {"wave", 3}, {"pcm", 4},
                              {"flac", 5}, {"oggflac", 6}, {"ac3", 7}, {"aac", 8}};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

}  // namespace

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  for (const Harness& h : kHarnesses) {
    for (const std::string& f : FilesIn(std::string(LYRA_SOURCE_DIR) + "/tests/fuzz_regressions/" + h.name)) {
      std::vector<uint8_t> bytes = ReadFileBytes(f);
      SCOPED_TRACE(f);
      // A crash or sanitizer report fails the test program; the result itself is always 0.
      EXPECT_EQ(lyra::fuzz::FuzzDecoderInput(h.code, bytes.data(), bytes.size()), 0);
    }
  }
}

// The engine's open path: tests/fuzz_regressions/engine/ (fuzz/fuzz_engine.cpp).
TEST(FuzzRegressions, EveryKeptEngineInputRunsCleanly) {
  for (const std::string& f : FilesIn(std::string(LYRA_SOURCE_DIR) + "/tests/fuzz_regressions/engine")) {
    std::vector<uint8_t> bytes = ReadFileBytes(f);
    SCOPED_TRACE(f);
    EXPECT_EQ(lyra::fuzz::FuzzEngineInput(bytes.data(), bytes.size()), 0);
  }
}
