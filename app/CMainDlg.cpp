#include "app/CMainDlg.h"

#include <algorithm>
#include <chrono>

#include "app/Playlist.h"
#include "engine/VOdor.h"

namespace lyra {

CMainDlg::CMainDlg(MainView& view, EngineFactory createEngine)
    : m_view(view), m_createEngine(createEngine) {}

CMainDlg::~CMainDlg() { Shutdown(); }

bool CMainDlg::OnInitDialog() {
  m_view.CenterWindow();
  m_view.BuildWindowMenu(kWindowMenu, std::size(kWindowMenu));
  ChoosePlayMode(m_order.GetMode());
  m_view.LoadIcons();
  FillTray(kTextTitle);
  m_view.AddTray(m_trayIcon, kTrayMenu, std::size(kTrayMenu));  // runs without one if absent

  m_listRect = m_view.ListClientRect();
  m_spectrumRect = m_view.SpectrumClientRect();
  m_spectrumRect.left = m_listRect.right;
  m_spectrumRect.right += m_listRect.right;
  m_spectrumRect.top = m_listRect.top;
  m_spectrumRect.bottom = m_listRect.bottom;

  m_view.SetTitle(kTextTitle);
  m_view.AcceptDrops();
  m_view.SetListColumn(kTextColumn, kColumnWidth);

  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    m_engine = nullptr;
  }
  if (!m_driver.joinable()) m_driver = std::thread(PlaybackDriver, this, m_createEngine);
  return true;
}

void CMainDlg::OnCommand(uint32_t id) {
  if (m_closed) return;
  switch (id) {
    case kCmdOk:
    case kCmdCancel:
      Close(id);
      break;
    case kCmdAbout:
      m_view.ShowAbout();
      break;
    default:
      break;
  }
}

bool CMainDlg::OnSysCommand(uint32_t id) {
  if (m_closed) return true;
  switch (id & 0xFFFF) {
    case kCmdTogglePlaylist: TogglePlaylist(); return true;
    case kCmdAddFolder: AddFolder(); return true;
    case kCmdAddMusic: AddMusic(); return true;
    case kCmdClear: Clear(); return true;
    case kCmdPlayMode: return true;
    case kCmdModeListLoop: ChoosePlayMode(PlayOrder::Mode::ListLoop); return true;
    case kCmdModeRepeatOne: ChoosePlayMode(PlayOrder::Mode::RepeatOne); return true;
    case kCmdModeShuffle: ChoosePlayMode(PlayOrder::Mode::Shuffle); return true;
    case kCmdModeOnce: ChoosePlayMode(PlayOrder::Mode::Once); return true;
    case kCmdPlayNext: PlayNext(); return true;
    case kCmdPauseResume: PauseResume(); return true;
    case kCmdAbout: m_view.ShowAbout(); return true;
    case kCmdMinimize:
      // Without a tray a hidden window could never come back: minimise as usual.
      if (!m_view.TrayAvailable()) return false;
      m_view.HideWindow();
      return true;
    default:
      return false;
  }
}

void CMainDlg::OnTrayCallback(uint32_t iconId, TrayEvent event) {
  if (m_closed || iconId != kTrayIconId) return;
  if (event == TrayEvent::DoubleClick || event == TrayEvent::Activate) m_view.ShowNormal();
}

void CMainDlg::OnListDoubleClick(int32_t index) { Activate(index); }

bool CMainDlg::OnDrop(const std::vector<std::u16string>& paths, bool overList) {
  if (m_closed || !overList) return false;
  for (const auto& path : paths) {
    // A path that does not fit the drop buffer would be cut into another file's name.
    if (path.size() >= static_cast<size_t>(kPathUnits)) continue;
    if (m_pathIndex.count(path) == 0 && ContainsMusicExtension(path)) AppendItem(path);
  }
  return true;
}

