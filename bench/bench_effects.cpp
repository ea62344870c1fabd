// Cost of each effect stage per 50 ms block (2205 frames of 16-bit stereo at 44.1 kHz),
// the stage working on a tone-plus-noise signal and handing its output to an output
// stage that is emptied each time, as on the road. The counter `x_realtime` is seconds
// of sound processed per second of CPU: the cost of a block against its 50 ms is its
// inverse (x_realtime 500 = 0.2 % of one core).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "chain/WCenterCutProcessor.h"
#include "chain/WEchoProcessor.h"
#include "chain/WEqProcessor.h"
#include "chain/WOutputProcessor.h"
#include "chain/WSoundTouchProcessor.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = kRate / 20;

std::vector<int16_t> Signal(uint32_t frames) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-3000, 3000);
  std::vector<int16_t> v(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    v[2 * i] = static_cast<int16_t>(12000 * std::sin(6.2831853 * 440 * t) + noise(rng));
    v[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(6.2831853 * 660 * t) + noise(rng));
  }
  return v;
}

// Pushes blocks of a 10 s signal round and round through stage -> output.
void RunStage(benchmark::State& state, lyra::WAudioProcessor& stage, lyra::WOutputProcessor& out,
              const std::vector<int16_t>& source) {
  std::vector<int16_t> block(size_t{kBlock} * 2), sink(size_t{kBlock} * 8);
  const uint32_t blocks = static_cast<uint32_t>(source.size() / 2 / kBlock);
  uint32_t b = 0;
  for (auto _ : state) {
    std::copy(source.begin() + 2 * size_t{b} * kBlock, source.begin() + 2 * size_t{b + 1} * kBlock, block.begin());
    lyra::SampleBlock sb{block.data(), kBlock, b * kBlock, (b + 1) * kBlock, 4, 0, 0};
    if (!stage.PushData(&sb)) state.SkipWithError("push failed");
    for (;;) {
      lyra::SampleBlock req{sink.data(), kBlock * 4, 0, 0, 0, 0, 0};
      if (out.PullData(&req) == 0) break;
    }
    benchmark::DoNotOptimize(sink.data());
    b = b + 1 < blocks ? b + 1 : 0;
  }
  state.counters["x_realtime"] = benchmark::Counter(state.iterations() * 0.05, benchmark::Counter::kIsRate);
}

template <class Stage>
struct Rig {
  Stage stage;
  lyra::WOutputProcessor out;
  Rig() {
    stage.SetNextStage(&out);
    stage.Configure(1, kRate, 2, 16);
  }
};

void BM_Disabled(benchmark::State& state) {
  Rig<lyra::WEqProcessor> r;
  RunStage(state, r.stage, r.out, Signal(10 * kRate));
}

void BM_Equalizer10Bands(benchmark::State& state) {
  Rig<lyra::WEqProcessor> r;
  const int levels[10] = {6, 4, 2, -2, -4, 3, 5, -6, 2, 8};
  r.stage.SetLevels(-3, levels, 10);
  r.stage.Enable(0, 1);
  RunStage(state, r.stage, r.out, Signal(10 * kRate));
}

void BM_Echo(benchmark::State& state) {
  Rig<lyra::WEchoProcessor> r;
  std::vector<lyra::WEchoProcessor::Tap> taps;
  for (int i = 0; i < state.range(0); ++i) taps.push_back({100 + 230 * i, 40, 40, 50, 50});
  r.stage.SetTaps(taps.data(), static_cast<int>(taps.size()));
  r.stage.Enable(0, 1);
  RunStage(state, r.stage, r.out, Signal(10 * kRate));
}

// A decaying tail over silence: the cost must not rise as the values shrink.
void BM_EchoTailOverSilence(benchmark::State& state) {
  Rig<lyra::WEchoProcessor> r;
  const lyra::WEchoProcessor::Tap tap{10, 100, 100, 90, 90};
  r.stage.SetTaps(&tap, 1);
  r.stage.Enable(0, 1);
  std::vector<int16_t> silence(size_t{10} * kRate * 2, 0);
  silence[0] = silence[1] = 32767;
  RunStage(state, r.stage, r.out, silence);
}

void BM_CenterCut(benchmark::State& state) {
  Rig<lyra::WCenterCutProcessor> r;
  r.stage.SetMode(1, 0, 100);
  RunStage(state, r.stage, r.out, Signal(10 * kRate));
}

