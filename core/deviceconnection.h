#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>

namespace velarc {

// Which device axis (0..7) feeds Steering, Throttle, Brake and Clutch.
struct AxisMapping
{
    static constexpr int InputCount = 4;

    std::array<int, InputCount> map{0, 1, 2, 3};
    std::array<bool, InputCount> inverted{false, false, false, false};
    QString presetName;
    bool combinedPedals = false;
    float combinedPedalsCenter = 0.0f;

    bool operator==(const AxisMapping &) const = default;
};

// The shifter's button per position: neutral, reverse, gears 1 to 7; -1 = none.
struct ShifterMapping
{
    static constexpr int PositionCount = 9;
    enum Position { Neutral = 0, Reverse = 1, FirstGear = 2 };

    std::array<int, PositionCount> buttonIndex{-1, 7, 0, 1, 2, 3, 4, 5, 6};

    bool operator==(const ShifterMapping &) const = default;
};

// An input device as a profile remembers it.
struct DeviceConnection
{
    QString productName;
    QString instanceGuid; // registry GUID text form, with braces
    QString devicePath;
    QString uniqId;
    quint16 vendorId = 0;
    quint16 productId = 0;
    AxisMapping axisMapping;
    bool hasCustomAxisMapping = false;
    ShifterMapping shifterMapping;
    bool hasCustomShifterMapping = false;

    bool operator==(const DeviceConnection &) const = default;
};

// The transmitter's serial link.
struct BridgeConnection
{
    static constexpr int DefaultBaudRate = 115200;

    QString portName;
    int baudRate = DefaultBaudRate;

    bool operator==(const BridgeConnection &) const = default;
};

// The profile's device block.
struct DeviceConnections
{
    BridgeConnection bridge;
    DeviceConnection wheelBase;
    DeviceConnection pedals;
    DeviceConnection shifter;

    bool operator==(const DeviceConnections &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::AxisMapping)
Q_DECLARE_METATYPE(velarc::ShifterMapping)
Q_DECLARE_METATYPE(velarc::DeviceConnection)
Q_DECLARE_METATYPE(velarc::DeviceConnections)
