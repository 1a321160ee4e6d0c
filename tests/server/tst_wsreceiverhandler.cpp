// The receiver configuration events against the real controller: the
// receiver's USB console on a pseudo-terminal, and the car receiver behind
// the simulated transmitter for the ELRS path.

#include "core/devicesecurity.h"
#include "core/profile.h"
#include "core/velarccontroller.h"
#include "link/receiverconfigmanager.h"
#include "link/receiverelrslink.h"
#include "profiles/profilemanager.h"
#include "server/wsreceiverhandler.h"
#include "sim/apirig.h"
#include "sim/simcarreceiver.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QJsonArray>
#include <QTimer>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;
using velarc::ReceiverConfigManager;

namespace {

// Takes its list by value, so the caller's copy keeps its order. Sorting both sides turns a list
// comparison into a comparison of contents, where an extra key fails the test just as a missing
// one does.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// The exact key set of the "data" object. A key added to the reply or dropped from it fails the
// tests that compare with this list, so a change to the reply's shape has to be made here too.
const QStringList ConfigKeys = sorted(
    {"connected",         "overElrs",          "usbStatus",  "elrsStatus",         "status",
     "syncing",           "synced",            "canCalibrateGyro", "gyroCal",      "gyroCalText",
     "canDetectMounting", "mounting",          "mountingText", "receiverMode",     "canSetReceiverMode",
     "receiverModeNote",  "receiverModeChange", "receiverModeText", "imuAxes",     "gpsStatus",
     "caps",              "settings",          "supports"});

// The keys of "supports" once a receiver has been read, over USB or ELRS. Before that the object
// is still in the reply but empty, as configWithoutAReceiver() checks.
const QStringList SupportsKeys = sorted({"gpsEnabled", "gpsRateHz", "gpsTelem", "imuTelem", "motionTelem",
                                         "motionRateHz", "osdEnabled", "motionSensors", "hudSpeed"});

QStringList keysOf(const QJsonObject &o)
{
    return sorted(o.keys());
}

// Short timers; those that end a procedure a test asks about again while it
// runs stay long enough for a loaded machine.
ReceiverConfigManager::Timing fastTiming()
{
    // Fields that are not set here keep the defaults of the struct.
    ReceiverConfigManager::Timing t;
    t.pumpMs = 5;
    t.replyMs = 400;
    t.queryDelayMs = 5;
    // Has to outlast the second request in gyroCalibrationOverUsb(): that one is sent after
    // IMU_CAL has been seen and must still find the first calibration running.
    t.usbGyroDoneMs = 600;
    t.typeQueryDelayMs = 600;
    // An unanswered mounting step fails after this time. mountingInTwoSteps() has to get its
    // overlapping request in before then, and afterwards waits up to 3 s for the failure.
    t.mountingMs = 300;
    t.modeMs = 2000;
    return t;
}

// A missing "data", or one that is no object, becomes an empty object. An event that never came
// therefore reads as empty strings and false, which lets waiting loops poll it without a check of
// their own.
QJsonObject dataOf(const QJsonObject &reply)
{
    return reply.value("data").toObject();
}

// The API on the real controller with the receiver's USB console plugged in
// (or not) and the manager on short timers.
struct UsbBench
{
    // The order of the members matters: the client and the manager pointer are both obtained from
    // api in their initialisers, and api, declared first, is destroyed last. The manager pointer
    // is borrowed and is not deleted here.
    ApiRig api;
    std::unique_ptr<kivotest::JsonClient> client = api.client();
    ReceiverConfigManager *m = api.controller().receiverConfigManager();

    // The short timers are in place before plugIn() can start the first query, so that query
    // already runs on them.
    UsbBench() { m->setTiming(fastTiming()); }
    bool plugIn()
    {
        // A successful reply says that the connect request was taken, not that the receiver has
        // been read. Hence the wait that follows: true from plugIn() means the manager is ready
        // and has nothing in progress, so a test can clear the recorded lines and count from
        // there.
        if (!client->ask("action_connect_receiver", {{"port", api.receiverPort()}, {"baudRate", 115200}})
                 .value("success").toBool())
            return false;
        return kivotest::waitFor([this] { return m->isReady() && !m->isBusy(); });
    }
    QJsonObject config() { return dataOf(client->ask("get_receiver_config")); }
};

// The real controller transmitting through the simulated transmitter, with
// the car receiver behind it answering parameter frames; short timers.
struct ElrsBench
{
    kivotest::SimCarReceiver car; // outlives the transmitter that calls it
    ApiRig api;
    std::unique_ptr<kivotest::JsonClient> client = api.client();
    ReceiverConfigManager *m = api.controller().receiverConfigManager();

    ElrsBench()
    {
        // The car is attached before anything connects, so it already stands behind the
        // transmitter when the link's search begins.
        car.attach(api.transmitter);
        api.controller().setCarLinkTimes(500, 600000, 600000);
        velarc::ReceiverElrsLink::Timing lt;
        // Four short delays, so that a search without an answer gives up well inside the 5 s that
        // searchAgainAfterTheLinkGaveUp() allows for it.
        lt.pingDelaysMs = {40, 80, 120, 160};
        lt.lastPingDelayMs = 80;
        lt.replyMs = 150;
        // Ten minutes, far longer than a test runs, so silence cannot end the link in the middle
        // of one. The manager's elrsPollMs below is set to the same length, which keeps its
        // periodic poll out of the tests.
        lt.silenceMs = 600000;
        m->link()->setTiming(lt);
        ReceiverConfigManager::Timing mt;
        mt.gyroPollMs = 20;
        mt.gyroMs = 2000;
        mt.modeMs = 2000;
        mt.elrsPollMs = 600000;
        m->setTiming(mt);
    }
    // Brings the bench to a linked car, one stage after another: connect, wait for the
    // authorization, start, then wait for the link. A stage that fails returns false at once, so
    // the caller's QVERIFY stops the test there instead of letting a later check fail for an
    // unclear reason.
    bool transmit()
    {
        velarc::VelarcController &c = api.controller();
        // Provisioning mode goes on before the connection is made, because the wait for the
        // authorization follows straight after connecting.
        c.deviceSecurity()->setProvisioningMode(true);
        if (!api.connectAll() || !kivotest::waitFor([&] { return c.isTransmitterAuthorized(); }, 3000))
            return false;
        // The start is not waited for: isRunning() is read right after the call, so a refused
        // start shows up here and not as a link that times out 3 s later.
        c.startTransmission();
        if (!c.isRunning())
            return false;
        // The link statistics are sent once transmission runs, and the controller is then given up
        // to 3 s to count the car as linked.
        api.transmitter.sendLinkStatistics();
        return kivotest::waitFor([&] { return c.isCarLinked(); }, 3000);
    }
    QJsonObject config() { return dataOf(client->ask("get_receiver_config")); }
};

} // namespace

