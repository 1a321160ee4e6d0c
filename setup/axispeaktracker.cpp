/*
 * Keeps the largest distance of each axis from a baseline: start sets the baseline and clears the
 * peaks, sample can only raise them, and winner picks from them.
 */
#include "setup/axispeaktracker.h"

#include <algorithm>
#include <cmath>

namespace velarc {

void AxisPeakTracker::start(const Axes &baseline)
{
    m_baseline = baseline;
    m_peak.fill(0.0f);
}

void AxisPeakTracker::sample(const Axes &now)
{
    for (int k = 0; k < AxisCount; ++k) {
        const auto i = static_cast<unsigned>(k);
        // Either direction counts: 0.5 falling to 0.1 peaks at 0.4.
        m_peak[i] = std::max(m_peak[i], std::fabs(now[i] - m_baseline[i]));
    }
}

int AxisPeakTracker::winner() const
{
    int best = -1;
    float bestPeak = 0.0f;
    for (int k = 0; k < AxisCount; ++k) {
        // Strictly larger only: the lowest index keeps a tie.
        if (m_peak[static_cast<unsigned>(k)] > bestPeak) {
            best = k;
            bestPeak = m_peak[static_cast<unsigned>(k)];
        }
    }
    return bestPeak > MinPeak ? best : -1;
}

} // namespace velarc
