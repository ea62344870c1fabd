#include "spectrum/WSpectrumGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/MulDiv.h"
#include "spectrum/SpectrumPicture.h"
#include "spectrum/SpectrumTables.h"

namespace lyra {

namespace {

constexpr RasterColor kBlack = RasterRgb(0, 0, 0);
constexpr RasterColor kWhite = RasterRgb(255, 255, 255);

// Pen and brush slots: pens from colours 7, 9, 8, 10; brushes from 11, 13, 12, 14.
enum { kPenLeft = 0, kPenOverlap3 = 1, kPenRight = 2, kPenOverlap = 3 };
enum { kBrushLeft = 0, kBrushOverlap = 1, kBrushRight = 2, kBrushOverlap3 = 3 };

}  // namespace

std::unique_ptr<WSpectrumGraph> WSpectrumGraph::Create() {
  std::unique_ptr<WSpectrumGraph> g(new (std::nothrow) WSpectrumGraph);
  if (!g) return nullptr;
  std::copy(std::begin(kDefaultGraphColours), std::end(kDefaultGraphColours), g->colours_);
  g->builtInPicture_ = MakeBuiltInPicture();
  if (!g->builtInPicture_) return nullptr;
  return g;
}

WSpectrumGraph::~WSpectrumGraph() = default;

void WSpectrumGraph::FreeCurves() {
  samples_ = {};
  decibels_[0] = {};
  decibels_[1] = {};
  mergeCount_ = {};
  for (auto& p : points_) p = {};
  for (auto& s : steps_) s = {};
  pointCount_ = 0;
  merged_ = false;
}

void WSpectrumGraph::ReleaseSurfaces() {
  frontDC_.SelectImage(nullptr);
  compositeDC_.SelectImage(nullptr);
  front_.reset();
  composite_.reset();
  background_.reset();
  textFont_.Release();
  shadowFont_.Release();
  cachedWidth_ = 0;
  cachedHeight_ = 0;
}

int WSpectrumGraph::Prepare(uint32_t n, uint32_t rate, uint32_t channels, uint32_t bits) {
  if (fftSize_ != 0 && n == fftSize_ && rate == sampleRate_ && channels == channels_ &&
      bits == bits_)
    return 1;
  needsInitial_ = true;
  analyzer_.Reset();
  FreeCurves();
  ReleaseSurfaces();
  // A failed preparation leaves the graph unprepared, so the next call tries again
  // instead of finding an old configuration that no longer has its buffers.
  fftSize_ = sampleRate_ = channels_ = bits_ = 0;
  binCount_ = 0;
  if (!analyzer_.SetFormat(n, rate, channels, bits)) return 0;
  analyzer_.SetWindow(window_);
  logOffset_ = LogOffsetForSize(n);
  const uint32_t bins = analyzer_.BinCount();
  try {
    samples_.assign(n, 0u);
    decibels_[0].assign(bins, 0);
    decibels_[1].assign(bins, 0);
    mergeCount_.assign(bins, 1u);
    for (auto& p : points_) p.assign(bins + 4, RasterPoint{0, 0});
    for (auto& s : steps_) s.assign(2 * (static_cast<size_t>(bins) + 3), RasterPoint{0, 0});
  } catch (const std::bad_alloc&) {
    FreeCurves();
    analyzer_.Reset();
    return 0;
  }
  fftSize_ = n;
  sampleRate_ = rate;
  channels_ = channels;
  bits_ = bits;
  binCount_ = bins;
  pointCount_ = bins;
  merged_ = false;
  return 1;
}

void WSpectrumGraph::DropCurves() {
  const int32_t floor = graphType_ == 6 ? 0 : layout_.bottom;
  for (auto& p : points_)
    for (uint32_t i = 0; i < binCount_ && i < p.size(); ++i) p[i].y = floor;
}

int WSpectrumGraph::Feed(const uint32_t* frames, uint32_t count) {
  if (decibels_[0].empty()) return 0;
  if (!analyzer_.Analyze(frames, count)) {
    DropCurves();
    return 0;
  }
  analyzer_.GetAmplitudes(decibels_[0].data(), decibels_[1].data());
  const bool spectrogram = graphType_ == 6;
  const int32_t bottom = layout_.bottom;
  const float vs = layout_.verticalScale;
  // Target pixel of a bin's new value; the spectrogram keeps decibels.
  auto target = [&](int32_t db) -> int32_t {
    if (spectrogram) return static_cast<int32_t>(static_cast<float>(db) * 1.0f);
    return bottom - static_cast<int32_t>(static_cast<float>(db) * vs);
  };
  RasterPoint* L = points_[kLeft].data();
  RasterPoint* R = points_[kRight].data();
  RasterPoint* O = points_[kOverlap].data();
  const int32_t* aL = decibels_[0].data();
  const int32_t* aR = decibels_[1].data();
  if (!merged_) {
    for (uint32_t i = 0; i < pointCount_; ++i) {
      L[i].y = (L[i].y + target(aL[i])) / 2;
      R[i].y = (R[i].y + target(aR[i])) / 2;
      O[i].y = std::max(L[i].y, R[i].y);
    }
  } else {
    uint32_t b = 0;
    for (uint32_t i = 0; i < pointCount_; ++i) {
      const uint32_t c = mergeCount_[i];
      int64_t sumL = 0, sumR = 0;
      for (uint32_t k = 0; k < c && b + k < binCount_; ++k) {
        sumL += (L[i].y + target(aL[b + k])) / 2;
        sumR += (R[i].y + target(aR[b + k])) / 2;
      }
      b += c;
      L[i].y = static_cast<int32_t>(sumL / static_cast<int64_t>(c));
      R[i].y = static_cast<int32_t>(sumR / static_cast<int64_t>(c));
      O[i].y = std::max(L[i].y, R[i].y);
    }
  }
  return 1;
}

// ---- options ----

void WSpectrumGraph::SetGraphType(uint32_t type) {
  if (type == graphType_) return;  // unchanged: keep the built background
  graphType_ = type;
  compositeDirtyTop_ = 0;
  cachedWidth_ = 0;
  restart_ = true;
  column_ = 0;
}

void WSpectrumGraph::SetWindow(uint32_t type) {
  window_ = type;
  analyzer_.SetWindow(type);
}

void WSpectrumGraph::SetLinear(int32_t flag) {
  if (flag == linear_) return;
  linear_ = flag;
  cachedWidth_ = 0;
}

void WSpectrumGraph::SetMinorGrid(int32_t flag) {
  minorGrid_ = flag;
  cachedWidth_ = 0;
}

void WSpectrumGraph::SetTransparency(int32_t percent) {
  transparency_ = std::clamp(percent, 0, 100);
  frontWeight_ = static_cast<uint32_t>((100 - transparency_) * 255 / 100);
  backWeight_ = 255 - frontWeight_;
}

void WSpectrumGraph::SetFrequencyScale(int32_t flag) {
  frequencyScale_ = flag;
  cachedWidth_ = 0;
}

void WSpectrumGraph::SetDecibelScale(int32_t flag) {
  decibelScale_ = flag;
  cachedWidth_ = 0;
}

void WSpectrumGraph::SetFrequencyGrid(int32_t flag) {
  frequencyGrid_ = flag;
  cachedWidth_ = 0;
}

void WSpectrumGraph::SetDecibelGrid(int32_t flag) {
  decibelGrid_ = flag;
  cachedWidth_ = 0;
}

void WSpectrumGraph::SetPictureFlag(int32_t flag) {
  pictureFlag_ = flag;
  cachedWidth_ = 0;
}

int WSpectrumGraph::SetPicture(const RasterImage* picture) {
  cachedWidth_ = 0;
  if (!picture) {
    userPicture_.reset();
    return 1;
  }
  auto copy = picture->Clone();
  if (!copy) return 0;
  userPicture_ = std::move(copy);
  return 1;
}

void WSpectrumGraph::SetColour(uint32_t slot, RasterColor colour) {
  if (slot >= kColourSlots) return;
  colours_[slot] = colour & 0x00FFFFFFu;
  cachedWidth_ = 0;
}

int WSpectrumGraph::SetOption(uint32_t id, intptr_t value) {
  const auto v32 = static_cast<int32_t>(value);
  // For the flags of ids 7..12, -1 is the query value and changes nothing.
  if (id >= kOptFrequencyScale && id <= kOptPicture && value == -1) return 1;
  switch (id) {
    case kOptGraphType: SetGraphType(static_cast<uint32_t>(v32)); return 1;
    case kOptWindow: SetWindow(static_cast<uint32_t>(v32)); return 1;
    case kOptLinear: SetLinear(v32); return 1;
    case kOptMinorGrid: SetMinorGrid(v32); return 1;
    case kOptTransparency: SetTransparency(v32); return 1;
    case kOptFrequencyScale: SetFrequencyScale(v32); return 1;
    case kOptDecibelScale: SetDecibelScale(v32); return 1;
    case kOptFrequencyGrid: SetFrequencyGrid(v32); return 1;
    case kOptDecibelGrid: SetDecibelGrid(v32); return 1;
    case kOptPictureFlag: SetPictureFlag(v32); return 1;
    case kOptPicture: return SetPicture(reinterpret_cast<const RasterImage*>(value));
    default: break;
  }
  if (id >= kOptColourFirst && id <= kOptColourLast) {
    SetColour(id - kOptColourFirst, static_cast<RasterColor>(v32));
    return 1;
  }
  return 0;
}

int WSpectrumGraph::QueryOption(uint32_t id, intptr_t* value) const {
  intptr_t v = 0;
  switch (id) {
    case kOptGraphType: v = static_cast<int32_t>(graphType_); break;
    case kOptWindow: v = static_cast<int32_t>(analyzer_.WindowType()); break;
    case kOptLinear: v = linear_; break;
    case kOptMinorGrid: v = minorGrid_; break;
    case kOptTransparency: v = transparency_; break;
    case kOptFrequencyScale: v = frequencyScale_; break;
    case kOptDecibelScale: v = decibelScale_; break;
    case kOptFrequencyGrid: v = frequencyGrid_; break;
    case kOptDecibelGrid: v = decibelGrid_; break;
    case kOptPictureFlag: v = pictureFlag_; break;
    case kOptPicture:
      v = reinterpret_cast<intptr_t>(userPicture_ ? userPicture_.get() : builtInPicture_.get());
      break;
    default: return 0;
  }
  if (value) *value = v;
  return 1;
}

// ---- surfaces and background ----

bool WSpectrumGraph::BuildSurfaces(int width, int height) {
  ReleaseSurfaces();
  auto white = MakeLabelGlyphSheet(kWhite, kBlack);
  auto black = MakeLabelGlyphSheet(kBlack, kWhite);
  if (!white || !black) return false;
  if (!textFont_.LoadGlyphs(white.get(), kLabelFontDescription, kLabelFontLineHeight) ||
      !shadowFont_.LoadGlyphs(black.get(), kLabelFontDescription, kLabelFontLineHeight)) {
    ReleaseSurfaces();
    return false;
  }
  textFont_.SetRecolour(1);
  shadowFont_.SetRecolour(0);
  front_ = RasterImage::Create(width, height);
  composite_ = RasterImage::Create(width, height);
  background_ = RasterImage::Create(width, height);
  if (!front_ || !composite_ || !background_) {
    ReleaseSurfaces();
    return false;
  }
  pens_[kPenLeft] = RasterPen{colours_[7]};
  pens_[kPenOverlap3] = RasterPen{colours_[9]};
  pens_[kPenRight] = RasterPen{colours_[8]};
  pens_[kPenOverlap] = RasterPen{colours_[10]};
  brushes_[kBrushLeft] = RasterBrush{colours_[11]};
  brushes_[kBrushOverlap] = RasterBrush{colours_[13]};
  brushes_[kBrushRight] = RasterBrush{colours_[12]};
  brushes_[kBrushOverlap3] = RasterBrush{colours_[14]};
  {
    RasterDC dc(background_.get());
    try {
      frontDC_.ReservePolygon(2 * (static_cast<size_t>(binCount_) + 3));
      PaintBackground(dc, width, height);
    } catch (const std::bad_alloc&) {
      binFreq_ = {};
      freqX_ = {};
      ReleaseSurfaces();
      return false;
    }
  }
  frontDC_.SelectImage(front_.get());
  compositeDC_.SelectImage(composite_.get());
  frontDirtyTop_ = height;  // a new image is all black
  compositeDirtyTop_ = 0;
  cachedWidth_ = width;
  cachedHeight_ = height;
  return true;
}

void WSpectrumGraph::Label(RasterDC& dc, int x, int y, const char* text) {
  textFont_.SetInkColour(colours_[6]);
  DrawShadowedLabel(textFont_, shadowFont_, dc, x, y, text);
}

int WSpectrumGraph::LabelWidth(uint32_t f) {
  FreqX& e = freqX_[f];
  if (e.width == 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", f);
    e.width = static_cast<uint16_t>(textFont_.MeasureText(buf));
  }
  return e.width;
}

void WSpectrumGraph::PaintBackground(RasterDC& dc, int w, int h) {
  const bool spectrogram = graphType_ == 6;
  column_ = 0;
  // Bin frequencies and the frequency-to-x table live for this build only.
  const uint32_t bins = binCount_;
  binFreq_.assign(bins, 0.0f);
  const float binWidth = static_cast<float>(sampleRate_) / static_cast<float>(fftSize_);
  for (uint32_t i = 0; i < bins; ++i) binFreq_[i] = binWidth * static_cast<float>(i);
  const uint32_t Q = sampleRate_ / 2;
  freqX_.assign(static_cast<size_t>(Q) + 1, FreqX{0, 0});

  dc.FillRect(RasterRect{0, 0, w, h}, RasterBrush{colours_[0]});
  const RasterPoint outer[5] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}, {0, 0}};
  const RasterPoint inner[5] = {{1, 1}, {1, h - 2}, {w - 2, h - 2}, {w - 2, 1}, {1, 1}};
  dc.SelectPen(RasterPen{kBlack});
  dc.Polyline(outer, 5);
  dc.SelectPen(RasterPen{kWhite});
  dc.Polyline(inner, 5);

  Layout& L = layout_;
  L.left = 3;
  L.top = 3;
  L.right = w - 4;
  L.bottom = h - 4;
  L.decibelStep = L.decibelCount = L.frequencyStep = 0;
  if (!spectrogram && frequencyScale_) L.bottom -= 17;
  if (!spectrogram && decibelScale_) L.right -= textFont_.MeasureText("120") + 14;
  dc.FillRect(RasterRect{L.left, L.top, L.right + 1, L.bottom + 1}, RasterBrush{colours_[1]});

  if (!spectrogram && pictureFlag_) {
    const RasterImage& pic = userPicture_ ? *userPicture_ : *builtInPicture_;
    const int pw = pic.Width(), ph = pic.Height();
    const int aw = L.right - L.left + 1, ah = L.bottom - L.top;
    const int px = pw <= aw ? L.left + aw / 2 - pw / 2 : L.left;
    const int cw = pw <= aw ? pw : aw;
    const int py = ph <= ah ? L.top + ah / 2 - ph / 2 : L.top;
    const int chh = ph <= ah ? ph : ah;
    RasterDC picDC(const_cast<RasterImage*>(&pic));
    dc.BitBlt(px, py, cw, chh, picDC, 0, 0);
  }

  if (!spectrogram && frequencyScale_) Label(dc, L.left + 3, L.bottom + 7, "Hz");

  const float denom = static_cast<float>(bins - 1);
  if (spectrogram) {
    L.verticalScale = 1.0f;
    L.horizontalScale = static_cast<float>(L.bottom - L.top) / denom;
  } else {
    L.horizontalScale = static_cast<float>(L.right - L.left) / denom;
    L.verticalScale = static_cast<float>(L.bottom - L.top + 1) / 120.0f;
  }

  PlacePoints();

  // Frequency-to-x: linear interpolation between the bins around each whole frequency.
  const RasterPoint* bx = points_[kLeft].data();
  freqX_[0].x = static_cast<int16_t>(L.left);
  uint32_t j = 1;
  for (uint32_t f = 1; f <= Q; ++f) {
    const float ff = static_cast<float>(f);
    while (j < bins - 1 && binFreq_[j] < ff) ++j;
    int32_t x;
    if (binFreq_[j] == ff) {
      x = bx[j].x;
    } else {
      const float frac = (binFreq_[j] - ff) / (binFreq_[j] - binFreq_[j - 1]);
      x = bx[j].x - static_cast<int32_t>(frac * static_cast<float>(bx[j].x - bx[j - 1].x));
    }
    freqX_[f].x = static_cast<int16_t>(x);
  }

  if (!spectrogram) {
    FrequencyAxis(dc, linear_ != 0);
  }
  DecibelAxis(dc);
  MergePoints();

  needsInitial_ = false;
  binFreq_.clear();
  freqX_.clear();
}

