/*
 * Builds a two-column window that checks the wheel and the car receiver on the left, next to
 * strength, centering, test and enable controls, and tunes the road feel on the right. Slider
 * moves go to the controller at once, so there is no apply step. The road feel sliders are the
 * working copy of the feel: style buttons, presets and the reset button write into them, and what
 * is sent and described is read back from them. m_updating marks changes made by the code itself,
 * so that the road feel handlers do not take them for user input. Without a controller the window
 * still opens, showing defaults, and its actions send nothing.
 */
#include "setup/wheelffbdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/segmented.h"
#include "kivoui/sliderrow.h"
#include "kivoui/taborder.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "profiles/ui/presetspanel.h"
#include "profiles/userpreset.h"
#include "setup/dialogfit.h"
#include "setup/ffbbar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

const char *const ColorSuccess = "#12A66A";
const char *const ColorWarning = "#D98A00";
const char *const ColorDanger = "#E5262B";
const char *const ColorNeutral = "#5B6675";

// The order is shared with the passed arrays in checkRowText and runCheck, so a check that moves
// here must move there too. The last entry is the one that gets the error code appended.
const char *const CheckNames[5] = {
    QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Wheel detected"),
    QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Force feedback capable"),
    QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Exclusive access"),
    QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Steering FFB axis"),
    QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Constant-force effect"),
};

// For the free functions of this file, which have no class tr(). The context must stay the same
// string as in the QT_TRANSLATE_NOOP marks, or the lookup finds no translation.
QString tr(const char *text)
{
    return QCoreApplication::translate("velarc::WheelFfbDialog", text);
}

struct Style
{
    const char *name;
    FfbFeel feel;
};

// The index is also the segment's position in the style selector and the value styleOf returns.
// The numbers are fractions that the sliders show as percent, so 1.4 stands at 140.
const Style Styles[3] = {
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Soft"), {0.7f, 0.6f, 0.4f, 0.8f}},
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Normal"), {1.0f, 1.0f, 1.0f, 0.5f}},
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Sporty"), {1.4f, 1.4f, 1.3f, 0.25f}},
};
// The segment behind the three styles. It has no feel values of its own and is shown when the
// sliders match none of them.
constexpr int CustomStyle = 3;

// Holds untranslated source texts; they go through tr() when they are put on a label.
struct EffectText
{
    const char *title;
    const char *explanation;
    const char *levels[4]; // smoothing has three
};

// Indexed by Effect, so the entries must keep the order of that enum. The nullptr in the last
// entry is not reached, because levelText picks at most level 2 for smoothing.
const EffectText Effects[WheelFfbDialog::EffectCount] = {
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Cornering"),
     QT_TRANSLATE_NOOP("velarc::WheelFfbDialog",
                       "Comes from the car leaning into a turn (sideways G). The wheel gets heavier and pulls back "
                       "toward straight, like tyres gripping."),
     {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Off: the wheel stays light in every corner."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Light: you feel corners only a little. Easy, relaxed steering."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Normal: the wheel loads up as the car turns harder."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Strong: heavy steering in corners; you feel the grip clearly.")}},
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Braking and power"),
     QT_TRANSLATE_NOOP("velarc::WheelFfbDialog",
                       "Comes from the car pitching forward and back. Braking puts weight on the front wheels and the "
                       "steering gets heavier; accelerating takes it off and the steering gets lighter."),
     {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Off: braking and power don't change the steering."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Light: a small change when you brake or accelerate."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Normal: heavier under braking, lighter on power."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog",
                        "Strong: very heavy when braking into a turn, very light on power.")}},
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Bumps and kerbs"),
     QT_TRANSLATE_NOOP("velarc::WheelFfbDialog",
                       "Comes from the car moving up and down. Short shakes in the wheel when it hits a bump, rides a "
                       "kerb or lands a jump."),
     {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Off: no shaking; the wheel stays smooth on rough ground."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Light: a soft buzz on big bumps only."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Normal: you feel kerbs, bumps and landings."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Strong: a hard rattle on every bump and kerb.")}},
    {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Smoothness"),
     QT_TRANSLATE_NOOP("velarc::WheelFfbDialog",
                       "How quickly the wheel follows the car. The car's motion arrives over the radio, so a little "
                       "smoothing hides gaps in the link."),
     {QT_TRANSLATE_NOOP("velarc::WheelFfbDialog",
                        "Sharp: reacts at once; can feel twitchy when the signal is weak."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Balanced: quick, and still steady."),
      QT_TRANSLATE_NOOP("velarc::WheelFfbDialog", "Smooth: soft and steady; reacts a moment later."), nullptr}},
};

