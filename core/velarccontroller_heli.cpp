// Helicopter mode on the transmit tick: roll, pitch, collective and rudder
// from the joystick, throttle and pedals, the button channels, dual rates,
// the motor channel and the arm switch.
#include "core/velarccontroller.h"

#include "core/buttoncodes.h"
#include "core/crsfprotocol.h"
#include "core/helicontrols.h"
#include "core/inputdevice.h"
#include "profiles/profilemanager.h"

#include <algorithm>
#include <cmath>

namespace velarc {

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
    const HeliControls in = readHeliControls(cfg, m_heliJoystick, m_heliThrottle, m_heliPedals);
    float roll = heliFiltered(HeliRoll, in.roll);
    float pitch = heliFiltered(HeliPitch, in.pitch);
    float collective = heliFiltered(HeliCollective, in.collective);
    float rudder = heliFiltered(HeliRudder, in.rudder);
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
        m_channels.set(cfg.fly.motorChannel, CrsfProtocol::unipolarToCrsf(cfg.fly.throttleCurve.evaluate(in.lever)));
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

bool VelarcController::heliArmingAllowed() const
{
    const HelicopterConfig cfg = m_profiles->activeHelicopterConfig();
    return !cfg.fly.armAtIdle || heliCollectiveAtIdle(cfg, m_heliThrottle);
}

void VelarcController::setHeliArmed(bool armed)
{
    if (armed == m_heliArmed)
        return;
    // Without a throttle device, or with no valid axis, the collective sits
    // at its middle; an unmoved lever's position is unknown. Neither is idle.
    if (armed && !heliArmingAllowed()) {
        emit errorOccurred(tr("Lower the collective before arming the motor."));
        return;
    }
    m_heliArmed = armed;
    emit heliArmedChanged(armed);
}

void VelarcController::recheckHeliArming()
{
    // A throttle that appears, goes or changes while armed is checked as an
    // arming request would be; the new lever may rest anywhere.
    if (!m_heliArmed)
        return;
    if (m_heliThrottle->isConnected())
        m_heliThrottle->poll();
    // A poll that finds the device gone has come back here already.
    if (!m_heliArmed || heliArmingAllowed())
        return;
    disarmHelicopter();
    emit errorOccurred(tr("Lower the collective before arming the motor."));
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
    const int oldThrottleAxis = m_profiles->activeHelicopterConfig().inputs.throttle.axis;
    m_profiles->setActiveHelicopterConfig(config);
    m_profiles->saveActiveProfile();
    if (config.inputs.throttle.axis != oldThrottleAxis)
        recheckHeliArming();
    const int mode = std::clamp(config.fly.dualRates.activeMode, int(DualRates::Beginner), int(DualRates::ThreeD));
    if (mode != m_heliRateMode) {
        m_heliRateMode = mode;
        emit heliRateModeChanged(mode);
    }
}

} // namespace velarc
