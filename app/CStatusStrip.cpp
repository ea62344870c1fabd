#include "app/CStatusStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>

namespace lyra {

namespace {

// A click on the groove goes to that place at once (not a page step towards it); the
// handle is dragged as usual.
class JumpSlider : public QSlider {
 public:
  using QSlider::QSlider;
  // The wheel over the seek bar would move its handle without a seek: it is left to
  // the window there.
  void TakeWheel(bool take) { m_wheel = take; }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (m_wheel)
      QSlider::wheelEvent(event);
    else
      event->ignore();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
      QStyleOptionSlider opt;
      initStyleOption(&opt);
      const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
      if (!handle.contains(event->position().toPoint())) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        const int span = std::max(1, groove.width() - handle.width());
        const int x = event->position().toPoint().x() - groove.x() - handle.width() / 2;
        const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, opt.upsideDown);
        setSliderDown(true);  // reported as a drag that ends at once: one seek
        setSliderPosition(value);
        setSliderDown(false);
        event->accept();
        return;
      }
    }
    QSlider::mousePressEvent(event);
  }

 private:
  bool m_wheel = true;
};

QString Clock(uint32_t ms, bool hours) {
  const uint32_t s = ms / 1000;
  if (hours)
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

constexpr uint32_t kHourMs = 3600u * 1000u;

}  // namespace

QString CStatusStrip::TimeText(uint32_t positionMs, uint32_t lengthMs) {
  const bool hours = std::max(positionMs, lengthMs) >= kHourMs;
  if (lengthMs == 0) return Clock(positionMs, hours);
  return Clock(positionMs, hours) + QStringLiteral(" / ") + Clock(lengthMs, hours);
}

CStatusStrip::CStatusStrip(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 1, 4, 1);
  row->setSpacing(6);

  auto* seekBar = new JumpSlider(Qt::Horizontal, this);
  seekBar->TakeWheel(false);
  m_seekBar = seekBar;
  m_seekBar->setObjectName(QStringLiteral("seek"));
  m_seekBar->setRange(0, 0);
  m_seekBar->setEnabled(false);
  // The keys belong to the list and the spectrum (Left/Right seek everywhere anyway).
  m_seekBar->setFocusPolicy(Qt::NoFocus);
  // While the handle is held the time shows where it is; the seek happens where it is
  // let go (a click on the groove is such a drag).
  connect(m_seekBar, &QSlider::sliderMoved, this, [this](int v) {
    m_time->setText(TimeText(static_cast<uint32_t>(v), static_cast<uint32_t>(m_seekBar->maximum())));
  });
  connect(m_seekBar, &QSlider::sliderReleased, this, [this] {
    if (m_seek) m_seek(static_cast<uint32_t>(m_seekBar->value()));
  });
  row->addWidget(m_seekBar, 1);

  m_time = new QLabel(this);
  m_time->setObjectName(QStringLiteral("time"));
  m_time->setText(TimeText(0, 0));
  row->addWidget(m_time);

  m_volumeBar = new JumpSlider(Qt::Horizontal, this);
  m_volumeBar->setObjectName(QStringLiteral("volume"));
  m_volumeBar->setRange(0, 100);
  m_volumeBar->setValue(100);
  m_volumeBar->setFocusPolicy(Qt::NoFocus);
  m_volumeBar->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
  connect(m_volumeBar, &QSlider::valueChanged, this, [this](int v) {
    m_volumeText->setText(QStringLiteral("%1%").arg(v));
    if (!m_showing && m_volume) m_volume(v);
  });
  row->addWidget(m_volumeBar);

  m_volumeText = new QLabel(QStringLiteral("100%"), this);
  m_volumeText->setObjectName(QStringLiteral("volumeText"));
  m_volumeText->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(m_volumeText);
}

void CStatusStrip::Show(const PlayerProgress& p) {
  m_showing = true;
  const bool open = p.status != PlayerState::kStopped;
  m_seekBar->setEnabled(open && p.lengthMs > 0);
  if (!m_seekBar->isSliderDown()) {
    m_seekBar->setRange(0, static_cast<int>(open ? p.lengthMs : 0));
    m_seekBar->setValue(static_cast<int>(open ? p.positionMs : 0));
  }
  m_time->setText(open ? TimeText(p.positionMs, p.lengthMs) : TimeText(0, 0));
  if (!m_volumeBar->isSliderDown()) m_volumeBar->setValue(p.volume);
  m_showing = false;
}

}  // namespace lyra
