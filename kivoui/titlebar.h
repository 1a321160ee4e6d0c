#pragma once

#include <QList>
#include <QWidget>

namespace kivo {

class WinButton;

// The title strip of the frameless window: a red mark, the window title and
// the minimise, maximise/restore and close buttons. Dragging it moves the
// window through the window system.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 38;

    TitleBar(QWidget *window, QWidget *parent = nullptr);

    // In title-bar coordinates; true over any visible window button.
    bool isOverButton(const QPoint &point) const;
    // The owner calls this on every window-state change.
    void updateMaximizeButton();

    QList<WinButton *> buttons() const { return m_buttons; }

signals:
    void minimizeRequested();
    void maximizeRequested();
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_window;
    QList<WinButton *> m_buttons;
};

} // namespace kivo
