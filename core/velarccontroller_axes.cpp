// Axis processing of the controller: raw input getters, steering-angle
// scaling and the setters that replace axis settings and device mappings.
#include "core/velarccontroller.h"

#include "core/inputdevice.h"
#include "profiles/profilemanager.h"

#include <cmath>

namespace velarc {

// Turns device axes into control values and stores changed axis settings and mappings. Throttle,
// brake and clutch come from the pedals while they are connected and otherwise from the wheel
// base; steering is read from the wheel base alone. The three mapping setters call safetyStop
// first, then update the live device, then write the profile record and save. The steering angle
// and its scaling read m_axisSettings afresh on each call, so a replaced setting acts at once.
InputDevice *VelarcController::pedalSource() const
{
    if (m_pedals->isConnected())
        return m_pedals;
    if (m_wheelBase->isConnected())
        return m_wheelBase;
    return nullptr;
}

float VelarcController::steering() const
{
    return m_wheelBase->isConnected() ? m_wheelBase->mappedAxis(0) : 0.0f;
}

float VelarcController::throttle() const
{
    // Without a source a pedal reads -1, whereas steering falls back to 0, its centre.
    const InputDevice *d = pedalSource();
    return d ? d->mappedAxis(1) : -1.0f;
}

float VelarcController::brake() const
{
    const InputDevice *d = pedalSource();
    return d ? d->mappedAxis(2) : -1.0f;
}

float VelarcController::clutch() const
{
    const InputDevice *d = pedalSource();
    return d ? d->mappedAxis(3) : -1.0f;
}

float VelarcController::steeringAngleDeg() const
{
    // Half the rotation lies on each side of centre: with 900 degrees, an input of 1 gives 450 and
    // -0.5 gives -225.
    return float(m_axisSettings.wheelRotationDeg) * steering() * 0.5f;
}

float VelarcController::scaledSteeringInput() const
{
    // A steering angle below the wheel's rotation spreads that angle over
    // the full channel; anything else passes the input through.
    const float raw = steering();
    const int wheel = m_axisSettings.wheelRotationDeg;
    const int angle = m_axisSettings.steeringAngleDeg;
    // This also keeps a zero angle out of the division below.
    if (angle < 1 || angle >= wheel)
        return raw;
    const AxisConfig &cfg = m_axisSettings.axes[AxisSettings::Steering];
    const float c = cfg.useCalibration ? cfg.inputCenter : 0.0f;
    // Scaling about the calibrated centre keeps that centre in place. With wheel 900, angle 450
    // and centre 0.1, a raw 0.3 becomes 2 * 0.2 + 0.1 = 0.5. The result is not clamped and can
    // pass 1.
    return (float(wheel) / float(angle)) * (raw - c) + c;
}

void VelarcController::applySteeringRange()
{
    // No wheel base here offers a hardware rotation limit, so nothing is
    // pushed to the wheel: the software scaling of scaledSteeringInput applies.
}

namespace {

bool calibrationDiffers(const AxisSettings &a, const AxisSettings &b)
{
    for (int i = 0; i < AxisSettings::AxisCount; ++i) {
        const AxisConfig &x = a.axes[size_t(i)];
        const AxisConfig &y = b.axes[size_t(i)];
        // Float inequality: a NaN on either side counts as a change.
        if (x.inverted != y.inverted || x.deadzone != y.deadzone || x.minOutput != y.minOutput
            || x.maxOutput != y.maxOutput || x.curve != y.curve || x.curveExponent != y.curveExponent
            || x.useCalibration != y.useCalibration || x.inputMin != y.inputMin || x.inputMax != y.inputMax
            || x.inputCenter != y.inputCenter)
            return true;
    }
    return a.wheelRotationDeg != b.wheelRotationDeg || a.steeringAngleDeg != b.steeringAngleDeg
        || a.escMode != b.escMode || a.escNeutral != b.escNeutral || a.escFullForward != b.escFullForward
        || a.escFullReverse != b.escFullReverse;
}

} // namespace

void VelarcController::setAxisSettings(const AxisSettings &settings)
{
    // The comparison needs the old settings, so it comes before the assignment.
    if (m_running && calibrationDiffers(settings, m_axisSettings))
        safetyStop(tr("axis calibration changed"));
    m_axisSettings = settings;
    m_profiles->setActiveAxisSettings(settings);
    m_profiles->saveActiveProfile();
}

void VelarcController::setWheelBaseAxisMapping(const AxisMapping &m)
{
    // Stops even when the new mapping equals the old one, and before the device starts using it.
    safetyStop(tr("wheel base mapping changed"));
    m_wheelBase->setAxisMapping(m);
    // Starting from the stored record keeps its other fields; only the mapping and its custom flag
    // change.
    DeviceConnection rec = m_profiles->activeDeviceConnections().wheelBase;
    rec.axisMapping = m;
    rec.hasCustomAxisMapping = true;
    m_profiles->setActiveWheelBaseConnection(rec);
    m_profiles->saveActiveProfile();
}

void VelarcController::setPedalsAxisMapping(const AxisMapping &m)
{
    safetyStop(tr("pedals mapping changed"));
    m_pedals->setAxisMapping(m);
    DeviceConnection rec = m_profiles->activeDeviceConnections().pedals;
    rec.axisMapping = m;
    rec.hasCustomAxisMapping = true;
    m_profiles->setActivePedalsConnection(rec);
    m_profiles->saveActiveProfile();
}

void VelarcController::setShifterAxisMapping(const AxisMapping &m)
{
    safetyStop(tr("shifter mapping changed"));
    m_shifter->setAxisMapping(m);
    DeviceConnection rec = m_profiles->activeDeviceConnections().shifter;
    rec.axisMapping = m;
    rec.hasCustomAxisMapping = true;
    m_profiles->setActiveShifterConnection(rec);
    m_profiles->saveActiveProfile();
}

void VelarcController::setSteeringEndpoints(int left, int center, int right)
{
    // Changes the live settings only; a later setAxisSettings replaces all three values with its
    // own.
    m_axisSettings.steeringLeft = left;
    m_axisSettings.steeringCenter = center;
    m_axisSettings.steeringRight = right;
}

} // namespace velarc
