/*
 * Drives a VelarcController against simulated game controllers and checks the force it computes,
 * the effects it writes to the wheel and the settings it saves. Motion samples and link quality go
 * in through the controller's own slots, a tick is then invoked by hand, and the outcome is read
 * from ffbLevelReceived and from the event log of the simulated wheel. RoadFeelReference runs the
 * same inputs in parallel and says what each tick should report and write. Order matters: samples
 * have to be fed before their tick, and the log is cleared before events are counted.
 */
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

using kivotest::ControllerRig;
using velarc::FfbFeel;
using velarc::LinkStatistics;
using velarc::ReceiverFfbState;
using velarc::VelarcController;
using velarc::WheelFfbSettings;
using velarc::platform::EffectKind;
using velarc::platform::VirtualEvent;
using velarc::platform::VirtualGameControllers;

namespace {

// One instance serves the whole process, so the rig, the controller and these helpers see the same
// devices and the same event log.
VirtualGameControllers &vgc()
{
    return VirtualGameControllers::instance();
}

// The road feel worked out on paper, in double precision: the smoothing,
// the three terms, the settle rule, what is reported and what the wheel gets.
struct RoadFeelReference
{
    // Scales only what goes to the wheel. The reported level does not contain it.
    double strength = 0.35;
    FfbFeel feel;
    // Filter state carried from tick to tick, in g. The baseline trails vert slowly, so a lasting
    // vertical load stops counting as a bump.
    double lat = 0, lon = 0, vert = 0, baseline = 0;
    // The last level reported and the last force written. Changes are measured against these and
    // not against the previous tick, so a slow drift adds up until it crosses the threshold.
    double lastLevel = 0, lastSent = 0;
    // Counts from 1 on the first tick. Its parity picks the sign of the bump, and each multiple of
    // 25 forces a write.
    int ticks = 0;

    struct Step
    {
        double level = 0;
        bool reported = false;
        bool sent = false;
        bool settled = false;
    };

    // Scales by strength, then adds a lift that grows to 0.08 by a = 0.02, so small forces can
    // still be felt. For x = 0.01 at strength 0.35, a is 0.0035 and the result 0.00322 + 0.014 =
    // 0.01722. At a = 1 the two parts add up to exactly 1.
    static double shape(double x, double strength)
    {
        const double a = std::fabs(x) * strength;
        // Returns an exact zero for no force or no strength; tick compares the result with 0.
        if (a <= 0)
            return 0;
        const double out = std::min(1.0, 0.92 * a + 0.08 * std::min(1.0, a / 0.02));
        return x < 0 ? -out : out;
    }

    // Works out one 20 ms step: filters first, then the three force terms, then settling, and last
    // the decisions to report and to write. Settling has to come before those two, because it can
    // turn a tiny level into the exact zero they look for.
    Step tick(bool fresh, double lonG, double latG, double vertG, double steer)
    {
        // With fresh samples the time constant runs from 0.02 s to 0.1 s as smoothing goes from 0
        // to 1; 0.5 gives 0.06 s. Without them all three signals fade with 0.25 s, whatever the
        // feel settings are.
        const double tau = fresh ? 0.02 + 0.08 * feel.smoothing : 0.25;
        const double tauV = fresh ? 0.03 : 0.25;
        // The exact share of the gap closed in 0.02 s: about 0.28 for a time constant of 0.06 s
        // and 0.077 for 0.25 s.
        const double a = 1 - std::exp(-0.02 / tau);
        const double av = 1 - std::exp(-0.02 / tauV);
        lat += a * ((fresh ? latG : 0) - lat);
        lon += a * ((fresh ? lonG : 0) - lon);
        vert += av * ((fresh ? vertG : 0) - vert);
        // 0.04 is 0.02 s over a time constant of 0.5 s. It uses the vert just updated, so swapping
        // the two lines would shift the bump.
        baseline += (1 - std::exp(-0.04)) * (vert - baseline);
        ++ticks;
        const double s = std::clamp(steer, -1.0, 1.0);
        // Longitudinal G acts only through the steering angle: 1 g at steer 0.4 gives 0.14 with
        // weight 1, and nothing with the wheel straight. G is capped at 1.5 before it is
        // multiplied.
        const double weight = std::clamp(lon, -1.5, 1.5) * s * 0.35 * feel.weight;
        const double cornering = -lat * 0.6 * feel.cornering;
        // The first 0.05 g off the baseline is ignored. The cap of 0.35 comes before the bumps
        // factor, so bumps = 2 can reach 0.7.
        double bump = std::min(0.35, 0.8 * std::max(0.0, std::fabs(vert - baseline) - 0.05)) * feel.bumps;
        if (ticks % 2 == 0)
            bump = -bump;
        Step r;
        r.level = std::clamp(weight + cornering + bump, -1.0, 1.0);
        // The level alone is not enough: with the wheel straight, a large lon gives level 0 while
        // its filter is still full. Fresh samples never settle, even at zero.
        if (!fresh && std::fabs(r.level) < 0.002 && std::fabs(lat) + std::fabs(lon) + std::fabs(vert) < 0.005) {
            r.level = 0;
            r.settled = true;
        }
        // A step down to exactly 0 is reported however small it is; otherwise a last level of
        // 0.0015 would stay standing.
        if (std::fabs(r.level - lastLevel) > 0.002 || (r.level == 0 && lastLevel != 0)) {
            lastLevel = r.level;
            r.reported = true;
        }
        const double out = shape(r.level, strength);
        // Writes on a change over 0.003, on every 25th tick (500 ms) as a refresh, and whenever
        // the force reaches zero, so that no small remainder is left on the wheel.
        if (std::fabs(out - lastSent) > 0.003 || ticks % 25 == 0 || (out == 0 && lastSent != 0)) {
            lastSent = out;
            r.sent = true;
        }
        // Clears what is left in the filters so the next sample starts from rest. The tick count
        // and the last values are kept.
        if (r.settled)
            lat = lon = vert = baseline = 0;
        return r;
    }
};

// Converts to the wheel's range of -10000 to 10000 and cuts towards zero. A float and a double can
// fall on either side of a whole number, so comparisons below allow a difference of 1.
int magnitudeOf(double force)
{
    return int(std::clamp(force, -1.0, 1.0) * 10000);
}

// Calls the slot by name, so the argument types and their order (longitudinal, lateral, vertical,
// lost) must match its declaration. A failing QVERIFY in a helper marks the test as failed but
// returns only from the helper.
void feed(VelarcController &c, float lon, float lat, float vert, int lost = 0)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onCarMotionForFfb", Q_ARG(float, lon), Q_ARG(float, lat),
                                      Q_ARG(float, vert), Q_ARG(int, lost)));
}

