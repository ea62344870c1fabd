#include "decoders/WAC3Decoder.h"

#include <cinttypes>
#include <cstdint>
// liba52's header needs the fixed-width types first and declares C functions without
// saying so.
extern "C" {
#include <a52dec/a52.h>
}

#include <algorithm>
#include <cstring>
#include <new>

#include "decoders/BatchOutput.h"
#include "decoders/DecoderErrorTables.h"
#include "decoders/BlockQueue.h"
#include "decoders/PageTrail.h"
#include "platform/MulDiv.h"

namespace lyra {

namespace {

constexpr uint32_t kBatchFrames = 5;
// Five frames and room to spare: the batch buffer of the format's decoders.
constexpr uint32_t kOutFrames = 7936;
static_assert(kOutFrames >= kBatchFrames * kAc3FrameSamples);
// liba52 reads its bit stream a 32-bit word at a time from the word-aligned address at
// or before the frame, and a damaged frame can make it read well past its own length
// (at most six blocks of mantissas and skip fields, under 24 KiB). Frames near either
// end of the block are decoded from a copy with this much room behind it.
constexpr int kReadPad = 32768;
// A fed-later source is looked at through a window of two of the largest frames: the
// first frame at the open, then one frame after the other.
constexpr uint32_t kFedWindow = 2 * kAc3MaxFrameBytes;
// Without the keep-index switch every 64th frame start is kept: a seek walks at most
// 63 headers from one of them.
constexpr uint32_t kSparseShift = 6;
constexpr uint32_t kIndexStep = 1024;  // entries the index grows by
// Output configuration: stereo downmix with its level adjusted so that the mix of any
// channels cannot exceed full scale, every value biased to around 384.
constexpr float kBias = 384.0f;

constexpr const char* kDescriptions[16] = {
    "AC3 Dual mono",
    "AC3 Mono",
    "AC3 Stereo",
    "AC3 3 front channels",
    "AC3 2 front, 1 rear surround channel",
    "AC3 3 front, 1 rear surround channel",
    "AC3 2 front, 2 rear surround channels",
    "AC3 3 front, 2 rear surround channels",
    "AC3 Mono",
    "AC3 Mono",
    "AC3 Dolby surround compatible stereo",
    "", "", "", "", "",
};

a52_state_t* State(void* s) { return static_cast<a52_state_t*>(s); }

// With bias 384 and a level of at most 1 every output value lies around 384, where floats step by
// exactly 2^-15: (v - 384) * 32768 is the 16-bit sample.
inline int16_t ToSample(sample_t v) {
  if (v >= kBias + 1.0f) return 32767;
  if (v < kBias - 1.0f) return -32768;
  return static_cast<int16_t>((v - kBias) * 32768.0f);
}

// a * b / c rounded, for data sizes beyond 31 bits too.
uint32_t ScaleRounded(uint32_t a, uint32_t b, uint32_t c) {
  if (c == 0) return 0;
  if (a <= INT32_MAX && b <= INT32_MAX) {
    int32_t r = MulDiv(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c));
    if (r >= 0) return static_cast<uint32_t>(r);
  }
  uint64_t r = (static_cast<uint64_t>(a) * b + c / 2) / c;
  return static_cast<uint32_t>(std::min<uint64_t>(r, UINT32_MAX));
}

}  // namespace

void WAC3Decoder::StateFree::operator()(void* s) const {
  if (s) a52_free(State(s));
}

WAC3Decoder::WAC3Decoder()
    : BatchDecoder(kAc3Errors, ac3_err::kNotSupported, ac3_err::kInitFail, ac3_err::kNone) {}

WAC3Decoder::~WAC3Decoder() {
  DetachSource();
  Cleanup();
}

int WAC3Decoder::Setup(int p1, int p2, int, int) {
  SetError(ac3_err::kNone);
  countEveryFrame_ = p1 != 0;
  keepIndex_ = p2 != 0;
  if (!out_) out_.reset(new (std::nothrow) int16_t[static_cast<size_t>(kOutFrames) * 2]);
  if (!scratch_) scratch_.reset(new (std::nothrow) uint8_t[kAc3MaxFrameBytes + kReadPad]());
  if (!out_ || !scratch_) {
    Cleanup();
    SetError(ac3_err::kMemory);
    return 0;
  }
  return 1;
}

