#pragma once
// The sound-card input as a stream: what the selected wave-in device captures, as 16-bit
// stereo at the asked rate, endless or ending after a given number of frames. Capturing
// starts with the first decode and stops at a rewind (SeekSample(0): the engine's start
// position and stop); the frames wait in a ring of the buffer length, and when nobody
// takes them (playback paused, or a reader slower than the card) the oldest are dropped,
// so what comes next is never older than the buffer.
//
// Setup(p1, p2, p3, p4): p1 the device index (-1 the default input), p2 the buffer
// length in ms (at least 50), p3 the sample rate (8000..192000 Hz), p4 the number of
// frames after which the stream ends (0: endless).
//
// Threads: besides the decoder contract (WAudioDecoder.h), the sound system's capture
// thread calls OnCapture; ringLock guards the ring and is taken by both, never while a
// device operation runs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/WAudioDecoder.h"
#include "platform/WaveIn.h"

namespace lyra {

class WWaveIn final : public WAudioDecoder {
 public:
  WWaveIn();
  ~WWaveIn() override;

  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  StreamFormat* QueryFormat() override;
  const char16_t** ReadTags(int selector, int a, int b, int c, int d) override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;
  const char16_t** ErrorText() override;

 private:
  static void OnCapture(void* self, const uint8_t* frames, uint32_t bytes);
  void SetError(uint32_t code);
  void StopCapture();  // stops the device and empties the ring

  int device_ = -1;
  uint32_t bufferMs_ = 1000, rate_ = 44100, limit_ = 0;
  bool setUp_ = false;
  std::unique_ptr<WaveInBackend> backend_;
  std::unique_ptr<WaveInDevice> input_;
  bool capturing_ = false;
  uint32_t delivered_ = 0;  // frames handed out since the last rewind
  std::chrono::milliseconds silentFor_{0};  // decodes in a row that found nothing
  StreamFormat format_{};
  std::string description_;
  const char16_t* error_;

  std::mutex ringLock_;
  std::condition_variable arrived_;
  std::vector<uint8_t> ring_;
  size_t head_ = 0, used_ = 0;  // bytes, whole frames
};

}  // namespace lyra
