// Playback control and the playback thread.
#include <cstring>
#include <string_view>
#include <system_error>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Text.h"

namespace lyra {

namespace {

// a * b / c rounded to nearest, halves up, for the unsigned positions (which may pass
// 2^31 on long streams, where the signed MulDiv would give up).
uint64_t MulDivU(uint64_t a, uint64_t b, uint64_t c) { return c ? (a * b + c / 2) / c : 0; }

// A decoder that keeps saying "data" without delivering any is treated as failed
// rather than spun on forever.
constexpr int kMaxEmptyDecodes = 1000;

// How long a start waits for the sound device to open, and a stop for the playback
// thread to end, while holding controlLock: far beyond what a working sound system
// takes, well inside the time a user waits for quit.
constexpr uint32_t kDeviceOpenBoundMs = 1500;
constexpr uint32_t kThreadEndBoundMs = 1500;

}  // namespace

bool DEv3u::JoinPlaybackThread(uint32_t timeoutMs) {
  if (!thread.joinable()) return true;
  // Once a wait has run out, later calls only look: each would wait as long again.
  if (!threadEndedEvent.Wait(threadStuck ? 0 : timeoutMs)) {
    threadStuck = true;
    return false;
  }
  thread.join();  // it has made its last step already
  threadStuck = false;
  return true;
}

int DEv3u::StartPlayback() {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (paused.load()) return ResumePlayback();
  if (playing.load()) return 1;
  if (!JoinPlaybackThread(kThreadEndBoundMs)) {  // one that ended by itself, or is stuck
    SetErrorCode(kErrWaveOutput);
    return 0;
  }

  if (!BeginOutputFile()) return 0;  // an output file set since the last start, and the device choice
  if (reverse.load() && position.load() == 0) {
    // Backward from the start would end at once: it begins at the very end instead.
    std::lock_guard<CriticalSection> decode(decodeLock);
    if (SeekToEndForBackward()) position.store(streamInfo->length);
  }
  decodeRunning.store(1);
  outputRunning.store(1);
  clearRequest.store(0);
  startSucceeded.store(1);
  ForgetDecodeFailure();
  // Set before the thread exists, so that a thread which reaches the end of a very
  // short stream clears it after us, never before.
  playingBuffer.store(0);
  paused.store(0);
  playing.store(1);
  threadStartedEvent.Reset();
  threadEndedEvent.Reset();
  try {
    thread = std::thread(&DEv3u::PlaybackThread, this);
  } catch (const std::system_error&) {
    threadEndedEvent.Set();
    playing.store(0);
    decodeRunning.store(0);
    outputRunning.store(0);
    SetErrorCode(kErrThreadCreation);
    return 0;
  }
  if (!threadStartedEvent.Wait(kDeviceOpenBoundMs)) {
    // The sound system has not opened the device in time (it may never): the start
    // fails, and the thread ends by itself whenever the open returns.
    threadStuck = true;
    decodeRunning.store(0);
    outputRunning.store(0);
    playing.store(0);
    paused.store(0);
    SetErrorCode(kErrWaveOutput);
    return 0;
  }
  if (!startSucceeded.load()) {
    JoinPlaybackThread(kThreadEndBoundMs);  // it is ending already
    SetErrorCode(kErrWaveOutput);
    return 0;
  }
  return 1;
}

int DEv3u::StopPlayback() {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) return 1;
  // A decode that waits for its frames (the sound-card input) holds decodeLock nearly all
  // the time, and the lock is not fair: the thread sees this at its next turn and lets go.
  decodeRunning.store(0);
  {
    // Breaks the thread out of every wait: a decode in flight finishes before the
    // flags change; a wait for a free buffer ends with the reset.
    std::lock_guard<CriticalSection> decode(decodeLock);
    wakeEvent.Set();
    decodeRunning.store(0);
    outputRunning.store(0);
    // While the thread opens or closes the device it holds outputLock, and there is no
    // device to reset: the thread sees the flags as soon as the sound system returns.
    if (!deviceBusy.load()) {
      std::lock_guard<CriticalSection> out(outputLock);
      if (device) device->Reset();
    }
    bufferDoneEvent.Set();
  }
  if (!JoinPlaybackThread(kThreadEndBoundMs)) {
    SetErrorCode(kErrWaveOutput);  // it stops by itself once the sound system returns
    return 0;
  }
  playing.store(0);
  paused.store(0);
  playingBuffer.store(0);
  {
    std::lock_guard<CriticalSection> decode(decodeLock);
    if (decoder) decoder->SeekSample(0);
    rangeOn.store(0);
    loopsRemaining.store(0);
  }
  fading.store(0);
  position.store(0);
  CompleteOutputFile();  // complete when the stop returns; a failure is left as the last error
  if (runActive.exchange(0)) PostEvent(kEventStopped, 0, 0);
  return 1;
}

