#pragma once
// Helpers shared by the Ogg Vorbis and FLAC decoder tests: a decoder attached to a file's
// bytes the way the engine does it (one block, reference mode), full decodes, reference
// decodes by ffmpeg, and small byte-level tools for shaping damaged streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "decoders/WAudioDecoder.h"
#include "decoders/BlockQueue.h"

namespace lyra::test {

inline std::u16string Text(WAudioDecoder& d) { return std::u16string(*d.ErrorText()); }

// The bytes and the queue live as long as the decoder reads them.
struct Source {
  std::vector<uint8_t> bytes;
  BlockQueue queue{false};
  explicit Source(std::vector<uint8_t> b) : bytes(std::move(b)) {
    if (!bytes.empty()) queue.Append(bytes.data(), static_cast<int>(bytes.size()));
  }
};

struct Decoded {
  std::vector<int16_t> samples;  // interleaved stereo
  int lastResult = -1;
  bool positionsChained = true;  // every block started where the previous one ended
  size_t calls = 0;
  size_t Frames() const { return samples.size() / 2; }
};

// Decodes to the end (or a failure) with requests of `capacity` frames.
inline Decoded DecodeAll(WAudioDecoder& d, uint32_t capacity = 2205, size_t maxCalls = 1000000) {
  Decoded out;
  std::vector<uint32_t> buf(capacity);
  bool first = true;
  uint32_t expect = 0;
  while (out.calls < maxCalls) {
    ++out.calls;
    DecodeRequest req{};
    req.buffer = buf.data();
    req.frameCount = capacity;
    req.streamIndex = 77;
    out.lastResult = d.DecodeSamples(&req);
    if (out.lastResult != kDecodeData) break;
    if (req.frameCount == 0 || req.frameCount > capacity || req.streamIndex != 77) {
      out.positionsChained = false;
      out.lastResult = -2;
      break;
    }
    if (!first && req.startPosition != expect) out.positionsChained = false;
    first = false;
    uint32_t span = req.endPosition > req.startPosition ? req.endPosition - req.startPosition
                                                        : req.startPosition - req.endPosition;
    if (span != req.frameCount) out.positionsChained = false;
    expect = req.endPosition;
    auto* s = reinterpret_cast<const int16_t*>(buf.data());
    out.samples.insert(out.samples.end(), s, s + 2 * req.frameCount);
  }
  return out;
}

inline std::vector<int16_t> Ffmpeg(const std::string& file) {
  std::vector<int16_t> out;
  EXPECT_TRUE(FfmpegDecodeS16Stereo(file, out)) << file;
  return out;
}

// ffmpeg's decode in the file's own channels (its stereo upmix lowers mono by 3 dB,
// while the decoders duplicate mono unchanged), widened to stereo here.
template <typename T>
std::vector<T> FfmpegNative(const std::string& file, uint32_t channels) {
  const char* fmt = sizeof(T) == 2 ? "s16le -acodec pcm_s16le" : "s32le -acodec pcm_s32le";
  std::string cmd = "ffmpeg -v error -nostdin -i '" + file + "' -f " + fmt + " -";
  std::vector<T> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  T buf[4096];
  size_t n;
  while ((n = fread(buf, sizeof(T), 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
  EXPECT_EQ(pclose(p), 0) << file;
  if (channels == 1) {
    std::vector<T> st(out.size() * 2);
    for (size_t i = 0; i < out.size(); ++i) st[2 * i] = st[2 * i + 1] = out[i];
    return st;
  }
  return out;
}
inline std::vector<int16_t> FfmpegS16(const std::string& file, uint32_t channels) {
  return FfmpegNative<int16_t>(file, channels);
}
inline std::vector<int32_t> FfmpegS32(const std::string& file, uint32_t channels) {
  return FfmpegNative<int32_t>(file, channels);
}

// Signal-to-noise ratio of `got` against `ref` over their common length, in dB, with got
// shifted by `lag` frames.
inline double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, long lag = 0) {
  double sig = 0, noise = 0;
  long n = static_cast<long>(std::min(ref.size(), got.size()) / 2);
  for (long i = 0; i < n; ++i) {
    long j = i + lag;
    if (j < 0 || j >= n) continue;
    for (int c = 0; c < 2; ++c) {
      double r = ref[2 * i + c], g = got[2 * j + c];
      sig += r * r;
      noise += (r - g) * (r - g);
    }
  }
  if (noise == 0) return 200.0;
  return 10.0 * std::log10(sig / noise);
}

inline int MaxAbsDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t offsetA = 0) {
  int m = 0;
  size_t n = std::min(a.size() - std::min(a.size(), offsetA), b.size());
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::abs(a[offsetA + i] - b[i]));
  return m;
}

inline std::vector<int16_t> Tail(const std::vector<int16_t>& v, size_t frames) {
  return std::vector<int16_t>(v.begin() + static_cast<long>(std::min(v.size(), 2 * frames)), v.end());
}

// Reverses the frame order of interleaved stereo samples.
inline std::vector<int16_t> ReversedFrames(const std::vector<int16_t>& v) {
  std::vector<int16_t> r(v.size());
  size_t n = v.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    r[2 * i] = v[2 * (n - 1 - i)];
    r[2 * i + 1] = v[2 * (n - 1 - i) + 1];
  }
  return r;
}

// Small deterministic generator for damage positions.
struct Lcg {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

}  // namespace lyra::test

namespace lyra::test {

// Ogg page checksum (polynomial 0x04c11db7, no reflection, zero start).
inline uint32_t OggCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<uint32_t>(p[i]) << 24;
    for (int b = 0; b < 8; ++b) c = c & 0x80000000u ? (c << 1) ^ 0x04c11db7u : c << 1;
  }
  return c;
}

struct OggPage {
  size_t offset, length;
};

// The complete pages of an Ogg file, in order.
inline std::vector<OggPage> OggPages(const std::vector<uint8_t>& b) {
  std::vector<OggPage> pages;
  size_t i = 0;
  while (i + 27 <= b.size() && std::memcmp(&b[i], "OggS", 4) == 0) {
    size_t segs = b[i + 26];
    if (i + 27 + segs > b.size()) break;
    size_t len = 27 + segs;
    for (size_t s = 0; s < segs; ++s) len += b[i + 27 + s];
    if (i + len > b.size()) break;
    pages.push_back({i, len});
    i += len;
  }
  return pages;
}

// Sets a page's granule position and fixes its checksum.
inline void SetGranule(std::vector<uint8_t>& b, const OggPage& p, int64_t granule) {
  for (int k = 0; k < 8; ++k) b[p.offset + 6 + k] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * k));
  for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = 0;
  uint32_t crc = OggCrc(&b[p.offset], p.length);
  for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = static_cast<uint8_t>(crc >> (8 * k));
}

// Recomputes the checksum of every page that still parses, so that damage inside the
// pages reaches the codec instead of being dropped by the container.
inline void FixOggCrcs(std::vector<uint8_t>& b) {
  for (const OggPage& p : OggPages(b)) {
    for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = 0;
    uint32_t crc = OggCrc(&b[p.offset], p.length);
    for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
}

}  // namespace lyra::test
