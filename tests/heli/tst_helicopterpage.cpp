/*
 * Runs the helicopter setup page against a controller on a rig that offers virtual devices and
 * records what the transmitter receives. Input set on a device passes through the controller to
 * the page's live readout and to the channel frames, and the readout is checked against both fixed
 * numbers and received frames. Other tests change the controller and check that the page follows,
 * or click on the page and check the controller and the profile file. Dialogs and message boxes
 * block the click that opens them, so their answer must be prepared beforehand. Live values arrive
 * through the event loop, which is why they are compared with the QTRY macros.
 */
#include "core/helicopterconfig.h"
#include "core/inputdevice.h"
#include "kivoui/meter.h"
#include "platform/virtualgamecontrollers.h"
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include "core/velarccontroller.h"
#include "heli/attitudeindicatorwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "setup/buttonconfigdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicoptersetupwidget.h"
#include "kivoui/channelcell.h"
#include "kivoui/devicerow.h"
#include "kivoui/listrow.h"
#include "kivoui/pill.h"
#include "kivoui/segmented.h"
#include "kivoui/txbutton.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/modalanswer.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>

using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using velarc::HelicopterConfig;
using velarc::HelicopterSetupWidget;
using velarc::VelarcController;

namespace {

// The tests' own conversions from a control's output to the microseconds
// the readout shows.
int bipolarMicros(double v)
{
    const long crsf = std::lround(std::clamp(v, -1.0, 1.0) * 819.5 + 992.0);
    return int(std::lround(double(crsf) * 0.625 + 880.0));
}

// Rounds twice, first to the whole number that goes on the wire and then to microseconds, because
// one rounding at the end could differ by a digit. For 0.7: 0.7 * 1639 + 172 = 1319.3, sent as
// 1319, and 1319 * 0.625 + 880 = 1704.4, shown as 1704. The ends 0 and 1 give 988 and 2012.
int unipolarMicros(double v)
{
    const long crsf = std::lround(std::clamp(v, 0.0, 1.0) * 1639.0 + 172.0);
    return int(std::lround(double(crsf) * 0.625 + 880.0));
}

QString micros(int us)
{
    return QStringLiteral("%1 µs").arg(us);
}

// Runs the next modal dialog's action from a timer (ModalAnswer serves
// message boxes only).
void answerNextDialog(std::function<void(QDialog *)> action)
{
    // Start this before the click that opens the dialog: the click does not return until the
    // dialog closes, but the timer still fires inside the dialog's own event loop. The action is
    // copied into the lambda because this function has returned by then.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // No modal dialog is up yet, so the timer keeps running and looks again 5 ms later.
        if (!d)
            return;
        // Stopped first, so that a second timeout cannot answer the same dialog again if the
        // action runs an event loop. deleteLater() is used because a direct delete would destroy
        // the connection, and with it the lambda that is still running.
        timer->stop();
        timer->deleteLater();
        action(d);
    });
    timer->start();
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened gives an empty array, just like an empty file, so a test that
    // compares contents must rule that out first.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestHelicopterPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerRig> rig;

    VelarcController &c() { return rig->controller(); }
    QString profileFile()
    {
        // Worked out at every call, since the path depends on the profile active at that moment.
        // There must be one, as the pointer is used directly.
        return rig->environment().profilesDir() + QLatin1Char('/') + c().profileManager()->activeProfile()->id
             + QStringLiteral(".json");
    }

