#pragma once

#include <QMetaType>
#include <QString>

namespace velarc {

// What InputDevice::checkFfb found out about a wheel's force feedback.
struct FfbCheckResult
{
    bool enumerated = false;     // a device is open and its last poll succeeded
    bool ffbCapable = false;
    bool exclusive = false;      // held exclusively after the check
    bool hasFfbAxis = false;
    bool constantForce = false;  // the constant-force effect exists or could be made
    int errorCode = 0;           // last effect-creation result when constantForce is false
    QString errorText;           // the attempts made, when constantForce is false

    bool operator==(const FfbCheckResult &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::FfbCheckResult)