int WAC3Decoder::Cleanup() {
  out_.reset();
  scratch_.reset();
  return 1;
}

int WAC3Decoder::DetachSource() {
  state_.reset();
  index_.reset();
  indexShift_ = 0;
  indexComplete_ = countKnown_ = false;
  frameCount_ = nextFrame_ = 0;
  source_ = nullptr;
  blockStart_ = dataStart_ = dataLast_ = read_ = nullptr;
  dataSize_ = 0;
  rate_ = flags_ = bitRate_ = 0;
  outRead_ = buffered_ = skip_ = throwAway_ = 0;
  currentBitrate_ = 0;
  position_ = 0;
  backward_ = false;
  attached_ = false;
  ended_ = false;
  fed_ = fedEnd_ = false;
  format_ = StreamFormat{};
  return 1;
}

const uint8_t* WAC3Decoder::FindFrame(const uint8_t* p, Ac3Header* h) const {
  return FindAc3Frame(p, dataStart_, dataLast_, rate_, h);
}

uint8_t* WAC3Decoder::Readable(const uint8_t* frame, int length) {
  bool nearEnd = dataLast_ - frame + 1 < static_cast<ptrdiff_t>(length) + kReadPad;
  bool nearStart = frame - blockStart_ < 4 && (reinterpret_cast<uintptr_t>(frame) & 3) != 0;
  if (nearEnd || nearStart) {
    std::memcpy(scratch_.get(), frame, static_cast<size_t>(std::min(length, kAc3MaxFrameBytes)));
    return scratch_.get();
  }
  // liba52 does not write to its input; the mapping itself is read-only.
  return const_cast<uint8_t*>(frame);
}

uint32_t WAC3Decoder::DecodeFrame(const uint8_t* frame, int length, int16_t* out) {
  a52_state_t* st = State(state_.get());
  int flags = A52_STEREO | A52_ADJUST_LEVEL;
  sample_t level = 1.0f;
  if (a52_frame(st, Readable(frame, length), &flags, &level, kBias) != 0) return 0;
  const sample_t* s = a52_samples(st);
  int mode = flags & A52_CHANNEL_MASK;
  bool mono = mode == A52_MONO || mode == A52_CHANNEL1 || mode == A52_CHANNEL2;
  const sample_t* left = s + ((flags & A52_LFE) ? kAc3BlockSamples : 0);
  const sample_t* right = mono ? left : left + kAc3BlockSamples;
  uint32_t written = 0;
  for (int b = 0; b < 6; ++b) {
    if (a52_block(st) != 0) continue;  // a damaged block gives no output
    if (!out) continue;
    int16_t* dst = out + static_cast<size_t>(written) * 2;
    for (uint32_t i = 0; i < kAc3BlockSamples; ++i) {
      dst[2 * i] = ToSample(left[i]);
      dst[2 * i + 1] = ToSample(right[i]);
    }
    written += kAc3BlockSamples;
  }
  return written;
}

int WAC3Decoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(ac3_err::kNone);
  if (!out_ || !scratch_) {
    if (!Setup(countEveryFrame_, keepIndex_, 0, 0)) return Fail(ac3_err::kMemory);
  }
  state_.reset(a52_init(0));
  if (!state_) return Fail(ac3_err::kInitFail);
  if (fedLater) return AttachFed(source);
  const uint8_t* block = nullptr;
  uint32_t blockSize = 0;
  if (!source || !source->PeekFront(&block, &blockSize) || !block || blockSize <= 6)
    return Fail(ac3_err::kNotValid);
  source_ = source;
  blockStart_ = dataStart_ = block;
  dataLast_ = block + blockSize - 1;
  if (headerOnly) {
    attached_ = true;
    return 1;
  }

  Ac3Header h;
  const uint8_t* first = FindAc3Frame(block, block, dataLast_, 0, &h);
  if (!first || h.length <= 0 || static_cast<uint32_t>(h.length) >= blockSize || h.rate <= 0 || h.bitRate <= 0)
    return Fail(ac3_err::kNotValid);
  dataStart_ = first;
  dataSize_ = static_cast<uint32_t>(dataLast_ - first + 1);
  rate_ = h.rate;
  flags_ = h.flags;
  bitRate_ = h.bitRate;

  uint32_t estimate = ScaleRounded(dataSize_, static_cast<uint32_t>(rate_) * 8, static_cast<uint32_t>(bitRate_));
  indexShift_ = countEveryFrame_ || keepIndex_ ? 0 : kSparseShift;
  index_.reset(new (std::nothrow) FrameIndex(kIndexStep));
  if (!index_ || !index_->Push(dataStart_)) return Fail(ac3_err::kMemory);
  if (countEveryFrame_) {
    Ac3Header x;
    PageTrail trail = SourceTrail(source_, dataStart_);
    for (const uint8_t* p = FindFrame(dataStart_ + h.length, &x); p; p = FindFrame(p + x.length, &x)) {
      if (!index_->Push(p)) return Fail(ac3_err::kMemory);
      trail.Reached(p);
    }
    indexComplete_ = countKnown_ = true;
    frameCount_ = index_->Count();
    estimate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{frameCount_} * kAc3FrameSamples, UINT32_MAX));
  }

  SetFormat(estimate);

  read_ = dataStart_;
  nextFrame_ = 0;
  attached_ = true;
  return 1;
}

