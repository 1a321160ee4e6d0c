/*
 * Converts an EscPreset to and from its JSON object, with the same five keys in both directions.
 */
#include "profiles/escpreset.h"

#include "core/rcchannels.h"

namespace velarc {

EscPreset EscPreset::fromJson(const QJsonObject &o)
{
    EscPreset e;
    e.id = o.value(QLatin1String("id")).toString();
    e.name = o.value(QLatin1String("name")).toString();
    // An endpoint that is missing or not a number falls back to its RcChannels default. A missing
    // id or name becomes empty, and ProfileManager drops such a preset on loading.
    e.neutral = o.value(QLatin1String("neutral")).toInt(RcChannels::EscNeutral);
    e.fullForward = o.value(QLatin1String("fullForward")).toInt(RcChannels::EscFullForward);
    e.fullReverse = o.value(QLatin1String("fullReverse")).toInt(RcChannels::EscFullReverse);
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

} // namespace velarc
