#pragma once
// The main window as the commands see it: list, title, tray, menu, message box, dialogs
// and the two controls' geometry. The Qt window implements it; tests fake it.
//
// Threads: everything is called on the user-interface thread, except SetTitle,
// ModifyTray and SpectrumWindow, which the playback driver calls from its own thread;
// those must queue their work to the UI thread and never block on it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTexts.h"
#include "app/DriverWindow.h"

namespace lyra {

class RasterWindow;

// Left, top, right, bottom; right and bottom exclusive.
struct ViewRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

class MainView {
 public:
  virtual ~MainView() = default;

  // Initialisation.
  virtual void CenterWindow() = 0;
  virtual void BuildWindowMenu(const MenuEntry* entries, size_t count) = 0;
  virtual void LoadIcons() = 0;
  // Adds the tray icon with the given menu; false when there is no tray.
  virtual bool AddTray(const TrayIconData& record, const MenuEntry* menu, size_t count) = 0;
  virtual void SetListColumn(const std::u16string& title, int width) = 0;
  virtual void AcceptDrops() = 0;

  // The playlist control.
  // Rows [first, first + count) were appended, or removed, in the dialog's list (whose
  // texts the view shows without a copy of its own).
  virtual void ListAppended(int32_t first, int32_t count) = 0;
  virtual void ListRemoved(int32_t first, int32_t count) = 0;
  virtual void ListClear() = 0;
  virtual bool IsListVisible() = 0;
  virtual void ShowList(bool show) = 0;
  virtual ViewRect ListClientRect() = 0;

  // The spectrum control.
  virtual ViewRect SpectrumClientRect() = 0;
  virtual void MoveSpectrum(const ViewRect& rect) = 0;
  virtual RasterWindow* SpectrumWindow() = 0;  // any thread

  virtual void SetTitle(const std::u16string& title) = 0;        // any thread
  // Marks the list item being played (-1: none); queued like the title. Any thread.
  virtual void MarkPlaying(int32_t index) { (void)index; }
  virtual void ModifyTray(const TrayIconData& record) = 0;       // any thread
  virtual void DeleteTray(const TrayIconData& record) = 0;
  virtual bool TrayAvailable() = 0;
  virtual void SetMenuText(uint32_t id, const std::u16string& text) = 0;
  // A submenu of the menu bar, appended after the window menu; its entries dispatch
  // through OnSysCommand as the others do. 
  virtual void BuildSubmenu(const char16_t* title, const MenuEntry* entries, size_t count) {
    (void)title, (void)entries, (void)count;
  }
  // Ticks or clears a checkable entry (the play modes, the 音量均衡 choices).
  virtual void SetMenuChecked(uint32_t id, bool checked) { (void)id, (void)checked; }

  // Warning box owned by the main window.
  virtual void ShowWarning(const std::u16string& text, const std::u16string& caption) = 0;
  // Multi-select open-file dialog; full paths in the dialog's order, nullopt if cancelled.
  virtual std::optional<std::vector<std::u16string>> OpenFiles() = 0;
  // Folder browser; nullopt if cancelled.
  virtual std::optional<std::u16string> BrowseFolder() = 0;
  virtual void ShowAbout() = 0;

  virtual void HideWindow() = 0;
  virtual void ShowNormal() = 0;
  virtual void DestroyWindow() = 0;
  // Ends the message loop with this exit code.
  virtual void Quit(int code) = 0;
  // Runs task on the UI thread soon; returns at once. Any thread.
  virtual void PostToUi(std::function<void()> task) = 0;
};

}  // namespace lyra
