#pragma once

#include "app/dashboardarc.h"
#include "app/dashboardsimulation.h"

#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QSize>
#include <QString>

#include <array>

class QPainter;
class QRectF;

namespace velarc {

// Everything a dashboard frame's picture depends on: an equal state paints
// the same pixels.
struct DashboardFrameState
{
    QSize size;
    qreal dpr = 0;
    QString unit;
    double scaleEnd = 0;
    double fraction = -1;
    float throttle = -1, brake = -1;
    int speed = 0, gear = 0;
    bool pitLimiter = false;
    double lampAlpha = 0;
    bool operator==(const DashboardFrameState &) const = default;
    // Frames of the same layers share the still background.
    bool sameLayers(const DashboardFrameState &o) const
    {
        return size == o.size && dpr == o.dpr && unit == o.unit && scaleEnd == o.scaleEnd;
    }
};

// Paints the dashboard's frames into pictures of the widget's size. It
// touches nothing but itself and its arguments, so a frame can be painted
// away from the GUI thread; one thread at a time.
class DashboardPainter
{
public:
    // Where a frame can differ from the one before in a widget of that size:
    // the shift lights, the pedal bars, the speedometer, the gear and the
    // lamp. The rest is the still background.
    static QRegion movingRegion(const QSizeF &size);

    // Paints the frame of state into image (state.size at state.dpr):
    // everything when whole, else only the moving region, over an image
    // that already holds a frame of the same layers.
    void paint(QImage &image, const DashboardFrameState &state, bool whole);

private:
    struct Geometry;
    // A transparent picture of part of the widget and where it goes.
    struct Sprite
    {
        QImage image;
        QPointF at;
    };
    // Paints into sprite, reusing its picture when the size is the same.
    template<typename Paint>
    static void paintSprite(Sprite &sprite, const QRectF &box, qreal dpr, Paint paint);
    template<typename Paint>
    static Sprite makeSprite(const QRectF &box, qreal dpr, Paint paint)
    {
        Sprite sprite;
        paintSprite(sprite, box, dpr, paint);
        return sprite;
    }
    void paintBase(QPainter &p, const Geometry &g, const QString &unit) const;
    void prepareLayers(const Geometry &g, const DashboardFrameState &state);
    const Sprite &glyphs(Sprite &cache, QString &cacheKey, const QRectF &box, const QFont &font,
                         const QString &text, qreal dpr);

    // Semi-transparent anti-aliased fills are slow in Qt's raster engine
    // (each is handed to its thread pool and waited for), so whatever has
    // alpha is painted once per size, unit and scale into pictures, and a
    // frame copies them. What has to follow the speed is tinted by hand.
    DashboardFrameState m_layers; // the layers' size, unit and scale
    bool m_prepared = false;
    QImage m_base; // everything that never moves, opaque
    DashboardArc m_arc;
    std::array<Sprite, DashboardSimulation::ShiftLightCount> m_litLights;
    std::array<Sprite, 2> m_barMarks; // the brake's and the gas bar's ticks and label
    Sprite m_lampShape;               // white, its alpha the lamp's coverage
    Sprite m_lamp;
    Sprite m_dot;
    Sprite m_speedGlyphs;
    QString m_speedGlyphsKey;
    Sprite m_gearGlyphs;
    QString m_gearGlyphsKey;
};

} // namespace velarc