int DEv3u::PausePlayback() {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (deviceBusy.load()) {  // being opened or closed: nothing to pause yet
    SetErrorCode(kErrWaveOutput);
    return 0;
  }
  std::lock_guard<CriticalSection> out(outputLock);
  if (device && device->Pause()) {
    paused.store(1);
    return 1;
  }
  SetErrorCode(kErrWaveOutput);
  return 0;
}

int DEv3u::ResumePlayback() {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (deviceBusy.load()) {
    SetErrorCode(kErrWaveOutput);
    return 0;
  }
  std::lock_guard<CriticalSection> out(outputLock);
  if (device && device->Restart()) {
    paused.store(0);
    return 1;
  }
  SetErrorCode(kErrWaveOutput);
  return 0;
}

void DEv3u::QueryStatus(PlaybackStatus* record) {
  SetErrorCode(kErrNone);
  if (!record) return;
  std::memset(record, 0, sizeof(*record));
  if (!streamOpen.load()) return;
  record->streamIndex = heardStreamIndex.load();
  record->queuedStreams = queuedCount.load();
  record->fading = fading.load();
  record->loopsRemaining = rangeOn.load() ? loopsRemaining.load() : 0;
  record->reverse = reverse.load();
  record->playing = playing.load() ? 1 : 0;
  if (paused.load()) {
    record->paused = 1;
    record->playing = 0;
  }
  record->echoEnabled = echo.IsEnabled() ? 1 : 0;
  record->equalizerEnabled = equalizer.IsEnabled() ? 1 : 0;
  // The stages' flags are atomics: this never waits on a stage lock.
  if (centerCut.IsEnabled()) {
    record->centerCutModeZero = centerCut.Mode() == 0 ? 1 : 0;
    record->centerCutModeOther = centerCut.Mode() != 0 ? 1 : 0;
  }
  record->channelMixEnabled = channelMixOn.load() ? 1 : 0;
  record->replayGainHundredthsDb = replayGain.AppliedHundredthsDb(record->streamIndex);
  record->replayGainBasis = replayGain.AppliedBasis(record->streamIndex);
  // The sound device went away under the last playback: a failure, not an end. So is a
  // playback that the decoder's failure ended, with the decoder's text.
  if (!record->playing && !record->paused && outputFailed.load()) {
    SetErrorCode(kErrWaveOutput);
  } else if (!record->playing && !record->paused) {
    std::lock_guard<std::mutex> failure(decodeFailureLock);
    if (decodeFailureText[0]) SetErrorText(decodeFailureText.data());
  }
}

void DEv3u::ForgetDecodeFailure() {
  std::lock_guard<std::mutex> failure(decodeFailureLock);
  decodeFailureText[0] = 0;
}

void DEv3u::StoreDecodeFailure(const char16_t* text) {
  size_t n = 0;
  for (; n + 1 < decodeFailureText.size() && text[n]; ++n) decodeFailureText[n] = text[n];
  decodeFailureText[n] = 0;
}

void DEv3u::KeepDecodeFailure() {
  const char16_t** text = decoder->ErrorText();
  const char16_t* from = text && *text ? *text : u"";
  if (std::u16string_view(from) == u"No error.") return;  // nothing to tell
  std::lock_guard<std::mutex> failure(decodeFailureLock);
  StoreDecodeFailure(from);
}

void DEv3u::QueryPosition(PlayPosition* record) {
  SetErrorCode(kErrNone);
  if (!record) return;
  std::memset(record, 0, sizeof(*record));
  if (!streamOpen.load()) return;
  const uint32_t p = position.load();
  const uint32_t r = streamRate.load();
  const uint32_t ms = static_cast<uint32_t>(MulDivU(p, 1000, r));
  record->samples = p;
  record->milliseconds = ms;
  record->seconds = ms / 1000u;
  record->hours = ms / 3600000u;
  const uint32_t rest = ms - record->hours * 3600000u;
  record->minutes = rest / 60000u;
  record->hmsSeconds = (rest % 60000u) / 1000u;
  record->hmsMilliseconds = rest % 1000u;
}

