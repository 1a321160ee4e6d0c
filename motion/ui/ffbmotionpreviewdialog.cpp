/*
 * Shows live what the received force and telemetry would do to a steering wheel and to a
 * four-actuator rig. A timer drives tick(), which reads the controller and the motion sender,
 * works out the wheel angle and the rig mix, and pushes the results into painted widgets that hold
 * no logic of their own here. The force level arrives by signal in between and is only stored, so
 * several levels within one tick show as the last one. The sender's preview is held from
 * constructor to destructor.
 */
#include "motion/ui/ffbmotionpreviewdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "motion/ui/previewactuators.h"
#include "motion/ui/previewgball.h"
#include "motion/ui/previewheading.h"
#include "motion/ui/previewrig3d.h"
#include "motion/ui/previewwheel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// Returns HTML, so a label showing it must be set to rich text, as m_statusLabel is.
QString dot(bool on)
{
    return QStringLiteral("<span style='color:%1'>●</span>")
        .arg(kivo::colorName(on ? kivo::theme::success : kivo::theme::inkMuted));
}

} // namespace

// Turns one snapshot into a pose and four actuator positions. Each G adds 6 degrees of tilt to the
// car's own angle, and the sum is held within RigLimitDeg. With lonG 0.5 and pitchDeg 2 the pitch
// is 0.5 * 6 + 2 = 5 degrees. Lateral G is subtracted, so it leans the rig against the sign of
// latG.
FfbMotionPreviewDialog::RigMix FfbMotionPreviewDialog::mixRig(const MotionTelemetrySender::PreviewSnapshot &s)
{
    RigMix m;
    m.pitchDeg = std::clamp(s.lonG * 6.0f + s.pitchDeg, -RigLimitDeg, RigLimitDeg);
    m.rollDeg = std::clamp(s.rollDeg - s.latG * 6.0f, -RigLimitDeg, RigLimitDeg);
    m.heave = std::clamp(s.verticalVelocity * 2.0f, -1.0f, 1.0f);
    const float p = m.pitchDeg / RigLimitDeg;
    const float r = m.rollDeg / RigLimitDeg;
    // Heave is halved so that it takes at most half of an actuator's range and leaves room for the
    // tilt. Positive pitch raises the front pair and positive roll the left pair. With pitch 5
    // degrees, roll 0 and heave 0.5, p is 0.5 and h is 0.25: both front actuators go to 0.75 and
    // both rear ones to -0.25. The outer clamp catches sums beyond 1, for example when full pitch
    // and full roll meet.
    const float h = m.heave / 2.0f;
    m.actuators = {std::clamp(r + p + h, -1.0f, 1.0f), std::clamp(-r + p + h, -1.0f, 1.0f),
                   std::clamp(r - p + h, -1.0f, 1.0f), std::clamp(-r - p + h, -1.0f, 1.0f)};
    return m;
}

FfbMotionPreviewDialog::FfbMotionPreviewDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("FFB and Motion Preview"));
    setMinimumWidth(820);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto *intro = new kivo::WrapLabel(
        tr("What the car's telemetry does to the steering wheel and a 3DOF motion system, "
           "live. Start transmission with the car on; no wheel or rig needed."),
        this);
    layout->addWidget(intro);

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(kivo::makeLabel(tr("Steering wheel (FFB)"), "h2", this));
    m_wheel = new PreviewWheel(this);
    left->addWidget(m_wheel, 1);
    m_forceLabel = new QLabel(this);
    m_forceLabel->setObjectName(QStringLiteral("forceLabel"));
    m_forceLabel->setFont(kivo::monoFont(12.5, 400));
    left->addWidget(m_forceLabel);
    m_wheelText = kivo::makeWrapLabel(QString(), "muted", this);
    m_wheelText->setObjectName(QStringLiteral("wheelText"));
    left->addWidget(m_wheelText);
    row->addLayout(left, 2);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(kivo::makeLabel(tr("Motion system (3DOF)"), "h2", this));
    m_rig = new PreviewRig3D(this);
    right->addWidget(m_rig, 3);
    auto *small = new QHBoxLayout;
    small->setSpacing(10);
    m_heading = new PreviewHeading(this);
    m_gball = new PreviewGBall(this);
    m_actuators = new PreviewActuators(this);
    small->addWidget(m_heading);
    small->addWidget(m_gball);
    small->addWidget(m_actuators);
    right->addLayout(small, 2);
    m_statusLabel = new kivo::WrapLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setTextFormat(Qt::RichText);
    right->addWidget(m_statusLabel);
    auto *note = kivo::makeWrapLabel(
        tr("The rig follows the car's pitch and roll plus the G-forces (accelerating tilts you back, a turn "
           "leans you outwards), mixed onto the four actuators like the ORN 3DOF. Your motion software's "
           "settings decide how far the real rig moves."),
        "muted", this);
    right->addWidget(note);
    row->addLayout(right, 3);
    layout->addLayout(row, 1);

    if (m_controller) {
        connect(m_controller, &VelarcController::ffbLevelReceived, this, [this](float ffb) { m_ffbLevel = ffb; });
        if (MotionTelemetrySender *sender = m_controller->motionTelemetrySender()) {
            // Paired with releasePreview() in the destructor; m_holdsPreview records that the hold
            // was really taken, so a dialog that found no sender releases nothing.
            sender->acquirePreview();
            m_holdsPreview = true;
        }
    }

    m_timer = new QTimer(this);
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &FfbMotionPreviewDialog::tick);
    m_timer->start();
    // The first step runs at once, so the labels have their text before adjustSize() measures the
    // dialog.
    tick();

    kivo::applyDialogChrome(this, QString());
    // A set minimum width stops the layout from guarding the height; the
    // painted widgets must never overlap.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);
    adjustSize();
}

