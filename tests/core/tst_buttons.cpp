// The channel fill of the button mappings, the pressed rule of a virtual
// button code on a device, and the code names.
#include "core/buttoncodes.h"
#include "core/buttonmapping.h"
#include "core/inputdevice.h"
#include "core/rcchannels.h"
#include "platform/virtualgamecontrollers.h"

#include <QtTest>

#include <cmath>

using velarc::ButtonMapping;
using velarc::ButtonMappingSet;
using velarc::InputDevice;
using velarc::RcChannels;
using velarc::platform::VirtualDeviceSpec;
using velarc::platform::VirtualGameControllers;
namespace codes = velarc::ButtonCodes;

using Mappings = QList<ButtonMapping>;
using HeldPerTick = QList<QList<int>>;
using ValuesPerTick = QList<QList<int>>;

namespace {

// Fields not named here keep their defaults. The start value is what the channel shows before the
// button has acted, and for Press also after its release.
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

// For the two hold modes. A held button moves the channel by unitsPerSec * tickMs / 1000 per tick,
// starting at `start` and kept within lo..hi.
ButtonMapping rate(int button, int channel, int mode, int unitsPerSec, int lo, int hi, int start)
{
    ButtonMapping m = mapping(button, channel, mode, 2047, start);
    m.rateUnitsPerSec = unitsPerSec;
    m.minValue = lo;
    m.maxValue = hi;
    return m;
}

// Written to the channels before a run, so a 777 in a result row shows that the fill never wrote
// that channel. No mapping in the tables may use it as a real value.
constexpr int Untouched = 777;

// Runs the fill tick by tick over the car range 2..11 and reads `observe`.
ValuesPerTick run(ButtonMappingSet &set, const HeldPerTick &held, const QList<int> &observe, int tickMs)
{
    // One channel set serves all ticks and is not refilled between them, so a value written
    // earlier stays until the fill writes that channel again.
    RcChannels ch;
    for (int i = 0; i < RcChannels::Count; ++i)
        ch.set(i, Untouched);
    ValuesPerTick out;
    for (const QList<int> &now : held) {
        // The predicate simply looks the code up in this tick's list. A list holding -1 therefore
        // reports -1 as held, which one row uses to show that negative codes are skipped.
        set.apply(ch, 2, 11, [&](int code) { return now.contains(code); }, tickMs);
        QList<int> row;
        for (int c : observe)
            row << ch.value(c);
        out << row;
    }
    return out;
}

// A raw axis reading that the device reports as `v` after its deadzone.
std::int32_t rawFor(float v)
{
    // Inverts the device's deadzone scaling, so the ends still map to the ends: 1 gives 65535 and
    // -1 gives 0. Zero has its own branch because the formula would put it on the edge of the
    // deadzone instead of at the centre.
    const double n = v == 0.0f ? 0.0 : std::copysign(std::fabs(v) * (1.0 - InputDevice::AxisDeadzone) + InputDevice::AxisDeadzone, v);
    return std::int32_t(std::lround(n * 32767.5 + 32767.5));
}

} // namespace

// HeldPerTick and ValuesPerTick are the same type, so this pair of declarations covers both.
// Adding one for ValuesPerTick would define the same specialisation twice and fail to compile.
Q_DECLARE_METATYPE(Mappings)
Q_DECLARE_METATYPE(HeldPerTick)

