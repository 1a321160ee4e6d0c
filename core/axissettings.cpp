/*
 * Shapes raw axis readings into control outputs and converts axis and drive settings to and from
 * JSON. A reading passes through calibration, inversion, deadzone, response curve and output range
 * inside apply, which calls the smaller steps in that order. Shaping keeps no state between calls,
 * so the result depends on the reading and the configuration alone. Loading accepts most numbers
 * as they stand, and the shaping code copes with unusable ones when it runs.
 */
#include "core/axissettings.h"

#include "core/jsonfields.h"

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// A calibrated travel no longer than this counts as none, which keeps the divisions in calibrate
// away from zero.
constexpr float MinSpan = 0.0001f;
constexpr float MinExpo = 0.0001f;
// Files and the API can carry any deadzone; 1 or more would divide by zero.
constexpr float MaxDeadzone = 0.99f;
// Floor for the deadzone of a unipolar axis, so slight noise at rest gives 0 even with deadzone
// set to 0: an uncalibrated -0.98 becomes 0.01, which is below 0.02.
constexpr float MinUnipolarDeadzone = 0.02f;
// Below this an exponent makes the curve degenerate (a step or 0/0).
constexpr float MinCurveExponent = 1e-4f;

float usableDeadzone(float dz)
{
    // Tested before the clamp because std::clamp hands NaN back unchanged. Infinity also becomes 0
    // here, while a finite 1.5 becomes 0.99.
    if (!std::isfinite(dz))
        return 0.0f;
    return std::clamp(dz, 0.0f, MaxDeadzone);
}

} // namespace

// The result is not clamped: a reading beyond the recorded ends goes past -1 or 1, and apply
// limits it later.
float AxisConfig::calibrate(float x, bool bipolar) const
{
    if (!useCalibration)
        return x;
    // Each side of the centre has its own span, so an off-centre axis still reaches both ends.
    // With min -0.8, centre 0.2 and max 1.0, a reading of -0.3 gives -(0.5 / 1.0) = -0.5 and 0.6
    // gives 0.4 / 0.8 = 0.5.
    if (bipolar) {
        if (x < inputCenter) {
            const float span = inputCenter - inputMin;
            return span > MinSpan ? -((inputCenter - x) / span) : 0.0f;
        }
        const float span = inputMax - inputCenter;
        return span > MinSpan ? (x - inputCenter) / span : 0.0f;
    }
    // One span from rest to full press, giving 0..1. Reversed bounds make the span negative and so
    // give 0.
    const float span = inputMax - inputMin;
    return span > MinSpan ? (x - inputMin) / span : 0.0f;
}

float AxisConfig::applyCurve(float t) const
{
    const float k = curveExponent;
    switch (curve) {
    case Exponential:
        // Written as a negated comparison so that a NaN exponent also falls back to the straight
        // line.
        if (!(k > MinCurveExponent))
            return t;
        return std::pow(t, k);
    case Logarithmic:
        // Negative exponents are allowed here and bend the curve the other way. At t = 0.5, k = 2
        // gives about 0.72 and k = -2 about 0.28; 0 and 1 map to themselves in both cases.
        if (!(std::fabs(k) >= MinCurveExponent))
            return t;
        return std::log((std::exp(k) - 1.0f) * t + 1.0f) / k;
    // Linear and any unknown curve number from a file end up here.
    default:
        return t;
    }
}

