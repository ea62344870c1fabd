// The whole player with hostile items: build/bin/lyrabox offscreen with SDL's disk
// driver writing into a pipe that this test drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <poll.h>

#include "tests/app/PipeCapture.h"
#include "tests/app/ProcessUtil.h"

namespace lyra::test {
namespace {

int SlowFactor() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 5;
#else
  return 1;
#endif
}

// A FIFO first in the list (it would hang an open that waits), then a good file: the
// good file plays, and SIGTERM ends the player in order within the 3 s bound, with the
// instance lock released.
TEST(QuitEndToEnd, FifoThenGoodFilePlaysTheGoodOneAndQuitsOnSigterm) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  chmod(dir.c_str(), 0700);
  PipeCapture capture(dir + "/device.pipe");
  ASSERT_TRUE(capture.Ok());
  const std::string fifo = dir + "/stuck.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string a = FixturePath("app_a.wav");
  const auto framesA = WaveFrames(a);
  ASSERT_GT(framesA.size(), 1000u);

  Player player({fifo, a}, OffscreenPipeEnv(dir), dir + "/player.err");
  const bool played = WaitUntil(
      [&] { return FindItem(capture.Frames(), framesA, 0) != std::string::npos || !player.Running(); },
      20000);
  ASSERT_TRUE(played && player.Running()) << player.Errors();
  ASSERT_EQ(FlockHolder(dir + "/Lyrabox"), player.Pid());

  player.Signal(SIGTERM);
  EXPECT_EQ(player.WaitExit(3000 * SlowFactor()), 0) << player.Errors();
  EXPECT_EQ(player.Errors().find("still waiting"), std::string::npos) << player.Errors();
  EXPECT_EQ(FlockHolder(dir + "/Lyrabox"), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
