// Creation, preparation for a stream format, and the analysis step that moves the curves.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "spectrum/SpectrumPicture.h"
#include "spectrum/SpectrumTables.h"

namespace lyra {

std::unique_ptr<WSpectrumGraph> WSpectrumGraph::Create() {
  std::unique_ptr<WSpectrumGraph> g(new (std::nothrow) WSpectrumGraph);
  if (!g) return nullptr;
  std::copy(std::begin(kDefaultGraphColours), std::end(kDefaultGraphColours), g->colours_);
  g->builtInPicture_ = MakeBuiltInPicture();
  if (!g->builtInPicture_) return nullptr;
  // Tags of this graph's drawings: an address alone could come back with a later graph.
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Multiplying by an odd constant modulo 2^64 maps different addresses to different values; the
  // clock then separates graphs that get the same address at different times.
  g->tagBase_ = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g.get())) * 0x9E3779B97F4A7C15ull) ^ now;
  return g;
}

WSpectrumGraph::~WSpectrumGraph() = default;

void WSpectrumGraph::FreeCurves() {
  samples_ = {};
  decibels_[0] = {};
  decibels_[1] = {};
  mergeCount_ = {};
  for (auto& p : points_) p = {};
  for (auto& s : steps_) s = {};
  // With no points and empty decibel arrays, Feed returns 0 until the next successful Prepare.
  pointCount_ = 0;
  merged_ = false;
}

int WSpectrumGraph::Prepare(uint32_t n, uint32_t rate, uint32_t channels, uint32_t bits) {
  // An unchanged format keeps the curves and their current positions; anything else rebuilds all
  // of it.
  if (fftSize_ != 0 && n == fftSize_ && rate == sampleRate_ && channels == channels_ &&
      bits == bits_)
    return 1;
  needsInitial_ = true;
  analyzer_.Reset();
  FreeCurves();
  ReleaseSurfaces();
  // A failed preparation leaves the graph unprepared, so the next call tries again
  // instead of finding an old configuration that no longer has its buffers.
  fftSize_ = sampleRate_ = channels_ = bits_ = 0;
  binCount_ = 0;
  if (!analyzer_.SetFormat(n, rate, channels, bits)) return 0;
  // Has to follow SetFormat, which leaves the window rectangular.
  analyzer_.SetWindow(window_);
  logOffset_ = LogOffsetForSize(n);
  const uint32_t bins = analyzer_.BinCount();
  try {
    samples_.assign(n, 0u);
    decibels_[0].assign(bins, 0);
    decibels_[1].assign(bins, 0);
    // One bin per point, matching merged_ = false. Feed divides by these counts, so none in use
    // may be 0.
    mergeCount_.assign(bins, 1u);
    // For n = 1024 there are 513 bins, giving 517 points and 1032 step points per curve. Feed and
    // DropCurves move only the leading ones, at most one per bin.
    for (auto& p : points_) p.assign(bins + 4, RasterPoint{0, 0});
    for (auto& s : steps_) s.assign(2 * (static_cast<size_t>(bins) + 3), RasterPoint{0, 0});
  } catch (const std::bad_alloc&) {
    FreeCurves();
    analyzer_.Reset();
    return 0;
  }
  // Recorded only once every buffer exists, because the test at the top takes these fields as
  // proof of a complete setup.
  fftSize_ = n;
  sampleRate_ = rate;
  channels_ = channels;
  bits_ = bits;
  binCount_ = bins;
  pointCount_ = bins;
  merged_ = false;
  return 1;
}

void WSpectrumGraph::DropCurves() {
  // The resting value is 0 dB for type 6, whose y holds decibels, and the bottom pixel row for the
  // other types.
  const int32_t floor = graphType_ == 6 ? 0 : layout_.bottom;
  for (auto& p : points_)
    for (uint32_t i = 0; i < binCount_ && i < p.size(); ++i) p[i].y = floor;
}

int WSpectrumGraph::Feed(const uint32_t* frames, uint32_t count) {
  if (decibels_[0].empty()) return 0;
  if (!analyzer_.Analyze(frames, count)) {
    // A refused block, such as one whose count differs from the FFT size, puts the curves at rest
    // at once, without the gradual approach used below.
    DropCurves();
    return 0;
  }
  analyzer_.GetAmplitudes(decibels_[0].data(), decibels_[1].data());
  const bool spectrogram = graphType_ == 6;
  const int32_t bottom = layout_.bottom;
  const float vs = layout_.verticalScale;
  // Target pixel of a bin's new value; the spectrogram keeps decibels.
  auto target = [&](int32_t db) -> int32_t {
    if (spectrogram) return static_cast<int32_t>(static_cast<float>(db) * 1.0f);
    return bottom - static_cast<int32_t>(static_cast<float>(db) * vs);
  };
  RasterPoint* L = points_[kLeft].data();
  RasterPoint* R = points_[kRight].data();
  RasterPoint* O = points_[kOverlap].data();
  const int32_t* aL = decibels_[0].data();
  const int32_t* aR = decibels_[1].data();
  if (!merged_) {
    for (uint32_t i = 0; i < pointCount_; ++i) {
      // Each step goes half the way to the target. With bottom 100, scale 1.5 and 40 dB the target
      // is 40, so a point at 100 moves to 70, then 55, then 47.
      L[i].y = (L[i].y + target(aL[i])) / 2;
      R[i].y = (R[i].y + target(aR[i])) / 2;
      // y grows downwards, so the larger y is the lower of the two curves, the part both share.
      // For the spectrogram it is the louder level.
      O[i].y = std::max(L[i].y, R[i].y);
    }
  } else {
    uint32_t b = 0;
    for (uint32_t i = 0; i < pointCount_; ++i) {
      // The point covers c bins starting at b. Each is averaged with the point's old y, which is
      // replaced only after the inner loop: old y 100 with targets 40 and 60 gives (70 + 80) / 2 =
      // 75.
      const uint32_t c = mergeCount_[i];
      int64_t sumL = 0, sumR = 0;
      // The second condition keeps the reads inside the decibel arrays should the counts add up to
      // more than the bins.
      for (uint32_t k = 0; k < c && b + k < binCount_; ++k) {
        sumL += (L[i].y + target(aL[b + k])) / 2;
        sumR += (R[i].y + target(aR[b + k])) / 2;
      }
      b += c;
      L[i].y = static_cast<int32_t>(sumL / static_cast<int64_t>(c));
      R[i].y = static_cast<int32_t>(sumR / static_cast<int64_t>(c));
      O[i].y = std::max(L[i].y, R[i].y);
    }
  }
  return 1;
}

}  // namespace lyra
