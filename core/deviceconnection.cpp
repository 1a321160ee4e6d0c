/*
 * Converts a profile's device block to JSON and back. DeviceConnections handles the outer object
 * and passes each wheel base, pedal set and shifter to DeviceConnection, which passes its axis and
 * shifter mappings further down. Writing leaves out many values that equal their defaults, and
 * reading starts from default-constructed structs, so a missing key usually stands for the
 * default. A device that isIdentified() rejects is not written at all.
 */
#include "core/deviceconnection.h"

#include "core/jsonfields.h"

#include <QJsonArray>

#include <algorithm>

namespace velarc {

// Neither devicePath nor productId counts here, so a device that has only those is treated as
// unset and DeviceConnections::toJson drops it.
bool DeviceConnection::isIdentified() const
{
    return !productName.isEmpty() || !instanceGuid.isEmpty() || !uniqId.isEmpty() || vendorId != 0;
}

// ---- file format ----

namespace {

QJsonObject shifterToJson(const ShifterMapping &m)
{
    return QJsonObject{{QStringLiteral("buttonIndex"), json::intArray(m.buttonIndex)}};
}

ShifterMapping shifterFromJson(const QJsonObject &object)
{
    ShifterMapping m;
    // Without the key the default layout stays: no neutral button, reverse on button 7, first gear
    // on button 0.
    if (object.contains(QLatin1String("buttonIndex")))
        json::readIntArray(object.value(QLatin1String("buttonIndex")), m.buttonIndex);
    return m;
}

} // namespace

AxisMapping AxisMapping::fromJson(const QJsonObject &o)
{
    AxisMapping m;
    json::readIntArray(o.value(QLatin1String("map")), m.map);
    const QJsonArray inv = o.value(QLatin1String("inverted")).toArray();
    // The smaller of the two sizes bounds the loop. Entries past the fourth are ignored, and a
    // short array leaves the remaining inputs not inverted: [true, true] inverts steering and
    // throttle only. An entry that is not a boolean reads as false.
    for (qsizetype i = 0; i < std::min<qsizetype>(inv.size(), InputCount); ++i)
        m.inverted[i] = inv.at(i).toBool(false);
    m.presetName = o.value(QLatin1String("presetName")).toString();
    m.combinedPedals = o.value(QLatin1String("combinedPedals")).toBool(false);
    m.combinedPedalsCenter = json::readReal(o.value(QLatin1String("combinedPedalsCenter")), 0.0f);
    return m;
}

QJsonObject AxisMapping::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("map"), json::intArray(map));
    QJsonArray inv;
    for (bool b : inverted)
        inv.append(b);
    o.insert(QStringLiteral("inverted"), inv);
    o.insert(QStringLiteral("presetName"), presetName);
    // Left out when false, which is also what fromJson assumes for a missing key. The centre below
    // is tested separately, so a non-zero centre is kept even while combined pedals are off.
    if (combinedPedals)
        o.insert(QStringLiteral("combinedPedals"), true);
    if (combinedPedalsCenter != 0.0f)
        o.insert(QStringLiteral("combinedPedalsCenter"), json::realValue(combinedPedalsCenter));
    return o;
}

