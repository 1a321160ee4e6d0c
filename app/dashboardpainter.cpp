#include "app/dashboardpainter.h"

#include "app/dashboardwidget.h"
#include "kivoui/bandrepaint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace velarc {

namespace {

// Gauge angles in degrees, 0 at three o'clock, counter-clockwise; a
// fraction f of the scale sits at 225 - 270 f.
constexpr double StartDeg = 225.0;
constexpr double SweepDeg = 270.0;
constexpr int TrackStart16 = 3600;
constexpr int TrackSpan16 = -4320;
constexpr int RedZoneStart16 = -72; // 85 % of the scale
constexpr int RedZoneSpan16 = -647;
constexpr double ValueArcThreshold = 0.001;

QPointF polar(const QPointF &centre, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QColor shiftLightColour(int i)
{
    return i <= 8 ? QColor(0x39, 0xd3, 0x53) : i <= 11 ? QColor(0xff, 0xb0, 0x20) : QColor(0xff, 0x3b, 0x3b);
}

} // namespace

// Where everything goes in a widget of a given size.
struct DashboardPainter::Geometry
{
    explicit Geometry(const QSizeF &size)
        : W(size.width()), H(size.height())
    {
        lights = QRectF(0.29 * W, 0.05 * H, 0.42 * W, 0.05 * H);
        const double gap = lights.width() * 0.012;
        const double segment = (lights.width() - (ShiftLights - 1) * gap) / ShiftLights;
        for (int i = 0; i < ShiftLights; ++i)
            segments[i] = QRectF(lights.left() + i * (segment + gap), lights.top(), segment, lights.height());

        const QRectF pedals(0.15 * W, H - 0.23 * H, 0.7 * W, 0.18 * H);
        const double h = pedals.height();
        brake = QRectF(pedals.left(), pedals.top(), pedals.width(), 0.34 * h);
        gas = QRectF(pedals.left(), pedals.top() + 0.34 * h + 0.18 * h, pedals.width(), 0.34 * h);

        r = DashboardWidget::speedometerRadius(size);
        centre = QPointF(0.5 * W, lights.bottom() + 0.03 * H + 1.16 * r);
        dial = QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        d = 0.14 * r;
        speedBox = QRectF(centre.x() - r, centre.y() - 0.55 * r, 2 * r, 0.7 * r);
        unitBox = QRectF(centre.x() - r, centre.y() + 0.12 * r, 2 * r, 0.22 * r);

        gearBox = QRectF(0.04 * W, 0.08 * H, 0.1 * W, 0.16 * H);
        lamp = QRectF(gearBox.left(), gearBox.bottom() + 10, 0.1 * W, 0.05 * H);
    }

    static constexpr int ShiftLights = DashboardSimulation::ShiftLightCount;
    double W, H;
    QRectF lights;
    QRectF segments[ShiftLights];
    QRectF brake, gas;
    double r, d;
    QPointF centre;
    QRectF dial, speedBox, unitBox;
    QRectF gearBox, lamp;
};

QRegion DashboardPainter::movingRegion(const QSizeF &size)
{
    const Geometry g(size);
    // Room for the lit lights' glow, the bars' marks, the arc's glow and
    // round end, the needle and its dot (all within 1.12 r of the centre),
    // the gear's frame and the lamp; whole pixels and one to spare.
    const auto grown = [](const QRectF &r, double by) { return r.adjusted(-by, -by, by, by).toAlignedRect(); };
    const double reach = 1.2 * g.r + 4;
    QRegion region;
    region += grown(g.lights, 5);
    region += grown(g.brake, 3);
    region += grown(g.gas, 3);
    region += grown(QRectF(g.centre.x() - reach, g.centre.y() - reach, 2 * reach, 2 * reach), 0);
    region += grown(g.gearBox, 5);
    region += grown(g.lamp, 3);
    return region;
}

template<typename Paint>
void DashboardPainter::paintSprite(Sprite &sprite, const QRectF &box, qreal dpr, Paint paint)
{
    // Whole pixels around box; the painter keeps the widget's coordinates,
    // so what is drawn lands on the same sub-pixel positions.
    const QPointF origin(std::floor(box.left()), std::floor(box.top()));
    const QSize size(int(std::ceil(box.right() - origin.x())) + 1, int(std::ceil(box.bottom() - origin.y())) + 1);
    sprite.at = origin;
    if (sprite.image.size() != size * dpr || sprite.image.devicePixelRatio() != dpr) {
        sprite.image = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
        sprite.image.setDevicePixelRatio(dpr);
    }
    sprite.image.fill(Qt::transparent);
    QPainter p(&sprite.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-origin);
    paint(p);
}

namespace {

// out = colour (with its alpha) wherever the white mask covers.
void tint(const QImage &mask, const QColor &colour, QImage &out)
{
    if (out.size() != mask.size() || out.format() != mask.format()) {
        out = QImage(mask.size(), mask.format());
        out.setDevicePixelRatio(mask.devicePixelRatio());
    }
    const QRgb rgb = colour.rgb();
    const int alpha = colour.alpha();
    std::array<QRgb, 256> shade;
    for (int a = 0; a < 256; ++a)
        shade[std::size_t(a)] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), (a * alpha + 127) / 255));
    const auto *in = reinterpret_cast<const QRgb *>(mask.constBits());
    auto *o = reinterpret_cast<QRgb *>(out.bits());
    const qsizetype n = qsizetype(mask.width()) * mask.height();
    for (qsizetype k = 0; k < n; ++k)
        o[k] = shade[std::size_t(qAlpha(in[k]))];
}

