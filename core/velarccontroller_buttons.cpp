// Button mappings on the car tick, the mapping and shifter setters, and what
// the shifter detection learns.
#include "core/velarccontroller.h"

#include "core/buttoncodes.h"
#include "core/inputdevice.h"
#include "profiles/profilemanager.h"


namespace velarc {

bool VelarcController::isWheelButtonHeld(int code) const
{
    // In car mode every code is tested on the wheel base alone; codes of
    // other devices (160 and above) are never held.
    const InputDevice *const devices[] = {m_wheelBase};
    return isButtonCodeHeld(devices, code);
}

void VelarcController::resetButtonRuntimeState()
{
    m_buttonMappings.resetRuntimeState();
}

void VelarcController::fillButtonChannels()
{
    m_buttonMappings.apply(
        m_channels, CarButtonFirstChannel, CarButtonLastChannel,
        [this](int code) { return isWheelButtonHeld(code); }, TransmitIntervalMs);
}

bool VelarcController::anyPitLimiterButtonHeld() const
{
    return m_buttonMappings.anyPitLimiterButtonHeld([this](int code) { return isWheelButtonHeld(code); });
}

bool VelarcController::buttonMappingUsesChannel(int channel) const
{
    return m_buttonMappings.usesChannel(channel);
}

// ---- setters ----

void VelarcController::setButtonMappings(const ButtonMappingSet &set)
{
    // Toggles, positions and rates start again from their start values.
    m_buttonMappings = set;
    m_buttonMappings.resetRuntimeState();
    m_profiles->setActiveButtonMappings(m_buttonMappings);
    m_profiles->saveActiveProfile();
}

void VelarcController::storeShifterMapping()
{
    DeviceConnection rec = m_profiles->activeDeviceConnections().shifter;
    rec.shifterMapping = m_shifterMapping;
    rec.hasCustomShifterMapping = true;
    m_profiles->setActiveShifterConnection(rec); // saves the profile
}

void VelarcController::setShifterMapping(const ShifterMapping &m)
{
    m_shifterMapping = m;
    storeShifterMapping();
    emit shifterMappingChanged();
}

// ---- detection ----

InputDevice *VelarcController::detectionDevice(const QString &deviceName) const
{
    if (deviceName == QLatin1String("wheelbase"))
        return m_wheelBase;
    if (deviceName == QLatin1String("pedals"))
        return m_pedals;
    if (deviceName == QLatin1String("shifter"))
        return m_shifter;
    return nullptr;
}

void VelarcController::startShifterDetection(int gearIndex)
{
    if (gearIndex < 0 || gearIndex >= ShifterMapping::PositionCount)
        return;
    m_detection->startShifterDetection(gearIndex);
}

void VelarcController::onShifterButtonLearned(int position, int buttonIndex)
{
    m_shifterMapping.buttonIndex[size_t(position)] = buttonIndex;
    storeShifterMapping();
}

} // namespace velarc
