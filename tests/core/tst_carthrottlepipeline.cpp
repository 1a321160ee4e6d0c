/*
 * Drives the car's throttle pipeline tick by tick with made-up pedals and checks CH2, the ESC
 * channel, after each step. Values follow from the ESC endpoints: with neutral 992, full forward
 * 1811 and full reverse 172, half throttle is 992 + 819 × 0.5, cut to 1401. A pipeline is reset
 * with its settings before the first step and keeps its latch, soft start and smoothed output from
 * one step to the next. Mapping and caps are therefore checked with a single step on a fresh
 * pipeline, and the filters with a series of steps on one pipeline.
 */
#include "core/carthrottlepipeline.h"

#include <QtTest>

using velarc::AxisSettings;
using velarc::CarThrottlePipeline;
using velarc::LoungeState;

namespace {

// Settings with every filter that holds CH2 back at the start switched off,
// so one step shows the plain ESC mapping.
AxisSettings plainSettings()
{
    // Settings not named here keep their defaults. Each filter test starts from this base and
    // switches on just the filter it looks at, so no other one can explain the result.
    AxisSettings s;
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    return s;
}

// A new pipeline for each call means that no latch, ramp or earlier output can affect the value.
// The default LoungeState brings no cap, so rows without a race see the pedals alone.
int ch2Once(const AxisSettings &s, float T, float B, int gear = 0, bool reverse = false,
            const LoungeState &lounge = {}, bool pit = false)
{
    CarThrottlePipeline p;
    p.reset(s);
    CarThrottlePipeline::Input in;
    in.throttle = T;
    in.brake = B;
    in.gear = gear;
    in.reverseActive = reverse;
    in.pitLimiterRequested = pit;
    return p.step(s, lounge, in).ch2;
}

} // namespace

// The data-driven slots cover what one tick yields, the others what the pipeline remembers between
// ticks. Time is counted in ticks of 7 ms, so a 30 s ramp is tested without waiting.
class TestCarThrottlePipeline : public QObject
{
    Q_OBJECT
private slots:
    void escMapping_data()
    {
        QTest::addColumn<AxisSettings>("s");
        QTest::addColumn<float>("T");
        QTest::addColumn<float>("B");
        QTest::addColumn<int>("gear");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("expected");

        const AxisSettings s = plainSettings();
        // The threshold is taken from the pipeline itself, so the row right at the edge stays
        // valid if the constant changes.
        const float P = CarThrottlePipeline::PedalThreshold;
        QTest::newRow("full throttle") << s << 1.0f << 0.0f << 0 << false << 1811;
        QTest::newRow("throttle at threshold") << s << P << 0.0f << 0 << false << 992;
        // 992 - 820 × 0.5 in single precision lands just below 582.
        QTest::newRow("brake 0.55") << s << 0.3f << 0.55f << 0 << false << 581;
        // A brake this light does not yet pull CH2 below neutral; it only takes away part of the
        // forward throttle, from 1811 down to 1391.
        QTest::newRow("light brake fades throttle") << s << 1.0f << 0.05f << 0 << false << 1391;
        QTest::newRow("full brake") << s << 0.0f << 1.0f << 0 << false << 172;

        AxisSettings rev = s;
        rev.reverseEnabled = true;
        rev.reverseMaxPercent = 50;
        // In reverse the throttle pedal drives toward full reverse: half of the 820 steps from 992
        // to 172 gives 582.
        QTest::newRow("reverse half") << rev << 1.0f << 0.0f << -1 << true << 582;
        // Braking in reverse gives plain neutral, neither more reverse nor any forward.
        QTest::newRow("reverse with brake") << rev << 1.0f << 0.5f << -1 << true << 992;

        AxisSettings gear = s;
        gear.gearThrottleLimitEnabled = true;
        // The limits are indexed from zero, so entry 1 belongs to gear 2. Half of the 819 forward
        // steps gives 992 + 409, or 1401.
        gear.gearThrottleLimitPercent[1] = 50;
        QTest::newRow("gear 2 limited") << gear << 1.0f << 0.0f << 2 << false << 1401;
        // With gear limits on, gear 0 lets no throttle through, while the first row shows full
        // forward in gear 0 with the limits off.
        QTest::newRow("neutral gear holds neutral") << gear << 1.0f << 0.0f << 0 << false << 992;

        AxisSettings custom = s;
        custom.escMode = AxisSettings::EscModeCustom;
        custom.escNeutral = 1000;
        QTest::newRow("custom neutral") << custom << 0.0f << 0.0f << 0 << false << 1000;

        // Stored values outside their range are bounded at use.
        AxisSettings negRev = rev;
        negRev.reverseMaxPercent = -50;
        // A negative percentage acts as 0. Multiplied as it stands, -50 would turn reverse into
        // forward drive.
        QTest::newRow("negative reverse maximum") << negRev << 1.0f << 0.0f << -1 << true << 992;
        AxisSettings negGear = gear;
        negGear.gearThrottleLimitPercent[1] = -50;
        // Even with the pedal released, a negative limit must not pull the output below neutral,
        // because that side is the brake.
        QTest::newRow("negative gear limit") << negGear << 0.0f << 0.0f << 2 << false << 992;
        QTest::newRow("negative gear limit with throttle") << negGear << 1.0f << 0.0f << 2 << false << 992;

        // Stored endpoints beyond the channel range act at its ends.
        AxisSettings huge = s;
        huge.escMode = AxisSettings::EscModeCustom;
        huge.escFullForward = 2147483647;
        huge.escFullReverse = -2147483647;
        // The distance from neutral to such an endpoint does not fit an int, so the endpoints must
        // be bounded to 0 and 2047 before any arithmetic with them.
        QTest::newRow("huge endpoints forward") << huge << 1.0f << 0.0f << 0 << false << 2047;
        QTest::newRow("huge endpoints brake") << huge << 0.0f << 1.0f << 0 << false << 0;

        // Endpoints where forward lies below neutral.
        AxisSettings flipped = s;
        flipped.escMode = AxisSettings::EscModeCustom;
        flipped.escNeutral = 992;
        flipped.escFullForward = 172;
        flipped.escFullReverse = 1811;
        AxisSettings flippedGear = flipped;
        flippedGear.gearThrottleLimitEnabled = true;
        flippedGear.gearThrottleLimitPercent[0] = 50;
        QTest::newRow("flipped full throttle") << flipped << 1.0f << 0.0f << 0 << false << 172;
        // With forward at 172 the limit has to work downwards: half of the 820 steps below 992 is
        // 582. A plain minimum would not limit anything here.
        QTest::newRow("flipped gear limit") << flippedGear << 1.0f << 0.0f << 1 << false << 582;
        QTest::newRow("flipped gear limit released") << flippedGear << 0.0f << 0.0f << 1 << false << 992;
        // The gear limit holds back forward drive only, so full braking still reaches the endpoint
        // at 1811.
        QTest::newRow("flipped gear limit braking") << flippedGear << 0.0f << 1.0f << 1 << false << 1811;
    }

