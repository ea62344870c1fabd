// soak_main ITEM... [--items N] [--seed S]: plays N short items in a row (cycling
// through the given files) on the sound device, as the player's driver does, with
// random user commands (stop, pause and resume, seeks, status, position, spectrum
// paints) fired between. Prints the resident memory after the first 100 items and at
// the end; exits 1 when it grew by more than 1 MB, 2 on a usage or engine failure.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/VOdor.h"
#include "platform/Raster.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool Playing(lyra::VOdor& e) {
  lyra::PlaybackStatus s{};
  e.QueryStatus(&s);
  return s.playing || s.paused;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lyra;
  std::vector<std::string> files;
  int items = 1000;
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--items") && i + 1 < argc) {
      items = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty() || items < 100) {
    std::fprintf(stderr, "usage: soak_main ITEM... [--items N>=100] [--seed S]\n");
    return 2;
  }
  VOdor* engine = CreateEngine();
  if (!engine) return 2;
  auto window = RasterMemoryWindow::Create(300, 100);
  engine->SetSpectrumOption(kSpectrumGraphType, kGraphAreasLeftFront);
  std::mt19937 rng(seed);
  long after100 = 0;
  int failedOpens = 0, commands = 0;
  const auto start = std::chrono::steady_clock::now();

  for (int item = 1; item <= items; ++item) {
    const std::string& f = files[static_cast<size_t>(item - 1) % files.size()];
    if (!engine->LoadFile(f.c_str(), kFormatAuto)) {
      ++failedOpens;
      std::fprintf(stderr, "soak: %s: %s\n", f.c_str(), engine->LastErrorText());
    } else if (engine->StartPlayback()) {
      // Poll as the driver does (every 10 ms); now and then a user command.
      for (int tick = 0; tick < 60 && Playing(*engine); ++tick) {
        engine->PaintSpectrum(window.get(), 0, 0, 300, 100);
        switch (rng() % 40) {
          case 0: engine->StopPlayback(); ++commands; break;
          case 1:
            engine->PausePlayback();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            engine->ResumePlayback();
            ++commands;
            break;
          case 2: {
            PlayPosition at{};
            at.milliseconds = rng() % 200;
            engine->MovePosition(kPosMilliseconds, &at, (rng() & 1) ? kMoveFromStart : kMoveBackward);
            ++commands;
            break;
          }
          case 3: {
            PlayPosition p{};
            engine->QueryPosition(&p);
            StreamProperties props{};
            engine->QueryStreamProperties(&props);
            ++commands;
            break;
          }
          default: break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    engine->CloseStream();
    if (item == 100) {
      after100 = ResidentKiB();
      std::printf("soak: resident after 100 items: %ld KiB\n", after100);
      std::fflush(stdout);
    }
  }
  const long atEnd = ResidentKiB();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine->ReleaseEngine();
  std::printf("soak: resident after %d items: %ld KiB (%+ld KiB since item 100)\n", items, atEnd,
              atEnd - after100);
  std::printf("soak: %d user commands, %d failed opens, %.1f s\n", commands, failedOpens, seconds);
  if (failedOpens) return 2;
  return atEnd - after100 > 1024 ? 1 : 0;
}
