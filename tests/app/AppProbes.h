#pragma once
// What the window tests read of the Qt classes beyond their public calls: their widgets,
// the spectrum's front image, the tray check.
#include <QFont>
#include <QImage>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "app/CMainWindow.h"
#include "app/CSpectrumView.h"
#include "app/CStatusStrip.h"
#include "app/PlaylistModel.h"
#include "app/RaiseChannel.h"
#include "tests/app/DlgProbe.h"

#include <QLocalServer>

namespace lyra {

struct CMainWindowProbe {
  static QTreeView* List(const CMainWindow& w) { return w.m_list; }
  static CSpectrumView* Spectrum(const CMainWindow& w) { return w.m_spectrum; }
  static QWidget* SpectrumPane(const CMainWindow& w) { return w.m_pane; }
  static CStatusStrip* Status(const CMainWindow& w) { return w.m_strip; }
  static QSystemTrayIcon* Tray(const CMainWindow& w) { return w.m_tray; }
  static QMenu* TrayMenu(const CMainWindow& w) { return w.m_trayMenu; }
  // Times the status line was refreshed.
  static int Refreshes(const CMainWindow& w) { return w.m_refreshes; }
  // Replaces the check for a tray host.
  static void SetTrayProbe(CMainWindow& w, std::function<bool()> probe) { w.m_trayProbe = std::move(probe); }
  // The row the list shows as playing (in bold), -1: none.
  static int32_t PlayingRow(const CMainWindow& w) {
    const PlaylistModel* m = w.m_model;
    for (int row = 0; row < m->rowCount(); ++row) {
      const QVariant font = m->data(m->index(row), Qt::FontRole);
      if (font.isValid() && font.value<QFont>().bold()) return row;
    }
    return -1;
  }
};

struct CSpectrumViewProbe {
  // The last image shown, as a copy of its own (the driver keeps writing the front image).
  static QImage FrontImage(CSpectrumView& v) {
    std::lock_guard<std::mutex> lock(v.m_lock);
    return v.m_front.copy();
  }
};

struct CStatusStripProbe {
  static QSlider* SeekBar(const CStatusStrip& s) { return s.m_seekBar; }
  static QSlider* VolumeBar(const CStatusStrip& s) { return s.m_volumeBar; }
  static QLabel* TimeLabel(const CStatusStrip& s) { return s.m_time; }
  static QLabel* VolumeLabel(const CStatusStrip& s) { return s.m_volumeText; }
};

struct RaiseListenerProbe {
  static bool Listening(const RaiseListener& l) { return l.server_->isListening(); }
};

}  // namespace lyra
