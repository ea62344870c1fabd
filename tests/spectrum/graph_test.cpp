/*
 * Checks the spectrum graph by its curve points, its private state and the pixels it paints.
 * Typically a test sets options, calls Start to prepare the graph and paint once, then calls
 * Paint, which copies frames into the graph's own buffer, feeds them and draws to the window. A
 * frame count of 0 stands for nothing playing. Expected curves come from a separate analyzer fed
 * with the same frames, expected pictures from the background plus the current points. Preparing
 * must succeed before painting, and the layout is known after the first paint.
 */
#include "spectrum/WSpectrumGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "spectrum/SpectrumTables.h"
#include "spectrum/WSpectrumAnalyzer.h"

namespace lyra {

// The graph's internals the tests check the layout and the surfaces by.
struct WSpectrumGraphTestAccess {
  using Layout = WSpectrumGraph::Layout;
  // Returns a reference into the graph, not a copy: it shows the new numbers after a later layout
  // and is gone with the graph.
  static const Layout& GetLayout(const WSpectrumGraph& g) { return g.layout_; }
  static bool Merged(const WSpectrumGraph& g) { return g.merged_; }
  static const uint32_t* MergeCounts(const WSpectrumGraph& g) { return g.mergeCount_.data(); }
  static uint32_t FrontWeight(const WSpectrumGraph& g) { return g.frontWeight_; }
  static uint32_t BackWeight(const WSpectrumGraph& g) { return g.backWeight_; }
  static uint32_t BinCount(const WSpectrumGraph& g) { return g.binCount_; }
  // The width the surfaces were built for. 0 marks them as out of date, and the next paint builds
  // them again.
  static int SurfaceWidth(const WSpectrumGraph& g) { return g.cachedWidth_; }
  static const RasterImage* Background(const WSpectrumGraph& g) { return g.background_.get(); }
  // The column the next paint will fill, so it is 9 after nine paints.
  static uint32_t SpectrogramColumn(const WSpectrumGraph& g) { return g.column_; }
  static int32_t Bottom(const WSpectrumGraph& g) { return g.layout_.bottom; }
};

namespace {

using In = WSpectrumGraphTestAccess;

// Packs a 16-bit stereo frame, left in the low half. Going through uint16_t stops a negative left
// sample from spreading its sign into the right half: Frame(-1, 2) is 0x0002FFFF.
uint32_t Frame(int16_t left, int16_t right) {
  return static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
}

// Left: a loud low tone; right: a quieter high one.
std::vector<uint32_t> TwoTones(uint32_t n) {
  std::vector<uint32_t> f(n);
  // With 20.5 and 150.25 turns per n frames, the peaks fall near bins 20 and 150 when n is 512. At
  // 30000 and 8000 the samples stay inside 16 bits.
  for (uint32_t i = 0; i < n; ++i)
    f[i] = Frame(static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * 20.5 * i / n))),
                 static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 150.25 * i / n))));
  return f;
}

std::vector<uint32_t> Noise(uint32_t n, int amplitude) {
  // The fixed seed makes two calls with the same arguments return the same frames.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<uint32_t> f(n);
  for (auto& v : f) v = Frame(static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng)));
  return f;
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph = WSpectrumGraph::Create();
    ASSERT_NE(graph, nullptr);
  }
  // Prepares with the engine's defaults and paints once on a fresh w x h window.
  void Start(int w, int h, uint32_t n = 512, uint32_t rate = 44100) {
    // Options set before Start stay in force, so tests choose type, axis and grids first and the
    // first layout already has them.
    ASSERT_EQ(graph->Prepare(n, rate, 2, 16), 1);
    window = RasterImage::Create(w, h);
    ASSERT_NE(window, nullptr);
    dc.SelectImage(window.get());
    Paint(nullptr, 0);
  }
  // frames may be null when count is 0; the buffer then keeps old samples, but they are not shown.
  // count must not exceed the prepared FFT size, since std::copy does not check the buffer's
  // length.
  int Paint(const uint32_t* frames, uint32_t count) {
    if (frames) std::copy(frames, frames + count, graph->SampleBuffer());
    graph->Feed(graph->SampleBuffer(), count);
    return graph->Paint(&dc, 0, 0, window->Width(), window->Height());
  }
  std::vector<int32_t> Ys(WSpectrumGraph::Curve c) const {
    std::vector<int32_t> y;
    for (uint32_t i = 0; i < graph->PointCount(); ++i) y.push_back(graph->Points(c)[i].y);
    return y;
  }
  std::unique_ptr<WSpectrumGraph> graph;
  std::unique_ptr<RasterImage> window;
  RasterDC dc;
};

