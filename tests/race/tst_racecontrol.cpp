// Race control against scripted stations and the station program: settings,
// the station list, the opening sequence with the safety link, the device
// pin, commands and shutdown.

#include "racetestsupport.h"
#include "sim/scriptedstation.h"
#include "sim/stationfleet.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using kivotest::ScriptedStation;
using kivotest::StationFleet;
using racetest::RaceRig;
using velarc::RaceControl;
using velarc::RaceStationState;

namespace {

QHostAddress ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text));
}

// Writes the list in the form race control reads back: the stations as compact JSON text under one
// key, the included ids as a string list under another. A RaceControl that already exists does not
// pick this up, so the tests call rig.build() afterwards. Leaving out the second argument stores
// an empty list, which means no station is included.
void seedSettings(const QJsonArray &stations, const QStringList &included = {})
{
    QSettings s;
    s.setValue("raceControl/stations", QJsonDocument(stations).toJson(QJsonDocument::Compact));
    s.setValue("raceControl/included", included);
}

// Unparsable text, a missing "data" or one that is not an object all end as an empty object,
// because the QJson conversions fall back to defaults. A malformed message therefore shows up as a
// failed comparison and not as a crash.
QJsonObject dataOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object().value("data").toObject();
}

// Pings arrive on their own schedule between the requests, so a check of the message order has to
// take them out first. The order of the remaining events is kept.
QStringList withoutPings(const QStringList &events)
{
    QStringList out;
    for (const QString &e : events)
        if (e != QLatin1String("ping"))
            out << e;
    return out;
}

} // namespace

// Qt Test runs the private slots as test functions and calls a slot named with _data first to fill
// the table for its namesake. The tests follow one pattern: a rig holds the RaceControl, a station
// is added by host, openIncludedStations() starts the links, and a QTRY macro runs the event loop
// until the expected state is reached. Connections and replies are asynchronous, so a plain
// QCOMPARE right after a call checks what that call did synchronously.
class TestRaceControl : public QObject
{
    Q_OBJECT

private slots:
    // Guards the values the program runs with. A change to one of them must be made here too,
    // which also brings up the tests that rest on the numbers, such as the 400 ms wait in the
    // shutdown test.
    void defaultsAreTheProgramsValues()
    {
        // The argument 1 keeps the timings at the program's own values; other tests run with
        // different ones and read them back through timing().
        RaceRig rig(1);
        const velarc::RaceControlTiming t = rig.rc().timing();
        QCOMPARE(t.heartbeatIntervalMs, 500);
        QCOMPARE(t.shutdownWaitMs, 400);
        QCOMPARE(t.scanConnectMs, 600);
        QCOMPARE(t.scanProbeMs, 2500);
        QCOMPARE(t.addProbeMs, 4000);
        QCOMPARE(rig.rc().stationPort(), 12345);
        QCOMPARE(RaceControl::MaxScanAttempts, 64);
        QCOMPARE(rig.rc().watchdogTimeoutMs(), 2000);
        QVERIFY(!rig.rc().watchdogEnabled());
        QVERIFY(!rig.rc().isStarted());
    }

