#include "decoders/PcmCursor.h"

#include <cmath>
#include <cstring>

#include "decoders/BatchOutput.h"
#include "decoders/BlockQueue.h"
#include "decoders/SampleRoutines.h"

namespace lyra {
namespace {

int16_t FloatTo16(double v) {
  // The scale and rounding of the usual float-to-16-bit conversion (round half to even).
  // Clamped before the rounding (the same result as after it), so lrint runs inline.
  if (!(v == v)) return 0;  // NaN
  const double s = v * 32768.0;
  if (s >= 32767.0) return 32767;
  if (s <= -32768.0) return -32768;
  return static_cast<int16_t>(std::lrint(s));
}

// Samples that no shared routine handles (24-bit integer, float), one at a time: the file's
// bytes may sit at any address.
void ConvertOther(const uint8_t* src, int16_t* out, uint32_t count, uint32_t bits, bool floating,
                  uint32_t channels) {
  const uint32_t bytes = bits / 8;
  const size_t samples = static_cast<size_t>(count) * channels;
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* p = src + i * bytes;
    int16_t v;
    if (!floating) {
      // 24 bits: the upper 16 bits, as for 32.
      v = static_cast<int16_t>(p[1] | p[2] << 8);
    } else if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      v = FloatTo16(f);
    } else {
      double d;
      std::memcpy(&d, p, 8);
      v = FloatTo16(d);
    }
    if (channels == 1) {
      out[2 * i] = out[2 * i + 1] = v;
    } else {
      out[i] = v;
    }
  }
}

// One sample at p to 16 bits, as the conversions above and below make it.
int16_t SampleTo16(const uint8_t* p, uint32_t bits, bool floating) {
  if (floating) {
    if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      return FloatTo16(f);
    }
    double d;
    std::memcpy(&d, p, 8);
    return FloatTo16(d);
  }
  switch (bits) {
    case 8: return static_cast<int16_t>((p[0] - 128) * 256);
    case 16: return static_cast<int16_t>(p[0] | p[1] << 8);
    case 24: return static_cast<int16_t>(p[1] | p[2] << 8);
    default: return static_cast<int16_t>(p[2] | p[3] << 8);
  }
}

void Convert(const uint8_t* src, void* dst, uint32_t count, uint32_t bits, bool floating, uint32_t channels,
             const OggDownmix* downmix) {
  auto* out = static_cast<int16_t*>(dst);
  if (channels > 2) {
    // The frame's samples to 16 bits, then mixed down to one stereo frame.
    const uint32_t bytes = bits / 8;
    int16_t frame[8];
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = src + static_cast<size_t>(i) * channels * bytes;
      for (uint32_t c = 0; c < channels; ++c) frame[c] = SampleTo16(p + c * bytes, bits, floating);
      downmix->MixFrame(frame, out + 2 * static_cast<size_t>(i));
    }
  } else if (floating || bits == 24) {
    ConvertOther(src, out, count, bits, floating, channels);
  } else if (bits == 8) {
    if (channels == 1) ExpandU8Mono(src, out, count); else ExpandU8Stereo(src, out, count);
  } else if (bits == 16) {
    // The file's bytes may sit at any address; copy before widening to stay aligned.
    if (channels == 1) {
      std::memcpy(out, src, static_cast<size_t>(count) * 2);
      DuplicateMono16(out, out, count);
    } else {
      std::memcpy(out, src, static_cast<size_t>(count) * 4);
    }
  } else {
    if (channels == 1) {
      std::memcpy(out, src, static_cast<size_t>(count) * 4);
      NarrowS32Mono(reinterpret_cast<const int32_t*>(out), out, count);
    } else {
      // Eight input bytes per frame but four output bytes: narrow in chunks through a
      // small aligned buffer instead of needing twice the output capacity.
      int32_t chunk[512];
      uint32_t done = 0;
      while (done < count) {
        uint32_t n = count - done < 256 ? count - done : 256;
        std::memcpy(chunk, src + static_cast<size_t>(done) * 8, n * 8u);
        NarrowS32Stereo(chunk, out + static_cast<size_t>(done) * 2, n);
        done += n;
      }
    }
  }
}

}  // namespace

int PcmCursor::Decode(DecodeRequest* r) {
  uint32_t capacity = 0;
  if (!TakeRequest(r, &capacity)) return kDecodeFailed;
  r->startPosition = r->endPosition = position;
  if (!dataStart || frameBytes == 0) return kDecodeEnd;

  const uint8_t* from;
  uint32_t count;
  if (!backward) {
    if (read > lastByte) return kDecodeEnd;
    uint64_t available = static_cast<uint64_t>(lastByte - read + 1) / frameBytes;
    if (available == 0) return kDecodeEnd;
    count = available < capacity ? static_cast<uint32_t>(available) : capacity;
    from = read;
    read += static_cast<size_t>(count) * frameBytes;
  } else {
    if (read <= dataStart) return kDecodeEnd;
    uint64_t available = static_cast<uint64_t>(read - dataStart) / frameBytes;
    if (available == 0) return kDecodeEnd;
    count = available < capacity ? static_cast<uint32_t>(available) : capacity;
    read -= static_cast<size_t>(count) * frameBytes;
    from = read;
  }
  if (count == 0) return kDecodeEnd;

  Convert(from, r->buffer, count, bits, floating, channels, downmix);
  if (swapBytes) {
    auto* s = static_cast<uint16_t*>(r->buffer);
    SwapBytes16(s, s, count);
  }
  if (backward) ReverseFrames(static_cast<uint32_t*>(r->buffer), count);
  return FinishRequest(r, count, position, backward, false);
}

