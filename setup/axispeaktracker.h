#pragma once

#include <array>

namespace velarc {

// Which raw axis the user moved: the largest deviation from where each axis
// stood when listening began. A winner must move more than MinPeak; of equal
// peaks the lowest axis wins.
class AxisPeakTracker
{
public:
    static constexpr int AxisCount = 8;
    static constexpr float MinPeak = 0.3f;
    using Axes = std::array<float, AxisCount>;

    void start(const Axes &baseline);
    void sample(const Axes &now);

    // The winning axis, or -1 when nothing moved more than MinPeak.
    int winner() const;
    float peak(int axis) const { return m_peak[static_cast<unsigned>(axis)]; }

private:
    Axes m_baseline{};
    Axes m_peak{};
};

} // namespace velarc
