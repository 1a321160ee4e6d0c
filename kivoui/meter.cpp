/*
 * Stores a level and paints it as a rounded bar over a full-width track. The setters store their
 * state and schedule a repaint, and paintEvent works out the geometry from that state each time.
 * The bipolar flag steers both the clamp in setValue and the painted shape, so it has to be set
 * before a negative level is passed in.
 */
#include "kivoui/meter.h"

#include "kivoui/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

bool meterLevelsEqual(double a, double b, double offset)
{
    return qFuzzyCompare(a + offset, b + offset);
}

Meter::Meter(QWidget *parent, const QColor &colour)
    : QWidget(parent)
    , m_colour(colour)
    , m_centreColour(theme::inkDisabled)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_barHeight);
}

void Meter::setValue(double v)
{
    v = m_bipolar ? std::clamp(v, -1.0, 1.0) : std::clamp(v, 0.0, 1.0);
    // Levels in -1..1 become 1..3 after the shift. Unshifted, a level of exactly 0 would never
    // equal a tiny non-zero one.
    if (meterLevelsEqual(v, m_value, 2.0))
        return;
    m_value = v;
    update();
}

void Meter::setBipolar(bool bipolar)
{
    m_bipolar = bipolar;
    update();
}

void Meter::setCenterMark(bool on, const QColor &colour)
{
    m_centreMark = on;
    m_centreColour = colour;
    update();
}

void Meter::setBarHeight(int px)
{
    m_barHeight = px;
    setFixedHeight(px);
    update();
}

void Meter::setColor(const QColor &colour)
{
    m_colour = colour;
    update();
}

QSize Meter::sizeHint() const
{
    return QSize(120, m_barHeight);
}

void Meter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, width(), height());
    const double radius = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::hairline);
    p.drawRoundedRect(r, radius, radius);

    p.setBrush(isEnabled() ? m_colour : theme::inkDisabled);
    if (m_bipolar) {
        const double c = r.center().x();
        const double d = width() / 2.0 * std::abs(m_value);
        if (d > 0.5) {
            // At width 120 a level of -0.5 gives c = 60 and d = 30, so the bar covers 30..60.
            const QRectF bar = m_value > 0 ? QRectF(c, 0, d, height()) : QRectF(c - d, 0, d, height());
            p.drawRoundedRect(bar, radius, radius);
        }
    } else if (width() * m_value > 0.5) {
        // A short fill is widened to a full circle: 0.05 of 120 px is 6 px, painted 10 px wide on
        // a bar 10 px high.
        p.drawRoundedRect(QRectF(0, 0, std::max<double>(height(), width() * m_value), height()), radius, radius);
    }

    if (m_centreMark || m_bipolar) {
        p.setPen(QPen(m_centreColour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const double x = std::round(r.center().x()) + 0.5;
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
}

} // namespace kivo