void WSpectrumGraph::PlacePoints() {
  const Layout& L = layout_;
  const bool spectrogram = graphType_ == 6;
  const uint32_t bins = binCount_;
  const int32_t origin = spectrogram ? 0 : L.left;
  const int32_t span = spectrogram ? L.bottom - L.top : L.right - L.left;
  const double lo = std::log(static_cast<double>(logOffset_));
  const double hi = std::log(static_cast<double>(bins - 1 + logOffset_));
  for (uint32_t i = 0; i < bins; ++i) {
    int32_t x;
    if (linear_) {
      x = origin + static_cast<int32_t>(static_cast<float>(i) * L.horizontalScale);
    } else {
      const double t = (std::log(static_cast<double>(i + logOffset_)) - lo) / (hi - lo);
      x = origin + static_cast<int32_t>(t * static_cast<double>(span));
    }
    for (auto& p : points_) p[i].x = x;
  }
  if (needsInitial_) {
    const int32_t floor = spectrogram ? 0 : L.bottom;
    for (auto& p : points_)
      for (uint32_t i = 0; i < bins; ++i) p[i].y = floor;
  }
}

void WSpectrumGraph::MergePoints() {
  const uint32_t bins = binCount_;
  if (layout_.horizontalScale < 1.0f) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < bins; ++i) {
      const int32_t x = points_[kLeft][i].x;
      if (kept > 0 && x == points_[kLeft][kept - 1].x) {
        ++mergeCount_[kept - 1];
        continue;
      }
      for (auto& p : points_) p[kept].x = x;
      mergeCount_[kept] = 1;
      ++kept;
    }
    pointCount_ = kept;
    merged_ = true;
  } else {
    pointCount_ = bins;
    std::fill(mergeCount_.begin(), mergeCount_.end(), 1u);
    merged_ = false;
  }
}

