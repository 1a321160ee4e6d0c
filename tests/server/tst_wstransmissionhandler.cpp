// The transmission and ELRS events against the real controller and the
// simulated transmitter over a real socket.

#include "core/velarccontroller.h"
#include "link/elrsparametermanager.h"
#include "server/wstransmissionhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;

namespace {

// Checks starting and stopping, channel values, steering health and ELRS configuration by sending
// requests over a socket and watching both the controller and a simulated transmitter. A test
// builds its own ApiRig, connects the devices if it needs them, subscribes, and then acts. The
// client keeps what arrived ahead of a reply, and names() reduces such a list to event names in
// order of arrival, so a test can show that a push came before the reply. Steps that travel on to
// the transmitter end after the reply and are waited for.
QStringList names(const QStringList &messages)
{
    QStringList out;
    for (const QString &m : messages)
        out << kivotest::parse(m).value("event").toString();
    return out;
}

} // namespace

// The tests share no state. Those that skip connectAll() do so to see the refusals, or because the
// settings they check need no device.
class TestWsTransmissionHandler : public QObject
{
    Q_OBJECT

private slots:
    void startAndStopWithTheTransmitter()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        // Being connected isn't enough: the controller becomes ready a little later, and a start
        // sent before that would be refused.
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().canStartTransmission(), 3000);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_running_changed", "event_frame_sent"}));
        QCOMPARE(client->ask(QStringLiteral("action_start")),
                 (QJsonObject{{"event", "action_start"}, {"success", true}}));
        // The push is sent during the start and so reaches the client ahead of the reply.
        QCOMPARE(names(client->earlier).first(), QStringLiteral("event_running_changed"));
        QVERIFY(api.transmitter.waitForLine(QStringLiteral("START")));
        const QJsonObject frame = client->takeEvent(QStringLiteral("event_frame_sent"));
        // Just a lower bound, since the number of the first frame pushed isn't fixed.
        QVERIFY(frame.value("data").toObject().value("frameNumber").toInt() >= 1);
        // A start while running is refused and doesn't restart anything. The status below still
        // says running.
        const QJsonObject again = client->ask(QStringLiteral("action_start"));
        QCOMPARE(again.value("message").toString(), QStringLiteral("Already running"));
        const QJsonObject status = client->ask(QStringLiteral("get_transmission_status")).value("data").toObject();
        QCOMPARE(status.value("running").toBool(), true);
        QCOMPARE(status.value("readyToTransmit").toBool(), true);
        QCOMPARE(status.value("steeringHealth").toString().isEmpty(), false);
        QCOMPARE(client->ask(QStringLiteral("action_stop")).value("success").toBool(), true);
        QVERIFY(names(client->earlier).contains(QStringLiteral("event_running_changed")));
        // Checked without waiting: transmission must have ended by the time the reply to the stop
        // is here.
        QVERIFY(!api.controller().isRunning());
        // Stopped: no running push for a second stop.
        QCOMPARE(client->ask(QStringLiteral("action_stop")).value("success").toBool(), true);
        QVERIFY(!names(client->earlier).contains(QStringLiteral("event_running_changed")));
    }

    void startRefusals()
    {
        ApiRig api;
        auto client = api.client();
        // Nothing is connected yet, so the general message about the missing devices comes back.
        QCOMPARE(client->ask(QStringLiteral("action_start")).value("message").toString(),
                 QStringLiteral("Not ready to transmit. Ensure serial port and wheel base are connected."));
        QVERIFY(api.connectAll());
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().canStartTransmission(), 3000);
        // A pressed throttle blocks the start even when the devices are ready. The value reaches
        // the controller with a delay, so the test waits for the pedal error first.
        api.rig.setThrottle(0.8f);
        QTRY_VERIFY(!api.controller().pedalReleaseError().isEmpty());
        const QJsonObject r = client->ask(QStringLiteral("action_start"));
        QCOMPARE(r.value("success").toBool(), false);
        // The reply passes on the controller's own text, so the comparison is made with that and
        // not with a fixed string.
        QCOMPARE(r.value("message").toString(), api.controller().pedalReleaseError());
        QVERIFY(!api.controller().isRunning());
    }

    // A refused row has a single bad or missing value, so the message shows which of the two was
    // found wrong.
    void setChannelBounds_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        const QString index = QStringLiteral("Invalid channel index. Must be 0-15.");
        const QString value = QStringLiteral("Invalid channel value. Must be 0-2047.");
        QTest::newRow("no index") << QJsonObject{{"value", 1000}} << false << index;
        QTest::newRow("index 16") << QJsonObject{{"index", 16}, {"value", 1000}} << false << index;
        QTest::newRow("negative index") << QJsonObject{{"index", -3}, {"value", 1000}} << false << index;
        // Text isn't converted, even when it would read as a valid index.
        QTest::newRow("index as text") << QJsonObject{{"index", "3"}, {"value", 1000}} << false << index;
        // The fraction isn't cut off: 3.5 must not set channel 3.
        QTest::newRow("fractional index") << QJsonObject{{"index", 3.5}, {"value", 1000}} << false << index;
        // 1e18 is a whole number but far outside the int range, so the check can't rely on a
        // conversion to int.
        QTest::newRow("huge index") << QJsonObject{{"index", 1e18}, {"value", 1000}} << false << index;
        QTest::newRow("no value") << QJsonObject{{"index", 15}} << false << value;
        QTest::newRow("value 2048") << QJsonObject{{"index", 15}, {"value", 2048}} << false << value;
        // A boolean isn't taken as 1, although 1 would be a valid value.
        QTest::newRow("value bool") << QJsonObject{{"index", 4}, {"value", true}} << false << value;
        // The highest index and the highest value are both still valid, one below the refused 16
        // and 2048.
        QTest::newRow("value 2047") << QJsonObject{{"index", 15}, {"value", 2047}} << true << QString();
        QTest::newRow("value 0") << QJsonObject{{"index", 0}, {"value", 0}} << true << QString();
    }

    void setChannelBounds()
    {
        QFETCH(QJsonObject, data);
        QFETCH(bool, success);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        const QByteArray before = api.storedState();
        const QJsonObject r = client->ask(QStringLiteral("set_channel"), data);
        QCOMPARE(r.value("success").toBool(), success);
        // A successful reply has no message, and a missing key reads as the empty string the row
        // gives.
        QCOMPARE(r.value("message").toString(), message);
        if (success) {
            // The value is read back with a second request, so it must have reached the controller
            // and not just the reply.
            const QJsonArray ch = client->ask(QStringLiteral("get_channels")).value("data").toObject().value("channels").toArray();
            QCOMPARE(ch.size(), 16);
            QCOMPARE(ch.at(data.value("index").toInt()).toInt(), data.value("value").toInt());
        } else {
            // A refused request must leave the stored settings exactly as they were.
            QCOMPARE(api.storedState(), before);
        }
    }

    void autoStartAndSteeringHealth()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->subscribe({"event_auto_start_changed"}));
        QJsonObject r = client->ask(QStringLiteral("set_auto_start"), {{"enabled", true}});
        QCOMPARE(r.value("data").toObject().value("enabled").toBool(), true);
        // One push, and it comes ahead of the reply.
        QCOMPARE(names(client->earlier), QStringList{"event_auto_start_changed"});
        // Something other than a boolean isn't refused but switches auto start off: "yes" gives
        // false.
        r = client->ask(QStringLiteral("set_auto_start"), {{"enabled", "yes"}});
        QCOMPARE(r.value("data").toObject().value("enabled").toBool(), false);
        QCOMPARE(client->ask(QStringLiteral("get_auto_start")).value("data").toObject().value("enabled").toBool(), false);
        const QJsonObject h = client->ask(QStringLiteral("get_steering_health")).value("data").toObject();
        // keys() returns the names sorted, so this is the complete set whatever order they were
        // written in.
        QCOMPARE(h.keys(), (QStringList{"message", "state"}));
        // The fallback of -1 tells a missing count from a real 0.
        QCOMPARE(client->ask(QStringLiteral("get_frame_count")).value("data").toObject().value("frameCount").toInt(-1), 0);
    }

    void steeringHealthIsPushed()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        velarc::AxisSettings s = api.controller().axisSettings();
        // The wheel has just 10 units of travel to each side of the centre, 1000 to 1010 to 1020.
        // That is too little for a usable calibration, and the state turns to
        // "calibration_invalid".
        s.steeringLeft = 1000;
        s.steeringCenter = 1010;
        s.steeringRight = 1020;
        api.controller().setAxisSettings(s);
        QTRY_VERIFY_WITH_TIMEOUT(api.controller().canStartTransmission(), 3000);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_steering_health"}));
        // Started on the controller and not by a request, so the push must come from the change of
        // state itself.
        api.controller().startTransmission();
        const QJsonObject push = client->takeEvent(QStringLiteral("event_steering_health"), 4000);
        QCOMPARE(push.value("data").toObject().value("state").toString(), QStringLiteral("calibration_invalid"));
        QVERIFY(!push.value("data").toObject().value("message").toString().isEmpty());
        // The push and the request give the same object, so a client can use either one.
        QCOMPARE(client->ask(QStringLiteral("get_steering_health")).value("data").toObject(), push.value("data").toObject());
    }

    void reconnectWheelBase()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        auto client = api.client();
        QCOMPARE(client->ask(QStringLiteral("action_reconnect_wheelbase")),
                 (QJsonObject{{"event", "action_reconnect_wheelbase"}, {"success", true}}));
        // The wheel base was connected before the request and is connected again when the reply
        // arrives, without a wait.
        QVERIFY(api.controller().isWheelBaseConnected());
    }

    void reconnectWithoutAWheelBase()
    {
        // Here the rig is built without a wheel base, so the search for one fails and the user
        // gets a hint what to check.
        ApiRig api(false);
        auto client = api.client();
        QCOMPARE(client->ask(QStringLiteral("action_reconnect_wheelbase")).value("message").toString(),
                 QStringLiteral("Couldn't find the wheel base. Check its USB cable and power."));
    }

    void configModeKicksDiscoveryAndWritesParameters()
    {
        ApiRig api;
        // Entering config mode starts discovery after a delay. 50 ms instead of the default 6000
        // ms keeps the test short, and it must be set before config mode is entered.
        api.handler<velarc::WsTransmissionHandler>()->setDiscoveryKickMs(50);
        QVERIFY(api.connectAll());
        auto client = api.client();
        // The state can be read before config mode is entered: nothing is done yet, but the total
        // is already 8.
        QCOMPARE(client->ask(QStringLiteral("get_elrs_state")).value("data").toObject(),
                 (QJsonObject{{"configMode", false}, {"discovering", false}, {"ready", false}, {"manualMode", false},
                              {"progressDone", 0}, {"progressTotal", 8}}));
        QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), {{"name", "Packet Rate"}, {"valueIndex", 1}})
                     .value("message").toString(), QStringLiteral("Not in config mode."));
        QVERIFY(client->subscribe({"event_elrs_state", "event_elrs_params", "event_elrs_param_updated"}));
        QCOMPARE(client->ask(QStringLiteral("action_elrs_start_config")).value("success").toBool(), true);
        QCOMPARE(names(client->earlier), QStringList{"event_elrs_state"});
        // The reply doesn't wait for the transmitter, so its change of mode is waited for
        // separately.
        QVERIFY(api.transmitter.waitUntil([&] { return api.transmitter.isConfigMode(); }));
        // No request asks for the parameters. The delayed discovery reads them, and the push
        // follows when they are complete.
        const QJsonObject params = client->takeEvent(QStringLiteral("event_elrs_params"), 5000);
        QVERIFY(!params.isEmpty());
        const QJsonArray list = params.value("data").toObject().value("params").toArray();
        QVERIFY(list.size() >= 10);
        const QJsonObject rate = list.at(0).toObject();
        QCOMPARE(rate.value("name").toString(), QStringLiteral("Packet Rate"));
        QCOMPARE(rate.value("kind").toString(), QStringLiteral("enum"));
        QCOMPARE(rate.keys(), (QStringList{"currentValue", "id", "kind", "name", "options", "parent", "readonly", "units"}));
        QCOMPARE(client->ask(QStringLiteral("get_elrs_state")).value("data").toObject().value("ready").toBool(), true);

        // Writes are counted from here on, so earlier ones don't matter.
        const int writes = int(api.transmitter.parameterWrites().size());
        // A parameter can be addressed by name or, as in the next request, by its id.
        QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), {{"name", "Telem Ratio"}, {"valueIndex", 2}}).value("success").toBool(), true);
        QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), {{"id", 1}, {"valueIndex", 4}}).value("success").toBool(), true);
        QVERIFY(api.transmitter.waitForParameterWrites(writes + 2));
        // A name has to be looked up, so an unknown one is rejected and nothing is written.
        QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), {{"name", "Nope"}, {"valueIndex", 1}}).value("message").toString(),
                 QStringLiteral("Write rejected (unknown param, value out of range, or not ready)."));
        // A raw write to an id no parameter has.
        QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), {{"id", 40}, {"valueIndex", 1}}).value("success").toBool(), true);
        // Three writes in all: two from the requests above, none for "Nope" and one for id 40.
        QVERIFY(api.transmitter.waitForParameterWrites(writes + 3));
        QCOMPARE(int(api.transmitter.parameterWrites().last().fieldId), 40);

        auto writesTo = [&](std::uint8_t field) {
            int n = 0;
            for (const auto &w : api.transmitter.parameterWrites())
                n += w.fieldId == field;
            return n;
        };
        // These two fields are where a badly converted id would land: 256 cut to one byte is 0,
        // and 1.5 cut to a whole number is 1.
        const int toField0 = writesTo(0);
        const int toField1 = writesTo(1);
        // Field ids are one byte: 257 would write field 1.
        for (const QJsonObject &bad : {QJsonObject{{"id", 257}, {"valueIndex", 1}}, QJsonObject{{"id", 256}, {"valueIndex", 1}},
                                       QJsonObject{{"id", -1}, {"valueIndex", 1}}, QJsonObject{{"id", 1.5}, {"valueIndex", 1}},
                                       QJsonObject{{"id", "1"}, {"valueIndex", 1}}, QJsonObject{{"valueIndex", 1}}}) {
            QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), bad).value("message").toString(),
                     QStringLiteral("Missing param id/name."));
        }
        // The parameter is valid in these requests, so the message must be about the value:
        // missing, negative or given as text.
        for (const QJsonObject &bad : {QJsonObject{{"id", 1}}, QJsonObject{{"id", 1}, {"valueIndex", -2}},
                                       QJsonObject{{"name", "Packet Rate"}, {"valueIndex", "1"}}}) {
            QCOMPARE(client->ask(QStringLiteral("set_elrs_param"), bad).value("message").toString(),
                     QStringLiteral("Missing or invalid valueIndex."));
        }
        // Gives a wrongly sent write time to arrive. Without the wait the counts could match just
        // because it was still on its way.
        kivotest::ControllerRig::spin(100);
        QCOMPARE(writesTo(0), toField0);
        QCOMPARE(writesTo(1), toField1);

        QCOMPARE(client->ask(QStringLiteral("action_elrs_stop_config")).value("success").toBool(), true);
        QVERIFY(!api.controller().isConfigMode());
    }

    void stopWithinTheKickPreventsDiscovery()
    {
        ApiRig api;
        // Long enough for the stop request to arrive first, short enough to wait out.
        api.handler<velarc::WsTransmissionHandler>()->setDiscoveryKickMs(200);
        QVERIFY(api.connectAll());
        auto client = api.client();
        QCOMPARE(client->ask(QStringLiteral("action_elrs_start_config")).value("success").toBool(), true);
        QCOMPARE(client->ask(QStringLiteral("action_elrs_stop_config")).value("success").toBool(), true);
        // Twice the delay, so a kick that had not been cancelled would have fired by now.
        kivotest::ControllerRig::spin(400);
        // The transmitter was never asked for its parameters, so leaving config mode also ends the
        // pending discovery.
        QCOMPARE(api.transmitter.walkRequestCount(), 0);
        // The shorter delays apply to the handler of one rig. The default constant stays as it is.
        QCOMPARE(velarc::WsTransmissionHandler::DiscoveryKickMs, 6000);
    }

    void configModeRefusedWithoutTheBridge()
    {
        ApiRig api;
        auto client = api.client();
        QCOMPARE(client->ask(QStringLiteral("action_elrs_start_config")).value("message").toString(),
                 QStringLiteral("Could not enter config mode. Stop transmission and ensure the bridge is connected."));
        // The list is still an array when nothing has been discovered, just an empty one.
        QCOMPARE(client->ask(QStringLiteral("get_elrs_params")).value("data").toObject().value("params").toArray().size(), 0);
    }

    void wifiModeTargets()
    {
        ApiRig api;
        auto client = api.client();
        // Nothing is connected, so even a valid target fails, and the reply must say why.
        QJsonObject r = client->ask(QStringLiteral("action_elrs_enter_wifi"), {{"target", "rx"}});
        QCOMPARE(r.value("success").toBool(), false);
        QVERIFY(!r.value("message").toString().isEmpty());
        QVERIFY(api.connectAll());
        // The steps of the switch to WiFi normally take longer. With short times the push comes
        // well within the wait.
        api.controller().setWifiStepTimes(10, 20, 30);
        QVERIFY(client->subscribe({"event_elrs_wifi_mode"}));
        // The target is matched exactly: "RX" in capitals isn't "rx" and isn't refused either, but
        // falls back to "tx", as the push shows.
        r = client->ask(QStringLiteral("action_elrs_enter_wifi"), {{"target", "RX"}});
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(client->takeEvent(QStringLiteral("event_elrs_wifi_mode")).value("data").toObject(),
                 (QJsonObject{{"target", "tx"}}));
    }
};

QTEST_MAIN(TestWsTransmissionHandler)
#include "tst_wstransmissionhandler.moc"
