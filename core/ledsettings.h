#pragma once

#include <QJsonObject>
#include <QString>
#include <QList>
#include <QMetaType>
#include <QtGlobal>

namespace velarc {

// One colour of the LED strip. Green unless set, as the strip and the file
// reader both start from green.
struct RgbColor
{
    quint8 r = 0;
    quint8 g = 255;
    quint8 b = 0;

    static RgbColor fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const RgbColor &) const = default;
};

// The colour of one LED in per-LED mode.
struct LedColor
{
    int index = 0;
    RgbColor color;

    bool operator==(const LedColor &) const = default;
};

// A stretch of the strip, by percentage of its length, in range mode.
struct LedZone
{
    int startPercent = 0;
    int endPercent = 100;
    RgbColor color;

    bool operator==(const LedZone &) const = default;
};

// The receiver's LED strip.
struct LedSettings
{
    enum Mode { Global = 0, PerLed = 1, Range = 2 };

    int ledCount = 8;
    int brightness = 99;
    int activePercentage = 100;
    bool powerOn = true;
    int powerButtonIndex = -1;
    int mode = Global;
    RgbColor globalColor; // green
    int selectedLedIndex = 0;
    QList<LedColor> ledColors;
    int selectedZoneIndex = 0;
    QList<LedZone> rangeZones;

    // Run-time state of the push to the receiver; never stored.
    int pushState = 0;
    bool pushActive = false;
    int pushItem = 0;

    static LedSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // "per_led" and "range" exactly; anything else is the global mode.
    static int modeFromString(const QString &text);
    static QString modeToString(int mode);

    // Sets the colour of LED `index`: the first entry of that index takes it,
    // or a new entry is appended. The index is not checked against ledCount
    // and no entry is ever removed.
    void setLedColor(int index, const RgbColor &color);

    bool operator==(const LedSettings &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::RgbColor)
Q_DECLARE_METATYPE(velarc::LedSettings)
