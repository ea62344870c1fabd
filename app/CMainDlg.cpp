#include "app/CMainDlg.h"

#include <algorithm>
#include <chrono>

#include "app/Playlist.h"
#include "engine/VOdor.h"
#include "platform/Text.h"

#include <malloc.h>
#include <sys/stat.h>

namespace lyra {
namespace {

// The allocator keeps freed blocks for reuse; a cleared list of 100,000 items should not
// keep the process at its size.
void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

CMainDlg::CMainDlg(MainView& view, EngineFactory createEngine)
    : m_view(view),
      m_createEngine(createEngine),
      m_tags(createEngine),
      m_feed([this] { m_view.PostToUi([this] { TakeFound(); }); }) {}

CMainDlg::~CMainDlg() { Shutdown(); }

bool CMainDlg::OnInitDialog() {
  m_view.CenterWindow();
  m_view.BuildWindowMenu(kWindowMenu, std::size(kWindowMenu));
  BuildGainMenu();
  // The mode kept with the list (a number no mode has: the default).
  ChoosePlayMode(PlayOrder::ModeFromNumber(PlayMode()).value_or(PlayOrder::Mode::ListLoop));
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
      return OnGainCommand(id & 0xFFFF);
  }
}

void CMainDlg::OnTrayCallback(uint32_t iconId, TrayEvent event) {
  if (m_closed || iconId != kTrayIconId) return;
  if (event == TrayEvent::DoubleClick || event == TrayEvent::Activate) m_view.ShowNormal();
}

void CMainDlg::OnListDoubleClick(int32_t index) { Activate(index); }

bool CMainDlg::OnDrop(const std::vector<std::u16string>& paths, bool overList) {
  if (m_closed || !overList) return false;
  std::vector<std::u16string> files;
  std::vector<ListFeed::Entry> folders;
  for (const auto& path : paths) {
    // A path that does not fit the drop buffer would be cut into another file's name.
    if (path.size() >= static_cast<size_t>(kPathUnits)) continue;
    struct stat st;
    if (stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      folders.push_back({path, true});  // searched as the add-folder command does
      continue;
    }
    if (IsPlayableName(path) || ContainsMusicExtension(path)) files.push_back(path);
  }
  AppendItems(std::move(files));
  AddEntries(std::move(folders), false);
  return true;
}

void CMainDlg::AppendItems(std::vector<std::u16string> paths) {
  if (paths.empty()) return;
  int32_t first = 0, added = 0;
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    first = static_cast<int32_t>(m_items.size());
    for (std::u16string& p : paths) {
      m_items.push_back(std::move(p));
      // One lookup: the view of the text where it now lives is the key.
      if (m_pathIndex.insert(std::u16string_view(m_items.back())).second)
        ++added;
      else
        m_items.pop_back();
    }
  }
  if (added == 0) return;
  ++m_changes;
  m_view.ListAppended(first, added);
}

void CMainDlg::AddEntries(std::vector<ListFeed::Entry> entries, bool play) {
  if (m_closed) return;
  m_feed.Add(std::move(entries), play);
}

void CMainDlg::TakeFound() {
  if (m_closed) return;
  ListFeed::Batch batch = m_feed.Take();
  AppendItems(std::move(batch.paths));
  if (!batch.play) {
    if (!batch.more && !m_feed.Busy()) m_holdForStart.store(false);  // nothing of it to play
    return;
  }
  // Listed before or just now: one search of the list for the one path that plays (the
  // UI thread is the list's only writer, so it reads it without the lock).
  if (m_pathIndex.count(*batch.play) == 0) return;
  const auto it = std::find(m_items.begin(), m_items.end(), *batch.play);
  if (it == m_items.end()) return;
  const int32_t index = static_cast<int32_t>(it - m_items.begin());
  m_requestedIndex.store(index);
  m_startItem.store(-1);
  m_holdForStart.store(false);
  StopIfActive();
}

void CMainDlg::RebuildIndex() {
  std::unordered_set<std::u16string_view> index;
  index.reserve(m_items.size());
  for (const std::u16string& item : m_items) index.insert(item);
  m_pathIndex.swap(index);
}