void CMainDlg::AppendItem(const std::u16string& path) {
  if (m_pathIndex.count(path) != 0) return;
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    m_items.push_back(path);
  }
  m_view.ListAppend(path);
  m_pathIndex.insert(path);
}

void CMainDlg::AddMusic() {
  std::optional<std::vector<std::u16string>> chosen = m_view.OpenFiles();
  if (!chosen || chosen->empty()) return;
  std::u16string result = BuildOpenFileResult(*chosen);
  std::vector<std::u16string> paths;
  size_t units;
  if (!result.empty()) {
    units = result.size();
    paths = ParseOpenFileResult(result);
  } else {
    // Files from several folders (a portal dialog's recent files): each as a full path.
    units = 1;
    for (const auto& p : *chosen) units += p.size() + 1;
    paths = *chosen;
  }
  if (units > static_cast<size_t>(kOpenFileResultUnits)) {
    m_view.ShowWarning(kTextTooManyFiles, kTextTooManyFilesCaption);
    return;
  }
  for (const auto& p : paths) AppendItem(p);
}

void CMainDlg::AddFolder() {
  std::optional<std::u16string> folder = m_view.BrowseFolder();
  if (!folder || folder->empty()) return;
  std::u16string base = *folder;
  if (base.back() != u'/') base += u'/';
  ScanFolder(base, kMusicPattern);
}

void CMainDlg::ScanFolder(const std::u16string& folder, const std::u16string& pattern) {
  lyra::ScanFolder(folder, pattern, [this](const std::u16string& path) { AppendItem(path); });
}

void CMainDlg::StopIfActive() {
  if (m_pathIndex.empty()) return;
  WithEngine([](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.playing != 0 || status.paused != 0) engine.StopPlayback();
  });
}

void CMainDlg::Clear() {
  StopIfActive();
  m_requestedIndex.store(-1);
  m_playingItem.store(-1);  // the driver marks the next item it opens
  m_pathIndex.clear();
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    m_items.clear();
  }
  m_view.ListClear();
  m_view.SetTitle(kTextTitle);
  FillTray(kTextTitle);
  m_view.ModifyTray(m_trayIcon);
}

void CMainDlg::Activate(int32_t index) {
  std::u16string text;
  if (index < 0 || !ItemText(index, text) || text.empty()) return;
  m_requestedIndex.store(index);
  StopIfActive();
}

void CMainDlg::PlayNext() {
  // The driver goes on as the mode says once the item stops; only an item repeated
  // would come again, so there the next one is asked for.
  const int32_t playing = m_playingItem.load();
  if (m_order.GetMode() == PlayOrder::Mode::RepeatOne && playing >= 0) {
    const int32_t next = m_order.Next(playing, ItemCount(), true);
    if (next >= 0) m_requestedIndex.store(next);
  }
  StopIfActive();
}

void CMainDlg::SeekBy(int32_t milliseconds) {
  WithEngine([&](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.playing == 0 && status.paused == 0) return;
    PlayPosition by{};
    by.milliseconds = static_cast<uint32_t>(milliseconds < 0 ? -milliseconds : milliseconds);
    // Past either end the engine refuses; then go to the start, or leave it be.
    if (!engine.MovePosition(kPosMilliseconds, &by, milliseconds < 0 ? kMoveBackward : kMoveForward) &&
        milliseconds < 0) {
      PlayPosition start{};
      engine.MovePosition(kPosMilliseconds, &start, kMoveFromStart);
    }
  });
}

void CMainDlg::SetVolume(int32_t percent) {
  const int32_t v = std::clamp(percent, 0, 100);
  m_volume.store(v);
  WithEngine([&](VOdor& engine) { engine.SetSoftwareVolume(v, v); });
}

void CMainDlg::Play() {
  bool resumed = false, idle = false;
  WithEngine([&](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.paused != 0) resumed = engine.ResumePlayback() != 0;
    idle = status.playing == 0 && status.paused == 0;
  });
  if (resumed) ShowPauseText(kTextPause);
  // The list played through once: play starts it again.
  const int32_t count = ItemCount();
  if (idle && m_playingItem.load() < 0 && count > 0) Activate(m_order.Next(-1, count));
}

