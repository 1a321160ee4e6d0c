#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

namespace velarc {

// One virtual button: device index * 160 plus a local code (0..127 buttons,
// 128..143 hat directions, 144..159 axis halves). Negative means none.
using ButtonCode = int;

namespace ButtonCodes {
constexpr int PerDevice = 160;
constexpr int FirstButton = 0;
constexpr int ButtonCount = 128;
constexpr int FirstHat = 128;
constexpr int FirstAxisHalf = 144;
} // namespace ButtonCodes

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

    void resetRuntimeState()
    {
        rateValues.clear();
        toggleStates.clear();
        positionValues.clear();
        previousButtonStates.clear();
    }

    bool operator==(const ButtonMappingSet &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::ButtonMapping)
Q_DECLARE_METATYPE(velarc::ButtonMappingSet)
