#include "core/axissettings.h"

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

constexpr float MinSpan = 0.0001f;
constexpr float MinExpo = 0.0001f;
// Files and the API can carry any deadzone; 1 or more would divide by zero.
constexpr float MaxDeadzone = 0.99f;
constexpr float MinUnipolarDeadzone = 0.02f;
// Below this an exponent makes the curve degenerate (a step or 0/0).
constexpr float MinCurveExponent = 1e-4f;

float usableDeadzone(float dz)
{
    if (!std::isfinite(dz))
        return 0.0f;
    return std::clamp(dz, 0.0f, MaxDeadzone);
}

} // namespace

float AxisConfig::calibrate(float x, bool bipolar) const
{
    if (!useCalibration)
        return x;
    if (bipolar) {
        if (x < inputCenter) {
            const float span = inputCenter - inputMin;
            return span > MinSpan ? -((inputCenter - x) / span) : 0.0f;
        }
        const float span = inputMax - inputCenter;
        return span > MinSpan ? (x - inputCenter) / span : 0.0f;
    }
    const float span = inputMax - inputMin;
    return span > MinSpan ? (x - inputMin) / span : 0.0f;
}

float AxisConfig::applyCurve(float t) const
{
    const float k = curveExponent;
    switch (curve) {
    case Exponential:
        if (!(k > MinCurveExponent))
            return t;
        return std::pow(t, k);
    case Logarithmic:
        if (!(std::fabs(k) >= MinCurveExponent))
            return t;
        return std::log((std::exp(k) - 1.0f) * t + 1.0f) / k;
    default:
        return t;
    }
}

float AxisConfig::apply(float x, bool bipolar) const
{
    float g = calibrate(x, bipolar);
    if (inverted)
        g = -g;

    if (bipolar) {
        const float dz = usableDeadzone(deadzone);
        const float m = std::fabs(g);
        float b = 0.0f;
        if (!(dz > m)) {
            const float s = g > 0.0f ? 1.0f : -1.0f;
            const float t = (m - dz) / (1.0f - dz);
            float c = applyCurve(t);
            // Angle scaling can push past full lock, where a falling
            // logarithmic curve has no value: hold it at full lock.
            if (!std::isfinite(c) && t > 1.0f)
                c = applyCurve(1.0f);
            b = s * c;
        }
        const float e = expo > MinExpo ? expo * b * b * b + (1.0f - expo) * b : b;
        const float d = ((maxOutput - minOutput) * e * 0.5f + (maxOutput + minOutput) * 0.5f - 0.5f) * 2.0f;
        if (!std::isfinite(b) || !std::isfinite(d))
            return 0.0f;
        return std::clamp(d, -1.0f, 1.0f);
    }

    float v;
    if (useCalibration) {
        // A calibrated pedal runs from its recorded rest (0) to its recorded
        // full press (1), so rest stays below the pedal threshold and a full
        // press still reaches the whole output range. Bounds that describe no
        // travel (too close, reversed or not finite) leave the pedal at rest:
        // inverting "no position" must not read as a full press.
        const float span = inputMax - inputMin;
        if (!(span > MinSpan) || !std::isfinite(span))
            return 0.0f;
        const float c = calibrate(x, false);
        v = std::clamp(inverted ? 1.0f - c : c, 0.0f, 1.0f);
    } else {
        v = std::clamp(((inverted ? -x : x) + 1.0f) * 0.5f, 0.0f, 1.0f);
    }
    const float dz = std::max(MinUnipolarDeadzone, usableDeadzone(deadzone));
    if (dz > v)
        return 0.0f;
    const float m = applyCurve((v - dz) / (1.0f - dz));
    const float d = (maxOutput - minOutput) * m + minOutput;
    if (!std::isfinite(m) || !std::isfinite(d))
        return 0.0f;
    return std::clamp(d, 0.0f, 1.0f);
}

} // namespace velarc