void CMainDlg::Pause() {
  bool paused = false;
  WithEngine([&](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.playing != 0) paused = engine.PausePlayback() != 0;
  });
  if (paused) ShowPauseText(kTextResume);
}

void CMainDlg::PlayPrevious() {
  const int32_t count = static_cast<int32_t>(Items().size());
  const int32_t playing = m_playingItem.load();
  if (count <= 0) return;
  Activate(m_order.Previous(playing, count));
}

void CMainDlg::SeekTo(uint32_t milliseconds) {
  WithEngine([&](VOdor& engine) {
    PlayPosition to{};
    to.milliseconds = milliseconds;
    engine.MovePosition(kPosMilliseconds, &to, kMoveFromStart);
  });
}

PlayerState CMainDlg::QueryPlayer() {
  PlayerState st;
  st.item = m_playingItem.load();
  if (st.item >= 0) ItemText(st.item, st.path);
  std::u16string path = st.path;
  WithEngine([&](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    st.status = status.playing ? PlayerState::kPlaying
                : status.paused ? PlayerState::kPaused
                                : PlayerState::kStopped;
    if (st.status == PlayerState::kStopped) return;
    PlayPosition pos{};
    engine.QueryPosition(&pos);
    st.positionMs = pos.milliseconds;
    StreamProperties props{};
    engine.QueryStreamProperties(&props);
    st.lengthMs = props.lengthMilliseconds;
    if (path != m_tagPath && !path.empty()) {
      m_tagPath = path;
      m_tagTitle.clear();
      m_tagArtist.clear();
      m_tagAlbum.clear();
      StreamTags tags{};
      if (engine.ReadFileTagsWide(path.c_str(), kFormatAuto, kTagBest, &tags)) {
        m_tagTitle = tags.titleWide;
        m_tagArtist = tags.artistWide;
        m_tagAlbum = tags.albumWide;
      }
    }
  });
  if (st.status != PlayerState::kStopped && path == m_tagPath) {
    st.title = m_tagTitle;
    st.artist = m_tagArtist;
    st.album = m_tagAlbum;
  }
  return st;
}

void CMainDlg::ChangeVolume(int32_t percent) { SetVolume(m_volume.load() + percent); }

void CMainDlg::PauseResume() {
  if (m_pathIndex.empty()) return;
  const char16_t* text = nullptr;
  WithEngine([&](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.playing == 0 && status.paused != 0) {
      engine.ResumePlayback();
      text = kTextPause;
    } else {
      engine.PausePlayback();
      text = kTextResume;
    }
  });
  if (text) ShowPauseText(text);
}

void CMainDlg::ShowPauseText(const char16_t* text) {
  if (text == m_pauseText) return;
  m_pauseText = text;
  m_view.SetMenuText(kCmdPauseResume, text);
}

PlayerProgress CMainDlg::Refresh() {
  PlayerProgress p;
  p.volume = m_volume.load();
  WithEngine([&](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    p.status = status.playing ? PlayerState::kPlaying
               : status.paused ? PlayerState::kPaused
                               : PlayerState::kStopped;
    if (p.status == PlayerState::kStopped) return;
    PlayPosition pos{};
    engine.QueryPosition(&pos);
    StreamProperties props{};
    engine.QueryStreamProperties(&props);
    p.lengthMs = props.lengthMilliseconds;
    p.positionMs = p.lengthMs ? std::min(pos.milliseconds, p.lengthMs) : pos.milliseconds;
  });
  // Between two items (neither flag) the entry keeps its text; with nothing to play on
  // (the list played through once, or emptied) it reads as at the start.
  if (p.status == PlayerState::kPlaying) ShowPauseText(kTextPause);
  if (p.status == PlayerState::kPaused) ShowPauseText(kTextResume);
  if (p.status == PlayerState::kStopped && m_playingItem.load() < 0) ShowPauseText(kTextPauseResume);
  return p;
}