class TestButtons : public QObject
{
    Q_OBJECT
private slots:
    // Each inner list of `held` is one tick with the codes down during it, and the inner list of
    // `expected` at the same position holds the observed channels after that tick. The tick length
    // matters for the hold modes, which move by time.
    void channelFill_data()
    {
        QTest::addColumn<Mappings>("mappings");
        QTest::addColumn<HeldPerTick>("held");
        QTest::addColumn<QList<int>>("observe");
        QTest::addColumn<ValuesPerTick>("expected");
        QTest::addColumn<int>("tickMs");

        const int P = ButtonMapping::Press, R = ButtonMapping::HoldRaise, L = ButtonMapping::HoldLower,
                  T = ButtonMapping::Toggle, S = ButtonMapping::SwitchPosition;

        QTest::newRow("press follows the button")
            << Mappings{mapping(0, 3, P, 2047, 100)} << HeldPerTick{{}, {0}, {}} << QList<int>{3}
            << ValuesPerTick{{100}, {2047}, {100}} << 7;
        // In the second tick only button 0 is down. The later mapping is then idle and must not
        // overwrite 500 with its own start value.
        QTest::newRow("press: last held mapping wins")
            << Mappings{mapping(0, 3, P, 500), mapping(1, 3, P, 1500)} << HeldPerTick{{0, 1}, {0}, {1}}
            << QList<int>{3} << ValuesPerTick{{1500}, {500}, {1500}} << 7;
        // Mode 9 matches none of the modes. Its mapping comes first in the list, so the resting
        // value is its 300 and not the 50 of the second mapping.
        QTest::newRow("unknown mode gives only its start value")
            << Mappings{mapping(0, 3, 9, 2047, 300), mapping(1, 3, P, 1800, 50)}
            << HeldPerTick{{}, {0}, {1}} << QList<int>{3} << ValuesPerTick{{300}, {300}, {1800}} << 7;
        // The second tick still holds the button and must not flip again. Only a release followed
        // by a new press does, as in the fourth tick.
        QTest::newRow("toggle flips on press edges")
            << Mappings{mapping(0, 4, T, 2047, 0)} << HeldPerTick{{0}, {0}, {}, {0}, {}, {0}}
            << QList<int>{4} << ValuesPerTick{{2047}, {2047}, {2047}, {0}, {0}, {2047}} << 7;
        // The toggle owns the channel even while it is off: in the first tick button 0 is held,
        // but the channel shows the toggle's start value 0 and not 1000.
        QTest::newRow("toggle beats press on one channel")
            << Mappings{mapping(0, 4, P, 1000, 10), mapping(1, 4, T, 2047, 0)} << HeldPerTick{{0}, {1}, {0}}
            << QList<int>{4} << ValuesPerTick{{0}, {2047}, {2047}} << 7;
        // Until a first press the channel shows the start value of the first switch mapping, 1000.
        // Releasing a button changes nothing.
        QTest::newRow("switch positions keep the last pressed")
            << Mappings{mapping(0, 5, S, 500, 1000), mapping(1, 5, S, 1500, 1200)}
            << HeldPerTick{{}, {0}, {}, {1}, {}, {1}} << QList<int>{5}
            << ValuesPerTick{{1000}, {500}, {500}, {1500}, {1500}, {1500}} << 7;
        // Buttons 0 and 1 are down in the first tick, yet neither the toggle's 2047 nor the rate
        // value gets through. The switch mapping's start value 400 does, before its button was
        // ever pressed.
        QTest::newRow("switch position beats toggle and rate")
            << Mappings{mapping(0, 5, T, 2047, 0), rate(1, 5, R, 1000, 0, 2047, 50), mapping(2, 5, S, 900, 400)}
            << HeldPerTick{{0, 1}, {2}} << QList<int>{5} << ValuesPerTick{{400}, {900}} << 7;
        // 1000 units per second over 100 ms is 100 per tick. With both buttons down the two moves
        // cancel out, so the value stays at 1200.
        QTest::newRow("hold: raise, both still, lower")
            << Mappings{rate(0, 6, R, 1000, 500, 1500, 1000), rate(1, 6, L, 1000, 500, 1500, 1000)}
            << HeldPerTick{{}, {0}, {0}, {0, 1}, {1}, {}} << QList<int>{6}
            << ValuesPerTick{{1000}, {1100}, {1200}, {1200}, {1100}, {1100}} << 100;
        // Each 250 ms tick moves 1024 / 4 = 256. The second raise would reach 1512 and stops at
        // 1500; the fourth lower would go from 732 to 476 and stops at 500.
        QTest::newRow("hold stops at the range")
            << Mappings{rate(0, 6, R, 1024, 500, 1500, 1000), rate(1, 6, L, 1024, 500, 1500, 1000)}
            << HeldPerTick{{0}, {0}, {0}, {1}, {1}, {1}, {1}, {1}} << QList<int>{6}
            << ValuesPerTick{{1256}, {1500}, {1500}, {1244}, {988}, {732}, {500}, {500}} << 250;
        // The third mapping's button is never pressed and its rate is 0, but its range of 0..2047
        // still counts. The clamp spans the ranges of all rate mappings on the channel, so 1512
        // and 1768 pass the 1500 of the others.
        QTest::newRow("a third rate mapping widens the clamp")
            << Mappings{rate(0, 6, R, 1024, 500, 1500, 1000), rate(1, 6, L, 1024, 500, 1500, 1000),
                        rate(2, 6, R, 0, 0, 2047, 0)}
            << HeldPerTick{{0}, {0}, {0}} << QList<int>{6} << ValuesPerTick{{1256}, {1512}, {1768}} << 250;
        // A 7 ms tick adds 7.168, so the sums are 7.168, 14.336 and 21.504. The last one reads 21
        // and not 22, because the fraction is cut off and not rounded.
        QTest::newRow("fractions accumulate, the channel takes the integer part")
            << Mappings{rate(0, 6, R, 1024, 0, 2047, 0)} << HeldPerTick{{0}, {0}, {0}} << QList<int>{6}
            << ValuesPerTick{{7}, {14}, {21}} << 7;
        // The start value 1000 is pulled down to 500 before any press, and a raise cannot leave
        // that value.
        QTest::newRow("minimum above maximum: the maximum wins")
            << Mappings{rate(0, 6, R, 1024, 1500, 500, 1000)} << HeldPerTick{{}, {0}} << QList<int>{6}
            << ValuesPerTick{{500}, {500}} << 7;
        // The mapping does not even write its start value 5, so the channel keeps the marker while
        // extra button 0 is held.
        QTest::newRow("no primary button: never acts, even with extras")
            << Mappings{[] { ButtonMapping m = mapping(-1, 3, ButtonMapping::Press, 2047, 5); m.extraButtons = {0}; return m; }()}
            << HeldPerTick{{}, {0}} << QList<int>{3} << ValuesPerTick{{Untouched}, {Untouched}} << 7;
        QTest::newRow("extra buttons act like the primary; negative ones are skipped")
            << Mappings{[] { ButtonMapping m = mapping(0, 3, ButtonMapping::Press, 2047, 5); m.extraButtons = {-1, 4}; return m; }()}
            << HeldPerTick{{4}, {-1}, {}} << QList<int>{3} << ValuesPerTick{{2047}, {5}, {5}} << 7;
        // Channel 4 goes to 1500 and back to 100, while channel 7 stays at its start value 0
        // although its mapping is listed first. Channel order decides here, not list order.
        QTest::newRow("one button on two toggles flips only the lower channel")
            << Mappings{mapping(0, 7, T, 2047, 0), mapping(0, 4, T, 1500, 100)} << HeldPerTick{{0}, {}, {0}}
            << QList<int>{4, 7} << ValuesPerTick{{1500, 0}, {1500, 0}, {100, 0}} << 7;
        // With no earlier tick to compare with, a button counts as released before, so one that is
        // already down makes an edge.
        QTest::newRow("a button held at the first tick is a press")
            << Mappings{mapping(0, 4, T, 2047, 0), mapping(1, 5, S, 1500, 1000)} << HeldPerTick{{0, 1}}
            << QList<int>{4, 5} << ValuesPerTick{{2047, 1500}} << 7;
        // The fill covers channels 2 to 11. Channel 2, its lowest, gets 1800, while 1 and 12 lie
        // just outside and keep the marker.
        QTest::newRow("channels outside the fill range are left alone")
            << Mappings{mapping(0, 12, P, 2047, 0), mapping(0, 1, P, 2047, 0), mapping(0, 2, P, 1800, 0)}
            << HeldPerTick{{0}} << QList<int>{1, 2, 12} << ValuesPerTick{{Untouched, 1800, Untouched}} << 7;
        QTest::newRow("values are clamped to the channel range")
            << Mappings{mapping(0, 3, P, 5000, -20)} << HeldPerTick{{}, {0}} << QList<int>{3}
            << ValuesPerTick{{0}, {2047}} << 7;
    }

