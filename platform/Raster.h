#pragma once
// The small 2-D raster layer the spectrum draws with: 32-bit images (plus 1-bit masks),
// a drawing context that holds a selected image, 1-pixel pens, solid brushes, rectangle
// fills, polylines, even-odd polygon fills, clipped rectangle copies and direct pixel
// access. Plain memory, no display connection: anything that can show a 32-bit image
// (the Qt spectrum view, a PNG writer) can show what is drawn.
//
// Colours cross the interface as 0x00BBGGRR values (red in the low byte), the form the
// engine's colour options use. Pixels of a 32-bit image are stored as 0x00RRGGBB words
// (blue in the low byte), the usual in-memory order of 32-bit device-independent images.
//
// Threads: no object here has a lock. An image or context is used by one thread at a
// time; RasterWindow says how a context crosses to the window's owner.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lyra {

// 0x00BBGGRR colour value.
using RasterColor = uint32_t;

constexpr RasterColor RasterRgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<RasterColor>(r) | (static_cast<RasterColor>(g) << 8) |
         (static_cast<RasterColor>(b) << 16);
}
constexpr uint8_t RasterRed(RasterColor c) { return static_cast<uint8_t>(c); }
constexpr uint8_t RasterGreen(RasterColor c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t RasterBlue(RasterColor c) { return static_cast<uint8_t>(c >> 16); }

// Colour value <-> stored 32-bit pixel (0x00RRGGBB).
constexpr uint32_t RasterColorToPixel(RasterColor c) {
  return (static_cast<uint32_t>(RasterRed(c)) << 16) | (static_cast<uint32_t>(RasterGreen(c)) << 8) |
         RasterBlue(c);
}
constexpr RasterColor RasterPixelToColor(uint32_t p) {
  return RasterRgb(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

struct RasterPoint {
  int32_t x;
  int32_t y;
};

// Right and bottom are exclusive.
struct RasterRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

enum class RasterFormat { Rgb32, Mono1 };

// An owned image, rows stored top-down. Sizes up to 32767 x 32767.
class RasterImage {
 public:
  // Null when a size is not positive, too large, or memory is short.
  static std::unique_ptr<RasterImage> Create(int width, int height,
                                             RasterFormat format = RasterFormat::Rgb32);
  // A copy of the same size and format; null when memory is short.
  std::unique_ptr<RasterImage> Clone() const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  RasterFormat Format() const { return format_; }

  // Rgb32 only: row y (0 = top), Width() stored pixels.
  uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t* Pixels() { return pixels_.data(); }
  const uint32_t* Pixels() const { return pixels_.data(); }

  // Either format. Rgb32: the stored 0x00RRGGBB word; Mono1: 0 or 1. Outside the image
  // GetPixel yields 0 and SetPixel does nothing.
  uint32_t GetPixel(int x, int y) const;
  void SetPixel(int x, int y, uint32_t value);

  // Every pixel set to value (stored form).
  void Fill(uint32_t value);

 private:
  RasterImage(int w, int h, RasterFormat f) : width_(w), height_(h), format_(f) {}
  int width_;
  int height_;
  RasterFormat format_;
  std::vector<uint32_t> pixels_;  // Rgb32
  std::vector<uint8_t> bits_;     // Mono1, one byte per pixel (0/1)
};

// A 1-pixel solid pen.
struct RasterPen {
  RasterColor color;
};

// A solid brush.
struct RasterBrush {
  RasterColor color;
};

// How BitBlt combines source S with destination D.
enum class RasterOp {
  Copy,   // D = S
  And,    // D = S & D
  Paint,  // D = S | D
  Erase,  // D = S & ~D
};

// The rows of a polygon (closed implicitly) filled with the even-odd ("alternate") rule, top
// to bottom, as spans: what FillPolygon paints, for a caller that combines the spans of
// several polygons row by row. A pixel is inside when its centre is; the right and bottom
// edges are not painted, the way region fills behave.
class RasterPolygonScan {
 public:
  // Sizes the scratch for polygons of up to count points, so that later scans allocate
  // nothing.
  void Reserve(size_t count);
  // Prepares the scan over the pixels 0 .. width - 1, 0 .. height - 1. False when no
  // pixel is inside, or the scratch is short.
  bool Start(const RasterPoint* points, size_t count, int width, int height);
  // Rows FirstRow() .. EndRow() - 1 may have spans.
  int FirstRow() const { return firstRow_; }
  int EndRow() const { return endRow_; }
  // The spans of row y: [spans[0], spans[1]), [spans[2], spans[3]) ... left to right,
  // none empty, inside 0 .. width; returns the number of entries. Rows are asked top to
  // bottom (rows may be left out); a row above the last one asked has none.
  size_t Row(int y, const int32_t** spans);

 private:
  struct Edge {
    int32_t ax, ay, bx, by;  // ay < by
  };
  // An edge crossing the rows: its pixel column at the current row is ceil(num / den)
  // with num = q * den + r (0 <= r < den), advanced by exact integer steps per row.
  struct ActiveEdge {
    int64_t x;       // first pixel at or right of the crossing, this row
    int64_t q, r;    // num = q * den + r
    int64_t stepQ;   // per row: num += stepQ * den + stepR
    int64_t stepR;
    int64_t den;
    int32_t by;      // rows up to by - 1
  };
  // Works out row row_ (its spans when emit) and moves the edges to the next row.
  void Advance(bool emit);

  std::vector<Edge> edges_;         // sorted by top row
  std::vector<ActiveEdge> active_;  // by position in edges_
  std::vector<uint32_t> order_;     // the edges crossing this row, left to right
  std::vector<uint32_t> joined_;    // edges that start crossing on this row
  std::vector<uint32_t> merged_;
  std::vector<int32_t> spans_;
  size_t spanCount_ = 0;
  size_t next_ = 0;  // first edge of edges_ not joined yet
  int row_ = 0;
  int width_ = 0;
  int firstRow_ = 0;
  int endRow_ = 0;
};

// A drawing context: the image selected into it (not owned), the pen, and the two colours
// that translate between 1-bit and 32-bit images. All drawing is clipped to the selected
// image; without an image every operation does nothing.
class RasterDC {
 public:
  RasterDC() = default;
  explicit RasterDC(RasterImage* image) : image_(image) {}

  // Returns the image selected before.
  RasterImage* SelectImage(RasterImage* image);
  RasterImage* Image() const { return image_; }
  int Width() const;
  int Height() const;

  void SelectPen(const RasterPen& pen) { pen_ = pen; }
  RasterPen Pen() const { return pen_; }

  // Copying 1-bit -> 32-bit: a set bit takes the target context's background colour, a
  // clear bit its text colour. Copying 32-bit -> 1-bit: a pixel equal to the source
  // context's background colour becomes a set bit, any other a clear bit.
  void SetBkColor(RasterColor c) { bk_ = c; }
  void SetTextColor(RasterColor c) { text_ = c; }
  RasterColor BkColor() const { return bk_; }
  RasterColor TextColor() const { return text_; }

  // Fills rect (right, bottom exclusive) with the brush.
  void FillRect(const RasterRect& rect, const RasterBrush& brush);

  // Lines through the points with the selected pen; each segment leaves out its final
  // point, so the last point of the polyline is not painted.
  void Polyline(const RasterPoint* points, size_t count);
  // A single segment from (x0, y0) to (x1, y1), final point left out.
  void Line(int x0, int y0, int x1, int y1);

  // Fills the polygon (closed implicitly) with the even-odd ("alternate") rule. A pixel is
  // inside when its centre is; the polygon's right and bottom edges are not painted, the
  // way region fills behave.
  void FillPolygon(const RasterPoint* points, size_t count, const RasterBrush& brush);

  // Copies width x height pixels from (sx, sy) of src to (dx, dy) here, clipped to both
  // images. src may be this context.
  void BitBlt(int dx, int dy, int width, int height, const RasterDC& src, int sx, int sy,
              RasterOp op = RasterOp::Copy);

  // Direct access through the selected image (stored pixel form).
  uint32_t GetPixel(int x, int y) const { return image_ ? image_->GetPixel(x, y) : 0; }
  void SetPixel(int x, int y, uint32_t v) {
    lastDrawing_ = 0;
    if (image_) image_->SetPixel(x, y, v);
  }

  // A retained context promises that its image keeps what was drawn into it and that
  // nothing but drawing through this context changes it (a window's own back image).
  // A drawer that tags its drawing may then find its tag again next time and leave out
  // what it has not changed since. Any drawing through the context or a new image drops
  // the tag.
  void SetRetained(bool retained) {
    retained_ = retained;
    lastDrawing_ = 0;
  }
  uint64_t LastDrawing() const { return retained_ ? lastDrawing_ : 0; }
  void TagDrawing(uint64_t tag) { lastDrawing_ = tag; }
  // Rows [top, bottom) that the last drawing may have changed, as the drawer says; all
  // rows until one says less. The context's owner resets it before handing it out.
  void SetChangedRows(int top, int bottom) {
    changedTop_ = top;
    changedBottom_ = bottom;
  }
  void ResetChangedRows() { SetChangedRows(INT32_MIN, INT32_MAX); }
  int ChangedTop() const { return changedTop_; }
  int ChangedBottom() const { return changedBottom_; }

 private:
  RasterImage* image_ = nullptr;
  bool retained_ = false;
  uint64_t lastDrawing_ = 0;
  int changedTop_ = INT32_MIN;
  int changedBottom_ = INT32_MAX;
  RasterPen pen_{0};
  RasterColor bk_ = RasterRgb(255, 255, 255);
  RasterColor text_ = RasterRgb(0, 0, 0);
  // Scratch of polygon fills, kept so repeated fills do not allocate.
  RasterPolygonScan scan_;
};

// A window whose client area can be drawn on: the engine's PaintSpectrum asks for a
// context, draws, and gives it back. An implementation shows the drawn image when the
// context comes back (the Qt spectrum view repaints then).
//
// Threads: GetDC/ReleaseDC are called in pairs from one non-UI thread (the playback
// driver); the context stays valid and untouched by others until ReleaseDC. An
// implementation may block in GetDC until its image is free.
class RasterWindow {
 public:
  virtual ~RasterWindow() = default;
  // A context over the client area (coordinates relative to it), or null when none
  // can be had now.
  virtual RasterDC* GetDC() = 0;
  virtual void ReleaseDC(RasterDC* dc) = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // Whether what is drawn now could be seen: false while the window is minimised or
  // hidden, so the caller can leave the drawing (and what it costs) until it is shown.
  // Any thread.
  virtual bool Visible() const { return true; }
};

// A window that is just an image in memory (the command-line tool, tests).
class RasterMemoryWindow : public RasterWindow {
 public:
  // Null when the image cannot be made.
  static std::unique_ptr<RasterMemoryWindow> Create(int width, int height);
  RasterDC* GetDC() override;
  void ReleaseDC(RasterDC* dc) override;
  int ClientWidth() const override { return image_->Width(); }
  int ClientHeight() const override { return image_->Height(); }

  const RasterImage& Image() const { return *image_; }
  int ReleaseCount() const { return releases_; }
  bool Busy() const { return busy_; }

 private:
  explicit RasterMemoryWindow(std::unique_ptr<RasterImage> image)
      : image_(std::move(image)), dc_(image_.get()) {}
  std::unique_ptr<RasterImage> image_;
  RasterDC dc_;
  bool busy_ = false;
  int releases_ = 0;
};

}  // namespace lyra
