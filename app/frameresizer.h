#pragma once

#include "platform/framelesshittest.h"

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace velarc {

// Resizing a frameless window from its edges on Linux: watches the mouse on
// the window, shows the edge cursors within the resize band and hands a
// press there to the window system (QWindow::startSystemResize). Moving and
// maximising stay with the title bar.
class FrameResizer : public QObject
{
    Q_OBJECT
public:
    explicit FrameResizer(QWidget *window);
    ~FrameResizer() override;

    // Installs the filter once the native window exists (safe to call again).
    void attach();

    static Qt::Edges edgesFor(FrameHit hit);
    static Qt::CursorShape cursorFor(FrameHit hit);
    FrameHit hitAt(const QPoint &windowPoint) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setEdgeCursor(FrameHit hit);

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    bool m_overrideActive = false;
    Qt::CursorShape m_shape = Qt::ArrowCursor;
};

} // namespace velarc