    void channelFill()
    {
        QFETCH(Mappings, mappings);
        QFETCH(HeldPerTick, held);
        QFETCH(QList<int>, observe);
        QFETCH(ValuesPerTick, expected);
        QFETCH(int, tickMs);
        ButtonMappingSet set;
        set.mappings = mappings;
        // Must follow the assignment, because the reset takes the starting rate values from the
        // mappings now in the set.
        set.resetRuntimeState();
        QCOMPARE(run(set, held, observe, tickMs), expected);
    }

    void resetStartsAgainFromTheStartValues()
    {
        ButtonMappingSet set;
        set.mappings = {mapping(0, 4, ButtonMapping::Toggle, 2047, 0), rate(1, 6, ButtonMapping::HoldRaise, 1000, 0, 2047, 300),
                        rate(2, 6, ButtonMapping::HoldLower, 1000, 0, 2047, 900)};
        set.resetRuntimeState();
        // The first rate mapping in list order seeds the channel.
        QCOMPARE(set.rateValues.value(6), 300.0);
        // One tick of 100 ms at 1000 units per second raises the seeded 300 to 400, and the toggle
        // flips to 2047. This gives the next reset some state to clear.
        QCOMPARE(run(set, {{0, 1}}, {4, 6}, 100), (ValuesPerTick{{2047, 400}}));
        set.resetRuntimeState();
        QVERIFY(set.toggleStates.isEmpty());
        QVERIFY(set.previousButtonStates.isEmpty());
        QCOMPARE(run(set, {{}}, {4, 6}, 100), (ValuesPerTick{{0, 300}}));
    }

