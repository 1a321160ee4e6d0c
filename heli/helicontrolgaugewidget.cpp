/*
 * Shows roll, pitch, yaw and collective as a stick field, a bar and two numbers. The setters pass
 * through store, which limits the value and asks for a repaint only on a change. Painting derives
 * its whole layout from stickField, so the parts move together when the width changes.
 */
#include "heli/helicontrolgaugewidget.h"

#include "kivoui/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

constexpr qreal InnerRingRadius = 45.0;
constexpr qreal CrosshairInset = 14.0;
constexpr qreal HaloRadius = 15.0;
constexpr qreal DotRadius = 9.0;
constexpr qreal BarGap = 28.0;
constexpr qreal BarWidth = 14.0;
constexpr qreal BarRadius = 7.0;
constexpr qreal BlockGap = 24.0;

} // namespace

HeliControlGaugeWidget::HeliControlGaugeWidget(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(FixedHeight);
}

QSize HeliControlGaugeWidget::sizeHint() const
{
    return {360, 240};
}

QSize HeliControlGaugeWidget::minimumSizeHint() const
{
    return {300, 210};
}

// Infinite values become 0 as well, which centres a stick axis and empties the collective bar. An
// unchanged value costs no repaint, so the setters can be called at a high rate.
void HeliControlGaugeWidget::store(float &field, float v, float lo, float hi)
{
    // A NaN from a broken axis would never compare equal and repaint forever.
    const float c = std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
    if (c == field)
        return;
    field = c;
    update();
}

void HeliControlGaugeWidget::setRoll(float v)
{
    store(m_roll, v, -1.0f, 1.0f);
}

void HeliControlGaugeWidget::setPitch(float v)
{
    store(m_pitch, v, -1.0f, 1.0f);
}

void HeliControlGaugeWidget::setYaw(float v)
{
    store(m_yaw, v, -1.0f, 1.0f);
}

void HeliControlGaugeWidget::setCollective(float v)
{
    store(m_collective, v, 0.0f, 1.0f);
}

QRectF HeliControlGaugeWidget::stickField() const
{
    // Centres the whole 376 px gauge, not just the field: a width of 500 starts it at 62. Narrower
    // than the gauge, it stays at the left edge.
    return QRectF(std::max(0, (width() - GaugeWidth) / 2), 0, FieldSize, FieldSize);
}

QPointF HeliControlGaugeWidget::stickDot() const
{
    qreal x = m_roll;
    qreal y = -m_pitch; // pitch up moves the dot up
    const qreal len = std::sqrt(x * x + y * y);
    // Keeps the dot inside the round field when both axes are far out. Roll 1 and pitch 1 have
    // length 1.41 and shrink to 0.71 each, about 53 px per axis. With 75 px of travel and the 15
    // px halo the dot just reaches the field's 90 px radius.
    if (len > 1.0) {
        x /= len;
        y /= len;
    }
    return stickField().center() + QPointF(x, y) * StickTravel;
}

void HeliControlGaugeWidget::drawValueBlock(QPainter &p, qreal x, qreal y, const QString &caption,
                                            const QString &value)
{
    p.setFont(kivo::uiFont(13, 400));
    p.setPen(kivo::theme::inkMuted);
    p.drawText(QRectF(x, y, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, caption);
    p.setFont(kivo::uiFont(26, 600));
    p.setPen(kivo::theme::ink);
    p.drawText(QRectF(x, y + 18, 160, 36), Qt::AlignLeft | Qt::AlignVCenter, value);
}

void HeliControlGaugeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF s = stickField();
    const QPointF c = s.center();

    p.setPen(QPen(kivo::theme::border, 1, Qt::SolidLine));
    p.setBrush(kivo::theme::background);
    // The half pixel keeps the 1 px outline inside the widget, as the field starts at its top
    // edge.
    p.drawEllipse(s.adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawLine(QPointF(s.left() + CrosshairInset, c.y()), QPointF(s.right() - CrosshairInset, c.y()));
    p.drawLine(QPointF(c.x(), s.top() + CrosshairInset), QPointF(c.x(), s.bottom() - CrosshairInset));

    QPen ring(kivo::theme::borderStrong, 1, Qt::DashLine);
    // Dash lengths count in pen widths, so here 3 px drawn and 4 px left out.
    ring.setDashPattern({3, 4});
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, InnerRingRadius, InnerRingRadius);

    const QPointF dot = stickDot();
    p.setPen(Qt::NoPen);
    QColor halo = kivo::theme::accent;
    halo.setAlphaF(0.35f);
    p.setBrush(halo);
    p.drawEllipse(dot, HaloRadius, HaloRadius);
    p.setBrush(kivo::theme::primary);
    p.drawEllipse(dot, DotRadius, DotRadius);

    p.setFont(kivo::uiFont(12, 400));
    p.setPen(kivo::theme::inkMuted);
    p.drawText(QRectF(s.left() - 20, s.bottom() + 8, 220, 18), Qt::AlignHCenter | Qt::AlignTop,
               tr("Cyclic · roll %1° · pitch %2°")
                   .arg(std::lround(m_roll * 180.0f))
                   .arg(std::lround(m_pitch * 180.0f)));

    const QRectF track(s.right() + BarGap, 0, BarWidth, FieldSize);
    p.setPen(Qt::NoPen);
    p.setBrush(kivo::theme::hairline);
    p.drawRoundedRect(track, BarRadius, BarRadius);
    const qreal h = m_collective * FieldSize;
    // A fill of half a pixel or less is left out, so zero shows an empty track.
    if (h > 0.5) {
        p.setBrush(kivo::theme::primary);
        // A low fill gets a smaller corner radius, because its corners can't be taller than the
        // fill: 4 px high gives 2 instead of 7.
        const qreal r = std::min(BarRadius, h / 2);
        p.drawRoundedRect(QRectF(track.left(), track.bottom() - h, BarWidth, h), r, r);
    }

    const qreal x0 = track.right() + BlockGap;
    drawValueBlock(p, x0, 20, tr("Collective"), tr("%1%").arg(std::lround(m_collective * 100.0f)));
    drawValueBlock(p, x0, 100, tr("Yaw"), tr("%1°").arg(std::lround(m_yaw * 180.0f)));
}

} // namespace velarc
