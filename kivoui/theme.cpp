/*
 * Holds the shared colour tokens and turns them into the application's style, palette, font and
 * stylesheet. applyTheme() reads the theme choice, overwrites the light tokens if it is dark, and
 * only then builds what depends on them. Stylesheet text takes another road: its light hex colours
 * are swapped through a table, here for the application's sheet and through StyleRemapper for
 * sheets set on widgets. The remaining functions read the tokens or the motion setting at the time
 * of the call, so they follow the chosen theme only once applyTheme() has run.
 */
#include "kivoui/theme.h"

#include "kivoui/kivostyle.h"
#include "kivoui/styleremapper.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>

#include <cmath>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initKivoResourcesOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Q_INIT_RESOURCE(kivo);
}

namespace kivo {

namespace theme {
// Tokens with equal light values are still separate, since they part in the dark theme: surface,
// tooltipText and raised are all white here, but become #141B23, #0F1720 and #E8EDF3. Pick a token
// by its role, not by its light colour.
QColor background{0xF3, 0xF5, 0xF8};
QColor mid{0xE1, 0xE6, 0xED};
QColor ink{0x0F, 0x17, 0x20};
QColor inkSecondary{0x5B, 0x66, 0x75};
QColor inkMuted{0x8A, 0x94, 0xA3};
QColor inkDisabled{0xA7, 0xB0, 0xBC};
QColor primary{0x0F, 0x17, 0x20};
QColor accent{0x4C, 0xC2, 0xFF};
QColor danger{0xE5, 0x26, 0x2B};
QColor success{0x12, 0xA6, 0x6A};
QColor surface{0xFF, 0xFF, 0xFF};
QColor surface2{0xF7, 0xF9, 0xFB};
QColor border{0xE6, 0xEA, 0xF0};
QColor borderHover{0xD5, 0xDC, 0xE5};
QColor borderStrong{0xCF, 0xD6, 0xDF};
QColor hairline{0xEE, 0xF1, 0xF5};
QColor toggleOff{0xD9, 0xDE, 0xE6};
QColor inkHover{0x3B, 0x45, 0x52};
QColor primaryHover{0x26, 0x31, 0x3D};
QColor link{0x0B, 0x7F, 0xD0};
QColor infoSoft{0xE3, 0xF2, 0xFC};
QColor dangerText{0xC8, 0x1F, 0x24};
QColor dangerSoft{0xFD, 0xE8, 0xE8};
QColor successText{0x0D, 0x8A, 0x57};
QColor successSoft{0xE3, 0xF6, 0xEC};
QColor successBorder{0xBF, 0xE8, 0xD3};
QColor warning{0xD9, 0x8A, 0x00};
QColor warningText{0xB0, 0x6F, 0x00};
QColor warningSoft{0xFD, 0xF1, 0xDC};
QColor warningRow{0xFF, 0xFA, 0xF0};
QColor neutralSoft{0xEE, 0xF1, 0xF5};
QColor shadow{0x0F, 0x17, 0x20};
QColor tooltipText{0xFF, 0xFF, 0xFF};
QColor toggleOn{0x0F, 0x17, 0x20};
QColor raised{0xFF, 0xFF, 0xFF};
} // namespace theme

namespace {

bool g_dark = false;

const char *const kFontFiles[] = {
    ":/fonts/Geist-Regular.ttf",
    ":/fonts/Geist-Medium.ttf",
    ":/fonts/Geist-SemiBold.ttf",
    ":/fonts/GeistMono-Regular.ttf",
    ":/fonts/GeistMono-Medium.ttf",
};

// The check and radio-dot images are drawn on an ink fill, which is light in
// the dark theme: those two need a dark mark there. Colours in images cannot be
// re-coloured like the stylesheet text, so the dark sheet names dark variants.
QString useDarkImages(QString sheet)
{
    sheet.replace(QLatin1String(":/theme/check.png"), QLatin1String(":/theme/check-dark.png"));
    sheet.replace(QLatin1String(":/theme/radio-dot.png"), QLatin1String(":/theme/radio-dot-dark.png"));
    return sheet;
}

} // namespace

void initResources()
{
    initKivoResourcesOnce();
}

// A non-empty environment variable wins over the stored setting, and the comparison is exact:
// "dark" gives dark, while "Dark" or anything else gives light. A setting that was never saved
// reads as an empty string, so light is the default.
bool loadThemeChoice()
{
    const QByteArray env = qgetenv("ORNKIVO_THEME");
    if (!env.isEmpty())
        return env == "dark";
    QSettings settings;
    return settings.value(QStringLiteral("ui/theme")).toString() == QLatin1String("dark");
}

// Only stores the choice. The running theme stays as it is until applyTheme() reads the setting,
// and the environment variable still overrides it.
void saveThemeChoice(bool dark)
{
    QSettings settings;
    settings.setValue(QStringLiteral("ui/theme"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

bool isDarkTheme()
{
    return g_dark;
}

// Leaves accent, danger, success and warning alone: they have one value for both themes. Nothing
// here keeps the light values, so there is no way back within the run.
void applyDarkColors()
{
    using namespace theme;
    background = QColor(0x0B, 0x10, 0x16);
    mid = QColor(0x2E, 0x39, 0x46);
    ink = QColor(0xE8, 0xED, 0xF3);
    inkSecondary = QColor(0xA3, 0xAE, 0xBC);
    inkMuted = QColor(0x76, 0x81, 0x8F);
    inkDisabled = QColor(0x4E, 0x58, 0x66);
    primary = QColor(0xE8, 0xED, 0xF3);
    surface = QColor(0x14, 0x1B, 0x23);
    surface2 = QColor(0x1A, 0x22, 0x2C);
    border = QColor(0x26, 0x30, 0x3B);
    borderHover = QColor(0x34, 0x40, 0x4D);
    borderStrong = QColor(0x3C, 0x48, 0x56);
    hairline = QColor(0x1F, 0x28, 0x32);
    toggleOff = QColor(0x3A, 0x45, 0x53);
    inkHover = QColor(0xC3, 0xCC, 0xD7);
    primaryHover = QColor(0xC9, 0xD2, 0xDD);
    link = QColor(0x7F, 0xD3, 0xFF);
    infoSoft = QColor(0x0F, 0x2A, 0x3D);
    dangerText = QColor(0xFF, 0x84, 0x87);
    dangerSoft = QColor(0x3A, 0x16, 0x19);
    successText = QColor(0x46, 0xD9, 0x9C);
    successSoft = QColor(0x0E, 0x2E, 0x22);
    successBorder = QColor(0x1D, 0x5A, 0x40);
    warningText = QColor(0xFF, 0xBE, 0x55);
    warningSoft = QColor(0x33, 0x26, 0x0C);
    warningRow = QColor(0x2A, 0x22, 0x10);
    neutralSoft = QColor(0x1F, 0x28, 0x32);
    shadow = QColor(0x00, 0x00, 0x00);
    tooltipText = QColor(0x0F, 0x17, 0x20);
    toggleOn = accent;
    raised = QColor(0xE8, 0xED, 0xF3);
}

// Copies the tokens as they are now, so applyDarkColors() has to come first in a dark run.
QPalette buildPalette()
{
    using namespace theme;
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, surface2);
    p.setColor(QPalette::ToolTipBase, primary);
    p.setColor(QPalette::ToolTipText, tooltipText);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::PlaceholderText, inkMuted);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::BrightText, danger);
    p.setColor(QPalette::Light, surface);
    p.setColor(QPalette::Midlight, hairline);
    p.setColor(QPalette::Mid, mid);
    p.setColor(QPalette::Dark, borderStrong);
    p.setColor(QPalette::Shadow, inkMuted);
    p.setColor(QPalette::Highlight, infoSoft);
    p.setColor(QPalette::HighlightedText, ink);
    p.setColor(QPalette::Link, link);
    p.setColor(QPalette::LinkVisited, link);
    // The calls above set a role for all colour groups, so the disabled text colours must come
    // after them or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, inkDisabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, inkDisabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, inkDisabled);
    return p;
}

// Keys must be upper case with six digits, the form remapStyleSheet() looks up. No dark value may
// also be a key: StyleRemapper sees its own result again on later events, and a second pass has to
// leave it unchanged. A hex value has just one translation, so #FFFFFF turns into the dark surface
// even where a sheet uses it for text.
const QList<QPair<QString, QString>> &darkColorPairs()
{
    static const QList<QPair<QString, QString>> pairs = {
        {"#F3F5F8", "#0B1016"}, {"#FFFFFF", "#141B23"}, {"#F7F9FB", "#1A222C"},
        {"#E6EAF0", "#26303B"}, {"#D5DCE5", "#34404D"}, {"#E1E6ED", "#2E3946"},
        {"#CFD6DF", "#3C4856"}, {"#EEF1F5", "#1F2832"}, {"#D9DEE6", "#3A4553"},
        {"#0F1720", "#E8EDF3"}, {"#5B6675", "#A3AEBC"}, {"#8A94A3", "#76818F"},
        {"#A7B0BC", "#4E5866"}, {"#3B4552", "#C3CCD7"}, {"#26313D", "#C9D2DD"},
        {"#0B7FD0", "#7FD3FF"}, {"#E3F2FC", "#0F2A3D"}, {"#CDEBFF", "#16405C"},
        {"#C81F24", "#FF8487"}, {"#FDE8E8", "#3A1619"}, {"#F4C7C8", "#5A2226"},
        {"#0D8A57", "#46D99C"}, {"#E3F6EC", "#0E2E22"}, {"#BFE8D3", "#1D5A40"},
        {"#B06F00", "#FFBE55"}, {"#FDF1DC", "#33260C"}, {"#FFFAF0", "#2A2210"},
        {"#E9EDF2", "#27313C"}, {"#CDD5E1", "#3A4553"}, {"#F5F5F5", "#1A222C"},
        {"#ECECEC", "#222B36"}, {"#E6E6E6", "#26303B"}, {"#D4D4D4", "#3A4553"},
    };
    return pairs;
}

// Copies the text piece by piece, swapping each known colour on the way. Every match is looked up
// once in the original text, so a replacement is never replaced in turn. In the light theme the
// text comes back as it is.
QString remapStyleSheet(const QString &text)
{
    if (!g_dark || text.isEmpty())
        return text;
    // The word boundary makes the match cover the whole number: an eight-digit #AARRGGBB value
    // matches neither the six-digit nor the three-digit form and is left alone.
    static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})\\b"));
    const auto &pairs = darkColorPairs();
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = hex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString written = m.captured(0);
        QString key = written.toUpper();
        // Short colours are widened by doubling each digit: #fff becomes #FFF, then #FFFFFF, and
        // so finds #141B23.
        if (key.size() == 4) {
            QString wide(QLatin1Char('#'));
            for (int i = 1; i < 4; ++i)
                wide += QString(2, key.at(i));
            key = wide;
        }
        // A colour without a pair keeps its original spelling, including case. StyleRemapper
        // compares the result with its input to tell whether anything changed.
        QString replacement = written;
        for (const auto &pair : pairs) {
            if (pair.first == key) {
                replacement = pair.second;
                break;
            }
        }
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The order matters: resources are registered before fonts and stylesheet are read from them, and
// g_dark and the tokens are settled before the palette and the sheet are derived. A font that
// fails to load is only logged.
void applyTheme(QApplication *app)
{
    initResources();
    for (const char *file : kFontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
            qWarning("kivo theme: failed to load font %s", file);
    }

    g_dark = loadThemeChoice();
    if (g_dark) {
        applyDarkColors();
        // The filter is a child of the application and sees the events of all its widgets. It
        // skips objects that are not widgets, so the application's own sheet is remapped further
        // down.
        if (app)
            app->installEventFilter(new StyleRemapper(app));
    }

    QApplication::setStyle(new KivoStyle);
    QApplication::setPalette(buildPalette());

    QFont font(QStringLiteral("Geist"));
    font.setPointSizeF(10.5);
    font.setWeight(QFont::Weight(400));
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);

    // The colour-scheme hint can only be set from Qt 6.8 on; older Qt keeps
    // the platform's own scheme, which the Fusion palette above overrides.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QGuiApplication::styleHints()->setColorScheme(g_dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light);