TEST_F(GraphTest, Defaults) {
  intptr_t v = -5;
  const struct {
    uint32_t id;
    intptr_t value;
  } defaults[] = {{2, 0}, {4, 0}, {5, 0}, {6, 25}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 0}};
  for (const auto& d : defaults) {
    ASSERT_EQ(graph->QueryOption(d.id, &v), 1) << d.id;
    EXPECT_EQ(v, d.value) << d.id;
  }
  ASSERT_EQ(graph->QueryOption(12, &v), 1);
  EXPECT_EQ(v, reinterpret_cast<intptr_t>(&graph->BuiltInPicture()));
  EXPECT_EQ(graph->BuiltInPicture().Width(), 89);
  EXPECT_EQ(graph->BuiltInPicture().Height(), 87);
  // Transparency 25 gives 75 * 255 / 100 = 191 for the front, cut from 191.25, and 255 - 191 = 64
  // for the back.
  EXPECT_EQ(In::FrontWeight(*graph), 191u);
  EXPECT_EQ(In::BackWeight(*graph), 64u);
  EXPECT_EQ(graph->Colour(0), RasterRgb(65, 71, 81));
  EXPECT_EQ(graph->Colour(13), RasterRgb(33, 48, 123));
  EXPECT_FALSE(graph->IsPrepared());
  // The graph does not answer for the FFT size (id 1) or the colours (from id 13).
  EXPECT_EQ(graph->QueryOption(1, &v), 0);
  EXPECT_EQ(graph->QueryOption(13, &v), 0);
}

TEST_F(GraphTest, LayoutOfThreeHundredByOneFifty) {
  Start(300, 150);
  const auto& L = In::GetLayout(*graph);
  EXPECT_EQ(L.left, 3);
  EXPECT_EQ(L.top, 3);
  // 300 - 4 - 27 = 269 and 150 - 4 - 17 = 129. The scale below spreads 120 dB over 129 - 3 + 1 =
  // 127 rows.
  EXPECT_EQ(L.right, 269);
  EXPECT_EQ(L.bottom, 129);
  EXPECT_EQ(L.decibelStep, 30u);
  EXPECT_EQ(L.decibelCount, 4u);
  EXPECT_FLOAT_EQ(L.verticalScale, 127.0f / 120.0f);

  // The labels 0, 30, 60, 90 and "dB", right-aligned to end at w - 9 = 291, drawn as
  // white text with a black shadow; nothing where 120 would go.
  const RasterImage& bg = *In::Background(*graph);
  WBitmapFont font;
  auto sheet = MakeLabelGlyphSheet(RasterRgb(255, 255, 255), RasterRgb(0, 0, 0));
  ASSERT_EQ(font.LoadGlyphs(sheet.get(), kLabelFontDescription, 7), 1);
  // Pixels per 30 dB step: 31.5. Cutting each product gives label tops at 126, 95, 63 and 32;
  // three steps are 94.5, cut to 94.
  const float p = 126.0f / 4.0f;
  const struct {
    const char* text;
    int y;
  } labels[] = {{"0", 129 - 3},
                {"30", 129 - static_cast<int>(p) - 3},
                {"60", 129 - static_cast<int>(2 * p) - 3},
                {"90", 129 - static_cast<int>(3 * p) - 3},
                {"dB", 3 + 3}};
  for (const auto& l : labels) {
    const int w = font.MeasureText(l.text);
    const int x = 291 - w;
    // The label is first painted alone on black, so a non-zero pixel here tells where ink must be
    // on the background.
    auto ref = RasterImage::Create(w, 7);
    RasterDC rdc(ref.get());
    font.SetText(l.text);
    font.PaintText(rdc, 0, 0, w, 7, 0, RasterRgb(0, 0, 0));
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < w; ++c) {
        const bool ink = ref->GetPixel(c, r) != 0;
        if (ink) EXPECT_EQ(bg.GetPixel(x + c, l.y + r), 0x00FFFFFFu) << l.text << " " << c << "," << r;
        else EXPECT_NE(bg.GetPixel(x + c, l.y + r), 0x00FFFFFFu) << l.text << " " << c << "," << r;
      }
  }
  // Between "dB" and the 90 label (where 120 would be): no label ink.
  for (int y = 3 + 3 + 8; y < 129 - static_cast<int>(3 * p) - 3 - 1; ++y)
    for (int x = 276; x < 292; ++x) EXPECT_NE(bg.GetPixel(x, y), 0x00FFFFFFu) << x << "," << y;

  // Frame: black outside, white inside; slot 0 beyond; graph area slot 1.
  EXPECT_EQ(bg.GetPixel(0, 0), 0u);
  EXPECT_EQ(bg.GetPixel(299, 149), 0u);
  EXPECT_EQ(bg.GetPixel(1, 1), 0x00FFFFFFu);
  EXPECT_EQ(bg.GetPixel(298, 148), 0x00FFFFFFu);
  EXPECT_EQ(bg.GetPixel(2, 2), RasterColorToPixel(RasterRgb(65, 71, 81)));
}

TEST_F(GraphTest, ApplicationSettingsGive257PointsAndMergeWhenNarrow) {
  graph->SetGraphType(2);
  graph->SetLinear(1);
  Start(460, 380);
  const auto& L = In::GetLayout(*graph);
  ASSERT_GE(L.right - 3, 256);
  EXPECT_EQ(graph->PointCount(), 257u);
  EXPECT_FALSE(In::Merged(*graph));
  const float s = static_cast<float>(L.right - 3) / 256.0f;
  for (uint32_t i = 0; i < 257; ++i)
    ASSERT_EQ(graph->Points(WSpectrumGraph::kLeft)[i].x, 3 + static_cast<int>(static_cast<float>(i) * s));

  // 200 wide: right - 3 = 166 < 256, one point per pixel column.
  window = RasterImage::Create(200, 200);
  dc.SelectImage(window.get());
  ASSERT_EQ(Paint(nullptr, 0), 1);
  const int span = In::GetLayout(*graph).right - 3;
  ASSERT_LT(span, 256);
  EXPECT_TRUE(In::Merged(*graph));
  EXPECT_EQ(graph->PointCount(), static_cast<uint32_t>(span + 1));
  uint32_t total = 0;
  for (uint32_t i = 0; i < graph->PointCount(); ++i) {
    EXPECT_EQ(graph->Points(WSpectrumGraph::kLeft)[i].x, 3 + static_cast<int>(i));
    EXPECT_EQ(graph->Points(WSpectrumGraph::kOverlap)[i].x, 3 + static_cast<int>(i));
    total += In::MergeCounts(*graph)[i];
  }
  EXPECT_EQ(total, 257u);
}

