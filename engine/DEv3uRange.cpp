// Range play, backward play, volume fades and the output levels.
#include <cmath>
#include <cstring>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"

namespace lyra {

namespace {

int ClampPercent(int p) { return p < 0 ? 0 : (p > 100 ? 100 : p); }

// The software volume's own curve (see SetSoftwareVolume), for fractional percentages.
double GainOfPercent(double p) {
  // The curve is exponential and meets both ends exactly: 50 gives (10^0.5 - 1) / 9, about 0.24,
  // so half the percentage is roughly a quarter of the amplitude.
  if (p >= 100.0) return 1.0;
  if (p <= 0.0) return 0.0;
  return (std::pow(10.0, p / 100.0) - 1.0) / 9.0;
}

}  // namespace

// --- range play ------------------------------------------------------------------------

int DEv3u::StartRangePlayback(int startFormat, const PlayPosition* start, int endFormat,
                              const PlayPosition* end, int repetitions, int continueAfter) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (memoryStream.load() == 2) {
    SetErrorCode(kErrManagedStream);
    return 0;
  }
  // A null pointer skips both conversions, and a failed first conversion skips the second, so one
  // test of ok below covers all of these cases.
  bool ok = start && end;
  const uint32_t from = ok ? PositionToSamples(startFormat, start, &ok) : 0;
  const uint32_t to = ok ? PositionToSamples(endFormat, end, &ok) : 0;
  uint32_t length = 0;
  {
    // streamInfo is replaced when a queued stream takes over, so the length is copied out under
    // decodeLock.
    std::lock_guard<CriticalSection> decode(decodeLock);
    length = streamInfo ? streamInfo->length : 0;
  }
  // The end is exclusive and may equal the length: with 1000 samples, 1000 is accepted and 1001
  // refused. A length of 0 means it is not known, and then the end is not checked against it.
  if (!ok || from >= to || (length && to > length) || reverse.load()) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  // Playback stops before the decoder is moved, so a seek that fails below leaves the stream
  // stopped.
  if (!StopPlayback()) return 0;
  {
    std::lock_guard<CriticalSection> decode(decodeLock);
    if (!decoder->SeekSample(from)) {
      SetDecoderError(decoder.get());
      return 0;
    }
    rangeStart = from;
    rangeEnd = to;
    rangeContinue = continueAfter ? 1 : 0;
    // Counts the passes still to come after the first: 3 repetitions store 2, while 1, 0 or a
    // negative number store 0 and play the range once.
    loopsRemaining.store(repetitions > 1 ? repetitions - 1 : 0);
    rangeOn.store(1);
  }
  position.store(from);
  // If playback does not start, the range is switched off again; otherwise ApplyRange would cut a
  // later, ordinary run at rangeEnd.
  if (!StartPlayback()) {
    std::lock_guard<CriticalSection> decode(decodeLock);
    rangeOn.store(0);
    loopsRemaining.store(0);
    return 0;
  }
  return 1;
}

// Trims the result of the last decode, held in decodeRequest, to the range and decides what
// follows. True means the range is over and no seek gave the decoder a place to go on from; false
// covers both an end not yet reached and decoding that continues after a loop or past the range.
bool DEv3u::ApplyRange(int* result) {
  if (!rangeOn.load()) return false;
  bool reached = false;
  if (*result == kDecodeData) {
    const uint32_t s = decodeRequest.startPosition;
    // The sum is taken in 64 bits so it cannot wrap near the top of the 32-bit positions. With
    // rangeEnd 1000, a block of 200 frames from 900 is cut to 100 frames and ends at 1000. A block
    // that ends exactly there counts as reached too, and one that starts beyond it keeps no
    // frames.
    if (static_cast<uint64_t>(s) + decodeRequest.frameCount >= rangeEnd) {
      decodeRequest.frameCount = rangeEnd > s ? rangeEnd - s : 0;
      decodeRequest.endPosition = s + decodeRequest.frameCount;
      reached = true;
    }
  } else if (*result == kDecodeEnd) {
    reached = true;  // the stream ended inside the range
    *result = kDecodeData;
    // The end of the stream becomes an empty data block, so looping works the same when the stream
    // runs out before rangeEnd.
    decodeRequest.frameCount = 0;
  }
  if (!reached) return false;
  const int32_t left = loopsRemaining.load();
  // The event carries the count before it is lowered: three repetitions report 2, 1 and 0.
  PostEvent(kEventPositionReached, rangeEnd, static_cast<uint32_t>(left));
  if (left > 0) {
    loopsRemaining.store(left - 1);
    // A failed seek falls through and ends the range as if no loops were left.
    if (decoder->SeekSample(rangeStart)) return false;
  }
  rangeOn.store(0);
  loopsRemaining.store(0);
  // The decoder may already have read beyond rangeEnd, and the cut frames were dropped, so going
  // on needs a seek back to that sample.
  if (rangeContinue && decoder->SeekSample(rangeEnd)) return false;
  return true;
}

