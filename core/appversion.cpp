#include "core/appversion.h"

#include <QtGlobal>

namespace velarc {

QString applicationVersion()
{
    return QStringLiteral(KIVO_APP_VERSION);
}

QString buildPlatformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Unknown");
#endif
}

QString buildDateText()
{
    // __DATE__ pads a one-digit day with a blank ("Nov  1 2026").
    return QString::fromLatin1(__DATE__ " " __TIME__).simplified();
}

} // namespace velarc
