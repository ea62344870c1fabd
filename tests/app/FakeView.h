/*
 * Stands in for the main window in command tests: calls are recorded in public members, and
 * questions are answered from members the test sets beforehand. Titles, later tray tips and posted
 * tasks are guarded by one mutex, so other threads may deliver them while the test reads through
 * LastTitle and LastTrayTip. The remaining members have no lock and belong to one thread. Posted
 * work waits until the test calls RunPosted.
 */
#pragma once
// The main window reduced to a record of what the commands asked of it.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/MainView.h"

namespace lyra::test {

class FakeView : public MainView {
 public:
  void CenterWindow() override { log.push_back("center"); }
  void BuildWindowMenu(const MenuEntry* e, size_t n) override { menu.assign(e, e + n); }
  void LoadIcons() override {}
  // The parameter m hides the mutex of the same name here. trayShown notes the request, whatever
  // trayAvailable makes the call return.
  bool AddTray(const TrayIconData& r, const MenuEntry* m, size_t n) override {
    trayShown = true;
    trayTipAdded = r.tip;
    trayMenu.assign(m, m + n);
    return trayAvailable;
  }
  void SetListColumn(const std::u16string& t, int w) override {
    column = t;
    columnWidth = w;
  }
  void AcceptDrops() override { acceptsDrops = true; }
  void ListAppended(int32_t first, int32_t count) override {
    // New rows must join at the end: with 3 rows, first has to be 3, and a count of 2 then makes
    // 5. A mismatch fails the test but lets it run on.
    EXPECT_EQ(first, rows);
    rows += count;
  }
  void ListRemoved(int32_t first, int32_t count) override {
    // The removed range must lie within the rows reported so far: with 5 rows, removing 2 from row
    // 1 passes and leaves 3.
    EXPECT_LE(first + count, rows);
    rows -= count;
    removed.push_back({first, count});
  }
  // Only resets the count; nothing is added to removed.
  void ListClear() override { rows = 0; }
  bool IsListVisible() override { return listVisible; }
  void ShowList(bool s) override { listVisible = s; }
  // Fixed sizes make the layout computed from them, which arrives in MoveSpectrum, the same on
  // each run.
  ViewRect ListClientRect() override { return {0, 0, 136, 234}; }
  ViewRect SpectrumClientRect() override { return {0, 0, 307, 234}; }
  void MoveSpectrum(const ViewRect& r) override { spectrum = r; }
  RasterWindow* SpectrumWindow() override { return nullptr; }
  void SetTitle(const std::u16string& t) override {
    std::lock_guard<std::mutex> l(m);
    titles.push_back(t);
  }
  void ModifyTray(const TrayIconData& r) override {
    std::lock_guard<std::mutex> l(m);
    trayTips.push_back(r.tip);
  }
  void DeleteTray(const TrayIconData&) override {
    trayShown = false;
    ++trayDeletes;
  }
  bool TrayAvailable() override { return trayAvailable; }
  void SetMenuText(uint32_t id, const std::u16string& t) override {
    menuTexts.push_back({id, t});
  }
  void ShowWarning(const std::u16string& t, const std::u16string& c) override {
    // Stored as the second argument, a bar, then the first, so one comparison checks both strings.
    warnings.push_back(c + u"|" + t);
  }
  // Holds no value until the test sets openResult, and the same answer is given on each call.
  std::optional<std::vector<std::u16string>> OpenFiles() override { return openResult; }
  std::optional<std::u16string> BrowseFolder() override { return folderResult; }
  void ShowAbout() override { ++abouts; }
  void HideWindow() override { hidden = true; }
  void ShowNormal() override { hidden = false; ++restores; }
  void DestroyWindow() override { destroyed = true; }
  void Quit(int code) override { quitCodes.push_back(code); }
  void PostToUi(std::function<void()> task) override {
    std::lock_guard<std::mutex> l(m);
    posted.push_back(std::move(task));
  }
  // Runs what was posted so far, as the event loop would (on the test's thread).
  void RunPosted() {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> l(m);
      // Swapping the tasks out frees the mutex before they run, since a task that calls PostToUi
      // or SetTitle would otherwise lock it twice. Tasks posted meanwhile wait for the next
      // RunPosted.
      run.swap(posted);
    }
    for (auto& task : run) task();
  }

  std::u16string LastTitle() {
    std::lock_guard<std::mutex> l(m);
    return titles.empty() ? std::u16string() : titles.back();
  }
  std::u16string LastTrayTip() {
    std::lock_guard<std::mutex> l(m);
    // Until the first ModifyTray the tip is still the one given to AddTray.
    return trayTips.empty() ? trayTipAdded : trayTips.back();
  }
  std::u16string MenuText(uint32_t id) const {
    // Searched from the back, because a text set again is appended and the newest must win; an id
    // never set gives an empty string.
    for (auto it = menuTexts.rbegin(); it != menuTexts.rend(); ++it)
      if (it->first == id) return it->second;
    return {};
  }

  std::mutex m;
  std::vector<std::string> log;
  std::vector<MenuEntry> menu, trayMenu;
  bool trayAvailable = true, trayShown = false, acceptsDrops = false, listVisible = true;
  bool hidden = false, destroyed = false;
  int trayDeletes = 0, abouts = 0, restores = 0;
  std::u16string trayTipAdded, column;
  int columnWidth = 0;
  int32_t rows = 0;  // as the dialog reported them
  std::vector<std::pair<int32_t, int32_t>> removed;
  std::vector<std::function<void()>> posted;
  std::vector<std::u16string> titles, trayTips, warnings;
  std::vector<std::pair<uint32_t, std::u16string>> menuTexts;
  ViewRect spectrum;
  std::optional<std::vector<std::u16string>> openResult;
  std::optional<std::u16string> folderResult;
  std::vector<int> quitCodes;
};

}  // namespace lyra::test
