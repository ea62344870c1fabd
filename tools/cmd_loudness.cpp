// loudness FILE... [--album] [--write]: integrated loudness, loudness range, sample and
// true peak of each file (EBU R128, libebur128), the track gain to -18 LUFS, with --album
// the album gain over all of them, with --write those values stored in each file's tag.
#include <ebur128.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/VOdor.h"
#include "engine/VOdorCapture.h"
#include "engine/VOdorTagWriting.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

namespace {

constexpr double kReferenceLufs = -18.0;

struct StateFree {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using State = std::unique_ptr<ebur128_state, StateFree>;

struct Measure {
  std::string path;
  State state;
  double integrated = 0, range = 0, samplePeak = 0, truePeak = 0;
};

double Db(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -HUGE_VAL; }

// Plays the file through the engine into the meter (as fast as it decodes); false with
// the error printed.
bool MeasureFile(const std::string& path, bool progress, Measure* m) {
  unsigned channels = 2;
  bool fed = true;  // the device's thread feeds the meter until the stream is closed
  std::vector<int16_t> mono;
  EngineHandle engine = NewCaptureEngine([&](const uint8_t* data, uint32_t bytes) {
    const uint32_t frames = bytes / 4;
    const auto* s = reinterpret_cast<const int16_t*>(data);
    if (channels == 1) {
      mono.resize(frames);
      for (uint32_t i = 0; i < frames; ++i) mono[i] = s[2 * i];
      s = mono.data();
    }
    if (frames && ebur128_add_frames_short(m->state.get(), s, frames) != EBUR128_SUCCESS) fed = false;
    return fed;
  });
  if (!engine) return false;
  if (!engine->LoadFile(path.c_str(), kFormatAuto)) {
    std::fprintf(stderr, "%s: ", path.c_str());
    PrintError(engine->LastErrorText());
    return false;
  }
  StreamProperties info{};
  engine->QueryStreamProperties(&info);
  // The engine hands out stereo; a mono source is measured as the one channel it is.
  channels = info.channelCount == 1 ? 1 : 2;
  m->state.reset(ebur128_init(channels, info.sampleRate,
                              EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                                  EBUR128_MODE_TRUE_PEAK));
  if (!m->state || !engine->StartPlayback()) {
    PrintError(m->state ? engine->LastErrorText() : "Memory allocation fail.");
    return false;
  }
  const uint64_t total = info.lengthSamples;
  int shown = -1;
  for (;;) {
    PlaybackStatus s{};
    engine->QueryStatus(&s);
    if (!s.playing && !s.paused) break;
    if (progress && total) {
      PlayPosition p{};
      engine->QueryPosition(&p);
      const int percent = static_cast<int>(std::min<uint64_t>(100, uint64_t{p.samples} * 100 / total));
      if (percent != shown) {
        std::fprintf(stderr, "\r%s: %d%%", path.c_str(), percent);
        shown = percent;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(progress ? 20 : 2));
  }
  const std::string failure = LastPlaybackFailure(engine.get());
  engine->CloseStream();  // the device's thread is done with the meter
  if (!failure.empty() || !fed) {
    if (progress) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s: ", path.c_str());
    PrintError(!failure.empty() ? failure : std::string("Memory allocation fail."));
    return false;
  }
  if (progress) std::fprintf(stderr, "\r%s: 100%%\n", path.c_str());
  ebur128_loudness_global(m->state.get(), &m->integrated);
  ebur128_loudness_range(m->state.get(), &m->range);
  for (unsigned c = 0; c < channels; ++c) {
    double p = 0;
    if (ebur128_sample_peak(m->state.get(), c, &p) == EBUR128_SUCCESS) m->samplePeak = std::max(m->samplePeak, p);
    if (ebur128_true_peak(m->state.get(), c, &p) == EBUR128_SUCCESS) m->truePeak = std::max(m->truePeak, p);
  }
  return true;
}

// A gain that brings the loudness to the reference; silence (-inf LUFS) gets none.
double GainFor(double lufs) { return std::isfinite(lufs) ? kReferenceLufs - lufs : 0.0; }

}  // namespace

int CmdLoudness(int argc, char** argv) {
  bool album = false, write = false;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--album") == 0) album = true;
    else if (std::strcmp(argv[i], "--write") == 0) write = true;
    else files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: lyrabox-cli loudness FILE... [--album] [--write]\n");
    return 2;
  }
  // Every file must take the tag before any is changed, so an album is never half tagged.
  if (write) {
    bool refused = false;
    for (const std::string& f : files) {
      std::string why;
      if (!CanWriteReplayGainTags(f, &why)) {
        std::fprintf(stderr, "%s: cannot write ReplayGain: %s\n", f.c_str(), why.c_str());
        refused = true;
      }
    }
    if (refused) return 1;
  }
  const bool progress = isatty(STDERR_FILENO) == 1;
  std::vector<Measure> measures(files.size());
  int failed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    measures[i].path = files[i];
    if (!MeasureFile(files[i], progress, &measures[i])) ++failed;
  }
  if (failed) return 1;
  double albumLufs = 0, albumPeak = 0;
  if (album) {
    std::vector<ebur128_state*> states;
    for (Measure& m : measures) {
      states.push_back(m.state.get());
      albumPeak = std::max(albumPeak, m.samplePeak);
    }
    ebur128_loudness_global_multiple(states.data(), states.size(), &albumLufs);
  }
  for (const Measure& m : measures) {
    std::printf("%s\n", m.path.c_str());
    std::printf("  integrated loudness: %.2f LUFS\n", m.integrated);
    std::printf("  loudness range: %.2f LU\n", m.range);
    std::printf("  sample peak: %.2f dBFS (%.6f)\n", Db(m.samplePeak), m.samplePeak);
    std::printf("  true peak: %.2f dBTP\n", Db(m.truePeak));
    std::printf("  track gain: %+.2f dB\n", GainFor(m.integrated));
  }
  if (album) {
    std::printf("album\n");
    std::printf("  integrated loudness: %.2f LUFS\n", albumLufs);
    std::printf("  sample peak: %.2f dBFS (%.6f)\n", Db(albumPeak), albumPeak);
    std::printf("  album gain: %+.2f dB\n", GainFor(albumLufs));
  }
  std::fflush(stdout);
  if (!write) return 0;
  for (const Measure& m : measures) {
    ReplayGainTagValues v;
    v.trackGain = GainFor(m.integrated);
    v.trackPeak = m.samplePeak;
    v.hasAlbum = album;
    v.albumGain = GainFor(albumLufs);
    v.albumPeak = albumPeak;
    std::string why;
    if (!WriteReplayGainTags(m.path, v, &why)) {
      std::fprintf(stderr, "%s: cannot write ReplayGain: %s\n", m.path.c_str(), why.c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace lyra::cli
