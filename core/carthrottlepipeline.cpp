/*
 * Turns one tick's throttle and brake into a CH2 value. After reset() has armed the start-up
 * checks, step() filters the throttle, maps the pedals between the ESC endpoints, smooths the
 * result and applies the caps last. The smoothed output, the latch and the soft-start clock carry
 * over from tick to tick, and time is counted in calls, so step() has to run once per TickMs.
 */
#include "core/carthrottlepipeline.h"

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

int percent(int p)
{
    return std::clamp(p, 0, 100);
}

bool softStartUsable(const AxisSettings &s)
{
    return s.softStartEnabled && s.softStartDurationSec > 0;
}

} // namespace

int capForwardTravel(int value, int neutral, int fullForward, int travel)
{
    travel = std::max(0, travel);
    if (fullForward >= neutral)
        return std::min(value, neutral + travel);
    return std::max(value, neutral - travel);
}

CarThrottlePipeline::Endpoints CarThrottlePipeline::endpoints(const AxisSettings &s)
{
    if (s.escMode == AxisSettings::EscModeStandard)
        return {};
    // Files and the API carry any int; outside the channel range the
    // differences of the road could overflow.
    const auto channel = [](int v) { return std::clamp(v, 0, 2047); };
    return {channel(s.escNeutral), channel(s.escFullForward), channel(s.escFullReverse)};
}

void CarThrottlePipeline::reset(const AxisSettings &s)
{
    // With no output set yet, the first step() takes its target at once instead of decaying toward
    // it.
    m_currentOutSet = false;
    m_currentOut = float(endpoints(s).neutral);
    m_softStart = softStartUsable(s);
    m_softStartElapsedMs = 0;
    m_stuckCheck = s.stuckThrottleDetectionEnabled;
    m_latch = false;
    m_stuckTicks = 0;
    m_prevThrottle = 0.0f;
}

void CarThrottlePipeline::rearmAfterRelease(const AxisSettings &s)
{
    m_latch = true;
    if (softStartUsable(s)) {
        m_softStart = true;
        m_softStartElapsedMs = 0;
    }
}

