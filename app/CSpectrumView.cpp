#include "app/CSpectrumView.h"

#include <QPainter>
#include <algorithm>
#include <QResizeEvent>

namespace lyra {

CSpectrumView::CSpectrumView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

RasterDC* CSpectrumView::GetDC() {
  int w = m_width.load(), h = m_height.load();
  if (w <= 0 || h <= 0) return nullptr;
  if (!m_back || m_back->Width() != w || m_back->Height() != h) {
    m_back = RasterImage::Create(w, h);
    if (!m_back) return nullptr;
    m_back->Fill(0);
  }
  m_dc.SelectImage(m_back.get());
  return &m_dc;
}

void CSpectrumView::ReleaseDC(RasterDC* dc) {
  if (dc != &m_dc || !m_back) return;
  const int w = m_back->Width(), h = m_back->Height();
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const uint32_t* px = m_back->Pixels();
  // An idle graph paints the same picture again and again: nothing new to show.
  if (m_shown.size() == n && std::equal(px, px + n, m_shown.begin())) return;
  m_shown.assign(px, px + n);
  // The two images are reused: no allocation per paint.
  if (m_staging.width() != w || m_staging.height() != h)
    m_staging = QImage(w, h, QImage::Format_RGB32);
  if (m_staging.isNull()) {
    m_shown.clear();
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = m_back->Row(y);
    auto* dst = reinterpret_cast<uint32_t*>(m_staging.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_front.swap(m_staging);
  }
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QImage CSpectrumView::FrontImage() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_front;
}

void CSpectrumView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_front.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The graph is drawn in device-independent pixels; at higher scales it is enlarged
  // whole, so its labels keep their size relative to the window.
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(QPoint(0, 0), m_front);
}

void CSpectrumView::resizeEvent(QResizeEvent* event) {
  m_width.store(event->size().width());
  m_height.store(event->size().height());
  QWidget::resizeEvent(event);
}

}  // namespace lyra
