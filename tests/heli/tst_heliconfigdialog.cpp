/*
 * Checks the helicopter configuration dialog in controlled steps: a rig supplies a controller with
 * virtual devices, and the tests move an axis on the rig, run poll ticks by hand, then read both
 * the widgets and the record the dialog returns. The dialog edits its own copy of that record, so
 * the controller's one can serve as the untouched reference. Tests that need live input go through
 * open(), which connects the devices and stops the poll timer; the others build a dialog directly
 * on a rig with nothing connected.
 */
#include "core/helicopterconfig.h"
#include "core/velarccontroller.h"
#include "heli/helicopterconfigdialog.h"
#include "platform/virtualgamecontrollers.h"
#include "sim/controllerrig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using velarc::HelicopterConfig;
using velarc::HelicopterConfigDialog;
using Role = velarc::HelicopterConfigDialog::Role;

class TestHeliConfigDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerRig> rig;
    // Is given a pointer to the rig's controller, so it must go first: cleanup() resets it before
    // rig, and the declaration order gives the same result when destruction is left to the
    // members.
    std::unique_ptr<HelicopterConfigDialog> dialog;

    // A dialog driven by direct ticks, loaded with the controller's record.
    HelicopterConfigDialog &open(bool withThrottle = true)
    {
        // qFatal ends the whole run, because QVERIFY expands to a plain return on failure, which a
        // function returning a reference cannot use.
        if (!rig->connectHelicopter(withThrottle))
            qFatal("helicopter devices did not connect");
        dialog = std::make_unique<HelicopterConfigDialog>(&rig->controller());
        // With the timer stopped, time passes only through ticks(), so a detection can be counted
        // to its exact last tick.
        dialog->pollTimer()->stop();
        dialog->setHelicopterConfig(rig->controller().helicopterConfig());
        return *dialog;
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            dialog->onPollTick();
    }

