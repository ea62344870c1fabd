// The option setters and queries; most of them invalidate the built background.
#include "spectrum/WSpectrumGraph.h"

#include <algorithm>

namespace lyra {

// The layout of type 6 differs from the others, so the background is rebuilt and the spectrogram
// starts over at column 0. The value is stored unchecked; DrawCurves draws types above 6 as type
// 0.
void WSpectrumGraph::SetGraphType(uint32_t type) {
  if (type == graphType_) return;  // unchanged: keep the built background
  graphType_ = type;
  compositeDirtyTop_ = 0;
  cachedWidth_ = 0;
  restart_ = true;
  column_ = 0;
}

// The background does not depend on the window, so the cached size stays.
void WSpectrumGraph::SetWindow(uint32_t type) {
  window_ = type;
  analyzer_.SetWindow(type);
}

// A change moves each point's column, so the points must be placed and merged again; clearing the
// cached width makes the next Paint do so.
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
  // At 25 percent the front weight is 75 * 255 / 100 = 191 and the back weight 64. The sum must
  // stay 255, or the colour fields in BlendPixel could overflow into each other. The weights are
  // read at each paint, so no rebuild is needed.
  frontWeight_ = static_cast<uint32_t>((100 - transparency_) * 255 / 100);
  backWeight_ = 255 - frontWeight_;
}

void WSpectrumGraph::SetFrequencyScale(int32_t flag) {
  frequencyScale_ = flag;
  cachedWidth_ = 0;
}

// Changes the width of the graph area too, and with it the columns of the points, not just the
// ticks and labels.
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
  // Copied before the old picture is released, so the address reported by QueryOption may be
  // passed back in. If the copy fails, the old picture stays in use.
  auto copy = picture->Clone();
  if (!copy) return 0;
  userPicture_ = std::move(copy);
  return 1;
}

void WSpectrumGraph::SetColour(uint32_t slot, RasterColor colour) {
  if (slot >= kColourSlots) return;
  // Keeps the three colour bytes and drops the top one.
  colours_[slot] = colour & 0x00FFFFFFu;
  cachedWidth_ = 0;
}

int WSpectrumGraph::SetOption(uint32_t id, intptr_t value) {
  // Flags and colours use the low 32 bits; the picture case takes the full value, since an address
  // may be wider. For ids 2 to 6 a value of -1 is an ordinary one: as transparency it is clamped
  // to 0.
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
    // Id 13 is slot 0, so id 19 sets slot 6, the label ink.
    SetColour(id - kOptColourFirst, static_cast<RasterColor>(v32));
    return 1;
  }
  return 0;
}

int WSpectrumGraph::QueryOption(uint32_t id, intptr_t* value) const {
  intptr_t v = 0;
  switch (id) {
    case kOptGraphType: v = static_cast<int32_t>(graphType_); break;
    // Asks the analyzer, so the answer is the window it reports and not the number last passed to
    // SetWindow.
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
      // The graph keeps ownership, and a later SetPicture can free the user's picture behind this
      // address.
      v = reinterpret_cast<intptr_t>(userPicture_ ? userPicture_.get() : builtInPicture_.get());
      break;
    default: return 0;
  }
  if (value) *value = v;
  return 1;
}

}  // namespace lyra
