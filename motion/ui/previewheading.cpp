/*
 * Draws a car outline turned by the stored heading, with the signed angle as caption, or "no data"
 * and a grey body while not live.
 */
#include "motion/ui/previewheading.h"

#include "kivoui/theme.h"
#include "motion/ui/previewpainting.h"

#include <QPainter>

namespace velarc {

PreviewHeading::PreviewHeading(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(150, 130);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString PreviewHeading::captionValue() const
{
    return m_live ? previewpaint::signedValue(m_heading, 0, QStringLiteral("°")) : tr("no data");
}

void PreviewHeading::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    previewpaint::background(p, this);
    previewpaint::caption(p, this, tr("Heading"), captionValue());

    // Moves the origin to the car's centre so that it turns in place; background and caption must
    // be painted before this. At 0 the nose points up, at 90 to the right.
    p.translate(width() / 2.0, height() / 2.0 + 12);
    p.rotate(m_heading);
    p.setPen(Qt::NoPen);
    p.setBrush(m_live ? kivo::theme::primary : kivo::theme::inkDisabled);
    p.drawRoundedRect(QRectF(-12, -26, 24, 52), 7, 7);
    p.setBrush(kivo::theme::danger);
    const QPointF nose[3] = {{0, -37}, {-8, -26}, {8, -26}};
    p.drawPolygon(nose, 3);
}

} // namespace velarc
