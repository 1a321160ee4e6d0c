// The input events against the real controller over a real socket.

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "server/websocketserver.h"
#include "server/wsinputhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using kivotest::ApiRig;

// Starts a fresh ApiRig in each test, arranges the controller or its simulated devices directly,
// then asks over a client connection and compares the JSON that comes back. Requests are checked
// through the client's ask(), pushes through subscribe() and takeEvent(). No state passes from one
// test or data row to the next, because the rig is a local variable. Values that arrive with a
// controller tick or a poll are awaited with QTRY_VERIFY, while replies to settings are compared
// at once.
class TestWsInputHandler : public QObject
{
    Q_OBJECT

private slots:
    // The lock is the steering angle as long as it is above zero and no larger than the rotation;
    // otherwise the rotation takes its place. So 540 of 900 gives 540, while 0 and 1080 both give
    // 900.
    void steeringLockFollowsTheRotation_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("lock");
        QTest::newRow("own angle") << 540 << 900 << 540;
        QTest::newRow("angle equals rotation") << 900 << 900 << 900;
        QTest::newRow("no angle") << 0 << 900 << 900;
        QTest::newRow("angle beyond rotation") << 1080 << 900 << 900;
    }

    void steeringLockFollowsTheRotation()
    {
        QFETCH(int, angle);
        QFETCH(int, rotation);
        QFETCH(int, lock);
        ApiRig api;
        // Starts from the current settings so that only the two fields under test differ.
        velarc::AxisSettings s = api.controller().axisSettings();
        s.steeringAngleDeg = angle;
        s.wheelRotationDeg = rotation;
        api.controller().setAxisSettings(s);
        auto client = api.client();
        const QJsonObject d = client->ask(QStringLiteral("get_input_state")).value("data").toObject();
        QCOMPARE(d.value("steeringAngleDeg").toInt(), lock);
        QCOMPARE(d.value("channels").toArray().size(), 16);
        // Pins the number of keys, so a field added to the reply or dropped from it fails here.
        QCOMPARE(d.size(), 9);
    }

    void everyTickPushesTheInputState()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        // The wheel is turned before the client subscribes, but a push may still carry an earlier
        // reading. The loop below therefore takes events until one shows more than 0.4, which
        // leaves a margin under the 0.5 set here.
        api.rig.setSteering(0.5f);
        auto client = api.client();
        QVERIFY(client->subscribe({"event_input_changed"}));
        QTRY_VERIFY(client->takeEvent(QStringLiteral("event_input_changed"), 100)
                        .value("data").toObject().value("steering").toDouble() > 0.4);
        const QJsonObject push = client->takeEvent(QStringLiteral("event_input_changed"));
        QCOMPARE(push.value("data").toObject().value("channels").toArray().size(), 16);
    }

    // The state is built each tick only while a client takes it.
    void noSubscriberNoPush()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        // Counts what the handler emits rather than what a client receives, so an event built
        // without a taker would show up.
        QSignalSpy pushes(api.handler<velarc::WsInputHandler>(), &velarc::WsHandler::pushEvent);
        QSignalSpy ticks(&api.controller(), &velarc::VelarcController::inputChanged);
        auto client = api.client();
        // The client is connected and subscribed, but to a different event, so a connection alone
        // must not start the pushes.
        QVERIFY(client->subscribe({"event_running_changed"}));
        // Ticks serve as the clock: after three of them the handler has had its chances to push,
        // and a count of zero means something.
        QTRY_VERIFY(ticks.count() >= 3);
        QCOMPARE(pushes.count(), 0);

        QVERIFY(client->subscribe({"event_input_changed"}));
        QTRY_VERIFY(pushes.count() >= 1);
        QVERIFY(api.server().hasSubscribers(QStringLiteral("event_input_changed")));

        // Dropping the client must also drop its subscription. The server learns of it through the
        // event loop, hence the wait, and the spies are cleared only afterwards so that pushes
        // sent before the drop are not counted.
        client.reset();
        QTRY_VERIFY(!api.server().hasSubscribers(QStringLiteral("event_input_changed")));
        pushes.clear();
        ticks.clear();
        QTRY_VERIFY(ticks.count() >= 3);
        QCOMPARE(pushes.count(), 0);
    }

    void deviceSelectorsAndTheirErrors_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("device");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Invalid 'device' parameter. Must be 'wheelbase', 'pedals', or 'shifter'.");
        // The selector is case-sensitive and must be a string, so "Pedals" and the number 1 get
        // the same message as an unknown word.
        QTest::newRow("capital") << "get_raw_input_state" << QJsonValue("Pedals") << invalid;
        QTest::newRow("missing") << "get_button_states" << QJsonValue() << invalid;
        QTest::newRow("number") << "get_button_states" << QJsonValue(1) << invalid;
        QTest::newRow("unknown word") << "get_raw_input_state" << QJsonValue("joystick") << invalid;
        QTest::newRow("disconnected shifter") << "get_raw_input_state" << QJsonValue("shifter") << "shifter is not connected";
        QTest::newRow("disconnected pedals") << "get_button_states" << QJsonValue("pedals") << "pedals is not connected";
    }

    void deviceSelectorsAndTheirErrors()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, device);
        QFETCH(QString, message);
        ApiRig api;
        // Only the wheelbase is connected, which leaves the shifter and the pedals as valid names
        // without a device behind them.
        QVERIFY(api.controller().connectWheelBase(0));
        auto client = api.client();
        QJsonObject data;
        if (!device.isUndefined())
            data.insert("device", device);
        // Compares the whole object: a refusal comes back under the event name "error", with the
        // name of the request in "source".
        QCOMPARE(client->ask(event, data), (QJsonObject{{"event", "error"}, {"source", event}, {"message", message}}));
    }

    void rawStateAndPolledButtons()
    {
        ApiRig api;
        QVERIFY(api.connectAll());
        api.rig.setWheelButton(3, true);
        auto client = api.client();
        // Asks anew on each call, so the wait below sees fresh states. Should the array be too
        // short, QJsonArray::at() gives an undefined value that reads as false, and the wait goes
        // on.
        auto buttons = [&] {
            return client->ask(QStringLiteral("get_button_states"), {{"device", "wheelbase"}})
                .value("data").toObject().value("buttons").toArray();
        };
        // Debounced: a few polls see it held.
        QTRY_VERIFY(buttons().at(3).toBool());
        const QJsonArray b = buttons();
        QCOMPARE(b.size(), api.controller().wheelBase()->deviceInfo().buttonCount);
        QCOMPARE(b.at(3).toBool(), true);
        // The neighbour must stay released, which shows that the index is not shifted by one.
        QCOMPARE(b.at(2).toBool(), false);
        const QJsonObject raw = client->ask(QStringLiteral("get_raw_input_state"), {{"device", "wheelbase"}})
                                    .value("data").toObject();
        QCOMPARE(raw.value("device").toString(), QStringLiteral("wheelbase"));
        QCOMPARE(raw.value("axes").toArray().size(), 8);
        // The POV count follows the connected device, whereas the axes are compared with a fixed
        // 8.
        QCOMPARE(raw.value("povs").toArray().size(), api.controller().wheelBase()->deviceInfo().povCount);
    }

    void manyButtonsAreCutAt128()
    {
        ApiRig api(false);
        velarc::platform::VirtualDeviceSpec w;
        w.instanceName = QStringLiteral("Button Box");
        // Both counts lie above the limits checked below: 200 buttons against 128, and 6 POVs
        // against 4.
        w.buttonCount = 200;
        w.povCount = 6;
        velarc::platform::VirtualGameControllers::instance().addDevice(w);
        QVERIFY(api.controller().connectWheelBase(0));
        auto client = api.client();
        const QJsonObject raw = client->ask(QStringLiteral("get_raw_input_state"), {{"device", "wheelbase"}})
                                    .value("data").toObject();
        QVERIFY(raw.value("buttons").toArray().size() <= 128);
        QVERIFY(raw.value("povs").toArray().size() <= 4);
    }

    void pitLimiterReportsTheSettings()
    {
        ApiRig api;
        velarc::AxisSettings s = api.controller().axisSettings();
        s.pitLimiterEnabled = true;
        s.pitLimiterValue = 1300;
        api.controller().setAxisSettings(s);
        auto client = api.client();
        // The active flag is read from the controller, since enabling the limiter in the settings
        // does not by itself say that it is active.
        QCOMPARE(client->ask(QStringLiteral("get_pit_limiter")).value("data").toObject(),
                 (QJsonObject{{"active", api.controller().isPitLimiterActive()}, {"enabledInSettings", true}, {"limitValue", 1300}}));
    }
};

QTEST_MAIN(TestWsInputHandler)
#include "tst_wsinputhandler.moc"