// Qt Test runs the private slots as test functions; one whose name ends in _data fills the table
// for its namesake, which then runs once per row. The tests build their own bench on the stack, so
// receiver, profile and timers start afresh and no test depends on the order of the others.
class TestWsReceiverHandler : public QObject
{
    Q_OBJECT

private slots:
    // The baseline the other tests move away from: a request with no receiver still succeeds and
    // carries the complete object, with both procedures and the mode change idle and the
    // receiver's mode empty.
    void configWithoutAReceiver()
    {
        UsbBench b;
        const QJsonObject r = b.client->ask("get_receiver_config");
        QCOMPARE(r.value("success").toBool(), true);
        QVERIFY(!r.contains("message"));
        const QJsonObject d = dataOf(r);
        QCOMPARE(keysOf(d), ConfigKeys);
        QCOMPARE(d.value("connected").toBool(), false);
        QCOMPARE(d.value("overElrs").toBool(), false);
        QCOMPARE(d.value("usbStatus").toString(), QStringLiteral("Not connected"));
        QCOMPARE(d.value("synced").toBool(), false);
        // An empty object and not a set of false values: with no receiver read, the reply makes no
        // statement about what is supported.
        QCOMPARE(d.value("supports").toObject(), QJsonObject{});
        QCOMPARE(d.value("gyroCal").toString(), QStringLiteral("idle"));
        QCOMPARE(d.value("mounting").toString(), QStringLiteral("idle"));
        QCOMPARE(d.value("receiverModeChange").toString(), QStringLiteral("idle"));
        QCOMPARE(d.value("receiverMode").toString(), QString());
        QCOMPARE(keysOf(d.value("caps").toObject()), sorted({"imu", "gps", "firmware", "v4", "olderOsd"}));
        // The settings live in the manager and not in the receiver, so they are reported without
        // one. Comparing with toJson() ties the reply to the manager's own form of them.
        QCOMPARE(d.value("settings").toObject(), b.m->receiverSettings().toJson());
    }

    // Success or not, and with "data" that is no object: the reply names
    // the request and carries the whole configuration.
    void everyReplyCarriesTheConfiguration()
    {
        UsbBench b;
        auto *h = b.api.handler<velarc::WsReceiverHandler>();
        QVERIFY(h);
        // The events come from the handler's own list, so an event added there is covered without
        // a change to this test.
        for (const QString &event : h->supportedEvents()) {
            // Sent as raw text because the point is a "data" that is an array, while ask() is
            // given objects throughout these tests. The object inside the array holds a valid
            // step, which must not be picked up from there.
            b.client->sendText(QStringLiteral("{\"event\":\"%1\",\"data\":[1,{\"step\":0}]}").arg(event));
            const QJsonObject r = b.client->takeReply(event);
            QCOMPARE(r.value("event").toString(), event);
            QVERIFY2(r.value("success").isBool(), qPrintable(event));
            // The two go together: a message is present exactly when the request failed.
            QCOMPARE(r.contains("message"), !r.value("success").toBool());
            QCOMPARE(keysOf(dataOf(r)), ConfigKeys);
        }
        // Called on the handler directly, with an event that is not its own. The answer has a
        // different shape, with neither "success" nor "data", and the comparison of whole objects
        // would notice an additional key.
        QCOMPARE(h->handle("get_receiver_status", {}),
                 (QJsonObject{{"event", "error"}, {"source", "get_receiver_status"},
                              {"message", "Unhandled event in receiver handler"}}));
    }

