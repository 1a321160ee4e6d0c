/*
 * Drives the axis configuration dialog against a rig of simulated devices and checks that one edit
 * shows up alike in the widgets, in the dialog's edited copy, in the controller and often in the
 * saved profile. A test prepares the controller first, then calls open(), which builds the dialog
 * on that controller and hands it the axis settings. After that the test acts through named child
 * widgets or calls the dialog's slots directly. Detections depend on polling and timers, so those
 * tests wait with QTRY macros, and message boxes are answered by a ModalAnswer created beforehand.
 * Rig and dialog are rebuilt for each test and data row.
 */
#include "axisdialogparts.h"
#include "sim/modalanswer.h"
#include "sim/controllerrig.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/meter.h"
#include "profiles/ui/presetspanel.h"
#include "setup/axisconfigdialog.h"
#include "setup/axispeaktracker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using kivotest::part;

// Lets QVariant carry Axes values, which the data columns of the peak tracker test rely on. The
// macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(AxisPeakTracker::Axes)

namespace {

// Short enough to keep the suite fast, long enough for a loaded machine to
// poll the devices several times.
const int ShortTimeoutMs = 1000;
// Third value given to setDetectionTimes(). Tests first read "Detected!" and then wait for
// "Detect" with QTRY_COMPARE, which gives up after five seconds by default, so this must stay well
// below that and still leave time for the checks in between.
const int ShownMs = 1000;

// Serves mapping rows and gear rows alike, since both kinds hold children named "chip" and
// "detect".
QLabel *chip(QWidget *row) { return part<QLabel>(row, "chip"); }
QPushButton *detect(QWidget *row) { return part<QPushButton>(row, "detect"); }

// Builds an expected mapping. Both lists need at least four entries, because the loop reads
// indices 0 to 3 without a check. The combined pedals centre is left at its default, so a
// whole-mapping comparison also fails if an old centre survives.
AxisMapping mappingOf(const QList<int> &map, const QList<bool> &inverted, const QString &name, bool combined)
{
    AxisMapping m;
    for (int i = 0; i < 4; ++i) {
        m.map[size_t(i)] = map[i];
        m.inverted[size_t(i)] = inverted[i];
    }
    m.presetName = name;
    m.combinedPedals = combined;
    return m;
}

// Looks at the saved profile instead of the controller's memory. A missing key gives an empty
// object in Qt's JSON classes, so an absent section makes the later comparison fail and does not
// crash.
QJsonObject pedalsInFile(VelarcController &c)
{
    return kivotest::activeProfileFile(c)
        .value(QLatin1String("deviceConnections")).toObject()
        .value(QLatin1String("pedals")).toObject();
}

} // namespace

// The Mapping page on the virtual wheel base, pedals and shifter: the first
// device, presets, inversion and combined pedals, the meters, axis and gear
// detection, per-gear limits and what reaches the controller and the file.
class TstAxisConfigMapping : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void peakTracker_data();
    void peakTracker();
    void firstDeviceTab_data();
    void firstDeviceTab();
    void disconnectedDeviceShowsTheDefaultMapping();
    void badMappingShowsUnknownAndCustom();
    void presetRows_data();
    void presetRows();
    void customPresetChangesNoAxis();
    void resetToPresetTakesTheDevicesOwn();
    void invertMarksCustomAndReachesTheFile();
    void combinedBoxKeepsCustomAndUntickingResetsTheCentre();
    void editsWithoutADeviceApplyTheDefaultMapping();
    void metersShowTheRawAxis();
    void detectionMapsTheMovedAxis();
    void noMovementLeavesTheMapping();
    void detectionWithoutDeviceIsRefused();
    void olderDetectionTimeoutIsIgnored();
    void tabChangeWhileListeningEndsTheDetection();
    void gearDetectionTakesTheLowestPressedButton();
    void gearDetectionTimesOut();
    void gearLimitLabels_data();
    void gearLimitLabels();
    void gearLimitsAreLiveAndStayAfterCancel();
    void escInfoShowsTheEndpoints();
    void presetLoadedReloadsFromTheController();
    void pedalsInvertStopsTheCarButAGearLimitDoesNot();
    void openingNeedsNoDevice();

private:
    // The returned pointer is owned by m_dialog and dies with it. Pass false when the test picks
    // the connected devices itself, or wants none.
    AxisConfigDialog *open(bool connect = true);
    // Declared before m_dialog, so that by reverse destruction the dialog goes first; it works on
    // a pointer to the controller inside the rig.
    std::unique_ptr<ControllerRig> m_rig;
    std::unique_ptr<AxisConfigDialog> m_dialog;
};

// Runs before each test and each data row, so no mapping, setting or profile edit in the
// controller carries over. A failed check here makes Qt Test skip the test body.
void TstAxisConfigMapping::init()
{
    m_rig = std::make_unique<ControllerRig>();
    QVERIFY(m_rig->environment().isValid());
}

// The dialog has to go before the rig, because it was constructed with a pointer to the rig's
// controller.
void TstAxisConfigMapping::cleanup()
{
    m_dialog.reset();
    m_rig.reset();
}

// Tests that need a special mapping or setting must put it into the controller before this call,
// since the dialog takes its first view from there.
AxisConfigDialog *TstAxisConfigMapping::open(bool connect)
{
    // Devices that a test has already connected are left alone, so a mapping set on them survives.
    // QVERIFY expands to a plain return, which a function returning a pointer can't contain, hence
    // the lambda. A failure there is recorded, but only the lambda is left and open() carries on.
    if (connect && !m_rig->controller().isWheelBaseConnected())
        [&] { QVERIFY(m_rig->connectAll()); }();
    m_dialog = std::make_unique<AxisConfigDialog>(&m_rig->controller());
    // Cuts the detection times before any detection can start, otherwise the tests that wait for a
    // time-out would run at the dialog's own pace.
    m_dialog->setDetectionTimes(ShortTimeoutMs, ShortTimeoutMs, ShownMs);
    // The dialog gets its settings record through this call, so values like ESC endpoints or gear
    // limits set beforehand show up in its widgets.
    m_dialog->setAxisSettings(m_rig->controller().axisSettings());
    return m_dialog.get();
}

