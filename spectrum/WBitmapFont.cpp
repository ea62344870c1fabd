/*
 * Builds the label glyph sheet and draws short texts from it. Sheet and description belong
 * together: each description line stands for one row of equally wide glyphs, and FindGlyph turns a
 * character into a cell by counting lines and positions. LoadGlyphs has to come before SetText
 * because it clears the stored text. PaintText then composes the glyphs in a temporary image and
 * copies that to the target.
 */
#include "spectrum/WBitmapFont.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "spectrum/LabelFontTables.h"

namespace lyra {

// Each line is a two-digit glyph width, a blank and the row's characters. Seven rows of 7 pixels
// make the sheet 49 high; the widest rows, three glyphs of 5, make it 15 wide.
const char kLabelFontDescription[] = "06 H4\r\n05 503\r\n05 dB8\r\n05 67\r\n05 29\r\n04 z\r\n03 1";

std::unique_ptr<RasterImage> MakeLabelGlyphSheet() {
  auto sheet = RasterImage::Create(kLabelSheetWidth, kLabelSheetHeight, RasterFormat::Mono1);
  if (!sheet) return nullptr;
  // The cell origin uses the same index * width and row * line height as FindGlyph, so table and
  // description must agree on order and widths.
  for (const LabelGlyph& g : kLabelGlyphs)
    for (int r = 0; r < kLabelFontLineHeight; ++r)
      for (int c = 0; c < g.width; ++c)
        if (g.rows[r][c] == '#')
          sheet->SetPixel(g.index * g.width + c, g.row * kLabelFontLineHeight + r, 1);
  return sheet;
}

std::unique_ptr<RasterImage> MakeLabelGlyphSheet(RasterColor setColour, RasterColor clearColour) {
  auto mono = MakeLabelGlyphSheet();
  if (!mono) return nullptr;
  auto sheet = RasterImage::Create(mono->Width(), mono->Height());
  if (!sheet) return nullptr;
  RasterDC from(mono.get()), to(sheet.get());
  to.SetBkColor(setColour);     // set bits
  to.SetTextColor(clearColour);  // clear bits
  to.BitBlt(0, 0, mono->Width(), mono->Height(), from, 0, 0);
  return sheet;
}

namespace {

int ReadWidth(const std::string& d, size_t at) {
  // A missing or non-numeric width reads as 0, which callers treat as a broken description.
  if (at + 1 >= d.size()) return 0;
  const char a = d[at], b = d[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace

int WBitmapFont::LoadGlyphs(const RasterImage* image, const char* description, int lineHeight) {
  if (!image || !description || lineHeight <= 0) return 0;
  // The old sheet goes before the new one is copied, so image must not be this font's own
  // Glyphs(). A failed copy leaves the font empty; the recolour settings survive.
  Release();
  try {
    description_ = description;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  glyphs_ = image->Clone();
  if (!glyphs_) {
    description_.clear();
    return 0;
  }
  lineHeight_ = lineHeight;
  return 1;
}

void WBitmapFont::Release() {
  glyphs_.reset();
  description_.clear();
  text_.clear();
  hasText_ = false;
  lineHeight_ = 0;
}

int WBitmapFont::SetText(const char* text) {
  hasText_ = false;
  text_.clear();
  if (!text) return 0;
  try {
    text_ = text;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // An empty string still counts as text; hasText_ tells it from a null one.
  hasText_ = true;
  return 1;
}

bool WBitmapFont::FindGlyph(char ch, int* x, int* y, int* width) const {
  const std::string& d = description_;
  int w = ReadWidth(d, 0);
  int row = 0, index = 0;
  *width = w;
  // Line breaks and blanks belong to the description's layout, never to a glyph.
  if (ch == '\r' || ch == '\n' || ch == ' ' || ch == '\0') return false;
  for (size_t i = 3; i < d.size(); ++i) {
    const char c = d[i];
    if (c == '\n' && i + 2 < d.size()) {
      w = ReadWidth(d, i + 1);
      ++row;
      index = 0;
      // Together with the loop's ++i this lands on the row's first glyph, so width digits are
      // never matched as glyphs. With the built-in description '0' is found in row 1 at index 1: x
      // = 5, y = 7, width 5.
      i += 3;  // the two digits and the blank
      continue;
    }
    if (c == ch) {
      *x = index * w;
      *y = row * lineHeight_;
      *width = w;
      return w > 0;
    }
    ++index;
  }
  *width = w;
  // The last row's width is reported, so a positive value means only that the character is
  // unknown.
  return false;
}

int WBitmapFont::MeasureText(const char* text) const {
  const char* t = text ? text : (hasText_ ? text_.c_str() : nullptr);
  if (!t || description_.empty()) return 0;
  int total = 0;
  for (; *t; ++t) {
    int gx = 0, gy = 0, gw = 0;
    if (FindGlyph(*t, &gx, &gy, &gw)) {
      total += gw;
    } else if (gw <= 0) {
      // An unknown character adds nothing to the width, but a width of 0 voids the whole
      // measurement.
      return 0;
    }
  }
  return total;
}

int WBitmapFont::PaintText(RasterDC& target, int x, int y, int maxWidth, int maxHeight,
                           int transparent, RasterColor keyColour) {
  if (!hasText_ || !glyphs_ || !target.Image()) return 0;
  const int h = std::min(maxHeight, lineHeight_);
  auto temp = RasterImage::Create(maxWidth, h);
  if (!temp) return 0;
  RasterDC tempDC(temp.get());
  RasterDC glyphDC(glyphs_.get());

  int run = 0, drawn = 0;
  for (const char ch : text_) {
    int gx = 0, gy = 0, gw = 0;
    if (!FindGlyph(ch, &gx, &gy, &gw)) {
      // Nothing has reached the target yet, so a broken description draws nothing at all, while an
      // unknown character is skipped without leaving a gap.
      if (gw <= 0) return 0;
      continue;
    }
    const int room = maxWidth - run;
    // The last glyph is cut at the limit: with maxWidth 8 and two glyphs of 5, the second gives 3
    // columns and drawn ends at 8.
    const int cw = std::min(gw, room);
    if (cw > 0) tempDC.BitBlt(run, 0, cw, h, glyphDC, gx, gy);
    drawn += std::max(cw, 0);
    run += gw;
    if (room < gw) break;
  }
  if (drawn == 0) return 0;

  if (!transparent) {
    target.BitBlt(x, y, drawn, h, tempDC, 0, 0);
    return drawn;
  }
  // Every composed pixel that differs from the key is painted, in the ink colour when
  // recolouring, else in its own colour; key pixels leave the target as it was.
  const uint32_t key = RasterColorToPixel(keyColour);
  const uint32_t ink = RasterColorToPixel(inkColour_);
  for (int r = 0; r < h; ++r) {
    const uint32_t* src = temp->Row(r);
    for (int c = 0; c < drawn; ++c)
      if (src[c] != key) target.SetPixel(x + c, y + r, recolour_ ? ink : src[c]);
  }
  return drawn;
}

int DrawShadowedLabel(WBitmapFont& text, WBitmapFont& shadow, RasterDC& target, int x, int y,
                      const char* label) {
  if (!text.SetText(label) || !shadow.SetText(label)) return 0;
  const int w = target.Width(), h = target.Height();
  // The shadow goes first so that the text covers it where they overlap. The keys differ: white is
  // left out of the shadow's sheet, black out of the text's.
  shadow.PaintText(target, x + 1, y + 1, w - (x + 1), h - (y + 1), 1, RasterRgb(255, 255, 255));
  return text.PaintText(target, x, y, w - x, h - y, 1, RasterRgb(0, 0, 0));
}

}  // namespace lyra
