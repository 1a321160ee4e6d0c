/*
 * Draws soft shadows by stretching small blurred tiles, so the costly blur runs once for each
 * radius, blur and colour. drawSoftShadow rounds radius and blur to whole numbers and asks
 * shadowImage for the tile, which looks in the numeric index first; on a miss makeShadowImage
 * tries the text-keyed cache, then paints and blurs a new one. The tile is drawn as nine pieces:
 * corners keep their size where there is room, while edges and middle stretch.
 */
#include "kivoui/softshadow.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace kivo {

namespace {

QHash<QString, ShadowTile> &shadowCache()
{
    static QHash<QString, ShadowTile> cache;
    return cache;
}

// Every shadow of every paint asks for its tile: a lookup by number spares
// formatting the text key each time. Its references stay valid as it grows.
std::unordered_map<quint64, ShadowTile> &tileIndex()
{
    static std::unordered_map<quint64, ShadowTile> index;
    return index;
}

} // namespace

void gaussianBlur(QImage &image, double sigma)
{
    if (sigma <= 0.1 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Three sigmas to each side hold nearly all of the bell curve: sigma 10 gives k = 30 and 61
    // weights.
    const int k = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> weights(size_t(2 * k + 1));
    float sum = 0.0f;
    const float s = float(sigma);
    for (int i = -k; i <= k; ++i) {
        const float w = std::exp(-float(i * i) / (2.0f * s * s));
        weights[size_t(i + k)] = w;
        sum += w;
    }
    for (float &w : weights)
        w /= sum;

    const int width = image.width();
    const int height = image.height();
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * width + x] = float(qAlpha(line[x]));
    }

    // A Gaussian splits into a pass along rows and one along columns: for k = 30 that is 61 + 61
    // reads per pixel instead of 61 * 61. Reads beyond the border repeat the edge pixel.
    std::vector<float> horizontal(alpha.size());
    for (int y = 0; y < height; ++y) {
        const float *row = alpha.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            float acc = 0.0f;
            for (int i = -k; i <= k; ++i)
                acc += weights[size_t(i + k)] * row[std::clamp(x + i, 0, width - 1)];
            horizontal[size_t(y) * width + x] = acc;
        }
    }

    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float acc = 0.0f;
            for (int i = -k; i <= k; ++i)
                acc += weights[size_t(i + k)] * horizontal[size_t(std::clamp(y + i, 0, height - 1)) * width + x];
            const int a = std::clamp(int(acc + 0.5f), 0, 255);
            line[x] = qRgba(0, 0, 0, a);
        }
    }
}

namespace {

const ShadowTile &makeShadowImage(int radius, int blur, QRgb colour)
{
    const QString key = QStringLiteral("%1/%2/%3").arg(radius).arg(blur).arg(colour);
    auto &cache = shadowCache();
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();

    const int r = std::max(0, radius);
    const int b = std::max(0, blur);
    // The sizes must keep w = 2 * slice + 1. For radius 18 and blur 2, m is 3, the painted square
    // is 43 wide, w = 43 + 2 * 3 = 49 and slice = 24, which leaves one middle pixel to stretch.
    const int m = b + 1;
    const int w = 2 * r + 4 * b + 5;
    QImage image(w, w, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const int side = 2 * r + 2 * b + 3;
        p.drawRoundedRect(QRectF(m, m, side, side), r, r);
    }
    gaussianBlur(image, b / 2.0);
    {
        QPainter p(&image);
        // SourceIn uses the blurred alpha as a mask and multiplies it by the colour's own alpha,
        // replacing the black of the shape.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), QColor::fromRgba(colour));
    }
    ShadowTile tile;
    tile.image = image;
    tile.slice = r + 2 * m;
    tile.margin = m;
    return cache.insert(key, tile).value();
}

} // namespace

const ShadowTile &shadowImage(int radius, int blur, QRgb colour)
{
    // Radius, blur and colour take separate bits, 16, 16 and 32, so keys stay distinct for radii
    // and blurs from 0 to 65535.
    const quint64 number = (quint64(quint16(radius)) << 48) | (quint64(quint16(blur)) << 32) | colour;
    auto &index = tileIndex();
    if (auto known = index.find(number); known != index.end())
        return known->second;
    // The index stores a copy, which shares its pixels through QImage, because a later insert into
    // the QHash could break a reference into it.
    return index.emplace(number, makeShadowImage(radius, blur, colour)).first->second;
}

void drawSoftShadow(QPainter &painter, const QRectF &rect, double radius, double yOffset, double blur,
                    double spread, const QColor &colour, const QRectF &covered)
{
    const int r = std::max(0, int(std::lround(radius + spread)));
    const int b = int(std::lround(blur));
    const QRectF s = rect.adjusted(-spread, -spread, spread, spread).translated(0, yOffset);
    // A negative spread can use up a small rectangle: 30 wide with spread -20 gives -10, and
    // nothing is drawn.
    if (s.width() <= 0 || s.height() <= 0)
        return;
    const ShadowTile &tile = shadowImage(r, b, colour.rgba());

    const QRectF d = s.adjusted(-tile.margin, -tile.margin, tile.margin, tile.margin);
    const double l = tile.slice;
    const double w = tile.image.width();
    // Corners shrink when the shadow is narrower than two slices: with slice 82 and a width of 142
    // each is squeezed to 71, and the middle column, now empty, is skipped.
    const double cw = std::min(l, d.width() / 2);
    const double ch = std::min(l, d.height() / 2);

    const double dx[4] = {d.left(), d.left() + cw, d.right() - cw, d.right()};
    const double dy[4] = {d.top(), d.top() + ch, d.bottom() - ch, d.bottom()};
    const double sx[4] = {0, l, w - l, w};
    // Antialiased edges of neighbouring cells at fractional positions blend
    // twice and show as seams; aliased cells share their rounded edges.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(QPointF(dx[col], dy[row]), QPointF(dx[col + 1], dy[row + 1]));
            if (target.width() <= 0 || target.height() <= 0 || covered.contains(target))
                continue;
            const QRectF source(QPointF(sx[col], sx[row]), QPointF(sx[col + 1], sx[row + 1]));
            painter.drawImage(target, tile.image, source);
        }
    }
    painter.restore();
}

} // namespace kivo
