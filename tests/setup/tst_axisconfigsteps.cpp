// The axis dialog built in steps (as its opener builds it, so the tick runs
// in between) ends up as the dialog built at once, and on the record it was
// given, whatever the controller's record does in the meantime.

#include "sim/controllerrig.h"
#include "sim/widgetdescription.h"

#include "core/velarccontroller.h"
#include "kivoui/segmented.h"
#include "kivoui/stepbuilder.h"
#include "setup/axisconfigdialog.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::ControllerRig;

namespace {

QStringList describeShown(QDialog *dialog)
{
    // Walks the dialog as a user would see it, so two dialogs compare equal by what they show and
    // not only by the record they return.
    return kivotest::describeShownDialog(dialog);
}

// The dialog's picture with each axis tab of the Calibration page up.
QList<QImage> calibrationPictures(QDialog *dialog)
{
    QList<QImage> out;
    auto *pages = dialog->findChild<QTabWidget *>(QStringLiteral("pages"));
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("axisTabs"));
    // With either tab widget missing the list stays empty, which callers notice by its size.
    if (!pages || !tabs)
        return out;
    // The Calibration page has to be current before the loop, or the grabs would picture whichever
    // page was up instead.
    pages->setCurrentIndex(1);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Layout and paint work queued by the tab change is handled before the grab, so the
        // picture does not depend on timing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        out << dialog->grab().toImage();
    }
    return out;
}

AxisSettings edited()
{
    // Steering, throttle, brake and clutch are changed in different ways, so a tab filled from
    // another axis's entry would show it.
    AxisSettings s;
    AxisConfig &steering = s.axes[AxisSettings::Steering];
    steering.inverted = true;
    steering.useCalibration = true;
    // The range is lopsided on purpose: -0.8 to 0.9 around 0.05 cannot pass for its own mirror
    // image if the ends are swapped.
    steering.inputMin = -0.8f;
    steering.inputCenter = 0.05f;
    steering.inputMax = 0.9f;
    s.wheelRotationDeg = 1080;
    s.steeringAngleDeg = 540;
    AxisConfig &throttle = s.axes[AxisSettings::Throttle];
    throttle.deadzone = 0.2f;
    throttle.curve = AxisConfig::Exponential;
    throttle.curveExponent = 2.5f;
    throttle.minOutput = 0.1f;
    AxisConfig &brake = s.axes[AxisSettings::Brake];
    brake.maxOutput = 0.7f;
    brake.curve = AxisConfig::Logarithmic;
    s.axes[AxisSettings::Clutch].inverted = true;
    return s;
}

// Values no control can show: the dialog stores what its controls show.
AxisSettings outOfRange()
{
    AxisSettings s;
    s.axes[AxisSettings::Throttle].deadzone = 0.9f;
    s.axes[AxisSettings::Brake].curveExponent = 7.0f;
    s.axes[AxisSettings::Clutch].curve = 9;
    return s;
}

} // namespace

class TstAxisConfigSteps : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtInStepsShowsWhatBuiltAtOnceShows_data();
    void builtInStepsShowsWhatBuiltAtOnceShows();
    void opensOnTheRecordItWasGivenWhileTheControllerChanges();
    void aRecordLoadedBetweenStepsReachesEveryTab();
    void switchingToCalibrationEarlyFindsEveryTab();
    void theShifterTabAskedEarlyIsBuiltAtOnce();
    void theShifterTabShowsWhatTheControllerHeldAtOpening();

private:
    // Made new by init() for each test function and data row. The dialogs are locals of the test
    // functions, so they are gone before cleanup() drops the controller they point to.
    std::unique_ptr<ControllerRig> m_rig;
};

void TstAxisConfigSteps::init()
{
    m_rig = std::make_unique<ControllerRig>(false);
    // A failure here makes Qt Test skip the test function, so no test runs on a broken
    // environment.
    QVERIFY(m_rig->environment().isValid());
}

void TstAxisConfigSteps::cleanup()
{
    m_rig.reset();
}

