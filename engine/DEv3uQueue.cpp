// Queued files: each is opened, mapped and attached to a decoder of its own when it is
// queued, so the switch on the playback thread costs no file access and no parsing:
// the next decode after the end of one stream already reads the next.
#include <new>

#include "decoders/DecoderFactory.h"
#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "engine/StreamOpen.h"
#include "engine/StreamProbe.h"
#include "platform/Text.h"

namespace lyra {

int DEv3u::QueueFile(const char* fileName, int format) {
  std::u16string wide;
  if (!WidenName(fileName, &wide)) return 0;
  return QueueFileWide(wide.c_str(), format);
}

int DEv3u::QueueFileWide(const char16_t* fileName, int format) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!fileName) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (memoryStream.load() == 2) {  // a growing stream has no end to follow yet
    SetErrorCode(kErrManagedStream);
    return 0;
  }
  if (format == kFormatAuto || format == kFormatAutoZero) {
    format = IdentifyFormatWide(fileName);
    if (format == 0) return 0;
  }
  if (format == kFormatWaveIn) {
    SetErrorCode(kErrUnsupportedWaveIn);
    return 0;
  }
  std::unique_ptr<QueuedStream> entry(new (std::nothrow) QueuedStream);
  if (!entry) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  entry->decoder = CreateDecoder(format);
  if (!entry->decoder) {
    SetErrorCode(kErrDecoderCreation);
    return 0;
  }
  for (int i = 0; i < 4; ++i) entry->params[i] = DecoderParam(format, i);
  if (!entry->decoder->Setup(entry->params[0], entry->params[1], entry->params[2],
                             entry->params[3])) {
    SetDecoderError(entry->decoder.get());
    return 0;
  }
  entry->format = format;
  std::string path;
  if (!ToNarrow(fileName, &path)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  if (!MapIntoQueue(path, entry->file, entry->queue)) {
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  if (!entry->decoder->AttachSource(&entry->queue, 0, 0, 0)) {
    SetDecoderError(entry->decoder.get());
    return 0;
  }
  const StreamFormat* info = entry->decoder->QueryFormat();
  if (entry->file.Damaged() || !info || info->sampleRate == 0) {
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  // One device format for the whole run: the ring plays at the first stream's rate.
  if (info->sampleRate != streamRate.load()) {
    SetErrorCode(kErrSampleRateMismatch);
    return 0;
  }
  // An item without audio is refused here, so the list opens it (and skips it) in turn.
  if (!AcceptsAudio(entry->decoder.get(), entry->file, entry->queue)) return 0;
  entry->gain = GainOfMapping(entry->file);
  std::lock_guard<CriticalSection> decode(decodeLock);
  try {
    nextStreams.push_back(std::move(entry));
  } catch (...) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  queuedCount.store(static_cast<int32_t>(nextStreams.size()));
  return 1;
}

bool DEv3u::SwitchToQueuedStream() {
  if (nextStreams.empty()) return false;
  std::unique_ptr<QueuedStream> next = std::move(nextStreams.front());
  nextStreams.pop_front();
  queuedCount.store(static_cast<int32_t>(nextStreams.size()));
  // The output side still plays the ending stream for a while: its record is kept.
  if (streamInfo) {
    previousInfo = *streamInfo;
    try {
      previousDescription = streamInfo->description ? streamInfo->description : "";
    } catch (...) {
      previousDescription.clear();
    }
    previousInfo.description = nullptr;
  }
  decoder->DetachSource();
  decoder = std::move(next->decoder);
  // The first stream's mapping stays until the stream is closed (the tag and beat
  // operations read it under streamLock, which this thread cannot take); a queued
  // stream's mapping goes with its end.
  // decoderFormat keeps naming the loaded file's format while its mapping stays (the tag
  // and beat operations read the two together); CloseStream hands it over.
  currentQueued = std::move(next);
  streamInfo = decoder->QueryFormat();
  if (reverse.load()) reverse.store(0);  // a queued stream plays forward from its start
  ++decodeStreamIndex;
  // Before the new stream's first block reaches the chain: the gain changes on its first frame.
  replayGain.BeginStream(decodeStreamIndex, currentQueued->gain);
  return true;
}

void DEv3u::FreeQueuedStreams() {
  for (auto& e : nextStreams) {
    if (e->decoder) e->decoder->DetachSource();
  }
  nextStreams.clear();
  queuedCount.store(0);
}

bool DEv3u::CurrentFileDamaged() const {
  return currentQueued ? currentQueued->file.Damaged() : inputFile.Damaged();
}

void DEv3u::ReportHeardStreams() {
  const int32_t heard = heardStreamIndex.load();
  while (reportedStreamIndex < heard) {
    ++reportedStreamIndex;
    PostEvent(kEventStreamSwitched, static_cast<uint32_t>(reportedStreamIndex),
              static_cast<uint32_t>(queuedCount.load()));
  }
}

}  // namespace lyra
