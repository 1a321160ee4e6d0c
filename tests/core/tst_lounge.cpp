// The race-control state on the tick: stop, release, pit limiter, speed cap,
// reverse permission, the heartbeat watchdog and the "lounge" settings.
#include "core/velarccontroller.h"
#include "sim/controllerrig.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using kivotest::ControllerRig;
using velarc::AxisSettings;
using velarc::LoungeState;
using velarc::VelarcController;

namespace {

// Takes out the filters that would delay or alter a pedal value, so CH2 answers a full pedal at
// once and can be compared with an exact number.
AxisSettings directSettings(AxisSettings s)
{
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    return s;
}

// Lets 60 ms of ticks pass, drops the frames collected up to then and takes the channel from fresh
// ones, so a value from before the last input change is not read. The index counts from 0: 1 is
// CH2, the throttle. Returns -1 when the frames do not arrive, which matches no expected value.
int settledCh(ControllerRig &rig, int index)
{
    ControllerRig::spin(60);
    rig.clearReceived();
    if (!rig.waitForFrames(2))
        return -1;
    return rig.lastChannel(index);
}

// Puts values straight into the stored group, past the clamping of the setters. A controller
// created afterwards loads them; keys not given keep what is stored.
void writeLounge(const QVariantMap &values)
{
    QSettings s;
    s.beginGroup(QStringLiteral("lounge"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
}

} // namespace

class TestLounge : public QObject
{
    Q_OBJECT
private slots:
    void commandsOnTheThrottleChannel_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("reverse");
        // CH2 is 992 at neutral, 1811 at full throttle and 172 at full reverse. A cap scales the
        // 819 steps above neutral and the fraction is dropped: 819 x 30 % = 245.7 gives 245, 819 x
        // 60 % = 491.4 gives 491.
        QTest::addColumn<int>("ch2");
        // The order matters: commandsOnTheThrottleChannel() switches on these values as plain
        // numbers, from 1 for Stop to 7 for NoReverse.
        enum { None, Stop, Pit30, Cap60, Both, PitNegative, CapOver, NoReverse };
        QTest::newRow("no command") << int(None) << false << 1811;
        QTest::newRow("stop") << int(Stop) << false << 992;
        QTest::newRow("pit limiter 30") << int(Pit30) << false << 992 + 245;
        QTest::newRow("speed cap 60") << int(Cap60) << false << 992 + 491;
        QTest::newRow("both: the smaller wins") << int(Both) << false << 992 + 245;
        QTest::newRow("pit limiter -5 holds neutral") << int(PitNegative) << false << 992;
        QTest::newRow("speed cap 150 is no cap") << int(CapOver) << false << 1811;
        QTest::newRow("reverse, allowed") << int(None) << true << 172;
        QTest::newRow("reverse, caps do not act") << int(Both) << true << 172;
        QTest::newRow("reverse forbidden") << int(NoReverse) << true << 992;
        QTest::newRow("forward, reverse forbidden") << int(NoReverse) << false << 1811;
        QTest::newRow("stop in reverse") << int(Stop) << true << 992;
    }

    void commandsOnTheThrottleChannel()
    {
        QFETCH(int, command);
        QFETCH(bool, reverse);
        QFETCH(int, ch2);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        s.reverseEnabled = reverse;
        s.reverseMaxPercent = 100;
        c.setAxisSettings(s);
        c.setReverseToggle(reverse);
        c.startTransmission();
        QVERIFY(c.isRunning());
        switch (command) {
        case 1: c.loungeStop(QStringLiteral("marshal")); break;
        case 2: c.setLoungePitLimiter(true, 30); break;
        case 3: c.setLoungeSpeedCap(true, 60); break;
        case 4: c.setLoungePitLimiter(true, 30); c.setLoungeSpeedCap(true, 60); break;
        case 5: c.setLoungePitLimiter(true, -5); break;
        case 6: c.setLoungeSpeedCap(true, 150); break;
        case 7: c.setLoungeReverseAllowed(false); break;
        default: break;
        }
        // The pedal is fully down in every row, so the difference in CH2 comes from the command
        // and the reverse setting alone.
        rig.setThrottle(1.0f);
        rig.setSteering(-1.0f);
        QCOMPARE(settledCh(rig, 1), ch2);
        QCOMPARE(rig.lastChannel(0), 0); // steering stays live
        QVERIFY(c.isRunning());
        // The limiter counts as active at 0 % too: -5 is clamped to 0 but leaves it switched on.
        QCOMPARE(c.isPitLimiterActive(), command == 2 || command == 4 || command == 5);
    }

    // The signal count runs on through the whole test, so a call added or moved changes every
    // later number: 4 after the percentage and reverse setters, 7 after three watchdog calls, 8
    // after the stop, 9 after the release.
    void settersClampAndAnnounce()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy changed(&c, &VelarcController::loungeStateChanged);
        c.setLoungeSpeedCap(true, 150);
        QCOMPARE(c.loungeState().speedCapPercent, 100);
        c.setLoungePitLimiter(true, -5);
        QCOMPARE(c.loungeState().pitLimiterPercent, 0);
        c.setLoungePitLimiter(true, -5); // unchanged: still announced
        c.setLoungeReverseAllowed(false);
        QCOMPARE(changed.count(), 4);
        // The timeout is held between 500 and 30000 ms, so 100 becomes 500 and 60000 becomes
        // 30000.
        c.setLoungeWatchdog(true, 100);
        QCOMPARE(c.loungeState().heartbeatTimeoutMs, 500);
        c.setLoungeWatchdog(true, 60000);
        QCOMPARE(c.loungeState().heartbeatTimeoutMs, 30000);
        c.setLoungeWatchdog(false, 2000);
        QVERIFY(!c.loungeState().watchdogEnabled);
        QCOMPARE(changed.count(), 7);
        c.loungeHeartbeat();
        c.loungeRelease(); // not stopped: nothing
        QCOMPARE(changed.count(), 7);

        // Has to be announced before the call that logs it; the test also fails if the message
        // never comes.
        QTest::ignoreMessage(QtInfoMsg, "Race control: STOP (marshal)");
        c.loungeStop(QStringLiteral("marshal"));
        c.loungeStop(QStringLiteral("red flag")); // the first reason stays
        QCOMPARE(changed.count(), 8);
        QVERIFY(c.loungeState().stopped);
        QCOMPARE(c.loungeState().stopReason, QStringLiteral("marshal"));
        QTest::ignoreMessage(QtInfoMsg, "Race control: released");
        c.loungeRelease();
        QVERIFY(!c.loungeState().stopped);
        QVERIFY(c.loungeState().stopReason.isEmpty());
        QCOMPARE(changed.count(), 9);
    }

