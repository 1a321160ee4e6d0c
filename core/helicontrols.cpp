/*
 * Turns device axes into the four flight controls and the lever value, keeping no state between
 * calls. The small input functions screen out absent devices and bad axis numbers, and
 * readHeliControls passes their results through the matching calibration. The collective then
 * takes either the pitch curve or the throttle calibration. The idle check reads the throttle on a
 * path of its own, because it must tell an unknown position from a real one.
 */
#include "core/helicontrols.h"

#include "core/inputdevice.h"

#include <algorithm>

namespace velarc {

namespace {

// The device may be dereferenced only once this holds.
bool readable(const InputDevice *device, int axis)
{
    return device && device->isConnected() && axis >= 0 && axis < InputDevice::AxisCount;
}

} // namespace

float heliLeverInput(const InputDevice *device, int axis)
{
    return readable(device, axis) ? device->axis(axis) : 0.0f;
}

float heliStickInput(const InputDevice *device, int axis)
{
    return readable(device, axis) && device->axisMoved(axis) ? device->axis(axis) : 0.0f;
}

float heliRudderInput(const InputDevice *pedals, const HelicopterConfig::PedalsInput &in)
{
    if (!in.differential || in.axis2 < 0 || !pedals || !pedals->isConnected())
        return heliStickInput(pedals, in.axis);
    // Two toe pedals as one rudder: right pressed is positive. Released
    // pedals read -1, moved or not.
    const float left = heliLeverInput(pedals, in.axis);
    const float right = heliLeverInput(pedals, in.axis2);
    // With the right pedal at 1 and the left at -1 the result is 1 - 0 = 1; equal pressure on both
    // cancels to 0.
    return std::clamp((right + 1.0f) * 0.5f - (left + 1.0f) * 0.5f, -1.0f, 1.0f);
}

HeliControls readHeliControls(const HelicopterConfig &config, const InputDevice *joystick,
                              const InputDevice *throttle, const InputDevice *pedals)
{
    const HelicopterConfig::Inputs &in = config.inputs;
    const HelicopterConfig::Calibration &cal = config.calibration;
    const float rawThrottle = heliLeverInput(throttle, in.throttle.axis);

    HeliControls out;
    out.roll = cal.roll.apply(heliStickInput(joystick, in.joystick.xAxis), true);
    out.pitch = cal.pitch.apply(heliStickInput(joystick, in.joystick.yAxis), true);
    out.rudder = cal.rudder.apply(heliRudderInput(pedals, in.pedals), true);
    // The curves read the lever through its calibration over the full 0..1.
    AxisConfig full = cal.throttle;
    // Changes a copy, so the collective below still gets the calibration's own output limits when
    // the curve is off.
    full.minOutput = 0.0f;
    full.maxOutput = 1.0f;
    out.lever = full.apply(rawThrottle, false);
    // With the curve on, those output limits play no part and the curve's points set the
    // collective.
    out.collective = config.fly.pitchCurve.enabled ? config.fly.pitchCurve.evaluate(out.lever)
                                                   : cal.throttle.apply(rawThrottle, false);
    return out;
}

bool heliCollectiveAtIdle(const HelicopterConfig &config, const InputDevice *throttle)
{
    const int axis = config.inputs.throttle.axis;
    if (!readable(throttle, axis) || !throttle->axisMoved(axis))
        return false;
    return config.calibration.throttle.apply(throttle->axis(axis), false) <= HeliArmIdleLimit;
}

} // namespace velarc
