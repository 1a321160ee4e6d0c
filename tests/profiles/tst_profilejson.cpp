/*
 * Pins down how Profile and the preset records are read from JSON and written back. Reading is
 * tested by a table: a row holds a JSON snippet, the name of a probe and the expected value, and
 * the probe turns one part of the parsed Profile into a comparable value. Writing is tested the
 * other way round, by editing a default Profile and looking up a path in its JSON. Golden files
 * and round trips then cover whole documents, so a change to a key, a default or a limit should
 * show up in at least one of these.
 */
#include "core/profile.h"
#include "profiles/escpreset.h"
#include "profiles/userpreset.h"
#include "sampleprofiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace velarc;

namespace {

// Works for any range of numbers. Booleans are promoted to int and print as 1 or 0, so an inverted
// list reads "1,0,0,0". An empty range gives an empty string.
QString joined(const auto &values)
{
    QStringList parts;
    for (const auto &v : values)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(','));
}

QString colorText(const RgbColor &c)
{
    return QStringLiteral("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
}

using Probe = std::function<QVariant(const Profile &)>;

// Maps a short name to a function that reads one part of a Profile. Rows can then name what they
// check as plain text, and a new check needs only an entry here and a row in readingRules_data().
// The table is built on the first call and shared afterwards.
const QHash<QString, Probe> &probes()
{
    static const QHash<QString, Probe> table{
        {"vehicleType", [](const Profile &p) { return QVariant(p.vehicleType); }},
        {"createdAt", [](const Profile &p) { return QVariant(p.createdAt.toString(Qt::ISODate)); }},
        {"autoStart", [](const Profile &p) { return QVariant(p.autoStartEnabled); }},
        {"discover", [](const Profile &p) { return QVariant(p.telemetryDiscover); }},
        {"dashboard", [](const Profile &p) { return QVariant(p.telemetryDashboard.join('|')); }},
        {"sensors",
         [](const Profile &p) {
             // Written as id:label:name joined by "|", so an empty part stays visible: "LonG:G:"
             // has no name and "Vbat::Pack" has no label.
             QStringList ids;
             for (const TelemetrySensor &s : p.telemetrySensors)
                 ids.append(s.id + ':' + s.label + ':' + s.name);
             return QVariant(ids.join('|'));
         }},
        {"steering.name", [](const Profile &p) { return QVariant(p.axisSettings.axes[0].name); }},
        {"steering.deadzone", [](const Profile &p) { return QVariant(p.axisSettings.axes[0].deadzone); }},
        {"steering.maxOutput", [](const Profile &p) { return QVariant(p.axisSettings.axes[0].maxOutput); }},
        {"steering.curve", [](const Profile &p) { return QVariant(p.axisSettings.axes[0].curve); }},
        {"brake.name", [](const Profile &p) { return QVariant(p.axisSettings.axes[2].name); }},
        {"brake.inputMin", [](const Profile &p) { return QVariant(p.axisSettings.axes[2].inputMin); }},
        {"escMode", [](const Profile &p) { return QVariant(p.axisSettings.escMode); }},
        {"escNeutral", [](const Profile &p) { return QVariant(p.axisSettings.escNeutral); }},
        {"wheelRotationDeg", [](const Profile &p) { return QVariant(p.axisSettings.wheelRotationDeg); }},
        {"steeringAngleDeg", [](const Profile &p) { return QVariant(p.axisSettings.steeringAngleDeg); }},
        {"softStart", [](const Profile &p) { return QVariant(p.axisSettings.softStartEnabled); }},
        {"gears", [](const Profile &p) { return QVariant(joined(p.axisSettings.gearThrottleLimitPercent)); }},
        {"mappings.count", [](const Profile &p) { return QVariant(int(p.buttonMappings.mappings.size())); }},
        {"mapping0",
         [](const Profile &p) {
             // value(0) returns a default mapping when the list is empty, where at(0) would be out
             // of range.
             const ButtonMapping &m = p.buttonMappings.mappings.value(0);
             return QVariant(QStringLiteral("%1/%2/%3/%4").arg(m.buttonIndex).arg(m.channel).arg(m.outputValue).arg(joined(m.extraButtons)));
         }},
        {"bridge",
         [](const Profile &p) {
             // Without a device block this prints "@115200": an empty port name and the default
             // rate.
             return QVariant(p.deviceConnections.bridge.portName + '@' + QString::number(p.deviceConnections.bridge.baudRate));
         }},
        {"wheelBase.ids",
         [](const Profile &p) {
             // Printed in decimal to show that only the low 16 bits of an id are kept. The row
             // with 70000 and -1 expects 4464:65535, as 70000 - 65536 = 4464.
             return QVariant(QStringLiteral("%1:%2").arg(p.deviceConnections.wheelBase.vendorId).arg(p.deviceConnections.wheelBase.productId));
         }},
        {"wheelBase.map", [](const Profile &p) { return QVariant(joined(p.deviceConnections.wheelBase.axisMapping.map)); }},
        {"wheelBase.inverted", [](const Profile &p) { return QVariant(joined(p.deviceConnections.wheelBase.axisMapping.inverted)); }},
        {"wheelBase.custom", [](const Profile &p) { return QVariant(p.deviceConnections.wheelBase.hasCustomAxisMapping); }},
        {"shifter.buttons", [](const Profile &p) { return QVariant(joined(p.deviceConnections.shifter.shifterMapping.buttonIndex)); }},
        {"heli.xyAxes",
         [](const Profile &p) {
             return QVariant(QStringLiteral("%1,%2").arg(p.helicopterConfig.inputs.joystick.xAxis).arg(p.helicopterConfig.inputs.joystick.yAxis));
         }},
        {"heli.throttleAxis", [](const Profile &p) { return QVariant(p.helicopterConfig.inputs.throttle.axis); }},
        {"heli.pedals",
         [](const Profile &p) {
             const auto &ped = p.helicopterConfig.inputs.pedals;
             return QVariant(QStringLiteral("%1,%2,%3").arg(ped.axis).arg(ped.axis2).arg(ped.differential));
         }},
        {"heli.calibNames",
         [](const Profile &p) {
             const auto &c = p.helicopterConfig.calibration;
             // A missing name leaves a gap between the commas, as in "Roll,,Throttle,Rudder".
             return QVariant(QStringList{c.roll.name, c.pitch.name, c.throttle.name, c.rudder.name}.join(','));
         }},
        {"heli.channels",
         [](const Profile &p) {
             const auto &c = p.helicopterConfig.channels;
             // The four channels are separate fields, so they are put in an array for joined() to
             // print.
             return QVariant(joined(std::array<int, 4>{c.roll, c.pitch, c.throttle, c.rudder}));
         }},
        {"heli.arm",
         [](const Profile &p) {
             const auto &a = p.helicopterConfig.fly.arm;
             return QVariant(QStringLiteral("%1,%2,%3,%4").arg(a.enabled).arg(a.channel).arg(a.onUs).arg(a.offUs));
         }},
        {"heli.dualRates",
         [](const Profile &p) {
             const auto &r = p.helicopterConfig.fly.dualRates;
             return QVariant(QStringLiteral("%1,%2,%3,%4,%5").arg(r.enabled).arg(r.beginnerPct).arg(r.sportPct).arg(r.threeDPct).arg(r.activeMode));
         }},
        {"heli.motorChannel", [](const Profile &p) { return QVariant(p.helicopterConfig.fly.motorChannel); }},
        {"heli.fly",
         [](const Profile &p) {
             const auto &f = p.helicopterConfig.fly;
             return QVariant(QStringLiteral("%1,%2,%3").arg(f.armAtIdle).arg(f.softStart).arg(f.softStartSec));
         }},
        {"heli.pitchCurve", [](const Profile &p) { return QVariant(joined(p.helicopterConfig.fly.pitchCurve.points)); }},
        {"heli.joystickProduct", [](const Profile &p) { return QVariant(p.helicopterConfig.inputs.joystick.device.productName); }},
        {"led.mode", [](const Profile &p) { return QVariant(p.ledSettings.mode); }},
        {"led.global", [](const Profile &p) { return QVariant(colorText(p.ledSettings.globalColor)); }},
        {"led.colors",
         [](const Profile &p) {
             // Each entry prints as index=r,g,b, for example "3=0,255,0".
             QStringList s;
             for (const LedColor &c : p.ledSettings.ledColors)
                 s.append(QString::number(c.index) + '=' + colorText(c.color));
             return QVariant(s.join('|'));
         }},
        {"led.zones",
         [](const Profile &p) {
             // Each zone prints as start-end=r,g,b, for example "20-100=0,255,9".
             QStringList s;
             for (const LedZone &z : p.ledSettings.rangeZones)
                 s.append(QStringLiteral("%1-%2=").arg(z.startPercent).arg(z.endPercent) + colorText(z.color));
             return QVariant(s.join('|'));
         }},
        {"rx.rates",
         [](const Profile &p) {
             return QVariant(QStringLiteral("%1,%2").arg(p.receiverSettings.gpsRateHz).arg(p.receiverSettings.motionRateHz));
         }},
        {"rx.hud",
         [](const Profile &p) {
             const auto &r = p.receiverSettings;
             return QVariant(QStringLiteral("%1,%2,%3").arg(r.hudTopKmh).arg(r.hudAccelKmhS).arg(r.hudBrakeKmhS));
         }},
        {"caps",
         [](const Profile &p) {
             const auto &c = p.receiverCaps;
             // An empty firmware shows as two commas in a row, which keeps the other six values in
             // their places.
             return QVariant(QStringLiteral("%1,%2,%3,%4,%5,%6,%7").arg(c.imu).arg(c.gps).arg(c.firmware).arg(c.osdOnBoard)
                                 .arg(c.hudTopOnBoard).arg(c.hudAccelOnBoard).arg(c.hudBrakeOnBoard));
         }},
        {"ffb",
         [](const Profile &p) {
             const auto &f = p.wheelFfb;
             return QVariant(QStringLiteral("%1,%2,%3,%4").arg(f.strength).arg(f.centering).arg(f.nativeCentering).arg(f.autoEngage));
         }},
        {"ffb.feel",
         [](const Profile &p) {
             const auto &f = p.wheelFfb.feel;
             return QVariant(QStringLiteral("%1,%2,%3,%4").arg(f.cornering).arg(f.weight).arg(f.bumps).arg(f.smoothing));
         }},
    };
    // A reference to the static table, so it stays valid for the whole run.
    return table;
}

QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Stops the whole run, because a typo in a snippet would otherwise give an empty object, and
    // rows that expect default values would pass without testing anything.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    return doc.object();
}

