// Helicopter mode on the transmit tick: roll, pitch, collective and rudder
// from the joystick, throttle and pedals, the button channels, dual rates,
// the motor channel and the arm switch.
#include "core/velarccontroller.h"

#include "core/buttoncodes.h"
#include "core/crsfprotocol.h"
#include "core/inputdevice.h"
#include "profiles/profilemanager.h"

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// An axis of a helicopter device; 0 (the middle) when the device is missing
// or the axis is not set.
float heliAxis(const InputDevice *device, int axis)
{
    if (!device->isConnected() || axis < 0)
        return 0.0f;
    return device->axis(axis);
}

// A stick axis: the device reads an axis it has not yet seen move as -1
// (right for a pedal at rest), which for a centred stick would be full
// deflection. Until it moves, a stick is where it rests: the middle.
float stickAxis(const InputDevice *device, int axis)
{
    if (!device->isConnected() || axis < 0 || !device->axisMoved(axis))
        return 0.0f;
    return device->axis(axis);
}

float rudderInput(const InputDevice *pedals, const HelicopterConfig::PedalsInput &in)
{
    if (!in.differential || in.axis2 < 0)
        return stickAxis(pedals, in.axis);
    const float a1 = heliAxis(pedals, in.axis);
    // Two toe pedals as one rudder: right pressed is positive.
    const float a2 = heliAxis(pedals, in.axis2);
    return std::clamp((a2 + 1.0f) * 0.5f - (a1 + 1.0f) * 0.5f, -1.0f, 1.0f);
}

// The throttle lever through its calibration with the output range forced
// to 0..1: the input of the curves.
float throttle01(const AxisConfig &throttle, float raw)
{
    AxisConfig full = throttle;
    full.minOutput = 0.0f;
    full.maxOutput = 1.0f;
    return full.apply(raw, false);
}

} // namespace

bool VelarcController::isHeliButtonHeld(int code) const
{
    // The order gives the codes: joystick from 0, throttle from 160, pedals from 320.
    const InputDevice *const devices[] = {m_heliJoystick, m_heliThrottle, m_heliPedals};
    return isButtonCodeHeld(devices, code);
}

void VelarcController::runHelicopterTick()
{
    buildHelicopterChannels();
}

float VelarcController::heliFiltered(HeliControl control, float value)
{
    // A jump of more than 0.6 is held back for up to four ticks: one bad
    // reading never reaches the servos, a real move passes on the fifth.
    HeliGlitchFilter &f = m_heliGlitch[size_t(control)];
    if (m_heliGlitchPrimed && std::fabs(value - f.accepted) > HeliGlitchJump && f.holds < HeliGlitchHoldTicks) {
        ++f.holds;
        return f.accepted;
    }
    f.holds = 0;
    f.accepted = value;
    return value;
}

