#pragma once

#include <QRect>
#include <QRegion>

namespace kivo {

// A repaint over much of the window, with every widget above it there, is
// longer than the transmit tick's period. Split into bands of rows, one per
// pass of the event loop, the ticks due meanwhile run in between.
inline constexpr int kRepaintBandRows = 144;

// Takes the topmost band off pending and returns it.
inline QRegion takeTopBand(QRegion &pending, int rows = kRepaintBandRows)
{
    const QRect all = pending.boundingRect();
    const QRegion band = pending & QRect(all.left(), all.top(), all.width(), rows);
    pending -= band;
    return band;
}

} // namespace kivo
