/*
 * Paints the title strip and turns mouse input into requests. The buttons and a double click only
 * emit signals; changing the window's state is left to whoever is connected, who then calls
 * updateMaximizeButton() to bring the button in line. Moving is the exception: a left press hands
 * the drag straight to the window system.
 */
#include "kivoui/titlebar.h"

#include "kivoui/theme.h"
#include "kivoui/winbutton.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace kivo {

TitleBar::TitleBar(QWidget *window, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();

    auto *minimize = new WinButton(WinButton::Minimize, this);
    minimize->setToolTip(tr("Minimize"));
    auto *maximize = new WinButton(WinButton::Maximize, this);
    maximize->setToolTip(tr("Maximize"));
    auto *close = new WinButton(WinButton::Close, this);
    close->setToolTip(tr("Close"));
    // The order is relied on: updateMaximizeButton() takes the button at index 1.
    m_buttons = {minimize, maximize, close};
    for (WinButton *b : m_buttons)
        row->addWidget(b);
    connect(minimize, &QAbstractButton::clicked, this, &TitleBar::minimizeRequested);
    connect(maximize, &QAbstractButton::clicked, this, &TitleBar::maximizeRequested);
    connect(close, &QAbstractButton::clicked, this, &TitleBar::closeRequested);
}

bool TitleBar::isOverButton(const QPoint &point) const
{
    for (const WinButton *b : m_buttons) {
        // The buttons are direct children, so their geometry is already in title-bar coordinates.
        if (b->isVisible() && b->geometry().contains(point))
            return true;
    }
    return false;
}

void TitleBar::updateMaximizeButton()
{
    if (m_buttons.size() < 2)
        return;
    WinButton *b = m_buttons.at(1);
    const bool maximized = m_window && m_window->isMaximized();
    b->setMaximized(maximized);
    b->update();
    b->setToolTip(maximized ? tr("Restore") : tr("Maximize"));
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_window) {
        // The handle is null until the native window has been created; the press then moves
        // nothing.
        if (QWindow *handle = m_window->windowHandle())
            handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit maximizeRequested();
    QWidget::mouseDoubleClickEvent(event);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::danger);
    // The 8 px mark is centred vertically: at a height of 38 it spans 15 to 23.
    p.drawRoundedRect(QRectF(16, height() / 2.0 - 4, 8, 8), 2, 2);
    if (!m_window)
        return;
    p.setFont(uiFont(12.5, 500));
    p.setPen(theme::inkSecondary);
    // The text starts 10 px right of the mark and stops short of the buttons: in a bar 800 wide it
    // runs from 34 to 634, leaving 166 px.
    p.drawText(QRect(34, 0, width() - 200, height()), Qt::AlignLeft | Qt::AlignVCenter, m_window->windowTitle());
}

} // namespace kivo