void CMainDlg::RemoveRows(std::vector<int32_t> rows) {
  if (m_closed) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const int32_t size = static_cast<int32_t>(m_items.size());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [size](int32_t r) { return r < 0 || r >= size; }),
             rows.end());
  if (rows.empty()) return;
  if (rows.size() == static_cast<size_t>(size)) {
    Clear();
    return;
  }
  const int32_t playing = m_playingItem.load();
  const bool playingGone = std::binary_search(rows.begin(), rows.end(), playing);
  auto follow = [&rows](int32_t index) {
    return index - static_cast<int32_t>(std::lower_bound(rows.begin(), rows.end(), index) - rows.begin());
  };
  // Runs of rows from the bottom up, so the rows above keep their numbers.
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (size_t end = rows.size(); end > 0;) {
    size_t begin = end - 1;
    while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
    runs.push_back({rows[begin], static_cast<int32_t>(end - begin)});
    end = begin;
  }
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    for (const auto& [first, count] : runs)
      m_items.erase(m_items.begin() + first, m_items.begin() + first + count);
    m_removals.push_back(rows);
    // With the list, so the driver does not ask the order about rows already gone (the
    // order's lock is never held while the list's is taken).
    m_order.RowsRemoved(rows);
  }
  // The index is this thread's alone: rebuilt outside the lock the driver polls, before
  // anything on this thread looks at it again (the texts after the first removed row moved).
  RebuildIndex();
  // Told outside the lock: the view may ask the list again while it updates.
  for (const auto& [first, count] : runs) m_view.ListRemoved(first, count);
  ++m_changes;
  const int32_t requested = m_requestedIndex.load();
  if (requested >= 0) m_requestedIndex.store(follow(requested));
  if (const int32_t start = m_startItem.load(); start >= 0)
    m_startItem.store(std::binary_search(rows.begin(), rows.end(), start) ? -1 : follow(start));
  if (playing >= 0) {
    const int32_t now = follow(playing);
    m_playingItem.store(playingGone ? -1 : now);
    m_view.MarkPlaying(playingGone ? -1 : now);
    if (playingGone) {
      // The item that followed the one removed plays next.
      m_requestedIndex.store(now);
      StopIfActive();
    }
  }
}

void CMainDlg::FollowRemovals(int32_t* indices, size_t count) {
  std::lock_guard<std::mutex> lock(m_listLock);
  for (const std::vector<int32_t>& rows : m_removals)
    for (size_t i = 0; i < count; ++i)
      if (indices[i] >= 0)
        indices[i] -= static_cast<int32_t>(std::lower_bound(rows.begin(), rows.end(), indices[i]) -
                                           rows.begin());
  m_removals.clear();
}

void CMainDlg::SetStartPosition(int32_t index, uint32_t milliseconds) {
  m_startMs.store(milliseconds);
  m_startItem.store(index);
}

void CMainDlg::AddStartEntries(std::vector<ListFeed::Entry> entries) {
  if (entries.empty()) return;
  m_startItem.store(-1);  // what the command line names plays, not the restored item
  m_holdForStart.store(true);
  AddEntries(std::move(entries), true);
}

uint32_t CMainDlg::TakeStartPosition(int32_t index) {
  int32_t expected = index;
  if (index < 0 || !m_startItem.compare_exchange_strong(expected, -1)) return 0;
  return m_startMs.load();
}

const std::u16string* CMainDlg::ItemAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return nullptr;
  return &m_items[static_cast<size_t>(index)];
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
  AppendItems(std::move(paths));
}

void CMainDlg::AddFolder() {
  std::optional<std::u16string> folder = m_view.BrowseFolder();
  if (!folder || folder->empty()) return;
  AddEntries({{*folder, true}}, false);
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
  m_feed.Cancel();  // a search under way adds nothing more
  m_holdForStart.store(false);
  m_requestedIndex.store(-1);
  m_startItem.store(-1);
  m_playingItem.store(-1);  // the driver marks the next item it opens
  // Swapped with empty ones, so the memory of a big list goes back.
  std::unordered_set<std::u16string_view>().swap(m_pathIndex);
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    std::deque<std::u16string>().swap(m_items);
    m_removals.clear();
  }
  ++m_changes;
  ReturnFreeMemory();
  m_view.ListClear();
  m_view.SetTitle(kTextTitle);
  FillTray(kTextTitle);
  m_view.ModifyTray(m_trayIcon);
}

void CMainDlg::Activate(int32_t index) {
  std::u16string text;
  // Index -1, a double-click below the last item, ends here without disturbing playback.
  if (index < 0 || !ItemText(index, text) || text.empty()) return;
  // Stored before the stop, so the driver finds the index when it looks for what to play next.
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
    // The engine takes an unsigned distance and a separate direction: -5000 becomes 5000 with
    // kMoveBackward. Two seconds into an item that move is refused, and the zeroed position below
    // goes to the start instead.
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
  if (m_volume.exchange(v) != v) ++m_changes;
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
  const int32_t count = ItemCount();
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

namespace {

// What the stream open in engine does, where it is and how long it is; position and
// length are left as they are when no stream plays or is paused.
void ReadPlayback(VOdor& engine, PlayerState::Status& status, uint32_t& positionMs, uint32_t& lengthMs) {
  PlaybackStatus now{};
  engine.QueryStatus(&now);
  status = now.playing ? PlayerState::kPlaying : now.paused ? PlayerState::kPaused : PlayerState::kStopped;
  if (status == PlayerState::kStopped) return;
  PlayPosition pos{};
  engine.QueryPosition(&pos);
  positionMs = pos.milliseconds;
  StreamProperties props{};
  engine.QueryStreamProperties(&props);
  lengthMs = props.lengthMilliseconds;
}

}  // namespace

PlayerState CMainDlg::QueryPlayer() {
  PlayerState st;
  st.item = m_playingItem.load();
  if (st.item >= 0) ItemText(st.item, st.path);
  std::u16string path = st.path;
  WithEngine([&](VOdor& engine) { ReadPlayback(engine, st.status, st.positionMs, st.lengthMs); });
  if (st.status != PlayerState::kStopped && !path.empty()) {
    // Read by the tag reader's thread: a poll never waits for a file.
    if (std::optional<TagReader::Tags> tags = m_tags.Get(path)) {
      st.title = std::move(tags->title);
      st.artist = std::move(tags->artist);
      st.album = std::move(tags->album);
    } else {
      st.tagsKnown = false;
    }
  }
  return st;
}

// SetVolume does the limiting: 98 + 5 = 103 is stored as 100.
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
  WithEngine([&](VOdor& engine) { ReadPlayback(engine, p.status, p.positionMs, p.lengthMs); });
  if (p.lengthMs) p.positionMs = std::min(p.positionMs, p.lengthMs);
  // Between two items (neither flag) the entry keeps its text; with nothing to play on
  // (the list played through once, or emptied) it reads as at the start.
  if (p.status == PlayerState::kPlaying) ShowPauseText(kTextPause);
  if (p.status == PlayerState::kPaused) ShowPauseText(kTextResume);
  if (p.status == PlayerState::kStopped && m_playingItem.load() < 0) ShowPauseText(kTextPauseResume);
  return p;
}

