/*
 * Turns effect options from the command line into settings, and applies them either to an engine
 * or to a local chain of effect stages. Parse takes one option with its value and fills the
 * fields; ApplyTo then sets them on the engine, or EffectChain::Start sets them on fresh stages.
 * In the chain, Push feeds a block to the input stage and drains the output stage, and Finish
 * flushes what remains. Start must come before Push and Finish, because it creates the stages they
 * use.
 */
#include "tools/EffectOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/WCenterCutProcessor.h"
#include "chain/WEchoProcessor.h"
#include "chain/WEqProcessor.h"
#include "chain/WInputProcessor.h"
#include "chain/WOutputProcessor.h"
#include "chain/WSoundTouchProcessor.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

namespace {

bool ParseInt(const char* text, int* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Trailing characters fail, so "12x" is refused; a number too big for long is clamped by strtol
  // and then fails the range check.
  if (*end || v < -1000000 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

// "A:B[:C]" or "A,B,..." into ints.
bool ParseList(const char* text, char separator, std::vector<int>* out) {
  std::string s(text ? text : "");
  if (s.empty()) return false;
  size_t at = 0;
  for (;;) {
    const size_t next = s.find(separator, at);
    int v;
    // An empty piece fails in ParseInt, so "3,,4" and "3," are refused; pieces read before the
    // failure stay in out.
    if (!ParseInt(s.substr(at, next == std::string::npos ? std::string::npos : next - at).c_str(), &v)) return false;
    out->push_back(v);
    if (next == std::string::npos) return true;
    at = next + 1;
  }
}

}  // namespace

int EffectOptions::Parse(int argc, char** argv, int* i) {
  const char* name = argv[*i];
  static const char* const kNames[] = {"--eq", "--preamp", "--echo", "--center-cut", "--tempo", "--pitch", "--rate"};
  bool known = false;
  for (const char* k : kNames) known = known || std::strcmp(name, k) == 0;
  if (!known) return 0;
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "%s needs a value\n", name);
    return -1;
  }
  // The index ends up on the value itself, not after it, so the caller still has to advance by
  // one.
  const char* value = argv[++*i];
  std::vector<int> v;
  bool ok = true;
  if (std::strcmp(name, "--eq") == 0) {
    ok = ParseList(value, ',', &gains) && gains.size() <= static_cast<size_t>(kEqMaxBands);
    eq = true;
  } else if (std::strcmp(name, "--preamp") == 0) {
    ok = ParseInt(value, &preamp);
    eq = true;
  } else if (std::strcmp(name, "--echo") == 0) {
    ok = ParseList(value, ':', &v) && (v.size() == 2 || v.size() == 3);
    // Level and feedback go to both sides: "300:50:20" becomes {300, 50, 50, 20, 20}, and without
    // the third number feedback is 0.
    if (ok) tap = EchoTap{v[0], v[1], v[1], v.size() == 3 ? v[2] : 0, v.size() == 3 ? v[2] : 0};
    echo = true;
  } else if (std::strcmp(name, "--center-cut") == 0) {
    ok = ParseList(value, ':', &v) && (v.size() == 1 || v.size() == 2);
    if (ok) {
      centerCutMode = v[0];
      if (v.size() == 2) centerCutStrength = v[1];
    }
    centerCut = true;
  } else {
    int* target = std::strcmp(name, "--tempo") == 0 ? &tempo : std::strcmp(name, "--pitch") == 0 ? &pitch : &rate;
    ok = ParseInt(value, target);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: bad value '%s'\n", name, value);
    return -1;
  }
  return 1;
}

bool EffectOptions::Any() const {
  return eq || echo || centerCut || tempo != 100 || pitch != 100 || rate != 100;
}