    // A pit limiter mapping answers to its primary button and its extras, but one without a
    // primary button counts for nothing: neither its extra button 5 nor its channel is used.
    void pitLimiterButtons()
    {
        ButtonMappingSet set;
        ButtonMapping m = mapping(3, 9, ButtonMapping::Toggle);
        m.activatesPitLimiter = true;
        m.extraButtons = {8};
        ButtonMapping none = mapping(-1, 9, ButtonMapping::Press);
        none.activatesPitLimiter = true;
        none.extraButtons = {5};
        set.mappings = {m, none};
        // Builds a predicate that is true for a single code. The inner lambda copies b, since the
        // parameter is gone once the outer one returns.
        const auto heldOnly = [](int b) { return [b](int code) { return code == b; }; };
        QVERIFY(set.anyPitLimiterButtonHeld(heldOnly(3)));
        QVERIFY(set.anyPitLimiterButtonHeld(heldOnly(8)));
        QVERIFY(!set.anyPitLimiterButtonHeld(heldOnly(5)));
        QVERIFY(!set.anyPitLimiterButtonHeld(heldOnly(-1)));
        QVERIFY(set.usesChannel(9));
        set.mappings = {none};
        QVERIFY(!set.usesChannel(9));
    }

    void codeArithmetic()
    {
        // Each device owns 160 codes, so a code is device * 160 + local: 164 is local code 4 of
        // device 1, and 2 * 160 + 4 = 324. Any negative code means no button and gives -1.
        QCOMPARE(codes::deviceIndex(-1), -1);
        QCOMPARE(codes::localCode(-5), -1);
        QCOMPARE(codes::deviceIndex(159), 0);
        QCOMPARE(codes::deviceIndex(160), 1);
        QCOMPARE(codes::localCode(164), 4);
        QCOMPARE(codes::makeCode(2, 4), 324);
        // Hat codes follow the 128 buttons, four to a hat: 128 + 1 * 4 + 1 = 133. Axis halves
        // start at 144, two to an axis with plus first, so axis 7 minus is 144 + 14 + 1 = 159, the
        // last local code.
        QCOMPARE(codes::hatCode(1, codes::Right), 133);
        QCOMPARE(codes::axisHalfCode(0, false), 145);
        QCOMPARE(codes::axisHalfCode(7, false), 159);
    }

