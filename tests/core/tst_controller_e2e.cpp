#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "core/serialportlister.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using velarc::AxisSettings;
using velarc::VelarcController;
using velarc::platform::VirtualGameControllers;

namespace {

// Settings without the start-up filters, so CH2 follows the pedals at once.
AxisSettings directSettings(AxisSettings s)
{
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    return s;
}

const QString kSafety = QStringLiteral("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

} // namespace

class TestControllerE2E : public QObject
{
    Q_OBJECT
private slots:
    void streamsFramesBetweenStartAndStop()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QVERIFY(c.canStartTransmission());
        QVERIFY(rig.waitForLine(QStringLiteral("ID")));
        rig.clearReceived();

        QSignalSpy running(&c, &VelarcController::runningChanged);
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        QVERIFY(rig.waitForLine(QStringLiteral("START")));
        QVERIFY(rig.waitForFrames(30));
        // Steering centred, pedals released: CH1 1023, CH2 neutral.
        QCOMPARE(rig.lastChannel(0), 1023);
        QCOMPARE(rig.lastChannel(1), 992);

        c.stopTransmission();
        QCOMPARE(running.count(), 2);
        QVERIFY(rig.waitForLine(QStringLiteral("STOP")));
        rig.spin(30);
        rig.clearReceived();
        rig.spin(40);
        rig.collect();
        QVERIFY(rig.rcFrames.isEmpty());
        QCOMPARE(c.frameCount(), c.frameCount()); // kept after the stop
        QVERIFY(c.frameCount() >= 30);
    }

    void channelsFollowTheInputs()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setAxisSettings(directSettings(c.axisSettings()));
        c.startTransmission();
        QVERIFY(c.isRunning());

        rig.setSteering(-1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(0), 0);

        rig.setSteering(1.0f);
        rig.setThrottle(1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(0), 2047);
        QCOMPARE(rig.lastChannel(1), 1811);

        rig.setThrottle(0.0f);
        rig.setBrake(1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 172);

        // Custom steering endpoints act from the next tick without a stop.
        c.setSteeringEndpoints(172, 992, 1811);
        rig.setSteering(-0.5f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        // The device's own deadzone shapes the raw value first.
        QCOMPARE(rig.lastChannel(0), int(992.0f + 820.0f * c.steering()));
        QVERIFY(c.isRunning());
    }