float AxisConfig::apply(float x, bool bipolar) const
{
    float g = calibrate(x, bipolar);
    if (inverted)
        g = -g;

    if (bipolar) {
        const float dz = usableDeadzone(deadzone);
        const float m = std::fabs(g);
        float b = 0.0f;
        // The travel outside the deadzone is stretched back to 0..1, so output starts from 0 at
        // the edge instead of jumping. With deadzone 0.1 and g = -0.55, t is 0.45 / 0.9 = 0.5; an
        // exponent of 2 makes it 0.25, and the sign returns it as -0.25.
        if (!(dz > m)) {
            const float s = g > 0.0f ? 1.0f : -1.0f;
            const float t = (m - dz) / (1.0f - dz);
            float c = applyCurve(t);
            // Angle scaling can push past full lock, where a falling
            // logarithmic curve has no value: hold it at full lock.
            if (!std::isfinite(c) && t > 1.0f)
                c = applyCurve(1.0f);
            b = s * c;
        }
        // Blends in a cubic to soften the middle while leaving -1, 0 and 1 in place: expo 0.5
        // turns 0.5 into 0.0625 + 0.25 = 0.3125. Only the bipolar path uses expo.
        const float e = expo > MinExpo ? expo * b * b * b + (1.0f - expo) * b : b;
        // The output limits are on a 0..1 scale with 0.5 as centre, so the value is mapped there
        // and then back to -1..1. Limits 0 and 1 leave it unchanged; limits 0 and 0.8 give -1 to
        // 0.6, with the middle at -0.2.
        const float d = ((maxOutput - minOutput) * e * 0.5f + (maxOutput + minOutput) * 0.5f - 0.5f) * 2.0f;
        // Checked before the clamp, which would let NaN through; a bad reading or setting yields
        // the centre.
        if (!std::isfinite(b) || !std::isfinite(d))
            return 0.0f;
        return std::clamp(d, -1.0f, 1.0f);
    }

    float v;
    if (useCalibration) {
        // A calibrated pedal runs from its recorded rest (0) to its recorded
        // full press (1), so rest stays below the pedal threshold and a full
        // press still reaches the whole output range. Bounds that describe no
        // travel (too close, reversed or not finite) leave the pedal at rest:
        // inverting "no position" must not read as a full press.
        const float span = inputMax - inputMin;
        if (!(span > MinSpan) || !std::isfinite(span))
            return 0.0f;
        const float c = calibrate(x, false);
        // Inversion mirrors within 0..1 here, since negating a calibrated position would clamp it
        // to 0.
        v = std::clamp(inverted ? 1.0f - c : c, 0.0f, 1.0f);
    } else {
        // Without calibration the full -1..1 travel is used and inversion comes before the shift:
        // 0.5 gives 0.75, or 0.25 when inverted.
        v = std::clamp(((inverted ? -x : x) + 1.0f) * 0.5f, 0.0f, 1.0f);
    }
    const float dz = std::max(MinUnipolarDeadzone, usableDeadzone(deadzone));
    // Inside the deadzone the output is 0 even if minOutput is higher; minOutput applies from the
    // edge onwards. With deadzone 0.02, limits 0.2 and 1 and a linear curve, v = 0.51 gives m =
    // 0.5 and an output of 0.6.
    if (dz > v)
        return 0.0f;
    const float m = applyCurve((v - dz) / (1.0f - dz));
    const float d = (maxOutput - minOutput) * m + minOutput;
    if (!std::isfinite(m) || !std::isfinite(d))
        return 0.0f;
    return std::clamp(d, 0.0f, 1.0f);
}

// ---- file format ----

AxisConfig AxisConfig::fromJson(const QJsonObject &o)
{
    // The fallbacks repeat the member initialisers in the header, so a sparse entry equals a
    // default axis. Change both together.
    AxisConfig a;
    a.name = o.value(QLatin1String("name")).toString();
    a.inverted = o.value(QLatin1String("inverted")).toBool(false);
    a.deadzone = json::readReal(o.value(QLatin1String("deadzone")), 0.0f);
    a.minOutput = json::readReal(o.value(QLatin1String("minOutput")), 0.0f);
    a.maxOutput = json::readReal(o.value(QLatin1String("maxOutput")), 1.0f);
    a.curve = o.value(QLatin1String("curve")).toInt(0);
    a.curveExponent = json::readReal(o.value(QLatin1String("curveExponent")), 2.0f);
    a.expo = json::readReal(o.value(QLatin1String("expo")), 0.0f);
    a.inputMin = json::readReal(o.value(QLatin1String("inputMin")), -1.0f);
    a.inputMax = json::readReal(o.value(QLatin1String("inputMax")), 1.0f);
    a.inputCenter = json::readReal(o.value(QLatin1String("inputCenter")), 0.0f);
    a.useCalibration = o.value(QLatin1String("useCalibration")).toBool(false);
    return a;
}

QJsonObject AxisConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("inverted"), inverted);
    o.insert(QStringLiteral("deadzone"), json::realValue(deadzone));
    o.insert(QStringLiteral("minOutput"), json::realValue(minOutput));
    o.insert(QStringLiteral("maxOutput"), json::realValue(maxOutput));
    o.insert(QStringLiteral("curve"), curve);
    o.insert(QStringLiteral("curveExponent"), json::realValue(curveExponent));
    o.insert(QStringLiteral("expo"), json::realValue(expo));
    o.insert(QStringLiteral("inputMin"), json::realValue(inputMin));
    o.insert(QStringLiteral("inputMax"), json::realValue(inputMax));
    o.insert(QStringLiteral("inputCenter"), json::realValue(inputCenter));
    o.insert(QStringLiteral("useCalibration"), useCalibration);
    return o;
}

