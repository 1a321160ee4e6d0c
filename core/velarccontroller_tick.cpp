// The 7 ms transmit tick: inputs to the 16 channels and one RC-channels frame.
#include "core/velarccontroller.h"

#include "core/crsfprotocol.h"
#include "core/inputdevice.h"
#include "core/steeringmonitor.h"
#include "core/velarcserialport.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velarc {

namespace {
// Shared by every controller of the process and never reset.
std::atomic<unsigned> g_carTicks{0};
} // namespace

void VelarcController::onTransmitTimer()
{
    if (!m_running)
        return;
    pollDevices();
    // A device found lost by this poll has already stopped the stream and
    // said so (onWheelBaseDisconnected); no second message, no frame.
    if (!m_running)
        return;
    if (isHelicopterMode()) {
        if (!m_heliJoystick->isConnected()) {
            stopTransmission();
            emit errorOccurred(tr("Joystick disconnected"));
            return;
        }
        runHelicopterTick();
        sendFrame();
        return;
    }
    if (!m_wheelBase->isConnected()) {
        stopTransmission();
        emit errorOccurred(tr("Wheel base disconnected"));
        return;
    }
    runCarTick();
    sendFrame();
}

int VelarcController::steeringChannel(float scaled) const
{
    const AxisSettings &s = m_axisSettings;
    const AxisConfig &cfg = s.axes[AxisSettings::Steering];
    if (s.steeringLeft == 0 && s.steeringCenter == 1024 && s.steeringRight == 2047)
        return CrsfProtocol::bipolarTo11Bit(cfg.apply(scaled, true));
    float t = cfg.calibrate(scaled, true);
    if (cfg.inverted)
        t = -t;
    // Calibration bounds from a file can be infinite; that reads as centre,
    // as it does on the shaped path.
    t = std::isfinite(t) ? std::clamp(t, -1.0f, 1.0f) : 0.0f;
    const float L = float(s.steeringLeft);
    const float C = float(s.steeringCenter);
    const float R = float(s.steeringRight);
    const float v = t < 0.0f ? C - (L - C) * t : (R - C) * t + C;
    // Bounded before the conversion: stored endpoints may lie far outside 0..2047.
    return int(std::clamp(v, float(RcChannels::MinValue), float(RcChannels::MaxValue)));
}

void VelarcController::runCarTick()
{
    const AxisSettings &s = m_axisSettings;
    const InputDevice *pedals = pedalSource();
    const float rawSteering = m_wheelBase->mappedAxis(0);
    const float scaled = scaledSteeringInput();
    const float rawThrottle = pedals ? pedals->mappedAxis(1) : -1.0f;
    const float rawBrake = pedals ? pedals->mappedAxis(2) : -1.0f;

    m_channels.set(CarChannel::Steering, steeringChannel(scaled));

    CarThrottlePipeline::Input in;
    in.throttle = s.axes[AxisSettings::Throttle].apply(rawThrottle, false);
    in.brake = s.axes[AxisSettings::Brake].apply(rawBrake, false);
    in.gear = m_gear;
    in.pitLimiterRequested = s.pitLimiterEnabled || anyPitLimiterButtonHeld();

    // Reverse toggle on a press edge of its button.
    if (s.reverseEnabled && s.reverseButtonIndex >= 0) {
        const bool held = isWheelButtonHeld(s.reverseButtonIndex);
        if (held && !m_reverseButtonWasHeld) {
            m_reverseToggle = !m_reverseToggle;
            emit reverseModeChanged(m_reverseToggle || m_gear == -1);
        }
        m_reverseButtonWasHeld = held;
    } else if (!s.reverseEnabled && m_reverseToggle) {
        setReverseToggle(false);
    }
    in.reverseActive = isReverseActive();

    const CarThrottlePipeline::Output out = m_throttlePipeline.step(s, m_lounge, in);
    if (out.spikeDetected) {
        // After this tick: the frame below still goes out with neutral.
        QMetaObject::invokeMethod(
            this, [this] { safetyStop(tr("impossible throttle spike detected")); }, Qt::QueuedConnection);
    }

    const unsigned tick = ++g_carTicks;
    if (tick % CarDebugEveryTicks == 0) {
        const int N = CarThrottlePipeline::endpoints(s).neutral;
        qDebug() << "SmoothDecel: hasThrottle=" << out.hasThrottle << "hasBrake=" << out.hasBrake << "gear=" << m_gear
                 << "currentOut=" << out.currentOutputBefore << "target=" << out.targetBeforeGearLimit
                 << "decelTarget=" << N << "neutral=" << N << "smoothDecel=" << s.smoothDeceleration;
    }

    m_channels.set(CarChannel::Throttle, out.ch2);
    m_channels.set(CarChannel::FirstButton, RcChannels::MinValue);
    fillButtonChannels();

    // LED power button: flips the strip's power, carried on CH12.
    const LedSettings &led = m_led->settings();
    if (led.powerButtonIndex >= 0) {
        const bool held = isWheelButtonHeld(led.powerButtonIndex);
        if (held && !m_ledPowerButtonWasHeld)
            m_led->togglePower();
        m_ledPowerButtonWasHeld = held;
    }
    if (!buttonMappingUsesChannel(CarChannel::LedPower))
        m_channels.set(CarChannel::LedPower, led.powerOn ? RcChannels::MaxValue : RcChannels::MinValue);

    m_steeringMonitor->update(rawSteering, m_channels.value(CarChannel::Steering), rawThrottle, rawBrake,
                              s.steeringLeft, s.steeringCenter, s.steeringRight, TransmitIntervalMs);
}