// Follows a path such as "deviceConnections/bridge/baudRate" one key at a time. Where a parent is
// missing or is not an object, toObject() gives an empty object and value() gives Undefined, so a
// break at any level ends as Undefined without a special case.
QJsonValue at(const QJsonObject &root, const QString &path)
{
    QJsonValue v = root;
    for (const QString &key : path.split('/'))
        v = v.toObject().value(key);
    return v;
}

} // namespace

using Edit = std::function<void(Profile &)>;
// Lets a function travel through a test table column. The macro has to be used at global scope, so
// the alias is declared outside the anonymous namespace.
Q_DECLARE_METATYPE(Edit)

// The JSON forms of the records: lenient readers, writers that write exactly
// the keys and conditions of the file format, and golden documents.
class TstProfileJson : public QObject
{
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void writtenKeys_data();
    void writtenKeys();
    void writtenValues();
    void ffbFeelFallback();
    void presetElements();
    void golden_data();
    void golden();
    void roundTripKeepsEveryStoredField();
};

// The rows fall into a few patterns: a missing or mistyped value takes its default, an
// out-of-range value is limited, wrapped or defaulted depending on the field, and a list of the
// wrong length is filled up or cut.
void TstProfileJson::readingRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QVariant>("expected");

    // The expected value keeps the type it is written with here. readingRules() compares text, so
    // an int, a float or a bool fits the same column.
    auto row = [](const char *name, const char *json, const char *probe, const QVariant &expected) {
        QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(probe) << expected;
    };

    // document level
    row("no version reads", R"({"id":"a","axisSettings":{"escMode":2}})", "escMode", 2);
    // The version number does not gate reading: none, or one above the 2 that is written, reads
    // alike.
    row("version 3 reads", R"({"version":3,"axisSettings":{"escMode":2}})", "escMode", 2);
    row("vehicle type missing", R"({})", "vehicleType", "rc_car");
    row("vehicle type number", R"({"vehicleType":5})", "vehicleType", "rc_car");
    // Only a missing or mistyped value becomes "rc_car". An empty string is a string and is kept.
    row("vehicle type empty", R"({"vehicleType":""})", "vehicleType", "");
    row("date without ms", R"({"createdAt":"2024-02-03T04:05:06"})", "createdAt", "2024-02-03T04:05:06");
    // An unreadable date becomes an invalid QDateTime, which prints as an empty string.
    row("date garbage", R"({"createdAt":"yesterday"})", "createdAt", "");
    // Three old ids are translated on reading and "1RSS" passes through. The next row shows that
    // the match is exact in case.
    row("dashboard renames", R"({"telemetryDashboard":["LonG","1RSS","LatG","VrtG"]})", "dashboard", "GLon|1RSS|GLat|GVrt");
    row("dashboard case kept", R"({"telemetryDashboard":["long","LONG"]})", "dashboard", "long|LONG");
    // An element that is not a string becomes an empty id and is not dropped, so the later entries
    // keep their positions.
    row("dashboard number is empty id", R"({"telemetryDashboard":["A",7,"B"]})", "dashboard", "A||B");
    row("dashboard not array", R"({"telemetryDashboard":"A"})", "dashboard", "");
    // Here entries without a usable id are dropped, leaving one of four. The id "LonG" also stays
    // as it is, because the dashboard translation does not apply to sensors.
    row("sensors drop empty ids", R"({"telemetrySensors":[{"label":"x"},{"id":"","label":"y"},{"id":"LonG","label":"G"},5]})",
        "sensors", "LonG:G:");
    row("sensor name", R"({"telemetrySensors":[{"id":"Vbat","name":"Pack"}]})", "sensors", "Vbat::Pack");
    row("discover missing", R"({})", "discover", true);
    // A value of the wrong type is not converted. It gives the default, which is true here and
    // false for the auto start switch, so the number 1 does not turn that on.
    row("discover wrong type", R"({"telemetryDiscover":"no"})", "discover", true);
    row("auto start missing", R"({})", "autoStart", false);
    row("auto start wrong type", R"({"autoStartEnabled":1})", "autoStart", false);
    row("no device block", R"({})", "bridge", "@115200");

    // axisSettings
    row("steering name from key", R"({"axisSettings":{"Steering":{"name":"Other","deadzone":0.25}}})", "steering.name", "Steering");
    row("steering value read", R"({"axisSettings":{"Steering":{"deadzone":0.25}}})", "steering.deadzone", 0.25f);
    // An axis takes its name from its place in the settings and not from the file, so it has one
    // even without an entry.
    row("missing brake keeps name", R"({"axisSettings":{"Steering":{}}})", "brake.name", "Brake");
    row("missing brake defaults", R"({"axisSettings":{}})", "brake.inputMin", -1.0f);
    row("axis wrong type", R"({"axisSettings":{"Steering":7}})", "steering.maxOutput", 1.0f);
    row("axisSettings wrong type", R"({"axisSettings":[1,2]})", "softStart", true);
    // Only mode 1 is mapped to 0. Other numbers stay as they are, even 7, so code that uses the
    // mode has to expect unknown values.
    row("esc mode 1 retired", R"({"axisSettings":{"escMode":1}})", "escMode", 0);
    row("esc mode 2 stays", R"({"axisSettings":{"escMode":2}})", "escMode", 2);
    row("esc mode 7 stays", R"({"axisSettings":{"escMode":7}})", "escMode", 7);
    row("esc neutral", R"({"axisSettings":{"escNeutral":1000}})", "escNeutral", 1000);
    // Whole numbers are limited to 90 through 2520: 45 becomes 90, and 3000 in the next row
    // becomes 2520.
    row("rotation low", R"({"axisSettings":{"wheelRotationDeg":45}})", "wheelRotationDeg", 90);
    row("rotation high", R"({"axisSettings":{"wheelRotationDeg":3000}})", "wheelRotationDeg", 2520);
    // A value that is not a whole number within int range counts as unusable and gives the default
    // 900, not the nearest limit.
    row("rotation fraction", R"({"axisSettings":{"wheelRotationDeg":900.5}})", "wheelRotationDeg", 900);
    row("rotation string", R"({"axisSettings":{"wheelRotationDeg":"900"}})", "wheelRotationDeg", 900);
    row("rotation huge", R"({"axisSettings":{"wheelRotationDeg":1e300}})", "wheelRotationDeg", 900);
    // 4294967296 is 2 to the power of 32. Cut to 32 bits it would be 0 and then be limited to 90,
    // so the expected 900 shows that it is rejected first.
    row("rotation past int", R"({"axisSettings":{"wheelRotationDeg":4294967296}})", "wheelRotationDeg", 900);
    row("angle negative", R"({"axisSettings":{"steeringAngleDeg":-30}})", "steeringAngleDeg", 0);
    // There are seven gears. Missing ones stay at 100, values after the seventh are ignored, and a
    // bad element affects only its own place.
    row("gears short", R"({"axisSettings":{"gearThrottleLimitPercent":[50,60]}})", "gears", "50,60,100,100,100,100,100");
    row("gears long", R"({"axisSettings":{"gearThrottleLimitPercent":[1,2,3,4,5,6,7,8,9]}})", "gears", "1,2,3,4,5,6,7");
    row("gears bad element", R"({"axisSettings":{"gearThrottleLimitPercent":[50,"x",70]}})", "gears", "50,100,70,100,100,100,100");
    // A value beyond the range of float gives the default, so no infinity gets into the settings.
    row("real too big for float", R"({"axisSettings":{"Steering":{"deadzone":1e300}}})", "steering.deadzone", 0.0f);
    row("real narrowed", R"({"axisSettings":{"Steering":{"deadzone":0.1}}})", "steering.deadzone", 0.1f);
    // For whole-number fields a fraction is not rounded: 1.5 gives the default 0, not 1 or 2.
    row("curve fraction", R"({"axisSettings":{"Steering":{"curve":1.5}}})", "steering.curve", 0);

    // buttonMappings
    row("mapping number", R"({"buttonMappings":[5]})", "mapping0", "-1/3/2047/");
    // A bad extra button becomes 0 and is not skipped, and the negative one is kept, so the list
    // is as long as in the file.
    row("mapping extras", R"({"buttonMappings":[{"buttonIndex":4,"extraButtons":[7,"x",-2]}]})", "mapping0", "4/3/2047/7,0,-2");
    row("mappings wrong type", R"({"buttonMappings":{"a":1}})", "mappings.count", 0);
    // An empty object is a full mapping made of default values.
    row("mappings count", R"({"buttonMappings":[{},{},{}]})", "mappings.count", 3);

    // deviceConnections
    row("vendor low bits", R"({"deviceConnections":{"wheelBase":{"vendorId":70000,"productId":-1}}})", "wheelBase.ids", "4464:65535");
    // The mapping counts only when hasCustomAxisMapping is true. Without the flag [3,2,1,0] is
    // ignored and the default order 0,1,2,3 remains.
    row("axis mapping ignored without flag", R"({"deviceConnections":{"wheelBase":{"axisMapping":{"map":[3,2,1,0]}}}})", "wheelBase.map", "0,1,2,3");
    // A short list replaces only the front: [3,2] laid over 0,1,2,3 gives 3,2,2,3.
    row("axis mapping with flag", R"({"deviceConnections":{"wheelBase":{"hasCustomAxisMapping":true,"axisMapping":{"map":[3,2]}}}})",
        "wheelBase.map", "3,2,2,3");
    row("axis mapping inverted short", R"({"deviceConnections":{"wheelBase":{"hasCustomAxisMapping":true,"axisMapping":{"inverted":[true]}}}})",
        "wheelBase.inverted", "1,0,0,0");
    // The flag is read by itself, so it can be true while the mapping still holds its defaults.
    row("flag without mapping", R"({"deviceConnections":{"wheelBase":{"hasCustomAxisMapping":true}}})", "wheelBase.custom", true);
    // Only the first of the nine places changes, from -1 to 3. The rest is the default list.
    row("shifter single number", R"({"deviceConnections":{"shifter":{"hasCustomShifterMapping":true,"shifterMapping":{"buttonIndex":[3]}}}})",
        "shifter.buttons", "3,7,0,1,2,3,4,5,6");
    row("shifter ignored without flag", R"({"deviceConnections":{"shifter":{"shifterMapping":{"buttonIndex":[3]}}}})",
        "shifter.buttons", "-1,7,0,1,2,3,4,5,6");
    // There are nine places, so the tenth value, 0, is dropped.
    row("shifter ten values", R"({"deviceConnections":{"shifter":{"hasCustomShifterMapping":true,"shifterMapping":{"buttonIndex":[9,8,7,6,5,4,3,2,1,0]}}}})",
        "shifter.buttons", "9,8,7,6,5,4,3,2,1");
    row("bridge read", R"({"deviceConnections":{"bridge":{"portName":"COM3","baudRate":921600}}})", "bridge", "COM3@921600");
    row("bridge no baud", R"({"deviceConnections":{"bridge":{"portName":"COM3"}}})", "bridge", "COM3@115200");

    // helicopterConfig
    row("joystick without yAxis", R"({"helicopterConfig":{"inputs":{"joystick":{}}}})", "heli.xyAxes", "0,1");
    // A missing entry and an empty one differ. Without a joystick entry the y axis is 4, but an
    // entry that lacks yAxis gives 1. The throttle rows below split in the same way: 2 for an
    // empty entry and 5 for none.
    row("no joystick entry", R"({"helicopterConfig":{"inputs":{}}})", "heli.xyAxes", "0,4");
    row("throttle without axis", R"({"helicopterConfig":{"inputs":{"throttle":{}}}})", "heli.throttleAxis", 2);
    row("no throttle entry", R"({"helicopterConfig":{}})", "heli.throttleAxis", 5);
    row("pedals entry", R"({"helicopterConfig":{"inputs":{"pedals":{"axis2":6,"differential":true}}}})", "heli.pedals", "3,6,1");
    row("device malformed", R"({"helicopterConfig":{"inputs":{"joystick":{"device":"x"}}}})", "heli.joystickProduct", "");
    // The same split applies to names: a pitch entry without a name ends up nameless, while a
    // missing entry keeps "Pitch".
    row("pitch without name", R"({"helicopterConfig":{"calibration":{"pitch":{"deadzone":0.1}}}})", "heli.calibNames", "Roll,,Throttle,Rudder");
    row("no calibration", R"({"helicopterConfig":{}})", "heli.calibNames", "Roll,Pitch,Throttle,Rudder");
    row("calibration renames", R"({"helicopterConfig":{"calibration":{"roll":{"name":"Aileron"}}}})", "heli.calibNames", "Aileron,Pitch,Throttle,Rudder");
    row("channels", R"({"helicopterConfig":{"channels":{"roll":3}}})", "heli.channels", "3,1,2,3");
    // These keys are read only inside "fly". At the level above they are ignored, and the arm and
    // motor values stay at their defaults.
    row("arm at top ignored", R"({"helicopterConfig":{"arm":{"enabled":true,"channel":9},"motorChannel":11}})", "heli.arm", "0,4,2012,988");
    row("motor at top ignored", R"({"helicopterConfig":{"motorChannel":11}})", "heli.motorChannel", 5);
    row("arm inside fly", R"({"helicopterConfig":{"fly":{"arm":{"enabled":true,"channel":9}}}})", "heli.arm", "1,9,2012,988");
    row("dual rates", R"({"helicopterConfig":{"fly":{"dualRates":{"sportPct":70,"activeMode":2}}}})", "heli.dualRates", "1,60,70,100,2");
    row("fly defaults", R"({"helicopterConfig":{"fly":{}}})", "heli.fly", "1,0,3");
    // The curve has five points. Three are given, and the last two keep their defaults 0.75 and 1.
    row("pitch curve three points", R"({"helicopterConfig":{"fly":{"pitchCurve":{"points":[0.5,0.5,0.5]}}}})", "heli.pitchCurve", "0.5,0.5,0.5,0.75,1");
    // Reading does not look at the vehicle type. Writing does, as writtenValues() shows.
    row("heli read for a car", R"({"vehicleType":"rc_car","helicopterConfig":{"fly":{"motorChannel":9}}})", "heli.motorChannel", 9);

    // ledSettings
    row("mode per_led", R"({"ledSettings":{"mode":"per_led"}})", "led.mode", 1);
    row("mode range", R"({"ledSettings":{"mode":"range"}})", "led.mode", 2);
    // Mode names have to match exactly. A different case or a number gives mode 0.
    row("mode case differs", R"({"ledSettings":{"mode":"Per_LED"}})", "led.mode", 0);
    row("mode number", R"({"ledSettings":{"mode":1}})", "led.mode", 0);
    // A colour part keeps its low 8 bits and is not limited to 255: 300 - 256 = 44. The missing
    // green and blue come from the default 0,255,0.
    row("colour r 300", R"({"ledSettings":{"globalColor":{"r":300}}})", "led.global", "44,255,0");
    row("colour not object", R"({"ledSettings":{"globalColor":7}})", "led.global", "0,255,0");
    row("led colour without colour", R"({"ledSettings":{"ledColors":[{"index":3}]}})", "led.colors", "3=0,255,0");
    // A list element that is not an object is kept as a default entry with index 0, unlike
    // telemetry sensors, where it is dropped.
    row("led colour not object", R"({"ledSettings":{"ledColors":[1]}})", "led.colors", "0=0,255,0");
    // The null element becomes a full default zone, 0-100. The second zone lacks only its end and
    // two colour parts, and these are filled in one by one.
    row("zone not object", R"({"ledSettings":{"rangeZones":[null,{"startPercent":20,"color":{"b":9}}]}})", "led.zones", "0-100=0,255,0|20-100=0,255,9");

    // receiverSettings and caps
    row("gps rate 3", R"({"receiverSettings":{"gpsRateHz":3}})", "rx.rates", "0,20");
    // Rates are accepted from a set and are not moved to the nearest one. 10 stays, while 3 in the
    // row above gives the default 0.
    row("gps rate 10", R"({"receiverSettings":{"gpsRateHz":10}})", "rx.rates", "10,20");
    // The motion rate follows the same rule with default 20: 50 is refused and 25 is accepted.
    row("motion rate 50", R"({"receiverSettings":{"motionRateHz":50}})", "rx.rates", "0,20");
    row("motion rate 25", R"({"receiverSettings":{"motionRateHz":25}})", "rx.rates", "0,25");
    // Values are rounded to a step and then limited. The top speed 12 goes to 10 in steps of 5,
    // the acceleration 2 would round to 0 but is raised to its minimum 5, and the braking value 15
    // goes up to 20 in steps of 10.
    row("hud 12 2 15", R"({"receiverSettings":{"hudTopKmh":12,"hudAccelKmhS":2,"hudBrakeKmhS":15}})", "rx.hud", "10,5,20");
    row("hud 13 8 14", R"({"receiverSettings":{"hudTopKmh":13,"hudAccelKmhS":8,"hudBrakeKmhS":14}})", "rx.hud", "15,10,10");
    // The upper limits are 150 for the top speed and 100 for the acceleration. The braking value 0
    // is raised to 10.
    row("hud 200 103 0", R"({"receiverSettings":{"hudTopKmh":200,"hudAccelKmhS":103,"hudBrakeKmhS":0}})", "rx.hud", "150,100,10");
    // The ends of the int range must not overflow while rounding. Adding half a step to 2147483647
    // in int arithmetic would do so.
    row("hud extremes", R"({"receiverSettings":{"hudTopKmh":-2147483648,"hudAccelKmhS":2147483647,"hudBrakeKmhS":-2147483648}})", "rx.hud", "10,100,10");
    row("hud missing", R"({"receiverSettings":{}})", "rx.hud", "60,30,60");
    row("caps defaults", R"({"receiverCaps":{}})", "caps", "0,0,,-1,-1,-1,-1");
    // The on-board values default to -1, so a 0 from the file stays distinct from a value that was
    // not given.
    row("caps read", R"({"receiverCaps":{"imu":true,"firmware":"1.2","hudTopOnBoard":0}})", "caps", "1,0,1.2,-1,0,-1,-1");

    // wheelFfb
    row("strength 5 unclamped", R"({"wheelFfb":{"strength":5}})", "ffb", "5,0.5,1,0");
    // The four feel values are limited on reading, 3.5 to 2 and -0.2 to 0. The strength in the row
    // above passes through as 5.
    row("cornering clamped", R"({"wheelFfb":{"feel":{"cornering":3.5,"smoothing":-0.2}}})", "ffb.feel", "2,1,1,0");
    row("feel missing", R"({"wheelFfb":{}})", "ffb.feel", "1,1,1,0.5");
    // Here a number too large for float ends at the limit, 2 or 0, and not at the default as the
    // deadzone does.
    row("feel huge", R"({"wheelFfb":{"feel":{"weight":1e308,"bumps":-1e308}}})", "ffb.feel", "1,2,0,0.5");
}

