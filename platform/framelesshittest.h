#pragma once

// Where a point of a frameless window lies for the window system: on a
// resize edge or corner, on the caption (drag area) or in the client area.
// Pure geometry, so the order of the tests can be checked without a window.

#include <QPoint>
#include <QRect>

#include <functional>

namespace velarc {

enum class FrameHit { Client, Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

struct FramelessHitTest
{
    // Width of the resize band on every edge, in logical pixels.
    static constexpr int BorderPx = 8;

    // windowRect and point in the same (global) coordinates. onCaption is
    // asked, with the point in window coordinates, only when no edge holds:
    // true when it lies on the title bar and not on one of its buttons.
    static FrameHit hit(const QRect &windowRect, const QPoint &point, bool maximized,
                        const std::function<bool(const QPoint &)> &onCaption, int border = BorderPx);
};

} // namespace velarc
