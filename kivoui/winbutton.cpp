/*
 * Paints a title bar button by hand, with no icon files. The enter and leave events keep m_hovered
 * and ask for a repaint; paintEvent() then picks the background from hover and kind, and draws the
 * glyph around the centre of the widget.
 */
#include "kivoui/winbutton.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace kivo {

WinButton::WinButton(Kind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setFixedSize(46, 38);
    setAttribute(Qt::WA_Hover);
    // A click on the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void WinButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WinButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor glyph = theme::inkSecondary;
    if (m_hovered) {
        // Close turns solid with a white glyph under the mouse, while the other kinds get a 6%
        // wash and keep their glyph colour.
        if (m_kind == Close) {
            p.fillRect(rect(), theme::danger);
            glyph = Qt::white;
        } else {
            QColor wash = theme::primary;
            wash.setAlphaF(0.06f);
            p.fillRect(rect(), wash);
        }
    }
    p.setPen(QPen(glyph, 1.0));
    p.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(rect()).center();
    const double cx = c.x();
    const double cy = c.y();
    switch (m_kind) {
    case Minimize:
        // The centre of 46 x 38 is (23, 19), so the line lies at y 19.5, the middle of a pixel
        // row, and stays sharp.
        p.drawLine(QPointF(cx - 5, cy + 0.5), QPointF(cx + 5, cy + 0.5));
        break;
    case Maximize:
        if (!m_maximized) {
            p.drawRoundedRect(QRectF(cx - 4.5, cy - 4.5, 9, 9), 2, 2);
        } else {
            p.drawRoundedRect(QRectF(cx - 4.5, cy - 2.5, 7.5, 7.5), 1.5, 1.5);
            // Only the top and right edges of the rear window are drawn, as the front one covers
            // the rest.
            QPainterPath back(QPointF(cx - 2.5, cy - 4.5));
            back.lineTo(cx + 3.5, cy - 4.5);
            back.quadTo(QPointF(cx + 5, cy - 4.5), QPointF(cx + 5, cy - 3));
            back.lineTo(cx + 5, cy + 3);
            p.drawPath(back);
        }
        break;
    case Close:
        p.setPen(QPen(glyph, 1.1));
        p.drawLine(QPointF(cx - 5, cy - 5), QPointF(cx + 5, cy + 5));
        p.drawLine(QPointF(cx + 5, cy - 5), QPointF(cx - 5, cy + 5));
        break;
    }
}

} // namespace kivo