private slots:
    void init() { rig = std::make_unique<ControllerRig>(false); }
    void cleanup()
    {
        dialog.reset();
        rig.reset();
    }

    void loadingKeepsOutOfRangeAxesAndCalibration()
    {
        // Loading must not write the widgets' limited values back into the record. With a linear
        // curve the sensitivity slider shows 100 although 3.3 is stored, and the deadzone slider
        // stops at 50 while its label gives the stored 90%. The axes -1 and 9 have to survive as
        // well.
        HelicopterConfigDialog d(&rig->controller());
        HelicopterConfig c;
        c.inputs.joystick.xAxis = -1;
        c.inputs.throttle.axis = 9;
        c.calibration.roll.curve = velarc::AxisConfig::Linear;
        c.calibration.roll.curveExponent = 3.3f;
        c.calibration.pitch.deadzone = 0.9f;
        c.calibration.rudder.useCalibration = true;
        c.calibration.rudder.inputMin = -0.98f;
        d.setHelicopterConfig(c);
        QCOMPARE(d.helicopterConfig(), c);
        QCOMPARE(d.calibrationBlock(Role::Roll).sensitivity->value(), 100);
        QCOMPARE(d.calibrationBlock(Role::Roll).sensitivityLabel->text(), QStringLiteral("1.0x"));
        QCOMPARE(d.calibrationBlock(Role::Pitch).deadzone->value(), 50);
        QCOMPARE(d.calibrationBlock(Role::Pitch).deadzoneLabel->text(), QStringLiteral("90%"));
        QCOMPARE(d.calibrationBlock(Role::Rudder).min->text(), QStringLiteral("-0.98"));
        // Roll was given no calibration, so its limit shows dashes instead of a number that nobody
        // captured.
        QCOMPARE(d.calibrationBlock(Role::Roll).min->text(), QStringLiteral("--"));
        // The throttle block has no centre to capture and leaves these pointers null, so code that
        // walks over the blocks must check them.
        QVERIFY(!d.calibrationBlock(Role::Throttle).setCenter);
        QVERIFY(!d.calibrationBlock(Role::Throttle).center);
    }

    void detection_data()
    {
        QTest::addColumn<QList<int>>("axes");
        QTest::addColumn<QList<float>>("sweeps");
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<int>("expected");
        // Roll starts on Axis 1 (data 0); sweeps go from centre to the value.
        QTest::newRow("below 0.4 selects nothing") << QList<int>{2} << QList<float>{0.40f} << false << 0;
        QTest::newRow("above 0.4 selects the axis") << QList<int>{2} << QList<float>{0.45f} << false << 2;
        // Axis 6 is listed and set first, which shows that a tie is settled by the axis number and
        // not by the order of movement.
        QTest::newRow("tie goes to the lower axis") << QList<int>{6, 3} << QList<float>{0.8f, 0.8f} << false << 3;
        QTest::newRow("largest range wins") << QList<int>{3, 6} << QList<float>{0.5f, 0.9f} << false << 6;
        // The stick is removed after its sweep, so the choice can only come from ranges recorded
        // before the loss.
        QTest::newRow("device lost keeps what it gathered") << QList<int>{5} << QList<float>{0.9f} << true << 5;
    }
    void detection()
    {
        QFETCH(QList<int>, axes);
        QFETCH(QList<float>, sweeps);
        QFETCH(bool, unplug);
        QFETCH(int, expected);
        HelicopterConfigDialog &d = open();
        d.onDetectAxis(Role::Roll);
        QVERIFY(d.isDetecting());
        // These ticks record the resting position, so that the range becomes the distance from 0
        // to the sweep value, 0.45 in the second row.
        ticks(2);
        for (int i = 0; i < axes.size(); ++i)
            rig->setAxis(rig->heliJoystick, axes[i], sweeps[i]);
        ticks(3);
        for (int a : axes)
            rig->setAxis(rig->heliJoystick, a, 0.0f);
        ticks(3);
        if (unplug)
            velarc::platform::VirtualGameControllers::instance().removeDevice(rig->heliJoystick);
        // 2 + 3 + 3 ticks have run, so DetectTicks - 9 more leave exactly one. Detection must
        // still be on here and end with the next tick, which catches a period that is one tick too
        // short or too long.
        ticks(HelicopterConfigDialog::DetectTicks - 9);
        QVERIFY(d.isDetecting());
        ticks(1);
        QVERIFY(!d.isDetecting());
        QCOMPARE(d.mappingRow(Role::Roll).axis->currentData().toInt(), expected);
        QCOMPARE(d.helicopterConfig().inputs.joystick.xAxis, expected);
        // Only the detected role changed.
        QCOMPARE(d.helicopterConfig().inputs.joystick.yAxis, rig->controller().helicopterConfig().inputs.joystick.yAxis);
    }

    void aNewDetectionMovesToTheNewRole()
    {
        HelicopterConfigDialog &d = open();
        d.onDetectAxis(Role::Roll);
        ticks(1);
        QCOMPARE(d.mappingRow(Role::Roll).deviceLine->text(),
                 QStringLiteral("Detecting… sweep this control through its full range"));
        d.onDetectAxis(Role::Pitch);
        ticks(1);
        QCOMPARE(d.detectingChooser(), d.mappingRow(Role::Pitch).axis);
        QCOMPARE(d.mappingRow(Role::Pitch).deviceLine->text(),
                 QStringLiteral("Detecting… sweep this control through its full range"));
        QCOMPARE(d.mappingRow(Role::Roll).deviceLine->text(),
                 QStringLiteral("Joystick: ") + ControllerRig::HeliJoystickName);
        // Axis 7 was at rest during Pitch's first tick, so the move to 0.9 counts as a range. The
        // abandoned Roll detection must not receive it, hence the check that xAxis is still 0.
        rig->setAxis(rig->heliJoystick, 7, 0.9f);
        ticks(HelicopterConfigDialog::DetectTicks);
        QCOMPARE(d.helicopterConfig().inputs.joystick.yAxis, 7);
        QCOMPARE(d.helicopterConfig().inputs.joystick.xAxis, 0);
        d.onDetectAxis(9); // not a role
        QVERIFY(!d.isDetecting());
    }

    void detectionNeedsAConnectedDevice()
    {
        HelicopterConfigDialog &d = open(false);
        d.onDetectAxis(Role::Throttle);
        QVERIFY(!d.isDetecting());
        ticks(1);
        QCOMPARE(d.mappingRow(Role::Throttle).deviceLine->text(), QStringLiteral("Throttle: not connected"));
        // The bar covers inputs from -1 to 1 as 0 to 1000, so a missing device, read as 0, stands
        // at 500.
        QCOMPARE(d.mappingRow(Role::Throttle).bar->value(), 500);
        // Capturing from it stores 0 and still turns calibration on.
        d.calibrationBlock(Role::Throttle).setMax->click();
        QCOMPARE(d.helicopterConfig().calibration.throttle.inputMax, 0.0f);
        QVERIFY(d.helicopterConfig().calibration.throttle.useCalibration);
        QCOMPARE(d.calibrationBlock(Role::Throttle).max->text(), QStringLiteral("0.00"));
    }

    void captureTakesTheLiveValue()
    {
        HelicopterConfigDialog &d = open();
        rig->setAxis(rig->heliJoystick, 0, -1.0f);
        ticks(1);
        QCOMPARE(d.mappingRow(Role::Roll).bar->value(), 0);
        QCOMPARE(d.calibrationBlock(Role::Roll).input->value(), 0);
        // The stick is moved and a tick run before each capture, so that minimum, maximum and
        // centre come from three different positions: -1, 1 and 0.
        d.calibrationBlock(Role::Roll).setMin->click();
        rig->setAxis(rig->heliJoystick, 0, 1.0f);
        ticks(1);
        d.calibrationBlock(Role::Roll).setMax->click();
        rig->setAxis(rig->heliJoystick, 0, 0.0f);
        ticks(1);
        d.calibrationBlock(Role::Roll).setCenter->click();
        const velarc::AxisConfig roll = d.helicopterConfig().calibration.roll;
        QCOMPARE(roll.inputMin, -1.0f);
        QCOMPARE(roll.inputMax, 1.0f);
        QCOMPARE(roll.inputCenter, 0.0f);
        QVERIFY(roll.useCalibration);
        QCOMPARE(d.calibrationBlock(Role::Roll).min->text(), QStringLiteral("-1.00"));
        QCOMPARE(d.calibrationBlock(Role::Roll).center->text(), QStringLiteral("0.00"));
        // The controller's record is untouched until the caller hands this back.
        QVERIFY(!rig->controller().helicopterConfig().calibration.roll.useCalibration);
    }

    void twoPedals_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<int>("bar");
        // The rudder works out as (right - left) / 2: here (-1 - 1) / 2 = -1, which puts the bar
        // at 0. Two pressed pedals cancel out to 0, which is 500 on the bar.
        QTest::newRow("left pressed, right released") << 1.0f << -1.0f << 0;
        QTest::newRow("both pressed") << 1.0f << 1.0f << 500;
        QTest::newRow("right pressed") << -1.0f << 1.0f << 1000;
    }
    void twoPedals()
    {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(int, bar);
        HelicopterConfigDialog &d = open();
        // isHidden() reads the row's own flag. isVisible() would be false throughout, because the
        // dialog itself is not shown.
        QVERIFY(d.rightPedalRow()->isHidden());
        QCOMPARE(d.firstPedalCaption()->text(), QStringLiteral("Axis"));
        d.twoPedalsBox()->setChecked(true);
        QVERIFY(!d.rightPedalRow()->isHidden());
        QCOMPARE(d.firstPedalCaption()->text(), QStringLiteral("Left pedal"));
        // Ticking the box stores axis 0 for the second pedal straight away, before anything is
        // chosen in its box.
        QCOMPARE(d.helicopterConfig().inputs.pedals.axis2, 0);
        QVERIFY(d.helicopterConfig().inputs.pedals.differential);
        d.rightPedalBox()->setCurrentIndex(2);
        QCOMPARE(d.helicopterConfig().inputs.pedals.axis2, 2);

        rig->setAxis(rig->heliPedals, 3, left);
        rig->setAxis(rig->heliPedals, 2, right);
        ticks(1);
        QCOMPARE(d.mappingRow(Role::Rudder).bar->value(), bar);
        QCOMPARE(d.calibrationBlock(Role::Rudder).input->value(), bar);

        d.twoPedalsBox()->setChecked(false);
        QVERIFY(d.rightPedalRow()->isHidden());
        QCOMPARE(d.helicopterConfig().inputs.pedals.axis2, 2);
    }

    void calibrationControls_data()
    {
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<int>("curve");
        QTest::addColumn<QString>("label");
        // At 105 the curve stays 0, linear, yet the exponent is still stored as 1.05. The label
        // has one decimal, so 105 and 106 both read 1.1x although their curves differ.
        QTest::newRow("105 stays linear") << 105 << 0 << "1.1x";
        QTest::newRow("106 turns exponential") << 106 << 1 << "1.1x";
        QTest::newRow("250") << 250 << 1 << "2.5x";
    }
    void calibrationControls()
    {
        QFETCH(int, sensitivity);
        QFETCH(int, curve);
        QFETCH(QString, label);
        HelicopterConfigDialog d(&rig->controller());
        d.setHelicopterConfig(HelicopterConfig{});
        const HelicopterConfigDialog::CalibrationBlock &b = d.calibrationBlock(Role::Pitch);
        b.sensitivity->setValue(sensitivity);
        b.deadzone->setValue(12);
        b.reverse->setChecked(true);
        HelicopterConfig e;
        e.calibration.pitch.curve = curve;
        e.calibration.pitch.curveExponent = float(sensitivity) / 100.0f;
        e.calibration.pitch.deadzone = 0.12f;
        e.calibration.pitch.inverted = true;
        // Comparing whole records also catches a control that writes to another axis or field.
        QCOMPARE(d.helicopterConfig(), e);
        QCOMPARE(b.sensitivityLabel->text(), label);
        QCOMPARE(b.deadzoneLabel->text(), QStringLiteral("12%"));
    }

    void axisChoosersWriteTheirField()
    {
        HelicopterConfigDialog d(&rig->controller());
        d.setHelicopterConfig(HelicopterConfig{});
        // The texts count from one and the stored values from zero, so Axis 5 stands for axis 4.
        // The indexes set below go into the record unchanged.
        QCOMPARE(d.mappingRow(Role::Pitch).axis->currentText(), QStringLiteral("Axis 5"));
        d.mappingRow(Role::Throttle).axis->setCurrentIndex(6);
        d.mappingRow(Role::Rudder).axis->setCurrentIndex(1);
        HelicopterConfig e;
        e.inputs.throttle.axis = 6;
        e.inputs.pedals.axis = 1;
        QCOMPARE(d.helicopterConfig(), e);
    }

    void pollTimerRunsFromConstruction()
    {
        HelicopterConfigDialog d(&rig->controller());
        // The timer has to run without a call from outside, at 33 ms or about 30 ticks a second.
        // This is why open() must stop it by hand.
        QVERIFY(d.pollTimer()->isActive());
        QCOMPARE(d.pollTimer()->interval(), 33);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc has to be included after
// it.
QTEST_MAIN(TestHeliConfigDialog)
#include "tst_heliconfigdialog.moc"
