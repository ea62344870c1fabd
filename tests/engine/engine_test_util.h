#pragma once
// Helpers shared by the engine tests: an owning engine handle, the engine's own decoder
// run as the playback thread runs it, and waiting with a deadline.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/fixtures.h"
#include "common/wait.h"
#include "decoders/DecoderFactory.h"
#include "decoders/BlockQueue.h"
#include "engine/DEv3u.h"
#include "engine/MappedFile.h"
#include "common/WaveOutManual.h"

namespace lyra {

// What the tests read inside the engine (a friend of DEv3u).
struct EngineProbe {
  // Ring geometry of the open stream: N buffers of F frames (0 when none is open).
  static uint32_t OutputBufferCount(const DEv3u& e) { return e.bufferCount.load(std::memory_order_relaxed); }
  static uint32_t FramesPerBuffer(const DEv3u& e) { return e.framesPerBlock; }
  // 1 while a stream is open and its buffers go to the sound device.
  static int UsesSoundDevice(const DEv3u& e) { return e.soundDevice; }
  // The current decoder (to see that it is reused); null when none.
  static const WAudioDecoder* CurrentDecoder(const DEv3u& e) { return e.decoder.get(); }
  // The notification thread of the event callback (a default id when none runs).
  static std::thread::id EventThreadId(const DEv3u& e) { return e.eventThreadId.load(); }
};

}  // namespace lyra

namespace lyra::test {

struct EngineDeleter {
  void operator()(DEv3u* e) const {
    if (e) e->ReleaseEngine();
  }
};
using EnginePtr = std::unique_ptr<DEv3u, EngineDeleter>;

inline EnginePtr MakeEngine() { return EnginePtr(static_cast<DEv3u*>(CreateEngine())); }

// An engine whose device is the hand-driven one; control drives it.
inline EnginePtr MakeManualEngine(std::shared_ptr<ManualWaveOutControl>* control) {
  auto backend = std::make_unique<ManualWaveOutBackend>();
  *control = backend->Controller();
  EnginePtr e = MakeEngine();
  if (e) e->SetWaveOutBackend(std::move(backend));
  return e;
}

// Every frame the decoder of format delivers for path, in 50 ms requests from frame
// `from`: what the engine feeds the chain. Empty on failure.
inline std::vector<uint32_t> DecodeAll(const std::string& path, int format, uint32_t from = 0) {
  std::vector<uint32_t> frames;
  MappedFile file;
  if (!file.Open(path) || file.Size() == 0) return frames;
  BlockQueue queue(false);
  queue.Append(file.Data(), file.Size());
  auto decoder = CreateDecoder(format);
  if (!decoder || !decoder->Setup(format == 6 ? 1 : 0, 0, 0, 0) ||
      !decoder->AttachSource(&queue, 0, 0, 0))
    return frames;
  const uint32_t f = decoder->QueryFormat()->sampleRate * 50 / 1000;
  decoder->SeekSample(from);
  std::vector<uint32_t> block(f);
  for (;;) {
    DecodeRequest r{};
    r.buffer = block.data();
    r.frameCount = f;
    if (decoder->DecodeSamples(&r) != 0) break;
    frames.insert(frames.end(), block.begin(), block.begin() + r.frameCount);
  }
  decoder->DetachSource();
  return frames;
}

inline std::vector<uint32_t> AsFrames(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> f(bytes.size() / 4);
  if (!f.empty()) std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

inline PlaybackStatus Status(VOdor* e) {
  PlaybackStatus s;
  e->QueryStatus(&s);
  return s;
}

inline PlayPosition Position(VOdor* e) {
  PlayPosition p;
  e->QueryPosition(&p);
  return p;
}

inline bool Stopped(VOdor* e) {
  PlaybackStatus s = Status(e);
  return s.playing == 0 && s.paused == 0;
}

}  // namespace lyra::test
