/*
 * Keeps three CRSF values and redraws the bar from them. setValues stores them and requests a
 * repaint; paintEvent turns each into a pixel offset through position, so a resized widget needs
 * no new setValues call.
 */
#include "setup/steeringrangepreview.h"

#include "kivoui/theme.h"

#include <QPainter>

namespace velarc {

SteeringRangePreview::SteeringRangePreview(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(Height);
    setFixedHeight(Height);
}

void SteeringRangePreview::setValues(int left, int center, int right)
{
    m_left = left;
    m_center = center;
    m_right = right;
    update();
}

// Truncates to whole pixels: a widget 404 pixels wide has a scale length of 400, and 1024 gives
// 1024 / 2047 × 400 = 200.1, so 200.
int SteeringRangePreview::position(int value, int length)
{
    return static_cast<int>(static_cast<float>(value) / float(CrsfMax) * static_cast<float>(length));
}

QSize SteeringRangePreview::sizeHint() const
{
    return {400, 40};
}

QSize SteeringRangePreview::minimumSizeHint() const
{
    return {200, 30};
}

void SteeringRangePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPointSize(8);
    p.setFont(f);

    const int length = scaleLength(width());
    const QColor range(0x4C, 0xC2, 0xFF);
    p.setPen(Qt::NoPen);
    p.setBrush(kivo::theme::hairline);
    p.drawRoundedRect(QRect(2, 4, length, 6), 3, 3);

    const int xL = position(m_left, length);
    const int xR = position(m_right, length);
    QColor band = range;
    band.setAlpha(80);
    p.setBrush(band);
    // The 2 pixel shift puts the band's ends under the middles of the 4 pixel wide markers.
    p.drawRect(QRect(xL + 2, 5, xR - xL, 4));

    p.setBrush(range);
    p.drawRoundedRect(QRect(xL, 1, 4, 12), 2, 2);
    p.drawRoundedRect(QRect(xR, 1, 4, 12), 2, 2);
    p.setBrush(QColor(0x12, 0xA6, 0x6A));
    p.drawRoundedRect(QRect(position(m_center, length), 1, 4, 12), 2, 2);

    p.setPen(kivo::theme::inkMuted);
    p.drawText(QRect(width() - 42, 14, 40, 16), Qt::AlignRight | Qt::AlignTop, QString::number(m_right));
}

} // namespace velarc