    // Changes the list through the public calls, looks at the raw settings, then builds a second
    // RaceControl from them and compares what it loaded.
    void settingsSurviveARestart()
    {
        RaceRig rig;
        const quint16 port = StationFleet::freePort(2);
        // Both stations can listen on the same port because they use different loopback addresses.
        // Race control applies one station port to the hosts it adds, so the scripted stations
        // have to share it.
        ScriptedStation a(ip("127.0.0.2"), port), b(ip("127.0.0.3"), port);
        rig.rc().setStationPort(port);
        // The spaces around the host are trimmed on adding; the lookup by the bare address below
        // would otherwise find nothing.
        QVERIFY(rig.add(" 127.0.0.2 "));
        QVERIFY(rig.add("127.0.0.3"));
        const QString idA = rig.idOf("127.0.0.2");
        const QString idB = rig.idOf("127.0.0.3");
        // Ids are eight lowercase hex digits and differ between stations. Names, drivers and the
        // included list refer to a station by this id, not by its host.
        QCOMPARE(idA.size(), 8);
        QVERIFY(QRegularExpression("^[0-9a-f]{8}$").match(idA).hasMatch());
        QVERIFY(idA != idB);
        rig.rc().renameStation(idB, "  Blue car ");
        rig.rc().setDriver(idA, " Ann ");
        // Stations added through the rig start out included, so excluding A leaves B as the one
        // entry expected after the restart.
        rig.rc().setIncluded(idA, false);
        rig.rc().setWatchdog(true, 1000);

        QSettings s;
        const QJsonArray stored = QJsonDocument::fromJson(s.value("raceControl/stations").toByteArray()).array();
        QCOMPARE(stored.size(), 2);
        // The whole object is compared, so an additional or missing key fails the test as well.
        // Inclusion and driver are not part of it since they are stored under keys of their own,
        // and deviceId is empty because no station has been contacted yet.
        QCOMPARE(stored.at(1).toObject(), (QJsonObject{{"id", idB}, {"name", "Blue car"}, {"host", "127.0.0.3"},
                                                       {"port", int(port)}, {"deviceId", ""}}));
        // Drivers are a compact JSON object from station id to trimmed name. B was given no driver
        // and therefore has no entry.
        QCOMPARE(s.value("raceControl/drivers").toByteArray(), QByteArray("{\"") + idA.toLatin1() + "\":\"Ann\"}");

        // Building again stands for a program restart: the new RaceControl has nothing but the
        // settings to go by.
        rig.build();
        QCOMPARE(rig.rc().stations().size(), 2);
        QCOMPARE(rig.rc().stations().at(0).name, QStringLiteral("Station 1"));
        QCOMPARE(rig.rc().stations().at(1).name, QStringLiteral("Blue car"));
        QCOMPARE(rig.rc().includedIds(), QStringList{idB});
        QCOMPARE(rig.rc().driverName(idA), QStringLiteral("Ann"));
        QVERIFY(rig.rc().watchdogEnabled());
        QCOMPARE(rig.rc().watchdogTimeoutMs(), 1000);
        // A loaded record starts as Connecting even before any link exists. Links are made by
        // openIncludedStations(), which has not been called here, so link() is null even for the
        // included B.
        QCOMPARE(rig.rc().stations().at(0).state, RaceStationState::Connecting);
        QVERIFY(!rig.rc().link(idB));
    }

