/*
 * Paints five curve values as a line with dots over a dashed quarter grid. The values are stored
 * as given and limited only when pointPosition turns them into widget coordinates, which both the
 * line and the dots use.
 */
#include "heli/curvepreviewwidget.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velarc {

CurvePreviewWidget::CurvePreviewWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(200, 130);
}

QSize CurvePreviewWidget::sizeHint() const
{
    return {200, 130};
}

void CurvePreviewWidget::setPoints(float p0, float p1, float p2, float p3, float p4)
{
    m_points = {p0, p1, p2, p3, p4};
    update();
}

QRectF CurvePreviewWidget::plotRect() const
{
    return QRectF(rect()).adjusted(Inset, Inset, -Inset, -Inset);
}

QPointF CurvePreviewWidget::pointPosition(int i) const
{
    const QRectF r = plotRect();
    const float v = m_points[size_t(std::clamp(i, 0, 4))];
    // NaN would pass through the clamp, so non-finite values are drawn at the bottom. At 200 x 130
    // px the plot is 188 x 118 px, and point 1 with value 0.25 lands at x = 53, y = 94.5.
    const float y = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return {r.left() + r.width() * i / 4.0, r.bottom() - y * r.height()};
}

void CurvePreviewWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = plotRect();
    p.fillRect(rect(), kivo::theme::background);

    p.setPen(QPen(QColor(kivo::remapStyleSheet(QStringLiteral("#E6EAF0"))), 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);

    p.setPen(QPen(kivo::theme::surface2, 1, Qt::DashLine));
    // Only the inner quarter lines; the frame already marks 0 and 4.
    for (int i = 1; i <= 3; ++i) {
        const qreal x = r.left() + r.width() * i / 4.0;
        const qreal y = r.top() + r.height() * i / 4.0;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }

    const QColor ink(kivo::remapStyleSheet(QStringLiteral("#0F1720")));
    QPainterPath path(pointPosition(0));
    for (int i = 1; i < 5; ++i)
        path.lineTo(pointPosition(i));
    p.setPen(QPen(ink, 2, Qt::SolidLine));
    p.drawPath(path);

    // Without a pen the dots keep their 3 px radius.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(pointPosition(i), 3, 3);
}

} // namespace velarc
