// The spectrum operations: the live graph (paint, options) and the raw per-bin data.
// Everything here runs under streamLock, so a paint never meets a stream that is being
// prepared or released; the sample tap below it takes outputLock (lock order kept).
#include <algorithm>
#include <mutex>
#include <new>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Raster.h"
#include "spectrum/WSpectrumAnalyzer.h"
#include "spectrum/WSpectrumGraph.h"

namespace lyra {

// The graph numbers its options as the interface does; the engine hands ids through.
static_assert(int{WSpectrumGraph::kOptFftSize} == kSpectrumFftSize &&
              int{WSpectrumGraph::kOptGraphType} == kSpectrumGraphType &&
              int{WSpectrumGraph::kOptPicture} == kSpectrumPicture &&
              int{WSpectrumGraph::kOptColourLast} == kSpectrumColourLast);

void DEv3u::SpectrumGraphDeleter::operator()(WSpectrumGraph* graph) const { delete graph; }
void DEv3u::SpectrumAnalyzerDeleter::operator()(WSpectrumAnalyzer* analyzer) const {
  delete analyzer;
}

namespace {

constexpr uint32_t kDefaultSpectrumRate = 44100;  // when no stream is open
// Option ids: 1 the FFT size (the engine's), 2..28 the graph's, 2..12 queryable.

}  // namespace

int DEv3u::QuerySpectrumData(int fftPoints, int windowType, int* binCount, int* frequencies,
                             int* leftAmplitudes, int* rightAmplitudes, int* leftPhases,
                             int* rightPhases) {
  SetErrorCode(kErrNone);
  // Also serialised with the paints and with stream changes, so two callers cannot tear
  // the shared analyser apart.
  std::lock_guard<CriticalSection> stream(streamLock);
  if (fftPoints == 0) {
    spectrumAnalyzer.reset();
    spectrumBuffer.reset();
    spectrumPoints = 0;
    return 1;
  }
  if (fftPoints != spectrumPoints) {
    spectrumBuffer.reset();
    spectrumPoints = 0;
    const uint32_t rate = streamOpen.load() && streamRate.load() ? streamRate.load() : kDefaultSpectrumRate;
    if (!spectrumAnalyzer) spectrumAnalyzer.reset(new (std::nothrow) WSpectrumAnalyzer);
    bool ok = spectrumAnalyzer != nullptr;
    if (ok) {
      spectrumAnalyzer->Reset();
      // The size is checked before the sample buffer is sized by it.
      ok = fftPoints > 0 && spectrumAnalyzer->SetFormat(static_cast<uint32_t>(fftPoints), rate, 2, 16);
    }
    if (ok) {
      spectrumBuffer.reset(new (std::nothrow) int32_t[static_cast<size_t>(fftPoints)]);
      ok = spectrumBuffer != nullptr;
    }
    if (!ok) {
      spectrumBuffer.reset();
      SetErrorCode(kErrMemory);
      return 0;
    }
    spectrumPoints = fftPoints;
    spectrumWindow = 0;
  }
  WSpectrumAnalyzer& a = *spectrumAnalyzer;
  const uint32_t bins = a.BinCount();
  if (binCount) *binCount = static_cast<int>(bins);
  a.GetBinFrequencies(frequencies);
  if (windowType != spectrumWindow) {
    a.SetWindow(static_cast<uint32_t>(windowType));
    spectrumWindow = windowType;
  }
  if (streamOpen.load() && playing.load()) {
    auto* frames = reinterpret_cast<uint32_t*>(spectrumBuffer.get());
    CopyPlayingSamples(frames, static_cast<uint32_t>(fftPoints));
    if (!a.Analyze(frames, static_cast<uint32_t>(fftPoints))) return 0;
    if (!a.GetAmplitudes(leftAmplitudes, rightAmplitudes)) return 0;
    if (!a.GetPhases(leftPhases, rightPhases)) return 0;
  } else {
    for (int* out : {leftAmplitudes, rightAmplitudes, leftPhases, rightPhases})
      if (out) std::fill(out, out + bins, 0);
  }
  return 1;
}

int DEv3u::PaintSpectrumOnDC(RasterDC* dc, int x, int y, int width, int height) {
  SetErrorCode(kErrNone);
  std::lock_guard<CriticalSection> stream(streamLock);
  if (!dc) {
    spectrumGraph.reset();  // settings go back to their defaults; fftSize stays
    return 1;
  }
  if (!spectrumGraph) spectrumGraph.reset(WSpectrumGraph::Create().release());
  if (!spectrumGraph) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  const bool open = streamOpen.load() != 0;
  const uint32_t rate = open && streamRate.load() ? streamRate.load() : kDefaultSpectrumRate;
  if (!spectrumGraph->Prepare(static_cast<uint32_t>(fftSize), rate, 2, 16)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  uint32_t* frames = spectrumGraph->SampleBuffer();
  if (open && playing.load()) {
    CopyPlayingSamples(frames, static_cast<uint32_t>(fftSize));
    spectrumGraph->Feed(frames, static_cast<uint32_t>(fftSize));
  } else {
    spectrumGraph->Feed(frames, 0);  // drops the curves to silence
  }
  spectrumGraph->Paint(dc, x, y, width, height);  // too small or not built: nothing drawn
  return 1;
}

int DEv3u::PaintSpectrum(RasterWindow* window, int x, int y, int width, int height) {
  if (!window) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  RasterDC* dc = window->GetDC();
  if (!dc) return 0;
  const int result = PaintSpectrumOnDC(dc, x, y, width, height);
  window->ReleaseDC(dc);
  return result;
}

int DEv3u::SetSpectrumOption(int option, int value) {
  SetErrorCode(kErrNone);
  std::lock_guard<CriticalSection> stream(streamLock);
  if (!spectrumGraph) spectrumGraph.reset(WSpectrumGraph::Create().release());
  if (!spectrumGraph) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  const uint32_t rate =
      streamOpen.load() && streamRate.load() ? streamRate.load() : kDefaultSpectrumRate;
  if (!spectrumGraph->Prepare(static_cast<uint32_t>(fftSize), rate, 2, 16)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  if (option == WSpectrumGraph::kOptFftSize) {
    fftSize = value;
    if (!spectrumGraph->Prepare(static_cast<uint32_t>(fftSize), rate, 2, 16)) {
      SetErrorCode(kErrMemory);
      return 0;
    }
    return 1;
  }
  if (option == WSpectrumGraph::kOptPicture && value != 0 && value != -1) {
    // A 32-bit value cannot name a picture here; only the built-in one (0) is selectable.
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (option < kSpectrumGraphType || option > kSpectrumColourLast ||
      !spectrumGraph->SetOption(static_cast<uint32_t>(option), value)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QuerySpectrumOption(int option) {
  SetErrorCode(kErrNone);
  std::lock_guard<CriticalSection> stream(streamLock);
  if (!spectrumGraph) spectrumGraph.reset(WSpectrumGraph::Create().release());
  if (!spectrumGraph) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  if (option == WSpectrumGraph::kOptFftSize) return fftSize;
  if (option == WSpectrumGraph::kOptPicture) {
    // 0 names the built-in picture (the value that selects it); 1 a picture of the
    // caller's.
    intptr_t v = 0;
    spectrumGraph->QueryOption(WSpectrumGraph::kOptPicture, &v);
    return v == reinterpret_cast<intptr_t>(&spectrumGraph->BuiltInPicture()) ? 0 : 1;
  }
  intptr_t v = 0;
  if (option < kSpectrumGraphType || option > kSpectrumPicture ||
      !spectrumGraph->QueryOption(static_cast<uint32_t>(option), &v)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return static_cast<int>(v);
}

}  // namespace lyra
