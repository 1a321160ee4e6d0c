/*
 * Drives the controller over a simulated serial transmitter and checks what incoming telemetry
 * frames do to the car link, the sensor rows, the GPS, attitude and motion signals, the receiver
 * mode and the active profile. A test builds its own TelemetryRig, connects the port, sends frames
 * through the simulator and then waits for a signal or a state, because frames arrive through the
 * event loop. To show that a frame was ignored, a test spins for a short while or sends a good
 * frame behind it and waits for that one. The profile tests change a Profile object directly and
 * make it active afterwards, so the switch itself has to bring the settings in.
 */
#include "core/crsfprotocol.h"
#include "core/inputdevice.h"
#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "motion/motiontelemetrysender.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using kivotest::SimTransmitter;
using kivotest::SimTransmitterPort;
using velarc::CrsfProtocol;
using velarc::Profile;
using velarc::ProfileManager;
using velarc::TelemetryRow;
using velarc::VelarcController;

namespace {

// Long enough that a loaded machine's stalls do not drop the link between
// two steps of a test.
constexpr int kLinkTimeoutMs = 500;
// Longer than the link timeout, so after the last frame the link drops first (500 ms) and the rows
// count as stale later (700 ms).
constexpr int kStaleMs = 700;
// Discovered rows reach the profile only after this delay. It is short enough to wait for, yet
// leaves time to see the profile still empty.
constexpr int kFlushMs = 60;

// The controller on the simulated transmitter, with short telemetry timers.
struct TelemetryRig
{
    // Pass false to start without input devices, when a test has to add its own with special
    // names.
    explicit TelemetryRig(bool plugDevices = true)
        : rig(plugDevices)
    {
        c.setCarLinkTimes(20, kLinkTimeoutMs, kStaleMs);
        c.setSensorFlushMs(kFlushMs);
    }
    // The order of these members matters: port takes the address of sim, c refers into rig, and pm
    // is fetched through c. Initialisation runs from top to bottom and destruction in reverse, so
    // what is used outlives its user.
    ControllerRig rig;
    SimTransmitter sim;
    SimTransmitterPort port{&sim};
    VelarcController &c = rig.controller();
    ProfileManager *pm = c.profileManager();

    bool connect() { return c.connectTransmitter(sim.portName(), 115200); }
    // Looked up again on every call, so after a profile switch it returns the new active profile.
    // Do not keep the pointer across a switch.
    Profile *active() { return pm->activeProfileMutable(); }
    // Sends one good statistics frame and waits for a carLinkChanged(true) emitted after the call.
    // Use it while the link is down, since it looks for the rise and not for the present state.
    bool linkUp()
    {
        // The rise itself, even if a stall lets the watchdog drop it again.
        QSignalSpy rise(&c, &VelarcController::carLinkChanged);
        sim.sendLinkStatistics();
        return sim.waitUntil([&] {
            for (const QList<QVariant> &args : std::as_const(rise))
                if (args.at(0).toBool())
                    return true;
            return false;
        });
    }
    // The keys in table order. The tests compare whole lists, so the order of discovery is checked
    // along with the content.
    QStringList keys() const
    {
        QStringList out;
        for (const TelemetryRow &r : c.telemetrySensorRows())
            out << r.key;
        return out;
    }
    std::optional<TelemetryRow> row(const QString &key) const { return c.telemetrySensor(key); }
};

// The ten rows that one link statistics frame adds, in table order. RQly is at index 2, which the
// tests rely on when they read saved sensors by position.
QStringList linkKeys()
{
    return {"1RSS", "2RSS", "RQly", "RSNR", "ANT", "RFMD", "TPWR", "TRSS", "TQly", "TSNR"};
}

// Reads the profile from disk, not from memory, so it proves that a change was really saved. A
// file that cannot be opened gives an empty object.
QJsonObject profileFile(const kivotest::TempEnvironment &env, const QString &id)
{
    QFile f(env.profilesDir() + QLatin1Char('/') + id + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The default tolerance suits angles in degrees: CRSF sends attitude in steps of 0.0001 rad, about
// 0.0057 degrees, which is below 0.01. Motion values in g are small, so their tests pass a tighter
// 0.002.
bool near(float a, double b, double tol = 0.01)
{
    return std::abs(double(a) - b) <= tol;
}

} // namespace

class TestControllerTelemetry : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row. The port list is static and
    // outlives a rig, so it is emptied here.
    void init() { velarc::SerialPortLister::clearExtraPorts(); }

    // ---- the car link ----

    void carLinkFollowsUplinkQuality()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        QStringList events;
        // Declared after events and therefore destroyed before it. That cuts the connections, so a
        // signal sent while the rig is torn down cannot reach a dead list.
        QObject listener;
        QObject::connect(&r.c, &VelarcController::carLinkChanged, &listener, [&](bool up) { events << QStringLiteral("link %1").arg(up); });
        QObject::connect(&r.c, &VelarcController::carMotionReceived, &listener, [&](float a, float b, float v) {
            events << QStringLiteral("motion %1 %2 %3").arg(a).arg(b).arg(v);
        });
        QObject::connect(&r.c, &VelarcController::carAttitudeReceived, &listener, [&](float p, float ro, float y) {
            events << QStringLiteral("attitude %1 %2 %3").arg(p).arg(ro).arg(y);
        });

        // A frame with zero uplink quality counts as received statistics but must not raise the
        // link, so the event list has to stay empty.
        kivotest::SimLinkStatistics dead;
        dead.uplinkLinkQuality = 0;
        r.sim.sendLinkStatistics(dead);
        QTRY_VERIFY(r.c.hasLinkStatistics());
        ControllerRig::spin(60);
        QVERIFY(!r.c.isCarLinked());
        QVERIFY(events.isEmpty());

        // Timed from before the good frame goes out, so a busy machine cannot
        // make the link look dropped early.
        QElapsedTimer since;
        since.start();
        QVERIFY(r.linkUp());
        QCOMPARE(events, QStringList{"link 1"});
        QCOMPARE(r.c.lastLinkStatistics().uplinkLinkQuality, quint8(100));

        // Statistics without uplink quality do not hold the link.
        while (r.c.isCarLinked() && since.elapsed() < 2000) {
            // If these frames did hold the link, the loop would run into its 2000 ms limit and the
            // check after it would fail.
            r.sim.sendLinkStatistics(dead);
            ControllerRig::spin(30);
        }
        QVERIFY(!r.c.isCarLinked());
        QVERIFY2(since.elapsed() >= kLinkTimeoutMs, qPrintable(QString::number(since.elapsed())));
        // The zero motion and zero attitude come before the link signal, so a listener already has
        // neutral values when it hears that the link is gone.
        QCOMPARE(events, (QStringList{"link 1", "motion 0 0 0", "attitude 0 0 0", "link 0"}));
        QCOMPARE(r.c.linkStatistics().uplinkLinkQuality, quint8(0));
        // Losing the link does not forget that statistics were received.
        QVERIFY(r.c.hasLinkStatistics());
    }

