/*
 * Turns PNG, JPEG and BMP bytes into 32-bit raster images and paints such images, at their own
 * size or stretched, into a raster context. DecodePicture picks a decoder by the leading bytes;
 * the decoders check the header's dimensions with SizeOk before they allocate pixels and report a
 * refusal through tooLarge, which DecodePicture folds into its result code. Pixels are packed as
 * 0x00RRGGBB throughout, and the painter relies on that. PaintImage keeps exceptions in and leaves
 * the work to PaintImageUnguarded, which filters with one weight table per axis from AxisTaps,
 * rows first and then columns.
 */
#include "tags/PictureDecode.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace lyra {

namespace {

// The sides are tested before the product, and both are 64-bit, so the multiplication cannot
// overflow. 16384 x 1024 is exactly the pixel cap and passes; 16384 x 1025 does not.
bool SizeOk(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide &&
         w * h <= kMaxPicturePixels;
}

// Uses libpng's simplified interface in its two steps: begin_read parses the header, finish_read
// decodes. The struct must be zeroed and carry the version before the first step, and leaving
// between the two needs png_image_free.
std::unique_ptr<RasterImage> DecodePng(const uint8_t* data, size_t size, bool* tooLarge) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (!SizeOk(image.width, image.height)) {
    *tooLarge = true;
    png_image_free(&image);
    return nullptr;
  }
  auto out = RasterImage::Create(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!out) {
    png_image_free(&image);
    return nullptr;
  }
  // Transparent parts over white, as a viewer shows them.
  png_color white = {255, 255, 255};
  // Makes libpng convert whatever depth or colour type the file has to three 8-bit channels. As
  // this format has no alpha, transparency is blended onto the background given to finish_read.
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
  // A row stride of 0 means rows packed without padding, top row first, which the width * 3 step
  // below depends on.
  if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* s = rgb.data() + static_cast<size_t>(y) * image.width * 3;
    uint32_t* d = out->Row(static_cast<int>(y));
    // Bytes come as blue, green, red: 10 20 30 (hex) becomes 0x302010.
    for (uint32_t x = 0; x < image.width; ++x, s += 3)
      d[x] = (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[1]) << 8) | s[0];
  }
  return out;
}

struct JpegError {
  // Has to stay the first member: JpegFail casts the jpeg_error_mgr pointer back to the whole
  // struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in
// DecodeJpegInto.
void JpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// libjpeg pads a cut scan with grey and only warns (the data ends, or a marker comes
// where scan data should): such a picture is refused, at once.
void JpegMessage(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  // Warnings have a negative level, trace messages do not. Other warnings are dropped and decoding
  // goes on.
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) JpegFail(cinfo);
}

// Only plain objects live in this frame, so the jump out of libjpeg skips no
// destructor; the pixels go to the caller's vector.
bool DecodeJpegInto(const uint8_t* data, size_t size, std::vector<uint8_t>* rgb, uint32_t* w,
                    uint32_t* h, bool* tooLarge) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegMessage;
  // Must run before the first libjpeg call that can fail, as JpegFail needs a filled jump buffer.
  // The direct call yields 0; a jump arrives here with 1.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!SizeOk(cinfo.image_width, cinfo.image_height)) {
    *tooLarge = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Set between reading the header, which fills in defaults, and starting, which fixes the
  // conversion. A colour space libjpeg cannot turn into RGB ends in JpegFail.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *w = cinfo.output_width;
  *h = cinfo.output_height;
  rgb->resize(static_cast<size_t>(*w) * *h * 3);
  // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter and the row
  // address follows from it.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb->data() + static_cast<size_t>(cinfo.output_scanline) * *w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::unique_ptr<RasterImage> DecodeJpeg(const uint8_t* data, size_t size, bool* tooLarge) {
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
  if (!DecodeJpegInto(data, size, &rgb, &w, &h, tooLarge)) return nullptr;
  auto out = RasterImage::Create(static_cast<int>(w), static_cast<int>(h));
  if (!out) return nullptr;
  // Here the bytes come red first, the reverse of the PNG path, so s[0] goes to the top.
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = rgb.data() + static_cast<size_t>(y) * w * 3;
    uint32_t* d = out->Row(static_cast<int>(y));
    for (uint32_t x = 0; x < w; ++x, s += 3)
      d[x] = (static_cast<uint32_t>(s[0]) << 16) | (static_cast<uint32_t>(s[1]) << 8) | s[2];
  }
  return out;
}