    void names_data()
    {
        QTest::addColumn<int>("local");
        QTest::addColumn<QString>("name");
        // The names use the typographic minus sign U+2212, which does not compare equal to a
        // hyphen.
        const QString minus(QChar(0x2212));
        QTest::newRow("first button") << 0 << QStringLiteral("Button 0");
        QTest::newRow("last button") << 127 << QStringLiteral("Button 127");
        QTest::newRow("first hat up") << 128 << QStringLiteral("Hat 1 Up");
        QTest::newRow("hat 2 right") << 133 << QStringLiteral("Hat 2 Right");
        QTest::newRow("hat 3 down") << 138 << QStringLiteral("Hat 3 Down");
        QTest::newRow("last hat left") << 143 << QStringLiteral("Hat 4 Left");
        QTest::newRow("axis 1 plus") << 144 << QStringLiteral("Axis 1 +");
        QTest::newRow("axis 1 minus") << 145 << QStringLiteral("Axis 1 ") + minus;
        QTest::newRow("axis 8 minus") << 159 << QStringLiteral("Axis 8 ") + minus;
        // Codes outside 0..159 have no name. Code 160 belongs to the next device and must be
        // reduced to a local code before it is named.
        QTest::newRow("none") << -1 << QString();
        QTest::newRow("another device") << 160 << QString();
    }

    void names()
    {
        QFETCH(int, local);
        QFETCH(QString, name);
        QCOMPARE(velarc::buttonCodeName(local), name);
    }