    void stateSurvivesARestart()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController *c = &rig.controller();
        c->loungeStop(QStringLiteral("marshal"));
        c->setLoungePitLimiter(true, 40);
        c->setLoungeSpeedCap(false, 70);
        c->setLoungeReverseAllowed(false);
        c->setLoungeWatchdog(true, 5000);

        // Reads the store while the controller still lives, so the setters must have written their
        // values already and not wait for shutdown.
        QSettings settings;
        settings.beginGroup(QStringLiteral("lounge"));
        QCOMPARE(settings.value(QStringLiteral("stopped")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("stopReason")).toString(), QStringLiteral("marshal"));
        QCOMPARE(settings.value(QStringLiteral("pitLimiterPercent")).toInt(), 40);
        QCOMPARE(settings.value(QStringLiteral("speedCapPercent")).toInt(), 70);
        QCOMPARE(settings.value(QStringLiteral("reverseAllowed")).toBool(), false);
        QVERIFY(!settings.contains(QStringLiteral("watchdogEnabled")));
        QVERIFY(!settings.contains(QStringLiteral("heartbeatTimeoutMs")));

        // The old controller goes first; the new one can know the state only from the stored
        // settings.
        rig.destroyController();
        c = rig.createController();
        const LoungeState &l = c->loungeState();
        QVERIFY(l.stopped);
        QCOMPARE(l.stopReason, QStringLiteral("marshal"));
        QVERIFY(l.pitLimiter);
        QCOMPARE(l.pitLimiterPercent, 40);
        QVERIFY(!l.speedCap);
        QCOMPARE(l.speedCapPercent, 70);
        QVERIFY(!l.reverseAllowed);
        QVERIFY(!l.watchdogEnabled); // the watchdog never outlives the program
        QCOMPARE(l.heartbeatTimeoutMs, 2000);

