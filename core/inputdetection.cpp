/*
 * Learns buttons by polling a device on a timer until one is pressed or a time-out ends the wait.
 * Button detection and shifter detection are independent, each with its own pair of timers and its
 * own active state. A start first cancels the earlier run of its kind, then announces itself and
 * starts the timers. Whichever of press, lost device or time-out comes first cancels the run
 * before it reports the result, so slots may start a new detection straight away. Cancelling from
 * outside sends no result.
 */
#include "core/inputdetection.h"

#include "core/inputdevice.h"

#include <QTimer>

namespace velarc {

// The header only forward-declares InputDevice and has to write 128 as a literal; this ties the
// two together.
static_assert(InputDevice::ButtonCount == 128, "the baseline holds one flag per button");

InputDetection::InputDetection(std::function<InputDevice *(const QString &)> deviceByName, InputDevice *shifter,
                               QObject *parent)
    : QObject(parent)
    , m_deviceByName(std::move(deviceByName))
    , m_shifter(shifter)
{
}

void InputDetection::setTimeouts(int buttonMs, int shifterMs)
{
    // Read when a detection starts, so a run already under way keeps its old time-out.
    m_buttonTimeoutMs = buttonMs;
    m_shifterTimeoutMs = shifterMs;
}

// ---- button detection ----

void InputDetection::startButtonDetection(const QString &deviceName)
{
    InputDevice *device = m_deviceByName(deviceName);
    // Checked before the cancel below, so a start on an absent device reports failure but leaves
    // an earlier detection running.
    if (!device || !device->isConnected()) {
        emit buttonDetectionResult(-1, false);
        return;
    }
    cancelButtonDetection();
    m_buttonActive = true;
    m_buttonDevice = deviceName;

    // Fresh readings make the baseline show what is held now and not at some earlier poll.
    device->poll();
    for (int b = 0; b < InputDevice::ButtonCount; ++b)
        m_buttonBaseline[size_t(b)] = device->button(b);

    // The timers are made on first use.
    if (!m_buttonPoll) {
        m_buttonPoll = new QTimer(this);
        connect(m_buttonPoll, &QTimer::timeout, this, &InputDetection::onButtonPoll);
        m_buttonTimer = new QTimer(this);
        m_buttonTimer->setSingleShot(true);
        connect(m_buttonTimer, &QTimer::timeout, this, &InputDetection::onButtonTimeout);
    }
    emit buttonDetectionStarted(deviceName);
    // A slot of buttonDetectionStarted may already have cancelled.
    if (!m_buttonActive)
        return;
    m_buttonPoll->start(ButtonPollMs);
    m_buttonTimer->start(m_buttonTimeoutMs);
}

void InputDetection::cancelButtonDetection()
{
    // Both timers are created together, so testing one is enough.
    if (m_buttonPoll) {
        m_buttonPoll->stop();
        m_buttonTimer->stop();
    }
    m_buttonActive = false;
    m_buttonBaseline.fill(false);
}

void InputDetection::onButtonPoll()
{
    if (!m_buttonActive)
        return;
    // The device is looked up by name at each poll, so no pointer is kept that could outlive it.
    InputDevice *device = m_deviceByName(m_buttonDevice);
    if (!device || !device->isConnected()) {
        cancelButtonDetection();
        emit buttonDetectionResult(-1, false);
        return;
    }
    device->poll();
    for (int b = 0; b < InputDevice::ButtonCount; ++b) {
        const bool pressed = device->button(b);
        bool &held = m_buttonBaseline[size_t(b)];
        if (held) {
            // Held at the start: counts only once released and pressed again.
            if (!pressed)
                held = false;
            continue;
        }
        if (pressed) {
            // Cancel before the signal: the other way round it would stop a detection that a slot
            // has just started.
            cancelButtonDetection();
            emit buttonDetectionResult(b, true);
            return;
        }
    }
}

void InputDetection::onButtonTimeout()
{
    if (!m_buttonActive)
        return;
    cancelButtonDetection();
    emit buttonDetectionResult(-1, false);
}

// ---- shifter detection ----

void InputDetection::startShifterDetection(int position)
{
    if (!m_shifter->isConnected()) {
        emit shifterDetectionResult(position, -1, false);
        return;
    }
    // Resets the position to -1, the mark for no detection, so the new position has to be set
    // after it.
    cancelShifterDetection();
    m_shifterPosition = position;
    if (!m_shifterPoll) {
        m_shifterPoll = new QTimer(this);
        connect(m_shifterPoll, &QTimer::timeout, this, &InputDetection::onShifterPoll);
        m_shifterTimer = new QTimer(this);
        m_shifterTimer->setSingleShot(true);
        connect(m_shifterTimer, &QTimer::timeout, this, &InputDetection::onShifterTimeout);
    }
    emit shifterDetectionStarted(position);
    // A slot of shifterDetectionStarted may have cancelled or started another.
    if (m_shifterPosition != position)
        return;
    m_shifterPoll->start(ShifterPollMs);
    m_shifterTimer->start(m_shifterTimeoutMs);
}

void InputDetection::cancelShifterDetection()
{
    if (m_shifterPoll) {
        m_shifterPoll->stop();
        m_shifterTimer->stop();
    }
    m_shifterPosition = -1;
}

void InputDetection::onShifterPoll()
{
    if (m_shifterPosition < 0)
        return;
    if (!m_shifter->isConnected()) {
        cancelShifterDetection();
        emit shifterDetectionResult(-1, -1, false);
        return;
    }
    m_shifter->poll();
    // Unlike button detection there is no baseline, so a gear already engaged is learned at the
    // first poll. With several buttons down the lowest index wins.
    for (int b = 0; b < InputDevice::ButtonCount; ++b) {
        if (!m_shifter->button(b))
            continue;
        // Copied first, because the cancel clears the field that both signals need.
        const int position = m_shifterPosition;
        cancelShifterDetection();
        emit shifterButtonLearned(position, b);
        emit shifterDetectionResult(position, b, true);
        return;
    }
}

void InputDetection::onShifterTimeout()
{
    if (m_shifterPosition < 0)
        return;
    const int position = m_shifterPosition;
    cancelShifterDetection();
    emit shifterDetectionResult(position, -1, false);
}

} // namespace velarc
