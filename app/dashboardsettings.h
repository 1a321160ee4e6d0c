#pragma once

#include <QMetaType>

namespace velarc {

// The full-screen dashboard's three simulation settings and its unit, stored
// in the settings group "dashboard". Top speed is always kept in km/h.
struct DashboardSettings
{
    static constexpr const char *Group = "dashboard";
    static constexpr double MphPerKmh = 0.621371;

    bool useMph = false;
    int topSpeedKmh = 120; // km/h
    int accel = 45;        // km/h per second at full throttle from standstill
    int decel = 90;        // km/h per second at full brake

    // Reads the four keys of the application's settings; a key that is
    // missing or holds no number keeps the field's current value.
    void load();
    // Writes the four keys.
    void save() const;

    // Unit conversions, rounded half away from zero.
    static int kmhToMph(int kmh);
    static int mphToKmh(int mph);

    bool operator==(const DashboardSettings &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::DashboardSettings)
