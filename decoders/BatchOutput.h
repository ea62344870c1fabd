#pragma once
// The part of DecodeSamples that batch decoders share: frames decoded ahead of the
// caller sit in the decoder's own buffer and are handed out in the caller's amounts;
// when the buffer runs dry the decoder's refill decodes the next batch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "decoders/BlockQueue.h"
#include "decoders/SampleRoutines.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

// The decoder's batch state, by reference: refill() updates the same fields.
struct BatchState {
  const int16_t* frames;  // stereo frames of the current batch
  uint32_t& read;         // next frame to hand out
  uint32_t& buffered;     // frames left from read on
  uint32_t& position;     // stream position of the next frame handed out
  bool backward;
  bool& ended;
};

// Fills the request (capacity: its frame count as the caller asked) from the batch,
// calling refill() -> kDecodeData / kDecodeEnd / kDecodeFailed for each new batch.
// Returns kDecodeData with the frames written, else the refill's end or failure.
template <typename Refill>
int DrainBatches(DecodeRequest* r, uint32_t capacity, BatchState c, Refill refill) {
  auto* dst = static_cast<uint8_t*>(r->buffer);
  uint32_t written = 0;
  int result = kDecodeData;
  r->startPosition = c.position;
  while (written < capacity) {
    if (c.buffered == 0) {
      if (c.ended) {
        result = kDecodeEnd;
        break;
      }
      const int batch = refill();
      if (batch != kDecodeData) {
        if (batch == kDecodeEnd) c.ended = true;
        result = batch;
        break;
      }
      if (written == 0) r->startPosition = c.position;
      continue;
    }
    const uint32_t n = std::min(capacity - written, c.buffered);
    std::memcpy(dst + static_cast<size_t>(written) * 4, c.frames + static_cast<size_t>(c.read) * 2,
                static_cast<size_t>(n) * 4);
    c.read += n;
    c.buffered -= n;
    written += n;
    c.position = c.backward ? c.position - n : c.position + n;
  }
  r->frameCount = written;
  r->endPosition = c.position;
  if (written || capacity == 0) return kDecodeData;
  return result == kDecodeData ? kDecodeEnd : result;
}

// The start of every DecodeSamples: false without a request; otherwise the capacity is
// taken and the fields the decoder writes are cleared.
inline bool TakeRequest(DecodeRequest* r, uint32_t* capacity) {
  if (!r) return false;
  *capacity = r->frameCount;
  r->queueBlockCount = r->queueByteCount = r->blocksConsumed = 0;
  r->frameCount = r->startPosition = r->endPosition = 0;
  return true;
}

// How a DecodeSamples ended: the result, and what failed, for the decoder's text.
struct BatchResult {
  int code;
  bool refused;       // no request, or no buffer for its count (FrameBuffer decoders: or nothing attached)
  bool noCodec;       // attached, but the codec is gone
  bool decodeFailed;  // the decoding failed and nothing was written
};

// The DecodeSamples of a decoder that keeps its batch in BatchState: no request or no
// buffer fails, nothing attached ends, a missing codec fails (noCodec); otherwise the
// batches are drained (DrainBatches).
template <typename Refill>
BatchResult DecodeBatches(DecodeRequest* r, bool attached, bool codecReady, BatchState c, Refill refill) {
  uint32_t capacity = 0;
  if (!TakeRequest(r, &capacity)) return {kDecodeFailed, true, false, false};
  if (!attached) return {kDecodeEnd, false, false, false};
  if (!codecReady) return {kDecodeFailed, false, true, false};
  if (capacity && !r->buffer) return {kDecodeFailed, true, false, false};
  const int code = DrainBatches(r, capacity, c, refill);
  return {code, false, false, code == kDecodeFailed};
}

// The end of a backward run: `decoded` stereo frames at `frames`, whose offset 0 is stream
// position `base`, are cut to what lies in [0, position), reversed and made the batch;
// position moves to the run's top (the frames above it, none unless the run fell short,
// are not delivered). kDecodeEnd when nothing of the run lies below the position (cannot
// happen with a sound index): the caller ends rather than loops.
inline int KeepBackwardRun(int16_t* frames, int64_t base, uint32_t decoded, uint32_t& read, uint32_t& buffered,
                           uint32_t& position) {
  const int64_t lo = std::max<int64_t>(0, base);
  const int64_t hi = std::min<int64_t>(static_cast<int64_t>(position), base + decoded);
  if (hi <= lo) {
    buffered = 0;
    return kDecodeEnd;
  }
  read = static_cast<uint32_t>(lo - base);
  buffered = static_cast<uint32_t>(hi - lo);
  ReverseFrames(reinterpret_cast<uint32_t*>(frames) + read, buffered);
  position = static_cast<uint32_t>(hi);
  return kDecodeData;
}

