#pragma once

#include <QString>

namespace velarc {

// One channel's reading in the receiver's calibration report
// ("CH1:1500us CRSF:992"): the pulse width in µs and the CRSF value.
struct CalibrationReading
{
    int us = 0;
    int crsf = 0;
};

// Reads channel 1 or 2 from a report line. A number too long for an int is
// no reading at all: it would otherwise turn into 0 and be recorded.
bool readCalibrationChannel(int channel, const QString &line, CalibrationReading *reading);

} // namespace velarc
