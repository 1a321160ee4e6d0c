#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace kivo {

// One cached nine-slice shadow image: two corners of `slice` px and a
// one-pixel middle; `margin` is the blur room around the shadow rectangle.
struct ShadowTile
{
    QImage image;
    int slice = 0;
    int margin = 0;
};

// Paints the blurred shadow of a rounded rectangle from a cached tile.
// Pieces wholly inside `covered`, which the caller paints over opaquely
// afterwards, are left out: the middle of a large card's shadow is most of
// its cost.
void drawSoftShadow(QPainter &painter, const QRectF &rect, double radius, double yOffset, double blur,
                    double spread, const QColor &colour, const QRectF &covered = QRectF());

// The tile for these values, made on first request and kept for the process.
const ShadowTile &shadowImage(int radius, int blur, QRgb colour);

// Blurs the alpha of an ARGB32 premultiplied image in place (colour channels become 0).
void gaussianBlur(QImage &image, double sigma);

} // namespace kivo
