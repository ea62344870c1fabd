#pragma once
// Keeps the player's state file up to date: restores it at start, saves within a second
// of every change of the list, the item playing, the volume or the window (and the
// position of the item playing now and then), and at quit.
//
// Threads: UI thread; the writing itself is the store's writer thread.
#include <QObject>
#include <QRect>

#include "app/PlayerState.h"

class QTimer;

namespace lyra {

class CMainDlg;
class CMainWindow;

class StateKeeper : public QObject {
 public:
  StateKeeper(CMainDlg& dlg, CMainWindow& window, PlayerStateStore& store);

  // Before the dialog's initialisation: the list, the item to resume and where, the
  // volume and the dialogs' folder.
  static void Restore(const SavedPlayer& saved, CMainDlg& dlg, CMainWindow& window);
  // After the dialog's initialisation (which gives the window its first size): the
  // window's kept size and place.
  static void RestoreWindow(const SavedPlayer& saved, CMainWindow& window);
  // The state now.
  SavedPlayer Gather();
  // Once, when the player ends: written before this returns.
  void SaveAtQuit();

 private:
  void Tick();

  CMainDlg& dlg_;
  CMainWindow& window_;
  PlayerStateStore& store_;
  QTimer* timer_;
  uint64_t savedChanges_ = 0;
  QRect savedGeometry_;
  QString savedFolder_;
  uint32_t savedPosition_ = 0;
  int ticksSincePosition_ = 0;
};

}  // namespace lyra
