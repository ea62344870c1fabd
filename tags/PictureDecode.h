#pragma once
// Cover pictures into 32-bit raster images: PNG through libpng, JPEG through libjpeg,
// BMP (uncompressed 8/24/32-bit) by our own reader. Pictures are outside input: any
// size or content that does not decode cleanly (a cut JPEG included) is refused, never
// read past its bytes, and no image larger than kMaxPicturePixels is made. Nothing is
// thrown.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Raster.h"

namespace lyra {

constexpr uint32_t kMaxPictureSide = 16384;
// At 4 bytes a pixel, 64 MiB: checked against the header before anything is allocated.
constexpr uint64_t kMaxPicturePixels = 16ull << 20;

// kDamaged: the data is cut short or does not decode; kTooLarge: over the caps above.
enum class PictureResult { kOk, kUnsupported, kDamaged, kTooLarge };

// The image, or null with the reason. Alpha is dropped (the raster has none).
std::unique_ptr<RasterImage> DecodePicture(const uint8_t* data, size_t size,
                                           PictureResult* result);

// Draws `image` into `dc` at (x, y): at its own size when width or height is 0, else
// stretched to width x height with a smooth filter (box average when shrinking,
// bilinear when enlarging). Clipped to the context's image.
void PaintImage(RasterDC* dc, int x, int y, int width, int height, const RasterImage& image);

}  // namespace lyra
