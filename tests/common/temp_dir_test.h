#pragma once
// A test with a fresh directory of its own, removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/fixtures.h"

namespace lyra::test {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

}  // namespace lyra::test
