#pragma once

// The checks before a helicopter dialog hands back an arm channel that can
// keep the motor live. The arm pulse is written last in every frame, so it
// replaces whatever else the record puts on that channel.

#include "core/helicopterconfig.h"

class QWidget;

namespace velarc {

// The highest safe pulse an ELRS receiver reads as disarmed.
constexpr int ArmSafeLimitUs = 1500;

// The 0-based channel the enabled arm switch takes from another output of
// the record (a flight channel, or the motor channel when the throttle
// curve drives it), or -1. checkMotorOnly looks at the motor channel alone.
int armChannelClash(const HelicopterConfig &config, bool checkMotorOnly);

// Asks whether to keep an arm channel that replaces channel's output
// (0-based); No is the default. True on Yes.
bool confirmArmChannelClash(QWidget *parent, const QString &title, int channel);

} // namespace velarc
