// Button mappings on the car tick: which device a code is tested on, and
// the channel fill.
#include "core/velarccontroller.h"

#include "core/inputdevice.h"

namespace velarc {

bool VelarcController::isWheelButtonHeld(int code) const
{
    // In car mode every code is tested on the wheel base; codes of other
    // devices (160 and above) are never held.
    return m_wheelBase->isConnected() && m_wheelBase->isButtonCodeHeld(code);
}

void VelarcController::resetButtonRuntimeState()
{
    m_buttonMappings.resetRuntimeState();
}

void VelarcController::fillButtonChannels()
{
    m_buttonMappings.apply(
        m_channels, 2, 11, [this](int code) { return isWheelButtonHeld(code); }, TransmitIntervalMs);
}

bool VelarcController::anyPitLimiterButtonHeld() const
{
    return m_buttonMappings.anyPitLimiterButtonHeld([this](int code) { return isWheelButtonHeld(code); });
}

bool VelarcController::buttonMappingUsesChannel(int channel) const
{
    return m_buttonMappings.usesChannel(channel);
}

} // namespace velarc
