#include "platform/Raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace lyra {
namespace {

constexpr RasterColor kRed = RasterRgb(255, 0, 0);
constexpr uint32_t kRedPixel = 0x00FF0000u;

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    img = RasterImage::Create(16, 12);
    ASSERT_NE(img, nullptr);
    dc.SelectImage(img.get());
  }
  // The painted pixels as "x,y" strings, for readable failures.
  std::vector<std::string> Painted() const {
    std::vector<std::string> out;
    for (int y = 0; y < img->Height(); ++y)
      for (int x = 0; x < img->Width(); ++x)
        if (img->GetPixel(x, y)) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
  }
  std::unique_ptr<RasterImage> img;
  RasterDC dc;
};

TEST(RasterColour, ValueAndPixelForms) {
  EXPECT_EQ(RasterRgb(1, 2, 3), 0x00030201u);
  EXPECT_EQ(RasterColorToPixel(RasterRgb(1, 2, 3)), 0x00010203u);
  EXPECT_EQ(RasterPixelToColor(0x00010203u), RasterRgb(1, 2, 3));
}

TEST(RasterImageTest, RefusesBadSizes) {
  EXPECT_EQ(RasterImage::Create(0, 5), nullptr);
  EXPECT_EQ(RasterImage::Create(5, -1), nullptr);
  EXPECT_EQ(RasterImage::Create(40000, 2), nullptr);
  auto img = RasterImage::Create(3, 2);
  ASSERT_NE(img, nullptr);
  img->SetPixel(-1, 0, 7);  // outside: ignored
  img->SetPixel(3, 0, 7);
  EXPECT_EQ(img->GetPixel(5, 5), 0u);
  img->SetPixel(2, 1, 0xFF123456u);
  EXPECT_EQ(img->GetPixel(2, 1), 0x00123456u);  // top byte is not colour
}

TEST_F(RasterTest, PolylineLeavesOutTheFinalPoint) {
  dc.SelectPen(RasterPen{kRed});
  const RasterPoint h[] = {{2, 1}, {6, 1}};
  dc.Polyline(h, 2);
  EXPECT_EQ(Painted(), (std::vector<std::string>{"2,1", "3,1", "4,1", "5,1"}));

  img->Fill(0);
  // An L shape: the corner is painted by the second segment, the end is not.
  const RasterPoint l[] = {{1, 1}, {1, 4}, {4, 4}};
  dc.Polyline(l, 3);
  EXPECT_EQ(Painted(), (std::vector<std::string>{"1,1", "1,2", "1,3", "1,4", "2,4", "3,4"}));

  img->Fill(0);
  const RasterPoint d[] = {{0, 0}, {4, 4}};
  dc.Polyline(d, 2);
  EXPECT_EQ(Painted(), (std::vector<std::string>{"0,0", "1,1", "2,2", "3,3"}));

  img->Fill(0);
  const RasterPoint back[] = {{6, 2}, {2, 2}};  // right to left: (2,2) is the end
  dc.Polyline(back, 2);
  EXPECT_EQ(Painted(), (std::vector<std::string>{"3,2", "4,2", "5,2", "6,2"}));
  EXPECT_EQ(img->GetPixel(6, 2), kRedPixel);

  img->Fill(0);
  const RasterPoint one[] = {{3, 3}, {3, 3}};
  dc.Polyline(one, 2);
  EXPECT_TRUE(Painted().empty());
}

TEST_F(RasterTest, LinesAreClippedAtTheSurfaceEdges) {
  dc.SelectPen(RasterPen{kRed});
  dc.Line(-10, 3, 40, 3);     // across the whole width
  dc.Line(5, -100, 5, 100);   // and the height
  dc.Line(-5, -5, 50, 50);    // a diagonal leaving through the bottom
  dc.Line(100, 100, 200, 0);  // wholly outside
  for (int x = 0; x < 16; ++x) EXPECT_EQ(img->GetPixel(x, 3), kRedPixel) << x;
  for (int y = 0; y < 12; ++y) EXPECT_EQ(img->GetPixel(5, y), kRedPixel) << y;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(img->GetPixel(i, i), kRedPixel) << i;
}

