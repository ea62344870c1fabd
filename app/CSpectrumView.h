#pragma once
// The spectrum control: a plain black surface that the engine paints the spectrum graph
// into through the RasterWindow interface.
//
// Threads: GetDC/ReleaseDC come from the playback driver. The driver draws into a back
// image that only it touches; ReleaseDC copies the rows that changed into the front image
// under m_lock and queues a repaint of just those rows; paintEvent (UI thread) shows the
// front image under the same lock. The client size and the visibility are kept in atomics
// so the driver reads them without the UI thread.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/Raster.h"

namespace lyra {

class CSpectrumView : public QWidget, public RasterWindow {
  Q_OBJECT
 public:
  explicit CSpectrumView(QWidget* parent = nullptr);

  RasterDC* GetDC() override;
  void ReleaseDC(RasterDC* dc) override;
  int ClientWidth() const override { return m_width.load(); }
  int ClientHeight() const override { return m_height.load(); }
  // Shown and its window not minimised.
  bool Visible() const override { return m_visible.load(); }

  // UI thread: reads the visibility afresh (the main window calls it when its state
  // changes; show and hide events do too).
  void UpdateVisible();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend struct CSpectrumViewProbe;  // tests/app/AppProbes.h

  std::atomic<int> m_width{0};
  std::atomic<int> m_height{0};
  std::atomic<bool> m_visible{false};
  // Driver thread only.
  std::unique_ptr<RasterImage> m_back;
  RasterDC m_dc;
  // Shared with the UI thread.
  std::mutex m_lock;
  QImage m_front;
};

}  // namespace lyra