// The floor of the center cut: a plain FFTW program doing the same transform on the same
// blocks, and nothing else. Frames of 4096 (a square-root Hann window), a hop of 1024,
// both channels in one complex transform forward and back, overlap-add and 16-bit out;
// no per-bin work, no chain. BM_CenterCut over this is what the stage costs beyond it.
void BM_CenterCutFloor(benchmark::State& state) {
  constexpr int n = 4096, hop = n / 4;
  const std::vector<int16_t> source = Signal(10 * kRate);
  auto* z = fftwf_alloc_complex(n);
  auto* spec = fftwf_alloc_complex(n);
  std::vector<float> window(n), in[2], acc[2];
  for (int i = 0; i < n; ++i) window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(6.283185307179586 * i / n)));
  for (int c = 0; c < 2; ++c) {
    in[c].assign(n, 0.0f);
    acc[c].assign(n, 0.0f);
  }
  fftwf_plan fwd = fftwf_plan_dft_1d(n, z, spec, FFTW_FORWARD, FFTW_ESTIMATE);
  fftwf_plan inv = fftwf_plan_dft_1d(n, spec, z, FFTW_BACKWARD, FFTW_ESTIMATE);
  std::vector<int16_t> out(size_t{kBlock} * 2 + 2 * hop);
  const uint32_t blocks = static_cast<uint32_t>(source.size() / 2 / kBlock);
  uint32_t b = 0, fill = n - hop;
  const float scale = 1.0f / (2.0f * n);
  for (auto _ : state) {
    const int16_t* block = source.data() + 2 * size_t{b} * kBlock;
    size_t produced = 0;
    for (uint32_t f = 0; f < kBlock;) {
      const uint32_t k = std::min<uint32_t>(kBlock - f, n - fill);
      for (uint32_t j = 0; j < k; ++j) {
        in[0][fill + j] = block[2 * (f + j)];
        in[1][fill + j] = block[2 * (f + j) + 1];
      }
      fill += k;
      f += k;
      if (fill < static_cast<uint32_t>(n)) continue;
      for (int i = 0; i < n; ++i) {
        z[i][0] = in[0][i] * window[i];
        z[i][1] = in[1][i] * window[i];
      }
      fftwf_execute(fwd);
      fftwf_execute(inv);
      for (int i = 0; i < n; ++i) {
        acc[0][i] += z[i][0] * window[i] * scale;
        acc[1][i] += z[i][1] * window[i] * scale;
      }
      for (int i = 0; i < hop; ++i, ++produced) {
        for (int c = 0; c < 2; ++c) {
          const long v = std::lrint(acc[c][i]);
          out[2 * produced + c] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
      }
      for (int c = 0; c < 2; ++c) {
        std::copy(acc[c].begin() + hop, acc[c].end(), acc[c].begin());
        std::fill(acc[c].end() - hop, acc[c].end(), 0.0f);
        std::copy(in[c].begin() + hop, in[c].end(), in[c].begin());
      }
      fill = n - hop;
    }
    benchmark::DoNotOptimize(out.data());
    b = b + 1 < blocks ? b + 1 : 0;
  }
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  fftwf_free(z);
  fftwf_free(spec);
  state.counters["x_realtime"] = benchmark::Counter(state.iterations() * 0.05, benchmark::Counter::kIsRate);
}

void BM_TempoPitch(benchmark::State& state) {
  Rig<lyra::WSoundTouchProcessor> r;
  r.stage.SetTempo(static_cast<int>(state.range(0)));
  r.stage.SetPitch(static_cast<int>(state.range(1)));
  r.stage.Enable(0, 1);
  RunStage(state, r.stage, r.out, Signal(10 * kRate));
}

}  // namespace

BENCHMARK(BM_Disabled);
BENCHMARK(BM_Equalizer10Bands);
BENCHMARK(BM_Echo)->Arg(1)->Arg(8);
BENCHMARK(BM_EchoTailOverSilence);
BENCHMARK(BM_CenterCut);
BENCHMARK(BM_CenterCutFloor);
BENCHMARK(BM_TempoPitch)->Args({150, 100})->Args({100, 150})->Args({75, 125});
BENCHMARK_MAIN();