void linkQuality(VelarcController &c, int lq)
{
    LinkStatistics s;
    s.uplinkLinkQuality = quint8(lq);
    QVERIFY(QMetaObject::invokeMethod(&c, "onLinkStatisticsForFfb", Q_ARG(velarc::LinkStatistics, s)));
}

// Runs one tick now instead of waiting for the timer. The tick counts stay exact as long as the
// test does not let the event loop run while the timer is active.
void tick(VelarcController &c)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onFfbTick"));
}

// Recognises the timer by its precise type and its interval, as it has no other handle. A second
// precise child timer with the same interval could be returned in its place.
QTimer *ffbTimer(VelarcController &c)
{
    for (QTimer *t : c.findChildren<QTimer *>())
        if (t->timerType() == Qt::PreciseTimer && t->interval() == VelarcController::FfbTickMs)
            return t;
    return nullptr;
}

// INT_MIN stands for a missing effect; it lies outside the force range and so cannot be mistaken
// for a force of 0.
int constantMagnitude(const QUuid &wheel)
{
    const auto p = vgc().effectParameters(wheel, EffectKind::ConstantForce);
    return p ? p->magnitude : INT_MIN;
}

// Counts from the last clearEvents, so callers either clear first or compare two counts.
int constantWrites(const QUuid &wheel)
{
    int n = 0;
    for (const VirtualEvent &e : vgc().events(wheel, VirtualEvent::Type::EffectParameters))
        if (e.effect == EffectKind::ConstantForce)
            ++n;
    return n;
}

QList<VirtualEvent> eventsOf(const QUuid &wheel, VirtualEvent::Type type, EffectKind kind)
{
    QList<VirtualEvent> out;
    for (const VirtualEvent &e : vgc().events(wheel, type))
        if (e.effect == kind)
            out << e;
    return out;
}

// Reads the steering after the axis settings are applied. The raw value given to the rig would not
// do for the reference.
double steeringInput(VelarcController &c)
{
    return c.axisSettings().axes[velarc::AxisSettings::Steering].apply(c.scaledSteeringInput(), true);
}

} // namespace

