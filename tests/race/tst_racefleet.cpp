// Twenty real stations on 127.0.0.2 to 127.0.0.21: all online, a stop of all
// reaching all, the safety link holding every watchdog at 1 s, one station
// killed and restarted, one stalled and resumed. The timings are in
// bench/bench_racecontrol.cpp.

#include "racetestsupport.h"
#include "sim/stationfleet.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>

using kivotest::StationFleet;
using racetest::RaceRig;
using velarc::RaceControl;
using velarc::RaceStationState;

namespace {

constexpr int kStations = 20;

} // namespace

// The tests share one fleet and one rig and run in the order they are declared. Each relies on
// what the earlier ones left behind: the watchdogs switched on in theSafetyLinkHoldsEveryWatchdog
// stay on for the tests after it.
class TestRaceFleet : public QObject
{
    Q_OBJECT

    std::unique_ptr<StationFleet> m_fleet;
    // Declared after the fleet, so it is also destroyed before it if cleanupTestCase didn't run.
    std::unique_ptr<RaceRig> m_rig;

    RaceControl &rc() { return m_rig->rc(); }
    QString idAt(int i) const { return m_rig->idOf(StationFleet::hostOf(i)); }

    // The default of -1 matches no index, so all the stations are checked. Tests that took one
    // station down pass its index.
    bool allOnline(int except = -1)
    {
        for (int i = 0; i < kStations; ++i) {
            if (i != except && m_rig->stateOf(idAt(i)) != RaceStationState::Online)
                return false;
        }
        return true;
    }

    // commandAll and its counts, once they came.
    QPair<int, int> commandAllAndWait(const QString &event, int timeoutMs = 10000)
    {
        // Negative counts mark that no answer came yet. After a timeout they are returned as they
        // are, so a comparison with the expected counts fails.
        QPair<int, int> counts{-1, -1};
        rc().commandAll(event, {}, [&counts](int total, int ok) { counts = {total, ok}; });
        kivotest::waitFor([&counts] { return counts.first >= 0; }, timeoutMs);
        return counts;
    }

private slots:
    void initTestCase()
    {
        // The fleet comes first because race control needs its port. The stations share that port
        // and differ only by host address.
        m_fleet = std::make_unique<StationFleet>(kStations);
        QVERIFY(m_fleet->port() != 0);
        QVERIFY(m_fleet->start(60000));
        m_rig = std::make_unique<RaceRig>(1);
        velarc::RaceControlTiming t;
        // Five ping intervals of 200 ms fit into the 1000 ms of silence, so a single late pong
        // doesn't drop a link.
        t.link.pingIntervalMs = 200;
        t.link.silenceAfterPongMs = 1000;
        t.link.silenceBeforePongMs = 3000;
        t.link.openCheckMs = 1000;
        t.link.requestTimeoutMs = 1500;
        t.link.reconnectMs = 300;
        // Timing and port are set before stations are added and opened, so the links start out
        // with these values.
        rc().setTiming(t);
        rc().setStationPort(m_fleet->port());
        for (int i = 0; i < kStations; ++i)
            QVERIFY(m_rig->add(StationFleet::hostOf(i)));
        rc().openIncludedStations();
        QTRY_VERIFY_WITH_TIMEOUT(allOnline(), 30000);
    }

    void aStopOfAllReachesAll()
    {
        for (int round = 0; round < 3; ++round) {
            // Releasing first makes the stop in each round a real change rather than a repeat.
            QCOMPARE(commandAllAndWait(QStringLiteral("action_lounge_release")), qMakePair(kStations, kStations));
            for (int i = 0; i < kStations; ++i)
                QTRY_VERIFY(!m_fleet->at(i).lastStopped());
            // Taken after the release and before the stop, so a stop reported in an earlier round
            // can't satisfy the check against t0 below.
            const qint64 t0 = kivotest::StationProcess::monotonicNs();
            QCOMPARE(commandAllAndWait(QStringLiteral("action_lounge_stop")), qMakePair(kStations, kStations));
            for (int i = 0; i < kStations; ++i) {
                // Checked without waiting: race control's own copy must show the stop by the time
                // the counts arrive. The station process's output may lag, so that check retries.
                QVERIFY(rc().station(idAt(i))->isStopped());
                QTRY_VERIFY(m_fleet->at(i).lastStopped());
                QVERIFY(m_fleet->at(i).lastLoungeNs(true) > t0);
            }
        }
        // Leaves the cars running, which the next test needs, as it expects no stop.
        QCOMPARE(commandAllAndWait(QStringLiteral("action_lounge_release")), qMakePair(kStations, kStations));
    }

