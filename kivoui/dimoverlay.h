#pragma once

#include <QWidget>

namespace kivo {

// Dims the window behind a chromed dialog; follows its size.
class DimOverlay : public QWidget
{
public:
    explicit DimOverlay(QWidget *window);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 0.0;
};

} // namespace kivo
