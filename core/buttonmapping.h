#pragma once

#include "core/buttoncodes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

namespace velarc {

class RcChannels;

// One button-to-channel mapping.
struct ButtonMapping
{
    enum Mode { Press = 0, HoldRaise = 1, HoldLower = 2, Toggle = 3, SwitchPosition = 4 };

    QString name;
    ButtonCode buttonIndex = -1;
    QList<ButtonCode> extraButtons;
    int channel = 3; // 0-based: 3 is CH4
    int mode = Press;
    int outputValue = 2047;
    int rateUnitsPerSec = 1024;
    int minValue = 0;
    int maxValue = 2047;
    int startValue = 0;
    bool activatesPitLimiter = false;

    static ButtonMapping fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // buttonIndex when set, then every extra button that is set.
    QList<int> allButtons() const;
    bool anyHeld(const std::function<bool(int)> &isHeld) const;

    bool operator==(const ButtonMapping &) const = default;
};

// The mappings in the user's order, plus the transmit pipeline's run-time
// state per mapping. Only the mappings are stored; the tables live while
// transmitting and are emptied at start and stop.
struct ButtonMappingSet
{
    QList<ButtonMapping> mappings;

    QHash<int, double> rateValues;        // channel -> current value of a hold-to-raise/lower channel
    QHash<int, bool> toggleStates;        // channel -> on/off
    QHash<int, int> positionValues;       // channel -> value of the last pressed switch position
    QHash<int, bool> previousButtonStates; // button code -> held on the previous tick

    // Reads the stored list; the run-time tables start empty.
    static ButtonMappingSet fromJson(const QJsonArray &array);

    // Empties the tables and seeds each hold channel with its start value.
    void resetRuntimeState();
    // Fills channel indexes first..last from the held buttons.
    void apply(RcChannels &channels, int first, int last, const std::function<bool(int)> &isHeld, int tickMs);
    bool anyPitLimiterButtonHeld(const std::function<bool(int)> &isHeld) const;
    // Whether a mapping with a button set drives that channel index.
    bool usesChannel(int channel) const;
    // Overwrites the first mapping with the same buttonIndex (the primary
    // code alone is the key; -1 matches -1), else appends. Never reorders;
    // the run-time tables are left as they are.
    void upsertMapping(const ButtonMapping &mapping);

    bool operator==(const ButtonMappingSet &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::ButtonMapping)
Q_DECLARE_METATYPE(velarc::ButtonMappingSet)
