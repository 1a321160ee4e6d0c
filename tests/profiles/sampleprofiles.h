/*
 * Builds profiles from constants and compares their serialized bytes with golden files.
 * defaultCarProfile(), helicopterProfile() and devicesProfile() each fill a separate profile, and
 * realisticProfile() takes one of the latter two, gives it a new id and name and appends to its
 * lists. indentedJson() turns a JSON object into the bytes that matchesGolden() can compare line
 * by line. The golden helpers need QT_TESTCASE_SOURCEDIR, so a target without that macro still
 * gets the builders. Changing a constant here changes the bytes of every profile built from it.
 */
#pragma once

// Profiles with fixed ids and times, shared by the golden-file tests and the
// profile benchmark.

#include "core/profile.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QString>

#include <algorithm>

namespace kivotest {

// No time zone is passed, so this is local time; fixedTime(5) gives 12:05:30. The minute must stay
// within 0 to 59, since QTime is invalid outside that range and the given time would be lost.
inline QDateTime fixedTime(int minute = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(12, minute, 30));
}

// Sets nothing but identity and times. The rest keeps the defaults of Profile, so a changed
// default shows up in this profile first.
inline velarc::Profile defaultCarProfile()
{
    velarc::Profile p;
    p.id = QStringLiteral("0b6f5c1e-3d2a-4c8e-9f10-aa0000000001");
    p.name = QStringLiteral("Default");
    p.createdAt = fixedTime(0);
    p.modifiedAt = fixedTime(5);
    return p;
}

// Returns a whole new connection, so assigning it replaces everything the target held. Mapping
// flags and tables therefore have to be set after the assignment, as devicesProfile() does.
inline velarc::DeviceConnection sampleDevice(const QString &name, const QString &guid, quint16 vid, quint16 pid)
{
    velarc::DeviceConnection d;
    d.productName = name;
    d.instanceGuid = guid;
    d.vendorId = vid;
    d.productId = pid;
    return d;
}

inline velarc::Profile helicopterProfile()
{
    velarc::Profile p;
    p.id = QStringLiteral("0b6f5c1e-3d2a-4c8e-9f10-aa0000000002");
    p.name = QStringLiteral("Heli 450");
    p.vehicleType = QStringLiteral("rc_helicopter");
    p.createdAt = fixedTime(1);
    p.modifiedAt = fixedTime(7);
    // A reference into p: the writes below land in the returned profile without copying the config
    // back.
    velarc::HelicopterConfig &h = p.helicopterConfig;
    h.inputs.joystick.device = sampleDevice(QStringLiteral("Flight Stick"),
                                            QStringLiteral("{6F1D2B60-D5A0-11CF-BFC7-444553540000}"), 0x044F, 0xB10A);
    h.inputs.joystick.yAxis = 1;
    h.inputs.throttle.device = sampleDevice(QStringLiteral("Throttle Quadrant"),
                                            QStringLiteral("{6F1D2B61-D5A0-11CF-BFC7-444553540000}"), 0x044F, 0xB687);
    h.inputs.throttle.axis = 2;
    // The pedals get an axis but no device, unlike the joystick and the throttle above.
    h.inputs.pedals.axis2 = 4;
    h.inputs.pedals.differential = true;
    h.calibration.roll.deadzone = 0.05f;
    h.calibration.roll.expo = 0.3f;
    h.calibration.throttle.useCalibration = true;
    // The two ends differ in size as well as in sign, so swapping them or losing a sign changes
    // the output.
    h.calibration.throttle.inputMin = -0.98f;
    h.calibration.throttle.inputMax = 0.97f;
    h.channels.throttle = 2;
    h.fly.softStart = true;
    h.fly.softStartSec = 5;
    h.fly.arm.enabled = true;
    h.fly.dualRates.activeMode = 1;
    h.fly.pitchCurve.enabled = true;
    h.fly.pitchCurve.points = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    h.fly.throttleCurve.enabled = true;
    // The steps shrink from 0.4 to 0.15, while the pitch curve rises by 0.2 each time, so the two
    // curves cannot be mistaken for each other.
    h.fly.throttleCurve.points = {0.0f, 0.4f, 0.65f, 0.85f, 1.0f};
    h.attitude.invertRoll = true;
    p.receiverSettings.initialized = true;
    p.receiverSettings.gpsRateHz = 10;
    p.telemetryDashboard = {QStringLiteral("1RSS"), QStringLiteral("RQly")};
    return p;
}

