#include "firmware/firmwareversionline.h"

#include <QRegularExpression>

namespace velarc {

bool readFirmwareVersionLine(const QString &line, QString *version)
{
    // The prefix is tested on the line as it came, the bare form trimmed.
    if (line.startsWith(QLatin1String("ORN:"))) {
        if (version)
            *version = line.mid(4).trimmed();
        return true;
    }
    static const QRegularExpression bare(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    const QString trimmed = line.trimmed();
    if (!bare.match(trimmed).hasMatch())
        return false;
    if (version)
        *version = trimmed;
    return true;
}

} // namespace velarc
