/*
 * Paints a status circle and runs one looping animation for its pulse and ripple. The setters and
 * the show and hide events all go through updateAnimation, which starts or stops the loop. Each
 * step stores m_phase and asks for a repaint, where the phase becomes the halo's size and the
 * alphas.
 */
#include "kivoui/dot.h"

#include "kivoui/kithelpers.h"
#include "kivoui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace kivo {

Dot::Dot(QWidget *parent, int diameter)
    : QWidget(parent)
    , m_colour(theme::success)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Dot::setColor(const QColor &colour)
{
    m_colour = colour;
    update();
}

void Dot::setPulse(bool on, int periodMs)
{
    m_pulse = on;
    m_pulsePeriod = periodMs;
    updateAnimation();
    update();
}

void Dot::setRipple(bool on, int periodMs)
{
    m_ripple = on;
    m_ripplePeriod = periodMs;
    updateAnimation();
    update();
}

bool Dot::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void Dot::updateAnimation()
{
    const bool active = (m_pulse || m_ripple) && isVisible() && animationsEnabled();
    // With both effects on they share one loop, and the ripple's period wins.
    const int period = m_ripple ? m_ripplePeriod : m_pulsePeriod;
    if (active && !m_animation) {
        m_animation = loopingAnimation(this, period);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_phase = v.toDouble();
            update();
        });
    }
    if (!m_animation)
        return;
    m_animation->setDuration(period);
    if (!active) {
        m_animation->stop();
        m_phase = 0.0;
    } else if (m_animation->state() != QAbstractAnimation::Running) {
        m_animation->start();
    }
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    const bool running = isAnimating();
    // A 52 px dot has a 22 px core, which leaves room for the ripple.
    const double small = m_diameter * 22.0 / 52.0;

    if (m_ripple && running) {
        QColor halo = m_colour;
        halo.setAlphaF(float((1.0 - m_phase) * 0.55));
        // For 52 px the radius goes from 6.6 at phase 0 to 26.4 at phase 1, about the widget's
        // edge.
        const double radius = small * 0.5 * (0.6 + 1.8 * m_phase);
        p.setBrush(halo);
        p.drawEllipse(centre, radius, radius);
    }

    QColor core = m_colour;
    // Alpha is 1 at phase 0, 0.35 at 0.5 and 1 again at 1, so the loop joins without a jump.
    if (m_pulse && running)
        core.setAlphaF(float(1.0 - std::sin(m_phase * M_PI) * 0.65));
    const double coreDiameter = (m_ripple || m_diameter >= 30) ? small : double(m_diameter);
    p.setBrush(core);
    p.drawEllipse(centre, coreDiameter / 2, coreDiameter / 2);
}

void Dot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void Dot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Qt has already cleared the visible flag, so this stops the loop.
    updateAnimation();
}

} // namespace kivo