TEST_F(GraphTest, SilenceLeavesOnlyTheBackground) {
  graph->SetGraphType(2);
  Start(300, 150);
  const auto frames = TwoTones(512);
  Paint(frames.data(), 512);
  for (int i = 0; i < 3; ++i) Paint(nullptr, 0);  // nothing playing
  const int bottom = In::GetLayout(*graph).bottom;
  for (auto c : {WSpectrumGraph::kLeft, WSpectrumGraph::kRight, WSpectrumGraph::kOverlap})
    for (int32_t y : Ys(c)) ASSERT_EQ(y, bottom);
  // Above the bottom line the window shows the background unchanged.
  const RasterImage& bg = *In::Background(*graph);
  // The bottom row itself is left out, because curves at rest are drawn on it.
  for (int y = 0; y < bottom; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(window->GetPixel(x, y), bg.GetPixel(x, y)) << x << "," << y;
}

TEST_F(GraphTest, CurvesMoveHalfWayPerPaintAndDropAtOnce) {
  graph->SetGraphType(2);
  graph->SetLinear(1);
  Start(460, 380);
  const auto frames = TwoTones(512);
  // A second analyzer gets the same frames, format and window 12, the one the graph uses when none
  // is set, and supplies the expected amplitudes.
  WSpectrumAnalyzer ref;
  ASSERT_EQ(ref.SetFormat(512, 44100, 2, 16), 1);
  ASSERT_EQ(ref.SetWindow(12), 1);
  ASSERT_EQ(ref.Analyze(frames.data(), 512), 1);
  std::vector<int32_t> aL(257), aR(257);
  ref.GetAmplitudes(aL.data(), aR.data());
  const int bottom = In::GetLayout(*graph).bottom;
  const float vs = In::GetLayout(*graph).verticalScale;

  std::vector<int32_t> yl(257, bottom), yr(257, bottom);
  for (int paint = 0; paint < 3; ++paint) {
    Paint(frames.data(), 512);
    for (int i = 0; i < 257; ++i) {
      // Each paint takes the mean of the old y and the target, cut to an integer. With bottom 359,
      // scale 2.975 and amplitude 100 the target is 359 - 297 = 62, and y goes 359, 210, 136, 99.
      // The rounding carries over, so the old values must come from the previous pass.
      yl[i] = (yl[i] + bottom - static_cast<int32_t>(static_cast<float>(aL[i]) * vs)) / 2;
      yr[i] = (yr[i] + bottom - static_cast<int32_t>(static_cast<float>(aR[i]) * vs)) / 2;
    }
    ASSERT_EQ(Ys(WSpectrumGraph::kLeft), yl) << paint;
    ASSERT_EQ(Ys(WSpectrumGraph::kRight), yr) << paint;
    // y grows downwards, so the larger y is the lower curve: the overlap is the area under both.
    for (int i = 0; i < 257; ++i)
      ASSERT_EQ(graph->Points(WSpectrumGraph::kOverlap)[i].y, std::max(yl[i], yr[i]));
  }
  EXPECT_LT(*std::min_element(yl.begin(), yl.end()), bottom - 100);  // the tone is up
  // Stop: straight to the floor, not half way.
  Paint(nullptr, 0);
  for (int32_t y : Ys(WSpectrumGraph::kLeft)) ASSERT_EQ(y, bottom);
}

TEST_F(GraphTest, MergedPointsAverageTheirBins) {
  graph->SetLinear(1);
  Start(200, 200);
  ASSERT_TRUE(In::Merged(*graph));
  const auto frames = Noise(512, 20000);
  WSpectrumAnalyzer ref;
  ref.SetFormat(512, 44100, 2, 16);
  ref.SetWindow(12);
  ref.Analyze(frames.data(), 512);
  std::vector<int32_t> aL(257), aR(257);
  ref.GetAmplitudes(aL.data(), aR.data());
  Paint(frames.data(), 512);
  const int bottom = In::GetLayout(*graph).bottom;
  const float vs = In::GetLayout(*graph).verticalScale;
  uint32_t b = 0;
  for (uint32_t i = 0; i < graph->PointCount(); ++i) {
    const uint32_t c = In::MergeCounts(*graph)[i];
    int64_t sum = 0;
    // Each bin moves half way from the floor first, and the mean is taken afterwards. Averaging
    // the amplitudes first would round differently. This form holds for the first paint with
    // sound, when the old y is still bottom.
    for (uint32_t k = 0; k < c; ++k) sum += (bottom + bottom - static_cast<int32_t>(aL[b + k] * vs)) / 2;
    EXPECT_EQ(graph->Points(WSpectrumGraph::kLeft)[i].y, sum / c) << i;
    b += c;
  }
}

TEST_F(GraphTest, BlendWeights) {
  // front is (100 - t) * 255 / 100 cut to an integer and back is 255 - front, with t held between
  // 0 and 100: 33 gives 67 * 255 / 100 = 170.85, so 170 and 85; -7 counts as 0 and 250 as 100.
  const struct {
    int32_t t;
    uint32_t front, back;
  } cases[] = {{25, 191, 64}, {0, 255, 0}, {100, 0, 255}, {-7, 255, 0}, {250, 0, 255}, {33, 170, 85}};
  for (const auto& c : cases) {
    EXPECT_EQ(graph->SetOption(6, c.t), 1);
    EXPECT_EQ(In::FrontWeight(*graph), c.front) << c.t;
    EXPECT_EQ(In::BackWeight(*graph), c.back) << c.t;
  }
  intptr_t v;
  graph->QueryOption(6, &v);
  EXPECT_EQ(v, 33);
}

// Pixels that lie under every curve by more than the outline's reach (its neighbours' y
// at both sides), inside the graph area: only fills and background there.
template <class F>
void ForEachFillPixel(const WSpectrumGraph& g, F f) {
  const auto& L = In::GetLayout(g);
  const RasterPoint* pl = g.Points(WSpectrumGraph::kLeft);
  const RasterPoint* pr = g.Points(WSpectrumGraph::kRight);
  for (uint32_t i = 1; i + 1 < g.PointCount(); ++i) {
    // Becomes the largest y among the point and its neighbours on both curves, that is the lowest
    // place on screen. The first and last points are skipped because they lack a neighbour.
    int lowest = 0;
    for (uint32_t k = i - 1; k <= i + 1; ++k) lowest = std::max({lowest, pl[k].y, pr[k].y});
    for (int x = pl[i].x; x < pl[i + 1].x; ++x)
      for (int y = lowest + 2; y < L.bottom; ++y) f(x, y);
  }
}

TEST_F(GraphTest, OpaqueFillsAndBlackFillsByPixels) {
  graph->SetGraphType(2);
  graph->SetLinear(1);
  // Without grids and picture the plot area behind the fills is black, so it adds nothing to the
  // blend.
  graph->SetFrequencyGrid(0);
  graph->SetDecibelGrid(0);
  graph->SetTransparency(0);
  Start(460, 380);
  const auto frames = Noise(512, 25000);
  for (int i = 0; i < 6; ++i) Paint(frames.data(), 512);
  // Under both curves: the overlap fill at weight 255/256 over the black area.
  const RasterColor ov = graph->Colour(13);
  // Weight 255 with a shift by 8 loses a little: 33, 48, 123 becomes 32, 47, 122. Comparing with
  // the plain colour would fail.
  const uint32_t want = RasterColorToPixel(RasterRgb(RasterRed(ov) * 255 >> 8, RasterGreen(ov) * 255 >> 8,
                                                     RasterBlue(ov) * 255 >> 8));
  int checked = 0;
  ForEachFillPixel(*graph, [&](int x, int y) {
    ASSERT_EQ(window->GetPixel(x, y), want) << x << "," << y;
    ++checked;
  });
  // Guards against a walk that visits few or no pixels and so passes without checking.
  EXPECT_GT(checked, 10000);

  // Transparency 100: the background scaled by 255/256 where fills are.
  graph->SetTransparency(100);
  graph->SetPictureFlag(1);  // a background with something in it to scale
  Paint(frames.data(), 512);
  const RasterImage& bg = *In::Background(*graph);
  ForEachFillPixel(*graph, [&](int x, int y) {
    const uint32_t b = bg.GetPixel(x, y);
    const uint32_t scaled = (((b >> 16 & 0xFF) * 255 >> 8) << 16) | (((b >> 8 & 0xFF) * 255 >> 8) << 8) |
                            ((b & 0xFF) * 255 >> 8);
    ASSERT_EQ(window->GetPixel(x, y), scaled) << x << "," << y;
  });

  // Black fills are invisible: the composite keeps the background.
  graph->SetTransparency(0);
  // Slots 11 and 12 fill left and right, 13 and 14 the overlap with left or right in front. A
  // black front pixel counts as empty and skips the blend, so here the background is not scaled.
  for (uint32_t slot : {11u, 12u, 13u, 14u}) graph->SetColour(slot, RasterRgb(0, 0, 0));
  Paint(frames.data(), 512);
  const RasterImage& bg2 = *In::Background(*graph);
  checked = 0;
  ForEachFillPixel(*graph, [&](int x, int y) {
    ASSERT_EQ(window->GetPixel(x, y), bg2.GetPixel(x, y)) << x << "," << y;
    ++checked;
  });
  EXPECT_GT(checked, 10000);
}

TEST_F(GraphTest, EveryTypeDrawsItsOutlines) {
  const auto frames = TwoTones(512);
  for (uint32_t type = 0; type <= 7; ++type) {
    graph->SetGraphType(type);
    graph->SetLinear(1);
    Start(460, 380);
    for (int i = 0; i < 4; ++i) Paint(frames.data(), 512);
    std::set<uint32_t> seen;
    for (int y = 0; y < 380; ++y)
      for (int x = 0; x < 460; ++x) seen.insert(window->GetPixel(x, y));
    const uint32_t left = RasterColorToPixel(graph->Colour(7)), right = RasterColorToPixel(graph->Colour(8));
    // Type 6 is the spectrogram, which draws no curves. Types 2 to 5 are filled; 0, 1 and 7 have
    // outlines without fills.
    if (type == 6) {
      EXPECT_TRUE(seen.count(kSpectrogramMarker)) << type;
      EXPECT_FALSE(seen.count(left)) << type;
    } else {
      EXPECT_TRUE(seen.count(left)) << type;
      EXPECT_TRUE(seen.count(right)) << type;
    }
    const bool fills = type >= 2 && type <= 5;
    const RasterColor lf = graph->Colour(11);
    const uint32_t blendedLeft = RasterColorToPixel(RasterRgb(
        RasterRed(lf) * 191 >> 8, RasterGreen(lf) * 191 >> 8, RasterBlue(lf) * 191 >> 8));
    EXPECT_EQ(seen.count(blendedLeft) > 0, fills) << type;
  }
}

// The filled types as the layers describe them: the background, a black front layer with
// the three area (or step) polygons filled on it in order, blended where it is not black,
// then the three outlines; built here from the graph's curves with the plain raster calls.
std::unique_ptr<RasterImage> LayeredPicture(const WSpectrumGraph& g, uint32_t type, int w, int h) {
  const RasterImage& bg = *In::Background(g);
  auto out = bg.Clone();
  auto front = RasterImage::Create(w, h);
  RasterDC fdc(front.get()), odc(out.get());
  const int32_t bottom = In::Bottom(g), left = In::GetLayout(g).left;
  const uint32_t n = g.PointCount();
  // Types 4 and 5 draw steps, 2 and 3 straight lines; the even ones have the left channel in
  // front.
  const bool steps = type == 4 || type == 5, leftFront = type == 2 || type == 4;
  auto shape = [&](WSpectrumGraph::Curve c) {
    const RasterPoint* p = g.Points(c);
    std::vector<RasterPoint> v;
    if (!steps) {
      v.assign(p, p + n);
    } else {
      v.push_back(p[0]);
      // A step runs level at the old height to the new x and then goes straight to the new height:
      // (3, 100), (5, 80) becomes (3, 100), (5, 100), (5, 80).
      for (uint32_t i = 1; i < n; ++i) {
        v.push_back({p[i].x, p[i - 1].y});
        v.push_back(p[i]);
      }
    }
    return v;
  };
  auto area = [&](WSpectrumGraph::Curve c) {
    auto v = shape(c);
    const RasterPoint* p = g.Points(c);
    // The outline is closed along the bottom: down at the last point, back to the left edge, and
    // for steps up to the first height.
    if (steps) {
      v.push_back({p[n - 1].x, bottom});
      v.push_back({left, bottom});
      v.push_back({left, p[0].y});
    } else {
      v.push_back({p[n - 1].x, bottom});
      v.push_back({p[0].x, bottom});
    }
    return v;
  };
  using C = WSpectrumGraph::Curve;
  // Painted from back to front, with solid colours: the rear channel, the front channel, then the
  // overlap, which replaces both where they share pixels.
  const C fills[3] = {leftFront ? C::kRight : C::kLeft, leftFront ? C::kLeft : C::kRight, C::kOverlap};
  const uint32_t fillSlots[3] = {leftFront ? 12u : 11u, leftFront ? 11u : 12u, leftFront ? 13u : 14u};
  for (int k = 0; k < 3; ++k) {
    const auto v = area(fills[k]);
    fdc.FillPolygon(v.data(), v.size(), RasterBrush{g.Colour(fillSlots[k])});
  }
  const uint32_t fw = In::FrontWeight(g), bw = In::BackWeight(g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t f = front->GetPixel(x, y), c = out->GetPixel(x, y);
      // Black means nothing was filled here. Blending it anyway would darken the background.
      if (f == 0) continue;
      uint32_t mixed = 0;
      for (int sh = 0; sh <= 16; sh += 8)
        mixed |= ((((c >> sh) & 0xFF) * bw + ((f >> sh) & 0xFF) * fw) >> 8) << sh;
      out->SetPixel(x, y, mixed);
    }
  // Outlines have another order: the overlap line lies between the channels, and the front
  // channel's line comes last.
  const C lines[3] = {leftFront ? C::kRight : C::kLeft, C::kOverlap, leftFront ? C::kLeft : C::kRight};
  const uint32_t lineSlots[3] = {leftFront ? 8u : 7u, type == 3 ? 9u : 10u, leftFront ? 7u : 8u};
  for (int k = 0; k < 3; ++k) {
    const auto v = shape(lines[k]);
    odc.SelectPen(RasterPen{g.Colour(lineSlots[k])});
    odc.Polyline(v.data(), v.size());
  }
  return out;
}

TEST_F(GraphTest, FilledTypesMatchTheLayeredPicture) {
  const struct {
    uint32_t type;
    int32_t linear, transparency;
    bool blackOverlap;
  } cases[] = {{2, 1, 25, false}, {3, 0, 25, false}, {4, 1, 0, false}, {5, 0, 70, false},
               {2, 0, 40, true},  {5, 1, 25, true}};
  for (const auto& c : cases) {
    graph = WSpectrumGraph::Create();
    graph->SetGraphType(c.type);
    graph->SetLinear(c.linear);
    graph->SetTransparency(c.transparency);
    // The black overlap is filled last and wipes out the colours beneath, so the background shows
    // there; it must be the slot that belongs to the type, 13 for left in front and 14 for right.
    if (c.blackOverlap) graph->SetColour(c.type == 2 ? 13 : 14, RasterRgb(0, 0, 0));
    Start(460, 380);
    for (int i = 0; i < 5; ++i) {
      const auto frames = i % 2 ? Noise(512, 6000 + 5000 * i) : TwoTones(512);
      Paint(frames.data(), 512);
      auto want = LayeredPicture(*graph, c.type, 460, 380);
      for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 460; ++x)
          ASSERT_EQ(window->GetPixel(x, y), want->GetPixel(x, y)) << "type " << c.type << " paint " << i << " at " << x << "," << y;
    }
    // Smaller: the curves keep their heights, below the new bottom line at first.
    window = RasterImage::Create(300, 150);
    dc.SelectImage(window.get());
    for (int i = 0; i < 2; ++i) {
      const auto frames = Noise(512, 9000);
      Paint(frames.data(), 512);
      auto want = LayeredPicture(*graph, c.type, 300, 150);
      for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x)
          ASSERT_EQ(window->GetPixel(x, y), want->GetPixel(x, y)) << "type " << c.type << " small " << i << " at " << x << "," << y;
    }
  }
}

