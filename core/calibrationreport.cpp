/*
 * Picks one channel's pulse width and CRSF value out of a report line with a fixed pattern per
 * channel.
 */
#include "core/calibrationreport.h"

#include <QRegularExpression>

namespace velarc {

bool readCalibrationChannel(int channel, const QString &line, CalibrationReading *reading)
{
    static const QRegularExpression ch1(QStringLiteral("CH1:(\\d+)us\\s+CRSF:(\\d+)"));
    static const QRegularExpression ch2(QStringLiteral("CH2:(\\d+)us\\s+CRSF:(\\d+)"));
    if (channel != 1 && channel != 2)
        return false;
    const QRegularExpressionMatch m = (channel == 1 ? ch1 : ch2).match(line);
    if (!m.hasMatch())
        return false;
    bool okUs = false;
    bool okCrsf = false;
    const int us = m.captured(1).toInt(&okUs);
    const int crsf = m.captured(2).toInt(&okCrsf);
    if (!okUs || !okCrsf)
        return false;
    // Written only after both numbers have converted, so a false return leaves the caller's
    // reading as it was.
    reading->us = us;
    reading->crsf = crsf;
    return true;
}

} // namespace velarc
