/*
 * Drives the evdev backend through its public interface while changing the fake device behind it,
 * then compares both sides: the joystick state the backend reports, and the grabs, effects and
 * gain that the device received. Most tests build a device description, let Opened enumerate,
 * create and acquire it, then move or press something and read the state back. Tests with a _data
 * slot run once per row. Enumeration, identity and sharing tests work with the node provider
 * directly, and the last one uses a real directory.
 */
#include "platform/evdevgamecontrollers.h"
#include "tests/platform/fakeevdevnode.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velarc::platform;
using kivotest::FakeEvdevDevice;
using kivotest::FakeEvdevNodes;

// QTest columns store their values in a QVariant, which needs this type declared before the first
// addColumn or QFETCH uses it.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// The common device of these tests: 13 buttons (the 12 codes from BTN_TRIGGER to BTN_BASE6, plus
// BTN_DEAD), four axes, one hat and force feedback. Several tests rely on these counts and
// starting values.
FakeEvdevDevice wheelBase()
{
    FakeEvdevDevice d;
    d.name = QStringLiteral("Logitech G29 Driving Force Racing Wheel");
    d.phys = QStringLiteral("usb-0000:00:14.0-1/input0");
    d.id = {BUS_USB, 0x046d, 0xc24f, 0x0111};
    for (int c = BTN_TRIGGER; c <= BTN_BASE6; ++c)
        d.keys.insert(c);
    d.keys.insert(BTN_DEAD);
    d.addAbs(ABS_X, 0, 65535, 32768);
    d.addAbs(ABS_Y, 0, 255, 255);
    d.addAbs(ABS_Z, 0, 255, 255);
    d.addAbs(ABS_RZ, 0, 255, 255);
    d.addAbs(ABS_HAT0X, -1, 1);
    d.addAbs(ABS_HAT0Y, -1, 1);
    d.ff = {FF_CONSTANT, FF_SPRING, FF_GAIN, FF_AUTOCENTER};
    return d;
}

// Always has one joystick button besides the axes asked for. All axes share one range and start at
// 0.
FakeEvdevDevice withAbs(std::initializer_list<int> codes, int minimum = 0, int maximum = 65535)
{
    FakeEvdevDevice d;
    d.name = QStringLiteral("Test controller");
    d.keys.insert(BTN_TRIGGER);
    for (int c : codes)
        d.addAbs(c, minimum, maximum);
    return d;
}

// The fake and the backend's view of it, opened together. Members are destroyed in reverse order,
// so the device handle goes first and the nodes last.
struct Opened
{
    std::shared_ptr<FakeEvdevNodes> nodes = std::make_shared<FakeEvdevNodes>();
    std::shared_ptr<FakeEvdevDevice> fake;
    std::unique_ptr<EvdevGameControllers> system;
    std::unique_ptr<GameControllerDevice> device;

    // A constructor cannot fail a test by itself: if the device is not listed exactly once or
    // cannot be created, device stays null, and so each test checks it first. Access is set before
    // acquiring because an acquired device refuses the change.
    explicit Opened(FakeEvdevDevice d, Access access = Access::SharedBackground)
    {
        fake = nodes->add(QStringLiteral("/dev/input/event3"), std::move(d));
        system = std::make_unique<EvdevGameControllers>(nodes);
        QList<DeviceInstance> list;
        system->enumerate(list);
        if (list.size() == 1 && succeeded(system->createDevice(list[0].instanceGuid, device))) {
            device->setAccess(access, 0);
            device->acquire();
        }
    }

    // Polls first so that events queued since the last call are taken in. Result codes are dropped
    // here; tests that care about them call the device directly.
    JoystickState read()
    {
        JoystickState s;
        device->poll();
        device->readState(s);
        return s;
    }
};

} // namespace

