// lyrabox-cli cover: the file's cover picture as a PNG, at its size or scaled.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/VOdor.h"
#include "platform/Raster.h"
#include "tools/CliCommon.h"
#include "tools/PngFile.h"

namespace lyra::cli {

namespace {

// Reads a size such as 640x480: the first number must stop at the x, the second at the end of the
// string. The outputs are set only when both pass, so a refused value leaves them as they were.
bool ParseSize(const char* s, int* w, int* h) {
  char* end = nullptr;
  long a = std::strtol(s, &end, 10);
  if (end == s || *end != 'x') return false;
  const char* rest = end + 1;
  long b = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || a < 1 || b < 1 || a > 8192 || b > 8192) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}
}  // namespace

// Returns 2 for bad arguments and 1 when reading, painting or writing fails.
int CmdCover(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  int width = 0, height = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (!ParseSize(argv[++i], &width, &height)) {
        std::fprintf(stderr, "lyrabox-cli: --size takes WxH (1..8192)\n");
        return 2;
      }
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      // Clearing the name sends an unknown option, a second file or an option without its value to
      // the usage text.
      file = nullptr;
      break;
    }
  }
  if (!file || !out) {
    std::fprintf(stderr, "usage: lyrabox-cli cover FILE -o OUT.png [--size WxH]\n");
    return 2;
  }
  EngineHandle engine = NewEngine();
  if (!engine) return 1;
  FullTags tags;
  if (!engine->ReadFileTagsFull(file, kFormatAuto, &tags, kPictureDecode)) {
    // A file without any tag has no picture either.
    const std::string text = engine->LastErrorText();
    PrintError(text == "Can't find ID3 tag" ? std::string("No picture in file.") : text);
    return 1;
  }
  // The tags can be read and still hold no picture, so this needs its own check.
  if (!tags.bitmap) {
    PrintError("No picture in file.");
    return 1;
  }
  // Zero means that --size was not given, as ParseSize accepts nothing below 1; the raster then
  // takes the picture's own size.
  int w = width ? width : tags.bitmapWidth;
  int h = height ? height : tags.bitmapHeight;
  auto image = RasterImage::Create(w, h);
  if (!image) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  RasterDC dc(image.get());
  // Passes the requested size, not w and h: without --size both are 0 here, while the raster
  // already has the picture's dimensions.
  if (!engine->PaintPictureOnDC(&dc, 0, 0, width, height, tags.bitmap)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  if (!WritePng(out, *image)) {
    std::fprintf(stderr, "lyrabox-cli: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace lyra::cli
