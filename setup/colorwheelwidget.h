#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

namespace velarc {

// A hue ring around a saturation/value square, with the current colour as a
// swatch in the middle. It offers only the 256 colours of the 3-3-2 palette
// the receiver's LED strip can show (3 bits red, 3 green, 2 blue).
class ColorWheelWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RingWidth = 20; // px
    static constexpr int Margin = 4;     // px between the widget edge and the ring
    static constexpr int MinimumSide = 200;

    explicit ColorWheelWidget(QWidget *parent = nullptr);

    // Shows a colour, quantised to the palette, without emitting colorChanged.
    void setColor(const QColor &color);
    // The current palette colour.
    QColor color() const { return m_color; }

    // What the pointer picked, exactly (the colour moves in palette steps).
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }

    QPointF center() const { return m_center; }
    double outerRadius() const { return m_outerRadius; }
    double innerRadius() const { return m_innerRadius; }
    QRectF squareRect() const { return m_square; }
    const QImage &ringImage() const { return m_ringImage; }
    const QImage &squareImage() const { return m_squareImage; }

    // The palette: a level (red and green 0..7, blue 0..3) as an 8-bit channel,
    // and an 8-bit colour as the palette colour it falls into.
    static int expandLevel3(int level);
    static int expandLevel2(int level);
    static QColor quantize(const QColor &color);

signals:
    void colorChanged(QColor color);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void renderRing();
    void renderSquare();
    void pickHue(const QPointF &pos);
    void pickSquare(const QPointF &pos);
    void updateColor();

    double m_hue = 0.33;
    double m_saturation = 1.0;
    double m_value = 1.0;
    int m_redLevel = 0;
    int m_greenLevel = 7;
    int m_blueLevel = 0;
    QColor m_color{0, 255, 0};

    QPointF m_center;
    double m_outerRadius = 0.0;
    double m_innerRadius = 0.0;
    QRectF m_square;
    QImage m_ringImage;
    QImage m_squareImage;

    bool m_draggingRing = false;
    bool m_draggingSquare = false;
};

} // namespace velarc
