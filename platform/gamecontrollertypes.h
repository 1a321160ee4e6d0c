#pragma once

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>

// Values shared by the game-controller layer and its backends. The layer
// keeps the shape of the Windows joystick API the rest of the program was
// designed around (result codes, access levels, a fixed joystick state), so
// the device logic above it does not depend on how a backend reads hardware.
namespace velarc::platform {

// 32-bit result codes; negative means failure. The values are the ones the
// Windows joystick API uses, so diagnostics read the same everywhere.
using Result = std::int32_t;

namespace result {
inline constexpr Result Ok = 0;
inline constexpr Result NoEffect = 1;                                          // nothing to do (already so)
inline constexpr Result Unsupported = static_cast<Result>(0x80004001u);        // not implemented
inline constexpr Result Fail = static_cast<Result>(0x80004005u);               // general failure
inline constexpr Result AccessDenied = static_cast<Result>(0x80070005u);       // another program holds it
inline constexpr Result NotAcquired = static_cast<Result>(0x8007000Cu);
inline constexpr Result InputLost = static_cast<Result>(0x8007001Eu);
inline constexpr Result InvalidParam = static_cast<Result>(0x80070057u);
inline constexpr Result Acquired = static_cast<Result>(0x800700AAu);           // not allowed while acquired
inline constexpr Result DeviceNotFound = static_cast<Result>(0x80040154u);     // no such instance
inline constexpr Result DeviceFull = static_cast<Result>(0x80040201u);         // no room for another effect
inline constexpr Result NotExclusiveAcquired = static_cast<Result>(0x80040205u);
inline constexpr Result Unplugged = static_cast<Result>(0x80040209u);          // the device is gone
} // namespace result

constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

// "0x%08X": eight upper-case hex digits of the code's bit pattern.
QString resultHex(Result r);

// How a device is held. Exclusive access keeps other programs from reading it
// and is what force feedback needs.
enum class Access { SharedBackground, ExclusiveBackground, ExclusiveForeground };

// Axis indices: X, X rotation, Y rotation, Z rotation, Y, Z, slider 1, slider 2.
inline constexpr int AxisCount = 8;
inline constexpr int ButtonCount = 128;
inline constexpr int PovCount = 4;
inline constexpr std::int32_t AxisMinimum = 0;
inline constexpr std::int32_t AxisMaximum = 65535;
inline constexpr std::uint32_t PovCentered = 0xFFFFFFFFu;
inline constexpr std::uint8_t ButtonPressed = 0x80;

// Byte offset of an axis (by index) in the classic joystick-state layout
// (X 0, Y 4, Z 8, Rx 12, Ry 16, Rz 20, sliders 24 and 28). Effects can name
// their axes by these offsets. -1 for an index outside 0..7.
int axisDataOffset(int axisIndex);

// Object identifier of the n-th axis object of a device.
inline constexpr std::uint32_t ObjectAbsAxis = 0x00000002u;
inline constexpr std::uint32_t ObjectActuator = 0x01000000u;
constexpr std::uint32_t axisObjectId(int instance, bool actuator)
{
    return (std::uint32_t(instance & 0xFFFF) << 8) | ObjectAbsAxis | (actuator ? ObjectActuator : 0u);
}

// A product identifier in the usual "PIDVID" form: the first 32 bits hold
// the product id (high half) and vendor id (low half).
QUuid productGuid(std::uint16_t vendorId, std::uint16_t productId);

struct DeviceInstance
{
    QUuid instanceGuid;
    QUuid productGuid;
    QString instanceName;
    QString productName;
};

struct DeviceCaps
{
    int axisCount = 0;
    int buttonCount = 0;
    int povCount = 0;
    bool forceFeedback = false;
};

struct AxisObject
{
    int axisIndex = -1;        // position in the joystick state
    std::uint32_t dataOffset = 0;
    std::uint32_t id = 0;
    bool actuator = false;     // force feedback acts on this axis
};

// One reading of a device. Axes are in axis-index order, 0..65535; hats in
// hundredths of a degree clockwise from north; buttons pressed when bit 7 is set.
struct JoystickState
{
    std::array<std::int32_t, AxisCount> axes{};
    std::array<std::uint32_t, PovCount> povs{PovCentered, PovCentered, PovCentered, PovCentered};
    std::array<std::uint8_t, ButtonCount> buttons{};
};

enum class EffectKind { ConstantForce, Spring };
enum class AxisReference { DataOffset, ObjectId };

inline constexpr std::uint32_t InfiniteDuration = 0xFFFFFFFFu;
inline constexpr std::uint32_t NoTriggerButton = 0xFFFFFFFFu;
inline constexpr int FullGain = 10000;
inline constexpr int FullMagnitude = 10000;

struct EffectAxes
{
    AxisReference by = AxisReference::DataOffset;
    int count = 1;                                // 1 or 2
    std::array<std::uint32_t, 2> axes{};          // data offsets or object ids
};

// A condition block (spring). Coefficients -10000..10000, saturations and
// dead band 0..10000. One block applies to every axis of the effect.
struct Condition
{
    int offset = 0;
    int positiveCoefficient = 0;
    int negativeCoefficient = 0;
    int positiveSaturation = 10000;
    int negativeSaturation = 10000;
    int deadBand = 0;
};

// Which parts of EffectParameters a setParameters call changes.
enum ParameterFlag : std::uint32_t {
    ParamGain = 0x00000004u,
    ParamTypeSpecific = 0x00000100u,
    ParamStart = 0x20000000u,
};

// Directions are Cartesian; the magnitude (constant force, -10000..10000) or
// the condition (spring) is the type-specific part.
struct EffectParameters
{
    EffectKind kind = EffectKind::ConstantForce;
    EffectAxes axes;
    std::array<int, 2> direction{};
    std::uint32_t duration = InfiniteDuration;
    std::uint32_t samplePeriod = 0;
    int gain = FullGain;
    std::uint32_t triggerButton = NoTriggerButton;
    std::uint32_t triggerRepeat = 0;
    std::uint32_t startDelay = 0;
    bool envelope = false;
    int magnitude = 0;
    Condition condition;
};

} // namespace velarc::platform