// Slider start values: a stored value on a step (0.53 is 52.99999... in
// float) starts on that step, so touching the slider stores it back unchanged.
int startPercent(float value)
{
    // 0.53 gives 52.999997 + 0.0001 and truncates to 53, while 0.537 also stays at 53, where
    // roundPercent would give 54.
    return int(std::trunc(double(value) * 100.0 + 0.0001));
}

// round(), halves away from zero.
int roundPercent(float value)
{
    // Rounding makes the float fractions comparable as whole steps: 1.4f times 100 is slightly
    // below 140 and still becomes 140, which styleOf relies on for its exact match.
    return int(std::lround(double(value) * 100.0));
}

QString monoStyle(const QString &color)
{
    return QStringLiteral("color: %1; font-family: 'Geist Mono';").arg(color);
}

QString enableText()
{
    return tr("Enable FFB from car telemetry");
}

QString enabledText()
{
    return tr("FFB ON \u2014 streaming from car (click to stop)");
}

} // namespace

WheelFfbDialog::WheelFfbDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Wheel Force Feedback"));
    setMinimumWidth(900);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(14);
    // The content is built once the chrome is in place, straight into the
    // chrome's content widget: every widget is styled once, not again when
    // the chrome moves a built tree.
    kivo::applyDialogChrome(this, QString());
    // Read after applyDialogChrome, because only then is root's parent the chrome's content
    // widget. Widgets created with this parent do not have to be moved later.
    QWidget *const host = root->parentWidget();
    auto *columns = new QHBoxLayout;
    columns->setSpacing(28);
    auto *left = new QVBoxLayout;
    left->setSpacing(14);
    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // Has to happen before buildRoadFeel, which asks its column for the parent widget. A layout
    // that is not yet attached to a widget has none to return.
    root->addLayout(columns);

    QLabel *compatibility = kivo::makeLabel(tr("Compatibility"), "h2", host);
    left->addWidget(compatibility);
    for (int i = 0; i < 5; ++i) {
        m_checkRows[i] = new QLabel(QStringLiteral("\u2022  %1").arg(tr(CheckNames[i])), host);
        m_checkRows[i]->setObjectName(QStringLiteral("ffbCheckRow%1").arg(i));
        m_checkRows[i]->setStyleSheet(monoStyle(QString::fromLatin1(ColorNeutral)));
        left->addWidget(m_checkRows[i]);
    }

    m_receiverLabel = new kivo::WrapLabel(host);
    m_receiverLabel->setObjectName(QStringLiteral("ffbReceiverStatus"));
    left->addWidget(m_receiverLabel);
    // Fills the label once right away, so it has text before the first signal or timer tick.
    refreshReceiverStatus();
    if (m_controller) {
        connect(m_controller, &VelarcController::receiverFfbStateChanged, this,
                &WheelFfbDialog::refreshReceiverStatus);
        // Frame rate and loss are read again at this interval, in addition to the update on the
        // state signal, so the numbers follow the link while the state stays the same.
        m_receiverTimer = new QTimer(this);
        m_receiverTimer->setObjectName(QStringLiteral("ffbReceiverRefresh"));
        m_receiverTimer->setInterval(ReceiverRefreshMs);
        connect(m_receiverTimer, &QTimer::timeout, this, &WheelFfbDialog::refreshReceiverStatus);
        m_receiverTimer->start();
    }

    m_verdictLabel = new QLabel(tr("Run a check\u2026"), host);
    m_verdictLabel->setObjectName(QStringLiteral("ffbVerdict"));
    m_verdictLabel->setAlignment(Qt::AlignCenter);
    m_verdictLabel->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: #5B6675;"));
    left->addWidget(m_verdictLabel);

    auto *recheck = new QPushButton(tr("Re-check"), host);
    recheck->setObjectName(QStringLiteral("ffbRecheck"));
    left->addWidget(recheck, 0, Qt::AlignHCenter);
    connect(recheck, &QPushButton::clicked, this, &WheelFfbDialog::runCheck);

    auto *line = new QFrame(host);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E6EAF0;"));
    left->addWidget(line);

    auto *forceRow = new QHBoxLayout;
    auto *forceLabel = new QLabel(tr("Force"), host);
    forceLabel->setStyleSheet(QStringLiteral("color: #5B6675;"));
    m_bar = new FfbBar(host);
    m_bar->setObjectName(QStringLiteral("ffbBar"));
    forceRow->addWidget(forceLabel);
    forceRow->addWidget(m_bar, 1);
    left->addLayout(forceRow);

    const WheelFfbSettings ffb = m_controller ? m_controller->wheelFfbSettings() : WheelFfbSettings{};
    QList<QLabel *> rowLabels{forceLabel};
    // Adds one caption, slider and value row to the left column and hands the two widgets back
    // through the pointers. The value label is taken from the slider and not from start, so it
    // shows the clamped number: a start of 130 reads 100%.
    auto sliderRow = [&](const QString &name, int start, QSlider **slider, QLabel **value) {
        auto *row = new QHBoxLayout;
        rowLabels << new QLabel(name, host);
        row->addWidget(rowLabels.last());
        *slider = new QSlider(Qt::Horizontal, host);
        (*slider)->setRange(0, 100);
        (*slider)->setValue(start);
        *value = new QLabel(QStringLiteral("%1%").arg((*slider)->value()), host);
        (*value)->setStyleSheet(QStringLiteral("color: #0F1720; min-width: 40px;"));
        row->addWidget(*slider, 1);
        row->addWidget(*value);
        left->addLayout(row);
    };
    sliderRow(tr("Strength"), m_controller ? startPercent(ffb.strength) : DefaultStrengthPct, &m_strengthSlider,
              &m_strengthValue);
    m_strengthSlider->setObjectName(QStringLiteral("ffbStrength"));
    m_strengthValue->setObjectName(QStringLiteral("ffbStrengthValue"));
    // Connected after the start value is set, so opening the dialog does not write the strength
    // back to the controller. The centering slider below follows the same order.
    connect(m_strengthSlider, &QSlider::valueChanged, this, &WheelFfbDialog::onStrengthChanged);
    sliderRow(tr("Centering"), m_controller ? startPercent(ffb.centering) : DefaultCenteringPct, &m_centeringSlider,
              &m_centeringValue);
    m_centeringSlider->setObjectName(QStringLiteral("ffbCentering"));
    m_centeringValue->setObjectName(QStringLiteral("ffbCenteringValue"));
    connect(m_centeringSlider, &QSlider::valueChanged, this, &WheelFfbDialog::onCenteringChanged);
    // One width for the three row labels, so the bar and the sliders line up.
    int labelWidth = 0;
    for (QLabel *label : std::as_const(rowLabels))
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QLabel *label : std::as_const(rowLabels))
        label->setFixedWidth(labelWidth);

    auto *hint = new kivo::WrapLabel(tr("Return-to-center spring (replaces the wheel's built-in centering)."), host);
    hint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    left->addWidget(hint);

    auto *tests = new QHBoxLayout;
    m_testLeft = new QPushButton(tr("\u25C0 Test Left"), host);
    m_testLeft->setObjectName(QStringLiteral("ffbTestLeft"));
    m_testRight = new QPushButton(tr("Test Right \u25B6"), host);
    m_testRight->setObjectName(QStringLiteral("ffbTestRight"));
    tests->addWidget(m_testLeft);
    tests->addWidget(m_testRight);
    left->addLayout(tests);
    // The sign carries the direction: negative for the left button, positive for the right one.
    connect(m_testLeft, &QPushButton::clicked, this, [this] { pulse(-TestPulseLevel); });
    connect(m_testRight, &QPushButton::clicked, this, [this] { pulse(TestPulseLevel); });

    m_enableButton = new QPushButton(enableText(), host);
    m_enableButton->setObjectName(QStringLiteral("ffbEnable"));
    m_enableButton->setCheckable(true);
    kivo::setPropertyAndRepolish(m_enableButton, "danger", false);
    kivo::setPropertyAndRepolish(m_enableButton, "primary", true);
    // The button takes over force feedback that is already running. This comes before toggled is
    // connected, otherwise opening the dialog would enable it a second time.
    if (m_controller && m_controller->isWheelFfbEnabled()) {
        m_enableButton->setChecked(true);
        m_enableButton->setText(enabledText());
    }
    connect(m_enableButton, &QPushButton::toggled, this, &WheelFfbDialog::onEnableToggled);
    left->addWidget(m_enableButton);

    auto *warning = new kivo::WrapLabel(
        tr("Direct-drive bases are strong \u2014 start at low strength and increase gradually."), host);
    warning->setStyleSheet(QStringLiteral("color: #D98A00; font-size: 9pt;"));
    left->addWidget(warning);

    if (m_controller) {
        auto *hairline = new QFrame(host);
        hairline->setProperty("hairline", true);
        hairline->setFixedHeight(1);
        left->addWidget(hairline);
        // Exists only with a controller. After a load the panel's signal makes the dialog fetch
        // the settings again, so the sliders follow the preset.
        auto *presets = new PresetsPanel(
            m_controller, UserPreset::KindFfb, tr("Presets"),
            tr("Save these settings under a name and load them again later, in any profile."), host);
        connect(presets, &PresetsPanel::presetLoaded, this, &WheelFfbDialog::onPresetLoaded);
        left->addWidget(presets);
    }
    left->addStretch();

    buildRoadFeel(right);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *close = new QPushButton(tr("Close"), host);
    close->setObjectName(QStringLiteral("ffbClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    root->addLayout(bottom);

    // Ends a test pulse: one shot after TestPulseMs it sets the force to zero. pulse starts it and
    // done stops it early.
    m_testStopTimer = new QTimer(this);
    m_testStopTimer->setObjectName(QStringLiteral("ffbTestStop"));
    m_testStopTimer->setSingleShot(true);
    m_testStopTimer->setInterval(TestPulseMs);
    connect(m_testStopTimer, &QTimer::timeout, this, [this] {
        if (m_controller)
            m_controller->setWheelForce(0.0f);
    });

    if (m_controller)
        connect(m_controller, &VelarcController::ffbLevelReceived, m_bar, &FfbBar::setLevel);

    kivo::startTabChainAt(compatibility);
    // Kept from before the first fit, so that runCheck can fit again from this base and not from a
    // minimum that an earlier, longer text has already raised.
    m_baseMinimumHeight = minimumHeight();
    fitMinimumHeightToContent(this, m_baseMinimumHeight);
}

WheelFfbDialog::~WheelFfbDialog() = default;

// Creates the style selector and one title, explanation, slider and description per effect, and
// stores sliders and descriptions by effect index for the methods further down. Loading the stored
// feel comes last because it touches all of these widgets.
void WheelFfbDialog::buildRoadFeel(QVBoxLayout *column)
{
    QWidget *const host = column->parentWidget();
    column->addWidget(kivo::makeLabel(tr("Road feel"), "h2", host));
    QLabel *intro = kivo::makeWrapLabel(tr("What the wheel does with the car's movement. Pick a style, or set each "
                                           "effect yourself. Changes apply right away while you drive."),
                                        "muted", host);
    column->addWidget(intro);

    m_style = new kivo::Segmented({tr(Styles[0].name), tr(Styles[1].name), tr(Styles[2].name), tr("Custom")}, host);
    m_style->setObjectName(QStringLiteral("ffbStyle"));
    // Custom cannot be picked, as there are no values to load for it; refreshFeelDisplay still
    // selects it from code.
    m_style->setItemEnabled(CustomStyle, false);
    connect(m_style, &kivo::Segmented::currentIndexChanged, this, &WheelFfbDialog::onStylePicked);
    column->addWidget(m_style);

    for (int e = 0; e < EffectCount; ++e) {
        column->addSpacing(6);
        auto *title = new QLabel(tr(Effects[e].title), host);
        title->setFont(kivo::uiFont(14, 600));
        column->addWidget(title);
        QLabel *explanation = kivo::makeWrapLabel(tr(Effects[e].explanation), "muted", host);
        column->addWidget(explanation);

        kivo::SliderRow *row = nullptr;
        // Smoothing is a share from 0 to 100 with no off position. The other effects are amounts
        // around 100, with room up to 200 so that the 140 of the strongest style fits, and they
        // read Off at 0.
        if (e == Smoothing) {
            row = new kivo::SliderRow(tr("Sharp \u2194 Smooth"), 0, 100, 50, host);
            row->setFormatter([](int v) { return QStringLiteral("%1%").arg(v); });
        } else {
            row = new kivo::SliderRow(tr("Amount"), 0, 200, 100, host);
            row->setFormatter([](int v) { return v == 0 ? tr("Off") : QStringLiteral("%1%").arg(v); });
        }
        row->setLabelWidth(124);
        row->setObjectName(QStringLiteral("ffbEffect%1").arg(e));
        // Already connected when the stored feel is loaded at the end; m_updating keeps that load
        // from being sent back.
        connect(row, &kivo::SliderRow::valueChanged, this, &WheelFfbDialog::onEffectSliderMoved);
        column->addWidget(row);
        m_effectSliders[e] = row;

        auto *description = new kivo::WrapLabel(host);
        description->setObjectName(QStringLiteral("ffbEffectText%1").arg(e));
        column->addWidget(description);
        m_effectDescriptions[e] = description;
    }

    column->addSpacing(4);
    QPushButton *backToNormal = kivo::makeButton(tr("Back to normal"), false, host);
    backToNormal->setObjectName(QStringLiteral("ffbBackToNormal"));
    connect(backToNormal, &QPushButton::clicked, this, &WheelFfbDialog::onBackToNormal);
    column->addWidget(backToNormal, 0, Qt::AlignLeft);
    column->addStretch();

    setFeelSliders(m_controller ? m_controller->wheelFfbSettings().feel : FfbFeel{});
}

// ---- texts ----

WheelFfbDialog::Verdict WheelFfbDialog::verdict(const FfbCheckResult &c)
{
    // The cases run from best to worst and the first match wins. A capable wheel held by another
    // program gives the third text, while one with exclusive access but no FFB axis gives the
    // second.
    Verdict v;
    if (c.enumerated && c.ffbCapable && c.exclusive && c.hasFfbAxis && c.constantForce)
        v = {tr("FULL \u2014 ready for force feedback"), QString::fromLatin1(ColorSuccess)};
    else if (c.ffbCapable && c.exclusive)
        v = {tr("PARTIAL \u2014 limited support"), QString::fromLatin1(ColorWarning)};
    else if (c.ffbCapable)
        v = {tr("PARTIAL \u2014 close other sim software (it holds the wheel)"), QString::fromLatin1(ColorWarning)};
    else if (c.enumerated)
        v = {tr("INCOMPATIBLE \u2014 no force feedback"), QString::fromLatin1(ColorDanger)};
    else
        v = {tr("No wheelbase connected"), QString::fromLatin1(ColorDanger)};
    // The error text goes on a line of its own, and only when the constant-force check failed. It
    // can make the verdict taller, which is why runCheck fits the height again.
    if (!c.constantForce && !c.errorText.isEmpty())
        v.text += QStringLiteral("\n%1").arg(c.errorText);
    return v;
}

// Gives one row as a check mark or cross and its name; a row outside 0..4 gives an empty string.
QString WheelFfbDialog::checkRowText(int row, const FfbCheckResult &c)
{
    const bool passed[5] = {c.enumerated, c.ffbCapable, c.exclusive, c.hasFfbAxis, c.constantForce};
    if (row < 0 || row >= 5)
        return QString();
    QString name = tr(CheckNames[row]);
    // The cast prints the code as 32 unsigned bits in eight hex digits, so 5 reads 00000005 and a
    // negative code such as -2 reads fffffffe.
    if (row == 4 && !c.constantForce)
        name += QStringLiteral("  [err 0x%1]").arg(quint32(c.errorCode), 8, 16, QLatin1Char('0'));
    return QStringLiteral("%1  %2").arg(passed[row] ? QStringLiteral("\u2713") : QStringLiteral("\u2717"), name);
}

// Turns a receiver state into a text and colour. The rate and loss count only in the detected
// state; the other states ignore them.
WheelFfbDialog::Verdict WheelFfbDialog::receiverStatus(ReceiverFfbState state, float frameRate, float lossPercent)
{
    switch (state) {
    case ReceiverFfbState::Checking:
        return {tr("\u2026  Receiver: waiting for car motion"), QString::fromLatin1(ColorNeutral)};
    case ReceiverFfbState::Detected: {
        QString text = tr("\u2713  Receiver with FFB (car motion telemetry)");
        // Without a frame rate the numbers are left out, so a receiver just detected does not read
        // as 0 frames/s. A rate of 49.6 is shown as 50.
        if (frameRate > 0.0f)
            text += tr(" \u00B7 %1 frames/s \u00B7 %2% lost")
                        .arg(std::lround(double(frameRate)))
                        .arg(std::lround(double(lossPercent)));
        return {text, QString::fromLatin1(ColorSuccess)};
    }
    case ReceiverFfbState::Missing:
        return {tr("\u2717  Receiver sends no car motion. On a ORN receiver V4, connect it to this PC by USB once "
                   "to switch it on."),
                QString::fromLatin1(ColorDanger)};
    // Shares its branch with default, so a state without a case of its own also asks the user to
    // start transmission.
    case ReceiverFfbState::Unknown:
    default:
        return {tr("\u2022  Receiver: start transmission to check"), QString::fromLatin1(ColorNeutral)};
    }
}

QString WheelFfbDialog::levelText(Effect effect, int v)
{
    if (effect < 0 || effect >= EffectCount)
        return QString();
    const EffectText &e = Effects[effect];
    // The bounds are inclusive. An amount of 74 is light, 75 to 125 normal and 126 strong, and
    // just 0 is off; smoothing changes at 34 and 67. The Soft style's cornering of 70 therefore
    // reads as light, and its smoothing of 80 as smooth.
    int level = 0;
    if (effect == Smoothing)
        level = v <= 33 ? 0 : v <= 66 ? 1 : 2;
    else
        level = v <= 0 ? 0 : v <= 74 ? 1 : v <= 125 ? 2 : 3;
    return tr(e.levels[level]);
}

// A style counts only if all four percentages match exactly. 140, 140, 130, 25 is Sporty (2); with
// bumps moved to 131 it becomes CustomStyle (3).
int WheelFfbDialog::styleOf(const std::array<int, EffectCount> &values)
{
    for (int s = 0; s < 3; ++s) {
        const FfbFeel &f = Styles[s].feel;
        const std::array<int, EffectCount> style{roundPercent(f.cornering), roundPercent(f.weight),
                                                 roundPercent(f.bumps), roundPercent(f.smoothing)};
        if (values == style)
            return s;
    }
    return CustomStyle;
}

// ---- check and receiver ----

void WheelFfbDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Checks again whenever the dialog is shown, since the wheel may have been plugged in or taken
    // by another program in the meantime.
    runCheck();
}

