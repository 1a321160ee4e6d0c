// JSON forms of the settings records, as stored in profile files, preset
// files and the mobile-app API. Readers are lenient: a missing key, or one of
// the wrong JSON type, gives the field's default, and they never fail.

#include "profiles/profilejson.h"

#include "core/profile.h"
#include "profiles/escpreset.h"
#include "profiles/userpreset.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velarc {

namespace {

// Reals are single precision in memory. A number that does not fit a float
// (or is not a number) gives the default rather than an infinity that the
// axis maths would turn into a garbage channel value.
float readReal(const QJsonValue &value, float fallback)
{
    const double d = value.toDouble(fallback);
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
        return fallback;
    return float(d);
}

float readClampedReal(const QJsonValue &value, float fallback, float lo, float hi)
{
    double d = value.toDouble(fallback);
    if (std::isnan(d))
        d = fallback;
    return float(std::clamp(d, double(lo), double(hi)));
}

QJsonValue realValue(float f)
{
    return QJsonValue(double(f));
}

template <std::size_t N>
void readIntArray(const QJsonValue &value, std::array<int, N> &target)
{
    const QJsonArray array = value.toArray();
    const qsizetype n = std::min<qsizetype>(array.size(), qsizetype(N));
    for (qsizetype i = 0; i < n; ++i)
        target[i] = array.at(i).toInt(target[i]);
}

template <std::size_t N>
QJsonArray intArray(const std::array<int, N> &source)
{
    QJsonArray array;
    for (int v : source)
        array.append(v);
    return array;
}

QJsonObject shifterToJson(const ShifterMapping &m)
{
    return QJsonObject{{QStringLiteral("buttonIndex"), intArray(m.buttonIndex)}};
}

ShifterMapping shifterFromJson(const QJsonObject &object)
{
    ShifterMapping m;
    if (object.contains(QLatin1String("buttonIndex")))
        readIntArray(object.value(QLatin1String("buttonIndex")), m.buttonIndex);
    return m;
}

LedColor ledColorFromJson(const QJsonObject &object)
{
    LedColor c;
    c.index = object.value(QLatin1String("index")).toInt(0);
    c.color = RgbColor::fromJson(object.value(QLatin1String("color")).toObject());
    return c;
}

QJsonObject ledColorToJson(const LedColor &c)
{
    return QJsonObject{{QStringLiteral("index"), c.index}, {QStringLiteral("color"), c.color.toJson()}};
}

LedZone ledZoneFromJson(const QJsonObject &object)
{
    LedZone z;
    z.startPercent = object.value(QLatin1String("startPercent")).toInt(0);
    z.endPercent = object.value(QLatin1String("endPercent")).toInt(100);
    z.color = RgbColor::fromJson(object.value(QLatin1String("color")).toObject());
    return z;
}

QJsonObject ledZoneToJson(const LedZone &z)
{
    return QJsonObject{{QStringLiteral("startPercent"), z.startPercent},
                       {QStringLiteral("endPercent"), z.endPercent},
                       {QStringLiteral("color"), z.color.toJson()}};
}

// Dashboard ids from before the motion rows were renamed.
QString migrateDashboardId(const QString &id)
{
    if (id == QLatin1String("LonG"))
        return QStringLiteral("GLon");
    if (id == QLatin1String("LatG"))
        return QStringLiteral("GLat");
    if (id == QLatin1String("VrtG"))
        return QStringLiteral("GVrt");
    return id;
}

// Snaps v to (k + offset) * step with k = (v - bias) / step truncated toward
// zero and clamped to 0..maxK. Done in 64 bits so extreme inputs cannot overflow.
int snapStep(int v, int bias, int step, int offset, int maxK)
{
    const qint64 k = std::clamp<qint64>((qint64(v) - bias) / step, 0, maxK);
    return int((k + offset) * step);
}

bool realCommit(QSaveFile &file)
{
    return file.commit();
}

JsonFileCommit s_commit = realCommit;

bool syncToDisk(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

} // namespace

// ---- files and dates ----

bool writeJsonFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile::commit() does not notice a failure of the final buffer flush
    // or of the sync to disk, so flush and sync here and check both.
    if (file.write(bytes) != bytes.size() || !file.flush() || !syncToDisk(file)) {
        file.cancelWriting();
        return false;
    }
    return s_commit(file);
}

void setJsonFileCommitForTesting(JsonFileCommit commit)
{
    s_commit = commit ? commit : realCommit;
}

QJsonValue dateTimeToJson(const QDateTime &dateTime)
{
    return dateTime.toString(Qt::ISODate);
}