    void escMapping()
    {
        QFETCH(AxisSettings, s);
        QFETCH(float, T);
        QFETCH(float, B);
        QFETCH(int, gear);
        QFETCH(bool, reverse);
        QFETCH(int, expected);
        QCOMPARE(ch2Once(s, T, B, gear, reverse), expected);
    }

    void caps_data()
    {
        QTest::addColumn<AxisSettings>("s");
        QTest::addColumn<LoungeState>("lounge");
        QTest::addColumn<bool>("pit");
        QTest::addColumn<float>("T");
        QTest::addColumn<int>("expected");

        const AxisSettings s = plainSettings();
        LoungeState both;
        both.pitLimiter = true;
        both.speedCap = true;
        // Both race limits apply and the lower one wins: 30 % of 819 is 245.7, which gives 1237.
        QTest::newRow("race pit 30 and cap 60") << s << both << false << 1.0f << 1237;
        LoungeState stopped;
        stopped.stopped = true;
        QTest::newRow("race stop") << s << stopped << false << 1.0f << 992;
        // The profile's pit limiter is an absolute channel value, 1200 by default, and not a
        // percentage like the race caps.
        QTest::newRow("profile pit limiter") << s << LoungeState() << true << 1.0f << 1200;
        // The pedal asks for less than 1200, so its 1055 passes unchanged: the limiter lowers the
        // throttle but does not raise it.
        QTest::newRow("pit limiter below throttle") << s << LoungeState() << true << 0.1f << 1055;

        AxisSettings lowPit = s;
        lowPit.pitLimiterValue = 600;
        // A pit value of 600 lies on the brake side. It is held at neutral, so that the limiter
        // cannot brake the car or drive it backwards.
        QTest::newRow("pit value below neutral") << lowPit << LoungeState() << true << 0.0f << 992;
        QTest::newRow("pit value below neutral with throttle") << lowPit << LoungeState() << true << 1.0f << 992;

        LoungeState negCap;
        negCap.speedCap = true;
        negCap.speedCapPercent = -20;
        QTest::newRow("negative race cap released") << s << negCap << false << 0.0f << 992;

        AxisSettings flipped = s;
        flipped.escMode = AxisSettings::EscModeCustom;
        flipped.escFullForward = 172;
        flipped.escFullReverse = 1811;
        LoungeState cap;
        cap.speedCap = true;
        cap.speedCapPercent = 50;
        // With flipped endpoints the cap is measured from neutral toward 172, so 50 % gives 992 -
        // 410, or 582.
        QTest::newRow("flipped race cap") << flipped << cap << false << 1.0f << 582;
        QTest::newRow("flipped race cap released") << flipped << cap << false << 0.0f << 992;
        // The default pit value of 1200 lies on the brake side once forward runs downwards, so the
        // output stops at neutral.
        QTest::newRow("flipped pit limiter holds neutral") << flipped << LoungeState() << true << 1.0f << 992;
    }

