#pragma once

// The helicopter's four flight controls as read from its devices, before the
// transmit tick's glitch filter, soft start and dual rates. The tick builds
// its channels from these and the helicopter page shows them, so the page
// reads exactly what is sent.

#include "core/helicopterconfig.h"

namespace velarc {

class InputDevice;

struct HeliControls
{
    float roll = 0.0f;       // -1..1, through its calibration
    float pitch = 0.0f;      // -1..1
    float rudder = 0.0f;     // -1..1
    float collective = 0.0f; // 0..1, through the pitch curve when it is on
    float lever = 0.0f;      // the throttle lever 0..1: what the curves read
};

// The collective above this blocks arming at idle.
inline constexpr float HeliArmIdleLimit = 0.1f;

// A lever or toe-pedal axis: the device's value (-1..1), 0 without a
// connected device or for an axis outside 0..7.
float heliLeverInput(const InputDevice *device, int axis);
// A stick axis: as a lever, but 0 until the axis is seen to move. Until then
// a device reads -1 wherever the axis rests, which for a centred stick would
// be full deflection.
float heliStickInput(const InputDevice *device, int axis);
// The rudder: the single pedal axis as a stick, or with two toe pedals set up
// and connected the right one minus the left (each 0..1), clamped to -1..1.
float heliRudderInput(const InputDevice *pedals, const HelicopterConfig::PedalsInput &in);

HeliControls readHeliControls(const HelicopterConfig &config, const InputDevice *joystick,
                              const InputDevice *throttle, const InputDevice *pedals);

// Whether the collective is known to rest at idle: a connected throttle with
// a valid axis that has been seen to move, at most HeliArmIdleLimit through
// the throttle calibration. A missing device reads as the middle and an
// unmoved lever as fully down wherever it is, so neither counts as known.
bool heliCollectiveAtIdle(const HelicopterConfig &config, const InputDevice *throttle);

} // namespace velarc
