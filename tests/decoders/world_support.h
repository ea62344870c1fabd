#pragma once
// Helpers of the tests on files as the world's tools write them: a decoder attached the way
// the engine attaches it, full decodes, a reader of reference WAVE files, and ffmpeg's
// 16-bit decode in the file's own channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/decoding.h"
#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/DecoderFactory.h"
#include "decoders/WAudioDecoder.h"

namespace lyra::test::world {

inline std::u16string Text(WAudioDecoder& d) { return std::u16string(*d.ErrorText()); }

// A decoder of `format` on the bytes, which live as long as it does.
struct Opened {
  std::vector<uint8_t> bytes;
  BlockQueue queue{false};
  std::unique_ptr<WAudioDecoder> dec;
  int attach = 0;
  Opened(std::vector<uint8_t> b, int format) : bytes(std::move(b)), dec(CreateDecoder(format)) {
    if (!bytes.empty()) queue.Append(bytes.data(), static_cast<int>(bytes.size()));
    if (dec && dec->Setup(0, 0, 0, 0)) attach = dec->AttachSource(&queue, 0, 0, 0);
  }
};

// The one whole-stream decode (with its cap on calls) of the decoder tests.
using test::Decoded;
using test::DecodeAll;

// A WAVE file's samples as signed values left-justified in their container (8-bit
// unsigned samples are made signed), with its layout.
struct Wave {
  uint32_t rate = 0, channels = 0, containerBits = 0;
  std::vector<int32_t> samples;  // interleaved, channels per frame
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

inline bool ReadWave(const std::string& path, Wave& w) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  auto le32 = [&](size_t i) { return static_cast<uint32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
  size_t i = 12, data = 0, dataSize = 0;
  while (i + 8 <= b.size()) {
    const size_t size = le32(i + 4);
    if (std::memcmp(&b[i], "fmt ", 4) == 0) {
      w.channels = b[i + 10] | b[i + 11] << 8;
      w.rate = le32(i + 12);
      w.containerBits = b[i + 22] | b[i + 23] << 8;
    } else if (std::memcmp(&b[i], "data", 4) == 0) {
      data = i + 8;
      dataSize = std::min(size, b.size() - data);
      break;
    }
    i += 8 + size + (size & 1);
  }
  if (!data || !w.channels || w.containerBits % 8) return false;
  const size_t bytes = w.containerBits / 8, n = dataSize / bytes;
  w.samples.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const uint8_t* p = &b[data + k * bytes];
    int32_t v = 0;
    switch (bytes) {
      case 1: v = p[0] - 128; break;
      case 2: v = static_cast<int16_t>(p[0] | p[1] << 8); break;
      case 3: v = static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8; break;
      default: v = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24)); break;
    }
    w.samples[k] = v;
  }
  return true;
}

// ffmpeg's 16-bit decode in the file's own channels, mono widened to stereo by copying
// (ffmpeg's own upmix would lower it by 3 dB).
inline std::vector<int16_t> FfmpegS16(const std::string& file, uint32_t channels) {
  std::string cmd = "ffmpeg -v error -nostdin -i '" + file + "' -f s16le -acodec pcm_s16le -";
  std::vector<int16_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  int16_t buf[4096];
  size_t n;
  while ((n = fread(buf, 2, 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
  EXPECT_EQ(pclose(p), 0) << file;
  if (channels == 1) {
    std::vector<int16_t> st(out.size() * 2);
    for (size_t i = 0; i < out.size(); ++i) st[2 * i] = st[2 * i + 1] = out[i];
    return st;
  }
  return out;
}

// The common ones, under the names these tests use.
using test::MaxAbsDiff;
using Lcg = test::Lcg64;

}  // namespace lyra::test::world
