#pragma once

#include "app/dashboardarc.h"
#include "app/dashboardsettings.h"
#include "app/dashboardsimulation.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <array>

class QPushButton;
class QTimer;

namespace velarc {

class VelarcController;

// The full-screen, racing-style dashboard: a speed simulated from the
// driver's throttle and brake, a speedometer, shift lights, pedal bars, the
// gear and a pit-limiter lamp. It keeps its own colours in both themes and
// repaints every pixel at each 16 ms tick.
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
    // Where a frame can differ from the one before in a widget of that size:
    // the shift lights, the pedal bars, the speedometer, the gear and the
    // lamp. The rest is the still background.
    static QRegion movingRegion(const QSizeF &size);

public slots:
    void tick();
    void openSettings();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry;
    // A transparent picture of part of the widget and where it goes.
    struct Sprite
    {
        QImage image;
        QPointF at;
    };
    // Paints into sprite, reusing its picture when the size is the same.
    template<typename Paint>
    static void paintSprite(Sprite &sprite, const QRectF &box, qreal dpr, Paint paint);
    template<typename Paint>
    static Sprite makeSprite(const QRectF &box, qreal dpr, Paint paint)
    {
        Sprite sprite;
        paintSprite(sprite, box, dpr, paint);
        return sprite;
    }
    // Everything a frame's picture depends on: an equal state paints the
    // same pixels, so that frame is not painted again.
    struct FrameState
    {
        QSize size;
        qreal dpr = 0;
        QString unit;
        double scaleEnd = 0;
        double fraction = -1;
        float throttle = -1, brake = -1;
        int speed = 0, gear = 0;
        bool pitLimiter = false;
        double lampAlpha = 0;
        bool operator==(const FrameState &) const = default;
    };
    FrameState frameState() const;
    // Asks for a repaint of what changed since the last one asked for.
    void requestFrame();
    void paintBase(QPainter &p, const Geometry &g) const;
    void prepareLayers(const Geometry &g, qreal dpr);
    const Sprite &glyphs(Sprite &cache, QString &cacheKey, const QRectF &box, const QFont &font,
                         const QString &text) const;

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
    // Semi-transparent anti-aliased fills are slow in Qt's raster engine
    // (each is handed to its thread pool and waited for), so whatever has
    // alpha is painted once per size, unit and scale into pictures, and a
    // frame copies them. What has to follow the speed is tinted by hand.
    FrameState m_requested; // the state of the last repaint asked for
    QImage m_base; // everything that never moves, opaque
    QString m_baseKey;
    DashboardArc m_arc;
    std::array<Sprite, DashboardSimulation::ShiftLightCount> m_litLights;
    std::array<Sprite, 2> m_barMarks; // the brake's and the gas bar's ticks and label
    Sprite m_lampShape;               // white, its alpha the lamp's coverage
    Sprite m_lamp;
    Sprite m_dot;
    mutable Sprite m_speedGlyphs;
    mutable QString m_speedGlyphsKey;
    mutable Sprite m_gearGlyphs;
    mutable QString m_gearGlyphsKey;
};

} // namespace velarc