CarThrottlePipeline::Output CarThrottlePipeline::step(const AxisSettings &s, const LoungeState &lounge,
                                                      const Input &in)
{
    Output out;
    float T = in.throttle;
    float B = in.brake;

    // Stuck throttle at start: only the first tick can engage the latch.
    if (m_stuckCheck) {
        if (T < LowThrottle) {
            m_stuckCheck = false;
        } else if (m_stuckTicks == 0 && T > StuckThrottle) {
            m_stuckCheck = false;
            m_latch = true;
        }
        ++m_stuckTicks;
        if (m_stuckTicks >= StuckCheckTicks)
            m_stuckCheck = false;
    }

    if (m_latch) {
        if (T < LowThrottle)
            m_latch = false;
        else
            T = 0.0f;
    }

    // m_prevThrottle keeps the filtered value. After a rejected jump it is 0, so a pedal held at
    // 0.95 is rejected again each tick until a reading between 0.1 and 0.8 gets through.
    if (s.throttleSpikeRejectionEnabled && m_prevThrottle < LowThrottle && T > SpikeThrottle) {
        T = 0.0f;
        B = 0.0f;
        out.spikeDetected = true;
    }
    m_prevThrottle = T;

    if (m_softStart) {
        m_softStartElapsedMs += TickMs;
        const float D = float(s.softStartDurationSec) * 1000.0f;
        const float f = float(percent(s.softStartFloorPercent)) / 100.0f;
        if (D > 0.0f) {
            // The ramp is a ceiling, not a factor, so a lighter pedal passes unchanged. With 2 s
            // and a 20 % floor, 500 elapsed ms allow 0.25 * 0.8 + 0.2 = 0.4.
            T = std::min(T, std::min(float(m_softStartElapsedMs) / D, 1.0f) * (1.0f - f) + f);
            if (float(m_softStartElapsedMs) >= D)
                m_softStart = false;
        } else {
            m_softStart = false;
        }
    }

    const Endpoints e = endpoints(s);
    const int N = e.neutral;
    const int F = e.fullForward;
    const int R = e.fullReverse;
    const float P = PedalThreshold;

    int target = N;
    if (in.reverseActive) {
        if (B > P)
            target = N;
        else if (T > P)
            target = int(std::min(float(percent(s.reverseMaxPercent)) / 100.0f, (T - P) / PedalScale) * float(R - N)
                         + float(N));
    } else if (B >= LowThrottle) {
        // 0.9 is the pedal range left above LowThrottle: brake 0.55 gives 0.45 / 0.9, half way to
        // full reverse.
        target = int(float(N) + float(R - N) * ((B - LowThrottle) / 0.9f));
    } else if (B > P) {
        // A light brake fades the throttle out instead of reversing: brake 0.05 halves a throttle
        // of 0.8 to 0.4.
        const float k = (1.0f - B / LowThrottle) * T;
        if (k > P)
            target = int(float(N) + float(F - N) * ((k - P) / PedalScale));
    } else if (T > P) {
        target = int(float(N) + float(F - N) * ((T - P) / PedalScale));
    }

    const bool hasThrottle = T > P;
    const bool hasBrake = B > P;
    const bool neutralHold = s.gearThrottleLimitEnabled && in.gear == 0;
    const bool gearLimited = s.gearThrottleLimitEnabled && in.gear >= 1 && in.gear <= AxisSettings::GearCount;
    out.hasThrottle = hasThrottle;
    out.hasBrake = hasBrake;
    out.targetBeforeGearLimit = target;
    out.currentOutputBefore = m_currentOut;

    auto gearTravel = [&](float scale) {
        // The index is valid only for gears 1 to GearCount, so call this behind gearLimited; gear
        // 0 would index before the array.
        return int(float(percent(s.gearThrottleLimitPercent[size_t(in.gear - 1)])) / 100.0f * scale);
    };
    if (!in.reverseActive && gearLimited)
        target = capForwardTravel(target, N, F, gearTravel(float(std::abs(F - N))));

    // Smooth deceleration. Its rules read "above neutral" as "toward full
    // forward"; with forward below neutral the values are mirrored about
    // neutral for it, so a released brake still returns to neutral at once
    // and only forward travel decays.
    const float rate = float(std::clamp(s.decelRate, 0, 100));
    // A higher rate decays more slowly. Over a span of 819 units, rate 0 drops about 6.67 units a
    // tick and rate 100 about 0.38.
    const float decelStep = float(std::abs(F - N)) * 99.0f / ((rate * 14.0f + 85.0f) * 143.0f);
    const bool mirrored = F < N;
    const auto toForwardUp = [&](float v) { return mirrored ? 2.0f * float(N) - v : v; };
    const float cur = toForwardUp(m_currentOut);
    const float tgt = toForwardUp(float(target));
    float o;
    if (!s.smoothDeceleration) {
        o = neutralHold ? float(N) : tgt;
    } else if (hasBrake) {
        o = tgt;
    } else if (hasThrottle && !neutralHold) {
        if (tgt > cur || !m_currentOutSet)
            o = tgt;
        else if (cur > tgt)
            o = std::max(cur - decelStep, tgt);
        else
            o = cur;
    } else {
        if (!m_currentOutSet) {
            o = neutralHold ? float(N) : tgt;
        } else if (cur > float(N)) {
            // Close to neutral the decay is cut short: with neutral at 1000, an output of 1060
            // goes straight to 1000, while 1200 loses one decelStep.
            if (cur <= float(N) * SnapToNeutral) {
                o = float(N);
            } else {
                o = cur - decelStep;
                if (o < float(N))
                    o = float(N);
            }
        } else {
            o = float(N);
        }
    }
    // Mirroring twice gives the original value, so the same function leads back to real channel
    // units.
    o = toForwardUp(o);
    m_currentOut = o;
    m_currentOutSet = true;

    int ch2 = int(o);
    const int forwardSpan = std::abs(F - N);
    if (!in.reverseActive) {
        if (in.pitLimiterRequested) {
            const int travel = F >= N ? s.pitLimiterValue - N : N - s.pitLimiterValue;
            ch2 = capForwardTravel(ch2, N, F, travel);
        }
        // Capped again because the smoothed output may still be decaying from a higher gear's
        // limit, above the target capped earlier.
        if (gearLimited)
            ch2 = capForwardTravel(ch2, N, F, int(float(forwardSpan) * float(percent(s.gearThrottleLimitPercent[size_t(in.gear - 1)])) / 100.0f));
        // The stricter lounge limit wins; caps of 60 and 40 percent leave 40.
        int c = 100;
        if (lounge.pitLimiter)
            c = std::min(c, percent(lounge.pitLimiterPercent));
        if (lounge.speedCap)
            c = std::min(c, percent(lounge.speedCapPercent));
        if (c < 100)
            ch2 = capForwardTravel(ch2, N, F, int(float(forwardSpan) * float(c) / 100.0f));
    } else if (!lounge.reverseAllowed) {
        ch2 = N;
    }

    // Resetting m_currentOut as well makes smoothing start from neutral when the stop ends, not
    // from the speed before it.
    if (lounge.stopped) {
        ch2 = N;
        m_currentOut = float(N);
    }
    out.ch2 = ch2;
    return out;
}

} // namespace velarc