uint32_t DEv3u::PositionToSamples(int positionFormat, const PlayPosition* p, bool* ok) const {
  const uint64_t rate = streamRate.load();
  uint64_t samples = 0;
  *ok = true;
  switch (positionFormat) {
    case kPosMilliseconds: samples = MulDivU(p->milliseconds, rate, 1000); break;
    case kPosSeconds: samples = static_cast<uint64_t>(p->seconds) * rate; break;
    case kPosHms: {
      const uint64_t ms = static_cast<uint64_t>(p->hours) * 3600000u +
                          static_cast<uint64_t>(p->minutes) * 60000u +
                          static_cast<uint64_t>(p->hmsSeconds) * 1000u + p->hmsMilliseconds;
      samples = MulDivU(ms, rate, 1000);
      break;
    }
    case kPosSamples: samples = p->samples; break;
    default: *ok = false; return 0;
  }
  if (samples > 0xFFFFFFFFu) *ok = false;
  return static_cast<uint32_t>(samples);
}

int DEv3u::MovePosition(int positionFormat, const PlayPosition* where, int mode) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (deviceBusy.load()) {  // the device is being opened or closed
    SetErrorCode(kErrWaveOutput);
    return 0;
  }
  bool ok = where != nullptr;
  const uint32_t offset = ok ? PositionToSamples(positionFormat, where, &ok) : 0;
  if (!ok) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  uint64_t length = 0;
  {
    // The decoder may update its record (FLAC: the length from late metadata) while
    // it decodes, so the record is read under decodeLock.
    std::lock_guard<CriticalSection> decode(decodeLock);
    length = streamInfo ? streamInfo->length : 0;
  }
  const uint64_t now = position.load();
  uint64_t target;
  switch (mode) {
    case kMoveFromStart: target = offset; break;
    case kMoveFromEnd:
      if (offset > length) {
        SetErrorCode(kErrInvalidParameters);
        return 0;
      }
      target = length - offset;
      break;
    case kMoveForward: target = now + offset; break;
    case kMoveBackward: target = offset < now ? now - offset : 0; break;
    default: SetErrorCode(kErrInvalidParameters); return 0;
  }
  if (target > 0xFFFFFFFFu) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  std::lock_guard<CriticalSection> decode(decodeLock);
  if (!decoder->SeekSample(static_cast<uint32_t>(target))) {
    SetDecoderError(decoder.get());
    return 0;
  }
  // Blocks decoded before the seek are dropped by PumpOutput, and the thread clears
  // the chain before its next decode.
  seekGeneration.fetch_add(1);
  clearRequest.store(1);
  std::lock_guard<CriticalSection> out(outputLock);
  if (device) device->Reset();  // its done notices arrive before it returns
  input.Clear(1);
  fill = 0;
  position.store(static_cast<uint32_t>(target));
  bufferDoneEvent.Set();
  return 1;
}

// --- the playback thread ------------------------------------------------------------

// The thread in four steps: begin (the device and the ring), fill and pump (decode into
// the chain and the ring until the stream's end, a stop or a failure), drain (let the
// device play out; a seek made meanwhile sends it back to filling), finish (close the
// device, rewind, report).
void DEv3u::PlaybackThread() {
  if (!BeginRun()) return;
  RunResult run;
  for (;;) {
    run = FillAndPump();
    if (!run.ended) break;
    DrainDevice();
    ReportHeardStreams();
    // A seek made after the end was decoded starts decoding again from there.
    std::lock_guard<CriticalSection> decode(decodeLock);
    if (!decodeRunning.load() || seekGeneration.load() == run.endGeneration) break;
  }
  FinishRun(run.failure);
}

bool DEv3u::BeginRun() {
  deviceBusy.store(1);
  const bool opened = !soundDevice || OpenDevice();
  deviceBusy.store(0);
  if (!opened) {
    startSucceeded.store(0);
    playing.store(0);
    paused.store(0);
    ReleaseWaveOutThreadState();
    threadStartedEvent.Set();
    threadEndedEvent.Set();
    return false;
  }
  {
    std::lock_guard<CriticalSection> out(outputLock);
    currentBuffer = 0;
    fill = 0;
    lastEndPosition = position.load();
    bufferDoneEvent.Reset();
  }
  {
    std::lock_guard<CriticalSection> decode(decodeLock);
    decodeStreamIndex = 0;
    heardStreamIndex.store(0);
    reportedStreamIndex = 0;
  }
  startSucceeded.store(1);
  runActive.store(1);
  PostEvent(kEventStarted, position.load(), 0);
  threadStartedEvent.Set();
  return true;
}