void WSpectrumGraph::FrequencyAxis(RasterDC& dc, bool linear) {
  const Layout& L = layout_;
  const uint32_t Q = sampleRate_ / 2;
  const int avail = L.right - L.left + 1;
  const AxisStep* table = linear ? kLinearFrequencySteps : kLogFrequencySteps;
  const size_t rows = linear ? std::size(kLinearFrequencySteps) : std::size(kLogFrequencySteps);
  const AxisStep* row = nullptr;
  for (size_t r = 0; r < rows; ++r) {
    if (!linear && table[r].step >= Q) return;  // too coarse for this rate: no axis at all
    int64_t total = 0;
    for (uint32_t f = 0; f <= Q; f += table[r].step) total += LabelWidth(f) + 6;
    if (total <= avail) {
      row = &table[r];
      break;
    }
  }
  if (!row) {
    if (!linear) return;
    row = &table[rows - 1];
  }
  layout_.frequencyStep = row->step;
  const uint32_t step = row->step;
  auto X = [&](uint32_t f) { return static_cast<int>(freqX_[f].x); };
  const RasterPen gridPen{colours_[2]}, minorPen{colours_[4]}, tickPen{colours_[5]};
  auto vline = [&](const RasterPen& pen, int x, int y0, int y1) {
    dc.SelectPen(pen);
    dc.Line(x, y0, x, y1);
  };

  for (uint32_t f = 0; f <= Q; f += step) {
    const int x = X(f);
    if (frequencyGrid_) vline(gridPen, x, L.top, L.bottom);
    if (frequencyScale_) vline(tickPen, x, L.bottom + 1, L.bottom + 5);
  }

  auto mark = [&](uint32_t f, bool longMark) {
    const int x = X(f);
    if (longMark) {
      if (frequencyScale_) vline(tickPen, x, L.bottom + 1, L.bottom + 5);
      if (frequencyGrid_) vline(gridPen, x, L.top, L.bottom);
    } else {
      if (frequencyScale_) vline(tickPen, x, L.bottom + 1, L.bottom + 3);
      if (frequencyGrid_ && minorGrid_) vline(minorPen, x, L.top, L.bottom);
    }
  };
  for (uint32_t g = step; g <= Q; g += step) {
    uint32_t minor = row->minor;
    uint32_t n = step / minor;
    if (linear) {
      if (X(g) < X(g - step) + 20) continue;
    } else {
      const int d = X(g) - X(g - step);
      while (d < static_cast<int>(4 * n) && n > 1) {
        n /= 2;
        minor *= 2;
      }
    }
    for (uint32_t t = 1; t < n; ++t) mark(g - step + t * minor, row->longMinor == 1 && t % 2 == 0);
  }

  if (!frequencyScale_) return;
  int prevRight = L.left;
  bool first = true;
  for (uint32_t f = step; f <= Q; f += step) {
    const int w = LabelWidth(f);
    const int x = X(f) - w / 2;
    if (!linear) {
      if (x < (first ? L.left : prevRight + 6)) continue;
      first = false;
      prevRight = X(f) + w / 2;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", f);
    Label(dc, x, L.bottom + 7, buf);
  }
}

void WSpectrumGraph::DecibelAxis(RasterDC& dc) {
  Layout& L = layout_;
  const int H = L.bottom - L.top + 1;
  const int per30 = H / 30;
  const uint32_t target = per30 > 0 ? static_cast<uint32_t>(120 / per30) : 1000u;
  const AxisStep* row = &kDecibelSteps[std::size(kDecibelSteps) - 1];
  for (const AxisStep& r : kDecibelSteps)
    if (r.step >= target) {
      row = &r;
      break;
    }
  const uint32_t step = row->step;
  const uint32_t count = 120 / step;
  L.decibelStep = step;
  L.decibelCount = count;
  if (graphType_ == 6) return;  // nothing of the axis is drawn on the spectrogram

  const float p = static_cast<float>(L.bottom - L.top) / static_cast<float>(count);
  const int labelEnd = L.right + textFont_.MeasureText("120") + 9;
  const RasterPen gridPen{colours_[3]}, minorPen{colours_[4]}, tickPen{colours_[5]};
  auto hline = [&](const RasterPen& pen, int x0, int x1, int y) {
    dc.SelectPen(pen);
    dc.Line(x0, y, x1, y);
  };
  const int perStep = static_cast<int>(step / row->minor);
  int prevY = L.bottom;
  for (uint32_t M = 0; M <= count; ++M) {
    const int y = L.bottom - static_cast<int>(static_cast<float>(M) * p);
    if (decibelGrid_) hline(gridPen, L.left, L.right + 1, y);
    if (decibelScale_) hline(tickPen, L.right + 1, L.right + 5, y);
    if (M > 0) {
      for (int t = 1; t < perStep; ++t) {
        const int ym = prevY + MulDiv(y - prevY, t, perStep);
        if (row->longMinor == 1 && t % 2 == 0) {
          if (decibelScale_) hline(tickPen, L.right + 1, L.right + 5, ym);
          if (decibelGrid_) hline(gridPen, L.left, L.right + 1, ym);
        } else {
          if (decibelScale_) hline(tickPen, L.right + 1, L.right + 3, ym);
          if (decibelGrid_ && minorGrid_) hline(minorPen, L.left, L.right + 1, ym);
        }
      }
    }
    if (M < count && decibelScale_) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%u", M * step);
      Label(dc, labelEnd - textFont_.MeasureText(buf), y - 3, buf);
    }
    prevY = y;
  }
  if (decibelScale_) Label(dc, labelEnd - textFont_.MeasureText("dB"), L.top + 3, "dB");
}

