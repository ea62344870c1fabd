// The encoders on their own: the file does not depend on how the frames were split (the
// engine hands over 50 ms blocks, a test or a tool any size), and each refuses what it
// cannot write with its own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "encoders/WAudioEncoder.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// 1.3 s of two tones and a little noise (a fixed LCG), 44.1 kHz stereo.
std::vector<int16_t> Signal(uint32_t frames) {
  std::vector<int16_t> s(size_t{frames} * 2);
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed >> 16) % 600 - 300;
    s[2 * i] = static_cast<int16_t>(9000 * std::sin(i * 0.0627) + noise);
    s[2 * i + 1] = static_cast<int16_t>(7000 * std::sin(i * 0.0941) - noise);
  }
  return s;
}

// Encodes signal into path in pieces of the given sizes (repeated); the file's bytes.
std::vector<uint8_t> EncodeInPieces(int format, const std::string& path, const std::vector<int16_t>& signal,
                                    const std::vector<uint32_t>& pieces) {
  auto enc = CreateEncoder(format);
  if (!enc || enc->Open(path, 44100) != kEncoderOpened) return {};
  const uint32_t frames = static_cast<uint32_t>(signal.size() / 2);
  uint32_t at = 0;
  for (size_t k = 0; at < frames; ++k) {
    const uint32_t n = std::min(pieces[k % pieces.size()], frames - at);
    if (!enc->Encode(signal.data() + size_t{at} * 2, n)) return {};
    at += n;
  }
  if (!enc->Finish()) return {};
  return ReadFileBytes(path);
}

TEST(Encoders, TheFileDoesNotDependOnHowTheFramesWereSplit) {
  const std::string dir = MakeTempDir();
  const auto signal = Signal(57331);
  for (int format : {1, 2, 3, 4, 5, 6, 8}) {
    const std::string path = dir + "/out";  // the same name: the Ogg serial follows it
    const auto blocks = EncodeInPieces(format, path, signal, {2205});
    const auto odd = EncodeInPieces(format, path, signal, {1, 4097, 333, 9000, 17});
    ASSERT_GT(blocks.size(), 1000u) << format;
    EXPECT_EQ(blocks, odd) << format;
  }
  fs::remove_all(dir);
}

TEST(Encoders, EachRefusesWhatItCannotWriteWithItsOwnText) {
  const std::string dir = MakeTempDir();
  struct Case {
    int format;
    std::string path;
    uint32_t rate;
    int result;
    const char* text;
  } cases[] = {
      {3, dir + "/none/x.wav", 44100, kEncoderFileFailed, "WaveEncoder: Can't create the file."},
      {5, dir, 44100, kEncoderFileFailed, "FlacEncoder: Can't create the file."},
      {1, dir + "/none/x.mp3", 44100, kEncoderFileFailed, "Mp3Encoder: Can't create the file."},
      {8, dir + "/x.aac", 11111, kEncoderCodecFailed, "AacEncoder: Sample rate is not supported by this encoder."},
      {5, dir + "/x.flac", 700000, kEncoderCodecFailed, "FlacEncoder: Sample rate is not supported by this encoder."},
      {3, dir + "/x.wav", 0, kEncoderCodecFailed, "WaveEncoder: Sample rate is not supported by this encoder."},
  };
  for (const Case& c : cases) {
    auto enc = CreateEncoder(c.format);
    ASSERT_TRUE(enc);
    EXPECT_EQ(c.result, enc->Open(c.path, c.rate)) << c.text;
    EXPECT_STREQ(c.text, enc->ErrorText());
  }
  for (int none : {0, 7, 9, -1}) EXPECT_FALSE(CreateEncoder(none)) << none;
  // A write that fails once fails from then on, and Finish says why.
  auto enc = CreateEncoder(3);
  ASSERT_EQ(kEncoderOpened, enc->Open("/dev/full", 44100));
  const auto signal = Signal(44100);
  bool ok = true;
  for (int i = 0; i < 4 && ok; ++i) ok = enc->Encode(signal.data(), 44100);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(enc->Encode(signal.data(), 10));
  EXPECT_FALSE(enc->Finish());
  EXPECT_STREQ("WaveEncoder: Write error: No space left on device.", enc->ErrorText());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
