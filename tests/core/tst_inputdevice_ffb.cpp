/*
 * Tests the force feedback of InputDevice on virtual wheels whose refusals can be scripted step by
 * step. Creating the constant force runs a search: background access first, then foreground, and
 * within each a series of axis set-ups until one is accepted, with each attempt written to a text
 * trail. Success keeps exclusive access and starts a centring spring on the same set-up; failure
 * goes back to shared access so that input carries on. Tests script refusals by device id, call
 * InputDevice, then read the event log of the shared virtual instance, often clearing it first to
 * separate one call from the set-up before it.
 */
#include "core/inputdevice.h"
#include "platform/virtualgamecontrollers.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velarc;
using namespace velarc::platform;
using Type = VirtualEvent::Type;

// The initialiser runs before main(), so the backend is selected before a test touches a
// controller. init() checks the result, because without it the tests could reach real hardware.
static const bool s_virtualBackend = qputenv("KIVO_INPUT_BACKEND", "virtual");

namespace {

VirtualGameControllers &vgc()
{
    return VirtualGameControllers::instance();
}

// Set as the instance name, this text also appears in the warning that searchTrail matches word
// for word.
const QString Product = QStringLiteral("Fanatec CSL DD");

// The list holds axis numbers that have a motor. It is independent of the force feedback flag, so
// a wheel can claim the feature and still have no actuator, a case that several tests need.
QUuid addWheel(const QList<int> &actuators = {0}, bool ffb = true, const QString &name = Product)
{
    VirtualDeviceSpec s;
    s.instanceName = name;
    s.forceFeedback = ffb;
    s.actuatorAxes = actuators;
    return vgc().addDevice(s);
}

// Names the refusals a row wants; searchTrail turns each into calls on the virtual device. Rows
// store them as int, which needs no registration with the meta-type system.
enum Script {
    NoScript,
    BackgroundAcquireRefused,
    IdentifiersOnly,
    EveryCreationRefused,
    BothAccessLevelsRefused,
};

} // namespace

