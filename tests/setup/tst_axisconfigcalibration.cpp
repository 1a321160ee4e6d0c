/*
 * Drives the axis dialog through its child widgets and checks what it then shows and what its
 * edited record holds. The fixture builds a controller with no devices connected, and open() puts
 * a fresh dialog on it with a given record; tests that need live input or a running car connect a
 * rig of their own. An edit goes from the widget into the dialog's own copy, read with
 * axisSettings(), and reaches the controller only when that copy is passed to setAxisSettings().
 * The dialog is given a pointer to the controller, so it is destroyed first.
 */
#include "axisdialogparts.h"
#include "sim/modalanswer.h"
#include "sim/controllerrig.h"

#include "core/velarccontroller.h"
#include "kivoui/sliderrow.h"
#include "setup/axisconfigdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using kivotest::part;

namespace {

// The order is also the index into the names in sliderName(), so the two have to change together.
enum Field { Deadzone, MinOutput, MaxOutput, Exponent };

// Returns a reference, so the same call sets the value before a load and reads it afterwards.
// Exponent falls under default.
float &field(AxisConfig &cfg, int f)
{
    switch (f) {
    case Deadzone: return cfg.deadzone;
    case MinOutput: return cfg.minOutput;
    case MaxOutput: return cfg.maxOutput;
    default: return cfg.curveExponent;
    }
}

// Object name of the slider for a Field value. The index is not checked, so it has to be 0 to 3.
QString sliderName(int f)
{
    static const char *const names[] = {"deadzone", "minOutput", "maxOutput", "exponent"};
    return QString::fromLatin1(names[f]);
}

// The numbers are also the suffixes of the button names, as in angleChip240. 0 is the Full wheel
// chip, the value a record uses for an angle equal to the rotation.
const int ChipAngles[] = {240, 360, 540, 900, 0};

} // namespace

// The Calibration page and the dialog's frame: what a loaded record turns
// into, the steering angle, the preview, the calibration buttons, reset, and
// what the opener hands back.
class TstAxisConfigCalibration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadStoresWhatTheControlsShow_data();
    void loadStoresWhatTheControlsShow();
    void percentLabelsShowTheStepAtBuildAndAfterLoad();
    void tabsHoldOnlyTheirOwnControls();
    void exponentFollowsTheCurve();
    void steeringSlidersStoreTens_data();
    void steeringSlidersStoreTens();
    void angleChipsFollowTheRotation_data();
    void angleChipsFollowTheRotation();
    void rotationBelowTheAngleKeepsTheStoredAngle();
    void outOfRangeRecordsShowTheNearestValue();
    void previewWithoutDevices();
    void previewFollowsTheDevicesAndTheRecord();
    void wheelNowLineReachesFullLock();
    void setButtonsWithoutDevicesStoreTheFallbacks();
    void resetToDefaultsKeepsNamesRotationAndGearLimits();
    void nothingReachesTheControllerBeforeApply();
    void applyHandsBackAndRejectHandsNothing();
    void reopeningAndApplyingKeepsTheCarRunning();
    void applyingAChangedCurveStopsTheCar();
    void infoBoxExplainsTheSettings();

private:
    // The dialog belongs to m_dialog, so the pointer returned is good only until the next open()
    // or cleanup().
    AxisConfigDialog *open(const AxisSettings &record);
    std::unique_ptr<ControllerRig> m_rig;
    std::unique_ptr<AxisConfigDialog> m_dialog;
};

void TstAxisConfigCalibration::init()
{
    // Nothing is connected here, which the tests of the fallback values depend on. A failed check
    // in init() makes Qt Test skip the test function.
    m_rig = std::make_unique<ControllerRig>(false);
    QVERIFY(m_rig->environment().isValid());
}

void TstAxisConfigCalibration::cleanup()
{
    // The dialog was built on the rig's controller, so it goes before the rig does.
    m_dialog.reset();
    m_rig.reset();
}

AxisConfigDialog *TstAxisConfigCalibration::open(const AxisSettings &record)
{
    // Assigning alone would build the new dialog while the old one still lives. Resetting first
    // keeps it to one dialog on the controller at a time.
    m_dialog.reset();
    m_dialog = std::make_unique<AxisConfigDialog>(&m_rig->controller());
    m_dialog->setAxisSettings(record);
    return m_dialog.get();
}

