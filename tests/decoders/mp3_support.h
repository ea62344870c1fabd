#pragma once
// MPEG audio decoders attached as the engine attaches them, for the decoder's tests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/WMp3Decoder.h"
#include "decoders/mp3_internals.h"

namespace lyra::test {

// A decoder attached as the engine does: the file's bytes as one reference block. The
// block is an allocation of exactly the file's size, so the sanitizers catch any read
// past its end.
struct Opened {
  std::unique_ptr<uint8_t[]> bytes;
  BlockQueue queue{false};
  WMp3Decoder dec;
  int attached = 0;
};

inline std::unique_ptr<Opened> OpenBytes(const std::vector<uint8_t>& bytes, int countAll = 0,
                                  int keepIndex = 0) {
  auto o = std::make_unique<Opened>();
  if (!bytes.empty()) {
    o->bytes.reset(new uint8_t[bytes.size()]);
    std::memcpy(o->bytes.get(), bytes.data(), bytes.size());
    o->queue.Append(o->bytes.get(), static_cast<int>(bytes.size()));
  }
  EXPECT_EQ(o->dec.Setup(countAll, keepIndex, 0, 0), 1);
  o->attached = o->dec.AttachSource(&o->queue, 0, 0, 0);
  return o;
}

inline std::unique_ptr<Opened> OpenFile(const std::string& path, int countAll = 0, int keepIndex = 0) {
  auto bytes = ReadFileBytes(path);
  EXPECT_FALSE(bytes.empty()) << path;
  return OpenBytes(bytes, countAll, keepIndex);
}

// Interleaved 16-bit samples of a sox-made WAVE, converted to stereo.
inline std::vector<int16_t> ReadWaveStereo(const std::string& path) {
  auto b = ReadFileBytes(path);
  std::vector<int16_t> out;
  if (b.size() < 12) return out;
  uint32_t channels = 2;
  size_t p = 12;
  while (p + 8 <= b.size()) {
    uint32_t len = b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16 | uint32_t(b[p + 7]) << 24;
    if (std::memcmp(&b[p], "fmt ", 4) == 0) channels = b[p + 10];
    if (std::memcmp(&b[p], "data", 4) == 0) {
      size_t n = std::min<size_t>(len, b.size() - p - 8) / 2;
      const uint8_t* d = &b[p + 8];
      for (size_t i = 0; i < n; ++i) {
        int16_t v = static_cast<int16_t>(d[2 * i] | d[2 * i + 1] << 8);
        out.push_back(v);
        if (channels == 1) out.push_back(v);
      }
      break;
    }
    p += 8 + len + (len & 1);
  }
  return out;
}

// Lag (in frames) of `b` against `a` in [-maxLag, maxLag] that maximises the correlation of
// the left channel over a window in the middle of `a`.
inline int BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag = 1200) {
  long frames = static_cast<long>(std::min(a.size(), b.size()) / 2);
  long w = std::min<long>(4096, frames - 2 * maxLag - 2);
  long from = frames / 2 - w / 2;
  int best = 0;
  double bestV = -1e300;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double s = 0;
    for (long i = from; i < from + w; ++i) s += double(a[2 * i]) * b[2 * (i + lag)];
    if (s > bestV) {
      bestV = s;
      best = lag;
    }
  }
  return best;
}

// Signal to error in dB of x against the reference ref (200 when equal).
inline double RefSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& x) {
  double sig = 0, err = 0;
  size_t n = std::min(ref.size(), x.size());
  for (size_t i = 0; i < n; ++i) {
    double d = double(ref[i]) - x[i];
    sig += double(ref[i]) * ref[i];
    err += d * d;
  }
  return err == 0 ? 200.0 : 10.0 * std::log10(sig / err);
}

}  // namespace lyra::test

// The names the MPEG decoder tests share, and where the lame-made fixtures are; a test
// takes them with `using namespace mp3test;`.
namespace lyra::mp3test {

using test::BestLag;
using test::FixturePath;
using test::Mp3Internals;
using test::Opened;
using test::OpenBytes;
using test::OpenFile;
using test::ReadFileBytes;
using test::ReadWaveStereo;
using test::RefSnrDb;

inline std::string Mp3(const std::string& name) { return FixturePath("mp3/" + name); }

}  // namespace lyra::mp3test
