// Wheel force feedback and the receiver's force-feedback telemetry state.
#include "core/velarccontroller.h"

#include "core/inputdevice.h"
#include "profiles/profilemanager.h"

#include <algorithm>

namespace velarc {

void VelarcController::loadWheelFfbSettings()
{
    m_wheelFfb = m_profiles->activeWheelFfb();
}

void VelarcController::setWheelFfbAutoEngage(bool on)
{
    m_wheelFfb.autoEngage = on;
}

void VelarcController::setWheelFfbNativeCentering(float value)
{
    m_wheelFfb.nativeCentering = std::clamp(value, 0.0f, 1.0f);
    if (!m_wheelFfbEnabled && m_wheelBase->isConnected())
        m_wheelBase->setNativeCentering(m_wheelFfb.nativeCentering);
}

void VelarcController::onFfbTick()
{
}

void VelarcController::onReceiverFfbWindowExpired()
{
    if (m_receiverFfbState == ReceiverFfbState::Checking)
        setReceiverFfbState(ReceiverFfbState::Missing);
}

void VelarcController::onLedConfigTimer()
{
}

void VelarcController::onLedCommitTimeout()
{
}

} // namespace velarc