// ---- painting ----

void WSpectrumGraph::BuildSteps(Curve c) {
  const RasterPoint* p = points_[c].data();
  RasterPoint* s = steps_[c].data();
  const uint32_t n = pointCount_;
  size_t k = 0;
  s[k++] = p[0];
  for (uint32_t i = 1; i < n; ++i) {
    s[k++] = RasterPoint{p[i].x, p[i - 1].y};
    s[k++] = p[i];
  }
  s[k++] = RasterPoint{p[n - 1].x, layout_.bottom};
  s[k++] = RasterPoint{layout_.left, layout_.bottom};
  s[k++] = RasterPoint{layout_.left, p[0].y};
}

void WSpectrumGraph::FillArea(Curve c, const RasterBrush& b, bool steps) {
  const uint32_t n = pointCount_;
  if (steps) {
    frontDC_.FillPolygon(steps_[c].data(), 2 * static_cast<size_t>(n) + 2, b);
    return;
  }
  RasterPoint* p = points_[c].data();
  p[n] = RasterPoint{p[n - 1].x, layout_.bottom};
  p[n + 1] = RasterPoint{p[0].x, layout_.bottom};
  frontDC_.FillPolygon(p, static_cast<size_t>(n) + 2, b);
}

void WSpectrumGraph::Outline(Curve c, const RasterPen& pen, bool steps) {
  compositeDC_.SelectPen(pen);
  if (steps)
    compositeDC_.Polyline(steps_[c].data(), 2 * static_cast<size_t>(pointCount_) - 1);
  else
    compositeDC_.Polyline(points_[c].data(), pointCount_);
}