QDateTime dateTimeFromJson(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// ---- axes ----

AxisConfig AxisConfig::fromJson(const QJsonObject &o)
{
    AxisConfig a;
    a.name = o.value(QLatin1String("name")).toString();
    a.inverted = o.value(QLatin1String("inverted")).toBool(false);
    a.deadzone = readReal(o.value(QLatin1String("deadzone")), 0.0f);
    a.minOutput = readReal(o.value(QLatin1String("minOutput")), 0.0f);
    a.maxOutput = readReal(o.value(QLatin1String("maxOutput")), 1.0f);
    a.curve = o.value(QLatin1String("curve")).toInt(0);
    a.curveExponent = readReal(o.value(QLatin1String("curveExponent")), 2.0f);
    a.expo = readReal(o.value(QLatin1String("expo")), 0.0f);
    a.inputMin = readReal(o.value(QLatin1String("inputMin")), -1.0f);
    a.inputMax = readReal(o.value(QLatin1String("inputMax")), 1.0f);
    a.inputCenter = readReal(o.value(QLatin1String("inputCenter")), 0.0f);
    a.useCalibration = o.value(QLatin1String("useCalibration")).toBool(false);
    return a;
}

QJsonObject AxisConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("inverted"), inverted);
    o.insert(QStringLiteral("deadzone"), realValue(deadzone));
    o.insert(QStringLiteral("minOutput"), realValue(minOutput));
    o.insert(QStringLiteral("maxOutput"), realValue(maxOutput));
    o.insert(QStringLiteral("curve"), curve);
    o.insert(QStringLiteral("curveExponent"), realValue(curveExponent));
    o.insert(QStringLiteral("expo"), realValue(expo));
    o.insert(QStringLiteral("inputMin"), realValue(inputMin));
    o.insert(QStringLiteral("inputMax"), realValue(inputMax));
    o.insert(QStringLiteral("inputCenter"), realValue(inputCenter));
    o.insert(QStringLiteral("useCalibration"), useCalibration);
    return o;
}

AxisSettings AxisSettings::fromJson(const QJsonObject &o)
{
    AxisSettings s;
    for (AxisConfig &axis : s.axes) {
        const QString key = axis.name;
        if (!o.contains(key))
            continue;
        axis = AxisConfig::fromJson(o.value(key).toObject());
        axis.name = key; // the entry's key names the axis, whatever "name" says
    }
    s.escMode = o.value(QLatin1String("escMode")).toInt(EscModeStandard);
    if (s.escMode == 1) // retired mode
        s.escMode = EscModeStandard;
    s.escPresetId = o.value(QLatin1String("escPresetId")).toString();
    s.escNeutral = o.value(QLatin1String("escNeutral")).toInt(StandardNeutral);
    s.escFullForward = o.value(QLatin1String("escFullForward")).toInt(StandardFullForward);
    s.escFullReverse = o.value(QLatin1String("escFullReverse")).toInt(StandardFullReverse);
    s.steeringLeft = o.value(QLatin1String("steeringLeft")).toInt(0);
    s.steeringCenter = o.value(QLatin1String("steeringCenter")).toInt(1024);
    s.steeringRight = o.value(QLatin1String("steeringRight")).toInt(2047);
    s.wheelRotationDeg = std::clamp(o.value(QLatin1String("wheelRotationDeg")).toInt(900), 90, 2520);
    s.steeringAngleDeg = std::max(0, o.value(QLatin1String("steeringAngleDeg")).toInt(0));
    s.smoothDeceleration = o.value(QLatin1String("smoothDeceleration")).toBool(false);
    s.decelRate = o.value(QLatin1String("decelRate")).toInt(20);
    s.pitLimiterEnabled = o.value(QLatin1String("pitLimiterEnabled")).toBool(false);
    s.pitLimiterValue = o.value(QLatin1String("pitLimiterValue")).toInt(1200);
    s.gearThrottleLimitEnabled = o.value(QLatin1String("gearThrottleLimitEnabled")).toBool(false);
    if (o.contains(QLatin1String("gearThrottleLimitPercent")))
        readIntArray(o.value(QLatin1String("gearThrottleLimitPercent")), s.gearThrottleLimitPercent);
    s.reverseEnabled = o.value(QLatin1String("reverseEnabled")).toBool(false);
    s.reverseButtonIndex = o.value(QLatin1String("reverseButtonIndex")).toInt(-1);
    s.reverseMaxPercent = o.value(QLatin1String("reverseMaxPercent")).toInt(100);
    s.softStartEnabled = o.value(QLatin1String("softStartEnabled")).toBool(true);
    s.softStartDurationSec = o.value(QLatin1String("softStartDurationSec")).toInt(30);
    s.softStartFloorPercent = o.value(QLatin1String("softStartFloorPercent")).toInt(10);
    s.stuckThrottleDetectionEnabled = o.value(QLatin1String("stuckThrottleDetectionEnabled")).toBool(true);
    s.throttleSpikeRejectionEnabled = o.value(QLatin1String("throttleSpikeRejectionEnabled")).toBool(true);
    return s;
}

