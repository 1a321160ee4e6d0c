#pragma once

#include "platform/gamecontrollertypes.h"

#include <linux/input.h>

#include <array>
#include <bitset>

namespace velarc::platform {

// What a node says about itself through its ioctls.
struct EvdevCapabilities
{
    input_id id{};
    QString name;
    QString phys;
    QString uniq;
    std::bitset<EV_CNT> types;
    std::bitset<KEY_CNT> keys;
    std::bitset<ABS_CNT> abs;
    std::bitset<FF_CNT> ff;
    std::bitset<INPUT_PROP_CNT> props;
    std::array<input_absinfo, ABS_CNT> absinfo{};
};

// How the events of one node land in a JoystickState: which absolute axis
// feeds which axis index, which hat pair which hat, which key which button.
struct EvdevLayout
{
    static EvdevLayout fromCapabilities(const EvdevCapabilities &caps);

    struct Axis
    {
        int code = -1;   // ABS_* or -1 when the index has no axis
        int minimum = 0;
        int maximum = 0;
    };
    struct Hat
    {
        int xCode = -1;   // ABS_HATnX or -1
        int yCode = -1;
        int xMinimum = -1;
        int xMaximum = 1;
        int yMinimum = -1;
        int yMaximum = 1;
    };

    bool gameController = false;
    std::array<Axis, AxisCount> axes{};
    int axisCount = 0;
    std::array<Hat, PovCount> hats{};
    int hatCount = 0;
    std::array<std::uint16_t, ButtonCount> buttonCodes{};
    int buttonCount = 0;

    bool forceFeedback = false;      // constant force is playable
    bool ffSpring = false;
    bool ffGain = false;
    bool ffAutoCenter = false;
    int actuatorAxis = -1;           // axis index force feedback acts on

    // Reverse lookups for incoming events.
    std::array<std::int8_t, ABS_CNT> absAxis{};     // axis index or -1
    std::array<std::int8_t, ABS_CNT> absHat{};      // hat * 2 + (0 for x, 1 for y) or -1
    std::array<std::int16_t, KEY_CNT> keyButton{};  // button index or -1

    // absinfo range to 0..65535, clamped.
    std::int32_t scale(int axisIndex, int value) const;
    // -1, 0 or 1 of a hat axis reading within its range.
    static int hatDirection(int minimum, int maximum, int value);
    // Hundredths of a degree clockwise from north (y -1 is up), or PovCentered.
    static std::uint32_t hatAngle(int x, int y);
};

} // namespace velarc::platform
