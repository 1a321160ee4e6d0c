#include "app/dashboardarc.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velarc {

namespace {

constexpr double Degree = 180.0 / std::numbers::pi;

} // namespace

double DashboardArc::along(double x, double y) const
{
    const double theta = std::atan2(-(y - m_centre.y()), x - m_centre.x()) * Degree;
    return std::fmod(m_startDeg - theta + 720.0, 360.0);
}

void DashboardArc::prepare(const QPointF &centre, double radius, double glowWidth, double coreWidth, int glowAlpha,
                           double startDeg, double sweepDeg, qreal devicePixelRatio)
{
    m_dpr = devicePixelRatio;
    m_radius = radius * m_dpr;
    m_glowHalf = glowWidth * m_dpr / 2;
    m_coreHalf = coreWidth * m_dpr / 2;
    m_glowAlpha = glowAlpha / 255.0;
    m_startDeg = startDeg;
    m_sweep = -sweepDeg;

    const QPointF c = centre * m_dpr;
    const double reach = m_radius + std::max(m_glowHalf, m_coreHalf) + 2;
    m_origin = QPoint(int(std::floor(c.x() - reach)), int(std::floor(c.y() - reach)));
    const int side = int(std::ceil(2 * reach)) + 2;
    m_centre = c - QPointF(m_origin);

    // The whole sweep as Qt strokes it, each pen alone in opaque white, so
    // that alpha is its coverage (opaque fills are also the fast ones).
    const auto stroke = [&](double width) {
        QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF dial(m_centre.x() - m_radius, m_centre.y() - m_radius, 2 * m_radius, 2 * m_radius);
        p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(dial, int(std::lround(startDeg * 16)), int(std::lround(sweepDeg * 16)));
        return mask;
    };
    const QImage glow = stroke(2 * m_glowHalf);
    const QImage core = stroke(2 * m_coreHalf);
    m_pixels.clear();
    for (int y = 0; y < side; ++y) {
        const QRgb *g = reinterpret_cast<const QRgb *>(glow.constScanLine(y));
        const QRgb *c = reinterpret_cast<const QRgb *>(core.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            if (qAlpha(g[x]) == 0 && qAlpha(c[x]) == 0)
                continue;
            const double cg = qAlpha(g[x]) / 255.0;
            const double cc = qAlpha(c[x]) / 255.0;
            // The core laid over the glow, both of the one colour.
            const int a = int(std::lround((1.0 - (1.0 - m_glowAlpha * cg) * (1.0 - cc)) * 255.0));
            if (a > 0)
                m_pixels.push_back({quint32(y * side + x), float(along(x + 0.5, y + 0.5)), quint8(a)});
        }
    }
    m_sprite = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_sprite.setDevicePixelRatio(m_dpr);
}

void DashboardArc::paint(QPainter &p, double spanDeg, const QColor &colour)
{
    if (m_sprite.isNull())
        return;
    const double end = std::clamp(-spanDeg, 0.0, m_sweep);
    // The start's round cap lies just before 0, at the top of the range;
    // nothing lies between the sweep's end cap and it.
    const double startCap = (m_sweep + 360.0) / 2;

    std::array<QRgb, 256> shade;
    const QRgb rgb = colour.rgb();
    for (int a = 0; a < 256; ++a)
        shade[std::size_t(a)] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));

    m_sprite.fill(Qt::transparent);
    auto *bits = reinterpret_cast<QRgb *>(m_sprite.bits());
    for (const Pixel &px : m_pixels) {
        if (px.along <= end || px.along >= startCap)
            bits[px.index] = shade[px.alpha];
    }

    // The round end: a disc of each pen's width around the end point, laid
    // over the cut; inside the sweep the larger coverage wins.
    const double a = (m_startDeg - end) / Degree;
    const QPointF e(m_centre.x() + m_radius * std::cos(a), m_centre.y() - m_radius * std::sin(a));
    // The way the arc runs at its end (clockwise on screen): past the radial
    // line through the end point lies the round end alone.
    const QPointF run(std::sin(a), std::cos(a));
    const double reach = std::max(m_glowHalf, m_coreHalf) + 1.5;
    const int side = m_sprite.width();
    const int x0 = std::max(0, int(std::floor(e.x() - reach)));
    const int x1 = std::min(side - 1, int(std::ceil(e.x() + reach)));
    const int y0 = std::max(0, int(std::floor(e.y() - reach)));
    const int y1 = std::min(m_sprite.height() - 1, int(std::ceil(e.y() + reach)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - e.x();
            const double dy = y + 0.5 - e.y();
            const double dist = std::sqrt(dx * dx + dy * dy);
            const double glow = std::clamp(m_glowHalf - dist + 0.5, 0.0, 1.0);
            const double core = std::clamp(m_coreHalf - dist + 0.5, 0.0, 1.0);
            const int cap = int(std::lround((1.0 - (1.0 - m_glowAlpha * glow) * (1.0 - core)) * 255.0));
            if (cap == 0)
                continue;
            QRgb &out = bits[y * side + x];
            const bool beyond = dx * run.x() + dy * run.y() > 0;
            const int alpha = beyond ? cap : std::max(cap, qAlpha(out));
            out = shade[std::size_t(alpha)];
        }
    }
    p.drawImage(QPointF(m_origin) / m_dpr, m_sprite);
}

} // namespace velarc
