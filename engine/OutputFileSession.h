#pragma once
// One output file being written: its encoder, a bounded queue of what was played, and
// the encoder thread that empties the queue into the encoder, so a slow encoder or disk
// never holds up the sound.
//
// Threads and locks
// -----------------
// Made, started and finished by the engine's owner thread (under controlLock); Push is
// called by the playback thread (under outputLock); the encoder thread makes every call
// on the encoder after Start. queueLock guards the queue and the counters; it is the
// innermost lock (nothing is taken while it is held, and it is never held while the
// encoder runs).
//
// When the queue is full: Push with mayWait (no sound device: nothing can stutter)
// waits for room while *running stays 1; without it (the sound device plays) the block
// is dropped from the file, counted, and Finish reports the loss.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoders/WAudioEncoder.h"
#include "engine/VOdor.h"

namespace lyra {

class OutputFileSession {
 public:
  // The queue holds this many seconds of sound, at most kMaxQueueBytes.
  static constexpr uint32_t kQueueSeconds = kOutputQueueSeconds;
  static constexpr uint32_t kMaxQueueBytes = 32u << 20;

  // Makes the encoder and creates the file. Null on failure, with *engineError one of
  // kErrUnsupportedEncoderFormat, kErrSaveFile, kErrEncoderCreation, kErrMemory.
  static std::unique_ptr<OutputFileSession> Create(const std::string& path, int format,
                                                   uint32_t sampleRate, bool alsoPlay,
                                                   int* engineError);
  ~OutputFileSession();  // finishes the file if Finish was not called
  OutputFileSession(const OutputFileSession&) = delete;
  OutputFileSession& operator=(const OutputFileSession&) = delete;

  bool AlsoPlay() const { return alsoPlay_; }
  // True when path names the file this session writes (the same inode).
  bool Writes(const std::string& path) const;
  // True once EndInput was called (owner thread).
  bool InputEnded();

  // Starts the encoder thread; false when it cannot be made.
  bool Start();
  // A copy of bytes (whole 4-byte frames) for the file. False once the file has failed:
  // it takes nothing more.
  bool Push(const uint8_t* frames, uint32_t bytes, bool mayWait, const std::atomic<int32_t>& running);
  // No more input: the encoder thread finishes the file once the queue is empty.
  void EndInput();
  // True when the file is finished (or failed) within timeoutMs.
  bool WaitFinished(uint32_t timeoutMs);
  // Ends the input, waits for the encoder thread (finishing the file on this thread when
  // it never started) and reports: true when the file holds every frame pushed.
  bool Finish();
  // After a failed Finish: the encoder's text, or the loss.
  const std::string& ErrorText() const { return errorText_; }

 private:
  OutputFileSession() = default;
  void Run();
  void Complete();  // encoder's Finish and the verdict (encoder thread, or Finish)

  std::unique_ptr<WAudioEncoder> encoder_;
  bool alsoPlay_ = true;
  uint64_t device_ = 0, inode_ = 0;
  bool identified_ = false;
  std::thread thread_;

  std::mutex queueLock_;
  std::condition_variable changed_;  // data, room, end or finish
  // Each pushed block as a 4-byte length and its bytes, so the encoder gets the blocks
  // as they were played (the same calls, whether or not a device set the pace).
  std::vector<uint8_t> ring_;
  size_t head_ = 0, used_ = 0;
  bool ended_ = false;
  bool finished_ = false;
  uint64_t lostFrames_ = 0;
  std::atomic<bool> failed_{false};
  bool ok_ = false;
  std::string errorText_;
};

}  // namespace lyra
