/*
 * Turns pointer positions into hue, saturation and value, and snaps the result to a palette of 256
 * colours. A resize works out the geometry and renders the ring and the square into images;
 * painting copies those images and draws the swatch and markers over them. A left press decides
 * whether the ring or the square owns the drag, and moves go to that part until a release. The
 * exact pick is kept apart from the palette colour, so the markers glide while the colour moves in
 * steps.
 */
#include "setup/colorwheelwidget.h"

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velarc {

namespace {

const QColor OutlineColor(40, 51, 66);
constexpr int GradientStepDeg = 10;
// Half the square's diagonal is 1.2 * 0.707 = 0.85 of the inner radius, so the corners stay clear
// of the ring. A factor above 1.41 would make them overlap.
constexpr double SquareFactor = 1.2; // square side per inner radius
constexpr double SwatchFactor = 0.6; // swatch side per inner radius
constexpr double SwatchRadius = 4.0;

} // namespace

ColorWheelWidget::ColorWheelWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(MinimumSide, MinimumSide);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

int ColorWheelWidget::expandLevel3(int level)
{
    // Adding 3 rounds to the nearest value: level 4 gives 1023 / 7 = 146, where plain division
    // would give 145. Levels 0 and 7 land exactly on 0 and 255.
    return (level * 255 + 3) / 7;
}

int ColorWheelWidget::expandLevel2(int level)
{
    // Levels 0..3 become 0, 85, 170 and 255.
    return (level * 255 + 1) / 3;
}

QColor ColorWheelWidget::quantize(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // The shifts keep the top bits, so a channel falls into its bucket rather than to the nearest
    // level: (200, 100, 50) has levels 6, 3, 0 and becomes (219, 109, 0). A palette colour maps to
    // itself.
    return QColor(expandLevel3(rgb.red() >> 5), expandLevel3(rgb.green() >> 5), expandLevel2(rgb.blue() >> 6));
}

void ColorWheelWidget::setColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    m_redLevel = rgb.red() >> 5;
    m_greenLevel = rgb.green() >> 5;
    m_blueLevel = rgb.blue() >> 6;
    m_color = QColor(expandLevel3(m_redLevel), expandLevel3(m_greenLevel), expandLevel2(m_blueLevel));
    // Grey, black and white have no hue (QColor reports -1): start the ring at 0.
    m_hue = std::max(0.0f, m_color.hsvHueF());
    // Taken from the palette colour, not from the argument, so the markers show the colour that is
    // really selected.
    m_saturation = m_color.hsvSaturationF();
    m_value = m_color.valueF();
    renderSquare();
    update();
}

void ColorWheelWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const double d = std::min(width(), height()) / 2.0;
    // The centre is measured from the top left corner, so in a widget that is not square the wheel
    // sits at the left or top edge. The ring image is drawn at (0, 0) and shares these
    // coordinates.
    m_center = QPointF(d, d);
    m_outerRadius = d - Margin;
    m_innerRadius = m_outerRadius - RingWidth;
    const double side = SquareFactor * m_innerRadius;
    m_square = QRectF(m_center.x() - side / 2.0, m_center.y() - side / 2.0, side, side);
    renderRing();
    renderSquare();
}