void TstProfileJson::readingRules()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, probe);
    QFETCH(QVariant, expected);
    // value() returns an empty function for an unknown name, and calling that would throw. A
    // misspelt probe is therefore reported by name first.
    QVERIFY2(probes().contains(probe), qPrintable(probe));
    const Profile p = Profile::fromJson(parse(json));
    const QVariant actual = probes().value(probe)(p);
    // Both sides are compared as text, since the probe and the row may hold different numeric
    // types for the same value.
    QCOMPARE(actual.toString(), expected.toString());
}

// Each row edits a default Profile and says whether a path must then exist in its JSON. Absence
// matters as much as presence, because a left-out key falls back to the reader's default.
void TstProfileJson::writtenKeys_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("present");

    // Taking the parameter as Edit converts each lambda to the type of the column. Streamed
    // directly, a lambda would have a type of its own and not fit.
    auto row = [](const char *name, Edit e, const char *path, bool present) {
        QTest::newRow(name) << e << QString::fromLatin1(path) << present;
    };
    const Edit none = [](Profile &) {};

    row("version", none, "version", true);
    row("empty mappings written", none, "buttonMappings", true);
    row("empty dashboard written", none, "telemetryDashboard", true);
    row("empty sensors written", none, "telemetrySensors", true);
    row("car has no heli section", none, "helicopterConfig", false);
    row("heli has heli section", [](Profile &p) { p.vehicleType = "rc_helicopter"; }, "helicopterConfig", true);
    // The comparison is exact in case, so this spelling counts as some other vehicle.
    row("heli case differs", [](Profile &p) { p.vehicleType = "RC_Helicopter"; }, "helicopterConfig", false);
    // The port name alone decides whether the bridge is written. A changed baud rate does not save
    // it.
    row("no bridge without port", [](Profile &p) { p.deviceConnections.bridge.baudRate = 9600; }, "deviceConnections/bridge", false);
    row("bridge with port", [](Profile &p) { p.deviceConnections.bridge.portName = "COM4"; }, "deviceConnections/bridge/baudRate", true);
    // A device is left out unless something identifies it. A path, a mapping flag or a product id
    // is not enough, while a vendor id, a unique id or a product name is.
    row("device path only", [](Profile &p) { p.deviceConnections.wheelBase.devicePath = "/dev/input/event3"; },
        "deviceConnections/wheelBase", false);
    row("custom mapping only", [](Profile &p) { p.deviceConnections.wheelBase.hasCustomAxisMapping = true; },
        "deviceConnections/wheelBase", false);
    row("product id only", [](Profile &p) { p.deviceConnections.pedals.productId = 5; }, "deviceConnections/pedals", false);
    row("vendor id identifies", [](Profile &p) { p.deviceConnections.pedals.vendorId = 5; }, "deviceConnections/pedals/vendorId", true);
    row("uniq id identifies", [](Profile &p) { p.deviceConnections.shifter.uniqId = "u"; }, "deviceConnections/shifter/uniqId", true);
    row("no mapping without flag", [](Profile &p) { p.deviceConnections.wheelBase.productName = "W"; },
        "deviceConnections/wheelBase/axisMapping", false);
    row("no flag key when false", [](Profile &p) { p.deviceConnections.wheelBase.productName = "W"; },
        "deviceConnections/wheelBase/hasCustomAxisMapping", false);
    // The empty preset name is written, but a centre of 0 and a false combined flag in the next
    // rows are left out.
    row("empty preset name written",
        [](Profile &p) {
            p.deviceConnections.wheelBase.productName = "W";
            p.deviceConnections.wheelBase.hasCustomAxisMapping = true;
        },
        "deviceConnections/wheelBase/axisMapping/presetName", true);
    row("centre 0 not written",
        [](Profile &p) {
            // The product name gets the device written at all. Without it the parent would be
            // missing, and the row would pass whatever the mapping did.
            p.deviceConnections.wheelBase.productName = "W";
            p.deviceConnections.wheelBase.hasCustomAxisMapping = true;
        },
        "deviceConnections/wheelBase/axisMapping/combinedPedalsCenter", false);
    row("combined false not written",
        [](Profile &p) {
            // Both settings are needed again, so that the missing key is down to its false value
            // and not to a missing parent.
            p.deviceConnections.wheelBase.productName = "W";
            p.deviceConnections.wheelBase.hasCustomAxisMapping = true;
        },
        "deviceConnections/wheelBase/axisMapping/combinedPedals", false);
    row("shifter mapping with flag",
        [](Profile &p) {
            p.deviceConnections.shifter.productName = "S";
            p.deviceConnections.shifter.hasCustomShifterMapping = true;
        },
        "deviceConnections/shifter/shifterMapping/buttonIndex", true);
    row("caps firmware empty", none, "receiverCaps/firmware", false);
    row("caps onboard -1", none, "receiverCaps/osdOnBoard", false);
    // Only -1 is left out. 0 is a real value and has to reach the file.
    row("caps onboard 0", [](Profile &p) { p.receiverCaps.osdOnBoard = 0; }, "receiverCaps/osdOnBoard", true);
    row("caps imu always", none, "receiverCaps/imu", true);
    row("empty led lists written", none, "ledSettings/ledColors", true);
    row("empty zones written", none, "ledSettings/rangeZones", true);
    // A helicopter input keeps its device key even when no device is known, unlike the entries
    // under deviceConnections.
    row("empty heli device is object", [](Profile &p) { p.vehicleType = "rc_helicopter"; },
        "helicopterConfig/inputs/pedals/device", true);
}

