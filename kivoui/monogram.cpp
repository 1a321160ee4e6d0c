/*
 * Paints a rounded badge with centred bold text. The constructor fixes the widget's size and
 * derives the corner radius from it, and paintEvent picks text and fill colours from the variant.
 */
#include "kivoui/monogram.h"

#include "kivoui/theme.h"

#include <QPainter>

namespace kivo {

// The default radius grows in steps: 16 from size 56, 15 for 52 to 55, and 12 below that.
Monogram::Monogram(const QString &text, Variant variant, int size, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_variant(variant)
    , m_size(size)
    , m_radius(size >= 56 ? 16 : size >= 52 ? 15 : 12)
{
    setFixedSize(size, size);
}

void Monogram::setColor(const QColor &colour)
{
    m_colour = colour;
    update();
}

void Monogram::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void Monogram::paintEvent(QPaintEvent *)
{
    QColor text;
    QColor fill;
    switch (m_variant) {
    case Danger: text = theme::dangerText; fill = theme::dangerSoft; break;
    case Info: text = theme::link; fill = theme::infoSoft; break;
    case Neutral: text = theme::inkMuted; fill = theme::neutralSoft; break;
    case Outline: default: text = theme::ink; fill = theme::surface; break;
    }
    // A colour from setColor replaces the text colour alone; the fill stays with the variant.
    if (m_colour.isValid())
        text = m_colour;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_variant == Outline)
        p.setPen(QPen(theme::border, 1));
    else
        p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The half-pixel inset keeps the 1 px outline inside the widget instead of clipping half of
    // it.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);

    QFont font = uiFont(m_size >= 52 ? 18 : m_size >= 40 ? 13 : 12, 700);
    font.setLetterSpacing(QFont::PercentageSpacing, 98);
    p.setFont(font);
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace kivo
