/*
 * Paints a vertical level bar that fills from the bottom. setValue() stores the target in m_value
 * and either sets m_shown directly or lets an animation carry it there; paintEvent() draws the
 * fill from m_shown. The other setters store a look or a mode for later use.
 */
#include "kivoui/vmeter.h"

#include "kivoui/meter.h"
#include "kivoui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace kivo {

VMeter::VMeter(QWidget *parent, int width)
    : QWidget(parent)
    , m_colour(theme::accent)
    , m_track(theme::border)
    , m_radius(width / 2)
{
    // A width of 0 or less leaves the width unfixed.
    if (width > 0)
        setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void VMeter::setValue(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    // The comparison is with the target, not with m_shown, so repeating a value in mid-run does
    // not restart the animation.
    if (meterLevelsEqual(v, m_value, 1.0))
        return;
    m_value = v;
    if (m_animated && animationsEnabled() && isVisible()) {
        if (!m_animation) {
            m_animation = new QVariantAnimation(this);
            m_animation->setDuration(kAnimationMs);
            m_animation->setEasingCurve(QEasingCurve::OutCubic);
            QObject::connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                m_shown = value.toDouble();
                update();
            });
        }
        m_animation->stop();
        // A new target takes over from the level on screen, so the bar does not jump back.
        m_animation->setStartValue(m_shown);
        m_animation->setEndValue(v);
        m_animation->start();
        return;
    }
    m_shown = v;
    update();
}

void VMeter::setColor(const QColor &colour)
{
    m_colour = colour;
    update();
}

void VMeter::setTrackColor(const QColor &colour)
{
    m_track = colour;
    update();
}

void VMeter::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void VMeter::setInset(int inset)
{
    m_inset = inset;
    update();
}

void VMeter::setMarker(double level, const QColor &colour)
{
    m_marker = level;
    m_markerColour = colour;
    update();
}

void VMeter::setAnimated(bool animated)
{
    m_animated = animated;
}

void VMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, width(), height());
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(r, m_radius, m_radius);

    const QRectF i = r.adjusted(m_inset, m_inset, -m_inset, -m_inset);
    // With a height of 100, an inset of 2 and m_shown at 0.25, the inner height is 96 and the fill
    // is 24 high, from y 74 to 98. Half a pixel or less is not drawn.
    const double d = i.height() * m_shown;
    if (d > 0.5) {
        p.setBrush(isEnabled() ? m_colour : theme::inkDisabled);
        // Half the fill's height caps the corner, so a low level keeps a proper round shape.
        const double corner = std::min<double>(std::max(0, m_radius - m_inset), d / 2);
        p.drawRoundedRect(QRectF(i.left(), i.bottom() - d, i.width(), d), corner, corner);
    }
    // A negative level means no marker. The line spans the full width, inset included.
    if (m_marker >= 0) {
        p.setPen(QPen(m_markerColour, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const double y = i.bottom() - i.height() * m_marker;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

} // namespace kivo