void TstProfileJson::writtenKeys()
{
    QFETCH(Edit, edit);
    QFETCH(QString, path);
    QFETCH(bool, present);
    Profile p;
    edit(p);
    // Undefined means that the key does not exist. A null, a 0, a false or an empty list would
    // still count as present.
    const QJsonValue v = at(p.toJson(), path);
    QCOMPARE(!v.isUndefined(), present);
}

void TstProfileJson::writtenValues()
{
    Profile p;
    p.vehicleType = QStringLiteral("rc_helicopter");
    ButtonMapping plain, extra;
    // 300 does not fit in a byte, so it would come back changed if button numbers were narrowed on
    // the way out.
    extra.extraButtons = {12, 300};
    p.buttonMappings.mappings = {plain, extra};
    // 7 has no name in the file format. It is written as "global" and therefore reads back as 0,
    // not 7.
    p.ledSettings.mode = 7;
    // Only the id is set, to show that an empty label is still written while an empty name is left
    // out.
    p.telemetrySensors = {{QStringLiteral("1RSS"), QString(), QString()}};
    const QJsonObject o = p.toJson();

    QCOMPARE(o.value("version").toInt(), 2);
    const QJsonArray mappings = o.value("buttonMappings").toArray();
    QVERIFY(!mappings.at(0).toObject().contains("extraButtons"));
    QCOMPARE(mappings.at(1).toObject().value("extraButtons").toArray(), (QJsonArray{12, 300}));
    QCOMPARE(at(o, "ledSettings/mode").toString(), QStringLiteral("global"));
    QCOMPARE(Profile::fromJson(o).ledSettings.mode, 0);
    const QJsonObject sensor = o.value("telemetrySensors").toArray().at(0).toObject();
    QVERIFY(sensor.contains("label"));
    QVERIFY(!sensor.contains("name"));
    // Reals go out as the double of the float, not as the decimal typed in.
    QCOMPARE(at(o, "wheelFfb/strength").toDouble(), double(0.35f));
    // 0.35 has no exact binary form, so the float widened to double differs from the literal. This
    // rules out a writer that rounds to short decimals.
    QVERIFY(at(o, "wheelFfb/strength").toDouble() != 0.35);
    QCOMPARE(at(o, "helicopterConfig/inputs/pedals/device").toObject(), QJsonObject());
    QCOMPARE(at(o, "helicopterConfig/fly/arm").toObject().size(), 4);
    QCOMPARE(at(o, "helicopterConfig/fly/pitchCurve/points").toArray().size(), 5);
    QCOMPARE(at(o, "axisSettings/gearThrottleLimitPercent").toArray().size(), 7);

    // A car that carried helicopter settings loses them at the next write.
    Profile car = Profile::fromJson(parse(R"({"vehicleType":"rc_car","helicopterConfig":{"fly":{"motorChannel":9}}})"));
    QCOMPARE(car.helicopterConfig.fly.motorChannel, 9);
    // The section is not written for a car, so the 9 is lost and the default 5 comes back.
    QCOMPARE(Profile::fromJson(car.toJson()).helicopterConfig.fly.motorChannel, 5);

    // A bridge without a port name forgets its baud rate.
    Profile bridge;
    bridge.deviceConnections.bridge.baudRate = 9600;
    // The whole bridge entry depends on the port name, so 9600 is not stored and reading gives
    // 115200.
    QCOMPARE(Profile::fromJson(bridge.toJson()).deviceConnections.bridge.baudRate, 115200);
}