// --- backward play ---------------------------------------------------------------------

bool DEv3u::SeekToEndForBackward() {
  // No seek reaches the end itself: the last frame is read forward, then the decoder
  // turns round there and delivers everything before it, last frame first.
  const uint32_t length = streamInfo ? streamInfo->length : 0;
  // Without a known length there is no last frame to aim at.
  if (length == 0) return false;
  if (!decoder->SetBackward(0) || !decoder->SeekSample(length - 1)) return false;
  uint32_t frame = 0;
  DecodeRequest one{};
  // One frame is two 16-bit samples, which is just what a uint32_t holds.
  one.buffer = &frame;
  one.frameCount = 1;
  if (decoder->DecodeSamples(&one) != kDecodeData || one.frameCount != 1) {
    decoder->SetBackward(1);
    return false;
  }
  return decoder->SetBackward(1) != 0;
}

int DEv3u::SetBackwardPlayback(int on) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (memoryStream.load() == 2) {
    SetErrorCode(kErrManagedStream);
    return 0;
  }
  const int32_t want = on ? 1 : 0;
  if (reverse.load() == want) return 1;
  const bool running = playing.load() || paused.load();
  {
    std::lock_guard<CriticalSection> decode(decodeLock);
    if (rangeOn.load()) {
      SetErrorCode(kErrInvalidParameters);  // a range plays forward
      return 0;
    }
    // The decoder is asked first: if it refuses, reverse keeps its old value and the two still
    // agree.
    if (!decoder->SetBackward(want)) {
      SetDecoderError(decoder.get());
      return 0;
    }
    reverse.store(want);
  }
  if (!running) return 1;
  // The decoder has run ahead of what is heard: it turns round at the heard position.
  PlayPosition here{};
  here.samples = position.load();
  if (want && here.samples == 0) return 1;  // nothing before it: the run ends
  return MovePosition(kPosSamples, &here, kMoveFromStart);
}

// --- volume fade -----------------------------------------------------------------------

int DEv3u::StartVolumeFade(int startFormat, const PlayPosition* start, int startLeft,
                           int startRight, int endFormat, const PlayPosition* end,
                           int endLeft, int endRight) {
  SetErrorCode(kErrNone);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  bool ok = start && end;
  const uint32_t from = ok ? PositionToSamples(startFormat, start, &ok) : 0;
  const uint32_t to = ok ? PositionToSamples(endFormat, end, &ok) : 0;
  if (!ok) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  std::lock_guard<CriticalSection> out(outputLock);
  // All fade fields are written under outputLock, and fading is set after them, so the flag is not
  // raised over half-written values.
  fadeStart = from;
  fadeEnd = to;
  fadeFrom[0] = ClampPercent(startLeft);
  fadeFrom[1] = ClampPercent(startRight);
  fadeTo[0] = ClampPercent(endLeft);
  fadeTo[1] = ClampPercent(endRight);
  // Frames ahead of fadeStart keep this level, so a fade can be set up well before its start is
  // heard.
  fadeBefore[0] = softwareVolume[0];
  fadeBefore[1] = softwareVolume[1];
  fading.store(1);
  return 1;
}