TEST_F(RasterTest, FillRectIsClippedAndExclusive) {
  dc.FillRect(RasterRect{-3, 10, 2, 20}, RasterBrush{kRed});
  EXPECT_EQ(Painted(), (std::vector<std::string>{"0,10", "1,10", "0,11", "1,11"}));
  img->Fill(0);
  dc.FillRect(RasterRect{4, 4, 4, 9}, RasterBrush{kRed});  // empty
  EXPECT_TRUE(Painted().empty());
}

TEST_F(RasterTest, PolygonFillLeavesOutRightAndBottomEdges) {
  const RasterPoint square[] = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
  dc.FillPolygon(square, 4, RasterBrush{kRed});
  std::vector<std::string> want;
  for (int y = 2; y < 5; ++y)
    for (int x = 2; x < 6; ++x) want.push_back(std::to_string(x) + "," + std::to_string(y));
  EXPECT_EQ(Painted(), want);
}

TEST_F(RasterTest, PolygonFillUsesTheAlternateRule) {
  // Two rectangles in one outline, the second drawn inside the first with the same
  // winding: the nonzero rule would fill the hole, the alternate rule leaves it.
  auto big = RasterImage::Create(40, 40);
  RasterDC d(big.get());
  const RasterPoint ring[] = {{0, 0},  {30, 0},  {30, 30}, {0, 30},  {0, 0},
                              {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  d.FillPolygon(ring, 10, RasterBrush{kRed});
  EXPECT_EQ(big->GetPixel(5, 5), kRedPixel);
  EXPECT_EQ(big->GetPixel(15, 15), 0u);  // covered twice: outside
  EXPECT_EQ(big->GetPixel(25, 15), kRedPixel);

  // A five-pointed star drawn as one self-intersecting line: the centre pentagon is
  // crossed twice and stays empty, the points are filled.
  big->Fill(0);
  RasterPoint star[5];
  for (int k = 0; k < 5; ++k) {
    const double a = -M_PI / 2 + k * 4 * M_PI / 5;
    star[k] = RasterPoint{static_cast<int32_t>(std::lround(20 + 18 * std::cos(a))),
                          static_cast<int32_t>(std::lround(20 + 18 * std::sin(a)))};
  }
  d.FillPolygon(star, 5, RasterBrush{kRed});
  EXPECT_EQ(big->GetPixel(20, 21), 0u);          // centre
  EXPECT_EQ(big->GetPixel(20, 6), kRedPixel);    // top point
  EXPECT_EQ(big->GetPixel(5, 15), kRedPixel);    // left point
}

TEST_F(RasterTest, PolygonFillClipsAndToleratesDegenerateInput) {
  const RasterPoint huge[] = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};
  dc.FillPolygon(huge, 4, RasterBrush{kRed});
  EXPECT_EQ(Painted().size(), 16u * 12u);
  img->Fill(0);
  const RasterPoint flat[] = {{1, 3}, {9, 3}, {12, 3}};
  dc.FillPolygon(flat, 3, RasterBrush{kRed});
  dc.FillPolygon(flat, 2, RasterBrush{kRed});
  dc.FillPolygon(nullptr, 5, RasterBrush{kRed});
  EXPECT_TRUE(Painted().empty());
}

// The fill's rule pixel by pixel: (x, y) is inside when an odd number of edges cross
// row centre y + 0.5 at or left of pixel centre x + 0.5, i.e. ceil(xc - 0.5) <= x.
bool InsideByRule(const std::vector<RasterPoint>& poly, int x, int y) {
  bool inside = false;
  for (size_t i = 0; i < poly.size(); ++i) {
    RasterPoint a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    if (y < a.y || y >= b.y) continue;
    const __int128 dy = static_cast<int64_t>(b.y) - a.y, dx = static_cast<int64_t>(b.x) - a.x;
    const __int128 num = 2 * static_cast<__int128>(a.x) * dy + (2 * (static_cast<__int128>(y) - a.y) + 1) * dx - dy;
    if (num <= 2 * dy * x) inside = !inside;
  }
  return inside;
}

TEST(RasterPolygon, EveryPixelFollowsTheAlternateRule) {
  std::mt19937 rng(11);
  auto img = RasterImage::Create(64, 48);
  auto mono = RasterImage::Create(64, 48, RasterFormat::Mono1);
  RasterDC dc(img.get()), mdc(mono.get());
  std::vector<RasterPoint> poly;
  for (int round = 0; round < 400; ++round) {
    // Small shapes in and around the image, long thin ones, far-away vertices, and the
    // curve-over-a-baseline shape the spectrum fills.
    const int kind = round % 4;
    const int n = 3 + static_cast<int>(rng() % 40);
    poly.clear();
    for (int i = 0; i < n; ++i) {
      int32_t x, y;
      if (kind == 0) {
        x = static_cast<int32_t>(rng() % 100) - 18;
        y = static_cast<int32_t>(rng() % 80) - 16;
      } else if (kind == 1) {
        x = static_cast<int32_t>(rng() % 64);
        y = i % 2 ? 0 : 47;
      } else if (kind == 2) {
        x = static_cast<int32_t>(rng() % 2001) - 1000;
        y = static_cast<int32_t>(rng() % 2001) - 1000;
        if (i % 3 == 0) x = static_cast<int32_t>(rng()) / 2 * (i % 2 ? 1 : -1);
      } else {
        x = 2 + i * 60 / n;
        y = static_cast<int32_t>(rng() % 60) - 6;
      }
      poly.push_back({x, y});
    }
    if (kind == 3) {
      poly.push_back({poly.back().x, 44});
      poly.push_back({poly.front().x, 44});
    }
    img->Fill(0);
    mono->Fill(0);
    dc.FillPolygon(poly.data(), poly.size(), RasterBrush{kRed});
    mdc.FillPolygon(poly.data(), poly.size(), RasterBrush{RasterRgb(255, 255, 255)});
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool in = InsideByRule(poly, x, y);
        ASSERT_EQ(img->GetPixel(x, y), in ? kRedPixel : 0u) << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(mono->GetPixel(x, y), in ? 1u : 0u) << "round " << round << " at " << x << "," << y;
      }
    // The same rows as spans, asking only some of them (the scan walks over the others).
    RasterPolygonScan scan;
    if (!scan.Start(poly.data(), poly.size(), 64, 48)) {
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_FALSE(InsideByRule(poly, x, y)) << "round " << round;
      continue;
    }
    const int stride = 1 + round % 3;
    for (int y = scan.FirstRow(); y < scan.EndRow(); y += stride) {
      const int32_t* spans = nullptr;
      const size_t n = scan.Row(y, &spans);
      ASSERT_EQ(n % 2, 0u);
      std::vector<bool> row(64, false);
      for (size_t k = 0; k < n; k += 2) {
        ASSERT_LT(spans[k], spans[k + 1]);
        if (k > 0) {
          ASSERT_LE(spans[k - 1], spans[k]);
        }
        for (int x = spans[k]; x < spans[k + 1]; ++x) row[static_cast<size_t>(x)] = true;
      }
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(row[static_cast<size_t>(x)], InsideByRule(poly, x, y)) << "round " << round << " row " << y << " x " << x;
    }
  }
}

