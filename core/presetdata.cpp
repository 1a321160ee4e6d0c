/*
 * Turns the axes and the remembered devices into one JSON object and reads them back in two
 * independent steps: axes and angles are laid over a base, and each device mapping is fetched by
 * its key. An identified device is written even without a custom mapping, but readDeviceMapping
 * then declines it. The functions share no state beyond the key names.
 */
#include "core/presetdata.h"

#include <QJsonArray>

#include <algorithm>

namespace velarc {

QJsonObject PresetData::deviceAxisMappingJson(const DeviceConnection &device)
{
    return QJsonObject{{QStringLiteral("productName"), device.productName},
                       {QStringLiteral("custom"), device.hasCustomAxisMapping},
                       {QStringLiteral("axisMapping"), device.axisMapping.toJson()}};
}

QJsonObject PresetData::captureControls(const AxisSettings &axes, const DeviceConnections &devices)
{
    QJsonArray array;
    for (const AxisConfig &axis : axes.axes)
        array.append(axis.toJson());
    QJsonObject o;
    o.insert(QStringLiteral("axes"), array);
    o.insert(QStringLiteral("wheelRotationDeg"), axes.wheelRotationDeg);
    o.insert(QStringLiteral("steeringAngleDeg"), axes.steeringAngleDeg);
    // An unidentified device leaves no key at all, so readDeviceMapping later finds an empty
    // object and returns false.
    if (devices.wheelBase.isIdentified())
        o.insert(WheelBaseKey, deviceAxisMappingJson(devices.wheelBase));
    if (devices.pedals.isIdentified())
        o.insert(PedalsKey, deviceAxisMappingJson(devices.pedals));
    return o;
}

AxisSettings PresetData::readControlsAxes(const AxisSettings &base, const QJsonObject &data)
{
    AxisSettings s = base;
    const QJsonValue axes = data.value(QLatin1String("axes"));
    if (axes.isArray()) {
        const QJsonArray array = axes.toArray();
        // The shorter side decides: with two entries in the array, axes 0 and 1 are replaced and
        // the others stay as in base.
        const qsizetype n = std::min<qsizetype>(array.size(), AxisSettings::AxisCount);
        for (qsizetype i = 0; i < n; ++i) {
            // fromJson yields a whole new axis, so the name must be saved before the assignment
            // and put back after it.
            const QString name = s.axes[size_t(i)].name;
            s.axes[size_t(i)] = AxisConfig::fromJson(array.at(i).toObject());
            s.axes[size_t(i)].name = name;
        }
    }
    if (data.contains(QLatin1String("wheelRotationDeg")))
        s.wheelRotationDeg =
            std::clamp(data.value(QLatin1String("wheelRotationDeg")).toInt(AxisSettings::DefaultWheelRotationDeg),
                       AxisSettings::MinWheelRotationDeg, AxisSettings::MaxWheelRotationDeg);
    if (data.contains(QLatin1String("steeringAngleDeg")))
        s.steeringAngleDeg = std::max(0, data.value(QLatin1String("steeringAngleDeg")).toInt(0));
    return s;
}

bool PresetData::readDeviceMapping(const QJsonObject &data, const QString &key, DeviceMapping *out)
{
    const QJsonObject o = data.value(key).toObject();
    if (o.isEmpty() || !o.value(QLatin1String("custom")).toBool(false))
        return false;
    // out may be null when the caller only asks whether a mapping exists; when the result is false
    // it is left untouched.
    if (out) {
        out->productName = o.value(QLatin1String("productName")).toString();
        out->axisMapping = AxisMapping::fromJson(o.value(QLatin1String("axisMapping")).toObject());
    }
    return true;
}

} // namespace velarc
