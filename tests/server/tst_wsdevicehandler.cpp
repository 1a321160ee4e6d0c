// The device events against the real controller over a real socket.

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;

// Drives the device events of the API as a client would: each test builds its own ApiRig, asks
// over a socket and then compares the reply with what the controller, the simulated device or the
// stored state says. Connects are followed by a status query or a look at the controller, so a
// reply of success alone does not pass. Pushes are checked through the client, which keeps those
// that arrive ahead of a reply in earlier and counts them in pushesBefore. The two data driven
// tests also compare the stored state before and after a refusal.
class TestWsDeviceHandler : public QObject
{
    Q_OBJECT

private slots:
    void serialPortsAreTheListedOnes()
    {
        ApiRig api;
        auto client = api.client();
        const QJsonObject d = client->ask(QStringLiteral("get_serial_ports")).value("data").toObject();
        // The fallback is the opposite of the expected value, so a reply without the key, or with
        // something other than a boolean, fails instead of passing as false.
        QCOMPARE(d.value("isLinuxGpioMode").toBool(true), false);
        QStringList names;
        for (const QJsonValue &v : d.value("ports").toArray()) {
            const QJsonObject p = v.toObject();
            // Pins the number of fields per port, so adding or dropping one in the reply has to be
            // matched here.
            QCOMPARE(p.size(), 6);
            QCOMPARE(p.value("isGpioUart").toBool(true), false);
            names << p.value("name").toString();
        }
        QVERIFY(names.contains(api.transmitterPort()));
        QVERIFY(names.contains(api.receiverPort()));
        // Together with the two contains checks this means the list holds the rig's two ports and
        // nothing from the machine running the test.
        QCOMPARE(names.size(), 2);
    }

    void transmitterConnectsByItsListedName()
    {
        ApiRig api;
        auto client = api.client();
        const QJsonObject r = client->ask(QStringLiteral("action_connect_transmitter"), {{"port", api.transmitterPort()}});
        // Compares the whole reply, so an extra key would fail too. The transmitter reply carries
        // isGpioUart; the receiver reply further down does not.
        QCOMPARE(r, (QJsonObject{{"event", "action_connect_transmitter"}, {"success", true}, {"isGpioUart", false}}));
        const QJsonObject s = client->ask(QStringLiteral("get_transmitter_status")).value("data").toObject();
        QCOMPARE(s.value("connected").toBool(), true);
        QCOMPARE(s.value("portName").toString(), api.transmitterPort());
        QCOMPARE(s.value("deviceName").toString(), QStringLiteral("ORN Transmitter"));
        // Subscribing after the connect keeps the push count below to what the disconnect causes.
        QVERIFY(client->subscribe({"event_device_disconnected"}));
        QCOMPARE(client->ask(QStringLiteral("action_disconnect_transmitter")).value("success").toBool(), true);
        // The push has to reach the client before the reply to the request that caused it, and
        // exactly once.
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(kivotest::parse(client->earlier.first()).value("data").toObject(),
                 (QJsonObject{{"device", "transmitter"}}));
    }

    void receiverConnectsByItsListedName()
    {
        ApiRig api;
        auto client = api.client();
        // A receiver that is not connected still reports its device name and a port name. The port
        // name is taken from the controller because the test fixes no value for it.
        QCOMPARE(client->ask(QStringLiteral("get_receiver_status")).value("data").toObject(),
                 (QJsonObject{{"connected", false}, {"portName", api.controller().receiverPortName()}, {"deviceName", "ORN Receiver"}}));
        QCOMPARE(client->ask(QStringLiteral("action_connect_receiver"), {{"port", api.receiverPort()}, {"baudRate", 57600}}),
                 (QJsonObject{{"event", "action_connect_receiver"}, {"success", true}}));
        // Asks the controller directly, so the success in the reply is backed by an open port.
        QVERIFY(api.controller().isReceiverConnected());
        // The receiver configuration queries the newly connected receiver.
        QTRY_VERIFY(api.receiver.lines().contains(QStringLiteral("VER")));
        QCOMPARE(client->ask(QStringLiteral("action_disconnect_receiver")).value("success").toBool(), true);
        QVERIFY(!api.controller().isReceiverConnected());
    }