// An axis counts by its distance from the baseline, not by its value. The largest distance over
// all samples wins, and -1 means that no axis moved far enough.
void TstAxisConfigMapping::peakTracker_data()
{
    using Axes = AxisPeakTracker::Axes;
    QTest::addColumn<Axes>("baseline");
    QTest::addColumn<QList<Axes>>("samples");
    QTest::addColumn<int>("winner");

    // All axes sit at one end of their range, so a full stroke from here is a distance of 2.
    const Axes rest{-1, -1, -1, -1, -1, -1, -1, -1};
    QTest::newRow("no movement") << rest << QList<Axes>{rest, rest} << -1;
    QTest::newRow("nothing sampled") << rest << QList<Axes>{} << -1;
    // The limit is exclusive: a distance of exactly 0.3 gives no winner, while 0.31 in the next
    // row does.
    QTest::newRow("0.3 is not enough") << Axes{} << QList<Axes>{{0, 0, 0.3f, 0, 0, 0, 0, 0}} << -1;
    QTest::newRow("0.31 is") << Axes{} << QList<Axes>{{0, 0, 0.31f, 0, 0, 0, 0, 0}} << 2;
    QTest::newRow("tie: lower index") << Axes{} << QList<Axes>{{0, 0, 0, 0.5f, 0, 0.5f, 0, 0}} << 3;
    // Peaks are kept per axis over all samples and compared by size, not by time. Axis 7 reaches
    // 0.6 first and axis 0 reaches 0.6 one sample later, yet the lower index wins.
    QTest::newRow("tie over polls") << Axes{} << QList<Axes>{{0, 0, 0, 0, 0, 0, 0, 0.6f}, {0.6f, 0, 0, 0, 0, 0, 0, 0}}
                                    << 0;
    QTest::newRow("larger later axis") << Axes{} << QList<Axes>{{0.4f, 0, 0, 0, 0, 0, 0, 0.41f}} << 7;
    // Axis 5 goes from -1 to 1, a peak of 2, and is back at rest in the next sample. Axis 0 then
    // moves by only 0.5, so 5 still wins. Judging the last sample alone would give 0.
    QTest::newRow("the peak stays after return") << rest
                                                 << QList<Axes>{{-1, -1, -1, -1, -1, 1, -1, -1}, rest,
                                                                {-0.5f, -1, -1, -1, -1, -1, -1, -1}}
                                                 << 5;
    // The distance is absolute: from 0.9 down to -0.9 makes 1.8.
    QTest::newRow("downward counts") << Axes{0, 0, 0, 0, 0, 0, 0.9f, 0}
                                     << QList<Axes>{{0, 0, 0, 0, 0, 0, -0.9f, 0}} << 6;
}

// The early sample puts all axes at 1. If start() kept peaks from it, the rows that expect -1
// would report an axis.
void TstAxisConfigMapping::peakTracker()
{
    QFETCH(AxisPeakTracker::Axes, baseline);
    QFETCH(QList<AxisPeakTracker::Axes>, samples);
    QFETCH(int, winner);
    AxisPeakTracker t;
    t.sample({1, 1, 1, 1, 1, 1, 1, 1}); // before start: forgotten
    t.start(baseline);
    for (const auto &s : samples)
        t.sample(s);
    QCOMPARE(t.winner(), winner);
}

// Pedals take precedence: tab 1 opens whenever they are connected, with or without a wheel base.
// In the other cases it is tab 0, even if nothing is connected there.
void TstAxisConfigMapping::firstDeviceTab_data()
{
    QTest::addColumn<bool>("wheel");
    QTest::addColumn<bool>("pedals");
    QTest::addColumn<int>("tab");
    QTest::newRow("all") << true << true << 1;
    QTest::newRow("pedals only") << false << true << 1;
    QTest::newRow("wheel only") << true << false << 0;
    QTest::newRow("none") << false << false << 0;
}

void TstAxisConfigMapping::firstDeviceTab()
{
    QFETCH(bool, wheel);
    QFETCH(bool, pedals);
    QFETCH(int, tab);
    VelarcController &c = m_rig->controller();
    if (wheel)
        QVERIFY(c.connectWheelBase(0));
    if (pedals)
        QVERIFY(c.connectPedals(1));
    // Connecting here would add the missing devices and make all rows alike.
    AxisConfigDialog *d = open(false);
    QCOMPARE(part<QTabWidget>(d, "deviceTabs")->currentIndex(), tab);
    QCOMPARE(d->mappingDevice(), tab);
    auto *preset = part<QComboBox>(d, "presetCombo");
    // A preset can be picked only when the shown device is connected. The name is therefore
    // checked only in rows with a device.
    QCOMPARE(preset->isEnabled(), wheel || pedals);
    if (wheel || pedals)
        QCOMPARE(preset->currentData().toString(), QStringLiteral("MOZA / Fanatec"));
}

