#pragma once

#include "core/axissettings.h"
#include "core/deviceconnection.h"

#include <QJsonObject>
#include <QString>

namespace velarc {

// The JSON form of a "controls" preset: the four axes, wheel rotation and
// steering angle, and the remembered wheel base and pedals mappings. Pure
// functions; the controller applies the result.
class PresetData
{
public:
    static inline const QString Controls = QStringLiteral("controls");
    static inline const QString Ffb = QStringLiteral("ffb");
    static inline const QString WheelBaseKey = QStringLiteral("wheelBase");
    static inline const QString PedalsKey = QStringLiteral("pedals");

    // {"productName", "custom", "axisMapping"} of one remembered device.
    static QJsonObject deviceAxisMappingJson(const DeviceConnection &device);

    static QJsonObject captureControls(const AxisSettings &axes, const DeviceConnections &devices);

    // The axes, wheel rotation and steering angle of data laid over base.
    // Only what the data holds changes; axis names stay those of base.
    static AxisSettings readControlsAxes(const AxisSettings &base, const QJsonObject &data);

    // A device entry worth applying: an object whose "custom" is true.
    struct DeviceMapping
    {
        QString productName;
        AxisMapping axisMapping;
    };
    static bool readDeviceMapping(const QJsonObject &data, const QString &key, DeviceMapping *out);
};

} // namespace velarc
