/*
 * Declares a button whose kind is fixed at construction and whose hover flag follows the mouse
 * through the enter and leave events.
 */
#pragma once

#include <QAbstractButton>

namespace kivo {

// One window button of the title bar: minimise, maximise/restore or close.
class WinButton : public QAbstractButton
{
public:
    enum Kind : int { Minimize = 0, Maximize = 1, Close = 2 };

    WinButton(Kind kind, QWidget *parent);

    Kind kind() const { return m_kind; }
    bool isHovered() const { return m_hovered; }
    bool isMaximized() const { return m_maximized; }
    void setMaximized(bool maximized) { m_maximized = maximized; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    bool m_hovered = false;
    // Matters to the Maximize kind only, which paints the restore glyph when it is set.
    bool m_maximized = false;
};

} // namespace kivo
