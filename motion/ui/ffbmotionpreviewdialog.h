#pragma once

#include "motion/motiontelemetrysender.h"

#include <QDialog>

#include <array>

class QLabel;
class QTimer;

namespace velarc {

class PreviewActuators;
class PreviewGBall;
class PreviewHeading;
class PreviewRig3D;
class PreviewWheel;
class VelarcController;

// "FFB and Motion Preview": what the car's telemetry does to a force
// feedback wheel and a 3DOF rig, live, without either being needed. Reads
// the controller and the motion sender every 33 ms; sends nothing, only
// keeps the sender's filters running while open.
class FfbMotionPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TickMs = 33;
    static constexpr float TickSeconds = 0.033f;
    static constexpr float WheelLockDeg = 450.0f;
    static constexpr float RigLimitDeg = 10.0f;

    // The rig mix of one sender snapshot.
    struct RigMix
    {
        float pitchDeg = 0;
        float rollDeg = 0;
        float heave = 0;
        std::array<float, 4> actuators{}; // FL, FR, RL, RR, -1..1
    };
    static RigMix mixRig(const MotionTelemetrySender::PreviewSnapshot &s);

    explicit FfbMotionPreviewDialog(VelarcController *controller, QWidget *parent = nullptr);
    ~FfbMotionPreviewDialog() override;

    float simulatedWheelAngle() const { return m_simAngle; }

public slots:
    // One preview step; the timer calls it, tests may too.
    void tick();

private:
    VelarcController *m_controller = nullptr;
    QTimer *m_timer = nullptr;
    PreviewWheel *m_wheel = nullptr;
    PreviewRig3D *m_rig = nullptr;
    PreviewHeading *m_heading = nullptr;
    PreviewGBall *m_gball = nullptr;
    PreviewActuators *m_actuators = nullptr;
    QLabel *m_wheelText = nullptr;
    QLabel *m_forceLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    float m_ffbLevel = 0;
    float m_simAngle = 0;
    float m_simSpeed = 0;
    bool m_holdsPreview = false;
};

} // namespace velarc