    // Only a name the port list holds right now opens anything: a client
    // cannot aim the program at another device node or file.
    void portsOutsideTheListAreRefusedUntouched_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("port");
        QTest::addColumn<QString>("message");
        const QString tx = QStringLiteral("action_connect_transmitter");
        const QString rx = QStringLiteral("action_connect_receiver");
        // The markers @slave, @tx and @RX stand for names that exist only once a rig is running.
        // The test fills them in, in the port as well as in the expected message.
        QTest::newRow("tx device node") << tx << QJsonValue("/dev/null") << "Failed to connect to /dev/null";
        QTest::newRow("tx pty behind the listed name") << tx << QJsonValue("@slave") << "Failed to connect to @slave";
        QTest::newRow("tx relative path") << tx << QJsonValue("../../dev/tty") << "Failed to connect to ../../dev/tty";
        // The blank after the marker survives the filling, so the request differs from a listed
        // name by one trailing space. It must not be trimmed into a match.
        QTest::newRow("tx listed name padded") << tx << QJsonValue("@tx ") << "Failed to connect to @tx ";
        QTest::newRow("tx receiver's name in upper case") << tx << QJsonValue("@RX") << "Failed to connect to @RX";
        QTest::newRow("rx device node") << rx << QJsonValue("/dev/zero") << "Failed to connect receiver to /dev/zero";
        QTest::newRow("rx pty behind the listed name") << rx << QJsonValue("@slave") << "Failed to connect receiver to @slave";
        // A default constructed QJsonValue is null, so this row sends the key port with a JSON
        // null, which is answered like an absent parameter.
        QTest::newRow("tx missing") << tx << QJsonValue() << "Missing 'port' parameter";
        QTest::newRow("tx number") << tx << QJsonValue(5) << "Missing 'port' parameter";
        QTest::newRow("tx empty") << tx << QJsonValue("") << "Missing 'port' parameter";
        QTest::newRow("rx array") << rx << QJsonValue(QJsonArray{"/dev/null"}) << "Missing 'port' parameter";
    }

    void portsOutsideTheListAreRefusedUntouched()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, port);
        QFETCH(QString, message);
        ApiRig api;
        // Used for the request and for the message, so both name the same port. For example
        // "Failed to connect to @tx " becomes the listed name with its trailing space kept.
        auto fill = [&](QString t) {
            return t.replace("@slave", api.transmitter.slavePath())
                .replace("@tx", api.transmitterPort())
                .replace("@RX", api.receiverPort().toUpper());
        };
        QJsonObject data;
        if (!port.isUndefined())
            data.insert("port", port.isString() ? QJsonValue(fill(port.toString())) : port);
        // Taken before the request, so the comparison at the end shows that a refused connect
        // leaves nothing behind in the stored state.
        const QByteArray before = api.storedState();
        auto client = api.client();
        const QJsonObject r = client->ask(event, data);
        QCOMPARE(r.value("success").toBool(true), false);
        QCOMPARE(r.value("message").toString(), fill(message));
        // There are two kinds of refusal. One for a port that could not be opened keeps isGpioUart
        // in a transmitter reply; one for a missing parameter, or for the receiver, has no such
        // key.
        const bool portFailure = !message.startsWith("Missing");
        QCOMPARE(r.contains("isGpioUart"), portFailure && event.contains("transmitter"));
        QVERIFY(!api.controller().isSerialConnected());
        QVERIFY(!api.controller().isReceiverConnected());
        // The refused name must not be remembered in the profile either, where a later automatic
        // connect could pick it up.
        QCOMPARE(api.controller().profileManager()->activeDeviceConnections().bridge.portName, QString());
        QCOMPARE(api.storedState(), before);
    }

    void inputDevicesAndTheirIndexes_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("index");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Missing or invalid 'deviceIndex' parameter");
        // A successful reply has no message to compare; reading the absent key gives an empty
        // string, which equals the empty column.
        QTest::newRow("pedals at 1") << "action_connect_pedals" << QJsonValue(1) << true << QString();
        QTest::newRow("wheel at 0") << "action_connect_wheelbase" << QJsonValue(0) << true << QString();
        QTest::newRow("shifter at 2") << "action_connect_shifter" << QJsonValue(2) << true << QString();
        // The index has to be a whole, non-negative JSON number that fits. Text is not converted,
        // 1.5 is not rounded and 1e40 is not clamped.
        QTest::newRow("digit as text") << "action_connect_pedals" << QJsonValue("1") << false << invalid;
        QTest::newRow("fraction") << "action_connect_pedals" << QJsonValue(1.5) << false << invalid;
        QTest::newRow("negative") << "action_connect_wheelbase" << QJsonValue(-1) << false << invalid;
        QTest::newRow("huge") << "action_connect_shifter" << QJsonValue(1e40) << false << invalid;
        QTest::newRow("missing") << "action_connect_shifter" << QJsonValue() << false << invalid;
        // A well formed index with no device behind it passes the parameter check and fails at the
        // connect, hence the different message.
        QTest::newRow("unknown index") << "action_connect_pedals" << QJsonValue(99) << false
                                       << "Failed to connect pedals at index 99";
        QTest::newRow("unknown wheel") << "action_connect_wheelbase" << QJsonValue(7) << false
                                       << "Failed to connect wheelbase at index 7";
    }

    void inputDevicesAndTheirIndexes()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, index);
        QFETCH(bool, success);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        QJsonObject data;
        if (!index.isUndefined())
            data.insert("deviceIndex", index);
        const QByteArray before = api.storedState();
        const QJsonObject r = client->ask(event, data);
        QCOMPARE(r.value("success").toBool(), success);
        QCOMPARE(r.value("message").toString(), message);
        // Cuts the 15 characters of the prefix, so "action_connect_pedals" leaves "pedals" and the
        // query below becomes "get_pedals_status".
        const QString word = event.mid(QStringLiteral("action_connect_").size());
        const QJsonObject s = client->ask(QStringLiteral("get_%1_status").arg(word)).value("data").toObject();
        QCOMPARE(s.value("connected").toBool(), success);
        // The store is compared for refusals only; the rows that connect make no claim about it.
        if (!success)
            QCOMPARE(api.storedState(), before);
    }

    void inputDeviceList()
    {
        ApiRig api;
        auto client = api.client();
        const QJsonArray devices = client->ask(QStringLiteral("get_input_devices")).value("data").toObject().value("devices").toArray();
        // The order matters to the index test above: the wheel is at 0, the pedals at 1 and the
        // shifter at 2.
        QCOMPARE(devices.size(), 3);
        const QJsonObject wheel = devices.at(0).toObject();
        QCOMPARE(wheel.value("index").toInt(), 0);
        QCOMPARE(wheel.value("name").toString(), kivotest::ControllerRig::WheelName);
        QCOMPARE(wheel.value("supportsFfb").toBool(), true);
        // Only the presence of these keys is checked, not their values.
        for (const char *k : {"productName", "numAxes", "numButtons", "numPovs"})
            QVERIFY(wheel.contains(k));
        QCOMPARE(devices.at(2).toObject().value("numAxes").toInt(), 2);
    }

    void unpluggedTransmitterIsPushedToSubscribersOnly()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        auto subscriber = api.client();
        auto other = api.client();
        QVERIFY(subscriber->subscribe({"event_device_disconnected"}));
        api.transmitter.unplug();
        const QJsonObject push = subscriber->takeEvent(QStringLiteral("event_device_disconnected"));
        QCOMPARE(push, (QJsonObject{{"event", "event_device_disconnected"}, {"data", QJsonObject{{"device", "transmitter"}}}}));
        // The reply doubles as a barrier. A push sent to this client earlier would arrive ahead of
        // it and be counted, so a count of zero after the reply shows that none was sent.
        QCOMPARE(other->ask(QStringLiteral("get_app_mode")),
                 (QJsonObject{{"event", "get_app_mode"}, {"data", QJsonObject{{"mode", "pc"}}}}));
        QCOMPARE(other->pushesBefore, 0);
        // Each input device's word, from its disconnect.
        for (const QString word : {"wheelbase", "pedals", "shifter"}) {
            QCOMPARE(subscriber->ask("action_disconnect_" + word).value("success").toBool(), true);
            // The controller reports a disconnect once per closing step; each
            // report is a push.
            QVERIFY(subscriber->pushesBefore >= 1);
            // Several pushes are accepted, but all of them must name the device just disconnected.
            for (const QString &m : std::as_const(subscriber->earlier))
                QCOMPARE(kivotest::parse(m).value("data").toObject().value("device").toString(), word);
        }
    }

    void autoConnectReportsTheStatesAfterwards()
    {
        ApiRig api;
        auto client = api.client();
        QJsonObject r = client->ask(QStringLiteral("action_auto_connect"));
        QCOMPARE(r.value("success").toBool(), true);
        // keys() returns the names sorted, so the expected list is alphabetical. The receiver is
        // not part of this report.
        QCOMPARE(r.value("data").toObject().keys(), (QStringList{"pedals", "shifter", "transmitter", "wheelbase"}));
        // Once connected by hand the profile remembers them; a fresh controller
        // on the same folder then finds them again.
        QVERIFY(api.connectAll());
        // Only the wheel is disconnected, so the true below has to come from the automatic connect
        // finding it again.
        api.controller().disconnectWheelBase();
        r = client->ask(QStringLiteral("action_auto_connect"));
        QCOMPARE(r.value("data").toObject().value("wheelbase").toBool(), true);
    }
};

QTEST_MAIN(TestWsDeviceHandler)
#include "tst_wsdevicehandler.moc"
