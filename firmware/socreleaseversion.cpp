#include "firmware/socreleaseversion.h"

namespace velarc {

bool isSendableSocVersion(const QString &version)
{
    for (QChar c : version) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace velarc