    void storedStationsThatCannotBeUsedAreDropped_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("localhost") << QJsonObject{{"id", "a1"}, {"host", "LocalHost"}} << false;
        QTest::newRow("this PC's loopback") << QJsonObject{{"id", "a1"}, {"host", "127.0.0.1"}} << false;
        QTest::newRow("no id") << QJsonObject{{"host", "127.0.0.5"}} << false;
        QTest::newRow("no host") << QJsonObject{{"id", "a1"}} << false;
        QTest::newRow("host of wrong type") << QJsonObject{{"id", "a1"}, {"host", 5}} << false;
        QTest::newRow("another station") << QJsonObject{{"id", "a1"}, {"host", "127.0.0.5"}} << true;
        QTest::newRow("a host name") << QJsonObject{{"id", "a1"}, {"host", "car-7.lan"}} << true;
    }
    // Loads the entry under test together with a good one, b2, which has to come through in every
    // row. One bad entry must not cost the user the rest of the list.
    void storedStationsThatCannotBeUsedAreDropped()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(bool, kept);
        RaceRig rig(1);
        seedSettings({stored, QJsonObject{{"id", "b2"}, {"host", "127.0.0.9"}, {"port", 4000}}}, {"a1", "b2"});
        // The driver of b2 is a number and not a string. It reads as no driver, and the station
        // itself is unaffected.
        QSettings().setValue("raceControl/drivers", QByteArray("{\"b2\":7,\"a1\":\"Ann\"}"));
        rig.build(1);
        QCOMPARE(rig.rc().stations().size(), kept ? 2 : 1);
        const velarc::RaceStation *b = rig.rc().station("b2");
        QVERIFY(b);
        QCOMPARE(b->port, 4000);
        QCOMPARE(rig.rc().driverName("b2"), QString());
        // The stored entry a1 carries no port, so it gets the default 12345, while b2 keeps its
        // own 4000.
        if (kept)
            QCOMPARE(rig.rc().station("a1")->port, 12345);
        // Gone from the settings with the next save.
        rig.rc().renameStation("b2", "B");
        const QJsonArray now = QJsonDocument::fromJson(QSettings().value("raceControl/stations").toByteArray()).array();
        QCOMPARE(now.size(), kept ? 2 : 1);
    }

    void excludingAStationLeavesItsState_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("state");
        QTest::newRow("online") << true << int(RaceStationState::Online);
        // Its lounge state request fails with "Closed".
        QTest::newRow("lounge state pending") << false << int(RaceStationState::Unreachable);
    }
    // Excluding a station closes its link on purpose, and that close must not look like a lost
    // connection. An online station keeps its state and sends no signal. With the first state
    // request still open, closing the link fails that request, which moves the station to
    // Unreachable with one signal.
    void excludingAStationLeavesItsState()
    {
        QFETCH(bool, answers);
        QFETCH(int, state);
        RaceRig rig;
        ScriptedStation station;
        // A silent station accepts the connection but leaves requests unanswered, which keeps the
        // lounge state request pending for the second row.
        station.setSilent(!answers);
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        // Waiting for the request to arrive at the station makes sure that it is really open when
        // the station is excluded. Excluding sooner would test a link that has not asked yet.
        if (answers)
            QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        else
            QTRY_COMPARE(station.countOf("get_lounge_state"), 1);
        const QJsonObject lounge = rig.rc().station(id)->lounge;
        QSignalSpy changed(&rig.rc(), &RaceControl::stationChanged);
        rig.rc().setIncluded(id, false);
        // 1000 is the WebSocket code for a normal closure, and the list holding just this one
        // entry shows a single orderly close. The spin after it gives late signals time to arrive
        // before they are counted.
        QTRY_COMPARE(station.closeCodes, QList<int>{1000});
        kivotest::spin(100);
        QCOMPARE(int(rig.stateOf(id)), state);
        QCOMPARE(rig.rc().station(id)->lounge, lounge);
        QCOMPARE(changed.size(), answers ? 0 : 1);
        // Included again, it starts over.
        rig.rc().setIncluded(id, true);
        // The state is back to Connecting as soon as setIncluded() returns, so the old Online does
        // not linger while the new link is being made.
        QCOMPARE(rig.stateOf(id), RaceStationState::Connecting);
        if (answers)
            QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
    }

    // Follows the stationsChanged count through a row of edits: changes that alter nothing stay
    // quiet, and the links follow the included list once the program has been started.
    void stationListChangesSaveAndSignal()
    {
        RaceRig rig;
        // Links open towards a port where nothing listens.
        seedSettings({QJsonObject{{"id", "a1"}, {"name", "A"}, {"host", "127.0.0.5"},
                                  {"port", StationFleet::freePort(0)}}});
        rig.build();
        RaceControl &rc = rig.rc();
        QSignalSpy changed(&rc, &RaceControl::stationsChanged);
        // A name that is blank after trimming, a name equal to the present one and an unknown id
        // are all ignored without a signal.
        rc.renameStation("a1", "   ");
        rc.renameStation("a1", " A ");
        rc.renameStation("zz", "Other");
        QCOMPARE(changed.size(), 0);
        // Unlike a rename, a blank driver is a valid value that means no driver. It signals even
        // though there was none before, so the blank, "Bo" and the next blank bring the count to
        // 3.
        rc.setDriver("a1", "   ");
        QCOMPARE(changed.size(), 1);
        QVERIFY(rc.driverName("a1").isEmpty());
        rc.setDriver("a1", "Bo");
        rc.setDriver("a1", "  ");
        QCOMPARE(changed.size(), 3);
        QVERIFY(rc.driverName("a1").isEmpty());
        rc.setIncluded("a1", true);
        // Including a station that is already included changes nothing, so the two calls add one
        // signal and the count goes from 3 to 4.
        rc.setIncluded("a1", true);
        QCOMPARE(changed.size(), 4);
        // Not started yet: only recorded.
        QVERIFY(!rc.link("a1"));
        // From here on setIncluded() also makes and drops the link at once, where before it just
        // recorded the choice.
        rc.openIncludedStations();
        QVERIFY(rc.link("a1"));
        rc.setIncluded("a1", false);
        QVERIFY(!rc.link("a1"));
        rc.setIncluded("a1", true);
        QVERIFY(rc.link("a1"));
        rc.clearIncluded();
        QVERIFY(rc.includedIds().isEmpty());
        QVERIFY(!rc.link("a1"));
        // Since the count of 4 the station was excluded, included and cleared, one signal apiece.
        // Opening the stations added none.
        QCOMPARE(changed.size(), 7);
        rc.setIncluded("a1", true);
        rc.setDriver("a1", "Cy");
        // Removing a station has to clear everything stored under its id: inclusion, link and
        // driver. The driver object in the settings ends up as an empty "{}".
        rc.removeStation("a1");
        QVERIFY(rc.stations().isEmpty());
        QVERIFY(rc.includedIds().isEmpty());
        QVERIFY(!rc.link("a1"));
        QVERIFY(rc.driverName("a1").isEmpty());
        QVERIFY(QSettings().value("raceControl/drivers").toByteArray() == "{}");
    }

    // Checks what a station receives when its link opens, in order and word for word, and that a
    // reconnect goes through it again.
    void onlineStationGetsSubscribeStateWatchdogAndHeartbeats()
    {
        RaceRig rig;
        ScriptedStation station;
        rig.rc().setStationPort(station.port());
        rig.rc().setWatchdog(true, 2000);
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        QSignalSpy changed(&rig.rc(), &RaceControl::stationChanged);
        rig.rc().openIncludedStations();
        // Opening reports the station once, in the Connecting state and before the call returns.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.stateOf(id), RaceStationState::Connecting);
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        QTRY_VERIFY(station.countOf("lounge_heartbeat") >= 3);
        const QStringList events = withoutPings(station.receivedEvents());
        // The subscription goes out ahead of the state request, and the watchdog is set before the
        // first heartbeat. Just the first four are compared because more heartbeats follow.
        QCOMPARE(events.mid(0, 4), (QStringList{"action_subscribe", "get_lounge_state", "set_lounge_watchdog",
                                                "lounge_heartbeat"}));
        // The messages can be compared as text because QJsonObject keeps its keys sorted, which
        // puts "data" before "event". A request without arguments has no "data" key at all, as the
        // next two text checks show.
        QCOMPARE(station.received.at(station.receivedEvents().indexOf("action_subscribe")),
                 QStringLiteral("{\"data\":{\"events\":[\"event_lounge_live\",\"event_lounge_state\"]},"
                                "\"event\":\"action_subscribe\"}"));
        QCOMPARE(station.received.at(station.receivedEvents().indexOf("get_lounge_state")),
                 QStringLiteral("{\"event\":\"get_lounge_state\"}"));
        QCOMPARE(dataOf(station.received.at(station.receivedEvents().indexOf("set_lounge_watchdog"))),
                 (QJsonObject{{"enabled", true}, {"timeoutMs", 2000}}));
        QCOMPARE(station.received.at(station.receivedEvents().indexOf("lounge_heartbeat")),
                 QStringLiteral("{\"event\":\"lounge_heartbeat\"}"));
        // Reconnects repeat the sequence.
        const int before = station.countOf("get_lounge_state");
        // Dropping the connection from the station's side makes the link reconnect by itself. The
        // station must then be asked and armed again: one more state request, and a second
        // watchdog message.
        station.abortClients();
        QTRY_COMPARE(station.countOf("get_lounge_state"), before + 1);
        QTRY_COMPARE(station.countOf("set_lounge_watchdog"), 2);
    }

    // The first transmitter id a station reports is stored as its pin. A different id later marks
    // the station WrongDevice, which shuts it off from commands but leaves the pin as it was.
    void transmitterIdIsPinnedAndAnotherOneIsTheWrongDevice()
    {
        RaceRig rig;
        ScriptedStation station;
        station.loungeState = ScriptedStation::carLoungeState("E66141");
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        QCOMPARE(rig.rc().station(id)->deviceId, QStringLiteral("E66141"));
        // The pin is written to the settings as soon as it is taken, so it also holds after a
        // restart.
        QVERIFY(QSettings().value("raceControl/stations").toByteArray().contains("\"deviceId\":\"E66141\""));

        QSignalSpy changed(&rig.rc(), &RaceControl::stationChanged);
        station.sendToAll(QJsonObject{{"event", "event_lounge_state"},
                                      {"data", ScriptedStation::carLoungeState("0BADC0DE")}});
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::WrongDevice);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.rc().station(id)->deviceId, QStringLiteral("E66141"));
        // The flags start at the opposite of what is expected, so a callback that did not run
        // cannot pass. Command refuses within the call itself, and nothing waits in between.
        bool called = false, ok = true;
        rig.rc().command(id, "action_lounge_stop", {}, [&](bool r) { called = true; ok = r; });
        QVERIFY(called);
        QVERIFY(!ok);
        int total = -1;
        // A station on the wrong device does not count as a target. The total is 0, and the -1
        // shows that the callback has run.
        rig.rc().commandAll("action_lounge_stop", {}, [&](int t, int) { total = t; });
        QCOMPARE(total, 0);
        QCOMPARE(station.countOf("action_lounge_stop"), 0);

        // An empty id means that no transmitter is reported, which is not a mismatch. The station
        // goes back to Online and the earlier pin remains.
        station.sendToAll(QJsonObject{{"event", "event_lounge_state"}, {"data", ScriptedStation::carLoungeState("")}});
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        QCOMPARE(rig.rc().station(id)->deviceId, QStringLiteral("E66141"));
    }

    // The pin comes from the settings here, so the mismatch is there from the first state. The
    // station still has its watchdog switched on, but the heartbeats are held back.
    void wrongDeviceGetsItsWatchdogOnButNoHeartbeat()
    {
        RaceRig rig;
        ScriptedStation station;
        station.loungeState = ScriptedStation::carLoungeState("NEWTX");
        seedSettings({QJsonObject{{"id", "a1"}, {"host", station.host()}, {"port", station.port()},
                                  {"deviceId", "OLDTX"}}},
                     {"a1"});
        QSettings().setValue("raceControl/watchdog", true);
        rig.build();
        rig.rc().openIncludedStations();
        QTRY_COMPARE(rig.stateOf("a1"), RaceStationState::WrongDevice);
        QTRY_COMPARE(station.countOf("set_lounge_watchdog"), 1);
        // Three intervals are long enough for heartbeats to show up if they were being sent. The
        // interval is read from the rig because the rig may run with other timings than the
        // program.
        kivotest::spin(3 * rig.rc().timing().heartbeatIntervalMs);
        QCOMPARE(station.countOf("lounge_heartbeat"), 0);
    }

    // Shows how pushes reach the record: live data and state both replace what was there, and just
    // the state is announced through stationChanged.
    void liveAndStatePushesUpdateTheRecord()
    {
        RaceRig rig;
        ScriptedStation station;
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        QSignalSpy changed(&rig.rc(), &RaceControl::stationChanged);
        station.sendToAll(QJsonObject{{"event", "event_lounge_live"}, {"data", QJsonObject{{"gear", 3}}}});
        station.sendToAll(QJsonObject{{"event", "event_lounge_live"}, {"data", QJsonObject{{"throttle", 0.5}}}});
        // The second push replaces the first and is not merged with it: "gear" is gone. No signal
        // goes out, so whoever shows live values has to read them from the record.
        QTRY_COMPARE(rig.rc().station(id)->live, (QJsonObject{{"throttle", 0.5}}));
        QCOMPARE(changed.size(), 0);
        // A state of wrong types is taken as it is; readers see their defaults.
        station.sendToAll(QJsonObject{{"event", "event_lounge_state"},
                                      {"data", QJsonObject{{"deviceId", 42}, {"supported", "yes"}, {"stopped", 1},
                                                           {"speedCap", true}, {"speedCapPercent", "50"},
                                                           {"live", QJsonArray{1}}}}});
        QTRY_COMPARE(changed.size(), 1);
        const velarc::RaceStation *s = rig.rc().station(id);
        QCOMPARE(s->state, RaceStationState::Online);
        // QJson returns the default for a wrong type: "yes" and 1 read as false, and the text "50"
        // reads as 0 percent although the cap is on. The array given as "live" becomes an empty
        // object, and the number given as deviceId is not taken as a pin.
        QVERIFY(!s->isLoungeSupported());
        QVERIFY(!s->isStopped());
        QCOMPARE(s->speedCapPercent(), 0);
        QCOMPARE(s->live, QJsonObject());
        QVERIFY(s->deviceId.isEmpty());
        // Unknown pushes and replies under other names change nothing.
        station.sendToAll(QJsonObject{{"event", "event_other"}, {"data", QJsonObject{{"x", 1}}}});
        // This carries the name of a request, but no request is open, so there is nothing it could
        // answer.
        station.sendToAll(QJsonObject{{"event", "get_axis_settings"}, {"data", QJsonObject{{"x", 1}}}});
        kivotest::spin(50);
        QCOMPARE(changed.size(), 1);
    }

    // The state column holds RaceStationState as a number: 1 is an online station, and the rows
    // with 2 and 3 are named after their states.
    void stationRecordReaders_data()
    {
        QTest::addColumn<QJsonObject>("lounge");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("speedCap");
        QTest::addColumn<int>("pitLimiter");
        QTest::newRow("empty") << QJsonObject() << 1 << false << false << 0 << 0;
        // The stored percentages of 60 and 30 belong to switched-off caps and must read as 0. A
        // percentage counts just while its own flag is on, as in the next row with 75 and 30.
        QTest::newRow("car, caps off") << QJsonObject{{"supported", true}, {"speedCapPercent", 60}, {"pitLimiterPercent", 30}}
                                       << 1 << true << false << 0 << 0;
        QTest::newRow("caps on, stopped")
            << QJsonObject{{"supported", true}, {"stopped", true}, {"speedCap", true}, {"speedCapPercent", 75},
                           {"pitLimiter", true}, {"pitLimiterPercent", 30}}
            << 1 << true << true << 75 << 30;
        // A station that says it is supported still reads as unsupported unless it is Online, so
        // stale data cannot make it look ready.
        QTest::newRow("not online") << QJsonObject{{"supported", true}} << 2 << false << false << 0 << 0;
        QTest::newRow("wrong device") << QJsonObject{{"supported", true}} << 3 << false << false << 0 << 0;
    }
    // Fills a record by hand, without RaceControl or a connection, and compares its readers with
    // the table columns named in the QTEST calls.
    void stationRecordReaders()
    {
        QFETCH(QJsonObject, lounge);
        QFETCH(int, state);
        velarc::RaceStation s;
        s.lounge = lounge;
        s.state = RaceStationState(state);
        QTEST(s.isLoungeSupported(), "supported");
        QTEST(s.isStopped(), "stopped");
        QTEST(s.speedCapPercent(), "speedCap");
        QTEST(s.pitLimiterPercent(), "pitLimiter");
    }

    // commandAll reports once, after the last station has answered or timed out, with the number
    // of stations asked and the number that agreed.
    void commandAllCountsWhoAnswered()
    {
        RaceRig rig(20);
        const quint16 port = StationFleet::freePort(3);
        ScriptedStation a(ip("127.0.0.2"), port), b(ip("127.0.0.3"), port), c(ip("127.0.0.4"), port);
        // c never answers the stop.
        c.setResponder([&c](const QJsonObject &r, const QString &t) {
            // An empty list means no reply. The other requests must still get the default answer,
            // as the station would otherwise not come Online and would not be asked to stop at
            // all.
            if (r.value("event").toString() == QLatin1String("action_lounge_stop"))
                return QStringList();
            return c.defaultAnswer(r, t);
        });
        a.loungeState["stopped"] = false;
        rig.rc().setStationPort(port);
        int t0 = -1, ok0 = -1;
        // With no station to ask there is no answer to wait for, so the callback runs within the
        // call and reports 0 of 0.
        rig.rc().commandAll("action_lounge_stop", {}, [&](int t, int o) { t0 = t; ok0 = o; });
        QCOMPARE(t0, 0);
        QCOMPARE(ok0, 0);
        for (const char *h : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
            QVERIFY(rig.add(h));
        rig.rc().openIncludedStations();
        for (const char *h : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
            QTRY_COMPARE(rig.stateOf(rig.idOf(h)), RaceStationState::Online);
        // The answers carry the new state, which the records take.
        QJsonObject stopped = ScriptedStation::carLoungeState();
        stopped["stopped"] = true;
        stopped["stopReason"] = "operator";
        // Set after the stations are online and before the stop is sent, so the records can turn
        // to stopped through the answers alone.
        a.loungeState = stopped;
        b.loungeState = stopped;
        int total = -1, okCount = -1, calls = 0;
        QElapsedTimer clock;
        clock.start();
        rig.rc().commandAll("action_lounge_stop", {}, [&](int t, int o) { total = t; okCount = o; ++calls; });
        QCOMPARE(calls, 0);
        QTRY_VERIFY(rig.rc().station(rig.idOf("127.0.0.2"))->isStopped());
        QVERIFY(rig.rc().station(rig.idOf("127.0.0.3"))->isStopped());
        // Two stations have answered and the records show it, but the summary is still held back
        // by the third.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        // The summary cannot come before the silent station's request has timed out. The 20 ms
        // allow for timers that fire slightly early.
        QVERIFY(clock.elapsed() >= rig.rc().timing().link.requestTimeoutMs - 20);
        QCOMPARE(total, 3);
        QCOMPARE(okCount, 2);
        // No answer means no change: the third record does not claim a stop that was not
        // confirmed.
        QVERIFY(!rig.rc().station(rig.idOf("127.0.0.4"))->isStopped());
        kivotest::spin(50);
        QCOMPARE(calls, 1);
    }

    // request() is the plain way to ask a station something. It hands the reply to the caller and,
    // unlike command(), leaves the station's lounge record alone.
    void requestPassesTheReplyAndAppliesNothing()
    {
        RaceRig rig;
        ScriptedStation station;
        station.setResponder([&station](const QJsonObject &r, const QString &t) {
            if (r.value("event").toString() == QLatin1String("set_axis_settings"))
                return QStringList{ScriptedStation::compact({{"event", "set_axis_settings"}, {"success", true}})};
            // The answer comes under the name "axis_settings" and not under that of the request,
            // and the link has to match the two all the same.
            if (r.value("event").toString() == QLatin1String("get_axis_settings"))
                return QStringList{ScriptedStation::compact({{"event", "axis_settings"}, {"data", QJsonObject{{"steeringCenter", 4}}}})};
            return station.defaultAnswer(r, t);
        });
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        bool ok = false;
        QJsonObject reply;
        int calls = 0;
        rig.rc().request(id, "get_axis_settings", {}, [&](bool o, const QJsonObject &r) { ok = o; reply = r; ++calls; });
        // The links are not open yet, so the request fails at once with false instead of being
        // queued.
        QCOMPARE(calls, 1);
        QVERIFY(!ok);
        rig.rc().openIncludedStations();
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        const QJsonObject lounge = rig.rc().station(id)->lounge;
        rig.rc().request(id, "get_axis_settings", {}, [&](bool o, const QJsonObject &r) { ok = o; reply = r; ++calls; });
        QTRY_COMPARE(calls, 2);
        QVERIFY(ok);
        // Where the answer has a "data" object, the caller gets that object. The answer to the set
        // request below has none, and there "success" is found in the reply itself.
        QCOMPARE(reply, (QJsonObject{{"steeringCenter", 4}}));
        rig.rc().request(id, "set_axis_settings", {{"steeringCenter", 5}}, [&](bool o, const QJsonObject &r) { ok = o; reply = r; ++calls; });
        QTRY_COMPARE(calls, 3);
        QCOMPARE(reply.value("success").toBool(), true);
        QCOMPARE(rig.rc().station(id)->lounge, lounge);
    }

    // A change of the watchdog goes to the connected station right away, starts or stops the
    // heartbeats and is saved.
    void setWatchdogTellsEveryStationAndTakesTheirState()
    {
        RaceRig rig;
        ScriptedStation station;
        station.setResponder([&station](const QJsonObject &r, const QString &t) {
            // The station takes over the new values before it builds its default answer, so the
            // record can learn them from that answer.
            if (r.value("event").toString() == QLatin1String("set_lounge_watchdog")) {
                const QJsonObject d = r.value("data").toObject();
                station.loungeState["watchdog"] = d.value("enabled").toBool();
                station.loungeState["watchdogTimeoutMs"] = d.value("timeoutMs").toInt();
            }
            return station.defaultAnswer(r, t);
        });
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        QSignalSpy changed(&rig.rc(), &RaceControl::stationsChanged);
        rig.rc().setWatchdog(true, 5000);
        // The safety link is not part of the station list, so switching it does not announce a
        // list change.
        QCOMPARE(changed.size(), 0);
        QTRY_VERIFY(rig.rc().station(id)->lounge.value("watchdog").toBool());
        QCOMPARE(rig.rc().station(id)->lounge.value("watchdogTimeoutMs").toInt(), 5000);
        QTRY_VERIFY(station.countOf("lounge_heartbeat") >= 2);
        rig.rc().setWatchdog(false, 5000);
        QTRY_VERIFY(!rig.rc().station(id)->lounge.value("watchdog").toBool());
        const int beats = station.countOf("lounge_heartbeat");
        kivotest::spin(3 * rig.rc().timing().heartbeatIntervalMs);
        // One heartbeat may have been on its way when the count was taken. More than that would
        // mean that the heartbeat timer still runs.
        QVERIFY(station.countOf("lounge_heartbeat") <= beats + 1);
        QVERIFY(!QSettings().value("raceControl/watchdog").toBool());
        // Switching the watchdog off keeps the timeout, so the 5000 ms are there when it is
        // switched on again.
        QCOMPARE(QSettings().value("raceControl/watchdogTimeoutMs").toInt(), 5000);
    }

    void shutdownSwitchesWatchdogsOffWaitsAndCloses_data()
    {
        QTest::addColumn<bool>("safetyLink");
        QTest::newRow("safety link on") << true;
        QTest::newRow("safety link off") << false;
    }
    // shutdown() blocks until it is done, so the time it took can be measured around the call. It
    // waits just when there are watchdogs to switch off.
    void shutdownSwitchesWatchdogsOffWaitsAndCloses()
    {
        QFETCH(bool, safetyLink);
        // Runs with the program's own timings because the limits below are fixed numbers:
        // shutdownWaitMs is 400, so at least 400 ms with the safety link and under 300 without it.
        RaceRig rig(1);
        ScriptedStation station;
        rig.rc().setStationPort(station.port());
        rig.rc().setWatchdog(safetyLink, 1500);
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        QElapsedTimer clock;
        clock.start();
        rig.rc().shutdown();
        const qint64 took = clock.elapsed();
        if (safetyLink) {
            QVERIFY2(took >= 400, qPrintable(QString::number(took)));
            const int at = int(station.receivedEvents().lastIndexOf("set_lounge_watchdog"));
            // Switching off sends no timeout, just the flag. Without this message the station's
            // watchdog would still be on when the heartbeats end.
            QCOMPARE(dataOf(station.received.at(at)), (QJsonObject{{"enabled", false}}));
            // The one of the opening, then the one of the shutdown.
            QCOMPARE(station.countOf("set_lounge_watchdog"), 2);
        } else {
            QVERIFY2(took < 300, qPrintable(QString::number(took)));
            QCOMPARE(station.countOf("set_lounge_watchdog"), 0);
        }
        QVERIFY(!rig.rc().link(id));
        QTRY_COMPARE(station.closeCodes, QList<int>{1000});
        const int beats = station.countOf("lounge_heartbeat");
        // Longer than two heartbeat intervals of 500 ms, so a timer that survived the shutdown
        // would be noticed.
        kivotest::spin(1200);
        QCOMPARE(station.countOf("lounge_heartbeat"), beats);
        // The watchdogs are switched off at the stations and not in the settings. The user's
        // choice must still be there at the next start.
        QCOMPARE(QSettings().value("raceControl/watchdog").toBool(), safetyLink);
    }

    // Uses the station program without its lounge handler. The state request fails there, which
    // gives a state of its own: the connection is fine and stays open, but commands are refused.
    void stationWithoutTheLoungeHandlerHasNoRaceControl()
    {
        RaceRig rig;
        kivotest::StationProcess::Options o;
        o.noLounge = true;
        kivotest::StationProcess station("127.0.0.2", StationFleet::freePort(1), o);
        QVERIFY(station.start());
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        // The station runs as a separate process, hence the longer limit of 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(rig.stateOf(id), RaceStationState::NoRaceControl, 10000);
        QVERIFY(rig.rc().link(id)->isOpen());
        bool ok = true;
        rig.rc().command(id, "action_lounge_stop", {}, [&](bool r) { ok = r; });
        QVERIFY(!ok);
    }

    // A helicopter station is Online but not supported. Both command paths skip it: commandAll
    // counts 0 stations, and command calls back without waiting.
    void helicopterStationTakesNoCommands()
    {
        RaceRig rig;
        kivotest::StationProcess::Options o;
        o.helicopter = true;
        kivotest::StationProcess station("127.0.0.2", StationFleet::freePort(1), o);
        QVERIFY(station.start());
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        QTRY_COMPARE_WITH_TIMEOUT(rig.stateOf(id), RaceStationState::Online, 10000);
        const velarc::RaceStation *s = rig.rc().station(id);
        QCOMPARE(s->lounge.value("vehicleType").toString(), QStringLiteral("rc_helicopter"));
        QVERIFY(!s->isLoungeSupported());
        int total = -1;
        rig.rc().commandAll("action_lounge_stop", {}, [&](int t, int) { total = t; });
        QCOMPARE(total, 0);
        bool called = false;
        rig.rc().command(id, "action_lounge_stop", {}, [&](bool) { called = true; });
        QVERIFY(called);
        // Leaves time for a stop that was sent by mistake to reach the process before its last
        // output is checked.
        kivotest::spin(100);
        QVERIFY(!station.lastStopped());
    }

    // Runs the stop, speed cap and release against the station program itself, and compares the
    // record with what the station says through other channels.
    void realStationStopsReleasesAndPinsItsTransmitter()
    {
        RaceRig rig;
        kivotest::StationProcess::Options o;
        o.deviceId = "E6614104032B6D2F";
        kivotest::StationProcess station("127.0.0.2", StationFleet::freePort(1), o);
        QVERIFY(station.start());
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().openIncludedStations();
        // The transmitter id may come later than the first state, so the test waits for the pin
        // and then checks that taking it left the station Online.
        QTRY_COMPARE_WITH_TIMEOUT(rig.rc().station(id)->deviceId, QStringLiteral("E6614104032B6D2F"), 10000);
        QCOMPARE(rig.stateOf(id), RaceStationState::Online);
        // A second client reads the station's own account.
        kivotest::JsonClient second;
        second.socket.open(QUrl(QStringLiteral("ws://127.0.0.2:%1").arg(station.port())));
        QTRY_COMPARE(second.socket.state(), QAbstractSocket::ConnectedState);
        bool ok = false;
        rig.rc().command(id, "action_lounge_stop", {}, [&](bool r) { ok = r; });
        QTRY_VERIFY(ok);
        // The answer is put into the record before the callback reports success, so the new state
        // can be read without further waiting.
        QVERIFY(rig.rc().station(id)->isStopped());
        QCOMPARE(second.ask("get_lounge_state").value("data").toObject().value("stopReason").toString(),
                 QStringLiteral("operator"));
        QTRY_VERIFY(station.lastStopped());
        ok = false;
        rig.rc().command(id, "set_lounge_speed_cap", {{"enabled", true}, {"percent", 50}}, [&](bool r) { ok = r; });
        QTRY_VERIFY(ok);
        QCOMPARE(rig.rc().station(id)->speedCapPercent(), 50);
        ok = false;
        rig.rc().command(id, "action_lounge_release", {}, [&](bool r) { ok = r; });
        QTRY_VERIFY(ok);
        QVERIFY(!rig.rc().station(id)->isStopped());
        QTRY_VERIFY(!station.lastStopped());
        // The live push keeps coming.
        QTRY_VERIFY(rig.rc().station(id)->live.contains("gear"));
    }
};

// Sockets and timers need an event loop but no windows, so a QCoreApplication is enough and the
// test runs without a display.
QTEST_GUILESS_MAIN(TestRaceControl)
#include "tst_racecontrol.moc"
