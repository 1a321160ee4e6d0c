#pragma once

// Slider positions for stored fractions and exponents.

#include <cmath>
#include <limits>

namespace velarc {

// The slider step a stored value sits on: value × stepsPerUnit, truncated.
// A float that is meant to be on a step (0.07, 2.3) is often a hair below it;
// the tolerance keeps it on its step, so loading and storing again does not
// lose one step each time. Anything further off still truncates.
inline int sliderPosition(double value, int stepsPerUnit)
{
    constexpr double StepTolerance = 0.0001;
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value * stepsPerUnit + StepTolerance);
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return int(t < lo ? lo : (t > hi ? hi : t));
}

} // namespace velarc
