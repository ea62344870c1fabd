/*
 * Puts a saved state back into the dialog and the window, and keeps the store up to date while the
 * player runs. A timer calls Tick, which compares the present change count, geometry and folder
 * with those of the last save and posts a fresh Gather when they differ. A playing position alone
 * is saved less often. SaveAtQuit takes the final state.
 */
#include "app/StateKeeper.h"

#include <QTimer>

#include <cmath>

#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "engine/VOdor.h"

namespace lyra {
namespace {

constexpr int kTickMs = 1000;        // at most one save a second
constexpr int kPositionTicks = 30;   // a position that only moved: saved every 30 s

}  // namespace

StateKeeper::StateKeeper(CMainDlg& dlg, CMainWindow& window, PlayerStateStore& store)
    : dlg_(dlg), window_(window), store_(store), timer_(new QTimer(this)) {
  // The values held now are the baseline, so whatever was set before this object was made does not
  // count as a change.
  savedChanges_ = dlg_.ChangeCount();
  savedGeometry_ = window_.geometry();
  savedFolder_ = window_.LastFolder();
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_->start(kTickMs);
}

void StateKeeper::Restore(const SavedPlayer& saved, CMainDlg& dlg, CMainWindow& window) {
  dlg.SetVolume(saved.volume);
  dlg.SetPlayMode(saved.playMode);
  // A preamp that is not finite or lies beyond 15 dB either way leaves both ReplayGain settings
  // untouched. The dialog takes hundredths of a dB: -6.5 becomes -650, and Gather divides by 100
  // again.
  if (std::isfinite(saved.replayGainPreampDb) && std::fabs(saved.replayGainPreampDb) <= 15.0)
    dlg.RestoreReplayGain(saved.replayGainMode, static_cast<int32_t>(std::lround(saved.replayGainPreampDb * 100.0)));
  dlg.AppendItems(saved.items);
  // playing is an index into the saved items, so they are appended first.
  if (saved.playing >= 0) dlg.SetStartPosition(saved.playing, saved.positionMs);
  if (!saved.lastFileFolder.empty())
    window.SetLastFolder(QString::fromStdU16String(saved.lastFileFolder));
}

void StateKeeper::RestoreWindow(const SavedPlayer& saved, CMainWindow& window) {
  if (!saved.HasWindowGeometry()) return;
  window.RestorePlacement({saved.windowX, saved.windowY, saved.windowWidth, saved.windowHeight,
                           saved.windowMaximized});
}

SavedPlayer StateKeeper::Gather() {
  SavedPlayer s;
  s.items = dlg_.Items();
  s.playing = dlg_.PlayingItem();
  if (s.playing >= static_cast<int32_t>(s.items.size())) s.playing = -1;
  dlg_.WithEngine([&s](VOdor& engine) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    // This leaves only the lambda: with nothing playing or paused, positionMs keeps its 0 and the
    // rest is still gathered.
    if (status.playing == 0 && status.paused == 0) return;
    PlayPosition pos{};
    engine.QueryPosition(&pos);
    s.positionMs = pos.milliseconds;
  });
  if (s.playing < 0) s.positionMs = 0;
  s.volume = dlg_.Volume();
  s.playMode = dlg_.PlayMode();
  int32_t gainMode = 0, gainPreamp = 0;
  dlg_.ReplayGain(&gainMode, &gainPreamp);
  s.replayGainMode = gainMode;
  s.replayGainPreampDb = gainPreamp / 100.0;
  // The normal geometry also while maximised, so a restored window can be unmaximised.
  const WindowPlacement g = window_.Placement();
  s.SetWindowGeometry(g.x, g.y, g.width, g.height, g.maximized);
  s.lastFileFolder = s.lastFolderFolder = window_.LastFolder().toStdU16String();
  return s;
}

void StateKeeper::Tick() {
  // The count is read before Gather, so a change made after this point shows up as a difference at
  // the next tick.
  const uint64_t changes = dlg_.ChangeCount();
  const bool moved = window_.geometry() != savedGeometry_ || window_.LastFolder() != savedFolder_;
  ++ticksSincePosition_;
  if (changes == savedChanges_ && !moved && ticksSincePosition_ < kPositionTicks) return;
  SavedPlayer s = Gather();
  // The 30 ticks are over but the position is where it was last saved, as when paused, so the
  // count starts again without a write.
  if (changes == savedChanges_ && !moved && s.positionMs == savedPosition_) {
    ticksSincePosition_ = 0;
    return;
  }
  savedChanges_ = changes;
  savedGeometry_ = window_.geometry();
  savedFolder_ = window_.LastFolder();
  savedPosition_ = s.positionMs;
  ticksSincePosition_ = 0;
  store_.Post(std::move(s));
}

void StateKeeper::SaveAtQuit() {
  // No Tick may post another state once the final one is being saved.
  timer_->stop();
  store_.SaveNow(Gather());
}

}  // namespace lyra