    void softStartHoldsTheThrottleBack()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = c.axisSettings();
        s.stuckThrottleDetectionEnabled = false;
        s.throttleSpikeRejectionEnabled = false;
        c.setAxisSettings(s);
        c.startTransmission();
        rig.setThrottle(1.0f);
        rig.spin(50);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        // 30 s soft start from a 10 % floor: well below full forward.
        const int ch2 = rig.lastChannel(1);
        QVERIFY2(ch2 > 1040 && ch2 < 1080, qPrintable(QString::number(ch2)));
    }

    void spikeStopsWithItsReason()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = c.axisSettings();
        s.softStartEnabled = false;
        c.setAxisSettings(s);
        c.startTransmission();
        rig.spin(40);
        rig.setThrottle(1.0f);
        QTRY_VERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(kSafety.arg(QStringLiteral("impossible throttle spike detected"))));
        rig.collect();
        QVERIFY(!rig.rcFrames.isEmpty());
        QCOMPARE(rig.rcFrames.last()[1], 992);
    }

    void startRefusals()
    {
        ControllerRig rig;
        VelarcController &c = rig.controller();
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("RP2040 Bridge not connected"));
        QVERIFY(c.connectTransmitter(rig.transmitter().slavePath(), 115200));
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("Wheel base not connected"));

        QVERIFY(c.connectWheelBase(0));
        QVERIFY(c.connectPedals(1));
        rig.setThrottle(0.3f);
        rig.setBrake(0.2f);
        rig.spin(60);
        c.startTransmission();
        QCOMPARE(rig.errors.last(),
                 QStringLiteral("Release the throttle and brake pedals before starting transmission."));
        rig.setThrottle(0.0f);
        rig.spin(60);
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("Release the brake pedal before starting transmission."));
        QVERIFY(!c.isRunning());

        c.startConfigMode();
        c.startTransmission();
        QCOMPARE(rig.errors.last(), QStringLiteral("Stop configuring before starting transmission"));
    }

    void settingChangesWhileRunning_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deadzone") << 0 << QStringLiteral("axis calibration changed");
        QTest::newRow("esc range") << 1 << QStringLiteral("axis calibration changed");
        QTest::newRow("wheel mapping") << 2 << QStringLiteral("wheel base mapping changed");
        QTest::newRow("pedal mapping") << 3 << QStringLiteral("pedals mapping changed");
        QTest::newRow("expo") << 4 << QString();
        QTest::newRow("steering endpoints") << 5 << QString();
        QTest::newRow("safety option") << 6 << QString();
    }

    void settingChangesWhileRunning()
    {
        QFETCH(int, change);
        QFETCH(QString, reason);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        AxisSettings s = c.axisSettings();
        switch (change) {
        case 0: s.axes[AxisSettings::Throttle].deadzone = 0.1f; c.setAxisSettings(s); break;
        case 1: s.escMode = 2; s.escNeutral = 1000; c.setAxisSettings(s); break;
        case 2: c.setWheelBaseAxisMapping(c.wheelBase()->axisMapping()); break;
        case 3: c.setPedalsAxisMapping(c.pedals()->axisMapping()); break;
        case 4: s.axes[AxisSettings::Steering].expo = 0.4f; c.setAxisSettings(s); break;
        case 5: s.steeringLeft = 100; c.setAxisSettings(s); break;
        case 6: s.smoothDeceleration = true; s.pitLimiterEnabled = true; c.setAxisSettings(s); break;
        }
        QCOMPARE(c.isRunning(), reason.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(rig.errors.last(), kSafety.arg(reason));
    }

    void lostWheelBaseStopsTheStream()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        VirtualGameControllers::instance().removeDevice(rig.wheel);
        QTRY_VERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(QStringLiteral("Wheel base disconnected")));
    }

    void lostPedalsKeepTransmitting()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        VirtualGameControllers::instance().removeDevice(rig.pedals);
        QTRY_VERIFY(rig.errors.contains(QStringLiteral("Pedals disconnected")));
        rig.spin(30);
        QVERIFY(c.isRunning());
    }

    void lostTransmitterMakesASafetyStop()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY(c.isRunning());
        rig.transmitter().closeMaster();
        QTRY_VERIFY(!c.isSerialConnected());
        QVERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(kSafety.arg(QStringLiteral("transmitter disconnected"))));
    }

    void gearFromTheShifter()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings s = directSettings(c.axisSettings());
        s.gearThrottleLimitEnabled = true;
        s.gearThrottleLimitPercent[1] = 50;
        c.setAxisSettings(s);
        c.startTransmission();
        rig.setShifterButton(1, true); // gear 2 on button 1 by default
        rig.setThrottle(1.0f);
        rig.spin(80);
        QCOMPARE(c.gear(), 2);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 1401);
        rig.setShifterButton(1, false);
        rig.spin(80);
        QCOMPARE(c.gear(), 0);
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(1), 992); // neutral holds with the gear limit on
    }

    void rememberedDevicesConnectAgain()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        rig.destroyController();
        // A new controller on the same profile folder finds all three again.
        VelarcController *c = rig.createController();
        QVERIFY(!c->isWheelBaseConnected());
        velarc::SerialPortEntry e;
        e.portName = rig.transmitter().slavePath();
        velarc::SerialPortLister::addExtraPort(e);
        c->autoConnectDevices();
        velarc::SerialPortLister::removeExtraPort(e.portName);
        QVERIFY(c->isSerialConnected());
        QVERIFY(c->isWheelBaseConnected());
        QVERIFY(c->isPedalsConnected());
        QVERIFY(c->isShifterConnected());
    }

    void matchingByGuidThenName()
    {
        ControllerRig rig;
        velarc::DeviceConnection rec;
        QCOMPARE(VelarcController::matchDevice(rec), -1);
        rec.productName = ControllerRig::PedalsName.toUpper();
        QCOMPARE(VelarcController::matchDevice(rec), 1);
        rec.instanceGuid = QUuid::createUuid().toString(QUuid::WithBraces);
        QCOMPARE(VelarcController::matchDevice(rec), 1);
        rec.instanceGuid = rig.shifter.toString(QUuid::WithBraces).toUpper();
        QCOMPARE(VelarcController::matchDevice(rec), 2);
    }

    void autoStartRunsTheStartChecks()
    {
        ControllerRig rig;
        VelarcController &c = rig.controller();
        rig.setThrottle(0.8f);
        c.setAutoStartEnabled(true);
        QVERIFY(c.connectWheelBase(0));
        QVERIFY(c.connectPedals(1));
        rig.spin(60);
        QVERIFY(c.connectTransmitter(rig.transmitter().slavePath(), 115200));
        QVERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(QStringLiteral("Release the throttle pedal before starting transmission.")));
        rig.setThrottle(0.0f);
        rig.spin(60);
        c.disconnectTransmitter();
        QVERIFY(c.connectTransmitter(rig.transmitter().slavePath(), 115200));
        QVERIFY(c.isRunning());
    }

    void channelGetterBounds()
    {
        ControllerRig rig(false);
        QCOMPARE(rig.controller().channel(16), 1024);
        QCOMPARE(rig.controller().channel(-1), 1024);
        QVERIFY(!rig.controller().connectGpioUart());
        QCOMPARE(rig.errors.last(), QStringLiteral("GPIO UART is only available on Linux"));
    }
};

QTEST_GUILESS_MAIN(TestControllerE2E)
#include "tst_controller_e2e.moc"
