#include "core/helicopterconfig.h"

#include <algorithm>
#include <cmath>

namespace velarc {

float HeliCurve::evaluate(float x) const
{
    // NaN from a broken axis reads as the curve's start.
    const float c = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    const float s = c * float(PointCount - 1);
    const int i = int(s);
    if (i >= PointCount - 1)
        return points[PointCount - 1];
    const float y = points[size_t(i)] + (points[size_t(i + 1)] - points[size_t(i)]) * (s - float(i));
    return std::clamp(y, 0.0f, 1.0f);
}

} // namespace velarc
