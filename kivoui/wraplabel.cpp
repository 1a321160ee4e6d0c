/*
 * Caches the heights of a word-wrapped label by width. heightForWidth() compares a snapshot from
 * inputs() with the one its stored heights belong to, and asks QLabel only for a width it does not
 * hold.
 */
#include "kivoui/wraplabel.h"

namespace kivo {

WrapLabel::WrapLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

WrapLabel::WrapLabel(QWidget *parent)
    : WrapLabel(QString(), parent)
{
}

WrapLabel::Inputs WrapLabel::inputs() const
{
    return {text(),
            font(),
            contentsMargins(),
            minimumSize(),
            maximumWidth(),
            margin(),
            indent(),
            frameWidth(),
            int(alignment()),
            int(textFormat()),
            wordWrap(),
            layoutDirection() == Qt::RightToLeft,
            buddy() != nullptr};
}

int WrapLabel::heightForWidth(int width) const
{
    // A picture or a movie is QLabel's own business.
    if (!pixmap().isNull() || movie())
        return QLabel::heightForWidth(width);
    Inputs now = inputs();
    // A stored height holds only for the inputs it was measured with, so one change drops them
    // all.
    if (!(now == m_for)) {
        m_for = std::move(now);
        std::fill(std::begin(m_widths), std::end(m_widths), -1);
    }
    for (int i = 0; i < kRemembered; ++i) {
        if (m_widths[i] == width)
            return m_heights[i];
    }
    const int height = QLabel::heightForWidth(width);
    m_widths[m_next] = width;
    m_heights[m_next] = height;
    // Slots are reused in turn: after 100, 200, 300 and 400, width 500 replaces 100.
    m_next = (m_next + 1) % kRemembered;
    return height;
}

} // namespace kivo
