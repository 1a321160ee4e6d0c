#pragma once

#include <QRegion>
#include <QWidget>

class QTimer;

namespace kivo {

// The slowly drifting backdrop behind the whole window: three soft glows and
// two dashed curves. Still (t = 0) when animations are off.
class AmbientBackground : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFrameMs = 50;
    // The dashed curves keep this far clear of cards and the rail.
    static constexpr int kCurveGutter = 28;

    explicit AmbientBackground(QWidget *parent = nullptr);

    bool isAnimating() const;
    double elapsed() const { return m_elapsed; }
    // Where the dashed curves may show: open space and the rail's glass,
    // never the narrow gaps around cards and the rail.
    QRegion curveRegion() const;
    // What an animation frame repaints: everything but the inside of the
    // opaque cards, which hide the glows behind them.
    QRegion animatedRegion() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tick();
    void updateTimer();

    QTimer *m_timer;
    qint64 m_startMs;
    double m_elapsed = 0.0;
};

} // namespace kivo