QJsonObject AxisSettings::toJson() const
{
    QJsonObject o;
    for (const AxisConfig &axis : axes)
        o.insert(axis.name, axis.toJson());
    o.insert(QStringLiteral("escMode"), escMode);
    o.insert(QStringLiteral("escPresetId"), escPresetId);
    o.insert(QStringLiteral("escNeutral"), escNeutral);
    o.insert(QStringLiteral("escFullForward"), escFullForward);
    o.insert(QStringLiteral("escFullReverse"), escFullReverse);
    o.insert(QStringLiteral("steeringLeft"), steeringLeft);
    o.insert(QStringLiteral("steeringCenter"), steeringCenter);
    o.insert(QStringLiteral("steeringRight"), steeringRight);
    o.insert(QStringLiteral("wheelRotationDeg"), wheelRotationDeg);
    o.insert(QStringLiteral("steeringAngleDeg"), steeringAngleDeg);
    o.insert(QStringLiteral("smoothDeceleration"), smoothDeceleration);
    o.insert(QStringLiteral("decelRate"), decelRate);
    o.insert(QStringLiteral("pitLimiterEnabled"), pitLimiterEnabled);
    o.insert(QStringLiteral("pitLimiterValue"), pitLimiterValue);
    o.insert(QStringLiteral("gearThrottleLimitEnabled"), gearThrottleLimitEnabled);
    o.insert(QStringLiteral("gearThrottleLimitPercent"), intArray(gearThrottleLimitPercent));
    o.insert(QStringLiteral("reverseEnabled"), reverseEnabled);
    o.insert(QStringLiteral("reverseButtonIndex"), reverseButtonIndex);
    o.insert(QStringLiteral("reverseMaxPercent"), reverseMaxPercent);
    o.insert(QStringLiteral("softStartEnabled"), softStartEnabled);
    o.insert(QStringLiteral("softStartDurationSec"), softStartDurationSec);
    o.insert(QStringLiteral("softStartFloorPercent"), softStartFloorPercent);
    o.insert(QStringLiteral("stuckThrottleDetectionEnabled"), stuckThrottleDetectionEnabled);
    o.insert(QStringLiteral("throttleSpikeRejectionEnabled"), throttleSpikeRejectionEnabled);
    return o;
}

// ---- buttons ----

ButtonMapping ButtonMapping::fromJson(const QJsonObject &o)
{
    ButtonMapping m;
    m.name = o.value(QLatin1String("name")).toString();
    m.buttonIndex = o.value(QLatin1String("buttonIndex")).toInt(-1);
    const QJsonArray extra = o.value(QLatin1String("extraButtons")).toArray();
    m.extraButtons.reserve(extra.size());
    for (const QJsonValue &v : extra)
        m.extraButtons.append(v.toInt(0));
    m.channel = o.value(QLatin1String("channel")).toInt(3);
    m.mode = o.value(QLatin1String("mode")).toInt(Press);
    m.outputValue = o.value(QLatin1String("outputValue")).toInt(2047);
    m.rateUnitsPerSec = o.value(QLatin1String("rateUnitsPerSec")).toInt(1024);
    m.minValue = o.value(QLatin1String("minValue")).toInt(0);
    m.maxValue = o.value(QLatin1String("maxValue")).toInt(2047);
    m.startValue = o.value(QLatin1String("startValue")).toInt(0);
    m.activatesPitLimiter = o.value(QLatin1String("activatesPitLimiter")).toBool(false);
    return m;
}

QJsonObject ButtonMapping::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("buttonIndex"), buttonIndex);
    if (!extraButtons.isEmpty()) {
        QJsonArray extra;
        for (int b : extraButtons)
            extra.append(b);
        o.insert(QStringLiteral("extraButtons"), extra);
    }
    o.insert(QStringLiteral("channel"), channel);
    o.insert(QStringLiteral("mode"), mode);
    o.insert(QStringLiteral("outputValue"), outputValue);
    o.insert(QStringLiteral("rateUnitsPerSec"), rateUnitsPerSec);
    o.insert(QStringLiteral("minValue"), minValue);
    o.insert(QStringLiteral("maxValue"), maxValue);
    o.insert(QStringLiteral("startValue"), startValue);
    o.insert(QStringLiteral("activatesPitLimiter"), activatesPitLimiter);
    return o;
}

ButtonMappingSet ButtonMappingSet::fromJson(const QJsonArray &array)
{
    ButtonMappingSet set;
    set.mappings.reserve(array.size());
    for (const QJsonValue &v : array)
        set.mappings.append(ButtonMapping::fromJson(v.toObject()));
    return set;
}

// ---- devices ----

