// The player's state file: what it keeps, how it is written (a new file renamed over the
// old one), and what a damaged file or a full disk leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include "app/PlayerState.h"
#include "common/fixtures.h"
#include "platform/Text.h"
#include "tests/app/StateProbe.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

SavedPlayer Sample() {
  SavedPlayer s;
  s.items = {u"/m/a.mp3", u"/m/with space/b.flac", u"/m/歌曲.ogg", u"/m/line\nfeed\\back.wav",
             Utf8ToUtf16("/m/raw\xff.mp3"), u"/m/\r.aac"};
  s.playing = 2;
  s.positionMs = 61234;
  s.volume = 35;
  s.playMode = 2;
  s.SetWindowGeometry(-20, 40, 900, 480, true);
  s.lastFileFolder = u"/m/with space";
  s.lastFolderFolder = u"/m";
  s.replayGainMode = 1;
  s.replayGainPreampDb = -3.5;
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    folder = dir + "/state/lyrabox";  // made on the first save
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir, folder;
};

TEST_F(StateFile, EveryFieldAndEveryNameComesBack) {
  const SavedPlayer s = Sample();
  EXPECT_EQ(ParsePlayer(SerializePlayer(s)), s);
  {
    PlayerStateStore store(folder);
    ASSERT_TRUE(store.SaveNow(s));
  }
  PlayerStateStore again(folder);
  EXPECT_EQ(again.Load(), s);
  EXPECT_EQ(Files(), std::vector<std::string>{"state"});  // no temporary left behind
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // Nothing kept yet: an empty list, no complaint.
  PlayerStateStore none(dir + "/nothing");
  EXPECT_EQ(none.Load(), SavedPlayer{});
}

TEST_F(StateFile, DefaultFolderFollowsXdgStateHomeThenHome) {
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string keepState = oldState ? oldState : "", keepHome = oldHome ? oldHome : "";
  setenv("XDG_STATE_HOME", "/x/state", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(PlayerStateStore::DefaultFolder(), "/x/state/lyrabox");
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the XDG base directory rules say
  EXPECT_EQ(PlayerStateStore::DefaultFolder(), "/home/u/.local/state/lyrabox");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(PlayerStateStore::DefaultFolder(), "/home/u/.local/state/lyrabox");
  if (oldState) setenv("XDG_STATE_HOME", keepState.c_str(), 1);
  if (oldHome) setenv("HOME", keepHome.c_str(), 1); else unsetenv("HOME");
}

TEST_F(StateFile, DamagedFilesStartEmptyAndAreKeptAside) {
  const std::string good = SerializePlayer(Sample());
  // Each is what a broken disk or a hand edit could leave.
  const std::vector<std::string> damaged = {
      "",
      "garbage\n",
      good.substr(0, good.size() - 4),                 // cut inside "end"
      good.substr(0, good.size() / 2),                 // cut inside the list
      good + "more\n",                                 // something after the end
      std::string(good).replace(good.find("volume 35"), 9, "volume 3x"),
      std::string(good).replace(good.find("items 6"), 7, "items 9"),
      std::string(good).replace(good.find("playing 2"), 9, "playing 7"),  // past the list
      std::string(good).replace(good.find("\\n"), 2, "\\q"),            // unknown escape
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder + "/state", std::ios::binary) << damaged[i];
    EXPECT_FALSE(ParsePlayer(damaged[i]));
    PlayerStateStore store(folder);
    EXPECT_EQ(store.Load(), SavedPlayer{});
    const auto names = Files();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("state.damaged-", 0), 0u) << names[0];
    EXPECT_EQ(ReadAll(folder + "/" + names[0]), damaged[i]);  // kept as it was
    // The next save starts a good file beside it; the damaged one stays.
    ASSERT_TRUE(store.SaveNow(Sample()));
    EXPECT_EQ(Files().size(), 2u);
    EXPECT_EQ(PlayerStateStore(folder).Load(), Sample());
  }
}

TEST_F(StateFile, AFullDiskDuringASaveLeavesTheOldList) {
  PlayerStateStore store(folder);
  const SavedPlayer old = Sample();
  ASSERT_TRUE(store.SaveNow(old));
  const std::string before = ReadAll(folder + "/state");

  SavedPlayer bigger = old;
  for (int i = 0; i < 2000; ++i) bigger.items.push_back(u"/m/more/" + Utf8ToUtf16(std::to_string(i)) + u".mp3");
  // A file size limit makes the write fail part-way, as a full disk does.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool wrote = store.SaveNow(bigger);
  store.Post(bigger);  // the writer thread meets the same
  store.Flush();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(wrote);
  EXPECT_EQ(PlayerStateStoreProbe::Failures(store), 2);
  EXPECT_EQ(ReadAll(folder + "/state"), before);
  EXPECT_EQ(Files(), std::vector<std::string>{"state"});
  EXPECT_EQ(PlayerStateStore(folder).Load(), old);
  // Room again: the next save goes through.
  EXPECT_TRUE(store.SaveNow(bigger));
  EXPECT_EQ(PlayerStateStore(folder).Load(), bigger);
}

TEST_F(StateFile, PostedSavesWriteTheNewestAndAnOlderOneNeverLandsLast) {
  PlayerStateStore store(folder);
  SavedPlayer s = Sample();
  for (int i = 0; i < 50; ++i) {
    s.volume = i;
    store.Post(s);
  }
  s.volume = 77;
  ASSERT_TRUE(store.SaveNow(s));
  store.Flush();
  EXPECT_EQ(PlayerStateStore(folder).Load().volume, 77);
}

}  // namespace
}  // namespace lyra::test
