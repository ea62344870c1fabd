#pragma once
// The tiny bitmap font of the spectrum's scale labels: digits and the letters of "Hz" and
// "dB", 7 pixels high, cut from one glyph sheet described by a short text.
//
// Threads: no lock; one owner.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Raster.h"

namespace lyra {

class WBitmapFont {
 public:
  WBitmapFont() = default;
  ~WBitmapFont() = default;
  WBitmapFont(const WBitmapFont&) = delete;
  WBitmapFont& operator=(const WBitmapFont&) = delete;

  // Copies image and description; 0 when an argument is missing (nothing changes then).
  int LoadGlyphs(const RasterImage* image, const char* description, int lineHeight);
  // 1, or 0 for a null text (the font then has no text).
  int SetText(const char* text);
  // Width of text, or of the stored text when text is null.
  int MeasureText(const char* text) const;
  // Draws the stored text at (x, y) of target, within maxWidth x maxHeight. Opaque, or with
  // pixels equal to keyColour left out. Returns the width drawn, 0 without text.
  int PaintText(RasterDC& target, int x, int y, int maxWidth, int maxHeight, int transparent,
                RasterColor keyColour);
  int SetRecolour(int flag) {
    recolour_ = flag;
    return 1;
  }
  int SetInkColour(RasterColor c) {
    inkColour_ = c;
    return 1;
  }
  void Release();

  int LineHeight() const { return lineHeight_; }
  const RasterImage* Glyphs() const { return glyphs_.get(); }

  // Glyph cell of ch: x, y and width within the sheet. False when ch has no glyph; width
  // may then be <= 0 to signal a broken description.
  bool FindGlyph(char ch, int* x, int* y, int* width) const;

 private:
  std::unique_ptr<RasterImage> glyphs_;
  int lineHeight_ = 0;
  std::string description_;
  std::string text_;
  bool hasText_ = false;
  int recolour_ = 0;
  RasterColor inkColour_ = RasterRgb(255, 255, 255);
};

// The built-in sheet (15 x 49, 1 bit per pixel) and its description.
extern const char kLabelFontDescription[];
constexpr int kLabelFontLineHeight = 7;
std::unique_ptr<RasterImage> MakeLabelGlyphSheet();
// The sheet in two colours (32-bit), as the graph's fonts hold it.
std::unique_ptr<RasterImage> MakeLabelGlyphSheet(RasterColor setColour, RasterColor clearColour);

// Label drawing with a black shadow one pixel down and right.
int DrawShadowedLabel(WBitmapFont& text, WBitmapFont& shadow, RasterDC& target, int x, int y,
                      const char* label);

}  // namespace lyra