    void rowsShowZeroValuesWhenTheLinkDrops()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        QSignalSpy updated(&r.c, &VelarcController::telemetrySensorsUpdated);
        QVERIFY(r.linkUp());
        r.sim.sendAttitude();
        QTRY_VERIFY(r.row(QStringLiteral("Ptch")).has_value());
        QCOMPARE(r.keys(), linkKeys() + QStringList({"Ptch", "Roll", "Yaw"}));
        const TelemetryRow before = *r.row(QStringLiteral("RQly"));
        QCOMPARE(before.valueText, QStringLiteral("100 %"));
        // A row filled by a frame carries a time above 0. Rows loaded from a profile start at 0,
        // which is how the two are told apart.
        QVERIFY(before.lastUpdateMs > 0);
        const QString pitchText = r.row(QStringLiteral("Ptch"))->valueText;

        QTRY_VERIFY(!r.c.isCarLinked());
        const TelemetryRow after = *r.row(QStringLiteral("RQly"));
        QCOMPARE(after.valueText, QStringLiteral("0 %"));
        QCOMPARE(after.label, before.label);
        // Only the value is zeroed. The time stays that of the last real frame, so the row goes on
        // ageing and can become stale.
        QCOMPARE(after.lastUpdateMs, before.lastUpdateMs);
        // The expected text comes from decoding an attitude payload of six zero bytes, whose first
        // row is pitch. The test thus follows the formatter and holds no copy of its wording.
        const QString zeroPitch =
            CrsfProtocol::describeTelemetryFrame(0x1E, QByteArray(6, '\0'), r.c.receiverTelemetryMode()).at(0).valueText;
        QCOMPARE(r.row(QStringLiteral("Ptch"))->valueText, zeroPitch);
        QVERIFY(zeroPitch != pitchText);

