/*
 * Declares a round status widget whose two effects can be on together, sharing a single animation
 * and phase.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kivo {

// A status dot that can pulse (fade) or send out a ripple.
class Dot : public QWidget
{
    Q_OBJECT
public:
    // The diameter is fixed for the widget's life.
    Dot(QWidget *parent, int diameter);

    static constexpr int kDefaultPulsePeriodMs = 1200;
    static constexpr int kDefaultRipplePeriodMs = 2400;

    void setColor(const QColor &colour);
    void setPulse(bool on, int periodMs = kDefaultPulsePeriodMs);
    void setRipple(bool on, int periodMs = kDefaultRipplePeriodMs);

    QColor color() const { return m_colour; }
    bool pulse() const { return m_pulse; }
    bool ripple() const { return m_ripple; }
    // True only while the loop runs, so a hidden dot with pulse on gives false.
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateAnimation();

    QColor m_colour;
    int m_diameter;
    bool m_pulse = false;
    bool m_ripple = false;
    int m_pulsePeriod = kDefaultPulsePeriodMs;
    int m_ripplePeriod = kDefaultRipplePeriodMs;
    // Progress within the current loop; set back to 0 when it stops.
    double m_phase = 0.0;
    // Null until an effect first runs, then kept and reused.
    QVariantAnimation *m_animation = nullptr;
};

} // namespace kivo
