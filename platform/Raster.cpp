#include "platform/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace lyra {

namespace {

constexpr int kMaxSide = 32767;

// A colour drawn into a 1-bit image becomes the nearer of black and white.
uint32_t ColorToMono(RasterColor c) {
  return (static_cast<unsigned>(RasterRed(c)) + RasterGreen(c) + RasterBlue(c)) >= 384 ? 1u : 0u;
}

uint32_t Combine(RasterOp op, uint32_t s, uint32_t d, uint32_t mask) {
  switch (op) {
    case RasterOp::Copy:
      return s & mask;
    case RasterOp::And:
      return (s & d) & mask;
    case RasterOp::Paint:
      return (s | d) & mask;
    case RasterOp::Erase:
      return (s & ~d) & mask;
  }
  return s & mask;
}

}  // namespace

std::unique_ptr<RasterImage> RasterImage::Create(int width, int height, RasterFormat format) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::unique_ptr<RasterImage> img(new (std::nothrow) RasterImage(width, height, format));
  if (!img) return nullptr;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    if (format == RasterFormat::Rgb32)
      img->pixels_.assign(n, 0u);
    else
      img->bits_.assign(n, 0u);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return img;
}

std::unique_ptr<RasterImage> RasterImage::Clone() const {
  auto copy = Create(width_, height_, format_);
  if (!copy) return nullptr;
  std::copy(pixels_.begin(), pixels_.end(), copy->pixels_.begin());
  std::copy(bits_.begin(), bits_.end(), copy->bits_.begin());
  return copy;
}

uint32_t RasterImage::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const size_t i = static_cast<size_t>(y) * width_ + x;
  return format_ == RasterFormat::Rgb32 ? pixels_[i] : bits_[i];
}

void RasterImage::SetPixel(int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const size_t i = static_cast<size_t>(y) * width_ + x;
  if (format_ == RasterFormat::Rgb32)
    pixels_[i] = value & 0x00FFFFFFu;
  else
    bits_[i] = static_cast<uint8_t>(value & 1u);
}

void RasterImage::Fill(uint32_t value) {
  if (format_ == RasterFormat::Rgb32)
    std::fill(pixels_.begin(), pixels_.end(), value & 0x00FFFFFFu);
  else
    std::fill(bits_.begin(), bits_.end(), static_cast<uint8_t>(value & 1u));
}

RasterImage* RasterDC::SelectImage(RasterImage* image) {
  RasterImage* old = image_;
  image_ = image;
  lastDrawing_ = 0;
  return old;
}

int RasterDC::Width() const { return image_ ? image_->Width() : 0; }
int RasterDC::Height() const { return image_ ? image_->Height() : 0; }

void RasterDC::FillRect(const RasterRect& rect, const RasterBrush& brush) {
  lastDrawing_ = 0;
  if (!image_) return;
  const int l = std::max(0, std::min(rect.left, rect.right));
  const int r = std::min(image_->Width(), std::max(rect.left, rect.right));
  const int t = std::max(0, std::min(rect.top, rect.bottom));
  const int b = std::min(image_->Height(), std::max(rect.top, rect.bottom));
  if (l >= r || t >= b) return;
  if (image_->Format() == RasterFormat::Rgb32) {
    const uint32_t p = RasterColorToPixel(brush.color);
    for (int y = t; y < b; ++y) std::fill(image_->Row(y) + l, image_->Row(y) + r, p);
  } else {
    const uint32_t bit = ColorToMono(brush.color);
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) image_->SetPixel(x, y, bit);
  }
}

