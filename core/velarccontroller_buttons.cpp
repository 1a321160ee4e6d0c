// Button mappings on the car tick, the mapping and shifter setters, and the
// two detections the setup dialogs learn buttons with.
#include "core/velarccontroller.h"

#include "core/buttoncodes.h"
#include "core/inputdevice.h"
#include "profiles/profilemanager.h"

#include <QTimer>

namespace velarc {

bool VelarcController::isWheelButtonHeld(int code) const
{
    // In car mode every code is tested on the wheel base alone; codes of
    // other devices (160 and above) are never held.
    const InputDevice *const devices[] = {m_wheelBase};
    return isButtonCodeHeld(devices, code);
}

void VelarcController::resetButtonRuntimeState()
{
    m_buttonMappings.resetRuntimeState();
}

void VelarcController::fillButtonChannels()
{
    m_buttonMappings.apply(
        m_channels, CarButtonFirstChannel, CarButtonLastChannel,
        [this](int code) { return isWheelButtonHeld(code); }, TransmitIntervalMs);
}

bool VelarcController::anyPitLimiterButtonHeld() const
{
    return m_buttonMappings.anyPitLimiterButtonHeld([this](int code) { return isWheelButtonHeld(code); });
}

bool VelarcController::buttonMappingUsesChannel(int channel) const
{
    return m_buttonMappings.usesChannel(channel);
}

// ---- setters ----

void VelarcController::setButtonMappings(const ButtonMappingSet &set)
{
    // Toggles, positions and rates start again from their start values.
    m_buttonMappings = set;
    m_buttonMappings.resetRuntimeState();
    m_profiles->setActiveButtonMappings(m_buttonMappings);
    m_profiles->saveActiveProfile();
}

void VelarcController::storeShifterMapping()
{
    DeviceConnection rec = m_profiles->activeDeviceConnections().shifter;
    rec.shifterMapping = m_shifterMapping;
    rec.hasCustomShifterMapping = true;
    m_profiles->setActiveShifterConnection(rec); // saves the profile
}

void VelarcController::setShifterMapping(const ShifterMapping &m)
{
    m_shifterMapping = m;
    storeShifterMapping();
    emit shifterMappingChanged();
}

void VelarcController::setDetectionTimeouts(int buttonMs, int shifterMs)
{
    m_buttonDetectionTimeoutMs = buttonMs;
    m_shifterDetectionTimeoutMs = shifterMs;
}

// ---- button detection ----

InputDevice *VelarcController::detectionDevice(const QString &deviceName) const
{
    if (deviceName == QLatin1String("wheelbase"))
        return m_wheelBase;
    if (deviceName == QLatin1String("pedals"))
        return m_pedals;
    if (deviceName == QLatin1String("shifter"))
        return m_shifter;
    return nullptr;
}

void VelarcController::startButtonDetection(const QString &deviceName)
{
    InputDevice *device = detectionDevice(deviceName);
    if (!device || !device->isConnected()) {
        emit buttonDetectionResult(-1, false);
        return;
    }
    cancelButtonDetection();
    m_buttonDetectionActive = true;
    m_buttonDetectionDevice = deviceName;

    device->poll();
    for (int b = 0; b < InputDevice::ButtonCount; ++b)
        m_buttonDetectionBaseline[size_t(b)] = device->button(b);

    if (!m_buttonDetectionPoll) {
        m_buttonDetectionPoll = new QTimer(this);
        connect(m_buttonDetectionPoll, &QTimer::timeout, this, &VelarcController::onButtonDetectionPoll);
        m_buttonDetectionTimer = new QTimer(this);
        m_buttonDetectionTimer->setSingleShot(true);
        connect(m_buttonDetectionTimer, &QTimer::timeout, this, &VelarcController::onButtonDetectionTimeout);
    }
    emit buttonDetectionStarted(deviceName);
    // A slot of buttonDetectionStarted may already have cancelled.
    if (!m_buttonDetectionActive)
        return;
    m_buttonDetectionPoll->start(ButtonDetectionPollMs);
    m_buttonDetectionTimer->start(m_buttonDetectionTimeoutMs);
}

void VelarcController::cancelButtonDetection()
{
    if (m_buttonDetectionPoll) {
        m_buttonDetectionPoll->stop();
        m_buttonDetectionTimer->stop();
    }
    m_buttonDetectionActive = false;
    m_buttonDetectionBaseline.fill(false);
}

void VelarcController::onButtonDetectionPoll()
{
    if (!m_buttonDetectionActive)
        return;
    InputDevice *device = detectionDevice(m_buttonDetectionDevice);
    if (!device || !device->isConnected()) {
        cancelButtonDetection();
        emit buttonDetectionResult(-1, false);
        return;
    }
    device->poll();
    for (int b = 0; b < InputDevice::ButtonCount; ++b) {
        const bool pressed = device->button(b);
        bool &held = m_buttonDetectionBaseline[size_t(b)];
        if (held) {
            // Held at the start: counts only once released and pressed again.
            if (!pressed)
                held = false;
            continue;
        }
        if (pressed) {
            cancelButtonDetection();
            emit buttonDetectionResult(b, true);
            return;
        }
    }
}

void VelarcController::onButtonDetectionTimeout()
{
    if (!m_buttonDetectionActive)
        return;
    cancelButtonDetection();
    emit buttonDetectionResult(-1, false);
}

// ---- shifter detection ----

void VelarcController::startShifterDetection(int gearIndex)
{
    if (gearIndex < 0 || gearIndex >= ShifterMapping::PositionCount)
        return;
    if (!m_shifter->isConnected()) {
        emit shifterDetectionResult(gearIndex, -1, false);
        return;
    }
    cancelShifterDetection();
    m_shifterDetectionPosition = gearIndex;
    if (!m_shifterDetectionPoll) {
        m_shifterDetectionPoll = new QTimer(this);
        connect(m_shifterDetectionPoll, &QTimer::timeout, this, &VelarcController::onShifterDetectionPoll);
        m_shifterDetectionTimer = new QTimer(this);
        m_shifterDetectionTimer->setSingleShot(true);
        connect(m_shifterDetectionTimer, &QTimer::timeout, this, &VelarcController::onShifterDetectionTimeout);
    }
    emit shifterDetectionStarted(gearIndex);
    if (m_shifterDetectionPosition != gearIndex)
        return;
    m_shifterDetectionPoll->start(ShifterDetectionPollMs);
    m_shifterDetectionTimer->start(m_shifterDetectionTimeoutMs);
}

void VelarcController::cancelShifterDetection()
{
    if (m_shifterDetectionPoll) {
        m_shifterDetectionPoll->stop();
        m_shifterDetectionTimer->stop();
    }
    m_shifterDetectionPosition = -1;
}

void VelarcController::onShifterDetectionPoll()
{
    if (m_shifterDetectionPosition < 0)
        return;
    if (!m_shifter->isConnected()) {
        cancelShifterDetection();
        emit shifterDetectionResult(-1, -1, false);
        return;
    }
    m_shifter->poll();
    for (int b = 0; b < InputDevice::ButtonCount; ++b) {
        if (!m_shifter->button(b))
            continue;
        const int position = m_shifterDetectionPosition;
        cancelShifterDetection();
        m_shifterMapping.buttonIndex[size_t(position)] = b;
        storeShifterMapping();
        emit shifterDetectionResult(position, b, true);
        emit shifterMappingChanged();
        return;
    }
}

void VelarcController::onShifterDetectionTimeout()
{
    if (m_shifterDetectionPosition < 0)
        return;
    const int position = m_shifterDetectionPosition;
    cancelShifterDetection();
    emit shifterDetectionResult(position, -1, false);
}

} // namespace velarc
