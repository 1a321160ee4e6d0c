/*
 * Builds the translated display name of a local button code, choosing the wording by the range the
 * code falls in.
 */
#include "core/buttoncodes.h"

#include <QCoreApplication>

namespace velarc {

QString buttonCodeName(int local)
{
    using namespace ButtonCodes;
    if (local < 0 || local >= PerDevice)
        return QString();
    if (local < FirstHat)
        return QCoreApplication::translate("ButtonCodes", "Button %1").arg(local);
    if (local < FirstAxisHalf) {
        // The order must follow HatDirection, as the remainder indexes this table. Code 133 has
        // offset 5, so hat 1 and direction 1 give "Hat 2 Right".
        static const char *const directions[] = {QT_TRANSLATE_NOOP("ButtonCodes", "Up"),
                                                 QT_TRANSLATE_NOOP("ButtonCodes", "Right"),
                                                 QT_TRANSLATE_NOOP("ButtonCodes", "Down"),
                                                 QT_TRANSLATE_NOOP("ButtonCodes", "Left")};
        const int hat = (local - FirstHat) / DirectionsPerHat;
        const int direction = (local - FirstHat) % DirectionsPerHat;
        return QCoreApplication::translate("ButtonCodes", "Hat %1 %2")
            .arg(hat + 1)
            .arg(QCoreApplication::translate("ButtonCodes", directions[direction]));
    }
    // Each axis takes two codes, positive first: 159 has offset 15, so axis 7 and an odd remainder
    // give "Axis 8" with a minus sign.
    const int axis = (local - FirstAxisHalf) / 2;
    const bool positive = (local - FirstAxisHalf) % 2 == 0;
    return QCoreApplication::translate("ButtonCodes", "Axis %1 %2")
        .arg(axis + 1)
        .arg(positive ? QStringLiteral("+") : QString(QChar(0x2212)));
}

} // namespace velarc