void WSpectrumGraph::Blend(int fromRow) {
  const uint32_t fw = frontWeight_, bw = backWeight_;
  const int w = front_->Width();
  for (int y = std::max(fromRow, 0); y < front_->Height(); ++y) {
    const uint32_t* f = front_->Row(y);
    uint32_t* c = composite_->Row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t fp = f[x] & 0x00FFFFFFu;
      const uint32_t cp = c[x];
      // Red and blue side by side, then green: fw + bw = 255 keeps every product sum
      // below 65536, so the fields never run into each other.
      const uint32_t rb = (((cp & 0x00FF00FFu) * bw + (fp & 0x00FF00FFu) * fw) >> 8) & 0x00FF00FFu;
      const uint32_t g = (((cp & 0x0000FF00u) * bw + (fp & 0x0000FF00u) * fw) >> 8) & 0x0000FF00u;
      // Black front pixels leave the composite as it is; a select, not a branch, so the
      // loop vectorises.
      c[x] = fp == 0 ? cp : (rb | g);
    }
  }
}

int WSpectrumGraph::CurvesTop() const {
  int top = layout_.bottom;
  for (const auto& p : points_)
    for (uint32_t i = 0; i < pointCount_; ++i) top = std::min(top, p[i].y);
  return std::max(top, 0);
}

