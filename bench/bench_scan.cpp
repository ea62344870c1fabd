// Folder scan into the playlist: the add-folder command's path (CMainDlg::ScanFolder, each
// match appended to the playlist and the list control) on the real Qt window, offscreen,
// over the tree given on the command line (bench/make_tree.sh makes one). The second
// figure is the folder search alone, without the list.
//
// usage: bench_scan TREE [benchmark flags]
//        bench_scan --add-report TREE
// The second form adds TREE as the add-folder command does (the search off the UI thread,
// the list filled in batches) and prints one line: seconds until the last item was
// listed, the longest stall of the UI thread in ms, items, resident memory per item in
// bytes, and the resident memory (MB) before, after the add and after 清除音乐.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/Playlist.h"
#include "platform/Text.h"

namespace {

constexpr char16_t kMp3[] = u"*.mp3";  // the tree of bench/make_tree.sh holds MP3 files

// The driver ends at once without an engine, so nothing is played while the list fills.
lyra::VOdor* NoEngine() { return nullptr; }

std::u16string Folder(const std::string& root) {
  std::u16string f = lyra::Utf8ToUtf16(root);
  if (f.empty() || f.back() != u'/') f += u'/';
  return f;
}

void ScanIntoPlaylist(benchmark::State& state, std::string root) {
  lyra::CMainWindow window;
  lyra::CMainDlg dlg(window, NoEngine);
  window.Attach(&dlg);
  dlg.OnInitDialog();
  window.show();
  QApplication::processEvents();
  const std::u16string folder = Folder(root);
  size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dlg.Clear();
    QApplication::processEvents();
    state.ResumeTiming();
    std::vector<std::u16string> found;
    lyra::ScanFolder(folder, kMp3, [&found](const std::u16string& path) { found.push_back(path); });
    dlg.AppendItems(std::move(found));
    QApplication::processEvents();  // the list's layout and paint, as the user waits for them
    items = dlg.Items().size();
  }
  if (items == 0) state.SkipWithError("the tree holds no music files");
  state.counters["items"] = static_cast<double>(items);
  dlg.Shutdown();
  window.Detach();
}

void SearchOnly(benchmark::State& state, std::string root) {
  const std::u16string folder = Folder(root);
  size_t items = 0;
  for (auto _ : state) {
    items = 0;
    lyra::ScanFolder(folder, kMp3, [&items](const std::u16string&) { ++items; });
  }
  if (items == 0) state.SkipWithError("the tree holds no music files");
  state.counters["items"] = static_cast<double>(items);
}

double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

int AddReport(const std::string& root) {
  lyra::CMainWindow window;
  lyra::CMainDlg dlg(window, NoEngine);
  window.Attach(&dlg);
  dlg.OnInitDialog();
  window.show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const double before = ResidentMb();

  // A timer that should fire every 5 ms: the longest gap between two firings is the
  // longest the UI thread was away from its event loop.
  QElapsedTimer clock;
  qint64 last = 0, stall = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    stall = std::max(stall, now - last);
    last = now;
  });
  clock.start();
  tick.start(5);
  dlg.AddEntries({{Folder(root), true}}, false);
  while (dlg.Adding()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::processEvents();  // the list's layout, as the user waits for it
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  tick.stop();
  const size_t items = dlg.Items().size();
  const double after = ResidentMb();
  dlg.Clear();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const double cleared = ResidentMb();
  if (items == 0) {
    std::fprintf(stderr, "the tree holds no music files\n");
    return 1;
  }
  std::printf("%.3f %.1f %zu %.0f %.1f %.1f %.1f\n", seconds, static_cast<double>(stall) / 1e6, items,
              (after - before) * 1024 * 1024 / static_cast<double>(items), before, after, cleared);
  dlg.Shutdown();
  window.Detach();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--add-report") return AddReport(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_scan TREE [benchmark flags]\n");
    return 2;
  }
  const std::string root = argv[1];
  benchmark::RegisterBenchmark("ScanIntoPlaylist", ScanIntoPlaylist, root)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("FolderSearchOnly", SearchOnly, root)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