void TstAxisConfigCalibration::loadStoresWhatTheControlsShow_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<float>("loaded");
    QTest::addColumn<float>("stored");
    QTest::addColumn<int>("position");

    // A value on a step stays on it, however close below the step its float lies.
    for (int v = 0; v <= 100; ++v) {
        // Built by the same division a whole percentage stands for. 0.29f is really about
        // 0.28999999, so cutting off a hundred times its exact value would give 28 and lose a
        // step.
        const float x = float(v) / 100.0f;
        // The deadzone slider ends at 50, so its rows stop there; the two outputs run to 100.
        if (v <= 50)
            QTest::addRow("deadzone %d%%", v) << int(Deadzone) << x << x << v;
        QTest::addRow("min output %d%%", v) << int(MinOutput) << x << x << v;
        QTest::addRow("max output %d%%", v) << int(MaxOutput) << x << x << v;
    }
    // The exponent slider counts tenths: positions 10 to 40 stand for 1.0 to 4.0.
    for (int t = 10; t <= 40; ++t) {
        const float x = float(t) / 10.0f;
        QTest::addRow("exponent %d", t) << int(Exponent) << x << x << t;
    }
    // Anything off a step still truncates; a position that does not move
    // stores nothing.
    QTest::newRow("deadzone 0.123") << int(Deadzone) << 0.123f << 0.12f << 12;
    // Compare with the -0.1 row below: both end at position 0, but only the value out of range is
    // written back as 0. This one is in range and keeps its 0.004.
    QTest::newRow("deadzone 0.004 kept") << int(Deadzone) << 0.004f << 0.004f << 0;
    // A hundred times 0.995 is 99.5, which is cut to 99 and not rounded to 100.
    QTest::newRow("max output 0.995") << int(MaxOutput) << 0.995f << 0.99f << 99;
    // 23.5 tenths are cut to 23, and the record then holds 2.3.
    QTest::newRow("exponent 2.35") << int(Exponent) << 2.35f << 2.3f << 23;
    // Out of range: the nearest position, stored back.
    QTest::newRow("deadzone 0.7") << int(Deadzone) << 0.7f << 0.5f << 50;
    QTest::newRow("deadzone -0.1") << int(Deadzone) << -0.1f << 0.0f << 0;
    QTest::newRow("exponent 0.5") << int(Exponent) << 0.5f << 1.0f << 10;
    QTest::newRow("exponent 9") << int(Exponent) << 9.0f << 4.0f << 40;
    QTest::newRow("max output 1.5") << int(MaxOutput) << 1.5f << 1.0f << 100;
    QTest::newRow("min output -2") << int(MinOutput) << -2.0f << 0.0f << 0;
    // NaN compares false with both limits, so a plain clamp would let it through. It needs a row
    // of its own.
    QTest::newRow("min output nan") << int(MinOutput) << float(qQNaN()) << 0.0f << 0;
}

// Loads one value, then checks the slider position and the value the dialog holds afterwards. A
// second load of that result must leave it unchanged, so opening and applying a record again
// cannot make it drift.
void TstAxisConfigCalibration::loadStoresWhatTheControlsShow()
{
    QFETCH(int, which);
    QFETCH(float, loaded);
    QFETCH(float, stored);
    QFETCH(int, position);

    // Every pedal tab takes its share of the rows, the same ones each run.
    const int axis = 1 + int(qChecksum(QByteArrayView(QTest::currentDataTag())) % 3);
    {
        // The checksum modulo 3 is 0 to 2, so axis is 1 to 3. Steering stays out, as its tab has
        // no deadzone slider.
        AxisSettings record;
        field(record.axes[size_t(axis)], which) = loaded;
        AxisConfigDialog *d = open(record);
        auto *slider = part<QSlider>(kivotest::axisTab(d, axis), sliderName(which));
        // part() gives null when the name is not there, and this check ends the test before the
        // pointer is used.
        QVERIFY(slider);
        QCOMPARE(slider->value(), position);
        // A copy, because the second open() below destroys the dialog d points to.
        AxisSettings out = d->axisSettings();
        // QCOMPARE on floats allows a relative difference of about 1 in 100000. That is far finer
        // than a slider step, so 0.123 does not pass for 0.12.
        QCOMPARE(field(out.axes[size_t(axis)], which), stored);

        // Opened and applied again, nothing moves any more.
        QCOMPARE(open(out)->axisSettings(), out);
    }
}

void TstAxisConfigCalibration::percentLabelsShowTheStepAtBuildAndAfterLoad()
{
    // 0.29f, 0.57f and 2.3f each lie just below their step, so a label cut from the raw float
    // could read 28%, 56% or 2.2. minOutput is left alone to show the default.
    AxisSettings record;
    record.axes[AxisSettings::Brake].deadzone = 0.29f;
    record.axes[AxisSettings::Brake].maxOutput = 0.57f;
    record.axes[AxisSettings::Brake].curveExponent = 2.3f;
    AxisConfigDialog *d = open(record);
    QWidget *tab = kivotest::axisTab(d, AxisSettings::Brake);
    QCOMPARE(part<QLabel>(tab, "deadzoneValue")->text(), QStringLiteral("29%"));
    QCOMPARE(part<QLabel>(tab, "minOutputValue")->text(), QStringLiteral("0%"));
    QCOMPARE(part<QLabel>(tab, "maxOutputValue")->text(), QStringLiteral("57%"));
    QCOMPARE(part<QLabel>(tab, "exponentValue")->text(), QStringLiteral("2.3"));
    // Moving the slider has to update the label and the record together, without another load.
    part<QSlider>(tab, "deadzone")->setValue(7);
    QCOMPARE(part<QLabel>(tab, "deadzoneValue")->text(), QStringLiteral("7%"));
    QCOMPARE(d->axisSettings().axes[AxisSettings::Brake].deadzone, 0.07f);
}

