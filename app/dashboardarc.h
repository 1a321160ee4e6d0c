#pragma once

#include <QImage>
#include <QPointF>

#include <vector>

class QColor;
class QPainter;

namespace velarc {

// The dashboard's value arc and its glow: two round-capped strokes of one
// colour along the dial, growing clockwise from the start angle. Stroking a
// wide anti-aliased arc costs several milliseconds a frame, so the coverage
// of the whole sweep is worked out once for the size, and each frame only
// keeps the pixels up to the current angle and adds the round end.
class DashboardArc
{
public:
    // Angles in degrees, 0 at three o'clock, counter-clockwise positive;
    // sweepDeg is negative (clockwise). Pen widths in logical pixels.
    void prepare(const QPointF &centre, double radius, double glowWidth, double coreWidth, int glowAlpha,
                 double startDeg, double sweepDeg, qreal devicePixelRatio);
    bool isPrepared() const { return !m_sprite.isNull(); }
    // The arc from the start over spanDeg (between sweepDeg and 0).
    void paint(QPainter &p, double spanDeg, const QColor &colour);

private:
    struct Pixel
    {
        quint32 index; // in the sprite
        float along;   // degrees clockwise from the start
        quint8 alpha;  // coverage of glow and core together
    };
    // Degrees clockwise from the start to the point (device pixels).
    double along(double x, double y) const;

    std::vector<Pixel> m_pixels;
    QImage m_sprite;
    QPoint m_origin; // device pixels
    QPointF m_centre; // device pixels, in the sprite
    double m_radius = 0;
    double m_glowHalf = 0;
    double m_coreHalf = 0;
    double m_glowAlpha = 0; // 0..1
    double m_startDeg = 0;
    double m_sweep = 0;     // degrees clockwise, positive
    qreal m_dpr = 1;
};

} // namespace velarc
