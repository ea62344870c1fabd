// LoadFile + CloseStream of each file given on the command line, on the real engine with
// the mapped file and the real decoder.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/VOdor.h"

namespace {

void Open(benchmark::State& state, std::string path) {
  lyra::VOdor* engine = lyra::CreateEngine();
  for (auto _ : state) {
    if (!engine->LoadFile(path.c_str(), lyra::kFormatAuto)) {
      state.SkipWithError(engine->LastErrorText());
      break;
    }
    engine->CloseStream();
  }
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