// The bytes given at the open must hold the first whole frame: it sets the format. What
// comes before it is consumed; the length stays unknown (0).
int WAC3Decoder::AttachFed(BlockQueue* source) {
  if (!source) return Fail(ac3_err::kNotValid);
  if (!fedWindow_) fedWindow_.reset(new (std::nothrow) uint8_t[kFedWindow]);
  if (!fedWindow_) return Fail(ac3_err::kMemory);
  uint8_t* win = fedWindow_.get();
  const uint32_t n = source->Peek(win, kFedWindow);
  Ac3Header h;
  const uint8_t* first = n ? FindAc3Frame(win, win, win + n - 1, 0, &h) : nullptr;
  if (!first || h.rate <= 0 || h.bitRate <= 0) return Fail(ac3_err::kNotValid);
  if (first > win && !source->Skip(static_cast<uint32_t>(first - win))) return Fail(ac3_err::kNotValid);
  source_ = source;
  fed_ = true;
  rate_ = h.rate;
  flags_ = h.flags;
  bitRate_ = h.bitRate;
  SetFormat(0);
  // Frames are decoded from scratch_, whose padding the library may read into.
  blockStart_ = scratch_.get();
  dataLast_ = scratch_.get() + kAc3MaxFrameBytes + kReadPad - 1;
  attached_ = true;
  return 1;
}

int WAC3Decoder::DecodeBatchFed() {
  outRead_ = 0;
  buffered_ = 0;
  uint32_t decoded = 0;
  bool waiting = false;
  uint8_t* win = fedWindow_.get();
  for (uint32_t i = 0; i < kBatchFrames;) {
    const uint32_t n = source_->Peek(win, kFedWindow);
    if (n < kAc3SyncInfoBytes) {  // not even a whole header yet
      waiting = !fedEnd_;
      break;
    }
    Ac3Header h;
    h.length = a52_syncinfo(win, &h.flags, &h.rate, &h.bitRate);
    if (h.length > 0 && h.rate == rate_) {
      if (static_cast<uint32_t>(h.length) > n) {
        waiting = !fedEnd_;  // a last frame cut short is dropped, as in a file
        break;
      }
      std::memcpy(scratch_.get(), win, static_cast<size_t>(h.length));
      const int before = source_->BlockCount();
      source_->Skip(static_cast<uint32_t>(h.length));
      fedConsumed_ += static_cast<uint32_t>(before - source_->BlockCount());
      decoded += DecodeFrame(scratch_.get(), h.length, out_.get() + static_cast<size_t>(decoded) * 2);
      currentBitrate_ = static_cast<uint32_t>(h.bitRate);
      ++nextFrame_;
      ++i;
      continue;
    }
    // No frame starts here: pass over the bytes before the next sync word (the last
    // byte is kept: it may begin one).
    uint32_t skip = 1;
    while (skip + 1 < n && !(win[skip] == 0x0B && win[skip + 1] == 0x77)) ++skip;
    const int before = source_->BlockCount();
    source_->Skip(skip);
    fedConsumed_ += static_cast<uint32_t>(before - source_->BlockCount());
    if (skip + 1 >= n && !fedEnd_ && n < kFedWindow) {
      waiting = true;
      break;
    }
  }
  if (decoded == 0) return waiting ? kDecodeNeedInput : kDecodeEnd;
  buffered_ = decoded;
  return kDecodeData;
}