    void theSafetyLinkHoldsEveryWatchdog()
    {
        rc().setWatchdog(true, 1000);
        // The lambda is called inside the macro's expression, so each retry looks at the stations
        // afresh.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (int i = 0; i < kStations; ++i)
                    if (!rc().station(idAt(i))->lounge.value("watchdog").toBool())
                        return false;
                return true;
            }(),
            10000);
        for (int i = 0; i < kStations; ++i)
            m_fleet->at(i).clearLines();
        // Four watchdog timeouts without a stop.
        kivotest::spin(4000);
        for (int i = 0; i < kStations; ++i)
            QVERIFY2(!m_fleet->at(i).lastStopped(), qPrintable(StationFleet::hostOf(i)));
        QVERIFY(allOnline());
    }

    void aKilledStationComesBackWithItsState()
    {
        const int k = 4;
        const QString id = idAt(k);
        bool ok = false;
        rc().command(id, QStringLiteral("action_lounge_stop"), {}, [&ok](bool r) { ok = r; });
        QTRY_VERIFY(ok);
        m_fleet->at(k).kill();
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->stateOf(id), RaceStationState::Unreachable, 5000);
        QVERIFY(rc().station(id)->live.isEmpty());
        // The killed station is already unreachable, so it isn't counted at all: 19 of 19, not 19
        // of 20. It also misses this release, which is why it must come back still stopped.
        QCOMPARE(commandAllAndWait(QStringLiteral("action_lounge_release")), qMakePair(kStations - 1, kStations - 1));
        QVERIFY(allOnline(k));
        QVERIFY(m_fleet->at(k).start());
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->stateOf(id), RaceStationState::Online, 10000);
        // The stop survived the restart; the watchdog is on again.
        QVERIFY(rc().station(id)->isStopped());
        // Retried, because the watchdog may be reported on only some time after the station is
        // back online.
        QTRY_VERIFY(rc().station(id)->lounge.value("watchdog").toBool());
        QCOMPARE(commandAllAndWait(QStringLiteral("action_lounge_release")), qMakePair(kStations, kStations));
        QVERIFY(!rc().station(id)->isStopped());
    }

    void aStalledStationFailsAloneAndIsDropped()
    {
        const int s = 7;
        const QString id = idAt(s);
        // A paused process keeps its connection open but stops answering, so race control can't
        // tell at once, unlike after a kill.
        QVERIFY(m_fleet->at(s).pause());
        QElapsedTimer clock;
        clock.start();
        // Its own requests go unanswered; the others answer.
        bool called = false, ok = true;
        // Starts out filled, and ok starts true, so the checks below pass only if the callback
        // really delivered a failure with an empty reply.
        QJsonObject reply{{"x", 1}};
        rc().request(id, QStringLiteral("get_axis_settings"), {}, [&](bool o, const QJsonObject &r) {
            called = true;
            ok = o;
            reply = r;
        });
        QPair<int, int> counts{-1, -1};
        rc().commandAll(QStringLiteral("set_lounge_reverse"), {{"allowed", false}},
                        [&counts](int total, int good) { counts = {total, good}; });
        QTRY_VERIFY_WITH_TIMEOUT(called && counts.first >= 0, 10000);
        QVERIFY(!ok);
        QVERIFY(reply.isEmpty());
        // The stalled station was still online when the command went out, so it counts in the
        // total but not among the successes: 20 and 19.
        QCOMPARE(counts, qMakePair(kStations, kStations - 1));
        for (int i = 0; i < kStations; ++i) {
            if (i != s)
                QCOMPARE(rc().station(idAt(i))->lounge.value("reverseAllowed").toBool(true), false);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->stateOf(id), RaceStationState::Unreachable, 10000);
        QVERIFY(allOnline(s));
        // The watchdogs are still on here, so a stop on another station would mean the stalled one
        // had held up its safety link.
        for (int i = 0; i < kStations; ++i) {
            if (i != s)
                QVERIFY(!m_fleet->at(i).lastStopped());
        }
        QVERIFY(m_fleet->at(s).resume());
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->stateOf(id), RaceStationState::Online, 15000);
        QCOMPARE(commandAllAndWait(QStringLiteral("set_lounge_reverse")), qMakePair(kStations, kStations));
    }

    void shutdownSwitchesEveryWatchdogOff()
    {
        QCOMPARE(commandAllAndWait(QStringLiteral("action_lounge_release")), qMakePair(kStations, kStations));
        rc().shutdown();
        for (int i = 0; i < kStations; ++i) {
            // Race control is shut down by now, so a separate client asks each station directly.
            // Both defaults are true, so a missing reply fails too.
            kivotest::JsonClient second;
            second.socket.open(QUrl(QStringLiteral("ws://%1:%2").arg(StationFleet::hostOf(i)).arg(m_fleet->port())));
            QTRY_COMPARE(second.socket.state(), QAbstractSocket::ConnectedState);
            const QJsonObject state = second.ask(QStringLiteral("get_lounge_state")).value("data").toObject();
            QCOMPARE(state.value("watchdog").toBool(true), false);
            QCOMPARE(state.value("stopped").toBool(true), false);
        }
    }

    void cleanupTestCase()
    {
        // The rig goes first, so the stations are still running while race control is torn down.
        m_rig.reset();
        m_fleet.reset();
    }
};

// There are no widgets here; the sockets and timers only need the event loop of a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestRaceFleet)
#include "tst_racefleet.moc"
