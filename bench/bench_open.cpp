// LoadFile + CloseStream of each file given on the command line, on the real engine with
// the mapped file and the real decoder. The counter peak_growth_kb is how far the open
// raised the process's peak resident memory (mapped pages it touched included): run one
// file per process for that figure to mean the file's open.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "engine/VOdor.h"

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Open(benchmark::State& state, std::string path) {
  lyra::VOdor* engine = lyra::CreateEngine();
  const long before = PeakKb();
  for (auto _ : state) {
    if (!engine->LoadFile(path.c_str(), lyra::kFormatAuto)) {
      state.SkipWithError(engine->LastErrorText());
      break;
    }
    engine->CloseStream();
  }
  state.counters["peak_growth_kb"] = static_cast<double>(PeakKb() - before);
  engine->ReleaseEngine();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string name = "LoadFile/" + path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(name.c_str(), Open, path)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
