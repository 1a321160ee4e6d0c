#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <optional>
#include <vector>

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
    // What an animation frame may repaint: everything but the inside of the
    // opaque cards, which hide the glows behind them.
    QRegion animatedRegion() const;
    // What a frame from time t0 to t1 (seconds) repaints: the part of the
    // animated region where the glows were or are, and the dashed curves.
    QRegion frameRegion(double t0, double t1) const;

    // Paints at this time (seconds) whatever the timer says; a test seam.
    void setTimeForTest(std::optional<double> seconds) { m_timeForTest = seconds; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();
    void updateTimer();
    double paintTime() const;
    // The regions depend only on where the cards and the rail are: worked
    // out again only after one of them, or a widget between, changed.
    void refreshRegions() const;
    void watch(QWidget *widget) const;

    QTimer *m_timer;
    qint64 m_startMs;
    double m_elapsed = 0.0;
    std::optional<double> m_timeForTest;

    mutable bool m_regionsStale = true;
    mutable quint64 m_cardGeneration = 0;
    mutable QSize m_regionSize;
    mutable QRegion m_animatedRegion;
    mutable QRegion m_curveRegion;
    mutable QRegion m_curveBand;
    mutable std::vector<QPointer<QWidget>> m_watched;
};

} // namespace kivo
