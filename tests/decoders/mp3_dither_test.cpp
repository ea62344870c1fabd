// The conversion from libmad's fixed point to 16-bit samples, and the LAME tag's CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/Mp3Dither.h"
#include "decoders/Mp3InfoTag.h"

namespace lyra::mp3 {
namespace {

struct Step {
  int32_t sample;
  int16_t out;
  int32_t e0, e1, e2, random;  // state after the step
};

// Worked by hand from the rule: s = x + e0 - e1 + e2; e2 = e1; e1 = e0 / 2;
// r' = (1549 r + 4959) mod 8192; out = s + 4096 + r' - r, clipped to 29 bits;
// q = out without its low 13 bits; e0 = s - q; sample = q >> 13.
TEST(Mp3Dither, RecurrenceFromZeroState) {
  const Step steps[] = {
      {0, 1, -8192, 0, 0, 4959},          // s 0, out 9055, q 8192
      {0, -1, 0, -4096, 0, 2354},         // s -8192, out -6701, q -8192
      {0, 1, -4096, 0, -4096, 5865},      // s 4096, out 11703, q 8192
      {819200, 99, 0, -2048, 0, 4916},    // s 811008, out 814155, q 811008
      {-12345, -2, 6087, 0, -2048, 1283},   // s -10297, out -9834, q -16384
  };
  DitherState st;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    int16_t v = DitherSample(steps[i].sample, st);
    EXPECT_EQ(v, steps[i].out) << "step " << i;
    EXPECT_EQ(st.e0, steps[i].e0) << "step " << i;
    EXPECT_EQ(st.e1, steps[i].e1) << "step " << i;
    EXPECT_EQ(st.e2, steps[i].e2) << "step " << i;
    EXPECT_EQ(st.random, steps[i].random) << "step " << i;
  }
}

TEST(Mp3Dither, ClipsTo16Bits) {
  struct Case { int32_t sample; int16_t out; };
  // -2^28 itself is inside the clip range: the dither lifts it by one step.
  for (Case c : {Case{1 << 28, 32767}, Case{(1 << 30), 32767}, Case{-(1 << 28), -32767},
                 Case{-(1 << 30), -32768}, Case{INT32_MAX, 32767}, Case{INT32_MIN, -32768}}) {
    DitherState st;
    EXPECT_EQ(DitherSample(c.sample, st), c.out) << c.sample;
  }
  // A long run of overload stays clipped and never wraps.
  DitherState st;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(DitherSample(1 << 29, st), 32767) << i;
  // The opposite overload takes over at once and then holds.
  for (int i = 0; i < 4; ++i) DitherSample(-(1 << 29), st);
  for (int i = 4; i < 1000; ++i) ASSERT_EQ(DitherSample(-(1 << 29), st), -32768) << i;
}

// A short overload inside an in-range signal clips just there: only the rounding error of
// the clipped value is fed back, so the samples after it are the signal's own (no burst of
// the overshoot spread over the next samples).
TEST(Mp3Dither, ShortOverloadLeavesNoBurst) {
  constexpr double kFull = 1 << 28;
  for (int32_t over : {static_cast<int32_t>(1.2 * kFull), static_cast<int32_t>(-1.2 * kFull)}) {
    for (double level : {0.0, 0.5}) {  // in silence and inside a 440 Hz tone at half scale
      DitherState st;
      int worst = 0;
      for (int i = 0; i < 2000; ++i) {
        const double x = level * kFull * std::sin(2 * M_PI * 440 * i / 44100.0);
        const int32_t in = i == 100 || i == 101 ? over : static_cast<int32_t>(std::lround(x));
        const int16_t v = DitherSample(in, st);
        if (i == 100 || i == 101) {
          EXPECT_EQ(v, over > 0 ? 32767 : -32768) << level;
        } else if (i > 101) {
          worst = std::max(worst, std::abs(int(v) - int(std::lround(x / 8192))));
        }
      }
      EXPECT_LE(worst, 4) << "overload " << over << " at level " << level;
    }
  }
}

TEST(Mp3Dither, MonoUsesTheLeftStateForBothSides) {
  const int32_t left[4] = {0, 1 << 20, -(1 << 20), 12345};
  const int32_t right[4] = {1 << 27, 1 << 27, 1 << 27, 1 << 27};
  DitherState st[2];
  int16_t out[8];
  DitherFrames(left, right, 1, 0, 4, st, out);
  DitherState ref;
  for (int i = 0; i < 4; ++i) {
    int16_t v = DitherSample(left[i], ref);
    EXPECT_EQ(out[2 * i], v);
    EXPECT_EQ(out[2 * i + 1], v);
  }
  EXPECT_EQ(st[1].random, 0);  // the right state is untouched

  // Stereo: each channel with its own state, starting at `from`.
  DitherState s2[2];
  DitherFrames(left, right, 2, 1, 3, s2, out);
  DitherState l, r;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[2 * i], DitherSample(left[1 + i], l));
    EXPECT_EQ(out[2 * i + 1], DitherSample(right[1 + i], r));
  }
}

TEST(Mp3InfoTag, Crc16Arc) {
  const char* check = "123456789";
  EXPECT_EQ(Crc16Arc(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0xBB3D);
  EXPECT_EQ(Crc16Arc(nullptr, 0), 0);
}

}  // namespace
}  // namespace lyra::mp3
