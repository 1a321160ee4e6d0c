#include "platform/evdevlayout.h"

#include <algorithm>

namespace velarc::platform {

namespace {

bool anyKey(const std::bitset<KEY_CNT> &keys, int first, int last)
{
    for (int c = first; c <= last; ++c) {
        if (keys.test(size_t(c)))
            return true;
    }
    return false;
}

} // namespace

EvdevLayout EvdevLayout::fromCapabilities(const EvdevCapabilities &caps)
{
    EvdevLayout l;
    l.absAxis.fill(-1);
    l.absHat.fill(-1);
    l.keyButton.fill(-1);

    const bool hasAbs = caps.types.test(EV_ABS);
    const bool hasKeys = caps.types.test(EV_KEY);
    auto absPresent = [&](int code) {
        const input_absinfo &i = caps.absinfo[size_t(code)];
        return hasAbs && caps.abs.test(size_t(code)) && i.maximum > i.minimum;
    };

    // Axis indices: X, X rotation, Y rotation, Z rotation, Y, Z, then the
    // first two of throttle, rudder, wheel, gas and brake as the sliders.
    static constexpr int mainAxes[6] = {ABS_X, ABS_RX, ABS_RY, ABS_RZ, ABS_Y, ABS_Z};
    for (int i = 0; i < 6; ++i) {
        if (absPresent(mainAxes[i]))
            l.axes[size_t(i)].code = mainAxes[i];
    }
    int slider = 6;
    for (int code : {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE}) {
        if (slider < AxisCount && absPresent(code))
            l.axes[size_t(slider++)].code = code;
    }
    for (int i = 0; i < AxisCount; ++i) {
        Axis &a = l.axes[size_t(i)];
        if (a.code < 0)
            continue;
        a.minimum = caps.absinfo[size_t(a.code)].minimum;
        a.maximum = caps.absinfo[size_t(a.code)].maximum;
        l.absAxis[size_t(a.code)] = std::int8_t(i);
        ++l.axisCount;
    }

    // Hats: each HATnX/HATnY pair with either half present, numbered densely.
    for (int n = 0; n < 4 && l.hatCount < PovCount; ++n) {
        const int x = ABS_HAT0X + 2 * n;
        const int y = x + 1;
        if (!absPresent(x) && !absPresent(y))
            continue;
        Hat &h = l.hats[size_t(l.hatCount)];
        if (absPresent(x)) {
            h.xCode = x;
            h.xMinimum = caps.absinfo[size_t(x)].minimum;
            h.xMaximum = caps.absinfo[size_t(x)].maximum;
            l.absHat[size_t(x)] = std::int8_t(l.hatCount * 2);
        }
        if (absPresent(y)) {
            h.yCode = y;
            h.yMinimum = caps.absinfo[size_t(y)].minimum;
            h.yMaximum = caps.absinfo[size_t(y)].maximum;
            l.absHat[size_t(y)] = std::int8_t(l.hatCount * 2 + 1);
        }
        ++l.hatCount;
    }

    // Buttons in the kernel joystick interface's order, so buttons past the
    // sixteenth (BTN_TRIGGER_HAPPY and up) keep their numbers.
    auto takeKey = [&](int code) {
        if (l.buttonCount < ButtonCount && caps.keys.test(size_t(code))) {
            l.keyButton[size_t(code)] = std::int16_t(l.buttonCount);
            l.buttonCodes[size_t(l.buttonCount++)] = std::uint16_t(code);
        }
    };
    if (hasKeys) {
        for (int c = BTN_JOYSTICK; c <= KEY_MAX; ++c)
            takeKey(c);
        for (int c = BTN_MISC; c < BTN_JOYSTICK; ++c)
            takeKey(c);
    }

    // A game controller has joystick or gamepad buttons, or axes of its kind.
    // Touch surfaces, pens, motion sensors and absolute mice do not count.
    const bool joystickKeys = hasKeys
                              && (anyKey(caps.keys, BTN_JOYSTICK, BTN_THUMBR)
                                  || anyKey(caps.keys, BTN_TRIGGER_HAPPY, BTN_TRIGGER_HAPPY40)
                                  || anyKey(caps.keys, BTN_GEAR_DOWN, BTN_GEAR_UP));
    const bool pointer = (hasKeys
                          && (caps.keys.test(BTN_TOUCH) || caps.keys.test(BTN_TOOL_PEN)
                              || caps.keys.test(BTN_STYLUS) || (caps.keys.test(BTN_LEFT) && !joystickKeys)))
                         || caps.props.test(INPUT_PROP_ACCELEROMETER);
    l.gameController = !pointer && (joystickKeys || l.axisCount > 0 || l.hatCount > 0);

    const bool hasFf = caps.types.test(EV_FF);
    l.forceFeedback = hasFf && caps.ff.test(FF_CONSTANT);
    l.ffSpring = hasFf && caps.ff.test(FF_SPRING);
    l.ffGain = hasFf && caps.ff.test(FF_GAIN);
    l.ffAutoCenter = hasFf && caps.ff.test(FF_AUTOCENTER);
    // The kernel does not say which axis a motor turns: take the steering
    // axis X, else the first axis there is.
    if (l.forceFeedback) {
        for (int i = 0; i < AxisCount; ++i) {
            if (l.axes[size_t(i)].code >= 0) {
                l.actuatorAxis = i;
                break;
            }
        }
    }
    return l;
}

std::int32_t EvdevLayout::scale(int axisIndex, int value) const
{
    const Axis &a = axes[size_t(axisIndex)];
    const long long span = (long long)a.maximum - a.minimum;
    if (a.code < 0 || span <= 0)
        return 0;
    const long long v = std::clamp<long long>(value, a.minimum, a.maximum) - a.minimum;
    return std::int32_t((v * AxisMaximum + span / 2) / span);
}

int EvdevLayout::hatDirection(int minimum, int maximum, int value)
{
    const long long span = (long long)maximum - minimum;
    if (span <= 0)
        return 0;
    // Thirds of the range: low, middle, high.
    const long long v = (long long)value - minimum;
    if (3 * v < span)
        return -1;
    if (3 * v > 2 * span)
        return 1;
    return 0;
}

std::uint32_t EvdevLayout::hatAngle(int x, int y)
{
    if (x == 0 && y == 0)
        return PovCentered;
    // Clockwise from north; y -1 is up.
    static constexpr std::uint32_t angles[3][3] = {
        // x = -1   x = 0   x = 1
        {31500, 0, 4500},        // y = -1
        {27000, 0, 9000},        // y = 0 (x = 0 handled above)
        {22500, 18000, 13500},   // y = 1
    };
    return angles[y + 1][x + 1];
}

} // namespace velarc::platform
