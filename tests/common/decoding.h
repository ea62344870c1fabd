#pragma once
// What the decoder tests share: a file's bytes placed right before an inaccessible page
// (so a read past the end faults at once, also inside the codec libraries, which the
// sanitizers do not see) and queued as the engine does it (one block, reference mode),
// whole-stream decoding with a bound on the calls, ffmpeg's reference decodes and the
// measures used against them, and deterministic damage generators.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/WAudioDecoder.h"

namespace lyra::test {

class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t body = (bytes.size() + page - 1) / page * page;
    if (body == 0) body = page;
    total_ = body + 2 * page;
    void* m = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(m);
    mprotect(base_ + page, body, PROT_READ | PROT_WRITE);
    data_ = base_ + page + body - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    mprotect(base_ + page, body, PROT_READ);  // the engine maps files read-only
    size_ = bytes.size();
  }
  ~GuardedBytes() {
    if (base_) munmap(base_, total_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t total_ = 0;
};

// The file as the engine hands it over: one block in a reference-mode queue.
struct Source {
  explicit Source(const std::vector<uint8_t>& bytes) : mem(bytes) {
    if (mem.size()) queue.Append(mem.data(), static_cast<int>(mem.size()));
  }
  GuardedBytes mem;
  BlockQueue queue{false};
};

// A decoder of class D made from args, set up and attached to the bytes as the engine
// attaches them; attach is AttachSource's result.
template <class D>
struct Attached {
  std::unique_ptr<Source> src;
  std::unique_ptr<D> dec;
  int attach = 0;
};

template <class D, class... Args>
Attached<D> AttachNew(const std::vector<uint8_t>& bytes, Args... args) {
  Attached<D> a;
  a.src = std::make_unique<Source>(bytes);
  a.dec = std::make_unique<D>(args...);
  EXPECT_EQ(a.dec->Setup(0, 0, 0, 0), 1);
  a.attach = a.dec->AttachSource(&a.src->queue, 0, 0, 0);
  return a;
}

inline std::u16string Text(WAudioDecoder& d) { return std::u16string(*d.ErrorText()); }

inline std::string ErrorOf(WAudioDecoder& d) {
  std::string out;
  for (const char16_t* s = *d.ErrorText(); s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

struct Decoded {
  std::vector<int16_t> samples;  // interleaved stereo
  int lastResult = -1;           // -2: a block broke the request's contract
  size_t calls = 0;
  bool positionsChained = true;  // every block started where the previous one ended
  size_t Frames() const { return samples.size() / 2; }
};

// Decodes to the end (or a failure) in requests of capacity frames, as the engine does.
// Stops after maxCalls so that a decoder that never ends fails the test instead of
// hanging it.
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

// Decodes from a fed-later source to the end (or a failure): whenever the decoder asks for
// more input, the next nextBlock() bytes of `bytes` (from fedTo on) are appended to q, as a
// feeder thread would append them. noMoreData is set once everything is fed.
struct FedDecoded : Decoded {
  int needs = 0;                 // times the decoder asked for more input
  size_t fedTo = 0;              // bytes fed in all
  bool askedAfterEnd = false;    // asked for more when everything was fed
  bool emptyWhenAsking = true;   // every "more input" answer delivered no frames
  bool queueReported = true;     // ... and reported the bytes still queued
};

template <typename NextBlock>
FedDecoded DecodeFed(WAudioDecoder& d, BlockQueue& q, const std::vector<uint8_t>& bytes, size_t fedTo,
                     NextBlock nextBlock, uint32_t capacity = 2205, size_t maxCalls = 1000000) {
  FedDecoded out;
  std::vector<int16_t> buf(2 * size_t{capacity});
  uint32_t position = 0;
  while (out.calls < maxCalls) {
    ++out.calls;
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = capacity;
    r.noMoreData = fedTo == bytes.size();
    out.lastResult = d.DecodeSamples(&r);
    if (out.lastResult == kDecodeNeedInput) {
      ++out.needs;
      out.emptyWhenAsking = out.emptyWhenAsking && r.frameCount == 0;
      out.queueReported = out.queueReported && r.queueByteCount == q.TotalBytes();
      if (fedTo >= bytes.size()) {
        out.askedAfterEnd = true;
        break;
      }
      const size_t n = std::min(bytes.size() - fedTo, static_cast<size_t>(nextBlock()));
      q.Append(bytes.data() + fedTo, static_cast<uint32_t>(n));
      fedTo += n;
      continue;
    }
    if (out.lastResult != kDecodeData) break;
    if (r.startPosition != position || r.endPosition != position + r.frameCount) out.positionsChained = false;
    position = r.endPosition;
    out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + 2 * size_t{r.frameCount});
  }
  out.fedTo = fedTo;
  return out;
}

// A decoder that refused a stream: its text says so, its format is empty, and it has
// nothing to play (DecodeSamples gives `decode`: the end, or for FLAC and Ogg a failure)
// and nowhere to seek.
inline void ExpectRefused(WAudioDecoder& d, const std::u16string& text, int decode, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(Text(d), text);
  const StreamFormat* f = d.QueryFormat();
  EXPECT_EQ(f->sampleRate + f->channels + f->length, 0u);
  DecodeRequest req{};
  uint32_t buf[8];
  req.buffer = buf;
  req.frameCount = 8;
  EXPECT_EQ(d.DecodeSamples(&req), decode);
  EXPECT_EQ(req.frameCount, 0u);
  EXPECT_EQ(d.SeekSample(0), 0);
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

inline std::vector<int16_t> Tail(const std::vector<int16_t>& v, size_t frames) {
  return std::vector<int16_t>(v.begin() + static_cast<long>(std::min(v.size(), 2 * frames)), v.end());
}

// --- references and measures ---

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

// Signal-to-noise ratio in dB of test against ref over both channels, test frame i
// against ref frame i + offset, over the frames both hold.
inline double SnrDb(const std::vector<int16_t>& test, const std::vector<int16_t>& ref, long offset = 0) {
  double sig = 0, err = 0;
  long n = static_cast<long>(test.size() / 2);
  long m = static_cast<long>(ref.size() / 2);
  for (long i = 0; i < n; ++i) {
    long j = i + offset;
    if (j < 0 || j >= m) continue;
    for (int c = 0; c < 2; ++c) {
      double a = test[2 * i + c], b = ref[2 * j + c];
      sig += b * b;
      err += (a - b) * (a - b);
    }
  }
  if (err == 0) return 200.0;
  return 10.0 * std::log10(sig / err);
}

// Normalised correlation of one channel of two interleaved stereo signals.
inline double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channel,
                          long offset = 0) {
  double ab = 0, aa = 0, bb = 0;
  long n = static_cast<long>(a.size() / 2), m = static_cast<long>(b.size() / 2);
  for (long i = 0; i < n; ++i) {
    long j = i + offset;
    if (j < 0 || j >= m) continue;
    double x = a[2 * i + channel], y = b[2 * j + channel];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Signal-to-noise ratio of `got` against `ref` over their common length, in dB, with got
// shifted by `lag` frames.
inline double LaggedSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, long lag = 0) {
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

// --- damage ---

// Deterministic byte noise (a fixed linear congruential generator).
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  uint32_t Next() { return s_ = s_ * 1664525u + 1013904223u; }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Next() >> 8) * n) >> 24); }

 private:
  uint32_t s_;
};

// Small deterministic generator for damage positions.
struct Lcg64 {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

}  // namespace lyra::test
