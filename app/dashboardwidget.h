#pragma once

#include "app/dashboardpainter.h"
#include "app/dashboardsettings.h"
#include "app/dashboardsimulation.h"
#include "kivoui/bandrepaint.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QThreadPool>
#include <QWidget>

#include <memory>

class QPushButton;
class QTimer;

namespace velarc {

class VelarcController;

// The full-screen, racing-style dashboard: a speed simulated from the
// driver's throttle and brake, a speedometer, shift lights, pedal bars, the
// gear and a pit-limiter lamp. It keeps its own colours in both themes. Each
// 16 ms tick that changes what it shows gets a frame, painted on a thread
// of its own; the window then repaints only the pixels that changed.
class DashboardWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TickMs = 16;
    static constexpr int ButtonSide = 36;
    static constexpr int MinimumWidth = 640;
    static constexpr int MinimumHeight = 360;


    // controller is not owned and may be null.
    explicit DashboardWidget(VelarcController *controller, QWidget *parent = nullptr);
    ~DashboardWidget() override;

    DashboardSettings settings() const { return m_settings; }
    void setSettings(const DashboardSettings &settings) { m_settings = settings; }
    float speed() const { return m_sim.speed(); }
    float throttle() const { return m_throttle; }
    float brake() const { return m_brake; }
    int gear() const { return m_gear; }
    bool isPitLimiterActive() const { return m_pitLimiter; }
    float animationClock() const { return m_sim.clock(); }
    // The simulation's state, for tests that start it at a given speed.
    DashboardSimulation &simulation() { return m_sim; }
    // The pedals, gear and limiter shown until a tick reads the controller;
    // without one they stay (pictures and benchmarks).
    void setInputs(float throttle, float brake, int gear, bool pitLimiter);

    QTimer *tickTimer() const { return m_tickTimer; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *settingsButton() const { return m_settingsButton; }

    // What the painting shows, worked out from the current state.
    float fraction() const { return m_sim.fraction(m_settings.topSpeedKmh); }
    int litSegments() const { return DashboardSimulation::litSegments(fraction()); }
    int shownSpeed() const;
    double scaleEnd() const;
    QString unitText() const;
    static QString gearText(int gear);
    // The lamp's fill alpha (0..1) at that clock.
    static double pitLampAlpha(float clock, bool active);
    // Every text's font: "Consolas", else the kit's mono family, at a whole
    // pixel size.
    static QFont textFont(double px, bool bold, bool italic);
    // The lamp's font: half its height, smaller where the text would not fit.
    static QFont pitLampFont(const QRectF &lamp);
    // The speedometer's radius in a widget of that size.
    static double speedometerRadius(const QSizeF &size);
    // Everything the picture shows, from the current state.
    DashboardFrameState frameState() const;
    // Where a frame can differ from the one before in a widget of that size.
    static QRegion movingRegion(const QSizeF &size) { return DashboardPainter::movingRegion(size); }
    // A frame is being painted, or its changes are still to be repainted.
    bool isFramePending() const { return m_painting || m_bands->isPending(); }
    // The state of the picture shown; equal to frameState() once the frame
    // asked for last is shown.
    DashboardFrameState shownState() const { return m_shownState; }

public slots:
    void tick();
    void openSettings();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Frame;
    // Asks for a frame when something shown changed since the last one asked for.
    void requestFrame();
    // Starts painting the frame last asked for, unless one is being painted.
    void startFrame();
    // Takes a painted frame as the picture shown; then starts the next one
    // when asked to and something changed meanwhile.
    void showFrame(const std::shared_ptr<Frame> &frame, bool next);
    // Waits for the frame being painted and takes it.
    void finishFrame();

    QPointer<VelarcController> m_controller; // nulls itself if the window outlives it
    DashboardSettings m_settings;
    QTimer *m_tickTimer = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_settingsButton = nullptr;
    DashboardSimulation m_sim; // the speed and the animation clock
    float m_throttle = 0.0f;
    float m_brake = 0.0f;
    int m_gear = 0;
    bool m_pitLimiter = false;
    DashboardFrameState m_requested; // the state of the last frame asked for
    // Frames are painted on a thread of their own into the spare picture,
    // which then becomes the one shown; the GUI thread only copies, band by
    // band, what changed from the frame before.
    DashboardPainter m_painter; // that thread's while a frame is painted
    QImage m_shown;
    DashboardFrameState m_shownState;
    QImage m_spare;
    DashboardFrameState m_spareState;
    std::shared_ptr<Frame> m_painting; // the frame being painted, if any
    kivo::BandRepaint *m_bands;
    QThreadPool m_frames;
};

} // namespace velarc
