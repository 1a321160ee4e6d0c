#pragma once

#include <QMetaType>

#include <algorithm>
#include <array>

namespace velarc {

// The 16 output channels, CH1..CH16 at indices 0..15, in CRSF units. Writes
// are clamped to the 11-bit range; indices outside 0..15 are ignored.
class RcChannels
{
public:
    static constexpr int Count = 16;
    static constexpr int MinValue = 0;
    static constexpr int MaxValue = 2047;
    // The standard ESC endpoints on the throttle channel.
    static constexpr int EscFullReverse = 172;
    static constexpr int EscNeutral = 992;
    static constexpr int EscFullForward = 1811;
    // One frame of all channels goes out this often while streaming.
    static constexpr int FrameIntervalMs = 7;

    int value(int index) const { return (index >= 0 && index < Count) ? m_values[index] : 0; }
    int operator[](int index) const { return value(index); }
    void set(int index, int v)
    {
        if (index >= 0 && index < Count)
            m_values[index] = std::clamp(v, MinValue, MaxValue);
    }
    const std::array<int, Count> &values() const { return m_values; }

    bool operator==(const RcChannels &) const = default;

private:
    std::array<int, Count> m_values{};
};

// What the car tick puts on each channel (indices into RcChannels).
namespace CarChannel {
constexpr int Steering = 0;    // CH1
constexpr int Throttle = 1;    // CH2, the ESC
constexpr int FirstButton = 2; // CH3..CH12 carry the button mappings
constexpr int LastButton = 11;
constexpr int LedPower = 11;   // CH12 when no button mapping uses it
} // namespace CarChannel

} // namespace velarc

Q_DECLARE_METATYPE(velarc::RcChannels)