// SetBackward's way forward again from where a backward run stopped: at or past the end
// nothing is left (ended); otherwise seek(position) -> 0 / 1 places the forward decode.
template <typename Seek>
int ResumeForward(uint32_t position, uint32_t length, bool& ended, Seek seek) {
  if (position >= length) {
    ended = true;
    return 1;
  }
  return seek(position) ? 1 : 0;
}

// A fed-later source's state after a call: what is still queued, and the blocks the call
// used up.
inline void ReportQueue(DecodeRequest* r, const BlockQueue& queue, uint32_t consumed) {
  const uint64_t bytes = queue.TotalBytes();
  r->queueBlockCount = static_cast<uint32_t>(queue.BlockCount());
  r->queueByteCount = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  r->blocksConsumed = consumed;
}

// A request that reads frames when it is served: it asks for some and gives a buffer.
inline bool ReadsFrames(const DecodeRequest* r) { return r && r->frameCount && r->buffer; }

// Ends a served request on a fed-later source: an end for want of input (waiting) is
// kDecodeNeedInput, and the queue's state goes back.
inline int FinishFed(DecodeRequest* r, int code, bool waiting, const BlockQueue& queue, uint32_t consumed) {
  ReportQueue(r, queue, consumed);
  return code == kDecodeEnd && waiting ? kDecodeNeedInput : code;
}

// Ends a DecodeSamples call that wrote `written` frames from `position` on: kDecodeData
// with the request's count and positions set and the position moved on; otherwise
// kDecodeFailed when the decoding behind it failed, else kDecodeEnd.
inline int FinishRequest(DecodeRequest* r, uint32_t written, uint32_t& position, bool backward,
                         bool failed) {
  r->frameCount = written;
  if (!written) return failed ? kDecodeFailed : kDecodeEnd;
  r->startPosition = position;
  position = backward ? position - written : position + written;
  r->endPosition = position;
  return kDecodeData;
}

// --- One request plumbing for the batch decoders -------------------------------------------
// A decoder keeps its decoded-ahead frames in a FrameBuffer and writes DecodeSamples as
//
//   uint32_t capacity;
//   if (!BeginRequest(r, attached_, &capacity)) return Fail...;  // texts are the decoder's
//   if (!capacity) return EmptyRequest(r, position_, nothing left);
//   return backward_ ? FillBackward(r, capacity, buffer_, cursor_, position_, kStep, decodeRange)
//                    : FillForward(r, capacity, buffer_, position_, refill);
//
// and sets its own error text from the result.

// Frames decoded ahead of the caller (4-byte stereo frames); the storage only grows.
struct FrameBuffer {
  std::unique_ptr<uint32_t[]> frames;
  uint32_t capacity = 0;
  uint32_t read = 0;      // next frame to hand out
  uint32_t buffered = 0;  // frames left from read on

  // Room for n frames, keeping nothing; false when the allocation fails.
  bool Reserve(uint32_t n) {
    Drop();
    if (capacity >= n) return true;
    frames.reset();
    capacity = 0;
    frames.reset(new (std::nothrow) uint32_t[n]);
    if (!frames) return false;
    capacity = n;
    return true;
  }
  uint32_t* Data() { return frames.get(); }
  // The first n frames of the storage are now the buffered batch.
  void Filled(uint32_t n) {
    read = 0;
    buffered = n;
  }
  void Drop() { read = buffered = 0; }
  void Release() {
    frames.reset();
    capacity = 0;
    Drop();
  }
  // Copies up to room buffered frames to dst; returns how many.
  uint32_t Take(void* dst, uint32_t room) {
    const uint32_t n = buffered < room ? buffered : room;
    if (n) std::memcpy(dst, frames.get() + read, static_cast<size_t>(n) * 4);
    read += n;
    buffered -= n;
    return n;
  }
};

// The common start of every DecodeSamples: clears the fields the decoder writes and takes
// the capacity. False when the call cannot be served (no request, not attached, no buffer
// for a non-zero capacity): the decoder then sets its text and returns kDecodeFailed.
inline bool BeginRequest(DecodeRequest* r, bool attached, uint32_t* capacity) {
  return TakeRequest(r, capacity) && attached && (r->buffer || *capacity == 0);
}

// A request for no frames: the position, and whether anything is left.
inline int EmptyRequest(DecodeRequest* r, uint32_t position, bool ended) {
  r->startPosition = r->endPosition = position;
  return ended ? kDecodeEnd : kDecodeData;
}

// Hands buffered frames out into the request after the `written` there; false when the
// buffer is empty.
inline bool TakeBuffered(DecodeRequest* r, uint32_t capacity, FrameBuffer& buffer, uint32_t& written) {
  if (!buffer.buffered) return false;
  written += buffer.Take(static_cast<uint8_t*>(r->buffer) + static_cast<size_t>(written) * 4, capacity - written);
  return true;
}