bool EffectOptions::ApplyTo(VOdor* e) const {
  // The && chain stops at the first refusal, so later calls are skipped and the error printed is
  // the one left by the call that failed.
  bool ok = true;
  if (eq) {
    ok = ok && e->SetEqualizerLevels(preamp, gains.data(), static_cast<int>(gains.size()));
    ok = ok && e->SwitchEqualizer(1);
  }
  if (echo) ok = ok && e->SetEchoSettings(&tap, 1) && e->SwitchEcho(1);
  if (centerCut) ok = ok && e->SetCenterCut(1, centerCutMode, centerCutStrength);
  if (tempo != 100) ok = ok && e->ChangeTempo(tempo);
  if (pitch != 100) ok = ok && e->ChangePitch(pitch);
  if (rate != 100) ok = ok && e->ChangeRate(rate);
  if (!ok) PrintError(e->LastErrorText());
  return ok;
}

// --- the chain of decode -------------------------------------------------------------

struct EffectChain::Stages {
  WEqProcessor equalizer;
  WEchoProcessor echo;
  WOutputProcessor output;
  WInputProcessor input;
  WSoundTouchProcessor tempoPitch;
  WCenterCutProcessor centerCut;
  Stages() {
    // Samples run through input, tempo and pitch, equalizer, centre cut, echo and output; these
    // links set the order, not the order of the members.
    input.SetNextStage(&tempoPitch);
    tempoPitch.SetNextStage(&equalizer);
    equalizer.SetNextStage(&centerCut);
    centerCut.SetNextStage(&echo);
    echo.SetNextStage(&output);
  }
};

// Defined here because unique_ptr needs the full Stages type to destroy it, and the header only
// declares that type.
EffectChain::EffectChain() = default;
EffectChain::~EffectChain() = default;

bool EffectChain::Start(const EffectOptions& o, uint32_t rate) {
  s_ = std::make_unique<Stages>();
  // The same texts as the engine's for refused settings.
  auto refuse = [] {
    PrintError("Invalid function parameters.");
    return false;
  };
  if (!s_->input.Configure(1, rate, 2, 16)) {
    PrintError(s_->input.ErrorText());
    return false;
  }
  if (o.eq) {
    if (!s_->equalizer.SetLevels(o.preamp, o.gains.data(), static_cast<int>(o.gains.size()))) return refuse();
    s_->equalizer.Enable(0, 1);
  }
  if (o.echo) {
    const WEchoProcessor::Tap t{o.tap.delayMilliseconds, o.tap.leftLevel, o.tap.rightLevel, o.tap.leftFeedback,
                                o.tap.rightFeedback};
    if (!s_->echo.SetTaps(&t, 1)) return refuse();
    s_->echo.Enable(0, 1);
  }
  if (o.centerCut && !s_->centerCut.SetMode(1, o.centerCutMode, o.centerCutStrength)) return refuse();
  if (!s_->tempoPitch.SetTempo(o.tempo) || !s_->tempoPitch.SetPitch(o.pitch) || !s_->tempoPitch.SetRate(o.rate))
    return refuse();
  s_->tempoPitch.Enable(0, 1);
  return true;
}

bool EffectChain::Drain(std::vector<uint32_t>* out) {
  for (;;) {
    const size_t at = out->size();
    out->resize(at + 4096);
    SampleBlock req{out->data() + at, 4096, 0, 0, 0, 0, 0};
    const uint32_t n = s_->output.PullData(&req);
    // Cuts off the unused room: with 10 frames held and 1000 pulled, the size goes 10, 4106, 1010.
    // A pull of 0 restores the old size and ends the loop.
    out->resize(at + n);
    if (n == 0) return true;
  }
}

bool EffectChain::Push(const uint32_t* frames, uint32_t count, uint32_t start, uint32_t end,
                       std::vector<uint32_t>* out) {
  std::vector<uint32_t> copy(frames, frames + count);  // the stages work in place
  SampleBlock b{copy.data(), count, start, end, 4, 0, 0};
  if (!s_->input.PushData(&b)) {
    PrintError(s_->input.ErrorText());
    return false;
  }
  return Drain(out);
}

// Comes after the last Push: the flush makes the stages give up what they hold, then one more
// drain collects it.
bool EffectChain::Finish(std::vector<uint32_t>* out) {
  if (!s_->input.Flush(1)) {
    PrintError(s_->input.ErrorText());
    return false;
  }
  return Drain(out);
}

}  // namespace lyra::cli
