/*
 * Turns mouse events on the native window into edge cursors and resizes run by the window system.
 * eventFilter passes the pointer position to hitAt, and the resulting FrameHit selects the edges
 * for a press and the cursor for a hover. setEdgeCursor keeps at most one override cursor pushed,
 * tracked by m_overrideActive. Nothing is watched until attach has found a native window.
 */
#include "app/frameresizer.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace velarc {

FrameResizer::FrameResizer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

FrameResizer::~FrameResizer()
{
    // An override cursor belongs to the whole application and would outlast this object, so one
    // still pushed is popped here.
    if (m_overrideActive)
        QGuiApplication::restoreOverrideCursor();
}

void FrameResizer::attach()
{
    QWindow *handle = m_window->windowHandle();
    // The same handle again is left alone; a different one, after the native window was recreated,
    // takes over the filter. m_handle is a QPointer, so it is already null if the old window was
    // deleted.
    if (!handle || handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    m_handle->installEventFilter(this);
}

Qt::Edges FrameResizer::edgesFor(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Left:
        return Qt::LeftEdge;
    case FrameHit::Right:
        return Qt::RightEdge;
    case FrameHit::Top:
        return Qt::TopEdge;
    case FrameHit::Bottom:
        return Qt::BottomEdge;
    case FrameHit::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case FrameHit::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case FrameHit::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case FrameHit::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        // An empty set means the point is on no edge; setEdgeCursor and the press handling both
        // rely on this.
        return {};
    }
}

Qt::CursorShape FrameResizer::cursorFor(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Left:
    case FrameHit::Right:
        return Qt::SizeHorCursor;
    case FrameHit::Top:
    case FrameHit::Bottom:
        return Qt::SizeVerCursor;
    case FrameHit::TopLeft:
    case FrameHit::BottomRight:
        return Qt::SizeFDiagCursor;
    case FrameHit::TopRight:
    case FrameHit::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

FrameHit FrameResizer::hitAt(const QPoint &windowPoint) const
{
    const bool maximized = m_window->isMaximized() || m_window->isFullScreen();
    return FramelessHitTest::hit(QRect(QPoint(0, 0), m_window->size()), windowPoint, maximized, {});
}

void FrameResizer::setEdgeCursor(FrameHit hit)
{
    const bool edge = edgesFor(hit) != Qt::Edges();
    if (!edge) {
        if (m_overrideActive) {
            QGuiApplication::restoreOverrideCursor();
            m_overrideActive = false;
        }
        return;
    }
    const Qt::CursorShape shape = cursorFor(hit);
    // Pushes once and afterwards changes the shape in place: a second push would need a second
    // restore, and the edge cursor would stay after the pointer had left.
    if (!m_overrideActive) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_overrideActive = true;
    } else if (shape != m_shape) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    }
    m_shape = shape;
}

bool FrameResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        // While a button is held the drag belongs to whoever took the press.
        if (me->buttons() == Qt::NoButton)
            setEdgeCursor(hitAt(me->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        const Qt::Edges edges = edgesFor(hitAt(me->position().toPoint()));
        // Once the window system takes over the resize, the press is swallowed so that the widget
        // underneath does not react too. If it refuses, the press goes on as an ordinary click.
        if (edges && m_handle->startSystemResize(edges)) {
            setEdgeCursor(FrameHit::Client);
            return true;
        }
        break;
    }
    case QEvent::Leave:
    case QEvent::Hide:
        setEdgeCursor(FrameHit::Client);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velarc
