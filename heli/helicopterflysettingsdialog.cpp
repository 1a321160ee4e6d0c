/*
 * Lets the user tune the collective range, stick expo, dual rates and throttle safety of a
 * HelicopterConfig, with the controls working directly on the copy in m_config. The constructor
 * creates the widgets, binds them and then loads the record; binding needs the slider pointers and
 * loading needs the ranges, so that order must stay. A user's change runs through a lambda into
 * m_config and on to the value label. Loading goes the other way with signals blocked, so showing
 * a record does not rewrite it. OK and Cancel only set the dialog result; the caller decides
 * whether to read the record back.
 */
#include "heli/helicopterflysettingsdialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"
#include "setup/dialogfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

const QString TextColour = QStringLiteral("#0F1720");
const QString MutedColour = QStringLiteral("#5B6675");
const QString FieldColour = QStringLiteral("#F7F9FB");
const QString BorderColour = QStringLiteral("#E6EAF0");

QString hintStyle()
{
    return QStringLiteral("color:%1;font-size:9pt;").arg(MutedColour);
}

QString valueStyle()
{
    return QStringLiteral("color:%1;font-family:'Geist Mono';min-width:44px;").arg(MutedColour);
}

QLabel *hint(const QString &text, QWidget *parent)
{
    auto *l = new kivo::WrapLabel(text, parent);
    l->setStyleSheet(hintStyle());
    return l;
}

// A percentage for a slider; NaN or a huge value from a file must not
// overflow the conversion (the slider clamps the rest).
int percentOf(float v)
{
    // Rounding matters because a float can fall just short of its decimal: 0.35f times 100 is
    // about 34.9999994, which truncation would turn into 34 and lround into 35. The clamp limits
    // the result to -1000..1000.
    return std::isfinite(v) ? int(std::lround(std::clamp(double(v), -10.0, 10.0) * 100.0)) : 0;
}

// These map a record to the address of one of its fields. The bind functions keep the function
// rather than an address and call it on m_config at the moment a slider moves.
float *throttleMin(HelicopterConfig &c) { return &c.calibration.throttle.minOutput; }
float *throttleMax(HelicopterConfig &c) { return &c.calibration.throttle.maxOutput; }
float *rollExpo(HelicopterConfig &c) { return &c.calibration.roll.expo; }
float *pitchExpo(HelicopterConfig &c) { return &c.calibration.pitch.expo; }
float *rudderExpo(HelicopterConfig &c) { return &c.calibration.rudder.expo; }
int *beginnerPct(HelicopterConfig &c) { return &c.fly.dualRates.beginnerPct; }
int *sportPct(HelicopterConfig &c) { return &c.fly.dualRates.sportPct; }
int *threeDPct(HelicopterConfig &c) { return &c.fly.dualRates.threeDPct; }
int *softStartSec(HelicopterConfig &c) { return &c.fly.softStartSec; }

} // namespace

