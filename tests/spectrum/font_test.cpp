/*
 * Checks the label font on small offscreen pictures: the glyph sheet's size, text widths, glyph
 * cells and painted pixels. The fixture loads one sheet layout twice through the same description,
 * white on black as text and black on white as shadow. A test stores a string with SetText and
 * paints it with PaintText, which returns the width drawn, or 0 when glyphs or text are missing.
 * Glyphs must be loaded and a text set before anything appears. The painted results are compared
 * with patterns spelled out as rows of characters.
 */
#include "spectrum/WBitmapFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lyra {
namespace {

constexpr RasterColor kWhite = RasterRgb(255, 255, 255);
constexpr RasterColor kBlack = RasterRgb(0, 0, 0);
constexpr uint32_t kWhitePixel = 0x00FFFFFFu;

// Glyph pixels as drawn in the label font's design, kept here independently of the
// font's own table.
const char* const kFour[7] = {"...#..", "..##..", ".#.#..", "#..#..", "#####.", "...#..", "...#.."};
const char* const kTwo[7] = {".##..", "#..#.", "...#.", "..#..", "..#..", ".#...", "####."};
const char* const kZero[7] = {".##..", "#..#.", "#..#.", "#..#.", "#..#.", "#..#.", ".##.."};

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto white = MakeLabelGlyphSheet(kWhite, kBlack);
    auto black = MakeLabelGlyphSheet(kBlack, kWhite);
    ASSERT_NE(white, nullptr);
    ASSERT_EQ(text.LoadGlyphs(white.get(), kLabelFontDescription, kLabelFontLineHeight), 1);
    ASSERT_EQ(shadow.LoadGlyphs(black.get(), kLabelFontDescription, kLabelFontLineHeight), 1);
    // Recolouring replaces the white ink with the colour from SetInkColour; shadow keeps its black
    // glyphs.
    text.SetRecolour(1);
    target = RasterImage::Create(40, 20);
    dc.SelectImage(target.get());
  }
  // Target pixels of a w x 7 box at (x, y) as '#' (equal to on) and '.' rows.
  std::vector<std::string> Rows(int x, int y, int w, uint32_t on) const {
    std::vector<std::string> rows;
    for (int r = 0; r < 7; ++r) {
      std::string s;
      for (int c = 0; c < w; ++c) s += target->GetPixel(x + c, y + r) == on ? '#' : '.';
      rows.push_back(s);
    }
    return rows;
  }
  WBitmapFont text, shadow;
  // Declared before dc, which has it selected, so the image is destroyed after the device context.
  std::unique_ptr<RasterImage> target;
  RasterDC dc;
};

TEST(LabelSheet, IsFifteenByFortyNineOneBit) {
  auto sheet = MakeLabelGlyphSheet();
  ASSERT_NE(sheet, nullptr);
  // Seven rows of glyphs, 7 pixels high, make 49.
  EXPECT_EQ(sheet->Width(), 15);
  EXPECT_EQ(sheet->Height(), 49);
  EXPECT_EQ(sheet->Format(), RasterFormat::Mono1);
  // '1' is the only glyph of the last row: cell (0, 42), 3 wide.
  const char* const one[7] = {".#.", "##.", ".#.", ".#.", ".#.", ".#.", ".#."};
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(sheet->GetPixel(c, 42 + r), one[r][c] == '#' ? 1u : 0u) << r << "," << c;
  for (int x = 3; x < 15; ++x) EXPECT_EQ(sheet->GetPixel(x, 45), 0u);
}

TEST_F(FontTest, MeasuresTexts) {
  struct Case {
    const char* text;
    int width;
  };
  // Widths add up cell by cell: "120" is 3 + 5 + 5 = 13. Characters without a glyph add nothing,
  // so "1k0" is 3 + 5 = 8 and "x y" is 0.
  const Case cases[] = {{"120", 13}, {"20000", 25}, {"Hz", 10}, {"dB", 10}, {"1k0", 8},
                        {"", 0},     {"4", 6},      {"x y", 0}, {"1\r\n1", 6}};
  for (const Case& c : cases) EXPECT_EQ(text.MeasureText(c.text), c.width) << c.text;
  EXPECT_EQ(text.MeasureText(nullptr), 0);  // no stored text yet
  ASSERT_EQ(text.SetText("90"), 1);
  // Null measures the stored text: 5 + 5.
  EXPECT_EQ(text.MeasureText(nullptr), 10);
}

TEST_F(FontTest, FindsGlyphCellsFromTheDescription) {
  struct Case {
    char ch;
    int x, y, w;
  };
  // y is the sheet row times 7, x the sum of the widths before the glyph in its row: '4' starts at
  // 6, right after the 6 wide 'H'.
  const Case cases[] = {{'H', 0, 0, 6},  {'4', 6, 0, 6},  {'3', 10, 7, 5}, {'8', 10, 14, 5},
                        {'7', 5, 21, 5}, {'9', 5, 28, 5}, {'z', 0, 35, 4}, {'1', 0, 42, 3}};
  for (const Case& c : cases) {
    int x = -1, y = -1, w = -1;
    ASSERT_TRUE(text.FindGlyph(c.ch, &x, &y, &w)) << c.ch;
    EXPECT_EQ(x, c.x) << c.ch;
    EXPECT_EQ(y, c.y) << c.ch;
    EXPECT_EQ(w, c.w) << c.ch;
  }
  int x, y, w;
  EXPECT_FALSE(text.FindGlyph('k', &x, &y, &w));
  EXPECT_FALSE(text.FindGlyph('\r', &x, &y, &w));
}

