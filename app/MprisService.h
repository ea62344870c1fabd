#pragma once
// The player on the session bus as org.mpris.MediaPlayer2.lyrabox: how media keys, the
// desktop's media controls and playerctl reach a player. Without a session bus nothing
// is registered and the player runs as before.
//
// Threads: UI thread only (the bus is served by the event loop). Changes are found by
// a poll of the player's state and announced with PropertiesChanged.
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>
#include <optional>

#include "app/CMainDlg.h"

class QTimer;

namespace lyra {

class CMainWindow;

class MprisService : public QObject {
  Q_OBJECT
 public:
  MprisService(CMainDlg& dlg, CMainWindow& window, QObject* parent = nullptr);
  ~MprisService() override;
  bool Registered() const { return registered_; }

  CMainDlg& Dialog() { return dlg_; }
  CMainWindow& Window() { return window_; }
  // The player as the bus shows it. Between two items (the driver closes one and opens
  // the next) and while a new item's tags are read, the last state stands for a moment,
  // so the desktop's controls do not flash "Stopped" and an empty title.
  PlayerState State();
  // Whether there is anything to play (CanPlay, CanGoNext, CanGoPrevious).
  bool HasItems();
  QVariantMap Metadata(const PlayerState& st) const;
  static QString StatusText(const PlayerState& st);
  // The play mode as LoopStatus (Playlist, Track, None) and Shuffle, and the mode a
  // written LoopStatus or Shuffle makes of the mode now.
  static QString LoopStatusText(PlayOrder::Mode mode);
  static PlayOrder::Mode ModeForLoopStatus(PlayOrder::Mode now, const QString& loop);
  static PlayOrder::Mode ModeForShuffle(PlayOrder::Mode now, bool on);
  // Polls now: PropertiesChanged for what differs from the last poll.
  void Poll();

 private slots:
  // A control sent as a signal addressed to the player (dbus-send without --print-reply
  // and --type, as key bindings often do): acted on as the method call.
  void OnControlSignal(const QDBusMessage& message);

 private:
  void Changed(const QString& interface, const QVariantMap& changed);

  CMainDlg& dlg_;
  CMainWindow& window_;
  bool registered_ = false;
  QTimer* timer_ = nullptr;
  QString lastStatus_;
  QVariantMap lastMetadata_;
  double lastVolume_ = -1;
  int lastCanGo_ = -1;
  PlayerState shown_;   // the last state shown that was not a gap between items
  QElapsedTimer held_;  // since when the shown state is held back
  std::optional<PlayOrder::Mode> lastMode_;
};

}  // namespace lyra
