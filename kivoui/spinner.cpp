/*
 * Draws a quarter arc turning over a faint ring while the widget is visible. Showing it starts an
 * endless animation whose values set m_angle and request a repaint; hiding it stops the animation,
 * and paintEvent() draws whatever angle was stored last.
 */
#include "kivoui/spinner.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace kivo {

Spinner::Spinner(QWidget *parent)
    : QWidget(parent)
    , m_colour(theme::inkSecondary)
{
    setFixedSize(m_size, m_size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize Spinner::sizeHint() const
{
    return QSize(m_size, m_size);
}

bool Spinner::isSpinning() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With animations off no animation is started, and the arc is painted at rest.
    if (!animationsEnabled())
        return;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(360.0);
        m_animation->setDuration(kTurnMs);
        m_animation->setEasingCurve(QEasingCurve::Linear);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toDouble();
            update();
        });
    }
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_animation)
        m_animation->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A seventh of the size, never thinner than 1.5: 11 / 7 gives about 1.57. Insetting by half of
    // it keeps the stroke inside the widget.
    const double w = std::max(m_size / 7.0, 1.5);
    const QRectF a = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    QColor track = m_colour;
    track.setAlphaF(0.22f);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawEllipse(a);
    p.setPen(QPen(m_colour, w, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    // Qt counts sixteenths of a degree anticlockwise from three o'clock. Angle 0 starts at 1440
    // (twelve o'clock), angle 90 at 0; the negative span sweeps 90 degrees clockwise.
    p.drawArc(a, int((90.0 - m_angle) * 16), -1440);
}

} // namespace kivo
