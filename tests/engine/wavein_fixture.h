#pragma once
// The sound-card input tests: a directory of their own, and SDL's driver back to the dummy
// one afterwards, since a test points it at a capture source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/fixtures.h"

namespace lyra::test {

class WaveInFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

}  // namespace lyra::test
