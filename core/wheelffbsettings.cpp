/*
 * Converts the force-feedback settings to and from JSON under the same keys in both directions, so
 * a key renamed on one side only would lose its stored value. The feel gains are range-limited
 * while they are read; the other numbers are read without a range here and get theirs in
 * WheelForceFeedback::load().
 */
#include "core/wheelffbsettings.h"

#include "core/jsonfields.h"

namespace velarc {

FfbFeel FfbFeel::fromJson(const QJsonObject &o, const FfbFeel &fallback)
{
    // The caller chooses the fallback, so a partial object can be laid over an existing feel as
    // well as over the defaults.
    FfbFeel f;
    f.cornering = json::readClampedReal(o.value(QLatin1String("cornering")), fallback.cornering, 0.0f, 2.0f);
    f.weight = json::readClampedReal(o.value(QLatin1String("weight")), fallback.weight, 0.0f, 2.0f);
    f.bumps = json::readClampedReal(o.value(QLatin1String("bumps")), fallback.bumps, 0.0f, 2.0f);
    f.smoothing = json::readClampedReal(o.value(QLatin1String("smoothing")), fallback.smoothing, 0.0f, 1.0f);
    return f;
}

QJsonObject FfbFeel::toJson() const
{
    return QJsonObject{{QStringLiteral("cornering"), json::realValue(cornering)},
                       {QStringLiteral("weight"), json::realValue(weight)},
                       {QStringLiteral("bumps"), json::realValue(bumps)},
                       {QStringLiteral("smoothing"), json::realValue(smoothing)}};
}

WheelFfbSettings WheelFfbSettings::fromJson(const QJsonObject &o)
{
    WheelFfbSettings s;
    s.strength = json::readReal(o.value(QLatin1String("strength")), 0.35f);
    s.centering = json::readReal(o.value(QLatin1String("centering")), 0.5f);
    s.nativeCentering = json::readReal(o.value(QLatin1String("nativeCentering")), 1.0f);
    // Only a JSON boolean counts: a stored 1 or "true" reads as false.
    s.autoEngage = o.value(QLatin1String("autoEngage")).toBool(false);
    // Without a "feel" object, toObject() gives an empty one, and the FfbFeel defaults serve as
    // fallbacks.
    s.feel = FfbFeel::fromJson(o.value(QLatin1String("feel")).toObject(), FfbFeel{});
    return s;
}

QJsonObject WheelFfbSettings::toJson() const
{
    return QJsonObject{{QStringLiteral("strength"), json::realValue(strength)},
                       {QStringLiteral("centering"), json::realValue(centering)},
                       {QStringLiteral("nativeCentering"), json::realValue(nativeCentering)},
                       {QStringLiteral("autoEngage"), autoEngage},
                       {QStringLiteral("feel"), feel.toJson()}};
}

} // namespace velarc