AxisMapping AxisMapping::fromJson(const QJsonObject &o)
{
    AxisMapping m;
    readIntArray(o.value(QLatin1String("map")), m.map);
    const QJsonArray inv = o.value(QLatin1String("inverted")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(inv.size(), InputCount); ++i)
        m.inverted[i] = inv.at(i).toBool(false);
    m.presetName = o.value(QLatin1String("presetName")).toString();
    m.combinedPedals = o.value(QLatin1String("combinedPedals")).toBool(false);
    m.combinedPedalsCenter = readReal(o.value(QLatin1String("combinedPedalsCenter")), 0.0f);
    return m;
}

QJsonObject AxisMapping::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("map"), intArray(map));
    QJsonArray inv;
    for (bool b : inverted)
        inv.append(b);
    o.insert(QStringLiteral("inverted"), inv);
    o.insert(QStringLiteral("presetName"), presetName);
    if (combinedPedals)
        o.insert(QStringLiteral("combinedPedals"), true);
    if (combinedPedalsCenter != 0.0f)
        o.insert(QStringLiteral("combinedPedalsCenter"), realValue(combinedPedalsCenter));
    return o;
}

bool DeviceConnection::isIdentified() const
{
    return !productName.isEmpty() || !instanceGuid.isEmpty() || !uniqId.isEmpty() || vendorId != 0;
}

DeviceConnection DeviceConnection::fromJson(const QJsonObject &o)
{
    DeviceConnection d;
    d.productName = o.value(QLatin1String("productName")).toString();
    d.instanceGuid = o.value(QLatin1String("instanceGuid")).toString();
    d.devicePath = o.value(QLatin1String("devicePath")).toString();
    d.uniqId = o.value(QLatin1String("uniqId")).toString();
    d.vendorId = quint16(o.value(QLatin1String("vendorId")).toInt(0) & 0xFFFF);
    d.productId = quint16(o.value(QLatin1String("productId")).toInt(0) & 0xFFFF);
    d.hasCustomAxisMapping = o.value(QLatin1String("hasCustomAxisMapping")).toBool(false);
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

// ---- helicopter ----

HeliArmSwitch HeliArmSwitch::fromJson(const QJsonObject &o)
{
    HeliArmSwitch a;
    a.enabled = o.value(QLatin1String("enabled")).toBool(false);
    a.channel = o.value(QLatin1String("channel")).toInt(4);
    a.onUs = o.value(QLatin1String("onUs")).toInt(2012);
    a.offUs = o.value(QLatin1String("offUs")).toInt(988);
    return a;
}

QJsonObject HeliArmSwitch::toJson() const
{
    return QJsonObject{{QStringLiteral("enabled"), enabled},
                       {QStringLiteral("channel"), channel},
                       {QStringLiteral("onUs"), onUs},
                       {QStringLiteral("offUs"), offUs}};
}

DualRates DualRates::fromJson(const QJsonObject &o)
{
    DualRates r;
    r.enabled = o.value(QLatin1String("enabled")).toBool(true);
    r.beginnerPct = o.value(QLatin1String("beginnerPct")).toInt(60);
    r.sportPct = o.value(QLatin1String("sportPct")).toInt(80);
    r.threeDPct = o.value(QLatin1String("threeDPct")).toInt(100);
    r.activeMode = o.value(QLatin1String("activeMode")).toInt(Beginner);
    return r;
}

QJsonObject DualRates::toJson() const
{
    return QJsonObject{{QStringLiteral("enabled"), enabled},
                       {QStringLiteral("beginnerPct"), beginnerPct},
                       {QStringLiteral("sportPct"), sportPct},
                       {QStringLiteral("threeDPct"), threeDPct},
                       {QStringLiteral("activeMode"), activeMode}};
}

HeliCurve HeliCurve::fromJson(const QJsonObject &o)
{
    HeliCurve c;
    c.enabled = o.value(QLatin1String("enabled")).toBool(false);
    const QJsonArray pts = o.value(QLatin1String("points")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(pts.size(), PointCount); ++i)
        c.points[i] = readReal(pts.at(i), c.points[i]);
    return c;
}

QJsonObject HeliCurve::toJson() const
{
    QJsonArray pts;
    for (float p : points)
        pts.append(realValue(p));
    return QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("points"), pts}};
}