// One result feeds the rows, the verdict and the buttons, so they cannot contradict each other.
// Without a controller the rows keep their neutral bullets and the verdict its starting text.
void WheelFfbDialog::runCheck()
{
    if (!m_controller)
        return;
    const FfbCheckResult c = m_controller->checkWheelFfb();
    const bool passed[5] = {c.enumerated, c.ffbCapable, c.exclusive, c.hasFfbAxis, c.constantForce};
    for (int i = 0; i < 5; ++i) {
        m_checkRows[i]->setText(checkRowText(i, c));
        m_checkRows[i]->setStyleSheet(monoStyle(QString::fromLatin1(passed[i] ? ColorSuccess : ColorDanger)));
    }
    const Verdict v = verdict(c);
    m_verdictLabel->setText(v.text);
    m_verdictLabel->setWordWrap(true);
    m_verdictLabel->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: %1;").arg(v.color));

    // Stricter than the two partial verdicts: a single failed check turns off enabling and both
    // test buttons.
    const bool all = c.enumerated && c.ffbCapable && c.exclusive && c.hasFfbAxis && c.constantForce;
    m_enableButton->setEnabled(all);
    m_testLeft->setEnabled(all);
    m_testRight->setEnabled(all);
    // A long error text takes more lines than the window was made for.
    fitMinimumHeightToContent(this, m_baseMinimumHeight);
}

