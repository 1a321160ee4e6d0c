/*
 * Drives a real controller end to end through a rig with virtual wheel, pedals and shifter and a
 * pty in place of the transmitter, and checks the lines and channel frames that reach the far end.
 * A typical test connects the devices, sets the axis settings, starts transmission, moves an
 * input, lets the event loop run so that ticks happen, then clears what was received and judges
 * fresh frames. Pedals have to be released when transmission starts, so tests press them
 * afterwards. Channel indexes count from 0, so index 0 is CH1 (steering) and index 1 is CH2
 * (throttle and brake). Other tests cover start refusals, safety stops, lost devices and what a
 * new controller restores from the stored profile.
 */
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "core/serialportlister.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using kivotest::ControllerRig;
using velarc::AxisSettings;
using velarc::VelarcController;
using velarc::platform::VirtualGameControllers;

namespace {

// Settings without the start-up filters, so CH2 follows the pedals at once.
AxisSettings directSettings(AxisSettings s)
{
    // Each of these would disturb a test that jumps a pedal from 0 to 1: soft start holds CH2 near
    // a tenth of its travel, the stuck check can latch it at neutral, and spike rejection stops
    // the transmission. The settings come in by value, so the caller's copy keeps its own flags.
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    return s;
}

// The tests compare the whole text after filling %1 with the reason, so a change to the wording in
// the controller must be made here too.
const QString kSafety = QStringLiteral("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

// Runs one transmit tick now, as the 7 ms timer would.
void tickNow(VelarcController &c)
{
    // The slot is called by name, which works whatever its access level, and invokeMethod returns
    // false when no such slot exists. A direct connection runs the tick before this returns, with
    // no event loop in between. A failing QVERIFY leaves only this helper, so the calling test
    // goes on, though it is marked as failed.
    QVERIFY(QMetaObject::invokeMethod(&c, "onTransmitTimer", Qt::DirectConnection));
}

// Debug lines of the tick, captured by a message handler while alive (debug
// output is switched on for the default category, whatever the test run's
// logging rules say).
struct DebugLines
{
    // Both hooks are plain function pointers, so the lambdas can't capture anything and reach the
    // object through the static members. For that reason only one instance may be alive at a time.
    DebugLines()
    {
        s_previousFilter = QLoggingCategory::installFilter([](QLoggingCategory *category) {
            // installFilter runs the new filter over the categories that already exist before it
            // returns the old one, so the pointer can still be null here.
            if (s_previousFilter)
                s_previousFilter(category);
            // This comes after the previous filter, so it has the last word on the default
            // category.
            if (qstrcmp(category->categoryName(), "default") == 0)
                category->setEnabled(QtDebugMsg, true);
        });
        // Set before the handler goes in, so that the first message already has a list to go to.
        s_lines = &lines;
        // Keeps only debug lines with the tick's prefix. Other messages are swallowed while the
        // object lives, as nothing is passed on to the previous handler.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtDebugMsg && s_lines && text.startsWith(QLatin1String("SmoothDecel:")))
                s_lines->append(text);
        });
    }
    // Undoes the constructor. The message handler goes first, so it can't be called once the list
    // pointer is cleared, and reinstalling the old filter applies its rules to the existing
    // categories again.
    ~DebugLines()
    {
        qInstallMessageHandler(previous);
        s_lines = nullptr;
        QLoggingCategory::installFilter(s_previousFilter);
    }
    QStringList lines;
    QtMessageHandler previous = nullptr;
    // Shared by all instances because the captureless lambdas need them.
    static inline QStringList *s_lines = nullptr;
    static inline QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests and feeds a test from the slot of the same name ending
// in _data, once per row. Each test builds its own rig, so no controller state carries over from
// one to the next.
class TestControllerE2E : public QObject
{
    Q_OBJECT
private slots:
    void streamsFramesBetweenStartAndStop()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QVERIFY(c.canStartTransmission());
        // Connecting already puts an ID line on the wire. Waiting for it before clearing keeps it
        // out of what is checked after the start.
        QVERIFY(rig.waitForLine(QStringLiteral("ID")));
        rig.clearReceived();

        QSignalSpy running(&c, &VelarcController::runningChanged);
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        QVERIFY(rig.waitForLine(QStringLiteral("START")));
        // Thirty frames take about 210 ms at one tick per 7 ms.
        QVERIFY(rig.waitForFrames(30));
        // Steering centred, pedals released: CH1 1023, CH2 neutral.
        QCOMPARE(rig.lastChannel(0), 1023);
        QCOMPARE(rig.lastChannel(1), 992);