// A retained target gets only the rows that changed, and still ends up with exactly the
// picture a full copy gives: through type changes, a resize, a move, and a foreign
// drawing into the target in between.
TEST(GraphRetained, TargetMatchesAFullCopyEveryPaint) {
  // Both graphs get identical settings, samples and paint rectangles; the difference is the
  // retained flag of the target.
  auto a = WSpectrumGraph::Create(), b = WSpectrumGraph::Create();
  ASSERT_TRUE(a && b);
  auto kept = RasterImage::Create(520, 420), plain = RasterImage::Create(520, 420);
  RasterDC keptDC(kept.get()), plainDC(plain.get());
  keptDC.SetRetained(true);
  for (auto* g : {a.get(), b.get()}) {
    g->SetGraphType(2);
    g->SetLinear(1);
    ASSERT_EQ(g->Prepare(512, 44100, 2, 16), 1);
  }
  int partial = 0;
  for (int p = 0; p < 60; ++p) {
    // The type changes every 8 paints. The rectangle is moved in paints 20 to 29 and made smaller
    // in 40 to 49, so the way in and the way out of each are covered.
    const uint32_t type = static_cast<uint32_t>(p / 8 % 7);
    const int w = p >= 40 && p < 50 ? 300 : 460, h = p >= 40 && p < 50 ? 200 : 380;
    const int x = p >= 20 && p < 30 ? 7 : 0, y = p >= 20 && p < 30 ? 5 : 0;
    const auto frames = p % 3 == 2 ? TwoTones(512) : Noise(512, 3000 + 2500 * (p % 9));
    // Drawn on both targets alike. A graph that relied on its record of the retained target would
    // leave this fill standing where its own picture had not changed.
    if (p == 33)
      for (RasterDC* d : {&keptDC, &plainDC}) d->FillRect({0, 0, 520, 420}, {RasterRgb(9, 9, 9)});
    for (auto* g : {a.get(), b.get()}) {
      g->SetGraphType(type);
      std::copy(frames.begin(), frames.end(), g->SampleBuffer());
      g->Feed(g->SampleBuffer(), p % 13 == 12 ? 0 : 512);
    }
    // Must come before the paint, so that ChangedTop tells about this paint alone.
    keptDC.ResetChangedRows();
    ASSERT_EQ(a->Paint(&keptDC, x, y, w, h), 1);
    ASSERT_EQ(b->Paint(&plainDC, x, y, w, h), 1);
    if (keptDC.ChangedTop() > y) ++partial;
    for (int yy = 0; yy < 420; ++yy)
      for (int xx = 0; xx < 520; ++xx)
        ASSERT_EQ(kept->GetPixel(xx, yy), plain->GetPixel(xx, yy)) << "paint " << p << " at " << xx << "," << yy;
  }
  // Equal pixels would also come from full copies; this shows that many paints really skipped rows
  // at the top.
  EXPECT_GT(partial, 20);
}