void CMainDlg::ChoosePlayMode(PlayOrder::Mode mode) {
  m_order.SetMode(mode);
  SetPlayMode(static_cast<int32_t>(mode));  // kept with the list
  const uint32_t chosen = kCmdModeListLoop + static_cast<uint32_t>(mode);
  for (const MenuEntry& entry : kPlayModeMenu) m_view.SetMenuChecked(entry.id, entry.id == chosen);
}

void CMainDlg::TogglePlaylist() {
  if (m_view.IsListVisible()) {
    // m_spectrumRect itself is not changed, so showing the list again can restore the spectrum
    // from it.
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
  // Set before the view is touched, because taking the window down can raise a close event that
  // leads back here.
  m_closed = true;
  m_view.DeleteTray(m_trayIcon);
  m_view.DestroyWindow();
  // A normal close ends with 0 whichever way it came (Enter gives 1, the others 2).
  (void)id;
  m_view.Quit(0);
}

// Only fills the record; the caller still has to pass it to the view.
void CMainDlg::FillTray(const std::u16string& tip) {
  m_trayIcon.id = kTrayIconId;
  m_trayIcon.tip = ShortenTrayTip(tip);
}

void CMainDlg::Shutdown() {
  m_feed.Stop();
  m_tags.Stop();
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

// Reads only atomics and takes no lock, so it still answers while another thread is stuck holding
// one.
std::string CMainDlg::ShutdownProgress() const {
  const char* step = m_shutdownStep.load();
  const char* call = m_driverCall.load();
  std::string text = step ? step : "the window to close";
  if (call) text += std::string("; the playback driver is in ") + call;
  return text;
}

std::vector<std::u16string> CMainDlg::Items() {
  std::lock_guard<std::mutex> lock(m_listLock);
  return {m_items.begin(), m_items.end()};
}

int32_t CMainDlg::ItemCount() {
  // Until the start's own item is found, the driver starts nothing else.
  if (m_holdForStart.load()) return 0;
  std::lock_guard<std::mutex> lock(m_listLock);
  return static_cast<int32_t>(m_items.size());
}

bool CMainDlg::ItemText(int32_t index, std::u16string& text) {
  std::lock_guard<std::mutex> lock(m_listLock);
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return false;
  const std::u16string& item = m_items[static_cast<size_t>(index)];
  // At most 4095 units are copied, which leaves room for the terminator within kPathUnits.
  text.assign(item, 0, std::min<size_t>(item.size(), kPathUnits - 1));
  return true;
}

void CMainDlg::SetTitle(const std::u16string& title) { m_view.SetTitle(title); }

void CMainDlg::ModifyTray(const TrayIconData& record) { m_view.ModifyTray(record); }

RasterWindow* CMainDlg::SpectrumWindow() { return m_view.SpectrumWindow(); }

// Returns true after the full pause and false as soon as a stop is requested. The predicate
// absorbs spurious wake-ups and ends the wait at once if the flag was already set.
bool CMainDlg::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_stopLock);
  return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

bool CMainDlg::StopRequested() {
  std::lock_guard<std::mutex> lock(m_stopLock);
  return m_stop;
}

void CMainDlg::StoreEngine(VOdor* engine) {
  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    m_engine = engine;
  }
  // The driver's first engine: the restored item is its first request (a request made
  // before would have been dropped by the engine's making).
  if (engine && !m_startAsked.exchange(true)) {
    const int32_t start = m_startItem.load();
    if (start >= 0) m_requestedIndex.store(start);
  }
}

// Reads and clears in one step, so an index stored by the UI thread in between cannot be lost.
int32_t CMainDlg::TakeRequestedIndex() { return m_requestedIndex.exchange(-1); }

void CMainDlg::ResetRequestedIndex() { m_requestedIndex.store(-1); }

}  // namespace lyra
