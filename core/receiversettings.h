#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace velarc {

// The receiver's settings as the user last chose them.
struct ReceiverSettings
{
    bool initialized = false; // false until filled in
    bool gpsEnabled = true;
    int gpsRateHz = 0; // 0, 1, 2, 4, 5 or 10; 0 = unset
    bool gpsTelem = true;
    bool imuTelem = true;
    bool motionTelem = true;
    int motionRateHz = 20; // 5, 10, 20 or 25
    bool osdEnabled = false;
    bool motionSensors = false;
    int hudTopKmh = 60;
    int hudAccelKmhS = 30;
    int hudBrakeKmhS = 60;

    static ReceiverSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // Moves the three HUD speeds to the receiver's steps, in place.
    void snapHudSpeeds();

    bool operator==(const ReceiverSettings &) const = default;
};

// What the receiver last reported about itself; -1 = not reported.
struct ReceiverCaps
{
    bool imu = false;
    bool gps = false;
    QString firmware;
    int osdOnBoard = -1;
    int hudTopOnBoard = -1;
    int hudAccelOnBoard = -1;
    int hudBrakeOnBoard = -1;

    static ReceiverCaps fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // A V4 receiver reports an IMU or a GPS, or firmware 4 or later.
    bool isV4() const;

    bool operator==(const ReceiverCaps &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::ReceiverSettings)
Q_DECLARE_METATYPE(velarc::ReceiverCaps)
