#pragma once

#include <QString>

#include <cstddef>
#include <iterator>

namespace velarc {

// One virtual button: device index * 160 plus a local code (0..127 buttons,
// 128..143 hat directions, 144..159 axis halves). Negative means none.
using ButtonCode = int;

namespace ButtonCodes {
constexpr int PerDevice = 160;
constexpr int FirstButton = 0;
constexpr int ButtonCount = 128;
constexpr int FirstHat = 128;
constexpr int HatCount = 4;
constexpr int DirectionsPerHat = 4;
constexpr int FirstAxisHalf = 144;
constexpr int AxisCount = 8;

enum HatDirection { Up = 0, Right = 1, Down = 2, Left = 3 };

// The position of a code's device in the caller's device list, or -1 for a
// negative code.
constexpr int deviceIndex(ButtonCode code)
{
    return code < 0 ? -1 : code / PerDevice;
}
// The control on that device, or -1 for a negative code.
constexpr int localCode(ButtonCode code)
{
    return code < 0 ? -1 : code % PerDevice;
}
constexpr ButtonCode makeCode(int device, int local)
{
    return device * PerDevice + local;
}
constexpr ButtonCode buttonCode(int button)
{
    return FirstButton + button;
}
constexpr ButtonCode hatCode(int hat, HatDirection direction)
{
    return FirstHat + hat * DirectionsPerHat + int(direction);
}
constexpr ButtonCode axisHalfCode(int axis, bool positive)
{
    return FirstAxisHalf + axis * 2 + (positive ? 0 : 1);
}

} // namespace ButtonCodes

// Whether a full code is held over an ordered list of device pointers (an
// array of InputDevice pointers, say): the code's device index picks the
// entry; a missing, null or unconnected device holds nothing. A template so
// that the codes need not know the device class.
template<typename Devices>
bool isButtonCodeHeld(const Devices &devices, ButtonCode code)
{
    const int index = ButtonCodes::deviceIndex(code);
    if (index < 0 || index >= int(std::size(devices)))
        return false;
    const auto *device = devices[size_t(index)];
    if (!device || !device->isConnected())
        return false;
    return device->isButtonCodeHeld(ButtonCodes::localCode(code));
}

// The display name of a local code: "Button 0", "Hat 2 Right", "Axis 1 +",
// "Axis 8 −" (U+2212). Empty for a code outside 0..159.
QString buttonCodeName(int localCode);

} // namespace velarc
