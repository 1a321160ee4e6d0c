#pragma once

#include "core/axissettings.h"
#include "core/loungestate.h"

namespace velarc {

// The throttle and brake road of one car tick: the safety filters, the ESC
// mapping onto CH2 and the caps. Pure arithmetic on its own state, so the
// controller's tick stays thin and the maths is testable without devices.
class CarThrottlePipeline
{
public:
    static constexpr int TickMs = RcChannels::FrameIntervalMs;
    // Pedal threshold and the forward/reverse scaling, single precision.
    static constexpr float PedalThreshold = 50.0f / 2047.0f;
    static constexpr float PedalScale = 1.0f - PedalThreshold;
    static constexpr float LowThrottle = 0.1f;
    static constexpr float StuckThrottle = 0.9f;
    static constexpr float SpikeThrottle = 0.8f;
    static constexpr int StuckCheckTicks = 3;
    static constexpr float SnapToNeutral = 1.075f;

    struct Endpoints
    {
        int neutral = AxisSettings::StandardNeutral;
        int fullForward = AxisSettings::StandardFullForward;
        int fullReverse = AxisSettings::StandardFullReverse;
    };

    struct Input
    {
        float throttle = 0.0f; // after the throttle axis shaping, 0..1
        float brake = 0.0f;    // after the brake axis shaping, 0..1
        int gear = 0;          // -1 reverse, 0 neutral, 1..7
        bool reverseActive = false;
        bool pitLimiterRequested = false;
    };

    struct Output
    {
        int ch2 = AxisSettings::StandardNeutral;
        bool spikeDetected = false;
        bool hasThrottle = false;
        bool hasBrake = false;
        int targetBeforeGearLimit = AxisSettings::StandardNeutral;
        float currentOutputBefore = 0.0f;
    };

    static Endpoints endpoints(const AxisSettings &s);

    // Resets the run-time state as a start of transmission does.
    void reset(const AxisSettings &s);
    // After a race-control release: latch the throttle and restart soft start.
    void rearmAfterRelease(const AxisSettings &s);

    Output step(const AxisSettings &s, const LoungeState &lounge, const Input &in);

    float currentOutput() const { return m_currentOut; }
    bool throttleLatched() const { return m_latch; }
    bool softStartActive() const { return m_softStart; }

private:
    float m_currentOut = AxisSettings::StandardNeutral;
    bool m_currentOutSet = false;
    bool m_softStart = false;
    int m_softStartElapsedMs = 0;
    bool m_stuckCheck = false;
    bool m_latch = false;
    int m_stuckTicks = 0;
    float m_prevThrottle = 0.0f;
};

// Limits a channel value to at most `travel` units from neutral toward full
// forward, whichever side of neutral forward lies on; never crosses neutral.
int capForwardTravel(int value, int neutral, int fullForward, int travel);

} // namespace velarc
