#pragma once
// Helpers of the engine extras' tests: playing a run out on the hand-driven device and
// collecting what it got, and WAVE files of exact sample values.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine_test_util.h"

namespace lyra::test {

// Every frame the device got so far, in order.
inline std::vector<uint32_t> SubmittedFrames(const ManualWaveOutControl& c) {
  std::vector<uint32_t> all;
  for (const auto& b : c.Submitted()) {
    auto f = AsFrames(b);
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

// Plays on a device that finishes each buffer at once until the run stops by itself.
inline bool PlayOut(DEv3u* e, ManualWaveOutControl* c) {
  c->StartAutoComplete();
  const bool started = e->StartPlayback() == 1;
  const bool stopped = started && WaitFor([&] { return Stopped(e); }, 20000);
  c->StopAutoComplete();
  return stopped;
}

inline uint32_t Frame(int16_t left, int16_t right) {
  return static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
}

// A 16-bit stereo WAVE file at rate whose frame i is frame(i).
inline std::string WriteStereoWave(const std::string& path, uint32_t rate, uint32_t frames,
                                   const std::function<uint32_t(uint32_t)>& frame) {
  std::vector<uint8_t> b(44 + 4 * size_t{frames});
  size_t at = 0;
  auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) b[at++] = static_cast<uint8_t>(v >> (8 * k)); };
  auto u16 = [&](uint32_t v) { for (int k = 0; k < 2; ++k) b[at++] = static_cast<uint8_t>(v >> (8 * k)); };
  auto tag = [&](const char* t) { for (int k = 0; k < 4; ++k) b[at++] = static_cast<uint8_t>(t[k]); };
  tag("RIFF"); u32(36 + 4 * frames); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(2); u32(rate); u32(rate * 4); u16(4); u16(16);
  tag("data"); u32(4 * frames);
  for (uint32_t i = 0; i < frames; ++i) u32(frame(i));
  return WriteFileBytes(path, b) ? path : std::string();
}

}  // namespace lyra::test
