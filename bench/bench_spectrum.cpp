// Spectrum paint cost: one analysis step and one paint of the graph (type 2, linear
// axis, as the player sets it) after the first paint has built the surfaces. The
// "allocs_per_paint" counter (heap allocations over 50 paints, divided) must stay 0.
#include <benchmark/benchmark.h>

// The replaced operators below pair malloc with free; the warning sees only half.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "engine/VOdor.h"
#include "platform/Raster.h"
#include "spectrum/WSpectrumGraph.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Every form the code may use, the nothrow ones too (the raster layer allocates with them),
// so that none escapes the count and every pair matches under AddressSanitizer.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

std::vector<uint32_t> Noise(uint32_t n) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-20000, 20000);
  std::vector<uint32_t> f(n);
  for (auto& v : f)
    v = static_cast<uint16_t>(d(rng)) | (static_cast<uint32_t>(static_cast<uint16_t>(d(rng))) << 16);
  return f;
}

void FeedAndPaint(benchmark::State& state, bool retained) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const uint32_t type = static_cast<uint32_t>(state.range(2));
  auto graph = lyra::WSpectrumGraph::Create();
  graph->SetGraphType(type);
  graph->SetLinear(1);
  graph->Prepare(512, 44100, 2, 16);
  auto img = lyra::RasterImage::Create(w, h);
  lyra::RasterDC dc(img.get());
  dc.SetRetained(retained);
  const auto a = Noise(512), b = Noise(1024);
  bool flip = false;
  auto once = [&] {
    const uint32_t* src = flip ? b.data() + 512 : a.data();
    flip = !flip;
    std::copy(src, src + 512, graph->SampleBuffer());
    graph->Feed(graph->SampleBuffer(), 512);
    graph->Paint(&dc, 0, 0, w, h);
  };
  once();  // builds surfaces and background
  const long before = g_allocations.load();
  for (int i = 0; i < 50; ++i) once();
  state.counters["allocs_per_paint"] = static_cast<double>(g_allocations.load() - before) / 50.0;
  for (auto _ : state) once();
}

void BM_GraphFeedAndPaint(benchmark::State& state) { FeedAndPaint(state, false); }
// Into a target that keeps its picture, as the player's spectrum view does: only the rows
// that changed are copied out.
void BM_GraphFeedAndPaintRetained(benchmark::State& state) { FeedAndPaint(state, true); }
BENCHMARK(BM_GraphFeedAndPaintRetained)->Args({460, 380, 2})->Args({1920, 1080, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphFeedAndPaint)
    ->Args({460, 380, 2})
    ->Args({1920, 1080, 2})
    ->Args({460, 380, 4})
    ->Args({460, 380, 6})
    ->Unit(benchmark::kMicrosecond);

// The engine operation without a stream (silence, background only).
void BM_EnginePaintSpectrumOnDC(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  lyra::VOdor* engine = lyra::CreateEngine();
  engine->SetSpectrumOption(lyra::kSpectrumGraphType, lyra::kGraphAreasLeftFront);
  engine->SetSpectrumOption(lyra::kSpectrumLinearFrequency, 1);
  auto img = lyra::RasterImage::Create(w, h);
  lyra::RasterDC dc(img.get());
  engine->PaintSpectrumOnDC(&dc, 0, 0, w, h);
  const long before = g_allocations.load();
  for (int i = 0; i < 50; ++i) engine->PaintSpectrumOnDC(&dc, 0, 0, w, h);
  state.counters["allocs_per_paint"] = static_cast<double>(g_allocations.load() - before) / 50.0;
  for (auto _ : state) engine->PaintSpectrumOnDC(&dc, 0, 0, w, h);
  engine->ReleaseEngine();
}
BENCHMARK(BM_EnginePaintSpectrumOnDC)->Args({460, 380})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The floor a paint is measured against: one copy of a surface of the same size.
void BM_SurfaceCopy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto src = lyra::RasterImage::Create(w, h);
  auto dst = lyra::RasterImage::Create(w, h);
  src->Fill(0x00123456);
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint32_t);
  for (auto _ : state) {
    std::memcpy(dst->Pixels(), src->Pixels(), bytes);
    benchmark::DoNotOptimize(dst->Pixels());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SurfaceCopy)->Args({460, 380})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// Building the background once (a size or option change).
void BM_GraphBackgroundBuild(benchmark::State& state) {
  auto graph = lyra::WSpectrumGraph::Create();
  graph->SetGraphType(2);
  graph->SetLinear(1);
  graph->Prepare(512, 44100, 2, 16);
  auto img = lyra::RasterImage::Create(1920, 1080);
  lyra::RasterDC dc(img.get());
  for (auto _ : state) {
    graph->SetMinorGrid(1);  // clears the cached size
    graph->Paint(&dc, 0, 0, 1920, 1080);
  }
}
BENCHMARK(BM_GraphBackgroundBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
