#pragma once

// The kit's look: colour tokens, fonts, palette, the global stylesheet and the
// motion settings every animation follows. Applied once at start-up.

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QPair>
#include <QPalette>
#include <QString>
#include <QVariant>

class QApplication;
class QWidget;

namespace kivo {

namespace theme {
// Light values until applyTheme() picks the dark theme; read-only afterwards.
extern QColor background;
extern QColor mid;
extern QColor ink;
extern QColor inkSecondary;
extern QColor inkMuted;
extern QColor inkDisabled;
extern QColor primary;
extern QColor accent;
extern QColor danger;
extern QColor success;
extern QColor surface;
extern QColor surface2;
extern QColor border;
extern QColor borderHover;
extern QColor borderStrong;
extern QColor hairline;
extern QColor toggleOff;
extern QColor inkHover;
extern QColor primaryHover;
extern QColor link;
extern QColor infoSoft;
extern QColor dangerText;
extern QColor dangerSoft;
extern QColor successText;
extern QColor successSoft;
extern QColor successBorder;
extern QColor warning;
extern QColor warningText;
extern QColor warningSoft;
extern QColor warningRow;
extern QColor neutralSoft;
extern QColor shadow;
extern QColor tooltipText;
extern QColor toggleOn;
extern QColor raised;
} // namespace theme

// Tone of pills, dots and badges; any other value counts as Neutral.
enum class Tone : int { Neutral = 0, Info = 1, Warning = 2, Success = 3, Danger = 4 };

// Registers the kit's Qt resources (stylesheet, images, fonts). applyTheme()
// calls it; code that needs the resources without a theme may call it too.
void initResources();

void applyTheme(QApplication *app);
bool loadThemeChoice();
void saveThemeChoice(bool dark);
bool isDarkTheme();
void applyDarkColors();
QPalette buildPalette();

// Light colour -> dark colour, first match wins.
const QList<QPair<QString, QString>> &darkColorPairs();
QString remapStyleSheet(const QString &text);

QFont uiFont(double px, int weight = 400);
QFont monoFont(double px, int weight = 400);
QString colorName(const QColor &colour);
void setPropertyAndRepolish(QWidget *widget, const char *name, const QVariant &value);
// Polishes a widget anew after a state its style sheet sizes it by (such as
// :checked) changed: its size hint follows, not only its colours.
void repolishSize(QWidget *widget);

QColor toneBackground(Tone tone);
QColor toneSolid(Tone tone);
QColor toneText(Tone tone);

// The easing curve shared by the kit's transitions.
QEasingCurve kitEasing();
bool animationsEnabled();
int motionDuration(int ms);

} // namespace kivo

#include "kivoui/motion.h"
