#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Decoded CRSF telemetry. Plain values, all zero (and invalid) by default;
// they travel by value through signals.
namespace velarc {

struct LinkStatistics
{
    int uplinkRssiAnt1 = 0; // dBm, 0 or negative
    int uplinkRssiAnt2 = 0; // dBm
    quint8 uplinkLinkQuality = 0; // percent
    qint8 uplinkSnr = 0; // dB
    quint8 activeAntenna = 0;
    quint8 rfMode = 0;
    quint8 uplinkTxPower = 0; // index into the TX power table
    int downlinkRssi = 0; // dBm
    quint8 downlinkLinkQuality = 0; // percent
    qint8 downlinkSnr = 0; // dB

    friend bool operator==(const LinkStatistics &, const LinkStatistics &) = default;
};

struct GpsFix
{
    bool valid = false;
    double latitude = 0.0; // degrees
    double longitude = 0.0; // degrees
    float groundSpeedKmh = 0.0f;
    float headingDeg = 0.0f;
    int altitudeM = 0;
    int satellites = 0;

    friend bool operator==(const GpsFix &, const GpsFix &) = default;
};

struct BatterySensor
{
    float voltage = 0.0f; // V
    float current = 0.0f; // A
    int capacity = 0; // mAh used
    quint8 remaining = 0; // percent

    friend bool operator==(const BatterySensor &, const BatterySensor &) = default;
};

struct GForceSample
{
    bool valid = false;
    quint8 sequence = 0;
    float lonG = 0.0f;
    float latG = 0.0f;
    float vertG = 0.0f;

    friend bool operator==(const GForceSample &, const GForceSample &) = default;
};

// The attitude frame, in degrees as the frame gives them (no inversions).
struct AttitudeSample
{
    bool valid = false;
    float pitchDeg = 0.0f;
    float rollDeg = 0.0f;
    float yawDeg = 0.0f;

    friend bool operator==(const AttitudeSample &, const AttitudeSample &) = default;
};

// The older receiver's motion, carried in the battery frame's bytes.
struct BatteryFrameMotion
{
    bool valid = false;
    float lateralAccel = 0.0f; // m/s²
    float yawRate = 0.0f;      // rad/s
    float lateralJerk = 0.0f;  // m/s³

    friend bool operator==(const BatteryFrameMotion &, const BatteryFrameMotion &) = default;
};

// One live telemetry value. The decoder fills key, label and valueText; the
// owner of the sensor table adds the user's label and the update time.
struct TelemetryRow
{
    QString key; // such as "1RSS"
    QString label; // such as "1RSS · Up RSSI ant1"
    QString valueText;
    QString customLabel;
    qint64 lastUpdateMs = 0; // milliseconds since the epoch

    friend bool operator==(const TelemetryRow &, const TelemetryRow &) = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::LinkStatistics)
Q_DECLARE_METATYPE(velarc::GpsFix)
Q_DECLARE_METATYPE(velarc::BatterySensor)
Q_DECLARE_METATYPE(velarc::GForceSample)
Q_DECLARE_METATYPE(velarc::AttitudeSample)
Q_DECLARE_METATYPE(velarc::TelemetryRow)
