// The whole player: build/bin/lyrabox offscreen with SDL's disk driver writing into a
// pipe that this test drains. Two items are named on its command line;
// both must reach the device, each exactly and in list order; then the window is
// closed with SIGTERM and the process ends cleanly.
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

TEST(EndToEnd, TwoItemsPlayInOrderAndTheWindowCloses) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  chmod(dir.c_str(), 0700);
  PipeCapture capture(dir + "/device.pipe");
  ASSERT_TRUE(capture.Ok());
  const std::string a = FixturePath("app_a.wav"), b = FixturePath("app_b.wav");
  const auto framesA = WaveFrames(a), framesB = WaveFrames(b);
  ASSERT_GT(framesA.size(), 1000u);
  ASSERT_GT(framesB.size(), 1000u);

  Player player({a, b}, OffscreenPipeEnv(dir), dir + "/player.err");
  size_t atA = std::string::npos, atB = std::string::npos;
  bool both = WaitUntil(
      [&] {
        auto played = capture.Frames();
        atA = FindItem(played, framesA, 0);
        atB = atA == std::string::npos ? atA : FindItem(played, framesB, atA + 1);
        return atB != std::string::npos || !player.Running();
      },
      20000);
  ASSERT_TRUE(both && atB != std::string::npos) << player.Errors();
  // The first item is heard first: B's first appearance comes after A's.
  EXPECT_EQ(FindItem(capture.Frames(), framesB, 0), atB);
  EXPECT_GE(atB, atA + (framesA.size() - (std::find_if(framesA.begin(), framesA.end(),
                                                       [](uint32_t f) { return f != 0; }) -
                                          framesA.begin())));
  player.Signal(SIGTERM);
  EXPECT_EQ(player.WaitExit(10000), 0) << player.Errors();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
