// The telemetry events against the real controller fed by the simulated
// transmitter; the pushes coalesced per tick.

#include "core/crsftelemetry.h"
#include "core/velarccontroller.h"
#include "server/wstelemetryhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;

// Checks the telemetry replies and pushes against a real controller that receives its data from a
// simulated transmitter. Requests read or change the controller's state, and the tests look at the
// reply, at the controller and at the pushes that arrived ahead of the reply. Staleness is tested
// with a replaced clock and coalescing with a shortened push interval, so neither depends on the
// defaults. A subscription has to be in place before the change whose push is expected.
class TestWsTelemetryHandler : public QObject
{
    Q_OBJECT

private slots:
    void beforeAnyTelemetry()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        const QJsonObject link = client->ask("get_link_statistics").value("data").toObject();
        QCOMPARE(link.size(), 12);
        QCOMPARE(link.value("hasLink").toBool(), false);
        QCOMPARE(link.value("carLinked").toBool(), false);
        for (const QString &k : link.keys()) {
            // The two booleans are left out because toInt() would give them the fallback. For the
            // other fields -99 shows up if a key isn't a number, so the 0 is a real one.
            if (k != "hasLink" && k != "carLinked")
                QCOMPARE(link.value(k).toInt(-99), 0);
        }
        const QJsonObject gps = client->ask("get_gps").value("data").toObject();
        QCOMPARE(gps.size(), 9);
        QCOMPARE(gps.value("hasFix").toBool(), false);
        // Before the first fix the age is -1, which no real age can be, while the plain satellite
        // count is 0.
        QCOMPARE(gps.value("ageMs").toDouble(), -1.0);
        QCOMPARE(gps.value("searchingSatellites").toInt(), -1);
        QCOMPARE(gps.value("satellites").toInt(), 0);
        QCOMPARE(client->ask("get_telemetry_sensors").value("data").toObject().value("sensors").toArray().size(), 0);
    }

    void linkStatisticsArriveAndRowsGoStale()
    {
        ApiRig api;
        auto *h = api.handler<velarc::WsTelemetryHandler>();
        QVERIFY(h);
        QVERIFY(api.connectAll());
        QVERIFY(api.transmitter.sendLinkStatistics());
        // Sending just puts the frame on its way. The request below reads what the controller
        // holds, so the controller must have it first.
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().hasLinkStatistics(), 5000);
        auto client = api.client();
        const QJsonObject link = client->ask("get_link_statistics").value("data").toObject();
        QCOMPARE(link.value("hasLink").toBool(), true);
        QCOMPARE(link.value("uplinkRssi1").toInt(), -50);
        QCOMPARE(link.value("linkQuality").toInt(), 100);
        QCOMPARE(link.value("snr").toInt(), 9);
        QCOMPARE(link.value("txPower").toInt(), 3);

        QTRY_VERIFY_WITH_TIMEOUT(!api.controller().telemetrySensorRows().isEmpty(), 5000);
        // A copy, taken before the rename and the deletion below: its key and its original label
        // are needed after the row has changed.
        const velarc::TelemetryRow row = api.controller().telemetrySensorRows().first();
        // Freezes the handler's clock at the given time and asks again, so the age of the row is
        // exact and no real waiting is needed. The clock stays frozen after the last call.
        auto staleOf = [&](qint64 now) {
            h->setClock([now] { return now; });
            const QJsonObject first = client->ask("get_telemetry_sensors").value("data").toObject().value("sensors")
                                          .toArray().first().toObject();
            return first.value("stale").toBool();
        };
        // The limit itself still counts as fresh: 2000 ms isn't stale, 2001 ms is.
        QVERIFY(!staleOf(row.lastUpdateMs + 2000));
        QVERIFY(staleOf(row.lastUpdateMs + 2001));

        // Rename with blanks; pin it and delete it: the dashboard push leaves before the reply.
        QVERIFY(client->subscribe({"event_telemetry_dashboard"}));
        // The blanks around the name are cut, so "  Mine " becomes "Mine". The default label stays
        // as it was, separate from the given one.
        const QJsonObject renamed = client->ask("action_telemetry_sensor_rename", {{"id", row.key}, {"name", "  Mine "}});
        QCOMPARE(renamed.value("success").toBool(), true);
        QJsonObject first = renamed.value("data").toObject().value("sensors").toArray().first().toObject();
        QCOMPARE(first.value("label").toString(), QStringLiteral("Mine"));
        QCOMPARE(first.value("defaultLabel").toString(), row.label);
        // The 7 isn't a string. It is kept as an empty entry and not dropped, so the list still
        // has two.
        const QJsonObject pinned = client->ask("set_telemetry_dashboard", {{"pinned", QJsonArray{row.key, 7}}});
        QCOMPARE(pinned.value("data").toObject().value("pinned").toArray(), (QJsonArray{row.key, ""}));
        QCOMPARE(client->pushesBefore, 1);
        // Pinning the same list again succeeds but changes nothing, so there is no push.
        QCOMPARE(client->ask("set_telemetry_dashboard", {{"pinned", QJsonArray{row.key, 7}}}).value("success").toBool(), true);
        QCOMPARE(client->pushesBefore, 0);
        // Deleting an unknown sensor is a success without effect, and the dashboard isn't pushed.
        QCOMPARE(client->ask("action_telemetry_sensor_delete", {{"id", "nope"}}).value("success").toBool(), true);
        QCOMPARE(client->pushesBefore, 0);
        // The sensor is still pinned, so deleting it changes the dashboard as well, and that is
        // what causes the push.
        QCOMPARE(client->ask("action_telemetry_sensor_delete", {{"id", row.key}}).value("success").toBool(), true);
        QCOMPARE(client->pushesBefore, 1);
        QVERIFY(!api.controller().telemetryDashboard().contains(row.key));
        // Without "pinned" every sensor is unpinned.
        QCOMPARE(client->ask("set_telemetry_dashboard").value("data").toObject().value("pinned").toArray(), QJsonArray{});
        QCOMPARE(client->ask("action_telemetry_sensors_clear").value("data").toObject().value("sensors").toArray(),
                 QJsonArray{});
    }

    void discoveryDefaultsToOn()
    {
        ApiRig api;
        auto client = api.client();
        QCOMPARE(client->ask("set_telemetry_discovery", {{"enabled", false}}).value("data").toObject().value("discover").toBool(),
                 false);
        QCOMPARE(api.controller().telemetryDiscover(), false);
        // 0 is a number and not a boolean, so it isn't read as false: the default, on, applies.
        QCOMPARE(client->ask("set_telemetry_discovery", {{"enabled", 0}}).value("data").toObject().value("discover").toBool(), true);
        QCOMPARE(api.controller().telemetryDiscover(), true);
    }

    void pushesAreCoalescedPerTick()
    {
        ApiRig api;
        auto *h = api.handler<velarc::WsTelemetryHandler>();
        // Set before subscribing. The waits below are measured against this 200 ms tick: 500 ms
        // spans at least two of them.
        h->setPushIntervalMs(200);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_link_statistics", "event_gps", "event_telemetry_sensors"}));
        // Nothing changed: no push over several ticks.
        QTest::qWait(500);
        QCOMPARE(client->messages.size(), 0);

        // The loop doesn't return to the event loop, so the ten signals all come before the next
        // tick and must end in one push.
        for (int i = 0; i < 10; ++i)
            emit api.controller().linkStatisticsUpdated(velarc::LinkStatistics{});
        QTRY_VERIFY_WITH_TIMEOUT(!client->messages.isEmpty(), 2000);
        // Two more ticks pass in 450 ms, enough for a wrongly repeated push to show up.
        QTest::qWait(450);
        // One push of each kind at most, however many signals came.
        auto count = [&](const QString &name) {
            int n = 0;
            for (const QString &m : client->messages)
                n += parse(m).value("event").toString() == name ? 1 : 0;
            return n;
        };
        QCOMPARE(count("event_link_statistics"), 1);
        QVERIFY(count("event_telemetry_sensors") <= 1);
        QCOMPARE(count("event_gps"), 0);
        // Cleared so that the positions 0 to 2 below refer to the next batch alone.
        client->messages.clear();

        // A link change marks both link statistics and sensors, pushed in that order.
        emit api.controller().carLinkChanged(false);
        emit api.controller().gpsUpdated(velarc::GpsFix{});
        // The order goes by kind and not by signal: GPS was signalled last but is pushed between
        // the other two.
        QTRY_COMPARE_WITH_TIMEOUT(client->messages.size(), 3, 2000);
        QCOMPARE(parse(client->messages.at(0)).value("event").toString(), QStringLiteral("event_link_statistics"));
        QCOMPARE(parse(client->messages.at(1)).value("event").toString(), QStringLiteral("event_gps"));
        QCOMPARE(parse(client->messages.at(2)).value("event").toString(), QStringLiteral("event_telemetry_sensors"));
    }
};

QTEST_MAIN(TestWsTelemetryHandler)
#include "tst_wstelemetryhandler.moc"
