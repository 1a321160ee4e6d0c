// Telemetry intake and the profile switch.
#include "core/velarccontroller.h"

#include "core/inputdevice.h"
#include "link/receiverconfigmanager.h"
#include "profiles/profilemanager.h"

namespace velarc {

void VelarcController::onCrsfTelemetryFrame(quint8 type, const QByteArray &payload)
{
    emit crsfFrameReceived(type, payload);
    // Runs after the signal, so listeners have already handled the frame when the receiver
    // configuration learns of its type.
    m_receiverConfig->noteTelemetryFrame(type);
}

void VelarcController::onLinkStatisticsReceived(const LinkStatistics &stats)
{
    emit linkStatisticsUpdated(stats);
}

void VelarcController::onCarLinkWatchdog()
{
}

void VelarcController::flushTelemetrySensors()
{
}

void VelarcController::reloadTelemetrySensors()
{
}

void VelarcController::onActiveProfileChanged(const QString &id)
{
    // Another profile brings other endpoints and maybe another vehicle:
    // never swap them under a running stream. A rename keeps the id.
    if (id != m_currentProfileId)
        safetyStop(tr("profile changed"));
    // Updated only after the comparison above, which needs the previous id to tell a switch from a
    // rename.
    m_currentProfileId = id;

    m_axisSettings = m_profiles->activeAxisSettings();
    // Must follow the new axis settings, so that the range applied belongs to this profile.
    applySteeringRange();
    m_buttonMappings = m_profiles->activeButtonMappings();
    m_ledSettings = m_profiles->activeLedSettings();

    // The open devices take the mapping connecting them would give now.
    const DeviceConnections remembered = m_profiles->activeDeviceConnections();
    // Wheel base and pedals share one rule, each paired with its remembered record. A closed
    // device is skipped.
    for (auto [device, rec] : {std::pair{m_wheelBase, remembered.wheelBase}, std::pair{m_pedals, remembered.pedals}}) {
        if (!device->isConnected())
            continue;
        // A custom mapping counts only if it was saved for the very device now open; the name
        // match is exact. Any other device gets the preset for its name, so one wheel never
        // inherits the axes of another.
        if (rec.hasCustomAxisMapping && rec.productName == device->deviceName())
            device->setAxisMapping(rec.axisMapping);
        else
            device->setAxisMapping(InputDevice::axisMappingPreset(device->deviceName()));
    }
    if (m_shifter->isConnected() && remembered.shifter.hasCustomShifterMapping
        && remembered.shifter.productName == m_shifter->deviceName())
        m_shifterMapping = remembered.shifter.shifterMapping;

    const bool autoStart = m_profiles->activeAutoStartEnabled();
    if (autoStart != m_autoStartEnabled) {
        // The member changes before the signal, so a listener asking for the state gets the new
        // value. An unchanged setting skips the signal and the save.
        m_autoStartEnabled = autoStart;
        emit autoStartEnabledChanged(autoStart);
        m_profiles->setActiveAutoStartEnabled(autoStart);
        m_profiles->saveActiveProfile();
        // Comes after the axis settings and mappings are in place, because a start judges the
        // pedals by them.
        if (autoStart)
            onAutoStartCheck();
    }
    loadWheelFfbSettings();
    reloadTelemetrySensors();
    // Sent last, so listeners that read the controller find the new profile fully loaded.
    emit profileChanged(id);
}

} // namespace velarc
