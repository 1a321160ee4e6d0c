#pragma once

#include <QMetaType>

namespace velarc {

// Road feel gains: cornering, weight and bumps 0..2, smoothing 0..1.
struct FfbFeel
{
    float cornering = 1.0f;
    float weight = 1.0f;
    float bumps = 1.0f;
    float smoothing = 0.5f;

    bool operator==(const FfbFeel &) const = default;
};

// Wheel force feedback.
struct WheelFfbSettings
{
    float strength = 0.35f;
    float centering = 0.5f;
    float nativeCentering = 1.0f;
    bool autoEngage = false;
    FfbFeel feel;

    bool operator==(const WheelFfbSettings &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::FfbFeel)
Q_DECLARE_METATYPE(velarc::WheelFfbSettings)
