#pragma once

#include <QImage>
#include <QWidget>

namespace kivo {

// Dims the window behind a chromed dialog; follows its size.
class DimOverlay : public QWidget
{
public:
    explicit DimOverlay(QWidget *window);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

    // While the dim fades in, it paints over a still picture of the window
    // as it was last shown: a translucent layer would have the whole window
    // below repainted on every step of the fade. False when the window's
    // picture cannot be read; the dim is then painted over the live window.
    bool freezeBehind();
    void thaw();
    bool isFrozen() const { return !m_still.isNull(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 0.0;
    QImage m_still;
};

} // namespace kivo
