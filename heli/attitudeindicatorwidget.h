#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QTimer;

namespace velarc {

class VelarcController;

// A full-screen artificial horizon for the helicopter: the attitude the
// aircraft reports, smoothed for display, and the three attitude inversion
// flags of the active helicopter profile.
class AttitudeIndicatorWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TickMs = 33;
    static constexpr float Smoothing = 0.35f;   // share of the way to the target per tick
    static constexpr double StaleSeconds = 1.0;  // without samples, then the veil

    explicit AttitudeIndicatorWidget(VelarcController *controller, QWidget *parent = nullptr);

    float shownPitch() const { return m_shownPitch; }
    float shownRoll() const { return m_shownRoll; }
    float shownYaw() const { return m_shownYaw; }
    bool isStale() const;
    QCheckBox *invertPitchBox() const { return m_invertPitch; }
    QCheckBox *invertRollBox() const { return m_invertRoll; }
    QCheckBox *invertYawBox() const { return m_invertYaw; }
    QPushButton *closeButton() const { return m_close; }
    QTimer *animationTimer() const { return m_timer; }

public slots:
    void onAttitude(float pitchDeg, float rollDeg, float yawDeg);
    void onTick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCheckBox *makeInvertBox(const QString &text);
    void onInvertToggled();
    void drawHorizon(QPainter &p, qreal pxPerDeg);
    void drawPitchLadder(QPainter &p, qreal pxPerDeg);
    void drawRollScale(QPainter &p, qreal r);
    void drawAircraftSymbol(QPainter &p, qreal r);
    void drawOverlay(QPainter &p, bool stale);

    QPointer<VelarcController> m_controller;
    QPushButton *m_close = nullptr;
    QCheckBox *m_invertPitch = nullptr;
    QCheckBox *m_invertRoll = nullptr;
    QCheckBox *m_invertYaw = nullptr;
    QTimer *m_timer = nullptr;
    float m_shownPitch = 0.0f;
    float m_shownRoll = 0.0f;
    float m_shownYaw = 0.0f;
    float m_targetPitch = 0.0f;
    float m_targetRoll = 0.0f;
    float m_targetYaw = 0.0f;
    int m_ticksSinceSample = 0;
    bool m_seen = false;
};

} // namespace velarc
