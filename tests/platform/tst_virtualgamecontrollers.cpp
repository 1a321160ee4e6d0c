/*
 * Exercises the scriptable in-memory game controller backend from both sides. The tests script
 * devices, faults and input through the shared instance, then use the ordinary system, device and
 * effect interfaces and compare results. Calls made through those interfaces are also logged per
 * device, and the tests read that log back to check order and outcome. Since the instance is
 * shared by the whole process, it is reset before each test function.
 */
#include "platform/virtualgamecontrollers.h"

#include <QtTest>

using namespace velarc::platform;
using Type = VirtualEvent::Type;

namespace {

VirtualGameControllers &vgc()
{
    return VirtualGameControllers::instance();
}

// Opens a device the way a client would: create the system, create the device, set access,
// acquire. The system is declared first so that the device is destroyed before it.
struct Handle
{
    std::unique_ptr<GameControllerSystem> system;
    std::unique_ptr<GameControllerDevice> device;

    Handle(const QUuid &id, Access access)
    {
        vgc().createSystem(system);
        system->createDevice(id, device);
        // Results are dropped here on purpose of brevity: a refused acquire() still leaves an open
        // handle, and oneExclusiveHolder() reads the refusal from the event log.
        if (device) {
            device->setAccess(access, 0);
            device->acquire();
        }
    }
};

} // namespace

// The scripting side of the virtual backend that tests and the end-to-end
// harness drive: plugging, faults that last, exclusive holders, records.
class TestVirtualGameControllers : public QObject
{
    Q_OBJECT
private slots:
    void init() { vgc().reset(); }

    void plugAndReplug()
    {
        VirtualDeviceSpec s;
        s.instanceName = QStringLiteral("Wheel");
        s.vendorId = 0x346e;
        s.productId = 0x0006;
        const QUuid id = vgc().addDevice(s);
        QVERIFY(!id.isNull());
        QVERIFY(vgc().addDevice(s) != id);        // a second one of the same name is another device
        // Without an instanceGuid each addDevice() call makes up a new identifier; with one set,
        // that identifier is used, and a duplicate gives a null id.
        s.instanceGuid = id;
        QVERIFY(vgc().addDevice(s).isNull());     // but not the same one twice
        QCOMPARE(vgc().devices().size(), 2);

        Handle h(id, Access::SharedBackground);
        QVERIFY(h.device);
        DeviceInstance info;
        QCOMPARE(h.device->deviceInfo(info), result::Ok);
        QCOMPARE(info.productName, QStringLiteral("Wheel"));
        QCOMPARE(info.productGuid, productGuid(0x346e, 0x0006));
        JoystickState state;
        QCOMPARE(h.device->readState(state), result::Ok);
        // No input has been scripted yet, so these are the resting values.
        QCOMPARE(state.axes[3], 32767);
        QCOMPARE(state.povs[0], PovCentered);

        QVERIFY(vgc().removeDevice(id));
        QVERIFY(!vgc().removeDevice(id));
        QCOMPARE(h.device->poll(), result::Unplugged);
        QCOMPARE(h.device->acquire(), result::Unplugged);
        std::unique_ptr<GameControllerDevice> gone;
        QCOMPARE(h.system->createDevice(id, gone), result::DeviceNotFound);

        // Plugged in again under the same identifier: a fresh device, and the
        // old handle stays dead.
        QCOMPARE(vgc().addDevice(s), id);
        QCOMPARE(h.device->poll(), result::Unplugged);
        Handle again(id, Access::SharedBackground);
        QCOMPARE(again.device->poll(), result::Ok);
        QCOMPARE(vgc().devices().last(), id);
    }

