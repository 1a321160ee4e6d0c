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
    static constexpr int EscFullReverse = 172;
    static constexpr int EscNeutral = 992;
    static constexpr int EscFullForward = 1811;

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

} // namespace velarc

Q_DECLARE_METATYPE(velarc::RcChannels)