void TstAxisConfigCalibration::tabsHoldOnlyTheirOwnControls()
{
    AxisConfigDialog *d = open(AxisSettings());
    auto *tabs = part<QTabWidget>(d, "axisTabs");
    QCOMPARE(tabs->count(), 4);
    const QStringList names{"Steering", "Throttle", "Brake", "Clutch"};
    d->show();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tabs->tabText(i), names[i]);
        tabs->setCurrentIndex(i);
        QWidget *tab = kivotest::axisTab(d, i);
        const bool steering = i == 0;
        // findChild is used directly here because a missing control is the expected result on some
        // tabs, and part() would log a warning for it.
        QCOMPARE(tab->findChild<QSlider *>(QStringLiteral("deadzone")) == nullptr, steering);
        QCOMPARE(tab->findChild<QComboBox *>(QStringLiteral("curve")) == nullptr, steering);
        QCOMPARE(tab->findChild<QGroupBox *>(QStringLiteral("steeringAngle")) != nullptr, steering);
        // The pedal tabs have this button too, only hidden, so visibility is compared and not
        // presence. isVisibleTo() asks relative to the tab, so the answer does not depend on the
        // tab itself being on screen.
        QCOMPARE(part<QPushButton>(tab, "setCenter")->isVisibleTo(tab), steering);
        QVERIFY(part<QPushButton>(tab, "setMin")->isVisibleTo(tab));
        // The Set buttons follow the calibration box.
        QVERIFY(!part<QPushButton>(tab, "setMin")->isEnabled());
        // Ticking the box has to do two things: enable the buttons and set useCalibration in the
        // record, which is read back below.
        part<QCheckBox>(tab, "calibration")->setChecked(true);
        QVERIFY(part<QPushButton>(tab, "setMin")->isEnabled());
        QVERIFY(part<QPushButton>(tab, "setMax")->isEnabled());
        QVERIFY(d->axisSettings().axes[size_t(i)].useCalibration);
    }
}

void TstAxisConfigCalibration::exponentFollowsTheCurve()
{
    AxisConfigDialog *d = open(AxisSettings());
    QWidget *tab = kivotest::axisTab(d, AxisSettings::Throttle);
    auto *curve = part<QComboBox>(tab, "curve");
    auto *exponent = part<QSlider>(tab, "exponent");
    // Indexed by curve: 0 is linear and has no use for an exponent, 1 and 2 do.
    const bool enabled[] = {false, true, true};
    // Ends on 0 on purpose: the exponent slider is then disabled, so the load below has to enable
    // it again by itself.
    for (int c : {1, 2, 0}) {
        curve->setCurrentIndex(c);
        QCOMPARE(exponent->isEnabled(), enabled[c]);
        QCOMPARE(d->axisSettings().axes[AxisSettings::Throttle].curve, c);
    }
    AxisSettings record;
    record.axes[AxisSettings::Throttle].curve = AxisConfig::Logarithmic;
    d->setAxisSettings(record);
    QVERIFY(exponent->isEnabled());
}

// Angles are stored in tens with halves rounded up, so 455 becomes 460 and 454 becomes 450. An
// angle that reaches the rotation after rounding is stored as 0, the full wheel: with a rotation
// of 900, 895 becomes 900 and so 0.
void TstAxisConfigCalibration::steeringSlidersStoreTens_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("storedRotation");

    QTest::newRow("angle 455") << "angle" << 900 << 455 << 460 << 900;
    QTest::newRow("angle 454") << "angle" << 900 << 454 << 450 << 900;
    QTest::newRow("angle at the rotation") << "angle" << 900 << 900 << 0 << 900;
    QTest::newRow("angle rounding up to the rotation") << "angle" << 900 << 895 << 0 << 900;
    QTest::newRow("wheel 455") << "yourWheel" << 900 << 455 << 0 << 460;
    QTest::newRow("wheel 454") << "yourWheel" << 900 << 454 << 0 << 450;
    QTest::newRow("wheel 1085") << "yourWheel" << 900 << 1085 << 0 << 1090;
}

