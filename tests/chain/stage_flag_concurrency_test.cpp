// The engine's status query reads the effect stages' enabled flags while the playback
// thread may be inside a stage (holding its lock while the block goes downstream);
// EnabledFlag must answer without waiting for that lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chain/WEchoProcessor.h"
#include "chain/WEqProcessor.h"
#include "platform/Sync.h"

namespace lyra::test {
namespace {

// A last stage that keeps the pushing thread inside until released.
class HoldingStage final : public WAudioProcessor {
 public:
  int PushData(SampleBlock*) override {
    entered.Set();
    release.Wait();
    return 1;
  }
  Event entered{true, false};
  Event release{true, false};
};

template <typename Stage>
void FlagAnswersWhileABlockPasses() {
  Stage stage;
  HoldingStage held;
  stage.SetNextStage(&held);
  ASSERT_EQ(stage.Enable(0, 1), 1);
  int16_t samples[2] = {0, 0};
  SampleBlock block{samples, 1, 0, 1, 4, 0, 0};
  std::thread pusher([&] { stage.PushData(&block); });
  const bool inside = held.entered.Wait(10000);
  // The pusher holds the stage's lock now; the read must answer without it.
  std::atomic<int> flag{-1};
  Event answered{true, false};
  std::thread reader([&] {
    flag.store(stage.EnabledFlag());
    answered.Set();
  });
  const bool quick = answered.Wait(10000);
  held.release.Set();
  reader.join();
  pusher.join();
  ASSERT_TRUE(inside);
  EXPECT_TRUE(quick) << "EnabledFlag waited for the stage's lock";
  EXPECT_EQ(flag.load(), 1);
  EXPECT_EQ(stage.IsEnabled(), 1);
}

TEST(StageFlag, EchoFlagAnswersWhileABlockPasses) { FlagAnswersWhileABlockPasses<WEchoProcessor>(); }
TEST(StageFlag, EqualizerFlagAnswersWhileABlockPasses) { FlagAnswersWhileABlockPasses<WEqProcessor>(); }

}  // namespace
}  // namespace lyra::test