void WSpectrumGraph::SpectrogramColumnPaint(int width) {
  RasterDC bg(background_.get());
  if (restart_) {
    compositeDC_.BitBlt(0, 0, cachedWidth_, cachedHeight_, bg, 0, 0);
    restart_ = false;
  }
  compositeDirtyTop_ = 0;  // columns are written all over the composite
  const uint32_t next = (column_ + 1 < static_cast<uint32_t>(width - 4)) ? column_ + 1 : 0;
  const int h = composite_->Height();
  const RasterPoint* L = points_[kLeft].data();
  const RasterPoint* R = points_[kRight].data();
  int32_t r = 0;
  for (uint32_t i = 0; i < pointCount_; ++i) {
    const int32_t v = (L[i].y + R[i].y) / 2;
    int level = v > 0 ? static_cast<int>(std::sqrt(static_cast<double>(v)) * 10.0) : 0;
    level = std::min(level, 119);
    const uint32_t colour = kSpectrogramColours[level];
    while (r <= L[i].x) {
      const int y = h - 1 - (r + 2);  // rows counted upward from the bottom edge
      composite_->SetPixel(static_cast<int>(column_) + 2, y, colour);
      composite_->SetPixel(static_cast<int>(next) + 2, y, kSpectrogramMarker);
      ++r;
    }
  }
  column_ = next;
}