        // The watchdog announces a change of the stale count, and only a change.
        ControllerRig::spin(kStaleMs + 100);
        // By now 800 ms have passed since the drop, more than the 700 ms limit, so the 13 rows
        // (ten link, three attitude) are stale and their change has been announced.
        updated.clear();
        ControllerRig::spin(100);
        QVERIFY(updated.isEmpty()); // all stale, settled
        // A full second keeps the two watchdog signals apart, so the count can be seen at 2 before
        // it reaches 3. The old rows are about 1400 ms old by now and stay stale under the new
        // limit.
        r.c.setCarLinkTimes(20, kLinkTimeoutMs, 1000);
        kivotest::SimLinkStatistics dead;
        dead.uplinkLinkQuality = 0;
        // Refreshes the ten link rows and leaves the three attitude rows stale, hence 13 -> 3.
        // With no further frames the ten age out again.
        r.sim.sendLinkStatistics(dead); // fresh rows, no car link
        QTRY_COMPARE(updated.size(), 2); // the frame, then the watchdog's 13 -> 3
        QTRY_COMPARE(updated.size(), 3); // and 3 -> 13 a second later
        QVERIFY(!r.c.isCarLinked());
    }

    // ---- the sensor table ----

    void discoveredRowsAreFlushedAndReloaded()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        const QString a = r.pm->activeProfileId();
        QSignalSpy list(&r.c, &VelarcController::telemetrySensorListChanged);
        r.sim.sendLinkStatistics();
        QTRY_COMPARE(r.keys(), linkKeys());
        // Ten new rows from one frame make one list signal, not ten.
        QCOMPARE(list.size(), 1);
        // The rows are in the table but the flush delay has not run out, so the profile has none
        // yet.
        QVERIFY(r.active()->telemetrySensors.isEmpty());
        QTRY_COMPARE(r.active()->telemetrySensors.size(), 10);
        const QJsonArray saved = profileFile(r.rig.environment(), a).value(QStringLiteral("telemetrySensors")).toArray();
        QCOMPARE(saved.size(), 10);
        QCOMPARE(saved.at(2).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("RQly"));
        QCOMPARE(saved.at(2).toObject().value(QStringLiteral("label")).toString(), r.row("RQly")->label);

        // Another profile brings its own remembered sensors; the first of a
        // repeated id wins and an empty label shows the id.
        const QString b = r.pm->createProfile(QStringLiteral("B"));
        r.pm->profile(b)->telemetrySensors = {{"GSpd", "", "Speed"}, {"GSpd", "dup", ""}, {"RQly", "RQly · x", ""}};
        QStringList atSignal;
        QObject listener;
        // Takes the keys while profileChanged is being delivered, which proves that the rows are
        // already those of the new profile when listeners hear of it.
        QObject::connect(&r.c, &VelarcController::profileChanged, &listener, [&] { atSignal = r.keys(); });
        QVERIFY(r.pm->setActiveProfile(b));
        QCOMPARE(atSignal, (QStringList{"GSpd", "RQly"}));
        const TelemetryRow speed = *r.row(QStringLiteral("GSpd"));
        QCOMPARE(speed.label, QStringLiteral("GSpd"));
        QCOMPARE(speed.customLabel, QStringLiteral("Speed"));
        // A remembered sensor has a name but no reading: time 0 and empty text until a frame
        // brings a value.
        QCOMPARE(speed.lastUpdateMs, 0);
        QVERIFY(speed.valueText.isEmpty());

        r.sim.sendGps();
        // GSpd keeps its place and its custom label and gains the decoder's label. The other four
        // GPS rows go to the end, so 2 + 4 = 6 are saved.
        QTRY_COMPARE(r.keys(), (QStringList{"GSpd", "RQly", "GPS", "Hdg", "GAlt", "Sats"}));
        QCOMPARE(r.row("GSpd")->label, QStringLiteral("GSpd · GPS speed"));
        QCOMPARE(r.row("GSpd")->customLabel, QStringLiteral("Speed"));
        QTRY_COMPARE(r.pm->profile(b)->telemetrySensors.size(), 6);

        QVERIFY(r.pm->setActiveProfile(a));
        QCOMPARE(r.keys(), linkKeys());
        // Coming back to the first profile loads its rows from the saved list, so the earlier
        // readings and times are gone.
        QCOMPARE(r.row("RQly")->lastUpdateMs, 0);
    }

    void discoveryOffAndTableOperations()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        QSignalSpy list(&r.c, &VelarcController::telemetrySensorListChanged);
        QSignalSpy pins(&r.c, &VelarcController::telemetryDashboardChanged);
        QSignalSpy updated(&r.c, &VelarcController::telemetrySensorsUpdated);

        r.sim.sendLinkStatistics();
        QTRY_COMPARE(r.keys(), linkKeys());
        r.c.setTelemetryDiscover(false);
        r.c.setTelemetryDiscover(false);
        // One signal came from the ten discovered rows and one from switching discovery off. The
        // repeated call changes nothing and is silent.
        QCOMPARE(list.size(), 2);
        QVERIFY(!r.c.telemetryDiscover());
        kivotest::SimLinkStatistics half;
        half.uplinkLinkQuality = 50;
        r.sim.sendLinkStatistics(half);
        r.sim.sendAttitude();
        // With discovery off, known rows are still updated, but the attitude frame must add no
        // Ptch, Roll or Yaw. The spin below gives that second frame time to arrive.
        QTRY_COMPARE(r.row("RQly")->valueText, QStringLiteral("50 %"));
        ControllerRig::spin(50);
        QCOMPARE(r.keys(), linkKeys());

        // A pin may name a sensor that has no row, like XYZ here. Setting the same list again
        // sends no signal.
        r.c.setTelemetryDashboard({"RQly", "TPWR", "XYZ"});
        r.c.setTelemetryDashboard({"RQly", "TPWR", "XYZ"});
        QCOMPARE(pins.size(), 1);
        QCOMPARE(r.c.telemetryDashboard(), (QStringList{"RQly", "TPWR", "XYZ"}));

        list.clear();
        pins.clear();
        // Names are trimmed before they are compared: "  Link  " becomes "Link", the second call
        // trims to the same name and does nothing, and an unknown key is ignored. One signal is
        // left of three calls.
        r.c.renameTelemetrySensor(QStringLiteral("RQly"), QStringLiteral("  Link  "));
        r.c.renameTelemetrySensor(QStringLiteral("RQly"), QStringLiteral("Link "));
        r.c.renameTelemetrySensor(QStringLiteral("nope"), QStringLiteral("x"));
        QCOMPARE(list.size(), 1);
        // RQly is pinned, and renaming it announces the dashboard as well as the list.
        QCOMPARE(pins.size(), 1);
        QCOMPARE(r.row("RQly")->customLabel, QStringLiteral("Link"));
        QCOMPARE(r.active()->telemetrySensors.at(2).name, QStringLiteral("Link")); // written at once

        list.clear();
        updated.clear();
        r.c.removeTelemetrySensor(QStringLiteral("nope"));
        QCOMPARE(list.size(), 0);
        r.c.removeTelemetrySensor(QStringLiteral("RQly"));
        QCOMPARE(r.keys().size(), 9);
        QVERIFY(!r.keys().contains("RQly"));
        // Removing a sensor takes its pin away too and leaves the other pins in order.
        QCOMPARE(r.c.telemetryDashboard(), (QStringList{"TPWR", "XYZ"}));
        QCOMPARE(r.active()->telemetrySensors.size(), 9);
        QCOMPARE(list.size(), 1);
        QVERIFY(updated.size() >= 1);

        r.c.clearTelemetrySensors();
        QVERIFY(r.keys().isEmpty());
        QVERIFY(r.active()->telemetrySensors.isEmpty());
        // Clearing the table does not touch the pins, unlike removing a single sensor. The TPWR
        // pin stays although its row is gone.
        QCOMPARE(r.c.telemetryDashboard(), (QStringList{"TPWR", "XYZ"}));
        QVERIFY(profileFile(r.rig.environment(), r.pm->activeProfileId())
                    .value(QStringLiteral("telemetrySensors")).toArray().isEmpty());
    }

    // ---- GPS, attitude and car motion ----

    void gpsKeepsTheLastValidFix()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        // -1 stands for no fix so far, and for an unknown satellite count, so that 0 remains a
        // real value.
        QCOMPARE(r.c.gpsFixAgeMs(), -1);
        QCOMPARE(r.c.gpsSatellites(), -1);
        QSignalSpy gps(&r.c, &VelarcController::gpsUpdated);
        r.sim.sendGps();
        QVERIFY(gps.wait(1000));
        velarc::GpsFix fix = gps.last().at(0).value<velarc::GpsFix>();
        QVERIFY(fix.valid);
        QVERIFY(std::abs(fix.latitude - 47.376887) < 1e-6);
        QVERIFY(r.c.gpsFixAgeMs() >= 0 && r.c.gpsFixAgeMs() < 1000);
        // The frame did carry a count, but without a car link it is not shown, while the fix
        // itself is kept.
        QCOMPARE(r.c.gpsSatellites(), -1); // no car link

        QVERIFY(r.linkUp());
        // Latitude and longitude 0 mean no fix. The signal still comes but repeats the last good
        // fix with its 9 satellites, while gpsSatellites() follows the newest frame and gives 3.
        kivotest::SimGps none;
        none.latitude = 0;
        none.longitude = 0;
        none.satellites = 3;
        r.sim.sendGps(none);
        QVERIFY(gps.wait(1000));
        fix = gps.last().at(0).value<velarc::GpsFix>();
        QVERIFY(fix.valid);
        QCOMPARE(fix.satellites, 9);
        QCOMPARE(r.c.lastGpsFix(), fix);
        QCOMPARE(r.c.gpsSatellites(), 3);

        // A short frame is not a GPS frame.
        r.sim.sendFrame(0x02, SimTransmitter::gpsPayload({}).left(14));
        ControllerRig::spin(60);
        // The full GPS payload has 15 bytes, so 14 are one short. The count stays at the two
        // complete frames.
        QCOMPARE(gps.size(), 2);
    }

    void attitudeForTheHelicopterAndTheCar()
    {
        TelemetryRig r;
        r.active()->helicopterConfig.attitude.invertRoll = true;
        r.active()->helicopterConfig.attitude.invertYaw = true;
        QVERIFY(r.connect());
        QSignalSpy heli(&r.c, &VelarcController::heliAttitudeReceived);
        QSignalSpy car(&r.c, &VelarcController::carAttitudeReceived);
        // Five of the six payload bytes. If this frame were decoded, the counts below would be 2
        // instead of 1.
        r.sim.sendFrame(0x1E, SimTransmitter::attitudePayload({}).left(5));
        r.sim.sendAttitude(); // 2, -1.5, 30 degrees
        QVERIFY(car.wait(1000));
        QCOMPARE(heli.size(), 1);
        QCOMPARE(car.size(), 1);
        // The profile's inversion applies to the helicopter signal only: 2, -1.5, 30 turns into 2,
        // 1.5, -30, while the car signal keeps the values as sent.
        QVERIFY(near(heli.at(0).at(0).toFloat(), 2.0));
        QVERIFY(near(heli.at(0).at(1).toFloat(), 1.5));
        QVERIFY(near(heli.at(0).at(2).toFloat(), -30.0));
        QVERIFY(near(car.at(0).at(0).toFloat(), 2.0));
        QVERIFY(near(car.at(0).at(1).toFloat(), -1.5));
        QVERIFY(near(car.at(0).at(2).toFloat(), 30.0));
        float p = 0, ro = 0, y = 0;
        QVERIFY(r.c.lastHeliAttitude(&p, &ro, &y));
        QVERIFY(near(ro, 1.5));
        QVERIFY(r.c.motionTelemetrySender()->previewSnapshot().attitudeLive);
    }

    void carMotionDrivesTheWheelForce()
    {
        // The whole road: a car-motion frame on the wire reaches force
        // feedback, which marks the receiver detected and starts its tick.
        TelemetryRig r;
        QVERIFY(r.connect());
        QVERIFY(r.c.connectWheelBase(0));
        QVERIFY(r.c.enableWheelFfb());
        QSignalSpy levels(&r.c, &VelarcController::ffbLevelReceived);
        // Counted after force feedback is switched on, so that effect updates from the start-up
        // are not taken for the effect of the motion frames.
        const int before = int(velarc::platform::VirtualGameControllers::instance()
                                   .events(r.rig.wheel, velarc::platform::VirtualEvent::Type::EffectParameters)
                                   .size());
        for (int seq = 0; seq < 5; ++seq)
            r.sim.sendCarMotion(quint8(seq), kivotest::SimMotion{0.0, 0.8, 1.0});
        QTRY_VERIFY(!levels.isEmpty());
        QCOMPARE(r.c.receiverFfbState(), velarc::ReceiverFfbState::Detected);
        QTRY_VERIFY(velarc::platform::VirtualGameControllers::instance()
                        .events(r.rig.wheel, velarc::platform::VirtualEvent::Type::EffectParameters)
                        .size()
                    > before);
    }

    void carMotionAndItsWrapper()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        QSignalSpy motion(&r.c, &VelarcController::carMotionReceived);
        QSignalSpy frames(&r.c, &VelarcController::crsfFrameReceived);
        QSignalSpy ffb(&r.c, &VelarcController::receiverFfbStateChanged);
        velarc::MotionTelemetrySender *sender = r.c.motionTelemetrySender();
        QVERIFY(!sender->previewSnapshot().motionLive);

        r.sim.sendCarMotion(10);
        QVERIFY(motion.wait(1000));
        QVERIFY(near(motion.at(0).at(0).toFloat(), 0.12, 0.002));
        QVERIFY(near(motion.at(0).at(1).toFloat(), -0.30, 0.002));
        QVERIFY(near(motion.at(0).at(2).toFloat(), 1.00, 0.002));
        QVERIFY(sender->previewSnapshot().motionLive);
        QCOMPARE(r.c.receiverFfbState(), velarc::ReceiverFfbState::Detected);
        // The state changed once, on the first motion frame.
        QCOMPARE(ffb.size(), 1);

        // The wrapper is reported as the car-motion frame it carries.
        frames.clear();
        kivotest::SimMotion m;
        m.lonG = -0.5;
        r.sim.sendWrappedCarMotion(11, m);
        QVERIFY(motion.wait(1000));
        QVERIFY(near(motion.last().at(0).toFloat(), -0.5, 0.002));
        // The wrapper itself is not announced. Listeners get one frame with type 0x23 and the
        // inner payload, as if it had come unwrapped.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).at(0).value<quint8>(), quint8(0x23));
        QCOMPARE(frames.at(0).at(1).toByteArray(), SimTransmitter::carMotionPayload(11, m));

        // Wrappers that carry no car motion, and a short car-motion frame.
        frames.clear();
        QByteArray wrongTag = SimTransmitter::wrappedCarMotionPayload(12, m);
        wrongTag[1] = char(0xCB);
        r.sim.sendFrame(0x50, wrongTag);
        r.sim.sendFrame(0x50, SimTransmitter::wrappedCarMotionPayload(12, m).left(8));
        r.sim.sendFrame(0x23, SimTransmitter::carMotionPayload(12, m).left(6));
        // A good frame behind the bad ones marks the end: once it has raised the link, the three
        // before it have been handled.
        r.sim.sendLinkStatistics();
        QTRY_VERIFY(r.c.isCarLinked());
        QCOMPARE(motion.size(), 2);
        // The short 0x23 frame is still announced as a raw frame though it gives no motion. The
        // two faulty wrappers are not announced at all.
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames.at(0).at(0).value<quint8>(), quint8(0x23));
        QCOMPARE(frames.at(1).at(0).value<quint8>(), quint8(0x14));
    }

    // ---- the receiver telemetry mode ----

    void batteryFrameMeansMotionOnlyForOlderReceivers_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<int>("mode");
        // Mode 0 reads the battery frame as motion, mode 1 as a battery. A missing or non-numeric
        // version counts as old, and the major number decides: 3 gives 0, 4 and 12 give 1.
        QTest::newRow("3.9.1") << QStringLiteral("3.9.1") << false << 0;
        QTest::newRow("no version") << QString() << false << 0;
        QTest::newRow("not a number") << QStringLiteral("beta") << false << 0;
        QTest::newRow("4.0.0") << QStringLiteral("4.0.0") << false << 1;
        QTest::newRow("12") << QStringLiteral("12") << false << 1;
        // A GPS receiver gets mode 1 even with old firmware, so the capability outranks the
        // version.
        QTest::newRow("3.9.1 with gps") << QStringLiteral("3.9.1") << true << 1;
    }

    void batteryFrameMeansMotionOnlyForOlderReceivers()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, gps);
        QFETCH(int, mode);
        TelemetryRig r;
        r.active()->receiverCaps.firmware = firmware;
        r.active()->receiverCaps.gps = gps;
        // The capabilities were changed after the controller was built, so the mode has to follow
        // the profile's present content.
        QCOMPARE(r.c.receiverTelemetryMode(), mode);
        QVERIFY(r.connect());
        QSignalSpy motion(&r.c, &VelarcController::carMotionReceived);
        QSignalSpy frames(&r.c, &VelarcController::crsfFrameReceived);
        r.sim.sendLegacyMotion(4.9, 0.5, 1.0, 2.0);
        // Waits for the raw frame, which both modes announce. Waiting for motion would run into
        // the timeout in mode 1, where none may come.
        QVERIFY(frames.wait(1000));
        ControllerRig::spin(20);
        if (mode == 0) {
            QCOMPARE(motion.size(), 1);
            QVERIFY(near(motion.at(0).at(0).toFloat(), 0.0));
            // The first value is sideways acceleration in m/s² and comes out in g with its sign
            // turned: -4.9 / 9.80665 is about -0.4997. The other three values sent do not appear
            // in the motion signal.
            QVERIFY(near(motion.at(0).at(1).toFloat(), -4.9 / 9.80665, 0.001));
            QVERIFY(near(motion.at(0).at(2).toFloat(), 0.0));
            QVERIFY(r.keys().contains("latA"));
            QCOMPARE(r.c.receiverFfbState(), velarc::ReceiverFfbState::Detected);
        } else {
            QCOMPARE(motion.size(), 0);
            QVERIFY(r.keys().contains("RxBt"));
            QVERIFY(!r.keys().contains("latA"));
        }
    }

    void firstCarMotionFrameMakesItAV4()
    {
        TelemetryRig r;
        r.active()->receiverCaps.firmware = QStringLiteral("3.9.1");
        QVERIFY(r.connect());
        QSignalSpy motion(&r.c, &VelarcController::carMotionReceived);
        r.sim.sendLegacyMotion(1.0, 0.0, 0.0, 0.0);
        QVERIFY(motion.wait(1000));
        r.sim.sendCarMotion(1);
        QVERIFY(motion.wait(1000));
        // The finding is stored in the profile's capabilities, so it outranks the 3.9.1 firmware
        // from then on.
        QVERIFY(r.active()->receiverCaps.imu);
        QCOMPARE(r.c.receiverTelemetryMode(), 1);
        QSignalSpy frames(&r.c, &VelarcController::crsfFrameReceived);
        r.sim.sendLegacyMotion(1.0, 0.0, 0.0, 0.0);
        QVERIFY(frames.wait(1000));
        ControllerRig::spin(20);
        // The same legacy frame that gave motion at the start gives none now: one legacy and one
        // car-motion signal make 2.
        QCOMPARE(motion.size(), 2);
    }

    // ---- the profile switch ----

    void profileSwitchReloadsTheRecords()
    {
        // A wheel whose instance name differs from its product name, so the
        // product preset is told apart from a name guess.
        TelemetryRig r(false);
        auto &v = velarc::platform::VirtualGameControllers::instance();
        velarc::platform::VirtualDeviceSpec w;
        w.instanceName = QStringLiteral("Desk Wheel");
        w.productName = QStringLiteral("MOZA R9 Base");
        w.forceFeedback = true;
        // Devices are added in the order wheel, pedals, shifter, matching the indexes 0, 1 and 2
        // used to connect them. The ids go into the rig because its setSteering, setThrottle and
        // setBrake need them.
        r.rig.wheel = v.addDevice(w);
        velarc::platform::VirtualDeviceSpec p;
        p.instanceName = ControllerRig::PedalsName;
        r.rig.pedals = v.addDevice(p);
        velarc::platform::VirtualDeviceSpec s;
        s.instanceName = ControllerRig::ShifterName;
        s.axisCount = 2;
        r.rig.shifter = v.addDevice(s);
        r.rig.setSteering(0.0f);
        r.rig.setThrottle(0.0f);
        r.rig.setBrake(0.0f);
        v.setAxis(r.rig.pedals, 0, 32767);

        QVERIFY(r.connect());
        QVERIFY(r.c.connectWheelBase(0) && r.c.connectPedals(1) && r.c.connectShifter(2));
        ControllerRig::spin(60);
        const velarc::AxisMapping preset = velarc::InputDevice::axisMappingPreset(QStringLiteral("MOZA R9 Base"));
        QCOMPARE(r.c.wheelBase()->axisMapping(), preset);

        // B remembers custom mappings for these very devices and other settings.
        const QString b = r.pm->createProfile(QStringLiteral("B"));
        Profile *pb = r.pm->profile(b);
        pb->axisSettings.escMode = 2;
        pb->axisSettings.escNeutral = 1000;
        pb->ledSettings.ledCount = 20;
        pb->wheelFfb.strength = 0.8f;
        // This field holds the wheel's instance name, not its product name, and the remembered
        // mapping is found by it.
        pb->deviceConnections.wheelBase.productName = QStringLiteral("Desk Wheel");
        pb->deviceConnections.wheelBase.hasCustomAxisMapping = true;
        pb->deviceConnections.wheelBase.axisMapping.map = {4, 1, 2, 3};
        pb->deviceConnections.shifter.productName = ControllerRig::ShifterName;
        pb->deviceConnections.shifter.hasCustomShifterMapping = true;
        pb->deviceConnections.shifter.shifterMapping.buttonIndex = {-1, 9, 10, 11, 12, 13, 14, 15, 16};
        // A copy from before the switch, compared afterwards to show that applying the mappings
        // wrote nothing back.
        const velarc::DeviceConnections bDevices = pb->deviceConnections;

        r.c.startTransmission();
        QVERIFY2(r.c.isRunning(), qPrintable(r.rig.errors.join('\n')));
        QSignalSpy changed(&r.c, &VelarcController::profileChanged);
        QVERIFY(r.pm->setActiveProfile(b));
        QVERIFY(!r.c.isRunning());
        QCOMPARE(r.rig.errors.last(),
                 QStringLiteral("Transmission stopped for safety: profile changed. Verify the pedals and press Start "
                                "Transmission again."));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), b);
        QCOMPARE(r.c.axisSettings().escNeutral, 1000);
        QCOMPARE(r.c.ledSettings().ledCount, 20);
        QCOMPARE(r.c.wheelFfbSettings().strength, 0.8f);
        QCOMPARE(r.c.wheelBase()->axisMapping().map[0], 4);
        // B says nothing about the pedals, so they get the preset for their name.
        QCOMPARE(r.c.pedals()->axisMapping(), velarc::InputDevice::axisMappingPreset(ControllerRig::PedalsName));
        QCOMPARE(r.c.shifterMapping().buttonIndex[2], 10);
        // Handed to the devices only: nothing was stored.
        QCOMPARE(r.pm->profile(b)->deviceConnections, bDevices);

        // C remembers nothing: presets, and the shifter keeps its mapping.
        const QString cId = r.pm->createProfile(QStringLiteral("C"));
        QVERIFY(r.pm->setActiveProfile(cId));
        QCOMPARE(r.c.wheelBase()->axisMapping(), preset);
        // 10 is what B set for index 2. Axis mappings fall back to a preset when the profile has
        // none, but the shifter mapping is left as it was.
        QCOMPARE(r.c.shifterMapping().buttonIndex[2], 10);
        QVERIFY(r.pm->profile(cId)->deviceConnections.wheelBase.productName.isEmpty());

        // Renaming the active profile re-reads it but keeps transmitting.
        ControllerRig::spin(40);
        r.c.startTransmission();
        QVERIFY2(r.c.isRunning(), qPrintable(r.rig.errors.join('\n')));
        const qsizetype errorsBefore = r.rig.errors.size();
        QVERIFY(r.pm->renameProfile(cId, QStringLiteral("C2")));
        // The signals for B, for C and for the rename. A rename sends profileChanged too, but with
        // the same id, and so must not cause a safety stop.
        QCOMPARE(changed.size(), 3);
        QVERIFY(r.c.isRunning());
        QCOMPARE(r.rig.errors.size(), errorsBefore);
    }

    void profileSwitchRunsTheAutoStartCheck()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        QVERIFY(r.c.connectWheelBase(0) && r.c.connectPedals(1));
        ControllerRig::spin(60);
        const QString d = r.pm->createProfile(QStringLiteral("D"));
        // Set while D is still inactive, so the change is noticed only through the switch.
        r.pm->profile(d)->autoStartEnabled = true;
        QSignalSpy autoStart(&r.c, &VelarcController::autoStartEnabledChanged);
        QVERIFY(r.pm->setActiveProfile(d));
        QCOMPARE(autoStart.size(), 1);
        QVERIFY(r.c.autoStartEnabled());
        // Nothing here calls startTransmission(): the switch alone has to start it, with
        // transmitter, wheel and pedals already connected.
        QVERIFY2(r.c.isRunning(), qPrintable(r.rig.errors.join('\n')));
    }

    // ---- bad input ----

    void badInputNeverBreaksTheLink()
    {
        TelemetryRig r;
        QVERIFY(r.connect());
        QSignalSpy lines(&r.c, &VelarcController::transmitterLineReceived);
        // A fixed seed gives the same noise in every run, so a failure can be repeated.
        QRandomGenerator rng(14);
        QByteArray noise(20000, Qt::Uninitialized);
        for (char &ch : noise)
            ch = char(rng.bounded(256));
        r.sim.sendBytes(noise);
        const QByteArray stats = r.sim.telemetryFrame(0x14, SimTransmitter::linkStatisticsPayload({}));
        r.sim.sendBytes(stats.left(7)); // truncated
        r.sim.sendBadCrcFrame(0x14, SimTransmitter::linkStatisticsPayload({}));
        r.sim.sendBytes(QByteArray("\xEA\xFF\x14", 3) + QByteArray(300, '\x55')); // claims an oversize frame
        r.sim.sendFrame(0x7A, QByteArray(60, '\x33')); // unknown type
        r.sim.sendFrame(0x14, QByteArray(3, '\x01')); // too short to decode
        r.sim.sendBytes(QByteArray(50, '\x07') + "\n");
        r.sim.sendLine(QStringLiteral("STILL HERE"));
        // Good frames, enough to push past whatever a broken length claims.
        for (int i = 0; i < 30; ++i)
            r.sim.sendLinkStatistics();
        QTRY_VERIFY(r.c.isCarLinked());
        // Compared by its end only, because unfinished bytes from the junk before it may lead the
        // line.
        QTRY_VERIFY(!lines.isEmpty() && lines.last().at(0).toString().endsWith(QStringLiteral("STILL HERE")));
        // No line may be longer than the buffer limit plus the 20000 noise bytes that were sent in
        // one go.
        for (const QList<QVariant> &args : std::as_const(lines))
            QVERIFY(args.at(0).toString().size() <= VelarcController::TxLineBufferLimit + 20000);
        QCOMPARE(r.row("RQly")->valueText, QStringLiteral("100 %"));
    }
};

// Runs the tests on a QCoreApplication: the event loop that spies and timers need, without a
// display.
QTEST_GUILESS_MAIN(TestControllerTelemetry)
#include "tst_controller_telemetry.moc"
