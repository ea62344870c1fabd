/*
 * Feeds paths to the playlist from a worker thread, so that searching folders does not hold up the
 * caller. Add queues a request, Run works through it and passes each path to Found, and wake_
 * tells the receiver to collect them with Take. The queue, the results and the flags are shared
 * under lock_. A generation number marks which search a result belongs to, so Cancel and Stop can
 * disown one that is still running.
 */
#include "app/ListFeed.h"

#include "app/Playlist.h"

namespace lyra {

ListFeed::ListFeed(std::function<void()> wake) : wake_(std::move(wake)) {}

ListFeed::~ListFeed() { Stop(); }

void ListFeed::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    quit_ = true;
    ++generation_;
  }
  // Once quit_ is set, Add no longer starts a thread, so worker_ can be read here without the
  // lock. The raised generation makes a running search give up, which keeps the join short.
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ListFeed::Add(std::vector<Entry> entries, bool play) {
  if (entries.empty()) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (quit_) return;
    queue_.push_back({std::move(entries), play});
    if (!worker_.joinable()) worker_ = std::thread(&ListFeed::Run, this);
  }
  cv_.notify_all();
}

void ListFeed::Cancel() {
  std::lock_guard<std::mutex> lock(lock_);
  ++generation_;
  queue_.clear();
  // Swapping with an empty deque releases the memory, which clear() need not do.
  std::deque<std::u16string>().swap(found_);
  playAt_ = -1;
}

ListFeed::Batch ListFeed::Take(size_t maxPaths) {
  Batch batch;
  std::lock_guard<std::mutex> lock(lock_);
  wakePending_ = false;
  const size_t n = std::min(maxPaths, found_.size());
  batch.paths.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    batch.paths.push_back(std::move(found_.front()));
    found_.pop_front();
  }
  // playAt_ counts from the front of found_, so it shrinks with each batch. At 250 with batches of
  // 100 it goes to 150, then 50, and the third batch plays its path 50.
  if (playAt_ >= 0) {
    if (static_cast<size_t>(playAt_) < n) {
      batch.play = batch.paths[static_cast<size_t>(playAt_)];
      playAt_ = -1;
    } else {
      playAt_ -= static_cast<int64_t>(n);
    }
  }
  if (found_.empty()) {
    std::deque<std::u16string>().swap(found_);  // the memory of a big search goes back
  } else {
    batch.more = true;
    wakePending_ = true;
  }
  // lock_ is still held here, so wake_ must only queue the work: calling Take directly from it
  // would lock the same mutex again.
  if (batch.more && wake_) wake_();
  return batch;
}

bool ListFeed::Busy() {
  std::lock_guard<std::mutex> lock(lock_);
  return searching_ || !queue_.empty() || !found_.empty();
}

void ListFeed::Found(std::u16string path, bool play, uint64_t generation) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Tested under the lock that Cancel takes, so no path of a cancelled search can slip in after
    // the list was emptied.
    if (generation != generation_) return;
    if (play && playAt_ < 0) playAt_ = static_cast<int64_t>(found_.size());
    found_.push_back(std::move(path));
    // One wake stands for all paths found until the next Take, which clears the flag.
    if (!wakePending_) wake = wakePending_ = true;
  }
  if (wake && wake_) wake_();
}

void ListFeed::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    Request request = std::move(queue_.front());
    queue_.pop_front();
    // Read under the same lock as the pop: a Cancel comes either before, and empties the queue, or
    // after, and makes this number stale.
    const uint64_t generation = generation_;
    searching_ = true;
    lock.unlock();
    bool wantPlay = request.play;
    auto add = [&](const std::u16string& path) {
      Found(path, wantPlay, generation);
      // Only the first path found carries the play request, even if it comes from a later entry
      // because earlier folders were empty.
      wantPlay = false;
    };
    auto stop = [this, generation] {
      std::lock_guard<std::mutex> l(lock_);
      return generation != generation_;
    };
    for (const Entry& e : request.entries) {
      if (stop()) break;
      if (e.folder) {
        std::u16string base = e.path;
        if (base.empty() || base.back() != u'/') base += u'/';
        ScanFolder(base, [](const std::u16string& name) { return IsPlayableName(name); }, add,
                   stop);
      } else {
        add(e.path);
      }
    }
    lock.lock();
    searching_ = false;
    // Also when it found nothing: the UI learns that the request is done.
    if (!wakePending_ && generation == generation_) {
      wakePending_ = true;
      lock.unlock();
      if (wake_) wake_();
      lock.lock();
    }
  }
}

}  // namespace lyra
