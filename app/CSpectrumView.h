#pragma once
// The spectrum control: a plain black surface that the engine paints the spectrum graph
// into through the RasterWindow interface.
//
// Threads: GetDC/ReleaseDC come from the playback driver. The driver draws into a back
// image that only it touches; ReleaseDC copies it into the front image under m_lock and
// queues a repaint; paintEvent (UI thread) shows the front image under the same lock.
// The client size is kept in atomics so the driver reads it without the UI thread.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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

  // The last image shown (tests, screenshots).
  QImage FrontImage();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::atomic<int> m_width{0};
  std::atomic<int> m_height{0};
  // Driver thread only.
  std::unique_ptr<RasterImage> m_back;
  RasterDC m_dc;
  std::vector<uint32_t> m_shown;  // the picture last handed over, to skip repeats
  QImage m_staging;               // converted here, then swapped with m_front
  // Shared with the UI thread.
  std::mutex m_lock;
  QImage m_front;
};

}  // namespace lyra