void TstAxisConfigSteps::builtInStepsShowsWhatBuiltAtOnceShows_data()
{
    QTest::addColumn<AxisSettings>("record");
    QTest::newRow("defaults") << AxisSettings();
    QTest::newRow("edited") << edited();
    QTest::newRow("out of range") << outOfRange();
}

void TstAxisConfigSteps::builtInStepsShowsWhatBuiltAtOnceShows()
{
    QFETCH(AxisSettings, record);
    AxisConfigDialog atOnce(&m_rig->controller());
    atOnce.setAxisSettings(record);
    // Without Build::InSteps the dialog is complete when its constructor returns, with no show()
    // and no event loop.
    QVERIFY(atOnce.isBuilt());

    AxisConfigDialog inSteps(&m_rig->controller(), nullptr, AxisConfigDialog::Build::InSteps);
    // Connected before the event loop can run, so the spy sees the signal whenever the last step
    // emits it, and a second emission would show up as a count of 2.
    QSignalSpy built(&inSteps, &AxisConfigDialog::built);
    inSteps.setAxisSettings(record);
    // Proves that something is left to build; otherwise the comparison below would set one
    // complete dialog against another.
    QVERIFY(!inSteps.isBuilt());
    inSteps.show();
    QTRY_VERIFY(inSteps.isBuilt());
    QCOMPARE(built.count(), 1);

    // Described before any pictures are taken, because calibrationPictures() leaves the dialog on
    // the Calibration page with its last axis tab up.
    QCOMPARE(describeShown(&inSteps), describeShown(&atOnce));
    // Compared with the other dialog and not with the record: in the "out of range" row the stored
    // values are those the controls show, not the ones handed in.
    QCOMPARE(inSteps.axisSettings(), atOnce.axisSettings());
    const QList<QImage> steps = calibrationPictures(&inSteps);
    // Two empty lists would compare equal, so the number of pictures is checked first.
    QCOMPARE(steps.size(), int(AxisSettings::AxisCount));
    QVERIFY(steps == calibrationPictures(&atOnce));
}

void TstAxisConfigSteps::opensOnTheRecordItWasGivenWhileTheControllerChanges()
{
    const AxisSettings asked = edited();
    AxisConfigDialog reference(&m_rig->controller());
    reference.setAxisSettings(asked);

    AxisConfigDialog dialog(&m_rig->controller(), nullptr, AxisConfigDialog::Build::InSteps);
    dialog.setAxisSettings(asked);
    // The phone app changes the profile's record while the tabs are built.
    AxisSettings other;
    // Both values differ from the record asked for: 0.4 against a deadzone of 0.2, and steering
    // not inverted against inverted. A tab filled from the controller would therefore stand out.
    other.axes[AxisSettings::Throttle].deadzone = 0.4f;
    other.axes[AxisSettings::Steering].inverted = false;
    // Set before show(), while the axis tabs are still unbuilt, so every one of them is built
    // after the controller's record has changed.
    m_rig->controller().setAxisSettings(other);
    dialog.show();
    QTRY_VERIFY(dialog.isBuilt());

    QCOMPARE(dialog.axisSettings(), reference.axisSettings());
    QCOMPARE(describeShown(&dialog), describeShown(&reference));
}

void TstAxisConfigSteps::aRecordLoadedBetweenStepsReachesEveryTab()
{
    AxisConfigDialog dialog(&m_rig->controller(), nullptr, AxisConfigDialog::Build::InSteps);
    dialog.setAxisSettings(AxisSettings());
    // The empty tab widget exists from the start; the steps only add its tabs, so the pointer can
    // be fetched once and its count watched.
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("axisTabs"));
    QVERIFY(tabs);
    // Its hidden tabs wait for it to be up.
    QTest::qWait(3 * kivo::StepBuilder::kStepGapMs);
    QCOMPARE(tabs->count(), 0);
    dialog.show();
    // One turn of the loop at a time, each waiting for what comes next: a
    // timed wait could run every step at once.
    for (int turn = 0; turn < 100 && tabs->count() == 0; ++turn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Together with the next check this pins the moment wanted: at least one tab is there and at
    // least one step is still to come. The new record must then refresh the finished tabs and also
    // reach the later ones.
    QVERIFY(tabs->count() > 0);
    QVERIFY(!dialog.isBuilt());
    dialog.setAxisSettings(edited());
    QTRY_VERIFY(dialog.isBuilt());

    AxisConfigDialog reference(&m_rig->controller());
    reference.setAxisSettings(edited());
    QCOMPARE(dialog.axisSettings(), reference.axisSettings());
    QCOMPARE(describeShown(&dialog), describeShown(&reference));
}