TEST_F(GraphTest, SmallRectanglesDrawNothing) {
  Start(300, 150);
  auto img = RasterImage::Create(300, 150);
  img->Fill(0x00ABCDEFu);
  RasterDC d(img.get());
  // The smallest size is 100 x 60: one pixel less in either direction returns 0 and leaves the
  // target alone.
  EXPECT_EQ(graph->Paint(&d, 0, 0, 99, 150), 0);
  EXPECT_EQ(graph->Paint(&d, 0, 0, 300, 59), 0);
  EXPECT_EQ(img->GetPixel(50, 50), 0x00ABCDEFu);
  EXPECT_EQ(graph->Paint(&d, 0, 0, 100, 60), 1);
  EXPECT_NE(img->GetPixel(50, 30), 0x00ABCDEFu);
  WSpectrumGraph* fresh = WSpectrumGraph::Create().release();
  EXPECT_EQ(fresh->Paint(&d, 0, 0, 300, 150), 0);  // not prepared
  delete fresh;
}

TEST_F(GraphTest, MinusOneChangesNothing) {
  Start(300, 150);
  const RasterImage* bg = In::Background(*graph);
  for (uint32_t id = 7; id <= 12; ++id) {
    intptr_t before, after;
    graph->QueryOption(id, &before);
    EXPECT_EQ(graph->SetOption(id, -1), 1) << id;
    graph->QueryOption(id, &after);
    EXPECT_EQ(before, after) << id;
  }
  EXPECT_EQ(In::SurfaceWidth(*graph), 300);  // nothing to rebuild
  Paint(nullptr, 0);
  EXPECT_EQ(In::Background(*graph), bg);
  EXPECT_EQ(graph->SetOption(0, 1), 0);
  EXPECT_EQ(graph->SetOption(1, 1024), 0);  // the FFT size is the engine's
  EXPECT_EQ(graph->SetOption(29, 1), 0);
  EXPECT_EQ(graph->SetOption(28, 0x123456), 1);
  // Colour ids start at 13 for slot 0, so id 28 is slot 15, the last one.
  EXPECT_EQ(graph->Colour(15), 0x123456u);
}

