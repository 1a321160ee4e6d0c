#include "kivoui/busybutton.h"

#include "kivoui/spinner.h"

#include <QFontMetrics>
#include <QTimer>

namespace kivo {

namespace {
const QString kGap = QStringLiteral("      "); // room for the spinner
}

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_savedText(text)
    , m_spinner(new Spinner(this))
{
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy, const QString &busyText)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_savedText = text();
        setText(kGap + (busyText.isEmpty() ? m_savedText : busyText));
        m_spinner->show();
        setEnabled(false);
    } else {
        setText(m_savedText);
        m_spinner->hide();
        setEnabled(true);
    }
    update();
}

void BusyButton::setBusyFor(const QString &busyText, int ms)
{
    setBusy(true, busyText);
    QTimer::singleShot(ms, this, [this] {
        if (!m_busy)
            return;
        m_busy = false;
        setText(m_savedText);
        m_spinner->hide();
        setEnabled(true);
        update();
    });
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_busy)
        return;
    const QFontMetrics fm(font());
    const int x = (width() - fm.horizontalAdvance(text())) / 2 + fm.horizontalAdvance(QStringLiteral("  "));
    const int y = (height() - m_spinner->height()) / 2;
    if (m_spinner->pos() != QPoint(x, y))
        m_spinner->move(x, y);
}

} // namespace kivo
