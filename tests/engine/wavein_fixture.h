#pragma once
// The sound-card input tests: a directory of their own, and SDL's driver back to the dummy
// one afterwards, since a test points it at a capture source.
#include <cstdlib>

#include "common/temp_dir_test.h"

namespace lyra::test {

class WaveInFixture : public TempDirTest {
 protected:
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempDirTest::TearDown();
  }
};

}  // namespace lyra::test