    void caps()
    {
        QFETCH(AxisSettings, s);
        QFETCH(LoungeState, lounge);
        QFETCH(bool, pit);
        QFETCH(float, T);
        QFETCH(int, expected);
        QCOMPARE(ch2Once(s, T, 0.0f, 0, false, lounge, pit), expected);
    }

    // The profile allows reverse and the driver selects it, but the race state has the last word:
    // full throttle yields neutral and not forward drive.
    void reverseNotAllowedHoldsNeutral()
    {
        AxisSettings s = plainSettings();
        s.reverseEnabled = true;
        LoungeState lounge;
        lounge.reverseAllowed = false;
        QCOMPARE(ch2Once(s, 1.0f, 0.0f, -1, true, lounge), 992);
    }

    void stuckThrottleLatchesUntilReleased()
    {
        AxisSettings s = plainSettings();
        s.stuckThrottleDetectionEnabled = true;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        // The pedal is nearly full on the very first tick after the reset, which sets the latch.
        // Neutral then holds for as long as the pedal stays down.
        in.throttle = 0.95f;
        for (int i = 0; i < 10; ++i)
            QCOMPARE(p.step(s, {}, in).ch2, 992);
        // A single tick with the pedal near zero clears the latch, and full throttle works on the
        // next one.
        in.throttle = 0.05f;
        p.step(s, {}, in);
        in.throttle = 1.0f;
        QCOMPARE(p.step(s, {}, in).ch2, 1811);
    }

    // The stuck check looks only at the first tick after a reset. Half throttle there does not set
    // the latch, and 0.95 later on counts as normal driving.
    void latchOnlyOnFirstTick()
    {
        AxisSettings s = plainSettings();
        s.stuckThrottleDetectionEnabled = true;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        in.throttle = 0.5f;
        p.step(s, {}, in);
        in.throttle = 0.95f;
        QVERIFY(p.step(s, {}, in).ch2 > 992);
        QVERIFY(!p.throttleLatched());
    }

    // A jump from 0.05 to 0.85 within one 7 ms tick counts as a fault of the pedal. The pipeline
    // answers with neutral and a flag; the stop itself is left to the caller.
    void spikeGivesNeutralAndAsksForStop()
    {
        AxisSettings s = plainSettings();
        s.throttleSpikeRejectionEnabled = true;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        in.throttle = 0.05f;
        QVERIFY(!p.step(s, {}, in).spikeDetected);
        in.throttle = 0.85f;
        const auto out = p.step(s, {}, in);
        QVERIFY(out.spikeDetected);
        QCOMPARE(out.ch2, 992);
    }

    void softStartCapsThrottle()
    {
        AxisSettings s = plainSettings();
        s.softStartEnabled = true;
        s.softStartDurationSec = 30;
        s.softStartFloorPercent = 10;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        in.throttle = 0.0f;
        // 15 s of ticks at 7 ms, the last one with full throttle.
        const int ticks = 15000 / 7;
        // The ramp runs on ticks, not on pedal travel: it advances during these steps although the
        // throttle is released.
        for (int i = 0; i < ticks - 1; ++i)
            p.step(s, {}, in);
        in.throttle = 1.0f;
        // 2142 ticks are 14994 ms, just short of half the duration: the cap
        // is 0.1 + 0.9 × 14994 / 30000, which maps to 992 + 819 × 0.5388.
        QCOMPARE(p.step(s, {}, in).ch2, 1433);
        QVERIFY(p.softStartActive());
    }