HelicopterConfig HelicopterConfig::fromJson(const QJsonObject &o)
{
    HelicopterConfig h;

    // An entry that is present reads its axes with defaults of its own,
    // which differ from the record's for the joystick's pitch and the throttle.
    const QJsonObject inputs = o.value(QLatin1String("inputs")).toObject();
    if (inputs.contains(QLatin1String("joystick"))) {
        const QJsonObject j = inputs.value(QLatin1String("joystick")).toObject();
        h.inputs.joystick.device = DeviceConnection::fromJson(j.value(QLatin1String("device")).toObject());
        h.inputs.joystick.xAxis = j.value(QLatin1String("xAxis")).toInt(0);
        h.inputs.joystick.yAxis = j.value(QLatin1String("yAxis")).toInt(1);
    }
    if (inputs.contains(QLatin1String("throttle"))) {
        const QJsonObject t = inputs.value(QLatin1String("throttle")).toObject();
        h.inputs.throttle.device = DeviceConnection::fromJson(t.value(QLatin1String("device")).toObject());
        h.inputs.throttle.axis = t.value(QLatin1String("axis")).toInt(2);
    }
    if (inputs.contains(QLatin1String("pedals"))) {
        const QJsonObject p = inputs.value(QLatin1String("pedals")).toObject();
        h.inputs.pedals.device = DeviceConnection::fromJson(p.value(QLatin1String("device")).toObject());
        h.inputs.pedals.axis = p.value(QLatin1String("axis")).toInt(3);
        h.inputs.pedals.axis2 = p.value(QLatin1String("axis2")).toInt(-1);
        h.inputs.pedals.differential = p.value(QLatin1String("differential")).toBool(false);
    }

    // A present calibration object replaces the whole axis, name included.
    const QJsonObject cal = o.value(QLatin1String("calibration")).toObject();
    const std::pair<const char *, AxisConfig *> axes[] = {{"roll", &h.calibration.roll},
                                                          {"pitch", &h.calibration.pitch},
                                                          {"throttle", &h.calibration.throttle},
                                                          {"rudder", &h.calibration.rudder}};
    for (const auto &[key, axis] : axes) {
        const QString k = QString::fromLatin1(key);
        if (cal.contains(k))
            *axis = AxisConfig::fromJson(cal.value(k).toObject());
    }

    const QJsonObject ch = o.value(QLatin1String("channels")).toObject();
    h.channels.roll = ch.value(QLatin1String("roll")).toInt(0);
    h.channels.pitch = ch.value(QLatin1String("pitch")).toInt(1);
    h.channels.throttle = ch.value(QLatin1String("throttle")).toInt(2);
    h.channels.rudder = ch.value(QLatin1String("rudder")).toInt(3);

    const QJsonObject fly = o.value(QLatin1String("fly")).toObject();
    h.fly.armAtIdle = fly.value(QLatin1String("armAtIdle")).toBool(true);
    h.fly.softStart = fly.value(QLatin1String("softStart")).toBool(false);
    h.fly.softStartSec = fly.value(QLatin1String("softStartSec")).toInt(3);
    if (fly.contains(QLatin1String("arm")))
        h.fly.arm = HeliArmSwitch::fromJson(fly.value(QLatin1String("arm")).toObject());
    if (fly.contains(QLatin1String("dualRates")))
        h.fly.dualRates = DualRates::fromJson(fly.value(QLatin1String("dualRates")).toObject());
    if (fly.contains(QLatin1String("pitchCurve")))
        h.fly.pitchCurve = HeliCurve::fromJson(fly.value(QLatin1String("pitchCurve")).toObject());
    if (fly.contains(QLatin1String("throttleCurve")))
        h.fly.throttleCurve = HeliCurve::fromJson(fly.value(QLatin1String("throttleCurve")).toObject());
    h.fly.motorChannel = fly.value(QLatin1String("motorChannel")).toInt(5);

    const QJsonObject att = o.value(QLatin1String("attitude")).toObject();
    h.attitude.invertPitch = att.value(QLatin1String("invertPitch")).toBool(false);
    h.attitude.invertRoll = att.value(QLatin1String("invertRoll")).toBool(false);
    h.attitude.invertYaw = att.value(QLatin1String("invertYaw")).toBool(false);
    return h;
}