int DEv3u::DecodeNext(uint32_t* generation, bool* lastBlock) {
  std::lock_guard<CriticalSection> decode(decodeLock);
  if (!decodeRunning.load()) return kDecodeStopped;
  if (clearRequest.load()) {
    std::lock_guard<CriticalSection> out(outputLock);
    input.Clear(1);
    clearRequest.store(0);
    outputRunning.store(1);
  }
  int result;
  for (;;) {
    decodeRequest.buffer = decodeBuffer.get();
    decodeRequest.frameCount = framesPerBlock;
    decodeRequest.noMoreData = inputEnd.load() ? 1 : 0;
    result = decoder->DecodeSamples(&decodeRequest);
    if (result == kDecodeFailed) KeepDecodeFailure();
    (currentQueued ? currentQueued->file : inputFile).AfterRead();  // keeps the mapping's resident pages few
    // The file was cut short while mapped (see MappedFile): this block and what
    // follows read zeros, so the stream ends here as a decoder failure.
    if (CurrentFileDamaged()) result = kDecodeFailed;
    if (result == kDecodeNeedInput && decodeRequest.noMoreData) result = kDecodeEnd;
    // Gapless: the next decode reads the queued stream; the chain is not flushed.
    if (result == kDecodeEnd && !rangeOn.load() && SwitchToQueuedStream()) {
      if (!decodeRunning.load()) return kDecodeStopped;
      continue;
    }
    break;
  }
  *lastBlock = ApplyRange(&result);
  if (result == kDecodeNeedInput) wakeEvent.Reset();  // a feed sets it under this lock
  decodeRequest.streamIndex = static_cast<uint32_t>(decodeStreamIndex);
  *generation = seekGeneration.load();
  return result;
}

DEv3u::RunResult DEv3u::FillAndPump() {
  RunResult run;
  int empty = 0;
  for (;;) {
    uint32_t generation = 0;
    bool lastBlock = false;  // a range's last repetition ends with this block
    const int result = DecodeNext(&generation, &lastBlock);
    if (result == kDecodeStopped) return run;
    if (result == kDecodeData) {
      if (decodeRequest.frameCount == 0 && !lastBlock) {
        // A repetition that ended exactly at a block's end gives one empty decode; the
        // next repetition's data resets the count, so only a stuck decoder reaches it.
        if (++empty >= kMaxEmptyDecodes) {
          run.failure = 1;
          return run;
        }
        continue;
      }
      empty = 0;
      const int pumped = decodeRequest.frameCount ? PumpOutput(false, generation) : 0;
      if (pumped == 2 && RecoverLostDevice()) continue;
      if (pumped != 0) {
        run.failure = 2;
        return run;
      }
      ReportHeardStreams();
      if (!lastBlock) continue;
    } else if (result == kDecodeNeedInput) {
      PostEvent(kEventNeedData, decodeRequest.queueBlockCount, decodeRequest.queueByteCount);
      wakeEvent.Wait();  // a feed, the end mark or a stop
      continue;
    } else if (result != kDecodeEnd) {
      run.failure = 1;
      return run;
    }
    // The end of the stream (or of a range's last repetition): what the chain holds goes
    // out as the last, partial buffer.
    decodeRequest.frameCount = 0;
    const int pumped = PumpOutput(true, generation);
    if (pumped == 2 && RecoverLostDevice()) continue;
    run.ended = pumped == 1;
    run.endGeneration = generation;
    return run;
  }
}

void DEv3u::FinishRun(uint32_t failure) {
  const bool stoppedByCaller = !decodeRunning.load();
  DrainDevice();
  deviceBusy.store(1);
  CloseDevice();
  deviceBusy.store(0);
  EndOutputFile();  // the file is complete before playing turns 0
  {
    std::lock_guard<CriticalSection> decode(decodeLock);
    if (failure == 1 && !stoppedByCaller) {
      // A run the decoder's side ended (a damaged file, a decoder stuck on empty blocks)
      // is reported as a failure even when the decoder kept no text of its own.
      std::lock_guard<std::mutex> g(decodeFailureLock);
      if (!decodeFailureText[0]) StoreDecodeFailure(EngineErrorText(kErrUnknown));
    }
    decoder->SeekSample(0);
    rangeOn.store(0);
    loopsRemaining.store(0);
    std::lock_guard<CriticalSection> out(outputLock);
    input.Clear(1);
    position.store(0);
    fading.store(0);
  }
  ReleaseWaveOutThreadState();
  if (!stoppedByCaller && runActive.exchange(0)) {
    if (failure) PostEvent(kEventError, failure, 0);
    else PostEvent(kEventEnded, 0, 0);
  }
  // Last: a caller that sees playing 0 also sees the rewound position.
  paused.store(0);
  playing.store(0);
  threadEndedEvent.Set();
}

}  // namespace lyra
