/*
 * Converts the LED strip settings to and from JSON and edits the per-LED colour list. Reading
 * starts from a default object and falls back field by field, so a partial or mistyped file still
 * gives a complete set. The two LedSettings converters pass list entries to the helpers in the
 * unnamed namespace, which in turn rely on RgbColor for the colour part. The run-time push fields
 * are neither read nor written.
 */
#include "core/ledsettings.h"

#include <QJsonArray>

namespace velarc {

int LedSettings::modeFromString(const QString &text)
{
    if (text == QLatin1String("per_led"))
        return PerLed;
    if (text == QLatin1String("range"))
        return Range;
    return Global;
}

// These spellings must stay equal to the ones modeFromString compares with, or a saved mode loads
// as global. A value outside the enum is written as "global", so 7 comes back as 0.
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

// ---- file format ----

namespace {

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

// A zone without percentages spans 0 to 100. Reversed or oversized values are kept as they are;
// zoneLeds deals with them when the commands are built.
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

} // namespace

// Keeps the low 8 bits instead of clamping: 256 becomes 0 and -1 becomes 255. An empty object,
// which toObject() returns for a missing colour, gives 0, 255, 0.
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

// Numbers are not range-checked here; buildCommands clamps the count and brightness it sends. A
// number with a fraction also takes the fallback, so a brightness of 50.5 reads as 99.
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
    // An element that is not an object still adds an entry, LED 0 in green, so list positions
    // match the file.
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

// Stops at the first match, as the lookup in buildCommands does, so a later duplicate of the index
// keeps its old colour and does not affect what is sent.
void LedSettings::setLedColor(int index, const RgbColor &color)
{
    for (LedColor &entry : ledColors) {
        if (entry.index == index) {
            entry.color = color;
            return;
        }
    }
    ledColors.append(LedColor{index, color});
}

} // namespace velarc