void VelarcController::sendFrame()
{
    m_link->write(CrsfProtocol::buildRcChannelsFrame(m_channels.values()));
    ++m_frameCount;
    emit frameCountChanged(m_frameCount);
    emit frameSent(m_frameCount);
}

void VelarcController::setChannel(int index, int value)
{
    m_channels.set(index, value);
}

bool VelarcController::isPitLimiterActive() const
{
    return m_axisSettings.pitLimiterEnabled || m_lounge.pitLimiter
        || (m_wheelBase->isConnected() && anyPitLimiterButtonHeld());
}

bool VelarcController::isReverseActive() const
{
    return m_axisSettings.reverseEnabled && (m_gear == -1 || m_reverseToggle);
}

void VelarcController::setReverseToggle(bool on)
{
    if (on == m_reverseToggle)
        return;
    m_reverseToggle = on;
    emit reverseModeChanged(m_axisSettings.reverseEnabled ? (m_gear == -1 || on) : false);
}

void VelarcController::pollDevices()
{
    for (InputDevice *d : {m_wheelBase, m_pedals, m_shifter, m_heliJoystick, m_heliThrottle, m_heliPedals})
        if (d->isConnected())
            d->poll();

    if (!m_shifter->isConnected()) {
        m_gear = 0;
        return;
    }
    const auto &b = m_shifterMapping.buttonIndex;
    const auto pressed = [this](int button) { return button >= 0 && m_shifter->button(button); };
    if (pressed(b[ShifterMapping::Neutral])) {
        m_gear = 0;
        return;
    }
    if (pressed(b[ShifterMapping::Reverse])) {
        m_gear = -1;
        return;
    }
    bool anyGearAssigned = false;
    for (int g = 0; g < AxisSettings::GearCount; ++g) {
        const int button = b[size_t(ShifterMapping::FirstGear + g)];
        if (button < 0)
            continue;
        anyGearAssigned = true;
        if (m_shifter->button(button)) {
            m_gear = g + 1;
            return;
        }
    }
    if (!anyGearAssigned) {
        // A sequential lever on raw axis 1. Until it has moved the device
        // reads it as -1, which would be first gear: it rests in neutral.
        const float lever = m_shifter->axisMoved(1) ? m_shifter->axis(1) : 0.0f;
        m_gear = lever < -0.5f ? 1 : lever > 0.5f ? -1 : 0;
        return;
    }
    m_gear = 0;
}

} // namespace velarc