// The connected pedals get a mapping unlike the default, so anything left over from them would be
// visible once the unconnected wheel base is shown.
void TstAxisConfigMapping::disconnectedDeviceShowsTheDefaultMapping()
{
    VelarcController &c = m_rig->controller();
    QVERIFY(c.connectPedals(1));
    AxisMapping odd = c.pedals()->axisMapping();
    odd.map = {4, 5, 6, 7};
    c.setPedalsAxisMapping(odd);
    AxisConfigDialog *d = open(false);
    // Row 1 shows the name of the axis in map[1], which is 5 here, so the chip reads lZ.
    QCOMPARE(chip(kivotest::mappingRow(d, 1))->text(), QStringLiteral("lZ"));

    part<QTabWidget>(d, "deviceTabs")->setCurrentIndex(AxisConfigDialog::WheelBaseDevice);
    QCOMPARE(d->mappingDevice(), int(AxisConfigDialog::WheelBaseDevice));
    // A whole-mapping comparison: axes, inversion, preset name and combined pedals must all be
    // back at their defaults, not just the four chips.
    QCOMPARE(d->editedMapping(), AxisMapping());
    const QStringList names{"lX", "lRx", "lRy", "lRz"};
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(chip(kivotest::mappingRow(d, r))->text(), names[r]);
        QVERIFY(!part<QCheckBox>(kivotest::mappingRow(d, r), "invert")->isChecked());
    }
    QVERIFY(!part<QComboBox>(d, "presetCombo")->isEnabled());
}

// Mappings may hold any integer, and only 0 to 7 name an axis. Of {9, -5, 3, 8} just the 3 is
// usable; 8 is the first value past the end. The dialog has to show the rest as Unknown and must
// not use them as indices.
void TstAxisConfigMapping::badMappingShowsUnknownAndCustom()
{
    VelarcController &c = m_rig->controller();
    QVERIFY(m_rig->connectAll());
    AxisMapping odd;
    odd.map = {9, -5, 3, 8};
    odd.presetName = QStringLiteral("From another program");
    c.setPedalsAxisMapping(odd);
    AxisConfigDialog *d = open();
    const QStringList chips{"Unknown", "Unknown", "lRz", "Unknown"};
    for (int r = 0; r < 4; ++r)
        QCOMPARE(chip(kivotest::mappingRow(d, r))->text(), chips[r]);
    auto *combo = part<QComboBox>(d, "presetCombo");
    // Custom is the last entry, and a preset name that the combo does not list falls back to it.
    QCOMPARE(combo->currentIndex(), combo->count() - 1);
    // Refreshes the meters at once instead of waiting for a poll. Rows without a valid axis must
    // stay empty; row 2 is left out because axis 3 exists and has a value of its own. The cast is
    // unchecked, so the child named "meter" must really be a kivo::Meter.
    d->onInputUpdated();
    for (int r : {0, 1, 3})
        QCOMPARE(static_cast<kivo::Meter *>(part<QWidget>(kivotest::mappingRow(d, r), "meter"))->value(), 0.0);
}

// The lists are in role order: steering, throttle, brake, clutch. Logitech and Generic have the
// same axes and inversion and differ in name only, so the chosen name has to be stored and can't
// be worked out from the axes.
void TstAxisConfigMapping::presetRows_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<AxisMapping>("expected");
    QTest::addColumn<QStringList>("chips");

    const QList<bool> none{false, false, false, false};
    const QList<bool> pedalsInverted{false, true, true, true};
    QTest::newRow("MOZA / Fanatec") << "MOZA / Fanatec"
                                    << mappingOf({0, 1, 2, 3}, none, "MOZA / Fanatec", false)
                                    << QStringList{"lX", "lRx", "lRy", "lRz"};
    QTest::newRow("Logitech") << "Logitech" << mappingOf({0, 5, 3, 4}, pedalsInverted, "Logitech", false)
                              << QStringList{"lX", "lZ", "lRz", "lY"};
    // Throttle and brake share axis 4 and there is no clutch axis: -1 is shown as Unknown. This is
    // the one row with combined pedals.
    QTest::newRow("Logitech (PS3/PS4)") << "Logitech (PS3/PS4)"
                                        << mappingOf({0, 4, 4, -1}, none, "Logitech (PS3/PS4)", true)
                                        << QStringList{"lX", "lY", "lY", "Unknown"};
    QTest::newRow("Thrustmaster") << "Thrustmaster" << mappingOf({0, 4, 3, 6}, pedalsInverted, "Thrustmaster", false)
                                  << QStringList{"lX", "lY", "lRz", "Slider0"};
    QTest::newRow("Generic") << "Generic" << mappingOf({0, 5, 3, 4}, pedalsInverted, "Generic", false)
                             << QStringList{"lX", "lZ", "lRz", "lY"};
}

void TstAxisConfigMapping::presetRows()
{
    QFETCH(QString, preset);
    QFETCH(AxisMapping, expected);
    QFETCH(QStringList, chips);

    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    // From a mapping that differs from every preset.
    AxisMapping start = c.pedals()->axisMapping();
    // No preset uses axis 7 or a centre of 0.4, so a field that a preset fails to overwrite shows
    // up in the comparisons.
    start.map = {7, 7, 7, 7};
    start.presetName = QStringLiteral("Custom");
    start.combinedPedalsCenter = 0.4f;
    c.setPedalsAxisMapping(start);
    // The mapping was changed in the controller directly, so the dialog has to reload its own
    // copy. That also moves the combo to Custom. Without it, choosing "MOZA / Fanatec" could leave
    // the index unchanged, and QComboBox emits no change signal then.
    d->onMappingDeviceChanged(AxisConfigDialog::PedalsDevice);

    auto *combo = part<QComboBox>(d, "presetCombo");
    QCOMPARE(combo->itemText(combo->count() - 1), QStringLiteral("Custom"));
    combo->setCurrentIndex(combo->findData(preset));
    QCOMPARE(d->editedMapping(), expected);
    QCOMPARE(c.pedals()->axisMapping().map, expected.map);
    QCOMPARE(c.pedals()->axisMapping().presetName, preset);
    // Applying a preset also clears the old centre, from 0.4 to 0.
    QCOMPARE(c.pedals()->axisMapping().combinedPedalsCenter, 0.0f);
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(chip(kivotest::mappingRow(d, r))->text(), chips[r]);
        QCOMPARE(part<QCheckBox>(kivotest::mappingRow(d, r), "invert")->isChecked(),
                 expected.inverted[size_t(r)]);
    }
    QCOMPARE(part<QCheckBox>(d, "combinedPedals")->isChecked(), expected.combinedPedals);
    // Choosing a preset is saved at once; no OK or Apply is involved.
    QCOMPARE(pedalsInFile(c).value(QLatin1String("axisMapping")).toObject(), expected.toJson());
}

