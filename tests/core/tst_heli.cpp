// Helicopter mode: the channel build on the 7 ms tick (calibration, curves,
// dual rates, glitch filter, collective soft start, arm switch, motor
// channel, button mappings on CH5..CH16) and the arming and rate operations.
#include "core/buttoncodes.h"
#include "core/helicopterconfig.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using kivotest::ControllerRig;
using velarc::ButtonMapping;
using velarc::ButtonMappingSet;
using velarc::HeliCurve;
using velarc::HelicopterConfig;
using velarc::VelarcController;
using velarc::platform::VirtualGameControllers;
namespace codes = velarc::ButtonCodes;

using Points = QList<float>;

namespace {

// Builds a curve from plain numbers. The list must hold at least PointCount values, because at()
// does not accept an index past the end; further values would be ignored.
HeliCurve makeCurve(const Points &p, bool enabled = true)
{
    HeliCurve c;
    c.enabled = enabled;
    for (int i = 0; i < HeliCurve::PointCount; ++i)
        c.points[size_t(i)] = p.at(i);
    return c;
}

// Every channel of every frame the tick sends, read as it goes out.
struct SentFrames
{
    // The controller is both sender and context, so the connection lasts as long as the controller
    // does. The lambda keeps a pointer to this object, which therefore must stay at its address
    // while frames can still be sent.
    explicit SentFrames(VelarcController &c)
    {
        QObject::connect(&c, &VelarcController::frameSent, &c, [this, &c] {
            QList<int> f;
            for (int i = 0; i < 16; ++i)
                f << c.channel(i);
            // The frame is stored before the callback runs. A callback given n can rely on frames
            // 0 to n - 1, and an input it changes can show at index n at the earliest.
            frames << f;
            if (onFrame)
                onFrame(int(frames.size()));
        });
    }
    QList<QList<int>> frames;
    std::function<void(int)> onFrame;
};

// The newest decoded frame after the inputs have settled.
QList<int> settledFrame(ControllerRig &rig)
{
    // Input changes made by the caller first get time to pass the glitch filter. Clearing then
    // drops the frames decoded up to that point, so the last of the new ones reflects the settled
    // inputs. The transmission has to be running: if the two frames do not arrive, the result is
    // an empty list.
    ControllerRig::spin(50);
    rig.clearReceived();
    if (!rig.waitForFrames(2))
        return {};
    QList<int> out;
    for (auto v : rig.rcFrames.last())
        out << int(v);
    return out;
}

// A config with one change applied, stored through the controller.
template<typename F>
void configure(VelarcController &c, F &&change)
{
    // Works on a copy of the current config, so changes from earlier calls survive and the
    // controller is handed one complete config.
    HelicopterConfig cfg = c.helicopterConfig();
    change(cfg);
    c.setHelicopterConfig(cfg);
}

// The channel is zero-based, so 4 means CH5. The output value is sent while a Press mapping is
// held or a Toggle mapping is on, the start value otherwise.
ButtonMapping mapping(int button, int channel, int mode, int output, int start)
{
    ButtonMapping m;
    m.buttonIndex = button;
    m.channel = channel;
    m.mode = mode;
    m.outputValue = output;
    m.startValue = start;
    return m;
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The expected channel values follow two scales. A 0..1 value v becomes
// 172 + 1639 * v, and a stick value x in -1..1 becomes 992 + 819.5 * x, rounded and held at 1811.
// That is why a fully negative stick is expected as 173 (172.5 rounded up), while a lowered
// collective is 172.
class TestHeli : public QObject
{
    Q_OBJECT
private slots:
    void curve_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        const Points linear{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        const Points shaped{0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
        // The last point lies above 1, which separates two cases: x = 1 returns the stored 1.3,
        // while x = 0.99 interpolates to 0.9 + 0.96 * 0.4 = 1.284 and is clamped to 1.
        const Points steep{0.1f, 0.3f, 0.5f, 0.9f, 1.3f};
        QTest::newRow("linear at 0") << linear << 0.0f << 0.0f;
        QTest::newRow("linear between") << linear << 0.6f << 0.6f;
        QTest::newRow("at a point") << shaped << 0.25f << 0.2f;
        // The points sit 0.25 apart, so 0.625 is half-way between 0.5 and 0.8, which gives 0.65.
        QTest::newRow("between points") << shaped << 0.625f << 0.65f;
        QTest::newRow("below 0 clamps x") << steep << -2.0f << 0.1f;
        QTest::newRow("at 1: the last point as stored") << steep << 1.0f << 1.3f;
        QTest::newRow("above 1: the last point") << steep << 4.0f << 1.3f;
        QTest::newRow("just below 1: clamped interpolation") << steep << 0.99f << 1.0f;
        QTest::newRow("between, within range") << steep << 0.7f << 0.82f;
        // x = 0.1 is 0.4 of the way from -0.4 to -0.2, so the interpolation gives -0.32 before the
        // clamp.
        QTest::newRow("negative points clamp to 0") << Points{-0.4f, -0.2f, 0.0f, 0.5f, 1.0f} << 0.1f << 0.0f;
        QTest::newRow("not a number reads as the start") << shaped << std::numeric_limits<float>::quiet_NaN() << 0.0f;
    }

    void curve()
    {
        QFETCH(Points, points);
        QFETCH(float, x);
        QFETCH(float, y);
        QVERIFY2(std::fabs(makeCurve(points).evaluate(x) - y) < 1e-5f, qPrintable(QString::number(makeCurve(points).evaluate(x))));
    }

    void rateModes()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy mode(&c, &VelarcController::heliRateModeChanged);
        QCOMPARE(c.heliRateMode(), 0);
        QCOMPARE(c.dualRateScale(), 0.6f);
        c.setHeliRateMode(5);
        QCOMPARE(c.heliRateMode(), 2);
        QCOMPARE(c.dualRateScale(), 1.0f);
        // Both 5 and 7 clamp to mode 2, so this second call changes nothing and must not send a
        // signal.
        c.setHeliRateMode(7);
        QCOMPARE(mode.count(), 1);
        c.setHeliRateMode(1);
        QCOMPARE(c.dualRateScale(), 0.8f);
        c.setHeliRateMode(-1);
        QCOMPARE(c.heliRateMode(), 0);
        QCOMPARE(mode.count(), 3);

        configure(c, [](HelicopterConfig &h) {
            // Percentages are limited to 0..100: the 150 shows up as a scale of 1.0 below and the
            // -10 as 0.0.
            h.fly.dualRates.beginnerPct = 150;
            h.fly.dualRates.sportPct = -10;
            h.fly.dualRates.activeMode = 9; // clamped to 3D
        });
        QCOMPARE(c.heliRateMode(), 2);
        QCOMPARE(mode.count(), 4);
        QCOMPARE(mode.last().at(0).toInt(), 2);
        c.setHeliRateMode(0);
        QCOMPARE(c.dualRateScale(), 1.0f);
        c.setHeliRateMode(1);
        QCOMPARE(c.dualRateScale(), 0.0f);
        // Storing a config applies its activeMode again. That is still 9, so the controller goes
        // from mode 1 back to 2.
        configure(c, [](HelicopterConfig &h) { h.fly.dualRates.enabled = false; });
        QCOMPARE(c.dualRateScale(), 1.0f);
        // The mode lives in the controller only; the stored config keeps its own.
        QCOMPARE(c.helicopterConfig().fly.dualRates.activeMode, 9);
        QCOMPARE(c.heliRateMode(), 2);
    }

    void centredSticksAndDualRates_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("full");
        // Full stick is 992 + 819.5 times the rate: 0.6 gives 1483.7, sent as 1484, and 0.8 gives
        // 1647.6, sent as 1648.
        QTest::newRow("beginner 60") << true << 0 << 1484;
        QTest::newRow("sport 80") << true << 1 << 1648;
        QTest::newRow("3D 100") << true << 2 << 1811;
        QTest::newRow("rates off") << false << 0 << 1811;
    }

    void centredSticksAndDualRates()
    {
        QFETCH(bool, enabled);
        QFETCH(int, mode);
        QFETCH(int, full);
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        configure(c, [&](HelicopterConfig &h) {
            h.fly.dualRates.enabled = enabled;
            h.fly.dualRates.activeMode = mode;
        });
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));

