// Construction, release, engine settings and the last-error texts.
#include <cstring>
#include <new>

#include "decoders/DecoderFactory.h"
#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "engine/StreamOpen.h"
#include "engine/VOdorCapture.h"
#include "platform/Text.h"

namespace lyra {

namespace {
constexpr int kEngineVersion = 202;
constexpr size_t kErrorUnits = 128;
}  // namespace

VOdor* CreateEngine() { return DEv3u::Create(); }

VOdor* CreateCaptureEngine(CaptureSink sink) {
  DEv3u* engine = DEv3u::Create();
  if (engine) engine->SetWaveOutBackend(CreateCaptureWaveOutBackend(std::move(sink)));
  return engine;
}

std::string LastPlaybackFailure(VOdor* engine) {
  DEv3u* ours = dynamic_cast<DEv3u*>(engine);
  return ours ? ours->LastPlaybackFailure() : std::string();
}

DEv3u* DEv3u::Create() {
  DEv3u* engine = new (std::nothrow) DEv3u();
  if (!engine) return nullptr;
  // The decoder most files need is made up front, so the first MPEG file reuses it.
  engine->decoder = CreateDecoder(kFormatMpeg);
  if (engine->decoder && engine->decoder->Setup(0, 0, 0, 0)) {
    engine->decoderFormat = kFormatMpeg;
  } else {
    engine->decoder.reset();
    engine->decoderFormat = 0;  // made again at the first open
  }
  try {
    engine->waveOut = CreateDefaultWaveOutBackend();
  } catch (...) {
    engine->waveOut.reset();
  }
  return engine;
}

DEv3u::DEv3u() {
  tempoPitch.SetNextStage(&equalizer);
  replayGain.SetNextStage(&tempoPitch);
  input.SetNextStage(&replayGain);
  equalizer.SetNextStage(&centerCut);
  centerCut.SetNextStage(&echo);
  echo.SetNextStage(&output);
}

// Out of line: the spectrum members' deleters live in DEv3uSpectrum.cpp.
DEv3u::~DEv3u() = default;

void DEv3u::ReleaseEngine() {
  // First, before any engine lock: a callback in flight may be waiting for one.
  StopEventThread();
  {
    std::lock_guard<CriticalSection> control(controlLock);
    StopPlayback();
    if (!CloseStream()) {
      // The playback thread is stuck in the sound system and still uses this object:
      // it is left to that thread, never freed, instead of waiting for ever here.
      thread.detach();
      return;
    }
    // The graph goes first, as a paint with no device context would free it.
    std::lock_guard<CriticalSection> stream(streamLock);
    spectrumGraph.reset();
    spectrumAnalyzer.reset();
    spectrumBuffer.reset();
    decoder.reset();
  }
  delete this;
}

void DEv3u::SetWaveOutBackend(std::unique_ptr<WaveOutBackend> backend) {
  if (!backend) return;
  std::lock_guard<CriticalSection> control(controlLock);
  if (!StopPlayback()) return;  // the old backend is still in use
  std::lock_guard<CriticalSection> out(outputLock);
  waveOut = std::move(backend);
  outputDevices.clear();
}

std::string DEv3u::LastPlaybackFailure() {
  if (outputFailed.load()) return Utf16ToUtf8(EngineErrorText(kErrWaveOutput));
  std::lock_guard<std::mutex> g(decodeFailureLock);
  return decodeFailureText[0] ? Utf16ToUtf8(decodeFailureText.data()) : std::string();
}

int DEv3u::ChangeEngineSetting(int type, int value) {
  if (type < kSettingBufferMilliseconds || type > kSettingWaveInMilliseconds) return 0;
  std::lock_guard<CriticalSection> control(controlLock);
  if (!CloseStream()) return 0;
  switch (type) {
    case kSettingBufferMilliseconds:
      bufferMilliseconds = (value >= 1 && value <= 99) ? 100 : value;
      break;
    case kSettingCountFrames:
      decoderOption1 = value;
      decoderFormat = 0;
      break;
    case kSettingFrameIndex:
      decoderOption2 = value;
      decoderFormat = 0;
      break;
    case kSettingPcmRate: pcmRate = value; break;
    case kSettingPcmChannels: pcmChannels = value; break;
    case kSettingPcmBits: pcmBits = value; break;
    case kSettingPcmBigEndian: pcmFlag = value; break;
    case kSettingWaveInMilliseconds: waveInMilliseconds = value; break;
  }
  return 1;
}

int DEv3u::QueryEngineSetting(int type) {
  switch (type) {
    case kSettingBufferMilliseconds: return bufferMilliseconds;
    case kSettingCountFrames: return decoderOption1;
    case kSettingFrameIndex: return decoderOption2;
    case kSettingPcmRate: return pcmRate;
    case kSettingPcmChannels: return pcmChannels;
    case kSettingPcmBits: return pcmBits;
    case kSettingPcmBigEndian: return pcmFlag;
    case kSettingWaveInMilliseconds: return waveInMilliseconds;
    default: return 0;
  }
}

int DEv3u::QueryEngineVersion() { return kEngineVersion; }

// --- last error -------------------------------------------------------------------

DEv3u::ErrorSlot* DEv3u::MyErrorSlot() {
  const std::thread::id me = std::this_thread::get_id();
  // A thread finds or claims its slot without a lock, so QueryStatus and QueryPosition
  // never wait here on the playback thread (or any other caller).
  for (ErrorSlot& s : errorSlots)
    if (s.owner.load(std::memory_order_acquire) == me) return &s;
  for (ErrorSlot& s : errorSlots) {
    std::thread::id none;
    if (s.owner.compare_exchange_strong(none, me, std::memory_order_acq_rel)) return &s;
  }
  // More caller threads than slots: hand out the oldest one again.
  std::lock_guard<std::mutex> g(errorSlotLock);
  ErrorSlot* s = &errorSlots[nextRecycledSlot];
  nextRecycledSlot = (nextRecycledSlot + 1) % kErrorSlots;
  s->owner.store(me, std::memory_order_release);
  return s;
}

void DEv3u::SetErrorText(const char16_t* text) {
  if (!text) text = EngineErrorText(kErrUnknown);
  ErrorSlot* slot = MyErrorSlot();
  size_t n = 0;
  while (n < kErrorUnits && text[n]) ++n;
  // Never cut a surrogate pair in two.
  if (n == kErrorUnits && text[n] && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(slot->wide, text, n * sizeof(char16_t));
  slot->wide[n] = 0;
  Utf16ToUtf8Bounded(slot->wide, slot->ansi, kErrorUnits + 1);
}

void DEv3u::SetErrorCode(uint32_t index) { SetErrorText(EngineErrorText(index)); }

bool DEv3u::WidenName(const char* name, std::u16string* wide) {
  SetErrorCode(kErrNone);
  if (!name) {
    SetErrorCode(kErrInvalidParameters);
    return false;
  }
  if (!ToWide(name, wide)) {
    SetErrorCode(kErrMemory);
    return false;
  }
  return true;
}

void DEv3u::SetDecoderError(WAudioDecoder* from) {
  const char16_t** text = from ? from->ErrorText() : nullptr;
  SetErrorText(text && *text ? *text : EngineErrorText(kErrUnknown));
}

const char* DEv3u::LastErrorText() {
  ErrorSlot* slot = MyErrorSlot();
  if (!slot->wide[0]) SetErrorCode(kErrNone);  // a thread that never failed
  return slot->ansi;
}

const char16_t* DEv3u::LastErrorTextWide() {
  ErrorSlot* slot = MyErrorSlot();
  if (!slot->wide[0]) SetErrorCode(kErrNone);
  return slot->wide;
}

}  // namespace lyra
