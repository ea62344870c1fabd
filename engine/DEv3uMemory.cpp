// Memory streams. A stream given whole is one block in the input queue, read in place
// like a mapped file. A growing stream is fed block by block while it plays; its
// decoder reads it as a fed-later source, and the playback thread waits on wakeEvent
// while the decoder asks for more.
#include <cstring>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"

namespace lyra {

int DEv3u::OpenMemoryStream(int copy, int growing, const void* address, uint32_t size,
                            int format) {
  std::lock_guard<CriticalSection> control(controlLock);
  if (!CloseStream()) return 0;
  SetErrorCode(kErrNone);
  // No file name to guess from, and the bytes may not all be there yet.
  if (format == kFormatAuto || format == kFormatAutoZero) {
    SetErrorCode(kErrUnknownFormat);
    return 0;
  }
  if (format == kFormatWaveIn || format < kFormatMpeg || (format > kFormatAac && format != kFormatOpus)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (!growing && (!address || size == 0)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  bool reuse = decoder && format == decoderFormat;
  for (int i = 0; reuse && i < 4; ++i) reuse = decoderParams[i] == DecoderParam(format, i);
  if (!reuse && !SelectDecoder(format)) {
    SetErrorCode(kErrDecoderCreation);
    return 0;
  }
  if (!decoder) {
    SetErrorCode(kErrNoDecoder);
    return 0;
  }
  inputQueue.SetMode(copy ? 1 : 0);
  if (address && size && inputQueue.Append(address, size) != size) {
    inputQueue.SetMode(0);
    SetErrorCode(kErrMemory);
    return 0;
  }
  inputEnd.store(0);
  if (!decoder->AttachSource(&inputQueue, growing ? 1 : 0, 0, 0)) {
    SetDecoderError(decoder.get());
    inputQueue.SetMode(0);
    return 0;
  }
  if (!PrepareStream(bufferMilliseconds)) {
    decoder->DetachSource();
    inputQueue.SetMode(0);
    return 0;
  }
  memoryStream.store(growing ? 2 : 1);
  return 1;
}

int DEv3u::FeedMemoryStream(const void* address, uint32_t size) {
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (memoryStream.load() != 2) {
    SetErrorCode(kErrOnlyManagedStream);
    return 0;
  }
  std::lock_guard<CriticalSection> decode(decodeLock);
  if (!address) {
    inputEnd.store(1);
  } else {
    if (inputEnd.load() || size == 0) {
      SetErrorCode(kErrInvalidParameters);
      return 0;
    }
    if (inputQueue.Append(address, size) != size) {
      SetErrorCode(kErrMemory);
      return 0;
    }
  }
  wakeEvent.Set();  // under decodeLock: the thread resets it only under decodeLock
  return 1;
}

int DEv3u::IsBlockStillQueued(const void* address) {
  if (!address || memoryStream.load() == 0) return 0;
  std::lock_guard<CriticalSection> decode(decodeLock);
  return inputQueue.Contains(address) ? 1 : 0;
}

void DEv3u::QueryMemoryStreamLoad(MemoryStreamLoad* record) {
  SetErrorCode(kErrNone);
  if (!record) return;
  std::memset(record, 0, sizeof(*record));
  if (memoryStream.load() != 2) return;
  std::lock_guard<CriticalSection> decode(decodeLock);
  record->blocks = static_cast<uint32_t>(inputQueue.BlockCount());
  const uint64_t bytes = inputQueue.TotalBytes();
  record->bytes = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

}  // namespace lyra
