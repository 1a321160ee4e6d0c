// Arming the helicopter's motor at idle, on the real controller with
// virtual devices and a transmitter on a pseudo-terminal: every way a
// sequence of connecting, arming, plugging, raising and starting can reach
// the motor, and what the wire then carries on CH3 (collective), CH5 (arm
// switch) and CH6 (motor).
#include "core/helicopterconfig.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "sim/controllerrig.h"

#include <QtTest>

#include <cmath>

using kivotest::ControllerRig;
using velarc::HelicopterConfig;
using velarc::VelarcController;
using velarc::platform::VirtualDeviceSpec;
using velarc::platform::VirtualGameControllers;

namespace {

const QString LowerTheCollective = QStringLiteral("Lower the collective before arming the motor.");
constexpr int ArmCh = 4;   // CH5
constexpr int MotorCh = 5; // CH6
constexpr int ArmedValue = 1811;
constexpr int SafeValue = 173;

// The tests' own conversion of a 0..1 output to the wire.
int unipolar(double v)
{
    return int(std::lround(v * 1639.0 + 172.0));
}

const int Down = unipolar(0.0);
const int Up = unipolar(1.0);
// Without a lever the raw input is the axis's middle; the unipolar deadzone
// of 0.02 takes a little off it.
const int Middle = unipolar((0.5 - 0.02) / 0.98);

} // namespace

