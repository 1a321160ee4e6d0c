// The helicopter events against the real controller and profile manager,
// with a joystick, a throttle and rudder pedals on the virtual input backend.

#include "core/helicopterconfig.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wshelicopterhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;

namespace {

// The complete refusal as a client sees it. Tests compare the whole object against it, so a reply
// with an additional key fails too.
QJsonObject fail(const QString &event, const QString &message)
{
    return QJsonObject{{"event", event}, {"success", false}, {"message", message}};
}

QJsonObject ok(const QString &event)
{
    return QJsonObject{{"event", event}, {"success", true}};
}

// The helicopter devices plugged in and connected through the rig, with a
// helicopter profile active; the throttle lever down.
bool flyReady(ApiRig &api, bool withThrottle = true)
{
    if (!api.rig.connectHelicopter(withThrottle, true, true))
        return false;
    // Axis 5 is the lever's axis in the tests of this file and -1 its lowest position. Arming is
    // refused with the collective raised, so the lever has to be down for a test that starts from
    // here.
    api.rig.wakeAxis(api.rig.heliThrottle, 5, -1.0f);
    // A simulated axis is not read at once: the event loop has to run first. The tests repeat this
    // after moving an axis, and without it they would compare against the previous position.
    kivotest::ControllerRig::spin(60);
    return true;
}

// A fresh request on each call, so the result shows the axes as last read. Move the axis and run
// the loop before calling it.
QJsonObject output(kivotest::JsonClient &client)
{
    return client.ask("get_helicopter_output").value("data").toObject();
}

} // namespace

// Requests go in through a JSON client, and results are checked both in the reply and directly on
// the controller or profile manager. The client's pushesBefore and earlier describe the messages
// that came in ahead of the latest reply, so they have to be read before the next ask.
class TestWsHelicopterHandler : public QObject
{
    Q_OBJECT

private slots:
    // Selecting a vehicle type activates a profile of that type, and one is made only on the first
    // switch to the helicopter. The profile count goes up by one there and keeps that value
    // through the later switches.
    void vehicleSwitchFindsOrMakesTheProfile()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        velarc::ProfileManager *pm = api.controller().profileManager();
        const QString carId = pm->activeProfileId();
        QCOMPARE(client->ask("get_vehicle_type"),
                 (QJsonObject{{"event", "get_vehicle_type"}, {"data", QJsonObject{{"vehicleType", "rc_car"}}}}));

        const qsizetype before = pm->profiles().size();
        QCOMPARE(client->ask("action_select_helicopter"), ok("action_select_helicopter"));
        QCOMPARE(client->ask("get_vehicle_type").value("data").toObject().value("vehicleType").toString(),
                 QStringLiteral("rc_helicopter"));
        QCOMPARE(pm->activeProfileName(), QStringLiteral("RC Helicopter"));
        QCOMPARE(pm->profiles().size(), before + 1);
        const QString heliId = pm->activeProfileId();