TEST_F(FontTest, OpaqueGlyphPixels) {
  target->Fill(0x00123456u);
  ASSERT_EQ(text.SetText("4"), 1);
  EXPECT_EQ(text.PaintText(dc, 3, 2, 20, 20, 0, kBlack), 6);
  // In opaque mode the whole 6 x 7 cell is written, blanks as black, so none of 0x00123456 shows
  // through.
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(target->GetPixel(3 + c, 2 + r), kFour[r][c] == '#' ? kWhitePixel : 0u) << r << "," << c;
  EXPECT_EQ(target->GetPixel(9, 2), 0x00123456u);  // beyond the drawn width
  EXPECT_EQ(target->GetPixel(3, 9), 0x00123456u);  // below the line
}

TEST_F(FontTest, NarrowBoxCutsTheLastGlyph) {
  ASSERT_EQ(text.SetText("20"), 1);
  target->Fill(0x00777777u);
  // The two glyphs need 10 pixels but the box has 7, so five go to '2' and two to '0'; the right
  // edge is exclusive.
  EXPECT_EQ(text.PaintText(dc, 0, 0, 7, 7, 0, kBlack), 7);
  const auto rows = Rows(0, 0, 8, kWhitePixel);
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(rows[r].substr(0, 5), kTwo[r]) << r;
    EXPECT_EQ(rows[r].substr(5, 2), std::string(kZero[r]).substr(0, 2)) << r;
    EXPECT_EQ(target->GetPixel(7, r), 0x00777777u) << r;  // nothing past the box
  }
}

TEST_F(FontTest, LowBoxCutsTheGlyphsAtTheBottom) {
  ASSERT_EQ(text.SetText("0"), 1);
  target->Fill(0x00777777u);
  // Four rows fit, 0 to 3. The height does not change the returned width.
  EXPECT_EQ(text.PaintText(dc, 0, 0, 10, 4, 0, kBlack), 5);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(target->GetPixel(c, 1), kZero[1][c] == '#' ? kWhitePixel : 0u);
    EXPECT_EQ(target->GetPixel(c, 4), 0x00777777u);
    EXPECT_EQ(target->GetPixel(c, 6), 0x00777777u);
  }
}

TEST_F(FontTest, TransparentShadowPaintsOnlyGlyphPixels) {
  constexpr uint32_t kRed = 0x00FF0000u;
  target->Fill(kRed);
  ASSERT_EQ(shadow.SetText("4"), 1);
  // The last argument is the sheet's background colour: in transparent mode pixels of that colour
  // leave the target as it was.
  EXPECT_EQ(shadow.PaintText(dc, 1, 1, 39, 19, 1, kWhite), 6);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(target->GetPixel(1 + c, 1 + r), kFour[r][c] == '#' ? 0u : kRed) << r << "," << c;
}

TEST_F(FontTest, TransparentRecolourPaintsInk) {
  target->Fill(0x00000080u);
  text.SetInkColour(RasterRgb(10, 200, 30));
  ASSERT_EQ(text.SetText("2"), 1);
  EXPECT_EQ(text.PaintText(dc, 0, 0, 40, 20, 1, kBlack), 5);
  EXPECT_EQ(Rows(0, 0, 5, RasterColorToPixel(RasterRgb(10, 200, 30))),
            std::vector<std::string>(kTwo, kTwo + 7));
  // Without recolouring the glyphs keep their own (white) colour.
  text.SetRecolour(0);
  target->Fill(0x00000080u);
  text.PaintText(dc, 0, 0, 40, 20, 1, kBlack);
  EXPECT_EQ(Rows(0, 0, 5, kWhitePixel), std::vector<std::string>(kTwo, kTwo + 7));
}

TEST_F(FontTest, ShadowedLabel) {
  constexpr uint32_t kGrey = 0x00404040u;
  target->Fill(kGrey);
  text.SetInkColour(RasterRgb(255, 255, 0));
  EXPECT_EQ(DrawShadowedLabel(text, shadow, dc, 2, 2, "4"), 6);
  const uint32_t ink = RasterColorToPixel(RasterRgb(255, 255, 0));
  // One row and one column more than the glyph, because the shadow is the same shape moved by (1,
  // 1).
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 7; ++c) {
      const bool glyph = r < 7 && c < 6 && kFour[r][c] == '#';
      const bool shade = r > 0 && c > 0 && kFour[r - 1][c - 1] == '#';
      // The text is on top: where glyph and shadow overlap, ink wins.
      const uint32_t want = glyph ? ink : shade ? 0u : kGrey;
      EXPECT_EQ(target->GetPixel(2 + c, 2 + r), want) << r << "," << c;
    }
}

TEST_F(FontTest, MissingArgumentsAndNoText) {
  WBitmapFont f;
  auto sheet = MakeLabelGlyphSheet(kWhite, kBlack);
  EXPECT_EQ(f.LoadGlyphs(nullptr, kLabelFontDescription, 7), 0);
  EXPECT_EQ(f.LoadGlyphs(sheet.get(), nullptr, 7), 0);
  EXPECT_EQ(f.SetText(nullptr), 0);
  EXPECT_EQ(f.PaintText(dc, 0, 0, 10, 10, 0, kBlack), 0);  // no glyphs, no text
  ASSERT_EQ(f.LoadGlyphs(sheet.get(), kLabelFontDescription, 7), 1);
  EXPECT_EQ(f.PaintText(dc, 0, 0, 10, 10, 0, kBlack), 0);  // no text
  ASSERT_EQ(f.SetText("k"), 1);
  EXPECT_EQ(f.PaintText(dc, 0, 0, 10, 10, 0, kBlack), 0);  // nothing drawable
  // A description whose width is not a number ends the measuring.
  ASSERT_EQ(f.LoadGlyphs(sheet.get(), "xx 12", 7), 1);
  EXPECT_EQ(f.MeasureText("1"), 0);
}

}  // namespace
}  // namespace lyra
