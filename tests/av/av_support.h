#pragma once
// What the tests of the on-demand module's decoders share: the contract checks every
// format goes through (length and lag against ffmpeg or the source, seeded seeks against
// the full decode, the backward decode against the reversed full decode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decoders/world_support.h"

namespace lyra::test::av {

using world::Decoded;
using world::DecodeAll;
using world::Opened;

// Signal-to-error ratio in dB of b against a over their common frames.
inline double Snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double s = 0, e = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    s += double(a[i]) * a[i];
    e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  return e == 0 ? 200 : 10 * std::log10(s / e);
}

// The source WAVE as 16-bit stereo (mono copied to both sides, wider samples cut to 16 bits).
inline std::vector<int16_t> SourceStereo16(const std::string& path) {
  world::Wave w;
  EXPECT_TRUE(world::ReadWave(path, w)) << path;
  std::vector<int16_t> out;
  for (size_t f = 0; f < w.Frames(); ++f)
    for (uint32_t c = 0; c < 2; ++c) {
      const int32_t v = w.samples[f * w.channels + (w.channels > 1 ? c : 0)];
      out.push_back(static_cast<int16_t>(w.containerBits > 16 ? v >> (w.containerBits - 16) : v));
    }
  return out;
}

// Seeded seeks land where the full decode has the same frames; then the backward decode
// from the end is the full decode reversed.
inline void CheckSeeksAndBackward(WAudioDecoder& d, const std::vector<int16_t>& full, const std::string& name,
                                  bool backward = true) {
  const uint32_t length = static_cast<uint32_t>(full.size() / 2);
  world::Lcg rng{0x5eed + length};
  std::vector<int16_t> buf(2 * 3000);
  for (int i = 0; i < 12; ++i) {
    const uint32_t at = i == 0 ? 0 : i == 1 ? length - 1 : rng.Next() % length;
    ASSERT_EQ(1, d.SeekSample(at)) << name << " seek " << at;
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 3000;
    ASSERT_EQ(kDecodeData, d.DecodeSamples(&r)) << name << " at " << at;
    EXPECT_EQ(at, r.startPosition);
    const uint32_t n = std::min<uint32_t>(r.frameCount, length - at);
    ASSERT_EQ(n, r.frameCount) << name << " ran past the length at " << at;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2 * n, full.begin() + 2 * static_cast<long>(at)))
        << name << " seek to " << at;
  }
  EXPECT_EQ(0, d.SeekSample(length)) << name;
  ASSERT_EQ(1, d.SeekSample(length - 1));
  if (!backward) {
    EXPECT_EQ(0, d.SetBackward(1)) << name;
    return;
  }
  ASSERT_EQ(1, d.SetBackward(1));
  std::vector<int16_t> back;
  for (;;) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 3000;
    if (d.DecodeSamples(&r) != kDecodeData || r.frameCount == 0) break;
    back.insert(back.end(), buf.begin(), buf.begin() + 2 * r.frameCount);
  }
  ASSERT_EQ(length - 1, back.size() / 2) << name;
  for (size_t f = 0; f < back.size() / 2; ++f) {
    const size_t src = length - 2 - f;
    if (back[2 * f] != full[2 * src] || back[2 * f + 1] != full[2 * src + 1]) {
      ADD_FAILURE() << name << " backward frame " << f << " (position " << src << ")";
      break;
    }
  }
  ASSERT_EQ(1, d.SetBackward(0));
}

}  // namespace lyra::test::av
