/*
 * Converts the helicopter settings to and from JSON and evaluates their curves.
 * HelicopterConfig::fromJson starts from a default record and fills it group by group, handing the
 * nested parts to their own fromJson; toJson builds the same tree from the inside out. Missing or
 * mistyped values turn into defaults instead of errors, so reading never fails. The key names and
 * fall-back values here have to stay in step between each pair of functions and with the initial
 * values of the structs.
 */
#include "core/helicopterconfig.h"

#include "core/jsonfields.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace velarc {

// Scales x to a position among the points and blends the two neighbours. With the default points x
// = 0.6 gives s = 2.4, so i = 2 and the result is 0.5 + (0.75 - 0.5) * 0.4 = 0.6.
float HeliCurve::evaluate(float x) const
{
    // NaN from a broken axis reads as the curve's start.
    const float c = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    const float s = c * float(PointCount - 1);
    const int i = int(s);
    // At x = 1 s is 4 and there is no point after it, so the last one is returned before points[i
    // + 1] could read past the array.
    if (i >= PointCount - 1)
        return points[PointCount - 1];
    const float y = points[size_t(i)] + (points[size_t(i + 1)] - points[size_t(i)]) * (s - float(i));
    // Points come from the file without a range check, so a blend of them can lie outside 0..1.
    return std::clamp(y, 0.0f, 1.0f);
}

// ---- file format ----

HeliArmSwitch HeliArmSwitch::fromJson(const QJsonObject &o)
{
    // Qt returns the given fall-back for a missing key, a wrong type and, with toInt, a number
    // that is not whole. The values repeat the struct's own defaults, so change both together.
    HeliArmSwitch a;
    a.enabled = o.value(QLatin1String("enabled")).toBool(false);
    a.channel = o.value(QLatin1String("channel")).toInt(4);
    a.onUs = o.value(QLatin1String("onUs")).toInt(2012);
    a.offUs = o.value(QLatin1String("offUs")).toInt(988);
    return a;
}

QJsonObject HeliArmSwitch::toJson() const
{
    // Writes the pulse values even while the switch is off, so turning it on again later finds
    // them unchanged.
    return QJsonObject{{QStringLiteral("enabled"), enabled},
                       {QStringLiteral("channel"), channel},
                       {QStringLiteral("onUs"), onUs},
                       {QStringLiteral("offUs"), offUs}};
}

DualRates DualRates::fromJson(const QJsonObject &o)
{
    // The percentages and the mode are taken as they stand in the file, with no range check; code
    // that uses activeMode as an index has to allow for other numbers than 0 to 2.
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
    // The mode is stored as its number, so renumbering ModeIndex would change the meaning of files
    // already saved.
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
    // A short array replaces only the first points and leaves the defaults behind them; entries
    // beyond PointCount are ignored. With two entries in the file, points 2 to 4 stay 0.5, 0.75
    // and 1.
    for (qsizetype i = 0; i < std::min<qsizetype>(pts.size(), PointCount); ++i)
        c.points[i] = json::readReal(pts.at(i), c.points[i]);
    return c;
}

QJsonObject HeliCurve::toJson() const
{
    // The points are written whether or not the curve is enabled, so switching it off doesn't lose
    // its shape.
    QJsonArray pts;
    for (float p : points)
        pts.append(json::realValue(p));
    return QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("points"), pts}};
}

