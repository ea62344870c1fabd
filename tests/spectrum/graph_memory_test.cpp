// What a sample rate can make the graph allocate: a header may claim any rate up to
// 4294967295 Hz, and the graph's tables must be sized by its bins, not by hertz. Every
// request of this program above the cap is refused (and counted), so a table per hertz
// fails here at once instead of filling gigabytes.
#include <gtest/gtest.h>

// The replaced operators pair malloc with free; the warning sees only half.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/Raster.h"
#include "spectrum/WSpectrumGraph.h"

namespace {

// Far above the surfaces of a full-HD graph (8 MB each), far below a table per hertz.
constexpr std::size_t kCap = std::size_t{64} << 20;
std::atomic<long> g_refused{0};

void* Allocate(std::size_t n) {
  if (n > kCap) {
    g_refused.fetch_add(1);
    return nullptr;
  }
  return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace lyra {
namespace {

TEST(GraphMemory, AbsurdRatesPaintWithinTheCap) {
  const struct {
    uint32_t rate, n;
    int width, height;
  } cases[] = {{4294967295u, 512, 460, 380}, {4294967295u, 2, 1920, 1080}, {2147483648u, 8192, 300, 150},
               {1000000000u, 512, 460, 380}};
  auto img = RasterImage::Create(1920, 1080);
  ASSERT_NE(img, nullptr);
  RasterDC dc(img.get());
  for (const auto& c : cases)
    for (uint32_t type : {0u, 2u, 4u, 6u})
      for (int linear = 0; linear <= 1; ++linear) {
        g_refused = 0;
        auto graph = WSpectrumGraph::Create();
        ASSERT_NE(graph, nullptr);
        graph->SetGraphType(type);
        graph->SetLinear(linear);
        ASSERT_EQ(graph->Prepare(c.n, c.rate, 2, 16), 1) << c.rate;
        for (uint32_t i = 0; i < c.n; ++i) graph->SampleBuffer()[i] = (i * 7919u) & 0x7FFF7FFFu;
        graph->Feed(graph->SampleBuffer(), 0);
        EXPECT_EQ(graph->Paint(&dc, 0, 0, c.width, c.height), 1) << c.rate << " type " << type;
        graph->Feed(graph->SampleBuffer(), c.n);
        EXPECT_EQ(graph->Paint(&dc, 0, 0, c.width, c.height), 1) << c.rate << " type " << type;
        EXPECT_EQ(g_refused.load(), 0) << c.rate << " type " << type << " linear " << linear;
      }
}

}  // namespace
}  // namespace lyra
