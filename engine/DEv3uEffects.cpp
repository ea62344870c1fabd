// The effect stages' settings (equalizer, echo, tempo/pitch/rate, center cut) and beat
// detection. The settings live in the stages, each behind its own lock, so they may be
// changed from any thread while the playback thread pushes blocks; none of these
// operations takes an engine lock except DefineEqualizerBands (which stops playback
// first) and MeasureBeatRate (streamLock, so the file stays mapped while it reads).
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "chain/BeatDetector.h"
#include "decoders/DecoderFactory.h"
#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Text.h"

namespace lyra {

// The unqualified limits must equal the stages' own, because the functions below leave most range
// checks to the stage and only turn its refusal into an error code. A limit changed on one side
// alone stops the build here.
static_assert(kEqMaxBands == WEqProcessor::kMaxBands && kEqDefaultBands == WEqProcessor::kDefaultBands &&
              kEqMinGainDb == WEqProcessor::kMinGainDb && kEqMaxGainDb == WEqProcessor::kMaxGainDb &&
              kEqMinEdgeHz == WEqProcessor::kMinEdgeHz && kEqMaxEdgeHz == WEqProcessor::kMaxEdgeHz);
static_assert(kEchoMaxTaps == WEchoProcessor::kMaxTaps && kEchoMaxDelayMs == WEchoProcessor::kMaxDelayMs &&
              kEchoMaxFeedbackPercent == WEchoProcessor::kMaxFeedbackPercent);
static_assert(kSpeedMinPercent == WSoundTouchProcessor::kMinPercent &&
              kSpeedMaxPercent == WSoundTouchProcessor::kMaxPercent);
// The echo functions copy taps field by field, so a field added to just one of the two structs has
// to be added to both copies as well; a size that no longer matches gives that away.
static_assert(sizeof(EchoTap) == sizeof(WEchoProcessor::Tap) && std::is_standard_layout_v<EchoTap>);

// --- equalizer --------------------------------------------------------------------------

int DEv3u::SwitchEqualizer(int on) {
  SetErrorCode(kErrNone);
  equalizer.Enable(0, on ? 1 : 0);
  return 1;
}

int DEv3u::DefineEqualizerBands(const int* bands, int count) {
  SetErrorCode(kErrNone);
  // The stop comes before the band list is looked at, so a refused list ends playback too.
  StopPlayback();
  if (!equalizer.DefineBands(bands, count)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryEqualizerBands(int* bands, int count) {
  SetErrorCode(kErrNone);
  return equalizer.QueryBands(bands, count);
}

int DEv3u::SetEqualizerLevels(int preamp, const int* levels, int count) {
  SetErrorCode(kErrNone);
  if (!equalizer.SetLevels(preamp, levels, count)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryEqualizerLevels(int* preamp, int* levels, int count) {
  SetErrorCode(kErrNone);
  return equalizer.QueryLevels(preamp, levels, count);
}

int DEv3u::SetEqualizerPreamp(int gain) {
  SetErrorCode(kErrNone);
  if (!equalizer.SetPreamp(gain)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryEqualizerPreamp() {
  SetErrorCode(kErrNone);
  return equalizer.QueryPreamp();
}

int DEv3u::SetEqualizerBandLevel(int band, int gain) {
  SetErrorCode(kErrNone);
  if (!equalizer.SetBandLevel(band, gain)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryEqualizerBandLevel(int band) {
  SetErrorCode(kErrNone);
  // Called without an array, QueryBands supplies the number of bands, so the valid indexes follow
  // the bands now defined and not the kEqMaxBands limit.
  if (band < 0 || band >= equalizer.QueryBands(nullptr, 0)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return equalizer.QueryBandLevel(band);
}

// --- echo -------------------------------------------------------------------------------

int DEv3u::SwitchEcho(int on) {
  SetErrorCode(kErrNone);
  if (!echo.Enable(0, on ? 1 : 0)) {  // no memory for the delay lines
    SetErrorCode(kErrMemory);
    return 0;
  }
  return 1;
}

int DEv3u::SetEchoSettings(const EchoTap* taps, int count) {
  SetErrorCode(kErrNone);
  std::vector<WEchoProcessor::Tap> t;
  try {
    // At most kEchoMaxTaps + 1 entries are copied, so a huge count cannot make the vector grow
    // without bound. A null taps or a negative count copies nothing.
    for (int i = 0; taps && i < count && i <= kEchoMaxTaps; ++i)
      t.push_back({taps[i].delayMilliseconds, taps[i].leftLevel, taps[i].rightLevel, taps[i].leftFeedback,
                   taps[i].rightFeedback});
  } catch (...) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  // The null test has to come first: with null taps the vector is empty, and TapsValid would be
  // told of entries that are not there. TapsValid gets the caller's count, not the copied size, so
  // it must refuse an excessive count before it reads the entries.
  if ((count > 0 && !taps) || !WEchoProcessor::TapsValid(t.data(), count)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (!echo.SetTaps(t.data(), count)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  return 1;
}

int DEv3u::QueryEchoSettings(EchoTap* taps, int count) {
  SetErrorCode(kErrNone);
  WEchoProcessor::Tap t[kEchoMaxTaps];
  const int n = echo.QueryTaps(t, kEchoMaxTaps);
  for (int i = 0; taps && i < count && i < n; ++i)
    taps[i] = EchoTap{t[i].delayMilliseconds, t[i].leftLevel, t[i].rightLevel, t[i].leftFeedback, t[i].rightFeedback};
  // The result is the stage's number of taps, not the number written: with 3 taps set and a count
  // of 2, two are stored and 3 is returned. Null taps therefore asks for the number alone.
  return n;
}

// --- tempo, pitch and rate --------------------------------------------------------------

int DEv3u::ChangeRate(int percent) {
  SetErrorCode(kErrNone);
  if (!tempoPitch.SetRate(percent)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  // Enabled only after the value was accepted, so a refused percentage leaves the stage's switch
  // as it was. ChangePitch and ChangeTempo keep the same order, and none of the three switches the
  // stage off again.
  tempoPitch.Enable(0, 1);
  return 1;
}

int DEv3u::QueryRate() { return tempoPitch.Rate(); }

int DEv3u::ChangePitch(int percent) {
  SetErrorCode(kErrNone);
  if (!tempoPitch.SetPitch(percent)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  tempoPitch.Enable(0, 1);
  return 1;
}

int DEv3u::QueryPitch() { return tempoPitch.Pitch(); }

int DEv3u::ChangeTempo(int percent) {
  SetErrorCode(kErrNone);
  if (!tempoPitch.SetTempo(percent)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  tempoPitch.Enable(0, 1);
  return 1;
}

int DEv3u::QueryTempo() { return tempoPitch.Tempo(); }

// --- center cut -------------------------------------------------------------------------

// Like the speed queries, this one leaves the last error as it was unless it fails.
int DEv3u::SetCenterCut(int on, int mode, int parameter) {
  // Checked even when on is 0. With the strength settled here, a refusal by SetMode is reported as
  // lack of memory.
  if (parameter < 0 || parameter > kCenterCutMaxStrength) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (!centerCut.SetMode(on ? 1 : 0, mode, parameter)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  return 1;
}

// --- beat detection ---------------------------------------------------------------------

int DEv3u::MeasureBeatRate(int) {
  // Decodes the start of the open stream again with tagDecoder, so the playback decoder and its
  // position are not touched. The method argument is ignored. streamLock stays held for the whole
  // measurement, and a CloseStream on another thread waits that long.
  SetErrorCode(kErrNone);
  // The mapping cannot go while streamLock is held (CloseStream takes it first).
  std::lock_guard<CriticalSection> stream(streamLock);
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  const int format = decoderFormat;
  if (format == kFormatWaveIn) {  // a live input cannot be read ahead
    SetErrorCode(kErrUnsupportedWaveIn);
    return 0;
  }
  if (!inputFile.Data() || inputFile.Size() == 0) {
    SetErrorCode(kErrBeatDetection);
    return 0;
  }
  if (!tagDecoder || tagDecoderFormat != format) {
    // The decoder is kept between calls and replaced only when the format differs. Both fields are
    // cleared first and set again only after Setup succeeded, so a failure on the way leaves no
    // half-prepared decoder to be reused.
    tagDecoder.reset();
    tagDecoderFormat = 0;
    std::unique_ptr<WAudioDecoder> made = CreateDecoder(format);
    if (!made) {
      SetErrorCode(kErrDecoderCreation);
      return 0;
    }
    if (!made->Setup(DecoderParam(format, 0), DecoderParam(format, 1), DecoderParam(format, 2),
                     DecoderParam(format, 3))) {
      SetDecoderError(made.get());
      return 0;
    }
    tagDecoder = std::move(made);
    tagDecoderFormat = format;
  }

  // The second decoder reads the same mapped bytes through a queue of its own.
  BlockQueue bytes{false};
  if (bytes.Append(inputFile.Data(), inputFile.Size()) == 0) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  if (!tagDecoder->AttachSource(&bytes, 0, 0, 0)) {
    SetDecoderError(tagDecoder.get());
    return 0;
  }
  // tagDecoder outlives this call but the queue is a local. Being declared after the queue, this
  // guard is destroyed before it on each return below, so the decoder is not left pointing at a
  // dead queue.
  struct Detach {
    WAudioDecoder* d;
    ~Detach() { d->DetachSource(); }  // before the queue goes
  } detach{tagDecoder.get()};
  tagDecoder->SeekSample(0);
  const StreamFormat* info = tagDecoder->QueryFormat();
  const uint32_t rate = info ? info->sampleRate : 0;
  BeatDetector detector;
  if (rate == 0 || !detector.Start(rate, 2)) {
    SetErrorCode(kErrBeatDetection);
    return 0;
  }
  // Blocks of 50 ms: 2205 frames at 44100 Hz. A rate below 20 would give 0 and the loop would
  // never advance, hence the minimum of 1.
  const uint32_t block = rate / 20 ? rate / 20 : 1;
  std::vector<int16_t> buffer;
  try {
    buffer.resize(size_t{block} * 2);
  } catch (...) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  // Counts the frames still wanted, in 64 bits so that the product cannot wrap.
  uint64_t left = uint64_t{rate} * kBeatSeconds;
  int empty = 0;
  while (left > 0 && !inputFile.Damaged()) {
    DecodeRequest req{};
    req.buffer = buffer.data();
    // The last request shrinks to what is left: with 1000 frames to go, 1000 are asked for instead
    // of 2205. The subtraction below relies on the decoder returning no more than was asked, since
    // left is unsigned.
    req.frameCount = static_cast<uint32_t>(left < block ? left : block);
    // Not an error: the frames fed so far are still measured, so a file shorter than kBeatSeconds
    // can give a result.
    if (tagDecoder->DecodeSamples(&req) != kDecodeData) break;  // the end, or a damaged stretch
    if (req.frameCount == 0) {
      // A decoder may report data yet deliver no frames. It is asked again, but 1000 empty answers
      // in a row end the loop, which would otherwise spin while holding streamLock.
      if (++empty >= 1000) break;
      continue;
    }
    empty = 0;
    if (!detector.Feed(buffer.data(), req.frameCount)) {
      SetErrorCode(kErrMemory);
      return 0;
    }
    left -= req.frameCount;
  }
  const double bpm = detector.BeatsPerMinute();
  // Written as a negation so that NaN fails too. A successful result is thus at least 1, and 0
  // means failure.
  if (!(bpm >= 1.0)) {
    SetErrorCode(kErrBeatDetection);
    return 0;
  }
  return static_cast<int>(std::lround(bpm));
}

// WidenName sets its own error, so a null name is reported as such and not as failed beat
// detection.
int DEv3u::MeasureFileBeatRate(const char* fileName, int format, int method) {
  std::u16string wide;
  if (!WidenName(fileName, &wide)) return 0;
  return MeasureFileBeatRateWide(wide.c_str(), format, method);
}

// Measuring a file that is not open always fails.
int DEv3u::MeasureFileBeatRateWide(const char16_t*, int, int) {
  SetErrorCode(kErrBeatDetection);
  return 0;
}

}  // namespace lyra
