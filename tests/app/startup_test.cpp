// Start-up: the switch scan, the single-instance lock, and how the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "tests/app/ProcessUtil.h"

namespace lyra::test {
namespace {

TEST(Switches, OnlyTheLastThingOnTheLineCounts) {
  struct Case {
    const char16_t* line;
    StartSwitch expected;
  } cases[] = {
      {u"/RegServer", StartSwitch::RegServer},
      {u"-regserver", StartSwitch::RegServer},
      {u"/UnregServer", StartSwitch::UnregServer},
      {u"x -UNREGSERVER", StartSwitch::UnregServer},
      {u"/Automation", StartSwitch::Automation},
      {u"-embedding", StartSwitch::Embedding},
      {u"a /b -Embedding", StartSwitch::Embedding},
      {u"/RegServer /x", StartSwitch::None},
      {u"/RegServer ", StartSwitch::None},
      {u"RegServer", StartSwitch::None},
      {u"/Reg", StartSwitch::None},
      {u"", StartSwitch::None},
      {u"--RegServer", StartSwitch::RegServer},  // the scan goes on to the second '-'
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScanSwitches(c.line), c.expected) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
  char a0[] = "/usr/bin/lyrabox", a1[] = "/RegServer", a2[] = "/x";
  char* argv[] = {a0, a1, a2};
  // The program's own arguments, joined by spaces, are scanned; its path does not count.
  EXPECT_EQ(ParseCommandLine(3, argv).arguments, (std::vector<std::string>{"/RegServer", "/x"}));
  EXPECT_EQ(StartSwitchOf(ParseCommandLine(3, argv)), StartSwitch::None);
  EXPECT_EQ(StartSwitchOf(ParseCommandLine(2, argv)), StartSwitch::RegServer);
  EXPECT_EQ(StartSwitchOf(ParseCommandLine(1, argv)), StartSwitch::None);
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    chmod(dir.c_str(), 0700);
    env = {{"XDG_RUNTIME_DIR", dir}, {"QT_QPA_PLATFORM", "offscreen"},
           {"SDL_AUDIODRIVER", "dummy"}, {"XDG_STATE_HOME", dir + "/state"}};
    lockFile = dir + "/Lyrabox";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Err(const char* name) { return dir + "/" + name + ".err"; }

  std::string dir, lockFile;
  std::map<std::string, std::string> env;
};

TEST_F(Startup, ASecondInstanceIsRefusedUntilTheFirstDies) {
  Player first({}, env, Err("first"));
  // The second player may start only once the first holds the lock; otherwise either could win.
  ASSERT_TRUE(WaitUntil([&] { return FlockHolder(lockFile) == first.Pid(); }, 10000));

  Player second({}, env, Err("second"));
  // A refused start also exits with 0, so only the message tells it from a normal run.
  EXPECT_EQ(second.WaitExit(10000), 0);
  EXPECT_NE(second.Errors().find("提示: 程序已经在运行中，不能重复启动！"), std::string::npos)
      << second.Errors();
  EXPECT_TRUE(first.Running());

  // A crash leaves no stale lock behind.
  first.Signal(SIGKILL);
  // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(first.WaitExit(10000), 128 + SIGKILL);
  Player third({}, env, Err("third"));
  ASSERT_TRUE(WaitUntil([&] { return FlockHolder(lockFile) == third.Pid(); }, 10000))
      << third.Errors();
  EXPECT_EQ(third.Errors().find("程序已经在运行中"), std::string::npos);
  // SIGTERM closes the window in order.
  third.Signal(SIGTERM);
  EXPECT_EQ(third.WaitExit(10000), 0);
}

// A start without XDG_RUNTIME_DIR meets one whose XDG_RUNTIME_DIR is the login's folder:
// one player, either way round, and a file handed over.
TEST_F(Startup, TheLockHoldsWithAndWithoutXdgRuntimeDir) {
  const std::string fallback = InstanceLock::FallbackFolder();
  ASSERT_FALSE(fallback.empty());
  const std::string lock = fallback + "/Lyrabox";
  // The user's own player (or another run of this test) holds it: nothing to learn here.
  if (FlockHolder(lock) != 0) GTEST_SKIP() << "a player runs for this user: " << lock;
  auto without = env;
  without["XDG_RUNTIME_DIR"] = kUnset;
  auto with = env;
  with["XDG_RUNTIME_DIR"] = fallback;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Player first({}, round == 0 ? without : with, Err("first"));
    ASSERT_TRUE(WaitUntil([&] { return FlockHolder(lock) == first.Pid(); }, 10000)) << first.Errors();
    Player second({}, round == 0 ? with : without, Err("second"));
    EXPECT_EQ(second.WaitExit(10000), 0);
    EXPECT_NE(second.Errors().find("程序已经在运行中"), std::string::npos) << second.Errors();
    // With a file it is handed over, without a box, and the second start ends at once.
    Player third({FixturePath("app_a.wav")}, round == 0 ? with : without, Err("third"));
    EXPECT_EQ(third.WaitExit(10000), 0) << third.Errors();
    EXPECT_EQ(third.Errors().find("程序已经在运行中"), std::string::npos) << third.Errors();
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitExit(10000), 0) << first.Errors();
  }
}

TEST_F(Startup, SwitchesDecideBetweenEndingRunningWindowlessAndTheWindow) {
  // With a platform that does not exist, opening a window fails at once; running
  // without a window does not need one.
  auto noDisplay = env;
  noDisplay["QT_QPA_PLATFORM"] = "no-such-platform";
  noDisplay["QT_QPA_PLATFORM_PLUGIN_PATH"] = dir;

  for (const char* sw : {"/RegServer", "-unregserver"}) {
    // Exit code 0 on a platform that cannot be loaded shows that these switches end the program
    // before a window is needed.
    Player p({sw}, noDisplay, Err("reg"));
    EXPECT_EQ(p.WaitExit(10000), 0) << sw;
  }
  {
    Player embedded({"-embedding"}, noDisplay, Err("embedded"));
    ASSERT_TRUE(WaitUntil([&] { return FlockHolder(lockFile) == embedded.Pid(); }, 10000));
    // The lock alone does not prove the start went well; the pause gives a player that wrongly
    // opens a window time to fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(embedded.Running()) << embedded.Errors();
    embedded.Signal(SIGTERM);
    EXPECT_EQ(embedded.WaitExit(10000), 0);
  }
  {
    // Not a switch: this one wants the window.
    Player window({"/RegServer", "/x"}, noDisplay, Err("window"));
    int code = window.WaitExit(10000);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
  }
  {
    // The same arguments on a working platform start the player normally, so the failure above
    // came from the window and not from the arguments.
    Player window({"/RegServer", "/x"}, env, Err("window2"));
    ASSERT_TRUE(WaitUntil([&] { return FlockHolder(lockFile) == window.Pid(); }, 10000));
    window.Signal(SIGINT);
    EXPECT_EQ(window.WaitExit(10000), 0);
  }
}

}  // namespace
}  // namespace lyra::test
