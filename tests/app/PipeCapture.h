#pragma once
// What the end-to-end player tests listen with: a FIFO the player's sound goes to (SDL's
// disk driver writing into it), drained into memory, and the search for an item in it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/fixtures.h"

namespace lyra::test {

// Sample frames of a 16-bit stereo WAVE file's data chunk.
inline std::vector<uint32_t> WaveFrames(const std::string& path) {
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
inline size_t FindItem(const std::vector<uint32_t>& played, const std::vector<uint32_t>& item,
                size_t from) {
  auto first = std::find_if(item.begin(), item.end(), [](uint32_t f) { return f != 0; });
  if (first == item.end() || from > played.size()) return std::string::npos;
  auto at = std::search(played.begin() + from, played.end(), first, item.end());
  return at == played.end() ? std::string::npos : static_cast<size_t>(at - played.begin());
}

}  // namespace lyra::test