void TstAxisConfigCalibration::steeringSlidersStoreTens()
{
    QFETCH(QString, slider);
    QFETCH(int, rotation);
    QFETCH(int, moved);
    QFETCH(int, angle);
    QFETCH(int, storedRotation);

    // The angle is left at its default, which is why the rows that move yourWheel expect an angle
    // of 0 afterwards.
    AxisSettings record;
    record.wheelRotationDeg = rotation;
    AxisConfigDialog *d = open(record);
    auto *row = part<kivo::SliderRow>(d, slider);
    QVERIFY(row);
    // Set on the inner slider, so the value goes through the same change signal as a drag and is
    // not rounded beforehand.
    row->slider()->setValue(moved);
    QCOMPARE(d->axisSettings().steeringAngleDeg, angle);
    QCOMPARE(d->axisSettings().wheelRotationDeg, storedRotation);
    // The refresh puts both sliders on what is stored.
    const int effective = angle == 0 ? storedRotation : angle;
    QCOMPARE(part<kivo::SliderRow>(d, "angle")->value(), effective);
    QCOMPARE(part<kivo::SliderRow>(d, "yourWheel")->value(), storedRotation);
    // The angle cannot be set past the wheel's own rotation, so the upper end of its slider moves
    // with the stored rotation.
    QCOMPARE(part<kivo::SliderRow>(d, "angle")->slider()->maximum(), storedRotation);
}

// A chip is disabled when its angle is not below the rotation. A chip is checked when it equals
// the angle in effect, and Full wheel is checked as well when that angle is the whole rotation, so
// a 900 degree wheel at 0 shows both 900 and 0. The summary gives half the angle in effect for
// each side.
void TstAxisConfigCalibration::angleChipsFollowTheRotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QList<int>>("disabled");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QString>("summary");

    QTest::newRow("900, full wheel") << 900 << 0 << QList<int>{900} << QList<int>{900, 0}
                                     << "Full lock at 450\u00B0 each way (900\u00B0 lock-to-lock)";
    QTest::newRow("900, 540") << 900 << 540 << QList<int>{900} << QList<int>{540}
                              << "Full lock at 270\u00B0 each way (540\u00B0 lock-to-lock)";
    QTest::newRow("1080, 900") << 1080 << 900 << QList<int>{} << QList<int>{900}
                               << "Full lock at 450\u00B0 each way (900\u00B0 lock-to-lock)";
    // 250 matches no chip, so none is checked; half of it is 125.
    QTest::newRow("360, 250") << 360 << 250 << QList<int>{360, 540, 900} << QList<int>{}
                              << "Full lock at 125\u00B0 each way (250\u00B0 lock-to-lock)";
    // A stored 900 on a 540 degree wheel takes effect as 540, so the 540 chip and Full wheel are
    // both checked.
    QTest::newRow("540, angle above") << 540 << 900 << QList<int>{540, 900} << QList<int>{540, 0}
                                      << "Full lock at 270\u00B0 each way (540\u00B0 lock-to-lock)";
    QTest::newRow("2520, full wheel") << 2520 << 0 << QList<int>{} << QList<int>{0}
                                      << "Full lock at 1260\u00B0 each way (2520\u00B0 lock-to-lock)";
    // 905 lies above 900, so every chip stays enabled. Half of it is 452.5, shown as 452.
    QTest::newRow("odd rotation") << 905 << 0 << QList<int>{} << QList<int>{0}
                                  << "Full lock at 452\u00B0 each way (905\u00B0 lock-to-lock)";
}

void TstAxisConfigCalibration::angleChipsFollowTheRotation()
{
    QFETCH(int, rotation);
    QFETCH(int, angle);
    QFETCH(QList<int>, disabled);
    QFETCH(QList<int>, checked);
    QFETCH(QString, summary);

    AxisSettings record;
    record.wheelRotationDeg = rotation;
    record.steeringAngleDeg = angle;
    AxisConfigDialog *d = open(record);
    for (int c : ChipAngles) {
        auto *chip = part<QPushButton>(d, QStringLiteral("angleChip%1").arg(c));
        QVERIFY(chip);
        // The column lists the disabled chips, so the enabled state is negated before the
        // comparison.
        QCOMPARE(!chip->isEnabled(), disabled.contains(c));
        QCOMPARE(chip->isChecked(), checked.contains(c));
    }
    QCOMPARE(part<QLabel>(d, "angleSummary")->text(), summary);

    // A chip stores its angle; Full wheel stores 0.
    part<QPushButton>(d, "angleChip240")->click();
    // A disabled button ignores click(), so with a rotation of 240 or less the old angle would
    // remain. The rows start at a rotation of 360, so here the click always stores 240.
    QCOMPARE(d->axisSettings().steeringAngleDeg, rotation > 240 ? 240 : angle);
    part<QPushButton>(d, "angleChip0")->click();
    QCOMPARE(d->axisSettings().steeringAngleDeg, 0);
    QVERIFY(part<QPushButton>(d, "angleChip0")->isChecked());
}

