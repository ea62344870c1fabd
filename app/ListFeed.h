#pragma once
// Adds to the playlist off the user-interface thread: folders are searched and files
// passed on, in the order they were asked for, by one worker thread; the UI thread takes
// what was found in batches, so a folder of 100,000 files never stalls the window.
//
// Threads: Add, Cancel and Take are called on the UI thread; the worker searches and
// calls wake (from the worker) whenever a batch waits and no wake-up is outstanding.
// The destructor cancels and joins the worker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lyra {

class ListFeed {
 public:
  struct Entry {
    std::u16string path;
    bool folder = false;  // searched as the add-folder command does; otherwise added as is
  };
  // What the UI takes: the paths found since the last Take, in order, and the path that
  // is to play (the first found for a request that asked for it), if one was found.
  struct Batch {
    std::vector<std::u16string> paths;
    std::optional<std::u16string> play;
    bool more = false;  // further paths wait: Take again (a new wake-up was asked for)
  };

  // wake must queue a call of Take to the UI thread and return at once.
  explicit ListFeed(std::function<void()> wake);
  ~ListFeed();
  ListFeed(const ListFeed&) = delete;
  ListFeed& operator=(const ListFeed&) = delete;

  // Queues entries behind everything asked for before; play: the first path they give
  // is to play.
  void Add(std::vector<Entry> entries, bool play);
  // Drops everything queued and found but not yet taken; a search under way ends.
  void Cancel();
  // Cancels and ends the worker; Add does nothing afterwards. Idempotent.
  void Stop();
  // At most maxPaths of what was found.
  Batch Take(size_t maxPaths = kBatch);
  // Whether anything is queued, being searched or waiting to be taken.
  bool Busy();

  static constexpr size_t kBatch = 4096;

 private:
  struct Request {
    std::vector<Entry> entries;
    bool play = false;
  };
  void Run();
  void Found(std::u16string path, bool play, uint64_t generation);

  std::function<void()> wake_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<Request> queue_;
  std::deque<std::u16string> found_;
  int64_t playAt_ = -1;  // position in found_ of the path to play; -1: none
  bool searching_ = false;
  bool wakePending_ = false;
  bool quit_ = false;
  uint64_t generation_ = 0;  // raised by Cancel; a search of an older one stops
  std::thread worker_;
};

}  // namespace lyra