// Forward: buffered frames first, then refill() -> kDecodeData (it filled the buffer),
// kDecodeEnd or kDecodeFailed, until the capacity is reached. Frames written give
// kDecodeData; none give the refill's end or failure.
template <typename Refill>
int FillForward(DecodeRequest* r, uint32_t capacity, FrameBuffer& buffer, uint32_t& position, Refill refill) {
  uint32_t written = 0;
  bool failed = false;
  while (written < capacity) {
    if (TakeBuffered(r, capacity, buffer, written)) continue;
    const int batch = refill();
    if (batch == kDecodeData) continue;
    failed = batch == kDecodeFailed;
    break;
  }
  return FinishRequest(r, written, position, false, failed);
}

// Backward: blocks of up to `step` frames before `cursor` are decoded forward by
// decodeRange(from, count, uint32_t* dst) -> bool (exactly count frames into dst) and
// handed out reversed; cursor moves to the block's start. A failed range gives
// kDecodeFailed when nothing was written; the start of the stream gives kDecodeEnd.
template <typename DecodeRange>
int FillBackward(DecodeRequest* r, uint32_t capacity, FrameBuffer& buffer, uint32_t& cursor, uint32_t& position,
                 uint32_t step, DecodeRange decodeRange) {
  uint32_t written = 0;
  bool failed = false;
  while (written < capacity) {
    if (TakeBuffered(r, capacity, buffer, written)) continue;
    if (cursor == 0) break;
    const uint32_t from = cursor > step ? cursor - step : 0;
    const uint32_t count = cursor - from;
    if (buffer.capacity < count && !buffer.Reserve(step)) {
      failed = true;
      break;
    }
    buffer.Drop();
    if (!decodeRange(from, count, buffer.Data())) {
      failed = true;
      break;
    }
    ReverseFrames(buffer.Data(), count);
    buffer.Filled(count);
    cursor = from;
  }
  return FinishRequest(r, written, position, true, failed);
}

// The DecodeSamples of a FrameBuffer decoder: a request it cannot serve (BeginRequest) is
// refused, one for no frames gets the position (EmptyRequest; nothing is left once ended
// with the forward buffer empty); then FillForward from `forward` with refill(), or
// FillBackward from `back` in blocks of `step` before `cursor` with decodeRange().
template <typename Refill, typename DecodeRange>
BatchResult ServeRequest(DecodeRequest* r, bool attached, bool backward, bool ended, uint32_t& position,
                         FrameBuffer& forward, Refill refill, FrameBuffer& back, uint32_t& cursor, uint32_t step,
                         DecodeRange decodeRange) {
  uint32_t capacity = 0;
  if (!BeginRequest(r, attached, &capacity)) return {kDecodeFailed, true, false, false};
  if (capacity == 0) return {EmptyRequest(r, position, ended && !forward.buffered), false, false, false};
  const int code = backward ? FillBackward(r, capacity, back, cursor, position, step, decodeRange)
                            : FillForward(r, capacity, forward, position, refill);
  return {code, false, false, code == kDecodeFailed};
}

// ServeRequest for a decoder that reads its codec library forward in blocks:
// read(int16_t* dst, max, uint32_t* frames) -> true when the library failed, decoding up to
// max stereo frames into dst; seek(frame) -> bool places the library. The refill ends the
// stream once a read gives nothing (unless `waiting`: a fed-later read stopped for want of
// input); nothing is read once `ended` or `broken`. Backward: a block of up to `step`
// frames before the cursor is sought, read forward and handed out reversed.
template <typename Read, typename Seek>
BatchResult ServeLibraryBlocks(DecodeRequest* r, bool attached, bool backward, bool& ended, const bool& broken,
                               const bool& waiting, uint32_t& position, FrameBuffer& out, uint32_t& cursor,
                               uint32_t step, Read read, Seek seek) {
  return ServeRequest(
      r, attached, backward, ended, position, out,
      [&] {
        if (ended || broken) return kDecodeEnd;
        uint32_t frames = 0;
        const bool failed = read(reinterpret_cast<int16_t*>(out.Data()), step, &frames);
        if (!frames) {
          if (failed) return kDecodeFailed;
          if (!waiting) ended = true;  // waiting is not the end: more is to come
          return kDecodeEnd;
        }
        out.Filled(frames);
        return kDecodeData;
      },
      out, cursor, step,
      [&](uint32_t from, uint32_t count, uint32_t* dst) {
        auto* frames = reinterpret_cast<int16_t*>(dst);
        uint32_t got = 0;
        if (!broken && seek(from)) {
          while (got < count) {
            uint32_t n = 0;
            read(frames + 2 * static_cast<size_t>(got), count - got, &n);
            if (!n) break;
            got += n;
          }
        }
        ended = false;
        return got == count;
      });
}

}  // namespace lyra
