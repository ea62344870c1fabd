// The whole player with hostile items: build/bin/lyrabox offscreen with SDL's disk
// driver writing into a pipe that this test drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <poll.h>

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

// Sample frames of a 16-bit stereo WAVE file's data chunk.
std::vector<uint32_t> WaveFrames(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  std::vector<uint32_t> frames;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                    static_cast<uint32_t>(bytes[pos + 7]) << 24;
    if (std::equal(bytes.begin() + pos, bytes.begin() + pos + 4, "data")) {
      size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 4;
      frames.resize(n);
      if (n) std::memcpy(frames.data(), bytes.data() + pos + 8, n * 4);
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return frames;
}

// Drains a FIFO into memory. Opened read-write, so the player's writer can open and
// close it for every item without this side ever seeing an end.
class PipeCapture {
 public:
  explicit PipeCapture(const std::string& path) {
    mkfifo(path.c_str(), 0600);
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) reader_ = std::thread([this] { Run(); });
  }
  ~PipeCapture() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  std::vector<uint32_t> Frames() {
    std::lock_guard<std::mutex> l(m_);
    std::vector<uint32_t> out(bytes_.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes_.data(), out.size() * 4);
    return out;
  }

 private:
  void Run() {
    char buf[65536];
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> l(m_);
        bytes_.insert(bytes_.end(), buf, buf + n);
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> done_{false};
  std::thread reader_;
  std::mutex m_;
  std::vector<char> bytes_;
};

// Where the sound of `item` (from its first non-silent frame) starts in played, searching
// from `from`; npos when it is not there whole.
size_t FindItem(const std::vector<uint32_t>& played, const std::vector<uint32_t>& item,
                size_t from) {
  auto first = std::find_if(item.begin(), item.end(), [](uint32_t f) { return f != 0; });
  if (first == item.end() || from > played.size()) return std::string::npos;
  auto at = std::search(played.begin() + from, played.end(), first, item.end());
  return at == played.end() ? std::string::npos : static_cast<size_t>(at - played.begin());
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

  Player player({},
                {{"XDG_RUNTIME_DIR", dir},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"SDL_AUDIODRIVER", "disk"},
                 {"SDL_DISKAUDIOFILE", dir + "/device.pipe"},
                 {"LYRABOX_TEST_NOBOX", "1"},
                 {"LYRABOX_TEST_FILES", fifo + "\n" + a}},
                dir + "/player.err");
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