QJsonObject HelicopterConfig::toJson() const
{
    const QJsonObject joystick{{QStringLiteral("device"), inputs.joystick.device.toJson()},
                               {QStringLiteral("xAxis"), inputs.joystick.xAxis},
                               {QStringLiteral("yAxis"), inputs.joystick.yAxis}};
    const QJsonObject throttle{{QStringLiteral("device"), inputs.throttle.device.toJson()},
                               {QStringLiteral("axis"), inputs.throttle.axis}};
    const QJsonObject pedals{{QStringLiteral("device"), inputs.pedals.device.toJson()},
                             {QStringLiteral("axis"), inputs.pedals.axis},
                             {QStringLiteral("axis2"), inputs.pedals.axis2},
                             {QStringLiteral("differential"), inputs.pedals.differential}};
    const QJsonObject in{{QStringLiteral("joystick"), joystick},
                         {QStringLiteral("throttle"), throttle},
                         {QStringLiteral("pedals"), pedals}};
    const QJsonObject cal{{QStringLiteral("roll"), calibration.roll.toJson()},
                          {QStringLiteral("pitch"), calibration.pitch.toJson()},
                          {QStringLiteral("throttle"), calibration.throttle.toJson()},
                          {QStringLiteral("rudder"), calibration.rudder.toJson()}};
    const QJsonObject ch{{QStringLiteral("roll"), channels.roll},
                         {QStringLiteral("pitch"), channels.pitch},
                         {QStringLiteral("throttle"), channels.throttle},
                         {QStringLiteral("rudder"), channels.rudder}};
    const QJsonObject flyObject{{QStringLiteral("armAtIdle"), fly.armAtIdle},
                                {QStringLiteral("softStart"), fly.softStart},
                                {QStringLiteral("softStartSec"), fly.softStartSec},
                                {QStringLiteral("arm"), fly.arm.toJson()},
                                {QStringLiteral("dualRates"), fly.dualRates.toJson()},
                                {QStringLiteral("pitchCurve"), fly.pitchCurve.toJson()},
                                {QStringLiteral("throttleCurve"), fly.throttleCurve.toJson()},
                                {QStringLiteral("motorChannel"), fly.motorChannel}};
    const QJsonObject att{{QStringLiteral("invertPitch"), attitude.invertPitch},
                          {QStringLiteral("invertRoll"), attitude.invertRoll},
                          {QStringLiteral("invertYaw"), attitude.invertYaw}};
    return QJsonObject{{QStringLiteral("inputs"), in},
                       {QStringLiteral("calibration"), cal},
                       {QStringLiteral("channels"), ch},
                       {QStringLiteral("fly"), flyObject},
                       {QStringLiteral("attitude"), att}};
}

// ---- LED strip ----

RgbColor RgbColor::fromJson(const QJsonObject &o)
{
    RgbColor c;
    c.r = quint8(o.value(QLatin1String("r")).toInt(0) & 0xFF);
    c.g = quint8(o.value(QLatin1String("g")).toInt(255) & 0xFF);
    c.b = quint8(o.value(QLatin1String("b")).toInt(0) & 0xFF);
    return c;
}

QJsonObject RgbColor::toJson() const
{
    return QJsonObject{{QStringLiteral("r"), int(r)}, {QStringLiteral("g"), int(g)}, {QStringLiteral("b"), int(b)}};
}

int LedSettings::modeFromString(const QString &text)
{
    if (text == QLatin1String("per_led"))
        return PerLed;
    if (text == QLatin1String("range"))
        return Range;
    return Global;
}

QString LedSettings::modeToString(int mode)
{
    switch (mode) {
    case PerLed:
        return QStringLiteral("per_led");
    case Range:
        return QStringLiteral("range");
    default:
        return QStringLiteral("global");
    }
}

LedSettings LedSettings::fromJson(const QJsonObject &o)
{
    LedSettings s;
    s.ledCount = o.value(QLatin1String("ledCount")).toInt(8);
    s.brightness = o.value(QLatin1String("brightness")).toInt(99);
    s.activePercentage = o.value(QLatin1String("activePercentage")).toInt(100);
    s.powerOn = o.value(QLatin1String("powerOn")).toBool(true);
    s.powerButtonIndex = o.value(QLatin1String("powerButtonIndex")).toInt(-1);
    s.mode = modeFromString(o.value(QLatin1String("mode")).toString());
    if (o.contains(QLatin1String("globalColor")))
        s.globalColor = RgbColor::fromJson(o.value(QLatin1String("globalColor")).toObject());
    s.selectedLedIndex = o.value(QLatin1String("selectedLedIndex")).toInt(0);
    const QJsonArray colors = o.value(QLatin1String("ledColors")).toArray();
    s.ledColors.reserve(colors.size());
    for (const QJsonValue &v : colors)
        s.ledColors.append(ledColorFromJson(v.toObject()));
    s.selectedZoneIndex = o.value(QLatin1String("selectedZoneIndex")).toInt(0);
    const QJsonArray zones = o.value(QLatin1String("rangeZones")).toArray();
    s.rangeZones.reserve(zones.size());
    for (const QJsonValue &v : zones)
        s.rangeZones.append(ledZoneFromJson(v.toObject()));
    return s;
}

QJsonObject LedSettings::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("ledCount"), ledCount);
    o.insert(QStringLiteral("brightness"), brightness);
    o.insert(QStringLiteral("activePercentage"), activePercentage);
    o.insert(QStringLiteral("powerOn"), powerOn);
    o.insert(QStringLiteral("powerButtonIndex"), powerButtonIndex);
    o.insert(QStringLiteral("mode"), modeToString(mode));
    o.insert(QStringLiteral("globalColor"), globalColor.toJson());
    o.insert(QStringLiteral("selectedLedIndex"), selectedLedIndex);
    QJsonArray colors;
    for (const LedColor &c : ledColors)
        colors.append(ledColorToJson(c));
    o.insert(QStringLiteral("ledColors"), colors);
    o.insert(QStringLiteral("selectedZoneIndex"), selectedZoneIndex);
    QJsonArray zones;
    for (const LedZone &z : rangeZones)
        zones.append(ledZoneToJson(z));
    o.insert(QStringLiteral("rangeZones"), zones);
    return o;
}