HelicopterConfig HelicopterConfig::fromJson(const QJsonObject &o)
{
    // Whatever the file leaves out keeps the value this default record starts with, unless a line
    // below names a fall-back of its own.
    HelicopterConfig h;

    // An entry that is present reads its axes with defaults of its own,
    // which differ from the record's for the joystick's pitch and the throttle.
    const QJsonObject inputs = o.value(QLatin1String("inputs")).toObject();
    // Without a joystick entry yAxis stays 4 from the struct; with an entry that lacks yAxis it
    // becomes 1. Replacing these checks by a plain read would therefore change the axes of a
    // profile that has no entry.
    if (inputs.contains(QLatin1String("joystick"))) {
        const QJsonObject j = inputs.value(QLatin1String("joystick")).toObject();
        h.inputs.joystick.device = DeviceConnection::fromJson(j.value(QLatin1String("device")).toObject());
        h.inputs.joystick.xAxis = j.value(QLatin1String("xAxis")).toInt(0);
        h.inputs.joystick.yAxis = j.value(QLatin1String("yAxis")).toInt(1);
    }
    // The same split applies here: no throttle entry leaves axis 5, an entry without an axis gives
    // 2.
    if (inputs.contains(QLatin1String("throttle"))) {
        const QJsonObject t = inputs.value(QLatin1String("throttle")).toObject();
        h.inputs.throttle.device = DeviceConnection::fromJson(t.value(QLatin1String("device")).toObject());
        h.inputs.throttle.axis = t.value(QLatin1String("axis")).toInt(2);
    }
    if (inputs.contains(QLatin1String("pedals"))) {
        const QJsonObject p = inputs.value(QLatin1String("pedals")).toObject();
        h.inputs.pedals.device = DeviceConnection::fromJson(p.value(QLatin1String("device")).toObject());
        h.inputs.pedals.axis = p.value(QLatin1String("axis")).toInt(3);
        // A negative axis2 means there is no second pedal, and heliRudderInput then reads the
        // single axis even if differential is set.
        h.inputs.pedals.axis2 = p.value(QLatin1String("axis2")).toInt(-1);
        h.inputs.pedals.differential = p.value(QLatin1String("differential")).toBool(false);
    }

    // A present calibration object replaces the whole axis, name included.
    const QJsonObject cal = o.value(QLatin1String("calibration")).toObject();
    // Pairs each key with a pointer into h, so the loop writes straight into the record being
    // built. The keys must match those toJson uses for the calibration group.
    const std::pair<const char *, AxisConfig *> axes[] = {{"roll", &h.calibration.roll},
                                                          {"pitch", &h.calibration.pitch},
                                                          {"throttle", &h.calibration.throttle},
                                                          {"rudder", &h.calibration.rudder}};
    for (const auto &[key, axis] : axes) {
        const QString k = QString::fromLatin1(key);
        // An axis missing from the file keeps its default together with the display name set in
        // the struct, which an unconditional read would overwrite.
        if (cal.contains(k))
            *axis = AxisConfig::fromJson(cal.value(k).toObject());
    }

    // A missing group reads as an empty object, so each channel gets its fall-back. These equal
    // the struct's defaults, which is why no presence check is needed, unlike for the inputs.
    const QJsonObject ch = o.value(QLatin1String("channels")).toObject();
    h.channels.roll = ch.value(QLatin1String("roll")).toInt(0);
    h.channels.pitch = ch.value(QLatin1String("pitch")).toInt(1);
    h.channels.throttle = ch.value(QLatin1String("throttle")).toInt(2);
    h.channels.rudder = ch.value(QLatin1String("rudder")).toInt(3);

    const QJsonObject fly = o.value(QLatin1String("fly")).toObject();
    h.fly.armAtIdle = fly.value(QLatin1String("armAtIdle")).toBool(true);
    h.fly.softStart = fly.value(QLatin1String("softStart")).toBool(false);
    h.fly.softStartSec = fly.value(QLatin1String("softStartSec")).toInt(3);
    // A nested part that is absent keeps the defaults of its struct; one that is present is
    // replaced as a whole, with gaps filled by its own fromJson.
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

// Every field is written, including those still at their defaults. That matters for the input
// axes: a left-out yAxis of 4 would come back as 1.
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
    // QJsonObject holds its children by value, so each inner object has to be complete before it
    // is put into the next one.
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
    // The switch, the rates and both curves write themselves, which keeps their keys next to the
    // functions that read them.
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

} // namespace velarc
