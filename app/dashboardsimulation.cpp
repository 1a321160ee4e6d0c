#include "app/dashboardsimulation.h"

#include "app/dashboardsettings.h"

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// 0..1; NaN becomes 0 (a plain clamp would pass it through).
float unit(float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

} // namespace

float DashboardSimulation::topOf(int topSpeedKmh)
{
    return topSpeedKmh > 1 ? float(topSpeedKmh) : 1.0f;
}

void DashboardSimulation::step(float throttle, float brake, const DashboardSettings &settings)
{
    const float t = unit(throttle);
    const float b = unit(brake);
    const float top = topOf(settings.topSpeedKmh);
    const float accel = float(settings.accel);
    const float decel = float(settings.decel);
    const float v = m_speed;
    const float drive = std::max(0.0f, 1.0f - v / top) * accel * t * TickSeconds;
    const float braking = decel * b * TickSeconds;
    const float drag = (1.0f - t) * decel * CoastDragShare * TickSeconds;
    const float next = v + drive - braking - drag;
    // Stored values from an edited file can be anything: the speed stays a
    // number inside 0..top.
    m_speed = std::isfinite(next) ? std::clamp(next, 0.0f, top) : 0.0f;
    m_clock += TickSeconds;
}

float DashboardSimulation::fraction(int topSpeedKmh) const
{
    return unit(m_speed / topOf(topSpeedKmh));
}

int DashboardSimulation::litSegments(float fraction)
{
    return int(std::lround(unit(fraction) * ShiftLightCount));
}

} // namespace velarc