#endif

    QFile qss(QStringLiteral(":/theme/kivo.qss"));
    // Without the stylesheet the function ends here, with style, palette and font already in
    // place.
    if (!qss.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("kivo theme: stylesheet missing from resources");
        return;
    }
    QString sheet = remapStyleSheet(QString::fromUtf8(qss.readAll()));
    if (g_dark)
        sheet = useDarkImages(sheet);
    if (app)
        app->setStyleSheet(sheet);
    else
        qApp->setStyleSheet(sheet);
}

// Takes pixels at 96 dpi, where one pixel is 0.75 point: 14 px gives 10.5 pt, the size
// applyTheme() sets for the application.
QFont uiFont(double px, int weight)
{
    QFont f(QStringLiteral("Geist"));
    f.setPointSizeF(px * 0.75);
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont monoFont(double px, int weight)
{
    QFont f(QStringLiteral("Geist Mono"));
    f.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    f.setPointSizeF(px * 0.75);
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString colorName(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

// Stylesheet rules that select on a property are not evaluated again when it changes; unpolishing
// and polishing makes the style match them anew. Use repolishSize() where the rules also change
// the widget's size.
void setPropertyAndRepolish(QWidget *widget, const char *name, const QVariant &value)
{
    if (!widget)
        return;
    widget->setProperty(name, value);
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

void repolishSize(QWidget *widget)
{
    if (!widget)
        return;
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    // Widgets such as buttons keep their size hint until a style change.
    QEvent change(QEvent::StyleChange);
    // Sent directly, so the widget has handled it before updateGeometry() makes the layout ask for
    // the size hint again.
    QCoreApplication::sendEvent(widget, &change);
    widget->updateGeometry();
    widget->update();
}

QColor toneBackground(Tone tone)
{
    switch (tone) {
    case Tone::Info: return theme::infoSoft;
    case Tone::Warning: return theme::warningSoft;
    case Tone::Success: return theme::successSoft;
    case Tone::Danger: return theme::dangerSoft;
    default: return theme::neutralSoft;
    }
}

// Apart from the neutral tone, these colours are the same in both themes, unlike those of
// toneBackground() and toneText(), which change together so that the text stays readable on its
// background.
QColor toneSolid(Tone tone)
{
    switch (tone) {
    case Tone::Info: return theme::accent;
    case Tone::Warning: return theme::warning;
    case Tone::Success: return theme::success;
    case Tone::Danger: return theme::danger;
    default: return theme::inkDisabled;
    }
}

QColor toneText(Tone tone)
{
    switch (tone) {
    case Tone::Info: return theme::link;
    case Tone::Warning: return theme::warningText;
    case Tone::Success: return theme::successText;
    case Tone::Danger: return theme::dangerText;
    default: return theme::inkSecondary;
    }
}

QEasingCurve kitEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) and has to end at (1, 1). It rises fast and settles slowly:
    // halfway along the segment x is 0.275 and y is 0.8, so 80% of the change is done after 27.5%
    // of the time.
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

bool animationsEnabled()
{
    // Worked out once, on the first call, so that call must come after the application object
    // exists and the platform name is known. The reduced-motion setting is asked for each time and
    // may change during the run.
    static const bool headless = [] {
        const QString name = QGuiApplication::platformName();
        return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
    }();
    if (headless)
        return false;
    return !Motion::instance()->isReduced();
}

// A result of 0 tells the caller to skip the animation and set the end state itself, as Toast
// does.
int motionDuration(int ms)
{
    return animationsEnabled() ? ms : 0;
}

} // namespace kivo