    // A held full pedal climbs for the whole duration: never full before it
    // ends, never a step larger than one tick's share, full once it has.
    void softStartRampsForItsWholeDuration_data()
    {
        QTest::addColumn<int>("durationSec");
        QTest::addColumn<int>("floorPercent");
        QTest::newRow("defaults, 30 s from 10 %") << 30 << 10;
        QTest::newRow("4 s from 0 %") << 4 << 0;
    }

    void softStartRampsForItsWholeDuration()
    {
        QFETCH(int, durationSec);
        QFETCH(int, floorPercent);
        AxisSettings s = plainSettings();
        s.softStartEnabled = true;
        s.softStartDurationSec = durationSec;
        s.softStartFloorPercent = floorPercent;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        in.throttle = 1.0f;
        const int durationMs = durationSec * 1000;
        // One tick may raise the cap by 7 / duration of the 819 steps above neutral.
        const int maxStep = 1 + 819 * CarThrottlePipeline::TickMs / durationMs;
        int previous = 0;
        int elapsed = 0;
        // The loop ends before the tick that would reach the duration. For 4 s that is 571 steps
        // or 3997 ms, and the 572nd, checked after the loop, crosses 4000.
        for (; elapsed + CarThrottlePipeline::TickMs < durationMs; elapsed += CarThrottlePipeline::TickMs) {
            const int ch2 = p.step(s, {}, in).ch2;
            QVERIFY2(ch2 < 1811, qPrintable(QStringLiteral("full at %1 ms").arg(elapsed)));
            // 0 means there is no earlier value yet. The first tick starts at the floor and has
            // nothing to be compared with.
            if (previous > 0)
                QVERIFY2(ch2 >= previous && ch2 - previous <= maxStep,
                         qPrintable(QStringLiteral("%1 -> %2 at %3 ms").arg(previous).arg(ch2).arg(elapsed)));
            previous = ch2;
            QVERIFY(p.softStartActive());
        }
        // The tick that reaches the duration ends the ramp at full.
        QCOMPARE(p.step(s, {}, in).ch2, 1811);
        QVERIFY(!p.softStartActive());
    }

    // A duration of 0 or less leaves no time to ramp over, so it means full throttle on the first
    // tick and not a division by zero or a cap that stays for good.
    void softStartWithoutDurationIsOff()
    {
        AxisSettings s = plainSettings();
        s.softStartEnabled = true;
        for (int d : {0, -5}) {
            s.softStartDurationSec = d;
            QCOMPARE(ch2Once(s, 1.0f, 0.0f), 1811);
        }
    }

    void softStartFloorIsBounded()
    {
        AxisSettings s = plainSettings();
        s.softStartEnabled = true;
        s.softStartFloorPercent = 500; // stored nonsense acts as 100 %
        // A floor of 100 % leaves nothing to ramp, so the first tick is already full. With the
        // floor at 0 % below, one tick of the ramp is too little to move CH2 off neutral.
        QCOMPARE(ch2Once(s, 1.0f, 0.0f), 1811);
        s.softStartFloorPercent = -500; // acts as 0 %
        QCOMPARE(ch2Once(s, 1.0f, 0.0f), 992);
    }

    void releaseRearmsLatchAndSoftStart()
    {
        AxisSettings s = plainSettings();
        s.softStartEnabled = true;
        CarThrottlePipeline p;
        p.reset(s);
        p.rearmAfterRelease(s);
        CarThrottlePipeline::Input in;
        in.throttle = 1.0f;
        // Neutral here is the latch at work, since the soft start floor alone would let some
        // throttle through. The latch holds although stuck throttle detection is switched off in
        // these settings.
        QCOMPARE(p.step(s, {}, in).ch2, 992);
        in.throttle = 0.0f;
        p.step(s, {}, in);
        in.throttle = 1.0f;
        const int ch2 = p.step(s, {}, in).ch2;
        // The default floor of 10 % is about 82 steps above neutral, so anything under 1100 shows
        // that the ramp began again and did not jump to full.
        QVERIFY(ch2 > 992 && ch2 < 1100); // soft start again from its floor
    }

    void raceStopLeavesNoForwardToDecayFrom_data()
    {
        QTest::addColumn<bool>("heldAtRelease");
        QTest::newRow("throttle held through the release") << true;
        QTest::newRow("throttle lifted at the release") << false;
    }