// An anti-aliased disc, its coverage worked out per pixel.
void disc(QImage &out, QPointF &at, const QPointF &centre, double radius, const QColor &colour, qreal dpr)
{
    at = QPointF(std::floor(centre.x() - radius - 1), std::floor(centre.y() - radius - 1));
    const int side = int(std::ceil((2 * radius + 3) * dpr));
    if (out.width() != side || out.devicePixelRatio() != dpr) {
        out = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(dpr);
    }
    const QPointF c = (centre - at) * dpr;
    const double rr = radius * dpr;
    const QRgb rgb = colour.rgb();
    const double alpha = colour.alphaF();
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - c.x();
            const double dy = y + 0.5 - c.y();
            const double cover = std::clamp(rr - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            line[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), int(std::lround(cover * alpha * 255))));
        }
    }
}

} // namespace

void DashboardPainter::paintBase(QPainter &p, const Geometry &g, const QString &unit) const
{
    // Background.
    QLinearGradient background(0, 0, 0, g.H);
    background.setColorAt(0.0, QColor(0x0d, 0x11, 0x17));
    background.setColorAt(1.0, QColor(0x05, 0x07, 0x0a));
    p.fillRect(QRectF(0, 0, g.W, g.H), background);

    // Every shift light unlit; the lit ones are painted over them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1c, 0x22, 0x2c));
    for (const QRectF &segment : g.segments)
        p.drawRoundedRect(segment, 3, 3);

    // Pedal bar tracks.
    p.setBrush(QColor(0x16, 0x1b, 0x23));
    p.drawRoundedRect(g.brake, 6, 6);
    p.drawRoundedRect(g.gas, 6, 6);

    // Dial track and red zone.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2C, 0x2C, 0x2C), g.d, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(g.dial, TrackStart16, TrackSpan16);
    p.setPen(QPen(QColor(0x7a, 0x1f, 0x1f), g.d, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(g.dial, RedZoneStart16, RedZoneSpan16);

    // The unit under the speed.
    p.setFont(DashboardWidget::textFont(0.14 * g.r, false, true));
    p.setPen(QColor(0x7f, 0x8a, 0x9c));
    p.drawText(g.unitBox, Qt::AlignCenter, unit);

    // Gear box without its letter.
    const QColor red(0xEF, 0x53, 0x50);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(red, 45));
    p.drawRoundedRect(g.gearBox.adjusted(-3, -3, 3, 3), 12, 12);
    p.setPen(QPen(red, 2));
    p.setBrush(QColor(0x10, 0x15, 0x1d));
    p.drawRoundedRect(g.gearBox, 10, 10);
}

void DashboardPainter::prepareLayers(const Geometry &g, const DashboardFrameState &state)
{
    const qreal dpr = state.dpr;
    m_base = QImage(state.size * dpr, QImage::Format_RGB32);
    m_base.setDevicePixelRatio(dpr);
    {
        QPainter p(&m_base);
        p.setRenderHint(QPainter::Antialiasing);
        paintBase(p, g, state.unit);
    }
    m_arc.prepare(g.centre, g.r, 1.6 * g.d, 0.66 * g.d, 60, TrackStart16 / 16.0, TrackSpan16 / 16.0, dpr);

    // A lit shift light with its glow on top.
    for (int i = 0; i < Geometry::ShiftLights; ++i) {
        const QRectF segment = g.segments[i];
        m_litLights[std::size_t(i)] = makeSprite(segment.adjusted(-3, -3, 3, 3), dpr, [&](QPainter &p) {
            const QColor c = shiftLightColour(i);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(segment, 3, 3);
            p.setBrush(withAlpha(c, 70));
            p.drawRoundedRect(segment.adjusted(-2, -2, 2, 2), 4, 4);
        });
    }

    // The bars' ticks and labels, which lie over the fill.
    const std::pair<QRectF, QString> bars[] = {{g.brake, DashboardWidget::tr("BRAKE")}, {g.gas, DashboardWidget::tr("GAS")}};
    for (std::size_t k = 0; k < 2; ++k) {
        const QRectF bar = bars[k].first;
        const QString label = bars[k].second;
        m_barMarks[k] = makeSprite(bar.adjusted(-1, -1, 1, 1), dpr, [&](QPainter &p) {
            p.setPen(QPen(QColor(0, 0, 0, 90), 1));
            for (int i = 1; i <= 9; ++i) {
                const double x = bar.left() + bar.width() * i / 10.0;
                p.drawLine(QPointF(x, bar.top() + 2), QPointF(x, bar.bottom() - 2));
            }
            p.setFont(DashboardWidget::textFont(0.7 * bar.height(), true, true));
            p.setPen(QColor(0xcd, 0xd5, 0xe1));
            p.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        });
    }

    m_lampShape = makeSprite(g.lamp.adjusted(-1, -1, 1, 1), dpr, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(g.lamp, 8, 8);
    });
    m_lamp.at = m_lampShape.at;
}

