/*
 * Keeps the dashboard's settings in QSettings and converts speeds between km/h and mph. load() and
 * save() must use the same group and key names, or a saved value is not found again. Whole numbers
 * that cannot be read fall back to the field's present value, and both conversions share one
 * saturating rounding step.
 */
#include "app/dashboardsettings.h"

#include <QSettings>

#include <cmath>
#include <limits>

namespace velarc {

namespace {

int roundToInt(double x)
{
    // Half away from zero; kept inside int so an absurd stored value
    // cannot overflow.
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    const double r = std::round(x);
    // The test is negated so that NaN, which fails every ordered comparison, returns here and
    // never reaches the cast.
    if (!(r > lo))
        return std::numeric_limits<int>::min();
    if (!(r < hi))
        return std::numeric_limits<int>::max();
    return int(r);
}

int readInt(const QSettings &s, const char *key, int current)
{
    bool ok = false;
    const int v = s.value(QLatin1String(key), current).toInt(&ok);
    return ok ? v : current;
}

} // namespace

void DashboardSettings::load()
{
    QSettings s;
    s.beginGroup(QLatin1String(Group));
    useMph = s.value(QStringLiteral("useMph"), useMph).toBool();
    topSpeedKmh = readInt(s, "topSpeedKmh", topSpeedKmh);
    accel = readInt(s, "accel", accel);
    decel = readInt(s, "decel", decel);
}

void DashboardSettings::save() const
{
    QSettings s;
    s.beginGroup(QLatin1String(Group));
    s.setValue(QStringLiteral("useMph"), useMph);
    s.setValue(QStringLiteral("topSpeedKmh"), topSpeedKmh);
    s.setValue(QStringLiteral("accel"), accel);
    s.setValue(QStringLiteral("decel"), decel);
}

int DashboardSettings::kmhToMph(int kmh)
{
    return roundToInt(kmh * MphPerKmh);
}

// 75 mph gives 75 / 0.621371 = 120.70, so 121, while kmhToMph(120) gives 75: converting there and
// back can shift a value by rounding.
int DashboardSettings::mphToKmh(int mph)
{
    return roundToInt(mph / MphPerKmh);
}

} // namespace velarc
