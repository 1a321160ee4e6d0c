#pragma once

// Raw flight-control inputs as the transmit pipeline reads them, for the
// displays that mirror it.

#include "core/helicopterconfig.h"

namespace velarc {

class InputDevice;

// The device's value of an axis (-1..1), or 0 without a connected device or
// for an axis below 0.
float heliAxisValue(const InputDevice *device, int axis);

// The rudder: the single pedal axis, or with two pedals set up and
// connected the right pedal minus the left (each 0..1), clamped to -1..1.
float heliRudderValue(const HelicopterConfig::PedalsInput &pedals, const InputDevice *device);

} // namespace velarc
