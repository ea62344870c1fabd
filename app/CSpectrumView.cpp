#include "app/CSpectrumView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <algorithm>

namespace lyra {

namespace {

// The raster keeps 0x00RRGGBB; Qt's RGB32 wants the top byte set.
constexpr uint32_t kOpaque = 0xFF000000u;

// Copies the source row into dst; true when anything differed.
bool CopyRow(const uint32_t* src, uint32_t* dst, int width) {
  int x = 0;
  while (x < width && (src[x] | kOpaque) == dst[x]) ++x;
  if (x == width) return false;
  for (; x < width; ++x) dst[x] = src[x] | kOpaque;
  return true;
}

}  // namespace

CSpectrumView::CSpectrumView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Only the driver draws into the back image, so a drawer may copy just what changed.
  m_dc.SetRetained(true);
}

RasterDC* CSpectrumView::GetDC() {
  int w = m_width.load(), h = m_height.load();
  if (w <= 0 || h <= 0) return nullptr;
  if (!m_back || m_back->Width() != w || m_back->Height() != h) {
    m_dc.SelectImage(nullptr);
    m_back = RasterImage::Create(w, h);
    if (!m_back) return nullptr;
    m_back->Fill(0);
    m_dc.SelectImage(m_back.get());  // also forgets the last drawing
  }
  m_dc.ResetChangedRows();
  return &m_dc;
}

void CSpectrumView::ReleaseDC(RasterDC* dc) {
  if (dc != &m_dc || !m_back) return;
  const int w = m_back->Width(), h = m_back->Height();
  // Rows outside what the drawer says it changed still equal the front image.
  int from = std::clamp(dc->ChangedTop(), 0, h), to = std::clamp(dc->ChangedBottom(), 0, h);
  int first = h, last = -1;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_front.width() != w || m_front.height() != h) {
      QImage fresh(w, h, QImage::Format_RGB32);
      if (fresh.isNull()) return;
      fresh.fill(Qt::black);
      m_front.swap(fresh);
      first = 0;  // a new size: the whole widget shows the new image
      last = h - 1;
      from = 0;
      to = h;
    }
    // Only the rows that changed are copied and repainted: an idle graph changes none,
    // a playing one mostly the rows under its curves.
    uint32_t* front = reinterpret_cast<uint32_t*>(m_front.bits());
    const qsizetype stride = m_front.bytesPerLine() / 4;
    for (int y = from; y < to; ++y) {
      if (!CopyRow(m_back->Row(y), front + y * stride, w)) continue;
      first = std::min(first, y);
      last = y;
    }
  }
  if (last < 0) return;
  const QRect dirty(0, first, w, last - first + 1);
  QMetaObject::invokeMethod(this, [this, dirty] { update(dirty); }, Qt::QueuedConnection);
}

void CSpectrumView::UpdateVisible() {
  const QWidget* top = window();
  m_visible.store(isVisible() && !(top && top->isMinimized()));
}

void CSpectrumView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  std::lock_guard<std::mutex> lock(m_lock);
  // The graph is drawn in device-independent pixels; at higher scales it is enlarged
  // whole, so its labels keep their size relative to the window. Black only where the
  // image does not reach (before the first paint, or just after a resize).
  const QRect shown = area & m_front.rect();
  for (const QRect& r : QRegion(area).subtracted(QRegion(shown))) painter.fillRect(r, Qt::black);
  if (!shown.isEmpty()) painter.drawImage(shown, m_front, shown);
}

void CSpectrumView::resizeEvent(QResizeEvent* event) {
  m_width.store(event->size().width());
  m_height.store(event->size().height());
  QWidget::resizeEvent(event);
}

void CSpectrumView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateVisible();
}

void CSpectrumView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateVisible();
}

}  // namespace lyra
