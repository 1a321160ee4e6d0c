/*
 * Draws two G components as a ball on a ringed cross and heave as a bar to its right. The setters
 * only store, so new values appear at the next paint. Without live data the caption reads "no
 * data" and ball and bar go grey, but both keep their last positions.
 */
#include "motion/ui/previewgball.h"

#include "kivoui/theme.h"
#include "motion/ui/previewpainting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velarc {

PreviewGBall::PreviewGBall(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(150, 130);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString PreviewGBall::captionValue() const
{
    if (!m_live)
        return tr("no data");
    // The length of the combined vector, not limited as the ball is: 0.3 and 0.4 read "0.50 g".
    return tr("%1 g").arg(QString::number(std::hypot(double(m_latG), double(m_lonG)), 'f', 2));
}

void PreviewGBall::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    previewpaint::background(p, this);
    previewpaint::caption(p, this, tr("Push you feel"), captionValue());

    const QRectF r = rect();
    const QPointF c(r.center().x() - 12, r.center().y() + 12);
    const double R = std::max(0.0, std::min(height() - 44, width() - 60) / 2.0);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kivo::theme::border, 1.5));
    p.drawEllipse(c, R, R);
    // The outer ring stands for 1.5 g, so this one marks 1 g.
    p.drawEllipse(c, R / 1.5, R / 1.5);
    p.drawLine(QPointF(c.x() - R, c.y()), QPointF(c.x() + R, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - R), QPointF(c.x(), c.y() + R));

    // Screen y grows down: accelerating pushes the ball down, a turn to the
    // outside, as the driver feels it.
    const QColor fill = m_live ? kivo::theme::danger : kivo::theme::inkDisabled;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QPointF ball(c.x() + std::clamp(-m_latG / 1.5, -1.0, 1.0) * R,
                       c.y() + std::clamp(m_lonG / 1.5, -1.0, 1.0) * R);
    p.drawEllipse(ball, 7, 7);

    const double x = r.right() - 26;
    p.setBrush(kivo::theme::hairline);
    p.drawRoundedRect(QRectF(x, c.y() - R, 10, 2 * R), 5, 5);
    // Heave of ±1 spans R; positive fills upward from the middle, negative downward, and zero
    // draws no fill.
    const double d = std::clamp(double(m_heave), -1.0, 1.0) * R;
    p.setBrush(m_live ? kivo::theme::accent : kivo::theme::inkDisabled);
    if (d > 0)
        p.drawRoundedRect(QRectF(x, c.y() - d, 10, d), 4, 4);
    else if (d < 0)
        p.drawRoundedRect(QRectF(x, c.y(), 10, -d), 4, 4);
}

} // namespace velarc
