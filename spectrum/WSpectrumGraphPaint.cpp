// One paint of types 0 to 5: restore, fill the areas on the front layer and blend them
// (row by row), outline, copy out.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool WSpectrumGraph::ScanArea(int slot, Curve c, bool steps) {
  const uint32_t n = pointCount_;
  if (steps) return scans_[slot].Start(steps_[c].data(), 2 * static_cast<size_t>(n) + 2, cachedWidth_, cachedHeight_);
  RasterPoint* p = points_[c].data();
  p[n] = RasterPoint{p[n - 1].x, layout_.bottom};
  p[n + 1] = RasterPoint{p[0].x, layout_.bottom};
  return scans_[slot].Start(p, static_cast<size_t>(n) + 2, cachedWidth_, cachedHeight_);
}

void WSpectrumGraph::Outline(Curve c, const RasterPen& pen, bool steps) {
  compositeDC_.SelectPen(pen);
  if (steps)
    compositeDC_.Polyline(steps_[c].data(), 2 * static_cast<size_t>(pointCount_) - 1);
  else
    compositeDC_.Polyline(points_[c].data(), pointCount_);
}

namespace {

// One composite pixel under a front pixel: each colour byte c becomes (c bw + f fw) >> 8;
// a black front pixel leaves it as it is.
inline uint32_t BlendPixel(uint32_t cp, uint32_t f, uint32_t fw, uint32_t bw) {
  const uint32_t fp = f & 0x00FFFFFFu;
  if (fp == 0) return cp;
  // Red and blue side by side, then green: fw + bw = 255 keeps every product sum below
  // 65536, so the fields never run into each other.
  const uint32_t rb = (((cp & 0x00FF00FFu) * bw + (fp & 0x00FF00FFu) * fw) >> 8) & 0x00FF00FFu;
  const uint32_t g = (((cp & 0x0000FF00u) * bw + (fp & 0x0000FF00u) * fw) >> 8) & 0x0000FF00u;
  return rb | g;
}

// dst = src with the front colour f (not black) blended over every pixel.
void BlendRun(uint32_t* dst, const uint32_t* src, int n, uint32_t f, uint32_t fw, uint32_t bw) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes (a byte times a weight fits in 16 bits); the
  // same sums as BlendPixel, so the result is the same to the bit.
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(bw));
  const __m128i front = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int32_t>(f & 0x00FFFFFFu)), zero),
      _mm_set1_epi16(static_cast<int16_t>(fw)));
  for (; x + 4 <= n; x += 4) {
    const __m128i cp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(cp, zero), wb), front), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(cp, zero), wb), front), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
  }
#endif
  for (; x < n; ++x) dst[x] = BlendPixel(src[x], f, fw, bw);
}

}  // namespace

void WSpectrumGraph::ComposeFills(int from, int top, const uint32_t* pixels) {
  const int w = cachedWidth_;
  auto copy = [](uint32_t* dst, const uint32_t* src, int a, int b) {
    if (b > a) std::memcpy(dst + a, src + a, static_cast<size_t>(b - a) * sizeof(uint32_t));
  };
  for (int y = std::max(from, 0); y < cachedHeight_; ++y) {
    const uint32_t* bg = background_->Row(y);
    uint32_t* out = composite_->Row(y);
    if (y < top) {
      copy(out, bg, 0, w);
      continue;
    }
    // The row of the front layer as runs of one colour: a later fill covers the earlier
    // ones, so each fill adds only what the later ones leave open.
    runs_.clear();
    for (int k = 2; k >= 0; --k) {
      const int32_t* spans = nullptr;
      const size_t n = scans_[k].Row(y, &spans);
      if (n == 0) continue;
      runsNext_.clear();
      size_t r = 0;
      for (size_t i = 0; i + 1 < n; i += 2) {
        int32_t x = spans[i];
        const int32_t end = spans[i + 1];
        while (x < end) {
          while (r < runs_.size() && runs_[r].end <= x) runsNext_.push_back(runs_[r++]);
          if (r < runs_.size() && runs_[r].begin < end) {
            if (runs_[r].begin > x) runsNext_.push_back(FrontRun{x, runs_[r].begin, pixels[k]});
            x = runs_[r].end;
          } else {
            runsNext_.push_back(FrontRun{x, end, pixels[k]});
            x = end;
          }
        }
      }
      while (r < runs_.size()) runsNext_.push_back(runs_[r++]);
      runs_.swap(runsNext_);
    }
    // Blend the runs over the background; black fronts leave it as it is.
    int x = 0;
    for (const FrontRun& run : runs_) {
      copy(out, bg, x, run.begin);
      if (run.pixel == 0)
        copy(out, bg, run.begin, run.end);
      else
        BlendRun(out + run.begin, bg + run.begin, run.end - run.begin, run.pixel, frontWeight_, backWeight_);
      x = run.end;
    }
    copy(out, bg, x, w);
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
  // Only the rows the last paint drew on differ from the background.
  const int restoreTop = std::min(compositeDirtyTop_, cachedHeight_);
  const int top = CurvesTop();
  compositeDirtyTop_ = top;
  changedFrom_ = std::min(restoreTop, top);
  if (pointCount_ == 0 || type < 2) {
    RasterDC bg(background_.get());
    compositeDC_.BitBlt(0, restoreTop, cachedWidth_, cachedHeight_ - restoreTop, bg, 0, restoreTop);
  }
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
  // The fills in their order, the overlap last; they reach from the highest point down.
  const Curve order[3] = {leftFront ? kRight : kLeft, leftFront ? kLeft : kRight, kOverlap};
  const int brush[3] = {leftFront ? kBrushRight : kBrushLeft, leftFront ? kBrushLeft : kBrushRight,
                        leftFront ? kBrushOverlap : kBrushOverlap3};
  uint32_t pixels[3];
  for (int k = 0; k < 3; ++k) {
    ScanArea(k, order[k], steps);
    pixels[k] = RasterColorToPixel(brushes_[brush[k]].color);
  }
  // Restore and blend in one pass over the rows.
  ComposeFills(std::min(restoreTop, top), top, pixels);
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
  const bool rebuilt = width != cachedWidth_ || height != cachedHeight_;
  if (rebuilt && !BuildSurfaces(width, height)) return 0;
  DrawCurves(graphType_);
  // A retained target that still holds this graph's last picture at the same place needs
  // only the rows that changed since.
  int from = 0;
  if (!rebuilt && drawingTag_ != 0 && dc->LastDrawing() == drawingTag_ && x == lastX_ && y == lastY_)
    from = std::clamp(changedFrom_, 0, height);
  dc->BitBlt(x, y + from, width, height - from, compositeDC_, 0, from);
  drawingTag_ = tagBase_ + ++drawings_;
  if (drawingTag_ == 0) drawingTag_ = tagBase_ + ++drawings_;
  dc->TagDrawing(drawingTag_);
  dc->SetChangedRows(y + from, y + height);
  lastX_ = x;
  lastY_ = y;
  return 1;
}

}  // namespace lyra