        c.stopTransmission();
        // Read straight after the stop, so that any later tick would show up as a difference
        // below.
        const uint sent = c.frameCount();
        // One signal for the start and one for the stop.
        QCOMPARE(running.count(), 2);
        QVERIFY(rig.waitForLine(QStringLiteral("STOP")));
        // The first spin lets bytes that were still under way arrive, and the clear drops them.
        // The next 40 ms would hold five ticks if the timer were still running, so an empty list
        // proves the stream has ended.
        rig.spin(30);
        rig.clearReceived();
        rig.spin(40);
        rig.collect();
        QVERIFY(rig.rcFrames.isEmpty());
        // The count stays after the stop, so the pages still show it.
        QCOMPARE(c.frameCount(), sent);
        QVERIFY(sent >= 30);
    }

    // The user's Disconnect and closing the window while driving: the
    // transmitter must read "STOP" as the last thing before its port closes.
    void stopReachesTheTransmitterBeforeTheClose_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disconnect") << false;
        QTest::newRow("controller destroyed") << true;
    }

    void stopReachesTheTransmitterBeforeTheClose()
    {
        QFETCH(bool, destroy);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        QVERIFY(rig.waitForFrames(5));
        // A pty master sees a hang-up only when the last open slave end is closed, so the rig's
        // own hold has to go before the controller closes its side.
        rig.transmitter().releaseSlaveHold();
        if (destroy)
            rig.destroyController();
        else
            c.disconnectTransmitter();
        QVERIFY(rig.transmitter().waitForHangUp());
        // The raw bytes are checked first, then the parsed form: STOP must be the last line, and
        // no stray bytes from a frame cut short may be left over.
        QVERIFY(rig.transmitter().received().endsWith("STOP\n"));
        rig.collect();
        QCOMPARE(rig.lines.last(), QStringLiteral("STOP"));
        QCOMPARE(rig.badBytes, 0);
    }

    void channelsFollowTheInputs()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        // Set before the start, since some setting changes stop a running transmission.
        c.setAxisSettings(directSettings(c.axisSettings()));
        c.startTransmission();
        QVERIFY(c.isRunning());

        rig.setSteering(-1.0f);
        // The recurring pattern for reading a channel: 50 ms lets the input reach the tick,
        // clearing drops the frames made with the old value, and the two new frames then carry
        // only the new one.
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(0), 0);

        rig.setSteering(1.0f);
        rig.setThrottle(1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(0), 2047);
        // Full throttle is 1811, 819 above neutral at 992, and full brake is 172, 820 below it.
        // The limits tested further down scale these two spans.
        QCOMPARE(rig.lastChannel(1), 1811);

        rig.setThrottle(0.0f);
        rig.setBrake(1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 172);

        // Custom steering endpoints act from the next tick without a stop.
        c.setSteeringEndpoints(172, 992, 1811);
        // The endpoints are given as left, centre, right. Half left therefore uses the span 992 -
        // 172 = 820.
        rig.setSteering(-0.5f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        // The device's deadzone of 0.02 shapes the value first: -0.5 arrives
        // as -(0.5 - 0.02) / 0.98, which is 992 - 820 × 0.4898 on the channel.
        QCOMPARE(rig.lastChannel(0), 590);
        QVERIFY(c.isRunning());
    }

    void softStartHoldsTheThrottleBack()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = c.axisSettings();
        // With the stuck check off the early press isn't latched, and with spike rejection off the
        // jump to full doesn't stop the stream, so only the soft start shapes CH2.
        s.stuckThrottleDetectionEnabled = false;
        s.throttleSpikeRejectionEnabled = false;
        c.setAxisSettings(s);
        c.startTransmission();
        rig.setThrottle(1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        // 30 s soft start from a 10 % floor: well below full forward.
        const int ch2 = rig.lastChannel(1);
        // A tenth of the forward span is about 81, so CH2 should sit near 992 + 81 = 1073. The
        // window leaves room for the little the ramp adds in these first milliseconds.
        QVERIFY2(ch2 > 1040 && ch2 < 1080, qPrintable(QString::number(ch2)));
    }

    void spikeStopsWithItsReason()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = c.axisSettings();
        // Soft start would hold the throttle back, so it is off to let the full jump through to
        // the spike check.
        s.softStartEnabled = false;
        c.setAxisSettings(s);
        c.startTransmission();
        // Ticks must see the released pedal first. A press before the first tick is taken as a
        // stuck throttle and latched instead, as stuckThrottleAtStartLatches shows.
        rig.spin(40);
        rig.setThrottle(1.0f);
        QTRY_VERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(kSafety.arg(QStringLiteral("impossible throttle spike detected"))));
        rig.collect();
        QVERIFY(!rig.rcFrames.isEmpty());
        // The last frame before the stop carries neutral, so the spike itself isn't the last value
        // the car receives.
        QCOMPARE(rig.rcFrames.last()[1], 992);
    }

    void startRefusals()
    {
        // Nothing is connected yet. The test satisfies one condition at a time, and the last error
        // shows which check refused, so it also pins the order of the checks: transmitter before
        // wheel base, and both before the pedals.
        ControllerRig rig;
        VelarcController &c = rig.controller();
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("RP2040 Bridge not connected"));
        QVERIFY(c.connectTransmitter(rig.transmitter().slavePath(), 115200));
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("Wheel base not connected"));

        QVERIFY(c.connectWheelBase(0));
        QVERIFY(c.connectPedals(1));
        rig.setThrottle(0.3f);
        rig.setBrake(0.2f);
        // The pedals need time to be polled, because the start check goes by the controller's
        // current pedal values.
        rig.spin(60);
        c.startTransmission();
        QCOMPARE(rig.errors.last(),
                 QStringLiteral("Release the throttle and brake pedals before starting transmission."));
        rig.setThrottle(0.0f);
        rig.spin(60);
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("Release the brake pedal before starting transmission."));
        QVERIFY(!c.isRunning());

        // The brake is still at 0.2 here, yet the refusal names the config mode, so that check has
        // to come before the pedal check.
        c.startConfigMode();
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("Stop configuring before starting transmission"));
    }

    void settingChangesWhileRunning_data()
    {
        // Selects the case in the test's switch. An empty reason means that the change must leave
        // the transmission running.
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deadzone") << 0 << QStringLiteral("axis calibration changed");
        QTest::newRow("esc range") << 1 << QStringLiteral("axis calibration changed");
        QTest::newRow("wheel mapping") << 2 << QStringLiteral("wheel base mapping changed");
        QTest::newRow("pedal mapping") << 3 << QStringLiteral("pedals mapping changed");
        QTest::newRow("expo") << 4 << QString();
        QTest::newRow("steering endpoints") << 5 << QString();
        QTest::newRow("safety option") << 6 << QString();
        QTest::newRow("shifter mapping") << 7 << QStringLiteral("shifter mapping changed");
        QTest::newRow("steering angle") << 8 << QStringLiteral("axis calibration changed");
        QTest::newRow("esc preset id") << 9 << QString();
        QTest::newRow("same nan deadzone") << 10 << QStringLiteral("axis calibration changed");
    }

    void settingChangesWhileRunning()
    {
        QFETCH(int, change);
        QFETCH(QString, reason);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        AxisSettings s = c.axisSettings();
        switch (change) {
        // The settings are a copy of the controller's record with one thing altered, so a stop can
        // only come from that one difference.
        case 0: s.axes[AxisSettings::Throttle].deadzone = 0.1f; c.setAxisSettings(s); break;
        case 1: s.escMode = 2; s.escNeutral = 1000; c.setAxisSettings(s); break;
        // The mapping set here is the one already in use. Setting it at all counts as a change and
        // stops the stream, without a comparison with the old value. The pedals and the shifter
        // behave alike.
        case 2: c.setWheelBaseAxisMapping(c.wheelBase()->axisMapping()); break;
        case 3: c.setPedalsAxisMapping(c.pedals()->axisMapping()); break;
        case 4: s.axes[AxisSettings::Steering].expo = 0.4f; c.setAxisSettings(s); break;
        case 5: s.steeringLeft = 100; c.setAxisSettings(s); break;
        case 6: s.smoothDeceleration = true; s.pitLimiterEnabled = true; c.setAxisSettings(s); break;
        case 7: c.setShifterAxisMapping(c.shifter()->axisMapping()); break;
        case 8: s.steeringAngleDeg = 540; c.setAxisSettings(s); break;
        // Only the preset's id differs while the ESC values stay the same, so nothing changes on
        // the channel and the stream runs on.
        case 9: s.escPresetId = QStringLiteral("hobby-esc"); c.setAxisSettings(s); break;
        case 10:
            // A NaN compares unequal to itself: the same record counts as a change.
            c.stopTransmission();
            s.axes[AxisSettings::Throttle].deadzone = std::numeric_limits<float>::quiet_NaN();
            c.setAxisSettings(s);
            c.startTransmission();
            QVERIFY(c.isRunning());
            c.setAxisSettings(c.axisSettings());
            break;
        }
        // One check serves both kinds of row: running must be true exactly when no reason is
        // given.
        QCOMPARE(c.isRunning(), reason.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(rig.errors.last(), kSafety.arg(reason));
    }

    void lostWheelBaseStopsTheStream()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        VirtualGameControllers::instance().removeDevice(rig.wheel);
        // Nothing here calls the controller, so the loss has to be noticed while QTRY_VERIFY runs
        // the event loop.
        QTRY_VERIFY(!c.isRunning());
        // A lost wheel base reports this plain text, not the safety message that a lost
        // transmitter gives.
        QVERIFY(rig.errors.contains(QStringLiteral("Wheel base disconnected")));
    }

    void lostPedalsKeepTransmitting()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        VirtualGameControllers::instance().removeDevice(rig.pedals);
        QTRY_VERIFY(rig.errors.contains(QStringLiteral("Pedals disconnected")));
        // About four more ticks, so that a stop coming shortly after the error would still be
        // caught.
        rig.spin(30);
        QVERIFY(c.isRunning());
    }

    void lostTransmitterMakesASafetyStop()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        rig.transmitter().closeMaster();
        QTRY_VERIFY(!c.isSerialConnected());
        // Checked without another wait: by the time the port reads as disconnected, the
        // transmission must have stopped too.
        QVERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(kSafety.arg(QStringLiteral("transmitter disconnected"))));
    }

    void gearFromTheShifter()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        s.gearThrottleLimitEnabled = true;
        // The array counts from 0, so index 1 is gear 2. With 50 percent, full throttle gives 992
        // + int(819 × 0.5) = 1401.
        s.gearThrottleLimitPercent[1] = 50;
        c.setAxisSettings(s);
        c.startTransmission();
        rig.setShifterButton(1, true); // gear 2 on button 1 by default
        rig.setThrottle(1.0f);
        rig.spin(80);
        QCOMPARE(c.gear(), 2);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 1401);
        rig.setShifterButton(1, false);
        rig.spin(80);
        // With no shifter button held the gear is 0. The throttle is still fully pressed, so the
        // neutral checked below comes from the missing gear, not from the pedal.
        QCOMPARE(c.gear(), 0);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 992); // neutral holds with the gear limit on
    }

    void rememberedDevicesConnectAgain()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        rig.destroyController();
        // A new controller on the same profile folder finds all three again.
        VelarcController *c = rig.createController();
        QVERIFY(!c->isWheelBaseConnected());
        // The pty isn't among the system's serial ports, and auto-connect opens the remembered
        // port only if it is listed. The extra entry supplies it.
        velarc::SerialPortEntry e;
        e.portName = rig.transmitter().slavePath();
        velarc::SerialPortLister::addExtraPort(e);
        c->autoConnectDevices();
        // The extra port list is static and outlives this test. The entry goes before the first
        // check, because a failing QVERIFY returns at once and would leave it for the tests that
        // follow.
        velarc::SerialPortLister::removeExtraPort(e.portName);
        QVERIFY(c->isSerialConnected());
        QVERIFY(c->isWheelBaseConnected());
        QVERIFY(c->isPedalsConnected());
        QVERIFY(c->isShifterConnected());
    }

    void matchingByGuidThenName()
    {
        // The rig only has to exist, so that its devices are there to match: wheel at index 0,
        // pedals at 1, shifter at 2.
        ControllerRig rig;
        velarc::DeviceConnection rec;
        // An empty record matches nothing, which is reported as -1.
        QCOMPARE(VelarcController::matchDevice(rec), -1);
        rec.productName = ControllerRig::PedalsName.toUpper();
        QCOMPARE(VelarcController::matchDevice(rec), 1);
        // A GUID that belongs to no device falls back to the product name, so the pedals are still
        // found.
        rec.instanceGuid = QUuid::createUuid().toString(QUuid::WithBraces);
        QCOMPARE(VelarcController::matchDevice(rec), 1);
        // The record still names the pedals but now has the shifter's GUID. The result 2 shows
        // that the GUID wins over the name, and the upper-case text that letter case doesn't
        // matter for it.
        rec.instanceGuid = rig.shifter.toString(QUuid::WithBraces).toUpper();
        QCOMPARE(VelarcController::matchDevice(rec), 2);
    }

    void autoStartRunsTheStartChecks()
    {
        ControllerRig rig;
        VelarcController &c = rig.controller();
        rig.setThrottle(0.8f);
        c.setAutoStartEnabled(true);
        QVERIFY(c.connectWheelBase(0));
        QVERIFY(c.connectPedals(1));
        rig.spin(60);
        QVERIFY(c.connectTransmitter(rig.transmitter().slavePath(), 115200));
        // The connect itself succeeds while the automatic start is refused, so the port is open
        // but no frames are sent.
        QVERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(QStringLiteral("Release the throttle pedal before starting transmission.")));
        rig.setThrottle(0.0f);
        rig.spin(60);
        // The automatic start happens on connecting the transmitter, so the test closes and
        // reopens the port to get a second attempt with the pedal released.
        c.disconnectTransmitter();
        QVERIFY(c.connectTransmitter(rig.transmitter().slavePath(), 115200));
        QVERIFY(c.isRunning());
    }

    // The tick's channel road, one row per feature, pedals only at their
    // exact ends so each value is exact, without the device's rounding.
    void tickChannels_data()
    {
        QTest::addColumn<AxisSettings>("settings");
        QTest::addColumn<float>("steering");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        // The button held down during the test, or -1 for none.
        QTest::addColumn<int>("shifterButton");
        QTest::addColumn<int>("ch1");
        QTest::addColumn<int>("ch2");

        const AxisSettings d = directSettings(AxisSettings());
        QTest::newRow("centre released") << d << 0.0f << 0.0f << 0.0f << -1 << 1023 << 992;
        QTest::newRow("full left") << d << -1.0f << 0.0f << 0.0f << -1 << 0 << 992;
        QTest::newRow("full right, full throttle") << d << 1.0f << 1.0f << 0.0f << -1 << 2047 << 1811;
        // With both pedals down the brake decides CH2, so the throttle can't cancel it.
        QTest::newRow("full brake beats throttle") << d << 0.0f << 1.0f << 1.0f << -1 << 1023 << 172;

        AxisSettings inverted = d;
        inverted.axes[AxisSettings::Steering].inverted = true;
        QTest::newRow("inverted steering") << inverted << -1.0f << 0.0f << 0.0f << -1 << 2047 << 992;

        AxisSettings angle = d;
        // The 0.6 is doubled to more than 1 and has to be limited to full right, 2047, rather than
        // run past the channel's end.
        angle.steeringAngleDeg = 450; // full lock at half the 900 degree rotation
        QTest::newRow("steering angle scaling") << angle << 0.6f << 0.0f << 0.0f << -1 << 2047 << 992;

        AxisSettings endpoints = d;
        endpoints.steeringLeft = 172;
        endpoints.steeringCenter = 992;
        endpoints.steeringRight = 1811;
        QTest::newRow("custom endpoints left") << endpoints << -1.0f << 0.0f << 0.0f << -1 << 172 << 992;
        QTest::newRow("custom endpoints right") << endpoints << 1.0f << 0.0f << 0.0f << -1 << 1811 << 992;
        // A calibration centre beyond float range (1e39 in a file) reads as
        // centre on this path too, not as full left.
        AxisSettings infCentre = endpoints;
        infCentre.axes[AxisSettings::Steering].useCalibration = true;
        infCentre.axes[AxisSettings::Steering].inputCenter = std::numeric_limits<float>::infinity();
        QTest::newRow("custom endpoints infinite centre") << infCentre << -1.0f << 0.0f << 0.0f << -1 << 992 << 992;

        AxisSettings esc = d;
        esc.escMode = AxisSettings::EscModeCustom;
        esc.escNeutral = 1000;
        esc.escFullForward = 1900;
        esc.escFullReverse = 100;
        QTest::newRow("custom esc forward") << esc << 0.0f << 1.0f << 0.0f << -1 << 1023 << 1900;
        QTest::newRow("custom esc brake") << esc << 0.0f << 0.0f << 1.0f << -1 << 1023 << 100;
        QTest::newRow("custom esc released") << esc << 0.0f << 0.0f << 0.0f << -1 << 1023 << 1000;

        AxisSettings reverse = d;
        reverse.reverseEnabled = true;
        reverse.reverseMaxPercent = 50;
        // Shifter button 7 is reverse by default.
        QTest::newRow("reverse gear half") << reverse << 0.0f << 1.0f << 0.0f << 7 << 1023 << 582;
        // In reverse gear the brake cancels the throttle and gives neutral rather than the full
        // brake value.
        QTest::newRow("reverse gear braking") << reverse << 0.0f << 1.0f << 1.0f << 7 << 1023 << 992;
        // Without reverseEnabled the button is ignored and the throttle still means forward.
        QTest::newRow("reverse gear while reverse is off") << d << 0.0f << 1.0f << 0.0f << 7 << 1023 << 1811;

        AxisSettings pit = d;
        pit.pitLimiterEnabled = true;
        QTest::newRow("pit limiter") << pit << 0.0f << 1.0f << 0.0f << -1 << 1023 << 1200;
        AxisSettings pitReverse = reverse;
        pitReverse.pitLimiterEnabled = true;
        // The limiter caps forward drive only, so the value equals the one without it.
        QTest::newRow("pit limiter leaves reverse") << pitReverse << 0.0f << 1.0f << 0.0f << 7 << 1023 << 582;

        AxisSettings gear = d;
        gear.gearThrottleLimitEnabled = true;
        gear.gearThrottleLimitPercent[0] = 30;
        // Gear 1 on shifter button 0: 992 + int(819 × 0.3).
        QTest::newRow("first gear limit") << gear << 0.0f << 1.0f << 0.0f << 0 << 1023 << 1237;
        // No gear selected counts as no drive once the gear limit is on, even at full throttle.
        QTest::newRow("no gear with the gear limit") << gear << 0.0f << 1.0f << 0.0f << -1 << 1023 << 992;
    }

    void tickChannels()
    {
        QFETCH(AxisSettings, settings);
        QFETCH(float, steering);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        QFETCH(int, shifterButton);
        QFETCH(int, ch1);
        QFETCH(int, ch2);

        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setAxisSettings(settings);
        for (int i = 12; i < 16; ++i)
            c.setChannel(i, 100 * i);
        // Steering and gear may be set before the start, but the pedals have to wait until it has
        // passed, because a pressed pedal refuses it.
        rig.setSteering(steering);
        if (shifterButton >= 0)
            rig.setShifterButton(shifterButton, true);
        rig.spin(60);
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        rig.setThrottle(throttle);
        rig.setBrake(brake);
        rig.spin(80);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        const auto &frame = rig.rcFrames.last();
        QCOMPARE(int(frame[0]), ch1);
        QCOMPARE(int(frame[1]), ch2);
        QCOMPARE(int(frame[2]), 0);     // CH3 without a mapping
        QCOMPARE(int(frame[11]), 2047); // CH12: LED power on
        for (int i = 12; i < 16; ++i)
            QCOMPARE(int(frame[size_t(i)]), 100 * i); // not written by the car tick
        QVERIFY(c.isRunning());
    }

    void framesComeEverySevenMs()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        rig.spin(50);
        const uint before = c.frameCount();
        QElapsedTimer clock;
        clock.start();
        rig.spin(700);
        // Uses the measured time rather than the 700 ms asked for, since the spin may take longer.
        // At exactly 700 ms the expected count is 100, so anything above 50 and up to 102 passes.
        const double expected = double(clock.elapsed()) / VelarcController::TransmitIntervalMs;
        const double got = double(c.frameCount() - before);
        // Generous below for a loaded machine; a timer never fires ahead.
        QVERIFY2(got > 0.5 * expected && got <= expected + 2, qPrintable(QString::number(got)));
    }

    void stuckThrottleAtStartLatches()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = c.axisSettings();
        // Otherwise a low CH2 could come from the soft start, and the full value checked at the
        // end wouldn't be reached.
        s.softStartEnabled = false;
        c.setAxisSettings(s); // stuck-throttle check and spike rejection stay on
        c.startTransmission();
        QVERIFY(c.isRunning());
        // Pressed before the first tick: the check latches the throttle.
        rig.setThrottle(1.0f);
        rig.spin(80);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(3));
        QCOMPARE(rig.lastChannel(1), 992);
        QVERIFY(c.isRunning()); // latched, not a spike
        // Released below 0.1 the latch lets go; a gradual press then drives.
        rig.setThrottle(0.0f);
        rig.spin(40);
        // Spike rejection is still on, so the press goes through 0.5 with several ticks in
        // between. A jump straight to 1 would stop the transmission.
        rig.setThrottle(0.5f);
        rig.spin(40);
        rig.setThrottle(1.0f);
        rig.spin(60);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 1811);
        QVERIFY(c.isRunning());
    }

    void smoothDecelerationOnTheTick()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        s.smoothDeceleration = true;
        s.decelRate = 0; // about 0.86 s from full forward
        c.setAxisSettings(s);
        c.startTransmission();
        rig.setThrottle(1.0f);
        rig.spin(60);
        QCOMPARE(rig.lastChannel(1), 1811);
        rig.setThrottle(0.0f);
        rig.spin(100);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        const int falling = rig.lastChannel(1);
        // Near 100 ms into a fall of about 0.86 s, CH2 must have left full forward but still be
        // far from neutral. A value of 992 would mean the smoothing did nothing.
        QVERIFY2(falling > 1200 && falling < 1811, qPrintable(QString::number(falling)));
        QTRY_COMPARE(rig.lastChannel(1), 992);
        // Braking reaches the ESC at once.
        rig.setBrake(1.0f);
        rig.spin(60);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 172);
    }

    void reverseToggleOnAWheelButton()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        s.reverseEnabled = true;
        s.reverseButtonIndex = 4;
        s.reverseMaxPercent = 50;
        c.setAxisSettings(s);
        // Counts the changes, to show that one press and release toggles once and not twice.
        QSignalSpy reverse(&c, &VelarcController::reverseModeChanged);
        c.startTransmission();
        rig.setThrottle(1.0f);
        rig.spin(60);
        QCOMPARE(rig.lastChannel(1), 1811);

        rig.setWheelButton(4, true);
        rig.spin(60);
        rig.setWheelButton(4, false);
        rig.spin(60);
        QCOMPARE(reverse.count(), 1);
        QCOMPARE(reverse.last().at(0).toBool(), true);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 582);

        // The toggle survives a stop and a start.
        rig.setThrottle(0.0f);
        rig.spin(40);
        c.stopTransmission();
        c.startTransmission();
        QVERIFY(c.isRunning());
        QVERIFY(c.reverseToggle());
        rig.setThrottle(1.0f);
        rig.spin(60);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 582);

        rig.setWheelButton(4, true);
        rig.spin(60);
        // The button is still held at this point, so the toggle acts on the press, not on the
        // release.
        QCOMPARE(reverse.count(), 2);
        QCOMPARE(reverse.last().at(0).toBool(), false);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 1811);
    }

    void raceControlOnTheTick_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("ch2");
        QTest::newRow("stopped") << QStringLiteral("stopped") << QVariant(true) << 992;
        // The limits are taken from the forward span and cut to whole steps: int(819 × 0.6) = 491
        // and int(819 × 0.3) = 245. The rows store only the switch, not the percentages.
        QTest::newRow("speed cap 60") << QStringLiteral("speedCap") << QVariant(true) << 992 + 491;
        QTest::newRow("pit limiter 30") << QStringLiteral("pitLimiter") << QVariant(true) << 992 + 245;
    }

    void raceControlOnTheTick()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, ch2);
        ControllerRig rig;
        // The rig's first controller goes before the value is written, so that the one created
        // below starts with the setting already stored.
        rig.destroyController();
        {
            QSettings settings;
            settings.setValue(QStringLiteral("lounge/") + key, value);
        }
        rig.createController();
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setAxisSettings(directSettings(c.axisSettings()));
        c.startTransmission();
        QVERIFY(c.isRunning());
        rig.setThrottle(1.0f);
        rig.setSteering(1.0f);
        rig.spin(80);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), ch2);
        QCOMPARE(rig.lastChannel(0), 2047); // steering still goes out
    }

    void debugLineEveryFiftiethTick()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        // Created after the start, so that only the ticks driven by hand below are recorded.
        DebugLines debug;
        // The loop doesn't return to the event loop, so no timer tick gets in between. A hundred
        // ticks in a row hold exactly two fiftieth ones, wherever the count stood before.
        for (int i = 0; i < 100; ++i)
            tickNow(c);
        QCOMPARE(debug.lines.size(), 2);
        // Anchored at both ends, so a field that is added, dropped or reordered in the debug line
        // fails the test.
        static const QRegularExpression form(QStringLiteral(
            "^SmoothDecel: hasThrottle= false hasBrake= false gear= 0 currentOut= 992 target= 992 "
            "decelTarget= 992 neutral= 992 smoothDecel= false$"));
        for (const QString &line : std::as_const(debug.lines))
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
    }

    void calibratedPedalsFromLiveValues()
    {
        // Calibrate as the axis dialog does: "Set Min" at rest, "Set Max"
        // fully pressed, each from the live raw value.
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        rig.setThrottle(0.2f);
        rig.spin(60);
        // Read back from the controller rather than taken as 0.2, because the device shapes the
        // value before the calibration sees it.
        const float rest = c.throttle();
        rig.setThrottle(0.9f);
        rig.spin(60);
        const float full = c.throttle();
        // A reference into s, so the edits land in the record that is handed over below.
        auto &t = s.axes[AxisSettings::Throttle];
        t.useCalibration = true;
        t.inputMin = rest;
        t.inputMax = full;
        c.setAxisSettings(s);

        // At its calibrated rest the pedal counts as released.
        rig.setThrottle(0.2f);
        rig.spin(60);
        QVERIFY(c.pedalReleaseError().isEmpty());
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        rig.spin(40);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 992);
        // The calibrated full press gives full forward.
        rig.setThrottle(0.9f);
        rig.spin(60);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 1811);
    }

    void lostWheelBaseSaysSoOnce()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        rig.clearReceived();
        const uint frames = c.frameCount();
        VirtualGameControllers::instance().removeDevice(rig.wheel);
        // Called straight after the removal, before the event loop can report it, so the loss is
        // found by the poll inside the tick and not by some other notice.
        tickNow(c); // the tick's own poll finds the loss
        QVERIFY(!c.isRunning());
        QCOMPARE(c.frameCount(), frames); // no frame on that tick
        // Gives any second notice of the same loss time to arrive. The error must still be listed
        // just once.
        rig.spin(50);
        QCOMPARE(rig.errors.count(QStringLiteral("Wheel base disconnected")), 1);
        QVERIFY(rig.waitForLine(QStringLiteral("STOP")));
    }

    void noTickOnALostTransmitter()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(rig.waitForFrames(3));
        rig.transmitter().closeMaster();
        QTRY_VERIFY(!c.isRunning());
        const uint frames = c.frameCount();
        // About seven tick periods. An unchanged count shows that the timer has stopped too, not
        // only the running flag.
        rig.spin(50);
        QCOMPARE(c.frameCount(), frames);
        QCOMPARE(rig.errors.count(kSafety.arg(QStringLiteral("transmitter disconnected"))), 1);
    }

    void rememberedMappingOnlyForTheSameProduct()
    {
        ControllerRig rig;
        // A pointer, because the controller is replaced further down and a reference would be left
        // dangling.
        VelarcController *c = &rig.controller();
        QVERIFY(c->connectWheelBase(0));
        velarc::AxisMapping custom;
        custom.map = {4, 1, 2, 3};
        custom.inverted = {true, false, false, false};
        c->setWheelBaseAxisMapping(custom);

        // The same model again (a new controller on the same profile): the
        // remembered mapping comes back.
        rig.destroyController();
        c = rig.createController();
        QVERIFY(c->connectWheelBase(0));
        QCOMPARE(c->wheelBase()->axisMapping(), custom);
        // A copy of the stored record, so it has to be fetched again after the next connect to see
        // what changed.
        velarc::DeviceConnection stored = c->profileManager()->activeDeviceConnections().wheelBase;
        QVERIFY(stored.hasCustomAxisMapping);
        QCOMPARE(stored.shifterMapping, velarc::ShifterMapping());

        // Another model in the wheel base's place drops it.
        c->disconnectWheelBase();
        // Index 1 is the pedals device, used here as a wheel base of another product.
        QVERIFY(c->connectWheelBase(1));
        QVERIFY(c->wheelBase()->axisMapping() != custom);
        stored = c->profileManager()->activeDeviceConnections().wheelBase;
        QCOMPARE(stored.productName, ControllerRig::PedalsName);
        QVERIFY(!stored.hasCustomAxisMapping);
        // The record now holds the mapping the new device came with, not the one remembered for
        // the old model.
        QCOMPARE(stored.axisMapping, c->wheelBase()->axisMapping());

        // The shifter's record keeps the default axis mapping.
        QVERIFY(c->connectShifter(2));
        QCOMPARE(c->profileManager()->activeDeviceConnections().shifter.axisMapping, velarc::AxisMapping());
    }

    void autoConnectWithoutTheRememberedPort()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        rig.destroyController();
        VelarcController *c = rig.createController();
        // The pty's name is not in the port list: the transmitter stays closed.
        c->autoConnectDevices();
        QVERIFY(!c->isSerialConnected());
        QVERIFY(c->isWheelBaseConnected());
        QVERIFY(c->isPedalsConnected());
        QVERIFY(c->isShifterConnected());
        // Repeating it only adds what is missing.
        QSignalSpy wheel(c, &VelarcController::wheelBaseConnectedChanged);
        c->autoConnectDevices();
        QCOMPARE(wheel.count(), 0);
    }

    void channelGetterBounds()
    {
        ControllerRig rig(false);
        // Valid indexes run from 0 to 15. One past either end gives the fixed value 1024 instead
        // of reading outside the channels.
        QCOMPARE(rig.controller().channel(16), 1024);
        QCOMPARE(rig.controller().channel(-1), 1024);
        QVERIFY(!rig.controller().connectGpioUart());
        QCOMPARE(rig.errors.last(), QStringLiteral("GPIO UART is only available on Linux"));
    }
};

// Supplies a main with a QCoreApplication, enough for the event loop and timers without a GUI. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file rather than
// a header.
QTEST_GUILESS_MAIN(TestControllerE2E)
#include "tst_controller_e2e.moc"
