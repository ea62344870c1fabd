// The built-in background picture of the graph: a dim record seen from above, drawn as an
// 8-bit indexed image (256-entry palette) and expanded to 32 bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "spectrum/SpectrumPicture.h"

namespace lyra {

namespace {

// Palette: index 0 is black (the graph area shows through as plain black); 1..255 a dim
// blue-grey ramp so the picture never competes with the curves.
uint32_t PaletteEntry(int i) {
  const int r = i * 52 / 255, g = i * 64 / 255, b = i * 96 / 255;
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

uint8_t RecordIndex(int x, int y, int w, int h) {
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double dx = x - cx, dy = y - cy;
  const double rr = std::sqrt(dx * dx + dy * dy);
  const double outer = std::min(w, h) / 2.0 - 1.5;
  if (rr > outer + 0.5) return 0;
  double v;
  if (rr < 2.0) {
    v = 0.0;  // spindle hole
  } else if (rr < outer * 0.32) {
    v = 150.0 - rr * 2.0;  // label
    if (std::fabs(rr - outer * 0.32 + 1.0) < 0.7) v = 190.0;
  } else {
    // Grooves: fine rings, and a sheen that runs along one diagonal.
    const double groove = 0.5 + 0.5 * std::cos(rr * 2.2);
    const double angle = std::atan2(dy, dx);
    const double sheen = std::pow(std::fabs(std::cos(angle - std::numbers::pi / 4.0)), 6.0);
    v = 34.0 + 22.0 * groove + 90.0 * sheen * (0.6 + 0.4 * groove);
    if (rr > outer - 1.0) v = 120.0;  // rim
  }
  // Soft edge against the black area.
  const double edge = std::clamp(outer + 0.5 - rr, 0.0, 1.0);
  return static_cast<uint8_t>(std::clamp(v * edge, 0.0, 255.0));
}

}  // namespace

std::unique_ptr<RasterImage> MakeBuiltInPicture() {
  constexpr int w = kBuiltInPictureWidth, h = kBuiltInPictureHeight;
  auto img = RasterImage::Create(w, h);
  if (!img) return nullptr;
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = PaletteEntry(i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->Row(y)[x] = palette[RecordIndex(x, y, w, h)];
  return img;
}

}  // namespace lyra