void RasterDC::Line(int x0, int y0, int x1, int y1) {
  lastDrawing_ = 0;
  if (!image_) return;
  const uint32_t pixel = image_->Format() == RasterFormat::Rgb32 ? RasterColorToPixel(pen_.color)
                                                                 : ColorToMono(pen_.color);
  const int w = image_->Width(), h = image_->Height();
  // Callers clip first; a 32-bit image is written straight into its rows.
  uint32_t* rgbPixels = image_->Format() == RasterFormat::Rgb32 ? image_->Pixels() : nullptr;
  auto plot = [&](int64_t x, int64_t y) {
    if (rgbPixels)
      rgbPixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = pixel;
    else
      image_->SetPixel(static_cast<int>(x), static_cast<int>(y), pixel);
  };
  // Axis-parallel lines are the common case (grids, ticks, steps): clip and fill directly.
  if (y0 == y1) {
    if (y0 < 0 || y0 >= h || x0 == x1) return;
    int a = x0 < x1 ? x0 : x1 + 1;  // final point left out
    int b = x0 < x1 ? x1 - 1 : x0;
    a = std::max(a, 0);
    b = std::min(b, w - 1);
    if (image_->Format() == RasterFormat::Rgb32) {
      if (a <= b) std::fill(image_->Row(y0) + a, image_->Row(y0) + b + 1, pixel);
    } else {
      for (int x = a; x <= b; ++x) plot(x, y0);
    }
    return;
  }
  if (x0 == x1) {
    if (x0 < 0 || x0 >= w) return;
    int a = y0 < y1 ? y0 : y1 + 1;
    int b = y0 < y1 ? y1 - 1 : y0;
    a = std::max(a, 0);
    b = std::min(b, h - 1);
    for (int y = a; y <= b; ++y) plot(x0, y);
    return;
  }
  // Bresenham along the major axis; the loop stops before the final point.
  const int64_t dx = std::abs(static_cast<int64_t>(x1) - x0);
  const int64_t dy = std::abs(static_cast<int64_t>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int64_t x = x0, y = y0;
  if (dx >= dy) {
    int64_t err = 2 * dy - dx;
    for (int64_t i = 0; i < dx; ++i) {
      if (x >= 0 && x < w && y >= 0 && y < h) plot(x, y);
      if (err > 0) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
    }
  } else {
    int64_t err = 2 * dx - dy;
    for (int64_t i = 0; i < dy; ++i) {
      if (x >= 0 && x < w && y >= 0 && y < h) plot(x, y);
      if (err > 0) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
}

void RasterDC::Polyline(const RasterPoint* points, size_t count) {
  if (!image_ || !points) return;
  for (size_t i = 1; i < count; ++i)
    Line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
}

namespace {

// floor(n / d) and the remainder in [0, d), for d > 0.
void FloorDivide(int64_t n, int64_t d, int64_t& q, int64_t& r) {
  // The spectrum's polygons stay far inside 32 bits, where a division is a lot cheaper.
  if (n >= INT32_MIN && n <= INT32_MAX && d <= INT32_MAX) {
    const auto n32 = static_cast<int32_t>(n), d32 = static_cast<int32_t>(d);
    q = n32 / d32;
    r = n32 % d32;
  } else {
    q = n / d;
    r = n % d;
  }
  if (r < 0) {
    r += d;
    --q;
  }
}
void FloorDivide(__int128 n, int64_t d, int64_t& q, int64_t& r) {
  __int128 qq = n / d, rr = n % d;
  if (rr < 0) {
    rr += d;
    --qq;
  }
  q = static_cast<int64_t>(qq);
  r = static_cast<int64_t>(rr);
}

}  // namespace

void RasterPolygonScan::Reserve(size_t count) {
  try {
    edges_.reserve(count);
    if (active_.size() < count) active_.resize(count);
    order_.reserve(count);
    joined_.reserve(count);
    merged_.reserve(count);
    if (spans_.size() < count) spans_.resize(count);
  } catch (const std::bad_alloc&) {
    // Start checks the sizes and refuses when they are short.
  }
}

bool RasterPolygonScan::Start(const RasterPoint* points, size_t count, int width, int height) {
  firstRow_ = endRow_ = 0;
  if (!points || count < 3 || width <= 0 || height <= 0) return false;
  // Edge table: every non-horizontal edge, top end first, sorted by its top row. A row y
  // is sampled at its centre, y + 0.5, so with whole-number vertices an edge from ay to
  // by covers the rows ay .. by - 1.
  edges_.clear();
  Reserve(count);
  if (edges_.capacity() < count || active_.size() < count || order_.capacity() < count ||
      joined_.capacity() < count || merged_.capacity() < count || spans_.size() < count)
    return false;
  for (size_t i = 0; i < count; ++i) {
    const RasterPoint& a = points[i];
    const RasterPoint& b = points[i + 1 < count ? i + 1 : 0];
    if (a.y == b.y) continue;
    edges_.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y} : Edge{b.x, b.y, a.x, a.y});
  }
  if (edges_.empty()) return false;
  std::sort(edges_.begin(), edges_.end(), [](const Edge& l, const Edge& r) { return l.ay < r.ay; });
  int maxY = edges_[0].by;
  for (const Edge& e : edges_) maxY = std::max(maxY, e.by);
  firstRow_ = std::max(edges_[0].ay, 0);
  endRow_ = std::min(maxY, height);
  if (firstRow_ >= endRow_) {
    firstRow_ = endRow_ = 0;
    return false;
  }
  width_ = width;
  order_.clear();
  joined_.clear();
  next_ = 0;
  row_ = firstRow_;
  spanCount_ = 0;
  return true;
}

size_t RasterPolygonScan::Row(int y, const int32_t** spans) {
  if (spans) *spans = spans_.data();
  if (y < row_ || y >= endRow_) return 0;
  while (row_ < y) Advance(false);
  Advance(true);
  return spanCount_;
}

void RasterPolygonScan::Advance(bool emit) {
  const int y = row_;
  // Edges that start at this row (or above the image, entering at its top) join. The
  // crossing at row centre is xc = ax + (y + 0.5 - ay) dx / dy; the first pixel whose
  // centre is at or right of it is ceil(xc - 0.5) = ceil(num / (2 dy)) with
  // num = 2 ax dy + (2 (y - ay) + 1) dx - dy, and each row adds 2 dx to num.
  for (; next_ < edges_.size() && edges_[next_].ay <= y; ++next_) {
    const Edge& e = edges_[next_];
    if (e.by <= y) continue;
    const int64_t dy = static_cast<int64_t>(e.by) - e.ay;
    const int64_t dx = static_cast<int64_t>(e.bx) - e.ax;
    const int64_t rows = static_cast<int64_t>(y) - e.ay;
    ActiveEdge& a = active_[next_];
    a.den = 2 * dy;
    constexpr int64_t kSmall = int64_t{1} << 28;  // products stay far inside 64 bits
    if (std::abs(static_cast<int64_t>(e.ax)) < kSmall && std::abs(dx) < kSmall && dy < kSmall && rows < kSmall) {
      FloorDivide(2 * e.ax * dy + (2 * rows + 1) * dx - dy, a.den, a.q, a.r);
    } else {
      FloorDivide(static_cast<__int128>(2 * static_cast<int64_t>(e.ax)) * dy +
                      static_cast<__int128>(2 * rows + 1) * dx - dy,
                  a.den, a.q, a.r);
    }
    FloorDivide(2 * dx, a.den, a.stepQ, a.stepR);
    a.by = e.by;
    a.x = a.q + (a.r > 0 ? 1 : 0);
    joined_.push_back(static_cast<uint32_t>(next_));
  }
  // Finished edges leave; the others give their crossing, kept in order by insertion
  // (the order barely changes from one row to the next).
  size_t n = 0;
  for (size_t k = 0; k < order_.size(); ++k) {
    const uint32_t i = order_[k];
    ActiveEdge& a = active_[i];
    if (a.by <= y) continue;
    a.x = a.q + (a.r > 0 ? 1 : 0);
    size_t j = n++;
    while (j > 0 && active_[order_[j - 1]].x > a.x) {
      order_[j] = order_[j - 1];
      --j;
    }
    order_[j] = i;
  }
  order_.resize(n);
  if (!joined_.empty()) {
    // Edges that joined on this row, in order among themselves, then merged in.
    const size_t m = joined_.size();
    for (size_t k = 1; k < m; ++k) {
      const uint32_t i = joined_[k];
      size_t j = k;
      for (; j > 0 && active_[joined_[j - 1]].x > active_[i].x; --j) joined_[j] = joined_[j - 1];
      joined_[j] = i;
    }
    merged_.resize(n + m);
    size_t a = 0, b = 0, o = 0;
    while (a < n && b < m)
      merged_[o++] = active_[joined_[b]].x < active_[order_[a]].x ? joined_[b++] : order_[a++];
    while (a < n) merged_[o++] = order_[a++];
    while (b < m) merged_[o++] = joined_[b++];
    order_.swap(merged_);
    joined_.clear();
    n = o;
  }
  if (emit) {
    // Pairs of crossings bound the inside (even-odd), clipped to the row.
    spanCount_ = 0;
    for (size_t k = 0; k + 1 < n; k += 2) {
      const auto a = static_cast<int32_t>(std::clamp<int64_t>(active_[order_[k]].x, 0, width_));
      const auto b = static_cast<int32_t>(std::clamp<int64_t>(active_[order_[k + 1]].x, 0, width_));
      if (a >= b) continue;
      spans_[spanCount_++] = a;
      spans_[spanCount_++] = b;
    }
  }
  for (uint32_t i : order_) {
    ActiveEdge& a = active_[i];
    a.q += a.stepQ;
    a.r += a.stepR;
    if (a.r >= a.den) {
      a.r -= a.den;
      ++a.q;
    }
  }
  ++row_;
}


void RasterDC::FillPolygon(const RasterPoint* points, size_t count, const RasterBrush& brush) {
  lastDrawing_ = 0;
  if (!image_) return;
  if (!scan_.Start(points, count, image_->Width(), image_->Height())) return;
  const bool rgb = image_->Format() == RasterFormat::Rgb32;
  const uint32_t pixel = rgb ? RasterColorToPixel(brush.color) : ColorToMono(brush.color);
  for (int y = scan_.FirstRow(); y < scan_.EndRow(); ++y) {
    const int32_t* spans = nullptr;
    const size_t n = scan_.Row(y, &spans);
    for (size_t k = 0; k + 1 < n; k += 2) {
      if (rgb)
        std::fill(image_->Row(y) + spans[k], image_->Row(y) + spans[k + 1], pixel);
      else
        for (int x = spans[k]; x < spans[k + 1]; ++x) image_->SetPixel(x, y, pixel);
    }
  }
}

void RasterDC::BitBlt(int dx, int dy, int width, int height, const RasterDC& src, int sx, int sy,
                      RasterOp op) {
  lastDrawing_ = 0;
  if (!image_ || !src.image_ || width <= 0 || height <= 0) return;
  // Clip against the source image, then the destination, moving both origins together.
  int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;  // offsets within the copy
  x0 = std::max<int64_t>(x0, -static_cast<int64_t>(sx));
  y0 = std::max<int64_t>(y0, -static_cast<int64_t>(sy));
  x1 = std::min<int64_t>(x1, static_cast<int64_t>(src.image_->Width()) - sx);
  y1 = std::min<int64_t>(y1, static_cast<int64_t>(src.image_->Height()) - sy);
  x0 = std::max<int64_t>(x0, -static_cast<int64_t>(dx));
  y0 = std::max<int64_t>(y0, -static_cast<int64_t>(dy));
  x1 = std::min<int64_t>(x1, static_cast<int64_t>(image_->Width()) - dx);
  y1 = std::min<int64_t>(y1, static_cast<int64_t>(image_->Height()) - dy);
  if (x0 >= x1 || y0 >= y1) return;
  const int cw = static_cast<int>(x1 - x0), ch = static_cast<int>(y1 - y0);
  const int ssx = sx + static_cast<int>(x0), ssy = sy + static_cast<int>(y0);
  const int ddx = dx + static_cast<int>(x0), ddy = dy + static_cast<int>(y0);

  const RasterImage& s = *src.image_;
  RasterImage& d = *image_;
  const bool sRgb = s.Format() == RasterFormat::Rgb32;
  const bool dRgb = d.Format() == RasterFormat::Rgb32;

  if (sRgb && dRgb && op == RasterOp::Copy) {
    // memmove per row in an order that is safe when source and target overlap.
    const bool up = (&s == &d) && ddy > ssy;
    for (int i = 0; i < ch; ++i) {
      const int r = up ? ch - 1 - i : i;
      std::memmove(d.Row(ddy + r) + ddx, s.Row(ssy + r) + ssx, static_cast<size_t>(cw) * 4);
    }
    return;
  }

  // General path. Overlapping self-copies with a combining op read through a snapshot.
  std::unique_ptr<RasterImage> snapshot;
  const RasterImage* from = &s;
  if (&s == &d) {
    snapshot = s.Clone();
    if (!snapshot) return;
    from = snapshot.get();
  }
  const uint32_t sBk = sRgb ? RasterColorToPixel(src.bk_) : 0;
  const uint32_t dBk = RasterColorToPixel(bk_), dText = RasterColorToPixel(text_);
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      uint32_t v = from->GetPixel(ssx + c, ssy + r);
      if (sRgb && !dRgb) v = (v == sBk) ? 1u : 0u;
      if (!sRgb && dRgb) v = v ? dBk : dText;
      const uint32_t old = d.GetPixel(ddx + c, ddy + r);
      d.SetPixel(ddx + c, ddy + r, Combine(op, v, old, dRgb ? 0x00FFFFFFu : 1u));
    }
  }
}

std::unique_ptr<RasterMemoryWindow> RasterMemoryWindow::Create(int width, int height) {
  auto img = RasterImage::Create(width, height);
  if (!img) return nullptr;
  return std::unique_ptr<RasterMemoryWindow>(new (std::nothrow) RasterMemoryWindow(std::move(img)));
}

RasterDC* RasterMemoryWindow::GetDC() {
  if (busy_) return nullptr;
  busy_ = true;
  return &dc_;
}

void RasterMemoryWindow::ReleaseDC(RasterDC* dc) {
  if (dc != &dc_ || !busy_) return;
  busy_ = false;
  ++releases_;
}

}  // namespace lyra
