// Button mappings, the LED power channel, the pit-limiter buttons, the gear
// and the two detections, all driven through the real 7 ms tick.
#include "core/buttoncodes.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using velarc::AxisSettings;
using velarc::ButtonMapping;
using velarc::ButtonMappingSet;
using velarc::ShifterMapping;
using velarc::VelarcController;
using velarc::platform::VirtualGameControllers;
namespace codes = velarc::ButtonCodes;

namespace {

// Channels are zero-based here, so 11 stands for CH12, and `button` is a code on the wheel. The
// default output and start values are the two ends of the channel range, 2047 while pressed and 0
// otherwise.
ButtonMapping mapping(int button, int channel, int mode, int output = 2047, int start = 0)
{
    ButtonMapping m;
    m.buttonIndex = button;
    m.channel = channel;
    m.mode = mode;
    m.outputValue = output;
    m.startValue = start;
    return m;
}

// A running controller whose throttle follows the pedal at once.
void startDirect(ControllerRig &rig)
{
    // The settings are read, changed and written back whole, so every other axis setting keeps its
    // value. Any of the three filters left on could hold CH2 back and hide the value a test waits
    // for.
    VelarcController &c = rig.controller();
    AxisSettings s = c.axisSettings();
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    c.setAxisSettings(s);
    c.startTransmission();
}

// The channel after the inputs have passed the button debounce.
int settled(ControllerRig &rig, int index)
{
    // Clearing after the spin matters: frames sent during the debounce still carry the old value.
    // Two new frames must then arrive; without them the result is -1, which lies outside the
    // channel range of 0 to 2047 and so fails the caller's comparison.
    ControllerRig::spin(60);
    rig.clearReceived();
    if (!rig.waitForFrames(2))
        return -1;
    return rig.lastChannel(index);
}

} // namespace

// Each test builds its own ControllerRig and judges the controller by the frames that reach the
// rig's receiver or by its signals. QtTest runs the private slots by itself and feeds a slot from
// the rows of the slot with the same name plus _data.
class TestButtonsTick : public QObject
{
    Q_OBJECT
private slots:
    void modesOnTheTick()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        // Starting from 1000 at 8000 units per second, the 500 units up to the maximum of 1500
        // take 62.5 ms of holding the button, about nine ticks of 7 ms.
        ButtonMapping raise = mapping(4, 6, ButtonMapping::HoldRaise, 2047, 1000);
        raise.rateUnitsPerSec = 8000;
        raise.minValue = 500;
        raise.maxValue = 1500;
        ButtonMappingSet set;
        // Buttons 2 and 3 share channel 5 as two positions of one switch, with 500 and 1500 as
        // their values. Both name 1000 as the start value, which the channel carries until one of
        // them is pressed.
        set.mappings = {mapping(0, 3, ButtonMapping::Press, 2047, 0), mapping(1, 4, ButtonMapping::Toggle, 1800, 200),
                        mapping(2, 5, ButtonMapping::SwitchPosition, 500, 1000),
                        mapping(3, 5, ButtonMapping::SwitchPosition, 1500, 1000), raise};
        c.setButtonMappings(set);
        startDirect(rig);
        QVERIFY(c.isRunning());

        QVERIFY(rig.waitForFrames(3));
        const auto frame = rig.rcFrames.last();
        QCOMPARE(frame[2], 0u);    // CH3 without a mapping
        QCOMPARE(frame[3], 0u);    // press, released
        QCOMPARE(frame[4], 200u);  // toggle off
        QCOMPARE(frame[5], 1000u); // no position yet
        QCOMPARE(frame[6], 1000u); // rate at its start
        QCOMPARE(frame[11], 2047u); // LED power on, no mapping on CH12