// The rotation limits only the angle shown, not the one stored. With 720 stored, a 540 degree
// wheel shows 540, and widening it to 1080 brings 720 back. Cutting the stored value would lose
// the user's choice.
void TstAxisConfigCalibration::rotationBelowTheAngleKeepsTheStoredAngle()
{
    AxisSettings record;
    record.steeringAngleDeg = 720;
    AxisConfigDialog *d = open(record);
    auto *wheel = part<kivo::SliderRow>(d, "yourWheel");
    wheel->slider()->setValue(540);
    QCOMPARE(d->axisSettings().steeringAngleDeg, 720);
    QCOMPARE(part<kivo::SliderRow>(d, "angle")->value(), 540);
    QCOMPARE(part<QLabel>(d, "angleSummary")->text(), "Full lock at 270\u00B0 each way (540\u00B0 lock-to-lock)");
    wheel->slider()->setValue(1080);
    QCOMPARE(part<kivo::SliderRow>(d, "angle")->value(), 720);
    // 720 is below 1080, so this is no longer the full wheel.
    QVERIFY(!part<QPushButton>(d, "angleChip0")->isChecked());
}

void TstAxisConfigCalibration::outOfRangeRecordsShowTheNearestValue()
{
    for (int rotation : {0, -90, 3000}) {
        AxisSettings record;
        record.wheelRotationDeg = rotation;
        record.steeringAngleDeg = -40;
        record.axes[AxisSettings::Brake].curve = 7;
        record.axes[AxisSettings::Clutch].curve = -3;
        AxisConfigDialog *d = open(record);
        auto *angle = part<kivo::SliderRow>(d, "angle");
        auto *wheel = part<kivo::SliderRow>(d, "yourWheel");
        // 0 and -90 show as 180, 3000 as 2520.
        QCOMPARE(wheel->value(), std::clamp(rotation, 180, 2520));
        // The angle slider keeps its floor, whatever the record says.
        QCOMPARE(angle->slider()->minimum(), 90);
        QVERIFY(angle->value() >= 90 && angle->value() <= 2520);
        // The curve is an index into three entries: 7 becomes 2 and -3 becomes 0, and unlike the
        // angle above the corrected value is also in the record.
        QCOMPARE(part<QComboBox>(kivotest::axisTab(d, AxisSettings::Brake), "curve")->currentIndex(), 2);
        QCOMPARE(d->axisSettings().axes[AxisSettings::Brake].curve, 2);
        QCOMPARE(d->axisSettings().axes[AxisSettings::Clutch].curve, 0);
        // There is no comparison here; the point is that the preview gets through an update with
        // such a record loaded.
        d->onInputUpdated();
    }
    // Moving a slider again gives a sound record.
    part<kivo::SliderRow>(m_dialog.get(), "yourWheel")->slider()->setValue(900);
    // Goes through m_dialog because d ended with the loop; the dialog of the last round, loaded
    // with 3000, is still open.
    QCOMPARE(m_dialog->axisSettings().wheelRotationDeg, 900);
    QCOMPARE(part<kivo::SliderRow>(m_dialog.get(), "angle")->slider()->maximum(), 900);
}

void TstAxisConfigCalibration::previewWithoutDevices()
{
    AxisConfigDialog *d = open(AxisSettings());
    // Called directly so that the preview is refreshed now, without waiting for an input signal.
    d->onInputUpdated();
    QWidget *steering = kivotest::axisTab(d, AxisSettings::Steering);
    // Bars count in thousandths. Steering runs to both sides of 0, so its bar starts at -1000.
    QCOMPARE(part<QProgressBar>(steering, "rawBar")->minimum(), -1000);
    QCOMPARE(part<QProgressBar>(steering, "rawBar")->value(), 0);
    QCOMPARE(part<QLabel>(steering, "rawValue")->text(), QStringLiteral("0.000"));
    for (int i = 1; i < 4; ++i) {
        QWidget *tab = kivotest::axisTab(d, i);
        // A released pedal: an empty bar, and the unscaled -1.
        QCOMPARE(part<QProgressBar>(tab, "rawBar")->minimum(), 0);
        QCOMPARE(part<QProgressBar>(tab, "rawBar")->value(), 0);
        QCOMPARE(part<QLabel>(tab, "rawValue")->text(), QStringLiteral("-1.000"));
        QCOMPARE(part<QProgressBar>(tab, "outputBar")->value(), 0);
        QCOMPARE(part<QLabel>(tab, "outputValue")->text(), QStringLiteral("0.000"));
    }
}

