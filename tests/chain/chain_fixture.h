#pragma once
// The chain as the engine builds it: members in the engine's order, linked
// input -> tempo/pitch -> equalizer -> center cut -> echo -> output.
#include <cstdint>
#include <vector>

#include "chain/WCenterCutProcessor.h"
#include "chain/WEchoProcessor.h"
#include "chain/WEqProcessor.h"
#include "chain/WInputProcessor.h"
#include "chain/WOutputProcessor.h"
#include "chain/WSoundTouchProcessor.h"

namespace lyra::test {

struct RoadChain {
  WEqProcessor equalizer;
  WEchoProcessor echo;
  WOutputProcessor output;
  WInputProcessor input;
  WSoundTouchProcessor tempoPitch;
  WCenterCutProcessor centerCut;

  RoadChain() {
    input.SetNextStage(&tempoPitch);
    tempoPitch.SetNextStage(&equalizer);
    equalizer.SetNextStage(&centerCut);
    centerCut.SetNextStage(&echo);
    echo.SetNextStage(&output);
  }
};

// Interleaved 16-bit stereo frames, frame f holding (f*2, f*2+1) offset by base, so any
// misplaced or repeated frame is visible.
inline std::vector<int16_t> CountingFrames(uint32_t frames, int16_t base = 0) {
  std::vector<int16_t> v(size_t{frames} * 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(base + static_cast<int16_t>(i));
  return v;
}

inline SampleBlock MakeBlock(std::vector<int16_t>& samples, uint32_t start, uint32_t end,
                             int32_t streamIndex = 0) {
  return SampleBlock{samples.data(), static_cast<uint32_t>(samples.size() / 2), start, end, 4, 0, streamIndex};
}

}  // namespace lyra::test
