#pragma once
// The main dialog: the application's state and every command, independent of the window
// toolkit. The view (MainView) shows it; the playback driver reads the playlist and
// shares the engine pointer and the requested index through the DriverWindow side.
//
// Threads:
// - UI thread: all On* handlers and commands, OnInitDialog, Shutdown.
// - Driver thread: the DriverWindow operations.
// Shared state and its guards:
// - m_items (the list's item texts): m_listLock. Written by the UI thread only; the
//   driver reads it under the lock, so it never sees a half-changed list.
// - m_engine: m_engineLock, held by user commands for the whole engine call and by the
//   driver while it swaps the pointer, so an engine is never released under a command.
// - m_requestedIndex: atomic.
// - m_stop: m_stopLock with m_stopCv, which also cuts the driver's sleeps short.
// - m_pathIndex, m_trayIcon, the rectangles: UI thread only. The driver builds its own
//   tray record for every update.
// Lock order: m_engineLock, then the engine's own locks; m_listLock and m_stopLock are
// never held while taking another.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <string>
#include <thread>
#include <vector>

#include "app/DriverWindow.h"
#include "app/MainView.h"
#include "app/PlayOrder.h"
#include "app/PlaybackDriver.h"

namespace lyra {

// What desktop controls show of the player (UI thread).
struct PlayerState {
  enum Status { kStopped, kPlaying, kPaused } status = kStopped;
  int32_t item = -1;        // the list item being played, -1 when none
  std::u16string path;      // its text
  uint32_t positionMs = 0;  // position in it and its length
  uint32_t lengthMs = 0;
  std::u16string title, artist, album;  // from its tags, empty when it has none
};

// What the line under the spectrum shows (UI thread): the item's position and length
// while one is open, and the volume.
struct PlayerProgress {
  PlayerState::Status status = PlayerState::kStopped;
  uint32_t positionMs = 0;
  uint32_t lengthMs = 0;
  int32_t volume = 100;
};

// Mouse events on the tray icon.
enum class TrayEvent {
  DoubleClick,  // a double-click with the left button
  Activate,     // a single click; all that StatusNotifierItem hosts ever send
  Other,
};

class CMainDlg : public DriverWindow {
 public:
  CMainDlg(MainView& view, EngineFactory createEngine);
  ~CMainDlg() override;
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  // Once, before the window is shown: builds the menu, icons, tray icon, geometry, title,
  // drop target and list column, then starts the playback driver.
  bool OnInitDialog();
  // A command id (AppTexts.h): kCmdOk and kCmdCancel close the program, kCmdAbout
  // shows the About box.
  void OnCommand(uint32_t id);
  // Window-menu / menu-bar commands; false when the platform's default handling applies.
  bool OnSysCommand(uint32_t id);
  void OnTrayCallback(uint32_t iconId, TrayEvent event);
  // A double-click in the list on item index (-1: below the last item).
  void OnListDoubleClick(int32_t index);
  // Files dropped on the main window; overList says whether the list is under the cursor.
  // Returns false when the drop is not taken.
  bool OnDrop(const std::vector<std::u16string>& paths, bool overList);

  void AppendItem(const std::u16string& path);
  void AddMusic();
  void AddFolder();
  void ScanFolder(const std::u16string& folder, const std::u16string& pattern);
  void Clear();
  void Activate(int32_t index);
  void PlayNext();
  void PauseResume();
  void TogglePlaylist();
  // Keyboard and wheel commands beyond the menu: a relative seek in the item playing,
  // and the software volume in steps (0..100 %, kept for every later engine).
  void SeekBy(int32_t milliseconds);
  void ChangeVolume(int32_t percent);
  int32_t Volume() const { return m_volume.load(); }
  void SetVolume(int32_t percent);
  // Desktop controls (media keys): play or resume, pause, the previous item, a seek to an
  // absolute position in the item playing.
  void Play();
  void Pause();
  void PlayPrevious();
  void SeekTo(uint32_t milliseconds);
  PlayerState QueryPlayer();
  // The position, length and volume for the line under the spectrum; also sets the pause
  // entry's text to what the player does now (暂停播放 while playing, 继续播放 while paused),
  // whichever command came between. Called a few times a second while the window shows.
  PlayerProgress Refresh();
  // The play mode: decides the item after the one playing, ticks its menu entry.
  void ChoosePlayMode(PlayOrder::Mode mode);
  PlayOrder::Mode CurrentPlayMode() const { return m_order.GetMode(); }
  void Close(uint32_t id);

  // Tells the driver to end, stops the engine and joins the driver: afterwards no thread
  // touches this object or the view. Idempotent; the destructor calls it.
  void Shutdown();

  // Inspection (UI thread).
  std::vector<std::u16string> Items();
  size_t PathIndexSize() const { return m_pathIndex.size(); }
  int32_t RequestedIndex() const { return m_requestedIndex.load(); }
  bool Closed() const { return m_closed; }
  bool HasEngine();
  // Runs f(engine) under the engine lock when there is an engine; false otherwise.
  template <typename F>
  bool WithEngine(F&& f) {
    std::lock_guard<std::mutex> lock(m_engineLock);
    if (!m_engine) return false;
    f(*m_engine);
    return true;
  }

  // DriverWindow (driver thread).
  int32_t ItemCount() override;
  bool ItemText(int32_t index, std::u16string& text) override;
  void SetTitle(const std::u16string& title) override;
  void ModifyTray(const TrayIconData& record) override;
  RasterWindow* SpectrumWindow() override;
  bool Sleep(uint32_t ms) override;
  bool StopRequested() override;
  void StoreEngine(VOdor* engine) override;
  int32_t TakeRequestedIndex() override;
  void ResetRequestedIndex() override;
  void NoteEngineCall(const char* call) override { m_driverCall.store(call); }
  void SetPlayingItem(int32_t index) override {
    m_playingItem.store(index);
    m_view.MarkPlaying(index);
  }
  int32_t VolumePercent() override { return m_volume.load(); }
  PlayOrder* Order() override { return &m_order; }

  // What Shutdown is waiting for now, with the driver's engine call; for the message of
  // a shutdown that does not finish. Any thread.
  std::string ShutdownProgress() const;

 private:
  // QueryStatus, then StopPlayback when playing or paused.
  void StopIfActive();
  void FillTray(const std::u16string& tip);
  // Sets the pause entry's text when it differs from what it shows.
  void ShowPauseText(const char16_t* text);

  MainView& m_view;
  EngineFactory m_createEngine;

  TrayIconData m_trayIcon;
  ViewRect m_listRect;
  ViewRect m_spectrumRect;
  std::atomic<int32_t> m_requestedIndex{-1};
  std::atomic<int32_t> m_volume{100};
  std::atomic<int32_t> m_playingItem{-1};
  // Tags of the item last asked about, so a poll does not read the file again.
  std::u16string m_tagPath;
  std::u16string m_tagTitle, m_tagArtist, m_tagAlbum;
  std::unordered_set<std::u16string> m_pathIndex;
  PlayOrder m_order;
  const char16_t* m_pauseText = kTextPauseResume;

  std::mutex m_engineLock;
  VOdor* m_engine = nullptr;

  std::mutex m_listLock;
  std::vector<std::u16string> m_items;

  std::mutex m_stopLock;
  std::condition_variable m_stopCv;
  bool m_stop = false;

  bool m_closed = false;
  std::atomic<const char*> m_driverCall{nullptr};  // static texts only
  std::atomic<const char*> m_shutdownStep{nullptr};
  std::thread m_driver;
};

}  // namespace lyra
