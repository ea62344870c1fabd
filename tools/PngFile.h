#pragma once
// Writes a raster image as an 8-bit RGB PNG.
#include <string>

#include "platform/Raster.h"

namespace lyra::cli {

bool WritePng(const std::string& path, const RasterImage& img);

}  // namespace lyra::cli
