/*
 * Paints a steering wheel turned by the current angle, with an arc over the top for the force and
 * a percentage in the hub for the force at the wheel. The setters only store their values, so
 * whoever feeds them must also call update(). Only the wheel itself is drawn in rotated
 * coordinates.
 */
#include "motion/ui/previewwheel.h"

#include "kivoui/theme.h"
#include "motion/ui/previewpainting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velarc {

PreviewWheel::PreviewWheel(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(230, 230);
    // With this flag Qt does not clear the widget first, so paintEvent has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString PreviewWheel::captionValue() const
{
    if (std::abs(m_angle) < 1.0f)
        return tr("centred");
    return tr("%1° %2").arg(std::lround(std::abs(m_angle))).arg(m_angle > 0 ? tr("right") : tr("left"));
}

void PreviewWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    previewpaint::background(p, this);
    previewpaint::caption(p, this, tr("Wheel"), captionValue());

    const QPointF c(width() / 2.0, height() / 2.0 + 14);
    // A 230 x 230 widget gives (200 - 24) / 2 = 88; the max keeps a tiny one from a negative
    // radius.
    const double R = std::max(0.0, (std::min(height() - 30, width()) - 24) / 2.0);
    const QRectF box(c.x() - R, c.y() - R, 2 * R, 2 * R);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kivo::theme::hairline, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, 30 * 16, 120 * 16);
    if (std::abs(m_force) > 0.005f) {
        const QColor colour = m_forceActive ? kivo::theme::danger : kivo::theme::inkMuted;
        p.setPen(QPen(colour, 8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles counter-clockwise in sixteenths of a degree, so the minus sends a
        // positive force clockwise from the top: 0.5 gives -30 degrees, drawn as -480.
        const double span = -std::clamp(double(m_force), -1.0, 1.0) * 60.0;
        p.drawArc(box, 90 * 16, int(std::lround(span * 16)));
    }

    p.save();
    p.translate(c);
    p.rotate(m_angle);
    const double r = R - 18;
    p.setPen(QPen(kivo::theme::primary, 14));
    p.drawEllipse(QPointF(0, 0), r, r);
    p.setPen(QPen(kivo::theme::primary, 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-r, 0), QPointF(-0.3 * r, 0));
    p.drawLine(QPointF(r, 0), QPointF(0.3 * r, 0));
    p.drawLine(QPointF(0, 0.3 * r), QPointF(0, r));
    p.setPen(Qt::NoPen);
    p.setBrush(kivo::theme::primary);
    p.drawEllipse(QPointF(0, 0), 0.32 * r, 0.32 * r);
    p.setBrush(kivo::theme::danger);
    p.drawRoundedRect(QRectF(-5, -r - 7, 10, 14), 3, 3);
    // Ends the rotation, so the percentage below stays upright.
    p.restore();

    p.setPen(kivo::theme::tooltipText);
    p.setFont(kivo::monoFont(13, 600));
    p.drawText(QRectF(c.x() - 40, c.y() - 12, 80, 24), Qt::AlignCenter,
               QStringLiteral("%1%").arg(std::lround(m_forceAtWheel * 100.0f)));
}

} // namespace velarc