// ---- receiver ----

void ReceiverSettings::snapHudSpeeds()
{
    hudTopKmh = snapStep(hudTopKmh, 8, 5, 2, 28);     // 10..150 step 5
    hudAccelKmhS = snapStep(hudAccelKmhS, 3, 5, 1, 19); // 5..100 step 5
    hudBrakeKmhS = snapStep(hudBrakeKmhS, 5, 10, 1, 19); // 10..200 step 10
}

ReceiverSettings ReceiverSettings::fromJson(const QJsonObject &o)
{
    ReceiverSettings s;
    s.initialized = o.value(QLatin1String("initialized")).toBool(false);
    s.gpsEnabled = o.value(QLatin1String("gpsEnabled")).toBool(true);
    s.gpsRateHz = o.value(QLatin1String("gpsRateHz")).toInt(0);
    if (s.gpsRateHz != 1 && s.gpsRateHz != 2 && s.gpsRateHz != 4 && s.gpsRateHz != 5 && s.gpsRateHz != 10)
        s.gpsRateHz = 0;
    s.gpsTelem = o.value(QLatin1String("gpsTelem")).toBool(true);
    s.imuTelem = o.value(QLatin1String("imuTelem")).toBool(true);
    s.motionTelem = o.value(QLatin1String("motionTelem")).toBool(true);
    s.motionRateHz = o.value(QLatin1String("motionRateHz")).toInt(20);
    if (s.motionRateHz != 5 && s.motionRateHz != 10 && s.motionRateHz != 25)
        s.motionRateHz = 20;
    s.osdEnabled = o.value(QLatin1String("osdEnabled")).toBool(false);
    s.motionSensors = o.value(QLatin1String("motionSensors")).toBool(false);
    s.hudTopKmh = o.value(QLatin1String("hudTopKmh")).toInt(60);
    s.hudAccelKmhS = o.value(QLatin1String("hudAccelKmhS")).toInt(30);
    s.hudBrakeKmhS = o.value(QLatin1String("hudBrakeKmhS")).toInt(60);
    s.snapHudSpeeds();
    return s;
}

QJsonObject ReceiverSettings::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("initialized"), initialized);
    o.insert(QStringLiteral("gpsEnabled"), gpsEnabled);
    o.insert(QStringLiteral("gpsRateHz"), gpsRateHz);
    o.insert(QStringLiteral("gpsTelem"), gpsTelem);
    o.insert(QStringLiteral("imuTelem"), imuTelem);
    o.insert(QStringLiteral("motionTelem"), motionTelem);
    o.insert(QStringLiteral("motionRateHz"), motionRateHz);
    o.insert(QStringLiteral("osdEnabled"), osdEnabled);
    o.insert(QStringLiteral("motionSensors"), motionSensors);
    o.insert(QStringLiteral("hudTopKmh"), hudTopKmh);
    o.insert(QStringLiteral("hudAccelKmhS"), hudAccelKmhS);
    o.insert(QStringLiteral("hudBrakeKmhS"), hudBrakeKmhS);
    return o;
}

ReceiverCaps ReceiverCaps::fromJson(const QJsonObject &o)
{
    ReceiverCaps c;
    c.imu = o.value(QLatin1String("imu")).toBool(false);
    c.gps = o.value(QLatin1String("gps")).toBool(false);
    c.firmware = o.value(QLatin1String("firmware")).toString();
    c.osdOnBoard = o.value(QLatin1String("osdOnBoard")).toInt(-1);
    c.hudTopOnBoard = o.value(QLatin1String("hudTopOnBoard")).toInt(-1);
    c.hudAccelOnBoard = o.value(QLatin1String("hudAccelOnBoard")).toInt(-1);
    c.hudBrakeOnBoard = o.value(QLatin1String("hudBrakeOnBoard")).toInt(-1);
    return c;
}

QJsonObject ReceiverCaps::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("imu"), imu);
    o.insert(QStringLiteral("gps"), gps);
    if (!firmware.isEmpty())
        o.insert(QStringLiteral("firmware"), firmware);
    if (osdOnBoard >= 0)
        o.insert(QStringLiteral("osdOnBoard"), osdOnBoard);
    if (hudTopOnBoard >= 0)
        o.insert(QStringLiteral("hudTopOnBoard"), hudTopOnBoard);
    if (hudAccelOnBoard >= 0)
        o.insert(QStringLiteral("hudAccelOnBoard"), hudAccelOnBoard);
    if (hudBrakeOnBoard >= 0)
        o.insert(QStringLiteral("hudBrakeOnBoard"), hudBrakeOnBoard);
    return o;
}