void TstAxisConfigMapping::customPresetChangesNoAxis()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    auto *combo = part<QComboBox>(d, "presetCombo");
    combo->setCurrentIndex(combo->findData(QStringLiteral("Thrustmaster")));
    const AxisMapping applied = c.pedals()->axisMapping();
    // Picking Custom only renames the dialog's copy. The controller keeps the Thrustmaster mapping
    // with its name, as the last comparison shows, until a real edit is made.
    combo->setCurrentIndex(combo->findData(QStringLiteral("Custom")));
    QCOMPARE(d->editedMapping().map, applied.map);
    QCOMPARE(d->editedMapping().inverted, applied.inverted);
    QCOMPARE(d->editedMapping().presetName, QStringLiteral("Custom"));
    QCOMPARE(c.pedals()->axisMapping(), applied);
}

void TstAxisConfigMapping::resetToPresetTakesTheDevicesOwn()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    // An edit that the reset must undo. It is checked in the controller first, so the reset can't
    // pass merely because nothing had changed.
    part<QCheckBox>(kivotest::mappingRow(d, 2), "invert")->setChecked(true);
    QVERIFY(c.pedals()->axisMapping().inverted[2]);
    part<QPushButton>(d, "resetToPreset")->click();
    // The lookup is by device name here, so the expected mapping is the one that belongs to these
    // pedals, not the preset last chosen in the combo.
    const AxisMapping own = InputDevice::axisMappingPreset(ControllerRig::PedalsName);
    QCOMPARE(d->editedMapping(), own);
    QCOMPARE(c.pedals()->axisMapping(), own);
    QCOMPARE(part<QComboBox>(d, "presetCombo")->currentData().toString(), own.presetName);

    // Without a device it does nothing.
    part<QTabWidget>(d, "deviceTabs")->setCurrentIndex(AxisConfigDialog::WheelBaseDevice);
    c.disconnectWheelBase();
    // Makes the dialog look at the wheel base again now that it is disconnected; the tab index
    // itself has not changed, so no tab signal does this.
    d->onMappingDeviceChanged(AxisConfigDialog::WheelBaseDevice);
    const AxisMapping before = c.wheelBase()->axisMapping();
    part<QPushButton>(d, "resetToPreset")->click();
    QCOMPARE(c.wheelBase()->axisMapping(), before);
}

// A single inversion has to arrive in four places: the combo, the dialog's copy, the controller
// and the profile file.
void TstAxisConfigMapping::invertMarksCustomAndReachesTheFile()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    auto *combo = part<QComboBox>(d, "presetCombo");
    QSignalSpy comboChanged(combo, &QComboBox::currentIndexChanged);
    part<QCheckBox>(kivotest::mappingRow(d, 1), "invert")->setChecked(true);
    QCOMPARE(combo->currentData().toString(), QStringLiteral("Custom"));
    // Marked with the combo's signals blocked: no preset ran over the edit.
    QCOMPARE(comboChanged.count(), 0);
    QVERIFY(d->editedMapping().inverted[1]);
    QVERIFY(c.pedals()->axisMapping().inverted[1]);
    QCOMPARE(c.pedals()->axisMapping().presetName, QStringLiteral("Custom"));
    const QJsonObject inFile = pedalsInFile(c).value(QLatin1String("axisMapping")).toObject();
    QCOMPARE(inFile, c.pedals()->axisMapping().toJson());

    // It stays after Cancel.
    d->reject();
    // Destroys the dialog too, so that a restore in either reject() or the destructor would be
    // caught. The pointer d must not be used after this.
    m_dialog.reset();
    QVERIFY(c.pedals()->axisMapping().inverted[1]);
    QCOMPARE(pedalsInFile(c).value(QLatin1String("axisMapping")).toObject(), inFile);
}

// The centre belongs to the combined pedals: other edits must carry it along, and unticking the
// box must clear it.
void TstAxisConfigMapping::combinedBoxKeepsCustomAndUntickingResetsTheCentre()
{
    VelarcController &c = m_rig->controller();
    QVERIFY(m_rig->connectAll());
    AxisMapping shared = InputDevice::axisMappingPreset(QStringLiteral("Logitech (PS3/PS4)"));
    shared.combinedPedalsCenter = 0.2f;
    // Set before open(), because the box takes its first state from the controller's mapping.
    c.setPedalsAxisMapping(shared);
    AxisConfigDialog *d = open();
    auto *combined = part<QCheckBox>(d, "combinedPedals");
    QVERIFY(combined->isChecked());

    // Inverting keeps the ticked box's combined pedals.
    part<QCheckBox>(kivotest::mappingRow(d, 2), "invert")->setChecked(true);
    QVERIFY(d->editedMapping().combinedPedals);
    // The inversion turned the preset into Custom, but 0.2 must survive; a mapping rebuilt from
    // the widgets alone would lose it, as no checkbox holds the centre.
    QCOMPARE(d->editedMapping().combinedPedalsCenter, 0.2f);

    combined->setChecked(false);
    QVERIFY(!c.pedals()->axisMapping().combinedPedals);
    QCOMPARE(c.pedals()->axisMapping().combinedPedalsCenter, 0.0f);
    QCOMPARE(c.pedals()->axisMapping().presetName, QStringLiteral("Custom"));
    QCOMPARE(part<QComboBox>(d, "presetCombo")->currentData().toString(), QStringLiteral("Custom"));
    combined->setChecked(true);
    QVERIFY(c.pedals()->axisMapping().combinedPedals);
}