// The evdev backend against a stand-in kernel: which nodes are game
// controllers, how their events land in the joystick state, grabs and
// force-feedback uploads.
class TestEvdevGameControllers : public QObject
{
    Q_OBJECT
private slots:
    void gameControllerFilter_data()
    {
        QTest::addColumn<std::vector<int>>("keys");
        QTest::addColumn<std::vector<int>>("abs");
        QTest::addColumn<bool>("accelerometer");
        QTest::addColumn<bool>("listed");
        QTest::newRow("wheel") << std::vector<int>{BTN_TRIGGER, BTN_THUMB} << std::vector<int>{ABS_X} << false << true;
        QTest::newRow("pedals, axes only") << std::vector<int>{} << std::vector<int>{ABS_Y, ABS_Z, ABS_RZ} << false
                                           << true;
        // No axes at all: buttons in the trigger-happy range must be enough.
        QTest::newRow("button-only shifter")
            << std::vector<int>{BTN_TRIGGER_HAPPY1, BTN_TRIGGER_HAPPY2, BTN_TRIGGER_HAPPY7} << std::vector<int>{}
            << false << true;
        QTest::newRow("gamepad") << std::vector<int>{BTN_SOUTH, BTN_EAST} << std::vector<int>{ABS_X, ABS_Y} << false
                                 << true;
        QTest::newRow("keyboard") << std::vector<int>{KEY_A, KEY_B, KEY_ENTER} << std::vector<int>{} << false << false;
        QTest::newRow("power button") << std::vector<int>{KEY_POWER} << std::vector<int>{} << false << false;
        // This row, the mouse and the tablet have the same X and Y axes as the gamepad, so only
        // their key codes can rule them out.
        QTest::newRow("touchpad") << std::vector<int>{BTN_TOUCH, BTN_LEFT} << std::vector<int>{ABS_X, ABS_Y} << false
                                  << false;
        QTest::newRow("absolute mouse") << std::vector<int>{BTN_LEFT, BTN_RIGHT} << std::vector<int>{ABS_X, ABS_Y}
                                        << false << false;
        QTest::newRow("pen tablet") << std::vector<int>{BTN_TOOL_PEN, BTN_STYLUS} << std::vector<int>{ABS_X, ABS_Y}
                                    << false << false;
        // Axes without keys would pass as pedals; the accelerometer property alone makes the
        // difference.
        QTest::newRow("motion sensors") << std::vector<int>{} << std::vector<int>{ABS_X, ABS_Y, ABS_Z} << true
                                        << false;
    }

    void gameControllerFilter()
    {
        QFETCH(std::vector<int>, keys);
        QFETCH(std::vector<int>, abs);
        QFETCH(bool, accelerometer);
        QFETCH(bool, listed);
        FakeEvdevDevice d;
        d.name = QStringLiteral("Something");
        d.keys.insert(keys.begin(), keys.end());
        for (int c : abs)
            d.addAbs(c, -512, 511);
        if (accelerometer)
            d.props.insert(INPUT_PROP_ACCELEROMETER);
        auto nodes = std::make_shared<FakeEvdevNodes>();
        nodes->add(QStringLiteral("/dev/input/event0"), d);
        EvdevGameControllers system(nodes);
        QList<DeviceInstance> list;
        // Finding no controller is a success with an empty list, not an error.
        QCOMPARE(system.enumerate(list), result::Ok);
        QCOMPARE(list.size(), listed ? 1 : 0);
    }

