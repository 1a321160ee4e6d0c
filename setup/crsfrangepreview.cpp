/*
 * Draws one row for each of three channel values: a label, a track filled in proportion to the
 * value, and the number. setValues stores the values and schedules a repaint, which reads them
 * back.
 */
#include "setup/crsfrangepreview.h"

#include "kivoui/theme.h"

#include <QPainter>

namespace velarc {

CrsfRangePreview::CrsfRangePreview(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(60);
}

void CrsfRangePreview::setValues(int reverse, int neutral, int forward)
{
    m_reverse = reverse;
    m_neutral = neutral;
    m_forward = forward;
    update();
}

int CrsfRangePreview::fillLength(int value, int length)
{
    // The result is cut to whole pixels: in a widget 400 wide the track is 286 long, and 992 fills
    // 992 / 2047 * 286 = 138. Values are not clamped here, so they must lie in 0..CrsfMax for the
    // fill to stay on its track.
    return static_cast<int>(static_cast<float>(value) / float(CrsfMax) * static_cast<float>(length));
}

QSize CrsfRangePreview::sizeHint() const
{
    return {400, 80};
}

QSize CrsfRangePreview::minimumSizeHint() const
{
    return {200, 60};
}

void CrsfRangePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPointSize(8);
    p.setFont(f);

    const int w = width();
    const int length = barLength(w);
    struct Row
    {
        const char *label;
        int value;
        QColor colour;
    };
    const Row rows[] = {{"Reverse", m_reverse, QColor(0xE5, 0x26, 0x2B)},
                        {"Neutral", m_neutral, QColor(0x4C, 0xC2, 0xFF)},
                        {"Forward", m_forward, QColor(0x12, 0xA6, 0x6A)}};
    for (int i = 0; i < 3; ++i) {
        const Row &r = rows[i];
        const int y = RowHeight * i;
        p.setPen(kivo::theme::inkMuted);
        p.drawText(QRect(2, y, LabelWidth, RowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(r.label));
        p.setPen(Qt::NoPen);
        p.setBrush(kivo::theme::hairline);
        // A bar of 6 in a row of 22 leaves 8 above and below, which lines it up with the centred
        // text.
        p.drawRoundedRect(QRect(TrackLeft, y + 8, length, 6), 3, 3);
        p.setBrush(r.colour);
        p.drawRoundedRect(QRect(TrackLeft, y + 8, fillLength(r.value, length), 6), 3, 3);
        p.setPen(r.colour);
        p.drawText(QRect(w - 50, y, 50, RowHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(r.value));
    }
}

} // namespace velarc