TEST_F(GraphTest, BackgroundIsBuiltOncePerSizeAndOptionChange) {
  Start(300, 150);
  const RasterImage* bg = In::Background(*graph);
  for (int i = 0; i < 3; ++i) Paint(nullptr, 0);
  EXPECT_EQ(In::Background(*graph), bg);
  graph->SetWindow(3);        // window and transparency leave the surfaces alone
  graph->SetTransparency(50);
  EXPECT_EQ(In::SurfaceWidth(*graph), 300);
  graph->SetMinorGrid(1);
  // The setter marks the surfaces as out of date; the building waits for the next paint.
  EXPECT_EQ(In::SurfaceWidth(*graph), 0);
  Paint(nullptr, 0);
  EXPECT_EQ(In::SurfaceWidth(*graph), 300);
  // A new format prepares anew and rebuilds.
  ASSERT_EQ(graph->Prepare(512, 48000, 2, 16), 1);
  EXPECT_EQ(In::SurfaceWidth(*graph), 0);
  ASSERT_EQ(graph->Prepare(512, 48000, 2, 16), 1);
  // A failed Prepare also drops the earlier good state, so painting returns 0 until a later
  // Prepare succeeds, here with 256 / 2 + 1 = 129 bins.
  EXPECT_EQ(graph->Prepare(1000, 48000, 2, 16), 0);
  EXPECT_FALSE(graph->IsPrepared());
  EXPECT_EQ(Paint(nullptr, 0), 0);
  EXPECT_EQ(graph->Prepare(256, 48000, 2, 16), 1);
  EXPECT_EQ(In::BinCount(*graph), 129u);
}

