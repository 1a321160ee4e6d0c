/*
 * Paints a side view of a car on a ground line, tilted by the stored angle and coloured by the
 * stored done flag. The setters only keep a value and ask for a repaint; paintEvent reads both the
 * next time Qt draws the widget.
 */
#include "motion/ui/carposewidget.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace velarc {

CarPoseWidget::CarPoseWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumWidth(320);
}

void CarPoseWidget::setPoseAngle(double degrees)
{
    m_angle = degrees;
    update();
}

void CarPoseWidget::setDone(bool done)
{
    m_done = done;
    update();
}

void CarPoseWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = width() / 2.0;
    const double g = height() - 18;

    p.setPen(QPen(kivo::theme::border, 2));
    p.drawLine(QPointF(c - 150, g), QPointF(c + 150, g));

    p.save();
    // Moves the origin to the centre of the rear wheel, so the rotation pivots there and that
    // wheel stays put. Its radius of 11 plus half of the 4 px pen makes 13, so it just touches the
    // ground line at g.
    p.translate(c - 60, g - 13);
    p.rotate(-m_angle); // counter-clockwise: the front goes up
    const QColor body = m_done ? kivo::theme::success : kivo::theme::primary;
    QPainterPath lower;
    lower.addRoundedRect(QRectF(-34, -34, 150, 26), 9, 9);
    QPainterPath cabin;
    cabin.addRoundedRect(QRectF(8, -52, 64, 24), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(lower.united(cabin));
    p.setPen(QPen(body, 4));
    p.setBrush(kivo::theme::surface);
    p.drawEllipse(QPointF(0, 0), 11, 11);
    p.drawEllipse(QPointF(84, 0), 11, 11);
    p.setPen(QPen(kivo::theme::inkMuted, 2));
    p.drawLine(QPointF(124, -21), QPointF(144, -21));
    p.drawLine(QPointF(144, -21), QPointF(137, -27));
    p.drawLine(QPointF(144, -21), QPointF(137, -15));
    p.restore();

    if (m_angle > 0) {
        p.setPen(kivo::theme::inkSecondary);
        p.setFont(kivo::uiFont(12, 600));
        p.drawText(QRectF(c + 50, 4, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("~30°"));
    }
}

} // namespace velarc