void WSpectrumGraph::DrawCurves(uint32_t type) {
  if (type == 6) {
    SpectrogramColumnPaint(cachedWidth_);
    return;
  }
  if (type > 6) type = 0;
  // Restore: only the rows the last paint drew on differ from the background.
  RasterDC bg(background_.get());
  const int restoreTop = std::min(compositeDirtyTop_, cachedHeight_);
  compositeDC_.BitBlt(0, restoreTop, cachedWidth_, cachedHeight_ - restoreTop, bg, 0, restoreTop);
  const int top = CurvesTop();
  compositeDirtyTop_ = top;
  if (pointCount_ == 0) return;
  switch (type) {
    case 0:
      Outline(kRight, pens_[kPenRight], false);
      Outline(kLeft, pens_[kPenLeft], false);
      return;
    case 1:
      Outline(kLeft, pens_[kPenLeft], false);
      Outline(kRight, pens_[kPenRight], false);
      return;
    default:
      break;
  }
  const bool steps = type == 4 || type == 5;
  const bool leftFront = type == 2 || type == 4;
  if (steps)
    for (Curve c : {kLeft, kRight, kOverlap}) BuildSteps(c);
  // Clear the front: fills only ever reach from the highest point down to the bottom.
  frontDC_.FillRect(RasterRect{0, std::min(frontDirtyTop_, top), cachedWidth_, cachedHeight_},
                    RasterBrush{kBlack});
  frontDirtyTop_ = top;
  if (leftFront) {
    FillArea(kRight, brushes_[kBrushRight], steps);
    FillArea(kLeft, brushes_[kBrushLeft], steps);
    FillArea(kOverlap, brushes_[kBrushOverlap], steps);
  } else {
    FillArea(kLeft, brushes_[kBrushLeft], steps);
    FillArea(kRight, brushes_[kBrushRight], steps);
    FillArea(kOverlap, brushes_[kBrushOverlap3], steps);
  }
  Blend(top);
  if (leftFront) {
    Outline(kRight, pens_[kPenRight], steps);
    Outline(kOverlap, pens_[kPenOverlap], steps);
    Outline(kLeft, pens_[kPenLeft], steps);
  } else {
    Outline(kLeft, pens_[kPenLeft], steps);
    Outline(kOverlap, pens_[type == 3 ? kPenOverlap3 : kPenOverlap], steps);
    Outline(kRight, pens_[kPenRight], steps);
  }
}

int WSpectrumGraph::Paint(RasterDC* dc, int x, int y, int width, int height) {
  if (!dc || width < 100 || height < 60 || !IsPrepared()) return 0;
  if (width != cachedWidth_ || height != cachedHeight_) {
    if (!BuildSurfaces(width, height)) return 0;
  }
  DrawCurves(graphType_);
  dc->BitBlt(x, y, width, height, compositeDC_, 0, 0);
  return 1;
}

}  // namespace lyra
