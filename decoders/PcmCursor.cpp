#include "decoders/PcmCursor.h"

#include <cstring>

#include "decoders/SampleRoutines.h"

namespace lyra {
namespace {

void Convert(const uint8_t* src, void* dst, uint32_t count, uint32_t bits, uint32_t channels) {
  auto* out = static_cast<int16_t*>(dst);
  if (bits == 8) {
    if (channels == 1) ExpandU8Mono(src, out, count); else ExpandU8Stereo(src, out, count);
  } else if (bits == 16) {
    // The file's bytes may sit at any address; copy before widening to stay aligned.
    if (channels == 1) {
      std::memcpy(out, src, count * 2u);
      DuplicateMono16(out, out, count);
    } else {
      std::memcpy(out, src, count * 4u);
    }
  } else {
    if (channels == 1) {
      std::memcpy(out, src, count * 4u);
      NarrowS32Mono(reinterpret_cast<const int32_t*>(out), out, count);
    } else {
      // Eight input bytes per frame but four output bytes: narrow in chunks through a
      // small aligned buffer instead of needing twice the output capacity.
      int32_t chunk[512];
      uint32_t done = 0;
      while (done < count) {
        uint32_t n = count - done < 256 ? count - done : 256;
        std::memcpy(chunk, src + done * 8u, n * 8u);
        NarrowS32Stereo(chunk, out + done * 2u, n);
        done += n;
      }
    }
  }
}

}  // namespace

int PcmCursor::Decode(DecodeRequest* r) {
  uint32_t capacity = r->frameCount;
  r->queueBlockCount = r->queueByteCount = r->blocksConsumed = 0;
  r->frameCount = 0;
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

  Convert(from, r->buffer, count, bits, channels);
  if (swapBytes) {
    auto* s = static_cast<uint16_t*>(r->buffer);
    SwapBytes16(s, s, count);
  }
  r->frameCount = count;
  r->startPosition = position;
  if (backward) {
    ReverseFrames(static_cast<uint32_t*>(r->buffer), count);
    position -= count;
  } else {
    position += count;
  }
  r->endPosition = position;
  return kDecodeData;
}

bool PcmCursor::Seek(uint32_t n) {
  if (!dataStart || frameBytes == 0) return false;
  uint64_t offset = static_cast<uint64_t>(n) * frameBytes;
  uint64_t size = static_cast<uint64_t>(lastByte - dataStart + 1);
  if (offset >= size) return false;
  read = dataStart + offset;
  position = n;
  return true;
}

}  // namespace lyra
