// The active profile's live settings: the one load path, taken at
// construction and on every profile switch, and the steps only a switch adds.
#include "core/velarccontroller.h"

#include "profiles/profilemanager.h"

namespace velarc {

void VelarcController::loadActiveProfile()
{
    m_currentProfileId = m_profiles->activeProfileId();
    m_axisSettings = m_profiles->activeAxisSettings();
    m_buttonMappings = m_profiles->activeButtonMappings();
    m_led->setSettings(m_profiles->activeLedSettings());
    m_autoStartEnabled = m_profiles->activeAutoStartEnabled();
    m_ffb->load(m_profiles->activeWheelFfb());
    m_telemetry->reloadSensors();
}

void VelarcController::onActiveProfileChanged(const QString &id)
{
    // Another profile brings other endpoints and maybe another vehicle:
    // never swap them under a running stream. A rename keeps the id.
    if (id != m_currentProfileId)
        safetyStop(tr("profile changed"));

    const bool autoStartWas = m_autoStartEnabled;
    loadActiveProfile();
    m_currentProfileId = id;
    giveOpenDevicesTheirMappings();

    if (m_autoStartEnabled != autoStartWas) {
        emit autoStartEnabledChanged(m_autoStartEnabled);
        m_profiles->setActiveAutoStartEnabled(m_autoStartEnabled);
        m_profiles->saveActiveProfile();
        if (m_autoStartEnabled)
            onAutoStartCheck();
    }
    emit profileChanged(id);
}

} // namespace velarc
