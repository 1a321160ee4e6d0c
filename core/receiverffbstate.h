#pragma once

#include <QMetaType>
#include <QString>

namespace velarc {

// Whether the car's receiver sends the force-feedback telemetry the wheel needs.
enum class ReceiverFfbState : int { Unknown = 0, Checking = 1, Detected = 2, Missing = 3 };

inline QString receiverFfbStateName(ReceiverFfbState s)
{
    switch (s) {
    case ReceiverFfbState::Checking: return QStringLiteral("checking");
    case ReceiverFfbState::Detected: return QStringLiteral("detected");
    case ReceiverFfbState::Missing: return QStringLiteral("missing");
    default: return QStringLiteral("unknown");
    }
}

} // namespace velarc

Q_DECLARE_METATYPE(velarc::ReceiverFfbState)
