// Axis and gear detection on the Mapping page: listen to the device the
// detection started on, then apply what moved or what was pressed.
#include "setup/axisconfigdialog.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace velarc {

// ---- Axis detection -------------------------------------------------------------

QTimer *AxisConfigDialog::detectionTimeout()
{
    // One timer serves both kinds of detection. It is created on first use, and disconnecting it
    // drops the previous detection's handler, so each caller connects its own and then starts it.
    if (!m_timeout) {
        m_timeout = new QTimer(this);
        m_timeout->setSingleShot(true);
    }
    m_timeout->disconnect();
    return m_timeout;
}

// Starts listening for the axis of one role. The detection runs for the whole time-out: polling
// only collects samples, and onDetectAxisTimeout picks the axis.
void AxisConfigDialog::onDetectAxis(int logicalIndex)
{
    if (logicalIndex < 0 || logicalIndex >= AxisMapping::InputCount)
        return;
    InputDevice *device = deviceAt(mappingDevice());
    if (!device || !device->isConnected()) {
        QMessageBox::warning(this, tr("No Device"), tr("No input device is connected. Connect a device first."));
        return;
    }
    // The detections share one time-out: only the newest one runs.
    endAxisDetection();
    endGearDetection();

    // The positions at the start go to the tracker before the first poll, so later samples have a
    // reference.
    AxisPeakTracker::Axes baseline{};
    for (int k = 0; k < AxisPeakTracker::AxisCount; ++k)
        baseline[size_t(k)] = device->axis(k);
    m_peaks.start(baseline);
    // A role of zero or more means that an axis detection is running. Each way of ending it sets
    // the role back to -1.
    m_detectRole = logicalIndex;
    m_detectDevice = device;

    MappingRow &row = m_rows[size_t(logicalIndex)];
    ++row.shownGeneration; // a pending "Detected!" restore is out of date
    row.detect->setText(tr("Listening\u2026"));
    row.detect->setEnabled(false);
    row.chip->setText(tr("Listening\u2026"));
    setChipStyle(row.chip, ChipStyle::Listening);
    kivo::setPropertyAndRepolish(row.frame, "listening", true);

    // The poll timer is kept and connected once. Connecting on each start would make one tick
    // sample several times.
    if (!m_axisPoll) {
        m_axisPoll = new QTimer(this);
        connect(m_axisPoll, &QTimer::timeout, this, &AxisConfigDialog::pollAxisDetection);
    }
    m_axisPoll->start(DetectionPollMs);
    QTimer *timeout = detectionTimeout();
    connect(timeout, &QTimer::timeout, this, [this, logicalIndex] { onDetectAxisTimeout(logicalIndex); });
    timeout->start(m_axisTimeoutMs);
}

void AxisConfigDialog::pollAxisDetection()
{
    if (m_detectRole < 0 || !m_detectDevice) {
        m_axisPoll->stop();
        return;
    }
    AxisPeakTracker::Axes now{};
    for (int k = 0; k < AxisPeakTracker::AxisCount; ++k)
        now[size_t(k)] = m_detectDevice->axis(k);
    m_peaks.sample(now);
}

// The regular end of an axis detection, with or without a result. A call for a role that is no
// longer listening is ignored.
void AxisConfigDialog::onDetectAxisTimeout(int logicalIndex)
{
    if (logicalIndex < 0 || logicalIndex != m_detectRole)
        return;
    const int r = logicalIndex;
    MappingRow &row = m_rows[size_t(r)];
    kivo::setPropertyAndRepolish(row.frame, "listening", false);
    if (m_axisPoll)
        m_axisPoll->stop();
    // The result is written to m_mapping, which belongs to the device shown now, so a winner
    // counts only if that is still the device listened to.
    const bool sameDevice = m_detectDevice == deviceAt(mappingDevice());
    const int winner = sameDevice ? m_peaks.winner() : -1;
    // Cleared before the result is applied, because refreshMappingWidgets leaves the chip of a
    // listening role alone.
    m_detectRole = -1;
    m_detectDevice = nullptr;

    if (winner >= 0) {
        // Only this role changes; another role already on the same axis keeps it.
        m_mapping.map[size_t(r)] = winner;
        markCustom();
        row.chip->setText(rawAxisName(winner));
        setChipStyle(row.chip, ChipStyle::Detected);
        applyMapping();
        row.detect->setText(tr("Detected!"));
        row.detect->setEnabled(true);
        // The counter tells a late restore from a current one. If it becomes 6 here, the timer
        // below remembers 6; pressing Detect again makes it 7, and the old timer then leaves the
        // "Listening" text alone.
        const int generation = ++row.shownGeneration;
        QTimer::singleShot(m_detectedShownMs, this, [this, r, generation] {
            MappingRow &shown = m_rows[size_t(r)];
            if (shown.shownGeneration != generation)
                return;
            shown.detect->setText(tr("Detect"));
            setChipStyle(shown.chip, ChipStyle::Neutral);
        });
        return;
    }
    row.chip->setText(rawAxisName(m_mapping.map[size_t(r)]));
    setChipStyle(row.chip, ChipStyle::Neutral);
    row.detect->setText(tr("Detect"));
    row.detect->setEnabled(true);
    // The box runs its own event loop, so the row and the detection state are put back before it
    // opens.
    QMessageBox::information(this, tr("No Movement Detected"),
                             tr("No significant axis movement was detected. Try again and move the input further."));
}