HelicopterFlySettingsDialog::HelicopterFlySettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Fly Settings"));
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    // Adds a titled group to the dialog and returns its grid. Rows use column 0 for the caption, 1
    // for the slider and 2 for the value, and the stretch on column 1 gives spare width to the
    // slider.
    auto gridGroup = [this, layout](const QString &title) {
        auto *g = new QGroupBox(title, this);
        auto *grid = new QGridLayout(g);
        grid->setSpacing(8);
        grid->setColumnStretch(1, 1);
        layout->addWidget(g);
        return grid;
    };

    QGridLayout *range = gridGroup(tr("Collective Range"));
    range->addWidget(hint(tr("Idle is the lowest collective sent; Max caps the top of the range."), this), 0, 0, 1, 3);
    addSliderRow(range, 1, tr("Idle"), Idle);
    addSliderRow(range, 2, tr("Max"), Max);

    QGridLayout *expo = gridGroup(tr("Stick Expo"));
    expo->addWidget(hint(tr("Softer response near center for finer control; full at the ends. Typical: "
                            "Aileron/Elevator 20–35%, Rudder 10–25%."),
                         this),
                    0, 0, 1, 3);
    addSliderRow(expo, 1, tr("Aileron (Roll)"), ExpoRoll);
    addSliderRow(expo, 2, tr("Elevator (Pitch)"), ExpoPitch);
    addSliderRow(expo, 3, tr("Rudder (Yaw)"), ExpoRudder);

    QGridLayout *rates = gridGroup(tr("Dual Rates"));
    m_dualRates = new QCheckBox(tr("Enable dual rates (cap cyclic + rudder authority)"), this);
    rates->addWidget(m_dualRates, 0, 0, 1, 3);
    rates->addWidget(hint(tr("Same stick, less or more aggressive. Switch live on Live Control."), this), 1, 0, 1, 3);
    addSliderRow(rates, 2, tr("Beginner"), Beginner);
    addSliderRow(rates, 3, tr("Sport"), Sport);
    addSliderRow(rates, 4, tr("3D"), ThreeD);
    auto *modeLabel = new QLabel(tr("Default mode"), this);
    modeLabel->setStyleSheet(QStringLiteral("color:%1;").arg(TextColour));
    rates->addWidget(modeLabel, 5, 0);
    m_mode = new QComboBox(this);
    // The entry order defines activeMode: 0 is Beginner, 1 is Sport, 2 is 3D. The box is filled
    // before currentIndexChanged is connected, since the first item moves the index from -1 to 0
    // and would otherwise write that 0 into the record.
    m_mode->addItems({tr("Beginner"), tr("Sport"), tr("3D")});
    m_mode->setStyleSheet(QStringLiteral("QComboBox{background:%1;color:%2;border:1px solid %3;border-radius:6px;"
                                         "padding:4px 8px;}")
                              .arg(FieldColour, TextColour, BorderColour));
    rates->addWidget(m_mode, 5, 1, 1, 2);

    auto *safety = new QGroupBox(tr("Throttle Safety"), this);
    auto *sv = new QVBoxLayout(safety);
    sv->setSpacing(8);
    m_armAtIdle = new QCheckBox(tr("Arm at idle — refuse to start unless the collective is down"), safety);
    m_softStart = new QCheckBox(tr("Soft start — ramp the collective up gradually on start"), safety);
    sv->addWidget(m_armAtIdle);
    sv->addWidget(m_softStart);
    auto *rampRow = new QHBoxLayout;
    auto *rampLabel = new QLabel(tr("Ramp duration"), safety);
    rampLabel->setStyleSheet(QStringLiteral("color:%1;").arg(TextColour));
    // This row lives in a box layout, so addSliderRow, which needs a grid, cannot build it. It
    // must still fill the Ramp slots of both arrays, because bindInt and setHelicopterConfig use
    // them without a null check.
    m_sliders[Ramp] = new QSlider(Qt::Horizontal, safety);
    m_labels[Ramp] = new QLabel(tr("%1 s").arg(3), safety);
    m_labels[Ramp]->setStyleSheet(valueStyle());
    m_labels[Ramp]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rampRow->addWidget(rampLabel);
    rampRow->addWidget(m_sliders[Ramp], 1);
    rampRow->addWidget(m_labels[Ramp]);
    sv->addLayout(rampRow);
    layout->addWidget(safety);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // %1 is both the background and the border colour, so a plain button's border becomes visible
    // only on hover, when %3 replaces it.
    buttons->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %1;border-radius:6px;"
                                          "padding:6px 14px;}QPushButton:hover{border-color:%3;}"
                                          // OK keeps the primary look of the dialog chrome.
                                          "QPushButton[primary=\"true\"]{background:%2;color:#FFFFFF;border-color:%2;}")
                               .arg(BorderColour, TextColour, TextColour));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Idle ends at 50 and Max starts at 50, so moving the sliders cannot put the idle output above
    // the maximum; at the extreme both store 0.5.
    bindPercent(Idle, 0, 50, throttleMin);
    bindPercent(Max, 50, 100, throttleMax);
    bindPercent(ExpoRoll, 0, 100, rollExpo);
    bindPercent(ExpoPitch, 0, 100, pitchExpo);
    bindPercent(ExpoRudder, 0, 100, rudderExpo);
    bindInt(Beginner, 10, 100, beginnerPct, QStringLiteral("%1%"));
    bindInt(Sport, 10, 100, sportPct, QStringLiteral("%1%"));
    bindInt(ThreeD, 10, 100, threeDPct, QStringLiteral("%1%"));
    bindInt(Ramp, 1, 10, softStartSec, tr("%1 s"));

    connect(m_dualRates, &QCheckBox::toggled, this, [this](bool on) {
        m_config.fly.dualRates.enabled = on;
        setRatesEnabled(on);
    });
    connect(m_mode, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_config.fly.dualRates.activeMode = index; });
    connect(m_armAtIdle, &QCheckBox::toggled, this, [this](bool on) { m_config.fly.armAtIdle = on; });
    connect(m_softStart, &QCheckBox::toggled, this, [this](bool on) {
        m_config.fly.softStart = on;
        m_sliders[Ramp]->setEnabled(on);
    });

    // Brings the widgets in line with the default record. It also sets which controls are enabled,
    // so it has to come after the sliders, boxes and ranges are in place.
    setHelicopterConfig(m_config);
    kivo::applyDialogChrome(this, QString());
    // The chrome fixes the minimum size; keep the groups from being squeezed
    // into each other when the window opens lower than they need.
    fitMinimumHeightToContent(this, minimumHeight());
}