// The top byte is widened before the shift, since a value of 0x80 or more would not fit a signed
// int.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// supported separates a variant this reader does not handle (DecodePicture keeps kUnsupported)
// from a handled one whose content is bad (kDamaged or kTooLarge).
std::unique_ptr<RasterImage> DecodeBmp(const uint8_t* data, size_t size, bool* supported,
                                       bool* tooLarge) {
  *supported = false;
  // 14 bytes of file header plus the 40-byte info header; the fixed-offset reads below all fall
  // inside these 54.
  if (size < 54) return nullptr;
  uint32_t offset = Le32(data + 10);
  uint32_t header = Le32(data + 14);
  // The sum is 64-bit, so a huge header size cannot wrap round and pass.
  if (header < 40 || 14ull + header > size) return nullptr;
  int32_t w = static_cast<int32_t>(Le32(data + 18));
  int32_t hs = static_cast<int32_t>(Le32(data + 22));
  uint16_t bits = Le16(data + 28);
  uint32_t compression = Le32(data + 30);
  if (compression != 0 || (bits != 8 && bits != 24 && bits != 32)) return nullptr;
  *supported = true;
  // A negative height means rows stored top to bottom. It is widened before negating because the
  // lowest int32 has no positive counterpart.
  bool topDown = hs < 0;
  int64_t h = topDown ? -static_cast<int64_t>(hs) : hs;
  if (w <= 0 || h <= 0) return nullptr;
  if (!SizeOk(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) {
    *tooLarge = true;
    return nullptr;
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16 bytes.
  uint64_t stride = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
  // offset is checked first so that size - offset cannot wrap; afterwards every row lies within
  // the data.
  if (offset > size || stride * static_cast<uint64_t>(h) > size - offset) return nullptr;
  uint32_t palette[256] = {};
  if (bits == 8) {
    uint32_t colours = Le32(data + 46);
    // Zero stands for the full 256 entries. The table must end before the pixels, which also keeps
    // it within the data; indices past a shorter table show black from the zeroed array.
    if (colours == 0 || colours > 256) colours = 256;
    uint64_t palStart = 14ull + header;
    if (palStart + colours * 4ull > offset) return nullptr;
    for (uint32_t i = 0; i < colours; ++i) palette[i] = Le32(data + palStart + i * 4) & 0xFFFFFF;
  }
  auto out = RasterImage::Create(w, static_cast<int>(h));
  if (!out) return nullptr;
  for (int64_t y = 0; y < h; ++y) {
    // Bottom-up is the usual order: with h = 3, output row 0 is stored row 2.
    const uint8_t* s = data + offset + stride * static_cast<uint64_t>(topDown ? y : h - 1 - y);
    uint32_t* d = out->Row(static_cast<int>(y));
    for (int32_t x = 0; x < w; ++x) {
      if (bits == 8) {
        d[x] = palette[s[x]];
      } else {
        // In 32-bit pixels the fourth byte is ignored.
        const uint8_t* p = s + static_cast<size_t>(x) * (bits / 8);
        d[x] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
      }
    }
  }
  return out;
}

// One axis of the resampling: for each output index the source span and weights.
struct Tap {
  // weights[k] belongs to source index first + k.
  int first;
  std::vector<float> weights;
};

// Weights of one output index add up to about 1, so brightness is kept, and every index stays
// inside the source. Shrinking 5 to 2 gives scale 2.5: output 0 takes pixels 0 to 2 with 0.4, 0.4,
// 0.2, output 1 takes pixels 2 to 4 with 0.2, 0.4, 0.4.
std::vector<Tap> AxisTaps(int src, int dst) {
  std::vector<Tap> taps(dst);
  double scale = static_cast<double>(src) / dst;
  for (int i = 0; i < dst; ++i) {
    Tap& t = taps[i];
    if (scale > 1.0) {  // box: the share of each source pixel inside [a, b)
      double a = i * scale, b = a + scale;
      int s0 = static_cast<int>(a), s1 = std::min(src, static_cast<int>(std::ceil(b)));
      t.first = s0;
      for (int s = s0; s < s1; ++s)
        t.weights.push_back(static_cast<float>((std::min<double>(b, s + 1) - std::max<double>(a, s)) / scale));
    } else {  // bilinear between the two nearest centres
      // Enlarging 2 to 4: output 1 has c = 0.25 and mixes 0.75 of pixel 0 with 0.25 of pixel 1.
      // Output 0 (c = -0.25) and output 3 (c = 1.25) are clamped to the edge pixel.
      double c = (i + 0.5) * scale - 0.5;
      int s0 = static_cast<int>(std::floor(c));
      double f = c - s0;
      if (s0 < 0) { s0 = 0; f = 0; }
      if (s0 >= src - 1) { s0 = src - 1; f = 0; }
      t.first = s0;
      t.weights.push_back(static_cast<float>(1.0 - f));
      // Skipped at f = 0, so the last source pixel never pulls in one beyond it.
      if (f > 0) t.weights.push_back(static_cast<float>(f));
    }
  }
  return taps;
}

}  // namespace

std::unique_ptr<RasterImage> DecodePicture(const uint8_t* data, size_t size,
                                           PictureResult* result) {
  *result = PictureResult::kUnsupported;
  // The signature tests below read up to three bytes without a size check of their own.
  if (!data || size < 4) return nullptr;
  std::unique_ptr<RasterImage> image;
  bool tooLarge = false;
  try {
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
      image = DecodePng(data, size, &tooLarge);
    } else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
      image = DecodeJpeg(data, size, &tooLarge);
    } else if (data[0] == 'B' && data[1] == 'M') {
      bool supported = false;
      image = DecodeBmp(data, size, &supported, &tooLarge);
      if (!supported) return nullptr;
    } else {
      return nullptr;
    }
  } catch (...) {  // an allocation the caps let through that still failed
    // Reported as kTooLarge rather than kDamaged, since the data itself was not found bad.
    image.reset();
    tooLarge = true;
  }
  *result = image ? PictureResult::kOk : tooLarge ? PictureResult::kTooLarge : PictureResult::kDamaged;
  return image;
}