int PcmCursor::DecodeFed(DecodeRequest* r) {
  uint32_t capacity = 0;
  if (!TakeRequest(r, &capacity)) return kDecodeFailed;
  r->startPosition = r->endPosition = position;
  if (!fed || frameBytes == 0) return kDecodeEnd;
  uint64_t available = fed->TotalBytes();
  if (available > fedRemaining) available = fedRemaining;
  uint64_t frames = available / frameBytes;
  if (frames > capacity) frames = capacity;
  if (frames == 0) {
    ReportQueue(r, *fed, 0);
    // A part of a frame left at the end is dropped, as in a file.
    if (fedRemaining < frameBytes || r->noMoreData) return kDecodeEnd;
    return kDecodeNeedInput;
  }
  // Through a small buffer: the queue's blocks split frames anywhere.
  alignas(8) uint8_t chunk[4096];
  const uint32_t perChunk = static_cast<uint32_t>(sizeof chunk) / frameBytes;
  auto* out = static_cast<uint8_t*>(r->buffer);
  uint32_t done = 0, consumed = 0;
  const uint32_t count = static_cast<uint32_t>(frames);
  while (done < count) {
    const uint32_t n = count - done < perChunk ? count - done : perChunk;
    int removed = 0;
    fed->Read(chunk, static_cast<int>(n * frameBytes), &removed);
    consumed += static_cast<uint32_t>(removed);
    Convert(chunk, out + static_cast<size_t>(done) * 4, n, bits, floating, channels, downmix);
    done += n;
  }
  if (swapBytes) {
    auto* s = static_cast<uint16_t*>(r->buffer);
    SwapBytes16(s, s, count);
  }
  if (fedRemaining != UINT64_MAX) fedRemaining -= uint64_t{count} * frameBytes;
  ReportQueue(r, *fed, consumed);
  return FinishRequest(r, count, position, false, false);
}

// The offset is 64-bit because n times frameBytes can pass 32 bits. Empty data has size 0 and
// refuses every n, and a refusal leaves read and position untouched. A last frame that is cut
// short is accepted, but forward decoding from it reports the end.
bool PcmCursor::Seek(uint32_t n) {
  if (!dataStart || frameBytes == 0) return false;
  uint64_t offset = static_cast<uint64_t>(n) * frameBytes;
  uint64_t size = static_cast<uint64_t>(lastByte - dataStart + 1);
  if (offset >= size) return false;
  read = dataStart + offset;
  position = n;
  return true;
}

void PcmCursorDecoder::OpenCursor(const uint8_t* data, uint64_t bytes, uint32_t rate, uint32_t channels,
                                  uint32_t bits, bool floating, bool swapBytes, uint32_t bitRate) {
  if (data) {  // null for a fed-later source
    cursor_.dataStart = data;
    // With zero bytes this lands one before data, which Decode takes as the end and Seek as out of
    // bounds.
    cursor_.lastByte = data + bytes - 1;
    cursor_.read = data;
  }
  cursor_.frameBytes = channels * bits / 8;
  cursor_.bits = bits;
  cursor_.floating = floating;
  cursor_.channels = channels;
  cursor_.swapBytes = swapBytes;
  cursor_.position = 0;

  format_.sampleRate = rate;
  format_.channels = channels;
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.bitRate = bitRate;
  format_.variableBitRate = 0;
}

int PcmCursorDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(kNoError);
  const int result = cursor_.fed ? cursor_.DecodeFed(request) : cursor_.Decode(request);
  if (request && marksBackward_) request->backward = cursor_.backward ? 1 : 0;
  return result;
}

int PcmCursorDecoder::SeekSample(uint32_t frame) {
  SetError(kNoError);
  if (cursor_.fed) return Refuse(codes_.managedSeek);
  return cursor_.Seek(frame) ? 1 : Refuse(codes_.seekBounds);
}

// Only the flag changes. As read lies between frames, play turns around on the spot: after frames
// 0 to 99 forward, the next backward call starts with 99.
int PcmCursorDecoder::SetBackward(int on) {
  SetError(kNoError);
  if (cursor_.fed && on) return Refuse(codes_.managedReverse);
  cursor_.backward = on != 0;
  return 1;
}

}  // namespace lyra