// Leaves vehicleType at its default, and spreads set values over axes, buttons, devices, LEDs,
// telemetry, receiver and force feedback.
inline velarc::Profile devicesProfile()
{
    velarc::Profile p;
    p.id = QStringLiteral("0b6f5c1e-3d2a-4c8e-9f10-aa0000000003");
    p.name = QStringLiteral("Track Car");
    p.createdAt = fixedTime(2);
    p.modifiedAt = fixedTime(9);

    velarc::AxisSettings &a = p.axisSettings;
    a.axes[velarc::AxisSettings::Steering].deadzone = 0.02f;
    a.axes[velarc::AxisSettings::Steering].useCalibration = true;
    a.axes[velarc::AxisSettings::Steering].inputCenter = 0.01f;
    a.axes[velarc::AxisSettings::Throttle].curve = velarc::AxisConfig::Exponential;
    a.axes[velarc::AxisSettings::Throttle].curveExponent = 1.6f;
    a.axes[velarc::AxisSettings::Brake].inverted = true;
    a.escMode = 2;
    a.escPresetId = QStringLiteral("7d1c0b3a-0000-4000-8000-000000000042");
    a.escNeutral = 1000;
    // Full forward is 790 above neutral and full reverse 800 below it, so the two spans are not
    // mirror images.
    a.escFullForward = 1790;
    a.escFullReverse = 200;
    a.wheelRotationDeg = 1080;
    a.steeringAngleDeg = 540;
    a.smoothDeceleration = true;
    a.pitLimiterEnabled = true;
    a.gearThrottleLimitEnabled = true;
    a.gearThrottleLimitPercent = {30, 45, 60, 75, 90, 100, 100};
    a.reverseEnabled = true;
    a.reverseButtonIndex = 12;
    a.reverseMaxPercent = 40;

    velarc::ButtonMapping lights;
    lights.name = QStringLiteral("Lights");
    lights.buttonIndex = 4;
    lights.channel = 4;
    lights.mode = velarc::ButtonMapping::Toggle;
    velarc::ButtonMapping horn;
    // Channel and mode are left out on purpose of contrast with the other two mappings: this one
    // carries the defaults for both, plus a list of extra buttons.
    horn.name = QStringLiteral("Horn");
    horn.buttonIndex = 5;
    horn.extraButtons = {133, 161};
    velarc::ButtonMapping pit;
    pit.name = QStringLiteral("Pit limiter");
    pit.buttonIndex = 144;
    pit.channel = 7;
    pit.mode = velarc::ButtonMapping::HoldRaise;
    pit.rateUnitsPerSec = 512;
    pit.minValue = 172;
    pit.maxValue = 1811;
    // The start value lies between the two limits: 172 <= 992 <= 1811.
    pit.startValue = 992;
    pit.activatesPitLimiter = true;
    // The list takes copies, so each mapping has to be complete before this line. The order given
    // here is the order in the profile.
    p.buttonMappings.mappings = {lights, horn, pit};

    velarc::DeviceConnections &d = p.deviceConnections;
    d.bridge.portName = QStringLiteral("/dev/ttyACM0");
    d.bridge.baudRate = 420000;
    d.wheelBase = sampleDevice(QStringLiteral("Wheel Base R9"), QStringLiteral("{A1B2C3D4-0000-11EE-8000-444553540000}"),
                               0x346E, 0x0006);
    d.wheelBase.hasCustomAxisMapping = true;
    d.wheelBase.axisMapping.map = {0, 5, 6, 7};
    d.wheelBase.axisMapping.inverted = {false, true, true, false};
    d.wheelBase.axisMapping.presetName = QStringLiteral("MOZA / Fanatec");
    // The empty GUID gives a device known by name, vendor and product id alone. The shifter below
    // goes further and has just a name.
    d.pedals = sampleDevice(QStringLiteral("Pedals CRP"), QString(), 0x0EB7, 0x183B);
    d.pedals.hasCustomAxisMapping = true;
    d.pedals.axisMapping.combinedPedals = true;
    d.pedals.axisMapping.combinedPedalsCenter = 0.5f;
    d.shifter.productName = QStringLiteral("H-Shifter");
    d.shifter.hasCustomShifterMapping = true;
    // Holds both -1 and the valid index 0, which must not be confused when the table is written or
    // read.
    d.shifter.shifterMapping.buttonIndex = {-1, 8, 0, 1, 2, 3, 4, 5, -1};

    velarc::LedSettings &l = p.ledSettings;
    l.ledCount = 12;
    l.mode = velarc::LedSettings::PerLed;
    l.globalColor = {255, 64, 0};
    // A sparse list: with ledCount at 12, these are the first index and the last.
    l.ledColors = {{0, {255, 0, 0}}, {11, {0, 0, 255}}};
    // The zones share the border value 50, so there is no gap between them.
    l.rangeZones = {{0, 50, {255, 255, 255}}, {50, 100, {10, 20, 30}}};
    l.powerButtonIndex = 9;

    p.autoStartEnabled = true;
    p.telemetryDashboard = {QStringLiteral("GLon"), QStringLiteral("1RSS"), QStringLiteral("Vbat")};
    // The first sensor has an empty last field and the second a filled one. "GLon" is on the
    // dashboard without an entry here.
    p.telemetrySensors = {{QStringLiteral("1RSS"), QStringLiteral("RSSI 1"), QString()},
                          {QStringLiteral("Vbat"), QStringLiteral("Battery"), QStringLiteral("Main pack")}};
    p.telemetryDiscover = false;
    p.receiverCaps.imu = true;
    p.receiverCaps.gps = true;
    p.receiverCaps.firmware = QStringLiteral("2.4.1");
    p.receiverCaps.osdOnBoard = 1;
    p.receiverCaps.hudTopOnBoard = 80;
    p.wheelFfb.strength = 0.6f;
    p.wheelFfb.autoEngage = true;
    p.wheelFfb.feel.bumps = 1.4f;
    return p;
}

