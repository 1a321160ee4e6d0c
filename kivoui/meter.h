#pragma once

#include <QColor>
#include <QWidget>

namespace kivo {

// A horizontal bar for 0..1, or for -1..1 growing out of the centre.
class Meter : public QWidget
{
public:
    Meter(QWidget *parent, const QColor &colour);

    void setValue(double v);
    void setBipolar(bool bipolar);
    void setCenterMark(bool on, const QColor &colour);
    void setBarHeight(int px);
    void setColor(const QColor &colour);

    double value() const { return m_value; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    QColor m_centreColour;
    bool m_bipolar = false;
    bool m_centreMark = false;
    double m_value = 0.0;
    int m_barHeight = 10;
};

// Fuzzy equality of two meter levels after shifting both by `offset`, so
// that values near 0 compare by an absolute rather than a relative margin.
bool meterLevelsEqual(double a, double b, double offset);

} // namespace kivo