namespace {
void PaintImageUnguarded(RasterDC* dc, int x, int y, int width, int height,
                         const RasterImage& image);
}  // namespace

void PaintImage(RasterDC* dc, int x, int y, int width, int height, const RasterImage& image) {
  // The filter's tables are sized by the target; a failed allocation paints nothing.
  try {
    PaintImageUnguarded(dc, x, y, width, height, image);
  } catch (...) {
  }
}

namespace {
void PaintImageUnguarded(RasterDC* dc, int x, int y, int width, int height,
                         const RasterImage& image) {
  RasterImage* target = dc ? dc->Image() : nullptr;
  if (!target || target->Format() != RasterFormat::Rgb32) return;
  int sw = image.Width(), sh = image.Height();
  // Either one being zero or negative drops both in favour of the image's own size.
  if (width <= 0 || height <= 0) {
    width = sw;
    height = sh;
  }
  // The visible part, in target coordinates. With x = -10, width 100 and a target 50 wide, x0 to
  // x1 is 0 to 50, which shows columns 10 to 59 of the drawn picture.
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(target->Width(), x + width), y1 = std::min(target->Height(), y + height);
  if (x0 >= x1 || y0 >= y1) return;
  if (width == sw && height == sh) {
    for (int ty = y0; ty < y1; ++ty)
      std::memcpy(target->Row(ty) + x0, image.Row(ty - y) + (x0 - x),
                  static_cast<size_t>(x1 - x0) * 4);
    return;
  }
  // Built for the full stretched size, not the clipped part, because they are indexed by tx - x
  // and ty - y.
  std::vector<Tap> cols = AxisTaps(sw, width), rows = AxisTaps(sh, height);
  // One output row at source width: source rows are blended into it vertically, then the columns
  // are filtered from it.
  std::vector<float> line(static_cast<size_t>(sw) * 3);
  for (int ty = y0; ty < y1; ++ty) {
    const Tap& r = rows[ty - y];
    std::fill(line.begin(), line.end(), 0.f);
    for (size_t k = 0; k < r.weights.size(); ++k) {
      const uint32_t* s = image.Row(r.first + static_cast<int>(k));
      float w = r.weights[k];
      for (int sx = 0; sx < sw; ++sx) {
        line[sx * 3] += w * ((s[sx] >> 16) & 0xFF);
        line[sx * 3 + 1] += w * ((s[sx] >> 8) & 0xFF);
        line[sx * 3 + 2] += w * (s[sx] & 0xFF);
      }
    }
    uint32_t* d = target->Row(ty);
    for (int tx = x0; tx < x1; ++tx) {
      const Tap& c = cols[tx - x];
      float acc[3] = {0, 0, 0};
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const float* p = &line[static_cast<size_t>(c.first + static_cast<int>(k)) * 3];
        acc[0] += c.weights[k] * p[0];
        acc[1] += c.weights[k] * p[1];
        acc[2] += c.weights[k] * p[2];
      }
      uint32_t px = 0;
      for (int ch = 0; ch < 3; ++ch) {
        int v = static_cast<int>(std::lround(acc[ch]));
        // Rounding in the float sums could pass 255 and spill into the next channel, hence the
        // clamp.
        px = (px << 8) | static_cast<uint32_t>(std::clamp(v, 0, 255));
      }
      d[tx] = px;
    }
  }
}

}  // namespace

}  // namespace lyra