void TstAxisConfigMapping::editsWithoutADeviceApplyTheDefaultMapping()
{
    VelarcController &c = m_rig->controller();
    AxisConfigDialog *d = open(false);
    QCOMPARE(d->mappingDevice(), int(AxisConfigDialog::WheelBaseDevice));
    part<QCheckBox>(kivotest::mappingRow(d, 0), "invert")->setChecked(true);
    // Built from the defaults plus exactly the two changes that one tick causes: the inversion and
    // the name Custom. Any other difference in the applied mapping fails the comparison.
    AxisMapping expected;
    expected.inverted[0] = true;
    expected.presetName = QStringLiteral("Custom");
    QCOMPARE(c.wheelBase()->axisMapping(), expected);
    // The profile keeps it for the wheel base that comes (an unknown device
    // is not written to the file).
    QCOMPARE(c.profileManager()->activeDeviceConnections().wheelBase.axisMapping, expected);
}

// A meter maps the raw range -1 to 1 onto 0 to 1. Throttle 0.75 arrives as axis value 0.5, and
// (0.5 + 1) / 2 gives 0.75 again.
void TstAxisConfigMapping::metersShowTheRawAxis()
{
    AxisConfigDialog *d = open();
    m_rig->setThrottle(0.75f);
    auto *meter = static_cast<kivo::Meter *>(part<QWidget>(kivotest::mappingRow(d, 1), "meter"));
    const InputDevice *pedals = m_rig->controller().pedals();
    // The value reaches the device by polling, so it is waited for, with some tolerance for
    // conversion. The meter is then compared with the axis as read, not with 0.75, which keeps
    // that tolerance out of the comparison.
    QTRY_VERIFY(std::fabs(pedals->axis(1) - 0.5f) < 0.05f);
    QTRY_COMPARE(meter->value(), (double(pedals->axis(1)) + 1.0) / 2.0);
    // Inversion is the mapping's business, not the meter's.
    part<QCheckBox>(kivotest::mappingRow(d, 1), "invert")->setChecked(true);
    // Refreshes after the tick. If the meter followed the inversion it would now show about 0.25
    // instead of 0.75.
    d->onInputUpdated();
    QCOMPARE(meter->value(), (double(pedals->axis(1)) + 1.0) / 2.0);
    // No axis: an empty meter.
    AxisMapping none = d->editedMapping();
    none.map[1] = -1;
    m_rig->controller().setPedalsAxisMapping(none);
    d->onMappingDeviceChanged(AxisConfigDialog::PedalsDevice);
    d->onInputUpdated();
    QCOMPARE(meter->value(), 0.0);
}

// Follows one row through its three states: listening, "Detected!" and idle. An axis detection is
// decided when its time is up, not at the first movement, so the result comes about ShortTimeoutMs
// after the start.
void TstAxisConfigMapping::detectionMapsTheMovedAxis()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    QWidget *row = kivotest::mappingRow(d, AxisSettings::Brake);
    d->onDetectAxis(AxisSettings::Brake);
    QCOMPARE(d->detectingRole(), int(AxisSettings::Brake));
    QCOMPARE(detect(row)->text(), QStringLiteral("Listening\u2026"));
    QVERIFY(!detect(row)->isEnabled());
    QCOMPARE(chip(row)->text(), QStringLiteral("Listening\u2026"));
    QVERIFY(row->property("listening").toBool());

    m_rig->setAxis(m_rig->pedals, 5, 1.0f);
    // A detecting role of -1 means that no detection is running; the mapping has been written by
    // then.
    QTRY_COMPARE(d->detectingRole(), -1);
    QCOMPARE(d->editedMapping().map[AxisSettings::Brake], 5);
    QCOMPARE(c.pedals()->axisMapping().map[AxisSettings::Brake], 5);
    QCOMPARE(c.pedals()->axisMapping().presetName, QStringLiteral("Custom"));
    QCOMPARE(chip(row)->text(), QStringLiteral("lZ"));
    // The chip's highlight goes together with "Detected!", and both end when the shown time is
    // over. The button is already enabled in between, so a new detection can start without waiting
    // for that.
    QVERIFY(chip(row)->styleSheet().contains(QLatin1String("#E3F6EC")));
    QCOMPARE(detect(row)->text(), QStringLiteral("Detected!"));
    QVERIFY(detect(row)->isEnabled());
    QVERIFY(!row->property("listening").toBool());
    QTRY_COMPARE(detect(row)->text(), QStringLiteral("Detect"));
    QVERIFY(chip(row)->styleSheet().contains(QLatin1String("#F3F5F8")));
}

void TstAxisConfigMapping::noMovementLeavesTheMapping()
{
    AxisConfigDialog *d = open();
    const AxisMapping before = m_rig->controller().pedals()->axisMapping();
    // Must exist before the box can open: a modal box blocks its caller until somebody answers it.
    // The wait below then runs the event loop until the box has been seen.
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    d->onDetectAxis(AxisSettings::Throttle);
    QTRY_COMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("No Movement Detected"));
    QCOMPARE(answer.seen().text,
             QStringLiteral("No significant axis movement was detected. Try again and move the input further."));
    QCOMPARE(d->detectingRole(), -1);
    QWidget *row = kivotest::mappingRow(d, AxisSettings::Throttle);
    QCOMPARE(chip(row)->text(), QStringLiteral("lRx"));
    QCOMPARE(detect(row)->text(), QStringLiteral("Detect"));
    QVERIFY(detect(row)->isEnabled());
    // Compares the whole mapping, so a failed detection may not even rename the preset to Custom.
    QCOMPARE(m_rig->controller().pedals()->axisMapping(), before);
}

