#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kivo {

class BandRepaint;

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
    ~AmbientBackground() override;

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
    struct Frame;
    void tick();
    void showFrame(const std::shared_ptr<Frame> &frame);
    void updateTimer();
    double paintTime() const;
    // The regions depend only on where the cards and the rail are: worked
    // out again only after one of them, or a widget between, changed.
    void refreshRegions() const;
    void watch(QWidget *widget) const;
    // Where the picture changes from time t0 to t1, under the cards too.
    QRegion changedRegion(double t0, double t1) const;
    // Brings the picture up to the paint time wherever `needed` asks.
    void preparePicture(const QRegion &needed);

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

    // The backdrop as painted at m_pictureTime, right where m_pictureValid
    // says: a repaint under a label or a pulsing dot copies from it, and
    // only what a frame moved is painted again.
    QImage m_picture;
    double m_pictureTime = 0.0;
    QRegion m_pictureValid;
    QRgb m_pictureBackground = 0;
    QRegion m_pictureCurves;
    BandRepaint *m_bands;
    // A frame's picture is painted on a thread of its own, into an image
    // kept for the next frame; the GUI thread only copies what moved.
    QThreadPool m_painter;
    bool m_framePainting = false;
    QImage m_spare;
};

} // namespace kivo