// Scales 16-bit stereo frames in place. first is the stream position of the first frame, and
// positions count down from it when backward is set. Samples go through memcpy because a byte
// pointer promises no alignment.
void DEv3u::ApplyVolumeChunk(uint8_t* samples, uint32_t frames, uint32_t first, bool backward) {
  if (!fading.load(std::memory_order_relaxed)) {
    if (softwareVolume[0] >= 100 && softwareVolume[1] >= 100) return;
    for (uint32_t i = 0; i < frames; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        int16_t s;
        std::memcpy(&s, samples + 4 * i + 2 * ch, 2);
        s = static_cast<int16_t>(static_cast<double>(s) * softwareGain[ch]);  // toward zero
        std::memcpy(samples + 4 * i + 2 * ch, &s, 2);
      }
    }
    return;
  }
  // Per frame: the volume percentage on the line from (fadeStart, from) to (fadeEnd,
  // to), through the software volume's curve; no step between frames, so no zipper.
  const double span = static_cast<double>(fadeEnd) - static_cast<double>(fadeStart);
  for (uint32_t i = 0; i < frames; ++i) {
    const double p = backward ? static_cast<double>(first) - i : static_cast<double>(first) + i;
    double t;
    // With start and end equal there is no line to divide along: the level jumps from fadeBefore
    // to fadeTo at that position.
    if (span == 0.0) {
      t = (backward ? p <= fadeStart : p >= fadeStart) ? 1.0 : -1.0;
    } else {
      // A negative span works as well: for a fade from 2000 to 1000, position 1500 gives -500 /
      // -1000 = 0.5.
      t = (p - fadeStart) / span;
    }
    double percent[2];
    // Entered once per fade; the rest of the chunk then finds fading cleared and uses
    // softwareVolume.
    if (t >= 1.0 && fading.load(std::memory_order_relaxed)) {
      // Reached: the end percentages become the software volume.
      fading.store(0);
      for (int ch = 0; ch < 2; ++ch) {
        softwareVolume[ch] = static_cast<int32_t>(fadeTo[ch]);
        softwareGain[ch] = GainOfPercent(fadeTo[ch]);
      }
    }
    for (int ch = 0; ch < 2; ++ch) {
      // Inside the fade the percentage is linear: from 20 to 80 at t = 0.25 gives 35, which the
      // curve then turns into a gain.
      if (!fading.load(std::memory_order_relaxed)) percent[ch] = softwareVolume[ch];
      else if (t < 0.0) percent[ch] = fadeBefore[ch];
      else percent[ch] = fadeFrom[ch] + (fadeTo[ch] - fadeFrom[ch]) * t;
      if (percent[ch] >= 100.0) continue;
      int16_t s;
      std::memcpy(&s, samples + 4 * i + 2 * ch, 2);
      s = static_cast<int16_t>(static_cast<double>(s) * GainOfPercent(percent[ch]));
      std::memcpy(samples + 4 * i + 2 * ch, &s, 2);
    }
  }
}

// --- output levels ---------------------------------------------------------------------

void DEv3u::QueryOutputLevels(int* left, int* right) {
  SetErrorCode(kErrNone);
  int level[2] = {0, 0};
  if (streamOpen.load() && playing.load() && !paused.load()) {
    std::lock_guard<CriticalSection> out(outputLock);
    const uint32_t n = bufferCount.load();
    const uint32_t i = playingBuffer.load();
    // The buffer being heard is the one after the last finished one, while it is
    // still queued; the ring's buffers hold exactly the bytes the device got.
    if (buffers && i < n && (!soundDevice || (buffers[i].header.flags.load() & kWaveOutHeaderInQueue))) {
      const uint8_t* data = buffers[i].header.data;
      const uint32_t frames = buffers[i].header.bufferLength / 4;
      int peak[2] = {0, 0};
      for (uint32_t k = 0; k < frames; ++k) {
        int16_t lr[2];
        std::memcpy(lr, data + 4 * k, 4);
        for (int ch = 0; ch < 2; ++ch) {
          const int a = lr[ch] < 0 ? -lr[ch] : lr[ch];
          if (a > peak[ch]) peak[ch] = a;
        }
      }
      for (int ch = 0; ch < 2; ++ch) {
        // Rounded to the nearest percent: a peak of 163 gives 0, 164 gives 1, and 32768, from the
        // lowest 16-bit sample, still gives 100.
        const int v = (peak[ch] * 100 + 16383) / 32767;
        level[ch] = v > 100 ? 100 : v;
      }
    }
  }
  if (left) *left = level[0];
  if (right) *right = level[1];
}

}  // namespace lyra
