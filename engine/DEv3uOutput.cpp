// Sound output: the ring of 50 ms device buffers, PumpOutput, the device's done
// notices, software and device volume, the device list and the spectrum's sample tap.
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/MulDiv.h"
#include "platform/Text.h"

namespace lyra {

namespace {

int ClampPercent(int p) { return p < 0 ? 0 : (p > 100 ? 100 : p); }

// How long a playback whose sound device went away waits for one to come back (a
// sound server being restarted) before it ends as a device failure.
constexpr uint32_t kDeviceRecoverMs = 5000;

int16_t Saturate(int32_t v) {
  // Limits before the narrowing cast, which would otherwise wrap: 40000 becomes 32767, not -25536.
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace

// --- device open and wind-down (playback thread) ---------------------------------------

bool DEv3u::OpenDevice() {
  // Held for the whole open, however long the sound system takes. PlaybackThread sets deviceBusy
  // around the call, so control calls can test that flag instead of blocking here.
  std::lock_guard<CriticalSection> out(outputLock);
  outputFailed.store(0);
  if (!waveOut) return false;
  device = waveOut->Open(outputDeviceIndex, waveFormat, &DEv3u::WaveOutCallback, this);
  return device != nullptr;
}

// Waits until the device has given back each buffer, then unprepares it. A header that was never
// queued lacks the in-queue flag and passes at once. The wait runs without outputLock, so a stop
// or seek can take the lock and reset the device meanwhile.
void DEv3u::DrainDevice() {
  if (!device) return;  // only the playback thread opens and closes it
  const uint32_t n = bufferCount.load();
  for (uint32_t i = 0; i < n; ++i) {
    WaveHeader& h = buffers[i].header;
    while (h.flags.load() & kWaveOutHeaderInQueue) bufferDoneEvent.Wait();
    std::lock_guard<CriticalSection> out(outputLock);
    device->Unprepare(&h);
    h.flags.store(0);
  }
}

bool DEv3u::RecoverLostDevice() {
  {
    std::lock_guard<CriticalSection> out(outputLock);
    if (!device || !device->Failed() || !soundDevice) return false;
  }
  DrainDevice();  // the loss returned every buffer; they are unprepared here
  deviceBusy.store(1);
  CloseDevice();
  deviceBusy.store(0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeviceRecoverMs);
  bool opened = false;
  while (decodeRunning.load()) {
    deviceBusy.store(1);
    opened = OpenDevice();
    if (opened && device->Failed()) {  // opened into a server that is going away
      CloseDevice();
      opened = false;
    }
    deviceBusy.store(0);
    if (opened || std::chrono::steady_clock::now() >= until) break;
    // A stop is seen within one slice.
    for (int i = 0; i < 5 && decodeRunning.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!opened) {
    if (device) {  // opened just as a stop came
      deviceBusy.store(1);
      CloseDevice();
      deviceBusy.store(0);
    }
    outputFailed.store(1);
    return false;
  }
  std::lock_guard<CriticalSection> decode(decodeLock);
  // The decode goes back to the first frame not heard, as a seek does (a loss just
  // across a gapless seam goes on where the new stream's decode is).
  const uint32_t heard = position.load();
  if (heardStreamIndex.load() == decodeStreamIndex && !decoder->SeekSample(heard)) {
    deviceBusy.store(1);
    CloseDevice();
    deviceBusy.store(0);
    outputFailed.store(1);
    return false;
  }
  seekGeneration.fetch_add(1);
  clearRequest.store(1);
  std::lock_guard<CriticalSection> out(outputLock);
  if (paused.load()) device->Pause();  // lost while paused: it stays paused
  input.Clear(1);
  fill = 0;
  currentBuffer = 0;
  lastEndPosition = heard;
  bufferDoneEvent.Reset();
  return true;
}

void DEv3u::CloseDevice() {
  std::lock_guard<CriticalSection> out(outputLock);
  // Moving the device out makes the member null while the lock is held, so later callers see no
  // device. The close notice arrives through WaveOutCallback, which takes no lock and so cannot
  // block on this one.
  std::unique_ptr<WaveOutDevice> closing = std::move(device);
  if (!closing) return;
  // A lost device ended the stream: the caller learns it (QueryStatus) before it
  // sees playing 0.
  if (closing->Failed()) outputFailed.store(1);
  closing->Close();
}

// --- the device's notices (sound system's thread; no lock) ------------------------------

void DEv3u::WaveOutCallback(WaveOutDevice* device, WaveOutMessage message, void* instance,
                            WaveHeader* header) {
  DEv3u* self = static_cast<DEv3u*>(instance);
  switch (message) {
    case kWaveOutOpen:
      self->playingBuffer.store(0);
      break;
    case kWaveOutClose:
      self->playingBuffer.store(0);
      self->bufferDoneEvent.Set();
      break;
    case kWaveOutDone: {
      if (!header) break;
      // Returned by a lost device, not played: the position stays at what was heard,
      // where a reopened device goes on.
      if (device && device->Failed()) {
        self->bufferDoneEvent.Set();
        break;
      }
      const BufferTrailer* t = reinterpret_cast<const BufferTrailer*>(header->user);
      uint32_t next = t->index + 1;
      if (next >= self->bufferCount.load(std::memory_order_relaxed)) next = 0;
      self->playingBuffer.store(next);
      self->heardStreamIndex.store(static_cast<int32_t>(t->streamIndex));
      self->position.store(t->endPosition);
      self->bufferDoneEvent.Set();
      break;
    }
  }
}

// --- PumpOutput (playback thread) -------------------------------------------------------

int DEv3u::PumpOutput(bool final, uint32_t generation) {
  if (!outputRunning.load()) return 0;
  {
    std::lock_guard<CriticalSection> out(outputLock);
    if (!outputRunning.load()) return 0;
    if (final) {
      input.Flush(1);
    } else if (generation == seekGeneration.load()) {  // else decoded before a seek: dropped
      SampleBlock block{decodeRequest.buffer,
                        decodeRequest.frameCount,
                        decodeRequest.startPosition,
                        decodeRequest.endPosition,
                        4,
                        static_cast<int32_t>(decodeRequest.backward),
                        static_cast<int32_t>(decodeRequest.streamIndex)};
      if (!input.PushData(&block)) return 2;
    }
  }
  if (!outputRunning.load()) return 0;

  const uint32_t n = bufferCount.load();
  for (;;) {
    // currentBuffer changes only on this thread, so it may be read here unlocked.
    OutputBuffer& b = buffers[currentBuffer];
    while (b.header.flags.load() & kWaveOutHeaderInQueue) bufferDoneEvent.Wait();

    std::lock_guard<CriticalSection> out(outputLock);
    if (!outputRunning.load()) return 0;
    if (soundDevice) device->Unprepare(&b.header);
    uint8_t* samples = b.header.data;
    SampleBlock request{samples + fill, (bufferBytes - fill) / 4, 0, 0, 4, 0, 0};
    const uint32_t taken = output.PullData(&request);
    if (taken) {
      lastEndPosition = request.endPosition;
      ApplyVolumeChunk(samples + fill, taken, request.startPosition,
                       request.endPosition < request.startPosition);
    }
    fill += 4 * taken;
    if (fill < bufferBytes) {
      if (!final) return 0;  // the partial fill waits for the next block
      if (fill == 0) return 1;
    }
    ApplyChannelMix(samples, fill);
    if (!FeedOutputFile(samples, fill)) return 2;  // what is heard goes to the output file too
    b.trailer.endPosition = lastEndPosition;
    b.trailer.streamIndex = decodeRequest.streamIndex;
    b.header.flags.store(0);
    b.header.bufferLength = fill;
    if (soundDevice) {
      if (!device->Prepare(&b.header)) return 2;
      if (!device->Write(&b.header)) {
        device->Unprepare(&b.header);
        return 2;
      }
    } else {
      // No device: the buffer counts as heard at once.
      heardStreamIndex.store(static_cast<int32_t>(b.trailer.streamIndex));
      position.store(b.trailer.endPosition);
    }
    currentBuffer = currentBuffer + 1 < n ? currentBuffer + 1 : 0;
    fill = 0;
    if (!outputRunning.load()) return 0;
  }
}

// --- software volume and channel mix ---------------------------------------------------

void DEv3u::ApplyChannelMix(uint8_t* samples, uint32_t bytes) const {
  // The volume (and a fade) went on per pulled chunk, by position (ApplyVolumeChunk).
  const uint32_t frames = bytes / 4;
  if (channelMixOn.load(std::memory_order_relaxed)) {
    for (uint32_t i = 0; i < frames; ++i) {
      int16_t lr[2];
      std::memcpy(lr, samples + 4 * i, 4);
      const int16_t mixed = Saturate((lr[0] * mixWeight[0] + lr[1] * mixWeight[1]) / 100);
      lr[0] = lr[1] = mixed;
      std::memcpy(samples + 4 * i, lr, 4);
    }
  }
}

int DEv3u::SetSoftwareVolume(int leftPercent, int rightPercent) {
  SetErrorCode(kErrNone);
  const int p[2] = {ClampPercent(leftPercent), ClampPercent(rightPercent)};
  std::lock_guard<CriticalSection> out(outputLock);
  fading.store(0);  // a new volume ends a fade
  for (int ch = 0; ch < 2; ++ch) {
    softwareVolume[ch] = p[ch];
    // A logarithmic-style curve through 0 and 1: 0 percent gives 0, 50 gives about 0.24, and 100
    // is set to exactly 1.0.
    softwareGain[ch] = p[ch] >= 100 ? 1.0 : (std::pow(10.0, p[ch] / 100.0) - 1.0) / 9.0;
  }
  return 1;
}

void DEv3u::QuerySoftwareVolume(int* leftPercent, int* rightPercent) {
  SetErrorCode(kErrNone);
  std::lock_guard<CriticalSection> out(outputLock);
  if (leftPercent) *leftPercent = softwareVolume[0];
  if (rightPercent) *rightPercent = softwareVolume[1];
}

int DEv3u::SetChannelMix(int on, int leftWeightPercent, int rightWeightPercent) {
  SetErrorCode(kErrNone);
  // PumpOutput mixes under this lock, so a buffer never sees one new weight beside an old one.
  std::lock_guard<CriticalSection> out(outputLock);
  mixWeight[0] = ClampPercent(leftWeightPercent);
  mixWeight[1] = ClampPercent(rightWeightPercent);
  channelMixOn.store(on ? 1 : 0);
  return 1;
}

// --- device volume ----------------------------------------------------------------------

int DEv3u::SetDeviceVolume(int leftPercent, int rightPercent) {
  SetErrorCode(kErrNone);
  const uint32_t left = static_cast<uint32_t>(ClampPercent(leftPercent)) * 65535u / 100u;
  const uint32_t right = static_cast<uint32_t>(ClampPercent(rightPercent)) * 65535u / 100u;
  // The right channel goes in the high 16 bits, the left in the low. 50 percent becomes 32767 in
  // each.
  if (!waveOut || !waveOut->SetVolume(outputDeviceIndex, right * 65536u + left)) {
    SetErrorCode(kErrWaveOutput);
    return 0;
  }
  return 1;
}

int DEv3u::QueryDeviceVolume(int* leftPercent, int* rightPercent) {
  SetErrorCode(kErrNone);
  uint32_t word = 0;
  int left = 0, right = 0;
  if (waveOut && waveOut->GetVolume(outputDeviceIndex, &word)) {
    left = MulDiv(static_cast<int32_t>(word & 0xFFFFu), 100, 65535);
    right = MulDiv(static_cast<int32_t>(word >> 16), 100, 65535);
  }
  // The result is the last value written: right if asked for, otherwise left, and 0 if both
  // pointers are null.
  int last = 0;
  if (leftPercent) last = *leftPercent = left;
  if (rightPercent) last = *rightPercent = right;
  return last;
}

// --- device list ------------------------------------------------------------------------

bool DEv3u::EnumerateOutputDevices() {
  outputDevices.clear();
  if (!waveOut) return false;
  const int count = waveOut->DeviceCount();
  for (int i = 0; i < count; ++i) {
    WaveOutCaps caps;
    if (waveOut->DescribeDevice(i, &caps)) {
      try {
        outputDevices.push_back(std::move(caps));
      } catch (...) {
        return false;
      }
    }
  }
  return !outputDevices.empty();
}

int DEv3u::CountOutputDevices() {
  SetErrorCode(kErrNone);
  if (!EnumerateOutputDevices()) {
    SetErrorCode(kErrNoWaveOutDevice);
    return 0;
  }
  return static_cast<int>(outputDevices.size());
}

int DEv3u::DescribeOutputDevice(int index, DeviceDescription* record) {
  SetErrorCode(kErrNone);
  // An existing list is kept, so indexes still match the one the caller counted.
  if (outputDevices.empty()) EnumerateOutputDevices();
  if (!record || index < 0 || index >= static_cast<int>(outputDevices.size())) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  const WaveOutCaps& caps = outputDevices[static_cast<size_t>(index)];
  std::memset(record, 0, sizeof(*record));
  record->channels = caps.channels;
  record->support = caps.support;
  // Borrowed from outputDevices: the pointer ends when the list is next rebuilt, as by a count or
  // a selection.
  record->name = caps.name.c_str();
  return 1;
}

int DEv3u::DescribeOutputDeviceWide(int index, DeviceDescription* record) {
  if (!DescribeOutputDevice(index, record)) return 0;
  try {
    // One shared member holds the wide name, so the next successful call replaces the text behind
    // an earlier record's nameWide.
    deviceNameWide = Utf8ToUtf16(outputDevices[static_cast<size_t>(index)].name);
  } catch (...) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  record->nameWide = deviceNameWide.c_str();
  return 1;
}

int DEv3u::SelectOutputDevice(int index) {
  SetErrorCode(kErrNone);
  // -1 is accepted without consulting the list; other values are checked against a freshly built
  // one.
  if (index != -1) {
    EnumerateOutputDevices();
    if (index < 0 || index >= static_cast<int>(outputDevices.size())) {
      SetErrorCode(kErrInvalidParameters);
      return 0;
    }
  }
  std::lock_guard<CriticalSection> out(outputLock);
  outputDeviceIndex = index;  // takes effect at the next start
  return 1;
}

int DEv3u::QueryCurrentBitrate(int average) {
  if (!streamOpen.load() || !playing.load()) return 0;
  // The decoder is tested again under its lock, since the flags above were read without it. The
  // division turns 128000 into 128.
  std::lock_guard<CriticalSection> decode(decodeLock);
  return decoder ? static_cast<int>(decoder->QueryBitrate(average) / 1000u) : 0;
}

// --- the spectrum's sample tap -----------------------------------------------------------

void DEv3u::CopyPlayingSamples(uint32_t* destination, uint32_t count) {
  if (!destination) return;
  uint32_t j = 0;
  {
    std::lock_guard<CriticalSection> out(outputLock);
    const uint32_t n = bufferCount.load();
    if (n && buffers) {
      // The done notice changes this index without the lock, so it is read once and brought into
      // range.
      uint32_t i = playingBuffer.load();
      if (i >= n) i = 0;
      uint32_t length = buffers[i].header.bufferLength / 4;
      // Notices tell which buffer plays, not where in it, so copying starts at the middle: 2205
      // frames give a start at 1102 and 1103 remaining.
      uint32_t at = length / 2;
      uint32_t remaining = length - at;
      // At most one pass over the ring, so no buffer is copied twice, however large count is.
      for (uint32_t round = 0; round < n && j < count; ++round) {
        if (round > 0) {
          i = i + 1 < n ? i + 1 : 0;
          at = 0;
          remaining = buffers[i].header.bufferLength / 4;
        }
        const uint32_t k = remaining < count - j ? remaining : count - j;
        std::memcpy(destination + j, buffers[i].header.data + 4 * at, 4 * size_t{k});
        j += k;
      }
    }
  }
  // Whatever the ring could not supply becomes silence, including the whole request when there are
  // no buffers.
  if (j < count) std::memset(destination + j, 0, 4 * size_t{count - j});
}

}  // namespace lyra
