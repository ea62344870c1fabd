#pragma once
// One harness body for every decoder: the input is attached as the mapped block, decoded
// to the end in 50 ms requests, then decoded again from a few positions taken from the
// input, then detached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoders/DecoderFactory.h"
#include "decoders/BlockQueue.h"

namespace lyra::fuzz {

// Caps the work per input so a long but valid stream does not time the fuzzer out.
constexpr int kMaxRequests = 4000;

// Decodes until the decoder stops giving data or maxRequests calls were made. Returns
// true when the decoder itself stopped (end, failure or a wish for input).
inline bool DecodeSome(WAudioDecoder& d, std::vector<uint32_t>& buf, int maxRequests) {
  for (int i = 0; i < maxRequests; ++i) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = static_cast<uint32_t>(buf.size());
    int res = d.DecodeSamples(&r);
    if (res != kDecodeData) return true;
    if (r.frameCount > buf.size()) __builtin_trap();  // wrote past the caller's buffer
  }
  return false;
}

// What one replay of an input saw.
struct DecoderReplay {
  bool accepted = false;  // Setup and AttachSource took the input
  bool ended = false;     // refused, or the decode from the start stopped within kMaxRequests
};

inline DecoderReplay ReplayDecoderInput(int formatCode, const uint8_t* data, size_t size) {
  DecoderReplay seen;
  seen.ended = true;  // until a decode runs, a refusal is the end
  if (size == 0 || size > (1u << 24)) return seen;
  auto decoder = CreateDecoder(formatCode);
  if (!decoder) return {};
  if (formatCode == kFormatPcm) {
    // Raw PCM takes its parameters from outside; let the first byte choose them.
    const int rate = 8000 + (data[0] & 7) * 6000;
    const int channels = (data[0] & 8) ? 2 : 1;
    const int bits = (data[0] & 16) ? 16 : 8;
    if (!decoder->Setup(rate, channels, bits, (data[0] >> 5) & 1)) return seen;
  } else if (!decoder->Setup(0, 0, 0, 0)) {
    return seen;
  }
  BlockQueue queue(false);
  queue.Append(data, static_cast<int>(size));
  if (!decoder->AttachSource(&queue, 0, 0, 0)) return seen;
  seen.accepted = true;
  const StreamFormat* f = decoder->QueryFormat();
  uint32_t rate = f->sampleRate;
  if (rate < 1000 || rate > 384000) rate = 44100;
  std::vector<uint32_t> buf(rate / 20);
  decoder->SeekSample(0);
  seen.ended = DecodeSome(*decoder, buf, kMaxRequests);

  const uint32_t length = f->length;
  for (size_t k = 0; k < 3 && k < size; ++k) {
    uint64_t at = length ? static_cast<uint64_t>(length) * data[size - 1 - k] / 255 : data[k] * 1000u;
    decoder->SeekSample(static_cast<uint32_t>(at));
    DecodeSome(*decoder, buf, 20);
  }
  decoder->SetBackward(1);
  DecodeSome(*decoder, buf, 20);
  decoder->DetachSource();
  return seen;
}

inline int FuzzDecoderInput(int formatCode, const uint8_t* data, size_t size) {
  ReplayDecoderInput(formatCode, data, size);
  return 0;
}

}  // namespace lyra::fuzz
