// lyrabox-cli spectrum: the spectrum graph of the sound around one moment of a file,
// painted as the player paints it and written as a PNG.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Raster.h"
#include "spectrum/WSpectrumGraph.h"
#include "tools/CliCommon.h"
#include "tools/DirectSource.h"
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

// Decodes frames [from, from + count) of the stream (zero frames past its end).
std::string DecodeSpan(DirectSource& src, uint32_t from, uint32_t count, std::vector<uint32_t>& out) {
  // Filled with zeros up front, so whatever the decoder does not deliver stays silent and out has
  // count frames on each return.
  out.assign(count, 0u);
  if (!src.decoder->SeekSample(from)) return {};  // past the end: silence
  const uint32_t chunk = src.plan.framesPerBlock;
  std::vector<uint32_t> buf(chunk);
  uint32_t have = 0;
  while (have < count) {
    DecodeRequest req{};
    req.buffer = buf.data();
    req.frameCount = chunk;
    const int r = src.decoder->DecodeSamples(&req);
    if (r == kDecodeEnd) break;
    if (r != kDecodeData) {
      const char16_t** e = src.decoder->ErrorText();
      PrintError(e && *e ? *e : u"Decoding failed.");
      // The message is already printed; callers only test whether the result is empty, so this
      // word just marks the failure.
      return "decode";
    }
    // The last block may reach past the span and is cut: for 512 frames in blocks of 300, the
    // first copy takes 300 and the second 212.
    const uint32_t n = std::min(req.frameCount, count - have);
    std::copy(buf.begin(), buf.begin() + n, out.begin() + have);
    have += n;
  }
  return {};
}

}  // namespace

int CmdSpectrum(int argc, char** argv) {
  std::string in, out;
  // Negative means not given. Parsed values are never below 0, so the check after the loop can
  // tell a missing --at from --at 0.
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
      // "460x380" is split at the x into 460 and 380. A missing number leaves an empty string,
      // which ParseInt refuses.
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

  DirectSource src;
  const std::string err = src.Open(in);
  if (!err.empty()) {
    PrintError(err);
    return 1;
  }
  const StreamFormat* fmt = src.decoder->QueryFormat();
  // A stream that reports no rate is treated as 44100 Hz, since the rate is needed to turn seconds
  // into samples.
  const uint32_t rate = fmt->sampleRate ? fmt->sampleRate : 44100;

  auto graph = WSpectrumGraph::Create();
  auto target = RasterMemoryWindow::Create(static_cast<int>(width), static_cast<int>(height));
  if (!graph || !target) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  graph->SetGraphType(static_cast<uint32_t>(type));
  graph->SetLinear(linear ? 1 : 0);
  // Without --window the value is still -1 and the graph keeps the window it was created with.
  if (window >= 0) graph->SetWindow(static_cast<uint32_t>(window));
  if (!graph->Prepare(kFftSize, rate, 2, 16)) {
    PrintError("Memory allocation fail.");
    return 1;
  }

  // Passes frames through the graph's own sample buffer, feeds them and draws the result into the
  // memory window. With a count of 0 nothing is copied, but the graph is still painted. The DC is
  // returned after each paint.
  auto paint = [&](const uint32_t* frames, uint32_t count) {
    std::copy(frames, frames + count, graph->SampleBuffer());
    graph->Feed(graph->SampleBuffer(), count);
    RasterDC* dc = target->GetDC();
    if (!dc) return;
    graph->Paint(dc, 0, 0, static_cast<int>(width), static_cast<int>(height));
    target->ReleaseDC(dc);
  };

  // Saturating: a time past what 32 bits of samples hold is simply past the end.
  const uint32_t centre = SecondsToSamples(at, rate);
  std::vector<uint32_t> frames;
  if (type == 6) {
    // One column per analysis of consecutive windows, the last one ending at the
    // requested moment (fewer columns when it is close to the start).
    const uint32_t most = static_cast<uint32_t>(width - 5);
    // Whole windows only, and no more than fit before the moment, so the subtraction below cannot
    // go under zero. At 2 s and 44100 Hz, centre is 88200: 172 columns cover 88064 frames and from
    // is 136. At 10 s the default width limits it to 455 columns, starting at 208040.
    const uint32_t columns = std::min<uint32_t>(most, centre / kFftSize);
    const uint32_t from = centre - columns * kFftSize;
    if (!DecodeSpan(src, from, columns * kFftSize, frames).empty()) return 1;
    paint(frames.data(), 0);  // the first paint lays out the surfaces
    for (uint32_t c = 0; c < columns; ++c) paint(frames.data() + static_cast<size_t>(c) * kFftSize, kFftSize);
  } else {
    // Puts the moment in the middle of the window: for centre 88200 the span starts at 87944.
    // Within the first 256 samples it starts at 0 instead, as the unsigned subtraction would wrap.
    const uint32_t from = centre > kFftSize / 2 ? centre - kFftSize / 2 : 0;
    if (!DecodeSpan(src, from, kFftSize, frames).empty()) return 1;
    paint(frames.data(), 0);
    // The curves move half way per paint: repeat until they stop moving.
    std::vector<RasterPoint> before;
    for (int i = 0; i < kMaxSettlePaints; ++i) {
      const uint32_t n = graph->PointCount();
      // The points are copied because the next paint changes them: the n left ones first, then the
      // right ones, so right point k is found at n + k.
      before.assign(graph->Points(WSpectrumGraph::kLeft), graph->Points(WSpectrumGraph::kLeft) + n);
      before.insert(before.end(), graph->Points(WSpectrumGraph::kRight),
                    graph->Points(WSpectrumGraph::kRight) + n);
      paint(frames.data(), kFftSize);
      bool same = true;
      for (uint32_t k = 0; k < n && same; ++k)
        same = before[k].y == graph->Points(WSpectrumGraph::kLeft)[k].y &&
               before[n + k].y == graph->Points(WSpectrumGraph::kRight)[k].y;
      // An unchanged first round does not count as settled, so the samples are fed and painted at
      // least twice.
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
