// Helicopter mode on the transmit tick.
#include "core/velarccontroller.h"

namespace velarc {

void VelarcController::runHelicopterTick()
{
}

void VelarcController::resetHelicopterRuntimeState()
{
}

void VelarcController::disarmHelicopter()
{
    if (!m_heliArmed)
        return;
    m_heliArmed = false;
    emit heliArmedChanged(false);
}

} // namespace velarc
