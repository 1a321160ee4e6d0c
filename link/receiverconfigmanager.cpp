#include "link/receiverconfigmanager.h"

#include "core/profile.h"
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"

namespace velarc {

namespace {
constexpr quint8 kGps = 0x02;
constexpr quint8 kAttitude = 0x1E;
constexpr quint8 kCarMotion = 0x23;
} // namespace

ReceiverConfigManager::ReceiverConfigManager(VelarcController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    connect(controller, &VelarcController::receiverDataReceived, this, &ReceiverConfigManager::onReceiverLine);
    connect(controller, &VelarcController::receiverConnectedChanged, this,
            &ReceiverConfigManager::onReceiverConnectedChanged);
    connect(controller, &VelarcController::gpsUpdated, this, &ReceiverConfigManager::stateChanged);
    connect(controller, &VelarcController::runningChanged, this, &ReceiverConfigManager::stateChanged);
    if (ProfileManager *profiles = controller->profileManager()) {
        connect(profiles, &ProfileManager::activeProfileChanged, this, [this] {
            emit settingsChanged();
            emit capsChanged();
        });
    }
}

ReceiverCaps ReceiverConfigManager::receiverCaps() const
{
    ProfileManager *profiles = m_controller->profileManager();
    const Profile *p = profiles ? profiles->activeProfile() : nullptr;
    return p ? p->receiverCaps : ReceiverCaps();
}

ReceiverSettings ReceiverConfigManager::receiverSettings() const
{
    ProfileManager *profiles = m_controller->profileManager();
    const Profile *p = profiles ? profiles->activeProfile() : nullptr;
    return p ? p->receiverSettings : ReceiverSettings();
}

void ReceiverConfigManager::onReceiverLine(const QString &line)
{
    Q_UNUSED(line);
}

void ReceiverConfigManager::onReceiverConnectedChanged(bool connected)
{
    if (!connected)
        m_usbReport.clear();
}

void ReceiverConfigManager::noteTelemetryFrame(quint8 type)
{
    if (type != kGps && type != kAttitude && type != kCarMotion)
        return;
    ProfileManager *profiles = m_controller->profileManager();
    Profile *p = profiles->activeProfileMutable();
    if (!p || p->vehicleType != Profile::VehicleRcCar)
        return;
    bool &flag = type == kGps ? p->receiverCaps.gps : p->receiverCaps.imu;
    if (flag)
        return;
    flag = true;
    profiles->saveActiveProfile();
    emit capsChanged();
}

bool ReceiverConfigManager::motionSensorsActive() const
{
    if (m_controller->isReceiverConnected() && m_usbReport.contains(QStringLiteral("MOTION_SENSORS")))
        return m_usbReport.value(QStringLiteral("MOTION_SENSORS")).toString().trimmed() == QLatin1String("1");
    return false;
}

} // namespace velarc