void ColorWheelWidget::renderRing()
{
    const int side = std::min(width(), height());
    m_ringImage = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_ringImage.fill(Qt::transparent);
    QPainter p(&m_ringImage);
    p.setRenderHint(QPainter::Antialiasing);

    QConicalGradient gradient(m_center, 0);
    // The stops at 0 and 360 degrees are both red, which closes the seam. Stops fall on each
    // multiple of 60 degrees, where the hue changes direction in RGB.
    for (int deg = 0; deg <= 360; deg += GradientStepDeg)
        gradient.setColorAt(deg / 360.0, QColor::fromHsvF(float(deg / 360.0), 1.0f, 1.0f));

    QPainterPath outer;
    outer.addEllipse(m_center, m_outerRadius, m_outerRadius);
    QPainterPath inner;
    inner.addEllipse(m_center, m_innerRadius, m_innerRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(outer.subtracted(inner));

    p.setPen(QPen(OutlineColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m_center, m_outerRadius, m_outerRadius);
    p.drawEllipse(m_center, m_innerRadius, m_innerRadius);
}

void ColorWheelWidget::renderSquare()
{
    const int w = int(m_square.width());
    const int h = int(m_square.height());
    // Before the first resize the square is empty. A colour set that early is kept, and
    // resizeEvent renders it later.
    if (m_square.isEmpty() || w < 1 || h < 1)
        return;
    m_squareImage = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    // A one-pixel side has no range to spread over.
    const double ws = std::max(1, w - 1);
    const double hs = std::max(1, h - 1);
    const float hue = float(m_hue);
    for (int i = 0; i < h; ++i) {
        auto *line = reinterpret_cast<QRgb *>(m_squareImage.scanLine(i));
        // The top row has full value and the bottom row none, while saturation grows from left to
        // right. Dividing by the size less one lets the last row and column reach the exact ends.
        const float v = float(1.0 - i / hs);
        for (int j = 0; j < w; ++j)
            line[j] = QColor::fromHsvF(hue, float(j / ws), v).rgba();
    }
}

void ColorWheelWidget::pickHue(const QPointF &pos)
{
    const double dx = pos.x() - m_center.x();
    const double dy = pos.y() - m_center.y();
    // Screen y grows downwards, so the negative divisor makes hue run counter-clockwise from three
    // o'clock, as the gradient does. A point straight above the centre has angle -pi/2 and hue
    // 0.25; one straight below gives -0.25, which wraps to 0.75.
    double hue = std::atan2(dy, dx) / (-2.0 * std::numbers::pi);
    if (hue < 0.0)
        hue += 1.0;
    // A tiny negative hue plus 1 can round to exactly 1.0, which is folded back to 0.
    if (hue >= 1.0)
        hue -= 1.0;
    m_hue = hue;
    renderSquare();
    updateColor();
    update();
}

void ColorWheelWidget::pickSquare(const QPointF &pos)
{
    const double w = m_square.width();
    const double h = m_square.height();
    if (w <= 0.0 || h <= 0.0)
        return;
    // Clamping lets a drag go on outside the square and stick to its nearest edge.
    const double x = std::clamp(pos.x() - m_square.left(), 0.0, w);
    const double y = std::clamp(pos.y() - m_square.top(), 0.0, h);
    m_saturation = x / w;
    m_value = 1.0 - y / h;
    updateColor();
    update();
}

void ColorWheelWidget::updateColor()
{
    const QColor exact = QColor::fromHsvF(float(m_hue), float(m_saturation), float(m_value), 1.0f);
    m_redLevel = exact.red() >> 5;
    m_greenLevel = exact.green() >> 5;
    m_blueLevel = exact.blue() >> 6;
    m_color = QColor(expandLevel3(m_redLevel), expandLevel3(m_greenLevel), expandLevel2(m_blueLevel));
    // Emitted on each pick, even when the palette colour stays the same.
    emit colorChanged(m_color);
}

void ColorWheelWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const double distance = std::hypot(pos.x() - m_center.x(), pos.y() - m_center.y());
    // The gap between ring and square starts no drag. The swatch covers the middle of the square,
    // but a press on it still picks from the square.
    if (distance >= m_innerRadius && distance <= m_outerRadius) {
        m_draggingRing = true;
        pickHue(pos);
    } else if (m_square.contains(pos)) {
        m_draggingSquare = true;
        pickSquare(pos);
    }
}

void ColorWheelWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Only the press position is tested against the shapes. A ring drag uses just the angle, so
    // the pointer may leave the ring.
    if (m_draggingRing)
        pickHue(event->position());
    else if (m_draggingSquare)
        pickSquare(event->position());
}

void ColorWheelWidget::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_draggingRing = false;
    m_draggingSquare = false;
}

void ColorWheelWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_ringImage.isNull())
        p.drawImage(0, 0, m_ringImage);
    if (!m_squareImage.isNull())
        p.drawImage(m_square.topLeft(), m_squareImage);

    const double swatch = SwatchFactor * m_innerRadius;
    p.setPen(QPen(OutlineColor, 2));
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(m_center.x() - swatch / 2.0, m_center.y() - swatch / 2.0, swatch, swatch), SwatchRadius,
                      SwatchRadius);

    p.setBrush(Qt::NoBrush);
    // The inverse of pickHue: the sign turns the hue back into a screen angle.
    const double angle = -2.0 * std::numbers::pi * m_hue;
    const double ringMiddle = (m_outerRadius + m_innerRadius) / 2.0;
    const QPointF hueMarker(m_center.x() + ringMiddle * std::cos(angle), m_center.y() + ringMiddle * std::sin(angle));
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(hueMarker, 7.0, 7.0);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(hueMarker, 8.0, 8.0);

    // The inverse of pickSquare, using the exact pick and not the palette colour.
    const QPointF svMarker(m_square.left() + m_square.width() * m_saturation,
                           m_square.top() + (1.0 - m_value) * m_square.height());
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(svMarker, 6.0, 6.0);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(svMarker, 7.0, 7.0);
}

} // namespace velarc
