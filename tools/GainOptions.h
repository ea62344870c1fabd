#pragma once
// The level-matching options of `play`, `decode` and `convert`:
//   --replaygain off|track|album   play every file at its ReplayGain (off)
//   --rg-preamp DB                 added to the tagged gain, -15..15 dB (0)
#include "engine/VOdor.h"

namespace lyra::cli {

struct GainOptions {
  int mode = kReplayGainOff;
  int preampHundredths = 0;
  bool given = false;  // either option was given

  // As EffectOptions::Parse: 1 taken, 0 not one of these, -1 malformed (printed).
  int Parse(int argc, char** argv, int* i);
  bool Any() const { return given; }
  // Sets the mode and preamp on the engine; false with the engine's error printed.
  bool ApplyTo(VOdor* engine) const;
};

}  // namespace lyra::cli