void TstAxisConfigMapping::detectionWithoutDeviceIsRefused()
{
    AxisConfigDialog *d = open(false);
    {
        // The refusal opens its box inside the call, so the answer can be read directly afterwards
        // with no waiting. Each block has a ModalAnswer of its own, which keeps the two boxes
        // apart.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        d->onDetectAxis(AxisSettings::Steering);
        QCOMPARE(answer.seen().title, QStringLiteral("No Device"));
        QCOMPARE(answer.seen().text, QStringLiteral("No input device is connected. Connect a device first."));
        QCOMPARE(answer.seen().icon, QMessageBox::Warning);
    }
    QCOMPARE(d->detectingRole(), -1);
    QCOMPARE(detect(kivotest::mappingRow(d, 0))->text(), QStringLiteral("Detect"));
    {
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        d->onDetectShifterGear(2);
        QCOMPARE(answer.seen().title, QStringLiteral("No Device"));
        QCOMPARE(answer.seen().text, QStringLiteral("No shifter device is connected."));
    }
    QCOMPARE(d->detectingGear(), -1);
}

void TstAxisConfigMapping::olderDetectionTimeoutIsIgnored()
{
    AxisConfigDialog *d = open();
    // A minute each, so no timer fires during the first part and the late time-out can be
    // delivered by hand.
    d->setDetectionTimes(60000, 60000, ShownMs);
    d->onDetectAxis(AxisSettings::Throttle);
    // Gives the first detection a clear winner. If its time-out were still honoured, throttle
    // would be mapped to axis 6.
    m_rig->setAxis(m_rig->pedals, 6, 1.0f);
    QTest::qWait(80);
    d->onDetectAxis(AxisSettings::Clutch);
    // The first row is idle again; only the newest detection runs.
    QWidget *first = kivotest::mappingRow(d, AxisSettings::Throttle);
    QCOMPARE(detect(first)->text(), QStringLiteral("Detect"));
    QVERIFY(!first->property("listening").toBool());

    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    // The time-out carries its role. Throttle no longer matches the running clutch detection, so
    // the call must neither end that detection nor map anything: throttle stays on axis 1 and
    // clutch on axis 3.
    d->onDetectAxisTimeout(AxisSettings::Throttle);
    QCOMPARE(d->detectingRole(), int(AxisSettings::Clutch));
    QCOMPARE(d->editedMapping().map[AxisSettings::Throttle], 1);
    QCOMPARE(d->editedMapping().map[AxisSettings::Clutch], 3);
    // Gives a box that was opened with a delay the chance to appear before the count is checked.
    QTest::qWait(50);
    QCOMPARE(answer.seen().count, 0);

    // A fresh detection still works.
    d->setDetectionTimes(ShortTimeoutMs, ShortTimeoutMs, ShownMs);
    // Starting again takes a new baseline. Axis 6 is still held at 1, so its distance is now 0,
    // and only axis 7 moves. With the old baseline, 6 could win as the lower index.
    d->onDetectAxis(AxisSettings::Clutch);
    m_rig->setAxis(m_rig->pedals, 7, 1.0f);
    QTRY_COMPARE(d->detectingRole(), -1);
    QCOMPARE(d->editedMapping().map[AxisSettings::Clutch], 7);
}

// A result found on the pedals must not be written to the wheel base just because its tab is in
// front when the time runs out.
void TstAxisConfigMapping::tabChangeWhileListeningEndsTheDetection()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    const AxisMapping wheelBefore = c.wheelBase()->axisMapping();
    const AxisMapping pedalsBefore = c.pedals()->axisMapping();
    d->onDetectAxis(AxisSettings::Brake);
    // The axis has moved and been polled before the tab changes, so a winner is waiting. Without
    // it the test would pass even if the old detection went on to the end.
    m_rig->setAxis(m_rig->pedals, 5, 1.0f);
    QTest::qWait(80);

    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    part<QTabWidget>(d, "deviceTabs")->setCurrentIndex(AxisConfigDialog::WheelBaseDevice);
    QCOMPARE(d->detectingRole(), -1);
    QWidget *row = kivotest::mappingRow(d, AxisSettings::Brake);
    QCOMPARE(detect(row)->text(), QStringLiteral("Detect"));
    QVERIFY(detect(row)->isEnabled());
    QVERIFY(!row->property("listening").toBool());
    QVERIFY(chip(row)->styleSheet().contains(QLatin1String("#F3F5F8")));

    // Past the time-out nothing lands anywhere, and nothing is said.
    QTest::qWait(ShortTimeoutMs + 150);
    QCOMPARE(answer.seen().count, 0);
    QCOMPARE(c.wheelBase()->axisMapping(), wheelBefore);
    QCOMPARE(c.pedals()->axisMapping(), pedalsBefore);
    // The dialog now edits the wheel base, and its copy is that device's mapping without a trace
    // of axis 5.
    QCOMPARE(d->editedMapping(), wheelBefore);
}