        // One wait serves all three presses: settled() checks channel 3, and the other channels
        // are then read from the same frames. Buttons 0, 1 and 3 feed channels 3, 4 and 5.
        rig.setWheelButton(0, true);
        rig.setWheelButton(1, true);
        rig.setWheelButton(3, true);
        QCOMPARE(settled(rig, 3), 2047);
        QCOMPARE(rig.lastChannel(4), 1800);
        QCOMPARE(rig.lastChannel(5), 1500);
        rig.setWheelButton(0, false);
        rig.setWheelButton(1, false);
        rig.setWheelButton(3, false);
        QCOMPARE(settled(rig, 3), 0);
        QCOMPARE(rig.lastChannel(4), 1800); // a toggle stays
        QCOMPARE(rig.lastChannel(5), 1500); // the last position stays
        // This second press of button 1 turns the toggle from 1800 back to 200, while button 2
        // moves the shared switch channel from 1500 to 500.
        rig.setWheelButton(1, true);
        rig.setWheelButton(2, true);
        QCOMPARE(settled(rig, 4), 200);
        QCOMPARE(rig.lastChannel(5), 500);

        // The ramp needs time after the debounce, so the value is polled instead of being read
        // after a fixed wait.
        rig.setWheelButton(4, true);
        QTRY_COMPARE(rig.lastChannel(6), 1500); // raised to its maximum and held there
        // HoldRaise keeps what it reached: letting go neither lowers the channel nor returns it to
        // its start of 1000.
        rig.setWheelButton(4, false);
        QCOMPARE(settled(rig, 6), 1500);