const DashboardPainter::Sprite &DashboardPainter::glyphs(Sprite &cache, QString &cacheKey, const QRectF &box,
                                                         const QFont &font, const QString &text, qreal dpr)
{
    // Glyphs this large are drawn as outlines, not from the glyph cache:
    // keep the last picture until the text changes.
    const QString key = QStringLiteral("%1|%2,%3,%4,%5|%6")
                            .arg(text)
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())
                            .arg(dpr);
    if (key != cacheKey || cache.image.isNull()) {
        paintSprite(cache, box, dpr, [&](QPainter &p) {
            p.setFont(font);
            p.setPen(QColor(0xF5, 0xF5, 0xF5));
            p.drawText(box, Qt::AlignCenter, text);
        });
        cacheKey = key;
    }
    return cache;
}

void DashboardPainter::paint(QImage &image, const DashboardFrameState &state, bool whole)
{
    const Geometry g(state.size);
    const double f = state.fraction;
    const qreal dpr = state.dpr;
    if (!m_prepared || !m_layers.sameLayers(state)) {
        prepareLayers(g, state);
        m_layers = state;
        m_prepared = true;
    }

    // In the order of the design: background, shift lights, pedal bars,
    // speedometer, gear, pit limiter. The base holds what never moves; every
    // part lies within the moving region, so they need no clip.
    QPainter p(&image);
    kivo::copyPicture(p, m_base, whole ? QRegion(QRect(QPoint(), state.size)) : movingRegion(state.size));
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing);

    const int lit = DashboardSimulation::litSegments(float(f));
    for (int i = 0; i < lit; ++i)
        p.drawImage(m_litLights[std::size_t(i)].at, m_litLights[std::size_t(i)].image);

    // Pedal bars: the fill over the track, then the ticks and the label.
    const std::tuple<const QRectF &, float, QColor> bars[] = {{g.brake, state.brake, QColor(0xff, 0x4d, 0x4d)},
                                                              {g.gas, state.throttle, QColor(0x39, 0xd3, 0x53)}};
    for (std::size_t k = 0; k < 2; ++k) {
        const auto &[bar, value, colour] = bars[k];
        const double fillWidth = bar.width() * std::clamp(double(value), 0.0, 1.0);
        if (fillWidth > 1.0) {
            const QRectF fill(bar.left(), bar.top(), fillWidth, bar.height());
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(fill, 6, 6);
            QLinearGradient gloss(fill.topLeft(), fill.bottomLeft());
            gloss.setColorAt(0.0, QColor(255, 255, 255, 70));
            gloss.setColorAt(0.5, QColor(255, 255, 255, 10));
            gloss.setColorAt(1.0, QColor(0, 0, 0, 30));
            p.setBrush(gloss);
            p.drawRoundedRect(fill, 6, 6);
        }
        p.drawImage(m_barMarks[k].at, m_barMarks[k].image);
    }

    // The value arc over its glow, green at standstill to red at the top.
    const QColor value = QColor::fromHsvF(float((1.0 - f) * 120.0 / 360.0), 0.85f, 0.95f);
    if (f > ValueArcThreshold)
        m_arc.paint(p, int(f * -SweepDeg * 16) / 16.0, value);

    // Scale ticks and numbers, over the arc.
    const double end = state.scaleEnd;
    const QPen tickPen(QColor(0x5a, 0x66, 0x78), 2);
    const QColor numberColour(0x8a, 0x93, 0xa4);
    p.setFont(DashboardWidget::textFont(0.1 * g.r, false, true));
    for (int i = 0; i <= 10; ++i) {
        const double a = StartDeg - SweepDeg * i / 10.0;
        p.setPen(tickPen);
        p.drawLine(polar(g.centre, 0.86 * g.r, a), polar(g.centre, 1.02 * g.r, a));
        QRectF box(0, 0, 0.36 * g.r, 0.18 * g.r);
        box.moveCenter(polar(g.centre, 1.16 * g.r, a));
        p.setPen(numberColour);
        p.drawText(box, Qt::AlignCenter, QString::number(std::lround(end * i / 10.0)));
    }

    // Needle, and the dot where it meets the dial.
    const double needle = StartDeg - SweepDeg * f;
    p.setPen(QPen(value, 0.035 * g.r, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(polar(g.centre, 0.8 * g.r, needle), polar(g.centre, 1.04 * g.r, needle));
    const QPointF dot = polar(g.centre, g.r, needle);
    disc(m_dot.image, m_dot.at, dot, 0.1 * g.r, withAlpha(value, 110), dpr);
    p.drawImage(m_dot.at, m_dot.image);
    p.setPen(Qt::NoPen);
    p.setBrush(value);
    p.drawEllipse(dot, 0.055 * g.r, 0.055 * g.r);

    // Speed and gear; the unit and the gear's box are in the base.
    const Sprite &speed = glyphs(m_speedGlyphs, m_speedGlyphsKey, g.speedBox,
                                 DashboardWidget::textFont(0.62 * g.r, true, true), QString::number(state.speed), dpr);
    p.drawImage(speed.at, speed.image);
    const Sprite &gear = glyphs(m_gearGlyphs, m_gearGlyphsKey, g.gearBox,
                                DashboardWidget::textFont(0.6 * g.gearBox.height(), true, true),
                                DashboardWidget::gearText(state.gear), dpr);
    p.drawImage(gear.at, gear.image);

    // Pit-limiter lamp under the gear, pulsing while the limiter is on.
    QColor fill = state.pitLimiter ? QColor(0xff, 0xb0, 0x20) : QColor(0x3a, 0x41, 0x50);
    fill.setAlphaF(float(state.lampAlpha));
    tint(m_lampShape.image, fill, m_lamp.image);
    p.drawImage(m_lamp.at, m_lamp.image);
    p.setFont(DashboardWidget::pitLampFont(g.lamp));
    p.setPen(state.pitLimiter ? QColor(0x10, 0x15, 0x1d) : QColor(0x6b, 0x76, 0x86));
    p.drawText(g.lamp, Qt::AlignCenter, DashboardWidget::tr("PIT LIMITER"));
}

} // namespace velarc