// Wheel force feedback: shaping and the road-feel tick against a reference
// worked out independently, the wheel's effects (also across losing and
// re-opening the wheel), the receiver's telemetry state and the saved settings.
class TestFfb : public QObject
{
    Q_OBJECT

private slots:
    void shaping_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<float>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("small force ramps into the lift") << 0.35f << 0.01f << 0.01722;
        QTest::newRow("full at default strength") << 0.35f << 1.0f << 0.402;
        QTest::newRow("full, other way") << 0.35f << -1.0f << -0.402;
        QTest::newRow("full at full strength") << 1.0f << 1.0f << 1.0;
        QTest::newRow("over full is capped") << 1.0f << 1.8f << 1.0;
        QTest::newRow("right at 2 %") << 1.0f << -0.02f << -0.0984;
        QTest::newRow("half of 2 %") << 1.0f << 0.01f << 0.0492;
        QTest::newRow("nothing") << 0.35f << 0.0f << 0.0;
        QTest::newRow("strength 0") << 0.0f << 0.7f << 0.0;
        // Clamped to strength 1, 0.5 gives 0.46 + 0.08 = 0.54.
        QTest::newRow("strength clamped to 1") << 4.0f << 0.5f << 0.54;
        QTest::newRow("strength clamped to 0") << -1.0f << 0.5f << 0.0;
    }

    void shaping()
    {
        QFETCH(float, strength);
        QFETCH(float, x);
        QFETCH(double, expected);
        ControllerRig rig(false);
        rig.controller().setWheelFfbStrength(strength);
        QVERIFY(std::fabs(rig.controller().shapeWheelForce(x) - expected) < 1e-5);
        // Holds the reference to the same table, so the road-feel test does not rest on an
        // unchecked copy. The reference does not clamp strength, so that is done here.
        QVERIFY(std::fabs(RoadFeelReference::shape(x, std::clamp(double(strength), 0.0, 1.0)) - expected) < 1e-5);
    }

    // The whole road: scripted motion, steering and link quality, tick by
    // tick, against the reference: every level reported, every write to the
    // wheel and its magnitude, and the tick stopping once settled.
    void roadFeelFollowsTheReference()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setWheelFfbStrength(0.6f);
        const FfbFeel feel{1.3f, 0.7f, 1.5f, 0.2f};
        c.setWheelFfbFeel(feel);
        QVERIFY(c.enableWheelFfb());
        rig.setSteering(0.4f);
        for (int i = 0; i < 3; ++i)
            c.pollDevices();
        // Read once: the loop below does not move the rig or poll again, so the steering stays the
        // same for every tick.
        const double steer = steeringInput(c);
        QVERIFY(steer > 0.3 && steer < 0.5);

        RoadFeelReference ref;
        ref.strength = 0.6;
        ref.feel = feel;
        QSignalSpy levels(&c, &VelarcController::ffbLevelReceived);
        QTimer *timer = ffbTimer(c);
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        vgc().clearEvents();

        struct Phase
        {
            int ticks;
            int lq;       // -1: no link statistics yet
            bool samples; // a motion sample before every tick
            float lon, lat, vert;
        };
        const Phase phases[] = {
            {30, -1, true, 0.5f, 1.0f, 0.0f},    // cornering and weight build up
            {20, -1, true, -1.0f, 0.2f, 0.3f},   // a bump, braking
            {10, 80, true, 2.5f, -0.8f, 0.3f},   // longitudinal G past the weight cap
            {30, 19, true, 0.8f, 0.6f, 0.0f},    // poor link: decays though samples come
            {20, 20, true, 0.0f, 0.5f, 1.2f},    // link just good enough again
            {400, 19, false, 0, 0, 0},           // silence until settled
        };
        bool settled = false;
        int tickNo = 0;
        for (const Phase &p : phases) {
            // The quality stays in force until the next call; -1 leaves the controller with no
            // statistics at all.
            if (p.lq >= 0)
                linkQuality(c, p.lq);
            for (int i = 0; i < p.ticks && !settled; ++i, ++tickNo) {
                if (p.samples)
                    feed(c, p.lon, p.lat, p.vert);
                QVERIFY(timer->isActive());
                // 19 is the only poor value in the table and 20 is the lowest good one, which pins
                // the threshold between them. Samples on a poor link count as stale.
                const bool fresh = p.samples && p.lq != 19;
                const int writesBefore = constantWrites(rig.wheel);
                const qsizetype levelsBefore = levels.count();
                tick(c);
                // Runs after the controller's tick with the same inputs. Both keep state, so one
                // skipped tick on either side would shift everything after it.
                const RoadFeelReference::Step r = ref.tick(fresh, p.lon, p.lat, p.vert, steer);
                const QByteArray where = QByteArray("tick ") + QByteArray::number(tickNo);
                QVERIFY2(levels.count() == levelsBefore + (r.reported ? 1 : 0), where);
                if (r.reported)
                    QVERIFY2(std::fabs(levels.last().at(0).toFloat() - r.level) < 1e-4, where);
                QVERIFY2(constantWrites(rig.wheel) == writesBefore + (r.sent ? 1 : 0), where);
                // Compares with the last force sent, not the one just computed: between writes the
                // wheel keeps holding the older value.
                QVERIFY2(std::abs(constantMagnitude(rig.wheel) - magnitudeOf(ref.lastSent)) <= 1, where);
                settled = r.settled;
            }
        }
        QVERIFY(settled);
        // The first five phases have 110 ticks, so settling must have happened in the silent one.
        QVERIFY(tickNo > 110);
        QVERIFY(!timer->isActive()); // not transmitting: the tick rests
        QCOMPARE(levels.last().at(0).toFloat(), 0.0f);
        QCOMPARE(constantMagnitude(rig.wheel), 0);

        // The next sample wakes it.
        feed(c, 0.0f, 0.1f, 0.0f);
        QVERIFY(timer->isActive());
    }

    // With smoothing 0.5 each tick leaves exp(-1/3) of the gap. After 13 ticks that is 1.3 % and
    // after 14 it is 0.94 %, so only the 14th comes within 1 % of -0.6.
    void corneringSettlesInFourteenTicks()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy levels(&c, &VelarcController::ffbLevelReceived);
        for (int i = 1; i <= 14; ++i) {
            feed(c, 0.0f, 1.0f, 0.0f);
            tick(c);
            const float level = levels.last().at(0).toFloat();
            const bool within = std::fabs(level + 0.6f) <= 0.006f;
            // Fails on settling too early as well as too late.
            QCOMPARE(within, i == 14);
        }
    }

    void bumpsAlternateAndFade_data()
    {
        QTest::addColumn<float>("step");
        QTest::addColumn<float>("bumps");
        QTest::addColumn<double>("peak");
        // 0.8 * (0.3 - 0.05) is 0.2, and bumps = 2 doubles it. For 2 g the product is 1.56, cut to
        // 0.35 before the factor.
        QTest::newRow("0.3 g") << 0.3f << 1.0f << 0.2;
        QTest::newRow("0.3 g, bumps 2") << 0.3f << 2.0f << 0.4;
        QTest::newRow("2 g hits the cap") << 2.0f << 1.0f << 0.35;
        QTest::newRow("2 g, bumps 2") << 2.0f << 2.0f << 0.7;
    }

    void bumpsAlternateAndFade()
    {
        QFETCH(float, step);
        QFETCH(float, bumps);
        QFETCH(double, peak);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        c.setWheelFfbFeel(FfbFeel{1.0f, 1.0f, bumps, 0.5f});
        QSignalSpy levels(&c, &VelarcController::ffbLevelReceived);
        double highest = 0;
        // 120 ticks are 2.4 s, nearly five time constants of the baseline. Of a 2 g step less than
        // 0.02 g is then left, well under the 0.05 g that counts.
        for (int i = 1; i <= 120; ++i) {
            const qsizetype before = levels.count();
            feed(c, 0.0f, 0.0f, step);
            tick(c);
            // No report means the level moved by no more than 0.002, so there is nothing new to
            // check.
            if (levels.count() == before)
                continue;
            const double level = levels.last().at(0).toFloat();
            if (level != 0.0)
                QCOMPARE(level > 0, i % 2 == 1); // a vibration at half the tick rate
            highest = std::max(highest, std::fabs(level));
            QVERIFY(std::fabs(level) <= peak + 1e-6);
        }
        // The full peak is not reached, because the baseline already rises while vert is still
        // climbing.
        QVERIFY(highest > peak * 0.75);
        QCOMPARE(levels.last().at(0).toFloat(), 0.0f); // the baseline caught up
    }

    void staleMotionDecays()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy levels(&c, &VelarcController::ffbLevelReceived);
        RoadFeelReference ref;
        for (int i = 0; i < 20; ++i) {
            feed(c, 0.0f, -1.0f, 0.0f);
            tick(c);
            ref.tick(true, 0, -1, 0, 0);
        }
        // Ages the last sample past the freshness limit. qSleep blocks without running the event
        // loop, so the timer adds no ticks of its own.
        QTest::qSleep(VelarcController::FfbMotionFreshMs + 20);
        tick(c);
        ref.tick(false, 0, 0, 0, 0);
        QVERIFY(std::fabs(levels.last().at(0).toFloat() - ref.lastLevel) < 1e-4);
        // exp(-0.08) is 0.923, so one stale step leaves about 0.553, under the bound of 0.558.
        QVERIFY(ref.lastLevel < 0.6 * 0.93); // one 0.25 s step down from about 0.6
    }

    void motionStatistics()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        // Ten samples with 2 + 3 lost. With the one after the pause that makes 11 received and 5
        // lost, and 5 of 16 is 31.25 %.
        for (int i = 0; i < 10; ++i)
            feed(c, 0.0f, 0.2f, 0.0f, i == 3 ? 2 : i == 7 ? 3 : 0);
        tick(c);
        QCOMPARE(c.receiverFfbFrameRate(), 0.0f); // not a full second yet
        QTest::qSleep(VelarcController::FfbRateWindowMs + 5);
        feed(c, 0.0f, 0.2f, 0.0f);
        tick(c);
        // 11 samples over slightly more than a second stay under 11 per second; the lower bound
        // leaves room for a slow machine.
        QVERIFY(c.receiverFfbFrameRate() > 9.0f && c.receiverFfbFrameRate() <= 11.0f);
        QVERIFY(std::fabs(c.receiverFfbLossPercent() - 5.0f * 100.0f / 16.0f) < 1e-3);

        // Settling clears them.
        linkQuality(c, 0);
        // The limit lets a timer that never stops end in a failed check instead of a hang.
        for (int i = 0; i < 400 && ffbTimer(c)->isActive(); ++i)
            tick(c);
        QVERIFY(!ffbTimer(c)->isActive());
        QCOMPARE(c.receiverFfbFrameRate(), 0.0f);
        QCOMPARE(c.receiverFfbLossPercent(), 0.0f);
    }

    void transmittingKeepsTheTickAlive()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QVERIFY(c.enableWheelFfb());
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        feed(c, 0.0f, 1.0f, 0.0f);
        tick(c);
        // One tick brings the level to about -0.17; strength 0.35 and the lift turn that into
        // roughly -1350.
        QVERIFY(constantMagnitude(rig.wheel) < -1000);
        linkQuality(c, 5);
        // Six seconds on a poor link would be ample to settle and stop the tick if nothing were
        // being transmitted.
        for (int i = 0; i < 300; ++i)
            tick(c);
        QVERIFY(ffbTimer(c)->isActive());
        QCOMPARE(constantMagnitude(rig.wheel), 0); // held at zero
        vgc().clearEvents();
        // Any 25 ticks in a row contain exactly one multiple of 25, so the result does not depend
        // on where the count stands.
        for (int i = 0; i < 25; ++i)
            tick(c);
        QCOMPARE(constantWrites(rig.wheel), 1); // the 500 ms refresh

        c.stopTransmission();
        // Stopping the transmission does not stop the timer by itself in this check; the next tick
        // finds nothing left to do and rests.
        tick(c);
        QVERIFY(!ffbTimer(c)->isActive());
    }

    void levelIsReportedWithFeedbackOff()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QSignalSpy levels(&c, &VelarcController::ffbLevelReceived);
        vgc().clearEvents();
        feed(c, 0.0f, 1.0f, 0.0f);
        tick(c);
        QCOMPARE(levels.count(), 1);
        QVERIFY(vgc().events(rig.wheel, VirtualEvent::Type::EffectParameters).isEmpty());
        QVERIFY(vgc().events(rig.wheel, VirtualEvent::Type::EffectCreate).isEmpty());
    }

    // One long sequence in which each step builds on the last. The native centring of 0.6 set
    // while feedback is on, for example, decides that auto-centre comes back when it is turned
    // off.
    void enableAndDisable()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        QSignalSpy enabled(&c, &VelarcController::wheelFfbEnabledChanged);
        QVERIFY(c.isWheelFfbSupported());
        QVERIFY(!c.isWheelFfbEnabled());
        QVERIFY(vgc().autoCenter(rig.wheel));

        QVERIFY(c.enableWheelFfb());
        QVERIFY(c.isWheelFfbEnabled());
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(enabled.at(0).at(0).toBool(), true);
        QVERIFY(!vgc().autoCenter(rig.wheel));
        QVERIFY(vgc().isEffectPlaying(rig.wheel, EffectKind::ConstantForce));
        QCOMPARE(constantMagnitude(rig.wheel), 0);
        QVERIFY(vgc().isEffectPlaying(rig.wheel, EffectKind::Spring));
        QCOMPARE(vgc().effectParameters(rig.wheel, EffectKind::Spring)->condition.positiveCoefficient, 5000);
        // Enabling again succeeds but is no change, so no second signal.
        QVERIFY(c.enableWheelFfb());
        QCOMPARE(enabled.count(), 1);

        // Centering follows at once while on.
        c.setWheelFfbCentering(0.8f);
        QCOMPARE(vgc().effectParameters(rig.wheel, EffectKind::Spring)->condition.positiveCoefficient, 8000);
        c.setWheelFfbCentering(0.0f);
        QVERIFY(!vgc().isEffectPlaying(rig.wheel, EffectKind::Spring));
        // The wheel's own centring is left alone while on.
        vgc().clearEvents();
        c.setWheelFfbNativeCentering(0.0f);
        c.setWheelFfbNativeCentering(0.6f);
        QVERIFY(vgc().events(rig.wheel, VirtualEvent::Type::AutoCenter).isEmpty());

        c.disableWheelFfb();
        QVERIFY(!c.isWheelFfbEnabled());
        QCOMPARE(enabled.count(), 2);
        QCOMPARE(enabled.at(1).at(0).toBool(), false);
        QVERIFY(!vgc().isEffectPlaying(rig.wheel, EffectKind::ConstantForce));
        QVERIFY(!vgc().isEffectPlaying(rig.wheel, EffectKind::Spring));
        QVERIFY(vgc().autoCenter(rig.wheel)); // nativeCentering 0.6 > 0
        c.disableWheelFfb();
        QCOMPARE(enabled.count(), 2);

        // Off: native centring applies at once, centering touches no spring.
        c.setWheelFfbNativeCentering(0.0f);
        QVERIFY(!vgc().autoCenter(rig.wheel));
        c.setWheelFfbCentering(0.7f);
        QVERIFY(!vgc().isEffectPlaying(rig.wheel, EffectKind::Spring));

        // Enabling with centering 0 keeps the spring off.
        c.setWheelFfbCentering(0.0f);
        QVERIFY(c.enableWheelFfb());
        QVERIFY(!vgc().isEffectPlaying(rig.wheel, EffectKind::Spring));
    }

    void enableRefused_data()
    {
        QTest::addColumn<int>("wheelIndex"); // -1: no wheel base
        QTest::addColumn<bool>("refuseEffect");
        QTest::newRow("no wheel base") << -1 << false;
        QTest::newRow("no force feedback") << 1 << false;
        QTest::newRow("constant force cannot be made") << 0 << true;
    }

    void enableRefused()
    {
        QFETCH(int, wheelIndex);
        QFETCH(bool, refuseEffect);
        ControllerRig rig;
        VelarcController &c = rig.controller();
        // The device still reports force feedback; only making the effect fails. That is the one
        // row where the wheel counts as supported and enabling is refused all the same.
        if (refuseEffect)
            vgc().setEffectResult(rig.wheel, EffectKind::ConstantForce, velarc::platform::result::DeviceFull);
        if (wheelIndex >= 0)
            QVERIFY(c.connectWheelBase(wheelIndex));
        QSignalSpy enabled(&c, &VelarcController::wheelFfbEnabledChanged);
        if (refuseEffect)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\] ")));
        QVERIFY(!c.enableWheelFfb());
        QVERIFY(!c.isWheelFfbEnabled());
        QCOMPARE(enabled.count(), 0);
        QCOMPARE(c.isWheelFfbSupported(), refuseEffect);
        // A refused enable must leave the wheel centring itself, or it would be left limp.
        if (wheelIndex >= 0)
            QVERIFY(vgc().autoCenter(refuseEffect ? rig.wheel : rig.pedals));
    }

    void wheelForceAndCheck()
    {
        ControllerRig rig;
        VelarcController &c = rig.controller();
        QVERIFY(!c.setWheelForce(0.5f));
        QCOMPARE(c.checkWheelFfb(), velarc::FfbCheckResult{});
        QVERIFY(c.connectWheelBase(0));
        c.setWheelFfbStrength(0.2f); // not applied to a test force
        // A test force goes out unshaped: -0.25 becomes -2500 in spite of the strength, and 3.0 is
        // held to 10000. Force feedback does not have to be enabled for it.
        QVERIFY(c.setWheelForce(-0.25f));
        QCOMPARE(constantMagnitude(rig.wheel), -2500);
        QVERIFY(c.setWheelForce(3.0f));
        QCOMPARE(constantMagnitude(rig.wheel), 10000);
        const velarc::FfbCheckResult check = c.checkWheelFfb();
        QVERIFY(check.enumerated && check.ffbCapable && check.hasFfbAxis && check.constantForce);
        c.disconnectWheelBase();
        QVERIFY(!c.setWheelForce(0.5f));
        QVERIFY(c.connectWheelBase(1)); // the pedals: no force feedback
        QVERIFY(!c.setWheelForce(0.5f));
    }

    // Losing the wheel with force feedback on keeps it on; the tick leaves the
    // wheel alone while it is gone and sets everything up again once it is back.
    void wheelLostAndBack_data()
    {
        QTest::addColumn<bool>("unplug");   // else the user disconnects it
        QTest::addColumn<float>("lateral"); // 0: the wheel comes back at rest
        QTest::addColumn<float>("centering");
        QTest::newRow("unplugged, at rest") << true << 0.0f << 0.5f;
        QTest::newRow("unplugged, cornering") << true << 0.8f << 0.5f;
        QTest::newRow("disconnected, cornering") << false << -0.6f << 0.3f;
        QTest::newRow("unplugged, no spring wanted") << true << 0.5f << 0.0f;
    }

    void wheelLostAndBack()
    {
        QFETCH(bool, unplug);
        QFETCH(float, lateral);
        QFETCH(float, centering);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setWheelFfbCentering(centering);
        QVERIFY(c.enableWheelFfb());
        QSignalSpy enabled(&c, &VelarcController::wheelFfbEnabledChanged);
        // 0.8 s of steady motion lets the filter settle, so the force expected later can be worked
        // out directly from the lateral G.
        for (int i = 0; i < 40; ++i) {
            feed(c, 0.0f, lateral, 0.0f);
            tick(c);
        }
        velarc::platform::VirtualDeviceSpec spec;
        spec.instanceName = ControllerRig::WheelName;
        spec.forceFeedback = true;
        // The same id is used again, so the device added later counts as the wheel that was
        // removed.
        spec.instanceGuid = rig.wheel;
        if (unplug) {
            QVERIFY(vgc().removeDevice(rig.wheel));
            c.pollDevices();
        } else {
            c.disconnectWheelBase();
        }
        QVERIFY(!c.isWheelBaseConnected());
        QVERIFY(c.isWheelFfbEnabled());

        vgc().clearEvents();
        // 60 ticks cross at least two refresh points, so this also shows that the refresh leaves a
        // missing wheel alone.
        for (int i = 0; i < 60; ++i) {
            feed(c, 0.0f, lateral, 0.0f);
            tick(c);
        }
        QVERIFY(vgc().events(rig.wheel).isEmpty());
        QVERIFY(c.isWheelFfbEnabled());
        QCOMPARE(enabled.count(), 0);

        if (unplug) {
            QCOMPARE(vgc().addDevice(spec), rig.wheel);
            QVERIFY(c.reconnectWheelBase());
        } else {
            QVERIFY(c.connectWheelBase(0));
        }
        QVERIFY(c.isWheelBaseConnected());
        QCOMPARE(vgc().effectCount(rig.wheel), 0); // nothing until the tick

        vgc().clearEvents();
        feed(c, 0.0f, lateral, 0.0f);
        tick(c);
        // The search of a fresh device: exclusive access, auto-centre off, the effects made.
        QVERIFY(!eventsOf(rig.wheel, VirtualEvent::Type::EffectCreate, EffectKind::ConstantForce).isEmpty());
        const QList<VirtualEvent> autoCentre = vgc().events(rig.wheel, VirtualEvent::Type::AutoCenter);
        QVERIFY(!autoCentre.isEmpty());
        QVERIFY(!autoCentre.last().on);
        QVERIFY(!vgc().autoCenter(rig.wheel));
        // One write in every row, also at rest, where the force has not changed: the remade effect
        // has to be given its value.
        QCOMPARE(constantWrites(rig.wheel), 1);
        QVERIFY(vgc().isHeldExclusively(rig.wheel));
        QVERIFY(vgc().isEffectPlaying(rig.wheel, EffectKind::ConstantForce));
        const double expected = RoadFeelReference::shape(-lateral * 0.6, 0.35);
        // 0.8 g gives -0.48, shaped to -0.23456 and so -2345. The margin of 30 is the write
        // threshold of 0.003 on the wheel's scale.
        QVERIFY(std::abs(constantMagnitude(rig.wheel) - magnitudeOf(expected)) <= 30);
        QCOMPARE(vgc().isEffectPlaying(rig.wheel, EffectKind::Spring), centering > 0.0f);
        if (centering > 0.0f)
            QCOMPARE(vgc().effectParameters(rig.wheel, EffectKind::Spring)->condition.positiveCoefficient,
                     int(centering * 10000));

        // Once restored, the usual rules: a steady force is not rewritten.
        vgc().clearEvents();
        // This is the 102nd tick of the test, not a multiple of 25. Changing the loop counts above
        // could bring the refresh here and break the check.
        tick(c);
        QCOMPARE(constantWrites(rig.wheel), 0);
        QVERIFY(vgc().events(rig.wheel, VirtualEvent::Type::EffectCreate).isEmpty());
    }

    void receiverState()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        // Shortens the window so the test need not wait five seconds for Missing.
        c.setReceiverFfbWindowMs(60);
        QSignalSpy states(&c, &VelarcController::receiverFfbStateChanged);
        auto last = [&] { return states.last().at(0).value<ReceiverFfbState>(); };
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);

        // No motion telemetry: Missing once the window has passed; a late sample finds it.
        c.startTransmission();
        QVERIFY(c.isRunning());
        QCOMPARE(states.count(), 1);
        QCOMPARE(last(), ReceiverFfbState::Checking);
        // Runs the event loop until the window timer has fired; nothing else here would let it.
        QTRY_COMPARE(states.count(), 2);
        QCOMPARE(last(), ReceiverFfbState::Missing);
        feed(c, 0.0f, 0.0f, 0.0f);
        QCOMPARE(states.count(), 3);
        QCOMPARE(last(), ReceiverFfbState::Detected);
        feed(c, 0.0f, 0.0f, 0.0f);
        QCOMPARE(states.count(), 3);
        c.stopTransmission();
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Detected); // stays

        // Stopping while checking goes back to Unknown, and the window is off.
        c.startTransmission();
        QCOMPARE(last(), ReceiverFfbState::Checking);
        c.stopTransmission();
        QCOMPARE(last(), ReceiverFfbState::Unknown);
        // Twice the window, so a timer still running would have changed the state by now.
        ControllerRig::spin(120);
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);

        // A sample within the window: Detected, and the window cannot turn it Missing.
        c.startTransmission();
        feed(c, 0.1f, 0.0f, 0.0f);
        QCOMPARE(last(), ReceiverFfbState::Detected);
        ControllerRig::spin(120);
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Detected);

        // Losing the transmitter: Unknown.
        const qsizetype before = states.count();
        c.disconnectTransmitter();
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);
        QCOMPARE(states.count(), before + 1);
    }

    // Pins the real values, since other tests shorten the delays. The reference's 0.02 s step also
    // relies on the 20 ms tick.
    void realIntervals()
    {
        QCOMPARE(VelarcController::FfbTickMs, 20);
        QCOMPARE(VelarcController::ReceiverFfbWindowMs, 5000);
        QCOMPARE(VelarcController::WheelFfbSaveDelayMs, 500);
        ControllerRig rig(false);
        QTimer *t = ffbTimer(rig.controller());
        QVERIFY(t && !t->isSingleShot() && !t->isActive());
    }

    void settingsAreSavedOnceAfterTheLastChange()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        velarc::ProfileManager *pm = c.profileManager();
        c.setWheelFfbSaveDelayMs(80);
        c.setWheelFfbStrength(0.1f);
        ControllerRig::spin(40);
        c.setWheelFfbStrength(0.2f);
        ControllerRig::spin(40);
        c.setWheelFfbStrength(0.3f);
        // 130 ms have passed since the first change but only 50 since the last. A delay of 80 ms
        // that did not restart would have saved by now.
        ControllerRig::spin(50);
        QCOMPARE(pm->activeWheelFfb().strength, WheelFfbSettings{}.strength); // not yet
        QTRY_COMPARE(pm->activeWheelFfb().strength, 0.3f);

        // Every setter schedules the same save; values are clamped.
        c.setWheelFfbCentering(1.5f);
        c.setWheelFfbNativeCentering(-2.0f);
        c.setWheelFfbAutoEngage(true);
        // Expected as 2, 0, 1.2 and 0.5: the first two are clamped, and NaN falls back to 0.5,
        // since clamping cannot give it a value.
        c.setWheelFfbFeel(FfbFeel{3.0f, -1.0f, 1.2f, std::nanf("")});
        // Waiting for one field is enough, as a single save carries all of them.
        QTRY_VERIFY(pm->activeWheelFfb().autoEngage);
        const WheelFfbSettings saved = pm->activeWheelFfb();
        QCOMPARE(saved.centering, 1.0f);
        QCOMPARE(saved.nativeCentering, 0.0f);
        QCOMPARE(saved.feel, (FfbFeel{2.0f, 0.0f, 1.2f, 0.5f}));
        QCOMPARE(c.wheelFfbSettings(), saved);

        // On disk too: a fresh manager reads it back.
        const QString id = pm->activeProfileId();
        rig.destroyController();
        velarc::ProfileManager reread;
        QVERIFY(reread.setActiveProfile(id));
        QCOMPARE(reread.activeWheelFfb(), saved);
    }

    void pendingSaveIsKeptAtExit()
    {
        // Regression: a change made just before the controller went away was lost.
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        const QString id = c.profileManager()->activeProfileId();
        c.setWheelFfbStrength(0.7f);
        // The event loop has not run since the change, so the save timer cannot have fired; the
        // value can only be stored during destruction.
        rig.destroyController();
        velarc::ProfileManager reread;
        QVERIFY(reread.setActiveProfile(id));
        QCOMPARE(reread.activeWheelFfb().strength, 0.7f);
    }

    void loadingAProfileSchedulesNoSave()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        velarc::ProfileManager *pm = c.profileManager();
        c.setWheelFfbSaveDelayMs(30);
        const QString first = pm->activeProfileId();
        const QString second = pm->createProfile(QStringLiteral("Second"));
        QVERIFY(pm->setActiveProfile(second));
        WheelFfbSettings other;
        other.strength = 0.9f;
        other.centering = 0.0f;
        other.nativeCentering = 0.0f;
        QVERIFY(pm->setActiveWheelFfb(other));
        QVERIFY(pm->setActiveProfile(first));
        QCOMPARE(c.wheelFfbSettings(), WheelFfbSettings{});

        c.setWheelFfbStrength(0.5f); // pending save of the first profile ...
        QVERIFY(pm->setActiveProfile(second)); // ... dropped by the switch
        QCOMPARE(c.wheelFfbSettings(), other);
        QVERIFY(!vgc().autoCenter(rig.wheel)); // native centring followed at once
        // Well past the 30 ms delay, so a save left over from the first profile, or started by
        // loading, would have landed in the second by now.
        ControllerRig::spin(80);
        QCOMPARE(pm->activeWheelFfb(), other);
        QVERIFY(pm->setActiveProfile(first));
        // The pending 0.5 was dropped rather than written late: the first profile still has its
        // default strength.
        QCOMPARE(pm->activeWheelFfb().strength, WheelFfbSettings{}.strength);
    }
};

QTEST_GUILESS_MAIN(TestFfb)
#include "tst_ffb.moc"
