/*
 * Hands one path at a time to a worker thread and keeps the last result. Get and Run share the
 * wanted path, the path read and its tags under lock_. The file is read with the lock released, so
 * a caller of Get does not wait for the disk.
 */
#include "app/TagReader.h"

#include "engine/VOdor.h"

namespace lyra {

TagReader::TagReader(EngineFactory createEngine) : createEngine_(createEngine) {}

TagReader::~TagReader() { Stop(); }

void TagReader::Stop() {
  {
    std::lock_guard<std::mutex> l(lock_);
    quit_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::optional<TagReader::Tags> TagReader::Get(const std::u16string& path) {
  std::lock_guard<std::mutex> l(lock_);
  if (path == readPath_) return tags_;
  if (quit_ || !createEngine_) return std::nullopt;
  if (wanted_ != path) {
    wanted_ = path;
    if (!worker_.joinable()) worker_ = std::thread(&TagReader::Run, this);
    cv_.notify_all();
  }
  return std::nullopt;
}

void TagReader::Run() {
  VOdor* engine = createEngine_();
  std::unique_lock<std::mutex> l(lock_);
  for (;;) {
    cv_.wait(l, [this] { return quit_ || (!wanted_.empty() && wanted_ != readPath_); });
    if (quit_) break;
    const std::u16string path = wanted_;
    l.unlock();
    Tags tags;
    StreamTags read{};
    if (engine && engine->ReadFileTagsWide(path.c_str(), kFormatAuto, kTagBest, &read)) {
      tags.title = read.titleWide;
      tags.artist = read.artistWide;
      tags.album = read.albumWide;
    }
    l.lock();
    // Recorded even when the read failed, with empty tags: Run then goes back to waiting instead
    // of retrying the same file.
    readPath_ = path;
    tags_ = std::move(tags);
  }
  l.unlock();
  if (engine) engine->ReleaseEngine();
}

}  // namespace lyra
