// lyrabox-cli spectrum: the painted graph as a PNG, checked by its pixels (decoded back
// with ffmpeg).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "spectrum_test_util.h"

namespace lyra {
namespace {

// A decoded picture: px holds w * h pixels of three bytes, red first, row after row with no
// padding. At returns 0xRRGGBB and does not check its arguments; in a 460 wide picture At(2, 2)
// starts at byte (2 * 460 + 2) * 3 = 2766.
struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return (uint32_t{px[i]} << 16) | (uint32_t{px[i + 1]} << 8) | px[i + 2];
  }
};

// Size from the PNG header, pixels through ffmpeg.
bool ReadPng(const std::string& png, const std::string& dir, Rgb* out) {
  const auto bytes = test::ReadFileBytes(png);
  // Width and height are big-endian at bytes 16 to 23, so 24 bytes must be there before be32 may
  // read them.
  if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return false;
  auto be32 = [&](size_t at) {
    return static_cast<int>((uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]);
  };
  out->w = be32(16);
  out->h = be32(20);
  const std::string raw = dir + "/out.rgb";
  if (test::RunCommand("ffmpeg -v error -y -i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'") != 0)
    return false;
  out->px = test::ReadFileBytes(raw);
  // A 460 x 380 picture must give exactly 524400 bytes; a different count would put At on wrong
  // pixels or past the end.
  return out->px.size() == static_cast<size_t>(out->w) * out->h * 3;
}

class CliSpectrumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::MakeTempDir();
    wav = test::WriteToneWave(dir + "/tone.wav", 44100, 2);
    cli = test::BinPath("lyrabox-cli");
  }
  // The arguments go to the shell as written, so callers quote their paths.
  int Run(const std::string& args) { return test::RunCommand("'" + cli + "' spectrum " + args + " 2>/dev/null"); }
  std::string dir, wav, cli;
};

TEST_F(CliSpectrumTest, WritesThePaintedGraph) {
  const std::string png = dir + "/g.png";
  ASSERT_EQ(Run("'" + wav + "' --at 1.0 --size 460x380 --type 2 --linear -o '" + png + "'"), 0);
  Rgb img;
  ASSERT_TRUE(ReadPng(png, dir, &img));
  EXPECT_EQ(img.w, 460);
  EXPECT_EQ(img.h, 380);
  EXPECT_EQ(img.At(0, 0), 0x000000u);
  EXPECT_EQ(img.At(1, 1), 0xFFFFFFu);
  EXPECT_EQ(img.At(2, 2), 0x414751u);  // slot 0
  // The settled left tone reaches high at bin 40; silence on the right stays down.
  const int bottom = 380 - 4 - 17;
  // 257 bins have 256 gaps between x = 3 and x = 429, so s is about 1.664: bin 40 lands on 3 + 66
  // = 69 and bin 200 on 3 + 332 = 335.
  const float s = static_cast<float>(429 - 3) / 256.0f;
  const int x40 = 3 + static_cast<int>(40 * s);
  // Scanning downwards makes the first hit the curve's highest point. Without a hit top stays at
  // bottom and the height check fails.
  int top = bottom;
  for (int y = 3; y < bottom; ++y)
    if (img.At(x40, y) == 0x30C0FFu) {  // left outline
      top = y;
      break;
    }
  EXPECT_LT(top, bottom - 250);
  const int x200 = 3 + static_cast<int>(200 * s);
  // The rows next to the bottom are left out, since a curve at rest lies there.
  for (int y = 3; y < bottom - 2; ++y) ASSERT_NE(img.At(x200, y), 0x30C0FFu) << y;
}

TEST_F(CliSpectrumTest, SpectrogramAndDefaults) {
  const std::string png = dir + "/s.png";
  ASSERT_EQ(Run("'" + wav + "' --at 1.5 --type 6 -o '" + png + "'"), 0);
  Rgb img;
  ASSERT_TRUE(ReadPng(png, dir, &img));
  EXPECT_EQ(img.w, 460);
  EXPECT_EQ(img.h, 380);
  // Columns up to the moment asked for (1.5 s: 129 of them) have been painted.
  int coloured = 0;
  for (int y = 3; y < 376; ++y)
    if (img.At(50, y) != 0) ++coloured;
  EXPECT_GT(coloured, 0);
}

// Exit code 2 stands for arguments that are refused, 1 for a file that cannot be read or written.
TEST_F(CliSpectrumTest, BadInputAndArguments) {
  const std::string png = dir + "/x.png";
  EXPECT_EQ(Run("'" + wav + "' -o '" + png + "'"), 2);                          // no --at
  EXPECT_EQ(Run("'" + wav + "' --at 1 --size 99x60 -o '" + png + "'"), 2);      // too small
  EXPECT_EQ(Run("'" + wav + "' --at 1 --type 9 -o '" + png + "'"), 2);
  EXPECT_EQ(Run("'" + wav + "' --at -2 -o '" + png + "'"), 2);
  EXPECT_EQ(Run("'" + dir + "/missing.wav' --at 1 -o '" + png + "'"), 1);
  // The file exists, so the failure comes from its content: 0x55 bytes have no RIFF header.
  test::WriteFileBytes(dir + "/junk.wav", std::vector<uint8_t>(100, 0x55));
  EXPECT_EQ(Run("'" + dir + "/junk.wav' --at 1 -o '" + png + "'"), 1);
  EXPECT_EQ(Run("'" + wav + "' --at 1 -o '" + dir + "/no/such/dir/x.png'"), 1);
  // Past the end: the floor, still a picture.
  EXPECT_EQ(Run("'" + wav + "' --at 100 -o '" + png + "'"), 0);
}

}  // namespace
}  // namespace lyra
