// lyrabox-cli spectrum: the spectrum graph of the sound around one moment of a file,
// painted as the player paints it and written as a PNG.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/VOdor.h"
#include "engine/VOdorCapture.h"
#include "platform/Raster.h"
#include "spectrum/WSpectrumGraph.h"
#include "tools/CliCommon.h"
#include "tools/PngFile.h"

namespace lyra::cli {

namespace {

constexpr uint32_t kFftSize = 512;  // the engine's default
// An upper bound for the settling loop in CmdSpectrum. Halving a distance of 8192, the greatest
// height allowed, takes 13 steps to reach 1, so 32 leaves ample room.
constexpr int kMaxSettlePaints = 32;

// Takes a whole decimal number from lo to hi, both included. errno is cleared first because strtol
// sets it on overflow but does not reset it on success.
bool ParseInt(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno || end == s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Returns the exit code as well, so a bad argument can be answered with a single return statement.
int Usage() {
  std::fprintf(stderr,
               "usage: lyrabox-cli spectrum FILE --at SECONDS [--size WxH] [--type N] [--linear]\n"
               "                   [--window N] -o OUT.png\n");
  return 2;
}

// The file as the engine plays it, captured a span at a time.
class SpanSource {
 public:
  SpanSource()
      : engine_(CreateCaptureEngine([this](const uint8_t* data, uint32_t bytes) {
          const size_t n = std::min<size_t>(bytes / 4, want_ - frames_.size());
          const auto* f = reinterpret_cast<const uint32_t*>(data);
          frames_.insert(frames_.end(), f, f + n);
          full_.store(frames_.size() >= want_);
          return !full_.load();
        })) {}
  // Empty on success, else the text to report.
  std::string Open(const std::string& path) {
    if (!engine_) return "Memory allocation fail.";
    if (!engine_->LoadFile(path.c_str(), kFormatAuto)) return engine_->LastErrorText();
    StreamProperties props{};
    engine_->QueryStreamProperties(&props);
    rate_ = props.sampleRate ? props.sampleRate : 44100;
    return {};
  }
  uint32_t Rate() const { return rate_; }
  // Frames [from, from + count) (zeros past the end); false with the error printed.
  bool Capture(uint32_t from, uint32_t count, std::vector<uint32_t>& out) {
    frames_.clear();
    frames_.reserve(count);
    want_ = count;
    full_.store(count == 0);
    PlayPosition where{};
    where.samples = from;
    // A start past the end is silence.
    if (count && engine_->MovePosition(kPosSamples, &where, kMoveFromStart)) {
      if (!engine_->StartPlayback()) {
        PrintError(engine_->LastErrorText());
        return false;
      }
      for (;;) {
        PlaybackStatus s{};
        engine_->QueryStatus(&s);
        if (full_.load() || (!s.playing && !s.paused)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      engine_->StopPlayback();  // the device's thread is done with frames_ when it returns
      const std::string failure = LastPlaybackFailure(engine_.get());
      if (!failure.empty()) {
        PrintError(failure);
        return false;
      }
    }
    out = frames_;
    out.resize(count, 0u);
    return true;
  }

 private:
  std::vector<uint32_t> frames_;  // the device's thread fills it while playing
  size_t want_ = 0;
  std::atomic<bool> full_{false};
  uint32_t rate_ = 44100;
  EngineHandle engine_;  // last: its device goes before what its sink fills
};

}  // namespace

int CmdSpectrum(int argc, char** argv) {
  std::string in, out;
  double at = -1.0;
  long width = 460, height = 380, type = 2, window = -1;
  bool linear = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasNext = i + 1 < argc;
    if (a == "-o" && hasNext) {
      out = argv[++i];
    } else if (a == "--at" && hasNext) {
      char* end = nullptr;
      at = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end || !(at >= 0.0) || at > 1e7) return Usage();
    } else if (a == "--size" && hasNext) {
      const std::string s = argv[++i];
      const size_t x = s.find('x');
      if (x == std::string::npos || !ParseInt(s.substr(0, x).c_str(), 100, 8192, &width) ||
          !ParseInt(s.substr(x + 1).c_str(), 60, 8192, &height)) {
        std::fprintf(stderr, "lyrabox-cli spectrum: --size wants WxH, at least 100x60\n");
        return 2;
      }
    } else if (a == "--type" && hasNext) {
      if (!ParseInt(argv[++i], 0, 6, &type)) return Usage();
    } else if (a == "--window" && hasNext) {
      if (!ParseInt(argv[++i], 0, 14, &window)) return Usage();
    } else if (a == "--linear") {
      linear = true;
    } else if (in.empty() && (a.empty() || a[0] != '-')) {
      in = a;
    } else {
      return Usage();
    }
  }
  if (in.empty() || out.empty() || at < 0.0) return Usage();

  SpanSource src;
  const std::string err = src.Open(in);
  if (!err.empty()) {
    PrintError(err);
    return 1;
  }
  const uint32_t rate = src.Rate();

  auto graph = WSpectrumGraph::Create();
  auto target = RasterMemoryWindow::Create(static_cast<int>(width), static_cast<int>(height));
  if (!graph || !target) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  graph->SetGraphType(static_cast<uint32_t>(type));
  graph->SetLinear(linear ? 1 : 0);
  if (window >= 0) graph->SetWindow(static_cast<uint32_t>(window));
  if (!graph->Prepare(kFftSize, rate, 2, 16)) {
    PrintError("Memory allocation fail.");
    return 1;
  }

  auto paint = [&](const uint32_t* frames, uint32_t count) {
    std::copy(frames, frames + count, graph->SampleBuffer());
    graph->Feed(graph->SampleBuffer(), count);
    RasterDC* dc = target->GetDC();
    if (!dc) return;
    graph->Paint(dc, 0, 0, static_cast<int>(width), static_cast<int>(height));
    target->ReleaseDC(dc);
  };

  // Saturating: a time past what 32 bits of samples hold is simply past the end.
  const double atSamples = std::floor(at * rate);
  const uint32_t centre = atSamples >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(atSamples);
  std::vector<uint32_t> frames;
  if (type == 6) {
    // One column per analysis of consecutive windows, the last one ending at the
    // requested moment (fewer columns when it is close to the start).
    const uint32_t most = static_cast<uint32_t>(width - 5);
    const uint32_t columns = std::min<uint32_t>(most, centre / kFftSize);
    const uint32_t from = centre - columns * kFftSize;
    if (!src.Capture(from, columns * kFftSize, frames)) return 1;
    paint(frames.data(), 0);  // the first paint lays out the surfaces
    for (uint32_t c = 0; c < columns; ++c) paint(frames.data() + static_cast<size_t>(c) * kFftSize, kFftSize);
  } else {
    const uint32_t from = centre > kFftSize / 2 ? centre - kFftSize / 2 : 0;
    if (!src.Capture(from, kFftSize, frames)) return 1;
    paint(frames.data(), 0);
    // The curves move half way per paint: repeat until they stop moving.
    std::vector<RasterPoint> before;
    for (int i = 0; i < kMaxSettlePaints; ++i) {
      const uint32_t n = graph->PointCount();
      before.assign(graph->Points(WSpectrumGraph::kLeft), graph->Points(WSpectrumGraph::kLeft) + n);
      before.insert(before.end(), graph->Points(WSpectrumGraph::kRight),
                    graph->Points(WSpectrumGraph::kRight) + n);
      paint(frames.data(), kFftSize);
      bool same = true;
      for (uint32_t k = 0; k < n && same; ++k)
        same = before[k].y == graph->Points(WSpectrumGraph::kLeft)[k].y &&
               before[n + k].y == graph->Points(WSpectrumGraph::kRight)[k].y;
      if (same && i > 0) break;
    }
  }
  if (!WritePng(out, target->Image())) {
    PrintError("cannot write " + out);
    return 1;
  }
  return 0;
}

}  // namespace lyra::cli
