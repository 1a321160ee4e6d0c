/*
 * Draws a three-bar button on a raised rounded square and tracks the pointer itself, repainting on
 * enter and leave to switch the fill.
 */
#include "kivoui/hamburger.h"

#include "kivoui/softshadow.h"
#include "kivoui/theme.h"

#include <QPainter>

namespace kivo {

void Hamburger::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Hamburger::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Hamburger::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QColor shade = theme::shadow;
    shade.setAlphaF(0.08f);
    drawSoftShadow(p, r, 8, 1, 2, 0, shade);
    p.setPen(Qt::NoPen);
    p.setBrush(m_hovered ? theme::hairline : theme::surface);
    p.drawRoundedRect(r, 8, 8);
    p.setBrush(theme::inkHover);
    // The bars start at 8.75, 13.25 and 17.75; with their 1.5 height they centre on 14, the middle
    // of a 28 px square.
    for (int k = -1; k <= 1; ++k)
        p.drawRoundedRect(QRectF(8, 13.25 + k * 4.5, 12, 1.5), 1, 1);
}

} // namespace kivo
