// The frequency and decibel axes of the background: step choice, grid lines, ticks, labels.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>
#include <cstdio>

#include "platform/MulDiv.h"
#include "spectrum/SpectrumTables.h"

namespace lyra {

// The ink colour is set again on each call, so a label takes the current colour slot 6. The shadow
// font needs no such step: BuildSurfaces switches its recolouring off and its glyph sheet is black
// already.
void WSpectrumGraph::Label(RasterDC& dc, int x, int y, const char* text) {
  textFont_.SetInkColour(colours_[6]);
  DrawShadowedLabel(textFont_, shadowFont_, dc, x, y, text);
}

// Measures the same decimal text that FrequencyAxis later draws, so the step choice and the
// centring agree with the result. A 32-bit number has at most ten digits and fits the buffer.
int WSpectrumGraph::LabelWidth(uint32_t f) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u", f);
  return textFont_.MeasureText(buf);
}

// Needs binFreq_ filled and the points still one per bin, so it works only between PlacePoints and
// MergePoints. It also needs at least two bins, as the search starts at bin 1.
int WSpectrumGraph::FrequencyX(uint32_t f) const {
  if (f == 0) return layout_.left;
  // Linear interpolation between the bins around f, on the columns of the bins before
  // merging: the first bin j >= 1 with f_j >= f (the last bin when none is).
  const uint32_t bins = binCount_;
  const float* freq = binFreq_.data();
  const RasterPoint* bx = points_[kLeft].data();
  const float ff = static_cast<float>(f);
  const uint32_t j = static_cast<uint32_t>(std::lower_bound(freq + 1, freq + bins - 1, ff) - freq);
  int32_t x;
  if (freq[j] == ff) {
    x = bx[j].x;
  } else {
    // frac is the distance back from bin j. With bins of 100 and 200 Hz at columns 40 and 50, 150
    // Hz gives 0.5 and column 45. For a frequency above the last bin frac is negative, and the
    // result runs on to the right of that bin's column.
    const float frac = (freq[j] - ff) / (freq[j] - freq[j - 1]);
    x = bx[j].x - static_cast<int32_t>(frac * static_cast<float>(bx[j].x - bx[j - 1].x));
  }
  return static_cast<int16_t>(x);  // kept as the 16-bit position the layout was made with
}

// Takes the first table row whose labels, each with 6 pixels of room, fit side by side in the
// graph width. When none fits, the linear axis falls back to the last row and the logarithmic one
// is left out, with frequencyStep still 0 from PaintBackground.
void WSpectrumGraph::FrequencyAxis(RasterDC& dc, bool linear) {
  const Layout& L = layout_;
  const uint32_t Q = sampleRate_ / 2;
  const int avail = L.right - L.left + 1;
  const AxisStep* table = linear ? kLinearFrequencySteps : kLogFrequencySteps;
  const size_t rows = linear ? std::size(kLinearFrequencySteps) : std::size(kLogFrequencySteps);
  const AxisStep* row = nullptr;
  for (size_t r = 0; r < rows; ++r) {
    if (!linear && table[r].step >= Q) return;  // too coarse for this rate: no axis at all
    // The sum only grows: stop as soon as the row cannot fit (a rate of gigahertz would
    // otherwise measure millions of labels).
    int64_t total = 0;
    for (uint32_t f = 0; f <= Q && total <= avail; f += table[r].step) total += LabelWidth(f) + 6;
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
  auto X = [&](uint32_t f) { return FrequencyX(f); };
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
  // Marks between g - step and g. The linear axis leaves them out when the gap is under 20 pixels.
  // Logarithmic gaps differ in width, so minor and n start afresh for each one and are thinned
  // until a mark has 4 pixels: ten parts in 25 pixels become five, with minor doubled.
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
  // Starts at step, so 0 gets no label; "Hz" stands at that end. The step was chosen by total
  // width, which says nothing about crowding on a logarithmic axis. There each label must start at
  // least 6 pixels after the last one drawn, and a skipped label does not move that limit.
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
  // Aims at one labelled step per 30 rows or more: 240 rows give per30 = 8 and a target of 15
  // decibels, and the first table step of at least 15 is taken. The 1000 stands in where a
  // division by zero would come, and the last row serves when no step is large enough.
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
  // Common right edge of the labels, which are right-aligned to it. PaintBackground took the width
  // of "120" plus 14 off the area, so this edge lies 5 pixels inside the area's former right
  // column.
  const int labelEnd = L.right + textFont_.MeasureText("120") + 9;
  const RasterPen gridPen{colours_[3]}, minorPen{colours_[4]}, tickPen{colours_[5]};
  auto hline = [&](const RasterPen& pen, int x0, int x1, int y) {
    dc.SelectPen(pen);
    dc.Line(x0, y, x1, y);
  };
  const int perStep = static_cast<int>(step / row->minor);
  int prevY = L.bottom;
  for (uint32_t M = 0; M <= count; ++M) {
    // Computed from M and not from the previous line, so rounding does not add up. With 240 rows
    // between bottom and top and a step of 20, p is 40 and the line for 40 decibels is 80 rows
    // above the bottom.
    const int y = L.bottom - static_cast<int>(static_cast<float>(M) * p);
    if (decibelGrid_) hline(gridPen, L.left, L.right + 1, y);
    if (decibelScale_) hline(tickPen, L.right + 1, L.right + 5, y);
    if (M > 0) {
      for (int t = 1; t < perStep; ++t) {
        // Divides the gap between the two rounded lines, so the minor marks stay between them.
        // From row 240 to 200 with four parts, the first mark is at 230.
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
  // Takes the place of the topmost number, which the loop leaves out with M < count.
  if (decibelScale_) Label(dc, labelEnd - textFont_.MeasureText("dB"), L.top + 3, "dB");
}

}  // namespace lyra
