/*
 * Checks how a steering monitor judges a stream of frames, first on a bare monitor and then inside
 * a running controller. The bare tests pass steering, CH1, pedals, endpoints and elapsed time to
 * update() by hand, so no real time passes and the verdict can be read right after the call.
 * Endpoint faults show after a single frame, while a channel that does not follow or a missing
 * input needs whole windows of frames. The controller tests instead wait on the event loop until
 * the tick has fed enough frames.
 */
#include "core/steeringmonitor.h"
#include "core/velarccontroller.h"
#include "sim/controllerrig.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using velarc::SteeringHealth;
using velarc::SteeringMonitor;

namespace {

// Rounds up, so the frames cover at least WindowMs: 215 × 7 ms = 1505 ms. Rounding down could
// leave the window open and its verdict not yet given.
constexpr int FramesPerWindow = (SteeringMonitor::WindowMs + 6) / 7; // 215 frames of 7 ms

// Feeds one window of frames with the steering swinging by `steerAmp`, CH1 by
// `chAmp` and the pedal by `pedalAmp`.
void feedWindow(SteeringMonitor &m, float steerAmp, int chAmp, float pedalAmp, float steerBase = 0.0f,
                int left = 0, int center = 1024, int right = 2047)
{
    // The sine passes through about 3.4 cycles in 215 frames, so both extremes occur inside the
    // window.
    for (int i = 0; i < FramesPerWindow; ++i) {
        // `steerAmp` is the swing to each side, but `chAmp` is the full width: with 0.5 and 4,
        // steering runs from -0.5 to 0.5 and CH1 only from 1022 to 1026. The pedal takes the
        // absolute value and so stays between 0 and `pedalAmp`.
        const float phase = std::sin(float(i) * 0.1f);
        m.update(steerBase + steerAmp * phase, 1024 + int(std::lround(chAmp * 0.5 * phase)), pedalAmp * std::fabs(phase),
                 -1.0f, left, center, right, 7);
    }
}

} // namespace