// ---- force feedback ----

FfbFeel FfbFeel::fromJson(const QJsonObject &o, const FfbFeel &fallback)
{
    FfbFeel f;
    f.cornering = readClampedReal(o.value(QLatin1String("cornering")), fallback.cornering, 0.0f, 2.0f);
    f.weight = readClampedReal(o.value(QLatin1String("weight")), fallback.weight, 0.0f, 2.0f);
    f.bumps = readClampedReal(o.value(QLatin1String("bumps")), fallback.bumps, 0.0f, 2.0f);
    f.smoothing = readClampedReal(o.value(QLatin1String("smoothing")), fallback.smoothing, 0.0f, 1.0f);
    return f;
}

QJsonObject FfbFeel::toJson() const
{
    return QJsonObject{{QStringLiteral("cornering"), realValue(cornering)},
                       {QStringLiteral("weight"), realValue(weight)},
                       {QStringLiteral("bumps"), realValue(bumps)},
                       {QStringLiteral("smoothing"), realValue(smoothing)}};
}

WheelFfbSettings WheelFfbSettings::fromJson(const QJsonObject &o)
{
    WheelFfbSettings s;
    s.strength = readReal(o.value(QLatin1String("strength")), 0.35f);
    s.centering = readReal(o.value(QLatin1String("centering")), 0.5f);
    s.nativeCentering = readReal(o.value(QLatin1String("nativeCentering")), 1.0f);
    s.autoEngage = o.value(QLatin1String("autoEngage")).toBool(false);
    s.feel = FfbFeel::fromJson(o.value(QLatin1String("feel")).toObject(), FfbFeel{});
    return s;
}

QJsonObject WheelFfbSettings::toJson() const
{
    return QJsonObject{{QStringLiteral("strength"), realValue(strength)},
                       {QStringLiteral("centering"), realValue(centering)},
                       {QStringLiteral("nativeCentering"), realValue(nativeCentering)},
                       {QStringLiteral("autoEngage"), autoEngage},
                       {QStringLiteral("feel"), feel.toJson()}};
}

// ---- profile document ----

Profile Profile::fromJson(const QJsonObject &o)
{
    Profile p;
    p.id = o.value(QLatin1String("id")).toString();
    p.name = o.value(QLatin1String("name")).toString();
    p.vehicleType = o.value(QLatin1String("vehicleType")).toString(VehicleRcCar);
    p.createdAt = dateTimeFromJson(o.value(QLatin1String("createdAt")));
    p.modifiedAt = dateTimeFromJson(o.value(QLatin1String("modifiedAt")));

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
        if (sensor.id.isEmpty())
            continue;
        sensor.label = s.value(QLatin1String("label")).toString();
        sensor.name = s.value(QLatin1String("name")).toString();
        p.telemetrySensors.append(sensor);
    }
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
        if (!s.name.isEmpty())
            so.insert(QStringLiteral("name"), s.name);
        sensors.append(so);
    }
    o.insert(QStringLiteral("telemetrySensors"), sensors);
    o.insert(QStringLiteral("telemetryDiscover"), telemetryDiscover);
    o.insert(QStringLiteral("receiverSettings"), receiverSettings.toJson());
    o.insert(QStringLiteral("receiverCaps"), receiverCaps.toJson());
    o.insert(QStringLiteral("wheelFfb"), wheelFfb.toJson());
    if (vehicleType == VehicleRcHelicopter)
        o.insert(QStringLiteral("helicopterConfig"), helicopterConfig.toJson());
    return o;
}

// ---- preset elements ----

EscPreset EscPreset::fromJson(const QJsonObject &o)
{
    EscPreset e;
    e.id = o.value(QLatin1String("id")).toString();
    e.name = o.value(QLatin1String("name")).toString();
    e.neutral = o.value(QLatin1String("neutral")).toInt(992);
    e.fullForward = o.value(QLatin1String("fullForward")).toInt(1811);
    e.fullReverse = o.value(QLatin1String("fullReverse")).toInt(172);
    return e;
}

QJsonObject EscPreset::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("neutral"), neutral},
                       {QStringLiteral("fullForward"), fullForward},
                       {QStringLiteral("fullReverse"), fullReverse}};
}

UserPreset UserPreset::fromJson(const QJsonObject &o)
{
    UserPreset u;
    u.id = o.value(QLatin1String("id")).toString();
    u.kind = o.value(QLatin1String("kind")).toString();
    u.name = o.value(QLatin1String("name")).toString();
    u.modifiedAt = dateTimeFromJson(o.value(QLatin1String("modifiedAt")));
    u.data = o.value(QLatin1String("data")).toObject();
    return u;
}

QJsonObject UserPreset::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("modifiedAt"), dateTimeToJson(modifiedAt)},
                       {QStringLiteral("data"), data}};
}

} // namespace velarc
