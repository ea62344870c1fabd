// One paint of types 0 to 5: restore, fill the areas on the front layer, blend, outline,
// copy out.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>

namespace lyra {

void WSpectrumGraph::BuildSteps(Curve c) {
  const RasterPoint* p = points_[c].data();
  RasterPoint* s = steps_[c].data();
  const uint32_t n = pointCount_;
  size_t k = 0;
  s[k++] = p[0];
  for (uint32_t i = 1; i < n; ++i) {
    s[k++] = RasterPoint{p[i].x, p[i - 1].y};
    s[k++] = p[i];
  }
  s[k++] = RasterPoint{p[n - 1].x, layout_.bottom};
  s[k++] = RasterPoint{layout_.left, layout_.bottom};
  s[k++] = RasterPoint{layout_.left, p[0].y};
}

void WSpectrumGraph::FillArea(Curve c, const RasterBrush& b, bool steps) {
  const uint32_t n = pointCount_;
  if (steps) {
    frontDC_.FillPolygon(steps_[c].data(), 2 * static_cast<size_t>(n) + 2, b);
    return;
  }
  RasterPoint* p = points_[c].data();
  p[n] = RasterPoint{p[n - 1].x, layout_.bottom};
  p[n + 1] = RasterPoint{p[0].x, layout_.bottom};
  frontDC_.FillPolygon(p, static_cast<size_t>(n) + 2, b);
}

void WSpectrumGraph::Outline(Curve c, const RasterPen& pen, bool steps) {
  compositeDC_.SelectPen(pen);
  if (steps)
    compositeDC_.Polyline(steps_[c].data(), 2 * static_cast<size_t>(pointCount_) - 1);
  else
    compositeDC_.Polyline(points_[c].data(), pointCount_);
}

void WSpectrumGraph::Blend(int fromRow) {
  const uint32_t fw = frontWeight_, bw = backWeight_;
  const int w = front_->Width();
  for (int y = std::max(fromRow, 0); y < front_->Height(); ++y) {
    const uint32_t* f = front_->Row(y);
    uint32_t* c = composite_->Row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t fp = f[x] & 0x00FFFFFFu;
      const uint32_t cp = c[x];
      // Red and blue side by side, then green: fw + bw = 255 keeps every product sum
      // below 65536, so the fields never run into each other.
      const uint32_t rb = (((cp & 0x00FF00FFu) * bw + (fp & 0x00FF00FFu) * fw) >> 8) & 0x00FF00FFu;
      const uint32_t g = (((cp & 0x0000FF00u) * bw + (fp & 0x0000FF00u) * fw) >> 8) & 0x0000FF00u;
      // Black front pixels leave the composite as it is; a select, not a branch, so the
      // loop vectorises.
      c[x] = fp == 0 ? cp : (rb | g);
    }
  }
}

int WSpectrumGraph::CurvesTop() const {
  int top = layout_.bottom;
  for (const auto& p : points_)
    for (uint32_t i = 0; i < pointCount_; ++i) top = std::min(top, p[i].y);
  return std::max(top, 0);
}

void WSpectrumGraph::DrawCurves(uint32_t type) {
  if (type == 6) {
    SpectrogramColumnPaint(cachedWidth_);
    return;
  }
  if (type > 6) type = 0;
  // Restore: only the rows the last paint drew on differ from the background.
  RasterDC bg(background_.get());
  const int restoreTop = std::min(compositeDirtyTop_, cachedHeight_);
  compositeDC_.BitBlt(0, restoreTop, cachedWidth_, cachedHeight_ - restoreTop, bg, 0, restoreTop);
  const int top = CurvesTop();
  compositeDirtyTop_ = top;
  if (pointCount_ == 0) return;
  switch (type) {
    case 0:
      Outline(kRight, pens_[kPenRight], false);
      Outline(kLeft, pens_[kPenLeft], false);
      return;
    case 1:
      Outline(kLeft, pens_[kPenLeft], false);
      Outline(kRight, pens_[kPenRight], false);
      return;
    default:
      break;
  }
  const bool steps = type == 4 || type == 5;
  const bool leftFront = type == 2 || type == 4;
  if (steps)
    for (Curve c : {kLeft, kRight, kOverlap}) BuildSteps(c);
  // Clear the front: fills only ever reach from the highest point down to the bottom.
  frontDC_.FillRect(RasterRect{0, std::min(frontDirtyTop_, top), cachedWidth_, cachedHeight_},
                    RasterBrush{kBlack});
  frontDirtyTop_ = top;
  if (leftFront) {
    FillArea(kRight, brushes_[kBrushRight], steps);
    FillArea(kLeft, brushes_[kBrushLeft], steps);
    FillArea(kOverlap, brushes_[kBrushOverlap], steps);
  } else {
    FillArea(kLeft, brushes_[kBrushLeft], steps);
    FillArea(kRight, brushes_[kBrushRight], steps);
    FillArea(kOverlap, brushes_[kBrushOverlap3], steps);
  }
  Blend(top);
  if (leftFront) {
    Outline(kRight, pens_[kPenRight], steps);
    Outline(kOverlap, pens_[kPenOverlap], steps);
    Outline(kLeft, pens_[kPenLeft], steps);
  } else {
    Outline(kLeft, pens_[kPenLeft], steps);
    Outline(kOverlap, pens_[type == 3 ? kPenOverlap3 : kPenOverlap], steps);
    Outline(kRight, pens_[kPenRight], steps);
  }
}

int WSpectrumGraph::Paint(RasterDC* dc, int x, int y, int width, int height) {
  if (!dc || width < 100 || height < 60 || !IsPrepared()) return 0;
  if (width != cachedWidth_ || height != cachedHeight_) {
    if (!BuildSurfaces(width, height)) return 0;
  }
  DrawCurves(graphType_);
  dc->BitBlt(x, y, width, height, compositeDC_, 0, 0);
  return 1;
}

}  // namespace lyra
