#pragma once
// Shared helpers of the AAC and AC-3 decoder tests: file bytes placed right before an
// inaccessible page (so any read past the end faults at once, also inside the codec
// libraries, which the sanitizers do not see), a one-block reference-mode queue as the
// engine builds it, whole-stream decoding with a bound on the calls, and the measures
// used against ffmpeg's decode.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/WAudioDecoder.h"
#include "decoders/BlockQueue.h"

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
struct AttachedFile {
  explicit AttachedFile(const std::vector<uint8_t>& bytes) : mem(bytes) {
    if (mem.size()) queue.Append(mem.data(), static_cast<int>(mem.size()));
  }
  GuardedBytes mem;
  BlockQueue queue{false};
};

inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

inline std::string ErrorOf(WAudioDecoder& d) { return Narrow(*d.ErrorText()); }

struct Decoded {
  std::vector<int16_t> samples;  // interleaved stereo
  int lastResult = -1;
  int calls = 0;
  bool positionsConsistent = true;
  size_t frames() const { return samples.size() / 2; }
};

// Decodes to the end in requests of chunk frames, as the engine does. Stops after
// maxCalls so that a decoder that never ends fails the test instead of hanging it.
inline Decoded DecodeAll(WAudioDecoder& d, uint32_t chunk, int maxCalls = 100000) {
  Decoded out;
  std::vector<int16_t> buf(static_cast<size_t>(chunk) * 2);
  uint32_t expectedStart = 0;
  bool first = true;
  while (out.calls < maxCalls) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = chunk;
    int res = d.DecodeSamples(&r);
    ++out.calls;
    out.lastResult = res;
    if (res != kDecodeData) break;
    if (r.frameCount > chunk) {
      out.positionsConsistent = false;
      break;
    }
    if (!first && r.startPosition != expectedStart) out.positionsConsistent = false;
    if (r.endPosition != r.startPosition + r.frameCount && r.endPosition != r.startPosition - r.frameCount)
      out.positionsConsistent = false;
    first = false;
    expectedStart = r.endPosition;
    out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + r.frameCount * 2);
  }
  return out;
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

// Deterministic byte noise (a fixed linear congruential generator).
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  uint32_t Next() { return s_ = s_ * 1664525u + 1013904223u; }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Next() >> 8) * n) >> 24); }

 private:
  uint32_t s_;
};

}  // namespace lyra::test
