/*
 * Converts a preset to and from JSON under the same five keys; a missing or mistyped text or data
 * field reads as empty instead of failing, so whoever needs an id or a kind must check it after
 * fromJson.
 */
#include "profiles/userpreset.h"

#include "core/jsonfields.h"

namespace velarc {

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
