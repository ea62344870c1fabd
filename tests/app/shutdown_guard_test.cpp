// The player always quits: an orderly shutdown when it can, else the guard ends the
// process within its bound and says what it was waiting for. A fake engine from the
// driver's engine factory blocks in one call for ever; each case runs in a child
// process (a death test), whose end is the thing checked.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/CMainDlg.h"
#include "app/ShutdownGuard.h"
#include "tests/app/FakeEngine.h"
#include "tests/app/FakeView.h"

namespace lyra::test {
namespace {

enum class BlockIn { Nothing, LoadFile, StartPlayback, StopPlayback };
std::atomic<BlockIn> gBlockIn{BlockIn::Nothing};
std::atomic<bool> gBlocked{false};

[[noreturn]] void BlockForEver() {
  gBlocked = true;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A FakeEngine stuck for ever in the chosen call (as in a sound system that never
// returns); the calls the player makes otherwise go to the FakeEngine inside.
class BlockingEngine final : public StubEngine {
 public:
  static VOdor* Create() { return new BlockingEngine; }
  int LoadFile(const char* name, int format) override {
    if (gBlockIn == BlockIn::LoadFile) BlockForEver();
    return fake_.LoadFile(name, format);
  }
  int StartPlayback() override {
    if (gBlockIn == BlockIn::StartPlayback) BlockForEver();
    const int r = fake_.StartPlayback();
    if (gBlockIn == BlockIn::StopPlayback) gBlocked = true;  // playing: now stop it
    return r;
  }
  int StopPlayback() override {
    if (gBlockIn == BlockIn::StopPlayback) BlockForEver();
    return fake_.StopPlayback();
  }
  // A sound system stuck in stop is stuck in close too: whichever thread gets to the
  // engine first after the close (the user's stop or the driver's close) stays there.
  int CloseStream() override {
    if (gBlockIn == BlockIn::StopPlayback && gBlocked) BlockForEver();
    return fake_.CloseStream();
  }
  int PausePlayback() override { return fake_.PausePlayback(); }
  int ResumePlayback() override { return fake_.ResumePlayback(); }
  void QueryStatus(PlaybackStatus* s) override { fake_.QueryStatus(s); }
  void ReleaseEngine() override { delete this; }

 private:
  FakeEngine fake_;
};

constexpr std::chrono::milliseconds kBound{300};

// The player's shutdown as RunLyrabox does it, with a short bound: returns only when
// the orderly shutdown got through.
void RunPlayerAndShutDown(BlockIn where) {
  gBlockIn = where;
  ShutdownGuard guard(kBound, 1);
  FakeView view;
  CMainDlg dlg(view, BlockingEngine::Create);
  guard.SetDescriber([&dlg] { return dlg.ShutdownProgress(); });
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.AppendItems({u"/music/a.mp3"});
  if (where != BlockIn::Nothing) {
    while (!gBlocked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    while (!dlg.WithEngine([](VOdor&) {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  dlg.OnCommand(kCmdCancel);  // what close, Escape and the tray's quit come to
  guard.Arm();
  dlg.Shutdown();
  guard.Disarm();
}

class ShutdownGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ShutdownGuardTest, StuckDriverEndsTheProcessSayingWhatItWaitedFor) {
  struct Case {
    BlockIn where;
    const char* said;
  } cases[] = {
      {BlockIn::LoadFile, "the playback driver to end; the playback driver is in the engine's LoadFile"},
      {BlockIn::StartPlayback,
       "the playback driver to end; the playback driver is in the engine's StartPlayback"},
      {BlockIn::StopPlayback,
       "waiting for (the engine to stop|the playback driver to end; the playback driver is in "
       "the engine's CloseStream)"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          RunPlayerAndShutDown(c.where);
          std::exit(0);  // not reached: the guard ends the process first
        },
        ::testing::ExitedWithCode(1), c.said);
  }
}

TEST_F(ShutdownGuardTest, OrderlyShutdownIsNotCutShort) {
  EXPECT_EXIT(
      {
        RunPlayerAndShutDown(BlockIn::Nothing);
        // Past the bound: a disarmed guard stays quiet.
        std::this_thread::sleep_for(kBound * 2);
        std::fprintf(stderr, "ended in order\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^ended in order\n$");
}

// SIGTERM reaches the handler on the watcher's own thread, even with every other thread
// busy, and the guard armed there ends a process that never gets round to quitting.
TEST_F(ShutdownGuardTest, SignalArmsTheGuardWhateverTheOtherThreadsDo) {
  EXPECT_EXIT(
      {
        TerminationSignals signals;  // first: no other thread exists yet
        ShutdownGuard guard(kBound, 3);
        if (!signals.Ok()) std::exit(9);
        signals.Start([&guard](int sig) {
          guard.SetStage(sig == SIGTERM ? "SIGTERM seen" : "another signal");
          guard.Arm();
        });
        kill(getpid(), SIGTERM);
        BlockForEver();  // a user-interface thread that never takes the close
      },
      ::testing::ExitedWithCode(3), "still waiting for SIGTERM seen after 300 ms");
}

}  // namespace
}  // namespace lyra::test