void VelarcController::buildHelicopterChannels()
{
    const HelicopterConfig cfg = m_profiles->activeHelicopterConfig();
    const HelicopterConfig::Inputs &in = cfg.inputs;

    const float rawRoll = stickAxis(m_heliJoystick, in.joystick.xAxis);
    const float rawPitch = stickAxis(m_heliJoystick, in.joystick.yAxis);
    const float rawThrottle = heliAxis(m_heliThrottle, in.throttle.axis);
    const float rawRudder = rudderInput(m_heliPedals, in.pedals);

    float roll = cfg.calibration.roll.apply(rawRoll, true);
    float pitch = cfg.calibration.pitch.apply(rawPitch, true);
    float rudder = cfg.calibration.rudder.apply(rawRudder, true);
    const float t01 = throttle01(cfg.calibration.throttle, rawThrottle);
    float collective = cfg.fly.pitchCurve.enabled ? cfg.fly.pitchCurve.evaluate(t01)
                                                  : cfg.calibration.throttle.apply(rawThrottle, false);

    roll = heliFiltered(HeliRoll, roll);
    pitch = heliFiltered(HeliPitch, pitch);
    collective = heliFiltered(HeliCollective, collective);
    rudder = heliFiltered(HeliRudder, rudder);
    m_heliGlitchPrimed = true;

    if (m_heliSoftStart) {
        const float span = float(std::max(1, cfg.fly.softStartSec)) * 1000.0f;
        const float f = std::clamp(float(m_heliSoftStartElapsedMs) / span, 0.0f, 1.0f);
        collective *= f;
        m_heliSoftStartElapsedMs += TransmitIntervalMs;
        if (f >= 1.0f)
            m_heliSoftStart = false;
    }

    m_buttonMappings.apply(
        m_channels, HeliButtonFirstChannel, HeliButtonLastChannel,
        [this](int code) { return isHeliButtonHeld(code); }, TransmitIntervalMs);

    const float s = dualRateScale();
    roll *= s;
    pitch *= s;
    rudder *= s;

    // The control channels win over a mapping on the same index; indexes
    // outside 0..15 are skipped by the channel store.
    m_channels.set(cfg.channels.roll, CrsfProtocol::bipolarToCrsf(roll));
    m_channels.set(cfg.channels.pitch, CrsfProtocol::bipolarToCrsf(pitch));
    m_channels.set(cfg.channels.throttle, CrsfProtocol::unipolarToCrsf(collective));
    m_channels.set(cfg.channels.rudder, CrsfProtocol::bipolarToCrsf(rudder));

    if (cfg.fly.throttleCurve.enabled)
        m_channels.set(cfg.fly.motorChannel, CrsfProtocol::unipolarToCrsf(cfg.fly.throttleCurve.evaluate(t01)));
    if (cfg.fly.arm.enabled)
        m_channels.set(cfg.fly.arm.channel, CrsfProtocol::microsToCrsf(m_heliArmed ? cfg.fly.arm.onUs : cfg.fly.arm.offUs));
}

void VelarcController::resetHelicopterRuntimeState()
{
    m_heliGlitch = {};
    m_heliGlitchPrimed = false;
    m_heliSoftStart = isHelicopterMode() && m_profiles->activeHelicopterConfig().fly.softStart;
    m_heliSoftStartElapsedMs = 0;
}

void VelarcController::disarmHelicopter()
{
    if (!m_heliArmed)
        return;
    m_heliArmed = false;
    emit heliArmedChanged(false);
}

void VelarcController::setHeliArmed(bool armed)
{
    if (armed == m_heliArmed)
        return;
    if (armed) {
        const HelicopterConfig cfg = m_profiles->activeHelicopterConfig();
        const int axis = cfg.inputs.throttle.axis;
        // Without a throttle device there is no collective to check. A lever
        // not yet seen to move reads as fully down wherever it rests, so its
        // position is unknown and counts as raised.
        if (cfg.fly.armAtIdle && m_heliThrottle->isConnected() && axis >= 0
            && (!m_heliThrottle->axisMoved(axis)
                || cfg.calibration.throttle.apply(m_heliThrottle->axis(axis), false) > HeliArmIdleLimit)) {
            emit errorOccurred(tr("Lower the collective before arming the motor."));
            return;
        }
    }
    m_heliArmed = armed;
    emit heliArmedChanged(armed);
}

void VelarcController::setHeliRateMode(int mode)
{
    mode = std::clamp(mode, int(DualRates::Beginner), int(DualRates::ThreeD));
    if (mode == m_heliRateMode)
        return;
    m_heliRateMode = mode;
    emit heliRateModeChanged(mode);
}

float VelarcController::dualRateScale() const
{
    const DualRates r = m_profiles->activeHelicopterConfig().fly.dualRates;
    if (!r.enabled)
        return 1.0f;
    const int pct = m_heliRateMode == DualRates::Sport ? r.sportPct
                  : m_heliRateMode == DualRates::ThreeD ? r.threeDPct
                                                         : r.beginnerPct;
    return float(std::clamp(pct, 0, 100)) / 100.0f;
}

void VelarcController::setHelicopterConfig(const HelicopterConfig &config)
{
    m_profiles->setActiveHelicopterConfig(config);
    m_profiles->saveActiveProfile();
    const int mode = std::clamp(config.fly.dualRates.activeMode, int(DualRates::Beginner), int(DualRates::ThreeD));
    if (mode != m_heliRateMode) {
        m_heliRateMode = mode;
        emit heliRateModeChanged(mode);
    }
}

} // namespace velarc