FfbMotionPreviewDialog::~FfbMotionPreviewDialog()
{
    if (m_holdsPreview && m_controller) {
        if (MotionTelemetrySender *sender = m_controller->motionTelemetrySender())
            sender->releasePreview();
    }
}

// Updates the wheel side first and the rig side second, because the wheel needs only the
// controller: without a sender it still moves. G is the level as received, H the same level after
// the controller's shaping; the simulation is driven by H.
void FfbMotionPreviewDialog::tick()
{
    if (!m_controller)
        return;
    const float G = m_ffbLevel;
    const float H = m_controller->shapeWheelForce(G);
    const WheelFfbSettings ffb = m_controller->wheelFfbSettings();

    // In degrees, limited to WheelLockDeg in the simulated case. While a real wheel is used, the
    // simulated angle and speed stand still and carry on from there once it is gone.
    float angle = 0;
    if (m_controller->isWheelBaseConnected() && m_controller->isWheelFfbSupported()) {
        angle = m_controller->steering() * WheelLockDeg;
        m_wheelText->setText(m_controller->isWheelFfbEnabled()
                                 ? tr("Your wheel: turns as you steer. FFB is on.")
                                 : tr("Your wheel: turns as you steer. FFB is off (Force feedback → Enable)."));
    } else {
        // Hands off: the force turns the wheel against the centering spring.
        const float target =
            std::clamp(H / std::max(0.15f, float(ffb.centering)) * 180.0f, -WheelLockDeg, WheelLockDeg);
        // A damped spring pulls the simulated wheel to the target. Force 0.5 with centering 0.5
        // gives a target of 180 degrees; the floor of 0.15 keeps a centering of zero from dividing
        // by zero. The speed is updated before the angle that uses it. From rest with a target of
        // 90, one tick adds 90 * 60 * 0.033 = 178 degrees per second and so about 5.9 degrees. The
        // step is the fixed TickSeconds, so keep it in line with TickMs.
        m_simSpeed += ((target - m_simAngle) * 60.0f - m_simSpeed * 12.0f) * TickSeconds;
        m_simAngle += m_simSpeed * TickSeconds;
        angle = m_simAngle;
        m_wheelText->setText(tr("No force-feedback wheel (a gamepad has none): simulated with hands off. The force "
                                "turns it against the centering spring (Strength %1%, Centering %2%).")
                                 .arg(std::lround(ffb.strength * 100.0))
                                 .arg(std::lround(ffb.centering * 100.0)));
    }

    const float frameRate = m_controller->receiverFfbFrameRate();
    m_wheel->setAngle(angle);
    m_wheel->setForce(G);
    m_wheel->setForceAtWheel(H);
    m_wheel->setForceActive(m_controller->receiverFfbState() == ReceiverFfbState::Detected && frameRate > 0);
    m_wheel->update();

    // The plus sign starts about where rounding reaches 1%, so a tiny force reads 0% and not +0%.
    // Negative values bring their own sign.
    m_forceLabel->setText(tr("Force %1%2% → at the wheel %3%\nG-force frames %4/s")
                              .arg(G > 0.005f ? QStringLiteral("+") : QString())
                              .arg(std::lround(G * 100.0f))
                              .arg(std::lround(H * 100.0f))
                              .arg(std::lround(frameRate)));

    MotionTelemetrySender *sender = m_controller->motionTelemetrySender();
    if (!sender)
        return;
    const MotionTelemetrySender::PreviewSnapshot s = sender->previewSnapshot();
    // The rig and the actuators mix both sources, so either one makes them live. The heading
    // depends on attitude alone and the G ball on motion alone.
    const bool live = s.attitudeLive || s.motionLive;
    const RigMix mix = mixRig(s);

    m_rig->setActuators(mix.actuators);
    m_rig->setWheelAngle(angle);
    m_rig->setPitch(mix.pitchDeg);
    m_rig->setRoll(mix.rollDeg);
    m_rig->setHeave(mix.heave);
    m_rig->setLive(live);
    m_rig->update();
    m_heading->setHeading(s.yawDeg);
    m_heading->setLive(s.attitudeLive);
    m_heading->update();
    m_gball->setLateralG(s.latG);
    m_gball->setLongitudinalG(s.lonG);
    m_gball->setHeave(mix.heave);
    m_gball->setLive(s.motionLive);
    m_gball->update();
    m_actuators->setActuators(mix.actuators);
    m_actuators->setLive(live);
    m_actuators->update();

    // The host text comes from any WebSocket client: escaped, never markup.
    const QString stream = sender->isEnabled()
                               ? tr("on → %1:%2").arg(sender->host().toHtmlEscaped(), QString::number(sender->port()))
                               : tr("off (preview only)");
    // All six values go into one arg() call, which replaces them in a single pass: a % sequence
    // inside the host text is not taken for a placeholder.
    m_statusLabel->setText(tr("%1 Attitude %2   %3 G-forces %4   %5 Rig stream %6")
                               .arg(dot(s.attitudeLive), s.attitudeLive ? tr("live") : tr("no data"),
                                    dot(s.motionLive), s.motionLive ? tr("live") : tr("no data"),
                                    dot(sender->isEnabled()), stream));
}

} // namespace velarc
