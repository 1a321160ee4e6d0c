// The lounge events against the real controller over a real socket.

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wsloungehandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QSettings>
#include <QTest>

using kivotest::ApiRig;
using kivotest::JsonClient;

// Sends lounge requests from a JSON client over a socket to the controller inside ApiRig, then
// checks the replies, the pushed events and the controller's own state. Each test body builds its
// own rig, so expected values such as 30, 60 and 2000 are the starting settings. ask() returns the
// reply to its request; events that came in ahead of it are held in earlier and counted in
// pushesBefore, while takeEvent() waits for a push. A client has to subscribe before the change
// whose push it wants to see. Tests that need a running car call connectAll(), wait for
// canStartTransmission() and only then start.
class TestWsLoungeHandler : public QObject
{
    Q_OBJECT

private slots:
    // Fixes the reply's shape as well as its values: this read request answers with event and
    // data, and must not carry a success key.
    void stateCarriesEveryKeyOfTheWireFormat()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        const QJsonObject r = client->ask(QStringLiteral("get_lounge_state"));
        QCOMPARE(r.value("event").toString(), QStringLiteral("get_lounge_state"));
        QVERIFY(!r.contains("success"));
        const QJsonObject d = r.value("data").toObject();
        const QStringList keys{"deviceId", "profileName", "vehicleType", "supported", "platform", "stopped",
                               "stopReason", "pitLimiter", "pitLimiterPercent", "speedCap", "speedCapPercent",
                               "reverseAllowed", "watchdog", "watchdogTimeoutMs", "live"};
        // Equal counts plus the lookup of each key below also rule out an extra key. The lists are
        // not compared directly because QJsonObject::keys() comes back sorted, not in the order
        // written here.
        QCOMPARE(QStringList(d.keys()).size(), keys.size());
        for (const QString &k : keys)
            QVERIFY2(d.contains(k), qPrintable(k));
        QCOMPARE(d.value("deviceId").toString(), QString());
        QCOMPARE(d.value("platform").toString(), QStringLiteral("windows"));
        QCOMPARE(d.value("vehicleType").toString(), QStringLiteral("rc_car"));
        QCOMPARE(d.value("supported").toBool(), true);
        QCOMPARE(d.value("pitLimiterPercent").toInt(), 30);
        QCOMPARE(d.value("speedCapPercent").toInt(), 60);
        QCOMPARE(d.value("watchdog").toBool(), false);
        QCOMPARE(d.value("watchdogTimeoutMs").toInt(), 2000);
        const QJsonObject live = d.value("live").toObject();
        // Only the number of live keys is fixed here, with three of them checked by name, so a new
        // live field means changing this 11.
        QCOMPARE(live.size(), 11);
        // Nothing was connected in this test, and the link quality then reads -1, which keeps it
        // apart from a measured 0.
        QCOMPARE(live.value("linkQuality").toInt(), -1);
        QCOMPARE(live.value("transmitterConnected").toBool(), false);
        QCOMPARE(live.value("running").toBool(), false);
    }

    // Each row is one request to a fresh rig and two keys of the reply: the value the request aims
    // at, and a second one that shows what was kept or set along with it.
    void settersKeepWhatTheyAreNotGiven_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("expected");
        QTest::addColumn<QString>("otherKey");
        QTest::addColumn<QJsonValue>("otherExpected");

        // 150 is cut to 100. With no enabled field in the request the flag stays at its starting
        // false.
        QTest::newRow("cap clamped, flag kept") << "set_lounge_speed_cap" << QJsonObject{{"percent", 150}}
                                                << "speedCapPercent" << QJsonValue(100) << "speedCap" << QJsonValue(false);
        // -20 is raised to 0, and the flag in the same request still takes effect.
        QTest::newRow("cap negative") << "set_lounge_speed_cap" << QJsonObject{{"enabled", true}, {"percent", -20}}
                                      << "speedCapPercent" << QJsonValue(0) << "speedCap" << QJsonValue(true);
        // 50.5 is not a whole number, so the percentage stays 30 rather than becoming 50 or 51.
        // The fields are judged one by one: enabled is still applied.
        QTest::newRow("pit fraction ignored") << "set_lounge_pit_limiter" << QJsonObject{{"enabled", true}, {"percent", 50.5}}
                                              << "pitLimiterPercent" << QJsonValue(30) << "pitLimiter" << QJsonValue(true);
        // Strings are not converted: "50" leaves 30 in place and "yes" leaves the flag false.
        QTest::newRow("pit string ignored") << "set_lounge_pit_limiter" << QJsonObject{{"percent", "50"}, {"enabled", "yes"}}
                                            << "pitLimiterPercent" << QJsonValue(30) << "pitLimiter" << QJsonValue(false);
        // 1e300 does not fit an int, and converting it directly would be undefined in C++. It is
        // expected to be ignored, leaving 30, not clamped to the top of the range.
        QTest::newRow("pit huge ignored") << "set_lounge_pit_limiter" << QJsonObject{{"percent", 1e300}}
                                          << "pitLimiterPercent" << QJsonValue(30) << "pitLimiter" << QJsonValue(false);
        // The timeout is held between 500 and 30000 ms: 100 becomes 500 here, and 60000 becomes
        // 30000 in the next row.
        QTest::newRow("watchdog low") << "set_lounge_watchdog" << QJsonObject{{"enabled", true}, {"timeoutMs", 100}}
                                      << "watchdogTimeoutMs" << QJsonValue(500) << "watchdog" << QJsonValue(true);
        QTest::newRow("watchdog high, flag kept") << "set_lounge_watchdog" << QJsonObject{{"timeoutMs", 60000}}
                                                  << "watchdogTimeoutMs" << QJsonValue(30000) << "watchdog" << QJsonValue(false);
        // The second key shows that forbidding reverse does not stop the car.
        QTest::newRow("reverse") << "set_lounge_reverse" << QJsonObject{{"allowed", false}}
                                 << "reverseAllowed" << QJsonValue(false) << "stopped" << QJsonValue(false);
        // A JSON 0 is a number, not a boolean, so it does not count as false and reverse stays
        // allowed.
        QTest::newRow("reverse wrong type keeps") << "set_lounge_reverse" << QJsonObject{{"allowed", 0}}
                                                  << "reverseAllowed" << QJsonValue(true) << "stopped" << QJsonValue(false);
    }

    void settersKeepWhatTheyAreNotGiven()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, key);
        QFETCH(QJsonValue, expected);
        QFETCH(QString, otherKey);
        QFETCH(QJsonValue, otherExpected);
        ApiRig api;
        auto client = api.client();
        // A setter answers with the lounge state in data, so the result can be read from its own
        // reply without a get_lounge_state.
        const QJsonObject d = client->ask(event, data).value("data").toObject();
        QCOMPARE(d.value(key), expected);
        QCOMPARE(d.value(otherKey), otherExpected);
    }

    void dataThatIsNoObjectIsServedAsEmpty()
    {
        ApiRig api;
        auto client = api.client();
        // Sent as raw text because ask() is given its data as an object and could not send an
        // array. The reply then has to be fetched with takeReply().
        client->sendText(QStringLiteral("{\"event\":\"set_lounge_speed_cap\",\"data\":[1,2]}"));
        const QJsonObject d = client->takeReply(QStringLiteral("set_lounge_speed_cap")).value("data").toObject();
        // Still the starting 60: neither 1 nor 2 from the array was taken as a percentage, and the
        // request was answered all the same.
        QCOMPARE(d.value("speedCapPercent").toInt(), 60);
    }

    void stopPushesBeforeTheReplyAndKeepsTheFirstReason()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->subscribe({"event_lounge_state"}));
        const QJsonObject r = client->ask(QStringLiteral("action_lounge_stop"));
        // Exactly one push came in ahead of the reply, so a subscriber knows of the stop by the
        // time the sender gets its answer.
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(kivotest::parse(client->earlier.first()).value("event").toString(), QStringLiteral("event_lounge_state"));
        QCOMPARE(r.value("data").toObject().value("stopped").toBool(), true);
        QCOMPARE(r.value("data").toObject().value("stopReason").toString(), QStringLiteral("operator"));
        // Comparing the whole object shows that a heartbeat reply carries the stopped flag and
        // nothing else, not the full state.
        QCOMPARE(client->ask(QStringLiteral("lounge_heartbeat")),
                 (QJsonObject{{"event", "lounge_heartbeat"}, {"data", QJsonObject{{"stopped", true}}}}));
        // Kept on disk for a restart.
        QSettings s;
        QCOMPARE(s.value("lounge/stopped").toBool(), true);
        // Release clears the reason together with the flag. A reason left behind would be kept by
        // the next stop, since a stop does not replace one already set.
        const QJsonObject released = client->ask(QStringLiteral("action_lounge_release")).value("data").toObject();
        QCOMPARE(released.value("stopped").toBool(), false);
        QCOMPARE(released.value("stopReason").toString(), QString());
    }

    // Runs the car with the throttle up, turns the watchdog on, then sends no more heartbeats. The
    // stop must show in the controller, in the pushes and in the frames the transmitter receives.
    void silentRaceControlStopsTheCarAtNeutral()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        api.rig.setThrottle(0.6f);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_lounge_state"}));
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().canStartTransmission(), 3000);
        QCOMPARE(client->ask(QStringLiteral("lounge_heartbeat")).value("data").toObject().value("stopped").toBool(), false);
        // Off during the set-up, so the time spent starting the transmission cannot count as
        // silence.
        api.controller().setLoungeWatchdog(false, 2000);
        // The throttle goes back to 0 and the rig spins before the start, so the car starts at
        // rest and the 0.6 set afterwards is a fresh movement.
        api.rig.setThrottle(0.0f);
        kivotest::ControllerRig::spin(40);
        api.controller().startTransmission();
        QTRY_VERIFY(api.controller().isRunning());
        api.rig.setThrottle(0.6f);
        // Proves the throttle really left neutral, which is 992 on this channel. Without this the
        // 992 checked at the end could simply mean that it had never moved. The pointer is tested
        // first because no frame may have arrived yet.
        QTRY_VERIFY(api.transmitter.lastRcFrame() && api.transmitter.lastRcFrame()->channels[1] > 1100);

        // 500 is the shortest timeout the setter accepts, which keeps the wait short.
        client->ask(QStringLiteral("set_lounge_watchdog"), {{"enabled", true}, {"timeoutMs", 500}});
        QTRY_COMPARE_WITH_TIMEOUT(api.controller().loungeState().stopReason, QStringLiteral("connection_lost"), 3000);
        QString lastReason;
        // Reads pushes until 500 ms pass without one and keeps the last reason, because earlier
        // pushes, such as the one for the start, can still be queued. With no push at all the
        // reason stays empty and the check below fails.
        for (QJsonObject p; !(p = client->takeEvent(QStringLiteral("event_lounge_state"), 500)).isEmpty();)
            lastReason = p.value("data").toObject().value("stopReason").toString();
        QCOMPARE(lastReason, QStringLiteral("connection_lost"));
        // Frames recorded before the stop are dropped, so the three awaited next were sent after
        // it. They also show that the link keeps sending while stopped. The throttle input is
        // still at 0.6, so neutral can only come from the stop.
        api.transmitter.clearRecords();
        QVERIFY(api.transmitter.waitForRcFrames(3));
        QCOMPARE(int(api.transmitter.lastRcFrame()->channels[1]), 992);
        // An operator stop now keeps the watchdog's reason.
        const QJsonObject again = client->ask(QStringLiteral("action_lounge_stop")).value("data").toObject();
        QCOMPARE(again.value("stopReason").toString(), QStringLiteral("connection_lost"));
    }

    void livePushComesTenTimesASecond()
    {
        ApiRig api;
        // Shortened from 100 to 20 ms so the test need not wait for the normal rate. That rate is
        // checked through the constant at the end: 1000 / 100 gives ten pushes a second.
        api.handler<velarc::WsLoungeHandler>()->setLiveIntervalMs(20);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_lounge_live"}));
        const QJsonObject live = client->takeEvent(QStringLiteral("event_lounge_live"));
        QCOMPARE(live.value("data").toObject().value("stopped").toBool(), false);
        // A second push with no change in between shows that the timer repeats.
        QVERIFY(!client->takeEvent(QStringLiteral("event_lounge_live")).isEmpty());
        QCOMPARE(velarc::WsLoungeHandler::LiveIntervalMs, 100);
    }

    void runningChangePushesTheState()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        auto client = api.client();
        QVERIFY(client->subscribe({"event_lounge_state"}));
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().canStartTransmission(), 3000);
        api.controller().startTransmission();
        QTRY_VERIFY(api.controller().isRunning());
        // Only one push is taken, unlike in the profile switch below, so this one must already say
        // running.
        const QJsonObject push = client->takeEvent(QStringLiteral("event_lounge_state"));
        QCOMPARE(push.value("data").toObject().value("live").toObject().value("running").toBool(), true);
    }

    void profileSwitchPushesTheNewName()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->subscribe({"event_lounge_state"}));
        // The switch is made on the profile manager, not by a client request, so the push has to
        // come from the handler following the controller.
        velarc::ProfileManager *pm = api.controller().profileManager();
        const QString id = pm->createProfile(QStringLiteral("Buggy"));
        QVERIFY(pm->setActiveProfile(id));
        QString name;
        // Earlier pushes may still carry the old name. The loop reads on until Buggy turns up, or
        // gives up after 2000 ms without a push.
        for (QJsonObject p; name != QLatin1String("Buggy")
                            && !(p = client->takeEvent(QStringLiteral("event_lounge_state"), 2000)).isEmpty();)
            name = p.value("data").toObject().value("profileName").toString();
        QCOMPARE(name, QStringLiteral("Buggy"));
    }

    void helicopterStationRefusesActionsOnly()
    {
        ApiRig api;
        QVERIFY(api.rig.connectHelicopter());
        auto client = api.client();
        // The refusal is an error event whose source names the refused request, not a reply under
        // the request's own name.
        QCOMPARE(client->ask(QStringLiteral("action_lounge_release")),
                 (QJsonObject{{"event", "error"},
                              {"source", "action_lounge_release"},
                              {"message", "Race control is for RC cars; this station drives a helicopter"}}));
        QCOMPARE(client->ask(QStringLiteral("action_lounge_stop")).value("event").toString(), QStringLiteral("error"));
        // The refused stop must leave no trace in the controller's state.
        QCOMPARE(api.controller().loungeState().stopped, false);
        const QJsonObject d = client->ask(QStringLiteral("get_lounge_state")).value("data").toObject();
        QCOMPARE(d.value("supported").toBool(), false);
        QCOMPARE(d.value("vehicleType").toString(), QStringLiteral("rc_helicopter"));
        // Reading and setting still work on a helicopter station; only the stop and release
        // actions are refused.
        QCOMPARE(client->ask(QStringLiteral("set_lounge_reverse"), {{"allowed", false}})
                     .value("data").toObject().value("reverseAllowed").toBool(), false);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp; without it the
// meta-object code is missing at link time.
QTEST_MAIN(TestWsLoungeHandler)
#include "tst_wsloungehandler.moc"