void TstAxisConfigCalibration::previewFollowsTheDevicesAndTheRecord()
{
    // A rig of its own, with devices connected. The dialog is declared after it and so is
    // destroyed before it.
    ControllerRig rig;
    QVERIFY(rig.connectAll());
    auto d = std::make_unique<AxisConfigDialog>(&rig.controller());
    d->setAxisSettings(rig.controller().axisSettings());
    QWidget *throttle = kivotest::axisTab(d.get(), AxisSettings::Throttle);
    QWidget *steering = kivotest::axisTab(d.get(), AxisSettings::Steering);

    rig.setThrottle(1.0f);
    rig.setSteering(0.5f);
    // Input reaches the controller through the event loop, so the first check after a change has
    // to retry. Once the bar is right, the label can be compared at once.
    QTRY_COMPARE(part<QProgressBar>(throttle, "rawBar")->value(), 1000);
    QCOMPARE(part<QLabel>(throttle, "rawValue")->text(), QStringLiteral("1.000"));
    QCOMPARE(part<QProgressBar>(throttle, "outputBar")->value(), 1000);
    // The preview runs the edited record: a max output of 60% shows at once.
    part<QSlider>(throttle, "maxOutput")->setValue(60);
    // Full throttle with a maximum output of 60% gives 0.6, or 600 on the bar.
    QTRY_COMPARE(part<QProgressBar>(throttle, "outputBar")->value(), 600);

    // The value is read back from the controller, since 0.5 need not come through the device
    // exactly. The bar shows its thousandths with the fraction cut off.
    const float s = rig.controller().steering();
    QTRY_COMPARE(part<QProgressBar>(steering, "rawBar")->value(), int(s * 1000.0f));
    // About 0.5 turns into about -0.5 when inverted; the limit of -400 leaves room for the input's
    // inexactness.
    part<QCheckBox>(steering, "invert")->setChecked(true);
    QTRY_VERIFY(part<QProgressBar>(steering, "outputBar")->value() < -400);
    // The controller still shapes with what it had.
    QVERIFY(!rig.controller().axisSettings().axes[AxisSettings::Steering].inverted);
}

void TstAxisConfigCalibration::wheelNowLineReachesFullLock()
{
    ControllerRig rig;
    QVERIFY(rig.connectAll());
    AxisSettings record = rig.controller().axisSettings();
    // The line shows half the rotation times the input, so 0.3 gives 135 degrees. Full lock is at
    // half the steering angle, 270 degrees here, which takes an input of 0.6.
    record.wheelRotationDeg = 900;
    record.steeringAngleDeg = 540;
    auto d = std::make_unique<AxisConfigDialog>(&rig.controller());
    d->setAxisSettings(record);
    auto *line = part<QLabel>(d.get(), "wheelNow");

    rig.setSteering(0.3f);
    QTRY_VERIFY(std::fabs(rig.controller().steering() - 0.3f) < 0.05f);
    // Refreshes the line from the steering value the next statement uses, so label and expectation
    // come from the same input.
    d->onInputUpdated();
    const long low = std::lround(900.0 * rig.controller().steering() * 0.5);
    QCOMPARE(line->text(), QStringLiteral("Wheel now: %1\u00B0").arg(low));

    // Half the rotation times the input reaches half the effective angle.
    rig.setSteering(-0.7f);
    QTRY_VERIFY(line->text().endsWith(QStringLiteral(" \u00B7 full lock")));
    // About -0.7 gives about -315 degrees. The line shows the wheel's real position and does not
    // stop at the 270 of full lock.
    const long high = std::lround(900.0 * rig.controller().steering() * 0.5);
    QCOMPARE(line->text(), QStringLiteral("Wheel now: %1\u00B0 \u00B7 full lock").arg(high));
}

// With no device to read, the Set buttons store the same resting values the preview shows: 0 for
// steering and -1 for a pedal.
void TstAxisConfigCalibration::setButtonsWithoutDevicesStoreTheFallbacks()
{
    AxisSettings record;
    for (AxisConfig &cfg : record.axes) {
        // The Set buttons are enabled only while calibration is on, and a disabled button ignores
        // click(). The limits start at values other than the fallbacks, so a click without effect
        // would be noticed.
        cfg.useCalibration = true;
        cfg.inputMin = 0.25f;
        cfg.inputMax = 0.75f;
        cfg.inputCenter = 0.5f;
    }
    AxisConfigDialog *d = open(record);
    for (int i = 0; i < 4; ++i) {
        QWidget *tab = kivotest::axisTab(d, i);
        QCOMPARE(part<QLabel>(tab, "setMinValue")->text(), QStringLiteral("0.250"));
        part<QPushButton>(tab, "setMin")->click();
        part<QPushButton>(tab, "setMax")->click();
        const float expected = i == 0 ? 0.0f : -1.0f;
        const AxisConfig cfg = d->axisSettings().axes[size_t(i)];
        QCOMPARE(cfg.inputMin, expected);
        QCOMPARE(cfg.inputMax, expected);
        QCOMPARE(part<QLabel>(tab, "setMinValue")->text(), i == 0 ? QStringLiteral("0.000") : QStringLiteral("-1.000"));
    }
    // Only steering shows this button, so it is tested outside the loop.
    part<QPushButton>(kivotest::axisTab(d, 0), "setCenter")->click();
    QCOMPARE(d->axisSettings().axes[0].inputCenter, 0.0f);
}