        // A stop made before the start holds the throttle from the first frame.
        QVERIFY(rig.connectAll());
        c->setAxisSettings(directSettings(c->axisSettings()));
        c->startTransmission();
        QVERIFY(c->isRunning());
        rig.setThrottle(1.0f);
        QCOMPARE(settledCh(rig, 1), 992);
    }

    void storedPercentagesAreClampedOnLoad()
    {
        // Regression: a stored negative cap used to put CH2 below neutral
        // (992 + 819 x -20 % = 829) with the pedal released.
        ControllerRig rig;
        // Written after the first controller was created, so the second one is the first to load
        // these values.
        writeLounge({{QStringLiteral("speedCap"), true}, {QStringLiteral("speedCapPercent"), -20},
                     {QStringLiteral("pitLimiterPercent"), 250}});
        rig.destroyController();
        VelarcController *c = rig.createController();
        QCOMPARE(c->loungeState().speedCapPercent, 0);
        QCOMPARE(c->loungeState().pitLimiterPercent, 100);
        // Only the number is corrected; the cap itself stays switched on, now at 0 %.
        QVERIFY(c->loungeState().speedCap);

        QVERIFY(rig.connectAll());
        c->setAxisSettings(directSettings(c->axisSettings()));
        c->startTransmission();
        QVERIFY(c->isRunning());
        QCOMPARE(settledCh(rig, 1), 992);
        // Braking shares CH2 and uses the range below neutral, 992 down to 172.
        rig.setBrake(1.0f);
        QCOMPARE(settledCh(rig, 1), 172); // the cap leaves braking alone
    }

    void releaseRearmsTheStartProtections_data()
    {
        QTest::addColumn<bool>("softStart");
        QTest::newRow("latch only") << false;
        QTest::newRow("latch and soft start") << true;
    }

    // A release has to protect against a pedal held down through the stop. The latch keeps CH2 at
    // neutral until the pedal has been seen up, and soft start, where enabled, begins again from
    // its floor.
    void releaseRearmsTheStartProtections()
    {
        QFETCH(bool, softStart);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        s.softStartEnabled = softStart;
        s.softStartDurationSec = 2; // from a 10 % floor
        c.setAxisSettings(s);
        c.startTransmission();
        QVERIFY(c.isRunning());
        if (softStart)
            ControllerRig::spin(1500); // most of the first ramp is used up
        c.loungeStop(QStringLiteral("marshal"));
        rig.setThrottle(1.0f);
        QCOMPARE(settledCh(rig, 1), 992);

        // The pedal is still down at the release: neutral until it comes up.
        c.loungeRelease();
        QCOMPARE(settledCh(rig, 1), 992);
        ControllerRig::spin(100);
        QCOMPARE(settledCh(rig, 1), 992);
        rig.setThrottle(0.0f);
        // This wait also gives the tick time to see the pedal up, which is what opens the latch.
        QCOMPARE(settledCh(rig, 1), 992);
        rig.setThrottle(1.0f);
        // The 10 % floor is about 992 + 82 = 1074, inside the accepted band. A ramp that had kept
        // its progress would be near its end after the waits so far, close to 1811.
        const int ch2 = settledCh(rig, 1);
        if (softStart) // ramping from the floor again
            QVERIFY2(ch2 > 1040 && ch2 < 1400, qPrintable(QString::number(ch2)));
        else
            QCOMPARE(ch2, 1811);
        QVERIFY(c.isRunning());
    }

    void watchdogStopsAfterAMissedHeartbeat_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("shortest") << LoungeState::MinHeartbeatTimeoutMs;
        QTest::newRow("default") << LoungeState().heartbeatTimeoutMs;
    }

    // Beats several times, then goes silent and measures how long the stop takes. With a timeout
    // of 500 ms it has to fall from 500 up to 1500 ms after the last heartbeat, with 2000 ms from
    // 2000 up to 3000.
    void watchdogStopsAfterAMissedHeartbeat()
    {
        QFETCH(int, timeoutMs);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy changed(&c, &VelarcController::loungeStateChanged);
        QElapsedTimer sinceBeat;
        qint64 stoppedAfter = -1;
        // Takes the time inside the signal, because QTRY_VERIFY only polls and would add its own
        // delay; the check for a negative value keeps the first stop.
        connect(&c, &VelarcController::loungeStateChanged, this, [&] {
            if (c.loungeState().stopped && stoppedAfter < 0)
                stoppedAfter = sinceBeat.elapsed();
        });

        c.setLoungeWatchdog(true, timeoutMs);
        sinceBeat.start();
        // Heartbeats inside the timeout keep the car running.
        for (int i = 0; i < 5; ++i) {
            // Three fifths of the timeout, 1200 of 2000 ms: each wait is inside it, but five
            // together are three timeouts long, so a watchdog deaf to heartbeats would have
            // stopped the car.
            ControllerRig::spin(timeoutMs * 3 / 5);
            QVERIFY(!c.loungeState().stopped);
            c.loungeHeartbeat();
            sinceBeat.restart();
        }
        QTest::ignoreMessage(QtInfoMsg, "Race control: STOP (connection_lost)");
        QTRY_VERIFY(c.loungeState().stopped);
        QCOMPARE(c.loungeState().stopReason, QStringLiteral("connection_lost"));
        // Well short of twice the timeout, with a second's room for a loaded
        // machine where that is less than half the timeout.
        QVERIFY2(stoppedAfter >= timeoutMs && stoppedAfter < timeoutMs + std::max(timeoutMs / 2, 1000),
                 qPrintable(QString::number(stoppedAfter)));
        QCOMPARE(QSettings().value(QStringLiteral("lounge/stopReason")).toString(), QStringLiteral("connection_lost"));

        // Late heartbeats do not release it, and it stops only once.
        const int count = int(changed.count());
        c.loungeHeartbeat();
        ControllerRig::spin(600);
        QVERIFY(c.loungeState().stopped);
        QCOMPARE(int(changed.count()), count);
    }

    void enablingGivesAFullTimeout()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        c.loungeHeartbeat(); // an old heartbeat does not count against race control
        // Longer than the 500 ms timeout set next: if enabling counted from the old heartbeat, the
        // stop would come at once.
        ControllerRig::spin(600);
        c.setLoungeWatchdog(true, 500);
        // 300 of 500 ms have passed since enabling, so no stop yet; without a heartbeat it
        // follows.
        ControllerRig::spin(300);
        QVERIFY(!c.loungeState().stopped);
        QTRY_VERIFY(c.loungeState().stopped);

        // Switched off, the watchdog never stops the car.
        c.loungeRelease();
        c.setLoungeWatchdog(false, 500);
        // 800 ms would be well past the timeout if it still counted.
        ControllerRig::spin(800);
        QVERIFY(!c.loungeState().stopped);
    }
};

QTEST_GUILESS_MAIN(TestLounge)
#include "tst_lounge.moc"
