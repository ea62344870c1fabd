#pragma once
// Reads the tags of the item playing off the user-interface thread, with an engine of its
// own (the driver's engine belongs to the driver), so a slow or huge file never holds up
// the window or the desktop's media controls.
//
// Threads: Get on any one thread (the UI thread); the reading on the reader's own
// thread, started at the first request and joined by the destructor.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/PlaybackDriver.h"

namespace lyra {

class TagReader {
 public:
  struct Tags {
    std::u16string title, artist, album;  // empty where the file has none
  };
  explicit TagReader(EngineFactory createEngine);
  ~TagReader();
  TagReader(const TagReader&) = delete;
  TagReader& operator=(const TagReader&) = delete;

  // The tags of path once read; until then nullopt, and the reading is asked for (the
  // last path asked wins: only one file is read at a time).
  std::optional<Tags> Get(const std::u16string& path);
  // Ends the reader (after the file being read). Idempotent.
  void Stop();

 private:
  void Run();

  EngineFactory createEngine_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::u16string wanted_;     // the path asked for last
  std::u16string readPath_;   // the path of tags_
  Tags tags_;
  bool quit_ = false;
  std::thread worker_;
};

}  // namespace lyra