void TstAxisConfigCalibration::resetToDefaultsKeepsNamesRotationAndGearLimits()
{
    VelarcController &c = m_rig->controller();
    AxisSettings record;
    const QStringList names{"Wheel", "Gas", "Stop", "Clutch pedal"};
    for (int i = 0; i < 4; ++i) {
        AxisConfig &cfg = record.axes[size_t(i)];
        cfg.name = names[i];
        cfg.inverted = true;
        cfg.deadzone = 0.2f;
        cfg.minOutput = 0.1f;
        cfg.maxOutput = 0.8f;
        cfg.curve = AxisConfig::Exponential;
        cfg.curveExponent = 3.0f;
        cfg.expo = 0.4f;
        cfg.useCalibration = true;
        cfg.inputMin = -0.5f;
        cfg.inputMax = 0.5f;
        cfg.inputCenter = 0.1f;
    }
    record.wheelRotationDeg = 1080;
    record.steeringAngleDeg = 540;
    record.gearThrottleLimitEnabled = true;
    record.gearThrottleLimitPercent[2] = 40;
    c.setAxisSettings(record);
    // Read after the record went to the controller, so the comparison at the end is with a file
    // that should already hold it.
    const QJsonObject fileBefore = kivotest::activeProfileFile(c);

    AxisConfigDialog *d = open(c.axisSettings());
    part<QPushButton>(d, "resetToDefaults")->click();
    const AxisSettings out = d->axisSettings();
    for (int i = 0; i < 4; ++i) {
        // A default AxisConfig with only the name passed in: equality means the name survived and
        // every other compared field went back.
        QCOMPARE(out.axes[size_t(i)], AxisConfig(names[i]));
        QVERIFY(!part<QCheckBox>(kivotest::axisTab(d, i), "invert")->isChecked());
    }
    // These belong to the whole record and not to one axis, and the reset leaves them as they
    // were.
    QCOMPARE(out.wheelRotationDeg, 1080);
    QCOMPARE(out.steeringAngleDeg, 540);
    QVERIFY(out.gearThrottleLimitEnabled);
    QCOMPARE(out.gearThrottleLimitPercent[2], 40);
    QCOMPARE(part<QSlider>(kivotest::axisTab(d, 1), "maxOutput")->value(), 100);

    // Cancel: the controller and the file keep the record.
    d->reject();
    // The reset changed only the dialog's copy, so dropping the dialog undoes it.
    QCOMPARE(c.axisSettings(), record);
    QCOMPARE(kivotest::activeProfileFile(c), fileBefore);
}

void TstAxisConfigCalibration::nothingReachesTheControllerBeforeApply()
{
    VelarcController &c = m_rig->controller();
    // A copy taken before any edit, as the reference for the comparison at the end.
    const AxisSettings before = c.axisSettings();
    AxisConfigDialog *d = open(before);
    QWidget *brake = kivotest::axisTab(d, AxisSettings::Brake);
    part<QSlider>(brake, "deadzone")->setValue(20);
    part<QComboBox>(brake, "curve")->setCurrentIndex(2);
    // The box comes before setMin, and the rotation of 1080 before the 360 chip: each button has
    // to be enabled when it is clicked.
    part<QCheckBox>(brake, "calibration")->setChecked(true);
    part<QPushButton>(brake, "setMin")->click();
    part<kivo::SliderRow>(d, "yourWheel")->slider()->setValue(1080);
    part<QPushButton>(d, "angleChip360")->click();
    QCOMPARE(c.axisSettings(), before);
    // Shows that the edits did land in the dialog; otherwise the comparison above would pass with
    // nothing changed.
    QVERIFY(d->axisSettings() != before);
}