// Missing keys come from the fallback that the caller passes, not from the built-in defaults.
// Values that are present are still limited, so the weight 5 becomes 2.
void TstProfileJson::ffbFeelFallback()
{
    const FfbFeel fallback{0.2f, 0.3f, 0.4f, 0.9f};
    const FfbFeel f = FfbFeel::fromJson(parse(R"({"weight":5})"), fallback);
    QCOMPARE(f.cornering, 0.2f);
    QCOMPARE(f.weight, 2.0f);
    QCOMPARE(f.bumps, 0.4f);
    QCOMPARE(f.smoothing, 0.9f);
    // The values of f all differ from the defaults used as fallback here, so a field left out by
    // toJson() would come back changed and fail the comparison.
    QCOMPARE(FfbFeel::fromJson(f.toJson(), FfbFeel{}), f);
}

void TstProfileJson::presetElements()
{
    // Only id and name are given, so the three pulse values show the defaults that the reader
    // fills in.
    const EscPreset e = EscPreset::fromJson(parse(R"({"id":"x","name":"Hobby"})"));
    QCOMPARE(e.neutral, 992);
    QCOMPARE(e.fullForward, 1811);
    QCOMPARE(e.fullReverse, 172);
    QCOMPARE(EscPreset::fromJson(e.toJson()), e);

    const UserPreset u = UserPreset::fromJson(parse(R"({"id":"x","kind":"ffb","name":"n","data":[1,2]})"));
    // An array is not accepted as data and becomes an empty object. The missing time stays invalid
    // instead of becoming the current time.
    QCOMPARE(u.data, QJsonObject());
    QVERIFY(!u.modifiedAt.isValid());
    UserPreset w;
    w.id = "i";
    w.kind = "controls";
    w.name = "Track";
    w.modifiedAt = kivotest::fixedTime();
    w.data = parse(R"({"wheelRotationDeg":900})");
    // All five fields were set above, so losing any of them in the JSON would break the equality.
    QCOMPARE(UserPreset::fromJson(w.toJson()), w);
}