class TestHeliArming : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        // Steps, in order:
        //   down / up       the throttle lever (before "connect": where it rests)
        //   connect         profile, transmitter, joystick, pedals and the throttle
        //   connect-bare    the same without a throttle device
        //   no-lever        the profile's throttle axis set to -1
        //   idle-off        arming at idle switched off
        //   arm             the arm request
        //   plug            the throttle connected (again)
        //   plug-other      a second throttle, its lever fully up, takes its place
        //   unplug          the throttle disconnected by request
        //   lose            the throttle unplugged from the PC
        //   start           start transmission
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("collective"); // CH3, when running
        QTest::addColumn<int>("arm");        // CH5
        QTest::addColumn<int>("motor");      // CH6
        QTest::addColumn<QStringList>("errors");
        const QStringList none;
        const QStringList refused{LowerTheCollective};
        const auto steps = [](const char *s) { return QString::fromLatin1(s).split(QLatin1Char(' ')); };

        // The four ways that armed the motor with the collective unknown or raised.
        QTest::newRow("no throttle device: arming refused")
            << steps("connect-bare arm start") << true << false << Middle << SafeValue << Middle << refused;
        QTest::newRow("throttle plugged in after a refused arm, lever up")
            << steps("connect-bare arm up plug start") << true << false << Up << SafeValue << Up << refused;
        QTest::newRow("throttle axis -1: arming refused")
            << steps("connect no-lever arm start") << true << false << Middle << SafeValue << Middle << refused;
        QTest::newRow("armed while stopped, lever raised, then start: refused")
            << steps("down connect arm up start") << false << true << 0 << 0 << 0 << refused;

        // A throttle that appears, goes or changes while armed is checked again.
        QTest::newRow("another throttle, lever up, while armed and running")
            << steps("down connect arm start plug-other") << true << false << Up << SafeValue << Up << refused;
        QTest::newRow("throttle unplugged while armed and stopped")
            << steps("down connect arm unplug start") << true << false << Middle << SafeValue << Middle << refused;
        QTest::newRow("throttle lost while armed and running")
            << steps("down connect arm start lose") << true << false << Middle << SafeValue << Middle << refused;
        QTest::newRow("throttle axis set to -1 while armed and running")
            << steps("down connect arm start no-lever") << true << false << Middle << SafeValue << Middle << refused;
        QTest::newRow("the same throttle plugged again at idle stays armed")
            << steps("down connect arm start plug") << true << true << Down << ArmedValue << Down << none;

        // What still arms.
        QTest::newRow("armed at idle while stopped, started at idle")
            << steps("down connect arm start") << true << true << Down << ArmedValue << Down << none;
        QTest::newRow("armed at idle while running, then raised")
            << steps("down connect start arm up") << true << true << Up << ArmedValue << Up << none;
        QTest::newRow("arming at idle off, no throttle device")
            << steps("connect-bare idle-off arm start") << true << true << Middle << ArmedValue << Middle << none;
        QTest::newRow("arming at idle off, raised before start")
            << steps("down connect idle-off arm up start") << true << true << Up << ArmedValue << Up << none;
    }

    void sequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, running);
        QFETCH(bool, armed);
        QFETCH(int, collective);
        QFETCH(int, arm);
        QFETCH(int, motor);
        QFETCH(QStringList, errors);

        ControllerRig rig(false);
        const int first = rig.addHelicopterDevices();
        VelarcController &c = rig.controller();
        const auto configure = [&c](auto change) {
            HelicopterConfig cfg = c.helicopterConfig();
            change(cfg);
            c.setHelicopterConfig(cfg);
        };
        const auto settle = [] { ControllerRig::spin(60); };

        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("down") || step == QLatin1String("up")) {
                rig.setAxis(rig.heliThrottle, 5, step == QLatin1String("up") ? 1.0f : -1.0f);
                settle();
            } else if (step == QLatin1String("connect") || step == QLatin1String("connect-bare")) {
                QVERIFY(rig.connectHelicopter(step == QLatin1String("connect")));
                // The arm switch on CH5 and a straight throttle curve on the motor channel CH6.
                configure([](HelicopterConfig &h) {
                    h.fly.arm.enabled = true;
                    h.fly.throttleCurve.enabled = true;
                });
                rig.errors.clear();
            } else if (step == QLatin1String("no-lever")) {
                configure([](HelicopterConfig &h) { h.inputs.throttle.axis = -1; });
            } else if (step == QLatin1String("idle-off")) {
                configure([](HelicopterConfig &h) { h.fly.armAtIdle = false; });
            } else if (step == QLatin1String("arm")) {
                c.setHeliArmed(true);
            } else if (step == QLatin1String("plug")) {
                QVERIFY(c.connectHeliThrottle(first + 1));
                settle();
            } else if (step == QLatin1String("plug-other")) {
                VirtualDeviceSpec spec;
                spec.instanceName = QStringLiteral("Spare Throttle");
                const QUuid other = VirtualGameControllers::instance().addDevice(spec);
                for (int a = 0; a < velarc::platform::AxisCount; ++a)
                    rig.setAxis(other, a, 0.0f);
                rig.setAxis(other, 5, 1.0f);
                QVERIFY(c.connectHeliThrottle(int(VirtualGameControllers::instance().devices().indexOf(other))));
                settle();
            } else if (step == QLatin1String("unplug")) {
                c.disconnectHeliThrottle();
            } else if (step == QLatin1String("lose")) {
                VirtualGameControllers::instance().removeDevice(rig.heliThrottle);
                QTRY_VERIFY(!c.isHeliThrottleConnected());
            } else if (step == QLatin1String("start")) {
                rig.clearReceived();
                c.startTransmission();
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }

        QCOMPARE(c.isRunning(), running);
        QCOMPARE(c.isHeliArmed(), armed);
        QCOMPARE(rig.errors, errors);
        if (!running) {
            // A refused start sends nothing at all.
            settle();
            rig.collect();
            QVERIFY(rig.rcFrames.isEmpty());
            QVERIFY(!rig.lines.contains(QStringLiteral("START")));
            return;
        }
        settle();
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(2), collective);
        QCOMPARE(rig.lastChannel(ArmCh), arm);
        QCOMPARE(rig.lastChannel(MotorCh), motor);
    }
};

QTEST_MAIN(TestHeliArming)
#include "tst_heliarming.moc"