        QList<int> f = settledFrame(rig);
        // Roll, pitch and rudder rest at the centre, but the collective rests at its low end.
        QCOMPARE(f.mid(0, 4), (QList<int>{992, 992, 172, 992}));
        QCOMPARE(f.at(11), 0); // no LED power channel in helicopter mode

        rig.setAxis(rig.heliJoystick, 0, 1.0f);  // roll
        rig.setAxis(rig.heliJoystick, 4, -1.0f); // pitch
        rig.setAxis(rig.heliPedals, 3, 1.0f);    // rudder
        rig.setAxis(rig.heliThrottle, 5, 1.0f);  // collective: no dual rate
        ControllerRig::spin(40);
        f = settledFrame(rig);
        QCOMPARE(f.at(0), full);
        // The pitch stick is fully negative, so its value lies as far below the centre as roll
        // lies above it, for example 500 in beginner mode.
        QCOMPARE(f.at(1), 992 - (full - 992));
        QCOMPARE(f.at(2), 1811);
        QCOMPARE(f.at(3), full);
    }

    void untouchedSticksRestInTheMiddle()
    {
        // Regression: a stick axis not yet moved read as -1, full deflection.
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter(true, true, false));
        VelarcController &c = rig.controller();
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        const QList<int> f = settledFrame(rig);
        QCOMPARE(f.at(0), 992);
        QCOMPARE(f.at(1), 992);
        QCOMPARE(f.at(3), 992);
        QCOMPARE(f.at(2), 172); // the collective lever at rest is low
    }

    void glitchFilterHoldsAJumpForFourTicks()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        // The default beginner rate would send full roll as 1484 instead of the 1811 expected
        // below.
        configure(c, [](HelicopterConfig &h) { h.fly.dualRates.enabled = false; });
        c.startTransmission();
        ControllerRig::spin(50);
        SentFrames sent(c);
        int jumpAt = -1, smallAt = -1;
        // Inputs are changed from inside the frame signal to tie them to an exact tick. The jump
        // comes after the third frame, so frames 3 to 6 still carry 992 and frame 7 is the first
        // with 1811.
        sent.onFrame = [&](int n) {
            if (n == 3) {
                jumpAt = n;
                rig.setAxis(rig.heliJoystick, 0, 1.0f); // a jump of 1: held back
            } else if (n == 12) {
                smallAt = n;
                rig.setAxis(rig.heliJoystick, 0, 0.5f); // a step of 0.5 passes at once
            }
        };
        QTRY_VERIFY(sent.frames.size() >= 16);
        QList<int> roll;
        for (const auto &f : std::as_const(sent.frames))
            roll << f.at(0);
        QCOMPARE(roll.mid(0, jumpAt), QList<int>(jumpAt, 992));
        QCOMPARE(roll.mid(jumpAt, 4), QList<int>(4, 992));
        QCOMPARE(roll.at(jumpAt + 4), 1811);
        // The step of 0.5 shows on the very next frame.
        QVERIFY(roll.at(smallAt) > 1300 && roll.at(smallAt) < 1500);
        // The frame before still has full roll, so the drop to about 992 + 819.5 * 0.5 = 1402 took
        // place within a single tick.
        QCOMPARE(roll.at(smallAt - 1), 1811);
    }

    void curvesAndTheMotorChannel()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        configure(c, [](HelicopterConfig &h) {
            // Halves the range of the collective alone. A motor channel that followed the limited
            // value instead of the lever would then miss its expected end point.
            h.calibration.throttle.maxOutput = 0.5f; // the collective's own range
            h.fly.throttleCurve = makeCurve({0.3f, 0.4f, 0.5f, 0.6f, 0.9f});
            h.fly.motorChannel = 9;
        });
        c.startTransmission();
        // Lever down: the curves start at their first point.
        QList<int> f = settledFrame(rig);
        QCOMPARE(f.at(2), 172);
        // 0.3 * 1639 + 172 is 663.7, so the motor channel idles at 664 while the collective is at
        // its minimum.
        QCOMPARE(f.at(9), int(std::lround(0.3 * 1639 + 172)));
        // Lever up: the collective stops at its range, the motor curve sees
        // the full 0..1 input.
        rig.setAxis(rig.heliThrottle, 5, 1.0f);
        f = settledFrame(rig);
        QCOMPARE(f.at(2), int(std::lround(0.5 * 1639 + 172)));
        QCOMPARE(f.at(9), int(std::lround(0.9 * 1639 + 172)));

        // With the pitch curve on, the collective follows it on the 0..1 input.
        configure(c, [](HelicopterConfig &h) { h.fly.pitchCurve = makeCurve({0.1f, 0.2f, 0.5f, 0.7f, 0.8f}); });
        f = settledFrame(rig);
        // The last point gives 1483, above the 992 at which maxOutput stopped the collective
        // before, so that limit does not apply while the pitch curve is on.
        QCOMPARE(f.at(2), int(std::lround(0.8 * 1639 + 172)));
        rig.setAxis(rig.heliThrottle, 5, -1.0f);
        f = settledFrame(rig);
        QCOMPARE(f.at(2), int(std::lround(0.1 * 1639 + 172)));
    }

    void differentialRudder()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        configure(c, [](HelicopterConfig &h) {
            h.fly.dualRates.enabled = false;
            h.inputs.pedals.axis = 1;
            h.inputs.pedals.axis2 = 2;
            h.inputs.pedals.differential = true;
        });
        // The rudder is half of axis 2 minus axis 1. Equal values cancel out to the centre, axis 2
        // at 1 with axis 1 at -1 gives (1 + 1) / 2 = 1 and so 1811, and the opposite pair gives -1
        // and so 173.
        rig.setAxis(rig.heliPedals, 1, -1.0f);
        rig.setAxis(rig.heliPedals, 2, -1.0f);
        c.startTransmission();
        QCOMPARE(settledFrame(rig).at(3), 992);
        rig.setAxis(rig.heliPedals, 2, 1.0f);
        QCOMPARE(settledFrame(rig).at(3), 1811);
        rig.setAxis(rig.heliPedals, 1, 1.0f);
        QCOMPARE(settledFrame(rig).at(3), 992);
        rig.setAxis(rig.heliPedals, 2, -1.0f);
        QCOMPARE(settledFrame(rig).at(3), 173);

        // Without a second axis the first one alone is the rudder.
        configure(c, [](HelicopterConfig &h) { h.inputs.pedals.axis2 = -1; });
        // Axis 1 was left at 1 and axis 2 at -1, which gave 173 as a pair. Read alone, axis 1
        // gives full deflection the other way.
        QCOMPARE(settledFrame(rig).at(3), 1811);
    }

    void collectiveSoftStart_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("0 s ramps over 1 s") << 0;
        QTest::newRow("1 s") << 1;
    }

    void collectiveSoftStart()
    {
        QFETCH(int, seconds);
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        configure(c, [&](HelicopterConfig &h) {
            h.fly.softStart = true;
            h.fly.softStartSec = seconds;
        });
        // The lever is raised and left to settle before the start, so the rise measured below
        // comes from the ramp and not from a moving lever.
        rig.setAxis(rig.heliThrottle, 5, 1.0f);
        ControllerRig::spin(40);
        // Connected before the start to catch the first frame, so an index into the list equals
        // the number of ticks since the ramp began.
        SentFrames sent(c);
        c.startTransmission();
        QTRY_VERIFY(sent.frames.size() >= 150);
        QList<int> collective;
        for (const auto &f : std::as_const(sent.frames))
            collective << f.at(2);
        QCOMPARE(collective.first(), 172); // f = 0 on the first tick
        // 7 ms a tick: half-way after about 71 ticks, full after 143.
        QVERIFY(qAbs(collective.at(71) - (172 + 1639 / 2)) <= 12);
        // Tick 140 is 980 ms into the ramp, or 0.98 of the way, while tick 143 lies at 1001 ms and
        // has reached the end. The tolerance of 12 above is about one tick of ramp, 1639 * 0.007 =
        // 11.5.
        QVERIFY(collective.at(140) < 1811);
        QCOMPARE(collective.at(143), 1811);
        QCOMPARE(collective.last(), 1811);
        // The lever stays up for the whole run, so the collective may rise or hold but must not
        // fall.
        for (int i = 1; i < collective.size(); ++i)
            QVERIFY(collective.at(i) >= collective.at(i - 1));

        // Only the collective ramps.
        QCOMPARE(sent.frames.first().at(0), 992);
    }

    void armSwitch()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        QSignalSpy armed(&c, &VelarcController::heliArmedChanged);
        configure(c, [](HelicopterConfig &h) { h.fly.arm.enabled = true; });

        // Arming needs no transmission; the collective must be down.
        rig.setAxis(rig.heliThrottle, 5, 0.3f);
        // Gives the controller time to read the new lever position, which decides whether arming
        // is accepted.
        ControllerRig::spin(40);
        c.setHeliArmed(true);
        QVERIFY(!c.isHeliArmed());
        QCOMPARE(armed.count(), 0);
        QCOMPARE(rig.errors.last(), QStringLiteral("Lower the collective before arming the motor."));
        rig.setAxis(rig.heliThrottle, 5, -1.0f);
        ControllerRig::spin(40);
        c.setHeliArmed(true);
        QVERIFY(c.isHeliArmed());
        QCOMPARE(armed.count(), 1);
        // Asking for the state already reached sends no second signal.
        c.setHeliArmed(true);
        QCOMPARE(armed.count(), 1);

        // The arm channel goes over a mapping on the same channel.
        ButtonMappingSet set;
        // Pressed and released both give 1000, so whatever the button does, a 1811 or 173 on this
        // channel comes from the arm switch.
        set.mappings = {mapping(0, 4, ButtonMapping::Press, 1000, 1000)};
        c.setButtonMappings(set);
        c.startTransmission();
        QCOMPARE(settledFrame(rig).at(4), 1811);
        c.setHeliArmed(false);
        QCOMPARE(settledFrame(rig).at(4), 173);
        c.setHeliArmed(true);
        QCOMPARE(settledFrame(rig).at(4), 1811);

        // The collective only matters when arming.
        rig.setAxis(rig.heliThrottle, 5, 1.0f);
        QCOMPARE(settledFrame(rig).at(4), 1811);
        // Stopping the transmission also disarms and reports it, so the next start does not begin
        // with the motor armed.
        c.stopTransmission();
        QVERIFY(!c.isHeliArmed());
        QCOMPARE(armed.last().at(0).toBool(), false);

        // Without arming at idle the collective does not matter.
        configure(c, [](HelicopterConfig &h) { h.fly.armAtIdle = false; });
        // The lever is still fully up from the step above, so this succeeds because the idle check
        // is off.
        c.setHeliArmed(true);
        QVERIFY(c.isHeliArmed());
    }

    void armingAtIdleNeedsAKnownLever_data()
    {
        QTest::addColumn<bool>("throttleDevice");
        QTest::addColumn<bool>("armAtIdle");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<float>("rest");   // where the lever rests when connected
        QTest::addColumn<float>("movedTo"); // NaN: never moved since
        QTest::addColumn<bool>("arms");
        // NaN marks the rows without a movement, as it cannot be confused with a real axis
        // position such as 0.
        const float never = std::numeric_limits<float>::quiet_NaN();
        // Untouched, a lever half-way reads as fully down; arming must not trust that.
        QTest::newRow("never moved, at the middle") << true << true << false << 0.0f << never << false;
        QTest::newRow("never moved, just inside the band") << true << true << false << -0.09f << never << false;
        // Resting at an end, the lever leaves the band on its first poll.
        QTest::newRow("resting fully down") << true << true << false << -1.0f << never << true;
        QTest::newRow("resting fully up") << true << true << false << 1.0f << never << false;
        // Inversion swaps the ends: here 1 is idle and -1 is raised.
        QTest::newRow("inverted, resting at idle") << true << true << true << 1.0f << never << true;
        QTest::newRow("inverted, resting raised") << true << true << true << -1.0f << never << false;
        QTest::newRow("moved, then back to idle") << true << true << false << 0.0f << -1.0f << true;
        // The lever ends where it started, but its position is now known, so the refusal comes
        // from being half-way and not from a missing reading.
        QTest::newRow("moved, then left half-way") << true << true << false << 0.0f << 0.0f << false;
        // Without a device the collective sits at its middle.
        QTest::newRow("no throttle device") << false << true << false << 0.0f << never << false;
        QTest::newRow("arm at idle off, never moved") << true << false << false << 0.0f << never << true;
    }

    void armingAtIdleNeedsAKnownLever()
    {
        QFETCH(bool, throttleDevice);
        QFETCH(bool, armAtIdle);
        QFETCH(bool, inverted);
        QFETCH(float, rest);
        QFETCH(float, movedTo);
        QFETCH(bool, arms);
        ControllerRig rig(false);
        rig.addHelicopterDevices();
        // The rest position is set before connecting, so the controller meets a lever that already
        // stands there instead of seeing it move.
        rig.setAxis(rig.heliThrottle, 5, rest);
        QVERIFY(rig.connectHelicopter(throttleDevice));
        VelarcController &c = rig.controller();
        configure(c, [&](HelicopterConfig &h) {
            h.fly.arm.enabled = true;
            h.fly.armAtIdle = armAtIdle;
            h.calibration.throttle.inverted = inverted;
        });
        // NaN compares unequal even to itself, so the marker has to be tested with isnan. The
        // movement may end on the value the axis already has, as in the row that goes from 0 to 0.
        if (!std::isnan(movedTo))
            rig.wakeAxis(rig.heliThrottle, 5, movedTo);
        ControllerRig::spin(60);

        QSignalSpy armed(&c, &VelarcController::heliArmedChanged);
        // Drops messages left over from the setup, because the list is compared as a whole below.
        rig.errors.clear();
        c.setHeliArmed(true);
        QCOMPARE(c.isHeliArmed(), arms);
        if (arms) {
            QCOMPARE(armed.count(), 1);
            QVERIFY(rig.errors.isEmpty());
        } else {
            QCOMPARE(armed.count(), 0);
            QCOMPARE(rig.errors, QStringList{QStringLiteral("Lower the collective before arming the motor.")});
        }

        // What the transmitter gets on the arm channel (CH5).
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        // A refused arming does not leave the channel alone: it is still driven, at the disarmed
        // value of 173.
        QCOMPARE(settledFrame(rig).at(4), arms ? 1811 : 173);
    }

    void missingThrottleDevice()
    {
        ControllerRig rig(false);
        // Neither throttle nor pedals are connected here; the transmission below must start
        // without them.
        QVERIFY(rig.connectHelicopter(false, false));
        VelarcController &c = rig.controller();
        QVERIFY(!c.isHeliThrottleConnected());
        // Arming at idle refuses a collective that sits at its middle.
        c.setHeliArmed(true);
        QVERIFY(!c.isHeliArmed());
        QCOMPARE(rig.errors.last(), QStringLiteral("Lower the collective before arming the motor."));
        c.startTransmission();
        QVERIFY(c.isRunning());
        // Raw throttle 0: the collective sits at the calibration's half-way value.
        const QList<int> f = settledFrame(rig);
        // (0.5 - 0.02) / 0.98 is about 0.4898, and 0.4898 * 1639 + 172 rounds to 975, a little
        // under the stick centre of 992.
        const float half = (0.5f - 0.02f) / 0.98f; // past the unipolar deadzone
        QCOMPARE(f.at(2), int(std::lround(half * 1639 + 172)));
        QCOMPARE(f.at(3), 992); // no pedals: rudder centred
    }

    void lostDevices()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        rig.setAxis(rig.heliThrottle, 5, 1.0f);
        rig.setAxis(rig.heliPedals, 3, 1.0f);
        c.startTransmission();
        QCOMPARE(settledFrame(rig).at(2), 1811);
        VirtualGameControllers::instance().removeDevice(rig.heliThrottle);
        VirtualGameControllers::instance().removeDevice(rig.heliPedals);
        QTRY_VERIFY(!c.isHeliThrottleConnected());
        const QList<int> f = settledFrame(rig);
        // This is the same 975 as when there is no throttle device from the start, so the last
        // reading of full collective is not kept. The rudder likewise falls back from full
        // deflection to its centre.
        QCOMPARE(f.at(2), 975);
        QCOMPARE(f.at(3), 992);
        QVERIFY(c.isRunning());

        // Losing throttle and pedals left the transmission running, but losing the joystick ends
        // it and reports an error.
        VirtualGameControllers::instance().removeDevice(rig.heliJoystick);
        QTRY_VERIFY(!c.isRunning());
        QVERIFY(rig.errors.contains(QStringLiteral("Joystick disconnected")));
    }

    void buttonMappingsOnTheHelicopterDevices()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        // Moves the rudder off CH4, so no stick drives index 3. It then keeps the 700 set below,
        // which shows that the mapping on it has no effect.
        configure(c, [](HelicopterConfig &h) { h.channels.rudder = 9; });
        ButtonMappingSet set;
        // makeCode takes the device first (0 joystick, 1 throttle, 2 pedals) and then the button
        // or hat code. Different values for each mapping let a channel be traced back to the entry
        // that drove it.
        set.mappings = {
            mapping(codes::makeCode(0, 0), 4, ButtonMapping::Press, 1500, 100),         // joystick button 0
            mapping(codes::makeCode(1, 2), 10, ButtonMapping::Toggle, 1700, 200),       // throttle button 2
            mapping(codes::makeCode(2, codes::hatCode(0, codes::Right)), 15, ButtonMapping::Press, 1900, 300), // pedals hat
            mapping(codes::makeCode(3, 0), 12, ButtonMapping::Press, 1600, 400),        // no fourth device
            mapping(codes::makeCode(0, 1), 3, ButtonMapping::Press, 1234, 1234),        // CH4: outside the fill
            mapping(codes::makeCode(0, 1), 0, ButtonMapping::Press, 1234, 1234),        // CH1: the roll wins
            mapping(codes::makeCode(0, 1), 16, ButtonMapping::Press, 1234, 1234),       // past the 16 channels
        };
        c.setButtonMappings(set);
        c.setChannel(3, 700);
        c.startTransmission();
        QList<int> f = settledFrame(rig);
        QCOMPARE(f.at(4), 100);
        QCOMPARE(f.at(10), 200);
        QCOMPARE(f.at(15), 300);
        QCOMPARE(f.at(12), 400);
        QCOMPARE(f.at(3), 700);
        QCOMPARE(f.at(9), 992); // the rudder moved to CH10

        rig.setButton(rig.heliJoystick, 0, true);
        // This button stands behind the mappings for indexes 3, 0 and 16. Pressing it must leave
        // CH4 at 700 and CH1 at the centred roll.
        rig.setButton(rig.heliJoystick, 1, true);
        rig.setButton(rig.heliThrottle, 2, true);
        rig.setPov(rig.heliPedals, 0, 90);
        rig.setButton(rig.heliPedals, 0, true);
        f = settledFrame(rig);
        QCOMPARE(f.at(4), 1500);
        QCOMPARE(f.at(10), 1700);
        QCOMPARE(f.at(15), 1900);
        // No device can press this mapping, so it stays at its start value.
        QCOMPARE(f.at(12), 400);
        QCOMPARE(f.at(3), 700);
        QCOMPARE(f.at(0), 992);

        // A lost throttle holds nothing.
        rig.setButton(rig.heliThrottle, 2, false);
        ControllerRig::spin(60);
        VirtualGameControllers::instance().removeDevice(rig.heliThrottle);
        QTRY_VERIFY(!c.isHeliThrottleConnected());
        rig.setButton(rig.heliJoystick, 0, false);
        f = settledFrame(rig);
        QCOMPARE(f.at(4), 100);
        QCOMPARE(f.at(10), 1700);
    }

    void channelIndexesOutsideTheFrameAreSkipped()
    {
        ControllerRig rig(false);
        QVERIFY(rig.connectHelicopter());
        VelarcController &c = rig.controller();
        configure(c, [](HelicopterConfig &h) {
            // 16 is the first index past the end, and the negative values test the other side. A
            // function with such an index is left out of the frame; it is not wrapped or moved to
            // a valid channel.
            h.channels.roll = 16;
            h.channels.pitch = -1;
            h.channels.throttle = 1000;
            h.channels.rudder = 2; // the only one left in the frame
            h.fly.arm.enabled = true;
            h.fly.arm.channel = 40;
            h.fly.throttleCurve.enabled = true;
            h.fly.motorChannel = -3;
        });
        // A different value on each channel makes a stray write visible wherever it lands. Index 2
        // alone may change, as the centred rudder replaces its 602 with 992.
        for (int i = 0; i < 16; ++i)
            c.setChannel(i, 600 + i);
        c.startTransmission();
        const QList<int> f = settledFrame(rig);
        QCOMPARE(f.size(), 16);
        QVERIFY(c.isRunning());
        QCOMPARE(f.at(0), 600);
        QCOMPARE(f.at(1), 601);
        QCOMPARE(f.at(2), 992);
        for (int i = 3; i < 16; ++i)
            QCOMPARE(f.at(i), 600 + i);
        // The stream itself must also stay intact, not just the decoded values.
        QCOMPARE(rig.badBytes, 0);
    }
};

// The tests need an event loop for timers and signals but no window, so a QCoreApplication is
// enough. The moc include has to follow the class, because its Q_OBJECT sits in a .cpp file.
QTEST_GUILESS_MAIN(TestHeli)
#include "tst_heli.moc"
