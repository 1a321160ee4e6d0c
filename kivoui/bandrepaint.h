#pragma once

#include <QObject>
#include <QRegion>

class QImage;
class QPainter;
class QTimer;
class QWidget;

namespace kivo {

// Rows in one band: a band of the whole window paints in well under a tick.
inline constexpr int kRepaintBandRows = 144;

// Repaints a region of a widget in bands of rows, one band in each pass of
// the event loop: a large repaint in one go is longer than the 7 ms
// transmit tick's period, band by band the ticks due meanwhile run in
// between.
class BandRepaint : public QObject
{
public:
    explicit BandRepaint(QWidget *widget, int rows = kRepaintBandRows);

    // Adds region to what is still to repaint and repaints its first band.
    void add(const QRegion &region);
    bool isPending() const { return !m_pending.isEmpty(); }
    int rows() const { return m_rows; }

private:
    void next();

    QWidget *m_widget;
    int m_rows;
    QRegion m_pending;
    QTimer *m_timer;
};

// Copies region of picture onto the painter's device, a rectangle at a
// time: within a plain rectangular clip the painter copies the pixels,
// where a clip of many rectangles blends them span by span.
void copyPicture(QPainter &p, const QImage &picture, const QRegion &region);

} // namespace kivo
