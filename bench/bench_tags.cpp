// ReadFileTagsFull (texts and picture bytes) of each file given on the command line, on
// the real engine: the cost of the tag read that `info` and the player make for every
// item. For ADTS and AC-3 it must not grow with the file's length (the tags are read at
// their offsets at the start and the end): compare a 1 min and a 60 min file.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/VOdor.h"

namespace {

void ReadTags(benchmark::State& state, std::string path) {
  lyra::VOdor* engine = lyra::CreateEngine();
  lyra::FullTags tags;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->ReadFileTagsFull(path.c_str(), lyra::kFormatAuto, &tags,
                                                      lyra::kPictureBytes));
  }
  engine->ReleaseEngine();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string name = "ReadFileTagsFull/" + path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(name.c_str(), ReadTags, path)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