// Files the new slider and value label under which, where the bind and load code finds them. The
// slider keeps Qt's default range until it is bound, and the 0% text lasts only until a record is
// loaded.
void HelicopterFlySettingsDialog::addSliderRow(QGridLayout *grid, int row, const QString &caption, Slider which)
{
    auto *label = new QLabel(caption, this);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(TextColour));
    grid->addWidget(label, row, 0);
    m_sliders[which] = new QSlider(Qt::Horizontal, this);
    grid->addWidget(m_sliders[which], row, 1);
    m_labels[which] = new QLabel(QStringLiteral("0%"), this);
    m_labels[which]->setStyleSheet(valueStyle());
    m_labels[which]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_labels[which], row, 2);
}

void HelicopterFlySettingsDialog::bindPercent(Slider which, int lo, int hi, float *(*field)(HelicopterConfig &))
{
    QSlider *s = m_sliders[which];
    // The range is set before the signal is connected. A new slider stands at 0, so a range of
    // 50..100 moves it to 50 at once; with the lambda already connected, that would store 0.5 in
    // the record without any user action.
    s->setRange(lo, hi);
    // The slider counts whole percent while the record holds fractions, so position 35 is stored
    // as 0.35.
    connect(s, &QSlider::valueChanged, this, [this, which, field](int v) {
        *field(m_config) = float(v) / 100.0f;
        m_labels[which]->setText(QStringLiteral("%1%").arg(v));
    });
}

// Works as bindPercent does, but stores the slider's integer unscaled. The lambda holds its own
// copy of format, since it runs long after this call has returned; with "%1 s" a value of 3 reads
// "3 s".
void HelicopterFlySettingsDialog::bindInt(Slider which, int lo, int hi, int *(*field)(HelicopterConfig &),
                                          const QString &format)
{
    QSlider *s = m_sliders[which];
    s->setRange(lo, hi);
    connect(s, &QSlider::valueChanged, this, [this, which, field, format](int v) {
        *field(m_config) = v;
        m_labels[which]->setText(format.arg(v));
    });
}

// Greys out what has no effect while dual rates are off. The checkbox itself is left alone,
// otherwise the user could not switch them on again.
void HelicopterFlySettingsDialog::setRatesEnabled(bool on)
{
    for (Slider s : {Beginner, Sport, ThreeD})
        m_sliders[s]->setEnabled(on);
    m_mode->setEnabled(on);
}

// Replaces the edited record and shows it, dropping earlier edits. The record keeps its exact
// values: an expo of 0.123 appears as 12% but stays 0.123 until that slider is moved.
void HelicopterFlySettingsDialog::setHelicopterConfig(const HelicopterConfig &config)
{
    m_config = config;
    HelicopterConfig &c = m_config;
    auto load = [this](Slider which, int value, const QString &text) {
        // Without the blocker, setValue would run the bound lambda and overwrite the field with
        // the rounded value, clamped to the slider's range.
        const QSignalBlocker b(m_sliders[which]);
        m_sliders[which]->setValue(value);
        m_labels[which]->setText(text);
    };
    auto pct = [](int v) { return QStringLiteral("%1%").arg(v); };
    for (auto [which, v] : {std::pair{Idle, c.calibration.throttle.minOutput},
                            std::pair{Max, c.calibration.throttle.maxOutput},
                            std::pair{ExpoRoll, c.calibration.roll.expo},
                            std::pair{ExpoPitch, c.calibration.pitch.expo},
                            std::pair{ExpoRudder, c.calibration.rudder.expo}})
        load(which, percentOf(v), pct(percentOf(v)));
    const DualRates &r = c.fly.dualRates;
    {
        const QSignalBlocker b(m_dualRates);
        m_dualRates->setChecked(r.enabled);
    }
    load(Beginner, r.beginnerPct, pct(r.beginnerPct));
    load(Sport, r.sportPct, pct(r.sportPct));
    load(ThreeD, r.threeDPct, pct(r.threeDPct));
    {
        const QSignalBlocker b(m_mode);
        // An index outside the three entries would clear or misplace the selection, so 7 selects
        // 3D and -1 selects Beginner. Only the display is clamped; m_config keeps the number it
        // was given.
        m_mode->setCurrentIndex(std::clamp(r.activeMode, 0, 2));
    }
    // The blocked toggled signal did not run its lambda, so the enabled state has to be set by
    // hand here, as for the ramp slider below.
    setRatesEnabled(r.enabled);
    {
        const QSignalBlocker b1(m_armAtIdle);
        const QSignalBlocker b2(m_softStart);
        m_armAtIdle->setChecked(c.fly.armAtIdle);
        m_softStart->setChecked(c.fly.softStart);
    }
    load(Ramp, c.fly.softStartSec, tr("%1 s").arg(c.fly.softStartSec));
    m_sliders[Ramp]->setEnabled(c.fly.softStart);
}

} // namespace velarc
