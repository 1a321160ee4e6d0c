#pragma once

#include <QMetaType>

#include <array>

namespace velarc {

// The motion platform's settings, as the board takes them. Plain value record;
// MotionSystemController::clampSettings brings any record into range.
struct MotionSystemSettings
{
    int intensity = 100;  // %
    int travelMm = 140;   // maximum travel used for motion
    int speedPct = 100;   // %
    int accelPct = 100;   // % ("Smoothness" on the phone page)
    int parkMm = 75;      // park position of every actuator
    int strokeMm = 150;   // mechanical stroke of the actuators
    // For each physical actuator (board output 0..5, shown as A1..A6) the
    // position slot it is mounted at: 0 front left, 1 front right, 2 rear left,
    // 3 rear right, 4 yaw, 5 surge. Always a permutation of 0..5 once clamped.
    std::array<int, 6> actuatorSlots{0, 1, 2, 3, 4, 5};
    bool sleepEnabled = false;  // the board may land and power down when idle
    int sleepSeconds = 10;      // idle time before sleep

    friend bool operator==(const MotionSystemSettings &, const MotionSystemSettings &) = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::MotionSystemSettings)
