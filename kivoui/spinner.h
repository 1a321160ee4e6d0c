/*
 * Declares a fixed-size busy mark with no start or stop call: its spinning follows the widget's
 * visibility.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kivo {

// A small spinning arc.
class Spinner : public QWidget
{
public:
    static constexpr int kTurnMs = 700;

    explicit Spinner(QWidget *parent = nullptr);

    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size = 11;
    QColor m_colour;
    double m_angle = 0.0;
    // Null until the first show with animations enabled; then kept as a child and restarted on
    // later shows.
    QVariantAnimation *m_animation = nullptr;
};

} // namespace kivo
