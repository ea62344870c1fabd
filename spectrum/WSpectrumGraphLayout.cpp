// Building the surfaces and the background: frame, graph area, picture, scales, and
// where each bin's point sits.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "spectrum/SpectrumTables.h"

namespace lyra {

// The drawing context lets go of the composite before the image is freed. A cached size of 0
// cannot equal a size Paint accepts, so the next paint builds again. The curves are left alone.
void WSpectrumGraph::ReleaseSurfaces() {
  compositeDC_.SelectImage(nullptr);
  runs_ = {};
  runsNext_ = {};
  composite_.reset();
  background_.reset();
  textFont_.Release();
  shadowFont_.Release();
  cachedWidth_ = 0;
  cachedHeight_ = 0;
}

// Rebuilds everything that depends on size or options. The cached size is set only at the very
// end, so after a failure the next Paint tries again. The fonts come before PaintBackground, which
// measures text to lay out the axes.
bool WSpectrumGraph::BuildSurfaces(int width, int height) {
  ReleaseSurfaces();
  auto white = MakeLabelGlyphSheet(kWhite, kBlack);
  auto black = MakeLabelGlyphSheet(kBlack, kWhite);
  if (!white || !black) return false;
  if (!textFont_.LoadGlyphs(white.get(), kLabelFontDescription, kLabelFontLineHeight) ||
      !shadowFont_.LoadGlyphs(black.get(), kLabelFontDescription, kLabelFontLineHeight)) {
    ReleaseSurfaces();
    return false;
  }
  textFont_.SetRecolour(1);
  shadowFont_.SetRecolour(0);
  composite_ = RasterImage::Create(width, height);
  background_ = RasterImage::Create(width, height);
  if (!composite_ || !background_) {
    ReleaseSurfaces();
    return false;
  }
  // The colours are copied into pens and brushes here, so a changed slot shows only after a
  // rebuild; SetColour forces one.
  pens_[kPenLeft] = RasterPen{colours_[7]};
  pens_[kPenOverlap3] = RasterPen{colours_[9]};
  pens_[kPenRight] = RasterPen{colours_[8]};
  pens_[kPenOverlap] = RasterPen{colours_[10]};
  brushes_[kBrushLeft] = RasterBrush{colours_[11]};
  brushes_[kBrushOverlap] = RasterBrush{colours_[13]};
  brushes_[kBrushRight] = RasterBrush{colours_[12]};
  brushes_[kBrushOverlap3] = RasterBrush{colours_[14]};
  {
    RasterDC dc(background_.get());
    try {
      // Runs are disjoint and not empty: at most one per column.
      runs_.reserve(static_cast<size_t>(width));
      runsNext_.reserve(static_cast<size_t>(width));
      // The largest polygon is the step form of a curve, 2n + 2 points for n points, and n is at
      // most binCount_.
      for (auto& scan : scans_) scan.Reserve(2 * (static_cast<size_t>(binCount_) + 3));
      PaintBackground(dc, width, height);
    } catch (const std::bad_alloc&) {
      binFreq_ = {};
      ReleaseSurfaces();
      return false;
    }
  }
  compositeDC_.SelectImage(composite_.get());
  // The new composite does not hold the background yet, so the next DrawCurves has to restore from
  // row 0.
  compositeDirtyTop_ = 0;
  cachedWidth_ = width;
  cachedHeight_ = height;
  return true;
}

// The order matters: the area is settled first, then the scales that follow from it, then the
// points, the axes that read them, and the merging. Needs at least two bins, since the scales
// divide by bins - 1.
void WSpectrumGraph::PaintBackground(RasterDC& dc, int w, int h) {
  const bool spectrogram = graphType_ == 6;
  column_ = 0;
  // The bin frequencies live for this build only; they place the axis marks between the
  // bins' columns. One per bin, whatever the rate claims.
  const uint32_t bins = binCount_;
  binFreq_.assign(bins, 0.0f);
  const float binWidth = static_cast<float>(sampleRate_) / static_cast<float>(fftSize_);
  for (uint32_t i = 0; i < bins; ++i) binFreq_[i] = binWidth * static_cast<float>(i);

  dc.FillRect(RasterRect{0, 0, w, h}, RasterBrush{colours_[0]});
  const RasterPoint outer[5] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}, {0, 0}};
  const RasterPoint inner[5] = {{1, 1}, {1, h - 2}, {w - 2, h - 2}, {w - 2, 1}, {1, 1}};
  dc.SelectPen(RasterPen{kBlack});
  dc.Polyline(outer, 5);
  dc.SelectPen(RasterPen{kWhite});
  dc.Polyline(inner, 5);

  Layout& L = layout_;
  // Two frame lines and one line of the border colour lie outside the area on each side. The edges
  // are inclusive: a height of 300 gives a bottom of 296, or 279 once the 17 rows for ticks and
  // frequency labels are taken off.
  L.left = 3;
  L.top = 3;
  L.right = w - 4;
  L.bottom = h - 4;
  L.decibelStep = L.decibelCount = L.frequencyStep = 0;
  if (!spectrogram && frequencyScale_) L.bottom -= 17;
  if (!spectrogram && decibelScale_) L.right -= textFont_.MeasureText("120") + 14;
  dc.FillRect(RasterRect{L.left, L.top, L.right + 1, L.bottom + 1}, RasterBrush{colours_[1]});

  if (!spectrogram && pictureFlag_) {
    const RasterImage& pic = userPicture_ ? *userPicture_ : *builtInPicture_;
    const int pw = pic.Width(), ph = pic.Height();
    const int aw = L.right - L.left + 1, ah = L.bottom - L.top;
    // Each direction is handled by itself: a picture that fits is centred, a larger one is cut at
    // the right or bottom. In an area 300 wide, a picture of 89 starts at left + 150 - 44 = left +
    // 106.
    const int px = pw <= aw ? L.left + aw / 2 - pw / 2 : L.left;
    const int cw = pw <= aw ? pw : aw;
    const int py = ph <= ah ? L.top + ah / 2 - ph / 2 : L.top;
    const int chh = ph <= ah ? ph : ah;
    RasterDC picDC(const_cast<RasterImage*>(&pic));
    dc.BitBlt(px, py, cw, chh, picDC, 0, 0);
  }

  if (!spectrogram && frequencyScale_) Label(dc, L.left + 3, L.bottom + 7, "Hz");

  const float denom = static_cast<float>(bins - 1);
  if (spectrogram) {
    L.verticalScale = 1.0f;
    L.horizontalScale = static_cast<float>(L.bottom - L.top) / denom;
  } else {
    L.horizontalScale = static_cast<float>(L.right - L.left) / denom;
    L.verticalScale = static_cast<float>(L.bottom - L.top + 1) / 120.0f;
  }

  PlacePoints();

  if (!spectrogram) {
    FrequencyAxis(dc, linear_ != 0);
  }
  DecibelAxis(dc);
  // Must come after FrequencyAxis, which looks up one column per bin; merging overwrites those
  // entries.
  MergePoints();

  // From now on a rebuild moves the points sideways but keeps their heights.
  needsInitial_ = false;
  binFreq_.clear();
}

