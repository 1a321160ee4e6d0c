#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <array>

namespace velarc {

struct ReceiverSettings;
struct ReceiverCaps;

// One row of the receiver's HUD speed scale: the values a HUD setting can
// take, and where it lives on a V4 and on an older receiver.
struct HudSpeedRow
{
    int ReceiverSettings::*wanted;
    int ReceiverCaps::*onBoard;
    int minimum;
    int step;
    int steps;
    quint8 v4Param;
    quint8 legacyParam;

    int maximum() const { return minimum + (steps - 1) * step; }
    // The step index of a value: nearest step, clamped to the row.
    int indexOf(int value) const;
    // The value of a step index; -1 for a negative index, the last step for
    // one past the end.
    int valueOf(int index) const;
};

// Top speed, acceleration, braking: in this order wherever the HUD values are walked.
extern const std::array<HudSpeedRow, 3> HudSpeedRows;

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

    // Compares the settings themselves; initialized is not one of them.
    bool operator==(const ReceiverSettings &other) const;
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
    // How long the ELRS link waits before searching again after no answer:
    // firmware 4.3 and later answers searches, older firmware rarely does.
    int elrsRetryIntervalMs() const;

    bool operator==(const ReceiverCaps &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::ReceiverSettings)
Q_DECLARE_METATYPE(velarc::ReceiverCaps)
