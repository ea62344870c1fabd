/*
 * Turns the playback switches of a command line into stored settings and later applies them to an
 * open stream. The caller offers an argument to Parse, which leaves the caller's index on the last
 * value it consumed, so the caller's own loop increment lands on the next argument. Start comes
 * after a file is loaded and reads what Parse stored.
 */
#include "tools/PlayOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/CliCommon.h"

namespace lyra::cli {

namespace {

bool Seconds(const char* s, PlayPosition* p) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  // Written as !(v >= 0.0) so that NaN fails too. Below 4294967 s the milliseconds still fit 32
  // bits: 4294966.999 gives 4294966999.
  if (end == s || *end || !(v >= 0.0) || v >= 4294967.0) return false;
  p->milliseconds = static_cast<uint32_t>(std::llround(v * 1000.0));
  return true;
}

bool Integer(const char* s, int low, int high, int* v) {
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  if (end == s || *end || n < low || n > high) return false;
  *v = static_cast<int>(n);
  return true;
}

}  // namespace

int PlayOptions::Parse(int argc, char** argv, int* i) {
  const char* a = argv[*i];
  // Tested first in the && chains below, so argv is not read past its end when values are missing.
  auto values = [&](int n) { return *i + n < argc; };
  bool ok = true;
  if (std::strcmp(a, "--gapless") == 0) {
    gapless = true;
  } else if (std::strcmp(a, "--reverse") == 0) {
    reverse = true;
  } else if (std::strcmp(a, "--range") == 0) {
    ok = values(2) && Seconds(argv[*i + 1], &rangeFrom) && Seconds(argv[*i + 2], &rangeTo);
    range = true;
    *i += 2;
  } else if (std::strcmp(a, "--loops") == 0) {
    ok = values(1) && Integer(argv[*i + 1], 1, 1000000, &loops);
    *i += 1;
  } else if (std::strcmp(a, "--fade") == 0) {
    ok = values(4) && Seconds(argv[*i + 1], &fadeFrom) && Seconds(argv[*i + 2], &fadeTo) &&
         Integer(argv[*i + 3], 0, 100, &fadeStart) && Integer(argv[*i + 4], 0, 100, &fadeEnd);
    fade = true;
    *i += 4;
  } else {
    return 0;
  }
  if (!ok) {
    std::fprintf(stderr, "%s: missing or malformed value\n", a);
    return -1;
  }
  return 1;
}

bool PlayOptions::Start(VOdor* engine) const {
  bool ok = true;
  if (fade)
    ok = engine->StartVolumeFade(kPosMilliseconds, &fadeFrom, fadeStart, fadeStart, kPosMilliseconds,
                                 &fadeTo, fadeEnd, fadeEnd);
  // A refused step skips the later ones, so the text printed is that of the call that failed.
  if (ok && reverse) ok = engine->SetBackwardPlayback(1);
  if (ok) {
    ok = range ? engine->StartRangePlayback(kPosMilliseconds, &rangeFrom, kPosMilliseconds, &rangeTo,
                                            loops, 0)
               : engine->StartPlayback();
  }
  if (!ok) PrintError(engine->LastErrorText());
  return ok;
}

}  // namespace lyra::cli
