/*
 * Records 16-bit stereo from a capture device and serves it through the decoder interface. Setup
 * stores the parameters and must succeed before AttachSource, which sizes a byte ring and opens
 * the device; the first DecodeSamples starts it. From then on the backend's callback writes into
 * the ring while DecodeSamples waits for frames and copies them out. The ring, its read offset and
 * its fill count are shared between the two under one mutex, and a condition variable announces
 * new bytes.
 */
#include "decoders/WWaveIn.h"

#include <chrono>
#include <cstring>

#include "decoders/WaveInErrorTable.h"

namespace lyra {

namespace {

constexpr uint32_t kMinBufferMs = 50;
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
// At 192000 Hz a millisecond takes 768 bytes, so this bound is reached at a buffer of about 23
// minutes.
constexpr uint64_t kMaxRingBytes = 1ull << 30;
// A decode waits this long for its frames, then hands out what has come: the caller
// holds the engine's decode lock meanwhile, so a stop never waits longer than this.
constexpr auto kDecodeWait = std::chrono::milliseconds(250);
// A device that delivers nothing for this long has gone (unplugged, server gone).
constexpr auto kSilentLimit = std::chrono::seconds(5);

}  // namespace

WWaveIn::WWaveIn() : error_(kWaveInErrors.Text(wavein_err::kNone)) {}

WWaveIn::~WWaveIn() { DetachSource(); }

void WWaveIn::SetError(uint32_t code) { error_ = kWaveInErrors.Text(code); }

int WWaveIn::Setup(int p1, int p2, int p3, int p4) {
  SetError(wavein_err::kNone);
  DetachSource();
  setUp_ = false;
  // Compared as signed values, so a negative argument is refused here instead of becoming huge in
  // the casts below.
  if (p2 < static_cast<int>(kMinBufferMs)) {
    SetError(wavein_err::kBuffer);
    return 0;
  }
  if (p3 < static_cast<int>(kMinRate) || p3 > static_cast<int>(kMaxRate)) {
    SetError(wavein_err::kRate);
    return 0;
  }
  device_ = p1 < -1 ? -1 : p1;
  bufferMs_ = static_cast<uint32_t>(p2);
  rate_ = static_cast<uint32_t>(p3);
  // Zero means no limit; it is then also the length reported in the format.
  limit_ = p4 > 0 ? static_cast<uint32_t>(p4) : 0;
  setUp_ = true;
  return 1;
}

int WWaveIn::Cleanup() {
  DetachSource();
  setUp_ = false;
  return 1;
}

int WWaveIn::AttachSource(BlockQueue*, int, int, int) {
  SetError(wavein_err::kNone);
  DetachSource();
  if (!setUp_) {
    SetError(wavein_err::kUnknown);
    return 0;
  }
  // Multiplying by 4 last keeps the ring a whole number of frames: 44100 Hz and 50 ms give 2205
  // frames, 8820 bytes.
  const uint64_t ringBytes = uint64_t{rate_} * bufferMs_ / 1000 * 4;
  if (ringBytes < 4 || ringBytes > kMaxRingBytes) {
    SetError(wavein_err::kMemory);
    return 0;
  }
  try {
    {
      std::lock_guard<std::mutex> lock(ringLock_);
      ring_.assign(static_cast<size_t>(ringBytes), 0);
      head_ = used_ = 0;
    }
    if (!backend_) backend_ = CreateDefaultWaveInBackend();
    std::string name = "default input";
    WaveInCaps caps;
    if (device_ >= 0 && backend_->DescribeDevice(device_, &caps)) name = caps.name;
    description_ = "WaveIn: " + name + ", " + std::to_string(rate_) + " Hz, 16-bit stereo";
  } catch (...) {
    SetError(wavein_err::kMemory);
    return 0;
  }
  input_ = backend_->Open(device_, rate_, &WWaveIn::OnCapture, this);
  if (!input_) {
    SetError(wavein_err::kDevice);
    return 0;
  }
  // The device is open but not started, so nothing is captured between attaching and the first
  // decode.
  capturing_ = false;
  delivered_ = 0;
  format_ = StreamFormat{};
  format_.sampleRate = rate_;
  format_.channels = 2;
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.bitRate = rate_ * 32;
  format_.variableBitRate = 0;
  format_.length = limit_;
  format_.description = description_.c_str();
  return 1;
}

int WWaveIn::DetachSource() {
  // Closing joins the capture thread: no OnCapture runs after this.
  input_.reset();
  capturing_ = false;
  delivered_ = 0;
  std::lock_guard<std::mutex> lock(ringLock_);
  head_ = used_ = 0;
  return 1;
}

StreamFormat* WWaveIn::QueryFormat() { return input_ ? &format_ : nullptr; }

const char16_t** WWaveIn::ReadTags(int, int, int, int, int) {
  SetError(wavein_err::kUnsupported);
  return nullptr;
}

// Runs on the capture thread. When the reader falls behind, the oldest bytes are overwritten, so
// the callback never waits for room.
void WWaveIn::OnCapture(void* instance, const uint8_t* frames, uint32_t bytes) {
  auto* self = static_cast<WWaveIn*>(instance);
  std::lock_guard<std::mutex> lock(self->ringLock_);
  const size_t cap = self->ring_.size();
  if (cap == 0) return;
  if (bytes > cap) {  // more than the whole ring: only its newest part can be kept
    frames += bytes - cap;
    bytes = static_cast<uint32_t>(cap);
  }
  // With a ring of 8820 bytes, 8000 used and 1600 arriving, 780 are dropped: 7220 stay and the
  // ring ends up exactly full.
  if (self->used_ + bytes > cap) {  // the oldest frames make room
    const size_t drop = self->used_ + bytes - cap;
    self->head_ = (self->head_ + drop) % cap;
    self->used_ -= drop;
  }
  // The write offset follows the last used byte; what does not fit before the ring's end continues
  // at its start.
  const size_t at = (self->head_ + self->used_) % cap;
  const size_t first = bytes < cap - at ? bytes : cap - at;
  std::memcpy(self->ring_.data() + at, frames, first);
  if (bytes > first) std::memcpy(self->ring_.data(), frames + first, bytes - first);
  self->used_ += bytes;
  self->arrived_.notify_one();
}

int WWaveIn::DecodeSamples(DecodeRequest* request) {
  if (!request || !input_ || (request->frameCount && !request->buffer)) {
    SetError(wavein_err::kUnknown);
    return kDecodeFailed;
  }
  request->queueBlockCount = request->queueByteCount = request->blocksConsumed = 0;
  request->backward = 0;
  request->startPosition = request->endPosition = delivered_;
  uint32_t want = request->frameCount;
  // Cleared first, so every return before the copy reports no frames.
  request->frameCount = 0;
  if (limit_) {
    if (delivered_ >= limit_) return kDecodeEnd;
    // Cannot wrap, since the line above has already returned at the limit.
    if (want > limit_ - delivered_) want = limit_ - delivered_;
  }
  if (want == 0) return kDecodeData;
  // No more than the ring can hold, or the wait below could never be satisfied.
  if (want > ring_.size() / 4) want = static_cast<uint32_t>(ring_.size() / 4);
  if (!capturing_) {
    if (!input_->Start()) {
      SetError(wavein_err::kDevice);
      return kDecodeFailed;
    }
    capturing_ = true;
  }
  uint32_t got = 0;
  const auto since = std::chrono::steady_clock::now();
  {
    std::unique_lock<std::mutex> lock(ringLock_);
    // One bound for the whole request: every callback notifies, so a wait restarted per
    // notice would never time out while the device delivers.
    arrived_.wait_until(lock, since + kDecodeWait, [&] { return used_ >= size_t{want} * 4; });
    // Whole frames only; a trailing partial frame stays in the ring for the next call.
    got = static_cast<uint32_t>(used_ / 4 < want ? used_ / 4 : want);
    const size_t bytes = size_t{got} * 4, cap = ring_.size();
    uint8_t* out = static_cast<uint8_t*>(request->buffer);
    const size_t first = bytes < cap - head_ ? bytes : cap - head_;
    if (bytes) std::memcpy(out, ring_.data() + head_, first);
    if (bytes > first) std::memcpy(out + first, ring_.data(), bytes - first);
    if (cap) head_ = (head_ + bytes) % cap;
    used_ -= bytes;
  }
  if (got == 0) {
    // Only a wait that ran its full time counts: twenty empty ones in a row, 20 x 250 ms, reach
    // the limit. Until then an empty result is still data, not an end.
    if (std::chrono::steady_clock::now() - since >= kDecodeWait) silentFor_ += kDecodeWait;
    if (silentFor_ >= kSilentLimit) {
      SetError(wavein_err::kSilent);
      return kDecodeFailed;
    }
    return kDecodeData;
  }
  silentFor_ = std::chrono::milliseconds(0);
  request->frameCount = got;
  delivered_ += got;
  request->endPosition = delivered_;
  return kDecodeData;
}

// Stop must come before taking the lock: the callback it waits for needs the same mutex. With the
// flag cleared, the next decode starts the device again.
void WWaveIn::StopCapture() {
  if (input_ && capturing_) input_->Stop();  // waits for a running callback
  capturing_ = false;
  std::lock_guard<std::mutex> lock(ringLock_);
  head_ = used_ = 0;
}

// Live input can only restart: frame 0 discards what is buffered and counts the limit afresh.
int WWaveIn::SeekSample(uint32_t frame) {
  if (frame != 0) {
    SetError(wavein_err::kUnsupported);
    return 0;
  }
  StopCapture();
  delivered_ = 0;
  silentFor_ = std::chrono::milliseconds(0);
  return 1;
}

uint32_t WWaveIn::QueryBitrate(int) { return input_ ? rate_ * 32 : 0; }

int WWaveIn::SetBackward(int on) {
  if (!on) return 1;
  SetError(wavein_err::kUnsupported);
  return 0;
}

const char16_t** WWaveIn::ErrorText() { return &error_; }

}  // namespace lyra
