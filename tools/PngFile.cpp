/*
 * Stores an image's 32-bit pixels on disk through libpng, repacking them row by row into three
 * bytes per pixel.
 */
#include "tools/PngFile.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace lyra::cli {

namespace {
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

bool WritePng(const std::string& path, const RasterImage& img) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Allocated before setjmp, so a libpng error that jumps back there does not skip over its
  // construction, and the return still frees it.
  std::vector<png_byte> row(static_cast<size_t>(img.Width()) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.Width()), static_cast<png_uint_32>(img.Height()),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.Height(); ++y) {
    const uint32_t* p = img.Row(y);
    for (int x = 0; x < img.Width(); ++x) {
      // The pixel 0x112233 becomes the bytes 0x11, 0x22, 0x33; its top eight bits are dropped.
      row[3 * x] = static_cast<png_byte>(p[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // The last buffered bytes reach the disk here, so a full disk may show only in this result.
  // release() keeps the unique_ptr from closing the file a second time.
  return std::fclose(f.release()) == 0;
}

}  // namespace lyra::cli
