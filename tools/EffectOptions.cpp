/*
 * Turns the effect options of a command line into settings and later applies them to an engine.
 * Parse is called with the index of an argument and collects values without touching an engine.
 * ApplyTo then passes on only the effects that were asked for; tempo, pitch and rate count as
 * unused at 100.
 */
#include "tools/EffectOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/CliCommon.h"

namespace lyra::cli {

namespace {

bool ParseInt(const char* text, int* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Text after the number, as in "12x", is refused. The limits also make sure the long fits an
  // int.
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
    // An empty piece, as in "5::3" or after a trailing separator, fails in ParseInt, so the whole
    // list is refused.
    if (!ParseInt(s.substr(at, next == std::string::npos ? std::string::npos : next - at).c_str(), &v)) return false;
    out->push_back(v);
    if (next == std::string::npos) return true;
    at = next + 1;
  }
}

}  // namespace

// Returns 0 for an option that isn't an effect, leaving the index alone, 1 when the option and its
// value were taken, with the index on the value, and -1 after printing an error.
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
    // The second and third numbers are each used twice: "300:50:20" becomes {300, 50, 50, 20, 20},
    // and "300:50" becomes {300, 50, 50, 0, 0}.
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
  bool ok = true;
  if (eq) {
    // With --preamp alone the list of gains is empty, so the count passed is 0.
    ok = ok && e->SetEqualizerLevels(preamp, gains.data(), static_cast<int>(gains.size()));
    ok = ok && e->SwitchEqualizer(1);
  }
  if (echo) ok = ok && e->SetEchoSettings(&tap, 1) && e->SwitchEcho(1);
  if (centerCut) ok = ok && e->SetCenterCut(1, centerCutMode, centerCutStrength);
  if (tempo != 100) ok = ok && e->ChangeTempo(tempo);
  if (pitch != 100) ok = ok && e->ChangePitch(pitch);
  if (rate != 100) ok = ok && e->ChangeRate(rate);
  // Once a call fails, ok keeps the later ones from running, so the text printed belongs to the
  // call that failed.
  if (!ok) PrintError(e->LastErrorText());
  return ok;
}

}  // namespace lyra::cli