        QCOMPARE(client->ask("action_select_car"), ok("action_select_car"));
        // The very profile that was active at the start comes back, compared by its id, as a name
        // could be shared.
        QCOMPARE(pm->activeProfileId(), carId);
        // Back again: the helicopter profile is found, not made anew.
        QVERIFY(client->ask("action_select_helicopter").value("success").toBool());
        QCOMPARE(pm->activeProfileId(), heliId);
        QCOMPARE(pm->profiles().size(), before + 1);
        // Asking for the type that is already active succeeds and leaves the profile as it is.
        QVERIFY(client->ask("action_select_helicopter").value("success").toBool());
        QCOMPARE(pm->activeProfileId(), heliId);
    }

    void devicesByRole()
    {
        ApiRig api;
        // The three devices take consecutive indexes from the one returned here, in the order
        // joystick, throttle, pedals. Using the returned index keeps the test independent of other
        // devices listed before them.
        const int first = api.rig.addHelicopterDevices();
        auto client = api.client();
        QVERIFY(client->subscribe({"event_helicopter_device_changed"}));
        QJsonObject list = client->ask("get_helicopter_devices").value("data").toObject();
        const QJsonArray devices = list.value("devices").toArray();
        QCOMPARE(devices.size(), first + 3);
        const QJsonObject stick = devices.at(first).toObject();
        // QJsonObject returns its keys sorted, so the expected names are in alphabetical order,
        // whatever order the handler wrote them in.
        QCOMPARE(QStringList(stick.keys()), (QStringList{"index", "name", "numAxes", "productName"}));
        QCOMPARE(stick.value("index").toInt(), first);
        QCOMPARE(stick.value("name").toString(), kivotest::ControllerRig::HeliJoystickName);
        QVERIFY(stick.value("numAxes").toInt() > 0);
        // A role without a device is still present, with an empty name.
        QCOMPARE(list.value("assigned").toObject(), (QJsonObject{{"joystick", ""}, {"throttle", ""}, {"pedals", ""}}));

        const QList<std::pair<QString, int>> roles{{"joystick", first}, {"throttle", first + 1}, {"pedals", first + 2}};
        for (const auto &[role, index] : roles) {
            QCOMPARE(client->ask("action_connect_helicopter_device", {{"role", role}, {"index", index}}),
                     ok("action_connect_helicopter_device"));
            // Each report of the controller is a push, ahead of the reply:
            // opening a device first releases whatever the role held.
            QVERIFY(client->pushesBefore >= 1);
            for (const QString &m : std::as_const(client->earlier))
                QCOMPARE(parse(m).value("data").toObject().value("role").toString(), role);
            // Only the last push is compared in full, because one before it may report the release
            // with connected false. The reply comes after the final state has been announced.
            QCOMPARE(parse(client->earlier.last()).value("data").toObject(),
                     (QJsonObject{{"role", role}, {"connected", true}}));
        }
        list = client->ask("get_helicopter_devices").value("data").toObject();
        QCOMPARE(list.value("assigned").toObject(),
                 (QJsonObject{{"joystick", kivotest::ControllerRig::HeliJoystickName},
                              {"throttle", kivotest::ControllerRig::HeliThrottleName},
                              {"pedals", kivotest::ControllerRig::HeliPedalsName}}));

        // An unknown role or one in the wrong letter case disconnects nothing.
        for (const QJsonObject &data : {QJsonObject{{"role", "wheel"}}, QJsonObject{{"role", "Pedals"}}, QJsonObject{}}) {
            // The reply is the same success as for a real disconnect, so the absence of a push and
            // the pedals still being connected are what show that nothing happened.
            QCOMPARE(client->ask("action_disconnect_helicopter_device", data), ok("action_disconnect_helicopter_device"));
            QCOMPARE(client->pushesBefore, 0);
        }
        QVERIFY(api.controller().isHeliPedalsConnected());
        QCOMPARE(client->ask("action_disconnect_helicopter_device", {{"role", "pedals"}}),
                 ok("action_disconnect_helicopter_device"));
        QVERIFY(client->pushesBefore >= 1);
        // There may be more than one report, but none of them may name another role or claim a
        // connection.
        for (const QString &m : std::as_const(client->earlier))
            QCOMPARE(parse(m).value("data").toObject(), (QJsonObject{{"role", "pedals"}, {"connected", false}}));
        QVERIFY(!api.controller().isHeliPedalsConnected());
        // Releasing one role leaves the others connected.
        QVERIFY(api.controller().isHeliJoystickConnected());
        QCOMPARE(client->ask("get_helicopter_devices").value("data").toObject().value("assigned").toObject()
                     .value("pedals").toString(), QString());
    }

    // The rows follow the order of the checks: first the index, then the role, and last the
    // attempt to open the device. Each message therefore also tells how far the request got.
    void connectRefusals_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Missing or invalid 'index'");
        // The index is checked first, whatever the role.
        QTest::newRow("no index, unknown role") << QJsonObject{{"role", "rudder"}} << invalid;
        QTest::newRow("negative") << QJsonObject{{"role", "joystick"}, {"index", -1}} << invalid;
        // Text is not converted, even when it spells a valid number. Together with the
        // neighbouring rows this pins the rule: a whole, non-negative JSON number that fits an
        // int.
        QTest::newRow("text") << QJsonObject{{"role", "joystick"}, {"index", "3"}} << invalid;
        QTest::newRow("fraction") << QJsonObject{{"role", "joystick"}, {"index", 3.5}} << invalid;
        QTest::newRow("huge") << QJsonObject{{"role", "joystick"}, {"index", 1e20}} << invalid;
        QTest::newRow("unknown role") << QJsonObject{{"role", "rudder"}, {"index", 0}} << "Unknown role: rudder";
        // Roles are matched with their letter case, and the message returns the role as it was
        // sent. Without a role, as in the next row, nothing follows the colon.
        QTest::newRow("letter case") << QJsonObject{{"role", "Joystick"}, {"index", 3}} << "Unknown role: Joystick";
        QTest::newRow("no role") << QJsonObject{{"index", 3}} << "Unknown role: ";
        QTest::newRow("no such device") << QJsonObject{{"role", "throttle"}, {"index", 99}} << "Failed to connect throttle";
        // 2147483647 is the largest 32-bit int, so it passes the index check that 1e20 fails. It
        // is then refused because there is no device at that index.
        QTest::newRow("largest int") << QJsonObject{{"role", "pedals"}, {"index", 2147483647}} << "Failed to connect pedals";
    }

    void connectRefusals()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        api.rig.addHelicopterDevices();
        auto client = api.client();
        QVERIFY(client->subscribe({"event_helicopter_device_changed"}));
        // The configuration and the stored state are taken before the request, so a refusal that
        // had already noted the device for the role would show up as a difference.
        const velarc::HelicopterConfig config = api.controller().helicopterConfig();
        const QByteArray stored = api.storedState();
        QCOMPARE(client->ask("action_connect_helicopter_device", data), fail("action_connect_helicopter_device", message));
        QCOMPARE(client->pushesBefore, 0);
        QVERIFY(!api.controller().isHeliJoystickConnected());
        QVERIFY(!api.controller().isHeliThrottleConnected());
        QVERIFY(!api.controller().isHeliPedalsConnected());
        QCOMPARE(api.controller().helicopterConfig(), config);
        QCOMPARE(api.storedState(), stored);
    }

    // One patch mixes valid values, wrong types and partial records, so each merge rule is seen
    // beside its neighbours. The rules differ by level: inputs merge field by field, while a
    // calibration axis, the dual rates or a curve given as an object is built anew.
    void configMergeKeepsWhatIsNotGiven()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->ask("action_select_helicopter").value("success").toBool());
        velarc::HelicopterConfig start = api.controller().helicopterConfig();
        // These starting values differ from the defaults on purpose. Only then can a value that
        // was kept be told apart from one that was reset.
        start.fly.dualRates = velarc::DualRates{false, 30, 40, 50, 2};
        start.fly.arm.enabled = true;
        start.fly.arm.channel = 7;
        start.calibration.roll.inverted = true;
        start.calibration.roll.inputMin = -0.8f;
        start.channels.roll = 6;
        api.controller().profileManager()->setActiveHelicopterConfig(start);
        // Taken after the starting values are set and before the patch, so the comparison at the
        // end covers the patch alone.
        const QByteArray stored = api.storedState();

        const QJsonObject patch{
            {"inputs", QJsonObject{{"joystick", QJsonObject{{"xAxis", 2}, {"yAxis", "3"},
                                                            {"device", QJsonObject{{"instanceName", "Planted"}}}}},
                                   {"pedals", QJsonObject{{"axis2", 6}, {"differential", true}}}}},
            {"calibration", QJsonObject{{"roll", QJsonObject{{"inputMax", 0.5}}}, {"pitch", "reset"}}},
            {"channels", QJsonObject{{"roll", "2"}, {"pitch", 1.5}, {"throttle", 1e20}, {"rudder", 9}}},
            {"fly", QJsonObject{{"dualRates", QJsonObject{{"sportPct", 70}}}, {"arm", 7}, {"armAtIdle", 0},
                                {"softStart", true}, {"softStartSec", 12}, {"motorChannel", 8},
                                {"throttleCurve", QJsonObject{{"enabled", true}, {"points", QJsonArray{0.1, 0.2}}}}}},
            {"attitude", QJsonObject{{"invertYaw", true}, {"invertRoll", "yes"}}},
        };
        QCOMPARE(client->ask("set_helicopter_config", patch), ok("set_helicopter_config"));
        const velarc::HelicopterConfig now = api.controller().helicopterConfig();

        QCOMPARE(now.inputs.joystick.xAxis, 2);
        // The axis was sent as the text "3" and is therefore ignored, while xAxis in the same
        // object is taken.
        QCOMPARE(now.inputs.joystick.yAxis, start.inputs.joystick.yAxis);
        // The request also carried a device record. It is not applied: which device belongs to a
        // role does not change through this event.
        QCOMPARE(now.inputs.joystick.device, start.inputs.joystick.device);
        QCOMPARE(now.inputs.pedals.axis, start.inputs.pedals.axis);
        QCOMPARE(now.inputs.pedals.axis2, 6);
        QCOMPARE(now.inputs.pedals.differential, true);
        QCOMPARE(now.inputs.throttle, start.inputs.throttle);

        // A sub-record given is replaced whole, with the reader's defaults.
        velarc::AxisConfig roll;
        // A default record with only inputMax set. The inversion and the inputMin of -0.8 from the
        // start are gone, because the request did not repeat them. To change one calibration field
        // and keep the others, a client has to send the whole record.
        roll.inputMax = 0.5f;
        QCOMPARE(now.calibration.roll, roll);
        // The text "reset" is not an object, so it has no effect and the old record stays.
        QCOMPARE(now.calibration.pitch, start.calibration.pitch);
        // From {false, 30, 40, 50, 2} to the defaults with the 70 that was sent: not one of the
        // old numbers survives.
        QCOMPARE(now.fly.dualRates, (velarc::DualRates{true, 60, 70, 100, 0}));
        // The number 7 was sent where a record belongs, so the switch and the channel set at the
        // start are still there.
        QCOMPARE(now.fly.arm, start.fly.arm);
        QCOMPARE(now.fly.throttleCurve.enabled, true);
        QCOMPARE(now.fly.throttleCurve.points, (std::array<float, 5>{0.1f, 0.2f, 0.5f, 0.75f, 1.0f}));
        QCOMPARE(now.fly.pitchCurve, start.fly.pitchCurve);

        // Scalars one by one; a wrong type keeps the value.
        QCOMPARE(now.channels.roll, 6);
        // A fraction such as 1.5 is not rounded, and 1e20 in the next check is not clamped. Both
        // leave the channel unchanged, as the text "2" does for roll.
        QCOMPARE(now.channels.pitch, start.channels.pitch);
        QCOMPARE(now.channels.throttle, start.channels.throttle);
        QCOMPARE(now.channels.rudder, 9);
        // The number 0 does not pass for false: a flag takes a JSON boolean and nothing else.
        QCOMPARE(now.fly.armAtIdle, start.fly.armAtIdle);
        QCOMPARE(now.fly.softStart, true);
        QCOMPARE(now.fly.softStartSec, 12);
        QCOMPARE(now.fly.motorChannel, 8);
        QCOMPARE(now.attitude.invertYaw, true);
        QCOMPARE(now.attitude.invertRoll, false);

        QCOMPARE(client->ask("get_helicopter_config").value("data").toObject(), now.toJson());
        // Only in memory: the save writes it.
        QCOMPARE(api.storedState(), stored);
    }

    // The rows are raw JSON text so that "data" can be missing or something other than an object,
    // which the object arguments used with ask() elsewhere do not express.
    void configOfAnyShapeIsTakenCalmly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no data") << "{\"event\":\"set_helicopter_config\"}";
        QTest::newRow("data a string") << "{\"event\":\"set_helicopter_config\",\"data\":\"x\"}";
        QTest::newRow("sections wrong") << "{\"event\":\"set_helicopter_config\",\"data\":{\"inputs\":[1],\"calibration\":5,"
                                           "\"channels\":null,\"fly\":\"a\",\"attitude\":true}}";
        QTest::newRow("nested wrong") << "{\"event\":\"set_helicopter_config\",\"data\":{\"inputs\":{\"joystick\":[],"
                                         "\"pedals\":\"p\"},\"calibration\":{\"roll\":[1,2]},\"fly\":{\"dualRates\":null}}}";
        // Keys are matched with their letter case. Taken as "channels", the first one would move
        // roll to index 3 and the comparison with the earlier configuration would fail.
        QTest::newRow("unknown keys") << "{\"event\":\"set_helicopter_config\",\"data\":{\"Channels\":{\"roll\":3},"
                                         "\"fly\":{\"DualRates\":{}}}}";
    }

    void configOfAnyShapeIsTakenCalmly()
    {
        QFETCH(QString, text);
        ApiRig api;
        auto client = api.client();
        const velarc::HelicopterConfig before = api.controller().helicopterConfig();
        client->sendText(text);
        QCOMPARE(client->takeReply("set_helicopter_config"), ok("set_helicopter_config"));
        // Success together with an unchanged configuration: sections of the wrong type are passed
        // over and do not fail the request.
        QCOMPARE(api.controller().helicopterConfig(), before);
    }

    // The configuration holds a channel index counted from 0, while the output reports a channel
    // number counted from 1. Neither end is clamped, so -5 is reported as -4.
    void largestChannelIndexIsReportedPlusOne()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->ask("set_helicopter_config", {{"channels", QJsonObject{{"roll", 2147483647}, {"pitch", -5}}}})
                    .value("success").toBool());
        const QJsonObject out = output(*client);
        // 2147483647 + 1 does not fit a 32-bit int, so the number is read as a double. toInt()
        // would give 0 here.
        QCOMPARE(out.value("roll").toObject().value("channel").toDouble(), 2147483648.0);
        QCOMPARE(out.value("pitch").toObject().value("channel").toInt(), -4);
    }

    // One row for each of the four functions, with the device and axis that feed it after
    // flyReady. Axis positions run from -1 to 1.
    void capture_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("device");  // 0 joystick, 1 throttle, 2 pedals
        QTest::addColumn<int>("axis");
        QTest::addColumn<float>("position");
        QTest::newRow("roll min") << "roll" << "min" << 0 << 0 << -0.5f;
        QTest::newRow("pitch max") << "pitch" << "max" << 0 << 4 << 0.75f;
        QTest::newRow("throttle max") << "throttle" << "max" << 1 << 5 << 0.9f;
        QTest::newRow("rudder center") << "rudder" << "center" << 2 << 3 << 0.25f;
    }

    void capture()
    {
        QFETCH(QString, function);
        QFETCH(QString, point);
        QFETCH(int, device);
        QFETCH(int, axis);
        QFETCH(float, position);
        ApiRig api;
        QVERIFY(flyReady(api));
        // The order has to match the numbers in the device column, and so does the list of
        // controller devices further down.
        const QUuid devices[] = {api.rig.heliJoystick, api.rig.heliThrottle, api.rig.heliPedals};
        api.rig.setAxis(devices[device], axis, position);
        kivotest::ControllerRig::spin(60);
        auto client = api.client();
        const QJsonObject r = client->ask("action_capture_helicopter_calibration", {{"function", function}, {"point", point}});
        QCOMPARE(r.value("success").toBool(), true);
        // The reply holds event, success and value side by side, with no "data" object around the
        // number.
        QCOMPARE(r.size(), 3);
        const double value = r.value("value").toDouble();
        // The raw value as the device reads it (the backend has a small dead band).
        const velarc::InputDevice *inputs[] = {api.controller().heliJoystick(), api.controller().heliThrottle(),
                                               api.controller().heliPedals()};
        // Nothing moves between the capture and this read, so the two agree without a tolerance.
        // The check after it allows 0.05 because the position set on the rig passes through the
        // dead band first.
        QCOMPARE(value, double(inputs[device]->axis(axis)));
        QVERIFY2(std::abs(value - position) < 0.05, qPrintable(QString::number(value)));

        const QJsonObject record = client->ask("get_helicopter_config").value("data").toObject()
                                       .value("calibration").toObject().value(function).toObject();
        const QString field = point == "min" ? "inputMin" : point == "max" ? "inputMax" : "inputCenter";
        QCOMPARE(record.value(field).toDouble(), value);
        // Capturing a point also switches the calibration on for that function.
        QCOMPARE(record.value("useCalibration").toBool(), true);
    }

    void captureRefusalsStoreNothing_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown point") << QJsonObject{{"function", "roll"}, {"point", "mid"}} << "Unknown point: mid";
        QTest::newRow("point letter case") << QJsonObject{{"function", "roll"}, {"point", "MAX"}} << "Unknown point: MAX";
        // The point is read as text, so a number turns into an empty name and nothing follows the
        // colon.
        QTest::newRow("point a number") << QJsonObject{{"function", "pitch"}, {"point", 1}} << "Unknown point: ";
        QTest::newRow("unknown function") << QJsonObject{{"function", "yaw"}, {"point", "min"}} << "Unknown function";
        QTest::newRow("function letter case") << QJsonObject{{"function", "Roll"}, {"point", "min"}} << "Unknown function";
        // Both names are missing here and the function is the one reported, so it is checked
        // before the point.
        QTest::newRow("nothing") << QJsonObject{} << "Unknown function";
    }

    void captureRefusalsStoreNothing()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        // With all devices connected, a refusal can only come from the names in the request.
        QVERIFY(flyReady(api));
        auto client = api.client();
        const velarc::HelicopterConfig before = api.controller().helicopterConfig();
        QCOMPARE(client->ask("action_capture_helicopter_calibration", data),
                 fail("action_capture_helicopter_calibration", message));
        QCOMPARE(api.controller().helicopterConfig(), before);
    }

    void captureFromAMissingDeviceStoresZero()
    {
        ApiRig api;
        auto client = api.client();
        // Without a joystick the axis counts as 0. The capture still goes through: the reply
        // reports 0, inputMax becomes 0 and the calibration is switched on.
        QCOMPARE(client->ask("action_capture_helicopter_calibration", {{"function", "roll"}, {"point", "max"}}),
                 (QJsonObject{{"event", "action_capture_helicopter_calibration"}, {"success", true}, {"value", 0}}));
        const velarc::AxisConfig roll = api.controller().helicopterConfig().calibration.roll;
        QCOMPARE(roll.inputMax, 0.0f);
        QCOMPARE(roll.useCalibration, true);
    }

    void outputPreviewFollowsTheRates()
    {
        ApiRig api;
        QVERIFY(flyReady(api));
        auto client = api.client();
        // Dual rates on, beginner 60 %: full roll is 60 %.
        QVERIFY(client->ask("set_helicopter_config", {{"fly", QJsonObject{{"dualRates", QJsonObject{{"beginnerPct", 60}}}}}})
                    .value("success").toBool());
        api.rig.setAxis(api.rig.heliJoystick, 0, 1.0f);
        kivotest::ControllerRig::spin(60);
        QJsonObject out = output(*client);
        QCOMPARE(QStringList(out.keys()), (QStringList{"pitch", "rateMode", "roll", "rudder", "throttle"}));
        QCOMPARE(out.value("rateMode").toInt(), 0);
        // Full deflection at 60 % is 0.6. On the scale of 0 to 2047 that is (0.6 + 1) / 2 * 2047 =
        // 1637.6, cut to 1637. In microseconds it is 1500 + 0.6 * 500 = 1800.
        QCOMPARE(out.value("roll").toObject(),
                 (QJsonObject{{"channel", 1}, {"value", 1637}, {"micros", 1800}, {"percent", 60}}));
        // The centred stick shows the same cut: half of 2047 is 1023.5, reported as 1023, while
        // the pulse width is rounded to 1500.
        QCOMPARE(out.value("pitch").toObject(),
                 (QJsonObject{{"channel", 2}, {"value", 1023}, {"micros", 1500}, {"percent", 0}}));
        QCOMPARE(out.value("rudder").toObject().value("channel").toInt(), 4);
        // The collective has no dual rate.
        QCOMPARE(out.value("throttle").toObject(),
                 (QJsonObject{{"channel", 3}, {"value", 0}, {"micros", 1000}, {"percent", 0}}));

        // Mode 2 takes the third rate. The request above gave only the beginner rate, so the third
        // one has its default of 100 %, and the stick pushed fully the other way reaches -100.
        QVERIFY(client->ask("action_set_rate_mode", {{"mode", 2}}).value("success").toBool());
        api.rig.setAxis(api.rig.heliJoystick, 0, -1.0f);
        api.rig.setAxis(api.rig.heliThrottle, 5, 1.0f);
        kivotest::ControllerRig::spin(60);
        out = output(*client);
        QCOMPARE(out.value("rateMode").toInt(), 2);
        QCOMPARE(out.value("roll").toObject(), (QJsonObject{{"channel", 1}, {"value", 0}, {"micros", 1000}, {"percent", -100}}));
        QCOMPARE(out.value("throttle").toObject(),
                 (QJsonObject{{"channel", 3}, {"value", 2047}, {"micros", 2000}, {"percent", 100}}));

        // Without dual rates the rate mode scales nothing.
        QVERIFY(client->ask("action_set_rate_mode", {{"mode", 0}}).value("success").toBool());
        QVERIFY(client->ask("set_helicopter_config", {{"fly", QJsonObject{{"dualRates", QJsonObject{{"enabled", false}}}}}})
                    .value("success").toBool());
        QCOMPARE(output(*client).value("roll").toObject().value("percent").toInt(), -100);
    }

    // The five points are spread evenly over the lever's travel, at 0, 0.25, 0.5, 0.75 and 1, with
    // straight lines between them.
    void outputPreviewRunsTheThrottleCurve()
    {
        ApiRig api;
        QVERIFY(flyReady(api));
        auto client = api.client();
        QVERIFY(client->ask("set_helicopter_config",
                            {{"fly", QJsonObject{{"throttleCurve", QJsonObject{{"enabled", true},
                                                                               {"points", QJsonArray{0, 0.1, 0.2, 0.8, 1}}}}}},
                             {"calibration", QJsonObject{{"throttle", QJsonObject{{"minOutput", 0.5}}}}}})
                    .value("success").toBool());
        // The lever near 0.6 of its travel, the curve's output range forced
        // to 0..1: between the third and fourth points.
        api.rig.setAxis(api.rig.heliThrottle, 5, 0.22f);
        kivotest::ControllerRig::spin(60);
        // The lever through the calibration with its output range forced to
        // 0..1 (the given 0.5 minimum does not count here).
        const double lever = velarc::AxisConfig().apply(api.controller().heliThrottle()->axis(5), false);
        // The formula below is valid only between the third and fourth points, so the lever has to
        // be inside that stretch before it is used.
        QVERIFY2(lever > 0.5 && lever < 0.75, qPrintable(QString::number(lever)));
        // 4 * lever - 2 is the share of the way from 0.5 to 0.75. Leaving the dead band aside,
        // 0.22 puts the lever at 0.61 and the share at 0.44, so the curve gives 0.2 + 0.6 * 0.44 =
        // 0.464, shown as 46 %.
        const double expected = 0.2 + (0.8 - 0.2) * (4.0 * lever - 2.0);
        const QJsonObject t = output(*client).value("throttle").toObject();
        QCOMPARE(t.value("percent").toInt(), qRound(expected * 100.0));
        // The product is cut to a whole number, so a tiny difference in floating point arithmetic
        // can move the result by one step.
        QVERIFY2(std::abs(t.value("value").toInt() - int(expected * 2047.0)) <= 1,
                 qPrintable(QString::number(t.value("value").toInt())));
        // The pulse width is worked out from the reported value and not from the percentage, so it
        // agrees even when the value is off by one. For example, 949 gives 1000 + 464 = 1464.
        QCOMPARE(t.value("micros").toInt(), 1000 + qRound(t.value("value").toInt() * 1000.0 / 2047.0));

        // The last point is taken as it is.
        QVERIFY(client->ask("set_helicopter_config",
                            {{"fly", QJsonObject{{"throttleCurve", QJsonObject{{"enabled", true},
                                                                               {"points", QJsonArray{0, 0, 0, 0, 3e38}}}}}}})
                    .value("success").toBool());
        api.rig.setAxis(api.rig.heliThrottle, 5, 1.0f);
        kivotest::ControllerRig::spin(60);
        const QJsonObject top = output(*client).value("throttle").toObject();
        // 3e38 still fits a float, so the point is stored as sent. The channel value and the pulse
        // width stop at their upper ends, and the percentage, which is not limited to 100, ends at
        // the largest int.
        QCOMPARE(top.value("value").toInt(), 2047);
        QCOMPARE(top.value("micros").toInt(), 2000);
        QCOMPARE(top.value("percent").toInt(), std::numeric_limits<int>::max());
    }

    // A new controller starts in mode 0. The rows that end in 0 therefore change nothing and
    // expect no push, even though the request succeeds.
    void rateModeIsClampedAndPushedOnChange_data()
    {
        QTest::addColumn<QJsonValue>("mode");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("pushed");
        // A whole number outside 0 to 2 moves to the nearer end. The rows with text, a fraction or
        // 1e20 are different: they are not usable as an int, so they count as 0, and 1e20 does not
        // become 2.
        QTest::newRow("7 clamps to 2") << QJsonValue(7) << 2 << true;
        QTest::newRow("1") << QJsonValue(1) << 1 << true;
        QTest::newRow("same") << QJsonValue(0) << 0 << false;
        QTest::newRow("-3 clamps to 0") << QJsonValue(-3) << 0 << false;
        QTest::newRow("text is 0") << QJsonValue("2") << 0 << false;
        QTest::newRow("fraction is 0") << QJsonValue(1.5) << 0 << false;
        QTest::newRow("huge is 0") << QJsonValue(1e20) << 0 << false;
        QTest::newRow("missing is 0") << QJsonValue(QJsonValue::Undefined) << 0 << false;
    }

    void rateModeIsClampedAndPushedOnChange()
    {
        QFETCH(QJsonValue, mode);
        QFETCH(int, expected);
        QFETCH(bool, pushed);
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->subscribe({"event_heli_rate_mode"}));
        QJsonObject data;
        // The undefined value stands for a request without the key, so nothing is put into the
        // object.
        if (!mode.isUndefined())
            data.insert("mode", mode);
        // The reply carries the mode now in force and not the one asked for, so a client that sent
        // 7 learns that it got 2.
        QCOMPARE(client->ask("action_set_rate_mode", data),
                 (QJsonObject{{"event", "action_set_rate_mode"}, {"success", true}, {"data", QJsonObject{{"mode", expected}}}}));
        QCOMPARE(client->pushesBefore, pushed ? 1 : 0);
        if (pushed) {
            QCOMPARE(parse(client->earlier.at(0)),
                     (QJsonObject{{"event", "event_heli_rate_mode"}, {"data", QJsonObject{{"mode", expected}}}}));
        }
        QCOMPARE(api.controller().heliRateMode(), expected);
    }

    void armingPushesAndARefusalStillSucceeds()
    {
        ApiRig api;
        QVERIFY(flyReady(api));
        auto client = api.client();
        QVERIFY(client->subscribe({"event_heli_armed"}));
        // The reason for a refusal reaches the application through this signal. The reply does not
        // contain it, so a client has to look at the armed flag and not at success.
        QSignalSpy errors(&api.controller(), &velarc::VelarcController::errorOccurred);
        auto armed = [](bool on) {
            return QJsonObject{{"event", "action_set_heli_armed"}, {"success", true}, {"data", QJsonObject{{"armed", on}}}};
        };

        // The collective raised: refused, still "success", no push.
        api.rig.setAxis(api.rig.heliThrottle, 5, 0.5f);
        kivotest::ControllerRig::spin(60);
        // Asked for true, answered with false: the flag in the reply is the state after the
        // attempt.
        QCOMPARE(client->ask("action_set_heli_armed", {{"armed", true}}), armed(false));
        QCOMPARE(client->pushesBefore, 0);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Lower the collective before arming the motor."));
        QCOMPARE(client->ask("get_heli_armed"), (QJsonObject{{"event", "get_heli_armed"}, {"data", QJsonObject{{"armed", false}}}}));

        // At idle it arms, the push ahead of the reply.
        api.rig.setAxis(api.rig.heliThrottle, 5, -1.0f);
        // The controller has to read the lowered lever before the request, otherwise it would
        // still refuse on the raised position.
        kivotest::ControllerRig::spin(60);
        QCOMPARE(client->ask("action_set_heli_armed", {{"armed", true}}), armed(true));
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(parse(client->earlier.at(0)), (QJsonObject{{"event", "event_heli_armed"}, {"data", QJsonObject{{"armed", true}}}}));
        QVERIFY(api.controller().isHeliArmed());

        // A flag of another type counts as false: it disarms.
        QCOMPARE(client->ask("action_set_heli_armed", {{"armed", "true"}}), armed(false));
        QCOMPARE(client->pushesBefore, 1);
        QVERIFY(!api.controller().isHeliArmed());
        QCOMPARE(client->ask("action_set_heli_armed"), armed(false));
        QCOMPARE(client->pushesBefore, 0);
    }

    // Saving works in two steps here: it makes sure a helicopter profile is active, and it writes
    // that profile under the name given. Later saves keep the same profile and only rename it.
    void saveNamesAndWritesTheHelicopterProfile()
    {
        ApiRig api;
        auto client = api.client();
        velarc::ProfileManager *pm = api.controller().profileManager();
        // From a car profile: a helicopter profile is made under the name given.
        QJsonObject r = client->ask("action_save_helicopter_profile", {{"name", "  Hornet "}});
        // The id is read after the request, because the save itself switches from the car profile
        // to the new one.
        const QString id = pm->activeProfileId();
        QCOMPARE(r, (QJsonObject{{"event", "action_save_helicopter_profile"}, {"success", true},
                                 {"data", QJsonObject{{"profileId", id}, {"name", "Hornet"}}}}));
        QCOMPARE(pm->activeVehicleType(), QStringLiteral("rc_helicopter"));
        QCOMPARE(pm->activeProfileName(), QStringLiteral("Hornet"));

        // A configuration change reaches the file only with the save.
        QVERIFY(client->ask("set_helicopter_config", {{"fly", QJsonObject{{"motorChannel", 11}}}}).value("success").toBool());
        const QByteArray unsaved = api.storedState();
        // The search is for literal text and depends on the stored JSON having one space after the
        // colon. The matching check after the save fails if that layout changes, so this one
        // cannot pass unnoticed for the wrong reason.
        QVERIFY(!unsaved.contains("\"motorChannel\": 11"));
        // A blank name, or none, saves and renames to the default.
        for (const QJsonObject &data : {QJsonObject{{"name", "   "}}, QJsonObject{{"name", 5}}}) {
            r = client->ask("action_save_helicopter_profile", data);
            QCOMPARE(r.value("data").toObject(), (QJsonObject{{"profileId", id}, {"name", "RC Helicopter"}}));
            // The id stays the same, so the default name was given to the existing profile and no
            // second one took its place.
            QCOMPARE(pm->activeProfileId(), id);
            QCOMPARE(pm->activeProfileName(), QStringLiteral("RC Helicopter"));
        }
        // Read again after the save, as the earlier copy does not follow later writes. The channel
        // set before the save has to be in it now, along with the new name.
        const QByteArray saved = api.storedState();
        QVERIFY(saved.contains("\"motorChannel\": 11"));
        QVERIFY(saved.contains("RC Helicopter"));
    }
};

QTEST_MAIN(TestWsHelicopterHandler)
#include "tst_wshelicopterhandler.moc"