class TestSteeringMonitor : public QObject
{
    Q_OBJECT
private slots:
    void calibration_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("center");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("valid");
        QTest::newRow("defaults") << 0 << 1024 << 2047 << true;
        // The distance between left and right decides, with 100 as the smallest valid span. The
        // centre may lie outside it, as in the rows for 99 and 100.
        QTest::newRow("span 50") << 1000 << 1024 << 1050 << false;
        QTest::newRow("span 99") << 0 << 1024 << 99 << false;
        QTest::newRow("span 100") << 0 << 1024 << 100 << true;
        // Left above right is a reversed channel, so the span must be taken without its sign.
        QTest::newRow("reversed wide") << 2047 << 1024 << 0 << true;
    }

    void calibration()
    {
        QFETCH(int, left);
        QFETCH(int, center);
        QFETCH(int, right);
        QFETCH(bool, valid);
        SteeringMonitor m;
        m.update(0.0f, 1024, -1.0f, -1.0f, left, center, right, 7);
        QCOMPARE(m.health() == SteeringHealth::CalibrationInvalid, !valid);
        // One frame with good endpoints is enough to clear the fault; no window has to finish.
        m.update(0.0f, 1024, -1.0f, -1.0f, 0, 1024, 2047, 7);
        QCOMPARE(m.health(), SteeringHealth::Ok);
    }

    void notReachingChannel_data()
    {
        QTest::addColumn<int>("chRange");
        QTest::addColumn<bool>("raised");
        // The two rows pin the limit: a CH1 range of 15 units raises the fault, 16 does not.
        QTest::newRow("15 units") << 15 << true;
        QTest::newRow("16 units") << 16 << false;
    }

    void notReachingChannel()
    {
        QFETCH(int, chRange);
        QFETCH(bool, raised);
        SteeringMonitor m;
        // The wheel swings through half its travel while CH1 spans chRange.
        for (int i = 0; i < FramesPerWindow; ++i)
            m.update(i % 2 ? 0.25f : -0.25f, 1024 + (i % 2) * chRange, -1.0f, -1.0f, 0, 1024, 2047, 7);
        QCOMPARE(m.health() == SteeringHealth::NotReachingChannel, raised);
    }

    void notReachingClearsWhenChannelMoves()
    {
        SteeringMonitor m;
        // Fills exactly one window, so the next call starts on a fresh one and its 400 units are
        // not mixed with these 4.
        feedWindow(m, 0.5f, 4, 0.0f);
        QCOMPARE(m.health(), SteeringHealth::NotReachingChannel);
        feedWindow(m, 0.5f, 400, 0.0f);
        QCOMPARE(m.health(), SteeringHealth::Ok);
    }

    void noInputAfterThreeWindows()
    {
        SteeringMonitor m;
        QSignalSpy spy(&m, &SteeringMonitor::healthChanged);
        feedWindow(m, 0.0f, 0, 1.0f);
        feedWindow(m, 0.0f, 0, 1.0f);
        // Two windows of pedal without steering are still tolerated; the third raises the fault.
        QCOMPARE(m.health(), SteeringHealth::Ok);
        feedWindow(m, 0.0f, 0, 1.0f);
        QCOMPARE(m.health(), SteeringHealth::NoInput);
        // The signal comes with the change of verdict, not with each window.
        QCOMPARE(spy.count(), 1);
        m.update(0.02f, 1030, -1.0f, -1.0f, 0, 1024, 2047, 7);
        QCOMPARE(m.health(), SteeringHealth::Ok);
        // Once moved, never again until reset.
        for (int w = 0; w < 5; ++w)
            feedWindow(m, 0.0f, 0, 1.0f, 0.02f);
        QCOMPARE(m.health(), SteeringHealth::Ok);
        // Forgets that the wheel has moved. The steady 0.02 that follows counts as no input,
        // although it is not zero.
        m.reset();
        for (int w = 0; w < 3; ++w)
            feedWindow(m, 0.0f, 0, 1.0f, 0.02f);
        QCOMPARE(m.health(), SteeringHealth::NoInput);
    }

    // The controller feeds the monitor from its tick: the wheel's raw
    // steering against the CH1 it just computed, with the live endpoints.
    void calibrationOnTheTick()
    {
        kivotest::ControllerRig rig;
        QVERIFY(rig.connectAll());
        velarc::VelarcController &c = rig.controller();
        SteeringMonitor *m = c.steeringMonitor();
        QSignalSpy spy(m, &SteeringMonitor::healthChanged);
        c.setSteeringEndpoints(1000, 1024, 1050);
        // Setting endpoints alone gives no verdict, as the monitor learns of them with the next
        // frame.
        QCOMPARE(m->health(), SteeringHealth::Ok); // only frames are looked at
        c.startTransmission();
        QVERIFY(c.isRunning());
        QTRY_COMPARE(m->health(), SteeringHealth::CalibrationInvalid);
        c.setSteeringEndpoints(0, 1024, 2047);
        QTRY_COMPARE(m->health(), SteeringHealth::Ok);
        // One signal for the fault and one for its end, however many ticks saw the same state in
        // between.
        QCOMPARE(spy.count(), 2);
    }

    void channelNotFollowingOnTheTick()
    {
        kivotest::ControllerRig rig;
        QVERIFY(rig.connectAll());
        velarc::VelarcController &c = rig.controller();
        SteeringMonitor *m = c.steeringMonitor();
        // A span of 100, but only 7 units to the left of the centre.
        c.setSteeringEndpoints(1017, 1024, 1117);
        c.startTransmission();
        // Lets some frames see the wheel at rest, so that the turn to the left shows as a swing
        // within a window.
        kivotest::ControllerRig::spin(100);
        rig.setSteering(-0.8f);
        // A window lasts about 1.5 s and the turn may fall late in one, so the wait is longer than
        // the default five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m->health(), SteeringHealth::NotReachingChannel, 8000);
        QVERIFY(qAbs(rig.lastChannel(0) - 1024) < 16);
        // Some frames of the new window still see the left position, so the
        // turn to the right falls inside one window.
        kivotest::ControllerRig::spin(100);
        rig.setSteering(0.8f);
        QTRY_COMPARE_WITH_TIMEOUT(m->health(), SteeringHealth::Ok, 8000);
        // There are 93 units to the right of the centre, so 0.8 of the way is about 1098.
        QVERIFY(rig.lastChannel(0) > 1090);

        // A new start begins with a clean slate.
        c.setSteeringEndpoints(1000, 1024, 1050);
        QTRY_COMPARE(m->health(), SteeringHealth::CalibrationInvalid);
        c.stopTransmission();
        // Stopping keeps the last verdict; it is the next start that clears it.
        QCOMPARE(m->health(), SteeringHealth::CalibrationInvalid);
        c.startTransmission();
        // Read before the event loop runs again, so no tick has yet seen the endpoints, which are
        // still too narrow.
        QCOMPARE(m->health(), SteeringHealth::Ok);
    }

    void codesAndMessages()
    {
        QCOMPARE(velarc::steeringHealthCode(0), QStringLiteral("ok"));
        QCOMPARE(velarc::steeringHealthCode(2), QStringLiteral("not_reaching_channel"));
        // A number outside the known states falls back to "ok".
        QCOMPARE(velarc::steeringHealthCode(9), QStringLiteral("ok"));
        QVERIFY(velarc::steeringHealthMessage(0).isEmpty());
        QVERIFY(velarc::steeringHealthMessage(3).startsWith(QStringLiteral("No steering input")));
    }
};

// The controller tests need an event loop but no windows, so an application without GUI is enough.
QTEST_GUILESS_MAIN(TestSteeringMonitor)
#include "tst_steeringmonitor.moc"
