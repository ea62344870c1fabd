#pragma once
// The playback options of `play` and `decode`:
//   --gapless                  every further file is queued to follow without a gap
//   --range FROM TO            play seconds FROM to TO ...
//   --loops N                  ... N times (1)
//   --reverse                  play backward from the end
//   --fade FROM TO START END   volume from START % at FROM s to END % at TO s
#include "engine/VOdor.h"

namespace lyra::cli {

struct PlayOptions {
  bool gapless = false;
  bool range = false;
  PlayPosition rangeFrom{}, rangeTo{};  // milliseconds
  int loops = 1;
  bool reverse = false;
  bool fade = false;
  PlayPosition fadeFrom{}, fadeTo{};  // milliseconds
  int fadeStart = 100, fadeEnd = 100;

  // As EffectOptions::Parse: 1 taken, 0 not one of these, -1 malformed (printed).
  int Parse(int argc, char** argv, int* i);
  bool Any() const { return gapless || range || reverse || fade; }
  // Sets the fade and the direction on the open stream and starts it (a range play
  // when asked); false with the engine's error printed.
  bool Start(VOdor* engine) const;
};

}  // namespace lyra::cli
