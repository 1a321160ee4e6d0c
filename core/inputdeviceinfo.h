#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

namespace velarc {

// One attached game controller as listed by InputDevice::enumerateDevices.
struct InputDeviceInfo
{
    int index = -1;              // position in the list, from 0
    QString instanceName;
    QString productName;
    int axisCount = 0;
    int buttonCount = 0;
    int povCount = 0;
    bool hasForceFeedback = false;
    QUuid instanceGuid;          // toString() gives the braced text form
    QUuid productGuid;           // first 32 bits: product id << 16 | vendor id

    bool operator==(const InputDeviceInfo &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::InputDeviceInfo)