    void faultsLastAsScripted()
    {
        const QUuid id = vgc().addDevice({QStringLiteral("Pedals")});
        Handle h(id, Access::SharedBackground);
        // A count of -1 repeats the fault until it is replaced, 0 clears it, and a positive count,
        // as below, is used up poll by poll.
        vgc().failPolls(id, result::Fail, -1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(h.device->poll(), result::Fail);
        vgc().failPolls(id, result::Fail, 0);
        QCOMPARE(h.device->poll(), result::Ok);

        vgc().failPolls(id, result::InputLost, 1);
        QCOMPARE(h.device->poll(), result::InputLost);
        QCOMPARE(h.device->poll(), result::NotAcquired);   // the loss unacquired it
        // Queued results are handed out one per acquire(). Once the two are spent the real state
        // answers, and as the device is now acquired, the third call gives NoEffect.
        vgc().queueAcquireResults(id, {result::InputLost, result::Ok});
        QCOMPARE(h.device->acquire(), result::InputLost);
        QCOMPARE(h.device->acquire(), result::Ok);
        QCOMPARE(h.device->acquire(), result::NoEffect);

        vgc().setAxis(id, 6, 123);
        vgc().setButton(id, 127, true);
        vgc().setPov(id, 3, 27000);
        JoystickState s;
        QCOMPARE(h.device->readState(s), result::Ok);
        QCOMPARE(s.axes[6], 123);
        QCOMPARE(s.buttons[127], ButtonPressed);
        QCOMPARE(s.povs[3], 27000u);
        QCOMPARE(vgc().state(id).axes[6], 123);
    }

    void oneExclusiveHolder()
    {
        const QUuid id = vgc().addDevice({QStringLiteral("Wheel")});
        Handle a(id, Access::ExclusiveBackground);
        QVERIFY(vgc().isHeldExclusively(id));
        // Foreground or background makes no difference: a second exclusive holder is refused while
        // the first has the device, yet shared access still works. The refused handle counts as
        // open, hence 3 below.
        Handle b(id, Access::ExclusiveForeground);
        QCOMPARE(vgc().events(id, Type::Acquire).last().result, result::AccessDenied);
        Handle c(id, Access::SharedBackground);
        QCOMPARE(c.device->poll(), result::Ok);
        QCOMPARE(vgc().openHandles(id), 3);
        // Destroying the handle gives up its exclusive hold, so b can acquire without being
        // reopened.
        a.device.reset();
        QVERIFY(!vgc().isHeldExclusively(id));
        QCOMPARE(b.device->acquire(), result::Ok);
        QVERIFY(vgc().isHeldExclusively(id));
        // Access can't change while the device is acquired; effectsAndRecords() therefore calls
        // unacquire() first.
        QCOMPARE(b.device->setAccess(Access::SharedBackground, 0), result::Acquired);
    }

    void effectsAndRecords()
    {
        VirtualDeviceSpec s;
        s.instanceName = QStringLiteral("Wheel");
        s.forceFeedback = true;
        s.actuatorAxes = {0};
        const QUuid id = vgc().addDevice(s);
        Handle h(id, Access::SharedBackground);
        EffectParameters p;
        // One axis, named by its data offset; offset 0 matches the single entry in actuatorAxes.
        p.axes = {AxisReference::DataOffset, 1, {0, 0}};
        std::unique_ptr<ForceEffect> e;
        // Shared access is not enough to create an effect, even on an acquired device.
        QCOMPARE(h.device->createEffect(p, e), result::NotExclusiveAcquired);
        h.device->unacquire();
        h.device->setAccess(Access::ExclusiveBackground, 0x99);
        h.device->acquire();
        p.axes.axes[0] = 4;   // Y has no motor
        QCOMPARE(h.device->createEffect(p, e), result::InvalidParam);
        p.axes.axes[0] = 0;
        QCOMPARE(h.device->createEffect(p, e), result::Ok);
        QVERIFY(e);
        p.magnitude = -2500;
        // ParamStart starts playback as part of the update, so the effect plays without a start()
        // call and no EffectStart is logged for it.
        QCOMPARE(e->setParameters(p, ParamTypeSpecific | ParamStart), result::Ok);
        QVERIFY(vgc().isEffectPlaying(id, EffectKind::ConstantForce));
        QCOMPARE(vgc().effectParameters(id, EffectKind::ConstantForce)->magnitude, -2500);

        // Losing exclusive access stops playback from starting.
        h.device->unacquire();
        // start() needs exclusive access but stop() doesn't. Both calls are logged, the refused
        // one included.
        QCOMPARE(e->start(1, 0), result::NotExclusiveAcquired);
        QCOMPARE(e->stop(), result::Ok);
        e.reset();
        QCOMPARE(vgc().effectCount(id), 0);

        // Refused calls are logged as well: three EffectCreate entries stand for two failures and
        // one success. The first two entries come from Handle's constructor, and the last from
        // e.reset().
        const QList<Type> expected{Type::AccessSet, Type::Acquire,         Type::EffectCreate, Type::Unacquire,
                                   Type::AccessSet, Type::Acquire,         Type::EffectCreate, Type::EffectCreate,
                                   Type::EffectParameters, Type::Unacquire, Type::EffectStart, Type::EffectStop,
                                   Type::EffectRelease};
        const QList<VirtualEvent> events = vgc().events(id);
        QList<Type> types;
        for (const VirtualEvent &ev : events)
            types << ev.type;
        QCOMPARE(types, expected);
        // Entry 4 is the second AccessSet, the one that passed 0x99 as its window.
        QCOMPARE(events[4].window, quintptr(0x99));
        // Neighbours may share a millisecond, so the times only have to be non-decreasing.
        for (int i = 1; i < events.size(); ++i)
            QVERIFY(events[i].msecs >= events[i - 1].msecs);
        QVERIFY(vgc().elapsedMsecs() >= events.last().msecs);
    }

    void systemFailure()
    {
        // The forced result stays in place until reset(), and a failed createSystem() leaves the
        // pointer null.
        vgc().setSystemResult(result::Fail);
        std::unique_ptr<GameControllerSystem> system;
        QCOMPARE(vgc().createSystem(system), result::Fail);
        QVERIFY(!system);
        vgc().reset();
        QCOMPARE(vgc().createSystem(system), result::Ok);
        QCOMPARE(system->desktopWindow(), quintptr(0x10010));
        QCOMPARE(system->consoleWindow(), quintptr(0));
    }

    void resultText()
    {
        QCOMPARE(resultHex(result::Fail), QStringLiteral("0x80004005"));
        QCOMPARE(resultHex(result::Ok), QStringLiteral("0x00000000"));
        QCOMPARE(resultHex(result::InvalidParam), QStringLiteral("0x80070057"));
        // Two significant digits show both the padding to eight and the upper-case letters.
        QCOMPARE(resultHex(0x1a), QStringLiteral("0x0000001A"));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestVirtualGameControllers)
#include "tst_virtualgamecontrollers.moc"
