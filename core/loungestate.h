#pragma once

#include <QMetaType>
#include <QString>

namespace velarc {

// The station's race-control state: stop, caps, reverse permission and the
// heartbeat watchdog. The first seven fields are persisted.
struct LoungeState
{
    static constexpr int MinHeartbeatTimeoutMs = 500;
    static constexpr int MaxHeartbeatTimeoutMs = 30000;

    bool stopped = false;
    QString stopReason;
    bool pitLimiter = false;
    int pitLimiterPercent = 30;
    bool speedCap = false;
    int speedCapPercent = 60;
    bool reverseAllowed = true;
    bool watchdogEnabled = false;
    int heartbeatTimeoutMs = 2000;

    bool operator==(const LoungeState &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::LoungeState)
