#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace velarc {

// One line of the serial port list shown by the device pickers.
struct SerialPortEntry
{
    QString portName;
    QString description;
    QString manufacturer;
    uint16_t vendorId = 0;  // 0 when the port is not a USB device
    uint16_t productId = 0; // 0 when the port is not a USB device

    friend bool operator==(const SerialPortEntry &, const SerialPortEntry &) = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::SerialPortEntry)