void WAC3Decoder::SetFormat(uint32_t length) {
  format_.sampleRate = static_cast<uint32_t>(rate_);
  format_.channels = 2;
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.bitRate = static_cast<uint32_t>(bitRate_);
  format_.variableBitRate = 0;
  format_.length = length;
  format_.description = kDescriptions[flags_ & A52_CHANNEL_MASK];
}

void WAC3Decoder::SetFrameCount(uint32_t frames) {
  countKnown_ = true;
  frameCount_ = frames;
  format_.length = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{frames} * kAc3FrameSamples, UINT32_MAX));
}

bool WAC3Decoder::ExtendIndexTo(uint32_t e, uint32_t* code) {
  const uint32_t step = 1u << indexShift_;
  PageTrail trail = SourceTrail(source_, (*index_)[index_->Count() - 1]);
  while (index_->Count() <= e) {
    if (indexComplete_) {
      *code = ac3_err::kSeekBounds;
      return false;
    }
    const uint8_t* p = (*index_)[index_->Count() - 1];
    const uint32_t base = (index_->Count() - 1) << indexShift_;
    Ac3Header h;
    if (FindFrame(p, &h) != p) {
      *code = ac3_err::kMemory;
      return false;
    }
    uint32_t i = 0;
    while (i < step) {
      const uint8_t* next = FindFrame(p + h.length, &h);
      if (!next) break;
      p = next;
      ++i;
    }
    if (i < step) {
      indexComplete_ = true;
      SetFrameCount(base + i + 1);
      continue;
    }
    if (!index_->Push(p)) {
      *code = ac3_err::kMemory;
      return false;
    }
    trail.Reached(p);
  }
  return true;
}

const uint8_t* WAC3Decoder::FrameAt(uint32_t k, uint32_t* code) {
  if (countKnown_ && k >= frameCount_) {
    *code = ac3_err::kSeekBounds;
    return nullptr;
  }
  const uint32_t e = k >> indexShift_;
  if (!ExtendIndexTo(e, code)) return nullptr;
  const uint8_t* p = (*index_)[e];
  uint32_t at = e << indexShift_;
  Ac3Header h;
  if (FindFrame(p, &h) != p) {
    *code = ac3_err::kSeekBounds;  // the mapped bytes changed under us
    return nullptr;
  }
  for (; at < k; ++at) {
    p = FindFrame(p + h.length, &h);
    if (!p) {
      // The last stretch of a sparse index ends here: the count is known.
      SetFrameCount(at + 1);
      *code = ac3_err::kSeekBounds;
      return nullptr;
    }
  }
  return p;
}

bool WAC3Decoder::ResetState() {
  // Decoding from the first frame starts with silence in the overlap and a fresh dither
  // sequence, as on the first play.
  state_.reset(a52_init(0));
  return state_ != nullptr;
}

int WAC3Decoder::DecodeBatch() {
  outRead_ = 0;
  buffered_ = 0;
  if (!read_ || read_ > dataLast_ || dataLast_ - read_ + 1 < static_cast<ptrdiff_t>(kAc3SyncInfoBytes)) {
    if (read_ && !countKnown_) SetFrameCount(nextFrame_);
    return kDecodeEnd;
  }
  Ac3Header h;
  while (throwAway_ > 0) {
    const uint8_t* f = FindFrame(read_, &h);
    if (!f) {
      throwAway_ = 0;
      read_ = dataLast_ + 1;
      return kDecodeEnd;
    }
    DecodeFrame(f, h.length, nullptr);
    read_ = f + h.length;
    ++nextFrame_;
    --throwAway_;
  }
  uint32_t decoded = 0;
  bool ended = false;
  for (uint32_t i = 0; i < kBatchFrames; ++i) {
    const uint8_t* f = FindFrame(read_, &h);
    if (!f) {
      read_ = dataLast_ + 1;
      ended = true;
      break;
    }
    decoded += DecodeFrame(f, h.length, out_.get() + static_cast<size_t>(decoded) * 2);
    currentBitrate_ = static_cast<uint32_t>(h.bitRate);
    read_ = f + h.length;
    ++nextFrame_;
  }
  // Every path positions on a counted frame, so the frame number here is the count.
  if (ended && !countKnown_) SetFrameCount(nextFrame_);
  if (decoded == 0 && ended) return kDecodeEnd;
  if (decoded < skip_) {
    skip_ -= decoded;
  } else {
    outRead_ = skip_;
    buffered_ = decoded - skip_;
    skip_ = 0;
  }
  return kDecodeData;
}

