#pragma once
// The effect options of `play` and `decode`:
//   --eq G1,G2,...          band gains in dB (the default ten bands, the first ones given)
//   --preamp DB             equalizer preamp in dB
//   --echo DELAY:LEVEL[:FEEDBACK]   one echo tap: ms, percent, percent (default 0)
//   --center-cut MODE[:STRENGTH]    0 removes the centre, other modes keep only it; percent (100)
//   --tempo P  --pitch P  --rate P  percent of the original
// For play they are set on the engine; for decode the same stages run in a chain of the
// tool's own, driven as the engine drives it.
#include <cstdint>
#include <memory>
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

// The engine's effect stages in the engine's order, for decode.
class EffectChain {
 public:
  EffectChain();
  ~EffectChain();
  // Sets the stages up for 16-bit stereo at rate with the options; false with the error
  // printed.
  bool Start(const EffectOptions& options, uint32_t rate);
  // One decoded block in; every frame that comes out goes to out (appended).
  bool Push(const uint32_t* frames, uint32_t count, uint32_t start, uint32_t end, std::vector<uint32_t>* out);
  // The end of the stream: what the stages still hold.
  bool Finish(std::vector<uint32_t>* out);

 private:
  struct Stages;
  bool Drain(std::vector<uint32_t>* out);
  std::unique_ptr<Stages> s_;
};

}  // namespace lyra::cli