void WSpectrumGraph::PlacePoints() {
  const Layout& L = layout_;
  const bool spectrogram = graphType_ == 6;
  const uint32_t bins = binCount_;
  const int32_t origin = spectrogram ? 0 : L.left;
  const int32_t span = spectrogram ? L.bottom - L.top : L.right - L.left;
  // logOffset_ keeps the logarithm of bin 0 defined. With an offset of 1 and 1000 bins, bin 0 is
  // at the start, bin 9 a third of the way (log 10 / log 1000), and bin 999 at the end.
  const double lo = std::log(static_cast<double>(logOffset_));
  const double hi = std::log(static_cast<double>(bins - 1 + logOffset_));
  for (uint32_t i = 0; i < bins; ++i) {
    int32_t x;
    if (linear_) {
      x = origin + static_cast<int32_t>(static_cast<float>(i) * L.horizontalScale);
    } else {
      const double t = (std::log(static_cast<double>(i + logOffset_)) - lo) / (hi - lo);
      x = origin + static_cast<int32_t>(t * static_cast<double>(span));
    }
    for (auto& p : points_) p[i].x = x;
  }
  // The floor is the bottom row for curves held as pixel heights, but 0 for the spectrogram, whose
  // points hold decibels.
  if (needsInitial_) {
    const int32_t floor = spectrogram ? 0 : L.bottom;
    for (auto& p : points_)
      for (uint32_t i = 0; i < bins; ++i) p[i].y = floor;
  }
}

// Joins neighbouring bins that share a column and counts them: columns 3, 3, 3, 4, 5, 5 become 3,
// 4, 5 with counts 3, 1, 2. Comparing with the last kept point is enough because the columns do
// not decrease. It works in place, as kept does not pass i. The left curve speaks for the three,
// which have equal columns.
void WSpectrumGraph::MergePoints() {
  const uint32_t bins = binCount_;
  if (layout_.horizontalScale < 1.0f) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < bins; ++i) {
      const int32_t x = points_[kLeft][i].x;
      if (kept > 0 && x == points_[kLeft][kept - 1].x) {
        ++mergeCount_[kept - 1];
        continue;
      }
      for (auto& p : points_) p[kept].x = x;
      mergeCount_[kept] = 1;
      ++kept;
    }
    pointCount_ = kept;
    merged_ = true;
  } else {
    // The test uses the average spacing, so on a logarithmic axis bins may still share a column
    // here and stay separate points.
    pointCount_ = bins;
    std::fill(mergeCount_.begin(), mergeCount_.end(), 1u);
    merged_ = false;
  }
}

}  // namespace lyra
