/*
 * Holds the settings of a helicopter profile as plain values: which devices and axes to read, how
 * to calibrate them, which channels to send on and how to fly. HelicopterConfig nests a struct for
 * each group, and the arm switch, rates and curve are types of their own with their own JSON
 * functions. Nothing checks ranges when a field is set, so code using the values has to cope with
 * any number. A default-constructed record is complete and usable as a starting point.
 */
#pragma once

#include "core/axissettings.h"
#include "core/deviceconnection.h"

#include <QJsonObject>
#include <QMetaType>

#include <array>

namespace velarc {

// The channel that arms the motor; values in microseconds.
struct HeliArmSwitch
{
    bool enabled = false;
    int channel = 4; // 0-based: CH5
    int onUs = 2012;
    int offUs = 988;

    static HeliArmSwitch fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // Compares member by member, so a new field joins the comparison without further work.
    bool operator==(const HeliArmSwitch &) const = default;
};

// Rate percentages per flying mode.
struct DualRates
{
    // The numbers are what activeMode holds and what the profile file stores, so keep them fixed.
    enum ModeIndex { Beginner = 0, Sport = 1, ThreeD = 2 };

    bool enabled = true;
    int beginnerPct = 60;
    int sportPct = 80;
    int threeDPct = 100;
    int activeMode = Beginner;

    static DualRates fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const DualRates &) const = default;
};

// A five-point curve over the inputs 0, 0.25, 0.5, 0.75 and 1.
struct HeliCurve
{
    // Sets the array size, the spacing of the inputs in evaluate and how many entries fromJson
    // accepts.
    static constexpr int PointCount = 5;

    bool enabled = false;
    // The defaults form a straight line, so enabling an untouched curve returns the lever value
    // unchanged.
    std::array<float, PointCount> points{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

    static HeliCurve fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // Piecewise linear through the points; x is clamped to 0..1.
    float evaluate(float x) const;

    bool operator==(const HeliCurve &) const = default;
};

// The helicopter's devices, calibration, channels and flying options,
// grouped as the profile file groups them.
struct HelicopterConfig
{
    struct JoystickInput
    {
        DeviceConnection device;
        int xAxis = 0; // roll
        int yAxis = 4; // pitch
        bool operator==(const JoystickInput &) const = default;
    };
    struct ThrottleInput
    {
        DeviceConnection device;
        int axis = 5; // collective
        bool operator==(const ThrottleInput &) const = default;
    };
    struct PedalsInput
    {
        DeviceConnection device;
        int axis = 3;
        int axis2 = -1; // second pedal for two separate rudder pedals; -1 = none
        // Takes effect only together with an axis2 of 0 or more; otherwise the rudder is read from
        // axis alone.
        bool differential = false;
        bool operator==(const PedalsInput &) const = default;
    };
    struct Inputs
    {
        JoystickInput joystick;
        ThrottleInput throttle;
        PedalsInput pedals;
        bool operator==(const Inputs &) const = default;
    };
    struct Calibration
    {
        // The names belong to the defaults, and an axis loaded from a file brings its own instead.
        AxisConfig roll{QStringLiteral("Roll")};
        AxisConfig pitch{QStringLiteral("Pitch")};
        AxisConfig throttle{QStringLiteral("Throttle")};
        AxisConfig rudder{QStringLiteral("Rudder")};
        bool operator==(const Calibration &) const = default;
    };
    struct Channels
    {
        int roll = 0;
        int pitch = 1;
        int throttle = 2;
        int rudder = 3;
        bool operator==(const Channels &) const = default;
    };
    struct Fly
    {
        bool armAtIdle = true;
        bool softStart = false;
        int softStartSec = 3;
        HeliArmSwitch arm;
        DualRates dualRates;
        // While enabled it replaces the throttle calibration's output as the collective.
        HeliCurve pitchCurve;
        HeliCurve throttleCurve;
        int motorChannel = 5; // 0-based: CH6
        bool operator==(const Fly &) const = default;
    };
    struct Attitude
    {
        bool invertPitch = false;
        bool invertRoll = false;
        bool invertYaw = false;
        bool operator==(const Attitude &) const = default;
    };

    Inputs inputs;
    Calibration calibration;
    Channels channels;
    Fly fly;
    Attitude attitude;

    static HelicopterConfig fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const HelicopterConfig &) const = default;
};

} // namespace velarc

// Lets these types travel in a QVariant. The macro has to stand outside the namespace and needs
// the full type names.
Q_DECLARE_METATYPE(velarc::HeliArmSwitch)
Q_DECLARE_METATYPE(velarc::DualRates)
Q_DECLARE_METATYPE(velarc::HeliCurve)
Q_DECLARE_METATYPE(velarc::HelicopterConfig)
