// Folder scan into the playlist: the add-folder command's path (CMainDlg::ScanFolder, each
// match appended to the playlist and the list control) on the real Qt window, offscreen,
// over the tree given on the command line (bench/make_tree.sh makes one). The second
// figure is the folder search alone, without the list.
//
// usage: bench_scan TREE [benchmark flags]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/Playlist.h"
#include "platform/Text.h"

namespace {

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
    dlg.ScanFolder(folder, lyra::kMusicPattern);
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
    lyra::ScanFolder(folder, lyra::kMusicPattern, [&items](const std::u16string&) { ++items; });
  }
  if (items == 0) state.SkipWithError("the tree holds no music files");
  state.counters["items"] = static_cast<double>(items);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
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
