/*
 * Keeps the whole text apart from what the base label shows, and works out the shown, possibly
 * shortened text again whenever the text, size, visibility or font changes. The size hints measure
 * the whole text, so a layout can still offer the full width after a squeeze.
 */
#include "race/ui/elidedlabel.h"

#include <QEvent>

namespace velarc {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    updateGeometry();
    updateShown();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_full) + m.left() + m.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // As wide as a lone ellipsis plus margins, so a layout may squeeze the label far below its
    // text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + m.left() + m.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A role in the style sheet may change the font at polish.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShown();
}

void ElidedLabel::updateShown()
{
    // Unseen, it has no width worth eliding to.
    const QString shown = isVisible() ? fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width())
                                      : m_full;
    if (shown != text())
        QLabel::setText(shown);
    // Empty while nothing is cut off, which also removes a tooltip left from a narrower size.
    const QString tip = shown != m_full ? m_full : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace velarc
