#include "profiles/escpreset.h"

namespace velarc {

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

} // namespace velarc
