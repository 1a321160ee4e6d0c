// Starting and stopping the channel stream, the safety stop and the
// automatic start.
#include "core/velarccontroller.h"

#include "core/devicesecurity.h"
#include "core/inputdevice.h"
#include "core/steeringmonitor.h"
#include "core/velarcserialport.h"

#include <QTimer>

namespace velarc {

// Either condition is enough: an authorized link or provisioning mode. startTransmission and
// onAutoStartCheck both ask here, so manual and automatic starts obey the same rule.
bool VelarcController::allowListGateOpen() const
{
    return m_link->isAuthorized() || m_security->isProvisioningMode();
}

bool VelarcController::inputsPresent() const
{
    if (isHelicopterMode())
        return m_heliJoystick->isConnected();
    // Pedals wired through the wheel base have no device of their own; combinedPedals lets the
    // wheel base alone count as complete.
    return m_wheelBase->isConnected() && (m_pedals->isConnected() || m_wheelBase->axisMapping().combinedPedals);
}

// Covers the hardware only. A start can still be refused by the allow-list, by configuration mode
// or by a pressed pedal.
bool VelarcController::canStartTransmission() const
{
    return m_txPort->isConnected() && inputsPresent();
}

QString VelarcController::pedalReleaseError() const
{
    // Calibrated with the same apply call as the transmit tick, so the check judges what the car
    // would receive and not the raw axis position.
    const float t = m_axisSettings.axes[AxisSettings::Throttle].apply(throttle(), false);
    const float b = m_axisSettings.axes[AxisSettings::Brake].apply(brake(), false);
    QStringList pressed;
    if (t > PedalReleaseLimit)
        pressed << tr("throttle");
    if (b > PedalReleaseLimit)
        pressed << tr("brake");
    if (pressed.isEmpty())
        return QString();
    if (pressed.size() == 1)
        return tr("Release the %1 pedal before starting transmission.").arg(pressed.at(0));
    return tr("Release the %1 and %2 pedals before starting transmission.").arg(pressed.at(0), pressed.at(1));
}

// Every refusal returns before any state changes, so a failed start leaves the controller as it
// was and can simply be tried again.
void VelarcController::startTransmission()
{
    if (m_running)
        return;
    if (m_link->isConfiguring()) {
        emit errorOccurred(tr("Stop configuring before starting transmission"));
        return;
    }
    if (!m_txPort->isConnected()) {
        emit errorOccurred(tr("RP2040 Bridge not connected"));
        return;
    }
    if (!allowListGateOpen()) {
        emit errorOccurred(tr("Transmitter device is not authorized. Cannot start transmission."));
        return;
    }
    if (isHelicopterMode()) {
        if (!m_heliJoystick->isConnected()) {
            emit errorOccurred(tr("Joystick not connected"));
            return;
        }
        // Armed while stopped, the motor would start at whatever the lever
        // says now: the same check as arming.
        if (m_heliArmed && !heliArmingAllowed()) {
            emit errorOccurred(tr("Lower the collective before arming the motor."));
            return;
        }
    } else {
        if (!m_wheelBase->isConnected()) {
            emit errorOccurred(tr("Wheel base not connected"));
            return;
        }
        const QString pedals = pedalReleaseError();
        if (!pedals.isEmpty()) {
            emit errorOccurred(pedals);
            return;
        }
    }

    m_running = true;
    m_frameCount = 0;
    m_steeringMonitor->reset();
    // Clears what the previous run left in the pipeline, so the new stream does not continue from
    // an old throttle value.
    m_throttlePipeline.reset(m_axisSettings);
    resetButtonRuntimeState();
    resetHelicopterRuntimeState();

    // The first tick comes from the event loop after one interval, so START is written before the
    // first channel frame.
    m_transmitTimer->start(TransmitIntervalMs);
    m_link->write(QByteArrayLiteral("START\n"));

    m_ffb->streamStarted();
    m_telemetry->restartMotionSequence();
    emit runningChanged(true);
}

void VelarcController::stopTransmission()
{
    if (!m_running)
        return;
    // The timer stops before STOP is written, so no channel frame from the tick follows it.
    m_transmitTimer->stop();
    // With the port gone the command is skipped, but the rest still runs, so a lost link also ends
    // in a fully stopped state.
    if (m_txPort->isConnected())
        m_link->write(QByteArrayLiteral("STOP\n"));
    m_running = false;
    m_ffb->streamStopped();
    resetButtonRuntimeState();
    // Disarming here means that the next start does not find the motor still armed from this run.
    disarmHelicopter();
    emit runningChanged(false);
}

void VelarcController::safetyStop(const QString &reason)
{
    // Callers may ask for a stop without checking first; when nothing is running there is no
    // message either.
    if (!m_running)
        return;
    stopTransmission();
    emit errorOccurred(
        tr("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.").arg(reason));
}

void VelarcController::onAutoStartCheck()
{
    // The conditions are tested here so that a check which cannot succeed stays quiet instead of
    // raising errors. startTransmission tests again and adds the pedal check, so a pressed pedal
    // still blocks the start with a message.
    if (m_autoStartEnabled && !m_running && m_txPort->isConnected() && inputsPresent() && allowListGateOpen())
        startTransmission();
}

void VelarcController::onMonitorTimer()
{
    // The same poll that the transmit tick uses, including the gear decision, so inputChanged
    // listeners see current values even when no stream is running.
    pollDevices();
    emit inputChanged();
}

} // namespace velarc