int WAC3Decoder::DecodeBatchBackward() {
  outRead_ = 0;
  buffered_ = 0;
  if (position_ == 0 || !countKnown_ || frameCount_ == 0) return kDecodeEnd;
  const uint64_t p = position_;
  uint32_t fEnd = static_cast<uint32_t>(std::min<uint64_t>(frameCount_, (p + kAc3FrameSamples - 1) / kAc3FrameSamples));
  uint32_t f0 = fEnd > kBatchFrames ? fEnd - kBatchFrames : 0;
  if (f0 == 0 && !ResetState()) return kDecodeFailed;
  uint32_t code = 0;
  const uint8_t* f = FrameAt(f0 > 0 ? f0 - 1 : 0, &code);
  Ac3Header h;
  if (f && f0 > 0) {
    // One frame ahead primes the overlap of the first kept one.
    if (FindFrame(f, &h) == f) DecodeFrame(f, h.length, nullptr);
    f = FindFrame(f + h.length, &h);
  }
  uint32_t decoded = 0;
  for (uint32_t i = f0; i < fEnd; ++i) {
    uint32_t got = 0;
    if (f && FindFrame(f, &h) == f) {
      got = DecodeFrame(f, h.length, out_.get() + static_cast<size_t>(decoded) * 2);
      currentBitrate_ = static_cast<uint32_t>(h.bitRate);
      f = FindFrame(f + h.length, &h);
    }
    // A damaged frame becomes silence here, so the positions of the run stay exact.
    std::memset(out_.get() + static_cast<size_t>(decoded + got) * 2, 0,
                static_cast<size_t>(kAc3FrameSamples - got) * 4);
    decoded += kAc3FrameSamples;
  }
  return KeepBackwardRun(out_.get(), static_cast<int64_t>(f0) * kAc3FrameSamples, decoded, outRead_, buffered_,
                         position_);
}

int WAC3Decoder::SeekSample(uint32_t n) {
  SetError(ac3_err::kNone);
  if (fed_) return Refuse(ac3_err::kManagedSeek);
  buffered_ = outRead_ = 0;
  currentBitrate_ = 0;
  throwAway_ = 0;
  skip_ = 0;
  if (!attached_ || n >= format_.length) return Refuse(ac3_err::kSeekBounds);
  ended_ = false;
  if (backward_) {
    position_ = n;  // backward runs position themselves
    return 1;
  }
  // Frame k holds sample n; frame k - 1 is decoded and thrown away to fill the overlap.
  const uint32_t k = n / kAc3FrameSamples;
  const uint32_t start = k > 0 ? k - 1 : 0;
  uint32_t code = 0;
  const uint8_t* at = FrameAt(k, &code);
  if (at && k > 0) at = FrameAt(start, &code);
  if (!at) {
    // The walk found the stream shorter than estimated; the length is now the count.
    SetError(code);
    return 0;
  }
  if (start == 0 && !ResetState()) return Refuse(ac3_err::kInitFail);
  throwAway_ = k - start;
  skip_ = n - k * kAc3FrameSamples;
  nextFrame_ = start;
  read_ = at;
  position_ = n;
  return 1;
}

uint32_t WAC3Decoder::QueryBitrate(int average) {
  return average ? format_.bitRate : currentBitrate_.load();
}

int WAC3Decoder::SetBackward(int on) {
  SetError(ac3_err::kNone);
  if (fed_ && on) return Refuse(ac3_err::kManagedReverse);
  if (!attached_ || !state_) return 1;
  bool want = on != 0;
  if (want == backward_) return 1;
  if (want) {
    // Walking backward needs the frame count: the index is walked to the end.
    uint32_t code = 0;
    if (!ExtendIndexTo(UINT32_MAX >> indexShift_, &code) && code == ac3_err::kMemory) return Refuse(code);
  }
  backward_ = want;
  buffered_ = outRead_ = 0;
  skip_ = throwAway_ = 0;
  ended_ = false;
  if (backward_) return 1;
  return ResumeForward(position_, format_.length, ended_, [this](uint32_t n) { return SeekSample(n); });
}

}  // namespace lyra