// Each row pairs a ready-made record with its golden file. The fixtures must hold only values that
// survive writing, because golden() reads the file back and expects an equal record.
void TstProfileJson::golden_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("file");
    QTest::newRow("default car") << kivotest::defaultCarProfile() << "profile_default_car.json";
    QTest::newRow("helicopter") << kivotest::helicopterProfile() << "profile_helicopter.json";
    QTest::newRow("devices and mappings") << kivotest::devicesProfile() << "profile_devices.json";
}

void TstProfileJson::golden()
{
    QFETCH(Profile, profile);
    QFETCH(QString, file);
    QString difference;
    // Checks the writer byte for byte. On a mismatch the helper's text in difference becomes the
    // failure message.
    QVERIFY2(kivotest::matchesGolden(kivotest::indentedJson(profile.toJson()), file, &difference), qPrintable(difference));

    // The golden document reads back into the same record.
    QFile in(kivotest::goldenPath(file));
    QVERIFY(in.open(QIODevice::ReadOnly));
    // Parses the stored file and not the JSON just produced, so the reader is tested against the
    // reviewed document itself.
    const Profile back = Profile::fromJson(QJsonDocument::fromJson(in.readAll()).object());
    QCOMPARE(back, profile);
}

void TstProfileJson::roundTripKeepsEveryStoredField()
{
    // Three variants are tried, so that fields left at their defaults in one can differ in
    // another.
    for (int i = 0; i < 3; ++i) {
        const Profile p = kivotest::realisticProfile(i);
        const Profile back = Profile::fromJson(p.toJson());
        // Each stored field has to be written and read under the same key. A mismatch would return
        // the default here.
        QCOMPARE(back, p);
        // Settings equality leaves initialized out; the file must not.
        QCOMPARE(back.receiverSettings.initialized, p.receiverSettings.initialized);
    }
}

// Needs no GUI application, as only records and JSON are handled. The moc include below belongs to
// the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TstProfileJson)
#include "tst_profilejson.moc"
