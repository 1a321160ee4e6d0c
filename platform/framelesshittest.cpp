#include "platform/framelesshittest.h"

namespace velarc {

FrameHit FramelessHitTest::hit(const QRect &r, const QPoint &p, bool maximized,
                               const std::function<bool(const QPoint &)> &onCaption, int b)
{
    // A maximised window has no resize edges.
    if (!maximized) {
        // Half-open bands: the right and bottom edges end at left + width and top + height.
        const int left = r.x();
        const int top = r.y();
        const int right = r.x() + r.width();
        const int bottom = r.y() + r.height();
        const bool nearTop = p.y() < top + b;
        const bool nearBottom = p.y() >= bottom - b;
        const bool nearLeft = p.x() < left + b;
        const bool nearRight = p.x() >= right - b;
        // Corners first, so a corner never reads as one of its edges.
        if (nearTop && nearLeft)
            return FrameHit::TopLeft;
        if (nearTop && nearRight)
            return FrameHit::TopRight;
        if (nearBottom && nearLeft)
            return FrameHit::BottomLeft;
        if (nearBottom && nearRight)
            return FrameHit::BottomRight;
        if (nearLeft)
            return FrameHit::Left;
        if (nearRight)
            return FrameHit::Right;
        if (nearTop)
            return FrameHit::Top;
        if (nearBottom)
            return FrameHit::Bottom;
    }
    if (onCaption && onCaption(p - r.topLeft()))
        return FrameHit::Caption;
    return FrameHit::Client;
}

} // namespace velarc