    void enumerationOrderAndIdentity()
    {
        auto nodes = std::make_shared<FakeEvdevNodes>();
        FakeEvdevDevice pedals = withAbs({ABS_Y, ABS_Z, ABS_RZ}, 0, 1023);
        pedals.name = QStringLiteral("Pedals");
        // Drops the button that withAbs adds, leaving a device with axes only.
        pedals.keys.clear();
        pedals.id = {BUS_USB, 0x0eb7, 0x1839, 0x0100};
        nodes->add(QStringLiteral("/dev/input/event10"), pedals);
        nodes->add(QStringLiteral("/dev/input/event2"), wheelBase());
        FakeEvdevDevice keyboard;
        keyboard.name = QStringLiteral("Keyboard");
        keyboard.keys = {KEY_A, KEY_B};
        nodes->add(QStringLiteral("/dev/input/event3"), keyboard);
        nodes->add(QStringLiteral("/dev/input/event4"), wheelBase());
        nodes->denyRead(QStringLiteral("/dev/input/event4"));   // not in the input group
        nodes->add(QStringLiteral("/dev/input/event5"), wheelBase());   // an identical twin

        EvdevGameControllers system(nodes);
        QList<DeviceInstance> list;
        QCOMPARE(system.enumerate(list), result::Ok);
        // Five nodes, three results: the keyboard is no controller and event4 cannot be opened,
        // and neither stops the scan. The order follows the node numbers 2, 5 and 10, not the
        // order of adding.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].instanceName, QStringLiteral("Logitech G29 Driving Force Racing Wheel"));
        QCOMPARE(list[0].productName, list[0].instanceName);
        QCOMPARE(list[1].instanceName, list[0].instanceName);
        QCOMPARE(list[2].instanceName, QStringLiteral("Pedals"));
        // The twins match in name, ids, physical path and the empty unique id, yet must remain
        // separately selectable.
        QVERIFY(list[0].instanceGuid != list[1].instanceGuid);
        QCOMPARE(list[0].productGuid, productGuid(0x046d, 0xc24f));
        // The product id fills the upper 16 bits and the vendor id the lower: 0xc24f and 0x046d
        // give 0xc24f046d.
        QCOMPARE(list[0].productGuid.data1, 0xc24f046du);
        QCOMPARE(list[2].productGuid, productGuid(0x0eb7, 0x1839));

        // The same devices give the same identifiers on the next scan and
        // from another system object; a move to another node keeps them.
        QList<DeviceInstance> again;
        EvdevGameControllers(nodes).enumerate(again);
        QCOMPARE(again.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(again[i].instanceGuid, list[i].instanceGuid);
        nodes->unplug(QStringLiteral("/dev/input/event10"));
        nodes->add(QStringLiteral("/dev/input/event17"), pedals);
        // Event17 now has the highest number, so the pedals are still last in the list.
        EvdevGameControllers(nodes).enumerate(again);
        QCOMPARE(again.last().instanceGuid, list[2].instanceGuid);

        // Another serial number is another device.
        FakeEvdevDevice other = pedals;
        // Everything else equals the earlier pedals, so only the unique id can change the
        // identifier.
        other.uniq = QStringLiteral("SN-2");
        nodes->unplug(QStringLiteral("/dev/input/event17"));
        nodes->add(QStringLiteral("/dev/input/event17"), other);
        EvdevGameControllers(nodes).enumerate(again);
        QVERIFY(again.last().instanceGuid != list[2].instanceGuid);

        std::unique_ptr<GameControllerDevice> device;
        // A random identifier matches no device; the out parameter must stay null.
        QCOMPARE(system.createDevice(QUuid::createUuid(), device), result::DeviceNotFound);
        QVERIFY(!device);
    }

    void capabilities()
    {
        Opened o(wheelBase());
        QVERIFY(o.device);
        DeviceCaps caps;
        QCOMPARE(o.device->capabilities(caps), result::Ok);
        // X, Y, Z and Rz. The two hat codes are absolute axes to the kernel but count as one POV
        // here, not as axes.
        QCOMPARE(caps.axisCount, 4);
        QCOMPARE(caps.buttonCount, 13);
        QCOMPARE(caps.povCount, 1);
        QVERIFY(caps.forceFeedback);

        // Without write access force feedback cannot play, so none is offered.
        auto nodes = std::make_shared<FakeEvdevNodes>();
        nodes->add(QStringLiteral("/dev/input/event0"), wheelBase());
        nodes->denyWrite(QStringLiteral("/dev/input/event0"));
        EvdevGameControllers system(nodes);
        QList<DeviceInstance> list;
        system.enumerate(list);
        std::unique_ptr<GameControllerDevice> device;
        // Creation must still succeed: the provider refuses the writable open with EACCES, so the
        // backend has to come back with a read-only one. Reading value(0) of an empty list gives a
        // default entry, which would fail here instead of crashing.
        QCOMPARE(system.createDevice(list.value(0).instanceGuid, device), result::Ok);
        QCOMPARE(device->capabilities(caps), result::Ok);
        QVERIFY(!caps.forceFeedback);
        QCOMPARE(caps.axisCount, 4);
    }

    // The slots run X, Rx, Ry, Rz, Y, Z and then two sliders, which is not the order of the kernel
    // codes.
    void axisMapping_data()
    {
        QTest::addColumn<std::vector<int>>("present");
        QTest::addColumn<std::vector<int>>("expected");   // code feeding each axis index, -1 none
        QTest::newRow("six main axes") << std::vector<int>{ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ}
                                       << std::vector<int>{ABS_X, ABS_RX, ABS_RY, ABS_RZ, ABS_Y, ABS_Z, -1, -1};
        // The sliders go to the first candidates present, here throttle and rudder; wheel, gas and
        // brake are left without a slot.
        QTest::newRow("first two of five slider axes")
            << std::vector<int>{ABS_X, ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE}
            << std::vector<int>{ABS_X, -1, -1, -1, -1, -1, ABS_THROTTLE, ABS_RUDDER};
        QTest::newRow("gas and brake") << std::vector<int>{ABS_X, ABS_GAS, ABS_BRAKE}
                                       << std::vector<int>{ABS_X, -1, -1, -1, -1, -1, ABS_GAS, ABS_BRAKE};
        // A slider is not reserved for a particular code: a lone brake moves up into the first
        // one.
        QTest::newRow("brake alone") << std::vector<int>{ABS_BRAKE}
                                     << std::vector<int>{-1, -1, -1, -1, -1, -1, ABS_BRAKE, -1};
        QTest::newRow("pedals on Y Z RZ") << std::vector<int>{ABS_Y, ABS_Z, ABS_RZ}
                                          << std::vector<int>{-1, -1, -1, ABS_RZ, ABS_Y, ABS_Z, -1, -1};
        QTest::newRow("unknown axes ignored") << std::vector<int>{ABS_X, ABS_MISC, ABS_VOLUME}
                                              << std::vector<int>{ABS_X, -1, -1, -1, -1, -1, -1, -1};
    }

    // Nothing is moved here, so the values come from the state read at acquire.
    void axisMapping()
    {
        QFETCH(std::vector<int>, present);
        QFETCH(std::vector<int>, expected);
        FakeEvdevDevice d = withAbs({});
        // For example, ABS_RZ is code 5 and shows as 1005. The offset of 1000 keeps ABS_X, code 0,
        // apart from an empty slot, which reads 0.
        for (int c : present)
            d.addAbs(c, 0, 65535, 1000 + c);   // identity scale: each axis shows its code
        Opened o(d);
        QVERIFY(o.device);
        const JoystickState s = o.read();
        int count = 0;
        for (int i = 0; i < AxisCount; ++i) {
            QCOMPARE(s.axes[size_t(i)], expected[size_t(i)] < 0 ? 0 : 1000 + expected[size_t(i)]);
            count += expected[size_t(i)] >= 0 ? 1 : 0;
        }
        DeviceCaps caps;
        o.device->capabilities(caps);
        QCOMPARE(caps.axisCount, count);
    }

    // With minimum equal to maximum there is no span to scale by. The axis must be left out of the
    // count, and its slot reads 0 rather than 7.
    void degenerateRangeIsNoAxis()
    {
        FakeEvdevDevice d = withAbs({ABS_Y});
        d.addAbs(ABS_X, 7, 7, 7);
        Opened o(d);
        QVERIFY(o.device);
        DeviceCaps caps;
        o.device->capabilities(caps);
        QCOMPARE(caps.axisCount, 1);
        QCOMPARE(o.read().axes[0], 0);
    }

    // Expected is (value - minimum) * 65535 / (maximum - minimum), rounded to nearest. For 511 of
    // 1023 that is 32735.47, giving 32735; for 512 it is 32799.53, giving 32800. The middle of
    // -100 to 100 is 32767.5 and rounds up to 32768.
    void scaling_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("raw");
        QTest::newRow("full range") << 0 << 65535 << 12345 << 12345;
        QTest::newRow("10 bit low") << 0 << 1023 << 0 << 0;
        QTest::newRow("10 bit high") << 0 << 1023 << 1023 << 65535;
        QTest::newRow("10 bit below middle") << 0 << 1023 << 511 << 32735;
        QTest::newRow("10 bit above middle") << 0 << 1023 << 512 << 32800;
        QTest::newRow("signed 16 bit middle") << -32768 << 32767 << 0 << 32768;
        QTest::newRow("signed 16 bit low") << -32768 << 32767 << -32768 << 0;
        QTest::newRow("signed 16 bit high") << -32768 << 32767 << 32767 << 65535;
        QTest::newRow("symmetric middle") << -100 << 100 << 0 << 32768;
        QTest::newRow("symmetric three quarters") << -100 << 100 << 50 << 49151;
        // Readings outside the declared range must stop at the ends instead of wrapping or running
        // past 65535.
        QTest::newRow("above range clamps") << 0 << 255 << 300 << 65535;
        QTest::newRow("below range clamps") << 0 << 255 << -5 << 0;
    }

