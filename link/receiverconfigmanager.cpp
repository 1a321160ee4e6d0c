#include "link/receiverconfigmanager.h"

#include "core/crsfprotocol.h"
#include "core/profile.h"
#include "profiles/profilemanager.h"

namespace velarc {

ReceiverConfigManager::ReceiverConfigManager(ProfileManager *profiles, QObject *parent)
    : QObject(parent)
    , m_profiles(profiles)
{
}

void ReceiverConfigManager::onReceiverLine(const QString &)
{
    // Waits for the receiver's settings report, which the receiver configuration reads here.
}

void ReceiverConfigManager::onReceiverConnectedChanged(bool connected)
{
    m_receiverConnected = connected;
    if (!connected)
        m_usbReport.clear();
}

void ReceiverConfigManager::noteTelemetryFrame(quint8 type)
{
    if (type != CrsfProtocol::kTypeGps && type != CrsfProtocol::kTypeAttitude && type != CrsfProtocol::kTypeCarMotion)
        return;
    Profile *p = m_profiles->activeProfileMutable();
    if (!p || p->vehicleType != Profile::VehicleRcCar)
        return;
    bool &flag = type == CrsfProtocol::kTypeGps ? p->receiverCaps.gps : p->receiverCaps.imu;
    if (flag)
        return;
    flag = true;
    m_profiles->saveActiveProfile();
    emit capsChanged();
}

bool ReceiverConfigManager::motionSensorsActive() const
{
    if (m_receiverConnected && m_usbReport.contains(QStringLiteral("MOTION_SENSORS")))
        return m_usbReport.value(QStringLiteral("MOTION_SENSORS")).toString().trimmed() == QLatin1String("1");
    return false;
}

} // namespace velarc
