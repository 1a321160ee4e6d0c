// Race-control state kept by the station.
#include "core/velarccontroller.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace velarc {

namespace {
// Loading and saving must share this group, or the stored state would not be found again.
const QString kLoungeGroup = QStringLiteral("lounge");
} // namespace

void VelarcController::loadLoungeState()
{
    QSettings s;
    s.beginGroup(kLoungeGroup);
    // A default-constructed state supplies the fallback for each key, so a first run with no
    // stored settings gets the same values as a fresh LoungeState.
    const LoungeState d;
    m_lounge.stopped = s.value(QStringLiteral("stopped"), d.stopped).toBool();
    m_lounge.stopReason = s.value(QStringLiteral("stopReason"), d.stopReason).toString();
    m_lounge.pitLimiter = s.value(QStringLiteral("pitLimiter"), d.pitLimiter).toBool();
    // Stored percentages outside 0..100 would put the cap below neutral.
    m_lounge.pitLimiterPercent = std::clamp(s.value(QStringLiteral("pitLimiterPercent"), d.pitLimiterPercent).toInt(), 0, 100);
    m_lounge.speedCap = s.value(QStringLiteral("speedCap"), d.speedCap).toBool();
    m_lounge.speedCapPercent = std::clamp(s.value(QStringLiteral("speedCapPercent"), d.speedCapPercent).toInt(), 0, 100);
    m_lounge.reverseAllowed = s.value(QStringLiteral("reverseAllowed"), d.reverseAllowed).toBool();
}

// The watchdog switch and its timeout are not stored, and loadLoungeState leaves them alone. A
// stop and its reason are stored, so a stopped car remains stopped after a restart.
void VelarcController::saveLoungeState() const
{
    QSettings s;
    s.beginGroup(kLoungeGroup);
    s.setValue(QStringLiteral("stopped"), m_lounge.stopped);
    s.setValue(QStringLiteral("stopReason"), m_lounge.stopReason);
    s.setValue(QStringLiteral("pitLimiter"), m_lounge.pitLimiter);
    s.setValue(QStringLiteral("pitLimiterPercent"), m_lounge.pitLimiterPercent);
    s.setValue(QStringLiteral("speedCap"), m_lounge.speedCap);
    s.setValue(QStringLiteral("speedCapPercent"), m_lounge.speedCapPercent);
    s.setValue(QStringLiteral("reverseAllowed"), m_lounge.reverseAllowed);
}

// The channel stream is not ended here. The state takes effect through the transmit tick, which
// passes m_lounge to the throttle pipeline each time, so frames keep flowing while race control
// holds the car.
void VelarcController::stopForRaceControl(const QString &reason)
{
    if (m_lounge.stopped)
        return; // the first reason stays
    m_lounge.stopped = true;
    m_lounge.stopReason = reason;
    qInfo().noquote() << QStringLiteral("Race control: STOP (%1)").arg(reason);
    saveLoungeState();
    emit loungeStateChanged();
}

void VelarcController::loungeStop(const QString &reason)
{
    stopForRaceControl(reason);
}

void VelarcController::loungeRelease()
{
    if (!m_lounge.stopped)
        return;
    m_lounge.stopped = false;
    m_lounge.stopReason.clear();
    // As after a start: neutral until the pedal is let go, then the soft
    // start ramp again, so a held pedal does not launch the car.
    m_throttlePipeline.rearmAfterRelease(m_axisSettings);
    // Without a fresh heartbeat time, a release after a lost connection could be undone at the
    // next watchdog check, because the old silence would still exceed the timeout.
    m_heartbeatClock.restart();
    qInfo().noquote() << QStringLiteral("Race control: released");
    saveLoungeState();
    emit loungeStateChanged();
}

// Only proves that race control is alive. It does not lift a stop, not even one caused by missing
// heartbeats; that takes loungeRelease.
void VelarcController::loungeHeartbeat()
{
    m_heartbeatClock.restart();
}

void VelarcController::setLoungePitLimiter(bool on, int percent)
{
    m_lounge.pitLimiter = on;
    // Held to the same 0 to 100 range as on loading, so a request for 130 is stored as 100 and one
    // for -5 as 0.
    m_lounge.pitLimiterPercent = std::clamp(percent, 0, 100);
    saveLoungeState();
    emit loungeStateChanged();
}

void VelarcController::setLoungeSpeedCap(bool on, int percent)
{
    m_lounge.speedCap = on;
    m_lounge.speedCapPercent = std::clamp(percent, 0, 100);
    saveLoungeState();
    emit loungeStateChanged();
}

void VelarcController::setLoungeReverseAllowed(bool allowed)
{
    m_lounge.reverseAllowed = allowed;
    saveLoungeState();
    emit loungeStateChanged();
}

void VelarcController::setLoungeWatchdog(bool enabled, int timeoutMs)
{
    m_lounge.watchdogEnabled = enabled;
    // The clamped value is the one used from here on, so a caller cannot rely on its exact timeout
    // outside the allowed range.
    m_lounge.heartbeatTimeoutMs =
        std::clamp(timeoutMs, LoungeState::MinHeartbeatTimeoutMs, LoungeState::MaxHeartbeatTimeoutMs);
    if (enabled) {
        // Race control gets a full timeout from now.
        m_heartbeatClock.restart();
        m_loungeWatchdog->start();
    } else {
        m_loungeWatchdog->stop();
    }
    emit loungeStateChanged();
}

void VelarcController::onLoungeWatchdog()
{
    // An existing stop is left alone, which also keeps its reason from being replaced.
    if (!m_lounge.watchdogEnabled || m_lounge.stopped)
        return;
    // The limit itself still passes: with a timeout of 2000, an elapsed 2000 is accepted and 2001
    // stops the car. A clock that was never started counts as expired.
    if (m_heartbeatClock.isValid() && m_heartbeatClock.elapsed() <= m_lounge.heartbeatTimeoutMs)
        return;
    // A fixed, untranslated code rather than a sentence. The stop is saved like any other and
    // lasts until loungeRelease.
    stopForRaceControl(QStringLiteral("connection_lost"));
}

} // namespace velarc