    void raceStopLeavesNoForwardToDecayFrom()
    {
        // A stop forces neutral; the smoothed output must go with it, or the
        // first tick after the release decays from full forward.
        QFETCH(bool, heldAtRelease);
        AxisSettings s = plainSettings();
        // Smoothing is what makes this case matter, because it keeps an output value from tick to
        // tick that can outlast the stop.
        s.smoothDeceleration = true;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        in.throttle = 1.0f;
        QCOMPARE(p.step(s, {}, in).ch2, 1811);

        LoungeState stopped;
        stopped.stopped = true;
        for (int i = 0; i < 20; ++i)
            QCOMPARE(p.step(s, stopped, in).ch2, 992);

        p.rearmAfterRelease(s);
        // Both rows expect neutral for different reasons: a held pedal is caught by the latch, and
        // a lifted one must find no stored forward value to decay from.
        in.throttle = heldAtRelease ? 1.0f : 0.0f;
        // Even the fastest decay from full forward takes about 100 ticks, so a leftover would
        // still be visible within these twenty.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(p.step(s, {}, in).ch2, 992);
    }

    void smoothDecelerationWithForwardBelowNeutral()
    {
        AxisSettings s = plainSettings();
        s.escMode = AxisSettings::EscModeCustom;
        s.escNeutral = 992;
        s.escFullForward = 172;
        s.escFullReverse = 1811;
        s.smoothDeceleration = true;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;

        // A released brake returns to neutral at once, as with forward above
        // neutral: the ESC must not go on braking or reversing.
        in.brake = 1.0f;
        QCOMPARE(p.step(s, {}, in).ch2, 1811);
        in.brake = 0.0f;
        // Only forward drive decays slowly. A brake let go drops straight to neutral, even though
        // its value of 1811 lies where forward usually does.
        QCOMPARE(p.step(s, {}, in).ch2, 992);

        // Released throttle decays from full forward toward neutral.
        in.throttle = 1.0f;
        QCOMPARE(p.step(s, {}, in).ch2, 172);
        in.throttle = 0.0f;
        int last = 172;
        int ticks = 0;
        for (; ticks < 5000; ++ticks) {
            const int ch2 = p.step(s, {}, in).ch2;
            // In this layout the decay climbs from 172 to 992. It may neither turn back nor pass
            // neutral, because above it the car would brake.
            QVERIFY2(ch2 >= last && ch2 <= 992, qPrintable(QString::number(ch2)));
            last = ch2;
            if (ch2 == 992)
                break;
        }
        // The same 3.7 s or so as the mirror image with the default rate.
        QVERIFY2(ticks >= 450 && ticks <= 520, qPrintable(QString::number(ticks)));
    }

    void smoothDecelerationRamps_data()
    {
        QTest::addColumn<int>("rate");
        // The limits are in ticks of 7 ms, so 450 to 520 ticks are roughly 3.2 to 3.6 s. The
        // margin leaves room for rounding while still telling the rates apart.
        QTest::addColumn<int>("minTicks");
        QTest::addColumn<int>("maxTicks");
        // Full forward to the snap band above neutral.
        QTest::newRow("default rate about 3.7 s") << 20 << 450 << 520;
        QTest::newRow("rate 0 about 0.86 s") << 0 << 100 << 125;
        QTest::newRow("negative rate acts as 0") << -50 << 100 << 125;
        // A larger rate means a slower decay: 100 takes almost 2000 ticks where 0 needs little
        // more than 100. Out-of-range values act as the nearest end of 0 to 100.
        QTest::newRow("huge rate acts as 100") << 100000 << 1900 << 2000;
    }

    void smoothDecelerationRamps()
    {
        QFETCH(int, rate);
        QFETCH(int, minTicks);
        QFETCH(int, maxTicks);
        AxisSettings s = plainSettings();
        s.smoothDeceleration = true;
        s.decelRate = rate;
        CarThrottlePipeline p;
        p.reset(s);
        CarThrottlePipeline::Input in;
        in.throttle = 1.0f;
        // One tick brings the output to full forward, because smoothing does not slow a rise.
        // Every decay therefore starts from the same 1811.
        QCOMPARE(p.step(s, {}, in).ch2, 1811);
        in.throttle = 0.0f;
        int ticks = 0;
        int last = 1811;
        // 5000 ticks are well above the largest limit, so an output that does not reach neutral
        // ends the loop and fails the check below instead of hanging the test.
        while (ticks < 5000) {
            const int ch2 = p.step(s, {}, in).ch2;
            QVERIFY2(ch2 <= last, "the output never rises after release");
            last = ch2;
            ++ticks;
            if (ch2 == 992)
                break;
        }
        QVERIFY2(ticks >= minTicks && ticks <= maxTicks, qPrintable(QString::number(ticks)));
    }
};

QTEST_GUILESS_MAIN(TestCarThrottlePipeline)
#include "tst_carthrottlepipeline.moc"
