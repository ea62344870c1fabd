#pragma once
// The main dialog: the application's state and every command, independent of the window
// toolkit. The view (MainView) shows it; the playback driver reads the playlist and
// shares the engine pointer and the requested index through the DriverWindow side.
//
// Threads:
// - UI thread: all On* handlers and commands, OnInitDialog, Shutdown.
// - Driver thread: the DriverWindow operations.
// Shared state and its guards:
// - m_items (the list's item texts, each held once): m_listLock. Written by the UI
//   thread only, under the lock; the driver reads it under the lock, so it never sees a
//   half-changed list; the UI thread reads it without. m_removals likewise.
// - m_engine: m_engineLock, held by user commands for the whole engine call and by the
//   driver while it swaps the pointer, so an engine is never released under a command.
// - m_requestedIndex: atomic.
// - m_stop: m_stopLock with m_stopCv, which also cuts the driver's sleeps short.
// - m_pathIndex (views of m_items' texts), m_feed's results, m_trayIcon, the
//   rectangles: UI thread only. The driver builds its own
//   tray record for every update.
// Lock order: m_engineLock, then the engine's own locks; m_listLock and m_stopLock are
// never held while taking another.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/DriverWindow.h"
#include "app/ListFeed.h"
#include "app/TagReader.h"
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
  bool tagsKnown = true;                 // false while its tags are still being read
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

  // Appends the paths not listed yet, in one step for the list and the view.
  void AppendItems(std::vector<std::u16string> paths);
  void AddMusic();
  void AddFolder();
  // Adds files and folders (searched as the add-folder command does) in order, off the UI
  // thread; play: the first path they give plays (also when it was listed already).
  void AddEntries(std::vector<ListFeed::Entry> entries, bool play);
  // Whether an AddEntries or AddFolder search is still adding.
  bool Adding() { return m_feed.Busy(); }
  // Takes what the search found (the view calls it on the UI thread after a wake-up).
  void TakeFound();
  // Removes the given rows (any order); removing the item playing plays the one after it.
  void RemoveRows(std::vector<int32_t> rows);
  void Clear();
  void Activate(int32_t index);
  void PlayNext();
  void PauseResume();
  void TogglePlaylist();
  // Keyboard and wheel commands beyond the menu: a relative seek in the item playing,
  // and the software volume in steps (0..100 %, kept for every later engine).
  void SeekBy(int32_t milliseconds);
  void ChangeVolume(int32_t percent);
  // 音量均衡: the mode (a ReplayGainMode) and the preamp in hundredths of dB (clamped to the
  // engine's range), applied to the engine now and kept for every later one.
  void SetReplayGain(int32_t mode, int32_t preampHundredths);
  // Before OnInitDialog: the choice kept with the list (the menu is built with it).
  void RestoreReplayGain(int32_t mode, int32_t preampHundredths);
  void BuildGainMenu();
  bool OnGainCommand(uint32_t id);  // false: not one of the submenu's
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
  // The text of row index, or null (UI thread; no copy).
  const std::u16string* ItemAt(int32_t index) const;
  int32_t PlayingItem() const { return m_playingItem.load(); }
  // Counts every change of the list, the item playing and the volume (UI thread), so the
  // state file knows when to save.
  uint64_t ChangeCount() const { return m_changes.load(); }
  void NoteChange() { ++m_changes; }
  // The play mode as it is kept with the list (0: the list in order, endlessly).
  int32_t PlayMode() const { return m_playMode.load(); }
  void SetPlayMode(int32_t mode) {
    if (m_playMode.exchange(mode) != mode) ++m_changes;
  }
  // Before OnInitDialog: the restored item, which the driver plays first, and where in
  // it to begin.
  void SetStartPosition(int32_t index, uint32_t milliseconds);
  // What the command line names: added in order (AddEntries) and the first of it plays
  // first; the driver starts nothing else before it is found.
  void AddStartEntries(std::vector<ListFeed::Entry> entries);
  bool Closed() const { return m_closed; }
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
    ++m_changes;
    m_view.MarkPlaying(index);
  }
  void FollowRemovals(int32_t* indices, size_t count) override;
  uint32_t TakeStartPosition(int32_t index) override;
  int32_t VolumePercent() override { return m_volume.load(); }
  void ReplayGain(int32_t* mode, int32_t* preampHundredths) override;
  PlayOrder* Order() override { return &m_order; }

  // What Shutdown is waiting for now, with the driver's engine call; for the message of
  // a shutdown that does not finish. Any thread.
  std::string ShutdownProgress() const;

 private:
  friend struct CMainDlgProbe;  // tests/app/DlgProbe.h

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
  // The 音量均衡 choice (CMainDlgGain.cpp): written on the UI thread, read by the driver.
  std::atomic<int32_t> m_gainMode{0};
  std::atomic<int32_t> m_gainPreamp{0};  // hundredths of dB
  std::atomic<int32_t> m_playingItem{-1};
  // Tags of the item playing, read off this thread.
  TagReader m_tags;
  std::unordered_set<std::u16string_view> m_pathIndex;
  // Rebuilds m_pathIndex from m_items (after rows moved).
  void RebuildIndex();
  ListFeed m_feed;
  std::atomic<uint64_t> m_changes{0};
  std::atomic<int32_t> m_startItem{-1};
  std::atomic<uint32_t> m_startMs{0};
  std::atomic<bool> m_startAsked{false};
  std::atomic<int32_t> m_playMode{0};
  std::atomic<bool> m_holdForStart{false};
  PlayOrder m_order;
  const char16_t* m_pauseText = kTextPauseResume;

  std::mutex m_engineLock;
  VOdor* m_engine = nullptr;

  std::mutex m_listLock;
  // A deque: appending never moves a text, so m_pathIndex's views stay valid.
  std::deque<std::u16string> m_items;
  // Rows removed since the driver last followed them, each step's rows ascending.
  std::vector<std::vector<int32_t>> m_removals;

  std::mutex m_stopLock;
  std::condition_variable m_stopCv;
  bool m_stop = false;

  bool m_closed = false;
  std::atomic<const char*> m_driverCall{nullptr};  // static texts only
  std::atomic<const char*> m_shutdownStep{nullptr};
  std::thread m_driver;
};

}  // namespace lyra