void CMainDlg::ChoosePlayMode(PlayOrder::Mode mode) {
  m_order.SetMode(mode);
  const uint32_t chosen = kCmdModeListLoop + static_cast<uint32_t>(mode);
  for (const MenuEntry& entry : kPlayModeMenu) m_view.SetMenuChecked(entry.id, entry.id == chosen);
}

void CMainDlg::TogglePlaylist() {
  if (m_view.IsListVisible()) {
    m_view.MoveSpectrum({m_listRect.left, m_spectrumRect.top, m_spectrumRect.right,
                         m_spectrumRect.bottom});
    m_view.ShowList(false);
    m_view.SetMenuText(kCmdTogglePlaylist, kTextShowPlaylist);
  } else {
    m_view.ShowList(true);
    m_view.MoveSpectrum(m_spectrumRect);
    m_view.SetMenuText(kCmdTogglePlaylist, kTextHidePlaylist);
  }
}

void CMainDlg::Close(uint32_t id) {
  if (m_closed) return;
  m_closed = true;
  m_view.DeleteTray(m_trayIcon);
  m_view.DestroyWindow();
  // A normal close ends with 0 whichever way it came (Enter gives 1, the others 2).
  (void)id;
  m_view.Quit(0);
}

void CMainDlg::FillTray(const std::u16string& tip) {
  m_trayIcon.id = kTrayIconId;
  m_trayIcon.tip = ShortenTrayTip(tip);
}

void CMainDlg::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stop = true;
  }
  m_stopCv.notify_all();
  // A playing stream would keep the driver in its poll until the next wake-up; stopping
  // it here ends the poll at once.
  m_shutdownStep.store("the engine to stop");
  WithEngine([](VOdor& engine) { engine.StopPlayback(); });
  m_shutdownStep.store("the playback driver to end");
  if (m_driver.joinable()) m_driver.join();
  m_shutdownStep.store("the window to be taken down");
}

std::string CMainDlg::ShutdownProgress() const {
  const char* step = m_shutdownStep.load();
  const char* call = m_driverCall.load();
  std::string text = step ? step : "the window to close";
  if (call) text += std::string("; the playback driver is in ") + call;
  return text;
}

std::vector<std::u16string> CMainDlg::Items() {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_items;
}

bool CMainDlg::HasEngine() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  return m_engine != nullptr;
}

int32_t CMainDlg::ItemCount() {
  std::lock_guard<std::mutex> lock(m_listLock);
  return static_cast<int32_t>(m_items.size());
}

bool CMainDlg::ItemText(int32_t index, std::u16string& text) {
  std::lock_guard<std::mutex> lock(m_listLock);
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return false;
  const std::u16string& item = m_items[static_cast<size_t>(index)];
  text.assign(item, 0, std::min<size_t>(item.size(), kPathUnits - 1));
  return true;
}

void CMainDlg::SetTitle(const std::u16string& title) { m_view.SetTitle(title); }

void CMainDlg::ModifyTray(const TrayIconData& record) { m_view.ModifyTray(record); }

RasterWindow* CMainDlg::SpectrumWindow() { return m_view.SpectrumWindow(); }

bool CMainDlg::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_stopLock);
  return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

bool CMainDlg::StopRequested() {
  std::lock_guard<std::mutex> lock(m_stopLock);
  return m_stop;
}

void CMainDlg::StoreEngine(VOdor* engine) {
  std::lock_guard<std::mutex> lock(m_engineLock);
  m_engine = engine;
}

int32_t CMainDlg::TakeRequestedIndex() { return m_requestedIndex.exchange(-1); }

void CMainDlg::ResetRequestedIndex() { m_requestedIndex.store(-1); }

}  // namespace lyra