TEST_F(RasterTest, BitBltClipsAtBothImages) {
  auto src = RasterImage::Create(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src->SetPixel(x, y, static_cast<uint32_t>(1 + x + 4 * y));
  RasterDC s(src.get());
  // Half off the top-left corner of the target.
  dc.BitBlt(-2, -1, 4, 4, s, 0, 0);
  EXPECT_EQ(img->GetPixel(0, 0), 1u + 2 + 4);
  EXPECT_EQ(img->GetPixel(1, 2), 1u + 3 + 12);
  EXPECT_EQ(img->GetPixel(2, 0), 0u);
  // Asking for more than the source holds copies only what exists.
  img->Fill(0);
  dc.BitBlt(14, 10, 10, 10, s, 2, 2);
  EXPECT_EQ(img->GetPixel(14, 10), 1u + 2 + 8);
  EXPECT_EQ(img->GetPixel(15, 11), 1u + 3 + 12);
  EXPECT_EQ(Painted().size(), 4u);
  // Source origin outside the source.
  img->Fill(0);
  dc.BitBlt(0, 0, 3, 3, s, -1, -1);
  EXPECT_EQ(img->GetPixel(0, 0), 0u);
  EXPECT_EQ(img->GetPixel(1, 1), 1u);
  dc.BitBlt(0, 0, 5, 5, s, 10, 10);  // nothing in range: nothing happens
}

TEST_F(RasterTest, BitBltWithinOneImageOverlaps) {
  for (int x = 0; x < 16; ++x) img->SetPixel(x, 0, static_cast<uint32_t>(x + 1));
  for (int y = 1; y < 12; ++y) dc.BitBlt(0, y, 16, 1, dc, 0, y - 1);
  dc.BitBlt(0, 1, 16, 11, dc, 0, 0);  // shift everything down one row
  EXPECT_EQ(img->GetPixel(3, 11), 4u);
  dc.BitBlt(2, 0, 14, 1, dc, 0, 0);  // shift right within a row
  EXPECT_EQ(img->GetPixel(2, 0), 1u);
  EXPECT_EQ(img->GetPixel(15, 0), 14u);
}

TEST_F(RasterTest, CombiningOperations) {
  auto src = RasterImage::Create(1, 1);
  RasterDC s(src.get());
  src->SetPixel(0, 0, 0x00F0F000u);
  img->SetPixel(0, 0, 0x000FF0F0u);
  dc.BitBlt(0, 0, 1, 1, s, 0, 0, RasterOp::And);
  EXPECT_EQ(img->GetPixel(0, 0), 0x0000F000u);
  img->SetPixel(0, 0, 0x000FF0F0u);
  dc.BitBlt(0, 0, 1, 1, s, 0, 0, RasterOp::Paint);
  EXPECT_EQ(img->GetPixel(0, 0), 0x00FFF0F0u);
  img->SetPixel(0, 0, 0x000FF0F0u);
  dc.BitBlt(0, 0, 1, 1, s, 0, 0, RasterOp::Erase);
  EXPECT_EQ(img->GetPixel(0, 0), 0x00F00000u);
}

TEST(RasterMono, ConvertsThroughTheContextColours) {
  auto mono = RasterImage::Create(2, 1, RasterFormat::Mono1);
  auto rgb = RasterImage::Create(2, 1);
  mono->SetPixel(1, 0, 1);
  RasterDC m(mono.get()), c(rgb.get());
  c.SetBkColor(RasterRgb(0, 0, 255));
  c.SetTextColor(RasterRgb(0, 255, 0));
  c.BitBlt(0, 0, 2, 1, m, 0, 0);
  EXPECT_EQ(rgb->GetPixel(0, 0), 0x0000FF00u);  // clear bit: text colour
  EXPECT_EQ(rgb->GetPixel(1, 0), 0x000000FFu);  // set bit: background colour
  // Back to 1 bit: pixels equal to the source's background colour become set bits.
  auto back = RasterImage::Create(2, 1, RasterFormat::Mono1);
  RasterDC b(back.get());
  c.SetBkColor(RasterRgb(0, 255, 0));
  b.BitBlt(0, 0, 2, 1, c, 0, 0);
  EXPECT_EQ(back->GetPixel(0, 0), 1u);
  EXPECT_EQ(back->GetPixel(1, 0), 0u);
}

TEST(RasterDCNoImage, EveryOperationIsHarmless) {
  RasterDC dc;
  const RasterPoint p[] = {{0, 0}, {5, 5}, {0, 5}};
  dc.FillRect(RasterRect{0, 0, 5, 5}, RasterBrush{kRed});
  dc.Polyline(p, 3);
  dc.FillPolygon(p, 3, RasterBrush{kRed});
  dc.BitBlt(0, 0, 5, 5, dc, 0, 0);
  dc.SetPixel(1, 1, 1);
  EXPECT_EQ(dc.GetPixel(1, 1), 0u);
  EXPECT_EQ(dc.Width(), 0);
}

TEST(RasterMemoryWindowTest, HandsOutOneContextAtATime) {
  auto w = RasterMemoryWindow::Create(120, 70);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ClientWidth(), 120);
  RasterDC* dc = w->GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(w->GetDC(), nullptr);  // still out
  dc->SetPixel(3, 3, 0x123456);
  w->ReleaseDC(dc);
  EXPECT_EQ(w->ReleaseCount(), 1);
  EXPECT_EQ(w->Image().GetPixel(3, 3), 0x123456u);
}

}  // namespace
}  // namespace lyra