void TstAxisConfigSteps::switchingToCalibrationEarlyFindsEveryTab()
{
    AxisConfigDialog dialog(&m_rig->controller(), nullptr, AxisConfigDialog::Build::InSteps);
    dialog.setAxisSettings(edited());
    auto *pages = dialog.findChild<QTabWidget *>(QStringLiteral("pages"));
    auto *pageSwitch = dialog.findChild<kivo::Segmented *>(QStringLiteral("pageSwitch"));
    QVERIFY(pages && pageSwitch);
    QVERIFY(!dialog.isBuilt());
    // The test runs no event loop between this call and the checks, so the page switch itself has
    // to finish the remaining steps.
    pageSwitch->setCurrentIndex(1, false);
    QCOMPARE(pages->currentIndex(), 1);
    QVERIFY(dialog.isBuilt());
    QCOMPARE(dialog.findChild<QTabWidget *>(QStringLiteral("axisTabs"))->count(), int(AxisSettings::AxisCount));
}

void TstAxisConfigSteps::theShifterTabAskedEarlyIsBuiltAtOnce()
{
    AxisConfigDialog dialog(&m_rig->controller(), nullptr, AxisConfigDialog::Build::InSteps);
    auto *devices = dialog.findChild<QTabWidget *>(QStringLiteral("deviceTabs"));
    QVERIFY(devices);
    // The spin boxes named "limit" belong to the Shifter tab, so finding none shows that it is not
    // built yet.
    QVERIFY(!dialog.findChild<QSpinBox *>(QStringLiteral("limit")));
    devices->setCurrentIndex(AxisConfigDialog::ShifterDevice);
    QCOMPARE(dialog.mappingDevice(), int(AxisConfigDialog::ShifterDevice));
    // Asked for straight after the tab change, so the seven limits must have been made by the
    // change and not by a later step.
    QCOMPARE(dialog.findChildren<QSpinBox *>(QStringLiteral("limit")).size(), 7);
    QVERIFY(dialog.findChild<QAbstractButton *>(QStringLiteral("gearLimitsEnabled")));
}

void TstAxisConfigSteps::theShifterTabShowsWhatTheControllerHeldAtOpening()
{
    VelarcController &c = m_rig->controller();
    AxisSettings opened = c.axisSettings();
    opened.gearThrottleLimitEnabled = true;
    // The limit is 40 and enabled at opening, then 90 and disabled. A Shifter tab that read the
    // controller only when built would show the second pair.
    opened.gearThrottleLimitPercent[2] = 40;
    c.setAxisSettings(opened);
    // No record is handed to either dialog here, so both start from what the controller holds when
    // they are constructed.
    AxisConfigDialog reference(&c);

    AxisConfigDialog dialog(&c, nullptr, AxisConfigDialog::Build::InSteps);
    QVERIFY(!dialog.isBuilt());
    // The phone app changes the limits before the Shifter tab is built.
    AxisSettings later = opened;
    later.gearThrottleLimitEnabled = false;
    later.gearThrottleLimitPercent[2] = 90;
    c.setAxisSettings(later);
    dialog.show();
    QTRY_VERIFY(dialog.isBuilt());

    QCOMPARE(describeShown(&dialog), describeShown(&reference));
}

QTEST_MAIN(TstAxisConfigSteps)
#include "tst_axisconfigsteps.moc"