void TstAxisConfigCalibration::applyHandsBackAndRejectHandsNothing()
{
    VelarcController &c = m_rig->controller();
    // The opener: on Accepted the edited copy goes to the one setter.
    auto runOpener = [&c](const std::function<void(AxisConfigDialog *)> &edit, bool accept) {
        AxisConfigDialog dialog(&c);
        dialog.setAxisSettings(c.axisSettings());
        // exec() blocks, so the edit and the button click are queued beforehand and run inside its
        // event loop. The captured references stay valid because runOpener does not return before
        // exec() does.
        QTimer::singleShot(0, &dialog, [&] {
            edit(&dialog);
            if (accept)
                part<QPushButton>(&dialog, "apply")->click();
            else
                part<QPushButton>(&dialog, "cancel")->click();
        });
        if (dialog.exec() == QDialog::Accepted)
            c.setAxisSettings(dialog.axisSettings());
    };
    auto setCurve = [](AxisConfigDialog *d) {
        part<QComboBox>(kivotest::axisTab(d, AxisSettings::Throttle), "curve")->setCurrentIndex(1);
    };

    const QJsonObject fileBefore = kivotest::activeProfileFile(c);
    // Cancel comes first, so that the accepted run still starts from the linear curve and its
    // change can be seen.
    runOpener(setCurve, false);
    QCOMPARE(c.axisSettings().axes[AxisSettings::Throttle].curve, int(AxisConfig::Linear));
    QCOMPARE(kivotest::activeProfileFile(c), fileBefore);

    runOpener(setCurve, true);
    QCOMPARE(c.axisSettings().axes[AxisSettings::Throttle].curve, int(AxisConfig::Exponential));
    // The file is read without waiting, so the profile has to be written by the time
    // setAxisSettings() returns.
    const QJsonObject throttle = kivotest::activeProfileFile(c)
                                     .value(QLatin1String("axisSettings")).toObject()
                                     .value(QLatin1String("Throttle")).toObject();
    // A missing file or key gives an empty object here, and this check names that failure before
    // the curve is compared.
    QVERIFY(!throttle.isEmpty());
    QCOMPARE(throttle.value(QLatin1String("curve")).toInt(), 1);
}

// Changed axis settings stop a running car, as the next test shows. A dialog that moved any value
// by a step while loading it would therefore stop the car although the user had edited nothing.
void TstAxisConfigCalibration::reopeningAndApplyingKeepsTheCarRunning()
{
    ControllerRig rig;
    QVERIFY(rig.connectAll());
    VelarcController &c = rig.controller();
    // Values whose floats lie a hair below their step.
    AxisSettings record = c.axisSettings();
    record.axes[AxisSettings::Throttle].deadzone = 0.29f;
    record.axes[AxisSettings::Throttle].maxOutput = 0.57f;
    record.axes[AxisSettings::Brake].minOutput = 0.58f;
    record.axes[AxisSettings::Brake].curveExponent = 2.3f;
    // Set before the start, since this is a change too and would stop a running transmission.
    c.setAxisSettings(record);
    c.startTransmission();
    QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));

    // Each round loads what the round before handed back, so a loss in any of them would show in
    // the state or the record below.
    for (int round = 0; round < 3; ++round) {
        AxisConfigDialog d(&c);
        d.setAxisSettings(c.axisSettings());
        c.setAxisSettings(d.axisSettings());
    }
    QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
    QCOMPARE(c.axisSettings(), record);
}

void TstAxisConfigCalibration::applyingAChangedCurveStopsTheCar()
{
    ControllerRig rig;
    QVERIFY(rig.connectAll());
    VelarcController &c = rig.controller();
    c.startTransmission();
    QVERIFY(c.isRunning());
    AxisConfigDialog d(&c);
    d.setAxisSettings(c.axisSettings());
    part<QComboBox>(kivotest::axisTab(&d, AxisSettings::Throttle), "curve")->setCurrentIndex(2);
    // The edit is still only in the dialog, so the car goes on; the setter in the next line is
    // what stops it.
    QVERIFY(c.isRunning());
    c.setAxisSettings(d.axisSettings());
    QVERIFY(!c.isRunning());
    QVERIFY(rig.errors.join('\n').contains(QStringLiteral("axis calibration changed")));
}

void TstAxisConfigCalibration::infoBoxExplainsTheSettings()
{
    AxisConfigDialog *d = open(AxisSettings());
    // Has to exist before the click: the message box is modal, so without something ready to press
    // OK the click would not return.
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    part<QPushButton>(d, "axisSettingsInfo")->click();
    // Exactly one box may have opened; its title, icon and text are then read from what the helper
    // recorded.
    QCOMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("About Axis Settings"));
    QCOMPARE(answer.seen().icon, QMessageBox::Information);
    for (const char *heading : {"<b>Axis Settings</b>", "<b>Invert Axis:</b>", "<b>Deadzone:</b>",
                                "<b>Min Output / Max Output:</b>", "<b>Curve:</b>", "<b>Exponent:</b>",
                                "<b>Input Calibration:</b>"})
        QVERIFY2(answer.seen().text.contains(QLatin1String(heading)), heading);
    QVERIFY(answer.seen().text.contains(
        QStringLiteral("Configure how each axis (Steering, Throttle, Brake, Clutch) responds to your input.")));
}

// The test class is declared in a .cpp file, so the moc output has to be included here for its
// slots and meta-object to be compiled in.
QTEST_MAIN(TstAxisConfigCalibration)
#include "tst_axisconfigcalibration.moc"
