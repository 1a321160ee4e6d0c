// The LED strip events against the real controller; the push to a simulated
// receiver console over a pseudo-terminal.

#include "core/ledsettings.h"
#include "core/velarccontroller.h"
#include "server/wsledhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;

namespace {

// Drives the LED events through a client and compares both the reply and the settings the
// controller then holds. Each test has its own ApiRig, so settings start anew every time. The two
// helpers above the class build the expected colour objects and put numbered zones straight into
// the controller, past the socket. Many steps within a test build on the ones before them, above
// all on the selected index and the colour left behind, so their order matters. The last test also
// connects the simulated receiver and follows a push from start to end.
QJsonObject rgb(int r, int g, int b)
{
    return QJsonObject{{"r", r}, {"g", g}, {"b", b}};
}

// Replaces mode and zones in the current settings and keeps the rest. The zones get red values 10,
// 20, 30 and so on in list order, so a colour in a reply tells which zone it came from. Returns
// the settings as handed to the controller, not as read back.
velarc::LedSettings withZones(velarc::VelarcController &c, int mode, QList<std::pair<int, int>> zones)
{
    velarc::LedSettings s = c.ledSettings();
    s.mode = mode;
    s.rangeZones.clear();
    int n = 0;
    for (const auto &[a, b] : zones) {
        velarc::LedZone z;
        z.startPercent = a;
        z.endPercent = b;
        // The counter rises before it is used, so the first zone gets 10. The cast to quint8 keeps
        // the values distinct for up to 25 zones; the 26th would wrap from 260 to 4.
        z.color = velarc::RgbColor{quint8(10 * ++n), 0, 0};
        s.rangeZones << z;
    }
    c.setLedSettings(s);
    return s;
}

} // namespace