    // Each direction covers 45 degrees to either side with both edges included, so an exact
    // diagonal holds two directions and 46 only the right one. Up spans the wrap from 315 through
    // 0 to 45.
    void hatDirections_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<QList<bool>>("held"); // up, right, down, left
        QTest::newRow("centred") << -1 << QList<bool>{false, false, false, false};
        QTest::newRow("0") << 0 << QList<bool>{true, false, false, false};
        QTest::newRow("45 both") << 45 << QList<bool>{true, true, false, false};
        QTest::newRow("46") << 46 << QList<bool>{false, true, false, false};
        QTest::newRow("135 both") << 135 << QList<bool>{false, true, true, false};
        QTest::newRow("180") << 180 << QList<bool>{false, false, true, false};
        QTest::newRow("225 both") << 225 << QList<bool>{false, false, true, true};
        QTest::newRow("314") << 314 << QList<bool>{false, false, false, true};
        QTest::newRow("315 both") << 315 << QList<bool>{true, false, false, true};
        QTest::newRow("359") << 359 << QList<bool>{true, false, false, false};
    }

    void hatDirections()
    {
        QFETCH(int, degrees);
        QFETCH(QList<bool>, held);
        // The virtual devices are shared by the whole process, and open(0) goes by position in
        // their list. Resetting first matters because a failed check returns early and skips the
        // reset at the end of its test.
        auto &v = VirtualGameControllers::instance();
        v.reset();
        VirtualDeviceSpec spec;
        spec.instanceName = QStringLiteral("Hat Pad");
        const QUuid id = v.addDevice(spec);
        InputDevice d;
        QVERIFY(d.initDirectInput());
        QVERIFY(d.open(0));
        // The third hat, so the hat number takes part.
        v.setPov(id, 2, degrees < 0 ? velarc::platform::PovCentered : std::uint32_t(degrees * 100));
        d.poll();
        for (int dir = 0; dir < 4; ++dir) {
            const int code = codes::hatCode(2, codes::HatDirection(dir));
            // The list order up, right, down, left is the numeric order of HatDirection, so `dir`
            // serves as both index and direction. The check after this one makes sure that the
            // first hat stays unpressed.
            QCOMPARE(d.isButtonCodeHeld(code), held.at(dir));
            QVERIFY(!d.isButtonCodeHeld(codes::hatCode(0, codes::HatDirection(dir))));
        }
        v.reset();
    }

    void axisHalves()
    {
        auto &v = VirtualGameControllers::instance();
        v.reset();
        VirtualDeviceSpec spec;
        spec.instanceName = QStringLiteral("Stick");
        const QUuid id = v.addDevice(spec);
        // The starting positions are set before the device is opened, so they do not count as
        // movement. Axis 5 starts at its low end, like a released pedal.
        for (int a = 0; a < 8; ++a)
            v.setAxis(id, a, rawFor(a == 5 ? -1.0f : 0.0f));
        InputDevice d;
        QVERIFY(d.initDirectInput());
        QVERIFY(d.open(0));
        // Repeats the poll at one position because the device judges rest over several polls; a
        // single poll would only show the new value.
        const auto settle = [&](int axis, float value) {
            v.setAxis(id, axis, rawFor(value));
            for (int i = 0; i < 20; ++i)
                d.poll();
        };
        const int plus = codes::axisHalfCode(2, true), minus = codes::axisHalfCode(2, false);

        // Never moved: reads -1, yet presses neither half.
        settle(2, 0.0f);
        QCOMPARE(d.axis(2), -1.0f);
        QVERIFY(!d.isButtonCodeHeld(minus));
        QVERIFY(!d.isButtonCodeHeld(plus));

        // Moved, then resting centred: the halves work.
        settle(2, 0.6f);
        settle(2, 0.0f);
        QVERIFY(d.axisCentered(2));
        // From here on there is one poll per position, so these are brief deflections from the
        // learnt centre. The half is pressed at 0.52 and released at 0.47, which puts the
        // threshold between the two.
        v.setAxis(id, 2, rawFor(0.52f));
        d.poll();
        QVERIFY(d.isButtonCodeHeld(plus));
        QVERIFY(!d.isButtonCodeHeld(minus));
        v.setAxis(id, 2, rawFor(0.47f));
        d.poll();
        QVERIFY(!d.isButtonCodeHeld(plus));
        v.setAxis(id, 2, rawFor(-0.52f));
        d.poll();
        QVERIFY(d.isButtonCodeHeld(minus));
        QVERIFY(!d.isButtonCodeHeld(plus));

        // A pedal resting at one end never rests centred.
        settle(5, 1.0f);
        settle(5, -1.0f);
        // Shows that the axis does count as moved, so the halves stay silent because it rests at
        // an end and not for lack of movement. Without that rule a released pedal would hold its
        // minus half down.
        QVERIFY(d.axisMoved(5));
        QVERIFY(!d.isButtonCodeHeld(codes::axisHalfCode(5, false)));
        QVERIFY(!d.isButtonCodeHeld(codes::axisHalfCode(5, true)));
        v.reset();
    }

    void codesOverADeviceList()
    {
        auto &v = VirtualGameControllers::instance();
        v.reset();
        VirtualDeviceSpec a, b;
        a.instanceName = QStringLiteral("First");
        b.instanceName = QStringLiteral("Second");
        const QUuid ida = v.addDevice(a);
        const QUuid idb = v.addDevice(b);
        // `closed` is never opened and stands for a device slot that is not connected.
        InputDevice first, second, closed;
        QVERIFY(first.initDirectInput() && first.open(0));
        QVERIFY(second.initDirectInput() && second.open(1));
        v.setButton(ida, 4, true);
        v.setButton(idb, 4, true);
        // A button counts as held only after it was seen down for this many polls, so fewer rounds
        // would make the checks below fail.
        for (int i = 0; i < InputDevice::DebouncePolls; ++i) {
            first.poll();
            second.poll();
        }
        const InputDevice *const one[] = {&first};
        const InputDevice *const three[] = {&first, &second, &closed};
        const InputDevice *const withNull[] = {nullptr, &second};
        // The device part of a code picks the list position: 4 asks the first entry, 164 the
        // second, 324 the closed third, and 484 would need a fourth. A null entry holds nothing
        // but keeps its place, so `second` still answers to 164.
        QVERIFY(velarc::isButtonCodeHeld(one, 4));
        QVERIFY(!velarc::isButtonCodeHeld(one, 164)); // device 1 is not in the list
        QVERIFY(!velarc::isButtonCodeHeld(one, -1));
        QVERIFY(velarc::isButtonCodeHeld(three, 164));
        QVERIFY(!velarc::isButtonCodeHeld(three, 324)); // not connected
        QVERIFY(!velarc::isButtonCodeHeld(three, 484)); // past the list
        QVERIFY(!velarc::isButtonCodeHeld(withNull, 4));
        QVERIFY(velarc::isButtonCodeHeld(withNull, 164));
        // The device's own method takes local codes only. 164 is refused even though button 4 is
        // down on this device.
        QVERIFY(!first.isButtonCodeHeld(164));
        v.reset();
    }
};

QTEST_GUILESS_MAIN(TestButtons)
#include "tst_buttons.moc"