// Force feedback of a wheel base: the search over access levels and axis
// set-ups with its trail, the spring, the check and the run-time effects.
class TestInputDeviceFfb : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(s_virtualBackend);
        vgc().reset();
        InputDevice::setWindowHandle(0);
    }

    // A trail reads from left to right as the search went. "bg axes=2 ofs=[0,4]" gives the access
    // level, the number of actuators and their data offsets; each following item is one set-up
    // with its result code. Offsets are not axis numbers: axis 1 has offset 12 and axis 2 has 16.
    // With a single actuator the second place stays 0.
    void searchTrail_data()
    {
        QTest::addColumn<QList<int>>("actuators");
        QTest::addColumn<int>("script");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<int>("lastResult");

        QTest::newRow("one actuator on X") << QList<int>{0} << int(NoScript) << true
                                           << "bg axes=1 ofs=[0,0]  X/offset=0x00000000  OK via bg/X/offset"
                                           << int(result::Ok);
        // A refused acquire skips all set-ups of that access level, so no axis list follows
        // "acq:bg". The last result is Ok regardless, as it belongs to the attempt that ended the
        // search.
        QTest::newRow("background refused, foreground accepted")
            << QList<int>{0} << int(BackgroundAcquireRefused) << true
            << "acq:bg=0x80070005  fg axes=1 ofs=[0,0]  X/offset=0x00000000  OK via fg/X/offset" << int(result::Ok);
        // The first two attempts name the axis by its offset and are refused; the third names the
        // same axis by its identifier and works. Later set-ups are not tried.
        QTest::newRow("two actuators, identifiers only")
            << QList<int>{0, 4} << int(IdentifiersOnly) << true
            << "bg axes=2 ofs=[0,4]  X/offset=0x80070057  enum0/offset=0x80070057  enum0/id=0x00000000  "
               "OK via bg/enum0/id"
            << int(result::Ok);
        // The first attempt assumes the motor on X and fails, since this wheel has it on axis 1.
        // The second uses the enumerated actuator.
        QTest::newRow("actuator off X") << QList<int>{1} << int(NoScript) << true
                                        << "bg axes=1 ofs=[12,0]  X/offset=0x80070057  enum0/offset=0x00000000  "
                                           "OK via bg/enum0/offset"
                                        << int(result::Ok);
        // At most two actuators are used, so axis 3 does not appear. This is also the longest
        // search: five set-ups for each of two access levels, ten creations in all, with the last
        // error kept as the result.
        QTest::newRow("three actuators count as two")
            << QList<int>{1, 2, 3} << int(EveryCreationRefused) << false
            << "bg axes=2 ofs=[12,16]  X/offset=0x80040201  enum0/offset=0x80040201  enum0/id=0x80040201  "
               "enum2/offset=0x80040201  enum2/id=0x80040201  "
               "fg axes=2 ofs=[12,16]  X/offset=0x80040201  enum0/offset=0x80040201  enum0/id=0x80040201  "
               "enum2/offset=0x80040201  enum2/id=0x80040201"
            << int(result::DeviceFull);
        // Access is granted here, but with no actuator there is nothing to create. No call
        // returned an error either, so the search reports the general Fail.
        QTest::newRow("no actuator") << QList<int>{} << int(NoScript) << false << "bg:noaxis  fg:noaxis"
                                     << int(result::Fail);
        QTest::newRow("no exclusive access at all")
            << QList<int>{0} << int(BothAccessLevelsRefused) << false << "acq:bg=0x80070005  acq:fg=0x80004005"
            << int(result::Fail);
    }

    void searchTrail()
    {
        QFETCH(QList<int>, actuators);
        QFETCH(int, script);
        QFETCH(bool, created);
        QFETCH(QString, trail);
        QFETCH(int, lastResult);
        const QUuid id = addWheel(actuators);
        switch (script) {
        case BackgroundAcquireRefused:
            vgc().setAcquireResult(id, Access::ExclusiveBackground, result::AccessDenied);
            break;
        case IdentifiersOnly:
            vgc().setEffectResult(id, EffectKind::ConstantForce, AxisReference::DataOffset, 0, result::InvalidParam);
            break;
        case EveryCreationRefused:
            vgc().setEffectResult(id, EffectKind::ConstantForce, result::DeviceFull);
            break;
        case BothAccessLevelsRefused:
            // One level refuses the access request and the other the acquire after it. Both appear
            // as "acq" in the trail, and the second code is the one kept.
            vgc().setAccessResult(id, Access::ExclusiveBackground, result::AccessDenied);
            vgc().setAcquireResult(id, Access::ExclusiveForeground, result::Fail);
            break;
        }
        InputDevice d;
        QVERIFY(d.open(0));
        // The complete trail is logged as a warning, on success as well. The message has to be
        // announced before the call, and the test fails if the text differs.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[FFB] %1 %2").arg(Product, trail)));
        QCOMPARE(d.createConstantForceEffect(), created);
        QCOMPARE(d.ffbDiagnostics(), trail);
        QCOMPARE(d.lastFfbResult(), lastResult);
        // Exclusive access is held exactly when an effect exists. The flag of InputDevice and the
        // state of the backend are compared separately, since either could go stale.
        QCOMPARE(d.isExclusive(), created);
        QCOMPARE(vgc().isHeldExclusively(id), created);
        QVERIFY(vgc().isAcquired(id));   // input goes on either way
        d.poll();
        QVERIFY(d.isConnected());

        if (created) {
            // The wheel's own centring is off and the spring takes over.
            QVERIFY(!vgc().autoCenter(id));
            QVERIFY(d.isSpringRunning());
            QVERIFY(vgc().isEffectPlaying(id, EffectKind::Spring));
            // The constant force exists but is silent until a force is set, so creating it does
            // not pull at the wheel.
            QVERIFY(!vgc().isEffectPlaying(id, EffectKind::ConstantForce));
            const auto spring = vgc().effectParameters(id, EffectKind::Spring);
            QVERIFY(spring);
            // Nobody has set a strength yet, so this is the default: 5000 of 10000, half strength.
            QCOMPARE(spring->condition.positiveCoefficient, 5000);
            QCOMPARE(spring->condition.negativeCoefficient, 5000);
            QCOMPARE(vgc().effectCount(id), 2);
            // A second call does not search again.
            vgc().clearEvents();
            QVERIFY(d.createConstantForceEffect());
            QVERIFY(vgc().events(id, Type::EffectCreate).isEmpty());
        } else {
            // After a failed search no effect may be left behind, and the last access request has
            // to be the shared one; otherwise the device would stay locked for other programs
            // without any use.
            QCOMPARE(vgc().effectCount(id), 0);
            const auto sets = vgc().events(id, Type::AccessSet);
            QCOMPARE(sets.last().access, Access::SharedBackground);
        }
    }

    void effectSetUp()
    {
        const QUuid id = addWheel({0, 4});
        // The 1 limits the refusal to set-ups with one axis. X/offset, enum0/offset and enum0/id
        // fail, and the fourth attempt, with both axes by offset, goes through.
        vgc().setEffectResult(id, EffectKind::ConstantForce, AxisReference::DataOffset, 1, result::InvalidParam);
        vgc().setEffectResult(id, EffectKind::ConstantForce, AxisReference::ObjectId, 1, result::InvalidParam);
        InputDevice d;
        QVERIFY(d.open(0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OK via bg/enum2/offset$")));
        QVERIFY(d.createConstantForceEffect());
        const auto creations = vgc().events(id, Type::EffectCreate);
        QCOMPARE(creations.size(), 5);   // four constant-force attempts, then the spring
        // Index 3 is the fourth attempt, the one that was accepted. Its direction {1, 0} puts the
        // force on the first of the two axes, while the X attempt at index 0 has {0, 0}.
        const EffectParameters &p = creations[3].parameters;
        QCOMPARE(p.kind, EffectKind::ConstantForce);
        QCOMPARE(p.axes.by, AxisReference::DataOffset);
        QCOMPARE(p.axes.count, 2);
        QCOMPARE(p.axes.axes[0], 0u);
        QCOMPARE(p.axes.axes[1], 4u);
        QCOMPARE(p.direction, (std::array<int, 2>{1, 0}));
        // The force has no end of its own and lasts until it is stopped or changed, and with
        // magnitude 0 it starts out without effect.
        QCOMPARE(p.duration, InfiniteDuration);
        QCOMPARE(p.gain, 10000);
        QCOMPARE(p.triggerButton, NoTriggerButton);
        QCOMPARE(p.triggerRepeat, 0u);
        QCOMPARE(p.samplePeriod, 0u);
        QCOMPARE(p.startDelay, 0u);
        QVERIFY(!p.envelope);
        QCOMPARE(p.magnitude, 0);
        QCOMPARE(creations[0].parameters.direction, (std::array<int, 2>{0, 0}));

        // The spring uses the set-up that worked.
        const EffectParameters &s = creations[4].parameters;
        QCOMPARE(s.kind, EffectKind::Spring);
        QCOMPARE(s.axes.count, 2);
        QCOMPARE(s.axes.axes, p.axes.axes);
        QCOMPARE(s.condition.offset, 0);
        QCOMPARE(s.condition.positiveSaturation, 10000);
        QCOMPARE(s.condition.negativeSaturation, 10000);
        QCOMPARE(s.condition.deadBand, 0);
        const auto starts = vgc().events(id, Type::EffectStart);
        // One start for two effects: the spring runs at once and the constant force waits for its
        // first value.
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].iterations, 1);
        QCOMPARE(starts[0].flags, 0u);
        // Before creating: exclusive access, auto-centre off, reset.
        const auto all = vgc().events(id);
        // The order matters and is checked backwards from the first creation. Stepping back two
        // entries stays inside the log, because opening the device has already recorded access and
        // acquire events.
        const auto firstCreate = std::find_if(all.cbegin(), all.cend(),
                                              [](const VirtualEvent &e) { return e.type == Type::EffectCreate; });
        QCOMPARE((firstCreate - 1)->type, Type::Reset);
        QCOMPARE((firstCreate - 2)->type, Type::AutoCenter);
        QVERIFY(!(firstCreate - 2)->on);
    }

    // The setup number selects the preparation in check(). The error fields are filled by a failed
    // search alone: a device without force feedback and a closed one are not searched and report 0
    // with an empty text.
    void check_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("enumerated");
        QTest::addColumn<bool>("capable");
        QTest::addColumn<bool>("exclusive");
        QTest::addColumn<bool>("axis");
        QTest::addColumn<bool>("constantForce");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("healthy wheel") << 0 << true << true << true << true << true << 0 << QString();
        QTest::newRow("no actuator") << 1 << true << true << false << false << false << int(result::Fail)
                                     << "bg:noaxis  fg:noaxis";
        QTest::newRow("no force feedback") << 2 << true << false << false << false << false << 0 << QString();
        QTest::newRow("shared at open, exclusive for the check")
            << 3 << true << true << true << true << true << 0 << QString();
        // "Enumerated" follows the last poll, while the rest of the check works on the open
        // device. A failed poll therefore clears the first field and leaves the others true.
        QTest::newRow("last poll failed") << 4 << false << true << true << true << true << 0 << QString();
        QTest::newRow("closed") << 5 << false << false << false << false << false << 0 << QString();
        QTest::newRow("effect already there") << 6 << true << true << true << true << true << 0 << QString();
    }

    void check()
    {
        QFETCH(int, setup);
        QFETCH(bool, enumerated);
        QFETCH(bool, capable);
        QFETCH(bool, exclusive);
        QFETCH(bool, axis);
        QFETCH(bool, constantForce);
        QFETCH(int, errorCode);
        QFETCH(QString, errorText);
        const QUuid id = addWheel(setup == 1 ? QList<int>{} : QList<int>{0}, setup != 2);
        // The queue holds two results for three acquires. Once it is empty the third gets the
        // normal Ok, and so does the exclusive acquire of the check later on.
        if (setup == 3)   // shared acquire, refused exclusive acquire, shared again
            vgc().queueAcquireResults(id, {result::Ok, result::AccessDenied});
        InputDevice d;
        QVERIFY(d.open(0));
        // Setup 1 does get exclusive access here, since force feedback is claimed. The check then
        // finds no actuator and falls back to shared, which is why its row expects exclusive to be
        // false.
        QCOMPARE(d.isExclusive(), setup != 2 && setup != 3);
        if (setup == 4) {
            vgc().failStateReads(id, result::Fail);
            d.poll();
        }
        if (setup == 5)
            d.close();
        if (setup == 6) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
            QVERIFY(d.createConstantForceEffect());
        }
        // Drops the creations of the preparation. In setup 6 the empty log afterwards shows that
        // the check used the effect already there.
        vgc().clearEvents();
        // A search logs its trail, and setup 6 must not search again. Expecting a message there
        // would fail the test because none arrives.
        if (constantForce && setup != 6)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OK via bg/X/offset$")));
        if (setup == 1)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("noaxis$")));
        const FfbCheckResult r = d.checkFfb();
        QCOMPARE(r.enumerated, enumerated);
        QCOMPARE(r.ffbCapable, capable);
        QCOMPARE(r.exclusive, exclusive);
        QCOMPARE(r.hasFfbAxis, axis);
        QCOMPARE(r.constantForce, constantForce);
        QCOMPARE(r.errorCode, errorCode);
        QCOMPARE(r.errorText, errorText);
        if (setup == 6)
            QVERIFY(vgc().events(id, Type::EffectCreate).isEmpty());
        if (setup == 1)
            QCOMPARE(resultHex(r.errorCode), QStringLiteral("0x80004005"));
    }

    // The input is clamped to -1 to 1, multiplied by 10000 and cut towards zero: -0.33333 gives
    // -3333 and 0.00005 gives 0. Infinity gives 0 and not full scale, so values that are not
    // finite have to be caught before the clamp.
    void constantForce_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("magnitude");
        QTest::newRow("half") << 0.5f << 5000;
        QTest::newRow("zero") << 0.0f << 0;
        QTest::newRow("a third, truncated") << -0.33333f << -3333;
        QTest::newRow("tiny") << 0.00005f << 0;
        QTest::newRow("above full scale") << 1.7f << 10000;
        QTest::newRow("below full scale") << -1.2f << -10000;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 0;
    }

    void constantForce()
    {
        QFETCH(float, x);
        QFETCH(int, magnitude);
        const QUuid id = addWheel();
        InputDevice d;
        QVERIFY(d.open(0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        QVERIFY(d.setConstantForce(x));   // the first call searches
        QVERIFY(d.isConstantForceRunning());
        QVERIFY(vgc().isEffectPlaying(id, EffectKind::ConstantForce));
        // The second call finds the effect in place and makes a plain update, so the last event in
        // the log is a run-time change and not part of the set-up.
        QVERIFY(d.setConstantForce(x));
        const auto updates = vgc().events(id, Type::EffectParameters);
        QVERIFY(updates.size() >= 2);
        const VirtualEvent &e = updates.last();
        QCOMPARE(e.effect, EffectKind::ConstantForce);
        QCOMPARE(e.parameters.magnitude, magnitude);
        // The update carries the start flag, so changing the force also plays it and no separate
        // start call is needed.
        QCOMPARE(e.flags, std::uint32_t(ParamTypeSpecific | ParamStart));
        QVERIFY(e.msecs >= updates.first().msecs);
        QCOMPARE(vgc().events(id, Type::EffectCreate).size(), 2);   // constant force and spring, once

        d.stopConstantForce();
        QVERIFY(!d.isConstantForceRunning());
        QVERIFY(!vgc().isEffectPlaying(id, EffectKind::ConstantForce));
        d.stopConstantForce();
        QCOMPARE(vgc().events(id, Type::EffectStop).size(), 1);   // only a running force is stopped
    }

    // Setups 0 and 1 are turned away before any search, 2 fails in the search, and 3 creates the
    // effect but cannot update it. In each case the force must not count as running.
    void constantForceRefused_data()
    {
        QTest::addColumn<int>("setup");
        QTest::newRow("no force feedback") << 0;
        QTest::newRow("closed") << 1;
        QTest::newRow("cannot be created") << 2;
        QTest::newRow("update refused") << 3;
    }

    void constantForceRefused()
    {
        QFETCH(int, setup);
        const QUuid id = addWheel(setup == 2 ? QList<int>{} : QList<int>{0}, setup != 0);
        if (setup == 3)
            vgc().setEffectOperationResult(id, EffectKind::ConstantForce, EffectOperation::SetParameters,
                                           result::Fail);
        InputDevice d;
        QVERIFY(d.open(0));
        if (setup == 1)
            d.close();
        // Only setups 2 and 3 get as far as the search and its warning. For the other two an
        // expected message would not come and the test would fail.
        if (setup >= 2)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        QVERIFY(!d.setConstantForce(0.5f));
        QVERIFY(!d.isConstantForceRunning());
        QVERIFY(!vgc().isEffectPlaying(id, EffectKind::ConstantForce));
    }

    // Strength is clamped to 0 to 1 and scaled by 10000, so 0.25 gives 2500. Not a number becomes
    // 0: in doubt the wheel is left free.
    void springStrength_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<int>("coefficient");
        QTest::newRow("above one") << 1.7f << 10000;
        QTest::newRow("below zero") << -0.2f << 0;
        QTest::newRow("quarter") << 0.25f << 2500;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    }

    void springStrength()
    {
        QFETCH(float, strength);
        QFETCH(int, coefficient);
        const QUuid id = addWheel();
        InputDevice d;
        QVERIFY(d.open(0));
        d.applySpringStrength(strength);   // nothing to apply to yet
        QVERIFY(vgc().events(id, Type::EffectParameters).isEmpty());
        QVERIFY(d.createSpringEffect());
        vgc().clearEvents();
        d.applySpringStrength(strength);
        const auto updates = vgc().events(id, Type::EffectParameters);
        QCOMPARE(updates.size(), 1);
        // No start flag here, in contrast to the constant force. A new strength changes a spring
        // in place and does not start one that is stopped.
        QCOMPARE(updates[0].flags, std::uint32_t(ParamGain | ParamTypeSpecific));
        QCOMPARE(updates[0].parameters.gain, 10000);
        QCOMPARE(updates[0].parameters.condition.positiveCoefficient, coefficient);
        QCOMPARE(updates[0].parameters.condition.negativeCoefficient, coefficient);
        QVERIFY(vgc().events(id, Type::EffectStart).isEmpty());   // not restarted

        vgc().clearEvents();
        QVERIFY(d.setCentering(strength));
        // The NaN has to be replaced before the clamp: its comparisons are false, so std::clamp
        // would hand it back unchanged.
        QCOMPARE(d.centeringStrength(), std::clamp(std::isnan(strength) ? 0.0f : strength, 0.0f, 1.0f));
        QVERIFY(d.isSpringRunning());
        QCOMPARE(vgc().events(id, Type::EffectParameters).last().parameters.condition.positiveCoefficient,
                 coefficient);
        // setCentering() applies the strength and starts the spring, where applySpringStrength()
        // above did the first part alone.
        QCOMPARE(vgc().events(id, Type::EffectStart).size(), 1);
    }

    void centering()
    {
        const QUuid id = addWheel({1});
        InputDevice d;
        QVERIFY(d.open(0));
        // Without a search the spring goes on the first actuator by offset.
        QVERIFY(d.setCentering(0.8f));
        const auto spring = vgc().effectParameters(id, EffectKind::Spring);
        QVERIFY(spring);
        QCOMPARE(spring->axes.by, AxisReference::DataOffset);
        QCOMPARE(spring->axes.count, 1);
        // Offset 12 belongs to axis 1, the only motor of this wheel. A spring placed on X by
        // default would have nothing to move.
        QCOMPARE(spring->axes.axes[0], 12u);
        QCOMPARE(spring->condition.positiveCoefficient, 8000);
        QVERIFY(vgc().isEffectPlaying(id, EffectKind::Spring));
        // The wheel's own centring is switched off along with it, or two springs would pull at the
        // same time.
        QVERIFY(!vgc().autoCenter(id));

        d.stopCentering();
        QVERIFY(!d.isSpringRunning());
        QVERIFY(!vgc().isEffectPlaying(id, EffectKind::Spring));
        d.stopCentering();
        // Stopping twice sends one stop, so callers may call it without asking first whether the
        // spring runs.
        QCOMPARE(vgc().events(id, Type::EffectStop).size(), 1);

        vgc().setEffectOperationResult(id, EffectKind::Spring, EffectOperation::Start, result::Fail);
        QVERIFY(!d.setCentering(0.5f));
        QVERIFY(!d.isSpringRunning());
        // The strength is remembered even though the start was refused, so a stored value says
        // nothing about whether the spring runs. For that there is isSpringRunning().
        QCOMPARE(d.centeringStrength(), 0.5f);

        // The built-in centring knows on and off but no strength: 0.3 switches it on and 0 off.
        d.setNativeCentering(0.3f);
        QVERIFY(vgc().autoCenter(id));
        d.setNativeCentering(0.0f);
        QVERIFY(!vgc().autoCenter(id));

        // No spring without force feedback or actuators.
        InputDevice plain;
        // The first wheel is still plugged in at index 0, so these two are at 1 and 2. One claims
        // force feedback without a motor, the other has a motor listed but no force feedback; both
        // must be refused.
        addWheel({}, true, QStringLiteral("No motor"));
        addWheel({0}, false, QStringLiteral("Pedals"));
        QVERIFY(plain.open(1));
        QVERIFY(!plain.setCentering(0.5f));
        QVERIFY(!plain.createSpringEffect());
        QVERIFY(plain.open(2));
        QVERIFY(!plain.setCentering(0.5f));
        plain.setNativeCentering(1.0f);
        QVERIFY(!plain.createConstantForceEffect());
        // The calls that follow meet a closed device. The two stops return nothing to compare;
        // they have to be harmless when no effect exists.
        plain.close();
        QVERIFY(!plain.setCentering(0.5f));
        plain.stopCentering();
        plain.stopConstantForce();
    }

    void reacquireExclusive()
    {
        const QUuid id = addWheel();
        InputDevice d;
        QVERIFY(d.open(0));
        QVERIFY(d.isExclusive());
        // Takes effect after open() has gained exclusive access. reacquireExclusive() gives that
        // up, is refused and has to end in shared access, with input still running.
        vgc().setAcquireResult(id, Access::ExclusiveBackground, result::AccessDenied);
        d.reacquireExclusive(0x42);
        QVERIFY(!d.isExclusive());
        QVERIFY(vgc().isAcquired(id));
        QVERIFY(!vgc().isHeldExclusively(id));
        // The last access request is the shared fallback, and it too uses the window passed in.
        QCOMPARE(vgc().events(id, Type::AccessSet).last().window, quintptr(0x42));
        vgc().setAcquireResult(id, Access::ExclusiveBackground, result::Ok);
        d.reacquireExclusive(0x42);
        QVERIFY(d.isExclusive());
        QVERIFY(vgc().isHeldExclusively(id));
    }

    void releaseStopsAndReleasesEffects()
    {
        const QUuid id = addWheel();
        InputDevice d;
        QVERIFY(d.open(0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        // Both effects are playing after this: the search started the spring, and the call itself
        // the constant force. That explains the two stops and two releases expected below.
        QVERIFY(d.setConstantForce(0.2f));
        QCOMPARE(vgc().effectCount(id), 2);
        vgc().clearEvents();
        d.releaseDevice();
        QCOMPARE(vgc().effectCount(id), 0);
        QCOMPARE(vgc().events(id, Type::EffectStop).size(), 2);
        QCOMPARE(vgc().events(id, Type::EffectRelease).size(), 2);
        QVERIFY(!d.isConstantForceRunning());
        QVERIFY(!d.isSpringRunning());
        QVERIFY(!d.isExclusive());
        QCOMPARE(vgc().openHandles(id), 0);
        // The stop comes before the release.
        QCOMPARE(vgc().events(id).first().type, Type::EffectStop);
    }

    // What was learnt about one wheel's actuators stays with that wheel: the
    // spring of the next one goes on its own actuator.
    void nextDeviceSearchesAfresh()
    {
        const QUuid first = addWheel({1}, true, QStringLiteral("First"));
        const QUuid second = addWheel({0}, true, QStringLiteral("Second"));
        // Refusing offsets on the first wheel makes its search settle on an identifier, a set-up
        // that the second wheel would not choose by itself.
        vgc().setEffectResult(first, EffectKind::ConstantForce, AxisReference::DataOffset, 0, result::InvalidParam);
        InputDevice d;
        QVERIFY(d.open(0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OK via bg/enum0/id$")));
        QVERIFY(d.setConstantForce(0.1f));
        QVERIFY(d.open(1));
        // Without a search on this wheel the spring has to use its first actuator by offset. A
        // set-up kept from the first wheel would show up as an identifier.
        QVERIFY(d.setCentering(0.5f));
        const auto spring = vgc().effectParameters(second, EffectKind::Spring);
        QVERIFY(spring);
        QCOMPARE(spring->axes.by, AxisReference::DataOffset);
        QCOMPARE(spring->axes.axes[0], 0u);

        // A later open searches again.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OK via bg/X/offset$")));
        QVERIFY(d.setConstantForce(0.1f));
        // The trail describes the latest search alone; nothing from the first wheel is left in it.
        QCOMPARE(d.ffbDiagnostics(), QStringLiteral("bg axes=1 ofs=[0,0]  X/offset=0x00000000  OK via bg/X/offset"));

        // Nor does the exclusive mark survive onto a device without force feedback.
        addWheel({}, false, QStringLiteral("Pedals"));
        // The second wheel was held exclusively when this open() replaced it. A device without
        // force feedback does not ask for exclusive access, so a flag not cleared by the close
        // would stay true.
        QVERIFY(d.open(2));
        QVERIFY(!d.isExclusive());
        QVERIFY(!d.checkFfb().exclusive);
    }
};

QTEST_GUILESS_MAIN(TestInputDeviceFfb)
#include "tst_inputdevice_ffb.moc"