// Serves both the state signal and the timer. It builds the text anew from the controller's
// current values, so a missed or repeated call does no harm.
void WheelFfbDialog::refreshReceiverStatus()
{
    const Verdict v = m_controller ? receiverStatus(m_controller->receiverFfbState(),
                                                    m_controller->receiverFfbFrameRate(),
                                                    m_controller->receiverFfbLossPercent())
                                   : receiverStatus(ReceiverFfbState::Unknown, 0.0f, 0.0f);
    m_receiverLabel->setText(v.text);
    m_receiverLabel->setStyleSheet(monoStyle(v.color));
}

// ---- strength, centering, enable and test ----

void WheelFfbDialog::onEnableToggled(bool on)
{
    if (!m_controller)
        return;
    if (on) {
        if (m_controller->enableWheelFfb()) {
            m_enableButton->setText(enabledText());
        } else {
            // setChecked emits toggled before it returns, so the nested call disables force
            // feedback and restores the button text first. The failure text is written afterwards
            // and stays, as the off branch leaves the verdict alone.
            m_enableButton->setChecked(false); // runs the off branch
            m_verdictLabel->setText(tr("Could not enable FFB \u2014 re-check the wheel."));
        }
    } else {
        m_controller->disableWheelFfb();
        m_enableButton->setText(enableText());
    }
}