// Cancels a running axis detection without a message or a change to the mapping; does nothing when
// none runs. It stops the shared time-out too, so it has to come before a new detection starts
// that timer.
void AxisConfigDialog::endAxisDetection()
{
    if (m_detectRole < 0)
        return;
    const int r = m_detectRole;
    m_detectRole = -1;
    m_detectDevice = nullptr;
    if (m_axisPoll)
        m_axisPoll->stop();
    if (m_timeout)
        m_timeout->stop();
    MappingRow &row = m_rows[size_t(r)];
    kivo::setPropertyAndRepolish(row.frame, "listening", false);
    row.chip->setText(rawAxisName(m_mapping.map[size_t(r)]));
    setChipStyle(row.chip, ChipStyle::Neutral);
    row.detect->setText(tr("Detect"));
    row.detect->setEnabled(true);
}

// ---- Gear detection -------------------------------------------------------------

void AxisConfigDialog::onDetectShifterGear(int gearIndex)
{
    if (gearIndex < 0 || gearIndex >= ShifterMapping::PositionCount)
        return;
    if (!m_controller->shifter()->isConnected()) {
        QMessageBox::warning(this, tr("No Device"), tr("No shifter device is connected."));
        return;
    }
    // Both are ended before the shared time-out is taken over, this gear's own earlier detection
    // included.
    endAxisDetection();
    endGearDetection();

    m_detectGear = gearIndex;
    GearRow &row = m_gears[size_t(gearIndex)];
    ++row.shownGeneration;
    row.detect->setText(tr("Press gear..."));
    row.detect->setEnabled(false);

    if (!m_gearPoll) {
        m_gearPoll = new QTimer(this);
        connect(m_gearPoll, &QTimer::timeout, this, &AxisConfigDialog::pollGearDetection);
    }
    m_gearPoll->stop();
    m_gearPoll->start(DetectionPollMs);
    QTimer *timeout = detectionTimeout();
    connect(timeout, &QTimer::timeout, this, [this, gearIndex] { onDetectShifterGearTimeout(gearIndex); });
    timeout->start(m_gearTimeoutMs);
}

// Unlike the axis detection, this one ends at the first poll that finds a button down; the
// time-out only handles the case of no press.
void AxisConfigDialog::pollGearDetection()
{
    const int g = m_detectGear;
    if (g < 0) {
        m_gearPoll->stop();
        return;
    }
    InputDevice *shifter = m_controller->shifter();
    int pressed = -1;
    // The lowest pressed button wins: with 3 and 7 both down, 3 is taken. A button held since
    // before the detection counts as well.
    for (int b = 0; b < InputDevice::ButtonCount && pressed < 0; ++b) {
        if (shifter->button(b))
            pressed = b;
    }
    if (pressed < 0)
        return;
    // Both timers stop and the gear is cleared first, so neither can act on this detection again.
    m_gearPoll->stop();
    if (m_timeout)
        m_timeout->stop();
    m_detectGear = -1;
    m_shifterMapping.buttonIndex[size_t(g)] = pressed;
    GearRow &row = m_gears[size_t(g)];
    row.chip->setText(buttonChipText(pressed));
    setChipStyle(row.chip, ChipStyle::Detected);
    row.detect->setText(tr("Detected!"));
    row.detect->setEnabled(true);
    m_controller->setShifterMapping(m_shifterMapping);
    // Same counter as for the axis rows: a newer detection of this gear makes the pending restore
    // void.
    const int generation = ++row.shownGeneration;
    QTimer::singleShot(m_detectedShownMs, this, [this, g, generation] {
        GearRow &shown = m_gears[size_t(g)];
        if (shown.shownGeneration != generation)
            return;
        shown.detect->setText(tr("Detect"));
        setChipStyle(shown.chip, ChipStyle::Neutral);
    });
}

// Reached when no button was seen in time. The gear keeps its old button.
void AxisConfigDialog::onDetectShifterGearTimeout(int gearIndex)
{
    if (gearIndex < 0 || gearIndex != m_detectGear)
        return;
    if (m_gearPoll)
        m_gearPoll->stop();
    m_detectGear = -1;
    GearRow &row = m_gears[size_t(gearIndex)];
    row.detect->setText(tr("Detect"));
    row.detect->setEnabled(true);
    QMessageBox::information(this, tr("No Button Detected"),
                             tr("No button press was detected. Try again and hold the gear position."));
}

// Cancels a running gear detection silently and leaves the shifter mapping as it was.
void AxisConfigDialog::endGearDetection()
{
    if (m_detectGear < 0)
        return;
    const int g = m_detectGear;
    m_detectGear = -1;
    if (m_gearPoll)
        m_gearPoll->stop();
    if (m_timeout)
        m_timeout->stop();
    m_gears[size_t(g)].detect->setText(tr("Detect"));
    m_gears[size_t(g)].detect->setEnabled(true);
}

} // namespace velarc
