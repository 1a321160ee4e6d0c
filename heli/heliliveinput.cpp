/*
 * Reads stick and pedal positions from an input device, falling back to 0 when there is nothing to
 * read; the rudder function gets its pedals through the axis function.
 */
#include "heli/heliliveinput.h"

#include "core/inputdevice.h"

#include <algorithm>

namespace velarc {

float heliAxisValue(const InputDevice *device, int axis)
{
    if (!device || !device->isConnected() || axis < 0 || axis >= InputDevice::AxisCount)
        return 0.0f;
    return device->axis(axis);
}

float heliRudderValue(const HelicopterConfig::PedalsInput &pedals, const InputDevice *device)
{
    if (pedals.differential && pedals.axis2 >= 0 && device && device->isConnected()) {
        const float left = heliAxisValue(device, pedals.axis);
        const float right = heliAxisValue(device, pedals.axis2);
        // Right 0.5 and left -1 become 0.75 and 0, giving 0.75; equal pedals give 0.
        return std::clamp((1.0f + right) / 2.0f - (1.0f + left) / 2.0f, -1.0f, 1.0f);
    }
    return heliAxisValue(device, pedals.axis);
}

} // namespace velarc