AxisSettings AxisSettings::fromJson(const QJsonObject &o)
{
    AxisSettings s;
    // The default axes supply the keys to look for, and an axis absent from the file keeps its
    // defaults. The key is copied first because the assignment below replaces the name too.
    for (AxisConfig &axis : s.axes) {
        const QString key = axis.name;
        if (!o.contains(key))
            continue;
        axis = AxisConfig::fromJson(o.value(key).toObject());
        axis.name = key; // the entry's key names the axis, whatever "name" says
    }
    s.escMode = o.value(QLatin1String("escMode")).toInt(EscModeStandard);
    // Any non-zero mode selects the custom endpoints, so a stored 1 would otherwise switch to
    // them.
    if (s.escMode == 1) // retired mode
        s.escMode = EscModeStandard;
    s.escPresetId = o.value(QLatin1String("escPresetId")).toString();
    s.escNeutral = o.value(QLatin1String("escNeutral")).toInt(StandardNeutral);
    s.escFullForward = o.value(QLatin1String("escFullForward")).toInt(StandardFullForward);
    s.escFullReverse = o.value(QLatin1String("escFullReverse")).toInt(StandardFullReverse);
    s.steeringLeft = o.value(QLatin1String("steeringLeft")).toInt(0);
    s.steeringCenter = o.value(QLatin1String("steeringCenter")).toInt(1024);
    s.steeringRight = o.value(QLatin1String("steeringRight")).toInt(2047);
    // A missing value gives 900, while 10 is raised to 90 and 5000 lowered to 2520.
    s.wheelRotationDeg = std::clamp(o.value(QLatin1String("wheelRotationDeg")).toInt(DefaultWheelRotationDeg),
                                    MinWheelRotationDeg, MaxWheelRotationDeg);
    s.steeringAngleDeg = std::max(0, o.value(QLatin1String("steeringAngleDeg")).toInt(0));
    s.smoothDeceleration = o.value(QLatin1String("smoothDeceleration")).toBool(false);
    s.decelRate = o.value(QLatin1String("decelRate")).toInt(20);
    s.pitLimiterEnabled = o.value(QLatin1String("pitLimiterEnabled")).toBool(false);
    s.pitLimiterValue = o.value(QLatin1String("pitLimiterValue")).toInt(1200);
    s.gearThrottleLimitEnabled = o.value(QLatin1String("gearThrottleLimitEnabled")).toBool(false);
    // Read only when present, so that older or partial files keep 100 percent for every gear.
    if (o.contains(QLatin1String("gearThrottleLimitPercent")))
        json::readIntArray(o.value(QLatin1String("gearThrottleLimitPercent")), s.gearThrottleLimitPercent);
    s.reverseEnabled = o.value(QLatin1String("reverseEnabled")).toBool(false);
    s.reverseButtonIndex = o.value(QLatin1String("reverseButtonIndex")).toInt(-1);
    s.reverseMaxPercent = o.value(QLatin1String("reverseMaxPercent")).toInt(100);
    // Soft start and the two throttle filters default to on, so a file without these keys loads
    // with them active.
    s.softStartEnabled = o.value(QLatin1String("softStartEnabled")).toBool(true);
    s.softStartDurationSec = o.value(QLatin1String("softStartDurationSec")).toInt(30);
    s.softStartFloorPercent = o.value(QLatin1String("softStartFloorPercent")).toInt(10);
    s.stuckThrottleDetectionEnabled = o.value(QLatin1String("stuckThrottleDetectionEnabled")).toBool(true);
    s.throttleSpikeRejectionEnabled = o.value(QLatin1String("throttleSpikeRejectionEnabled")).toBool(true);
    return s;
}

// Each axis is stored under its own name beside the other settings. Names must stay distinct and
// match the default ones, because a repeated key overwrites the earlier entry and fromJson looks
// up the default names only.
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
    o.insert(QStringLiteral("gearThrottleLimitPercent"), json::intArray(gearThrottleLimitPercent));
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

} // namespace velarc
