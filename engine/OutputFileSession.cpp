/*
 * Copies blocks of played sound into a byte ring and encodes them to a file on a separate thread.
 * Create sizes the ring and opens the file, Start launches Run, Push adds blocks, and Run removes
 * them one at a time until EndInput was called and the ring is empty. Complete then closes the
 * encoder and settles the verdict that Finish returns. All waits share one condition variable, so
 * each rechecks its own condition on waking.
 */
#include "engine/OutputFileSession.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "encoders/EncoderErrorTables.h"
#include "engine/VOdor.h"

namespace lyra {

namespace {
constexpr auto kWaitSlice = std::chrono::milliseconds(20);  // how soon a stop is seen
}  // namespace

std::unique_ptr<OutputFileSession> OutputFileSession::Create(const std::string& path, int format,
                                                             uint32_t sampleRate, bool alsoPlay,
                                                             int* engineError) {
  std::unique_ptr<OutputFileSession> s(new (std::nothrow) OutputFileSession());
  if (!s) {
    *engineError = kErrMemory;
    return nullptr;
  }
  s->encoder_ = CreateEncoder(format);
  if (!s->encoder_) {
    *engineError = kErrUnsupportedEncoderFormat;
    return nullptr;
  }
  // Computed in 64 bits, since a rate from a file header could overflow 32. At 44100 Hz a second
  // takes 176400 bytes, so the 32 MiB cap holds about 190 seconds.
  uint64_t bytes = uint64_t{sampleRate} * 4 * kQueueSeconds;
  if (bytes > kMaxQueueBytes) bytes = kMaxQueueBytes;
  try {
    s->ring_.resize(static_cast<size_t>(bytes));
  } catch (...) {
    *engineError = kErrMemory;
    return nullptr;
  }
  switch (s->encoder_->Open(path, sampleRate)) {
    case kEncoderOpened: break;
    case kEncoderFileFailed: *engineError = kErrSaveFile; return nullptr;
    default: *engineError = kErrEncoderCreation; return nullptr;
  }
  s->alsoPlay_ = alsoPlay;
  // Taken after Open, when the file exists. Device and inode let Writes recognise the file under
  // another path or through a link; without them Writes answers false.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    s->device_ = st.st_dev;
    s->inode_ = st.st_ino;
    s->identified_ = true;
  }
  return s;
}

bool OutputFileSession::Writes(const std::string& path) const {
  struct stat st {};
  return identified_ && ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool OutputFileSession::InputEnded() {
  std::lock_guard<std::mutex> lock(queueLock_);
  return ended_;
}

OutputFileSession::~OutputFileSession() {
  // A thread that has already run to its end is still joinable, and destroying it unjoined would
  // terminate the process.
  if (thread_.joinable() || !finished_) Finish();
}

bool OutputFileSession::Start() {
  if (thread_.joinable() || finished_) return true;
  try {
    thread_ = std::thread(&OutputFileSession::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool OutputFileSession::Push(const uint8_t* frames, uint32_t bytes, bool mayWait,
                             const std::atomic<int32_t>& running) {
  if (failed_.load()) return false;
  if (bytes == 0) return true;
  const size_t need = 4 + size_t{bytes};
  std::unique_lock<std::mutex> lock(queueLock_);
  if (ended_) return true;  // finished already: a late block of a stop in progress
  if (need > ring_.size()) {
    lostFrames_ += bytes / 4;
    return true;
  }
  while (ring_.size() - used_ < need) {
    if (!mayWait) {
      lostFrames_ += bytes / 4;
      // A dropped block still returns true, because false tells the caller that the file has
      // failed.
      return true;
    }
    // Stopping: what was handed over so far is the file.
    if (!running.load() || failed_.load()) return !failed_.load();
    // A change of running does not signal changed_, so the wait is cut into slices and the loop
    // looks again.
    changed_.wait_for(lock, kWaitSlice);
  }
  const size_t cap = ring_.size();
  // Splits a copy that crosses the ring's end: with cap 100, head_ 70 and used_ 25, ten bytes go
  // to 95..99 and 0..4.
  auto put = [&](const uint8_t* p, size_t n) {
    size_t at = (head_ + used_) % cap;
    const size_t first = n < cap - at ? n : cap - at;
    std::memcpy(ring_.data() + at, p, first);
    if (n > first) std::memcpy(ring_.data(), p + first, n - first);
    used_ += n;
  };
  // The length goes through a byte array because it can land unaligned or wrap. A block of 2205
  // frames takes 4 + 8820 bytes.
  uint8_t length[4];
  std::memcpy(length, &bytes, 4);
  put(length, 4);
  put(frames, bytes);
  changed_.notify_all();
  return true;
}

void OutputFileSession::EndInput() {
  std::lock_guard<std::mutex> lock(queueLock_);
  ended_ = true;
  changed_.notify_all();
}

void OutputFileSession::Run() {
  std::vector<uint8_t> block;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueLock_);
      changed_.wait(lock, [&] { return used_ > 0 || ended_; });
      if (used_ == 0) break;  // ended and empty
      const size_t cap = ring_.size();
      auto take = [&](uint8_t* p, size_t n) {
        const size_t first = n < cap - head_ ? n : cap - head_;
        std::memcpy(p, ring_.data() + head_, first);
        if (n > first) std::memcpy(p + first, ring_.data(), n - first);
        head_ = (head_ + n) % cap;
        used_ -= n;
      };
      uint8_t length[4];
      take(length, 4);
      uint32_t bytes;
      std::memcpy(&bytes, length, 4);
      try {
        block.resize(bytes);
      } catch (...) {
        block.clear();
      }
      // Push queues no empty block, so bytes is above 0 here and a cleared block cannot match.
      if (block.size() == bytes) {
        take(block.data(), bytes);
      } else {
        // Skips exactly the block's bytes, so the next take starts on a length and not inside
        // sound data.
        head_ = (head_ + bytes) % cap;  // cannot hold it: counted as lost
        used_ -= bytes;
        lostFrames_ += bytes / 4;
      }
      changed_.notify_all();
    }
    // A failed file takes nothing more, but the queue is still emptied so no push waits.
    if (!failed_.load() && !block.empty() &&
        !encoder_->Encode(reinterpret_cast<const int16_t*>(block.data()),
                          static_cast<uint32_t>(block.size() / 4))) {
      failed_.store(true);
    }
    block.clear();
  }
  Complete();
}

void OutputFileSession::Complete() {
  // The encoder's Finish comes first in the condition, so it runs even after an Encode has failed.
  bool ok = encoder_->Finish() && !failed_.load();
  std::string text;
  uint64_t lost;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    lost = lostFrames_;
  }
  if (!ok) {
    text = encoder_->ErrorText();
  } else if (lost > 0) {
    ok = false;
    text = std::string(encoder_->Name()) + ": " + kEncoderErrorTexts[kEncErrLost];
  }
  failed_.store(!ok);
  std::lock_guard<std::mutex> lock(queueLock_);
  ok_ = ok;
  errorText_ = std::move(text);
  finished_ = true;
  changed_.notify_all();
}

// Only Complete sets finished_, so before EndInput or without a started thread this normally runs
// to the timeout. A timeout of 0 just polls.
bool OutputFileSession::WaitFinished(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(queueLock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_; });
}

// Can be called again: once the thread is joined and finished_ is set, it only returns the stored
// verdict.
bool OutputFileSession::Finish() {
  EndInput();
  if (thread_.joinable()) {
    thread_.join();
  } else if (!finished_) {
    Complete();
  }
  std::lock_guard<std::mutex> lock(queueLock_);
  return ok_;
}

}  // namespace lyra