void TstAxisConfigMapping::gearDetectionTakesTheLowestPressedButton()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    part<QTabWidget>(d, "deviceTabs")->setCurrentIndex(AxisConfigDialog::ShifterDevice);
    // Held before Detect: taken at the first poll.
    m_rig->setShifterButton(12, true);
    m_rig->setShifterButton(9, true);
    // Both presses must have been polled before the detection starts. Otherwise the first poll
    // could see 12 alone and take it. Pressing 12 before 9 shows that the lowest number wins, not
    // the earliest press.
    QTRY_VERIFY(c.shifter()->button(9) && c.shifter()->button(12));
    QSignalSpy changed(&c, &VelarcController::shifterMappingChanged);
    d->onDetectShifterGear(4);
    QWidget *row = kivotest::gearRow(d, 4);
    QTRY_COMPARE(d->detectingGear(), -1);
    QCOMPARE(d->editedShifterMapping().buttonIndex[4], 9);
    QCOMPARE(c.shifterMapping().buttonIndex[4], 9);
    // One detection gives one change signal, not one for each poll during which the buttons are
    // held.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(chip(row)->text(), QStringLiteral("Button 9"));
    QCOMPARE(detect(row)->text(), QStringLiteral("Detected!"));
    QTRY_COMPARE(detect(row)->text(), QStringLiteral("Detect"));

    // A button another position holds can be taken again.
    d->onDetectShifterGear(5);
    // Button 9 is still held, so it is taken for position 5 as well. Position 4 keeps it:
    // duplicates are allowed and nothing is swapped or cleared.
    QTRY_COMPARE(d->detectingGear(), -1);
    QCOMPARE(c.shifterMapping().buttonIndex[4], 9);
    QCOMPARE(c.shifterMapping().buttonIndex[5], 9);
    const QJsonArray inFile = kivotest::activeProfileFile(c)
                                  .value(QLatin1String("deviceConnections")).toObject()
                                  .value(QLatin1String("shifter")).toObject()
                                  .value(QLatin1String("shifterMapping")).toObject()
                                  .value(QLatin1String("buttonIndex")).toArray();
    // The file stores all nine positions, the index being the gear row's number, so both 9s must
    // stand at 4 and 5.
    QCOMPARE(inFile.size(), 9);
    QCOMPARE(inFile.at(4).toInt(), 9);
    QCOMPARE(inFile.at(5).toInt(), 9);
}

void TstAxisConfigMapping::gearDetectionTimesOut()
{
    AxisConfigDialog *d = open();
    const ShifterMapping before = m_rig->controller().shifterMapping();
    // Installed before the detection starts, since the box opens from a timer and would otherwise
    // wait for a user.
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    d->onDetectShifterGear(ShifterMapping::Reverse);
    QWidget *row = kivotest::gearRow(d, ShifterMapping::Reverse);
    QCOMPARE(detect(row)->text(), QStringLiteral("Press gear..."));
    QVERIFY(!detect(row)->isEnabled());
    QTRY_COMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("No Button Detected"));
    QCOMPARE(answer.seen().text, QStringLiteral("No button press was detected. Try again and hold the gear position."));
    QCOMPARE(detect(row)->text(), QStringLiteral("Detect"));
    QCOMPARE(m_rig->controller().shifterMapping(), before);
}

// The label is neutral + percent * (full forward - neutral) / 100 without the fraction. Mode 0
// uses 992 and 1811 whatever the record says: 50% gives 1401.5, shown as 1401. Modes 1 and 2 use
// the record's own values.
void TstAxisConfigMapping::gearLimitLabels_data()
{
    QTest::addColumn<int>("escMode");
    QTest::addColumn<int>("neutral");
    QTest::addColumn<int>("fullForward");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("label");

    QTest::newRow("standard 50%") << 0 << 0 << 0 << 50 << "1401";
    QTest::newRow("standard 0%") << 0 << 0 << 0 << 0 << "992";
    QTest::newRow("standard 100%") << 0 << 0 << 0 << 100 << "1811";
    QTest::newRow("standard ignores custom values") << 0 << 1000 << 1900 << 50 << "1401";
    QTest::newRow("custom 50%") << 2 << 1000 << 1900 << 50 << "1450";
    QTest::newRow("custom 33%") << 2 << 1000 << 1900 << 33 << "1297";
    // Full forward may lie below neutral; the span is then negative: 1500 + 33 * (-500) / 100 =
    // 1335.
    QTest::newRow("custom reversed") << 1 << 1500 << 1000 << 33 << "1335";
}

void TstAxisConfigMapping::gearLimitLabels()
{
    QFETCH(int, escMode);
    QFETCH(int, neutral);
    QFETCH(int, fullForward);
    QFETCH(int, percent);
    QFETCH(QString, label);

    VelarcController &c = m_rig->controller();
    AxisSettings s = c.axisSettings();
    s.escMode = escMode;
    s.escNeutral = neutral;
    s.escFullForward = fullForward;
    s.gearThrottleLimitEnabled = true;
    // Before open(), because the dialog computes its labels from the record it is given there.
    c.setAxisSettings(s);
    AxisConfigDialog *d = open();
    // Gear rows 0 and 1 carry no limit, so limit index i belongs to row i + 2. Row 5 therefore
    // writes to gearThrottleLimitPercent[3].
    QWidget *row = kivotest::gearRow(d, 2 + 3);
    part<QSpinBox>(row, "limit")->setValue(percent);
    QCOMPARE(part<QLabel>(row, "crsf")->text(), label);
    QCOMPARE(c.axisSettings().gearThrottleLimitPercent[3], percent);
}

void TstAxisConfigMapping::gearLimitsAreLiveAndStayAfterCancel()
{
    VelarcController &c = m_rig->controller();
    AxisSettings s = c.axisSettings();
    s.gearThrottleLimitPercent[1] = 150; // out of range in the file
    c.setAxisSettings(s);
    AxisConfigDialog *d = open();
    auto *enabled = part<QCheckBox>(d, "gearLimitsEnabled");
    auto *second = part<QSpinBox>(kivotest::gearRow(d, 3), "limit");
    // The stored 150 comes up as 100, the top of the allowed range. Row 3 belongs to limit index
    // 1.
    QCOMPARE(second->value(), 100);
    // The limits can't be edited until the box above them is ticked.
    QVERIFY(!second->isEnabled());
    QVERIFY(kivotest::gearRow(d, 0)->findChild<QSpinBox *>() == nullptr);
    QVERIFY(kivotest::gearRow(d, 1)->findChild<QSpinBox *>() == nullptr);

    enabled->setChecked(true);
    QVERIFY(second->isEnabled());
    QVERIFY(c.axisSettings().gearThrottleLimitEnabled);
    // The last row, 8, writes to the last limit, index 6. The controller has the value at once,
    // without OK or Apply.
    part<QSpinBox>(kivotest::gearRow(d, 8), "limit")->setValue(35);
    QCOMPARE(c.axisSettings().gearThrottleLimitPercent[6], 35);
    QVERIFY(d->axisSettings().gearThrottleLimitEnabled);
    QCOMPARE(d->axisSettings().gearThrottleLimitPercent[6], 35);

    // Cancel does not take back the limits: they were applied and saved as they were edited.
    d->reject();
    m_dialog.reset();
    QCOMPARE(c.axisSettings().gearThrottleLimitPercent[6], 35);
    const QJsonObject file = kivotest::activeProfileFile(c).value(QLatin1String("axisSettings")).toObject();
    QVERIFY(file.value(QLatin1String("gearThrottleLimitEnabled")).toBool());
    QCOMPARE(file.value(QLatin1String("gearThrottleLimitPercent")).toArray().at(6).toInt(), 35);
}