    void scaling()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(int, raw);
        Opened o(withAbs({ABS_X}, minimum, maximum));
        QVERIFY(o.device);
        // Moved after acquiring, so the value arrives as an event.
        o.fake->move(ABS_X, value);
        QCOMPARE(o.read().axes[0], raw);
    }

    // Angles are hundredths of a degree, clockwise from up. The kernel's Y grows downwards, so -1
    // is up and gives 0, while right and down together give 13500.
    void hats_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<uint>("angle");
        QTest::newRow("centre") << 0 << 0 << uint(PovCentered);
        QTest::newRow("up") << 0 << -1 << 0u;
        QTest::newRow("up right") << 1 << -1 << 4500u;
        QTest::newRow("right") << 1 << 0 << 9000u;
        QTest::newRow("down right") << 1 << 1 << 13500u;
        QTest::newRow("down") << 0 << 1 << 18000u;
        QTest::newRow("down left") << -1 << 1 << 22500u;
        QTest::newRow("left") << -1 << 0 << 27000u;
        QTest::newRow("up left") << -1 << -1 << 31500u;
    }

    void hats()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(uint, angle);
        Opened o(wheelBase());
        QVERIFY(o.device);
        // X and Y arrive in separate reports, so a diagonal has to be put together from the
        // remembered state of both.
        o.fake->move(ABS_HAT0X, x);
        o.fake->move(ABS_HAT0Y, y);
        const JoystickState s = o.read();
        QCOMPARE(s.povs[0], angle);
        // The wheel has one hat only; a POV that does not exist must read centred, not 0, since 0
        // means up.
        QCOMPARE(s.povs[1], PovCentered);
    }

    // Kernel hats 2 and 3 become POVs 0 and 1, with no gaps for the absent ones. The missing X of
    // hat 3 counts as centred, so Y at 1 alone gives 18000.
    void hatsAreNumberedDensely()
    {
        FakeEvdevDevice d = withAbs({ABS_X});
        d.addAbs(ABS_HAT2X, -1, 1);
        d.addAbs(ABS_HAT2Y, -1, 1);
        d.addAbs(ABS_HAT3Y, -1, 1);   // a half pair still counts
        Opened o(d);
        QVERIFY(o.device);
        DeviceCaps caps;
        o.device->capabilities(caps);
        QCOMPARE(caps.povCount, 2);
        o.fake->move(ABS_HAT2X, 1);
        o.fake->move(ABS_HAT3Y, 1);
        const JoystickState s = o.read();
        QCOMPARE(s.povs[0], 9000u);
        QCOMPARE(s.povs[1], 18000u);
    }

    // Numbering starts at the joystick codes and not at the lowest one: BTN_MISC is below
    // BTN_TRIGGER numerically but comes after all the others. An index of -1 means that the press
    // must show nowhere.
    void buttonOrder_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("trigger") << int(BTN_TRIGGER) << 0;
        QTest::newRow("base6") << int(BTN_BASE6) << 11;
        QTest::newRow("dead") << int(BTN_DEAD) << 12;
        QTest::newRow("first trigger-happy (gear 1)") << int(BTN_TRIGGER_HAPPY1) << 13;
        QTest::newRow("eighth trigger-happy") << int(BTN_TRIGGER_HAPPY8) << 20;
        QTest::newRow("misc comes last") << int(BTN_MISC) << 21;
        QTest::newRow("keyboard key is no button") << int(KEY_A) << -1;
    }

    void buttonOrder()
    {
        QFETCH(int, code);
        QFETCH(int, index);
        FakeEvdevDevice d;
        d.name = QStringLiteral("Wheel with shifter");
        for (int c = BTN_TRIGGER; c <= BTN_BASE6; ++c)
            d.keys.insert(c);
        d.keys.insert(BTN_DEAD);
        for (int c = BTN_TRIGGER_HAPPY1; c <= BTN_TRIGGER_HAPPY8; ++c)
            d.keys.insert(c);
        d.keys.insert(BTN_MISC);
        d.keys.insert(KEY_A);
        Opened o(d);
        QVERIFY(o.device);
        DeviceCaps caps;
        o.device->capabilities(caps);
        // 12 from trigger to base6, then dead, 8 trigger-happy and misc make 22; KEY_A is present
        // but not counted.
        QCOMPARE(caps.buttonCount, 22);
        o.fake->press(code, true);
        const JoystickState s = o.read();
        // Checks every slot, so a press that lands in a second place as well is caught. With index
        // -1 no slot matches, and all must be 0.
        for (int b = 0; b < ButtonCount; ++b)
            QCOMPARE(s.buttons[size_t(b)], b == index ? ButtonPressed : std::uint8_t(0));
        o.fake->press(code, false);
        // The keyboard key has no slot to look at, so its row checks button 0 instead.
        QCOMPARE(o.read().buttons[size_t(std::max(index, 0))], std::uint8_t(0));
    }

    // 32 joystick and gamepad codes and 113 from KEY_OK on make 145, more than the state can hold.
    // The first 32 leave room for 96, so KEY_OK + 95 is button 127 and KEY_OK + 96 is the first to
    // be dropped.
    void atMost128Buttons()
    {
        FakeEvdevDevice d;
        d.name = QStringLiteral("Button box");
        for (int c = BTN_JOYSTICK; c <= BTN_THUMBR + 1; ++c)   // 32
            d.keys.insert(c);
        for (int c = KEY_OK; c < KEY_OK + 113; ++c)
            d.keys.insert(c);
        Opened o(d);
        QVERIFY(o.device);
        DeviceCaps caps;
        o.device->capabilities(caps);
        QCOMPARE(caps.buttonCount, 128);
        o.fake->press(KEY_OK + 95, true);
        o.fake->press(KEY_OK + 96, true);
        const JoystickState s = o.read();
        QCOMPARE(s.buttons[127], ButtonPressed);
        // The dropped button must not spill into another slot; exactly one shows as pressed.
        QCOMPARE(std::count(s.buttons.cbegin(), s.buttons.cend(), ButtonPressed), 1);
    }

    void stateIsReadAtAcquireAndAfterOverflow()
    {
        FakeEvdevDevice d = wheelBase();
        // Set before opening and without events, so only a query of the device's state at acquire
        // can find them.
        d.pressed.insert(BTN_THUMB);
        d.abs[ABS_Z].value = 0;
        Opened o(d);
        QVERIFY(o.device);
        JoystickState s = o.read();
        QCOMPARE(s.buttons[1], ButtonPressed);
        QCOMPARE(s.axes[5], 0);
        QCOMPARE(s.axes[0], 32768);

        // Events lost in an overflow: the next report brings a full re-read.
        o.fake->overflow();
        o.fake->changeSilently(ABS_Z, 255);
        o.fake->pressSilently(BTN_TOP);
        o.fake->move(ABS_X, 0);
        s = o.read();
        QCOMPARE(s.axes[5], 65535);
        QCOMPARE(s.buttons[3], ButtonPressed);
        QCOMPARE(s.axes[0], 0);
        // Once the state has been re-read, ordinary events must be applied again.
        o.fake->move(ABS_X, 65535);
        QCOMPARE(o.read().axes[0], 65535);
    }

    // Walks one device through its acquire states. The steps depend on each other, since each
    // result follows from the state left by the one before.
    void acquireAndUnplug()
    {
        Opened o(wheelBase());
        QVERIFY(o.device);
        JoystickState s;
        QCOMPARE(o.device->unacquire(), result::Ok);
        QCOMPARE(o.device->poll(), result::NotAcquired);
        QCOMPARE(o.device->readState(s), result::NotAcquired);
        QCOMPARE(o.device->acquire(), result::Ok);
        // Acquiring twice is harmless and reported as such. Changing the access while acquired is
        // refused and leaves the device acquired, as the next poll shows.
        QCOMPARE(o.device->acquire(), result::NoEffect);
        QCOMPARE(o.device->setAccess(Access::ExclusiveBackground, 0), result::Acquired);
        QCOMPARE(o.device->poll(), result::Ok);

        // The backend still holds its open file, which now answers ENODEV. Every later call must
        // say so, including acquire, which would otherwise return NoEffect.
        o.nodes->unplug(QStringLiteral("/dev/input/event3"));
        QCOMPARE(o.device->poll(), result::Unplugged);
        QCOMPARE(o.device->readState(s), result::Unplugged);
        QCOMPARE(o.device->acquire(), result::Unplugged);
        QList<DeviceInstance> list;
        o.system->enumerate(list);
        QVERIFY(list.isEmpty());
    }

    void grab_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("acquire");
        QTest::addColumn<bool>("grabbed");
        QTest::newRow("shared") << int(Access::SharedBackground) << false << int(result::Ok) << false;
        // Shared reading takes no grab, so another program's grab must not make acquire fail.
        QTest::newRow("shared, grabbed elsewhere") << int(Access::SharedBackground) << true << int(result::Ok)
                                                   << false;
        QTest::newRow("exclusive background") << int(Access::ExclusiveBackground) << false << int(result::Ok)
                                              << true;
        // Foreground and background exclusive access both map to the same grab.
        QTest::newRow("exclusive foreground") << int(Access::ExclusiveForeground) << false << int(result::Ok)
                                              << true;
        QTest::newRow("exclusive, grabbed elsewhere")
            << int(Access::ExclusiveBackground) << true << int(result::AccessDenied) << false;
    }

    void grab()
    {
        QFETCH(int, access);
        QFETCH(bool, busy);
        QFETCH(int, acquire);
        QFETCH(bool, grabbed);
        Opened o(wheelBase());
        QVERIFY(o.device);
        // Opened has already acquired the device as shared, and access can only change while it is
        // released.
        o.device->unacquire();
        o.fake->grabbedElsewhere = busy;
        QCOMPARE(o.device->setAccess(Access(access), 0), result::Ok);
        QCOMPARE(o.device->acquire(), Result(acquire));
        QCOMPARE(o.fake->grabber != nullptr, grabbed);
        // The only failing row is the refused grab, so any non-zero value here has to print as
        // access denied.
        QCOMPARE(resultHex(Result(acquire)), acquire ? QStringLiteral("0x80070005") : QStringLiteral("0x00000000"));
        o.device->unacquire();
        // Releasing must end the grab. In rows that took none this simply stays null.
        QVERIFY(!o.fake->grabber);
    }

    // Pedals inside a wheel base are read by a second handle while the
    // first holds the device exclusively for force feedback.
    void handlesShareOneFile()
    {
        Opened o(wheelBase(), Access::ExclusiveBackground);
        QVERIFY(o.device);
        QVERIFY(o.fake->grabber);
        QList<DeviceInstance> list;
        o.system->enumerate(list);
        std::unique_ptr<GameControllerDevice> second;
        QCOMPARE(o.system->createDevice(list[0].instanceGuid, second), result::Ok);
        // One open file for both handles is essential: under a grab, events reach only the
        // grabbing file, so a second file would stay silent.
        QCOMPARE(o.fake->openFiles(), 1);
        QCOMPARE(second->setAccess(Access::SharedBackground, 0), result::Ok);
        QCOMPARE(second->acquire(), result::Ok);
        o.fake->move(ABS_Z, 0);
        JoystickState s;
        QCOMPARE(second->poll(), result::Ok);
        QCOMPARE(second->readState(s), result::Ok);
        QCOMPARE(s.axes[5], 0);
        // The second handle's poll has already emptied the shared queue, so the first can see the
        // change only if both use the same state.
        QCOMPARE(o.read().axes[5], 0);

        second->unacquire();
        QCOMPARE(second->setAccess(Access::ExclusiveBackground, 0), result::Ok);
        // Exclusive access belongs to one handle, even though both sit on the file that holds the
        // grab.
        QCOMPARE(second->acquire(), result::AccessDenied);
        second.reset();
        // Dropping the second handle must not release the grab that the first one still needs.
        QVERIFY(o.fake->grabber);
    }

    void forceFeedback()
    {
        Opened o(wheelBase(), Access::ExclusiveBackground);
        QVERIFY(o.device);
        QList<AxisObject> objects;
        QCOMPARE(o.device->axisObjects(objects), result::Ok);
        // Listed by axis index: X, Rz, Y, Z at 0, 3, 4 and 5. The data offsets follow another
        // order, 4 bytes per axis with X at 0, Y at 4 and Z at 8.
        QCOMPARE(objects.size(), 4);
        QCOMPARE(objects[0].axisIndex, 0);
        QVERIFY(objects[0].actuator);
        QCOMPARE(objects[0].dataOffset, 0u);
        QCOMPARE(objects[3].axisIndex, 5);   // Z, after Rz and Y
        QCOMPARE(objects[3].dataOffset, 8u);
        QVERIFY(!objects[1].actuator);

        // Autocentering is a strength in the kernel, so off and on become 0 and the full 0xFFFF.
        QCOMPARE(o.device->setAutoCenter(false), result::Ok);
        QCOMPARE(o.fake->autocenter, 0);
        QCOMPARE(o.device->setAutoCenter(true), result::Ok);
        QCOMPARE(o.fake->autocenter, 0xFFFF);

        EffectParameters p;
        p.kind = EffectKind::ConstantForce;
        // One axis, named by data offset 0, which is X.
        p.axes = {AxisReference::DataOffset, 1, {0, 0}};
        std::unique_ptr<ForceEffect> constant;
        QCOMPARE(o.device->createEffect(p, constant), result::Ok);
        QCOMPARE(o.fake->effects.size(), size_t(1));
        // A copy, because later updates overwrite the entry in the map.
        const ff_effect uploaded = o.fake->effects.begin()->second;
        QCOMPARE(uploaded.type, std::uint16_t(FF_CONSTANT));
        // A quarter turn on the 16-bit circle, which is left in the kernel's convention. The sign
        // of the level then gives the actual side.
        QCOMPARE(uploaded.direction, std::uint16_t(0x4000));
        QCOMPARE(uploaded.u.constant.level, std::int16_t(0));
        QCOMPARE(uploaded.replay.length, std::uint16_t(0));   // infinite
        // Creating an effect also sets the device to full gain, but does not start playback.
        QCOMPARE(o.fake->gain, 0xFFFF);
        QVERIFY(o.fake->playing.empty());

        const int id = uploaded.id;
        p.magnitude = 5000;
        QCOMPARE(constant->setParameters(p, ParamTypeSpecific | ParamStart), result::Ok);
        // Magnitudes up to 10000 scale to 32767: 5000 gives 16383.5, cut to 16383, and -10000
        // gives -32767. The start flag makes the same call begin playback.
        QCOMPARE(o.fake->effects[id].u.constant.level, std::int16_t(16383));
        QCOMPARE(o.fake->playing[id], 1);
        p.magnitude = -10000;
        // The update must reuse the kernel id. Under a new one, this lookup would return the old
        // level, not -32767.
        QCOMPARE(constant->setParameters(p, ParamTypeSpecific), result::Ok);
        QCOMPARE(o.fake->effects[id].u.constant.level, std::int16_t(-32767));
        QCOMPARE(constant->stop(), result::Ok);
        QCOMPARE(o.fake->playing[id], 0);

        EffectParameters spring;
        spring.kind = EffectKind::Spring;
        spring.axes = {AxisReference::ObjectId, 1, {objects[0].id, 0}};
        spring.condition.positiveCoefficient = 5000;
        spring.condition.negativeCoefficient = 5000;
        std::unique_ptr<ForceEffect> springEffect;
        QCOMPARE(o.device->createEffect(spring, springEffect), result::Ok);
        QCOMPARE(o.fake->effects.size(), size_t(2));
        // The newest effect has the highest id, as id 0 is still taken. This is a reference into
        // the map, good only while the effect stays uploaded, so its last use comes before
        // springEffect is destroyed.
        const ff_effect &s = std::prev(o.fake->effects.end())->second;
        QCOMPARE(s.type, std::uint16_t(FF_SPRING));
        // The kernel structure has a condition for each of two axes; both must be filled although
        // the effect names one. Coefficients of 5000 scale as the force does, and the default
        // saturation is the maximum.
        for (const ff_condition_effect &c : s.u.condition) {
            QCOMPARE(c.right_coeff, std::int16_t(16383));
            QCOMPARE(c.left_coeff, std::int16_t(16383));
            QCOMPARE(c.right_saturation, std::uint16_t(0xFFFF));
            QCOMPARE(c.left_saturation, std::uint16_t(0xFFFF));
            QCOMPARE(c.deadband, std::uint16_t(0));
        }
        QCOMPARE(springEffect->start(1, 0), result::Ok);
        QCOMPARE(o.fake->playing[s.id], 1);
        // A reset stops playback but keeps the effects uploaded; destroying the effect objects is
        // what removes them.
        QCOMPARE(o.device->resetForceFeedback(), result::Ok);
        QCOMPARE(o.fake->playing[s.id], 0);

        springEffect.reset();
        constant.reset();
        QVERIFY(o.fake->effects.empty());
    }

    void effectRefusals()
    {
        Opened o(wheelBase(), Access::ExclusiveBackground);
        QVERIFY(o.device);
        EffectParameters p;
        std::unique_ptr<ForceEffect> e;
        p.axes = {AxisReference::DataOffset, 1, {4, 0}};   // Y carries no motor
        QCOMPARE(o.device->createEffect(p, e), result::InvalidParam);
        // X is acceptable alone, but not together with a second axis.
        p.axes = {AxisReference::DataOffset, 2, {0, 4}};
        QCOMPARE(o.device->createEffect(p, e), result::InvalidParam);
        // The object id tells whether the axis is meant as an actuator: the same axis 0 is refused
        // without that mark and accepted with it.
        p.axes = {AxisReference::ObjectId, 1, {axisObjectId(0, false), 0}};
        QCOMPARE(o.device->createEffect(p, e), result::InvalidParam);
        p.axes = {AxisReference::ObjectId, 1, {axisObjectId(0, true), 0}};
        QCOMPARE(o.device->createEffect(p, e), result::Ok);
        e.reset();

        // With no effect left and a limit of 0, the upload fails with ENOSPC, which must surface
        // as a full device.
        o.fake->maxEffects = 0;
        QCOMPARE(o.device->createEffect(p, e), result::DeviceFull);
        o.fake->maxEffects = 16;

        // Release, change, acquire again: the access cannot be changed while acquired. Shared
        // access may read but not drive the motor.
        o.device->unacquire();
        o.device->setAccess(Access::SharedBackground, 0);
        o.device->acquire();
        QCOMPARE(o.device->createEffect(p, e), result::NotExclusiveAcquired);
        QCOMPARE(o.device->resetForceFeedback(), result::NotExclusiveAcquired);

        FakeEvdevDevice noSpring = wheelBase();
        // Constant force only, with no spring, autocenter or gain, so the requests for the first
        // two are unsupported. The gain of -1 shows that none was ever written.
        noSpring.ff = {FF_CONSTANT};
        Opened n(noSpring, Access::ExclusiveBackground);
        QVERIFY(n.device);
        p.kind = EffectKind::Spring;
        p.axes = {AxisReference::DataOffset, 1, {0, 0}};
        QCOMPARE(n.device->createEffect(p, e), result::Unsupported);
        QCOMPARE(n.device->setAutoCenter(false), result::Unsupported);
        QCOMPARE(n.fake->gain, -1);

        FakeEvdevDevice rumble = wheelBase();
        // Rumble alone does not count as force feedback here.
        rumble.ff = {FF_RUMBLE};
        Opened r(rumble);
        QVERIFY(r.device);
        DeviceCaps caps;
        r.device->capabilities(caps);
        QVERIFY(!caps.forceFeedback);
    }

    // Checks the directory scan with ordinary files. Only names made of "event" and a number
    // qualify, so mouse0 and eventx are left out, and event2 sorts before event10.
    void realNodeDirectory()
    {
        QTemporaryDir dir;
        for (const char *name : {"event10", "event2", "mouse0", "event0", "eventx"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        velarc::platform::LinuxEvdevNodes nodes(dir.path());
        QCOMPARE(nodes.nodePaths(), QStringList({dir.filePath(QStringLiteral("event0")),
                                                 dir.filePath(QStringLiteral("event2")),
                                                 dir.filePath(QStringLiteral("event10"))}));
        // A file that is no event node opens but answers no ioctl, and is skipped.
        EvdevGameControllers system(std::make_shared<velarc::platform::LinuxEvdevNodes>(dir.path()));
        QList<DeviceInstance> list;
        QCOMPARE(system.enumerate(list), result::Ok);
        QVERIFY(list.isEmpty());
        int error = 0;
        QVERIFY(!nodes.open(dir.filePath(QStringLiteral("missing")), false, error));
        // The error comes back as a positive errno, the same convention that the fake provider
        // follows.
        QCOMPARE(error, ENOENT);
    }
};

// Runs on a core application without a GUI, so no display is needed. The moc include that follows
// is required because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestEvdevGameControllers)
#include "tst_evdevgamecontrollers.moc"