// Sends whole percents as a fraction, 35 as 0.35. Loading a preset also comes through here when it
// moves the slider, which keeps the value label in step.
void WheelFfbDialog::onStrengthChanged(int pct)
{
    if (m_controller)
        m_controller->setWheelFfbStrength(pct / 100.0f);
    m_strengthValue->setText(QStringLiteral("%1%").arg(pct));
}

void WheelFfbDialog::onCenteringChanged(int pct)
{
    if (m_controller)
        m_controller->setWheelFfbCentering(pct / 100.0f);
    m_centeringValue->setText(QStringLiteral("%1%").arg(pct));
}

void WheelFfbDialog::pulse(float level)
{
    if (!m_controller)
        return;
    // The test pulls at the strength set on the slider: at 50% it is half of level, and at 0%
    // there is no pull.
    m_controller->setWheelForce(m_strengthSlider->value() / 100.0f * level);
    // Starting a running timer restarts it, so a second click replaces the force and gives the new
    // pulse its full length.
    m_testStopTimer->start();
}

// The Close button, Escape and the window's close button all end here through accept or reject, so
// this is the one place to stop the wheel.
void WheelFfbDialog::done(int result)
{
    if (m_controller) {
        // A test pulse still pulling is stopped whatever the force-feedback
        // state: with force feedback on and its tick at rest, nothing else
        // would ever replace it.
        if (m_testStopTimer->isActive()) {
            m_testStopTimer->stop();
            // With force feedback on and no test running, neither branch applies: the force is
            // left to the running feedback, which goes on after the dialog has closed.
            m_controller->setWheelForce(0.0f);
        } else if (!m_controller->isWheelFfbEnabled()) {
            m_controller->setWheelForce(0.0f);
        }
    }
    QDialog::done(result);
}

