/*
 * Takes the two level-matching options off a command line and later sets them on the engine. A
 * caller offers Parse each argument in turn; the values collect in the fields, a repeated option
 * overwriting the earlier one. Once parsing is done, ApplyTo passes mode and preamp on together.
 */
#include "tools/GainOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/CliCommon.h"

namespace lyra::cli {

int GainOptions::Parse(int argc, char** argv, int* i) {
  const char* a = argv[*i];
  const bool hasValue = *i + 1 < argc;
  bool ok = hasValue;
  if (std::strcmp(a, "--replaygain") == 0) {
    const char* v = hasValue ? argv[*i + 1] : "";
    if (std::strcmp(v, "off") == 0) mode = kReplayGainOff;
    else if (std::strcmp(v, "track") == 0) mode = kReplayGainTrack;
    else if (std::strcmp(v, "album") == 0) mode = kReplayGainAlbum;
    else ok = false;
  } else if (std::strcmp(a, "--rg-preamp") == 0) {
    char* end = nullptr;
    const double db = hasValue ? std::strtod(argv[*i + 1], &end) : 0.0;
    // The end checks refuse an empty value and trailing text such as 3dB; NaN fails the range
    // comparisons.
    ok = hasValue && end != argv[*i + 1] && !*end && db >= kReplayGainMinHundredths / 100.0 &&
         db <= kReplayGainMaxHundredths / 100.0;
    // Rounded, since 0.29 * 100.0 falls just below 29 and a plain cast would give 28.
    if (ok) preampHundredths = static_cast<int>(std::lround(db * 100.0));
  } else {
    return 0;
  }
  if (!ok) {
    std::fprintf(stderr, "%s: missing or malformed value (off|track|album; preamp -15..15 dB)\n", a);
    return -1;
  }
  // Steps onto the value only; the caller's own loop increment moves past it.
  ++*i;
  given = true;
  return 1;
}

bool GainOptions::ApplyTo(VOdor* engine) const {
  if (engine->SetReplayGainMode(mode) && engine->SetReplayGainPreamp(preampHundredths)) return true;
  PrintError(engine->LastErrorText());
  return false;
}

}  // namespace lyra::cli
