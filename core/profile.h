/*
 * Gathers the settings of one vehicle in a plain value type, whose member defaults stand in for
 * sections a saved profile lacks.
 */
#pragma once

#include "core/axissettings.h"
#include "core/buttonmapping.h"
#include "core/deviceconnection.h"
#include "core/helicopterconfig.h"
#include "core/ledsettings.h"
#include "core/receiversettings.h"
#include "core/telemetrysensor.h"
#include "core/wheelffbsettings.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace velarc {

// One vehicle profile: everything that belongs to one car or helicopter.
struct Profile
{
    static inline const QString VehicleRcCar = QStringLiteral("rc_car");
    static inline const QString VehicleRcHelicopter = QStringLiteral("rc_helicopter");

    QString id;
    QString name;
    QString vehicleType = VehicleRcCar;
    QDateTime createdAt;
    QDateTime modifiedAt;
    AxisSettings axisSettings;
    // Held whatever the vehicle type, but toJson writes it only for VehicleRcHelicopter.
    HelicopterConfig helicopterConfig;
    ButtonMappingSet buttonMappings;
    DeviceConnections deviceConnections;
    LedSettings ledSettings;
    bool autoStartEnabled = false;
    QStringList telemetryDashboard;
    QList<TelemetrySensor> telemetrySensors;
    bool telemetryDiscover = true;
    ReceiverSettings receiverSettings;
    ReceiverCaps receiverCaps;
    WheelFfbSettings wheelFfb;

    // Timestamps count too, so two profiles that differ only in modifiedAt are unequal.
    // ReceiverSettings brings its own comparison, which ignores its initialized flag.
    bool operator==(const Profile &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::Profile)
