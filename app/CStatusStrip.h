#pragma once
// The line under the spectrum: a seek bar over the item playing, its elapsed time and
// length, and the volume as a small slider with its percentage. It shows what it is given
// and reports what the user sets; CMainWindow refreshes it from CMainDlg::Refresh.
//
// Threads: UI thread only.
#include <QString>
#include <QWidget>
#include <functional>

#include "app/CMainDlg.h"

class QLabel;
class QSlider;

namespace lyra {

class CStatusStrip : public QWidget {
  Q_OBJECT
 public:
  explicit CStatusStrip(QWidget* parent = nullptr);

  // What the user asks for: a position in the item playing (ms), a volume (percent).
  void OnSeek(std::function<void(uint32_t)> seek) { m_seek = std::move(seek); }
  void OnVolume(std::function<void(int32_t)> volume) { m_volume = std::move(volume); }

  void Show(const PlayerProgress& progress);

  // "elapsed / length": m:ss, or h:mm:ss for an item of an hour or more; only the
  // elapsed time when the length is not known.
  static QString TimeText(uint32_t positionMs, uint32_t lengthMs);

 private:
  friend struct CStatusStripProbe;  // tests/app/AppProbes.h

  QSlider* m_seekBar = nullptr;
  QLabel* m_time = nullptr;
  QSlider* m_volumeBar = nullptr;
  QLabel* m_volumeText = nullptr;
  std::function<void(uint32_t)> m_seek;
  std::function<void(int32_t)> m_volume;
  bool m_showing = false;  // values set by Show, not by the user
};

}  // namespace lyra