DeviceConnection DeviceConnection::fromJson(const QJsonObject &o)
{
    DeviceConnection d;
    d.productName = o.value(QLatin1String("productName")).toString();
    d.instanceGuid = o.value(QLatin1String("instanceGuid")).toString();
    d.devicePath = o.value(QLatin1String("devicePath")).toString();
    d.uniqId = o.value(QLatin1String("uniqId")).toString();
    // The mask keeps the low 16 bits, so 65537 (0x10001) reads as 1. A value that is missing or
    // not an integer reads as 0, which isIdentified() takes as no vendor id.
    d.vendorId = quint16(o.value(QLatin1String("vendorId")).toInt(0) & 0xFFFF);
    d.productId = quint16(o.value(QLatin1String("productId")).toInt(0) & 0xFFFF);
    d.hasCustomAxisMapping = o.value(QLatin1String("hasCustomAxisMapping")).toBool(false);
    // The flag decides, not the presence of the mapping. A stored mapping without the flag is
    // ignored, and the flag without a mapping keeps the default axes but still marks them as
    // custom.
    if (d.hasCustomAxisMapping && o.contains(QLatin1String("axisMapping")))
        d.axisMapping = AxisMapping::fromJson(o.value(QLatin1String("axisMapping")).toObject());
    d.hasCustomShifterMapping = o.value(QLatin1String("hasCustomShifterMapping")).toBool(false);
    if (d.hasCustomShifterMapping && o.contains(QLatin1String("shifterMapping")))
        d.shifterMapping = shifterFromJson(o.value(QLatin1String("shifterMapping")).toObject());
    return d;
}

QJsonObject DeviceConnection::toJson() const
{
    QJsonObject o;
    if (!productName.isEmpty())
        o.insert(QStringLiteral("productName"), productName);
    if (!instanceGuid.isEmpty())
        o.insert(QStringLiteral("instanceGuid"), instanceGuid);
    if (!devicePath.isEmpty())
        o.insert(QStringLiteral("devicePath"), devicePath);
    if (!uniqId.isEmpty())
        o.insert(QStringLiteral("uniqId"), uniqId);
    if (vendorId != 0)
        o.insert(QStringLiteral("vendorId"), int(vendorId));
    if (productId != 0)
        o.insert(QStringLiteral("productId"), int(productId));
    // Flag and mapping are written together because fromJson needs both to restore the mapping.
    // Changes made to axisMapping while the flag is false are therefore not saved.
    if (hasCustomAxisMapping) {
        o.insert(QStringLiteral("hasCustomAxisMapping"), true);
        o.insert(QStringLiteral("axisMapping"), axisMapping.toJson());
    }
    if (hasCustomShifterMapping) {
        o.insert(QStringLiteral("hasCustomShifterMapping"), true);
        o.insert(QStringLiteral("shifterMapping"), shifterToJson(shifterMapping));
    }
    return o;
}

DeviceConnections DeviceConnections::fromJson(const QJsonObject &o)
{
    DeviceConnections c;
    if (o.contains(QLatin1String("bridge"))) {
        const QJsonObject b = o.value(QLatin1String("bridge")).toObject();
        c.bridge.portName = b.value(QLatin1String("portName")).toString();
        // A bridge object with no usable baudRate gets 115200.
        c.bridge.baudRate = b.value(QLatin1String("baudRate")).toInt(BridgeConnection::DefaultBaudRate);
    }
    if (o.contains(QLatin1String("wheelBase")))
        c.wheelBase = DeviceConnection::fromJson(o.value(QLatin1String("wheelBase")).toObject());
    if (o.contains(QLatin1String("pedals")))
        c.pedals = DeviceConnection::fromJson(o.value(QLatin1String("pedals")).toObject());
    if (o.contains(QLatin1String("shifter")))
        c.shifter = DeviceConnection::fromJson(o.value(QLatin1String("shifter")).toObject());
    return c;
}

QJsonObject DeviceConnections::toJson() const
{
    QJsonObject o;
    // The port name decides whether the bridge is stored. With an empty name a changed baud rate
    // is not saved either, and the next load returns to 115200.
    if (!bridge.portName.isEmpty())
        o.insert(QStringLiteral("bridge"), QJsonObject{{QStringLiteral("portName"), bridge.portName},
                                                       {QStringLiteral("baudRate"), bridge.baudRate}});
    if (wheelBase.isIdentified())
        o.insert(QStringLiteral("wheelBase"), wheelBase.toJson());
    if (pedals.isIdentified())
        o.insert(QStringLiteral("pedals"), pedals.toJson());
    if (shifter.isIdentified())
        o.insert(QStringLiteral("shifter"), shifter.toJson());
    return o;
}

} // namespace velarc