TEST_F(GraphTest, LogAxisLeavesOutCrowdedLabelsButKeepsTheirLines) {
  Start(460, 380);  // logarithmic by default
  const RasterImage& bg = *In::Background(*graph);
  const auto& L = In::GetLayout(*graph);
  ASSERT_GT(L.frequencyStep, 0u);
  // Label band: columns with white ink form groups; groups of different labels are at
  // least 6 apart, glyphs inside one label at most 3.
  std::vector<int> inked;
  for (int x = L.left; x < 460; ++x)
    for (int y = L.bottom + 7; y < L.bottom + 14; ++y)
      if (bg.GetPixel(x, y) == 0x00FFFFFFu) {
        inked.push_back(x);
        break;
      }
  int labels = 1;
  for (size_t i = 1; i < inked.size(); ++i) {
    // Blank columns between two inked ones. A gap of 4 or 5 would fit neither inside a label nor
    // between two, and fails.
    const int gap = inked[i] - inked[i - 1] - 1;
    EXPECT_TRUE(gap <= 3 || gap >= 6) << inked[i];
    if (gap >= 6) ++labels;
  }
  // Every labelled step has its grid line; more lines than labels (some were skipped).
  int lines = 0;
  const uint32_t grid = RasterColorToPixel(graph->Colour(2));
  for (int x = L.left; x <= L.right; ++x)
    if (bg.GetPixel(x, L.top + 1) == grid) ++lines;
  const int steps = static_cast<int>(22050 / L.frequencyStep);
  EXPECT_GE(lines, steps);
  EXPECT_LT(labels - 1, steps);  // minus "Hz"
}

