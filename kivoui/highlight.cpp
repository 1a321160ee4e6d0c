/*
 * Draws a rounded plate in the primary colour over its own soft shadow.
 */
#include "kivoui/highlight.h"

#include "kivoui/softshadow.h"
#include "kivoui/theme.h"

#include <QPainter>

namespace kivo {

void Highlight::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset so the shadow is not clipped: a 228 px widget holds a 200 px plate.
    const QRectF plate = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QColor shade = theme::shadow;
    shade.setAlphaF(0.35f);
    drawSoftShadow(p, plate, 10, 6, 16, -6, shade);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::primary);
    p.drawRoundedRect(plate, 10, 10);
}

} // namespace kivo
