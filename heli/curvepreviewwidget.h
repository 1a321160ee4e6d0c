#pragma once

#include <QWidget>

#include <array>

namespace velarc {

// A small graph of a five-point curve: stick 0..100 % left to right, output
// 0..1 bottom to top.
class CurvePreviewWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Inset = 6; // px between the widget's edge and the plot

    explicit CurvePreviewWidget(QWidget *parent = nullptr);

    void setPoints(float p0, float p1, float p2, float p3, float p4);
    std::array<float, 5> points() const { return m_points; }
    // Where point i is drawn (clamped into the plot).
    QPointF pointPosition(int i) const;
    QRectF plotRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<float, 5> m_points{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
};

} // namespace velarc
