// The stereo mix of multichannel AC-3 at ffmpeg's level, never clipping what ffmpeg's
// mix keeps within full scale (a tone at -6 dBFS on five channels, and quiet noise).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/decoding.h"
#include "decoders/WAC3Decoder.h"

namespace lyra::test {
namespace {

double RmsDb(const std::vector<int16_t>& v) {
  double sum = 0;
  for (int16_t x : v) sum += static_cast<double>(x) * x;
  return 10 * std::log10(sum / static_cast<double>(v.size()));
}

size_t FullScale(const std::vector<int16_t>& v) {
  size_t n = 0;
  for (int16_t x : v) n += x >= 32767 || x <= -32767;
  return n;
}

TEST(Ac3Level, StereoMixWithinHalfADecibelOfFfmpegAndNoClipping) {
  for (const char* name : {"formats/ac3_51_loud.ac3", "formats/ac3_51_quiet.ac3", "ac3_51_48k.ac3", "ac3_stereo_48k.ac3"}) {
    SCOPED_TRACE(name);
    auto a = AttachNew<WAC3Decoder>(ReadFileBytes(FixturePath(name)));
    ASSERT_EQ(a.attach, 1);
    const Decoded d = DecodeAll(*a.dec, 2400);
    const std::vector<int16_t> ref = Ffmpeg(FixturePath(name));
    ASSERT_EQ(d.samples.size(), ref.size());
    EXPECT_NEAR(RmsDb(d.samples), RmsDb(ref), 0.5);
    if (FullScale(ref) == 0) {
      EXPECT_EQ(FullScale(d.samples), 0u);
    }
  }
}

}  // namespace
}  // namespace lyra::test
