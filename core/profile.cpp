/*
 * Converts a profile to and from JSON, handing the nested settings to the converters of their own
 * types. Reading starts from a default-constructed Profile, so a settings section missing from the
 * object keeps its defaults. Old dashboard ids are translated on the way in and written out under
 * their new names, so loading and then saving completes the rename. What is written depends on the
 * vehicle type in one place, the helicopter section.
 */
#include "core/profile.h"

#include "core/jsonfields.h"

#include <QJsonArray>

namespace velarc {

namespace {

// Dashboard ids from before the motion rows were renamed.
QString migrateDashboardId(const QString &id)
{
    // Ids that are already new, or not known here, fall through unchanged, so running a migrated
    // list through again alters nothing.
    if (id == QLatin1String("LonG"))
        return QStringLiteral("GLon");
    if (id == QLatin1String("LatG"))
        return QStringLiteral("GLat");
    if (id == QLatin1String("VrtG"))
        return QStringLiteral("GVrt");
    return id;
}

} // namespace

Profile Profile::fromJson(const QJsonObject &o)
{
    Profile p;
    p.id = o.value(QLatin1String("id")).toString();
    p.name = o.value(QLatin1String("name")).toString();
    // The default applies when the key is missing or not a string. Another string is kept as it
    // stands, even if it matches neither vehicle type.
    p.vehicleType = o.value(QLatin1String("vehicleType")).toString(VehicleRcCar);
    p.createdAt = dateTimeFromJson(o.value(QLatin1String("createdAt")));
    p.modifiedAt = dateTimeFromJson(o.value(QLatin1String("modifiedAt")));

    // Testing for the key first keeps the member defaults of a missing section, instead of relying
    // on what fromJson makes of an empty object.
    if (o.contains(QLatin1String("axisSettings")))
        p.axisSettings = AxisSettings::fromJson(o.value(QLatin1String("axisSettings")).toObject());
    if (o.contains(QLatin1String("buttonMappings")))
        p.buttonMappings = ButtonMappingSet::fromJson(o.value(QLatin1String("buttonMappings")).toArray());
    if (o.contains(QLatin1String("deviceConnections")))
        p.deviceConnections = DeviceConnections::fromJson(o.value(QLatin1String("deviceConnections")).toObject());
    if (o.contains(QLatin1String("ledSettings")))
        p.ledSettings = LedSettings::fromJson(o.value(QLatin1String("ledSettings")).toObject());
    p.autoStartEnabled = o.value(QLatin1String("autoStartEnabled")).toBool(false);

    const QJsonArray dashboard = o.value(QLatin1String("telemetryDashboard")).toArray();
    p.telemetryDashboard.reserve(dashboard.size());
    for (const QJsonValue &v : dashboard)
        p.telemetryDashboard.append(migrateDashboardId(v.toString()));

    const QJsonArray sensors = o.value(QLatin1String("telemetrySensors")).toArray();
    for (const QJsonValue &v : sensors) {
        const QJsonObject s = v.toObject();
        TelemetrySensor sensor;
        sensor.id = s.value(QLatin1String("id")).toString();
        // A sensor is dropped without an id. This also covers array entries that are not objects,
        // since toObject() turns them into empty ones.
        if (sensor.id.isEmpty())
            continue;
        sensor.label = s.value(QLatin1String("label")).toString();
        sensor.name = s.value(QLatin1String("name")).toString();
        p.telemetrySensors.append(sensor);
    }
    // Profiles without this key count as having discovery on, matching the member's default;
    // autoStartEnabled above falls back to off.
    p.telemetryDiscover = o.value(QLatin1String("telemetryDiscover")).toBool(true);

    // Read whatever the vehicle type; only the writer looks at the type.
    if (o.contains(QLatin1String("helicopterConfig")))
        p.helicopterConfig = HelicopterConfig::fromJson(o.value(QLatin1String("helicopterConfig")).toObject());
    if (o.contains(QLatin1String("receiverSettings")))
        p.receiverSettings = ReceiverSettings::fromJson(o.value(QLatin1String("receiverSettings")).toObject());
    if (o.contains(QLatin1String("receiverCaps")))
        p.receiverCaps = ReceiverCaps::fromJson(o.value(QLatin1String("receiverCaps")).toObject());
    if (o.contains(QLatin1String("wheelFfb")))
        p.wheelFfb = WheelFfbSettings::fromJson(o.value(QLatin1String("wheelFfb")).toObject());
    return p;
}

QJsonObject Profile::toJson() const
{
    QJsonObject o;
    // fromJson does not read this number; it copes with older data through missing keys and the
    // old dashboard ids.
    o.insert(QStringLiteral("version"), 2);
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("vehicleType"), vehicleType);
    o.insert(QStringLiteral("createdAt"), dateTimeToJson(createdAt));
    o.insert(QStringLiteral("modifiedAt"), dateTimeToJson(modifiedAt));
    o.insert(QStringLiteral("axisSettings"), axisSettings.toJson());
    QJsonArray mappings;
    for (const ButtonMapping &m : buttonMappings.mappings)
        mappings.append(m.toJson());
    o.insert(QStringLiteral("buttonMappings"), mappings);
    o.insert(QStringLiteral("deviceConnections"), deviceConnections.toJson());
    o.insert(QStringLiteral("ledSettings"), ledSettings.toJson());
    o.insert(QStringLiteral("autoStartEnabled"), autoStartEnabled);
    o.insert(QStringLiteral("telemetryDashboard"), QJsonArray::fromStringList(telemetryDashboard));
    QJsonArray sensors;
    for (const TelemetrySensor &s : telemetrySensors) {
        QJsonObject so{{QStringLiteral("id"), s.id}, {QStringLiteral("label"), s.label}};
        // An empty name is left out and reads back as an empty string, so the round trip loses
        // nothing.
        if (!s.name.isEmpty())
            so.insert(QStringLiteral("name"), s.name);
        sensors.append(so);
    }
    o.insert(QStringLiteral("telemetrySensors"), sensors);
    o.insert(QStringLiteral("telemetryDiscover"), telemetryDiscover);
    o.insert(QStringLiteral("receiverSettings"), receiverSettings.toJson());
    o.insert(QStringLiteral("receiverCaps"), receiverCaps.toJson());
    o.insert(QStringLiteral("wheelFfb"), wheelFfb.toJson());
    // A profile changed from helicopter to another type therefore loses this section when written,
    // and reading it back gives the default configuration.
    if (vehicleType == VehicleRcHelicopter)
        o.insert(QStringLiteral("helicopterConfig"), helicopterConfig.toJson());
    return o;
}

} // namespace velarc