        // A stop and a new start begin again from the start values.
        rig.setWheelButton(1, false);
        rig.setWheelButton(2, false);
        // The releases must pass the debounce before the restart, so that the values read
        // afterwards come from the start values and not from a button still counted as held.
        ControllerRig::spin(60);
        c.stopTransmission();
        c.startTransmission();
        QVERIFY(c.isRunning());
        // Frames of the first run still show 500 and 1500 on channels 5 and 6, so they are dropped
        // before the new start values are read.
        rig.clearReceived();
        QVERIFY(rig.waitForFrames(2));
        QCOMPARE(rig.lastChannel(4), 200);
        QCOMPARE(rig.lastChannel(5), 1000);
        QCOMPARE(rig.lastChannel(6), 1000);
    }

    void hatsAndForeignCodesOnTheWheel()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        ButtonMappingSet set;
        set.mappings = {mapping(codes::hatCode(0, codes::Up), 7, ButtonMapping::Press, 1500, 100),
                        mapping(codes::hatCode(0, codes::Right), 8, ButtonMapping::Press, 1600, 100),
                        mapping(codes::hatCode(0, codes::Down), 9, ButtonMapping::Press, 1700, 100),
                        // A code of the second device: never held in car mode.
                        mapping(codes::makeCode(1, 0), 10, ButtonMapping::Press, 1800, 100)};
        c.setButtonMappings(set);
        startDirect(rig);
        // At 45 degrees the hat counts as Up and Right together, so both of their mappings switch
        // to their pressed values while Down keeps its released 100.
        rig.setPov(rig.wheel, 0, 45);
        // Button 0 is pressed on the pedals as well. Channel 10 must still read 100, because a
        // press outside the wheel does not reach a mapping in car mode.
        rig.setButton(rig.pedals, 0, true);
        QCOMPARE(settled(rig, 7), 1500);
        QCOMPARE(rig.lastChannel(8), 1600);
        QCOMPARE(rig.lastChannel(9), 100);
        QCOMPARE(rig.lastChannel(10), 100);
        // An angle of -1 means the hat is centred, which has to release both directions of the
        // diagonal.
        rig.setPov(rig.wheel, 0, -1);
        QCOMPARE(settled(rig, 7), 100);
        QCOMPARE(rig.lastChannel(8), 100);
    }

    // CH12 carries the LED power state, 2047 when on, unless a mapping with a button claims the
    // channel. The three parts go from a mapping without a button to one with a button and then to
    // no mapping at all.
    void ledPowerChannel()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        // A mapping without a button on CH12 leaves the LED state there.
        ButtonMappingSet set;
        // Pressed and released value are both 1234, so the mapping would show on the channel in
        // either state if it were applied. Reading 2047 proves that it is passed over.
        set.mappings = {mapping(-1, 11, ButtonMapping::Press, 1234, 1234)};
        c.setButtonMappings(set);
        startDirect(rig);
        QCOMPARE(settled(rig, 11), 2047);

        // With a button, the mapping owns CH12.
        set.mappings = {mapping(6, 11, ButtonMapping::Press, 1234, 321)};
        c.setButtonMappings(set);
        QVERIFY(c.isRunning()); // no stop for a mapping change
        QCOMPARE(settled(rig, 11), 321);
        rig.setWheelButton(6, true);
        QCOMPARE(settled(rig, 11), 1234);
        rig.setWheelButton(6, false);
        ControllerRig::spin(40);

        // Taking the mapping away while running must hand CH12 back to the LED state. A leftover
        // of the mapping would show as its released value, 321.
        c.setButtonMappings(ButtonMappingSet());
        QCOMPARE(settled(rig, 11), 2047);
    }

    void pitLimiterButtonCapsTheThrottle()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        // The mapping is a Toggle, yet the limiter follows the button only while it is held. The
        // mode governs the mapping's own channel, not the limiter.
        ButtonMapping pit = mapping(9, 8, ButtonMapping::Toggle);
        pit.activatesPitLimiter = true;
        ButtonMappingSet set;
        set.mappings = {pit};
        c.setButtonMappings(set);
        startDirect(rig);
        rig.setThrottle(1.0f);
        // Index 1 is CH2, the throttle channel. Full pedal gives 1811 without the limiter, so the
        // later 1200 can only come from the cap.
        QCOMPARE(settled(rig, 1), 1811);
        QVERIFY(!c.isPitLimiterActive());
        rig.setWheelButton(9, true);
        QCOMPARE(settled(rig, 1), 1200);
        QVERIFY(c.isPitLimiterActive());
        rig.setWheelButton(9, false);
        QCOMPARE(settled(rig, 1), 1811); // held, not toggled
    }

    void mappingsAreStoredInTheProfile()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        // A pointer is needed because the controller is destroyed and created anew below; a
        // reference could not be moved to the new one.
        VelarcController *c = &rig.controller();
        QSignalSpy modified(c->profileManager(), &velarc::ProfileManager::profileModified);
        ButtonMappingSet set;
        ButtonMapping m = mapping(2, 5, ButtonMapping::Toggle, 1900, 100);
        m.name = QStringLiteral("Lights");
        // The extra button is a hat code rather than a plain button number, so the comparison
        // after the reload covers that kind of code too.
        m.extraButtons = {codes::hatCode(1, codes::Left)};
        set.mappings = {m};
        c->setButtonMappings(set);
        // One call to setButtonMappings must report the profile as modified exactly once, even
        // though the mapping has several fields.
        QCOMPARE(modified.count(), 1);
        QCOMPARE(c->buttonMappings().mappings, set.mappings);

        // The new controller shares no memory with the old one, so equal mappings here must have
        // come back through the stored profile.
        rig.destroyController();
        c = rig.createController();
        QCOMPARE(c->buttonMappings().mappings, set.mappings);
    }

    // Assigning mappings, even unchanged ones, puts their state back to the start. The toggle is
    // on at 1800 when the set is assigned again, and the channel must fall to 200 without the
    // transmission stopping.
    void settingMappingsWhileRunningRestartsTheirState()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        ButtonMappingSet set;
        set.mappings = {mapping(1, 4, ButtonMapping::Toggle, 1800, 200)};
        c.setButtonMappings(set);
        startDirect(rig);
        rig.setWheelButton(1, true);
        QCOMPARE(settled(rig, 4), 1800);
        rig.setWheelButton(1, false);
        ControllerRig::spin(40);
        // If the toggle states inside the copy were taken over, the channel would stay at 1800.
        c.setButtonMappings(c.buttonMappings()); // a copy carries the live tables
        QCOMPARE(settled(rig, 4), 200);
        QVERIFY(c.isRunning());
    }

    void gearFromTheShifter_data()
    {
        QTest::addColumn<int>("button");  // -1: none pressed
        QTest::addColumn<float>("lever"); // raw axis 1
        QTest::addColumn<bool>("gearsAssigned");
        QTest::addColumn<int>("gear");
        // Buttons count from zero and the default mapping is used, so button 4 is gear 5 and
        // button 7 is reverse, reported as -1.
        QTest::newRow("gear 5 button") << 4 << 0.0f << true << 5;
        QTest::newRow("reverse button") << 7 << 0.0f << true << -1;
        // The lever is pulled far back, yet the gear stays 0: while gears have buttons assigned,
        // the lever is not consulted.
        QTest::newRow("nothing pressed") << -1 << 0.9f << true << 0;
        // The test body presses button 4 along with 20 for this row. Alone, button 4 would give
        // gear 5, so a 0 shows that neutral takes precedence.
        QTest::newRow("neutral wins over a gear") << 20 << 0.0f << true << 0;
        // A negative axis value means forward and first gear, a positive one back and reverse. The
        // middle row's 0.3 is too small a move to leave neutral.
        QTest::newRow("lever forward") << -1 << -0.8f << false << 1;
        QTest::newRow("lever back") << -1 << 0.8f << false << -1;
        QTest::newRow("lever middle") << -1 << 0.3f << false << 0;
        // Regression: an untouched lever read as -1, first gear.
        QTest::newRow("lever never moved") << -1 << 0.0f << false << 0;
        // The lever at -0.8 alone would give gear 1. Reverse still has its button, since only the
        // gears are unassigned in these rows.
        QTest::newRow("reverse button beats the lever") << 7 << -0.8f << false << -1;
    }

    void gearFromTheShifter()
    {
        QFETCH(int, button);
        QFETCH(float, lever);
        QFETCH(bool, gearsAssigned);
        QFETCH(int, gear);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        ShifterMapping m;
        // Neutral gets button 20 so that a row can press it without touching the buttons used for
        // gears and reverse.
        m.buttonIndex[ShifterMapping::Neutral] = 20;
        // Unassigning the positions from FirstGear upwards is what lets the lever decide. Neutral
        // and reverse lie below FirstGear and keep their buttons.
        if (!gearsAssigned)
            for (int g = ShifterMapping::FirstGear; g < ShifterMapping::PositionCount; ++g)
                m.buttonIndex[size_t(g)] = -1;
        c.setShifterMapping(m);
        if (button == 20)
            rig.setShifterButton(4, true);
        if (button >= 0)
            rig.setShifterButton(button, true);
        rig.setAxis(rig.shifter, 1, lever);
        // No transmission is started in this test: the controller works out the gear from the
        // connected shifter alone, once the 80 ms have let the press through the debounce.
        ControllerRig::spin(80);
        QCOMPARE(c.gear(), gear);
    }

    void shifterMappingIsStored()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController *c = &rig.controller();
        QSignalSpy changed(c, &VelarcController::shifterMappingChanged);
        ShifterMapping m;
        // The nine entries are positions, not gears: neutral and reverse take the first two, so
        // first gear is index 2 and belongs to button 12.
        m.buttonIndex = {10, 11, 12, 13, 14, 15, 16, 17, 18};
        c->setShifterMapping(m);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c->shifterMapping(), m);
        // The mapping is kept with the shifter's connection record in the active profile, with a
        // flag that marks it as custom.
        const velarc::DeviceConnection rec = c->profileManager()->activeDeviceConnections().shifter;
        QVERIFY(rec.hasCustomShifterMapping);
        QCOMPARE(rec.shifterMapping, m);

        // Connecting the same shifter again takes the stored mapping.
        rig.destroyController();
        c = rig.createController();
        QVERIFY(c->connectShifter(2));
        QCOMPARE(c->shifterMapping(), m);
        rig.setShifterButton(12, true);
        ControllerRig::spin(80);
        QCOMPARE(c->gear(), 1);
    }

    // Button detection takes a baseline of what is held when it starts and reports only a press
    // made after that. A result carries the button and a success flag, and detection is over once
    // it is sent.
    void buttonDetection()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QSignalSpy started(&c, &VelarcController::buttonDetectionStarted);
        QSignalSpy result(&c, &VelarcController::buttonDetectionResult);

        // A button held at the start counts only after release and a new press.
        rig.setWheelButton(3, true);
        // The spin lets the controller see button 3 as held before detection begins, which makes
        // it part of the baseline.
        ControllerRig::spin(80);
        c.startButtonDetection(QStringLiteral("wheelbase"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("wheelbase"));
        QVERIFY(c.isButtonDetectionActive());
        ControllerRig::spin(100);
        QCOMPARE(result.count(), 0);
        rig.setWheelButton(3, false);
        ControllerRig::spin(100);
        // A release alone gives no result; it only makes the button count again for the next
        // press.
        QCOMPARE(result.count(), 0);
        rig.setWheelButton(3, true);
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toInt(), 3);
        QCOMPARE(result.at(0).at(1).toBool(), true);
        QVERIFY(!c.isButtonDetectionActive());
        ControllerRig::spin(60);
        QCOMPARE(result.count(), 1); // exactly one result

        // On another device: the lowest newly pressed button, below one
        // that was held at the start.
        rig.setButton(rig.shifter, 40, true);
        ControllerRig::spin(80);
        c.startButtonDetection(QStringLiteral("shifter"));
        // Button 50 is pressed before 33 but with no wait in between, so the answer 33 shows that
        // the lowest code wins and not the first one set. Button 40, held since before the start,
        // takes no part.
        rig.setButton(rig.shifter, 50, true);
        rig.setButton(rig.shifter, 33, true);
        QTRY_COMPARE(result.count(), 2);
        QCOMPARE(result.at(1), (QList<QVariant>{33, true}));
        QCOMPARE(started.count(), 2);
    }

    // Each row ends in the same failed result, button -1 with false, and differs only in how it
    // gets there. The capital in "Wheelbase" makes that name unknown, because device names are
    // matched by case.
    void buttonDetectionFailures_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("how"); // 0 at once, 1 time-out, 2 device lost
        QTest::newRow("unknown name") << QStringLiteral("Wheelbase") << 0;
        QTest::newRow("empty name") << QString() << 0;
        QTest::newRow("time-out") << QStringLiteral("pedals") << 1;
        QTest::newRow("device lost") << QStringLiteral("pedals") << 2;
    }

    void buttonDetectionFailures()
    {
        QFETCH(QString, device);
        QFETCH(int, how);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        // Shorter limits of 300 ms keep the time-out row quick. They are set before detection
        // starts so that they apply to this run.
        c.setDetectionTimeouts(300, 300);
        QSignalSpy started(&c, &VelarcController::buttonDetectionStarted);
        QSignalSpy result(&c, &VelarcController::buttonDetectionResult);
        c.startButtonDetection(device);
        // A bad device name is answered inside the call itself, before any event loop runs, and
        // without announcing a start.
        if (how == 0) {
            QCOMPARE(result.count(), 1);
            QCOMPARE(started.count(), 0);
        } else {
            QCOMPARE(started.count(), 1);
            QCOMPARE(result.count(), 0);
            if (how == 2)
                VirtualGameControllers::instance().removeDevice(rig.pedals);
            QTRY_COMPARE(result.count(), 1);
        }
        QCOMPARE(result.at(0).at(0).toInt(), -1);
        QCOMPARE(result.at(0).at(1).toBool(), false);
        QVERIFY(!c.isButtonDetectionActive());
        // 400 ms outlast the 300 ms limit, so a timer left running after the device was lost would
        // deliver a second result here.
        ControllerRig::spin(400);
        QCOMPARE(result.count(), 1);
    }

    void shifterDetection()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QSignalSpy started(&c, &VelarcController::shifterDetectionStarted);
        QSignalSpy result(&c, &VelarcController::shifterDetectionResult);
        QSignalSpy changed(&c, &VelarcController::shifterMappingChanged);
        // Two spies each count their own signal but cannot tell which came first, so both signals
        // also write into this one list.
        QList<QString> order;
        connect(&c, &VelarcController::shifterDetectionResult, this, [&] { order << QStringLiteral("result"); });
        connect(&c, &VelarcController::shifterMappingChanged, this, [&] { order << QStringLiteral("changed"); });

        // Valid positions run from 0 to 8. Both 9 and -1 are ignored silently, with neither a
        // start nor a failed result.
        c.startShifterDetection(9);
        c.startShifterDetection(-1);
        QCOMPARE(started.count(), 0);
        QCOMPARE(result.count(), 0);

        // No baseline: the lowest pressed button wins at once.
        rig.setShifterButton(42, true);
        rig.setShifterButton(30, true);
        ControllerRig::spin(80);
        c.startShifterDetection(4);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toInt(), 4);
        QTRY_COMPARE(result.count(), 1);
        // The arguments are the position asked for, the button found and the success flag. Button
        // 30 wins over 42 although both were held before the start, which button detection would
        // not accept.
        QCOMPARE(result.at(0), (QList<QVariant>{4, 30, true}));
        QCOMPARE(order, (QList<QString>{QStringLiteral("result"), QStringLiteral("changed")}));
        // The found button must reach both the live mapping and the profile's record, or it would
        // be lost at the next connection.
        QCOMPARE(c.shifterMapping().buttonIndex[4], 30);
        QCOMPARE(c.profileManager()->activeDeviceConnections().shifter.shifterMapping.buttonIndex[4], 30);
        QVERIFY(c.profileManager()->activeDeviceConnections().shifter.hasCustomShifterMapping);
        // -1 means that no position is being detected.
        QCOMPARE(c.shifterDetectionPosition(), -1);
        // A successful detection announces the changed mapping once, although the mapping is both
        // applied and stored.
        QCOMPARE(changed.count(), 1);
    }

    // Three ways to fail, told apart by the position in the result: a time-out and a missing
    // shifter name the position asked for, while losing the shifter midway gives -1. None of them
    // may touch the mapping.
    void shifterDetectionFailures()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setDetectionTimeouts(300, 300);
        QSignalSpy result(&c, &VelarcController::shifterDetectionResult);
        QSignalSpy changed(&c, &VelarcController::shifterMappingChanged);

        c.startShifterDetection(1);
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant>{1, -1, false}));

        c.startShifterDetection(2);
        VirtualGameControllers::instance().removeDevice(rig.shifter);
        QTRY_COMPARE(result.count(), 2);
        QCOMPARE(result.at(1), (QList<QVariant>{-1, -1, false}));

        c.startShifterDetection(3);
        // With the shifter already gone, the failure arrives during the call, so no polling is
        // needed.
        QCOMPARE(result.count(), 3);
        QCOMPARE(result.at(2), (QList<QVariant>{3, -1, false}));
        ControllerRig::spin(400);
        QCOMPARE(result.count(), 3);
        QCOMPARE(changed.count(), 0);
    }
};

// The guiless main creates a core application, enough for the timers and event loops used here
// without a display. The .moc include follows because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestButtonsTick)
#include "tst_buttons_tick.moc"
