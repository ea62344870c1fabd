#pragma once
// The effect options of `play` and `decode`:
//   --eq G1,G2,...          band gains in dB (the default ten bands, the first ones given)
//   --preamp DB             equalizer preamp in dB
//   --echo DELAY:LEVEL[:FEEDBACK]   one echo tap: ms, percent, percent (default 0)
//   --center-cut MODE[:STRENGTH]    0 removes the centre, other modes keep only it; percent (100)
//   --tempo P  --pitch P  --rate P  percent of the original
// They are set on the engine, for play and decode alike.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/VOdor.h"

namespace lyra::cli {

struct EffectOptions {
  bool eq = false;
  std::vector<int> gains;
  int preamp = 0;
  bool echo = false;
  EchoTap tap{};
  bool centerCut = false;
  int centerCutMode = 0;
  int centerCutStrength = 100;
  int tempo = 100, pitch = 100, rate = 100;

  // At argv[*i]: 1 when an effect option was taken (with its value; *i moved past it),
  // 0 when argv[*i] is not one, -1 when its value is missing or malformed (printed).
  int Parse(int argc, char** argv, int* i);
  bool Any() const;
  // Sets everything on the engine; false with the engine's error printed.
  bool ApplyTo(VOdor* engine) const;
};

}  // namespace lyra::cli