    // The number before the first dot is what counts, and as a number: 12.0 passes although its
    // first digit is below 4, while 3.9 does not. Text that starts with a letter gives no version.
    // A reported IMU is enough by itself, as the row with firmware 1.2 shows.
    void firmwareDecidesV4_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("imu");
        QTest::addColumn<bool>("v4");
        QTest::newRow("4.5.3") << "4.5.3" << false << true;
        QTest::newRow("12.0") << "12.0" << false << true;
        QTest::newRow("3.9") << "3.9" << false << false;
        QTest::newRow("letter first") << "v4.5" << false << false;
        QTest::newRow("none") << "" << false << false;
        QTest::newRow("imu reported") << "1.2" << true << true;
    }

    void firmwareDecidesV4()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, imu);
        QFETCH(bool, v4);
        UsbBench b;
        // The capabilities are written straight into the active profile and nothing is plugged in,
        // so no query can overwrite them and the reply has to be worked out from the stored
        // values.
        velarc::Profile *p = b.api.controller().profileManager()->activeProfileMutable();
        QVERIFY(p);
        p->receiverCaps.firmware = firmware;
        p->receiverCaps.imu = imu;
        const QJsonObject caps = b.config().value("caps").toObject();
        QCOMPARE(caps.value("v4").toBool(), v4);
        QCOMPARE(caps.value("firmware").toString(), firmware);
        // An older receiver in a car profile has the older OSD.
        QCOMPARE(caps.value("olderOsd").toBool(), !v4);
    }

    // A refused request answers the current object and stores nothing.
    void refusalsChangeNothing_data()
    {
        // The expected messages also fix the order of the checks. This bench has no receiver, yet
        // a bad step or mode is answered with the message about the argument; the one about the
        // connection comes only when the argument is valid.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        const auto settings = [](QJsonObject s) { return QJsonObject{{"settings", s}}; };
        QTest::newRow("gps rate 3") << "set_receiver_config" << settings({{"gpsRateHz", 3}})
                                    << "gpsRateHz must be 0, 1, 2, 4, 5 or 10";
        // The second setting is valid. It must not be stored either: one bad rate refuses the
        // whole request, and nothing is applied from the part that was good.
        QTest::newRow("gps rate negative") << "set_receiver_config" << settings({{"gpsRateHz", -1}, {"osdEnabled", true}})
                                           << "gpsRateHz must be 0, 1, 2, 4, 5 or 10";
        // The rates the other way round: a valid GPS rate comes with a bad motion rate, so the GPS
        // rate must not have been stored by the time the motion rate is refused.
        QTest::newRow("motion rate 15") << "set_receiver_config" << settings({{"gpsRateHz", 10}, {"motionRateHz", 15}})
                                        << "motionRateHz must be 5, 10, 20 or 25";
        QTest::newRow("motion rate fraction") << "set_receiver_config" << settings({{"motionRateHz", 20.5}})
                                              << "motionRateHz must be 5, 10, 20 or 25";
        QTest::newRow("motion rate string") << "set_receiver_config" << settings({{"motionRateHz", "20"}})
                                            << "motionRateHz must be 5, 10, 20 or 25";
        // Far outside the range of an int, so the value has to be refused without being cast to
        // one first.
        QTest::newRow("motion rate huge") << "set_receiver_config" << settings({{"motionRateHz", 1e300}})
                                          << "motionRateHz must be 5, 10, 20 or 25";
        // A null counts as a value that was given, and a wrong one. Only a key that is absent
        // leaves the setting alone.
        QTest::newRow("motion rate null") << "set_receiver_config" << settings({{"motionRateHz", QJsonValue()}})
                                          << "motionRateHz must be 5, 10, 20 or 25";
        QTest::newRow("sync") << "action_receiver_sync" << QJsonObject{} << "Receiver not connected";
        QTest::newRow("command") << "action_receiver_command" << QJsonObject{{"command", "VER"}}
                                 << "Receiver not connected";
        QTest::newRow("gyro") << "action_receiver_calibrate_gyro" << QJsonObject{}
                              << "Connect the receiver (USB or ELRS) first";
        QTest::newRow("no step") << "action_receiver_detect_mounting" << QJsonObject{} << "step must be 0 or 1";
        QTest::newRow("step 2") << "action_receiver_detect_mounting" << QJsonObject{{"step", 2}} << "step must be 0 or 1";
        QTest::newRow("step -1") << "action_receiver_detect_mounting" << QJsonObject{{"step", -1}} << "step must be 0 or 1";
        QTest::newRow("step fraction") << "action_receiver_detect_mounting" << QJsonObject{{"step", 0.5}}
                                       << "step must be 0 or 1";
        QTest::newRow("step string") << "action_receiver_detect_mounting" << QJsonObject{{"step", "0"}}
                                     << "step must be 0 or 1";
        // This is 2 to the power of 32. Cut down to 32 bits it would be 0, a valid step, so the
        // row catches a conversion that wraps instead of refusing.
        QTest::newRow("step huge") << "action_receiver_detect_mounting" << QJsonObject{{"step", 4294967296.0}}
                                   << "step must be 0 or 1";
        QTest::newRow("step without receiver") << "action_receiver_detect_mounting" << QJsonObject{{"step", 0}}
                                               << "Connect the receiver (USB, or ELRS with firmware 4.4.3+) first";
        QTest::newRow("mode case") << "action_receiver_set_mode" << QJsonObject{{"mode", "Heli"}} << "mode must be car or heli";
        QTest::newRow("mode missing") << "action_receiver_set_mode" << QJsonObject{} << "mode must be car or heli";
        QTest::newRow("mode number") << "action_receiver_set_mode" << QJsonObject{{"mode", 1}} << "mode must be car or heli";
        // The mode is matched exactly, with neither trimming nor change of case, unlike the text
        // of action_receiver_command, which is trimmed.
        QTest::newRow("mode padded") << "action_receiver_set_mode" << QJsonObject{{"mode", " car"}} << "mode must be car or heli";
        QTest::newRow("mode without receiver")
            << "action_receiver_set_mode" << QJsonObject{{"mode", "heli"}}
            << "Start transmission with the car on, or plug in the receiver's cable, to change its mode.";
    }

    void refusalsChangeNothing()
    {
        // Compares three views from before and after: the object in the reply, the stored state
        // byte for byte, and the manager's settings, which must not be marked as initialized by a
        // request that was refused.
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        UsbBench b;
        const QJsonObject before = b.config();
        const QByteArray stored = b.api.storedState();
        const QJsonObject r = b.client->ask(event, data);
        QCOMPARE(r.value("event").toString(), event);
        QCOMPARE(r.value("success").toBool(), false);
        QCOMPARE(r.value("message").toString(), message);
        QCOMPARE(dataOf(r), before);
        QCOMPARE(b.api.storedState(), stored);
        QCOMPARE(b.m->receiverSettings().initialized, false);
    }

    // What "set_receiver_config" reads of each key; absent keys keep theirs.
    void settingsAreMergedLeniently_data()
    {
        // The rows pair a "settings" value with one key to look at and what is expected to be
        // stored under it. All of them succeed, including those where "settings" is no object or
        // is absent.
        QTest::addColumn<QJsonValue>("settings");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::newRow("gps rate 4") << QJsonValue(QJsonObject{{"gpsRateHz", 4}}) << "gpsRateHz" << QJsonValue(4);
        QTest::newRow("gps rate 10.0") << QJsonValue(QJsonObject{{"gpsRateHz", 10.0}}) << "gpsRateHz" << QJsonValue(10);
        // A string or a fraction reads as 0, and 0 is one of the allowed GPS rates, so the request
        // succeeds and stores 0. The same kind of value for motionRateHz is refused, because 0 is
        // not among its rates of 5, 10, 20 and 25.
        QTest::newRow("gps rate string reads 0") << QJsonValue(QJsonObject{{"gpsRateHz", "4"}}) << "gpsRateHz" << QJsonValue(0);
        QTest::newRow("gps rate fraction reads 0") << QJsonValue(QJsonObject{{"gpsRateHz", 4.5}}) << "gpsRateHz" << QJsonValue(0);
        QTest::newRow("motion rate 25") << QJsonValue(QJsonObject{{"motionRateHz", 25}}) << "motionRateHz" << QJsonValue(25);
        QTest::newRow("bool kept as given") << QJsonValue(QJsonObject{{"osdEnabled", true}}) << "osdEnabled" << QJsonValue(true);
        // A number is not converted to a bool: 1 stores false, not true.
        QTest::newRow("bool of another type") << QJsonValue(QJsonObject{{"gpsTelem", 1}}) << "gpsTelem" << QJsonValue(false);
        QTest::newRow("hud snapped") << QJsonValue(QJsonObject{{"hudTopKmh", 77}}) << "hudTopKmh" << QJsonValue(75);
        // 1e12 does not fit an int and ends at 10, whereas 2147483647 in the next row still fits
        // and ends at 100. A value that is too large for the type is thus not treated like one
        // that is merely too high.
        QTest::newRow("hud huge") << QJsonValue(QJsonObject{{"hudBrakeKmhS", 1e12}}) << "hudBrakeKmhS" << QJsonValue(10);
        QTest::newRow("hud largest int") << QJsonValue(QJsonObject{{"hudAccelKmhS", 2147483647}}) << "hudAccelKmhS"
                                         << QJsonValue(100);
        // The flag follows from the request being accepted and cannot be set by the client: false
        // is sent, true is stored. The two rows below show that even a request without usable
        // settings sets it.
        QTest::newRow("initialized not read") << QJsonValue(QJsonObject{{"initialized", false}}) << "initialized"
                                              << QJsonValue(true);
        QTest::newRow("settings not an object") << QJsonValue("x") << "initialized" << QJsonValue(true);
        QTest::newRow("settings missing") << QJsonValue(QJsonValue::Undefined) << "initialized" << QJsonValue(true);
    }

    void settingsAreMergedLeniently()
    {
        QFETCH(QJsonValue, settings);
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        UsbBench b;
        const QJsonObject before = b.m->receiverSettings().toJson();
        QJsonObject data;
        // An undefined value stands for the row where the key is left out altogether, which
        // differs from sending it as null.
        if (!settings.isUndefined())
            data.insert("settings", settings);
        const QJsonObject r = b.client->ask("set_receiver_config", data);
        QCOMPARE(r.value("success").toBool(), true);
        QVERIFY(!r.contains("message"));
        const QJsonObject after = b.m->receiverSettings().toJson();
        QCOMPARE(after.value(key), stored);
        QCOMPARE(dataOf(r).value("settings").toObject(), after);
        // Nothing else moved.
        for (const QString &k : before.keys()) {
            // The key under test may change, and "initialized" turns true with an accepted
            // request, so these two are left out of the comparison.
            if (k != key && k != QLatin1String("initialized"))
                QCOMPARE(after.value(k), before.value(k));
        }
    }

    // One receiver is followed through its life on the cable: read in full, read again after it
    // offers less, given a setting, and refused one. The steps build on each other, so their order
    // matters.
    void overUsb()
    {
        UsbBench b;
        QVERIFY(b.plugIn());
        QJsonObject d = b.config();
        QCOMPARE(d.value("connected").toBool(), true);
        QCOMPARE(d.value("overElrs").toBool(), false);
        QCOMPARE(d.value("synced").toBool(), true);
        QCOMPARE(d.value("syncing").toBool(), false);
        // With the cable as the way to the receiver, the general status is the USB status word for
        // word. Over ELRS the two differ, see overElrs().
        QCOMPARE(d.value("usbStatus").toString(), d.value("status").toString());
        QCOMPARE(d.value("status").toString(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));
        QCOMPARE(d.value("caps").toObject().value("firmware").toString(), QStringLiteral("4.5.3"));
        QCOMPARE(d.value("caps").toObject().value("v4").toBool(), true);
        QCOMPARE(d.value("receiverMode").toString(), QStringLiteral("car"));
        QCOMPARE(d.value("canSetReceiverMode").toBool(), true);
        QCOMPARE(d.value("receiverModeNote").toString(), QString());
        QCOMPARE(d.value("imuAxes").toString(), b.m->imuAxes());
        QVERIFY(!d.value("imuAxes").toString().isEmpty());
        QCOMPARE(d.value("canCalibrateGyro").toBool(), true);
        QCOMPARE(d.value("canDetectMounting").toBool(), true);
        const QJsonObject supports = d.value("supports").toObject();
        QCOMPARE(keysOf(supports), SupportsKeys);
        for (const QString &k : SupportsKeys)
            QCOMPARE(supports.value(k).toBool(), true);

        // A receiver that reports fewer keys supports fewer settings.
        b.api.receiver.setTelemKeys({"GPS", "IMU", "GPS_RATE", "MOTION", "MOTION_RATE", "GPS_ON"});
        // The change is made in the simulated receiver and reaches the manager only through the
        // sync below, which has it queried again.
        b.api.receiver.setOffersHud(false);
        QVERIFY(b.client->ask("action_receiver_sync").value("success").toBool());
        // The reply to the sync comes before the receiver has answered, so the new capabilities
        // can be read only after this wait.
        QVERIFY(kivotest::waitFor([&] { return b.m->isReady() && !b.m->isBusy(); }));
        d = b.config();
        QCOMPARE(d.value("supports").toObject().value("motionSensors").toBool(), false);
        QCOMPARE(d.value("supports").toObject().value("hudSpeed").toBool(), false);
        // Still supported although the shortened key list has no entry for the OSD: a key missing
        // from that list does not switch off everything.
        QCOMPARE(d.value("supports").toObject().value("osdEnabled").toBool(), true);

        // A setting goes to the receiver and into the profile.
        b.api.receiver.clearLines();
        const QJsonObject r = b.client->ask("set_receiver_config", {{"settings", QJsonObject{{"gpsRateHz", 5}}}});
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(dataOf(r).value("settings").toObject().value("gpsRateHz").toInt(), 5);
        // The reply and the profile have the new rate at once, but the line to the receiver leaves
        // later, so its side is polled for up to 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(b.api.receiver.settings().gpsRate, 5, 3000);
        QCOMPARE(b.m->receiverSettings().gpsRateHz, 5);

        // A refused rate reaches neither the profile nor the receiver.
        const QByteArray stored = b.api.storedState();
        // A snapshot of the commands sent so far. Comparing the whole list afterwards shows that
        // the refused rate added none.
        const QStringList sets = b.api.receiver.setCommands();
        QCOMPARE(b.client->ask("set_receiver_config", {{"settings", QJsonObject{{"gpsRateHz", 3}}}}).value("message").toString(),
                 QStringLiteral("gpsRateHz must be 0, 1, 2, 4, 5 or 10"));
        kivotest::spin(100);
        QCOMPARE(b.api.receiver.setCommands(), sets);
        QCOMPARE(b.api.storedState(), stored);
    }

    // Checks the sync from both ends: the reply already shows the manager unsynced and waiting,
    // VER then arrives at the receiver, and at last the configuration reports synced again.
    void syncQueriesTheReceiverAgain()
    {
        UsbBench b;
        QVERIFY(b.plugIn());
        b.api.receiver.clearLines();
        const QJsonObject r = b.client->ask("action_receiver_sync");
        QCOMPARE(r.value("success").toBool(), true);
        // The manager forgot what it knew and waits for the receiver.
        QCOMPARE(dataOf(r).value("synced").toBool(), false);
        QCOMPARE(dataOf(r).value("syncing").toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(b.api.receiver.lines().contains("VER"), 3000);
        QVERIFY(kivotest::waitFor([&] { return b.config().value("synced").toBool(); }));
    }

    void commands_data()
    {
        // An empty message stands for success, and an empty "reached" means that no line may
        // arrive at the receiver.
        QTest::addColumn<QJsonValue>("command");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reached");
        QTest::newRow("plain") << QJsonValue("VER") << "" << "VER";
        // White space around the command is removed, line end included, before the check for
        // control characters. The same characters inside the text get it refused, as the rows
        // further down show.
        QTest::newRow("trimmed") << QJsonValue("  GET_TELEM \r\n") << "" << "GET_TELEM";
        QTest::newRow("dfu") << QJsonValue("DFU") << "Command refused" << "";
        // The check is made on the trimmed text and regardless of case, so neither spelling nor
        // padding gets DFU through.
        QTest::newRow("dfu lower case") << QJsonValue("dfu") << "Command refused" << "";
        QTest::newRow("dfu padded") << QJsonValue("\t Dfu ") << "Command refused" << "";
        QTest::newRow("empty") << QJsonValue("") << "Command refused" << "";
        QTest::newRow("blank") << QJsonValue("   ") << "Command refused" << "";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "Command refused" << "";
        QTest::newRow("number") << QJsonValue(5) << "Command refused" << "";
        QTest::newRow("array") << QJsonValue(QJsonArray{"VER"}) << "Command refused" << "";
        // One request must never carry a second command past the DFU check.
        QTest::newRow("line break then dfu") << QJsonValue("VER\nDFU") << "Command refused" << "";
        QTest::newRow("carriage return then dfu") << QJsonValue("VER\rDFU") << "Command refused" << "";
        QTest::newRow("tab inside") << QJsonValue("SET_GPS\t1") << "Command refused" << "";
        // Put together from pieces because a plain C string would end at the zero character, and
        // the row would then send nothing but VER.
        QTest::newRow("nul inside") << QJsonValue(QStringLiteral("VER") + QChar(0) + QStringLiteral("DFU")) << "Command refused" << "";
        // 0x7F is a control character that lies above the printable ASCII range, so a check for
        // codes below the space alone would let it pass.
        QTest::newRow("delete inside") << QJsonValue(QStringLiteral("VER") + QChar(0x7F)) << "Command refused" << "";
    }

    void commands()
    {
        QFETCH(QJsonValue, command);
        QFETCH(QString, message);
        QFETCH(QString, reached);
        UsbBench b;
        QVERIFY(b.plugIn());
        // Connecting has already sent query lines. They are cleared so that the comparisons below
        // see what this request sends and nothing else.
        b.api.receiver.clearLines();
        QJsonObject data;
        if (!command.isUndefined())
            data.insert("command", command);
        const QJsonObject r = b.client->ask("action_receiver_command", data);
        QCOMPARE(r.value("success").toBool(), message.isEmpty());
        QCOMPARE(r.value("message").toString(), message);
        QVERIFY(r.value("data").isObject());
        if (!reached.isEmpty()) {
            // Compares the complete list, so the command must arrive trimmed, once and with no
            // other line beside it.
            QTRY_COMPARE_WITH_TIMEOUT(b.api.receiver.lines(), QStringList{reached}, 3000);
        } else {
            // Give a wrongly queued line time to go out.
            kivotest::spin(150);
            QCOMPARE(b.api.receiver.lines(), QStringList{});
        }
        QCOMPARE(b.api.receiver.dfuViolations(), 0);
    }

    void gyroCalibrationOverUsb()
    {
        UsbBench b;
        QVERIFY(b.plugIn());
        // Subscribed after plugIn(), so the client is not flooded with the pushes from connecting.
        QVERIFY(b.client->subscribe({"event_receiver_config"}));
        const QJsonObject r = b.client->ask("action_receiver_calibrate_gyro");
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(dataOf(r).value("gyroCal").toString(), QStringLiteral("running"));
        QCOMPARE(dataOf(r).value("gyroCalText").toString(), QStringLiteral("Calibrating: keep the car still…"));
        // Waits until the command is really at the receiver, so the second request meets a running
        // calibration and the count of one further down means that the second sent nothing.
        QTRY_VERIFY_WITH_TIMEOUT(b.api.receiver.lines().contains("IMU_CAL"), 3000);
        // A second one while the first runs is refused with the same words.
        QCOMPARE(b.client->ask("action_receiver_calibrate_gyro").value("message").toString(),
                 QStringLiteral("Connect the receiver (USB or ELRS) first"));
        QCOMPARE(b.api.receiver.count("IMU_CAL"), 1);
        // The end comes as a push.
        QJsonObject push;
        // Pushes with an earlier state are taken and dropped until one says "done". The variable
        // keeps that last push, so the text is checked on the same message and not on a later one.
        QVERIFY(kivotest::waitFor([&] {
            push = b.client->takeEvent("event_receiver_config", 50);
            return dataOf(push).value("gyroCal").toString() == QLatin1String("done");
        }));
        QCOMPARE(dataOf(push).value("gyroCalText").toString(), QStringLiteral("Gyro calibrated, yaw reset to 0"));
    }

    void mountingInTwoSteps()
    {
        UsbBench b;
        b.api.receiver.setOrientReplies("IMU_ORIENT_FLAT_OK", QByteArray()); // the tilt goes unanswered
        QVERIFY(b.plugIn());
        QJsonObject r = b.client->ask("action_receiver_detect_mounting", {{"step", 0}});
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(dataOf(r).value("mounting").toString(), QStringLiteral("running"));
        QCOMPARE(dataOf(r).value("mountingText").toString(), QStringLiteral("Reading the level…"));
        // The level step ends in a state of its own that asks for the second step, so the client
        // knows when to have the nose lifted.
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("mounting").toString(), QStringLiteral("need_nose_up"), 3000);

        // JSON has one number type, so 1.0 is a whole number and accepted, while 0.5 is refused in
        // refusalsChangeNothing().
        r = b.client->ask("action_receiver_detect_mounting", {{"step", 1.0}});
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(dataOf(r).value("mountingText").toString(), QStringLiteral("Reading the tilt…"));
        // While a step waits for the receiver, another is refused.
        r = b.client->ask("action_receiver_detect_mounting", {{"step", 1}});
        // A refusal in the middle of a step reports the running state and leaves it alone; the
        // first request still ends by its own timeout.
        QCOMPARE(r.value("message").toString(), QStringLiteral("A step is already running"));
        QCOMPARE(dataOf(r).value("mounting").toString(), QStringLiteral("running"));
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("mounting").toString(), QStringLiteral("failed"), 3000);
        QCOMPARE(b.config().value("mountingText").toString(), QStringLiteral("No answer from the receiver. Try again."));

        // Tried again, and answered.
        b.api.receiver.setOrientReplies("IMU_ORIENT_FLAT_OK", "IMU_ORIENT_OK");
        QVERIFY(b.client->ask("action_receiver_detect_mounting", {{"step", 1}}).value("success").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("mounting").toString(), QStringLiteral("done"), 3000);
        // The level was read once: after a failed tilt the second step can be repeated without the
        // first. The tilt went out twice, for the unanswered try and the answered one, and the
        // overlapping request added none.
        QCOMPARE(b.api.receiver.count("IMU_ORIENT FLAT"), 1);
        QCOMPARE(b.api.receiver.count("IMU_ORIENT NOSEUP"), 2);
    }

    // Here the receiver does answer, but with an error. Its reason in brackets becomes an
    // instruction for the user and is not passed on as it stands, and the text differs from the
    // one for no answer at all.
    void mountingFailsOnTheReceiversWord()
    {
        UsbBench b;
        b.api.receiver.setOrientReplies("IMU_ORIENT_ERR (not flat)", "IMU_ORIENT_OK");
        QVERIFY(b.plugIn());
        QVERIFY(b.client->ask("action_receiver_detect_mounting", {{"step", 0}}).value("success").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("mounting").toString(), QStringLiteral("failed"), 3000);
        QCOMPARE(b.config().value("mountingText").toString(),
                 QStringLiteral("The car is not flat and still. Put it on a flat surface and try again."));
    }

    void modeOverUsb()
    {
        UsbBench b;
        QVERIFY(b.plugIn());
        // The mode it has already: done at once, nothing sent.
        b.api.receiver.clearLines();
        // The change stays "idle" and does not become "done": asking for the mode already set
        // succeeds without starting the procedure.
        QJsonObject r = b.client->ask("action_receiver_set_mode", {{"mode", "car"}});
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(dataOf(r).value("receiverModeChange").toString(), QStringLiteral("idle"));
        QCOMPARE(b.client->ask("action_receiver_set_mode", {{"mode", "HELI"}}).value("message").toString(),
                 QStringLiteral("mode must be car or heli"));

        b.api.receiver.setCloseOnReboot(false);
        // The reply comes while the change is still running, and canSetReceiverMode turns false
        // for that time, so an app can lock its control from this reply alone.
        r = b.client->ask("action_receiver_set_mode", {{"mode", "heli"}});
        QCOMPARE(r.value("success").toBool(), true);
        QCOMPARE(dataOf(r).value("receiverModeChange").toString(), QStringLiteral("running"));
        QCOMPARE(dataOf(r).value("receiverModeText").toString(), QStringLiteral("Saving. The receiver restarts…"));
        QCOMPARE(dataOf(r).value("canSetReceiverMode").toBool(), false);
        // While it runs, the manager refuses without a reason to give.
        QCOMPARE(b.client->ask("action_receiver_set_mode", {{"mode", "car"}}).value("message").toString(),
                 QStringLiteral("The receiver is busy, try again"));
        QTRY_VERIFY_WITH_TIMEOUT(b.api.receiver.lines().contains("SET_TYPE 2"), 3000);
        // A mode change is more than a line sent: the test also waits until the configuration
        // reports the new mode, and then until the change is marked as done.
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("receiverMode").toString(), QStringLiteral("heli"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("receiverModeChange").toString(), QStringLiteral("done"), 3000);
    }

    // If the receiver does not tell its mode, a change could not be confirmed, so it is refused
    // before SET_TYPE is sent. The message is the same text the configuration carries as
    // receiverModeNote, which lets an app show it before anyone asks.
    void modeWithoutTheTypeReport()
    {
        UsbBench b;
        b.api.receiver.setOffersType(false);
        QVERIFY(b.plugIn());
        const QJsonObject r = b.client->ask("action_receiver_set_mode", {{"mode", "heli"}});
        QCOMPARE(r.value("message").toString(), QStringLiteral("This receiver does not report its mode."));
        QCOMPARE(dataOf(r).value("receiverModeNote").toString(), r.value("message").toString());
        QCOMPARE(b.api.receiver.count("SET_TYPE 2"), 0);
    }

    // Succeeds with no receiver present, and an unknown key in "data" is ignored.
    void searchAgainAlwaysSucceeds()
    {
        UsbBench b;
        const QJsonObject r = b.client->ask("action_receiver_search_elrs", {{"x", 1}});
        QCOMPARE(r.value("success").toBool(), true);
        QVERIFY(r.value("data").isObject());
    }

    void burstsGiveOnePush()
    {
        UsbBench b;
        auto *h = b.api.handler<velarc::WsReceiverHandler>();
        QVERIFY(h);
        QVERIFY(b.client->subscribe({"event_receiver_config"}));
        // Lets pushes left over from the start go out before the client's list is emptied, so that
        // they are not counted with the burst.
        kivotest::spin(100);
        b.client->messages.clear();
        // When each push left, on the handler's side of the socket.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> pushedAt;
        connect(h, &velarc::WsHandler::pushEvent, this, [&](const QString &event) {
            if (event == QLatin1String("event_receiver_config"))
                pushedAt << clock.elapsed();
        });
        // Signals are public member functions in Qt, so the test can emit them by pointer from
        // outside the manager. Going through five different ones shows that they share a single
        // pending push.
        const QList<void (ReceiverConfigManager::*)()> signalsOfManager{
            &ReceiverConfigManager::settingsChanged, &ReceiverConfigManager::capsChanged,
            &ReceiverConfigManager::stateChanged, &ReceiverConfigManager::gyroCalChanged,
            &ReceiverConfigManager::mountingChanged};
        QList<qint64> signalledAt;
        for (auto signal : signalsOfManager) {
            (b.m->*signal)();
            signalledAt << clock.elapsed();
            const qint64 at = signalledAt.last();
            // Leaves 10 ms between signals, which also runs the event loop. Five signals have four
            // gaps, so the last comes about 40 ms after the first and still falls within the push
            // delay of 50 ms.
            kivotest::waitFor([&] { return clock.elapsed() - at >= 10; }, 100);
        }
        QVERIFY(kivotest::waitFor([&] { return !pushedAt.isEmpty() && pushedAt.last() > signalledAt.last(); }, 2000));
        // Stays around for several push delays, so that a surplus push would still be recorded
        // before the count.
        kivotest::spin(200);
        // A loaded machine may hold the loop up past the delay between two
        // signals; only then may a push come early. (A coarse timer may fire
        // up to 5 % early.)
        const qint64 early = velarc::WsReceiverHandler::PushDelayMs * 95 / 100;
        int pauses = 0;
        // Counts the gaps long enough for a push to have left in between. With a delay of 50 ms
        // the limit is 50 * 95 / 100 = 47 ms: gaps of 10, 10, 60 and 10 ms hold one pause and
        // allow two pushes, while an undisturbed run allows one.
        for (int i = 1; i < signalledAt.size(); ++i)
            pauses += signalledAt[i] - signalledAt[i - 1] >= early ? 1 : 0;
        QVERIFY(pushedAt.size() <= 1 + pauses);
        // What the client got is what left, each push the whole object.
        const QList<QJsonObject> got = b.client->drain();
        QCOMPARE(got.size(), pushedAt.size());
        for (const QJsonObject &push : got) {
            QCOMPARE(push.value("event").toString(), QStringLiteral("event_receiver_config"));
            QCOMPARE(keysOf(dataOf(push)), ConfigKeys);
        }
        // The push is set by the first signal of the burst; the others join it.
        QVERIFY(pushedAt.first() - signalledAt.first() >= early);
    }

    // Changes that never pause still reach the app in the 50 ms rhythm: a
    // later change joins the push the first one set rather than moving it.
    void aSteadyStreamIsPushedEvery50Ms()
    {
        UsbBench b;
        auto *h = b.api.handler<velarc::WsReceiverHandler>();
        QVERIFY(h);
        kivotest::spin(100);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> pushedAt;
        connect(h, &velarc::WsHandler::pushEvent, this, [&](const QString &event) {
            if (event == QLatin1String("event_receiver_config"))
                pushedAt << clock.elapsed();
        });
        // Signals come every 30 ms, closer together than the push delay, so a delay that started
        // over with each signal would not run out until the stream ends. The precise timer type
        // keeps the interval from drifting.
        QTimer stream;
        stream.setTimerType(Qt::PreciseTimer);
        stream.setInterval(30);
        connect(&stream, &QTimer::timeout, b.m, &ReceiverConfigManager::stateChanged);
        // Undisturbed, signals at 0, 30, 60, 90 and 120 ms give pushes at 50, 110 and 170 ms, so
        // about one in 60 ms. The check further down asks for no more than 900 / 160 = 5 during
        // the stream, which leaves room for a slow machine.
        const qint64 streamMs = 900;
        stream.start();
        // The timer fires for the first time after 30 ms, so this signal starts the stream at
        // once.
        emit b.m->stateChanged();
        kivotest::waitFor([&] { return clock.elapsed() >= streamMs; }, 5000);
        stream.stop();
        const qint64 ended = clock.elapsed();
        // The last signal may have set a push that is still waiting. It is let out here so that
        // the spacing check covers it too.
        kivotest::spin(150);
        // Keeps only the pushes that left while signals were still coming. One at the very end
        // would also appear if the delay were restarted each time, and would prove nothing.
        const QList<qint64> during = [&] {
            QList<qint64> out;
            for (qint64 t : pushedAt)
                if (t <= ended)
                    out << t;
            return out;
        }();
        // A push at most 50 ms plus one stream interval after the last one
        // (a loaded machine may stretch it): far more than one at the end.
        QVERIFY2(during.size() >= int(streamMs / 160), qPrintable(QString::number(during.size())));
        // Never closer together than the delay (a coarse timer may fire up to 5 % early).
        const qint64 early = velarc::WsReceiverHandler::PushDelayMs * 95 / 100;
        for (qsizetype i = 1; i < pushedAt.size(); ++i)
            QVERIFY2(pushedAt[i] - pushedAt[i - 1] >= early, qPrintable(QString::number(pushedAt[i] - pushedAt[i - 1])));
        QVERIFY(pushedAt.first() >= early);
    }

    // The second client is connected the whole time and subscribes to nothing. Its list must still
    // be empty at the end, after the pushes from connecting as well as the console line.
    void pushesReachSubscribersOnly()
    {
        UsbBench b;
        auto other = b.api.client();
        // Subscribed before plugIn(), so that the query itself provides the first configuration
        // push.
        QVERIFY(b.client->subscribe({"event_receiver_config", "event_receiver_console"}));
        QVERIFY(b.plugIn());
        QVERIFY(!b.client->takeEvent("event_receiver_config", 2000).isEmpty());
        // The first push leaves amid the query's replies: let the rest of them in.
        kivotest::spin(100);
        b.client->drain();
        b.api.receiver.sendLine("HELLO FROM THE CAR");
        const QJsonObject console = b.client->takeEvent("event_receiver_console", 2000);
        // The console push carries the bare line and not the configuration object that the other
        // event brings.
        QCOMPARE(dataOf(console), (QJsonObject{{"line", "HELLO FROM THE CAR"}}));
        kivotest::spin(100);
        QCOMPARE(other->messages.size(), 0);
    }

    void overElrs()
    {
        ElrsBench b;
        QVERIFY(b.transmit());
        QVERIFY(b.client->subscribe({"event_receiver_config"}));
        b.api.transmitter.sendGps();
        // Manager and link have their own work in progress, so both must be idle before the
        // capabilities and settings count as read.
        QVERIFY(kivotest::waitFor([&] { return b.m->isReady() && !b.m->isBusy() && !b.m->link()->isBusy(); }));

        QJsonObject d = dataOf(b.client->ask("get_receiver_config"));
        // "connected" speaks of the cable alone. Over the air it stays false and "overElrs" is
        // what tells that the receiver can be reached.
        QCOMPARE(d.value("connected").toBool(), false);
        QCOMPARE(d.value("overElrs").toBool(), true);
        QCOMPARE(d.value("synced").toBool(), true);
        QCOMPARE(d.value("usbStatus").toString(), QStringLiteral("Not connected"));
        QCOMPARE(d.value("status").toString(), QStringLiteral("Connected over ELRS · firmware 4.5.3 · settings applied"));
        QCOMPARE(d.value("elrsStatus").toString(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));
        QCOMPARE(keysOf(d.value("supports").toObject()), SupportsKeys);
        QCOMPARE(d.value("supports").toObject().value("hudSpeed").toBool(), true);
        QCOMPARE(d.value("receiverMode").toString(), QStringLiteral("car"));
        QCOMPARE(d.value("canDetectMounting").toBool(), true);
        QCOMPARE(d.value("caps").toObject().value("firmware").toString(), QStringLiteral("4.5.3"));
        // The manager's signals of the search and read went out as pushes: one
        // came before the reply above (a push leaves 50 ms after the first
        // signal of a burst), or comes now.
        const bool pushedBefore = std::any_of(b.client->earlier.cbegin(), b.client->earlier.cend(), [](const QString &m) {
            return m.contains(QLatin1String("\"event_receiver_config\""));
        });
        QVERIFY(pushedBefore || !b.client->takeEvent("event_receiver_config", 2000).isEmpty());

        // A setting goes over the air; a refused one does not.
        const int writes = int(b.car.writes().size());
        QCOMPARE(b.client->ask("set_receiver_config", {{"settings", QJsonObject{{"motionRateHz", 7}}}}).value("message").toString(),
                 QStringLiteral("motionRateHz must be 5, 10, 20 or 25"));
        kivotest::spin(100);
        QCOMPARE(int(b.car.writes().size()), writes);
        const QJsonObject r = b.client->ask("set_receiver_config", {{"settings", QJsonObject{{"motionRateHz", 25}}}});
        QCOMPARE(r.value("success").toBool(), true);
        // The parameter holds the position in the list of rates and not the rate: of 5, 10, 20 and
        // 25, counted from 0, 25 is number 3.
        QTRY_COMPARE_WITH_TIMEOUT(b.car.value(10), 3, 3000);

        // The console is the cable's: sync and commands need it.
        QCOMPARE(b.client->ask("action_receiver_sync").value("message").toString(), QStringLiteral("Receiver not connected"));
        QCOMPARE(b.client->ask("action_receiver_command", {{"command", "VER"}}).value("message").toString(),
                 QStringLiteral("Receiver not connected"));

        // The gyro calibration runs as the receiver's command parameter.
        b.car.setCommandScript(13, 2, QStringLiteral("Calibrating"), 0, QStringLiteral("Done"));
        const QJsonObject gyro = b.client->ask("action_receiver_calibrate_gyro");
        QCOMPARE(gyro.value("success").toBool(), true);
        QCOMPARE(dataOf(gyro).value("gyroCalText").toString(), QStringLiteral("Starting over ELRS…"));
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("gyroCal").toString(), QStringLiteral("done"), 5000);

        // The mode by parameter 21.
        const QJsonObject mode = b.client->ask("action_receiver_set_mode", {{"mode", "heli"}});
        QCOMPARE(mode.value("success").toBool(), true);
        QCOMPARE(dataOf(mode).value("receiverModeText").toString(), QStringLiteral("Sending to the receiver over ELRS…"));
        // Over the air heli is the value 1, whereas the console command for the same mode is
        // SET_TYPE 2. The two numberings must not be mixed.
        QTRY_COMPARE_WITH_TIMEOUT(b.car.value(21), 1, 3000);
        b.api.controller().stopTransmission();
    }

    void searchAgainAfterTheLinkGaveUp()
    {
        ElrsBench b;
        // Switched off before transmission starts, so the very first search already goes
        // unanswered and runs to its end.
        b.car.setAnswersPings(false);
        QVERIFY(b.transmit());
        b.api.transmitter.sendGps();
        QTRY_VERIFY_WITH_TIMEOUT(b.m->link()->gaveUp(), 5000);
        // Taken after the link gave up, so a higher count later can come only from the new search.
        const int pings = b.car.pings();
        const QJsonObject r = b.client->ask("action_receiver_search_elrs");
        QCOMPARE(r.value("success").toBool(), true);
        // Read right after the reply with no wait: the search must have begun by the time the
        // request is answered.
        QCOMPARE(b.m->link()->state(), velarc::ReceiverElrsLink::Searching);
        QTRY_VERIFY_WITH_TIMEOUT(b.car.pings() > pings, 3000);
        // Found this time.
        b.car.setAnswersPings(true);
        // Answers are switched back on while the new search is under way, so one of its later
        // pings has to find the car without another request.
        QTRY_COMPARE_WITH_TIMEOUT(b.config().value("overElrs").toBool(), true, 5000);
        b.api.controller().stopTransmission();
    }
};

// Supplies main() with an application object, which the timers and sockets need for their event
// loop. The include after it is required because the Q_OBJECT class is defined in a source file,
// so its generated code has to be compiled in here.
QTEST_MAIN(TestWsReceiverHandler)
#include "tst_wsreceiverhandler.moc"
