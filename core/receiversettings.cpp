#include "core/receiversettings.h"

namespace velarc {

bool ReceiverCaps::isV4() const
{
    if (imu || gps)
        return true;
    const QString major = firmware.section(QLatin1Char('.'), 0, 0).trimmed();
    bool ok = false;
    const int v = major.toInt(&ok);
    return ok && v >= 4;
}

} // namespace velarc