class TestWsLedHandler : public QObject
{
    Q_OBJECT

private slots:
    // Values out of range are moved to the nearest limit and still count as success: 1000 LEDs
    // become 300, brightness 100 becomes 99. A fraction is not rounded, so a count of 2.5 ends at
    // the lower limit 1. The power button index has no such upper limit at 12345, and a string is
    // not parsed as a number but stored as -1.
    void limits_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("count 0") << "set_led_count" << QJsonObject{{"count", 0}} << "ledCount" << 1;
        QTest::newRow("count 1000") << "set_led_count" << QJsonObject{{"count", 1000}} << "ledCount" << 300;
        QTest::newRow("count fraction") << "set_led_count" << QJsonObject{{"count", 2.5}} << "ledCount" << 1;
        QTest::newRow("brightness 100") << "set_led_brightness" << QJsonObject{{"brightness", 100}} << "brightness" << 99;
        QTest::newRow("brightness -5") << "set_led_brightness" << QJsonObject{{"brightness", -5}} << "brightness" << 0;
        QTest::newRow("percentage 150") << "set_active_percentage" << QJsonObject{{"percentage", 150}} << "activePercentage" << 100;
        QTest::newRow("power button") << "set_power_button" << QJsonObject{{"buttonIndex", 12345}} << "powerButtonIndex" << 12345;
        QTest::newRow("power button string") << "set_power_button" << QJsonObject{{"buttonIndex", "3"}} << "powerButtonIndex" << -1;
    }

    void limits()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, key);
        QFETCH(int, stored);
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        const QJsonObject r = client->ask(event, data);
        QCOMPARE(r.value("success").toBool(), true);
        // The reply must report the stored value and not the one sent; the second request then
        // checks that the settings agree with it.
        QCOMPARE(r.value(key).toInt(), stored);
        QCOMPARE(client->ask("get_led_settings").value("data").toObject().value(key).toInt(), stored);
    }

    // The last three rows are refused for another reason than a missing key. With no zone in the
    // settings there is nothing to remove or set, and the trigger needs a connected receiver.
    void missingKeysAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        QTest::newRow("power") << "set_led_power" << "Missing 'on' parameter";
        QTest::newRow("brightness") << "set_led_brightness" << "Missing 'brightness' parameter";
        QTest::newRow("mode") << "set_led_mode" << "Missing 'mode' parameter";
        QTest::newRow("selected") << "set_selected_led" << "Missing 'index' parameter";
        QTest::newRow("count") << "set_led_count" << "Missing 'count' parameter";
        QTest::newRow("percentage") << "set_active_percentage" << "Missing 'percentage' parameter";
        QTest::newRow("power button") << "set_power_button" << "Missing 'buttonIndex' parameter";
        QTest::newRow("selected zone") << "set_selected_zone" << "Missing 'index' parameter";
        QTest::newRow("remove zone") << "remove_zone" << "Invalid zone index";
        QTest::newRow("set zone") << "set_zone" << "Invalid zone index";
        QTest::newRow("trigger") << "trigger_led_config" << "Receiver not connected over USB";
    }

    void missingKeysAreRefusedAndChangeNothing()
    {
        QFETCH(QString, event);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        // Taken after the client has connected, so that only the refused request lies between the
        // two snapshots.
        const QByteArray before = api.storedState();
        const velarc::LedSettings led = api.controller().ledSettings();
        // Sends an unrelated key, so the data object is not empty and the refusal must come from
        // the key that is absent.
        QCOMPARE(client->ask(event, {{"other", 1}}), (QJsonObject{{"event", event}, {"success", false}, {"message", message}}));
        QCOMPARE(api.controller().ledSettings(), led);
        QCOMPARE(api.storedState(), before);
    }

    void settingsObjectHidesThePushState()
    {
        ApiRig api;
        auto client = api.client();
        const QJsonObject d = client->ask("get_led_settings").value("data").toObject();
        // QJsonObject::keys() returns the keys sorted, so the expected list has to stay in
        // alphabetical order. The pending flag and the push state belong to get_led_status and
        // must not appear here.
        QCOMPARE(QStringList(d.keys()),
                 (QStringList{"activePercentage", "brightness", "globalColor", "ledColors", "ledCount", "mode", "powerButtonIndex",
                              "powerOn", "rangeZones", "selectedLedIndex", "selectedZoneIndex"}));
        QCOMPARE(client->ask("get_led_status").value("data").toObject(),
                 (QJsonObject{{"powerOn", true}, {"brightness", 99}, {"configPending", false}, {"configLedIndex", 0},
                              {"configState", "idle"}}));
        // A changed brightness is something the receiver has yet to get, so the status turns to
        // pending although no receiver is connected.
        QCOMPARE(client->ask("set_led_brightness", {{"brightness", 40}}).value("success").toBool(), true);
        QCOMPARE(client->ask("get_led_status").value("data").toObject().value("configPending").toBool(), true);
        // Power and mode are not marked for sending.
        QCOMPARE(client->ask("set_led_power", {{"on", "yes"}}).value("powerOn").toBool(), false);
        // Mode names are case-sensitive, and an unknown one is not refused but falls back to
        // global.
        QCOMPARE(client->ask("set_led_mode", {{"mode", "PER_LED"}}).value("mode").toString(), QStringLiteral("global"));
        QCOMPARE(client->ask("set_led_mode", {{"mode", "range"}}).value("mode").toString(), QStringLiteral("range"));
    }

    void colorFollowsTheMode()
    {
        ApiRig api;
        auto client = api.client();
        // Global: missing components come from the colour object's defaults.
        QCOMPARE(client->ask("set_led_color", {{"color", QJsonObject{{"r", 255}}}}).value("color").toObject(), rgb(255, 255, 0));
        // The controller must hold the same colour as the reply: r was sent, g 255 and b 0 were
        // filled in. The next request builds on it: 300 keeps 300 - 256 = 44, -1 becomes 255, and
        // the g that is not sent stays at the 255 stored here.
        QCOMPARE(api.controller().ledSettings().globalColor, (velarc::RgbColor{255, 255, 0}));
        // Loose components default to the global colour and keep their low byte.
        QCOMPARE(client->ask("set_led_color", {{"r", 300}, {"b", -1}}).value("color").toObject(), rgb(44, 255, 255));

        // Per LED: the index is not limited by the count.
        QVERIFY(client->ask("set_led_mode", {{"mode", "per_led"}}).value("success").toBool());
        QVERIFY(client->ask("set_led_color", {{"index", 50}, {"color", rgb(1, 2, 3)}}).value("success").toBool());
        // Colours are kept as a list of index and colour pairs, not as one slot per LED, so LED 50
        // is the first and only entry.
        QCOMPARE(api.controller().ledSettings().ledColors.size(), 1);
        QCOMPARE(api.controller().ledSettings().ledColors.at(0).index, 50);
        // A second colour for the same index must overwrite the entry; the size check after it
        // would catch a duplicate.
        QVERIFY(client->ask("set_led_color", {{"index", 50}, {"color", rgb(4, 5, 6)}}).value("success").toBool());
        QCOMPARE(api.controller().ledSettings().ledColors.size(), 1);
        QCOMPARE(api.controller().ledSettings().ledColors.at(0).color, (velarc::RgbColor{4, 5, 6}));

        // Range: an index outside the zones changes no colour.
        const velarc::LedSettings before = withZones(api.controller(), velarc::LedSettings::Range, {{0, 50}});
        // The request reports success even though no zone has index 3, so only the stored zones
        // show that nothing was changed.
        QVERIFY(client->ask("set_led_color", {{"zoneIndex", 3}, {"color", rgb(9, 9, 9)}}).value("success").toBool());
        QCOMPARE(api.controller().ledSettings().rangeZones, before.rangeZones);
        QVERIFY(client->ask("set_led_color", {{"zoneIndex", 0}, {"color", rgb(9, 9, 9)}}).value("success").toBool());
        QCOMPARE(api.controller().ledSettings().rangeZones.at(0).color, (velarc::RgbColor{9, 9, 9}));
    }

    void selectedLedReportsItsColour()
    {
        ApiRig api;
        auto client = api.client();
        // Fixes the count first, because the index limits and the place of an LED within the zones
        // both depend on it.
        QVERIFY(client->ask("set_led_count", {{"count", 10}}).value("success").toBool());
        withZones(api.controller(), velarc::LedSettings::Range, {{0, 30}, {30, 100}});
        const QJsonObject r = client->ask("set_selected_led", {{"index", 3}});
        QCOMPARE(r.value("selectedLedIndex").toInt(), 3);
        // LED 3 of 10 lies in the second zone, which withZones() coloured 20, 0, 0. In range mode
        // the reply takes its colour from the zone and not from the global colour.
        QCOMPARE(r.value("color").toObject(), rgb(20, 0, 0));
        // The index is limited to 0 up to count - 1: with 10 LEDs, 99 becomes 9 and -4 becomes 0.
        QCOMPARE(client->ask("set_selected_led", {{"index", 99}}).value("selectedLedIndex").toInt(), 9);
        QCOMPARE(client->ask("set_selected_led", {{"index", -4}}).value("selectedLedIndex").toInt(), 0);
        // Selects an LED that the smaller count below no longer has. Going from 10 to 5 LEDs must
        // pull the selection from 7 back to 4, the last one left.
        QCOMPARE(client->ask("set_selected_led", {{"index", 7}}).value("selectedLedIndex").toInt(), 7);
        QCOMPARE(client->ask("set_led_count", {{"count", 5}}).value("ledCount").toInt(), 5);
        QCOMPARE(api.controller().ledSettings().selectedLedIndex, 4);
    }

    void zones()
    {
        ApiRig api;
        auto client = api.client();
        withZones(api.controller(), velarc::LedSettings::Range, {{0, 60}});
        // Without parameters the new zone starts where the last one ends, here at 60, runs to 100,
        // takes the global colour and becomes the selected one.
        QCOMPARE(client->ask("add_zone").value("zoneIndex").toInt(), 1);
        velarc::LedSettings s = api.controller().ledSettings();
        QCOMPARE(s.rangeZones.at(1).startPercent, 60);
        QCOMPARE(s.rangeZones.at(1).endPercent, 100);
        QCOMPARE(s.rangeZones.at(1).color, s.globalColor);
        QCOMPARE(s.selectedZoneIndex, 1);

        // add_zone takes percentages unlimited, set_zone limits them.
        QCOMPARE(client->ask("add_zone", {{"startPercent", -10}, {"endPercent", 120}}).value("zoneIndex").toInt(), 2);
        QCOMPARE(api.controller().ledSettings().rangeZones.at(2).startPercent, -10);
        // Sends no index, so the selected zone is changed. That is zone 2, because add_zone
        // selected it just before.
        QCOMPARE(client->ask("set_zone", {{"startPercent", -10}, {"endPercent", 120}, {"color", rgb(7, 7, 7)}}),
                 (QJsonObject{{"event", "set_zone"}, {"success", true}}));
        s = api.controller().ledSettings();
        QCOMPARE(s.rangeZones.at(2).startPercent, 0);
        QCOMPARE(s.rangeZones.at(2).endPercent, 100);
        QCOMPARE(s.rangeZones.at(2).color, (velarc::RgbColor{7, 7, 7}));

        const QJsonObject sel = client->ask("set_selected_zone", {{"index", 0}});
        QCOMPARE(sel, (QJsonObject{{"event", "set_selected_zone"}, {"success", true}, {"selectedZoneIndex", 0},
                                   {"startPercent", 0}, {"endPercent", 60}, {"color", rgb(10, 0, 0)}}));
        // There are three zones, so 3 is the first index past the end.
        QCOMPARE(client->ask("set_selected_zone", {{"index", 3}}).value("message").toString(), QStringLiteral("Invalid zone index"));

        // A partial set that shrinks the list leaves the selection past its end.
        QVERIFY(client->ask("set_selected_zone", {{"index", 2}}).value("success").toBool());
        // The array replaces the whole list, which leaves a single zone while the selection still
        // stands at 2.
        QVERIFY(client->ask("set_led_settings", {{"rangeZones", QJsonArray{QJsonObject{{"startPercent", 5}}}}})
                    .value("success").toBool());
        QCOMPARE(api.controller().ledSettings().selectedZoneIndex, 2);
        // Without an index both requests fall back to the selection, and 2 no longer names a zone,
        // so they are refused and the remaining zone is left alone.
        QCOMPARE(client->ask("remove_zone").value("message").toString(), QStringLiteral("Invalid zone index"));
        QCOMPARE(client->ask("set_zone").value("message").toString(), QStringLiteral("Invalid zone index"));
        // The zone was sent with a start only: its end defaults to 100 and its colour to a
        // default-made RgbColor.
        QCOMPARE(api.controller().ledSettings().rangeZones.at(0).endPercent, 100);
        QCOMPARE(api.controller().ledSettings().rangeZones.at(0).color, velarc::RgbColor{});

        // An explicit index does not depend on the stale selection. Removing the last zone brings
        // the selection back to 0, even though the list is then empty.
        QCOMPARE(client->ask("remove_zone", {{"index", 0}}),
                 (QJsonObject{{"event", "remove_zone"}, {"success", true}, {"selectedZoneIndex", 0}}));
        QVERIFY(api.controller().ledSettings().rangeZones.isEmpty());
    }

    void partialSetAppliesInOrder()
    {
        ApiRig api;
        auto client = api.client();
        // The order in the test's name shows in the selected LED: the count of 4 is applied first,
        // so index 9 is limited to 3. Values of the wrong type do not make the request fail.
        QVERIFY(client->ask("set_led_settings", {{"ledCount", 4}, {"selectedLedIndex", 9}, {"mode", "per_led"},
                                                 {"powerOn", 1}, {"globalColor", "red"}, {"selectedZoneIndex", 5},
                                                 {"ledColors", QJsonArray{QJsonObject{{"index", 1}}}}})
                    .value("success").toBool());
        const velarc::LedSettings s = api.controller().ledSettings();
        QCOMPARE(s.ledCount, 4);
        QCOMPARE(s.selectedLedIndex, 3);
        QCOMPARE(s.mode, int(velarc::LedSettings::PerLed));
        // The number 1 is not a JSON boolean and reads as false.
        QCOMPARE(s.powerOn, false);
        // A colour given as a string has no components, so the default colour is stored.
        QCOMPARE(s.globalColor, velarc::RgbColor{});
        // There are no zones to select, so the 5 that was sent ends at 0.
        QCOMPARE(s.selectedZoneIndex, 0);
        // An entry with an index but no colour is dropped rather than stored with a default
        // colour.
        QVERIFY(s.ledColors.isEmpty());
        QVERIFY(s.pushActive);
    }

    void triggerPushesProgressBeforeItsReply()
    {
        ApiRig api;
        // Set before the first push starts, since the failure tested below comes from the push
        // running out of time.
        api.controller().setLedTimings(300, 5);
        auto client = api.client();
        // Subscribed before the trigger, as the first progress event is sent while the request is
        // still being handled.
        QVERIFY(client->subscribe({"event_led_push_progress"}));
        QVERIFY(client->ask("action_connect_receiver", {{"port", api.receiverPort()}, {"baudRate", 115200}})
                    .value("success").toBool());
        // With -1 the receiver does not answer the commit, which keeps the push open for the
        // second trigger and then lets it time out.
        api.receiver.setCommitReplyDelay(-1);
        QCOMPARE(client->ask("trigger_led_config"), (QJsonObject{{"event", "trigger_led_config"}, {"success", true},
                                                                 {"message", "LED config push started"}}));
        // One push came in ahead of the reply. The client keeps it in "earlier" as raw text, so it
        // has to be parsed here.
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(parse(client->earlier.at(0)).value("data").toObject(), (QJsonObject{{"state", "started"}}));
        // Must be asked while the first push still waits for its answer; a push that is running is
        // neither restarted nor queued.
        QCOMPARE(client->ask("trigger_led_config").value("message").toString(), QStringLiteral("LED config push already in progress"));
        // Never answered: the time-out fails the push.
        const QJsonObject failed = client->takeEvent("event_led_push_progress", 5000);
        QCOMPARE(failed.value("data").toObject().value("state").toString(), QStringLiteral("failed"));
        QCOMPARE(failed.value("data").toObject().value("success").toBool(), false);

        // Lets the receiver answer from now on. The trigger after it also shows that a failed push
        // does not block the next one.
        api.receiver.setCommitReplyDelay(0);
        QVERIFY(client->ask("trigger_led_config").value("success").toBool());
        // The "started" event again came before the reply and was set aside by ask(), so the next
        // event to take is the final one.
        const QJsonObject done = client->takeEvent("event_led_push_progress", 5000);
        QCOMPARE(done.value("data").toObject().value("state").toString(), QStringLiteral("success"));
        QCOMPARE(done.value("data").toObject().value("success").toBool(), true);
        // The receiver's own counter confirms that a commit reached it, apart from what the
        // progress event reports.
        QVERIFY(api.receiver.commits() >= 1);
    }
};

QTEST_MAIN(TestWsLedHandler)
#include "tst_wsledhandler.moc"
