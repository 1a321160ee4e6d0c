// Race-control state kept by the station.
#include "core/velarccontroller.h"

#include <QSettings>

#include <algorithm>

namespace velarc {

namespace {
const QString kLoungeGroup = QStringLiteral("lounge");
} // namespace

void VelarcController::loadLoungeState()
{
    QSettings s;
    s.beginGroup(kLoungeGroup);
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

void VelarcController::onLoungeWatchdog()
{
}

} // namespace velarc