// ---- road feel ----

void WheelFfbDialog::setFeelSliders(const FfbFeel &feel)
{
    // Without the flag each setValue would send a feel made of new and old values, such as the new
    // cornering with the previous bumps. Callers that want the result sent call sendFeel
    // afterwards.
    m_updating = true;
    m_effectSliders[Cornering]->setValue(roundPercent(feel.cornering));
    m_effectSliders[Weight]->setValue(roundPercent(feel.weight));
    m_effectSliders[Bumps]->setValue(roundPercent(feel.bumps));
    m_effectSliders[Smoothing]->setValue(roundPercent(feel.smoothing));
    m_updating = false;
    // The slider handler was muted, so the selector and the descriptions have to be brought up to
    // date by hand.
    refreshFeelDisplay();
}

// The reverse of setFeelSliders, in whole percents: a slider at 140 gives 1.4.
FfbFeel WheelFfbDialog::feelFromSliders() const
{
    FfbFeel f;
    f.cornering = m_effectSliders[Cornering]->value() / 100.0f;
    f.weight = m_effectSliders[Weight]->value() / 100.0f;
    f.bumps = m_effectSliders[Bumps]->value() / 100.0f;
    f.smoothing = m_effectSliders[Smoothing]->value() / 100.0f;
    return f;
}

