/*
 * Drives the helicopter fly settings, curves and arming dialogs through their own widgets and
 * checks the HelicopterConfig they hand back. The usual path is to load a record with
 * setHelicopterConfig, move a control or leave it alone, then read helicopterConfig and compare it
 * with the expected record. The rule behind many of the checks is that a widget may show a clamped
 * value while the record keeps the original until that widget is edited. Tests that expect a
 * message box set up a ModalAnswer before calling accept(), so that the reply is in place when the
 * box appears.
 */
#include "core/helicopterconfig.h"
#include "heli/curvepreviewwidget.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "sim/modalanswer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

using kivotest::ModalAnswer;
using velarc::CurvePreviewWidget;
using velarc::HelicopterConfig;
using velarc::HelicopterCurvesDialog;
using velarc::HelicopterElrsDialog;
using velarc::HelicopterFlySettingsDialog;
using Fly = velarc::HelicopterFlySettingsDialog;

namespace {

// A record with values a file or the API may hold but no control can show.
HelicopterConfig outOfRange()
{
    HelicopterConfig c;
    c.inputs.joystick.xAxis = -1;
    c.inputs.joystick.yAxis = 9;
    c.channels.roll = 17;
    c.calibration.throttle.minOutput = 0.8f;
    // Within the range but between two whole percents: the label shows 100%, so a dialog that
    // stored its slider position on loading would turn this into 1.0 and fail the round trip.
    c.calibration.throttle.maxOutput = 0.996f;
    c.calibration.roll.expo = 1.7f;
    c.fly.dualRates.activeMode = 5;
    c.fly.dualRates.beginnerPct = 0;
    c.fly.softStartSec = 40;
    // Points 0 and 2 lie outside 0 to 1, one on either side; the curves dialog has to show them as
    // 0 and 100.
    c.fly.pitchCurve.points = {-0.3f, 0.25f, 1.2f, 0.75f, 1.0f};
    // Switched on because the motor channel chooser is enabled only along with the throttle curve,
    // and curvesMotorChannelAndOutOfRangeValues checks that it is.
    c.fly.throttleCurve.enabled = true;
    c.fly.motorChannel = 19;
    // Channels are stored counting from 0, so this would be CH43. The arm switch itself stays at
    // its default, off, which the arming test relies on.
    c.fly.arm.channel = 42;
    c.fly.arm.onUs = 5000;
    c.fly.arm.offUs = 0;
    c.attitude.invertRoll = true;
    return c;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the _data suffix fills the table for
// the slot of the same name, which then runs once per row. The class has no fields, so tests share
// no state and may run alone or in any order.
class TestHeliDialogs : public QObject
{
    Q_OBJECT

private slots:
    // ---- every dialog ----

    void loadingNeverWritesTheRecord_data()
    {
        // The number selects the dialog in the test body: 0 fly settings, 1 curves, otherwise
        // arming. The names array has to keep that order or the row titles will mislead. Three
        // dialogs with two records each give six rows.
        QTest::addColumn<int>("dialog");
        QTest::addColumn<bool>("odd");
        for (int d = 0; d < 3; ++d) {
            const char *names[] = {"fly settings", "curves", "arming"};
            QTest::addRow("%s defaults", names[d]) << d << false;
            QTest::addRow("%s out of range", names[d]) << d << true;
        }
    }
    // Filling widgets can fire their change signals, and a handler that then stored the widget's
    // value would alter the record before the user touched anything. For example, arm.onUs 5000 is
    // shown as 2100 but has to come back as 5000.
    void loadingNeverWritesTheRecord()
    {
        QFETCH(int, dialog);
        QFETCH(bool, odd);
        const HelicopterConfig in = odd ? outOfRange() : HelicopterConfig{};
        HelicopterConfig out;
        if (dialog == 0) {
            HelicopterFlySettingsDialog d;
            d.setHelicopterConfig(in);
            out = d.helicopterConfig();
        } else if (dialog == 1) {
            HelicopterCurvesDialog d;
            d.setHelicopterConfig(in);
            out = d.helicopterConfig();
        } else {
            HelicopterElrsDialog d;
            d.setHelicopterConfig(in);
            out = d.helicopterConfig();
        }
        QCOMPARE(out, in);
    }

    // ---- arming ----

    void armingControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("value");
        // The value is a list index in this row and a pulse width in the other two. Index 4 has to
        // read CH9, which is stored as 8.
        QTest::newRow("channel CH9") << "channel" << 4;
        QTest::newRow("armed 1900") << "on" << 1900;
        QTest::newRow("safe 1000") << "off" << 1000;
    }
    // Changes one control and one field of a copy of the loaded record, then compares the whole
    // record, so a control that also touched a neighbouring field would fail.
    void armingControls()
    {
        QFETCH(QString, control);
        QFETCH(int, value);
        HelicopterElrsDialog d;
        HelicopterConfig c;
        // Arming is off by default, which disables the controls; it is switched on so they are
        // edited in the state a user would find them in.
        c.fly.arm.enabled = true;
        d.setHelicopterConfig(c);
        HelicopterConfig expected = c;
        if (control == QLatin1String("channel")) {
            d.channelBox()->setCurrentIndex(value);
            QCOMPARE(d.channelBox()->currentText(), QStringLiteral("CH9"));
            expected.fly.arm.channel = 8;
        } else if (control == QLatin1String("on")) {
            d.armedBox()->setValue(value);
            expected.fly.arm.onUs = value;
        } else {
            d.safeBox()->setValue(value);
            expected.fly.arm.offUs = value;
        }
        QCOMPARE(d.helicopterConfig(), expected);
    }

    // Shows that display and record are separate: channel 42 appears as CH5, 5000 as 2100 and 0 as
    // 900, while the stored numbers stay as loaded.
    void armingShowsOutOfRangeValuesClampedAndKeepsThem()
    {
        HelicopterElrsDialog d;
        const HelicopterConfig c = outOfRange();
        d.setHelicopterConfig(c);
        QCOMPARE(d.channelBox()->currentText(), QStringLiteral("CH5"));
        QCOMPARE(d.armedBox()->value(), 2100);
        QCOMPARE(d.safeBox()->value(), 900);
        QVERIFY(!d.enableBox()->isChecked());
        QVERIFY(!d.channelBox()->isEnabled());
        QVERIFY(!d.armedBox()->isEnabled());
        // This edits the enabled flag alone. Enabling the other controls must not carry their
        // clamped values into the record, so channel 42 and 5000 are checked again afterwards.
        d.enableBox()->setChecked(true);
        QVERIFY(d.channelBox()->isEnabled() && d.armedBox()->isEnabled() && d.safeBox()->isEnabled());
        QCOMPARE(d.helicopterConfig().fly.arm.channel, 42);
        QCOMPARE(d.helicopterConfig().fly.arm.onUs, 5000);
    }

    // The 1500 limit applies to the safe value and not to the armed one, so 1400 here has to be
    // accepted without a message.
    void armingAcceptsAnArmedValueAtOrBelow1500()
    {
        HelicopterElrsDialog d;
        HelicopterConfig c;
        c.fly.arm.enabled = true;
        c.fly.arm.onUs = 1400;
        d.setHelicopterConfig(c);
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        d.accept();
        QCOMPARE(answer.seen().count, 0);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // Regression: a safe value above 1500 µs keeps an ELRS motor armed, yet OK took it.
    void armingRefusesASafeValueThatKeepsTheMotorArmed_data()
    {
        // The rows pin the boundary: 1500 passes and 1501 is refused. With the arm switch off even
        // 1800 passes, because the check applies only while arming is enabled.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("offUs");
        QTest::addColumn<bool>("warned");
        QTest::newRow("1501 enabled") << true << 1501 << true;
        QTest::newRow("5000 from a file") << true << 5000 << true;
        QTest::newRow("1500 enabled") << true << 1500 << false;
        QTest::newRow("1800 with the switch off") << false << 1800 << false;
    }
    void armingRefusesASafeValueThatKeepsTheMotorArmed()
    {
        QFETCH(bool, enabled);
        QFETCH(int, offUs);
        QFETCH(bool, warned);
        HelicopterElrsDialog d;
        HelicopterConfig c;
        c.fly.arm.enabled = enabled;
        c.fly.arm.offUs = offUs;
        d.setHelicopterConfig(c);
        // The dialog has to be showing before accept(), or isVisible() below could not tell a
        // refused OK, which leaves it open, from an accepted one, which closes it.
        d.open();
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        d.accept();
        QCOMPARE(answer.seen().count, warned ? 1 : 0);
        if (warned) {
            QCOMPARE(answer.seen().text, QStringLiteral("Safe value must be 1500 µs or lower, or the motor stays armed."));
            QCOMPARE(answer.seen().icon, QMessageBox::Warning);
        }
        QCOMPARE(d.isVisible(), warned);
        // open() resets the result to Rejected, so a refused accept() still reads as Rejected even
        // though the dialog has not closed.
        QCOMPARE(d.result(), warned ? int(QDialog::Rejected) : int(QDialog::Accepted));
    }

    // Regression: the arm pulse is written last, so an arm channel on a
    // flight or motor channel silently replaced that output.
    void armingAsksBeforeTakingAnotherOutput_data()
    {
        // Channels count from 0. With the default record 5 drives the motor, 0 roll and 3 rudder,
        // so these ask first, while 7 is free. In the last row the answer is never clicked,
        // because no box is expected.
        QTest::addColumn<int>("armChannel");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("motor channel, No") << 5 << QMessageBox::No << true << false;
        QTest::newRow("motor channel, Yes") << 5 << QMessageBox::Yes << true << true;
        QTest::newRow("roll channel, No") << 0 << QMessageBox::No << true << false;
        QTest::newRow("rudder channel, Yes") << 3 << QMessageBox::Yes << true << true;
        QTest::newRow("a free channel") << 7 << QMessageBox::No << false << true;
    }
    void armingAsksBeforeTakingAnotherOutput()
    {
        QFETCH(int, armChannel);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, accepted);
        HelicopterElrsDialog d;
        HelicopterConfig c;
        c.fly.arm.enabled = true;
        c.fly.arm.channel = armChannel;
        d.setHelicopterConfig(c);
        d.open();
        // Starts as NoButton so that a box without a default button, or no box at all, cannot pass
        // for one that defaults to No.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        ModalAnswer reply([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                // The default button has to be read before the click, since the click closes the
                // box.
                defaultButton = box->standardButton(box->defaultButton());
                box->button(answer)->click();
            }
        });
        d.accept();
        QCOMPARE(reply.seen().count, asked ? 1 : 0);
        if (asked) {
            // The message counts channels from 1: armChannel 5 is shown as CH6.
            QCOMPARE(reply.seen().text,
                     QStringLiteral("The arm channel replaces CH%1's output. Use it anyway?").arg(armChannel + 1));
            QCOMPARE(reply.seen().buttons, QMessageBox::Yes | QMessageBox::No);
            // Pressing Enter triggers the default button, so a hasty key press must leave the
            // other output in place.
            QCOMPARE(defaultButton, QMessageBox::No);
        }
        QCOMPARE(d.result() == QDialog::Accepted, accepted);
        QCOMPARE(d.isVisible(), !accepted);
    }

    // ---- fly settings ----

    void flySettingsControls_data()
    {
        // The value is the slider position: percent in every row but the ramp, which is in
        // seconds. The label column holds the exact text, unit included.
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("idle") << int(Fly::Idle) << 20 << "20%";
        QTest::newRow("max") << int(Fly::Max) << 90 << "90%";
        QTest::newRow("aileron") << int(Fly::ExpoRoll) << 25 << "25%";
        QTest::newRow("elevator") << int(Fly::ExpoPitch) << 30 << "30%";
        QTest::newRow("rudder") << int(Fly::ExpoRudder) << 15 << "15%";
        QTest::newRow("beginner") << int(Fly::Beginner) << 45 << "45%";
        QTest::newRow("sport") << int(Fly::Sport) << 75 << "75%";
        QTest::newRow("3D") << int(Fly::ThreeD) << 95 << "95%";
        QTest::newRow("ramp") << int(Fly::Ramp) << 7 << "7 s";
    }
    void flySettingsControls()
    {
        QFETCH(int, slider);
        QFETCH(int, value);
        QFETCH(QString, label);
        HelicopterFlySettingsDialog d;
        HelicopterConfig c;
        // The ramp slider is disabled while soft start is off, so it is switched on for the ramp
        // row; the other rows are not affected by it.
        c.fly.softStart = true;
        d.setHelicopterConfig(c);
        d.slider(Fly::Slider(slider))->setValue(value);
        QCOMPARE(d.valueLabel(Fly::Slider(slider))->text(), label);
        HelicopterConfig e = c;
        // Throttle limits and expo are stored as fractions, dual rates and the ramp as whole
        // numbers: aileron 25 becomes 0.25, but beginner 45 stays 45.
        const float pct = float(value) / 100.0f;
        switch (slider) {
        case Fly::Idle: e.calibration.throttle.minOutput = pct; break;
        case Fly::Max: e.calibration.throttle.maxOutput = pct; break;
        case Fly::ExpoRoll: e.calibration.roll.expo = pct; break;
        case Fly::ExpoPitch: e.calibration.pitch.expo = pct; break;
        case Fly::ExpoRudder: e.calibration.rudder.expo = pct; break;
        case Fly::Beginner: e.fly.dualRates.beginnerPct = value; break;
        case Fly::Sport: e.fly.dualRates.sportPct = value; break;
        case Fly::ThreeD: e.fly.dualRates.threeDPct = value; break;
        // Stands for Ramp. A new slider added to the table needs its own case above, or its value
        // would be expected in softStartSec.
        default: e.fly.softStartSec = value; break;
        }
        QCOMPARE(d.helicopterConfig(), e);
    }

    // Checks the default display first, then flips the switches one after another on the same
    // dialog, so later checks build on the earlier state.
    void flySettingsDefaultsAndSwitches()
    {
        HelicopterFlySettingsDialog d;
        d.setHelicopterConfig(HelicopterConfig{});
        QCOMPARE(d.valueLabel(Fly::Max)->text(), QStringLiteral("100%"));
        QCOMPARE(d.valueLabel(Fly::Beginner)->text(), QStringLiteral("60%"));
        QVERIFY(d.dualRatesBox()->isChecked());
        QVERIFY(d.armAtIdleBox()->isChecked());
        QVERIFY(!d.softStartBox()->isChecked());
        QVERIFY(!d.slider(Fly::Ramp)->isEnabled());
        QCOMPARE(d.valueLabel(Fly::Ramp)->text(), QStringLiteral("3 s"));

        d.dualRatesBox()->setChecked(false);
        for (Fly::Slider s : {Fly::Beginner, Fly::Sport, Fly::ThreeD})
            QVERIFY(!d.slider(s)->isEnabled());
        QVERIFY(!d.modeBox()->isEnabled());
        // Switching dual rates off disables the sliders but must not clear the rates; the 60 has
        // to be there when the switch comes back on.
        QCOMPARE(d.helicopterConfig().fly.dualRates.beginnerPct, 60);
        QVERIFY(!d.helicopterConfig().fly.dualRates.enabled);
        d.dualRatesBox()->setChecked(true);
        QVERIFY(d.slider(Fly::Sport)->isEnabled());

        d.modeBox()->setCurrentIndex(2);
        QCOMPARE(d.helicopterConfig().fly.dualRates.activeMode, 2);
        d.softStartBox()->setChecked(true);
        QVERIFY(d.slider(Fly::Ramp)->isEnabled());
        QVERIFY(d.helicopterConfig().fly.softStart);
        d.armAtIdleBox()->setChecked(false);
        QVERIFY(!d.helicopterConfig().fly.armAtIdle);
    }

    void flySettingsShowsOutOfRangeValuesWithoutWritingThem()
    {
        HelicopterFlySettingsDialog d;
        const HelicopterConfig c = outOfRange();
        d.setHelicopterConfig(c);
        // The slider stops at 50 while the label reads 80%, so the label has to come from the
        // record and not from the slider position.
        QCOMPARE(d.slider(Fly::Idle)->value(), 50);
        QCOMPARE(d.valueLabel(Fly::Idle)->text(), QStringLiteral("80%"));
        QCOMPARE(d.valueLabel(Fly::Max)->text(), QStringLiteral("100%"));
        QCOMPARE(d.modeBox()->currentIndex(), 2);
        QCOMPARE(d.slider(Fly::Beginner)->value(), 10);
        // Any move writes the slider's own value.
        d.slider(Fly::Max)->setValue(99);
        // QSlider signals only a real change, so setting 100 on a slider already standing there
        // would do nothing. Going through 99 makes this an edit, and the stored 0.996 becomes 1.0.
        d.slider(Fly::Max)->setValue(100);
        QCOMPARE(d.helicopterConfig().calibration.throttle.maxOutput, 1.0f);
        // Moving Max writes the maximum alone; the minimum keeps its out-of-range 0.8.
        QCOMPARE(d.helicopterConfig().calibration.throttle.minOutput, 0.8f);

        // Covers the lower end on the same dialog: mode -1 shows the first entry, as mode 5 showed
        // the last, and is still stored as -1.
        HelicopterConfig low;
        low.fly.dualRates.activeMode = -1;
        d.setHelicopterConfig(low);
        QCOMPARE(d.modeBox()->currentIndex(), 0);
        QCOMPARE(d.helicopterConfig().fly.dualRates.activeMode, -1);
    }

    // ---- curves ----

    void curvesFreshRecord()
    {
        HelicopterCurvesDialog d;
        d.setHelicopterConfig(HelicopterConfig{});
        // Both curves start as a straight line, 0, 25, 50, 75 and 100, switched off and with their
        // spin boxes disabled.
        for (const HelicopterCurvesDialog::CurveGroup *g : {&d.pitchGroup(), &d.throttleGroup()}) {
            QVERIFY(!g->enable->isChecked());
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(g->spins[size_t(i)]->value(), i * 25);
                QVERIFY(!g->spins[size_t(i)]->isEnabled());
            }
            // Widget y grows downwards, so the last point, 100%, lies on the top edge of the plot.
            QCOMPARE(g->preview->pointPosition(4).y(), g->preview->plotRect().top());
        }
        QCOMPARE(d.motorChannelBox()->currentText(), QStringLiteral("CH6"));
        QVERIFY(!d.motorChannelBox()->isEnabled());
    }

    void curvesControls_data()
    {
        // The point is an index from 0 to 4 in steps of 25% along the curve, so index 2 is the 50%
        // point; the value is the new output in percent.
        QTest::addColumn<bool>("throttle");
        QTest::addColumn<int>("point");
        QTest::addColumn<int>("value");
        QTest::newRow("pitch 50 % to 80") << false << 2 << 80;
        QTest::newRow("pitch 0 % to 10") << false << 0 << 10;
        QTest::newRow("throttle 100 % to 90") << true << 4 << 90;
    }
    void curvesControls()
    {
        QFETCH(bool, throttle);
        QFETCH(int, point);
        QFETCH(int, value);
        HelicopterCurvesDialog d;
        d.setHelicopterConfig(HelicopterConfig{});
        const HelicopterCurvesDialog::CurveGroup &g = throttle ? d.throttleGroup() : d.pitchGroup();
        // Taken before the edit, so the loop below can show that the other four dots stayed where
        // they were.
        const auto before = g.preview->points();
        g.enable->setChecked(true);
        QVERIFY(g.spins[size_t(point)]->isEnabled());
        g.spins[size_t(point)]->setValue(value);
        HelicopterConfig e;
        // A reference into e, so the two lines below change the expected record itself and not a
        // copy of the curve.
        velarc::HeliCurve &curve = throttle ? e.fly.throttleCurve : e.fly.pitchCurve;
        curve.enabled = true;
        curve.points[size_t(point)] = float(value) / 100.0f;
        QCOMPARE(d.helicopterConfig(), e);
        // Only that dot of the preview moves.
        const auto after = g.preview->points();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(after[size_t(i)], i == point ? float(value) / 100.0f : before[size_t(i)]);
        const QRectF plot = g.preview->plotRect();
        // Height is measured up from the bottom edge: a value of 80 lies 80% of the plot height
        // above it. The tolerance absorbs the difference between the float fraction and the double
        // arithmetic here.
        QVERIFY(std::abs(g.preview->pointPosition(point).y() - (plot.bottom() - value / 100.0 * plot.height())) < 1e-3);
    }

    void curvesMotorChannelAndOutOfRangeValues()
    {
        HelicopterCurvesDialog d;
        d.setHelicopterConfig(outOfRange());
        // Stored channel 19 has no entry to show, so the chooser falls back to CH6 while the
        // record keeps 19, as checked below.
        QCOMPARE(d.motorChannelBox()->currentText(), QStringLiteral("CH6"));
        QVERIFY(d.motorChannelBox()->isEnabled());
        QCOMPARE(d.pitchGroup().spins[2]->value(), 100);
        QCOMPARE(d.pitchGroup().spins[0]->value(), 0);
        // A point above 1 is drawn on the top edge, not above it.
        QCOMPARE(d.pitchGroup().preview->pointPosition(2).y(), d.pitchGroup().preview->plotRect().top());
        QCOMPARE(d.helicopterConfig().fly.motorChannel, 19);

        // Looked up by text because the list leaves out some channels, so an index does not equal
        // a channel number. CH11 is stored as 10.
        d.motorChannelBox()->setCurrentIndex(d.motorChannelBox()->findText(QStringLiteral("CH11")));
        QCOMPARE(d.helicopterConfig().fly.motorChannel, 10);
        d.throttleGroup().enable->setChecked(false);
        QVERIFY(!d.motorChannelBox()->isEnabled());
        // Switching the curve off disables the chooser but keeps both the chosen channel and the
        // curve points for the next time it is enabled.
        QCOMPARE(d.helicopterConfig().fly.motorChannel, 10);
        QCOMPARE(d.helicopterConfig().fly.throttleCurve.points, outOfRange().fly.throttleCurve.points);
    }

    // Regression: the Curves dialog could put the motor on the arm channel,
    // where the arm pulse (full throttle when armed) replaced the curve.
    void curvesAskBeforeTheMotorSharesTheArmChannel_data()
    {
        // The question needs three things together: arming on, throttle curve on and the same
        // channel for both. The last three rows each break one of them, so OK closes the dialog
        // without asking and their answer goes unused.
        QTest::addColumn<bool>("armEnabled");
        QTest::addColumn<bool>("curveEnabled");
        QTest::addColumn<int>("motorChannel");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("shared, No") << true << true << 4 << QMessageBox::No << true << false;
        QTest::newRow("shared, Yes") << true << true << 4 << QMessageBox::Yes << true << true;
        QTest::newRow("different channel") << true << true << 5 << QMessageBox::No << false << true;
        QTest::newRow("arm switch off") << false << true << 4 << QMessageBox::No << false << true;
        QTest::newRow("curve off") << true << false << 4 << QMessageBox::No << false << true;
    }
    void curvesAskBeforeTheMotorSharesTheArmChannel()
    {
        QFETCH(bool, armEnabled);
        QFETCH(bool, curveEnabled);
        QFETCH(int, motorChannel);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, accepted);
        HelicopterCurvesDialog d;
        HelicopterConfig c;
        c.fly.arm.enabled = armEnabled;
        c.fly.arm.channel = 4;
        c.fly.throttleCurve.enabled = curveEnabled;
        c.fly.motorChannel = 5;
        d.setHelicopterConfig(c);
        // CH5 is not offered for the motor; a record from a file may hold it.
        if (motorChannel == 4) {
            // Loading again replaces the first record, so the dialog now holds motor and arm both
            // on channel 4, which the message calls CH5.
            c.fly.motorChannel = 4;
            d.setHelicopterConfig(c);
        }
        d.open();
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        ModalAnswer reply([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                defaultButton = box->standardButton(box->defaultButton());
                box->button(answer)->click();
            }
        });
        d.accept();
        QCOMPARE(reply.seen().count, asked ? 1 : 0);
        if (asked) {
            QCOMPARE(reply.seen().text, QStringLiteral("The arm channel replaces CH5's output. Use it anyway?"));
            QCOMPARE(defaultButton, QMessageBox::No);
        }
        QCOMPARE(d.result() == QDialog::Accepted, accepted);
    }

    // Reaches the same question through an edit instead of a loaded record: CH10 is stored as 9,
    // which equals the arm channel. Answering No has to leave the dialog open.
    void curvesAskWhenTheChooserPicksTheArmChannel()
    {
        HelicopterCurvesDialog d;
        HelicopterConfig c;
        c.fly.arm.enabled = true;
        c.fly.arm.channel = 9;
        c.fly.throttleCurve.enabled = true;
        d.setHelicopterConfig(c);
        d.motorChannelBox()->setCurrentIndex(d.motorChannelBox()->findText(QStringLiteral("CH10")));
        d.open();
        ModalAnswer reply(ModalAnswer::click(QMessageBox::No));
        d.accept();
        QCOMPARE(reply.seen().count, 1);
        QCOMPARE(reply.seen().text, QStringLiteral("The arm channel replaces CH10's output. Use it anyway?"));
        QVERIFY(d.isVisible());
    }
    // A window opened lower than its content (a short screen) must not lay
    // its groups over each other.
    void dialogsNeverSqueezeTheirGroupsTogether_data()
    {
        QTest::addColumn<bool>("curves");
        QTest::newRow("fly settings") << false;
        QTest::newRow("curves") << true;
    }

    void dialogsNeverSqueezeTheirGroupsTogether()
    {
        QFETCH(bool, curves);
        std::unique_ptr<QDialog> d;
        if (curves)
            d = std::make_unique<velarc::HelicopterCurvesDialog>();
        else
            d = std::make_unique<velarc::HelicopterFlySettingsDialog>();
        // 120 pixels is meant to be too low for the content, so the layout has to cope by some
        // means other than shrinking or overlapping the groups.
        d->resize(d->minimumWidth(), 120);
        d->show();
        // Geometry is dependable only once the window has been shown and laid out, so the
        // measurements wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // The chrome moves the content into a body of its own: compare the
        // groups that share a parent.
        QList<QGroupBox *> groups = d->findChildren<QGroupBox *>();
        QVERIFY(!groups.isEmpty());
        QWidget *body = groups.first()->parentWidget();
        // geometry() is relative to the parent, so rectangles of groups with different parents
        // cannot be compared.
        groups.removeIf([body](QGroupBox *g) { return g->parentWidget() != body; });
        // With a single group the overlap check below would pass without comparing anything.
        QVERIFY(groups.size() >= 2);
        for (QGroupBox *g : groups) {
            // Groups could avoid overlapping by being crushed, so each one must also keep its
            // minimum height. The pairwise check skips a group against itself, since a rectangle
            // intersects itself.
            QVERIFY2(g->height() >= g->minimumSizeHint().height(), qPrintable(g->title()));
            for (QGroupBox *other : groups)
                QVERIFY2(g == other || !g->geometry().intersects(other->geometry()), qPrintable(g->title()));
        }
    }
};

// QTEST_MAIN creates the QApplication that widgets need before any test runs. The moc include
// below is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestHeliDialogs)
#include "tst_helidialogs.moc"
