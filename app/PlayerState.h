#pragma once
// What the player keeps between runs, in one file under $XDG_STATE_HOME/lyrabox/
// (~/.local/state/lyrabox/ without it): the list, the item playing and its position, the
// volume, the play mode, the window's place, the dialogs' last folders and the
// ReplayGain settings.
//
// A save writes a new file beside the old one, flushes it and renames it over the old
// one, so a kill or a full disk at any moment leaves the previous state or the new one,
// never a mixture. A file that cannot be read back is moved aside (state.damaged-...) and
// the player starts empty.
//
// Threads: Load and SaveNow on the calling thread; Post hands a state to the store's own
// writer thread, which writes the newest one it was given. The destructor waits for it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lyra {

struct SavedPlayer {
  std::vector<std::u16string> items;
  int32_t playing = -1;        // the list item playing when saved, -1: none
  uint32_t positionMs = 0;     // where in it
  int32_t volume = 100;        // percent
  int32_t playMode = 0;        // 0: the list in order, endlessly (the default)
  int32_t windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;  // width 0: none kept
  bool windowMaximized = false;
  std::u16string lastFileFolder;    // where the open-file dialog was last left
  std::u16string lastFolderFolder;  // where the add-folder dialog was last left
  int32_t replayGainMode = 0;
  double replayGainPreampDb = 0.0;

  bool HasWindowGeometry() const { return windowWidth > 0 && windowHeight > 0; }
  void SetWindowGeometry(int32_t x, int32_t y, int32_t width, int32_t height, bool maximized) {
    windowX = x;
    windowY = y;
    windowWidth = width;
    windowHeight = height;
    windowMaximized = maximized;
  }

  friend bool operator==(const SavedPlayer&, const SavedPlayer&) = default;
};

// The file's text and back. Parse fails (nullopt) on anything it does not recognise.
std::string SerializePlayer(const SavedPlayer& state);
std::optional<SavedPlayer> ParsePlayer(const std::string& text);

class PlayerStateStore {
 public:
  // folder: where the file lives; empty: the default folder (DefaultFolder()).
  explicit PlayerStateStore(std::string folder = {});
  ~PlayerStateStore();
  PlayerStateStore(const PlayerStateStore&) = delete;
  PlayerStateStore& operator=(const PlayerStateStore&) = delete;

  // $XDG_STATE_HOME/lyrabox (when absolute), else $HOME/.local/state/lyrabox; empty when
  // neither can be found.
  static std::string DefaultFolder();
  const std::string& Folder() const { return folder_; }
  std::string FilePath() const;

  // The kept state; an empty one when there is none. A damaged file is moved aside and
  // reported with one line on stderr.
  SavedPlayer Load();
  // Writes state now (after any save under way); false when it could not be written
  // (then the previous file stays as it was).
  bool SaveNow(const SavedPlayer& state);
  // Hands state to the writer thread; returns at once.
  void Post(SavedPlayer state);
  // Waits until what was posted is written.
  void Flush();

 private:
  friend struct PlayerStateStoreProbe;  // tests/app/StateProbe.h

  bool Write(const SavedPlayer& state);
  // Counts a failed save and reports the first of a run of them (lock_ held).
  void NoteResult(bool ok, int err);
  void Run();

  std::string folder_;
  mutable std::mutex lock_;
  std::condition_variable cv_;
  std::optional<SavedPlayer> pending_;
  bool writing_ = false;
  bool quit_ = false;
  int failures_ = 0;  // saves that failed since the store was made
  bool reported_ = false;
  std::mutex writeLock_;  // one write at a time (writer thread and SaveNow)
  std::thread writer_;
};

}  // namespace lyra
