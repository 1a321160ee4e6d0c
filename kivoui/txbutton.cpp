/*
 * Maps each state to the button's text, enabled flag, "txState" style property, cursor and dot.
 * setState() applies the whole set, and placeDot() runs after it and after each resize, because
 * the dot's place depends on both text and width.
 */
#include "kivoui/txbutton.h"

#include "kivoui/dot.h"
#include "kivoui/theme.h"

#include <QFontMetrics>

namespace kivo {

TxButton::TxButton(QWidget *parent)
    : QPushButton(parent)
    , m_dot(new Dot(this, 8))
{
    m_dot->setColor(Qt::white);
    m_dot->hide();
    setProperty("big", true);
    setState(Locked);
}

void TxButton::setState(State state)
{
    m_state = state;
    const char *look = "locked";
    switch (state) {
    case Locked:
    case Go:
        setText(tr("Start transmission"));
        setEnabled(state == Go);
        look = state == Go ? "go" : "locked";
        m_dot->setPulse(false, kDotPulseMs);
        m_dot->hide();
        break;
    case Stop:
        // The leading spaces push the text right to make room for the dot; placeDot() trims them
        // off before measuring.
        setText(QStringLiteral("     ") + tr("Stop transmission"));
        setEnabled(true);
        look = "stop";
        m_dot->show();
        m_dot->setPulse(true, kDotPulseMs);
        break;
    }
    // Repolishing is skipped while the look stays the same.
    if (property("txState").toString() != QLatin1String(look))
        setPropertyAndRepolish(this, "txState", QString::fromLatin1(look));
    setCursor(state == Locked ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
    placeDot();
}

void TxButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeDot();
}

void TxButton::placeDot()
{
    const int a = QFontMetrics(uiFont(15, 600)).horizontalAdvance(text().trimmed());
    // With a width of 300 and a text of 140 the dot's left edge is at 80 - 12 = 68.
    m_dot->move((width() - a) / 2 - 12, (height() - m_dot->height()) / 2);
}

} // namespace kivo
