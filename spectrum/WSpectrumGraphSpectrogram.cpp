// Type 6: one new column of the scrolling spectrogram per paint.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>
#include <cmath>

#include "spectrum/SpectrumTables.h"

namespace lyra {

void WSpectrumGraph::SpectrogramColumnPaint(int width) {
  RasterDC bg(background_.get());
  if (restart_) {
    compositeDC_.BitBlt(0, 0, cachedWidth_, cachedHeight_, bg, 0, 0);
    restart_ = false;
  }
  compositeDirtyTop_ = 0;  // columns are written all over the composite
  changedFrom_ = 0;
  const uint32_t next = (column_ + 1 < static_cast<uint32_t>(width - 4)) ? column_ + 1 : 0;
  const int h = composite_->Height();
  const RasterPoint* L = points_[kLeft].data();
  const RasterPoint* R = points_[kRight].data();
  int32_t r = 0;
  for (uint32_t i = 0; i < pointCount_; ++i) {
    const int32_t v = (L[i].y + R[i].y) / 2;
    int level = v > 0 ? static_cast<int>(std::sqrt(static_cast<double>(v)) * 10.0) : 0;
    level = std::min(level, 119);
    const uint32_t colour = kSpectrogramColours[level];
    while (r <= L[i].x) {
      const int y = h - 1 - (r + 2);  // rows counted upward from the bottom edge
      composite_->SetPixel(static_cast<int>(column_) + 2, y, colour);
      composite_->SetPixel(static_cast<int>(next) + 2, y, kSpectrogramMarker);
      ++r;
    }
  }
  column_ = next;
}

}  // namespace lyra
