/*
 * Swaps a button's label for a busy text beside a spinner and puts the old label back afterwards.
 * Going busy saves the label, disables the button and places the spinner; endBusy() undoes this,
 * whether setBusy(false) or the timer of setBusyFor() leads there. While busy, the size hints, the
 * spinner's position and the painted label all count on the same spinnerRoom().
 */
#include "kivoui/busybutton.h"

#include "kivoui/spinner.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

namespace kivo {

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_savedText(text)
    , m_spinner(new Spinner(this))
{
    m_spinner->hide();
}

int BusyButton::spinnerRoom() const
{
    return m_spinner->width() + kSpinnerGap;
}

void BusyButton::setBusy(bool busy, const QString &busyText)
{
    // A second call while busy changes nothing, so a busy text is not saved as the label to
    // restore.
    if (busy == m_busy)
        return;
    if (!busy) {
        endBusy();
        return;
    }
    m_busy = true;
    m_savedText = text();
    setText(busyText.isEmpty() ? m_savedText : busyText);
    setEnabled(false);
    placeSpinner();
    m_spinner->show();
    updateGeometry();
    update();
}

void BusyButton::setBusyFor(const QString &busyText, int ms)
{
    setBusy(true, busyText);
    QTimer::singleShot(ms, this, [this] {
        // A setBusy(false) may have come before the time was up; ending again would then overwrite
        // a label set since.
        if (m_busy)
            endBusy();
    });
}

void BusyButton::endBusy()
{
    m_busy = false;
    setText(m_savedText);
    m_spinner->hide();
    setEnabled(true);
    updateGeometry();
    update();
}

QSize BusyButton::sizeHint() const
{
    QSize s = QPushButton::sizeHint();
    if (m_busy)
        s.rwidth() += spinnerRoom();
    return s;
}

QSize BusyButton::minimumSizeHint() const
{
    QSize s = QPushButton::minimumSizeHint();
    if (m_busy)
        s.rwidth() += spinnerRoom();
    return s;
}

// The label and the spinner form one group centred in the button: the
// spinner at the group's left, the label shifted right by half the room.
void BusyButton::placeSpinner()
{
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    // In a button 200 wide, with 80 of text and 24 of room, the spinner starts at 48 and the
    // label, shifted by 12, runs from 72 to 152: 48 stay free on both sides.
    const int x = (width() - textWidth - spinnerRoom()) / 2;
    const int y = (height() - m_spinner->height()) / 2;
    m_spinner->move(x, y);
}

bool BusyButton::event(QEvent *event)
{
    const bool result = QPushButton::event(event);
    // A stylesheet or theme change can give the button another font.
    if (m_busy && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
                   || event->type() == QEvent::Polish))
        placeSpinner();
    return result;
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    if (m_busy)
        placeSpinner();
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    // Shifted only after the bevel is drawn, so the button's frame keeps the full rectangle.
    option.rect.translate(spinnerRoom() / 2, 0);
    p.drawControl(QStyle::CE_PushButtonLabel, option);
}

} // namespace kivo
