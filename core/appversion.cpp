#include "core/appversion.h"

namespace velarc {

QString applicationVersion()
{
    return QStringLiteral(KIVO_APP_VERSION);
}

} // namespace velarc
