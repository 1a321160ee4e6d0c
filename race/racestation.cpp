/*
 * Derives a station's flags and caps from its last lounge object on each call, with nothing
 * cached; a missing or wrongly typed value reads as false or 0, so an empty object means
 * unsupported, not stopped and uncapped.
 */
#include "race/racestation.h"

namespace velarc {

bool RaceStation::isLoungeSupported() const
{
    return state == RaceStationState::Online && lounge.value(QLatin1String("supported")).toBool(false);
}

bool RaceStation::isStopped() const
{
    return lounge.value(QLatin1String("stopped")).toBool(false);
}

int RaceStation::speedCapPercent() const
{
    if (!lounge.value(QLatin1String("speedCap")).toBool(false))
        return 0;
    return lounge.value(QLatin1String("speedCapPercent")).toInt(0);
}

int RaceStation::pitLimiterPercent() const
{
    if (!lounge.value(QLatin1String("pitLimiter")).toBool(false))
        return 0;
    return lounge.value(QLatin1String("pitLimiterPercent")).toInt(0);
}

} // namespace velarc
