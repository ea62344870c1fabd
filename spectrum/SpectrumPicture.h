#pragma once
#include <memory>

#include "platform/Raster.h"

namespace lyra {

constexpr int kBuiltInPictureWidth = 89;
constexpr int kBuiltInPictureHeight = 87;

// The graph's built-in background picture; null when memory is short.
std::unique_ptr<RasterImage> MakeBuiltInPicture();

}  // namespace lyra