private slots:
    void init() { rig = std::make_unique<ControllerRig>(false); }
    // The pages are locals of the test functions, so they are already gone when the controller is
    // destroyed here.
    void cleanup() { rig.reset(); }

    void nothingConnectedShowsTheIdleStateAndAnEmptyChannelGrid()
    {
        HelicopterSetupWidget page(&c());
        page.show();
        // Calling the live update directly makes sure the idle texts also hold after a pass
        // without devices, and not just as the constructor left them.
        page.onLiveUpdate();
        // The throttle is left out because its lever rests at the bottom and not in the middle.
        for (int axis : {HelicopterSetupWidget::RollAxis, HelicopterSetupWidget::PitchAxis,
                         HelicopterSetupWidget::RudderAxis})
            QCOMPARE(page.axisMicros(axis)->text(), micros(1500));
        QCOMPARE(page.statusLabel()->text(), QStringLiteral("Connect the ORN Transmitter to start"));
        QCOMPARE(page.txButton()->state(), kivo::TxButton::Locked);
        for (int i = 0; i < HelicopterSetupWidget::ChannelCount; ++i)
            QCOMPARE(page.channelTile(i)->valueLabel()->text(), QStringLiteral("—"));
        QCOMPARE(page.channelSubtitle()->text(), QStringLiteral("Start transmission to see output"));
        // The page marks a row that needs the transmitter by putting a graphics effect on it, so a
        // null pointer means that the row is available.
        for (QWidget *row : page.transmitterFirmwareRows())
            QVERIFY(row->graphicsEffect());
        QCOMPARE(page.firmwareSubtitle()->text(), QStringLiteral("Connect the ORN Transmitter to update it"));
        QCOMPARE(page.deviceRow(0)->comboBox()->itemText(0), QStringLiteral("Choose joystick"));
        QCOMPARE(page.portChooser()->currentText(), QStringLiteral("Choose ORN Transmitter"));
    }

    void readout_data()
    {
        QTest::addColumn<bool>("dualRates");
        QTest::addColumn<bool>("pitchCurve");
        QTest::addColumn<bool>("differential");
        QTest::addColumn<int>("axis2");
        QTest::addColumn<int>("device"); // 0 joystick, 1 throttle, 2 pedals
        QTest::addColumn<int>("deviceAxis");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("readoutAxis");
        QTest::addColumn<int>("expected");

        QTest::newRow("roll centred") << false << false << false << -1 << 0 << 0 << 0.0f << 0 << 1500;
        QTest::newRow("roll full left") << false << false << false << -1 << 0 << 0 << -1.0f << 0 << 988;
        QTest::newRow("roll full right") << false << false << false << -1 << 0 << 0 << 1.0f << 0 << 2012;
        QTest::newRow("pitch full up") << false << false << false << -1 << 0 << 4 << 1.0f << 1 << 2012;
        // At full rate this deflection moves the readout 512 µs from the middle, to 2012. The
        // beginner rate of 60 % leaves 308 of them, which gives 1808.
        QTest::newRow("beginner 60 %") << true << false << false << -1 << 0 << 0 << 1.0f << 0 << 1808;
        QTest::newRow("collective bottom") << false << false << false << -1 << 1 << 5 << -1.0f << 2 << 988;
        QTest::newRow("collective top") << false << false << false << -1 << 1 << 5 << 1.0f << 2 << 2012;
        // Curve points 0, 0.7, 0.7, 0.7, 0.9: flat around the middle of the
        // stick, and the top gives the last point.
        QTest::newRow("pitch curve middle") << false << true << false << -1 << 1 << 5 << 0.0f << 2
                                            << unipolarMicros(0.7);
        // The curve's output runs from 0 to 1, hence the unipolar conversion: 0.9 becomes 1647 on
        // the wire and 1909 µs on the page.
        QTest::newRow("pitch curve top") << false << true << false << -1 << 1 << 5 << 1.0f << 2
                                         << unipolarMicros(0.9);
        // Two pedals: right pedal (axis 2) fully pressed, left (axis 3) released.
        QTest::newRow("two pedals right pressed") << false << false << true << 2 << 2 << 2 << 1.0f << 3 << 2012;
        // Without a second axis the single pedal axis counts.
        QTest::newRow("two pedals without axis2") << false << false << true << -1 << 2 << 3 << 1.0f << 3 << 2012;
        QTest::newRow("rudder single pedal left") << false << false << false << -1 << 2 << 3 << -1.0f << 3 << 988;
    }
    void readout()
    {
        QFETCH(bool, dualRates);
        QFETCH(bool, pitchCurve);
        QFETCH(bool, differential);
        QFETCH(int, axis2);
        QFETCH(int, device);
        QFETCH(int, deviceAxis);
        QFETCH(float, value);
        QFETCH(int, readoutAxis);
        QFETCH(int, expected);

        QVERIFY(rig->connectHelicopter());
        // The changes go into a copy of the active record, so the axis assignments and other
        // fields that the table does not name keep the profile's values.
        HelicopterConfig cfg = c().helicopterConfig();
        cfg.fly.dualRates.enabled = dualRates;
        cfg.fly.pitchCurve.enabled = pitchCurve;
        cfg.fly.pitchCurve.points = {0.0f, 0.7f, 0.7f, 0.7f, 0.9f};
        cfg.inputs.pedals.differential = differential;
        cfg.inputs.pedals.axis2 = axis2;
        c().setHelicopterConfig(cfg);

        HelicopterSetupWidget page(&c());
        page.show();
        // The order has to match the device column of the table, whose 0, 1 and 2 are used as
        // indexes.
        const QUuid ids[] = {rig->heliJoystick, rig->heliThrottle, rig->heliPedals};
        // A released pedal reads -1, not 0. With the left pedal at 0, the right one fully pressed
        // would give (1 - 0) / 2 = 0.5 instead of full right.
        if (device == 2) {
            // Left pedal released unless it is the pedal under test.
            rig->setAxis(rig->heliPedals, 3, -1.0f);
            if (differential && axis2 >= 0)
                rig->setAxis(rig->heliPedals, 2, -1.0f);
        }
        // Comes last so that it overrides the released value when the axis under test is itself a
        // pedal.
        rig->setAxis(ids[device], deviceAxis, value);
        QTRY_COMPARE(page.axisMicros(readoutAxis)->text(), micros(expected));
        // The meter shows 1000 to 2000 µs as 0 to 1 and stops at its ends: 1500 gives 0.5, while
        // 2012 gives 1.0 and 988 gives 0.0.
        QCOMPARE(page.axisMeter(readoutAxis)->value(), std::clamp((expected - 1000) / 1000.0, 0.0, 1.0));
    }

    // The readout is what the tick sends: a stick not yet moved rests in the
    // middle on the wire, and so on the page.
    void readoutMatchesTheWire_data()
    {
        QTest::addColumn<float>("stick"); // roll, pitch and rudder; NaN: never moved
        QTest::addColumn<float>("lever"); // NaN: resting fully down, never moved
        // NaN marks an input that is not to be touched. Zero cannot do this, because it is a real
        // position and has a row of its own below.
        const float never = std::nanf("");
        QTest::newRow("at rest, never moved") << never << never;
        QTest::newRow("full one way") << 1.0f << 1.0f;
        QTest::newRow("full the other way") << -1.0f << -1.0f;
        QTest::newRow("moved, then back to the middle") << 0.0f << 0.0f;
        QTest::newRow("part way") << -0.4f << 0.3f;
    }
    void readoutMatchesTheWire()
    {
        QFETCH(float, stick);
        QFETCH(float, lever);
        QVERIFY(rig->connectHelicopter(true, true, false));
        HelicopterSetupWidget page(&c());
        page.show();
        // NaN is unequal even to itself, so a comparison with == would not find the marker.
        if (!std::isnan(stick)) {
            for (int axis : {0, 4})
                rig->wakeAxis(rig->heliJoystick, axis, stick);
            rig->wakeAxis(rig->heliPedals, 3, stick);
        }
        if (!std::isnan(lever))
            rig->wakeAxis(rig->heliThrottle, 5, lever);
        c().startTransmission();
        QVERIFY(c().isRunning());
        // Gives the controller time to take up the new positions. Clearing comes after that, so
        // that the frames counted next hold settled values and not those sent on the way there.
        ControllerRig::spin(80);
        rig->clearReceived();
        QVERIFY(rig->waitForFrames(2));
        const velarc::HelicopterConfig::Channels &ch = c().helicopterConfig().channels;
        // Listed in the order of the page's axes, so that one index serves both the readout and
        // the wire. The numbers come from the profile and need not be 0 to 3.
        const int channels[] = {ch.roll, ch.pitch, ch.throttle, ch.rudder};
        for (int axis = 0; axis < HelicopterSetupWidget::AxisCount; ++axis) {
            // The expected text is built from the received channel and not from the stick, so this
            // test needs no copy of the rates and curves the controller applies.
            const int us = int(std::lround(rig->lastChannel(channels[axis]) * 0.625 + 880.0));
            QTRY_COMPARE(page.axisMicros(axis)->text(), micros(us));
        }
        // An untouched stick has to leave the gauge level too, not just the numbers centred.
        if (std::isnan(stick)) {
            QCOMPARE(page.gauge()->roll(), 0.0f);
            QCOMPARE(page.gauge()->pitch(), 0.0f);
            QCOMPARE(page.gauge()->yaw(), 0.0f);
        }
    }

    void liveReadoutIsSkippedWhileThePageIsHidden()
    {
        QVERIFY(rig->connectHelicopter());
        HelicopterConfig cfg = c().helicopterConfig();
        // The beginner rate would hold full deflection at 1808, so dual rates are switched off to
        // make 2012 the expected end value.
        cfg.fly.dualRates.enabled = false;
        c().setHelicopterConfig(cfg);
        HelicopterSetupWidget page(&c());
        rig->setAxis(rig->heliJoystick, 0, 1.0f);
        // Lets the event loop run with the stick already at full right, so that updates have time
        // to arrive and the unchanged 1500 shows that the hidden page ignored them.
        ControllerRig::spin(60);
        QCOMPARE(page.axisMicros(0)->text(), micros(1500));
        QCOMPARE(page.gauge()->roll(), 0.0f);
        // The stick is not moved again, so the page has to catch up with a position that was set
        // while it was hidden.
        page.show();
        QTRY_COMPARE(page.axisMicros(0)->text(), micros(2012));
        QCOMPARE(page.gauge()->roll(), 1.0f);
    }

    void transmissionUi_data()
    {
        QTest::addColumn<bool>("port");
        QTest::addColumn<bool>("joystick");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("txState");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("connectText");

        QTest::newRow("nothing") << false << false << false << int(kivo::TxButton::Locked)
                                 << QStringLiteral("Connect the ORN Transmitter to start") << QStringLiteral("Connect");
        // The transmitter is asked for first: with just the joystick there, the status is the same
        // as with nothing connected. The joystick is named once the port is open. The connect
        // button's text depends on the port alone.
        QTest::newRow("joystick only") << false << true << false << int(kivo::TxButton::Locked)
                                       << QStringLiteral("Connect the ORN Transmitter to start")
                                       << QStringLiteral("Connect");
        QTest::newRow("port only") << true << false << false << int(kivo::TxButton::Locked)
                                   << QStringLiteral("Connect a joystick to start") << QStringLiteral("Disconnect");
        QTest::newRow("ready") << true << true << false << int(kivo::TxButton::Go)
                               << QStringLiteral("Everything is connected") << QStringLiteral("Disconnect");
        QTest::newRow("running") << true << true << true << int(kivo::TxButton::Stop)
                                 << QStringLiteral("Sending CH1–CH4 to the receiver") << QStringLiteral("Disconnect");
    }
    void transmissionUi()
    {
        QFETCH(bool, port);
        QFETCH(bool, joystick);
        QFETCH(bool, running);
        QFETCH(int, txState);
        QFETCH(QString, status);
        QFETCH(QString, connectText);

        // Adds the devices without connecting them, so that each row can decide whether the
        // joystick gets connected.
        rig->addHelicopterDevices();
        c().profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        HelicopterSetupWidget page(&c());
        page.show();
        // The connections are made while the page is already showing, so it has to follow the
        // changes and cannot rely on the state it read when it was created.
        if (joystick)
            QVERIFY(c().connectHeliJoystick(0));
        if (port)
            QVERIFY(c().connectTransmitter(rig->transmitter().slavePath(), 115200));
        if (running) {
            c().startTransmission();
            QTRY_VERIFY(c().isRunning());
        }
        QCOMPARE(int(page.txButton()->state()), txState);
        QCOMPARE(page.statusLabel()->text(), status);
        QCOMPARE(page.connectButton()->text(), connectText);
        QCOMPARE(page.transmitterPill()->text(), port ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
        QCOMPARE(page.transmitterPill()->tone(), port ? kivo::Tone::Success : kivo::Tone::Neutral);
        // The port cannot be switched while it is in use, so the chooser is locked for as long as
        // the transmitter is connected.
        QCOMPARE(page.portChooser()->isEnabled(), !port);
        QCOMPARE(page.portChooser()->currentIndex(), 0);
        for (QWidget *row : page.transmitterFirmwareRows())
            QCOMPARE(row->graphicsEffect() != nullptr, !port);
        QCOMPARE(page.channelSubtitle()->text(),
                 running ? QStringLiteral("Live output in µs") : QStringLiteral("Start transmission to see output"));
        if (running) {
            QTRY_VERIFY(page.channelTile(0)->valueLabel()->text() != QStringLiteral("—"));
            for (int i = 0; i < HelicopterSetupWidget::ChannelCount; ++i) {
                // A tile holds a number, a space and the unit. One that still shows the dash is
                // read as 0 and fails the range check. The limits enclose the 11-bit range of a
                // channel: 0 gives 880 and 2047 gives 2159.4.
                const int us = page.channelTile(i)->valueLabel()->text().section(QLatin1Char(' '), 0, 0).toInt();
                QVERIFY2(us >= 880 && us <= 2160, qPrintable(page.channelTile(i)->valueLabel()->text()));
            }
            c().stopTransmission();
            // Checked without waiting, because the tiles must already be cleared when
            // stopTransmission() returns.
            QCOMPARE(page.channelTile(0)->valueLabel()->text(), QStringLiteral("—"));
        }
    }

    void armButtonFollowsTheControllerAndItsRefusals()
    {
        QVERIFY(rig->connectHelicopter());
        HelicopterConfig cfg = c().helicopterConfig();
        HelicopterSetupWidget page(&c());
        page.show();
        QVERIFY(page.armButton()->isHidden());

        cfg.fly.arm.enabled = true;
        c().setHelicopterConfig(cfg);
        // Brings the page in line with the new record. Enabling arming makes the button appear,
        // but it stays disabled until transmission runs.
        page.updateTransmissionUi();
        QVERIFY(!page.armButton()->isHidden());
        QVERIFY(!page.armButton()->isEnabled());

        c().startTransmission();
        QTRY_VERIFY(c().isRunning());
        QVERIFY(page.armButton()->isEnabled());
        // Collective raised: the controller refuses and the button stays released.
        rig->setAxis(rig->heliThrottle, 5, 1.0f);
        // The click has to wait until the controller has seen the raised lever, otherwise it would
        // be judged by the old position at the bottom.
        QTRY_VERIFY(c().heliThrottle()->axis(5) > 0.5f);
        page.armButton()->click();
        // A click toggles a checkable button by itself, so after a refusal the page has to set it
        // back to match the controller.
        QVERIFY(!c().isHeliArmed());
        QVERIFY(!page.armButton()->isChecked());
        QCOMPARE(page.armButton()->text(), QStringLiteral("Arming: safe"));

        rig->setAxis(rig->heliThrottle, 5, -1.0f);
        QTRY_VERIFY(c().heliThrottle()->axis(5) < -0.5f);
        page.armButton()->click();
        QVERIFY(c().isHeliArmed());
        QVERIFY(page.armButton()->isChecked());
        QCOMPARE(page.armButton()->text(), QStringLiteral("Armed — motor live"));
        QCOMPARE(page.armButton()->property("danger").toBool(), true);
        // The armed value reaches the transmitter on the arm channel.
        rig->clearReceived();
        // Two frames are awaited after clearing, so that one already on its way when the button
        // was pressed is not taken for the result.
        QVERIFY(rig->waitForFrames(2));
        // 1811 is the top end of the scale used here: 1811 * 0.625 + 880 = 2011.9, which the page
        // would show as 2012 µs.
        QCOMPARE(rig->lastChannel(cfg.fly.arm.channel), 1811);

        c().stopTransmission();
        // The armed display must not outlive the stream, so stopping both releases the button and
        // disables it.
        QVERIFY(!page.armButton()->isChecked());
        QVERIFY(!page.armButton()->isEnabled());
    }

    void transmitButtonStopsAnArmedStream()
    {
        QVERIFY(rig->connectHelicopter());
        HelicopterConfig cfg = c().helicopterConfig();
        cfg.fly.arm.enabled = true;
        c().setHelicopterConfig(cfg);
        HelicopterSetupWidget page(&c());
        page.show();
        page.txButton()->click();
        QVERIFY(c().isRunning());
        page.armButton()->click();
        QVERIFY(c().isHeliArmed());
        // Waits until frames are arriving while armed, so that the stop below interrupts a stream
        // that is really live.
        QVERIFY(rig->waitForFrames(2));
        QCOMPARE(page.txButton()->state(), kivo::TxButton::Stop);

        page.txButton()->click();
        QVERIFY(!c().isRunning());
        QVERIFY(!c().isHeliArmed());
        // The transmitter must receive an explicit STOP line; frames that merely cease would not
        // be enough.
        QVERIFY(rig->waitForLine(QStringLiteral("STOP")));
        QCOMPARE(page.txButton()->state(), kivo::TxButton::Go);
        QVERIFY(!page.armButton()->isChecked());
        // Nothing follows the stop.
        rig->clearReceived();
        // The received data was cleared after STOP had arrived, so a frame found after these 50 ms
        // would have been sent behind it.
        ControllerRig::spin(50);
        rig->collect();
        QVERIFY(rig->rcFrames.isEmpty());
    }

    void rateSelectorMirrorsTheControllerWithoutEchoingRefills()
    {
        HelicopterSetupWidget page(&c());
        kivo::Segmented *rate = page.rateSelector();
        QCOMPARE(rate->items().value(0), QStringLiteral("Beginner\n60%"));
        // Counting the mode signals exposes an echo: one change must give one signal, whether it
        // starts at the selector or at the controller.
        QSignalSpy modes(&c(), &VelarcController::heliRateModeChanged);
        rate->setCurrentIndex(1, false);
        QCOMPARE(c().heliRateMode(), 1);
        QCOMPARE(modes.size(), 1);
        c().setHeliRateMode(2);
        QCOMPARE(rate->currentIndex(), 2);
        QCOMPARE(modes.size(), 2); // the refill sent nothing back

        HelicopterConfig cfg = c().helicopterConfig();
        cfg.fly.dualRates.enabled = false;
        cfg.fly.dualRates.sportPct = 70;
        cfg.fly.dualRates.activeMode = 1;
        c().setHelicopterConfig(cfg);
        // A disabled selector still has to show what the record holds: the new 70% in its label
        // and mode 1 as the selection.
        QVERIFY(!rate->isEnabled());
        QCOMPARE(rate->toolTip(), QStringLiteral("Dual rates are off — enable them in Fly settings"));
        QCOMPARE(rate->items().value(1), QStringLiteral("Sport\n70%"));
        QCOMPARE(rate->currentIndex(), 1);
    }

    void deviceRowsConnectOnlyAChosenDevice()
    {
        rig->addHelicopterDevices();
        c().profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        HelicopterSetupWidget page(&c());
        kivo::DeviceRow *row = page.deviceRow(HelicopterSetupWidget::ThrottleRole);
        // The placeholder is entry 0 and the three devices follow it, so entry 2 is the second
        // device, the throttle.
        QCOMPARE(row->comboBox()->count(), 4);
        QCOMPARE(row->comboBox()->itemText(2), ControllerRig::HeliThrottleName + QStringLiteral(" (8 axes)"));
        QVERIFY(!row->isReady());
        // The signal is emitted directly, past whatever the row itself would hold back: while the
        // placeholder is selected, the page must not connect anything.
        emit row->connectRequested();
        QVERIFY(!c().isHeliThrottleConnected());

        row->comboBox()->setCurrentIndex(2);
        QVERIFY(row->isReady());
        emit row->connectRequested();
        QVERIFY(c().isHeliThrottleConnected());
        QCOMPARE(row->state(), kivo::DeviceRow::Connected);
        QCOMPARE(row->statusPill()->toolTip(), ControllerRig::HeliThrottleName);
        // The controller remembered the device: the page's cache has it.
        QCOMPARE(page.cachedConfig().inputs.throttle.device, c().helicopterConfig().inputs.throttle.device);

        emit row->disconnectRequested();
        QVERIFY(!c().isHeliThrottleConnected());
        QCOMPARE(row->state(), kivo::DeviceRow::NotConnected);
        // The tooltip carries the device's name and has to disappear together with the connection.
        QVERIFY(row->statusPill()->toolTip().isEmpty());
    }

    void connectWithoutAPortWarns()
    {
        HelicopterSetupWidget page(&c());
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        page.connectButton()->click();
        QCOMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("ORN Transmitter"));
        QCOMPARE(answer.seen().text, QStringLiteral("Please select a ORN Transmitter."));
        QVERIFY(!c().isSerialConnected());
    }

    void mappingAndButtonRowsNeedADevice_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("mapping") << QStringLiteral("Channel mapping & calibration") << QStringLiteral("Joystick Required")
                                 << QStringLiteral("Please connect a joystick before mapping and calibrating inputs.");
        QTest::newRow("buttons") << QStringLiteral("Button mapping") << QStringLiteral("Device Required")
                                 << QStringLiteral(
                                        "Please connect a joystick, throttle or pedals before configuring buttons.");
    }
    void mappingAndButtonRowsNeedADevice()
    {
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QString, text);
        HelicopterSetupWidget page(&c());
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        // Rows are looked up by their text, so the first column of the table must match the page's
        // wording exactly.
        page.configureRow(row)->click();
        // One message box in total means that the click ended with the warning.
        QCOMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, title);
        QCOMPARE(answer.seen().text, text);
        QCOMPARE(answer.seen().icon, QMessageBox::Warning);
    }

    void cancelledDialogLeavesTheProfileFileAlone_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("mapping") << QStringLiteral("Channel mapping & calibration");
        QTest::newRow("fly settings") << QStringLiteral("Fly settings");
        QTest::newRow("curves") << QStringLiteral("Curves");
        QTest::newRow("arming") << QStringLiteral("Arming & safety");
    }
    void cancelledDialogLeavesTheProfileFileAlone()
    {
        QFETCH(QString, row);
        // The devices are needed for the mapping row, which would otherwise answer with a warning
        // box and never open its dialog.
        QVERIFY(rig->connectHelicopter());
        HelicopterConfig cfg = c().helicopterConfig();
        cfg.fly.arm.channel = 42; // out of range from a file: kept
        c().setHelicopterConfig(cfg);
        const QByteArray before = fileBytes(profileFile());
        // Guards the comparison below: fileBytes() returns an empty array for a missing file, and
        // two empty arrays would count as equal.
        QVERIFY(!before.isEmpty());
        HelicopterSetupWidget page(&c());

        answerNextDialog([](QDialog *d) { d->reject(); });
        page.configureRow(row)->click();
        QCOMPARE(fileBytes(profileFile()), before);

        // Created after the cancelled run, so that its count covers the accepted one alone.
        QSignalSpy modified(c().profileManager(), &velarc::ProfileManager::profileModified);
        answerNextDialog([](QDialog *d) { d->accept(); });
        page.configureRow(row)->click();
        QCOMPARE(modified.size(), 1); // handed back once
        // Nothing edited: the record comes back as it was, out-of-range value included.
        QCOMPARE(c().helicopterConfig(), cfg);
        QCOMPARE(page.cachedConfig(), cfg);
    }

    void acceptedArmingDialogShowsTheArmButton()
    {
        c().profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        HelicopterSetupWidget page(&c());
        page.show();
        QVERIFY(page.armButton()->isHidden());
        // Works on the dialog's own check box, so the whole path is covered: edit, accept, the
        // controller's record, the profile file and the button on the page.
        answerNextDialog([](QDialog *d) {
            auto *arming = qobject_cast<velarc::HelicopterElrsDialog *>(d);
            arming->enableBox()->setChecked(true);
            arming->accept();
        });
        page.configureRow(QStringLiteral("Arming & safety"))->click();
        QVERIFY(c().helicopterConfig().fly.arm.enabled);
        QVERIFY(!page.armButton()->isHidden());
        // Written to the profile file.
        const QJsonObject saved = QJsonDocument::fromJson(fileBytes(profileFile())).object();
        // A key missing anywhere along this path gives an undefined value, for which toBool()
        // returns false, so wrong nesting in the file fails the comparison.
        QCOMPARE(saved.value(QStringLiteral("helicopterConfig"))[QStringLiteral("fly")][QStringLiteral("arm")]
                     [QStringLiteral("enabled")].toBool(),
                 true);
    }

    // Regression: Save used the page's cache, which the attitude indicator
    // and the API do not refresh, so their changes were reverted.
    void saveProfileKeepsChangesMadeOutsideThePage()
    {
        c().profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        HelicopterSetupWidget page(&c());
        HelicopterConfig changed = c().helicopterConfig();
        changed.attitude.invertRoll = true;
        c().setHelicopterConfig(changed); // as the indicator does
        // Makes sure the page's cache really is out of date at this point. Without that, the test
        // would pass even if Save wrote the cache.
        QVERIFY(!page.cachedConfig().attitude.invertRoll);

        // A name made of spaces counts as empty, so Save falls back to RC Helicopter and does not
        // keep the profile's earlier name, Heli.
        page.profileNameEdit()->setText(QStringLiteral("  "));
        page.saveButton()->click();
        QVERIFY(c().helicopterConfig().attitude.invertRoll);
        QCOMPARE(c().profileManager()->activeProfile()->name, QStringLiteral("RC Helicopter"));
        const QString text = QString::fromUtf8(fileBytes(profileFile()));
        // The space after the colon comes from Qt's indented JSON format; a file written in
        // compact form would not match.
        QVERIFY(text.contains(QStringLiteral("\"invertRoll\": true")));
        QVERIFY(text.contains(QStringLiteral("RC Helicopter")));
    }

    void deviceNamesWithMarkupShowAsText()
    {
        velarc::platform::VirtualDeviceSpec spec;
        // Qt displays a tooltip as rich text when it looks like markup, so the page has to escape
        // the device's name or its tags would take effect.
        spec.instanceName = QStringLiteral("<b>Stick</b>");
        velarc::platform::VirtualGameControllers::instance().addDevice(spec);
        c().profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        HelicopterSetupWidget page(&c());
        kivo::DeviceRow *row = page.deviceRow(0);
        // Entry 1 is the device added above, right after the placeholder.
        row->comboBox()->setCurrentIndex(1);
        emit row->connectRequested();
        QVERIFY(c().isHeliJoystickConnected());
        const QString tip = row->statusPill()->toolTip();
        QVERIFY(!tip.contains(QStringLiteral("<b>")));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;")));
    }

    void buttonMappingRunsTheButtonDialogOnTheHelicopterDevices()
    {
        rig->addHelicopterDevices();
        c().profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        // Index 2 is the pedals, as the rig's devices come in the order joystick, throttle,
        // pedals.
        QVERIFY(c().connectHeliPedals(2)); // any one device will do
        HelicopterSetupWidget page(&c());
        velarc::ButtonMappingSet set;
        velarc::ButtonMapping m;
        m.name = QStringLiteral("Idle up");
        m.buttonIndex = 322; // pedals, button 2
        m.channel = 6;
        set.mappings = {m};
        c().setButtonMappings(set);
        bool sawDialog = false;
        // The starting values -1 here and in firstChannel cannot be real results, so a dialog that
        // never ran, or one without the channel box, fails the comparisons below.
        qsizetype mappingsShown = -1;
        QStringList channels;
        int firstChannel = -1;
        // Captures by reference, which works because the click below returns only after the dialog
        // has closed, while these locals still exist.
        answerNextDialog([&](QDialog *d) {
            auto *buttons = qobject_cast<velarc::ButtonConfigDialog *>(d);
            sawDialog = buttons != nullptr;
            if (buttons) {
                mappingsShown = buttons->buttonMappings().mappings.size();
                // The box is found by its object name, so renaming it in the dialog leaves the
                // channel list empty and fails the test.
                auto *box = buttons->findChild<QComboBox *>(QStringLiteral("channelBox"));
                for (int i = 0; box && i < box->count(); ++i)
                    channels << box->itemText(i);
                firstChannel = box ? box->currentData().toInt() : -1;
                // The set is emptied before accepting to show that the dialog's result replaces
                // the controller's mappings and is not added to them.
                buttons->setButtonMappings(velarc::ButtonMappingSet{});
            }
            // Done even when the cast failed, because a modal dialog left open would make the test
            // hang instead of fail.
            d->accept();
        });
        page.configureRow(QStringLiteral("Button mapping"))->click();
        QVERIFY(sawDialog);
        QCOMPARE(mappingsShown, 1);
        QVERIFY(c().buttonMappings().mappings.isEmpty());
        // Only the channels a helicopter fills from buttons, CH5 first.
        QStringList heliChannels;
        // CH1 to CH4 carry the stick, collective and rudder axes, which leaves CH5 to CH16, twelve
        // entries.
        for (int ch = 5; ch <= 16; ++ch)
            heliChannels << QStringLiteral("CH%1").arg(ch);
        QCOMPARE(channels, heliChannels);
        // The texts count from one and the data from zero, so CH5 holds 4.
        QCOMPARE(firstChannel, 4);
    }

    void attitudeRowOpensTheIndicatorFullScreen()
    {
        HelicopterSetupWidget page(&c());
        page.configureRow(QStringLiteral("Attitude indicator"))->click();
        velarc::AttitudeIndicatorWidget *indicator = nullptr;
        // The indicator opens as a window of its own, so it is searched for among the
        // application's top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *a = qobject_cast<velarc::AttitudeIndicatorWidget *>(w))
                indicator = a;
        QVERIFY(indicator);
        // Turns null when the widget is destroyed, whereas the plain pointer would be left
        // dangling after close().
        QPointer<velarc::AttitudeIndicatorWidget> guard(indicator);
        QVERIFY(indicator->isVisible());
        QVERIFY(indicator->windowState() & Qt::WindowFullScreen);
        QVERIFY(indicator->testAttribute(Qt::WA_DeleteOnClose));
        indicator->close();
        // Deletion on close is deferred to the event loop, so the pointer is not null yet when
        // close() returns.
        QTRY_VERIFY(guard.isNull());
    }

    void aLostJoystickLocksTransmissionAtOnceButKeepsItsRow()
    {
        QVERIFY(rig->connectHelicopter());
        HelicopterSetupWidget page(&c());
        page.show();
        QCOMPARE(page.txButton()->state(), kivo::TxButton::Go);
        velarc::platform::VirtualGameControllers::instance().removeDevice(rig->heliJoystick);
        QTRY_VERIFY(!c().isHeliJoystickConnected());
        QCOMPARE(page.txButton()->state(), kivo::TxButton::Locked);
        QCOMPARE(page.statusLabel()->text(), QStringLiteral("Connect a joystick to start"));
        // The transmit button follows the loss at once, while the row still says Connected until
        // reloadFromController() runs. The row's state is therefore no proof that the device is
        // present; ask the controller for that.
        QCOMPARE(page.deviceRow(HelicopterSetupWidget::JoystickRole)->state(), kivo::DeviceRow::Connected);
        page.reloadFromController();
        QCOMPARE(page.deviceRow(HelicopterSetupWidget::JoystickRole)->state(), kivo::DeviceRow::NotConnected);
    }
};

// Supplies main() with a QApplication, which the widgets and the modal dialogs need, and makes
// this file a test program of its own.
QTEST_MAIN(TestHelicopterPage)
#include "tst_helicopterpage.moc"
