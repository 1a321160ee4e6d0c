#pragma once

namespace velarc {

struct DashboardSettings;

// The dashboard's made-up speed: pedal input turned into a plausible speed
// with the top speed, acceleration and deceleration settings. One step is a
// fixed 16 ms, whatever time really passed. No telemetry feeds it.
class DashboardSimulation
{
public:
    static constexpr float TickSeconds = 0.016f;
    // Coasting drag, as a share of the brake deceleration, whenever the
    // throttle is not fully pressed.
    static constexpr float CoastDragShare = 0.18f;
    static constexpr int ShiftLightCount = 15;

    // The top speed the simulation runs to: at least 1, so the fraction
    // speed / top stays finite.
    static float topOf(int topSpeedKmh);
    // throttle and brake 0..1 (clamped; anything not a number counts as 0).
    void step(float throttle, float brake, const DashboardSettings &settings);

    float speed() const { return m_speed; }
    void setSpeed(float kmh) { m_speed = kmh; }
    // Seconds of animation, advanced by each step.
    float clock() const { return m_clock; }

    // speed / top, clamped to 0..1.
    float fraction(int topSpeedKmh) const;
    // Lit shift-light segments for that fraction, from the left.
    static int litSegments(float fraction);

private:
    float m_speed = 0.0f; // km/h
    float m_clock = 0.0f;
};

} // namespace velarc
