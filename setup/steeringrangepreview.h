#pragma once

// The steering servo's left and right endpoints as a band with markers on the
// 0..2047 CRSF scale, the center as a third marker, and the right value as a
// number. Shows values only; takes no input.

#include <QWidget>

namespace velarc {

class SteeringRangePreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int CrsfMax = 2047;
    static constexpr int Height = 30;

    explicit SteeringRangePreview(QWidget *parent = nullptr);

    void setValues(int left, int center, int right);
    int left() const { return m_left; }
    int center() const { return m_center; }
    int right() const { return m_right; }

    // The scale length at a width, and a value's marker position on it.
    static int scaleLength(int width) { return width - 4; }
    static int position(int value, int length);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_left = 0;
    int m_center = 1024;
    int m_right = 2047;
};

} // namespace velarc
