#pragma once

// Display rules that the race control page, the car cards and the car dialog
// share: car numbers and colours, a station's status and notice, the texts of
// gear, steering and caps, and the state of a stop/resume button.

#include "kivoui/theme.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>

class QLabel;
class QPushButton;
class QWidget;

namespace velarc {

struct RaceStation;

// Car numbers take these by car index modulo 8, the same in both themes.
extern const std::array<QColor, 8> carNumberColors;

// Steering below this magnitude reads as centred.
inline constexpr double SteerCentreBand = 0.05;

struct StationStatus
{
    QString text;
    kivo::Tone tone = kivo::Tone::Neutral;
};

// The kit's plain buttons look the same checked or not; a chosen cap must show.
extern const char CapChoiceStyle[];

// A label in the UI font at weight 700, coloured by an inline style sheet.
QLabel *makeBoldLabel(const QString &text, const QColor &colour, int px, QWidget *parent = nullptr);

QColor carNumberColor(int carIndex);
// 01, 02 … 10: index 0 is car 01.
QString carNumberText(int carIndex);
// "Full" for no cap, else "75%".
QString capText(int percent);
// "R" for reverse, "N" for neutral, else the gear's number.
QString gearText(int gear);
// "0" near the centre, else "L36" or "R50".
QString steerText(double steering);

// The cap a car really gets: the lower of its own cap and the all-cars cap
// where both are set, the one that is set, or 0 for none.
int effectiveCapPercent(int ownPercent, int allCarsPercent);
int effectiveCapPercent(const RaceStation &station);

StationStatus stationStatus(const RaceStation &station);
// Why a car does not run normally; empty when nothing needs saying.
QString stationNotice(const RaceStation &station);

// Text, enabled state and "txState" of a stop/resume button for a station.
void applyStopButtonState(QPushButton *button, const RaceStation &station, const QString &stopText,
                          const QString &resumeText);

// The program's style sheet gives every button its font, which wins over
// setFont; a button that needs a font of its own names it in its own sheet.
// Letter spacing, which style sheets cannot set, stays with setFont.
QString buttonFontRule(const QFont &font);

// setStyleSheet re-parses the sheet and restyles the widget even when the
// text is the same; views refreshed ten times a second set it only on change.
// Compares against the dark theme's remapped text, which is what the widget holds.
void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet);

} // namespace velarc