TEST_F(GraphTest, SpectrogramColumnAndLevelClamp) {
  // 32-bit samples reach levels far above what 16 bits can.
  ASSERT_EQ(graph->Prepare(512, 44100, 2, 32), 1);
  graph->SetGraphType(6);
  graph->SetLinear(1);
  window = RasterImage::Create(300, 150);
  dc.SelectImage(window.get());
  // Interleaved left and right, 512 pairs. Feed takes a uint32_t pointer here too but counts
  // frames, so 512 is passed, not 1024.
  std::vector<int32_t> s(1024);
  for (int i = 0; i < 512; ++i) {
    const double t = 2 * M_PI * i / 512.0;
    s[2 * i] = static_cast<int32_t>(1.0e9 * std::sin(60 * t) + 3.0e4 * std::sin(200 * t));
    s[2 * i + 1] = s[2 * i];
  }
  graph->Feed(reinterpret_cast<const uint32_t*>(s.data()), 0);
  graph->Paint(&dc, 0, 0, 300, 150);  // lays out; column 0 shows the floor
  for (int k = 0; k < 8; ++k) {
    graph->Feed(reinterpret_cast<const uint32_t*>(s.data()), 512);
    graph->Paint(&dc, 0, 0, 300, 150);
  }
  const uint32_t column = 8;  // nine paints: columns 0 .. 8
  EXPECT_EQ(In::SpectrogramColumn(*graph), 9u);
  const RasterPoint* L = graph->Points(WSpectrumGraph::kLeft);
  const RasterPoint* R = graph->Points(WSpectrumGraph::kRight);
  bool clamped = false, below = false;
  int32_t r = 0;
  for (uint32_t i = 0; i < graph->PointCount(); ++i) {
    const int32_t v = (L[i].y + R[i].y) / 2;
    // For this type the y of a point is the level itself, not a screen row. The colour table has
    // 120 entries: v = 141 gives index 118, 142 gives 119, and 144 would give 120, which is held
    // at 119.
    const int level = std::min(119, static_cast<int>(std::sqrt(static_cast<double>(v)) * 10.0));
    if (v >= 142) clamped = true;
    if (v > 60 && v < 142) below = true;
    // r carries on from point to point, so a point colours the rows after the previous point's x
    // up to its own. A point's x is the height above the bottom here: r = 0 is row 150 - 1 - 2 =
    // 147.
    for (; r <= L[i].x; ++r) {
      ASSERT_EQ(window->GetPixel(static_cast<int>(column) + 2, 150 - 1 - (r + 2)), kSpectrogramColours[level])
          << "point " << i << " row " << r;
      // The marker stands one column to the right of the newest one, at x = 8 + 3 = 11.
      ASSERT_EQ(window->GetPixel(static_cast<int>(column) + 3, 150 - 1 - (r + 2)), kSpectrogramMarker);
    }
  }
  EXPECT_TRUE(clamped);
  EXPECT_TRUE(below);
  EXPECT_EQ(kSpectrogramColours[static_cast<int>(std::sqrt(141.0) * 10.0)], kSpectrogramColours[118]);
}

TEST(SpectrogramColours, GivenRowsAndASmoothRamp) {
  const uint32_t rows[][10] = {
      {0x000000, 0x000007, 0x00010F, 0x000114, 0x000219, 0x01031F, 0x010323, 0x020224, 0x030226, 0x040228},
      {0x8F0269, 0x930267, 0x970265, 0x9C0363, 0xA00361, 0xA40360, 0xA9035C, 0xAD0358, 0xB10354, 0xB50351},
      {0xF8FEC6, 0xF7FECB, 0xF7FED0, 0xF7FED6, 0xF7FEDA, 0xF7FEDE, 0xF7FEE2, 0xF7FEE6, 0xF8FEEA, 0xF8FEED}};
  const int base[] = {0, 50, 110};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kSpectrogramColours[base[r] + i], rows[r][i]) << base[r] + i;
  for (int i = 1; i < 120; ++i)
    for (int sh = 0; sh <= 16; sh += 8) {
      const int a = (kSpectrogramColours[i - 1] >> sh) & 0xFF, b = (kSpectrogramColours[i] >> sh) & 0xFF;
      EXPECT_LE(std::abs(a - b), 16) << i;  // no jumps
    }
}

TEST_F(GraphTest, PictureIsCentredOrCut) {
  graph->SetPictureFlag(1);
  auto pic = RasterImage::Create(20, 10);
  pic->Fill(0x00102030u);
  ASSERT_EQ(graph->SetPicture(pic.get()), 1);
  graph->SetFrequencyGrid(0);
  graph->SetDecibelGrid(0);
  Start(300, 150);
  const auto& L = In::GetLayout(*graph);
  // The area is 267 x 126. Half of that less half of the 20 x 10 picture puts its corner at x = 3
  // + 133 - 10 = 126, y = 3 + 63 - 5 = 61.
  const int aw = L.right - L.left + 1, ah = L.bottom - L.top;
  const int x0 = L.left + aw / 2 - 10, y0 = L.top + ah / 2 - 5;
  const RasterImage& bg = *In::Background(*graph);
  EXPECT_EQ(bg.GetPixel(x0, y0), 0x00102030u);
  EXPECT_EQ(bg.GetPixel(x0 + 19, y0 + 9), 0x00102030u);
  EXPECT_EQ(bg.GetPixel(x0 - 1, y0), 0u);
  EXPECT_EQ(bg.GetPixel(x0 + 20, y0 + 9), 0u);

  auto big = RasterImage::Create(1000, 1000);
  big->Fill(0x00405060u);
  ASSERT_EQ(graph->SetOption(12, reinterpret_cast<intptr_t>(big.get())), 1);
  Paint(nullptr, 0);
  const RasterImage& bg2 = *In::Background(*graph);
  EXPECT_EQ(bg2.GetPixel(L.left, L.top), 0x00405060u);
  EXPECT_EQ(bg2.GetPixel(L.right, L.bottom - 1), 0x00405060u);
  // The large picture is cut at the plot area; the column right of it and the row at bottom keep
  // other colours.
  EXPECT_NE(bg2.GetPixel(L.right + 1, L.top + 20), 0x00405060u);
  EXPECT_NE(bg2.GetPixel(L.left, L.bottom), 0x00405060u);  // area height is bottom - top
  intptr_t v;
  graph->QueryOption(11, &v);
  EXPECT_EQ(v, 1);
  // 0 brings back the built-in picture, unlike -1, which changes nothing.
  ASSERT_EQ(graph->SetOption(12, 0), 1);
  graph->QueryOption(12, &v);
  EXPECT_EQ(v, reinterpret_cast<intptr_t>(&graph->BuiltInPicture()));
}

}  // namespace
}  // namespace lyra