// Sends the four values together even if one slider moved, so the controller gets a complete feel.
void WheelFfbDialog::sendFeel()
{
    if (m_controller)
        m_controller->setWheelFfbFeel(feelFromSliders());
}

void WheelFfbDialog::refreshFeelDisplay()
{
    std::array<int, EffectCount> values{};
    for (int e = 0; e < EffectCount; ++e)
        values[e] = m_effectSliders[e]->value();
    // The old value is put back instead of a plain false, so a call made during another update
    // does not lift that update's guard.
    const bool was = m_updating;
    m_updating = true;
    // Selecting a segment from here must not count as a pick, or onStylePicked would load that
    // style and send it.
    m_style->setCurrentIndex(styleOf(values), false);
    m_updating = was;
    for (int e = 0; e < EffectCount; ++e)
        m_effectDescriptions[e]->setText(levelText(Effect(e), values[e]));
}

void WheelFfbDialog::onStylePicked(int index)
{
    // The upper bound keeps Custom from being used as an index into Styles.
    if (m_updating || index < 0 || index >= 3)
        return;
    setFeelSliders(Styles[index].feel);
    sendFeel();
    refreshFeelDisplay();
}

void WheelFfbDialog::onEffectSliderMoved()
{
    if (m_updating)
        return;
    // One handler serves the four sliders and reads them all, so it does not need to know which
    // one moved. The selector falls to Custom as soon as the values leave a style.
    sendFeel();
    refreshFeelDisplay();
}

void WheelFfbDialog::onBackToNormal()
{
    if (m_updating)
        return;
    // Takes the defaults of FfbFeel itself, the same values the sliders start with when there is
    // no controller. Strength and centering stay as they are.
    setFeelSliders(FfbFeel{});
    sendFeel();
    refreshFeelDisplay();
}

void WheelFfbDialog::onPresetLoaded()
{
    if (m_updating || !m_controller)
        return;
    // A local copy: moving the strength slider writes to the controller through its handler, and
    // that must not change the centering read on the next step.
    const WheelFfbSettings s = m_controller->wheelFfbSettings();
    m_strengthSlider->setValue(roundPercent(s.strength));
    m_centeringSlider->setValue(roundPercent(s.centering));
    // Unlike the two sliders above, this only displays: the feel was just read from the
    // controller, so there is no sendFeel.
    setFeelSliders(m_controller->wheelFfbSettings().feel);
}

} // namespace velarc