// A profile of the size users keep: a dozen mappings, three devices, LED
// colours and zones, telemetry lists; every third one a helicopter.
inline velarc::Profile realisticProfile(int i)
{
    // Picks the helicopter for i = 2, 5, 8 and so on; the other values start from
    // devicesProfile().
    velarc::Profile p = (i % 3 == 2) ? helicopterProfile() : devicesProfile();
    // Pads i with zeros to 12 decimal digits, so 7 ends the id in 000000000007. The length stays
    // constant and different non-negative numbers give different ids.
    p.id = QStringLiteral("5e0c1a2b-7d3e-4f50-8a6b-%1").arg(i, 12, 10, QLatin1Char('0'));
    p.name = QStringLiteral("Vehicle %1").arg(i);
    // Appends to what the base profile holds: one from devicesProfile() ends up with 3 + 12 = 15
    // mappings.
    for (int m = 0; m < 12; ++m) {
        velarc::ButtonMapping b;
        b.name = QStringLiteral("Aux %1").arg(m);
        b.buttonIndex = m;
        // Channels run from 3 to 11 and then wrap, so m = 9 gets channel 3 again. The mode cycles
        // through 0 to 4 in the same way.
        b.channel = 3 + m % 9;
        b.mode = m % 5;
        p.buttonMappings.mappings.append(b);
    }
    // Red climbs from 0 to 240 while blue falls from 255 to 15, so both stay within a quint8 for
    // all 16 steps.
    for (int led = 0; led < 16; ++led)
        p.ledSettings.ledColors.append(velarc::LedColor{led, {quint8(led * 16), 128, quint8(255 - led * 16)}});
    for (int s = 0; s < 10; ++s)
        p.telemetrySensors.append(velarc::TelemetrySensor{QStringLiteral("S%1").arg(s), QStringLiteral("Sensor %1").arg(s), QString()});
    return p;
}

// QJsonObject keeps its keys sorted, so the order of insertion does not affect the bytes. The
// indented form puts members on lines of their own, which lets a mismatch be reported by line.
inline QByteArray indentedJson(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

#ifdef QT_TESTCASE_SOURCEDIR
// Path of a golden file in the source tree.
inline QString goldenPath(const QString &name)
{
    // The macro has to expand to a string literal, as it is joined with the folder at compile
    // time.
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/profiles/golden/") + name;
}

// Compares bytes with a golden file. With KIVO_UPDATE_GOLDEN set, writes the
// golden file instead, for reviewing a deliberate format change in the diff,
// and fails: a run that compared nothing must never count as passing.
inline bool matchesGolden(const QByteArray &actual, const QString &name, QString *firstDifference)
{
    const QString path = goldenPath(name);
    // Being set is enough: an empty value or "0" also selects writing.
    if (qEnvironmentVariableIsSet("KIVO_UPDATE_GOLDEN")) {
        QFile out(path);
        // Opening for writing truncates, so no tail of a longer old file remains. A write that
        // accepts fewer bytes than given counts as failed.
        const bool written = out.open(QIODevice::WriteOnly) && out.write(actual) == actual.size();
        *firstDifference = written ? QStringLiteral("KIVO_UPDATE_GOLDEN is set: wrote %1 instead of comparing; "
                                                    "review the diff and run again without it")
                                         .arg(name)
                                   : QStringLiteral("KIVO_UPDATE_GOLDEN is set: cannot write %1").arg(name);
        return false;
    }
    QFile in(path);
    // A missing golden file is a failure of its own, not an empty text to compare with.
    if (!in.open(QIODevice::ReadOnly)) {
        *firstDifference = QStringLiteral("cannot read ") + name;
        return false;
    }
    const QByteArray expected = in.readAll();
    // Compares raw bytes, line endings included, since the file is not opened in text mode. On a
    // match firstDifference is left untouched.
    if (expected == actual)
        return true;
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray al = a.value(i), el = e.value(i);
        // Both texts go into the message through one arg() call, so a "%4" inside the actual line
        // is not taken for a placeholder.
        if (al != el) {
            *firstDifference = QStringLiteral("%1 line %2: got '%3', golden '%4'")
                                   .arg(name)
                                   .arg(i + 1)
                                   .arg(QString::fromUtf8(al), QString::fromUtf8(el));
            break;
        }
    }
    return false;
}
#endif

} // namespace kivotest
