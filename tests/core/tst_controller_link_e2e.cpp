#include "core/devicesecurity.h"
#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "link/elrsparametermanager.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"

#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using kivotest::SimTransmitter;
using kivotest::SimTransmitterPort;
using velarc::ElrsParameterManager;
using velarc::VelarcController;

namespace {

const QString kSafety =
    QStringLiteral("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

} // namespace

// One session at the station: the transmitter is admitted, configured,
// drives, streams telemetry, is unplugged and comes back.
class TestControllerLinkE2E : public QObject
{
    Q_OBJECT
private slots:
    void aSessionWithTheTransmitter()
    {
        velarc::SerialPortLister::clearExtraPorts();
        ControllerRig rig;
        SimTransmitter sim;
        SimTransmitterPort port(&sim);
        VelarcController &c = rig.controller();
        c.setKeepaliveTimes(20, 150);
        c.setReconnectIntervalMs(30);
        c.setIdQueryTimeouts(150, 80);
        c.setCarLinkTimes(20, 400, 1000);
        c.setSensorFlushMs(60);
        velarc::DeviceSecurity *sec = c.deviceSecurity();
        sim.setDeviceId(QStringLiteral("c0ffee42"));

        QStringList events;
        QObject listener; // goes before events does
        QObject::connect(&c, &VelarcController::transmitterAuthorizationChanged, &listener,
                         [&](bool on) { events << QStringLiteral("auth %1").arg(on); });
        QObject::connect(&c, &VelarcController::carLinkChanged, &listener,
                         [&](bool on) { events << QStringLiteral("car %1").arg(on); });
        QObject::connect(&c, &VelarcController::serialConnectedChanged, &listener,
                         [&](bool on) { events << QStringLiteral("port %1").arg(on); });

        // 1. An unknown transmitter with provisioning off may not drive.
        sec->setProvisioningMode(false);
        QSignalSpy rejected(sec, &velarc::DeviceSecurity::deviceRejected);
        QVERIFY(c.connectTransmitter(sim.portName(), 115200));
        QVERIFY(c.connectWheelBase(0) && c.connectPedals(1) && c.connectShifter(2));
        QVERIFY(rejected.wait(2000));
        QCOMPARE(rejected.at(0).at(0).toString(), QStringLiteral("C0FFEE42"));
        ControllerRig::spin(40);
        c.startTransmission();
        QVERIFY(!c.isRunning());
        QCOMPARE(rig.errors.last(), QStringLiteral("Transmitter device is not authorized. Cannot start transmission."));

        // 2. Enrolled in provisioning mode; from then on it is admitted with the mode off.
        sec->setProvisioningMode(true);
        QVERIFY(c.connectTransmitter(sim.portName(), 115200));
        QTRY_VERIFY(c.isTransmitterAuthorized());
        QCOMPARE(sec->authorizedDevices(), QStringList{QStringLiteral("C0FFEE42")});
        sec->setProvisioningMode(false);
        QCOMPARE(c.profileManager()->activeDeviceConnections().bridge.portName, sim.portName());

        // 3. Idle, the keepalive holds the link.
        sim.clearRecords();
        ControllerRig::spin(500);
        QVERIFY2(sim.keepaliveCount() >= 2, qPrintable(QString::number(sim.keepaliveCount())));
        QVERIFY(c.isSerialConnected());

        // 4. Configuration mode with a complete walk and a write.
        ElrsParameterManager *elrs = c.elrsParameterManager();
        QSignalSpy progress(elrs, &ElrsParameterManager::discoveryProgress);
        QSignalSpy complete(elrs, &ElrsParameterManager::discoveryComplete);
        c.startConfigMode();
        QVERIFY(sim.waitUntil([&] { return sim.isConfigMode(); }));
        elrs->startDiscovery();
        QVERIFY(complete.wait(2000));
        const QList<kivotest::SimParamEntry> entries = sim.walkEntries();
        QCOMPARE(elrs->parameters().size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(int(elrs->parameters().at(i).id), entries.at(i).id);
            QCOMPARE(elrs->parameters().at(i).name, entries.at(i).name);
            QCOMPARE(int(elrs->parameters().at(i).type), int(entries.at(i).type));
        }
        QCOMPARE(progress.last().at(0).toInt(), entries.size());
        const velarc::ElrsParameter *ratio = elrs->parameter(QStringLiteral("Telem Ratio"));
        QVERIFY(ratio);
        QCOMPARE(ratio->options.size(), entries.at(1).options.size());
        QVERIFY(elrs->setParameterByIndex(QStringLiteral("Telem Ratio"), 2));
        QVERIFY(sim.waitUntil([&] { return sim.walkEntries().at(1).value == 2; }));
        c.stopConfigMode();
        QVERIFY(sim.waitUntil([&] { return !sim.isConfigMode(); }));
        QCOMPARE(elrs->state(), ElrsParameterManager::Ready);

        // 5. Driving, with telemetry, text lines and broken frames on the same wire.
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        QVERIFY(sim.waitForRcFrames(20));
        QVERIFY(sim.isStarted());
        QSignalSpy lines(&c, &VelarcController::transmitterLineReceived);
        QSignalSpy gps(&c, &VelarcController::gpsUpdated);
        QSignalSpy motion(&c, &VelarcController::carMotionReceived);
        QSignalSpy attitude(&c, &VelarcController::carAttitudeReceived);
        kivotest::SimStreamOptions stream;
        stream.rateHz = 200;
        stream.frameTypes = {0x14, 0x02, 0x1E, 0x23, 0x50, 0x08};
        stream.lineEvery = 5;
        stream.badCrcEvery = 7;
        sim.startTelemetryStream(stream);
        QTRY_VERIFY(c.isCarLinked());
        // Printable bytes of the frames lead a line, and a line feed inside a
        // frame makes a line of its own: count the lines that carry the text.
        const auto infoLines = [&] {
            int n = 0;
            for (const QList<QVariant> &args : std::as_const(lines))
                n += args.at(0).toString().contains(QStringLiteral("INFO: telemetry ")) ? 1 : 0;
            return n;
        };
        QTRY_VERIFY(gps.size() >= 3 && motion.size() >= 3 && attitude.size() >= 3 && infoLines() >= 3);
        QVERIFY(sim.streamStats().badCrc > 0);
        QVERIFY(c.lastGpsFix().valid);
        QTRY_COMPARE(c.gpsSatellites(), 9);
        QCOMPARE(c.receiverTelemetryMode(), 1); // the car's own motion frames made it a V4
        QTRY_VERIFY(c.telemetrySensor(QStringLiteral("Bat%")).has_value());
        for (const char *key : {"RQly", "GPS", "Sats", "Ptch", "GLon", "RxBt", "Capa"})
            QVERIFY2(c.telemetrySensor(QLatin1String(key)).has_value(), key);
        QCOMPARE(c.telemetrySensor(QStringLiteral("Sats"))->valueText, QStringLiteral("9"));
        QCOMPARE(c.telemetrySensor(QStringLiteral("RQly"))->valueText, QStringLiteral("100 %"));
        QTRY_COMPARE(c.profileManager()->activeProfile()->telemetrySensors.size(), c.telemetrySensorRows().size());
        QVERIFY(c.isRunning());

        // 6. The cable goes: a safety stop, the admission ends, the car link drops.
        // (The stream pauses: frame bytes glued to the front of the id answer
        // would spoil it, and the retries would then be needed.)
        events.clear();
        sim.stopTelemetryStream();
        sim.unplug();
        QTRY_VERIFY(!c.isSerialConnected());
        QVERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(kSafety.arg(QStringLiteral("transmitter disconnected"))));
        QVERIFY(!c.isTransmitterAuthorized());
        QTRY_VERIFY(!c.isCarLinked());
        QCOMPARE(c.telemetrySensor(QStringLiteral("RQly"))->valueText, QStringLiteral("0 %"));

        // 7. It comes back under the same name: reconnected, asked, admitted, streaming again.
        const qsizetype errorsBefore = rig.errors.size();
        QVERIFY(sim.replug());
        QTRY_VERIFY(c.isTransmitterAuthorized());
        sim.startTelemetryStream(stream);
        QTRY_VERIFY(c.isCarLinked());
        QCOMPARE(events, (QStringList{"port 0", "auth 0", "car 0", "port 1", "auth 1", "car 1"}));
        QCOMPARE(rig.errors.size(), errorsBefore);
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        sim.stopTelemetryStream();
        c.stopTransmission();
        QVERIFY(sim.waitUntil([&] { return !sim.isStarted(); }));
    }
};

QTEST_GUILESS_MAIN(TestControllerLinkE2E)
#include "tst_controller_link_e2e.moc"
