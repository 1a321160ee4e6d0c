#pragma once

#include "core/rcchannels.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <array>

namespace velarc {

// Shaping of one input axis: inversion, deadzone, output range, curve and
// the calibrated raw end points.
struct AxisConfig
{
    enum Curve { Linear = 0, Exponential = 1, Logarithmic = 2 };

    QString name;
    bool inverted = false;
    float deadzone = 0.0f;
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
    int curve = Linear;
    float curveExponent = 2.0f;
    float expo = 0.0f;
    float inputMin = -1.0f;
    float inputMax = 1.0f;
    float inputCenter = 0.0f;
    bool useCalibration = false;

    AxisConfig() = default;
    explicit AxisConfig(const QString &axisName) : name(axisName) {}

    // Shapes a raw logical axis value (-1..1): bipolar gives -1..1,
    // unipolar 0..1. Always finite.
    float apply(float x, bool bipolar) const;
    // The calibration step of apply alone.
    float calibrate(float x, bool bipolar) const;
    // The response curve on t in 0..1.
    float applyCurve(float t) const;

    static AxisConfig fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const AxisConfig &) const = default;
};

// The car's four inputs and its drive options (ESC, steering, deceleration,
// pit limiter, gear limits, reverse and the throttle safety filters).
struct AxisSettings
{
    // Index into axes.
    enum Axis { Steering = 0, Throttle = 1, Brake = 2, Clutch = 3 };
    static constexpr int AxisCount = 4;
    static constexpr int GearCount = 7;

    // escMode: 0 uses the standard endpoints, anything else the custom ones.
    static constexpr int EscModeStandard = 0;
    static constexpr int EscModeCustom = 2;
    static constexpr int StandardFullReverse = RcChannels::EscFullReverse;
    static constexpr int StandardNeutral = RcChannels::EscNeutral;
    static constexpr int StandardFullForward = RcChannels::EscFullForward;
    // The wheel's full rotation in degrees; files and clients are held to
    // this range.
    static constexpr int MinWheelRotationDeg = 90;
    static constexpr int MaxWheelRotationDeg = 2520;
    static constexpr int DefaultWheelRotationDeg = 900;

    std::array<AxisConfig, AxisCount> axes{AxisConfig(QStringLiteral("Steering")),
                                           AxisConfig(QStringLiteral("Throttle")),
                                           AxisConfig(QStringLiteral("Brake")),
                                           AxisConfig(QStringLiteral("Clutch"))};
    int escMode = EscModeStandard;
    QString escPresetId;
    int escNeutral = StandardNeutral;
    int escFullForward = StandardFullForward;
    int escFullReverse = StandardFullReverse;
    int steeringLeft = 0;
    int steeringCenter = 1024;
    int steeringRight = 2047;
    int wheelRotationDeg = DefaultWheelRotationDeg;
    int steeringAngleDeg = 0;
    bool smoothDeceleration = false;
    int decelRate = 20;
    bool pitLimiterEnabled = false;
    int pitLimiterValue = 1200;
    bool gearThrottleLimitEnabled = false;
    std::array<int, GearCount> gearThrottleLimitPercent{100, 100, 100, 100, 100, 100, 100};
    bool reverseEnabled = false;
    int reverseButtonIndex = -1;
    int reverseMaxPercent = 100;
    bool softStartEnabled = true;
    int softStartDurationSec = 30;
    int softStartFloorPercent = 10;
    bool stuckThrottleDetectionEnabled = true;
    bool throttleSpikeRejectionEnabled = true;

    static AxisSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const AxisSettings &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::AxisConfig)
Q_DECLARE_METATYPE(velarc::AxisSettings)