void TstAxisConfigMapping::escInfoShowsTheEndpoints()
{
    VelarcController &c = m_rig->controller();
    AxisSettings s = c.axisSettings();
    // With this mode the reference shows the record's own endpoints, 1010 and 1750, not the
    // standard pair.
    s.escMode = 2;
    s.escNeutral = 1010;
    s.escFullForward = 1750;
    c.setAxisSettings(s);
    AxisConfigDialog *d = open();
    // click() returns only once the box is closed, so the answer must be ready before it, and its
    // text can be read right after.
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    part<QPushButton>(d, "escInfo")->click();
    QCOMPARE(answer.seen().title, QStringLiteral("ESC Configuration Reference"));
    QCOMPARE(answer.seen().text,
             QStringLiteral("Current ESC Configuration:\n\nNeutral: 1010\nFull Forward (100%%): 1750\n\n"
                            "Gear throttle limits are calculated as:\n"
                            "Limit = Neutral + (Percent \u00D7 (FullForward - Neutral))"));
}

void TstAxisConfigMapping::presetLoadedReloadsFromTheController()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    // An edit on the Calibration page that was never applied ...
    d->onDeadzoneChanged(AxisSettings::Brake, 30);
    // ... and a preset that changes the controller's record and mapping.
    AxisSettings loaded = c.axisSettings();
    loaded.axes[AxisSettings::Throttle].curve = AxisConfig::Logarithmic;
    loaded.wheelRotationDeg = 1080;
    // The dialog is not told about this change nor about the mapping below. It still holds the old
    // record with the unapplied deadzone when the signal comes.
    c.setAxisSettings(loaded);
    AxisMapping mapping = c.pedals()->axisMapping();
    mapping.map[1] = 6;
    c.setPedalsAxisMapping(mapping);

    auto *panel = d->findChild<PresetsPanel *>();
    QVERIFY(panel);
    // Emitted by hand in place of a real load in the panel; what is tested is the dialog's
    // reaction.
    emit panel->presetLoaded();
    // The deadzone of 30 is gone: the dialog replaces its record with the controller's and does
    // not merge the two. The mapping is reloaded by the same signal.
    QCOMPARE(d->axisSettings(), loaded);
    QCOMPARE(d->editedMapping().map[1], 6);
    QCOMPARE(chip(kivotest::mappingRow(d, 1))->text(), QStringLiteral("Slider0"));
}

// Gear limits may change while the car is driven, but changing which way a pedal works may not, so
// that edit ends the transmission and reports why.
void TstAxisConfigMapping::pedalsInvertStopsTheCarButAGearLimitDoesNot()
{
    AxisConfigDialog *d = open();
    VelarcController &c = m_rig->controller();
    c.startTransmission();
    // Checked first, since the later "not running" would prove nothing if the start had failed.
    // The collected errors are printed as the reason.
    QVERIFY2(c.isRunning(), qPrintable(m_rig->errors.join('\n')));

    part<QCheckBox>(d, "gearLimitsEnabled")->setChecked(true);
    part<QSpinBox>(kivotest::gearRow(d, 2), "limit")->setValue(60);
    QVERIFY(c.isRunning());

    part<QCheckBox>(kivotest::mappingRow(d, AxisSettings::Throttle), "invert")->setChecked(true);
    QVERIFY(!c.isRunning());
    QVERIFY(m_rig->errors.join('\n').contains(QStringLiteral("pedals mapping changed")));
}

void TstAxisConfigMapping::openingNeedsNoDevice()
{
    // No devices plugged at all: the dialog builds, ticks and closes.
    m_rig.reset();
    // Built without devices. The old rig is released first, because assigning over it would
    // construct the new rig while the old one still existed.
    m_rig = std::make_unique<ControllerRig>(false);
    AxisConfigDialog *d = open(false);
    d->onInputUpdated();
    d->onMappingDeviceChanged(AxisConfigDialog::ShifterDevice);
    // No device has this number; the call must be harmless and leave the rows as they are.
    d->onMappingDeviceChanged(7);
    // A position without a button reads None, unlike an axis row, which reads Unknown.
    QCOMPARE(chip(kivotest::gearRow(d, 0))->text(), QStringLiteral("None"));
    QCOMPARE(chip(kivotest::gearRow(d, 1))->text(), QStringLiteral("Button 7"));
    // With the default settings the standard endpoints and a limit of 100% apply: 992 + 819 =
    // 1811.
    QCOMPARE(part<QLabel>(kivotest::gearRow(d, 2), "crsf")->text(), QStringLiteral("1811"));
}

// The test class is declared in a .cpp with Q_OBJECT, so its moc code has to be included below,
// after the class definition.
QTEST_MAIN(TstAxisConfigMapping)
#include "tst_axisconfigmapping.moc"
