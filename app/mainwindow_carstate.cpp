// The RC-car page's device, transmission and driving state, and the slots
// through which the page acts on the devices.

#include "app/mainwindow.h"

#include "app/pedalverificationdialog.h"
#include "app/steeringgaugewidget.h"
#include "core/crsfprotocol.h"
#include "core/inputdevice.h"
#include "core/rcchannels.h"
#include "core/steeringhealth.h"
#include "core/steeringmonitor.h"
#include "core/velarccontroller.h"
#include "kivoui/busybutton.h"
#include "kivoui/channelcell.h"
#include "kivoui/devicerow.h"
#include "kivoui/listrow.h"
#include "kivoui/meter.h"
#include "kivoui/pill.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"
#include "kivoui/toggle.h"
#include "kivoui/txbutton.h"
#include "motion/motiontelemetrysender.h"
#include "kivoui/kithelpers.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>

using kivo::setTextIfChanged;
using velarc::VelarcController;

namespace {

// A direct setStyleSheet() on the same widget elsewhere would not update the stored request, so a
// later call here with the old request would be skipped. Widgets styled through this helper should
// take their style changes through it.
void setStyleIfChanged(QWidget *widget, const QString &style)
{
    // A style sheet is parsed again on every set: skip the same one. The
    // dark theme rewrites what was set, so compare with the request.
    static const char *const Requested = "kivoRequestedStyle";
    // A widget that has never been styled here has no such property and reads back as an empty
    // string, so a first request for an empty style is skipped as well. A null widget is accepted
    // and ignored.
    if (!widget || widget->property(Requested).toString() == style)
        return;
    widget->setProperty(Requested, style);
    widget->setStyleSheet(style);
}

} // namespace

// Converts a raw channel value to microseconds and limits it for display only. The lower bound is
// the conversion of RcChannels::MinValue, the upper bound is 2120, so a value that converts to
// 2300 is shown as 2120. std::clamp needs the lower bound to stay at or below the upper one.
int MainWindow::channelMicroseconds(int value)
{
    // The cells show the nominal pulse range and a little beyond.
    constexpr int ShownMaxUs = 2120;
    return std::clamp(velarc::CrsfProtocol::crsfToMicros(value),
                      velarc::CrsfProtocol::crsfToMicros(velarc::RcChannels::MinValue), ShownMaxUs);
}

// Formats a force level as a signed whole percentage: 0.5 gives "+50%", -0.25 gives "-25%" and
// 0.004 gives "0%". The plus sign starts just above 0.005, where rounding first reaches 1, so
// "+0%" cannot appear. The minus sign comes from the number itself.
QString MainWindow::ffbText(float ffb)
{
    const QString sign = ffb > 0.005f ? QStringLiteral("+") : QString();
    return QStringLiteral("%1%2%").arg(sign).arg(std::lround(double(ffb) * 100.0));
}

void MainWindow::updateCarPageState()
{
    // The check on m_txRow stands for the whole page: the widgets used below are dereferenced
    // without checks of their own, so they must exist whenever m_txRow does.
    VelarcController *c = m_controller;
    if (!c || !m_txRow)
        return;
    const bool running = c->isRunning();
    const bool serial = c->isSerialConnected();
    const bool wheel = c->isWheelBaseConnected();
    const bool pedals = c->isPedalsConnected();
    const bool shifter = c->isShifterConnected();
    // Some wheel bases carry the pedals on their own axes. Then the pedals requirement is met
    // without a separate pedal device, and the pedals row gets its own wording further down.
    const bool combined = c->wheelBase() && c->wheelBase()->axisMapping().combinedPedals;

    // 1. Transmitter row.
    QComboBox *txCombo = m_txRow->comboBox();
    if (serial) {
        // The port name is stored as item data by refreshSerialPortCombos(), so the match is on
        // the data and not on the visible text, which also holds the description. If the port is
        // not in the list, the selection stays as it is.
        const int i = txCombo->findData(c->serialPortName(), Qt::UserRole, Qt::MatchExactly);
        if (i >= 0)
            txCombo->setCurrentIndex(i);
    }
    m_txRow->setSelectionLocked(false);
    m_txRow->setState(serial ? kivo::DeviceRow::Connected : kivo::DeviceRow::NotConnected);

    // 2. The three input rows.
    const struct
    {
        kivo::DeviceRow *row;
        bool connected;
        QString name;
    } inputs[] = {
        {m_wheelRow, wheel, wheel ? c->wheelBaseName() : QString()},
        {m_pedalsRow, pedals, pedals ? c->pedalsName() : QString()},
        {m_shifterRow, shifter, shifter ? c->shifterName() : QString()},
    };
    for (const auto &in : inputs) {
        QComboBox *combo = in.row->comboBox();
        // An empty name has to be excluded because startsWith() is true for an empty string, which
        // would select the first entry, the placeholder.
        if (in.connected && combo->count() > 0 && !in.name.isEmpty()) {
            for (int i = 0; i < combo->count(); ++i) {
                // The item text is the device name followed by axis and button counts, as built in
                // refreshInputDeviceCombos(), so only the beginning can be compared. The first
                // match wins when several entries start with the same name.
                if (combo->itemText(i).startsWith(in.name)) {
                    combo->setCurrentIndex(i);
                    break;
                }
            }
        }
        in.row->setState(in.connected ? kivo::DeviceRow::Connected : kivo::DeviceRow::NotConnected);
    }
    // 3, 4.
    if (!pedals && combined) {
        // This must come after the loop above, which has already set the plain "Not connected"
        // state on the row. The same holds for the optional shifter below.
        m_pedalsRow->setState(kivo::DeviceRow::NotConnected, tr("In wheel base"));
        m_pedalsRow->statusPill()->setTone(kivo::Tone::Info);
    }
    if (!shifter)
        m_shifterRow->setState(kivo::DeviceRow::NotConnected, tr("Optional"));
    // One width for the four status pills keeps the combo boxes aligned.
    int pillWidth = 0;
    // The widths are measured only now that all four pills have their final text, and the maximum
    // must be known before any pill is resized, hence two passes.
    for (kivo::DeviceRow *row : {m_txRow, m_wheelRow, m_pedalsRow, m_shifterRow})
        pillWidth = std::max(pillWidth, row->statusPill()->sizeHint().width());
    for (kivo::DeviceRow *row : {m_txRow, m_wheelRow, m_pedalsRow, m_shifterRow}) {
        if (row->statusPill()->minimumWidth() != pillWidth)
            row->statusPill()->setMinimumWidth(pillWidth);
    }

    // 5-7. The required devices.
    const bool flags[] = {serial, wheel, pedals || combined};
    // The order of the flags is transmitter, wheel base, pedals and has to match m_requiredMarks
    // and m_requiredStates. With serial and wheel true but no pedals, set ends at 2 and the
    // subtitle reads "2 of 3 required devices connected". The shifter is not counted.
    int set = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        QLabel *mark = m_requiredMarks[i];
        if (flags[i]) {
            ++set;
            setTextIfChanged(mark, QStringLiteral("✓"));
            setStyleIfChanged(mark, QStringLiteral("background: %1; color: white; border-radius: 9px; "
                                                   "font-size: 8pt; font-weight: 700;")
                                        .arg(kivo::colorName(kivo::theme::success)));
        } else {
            setTextIfChanged(mark, QString());
            setStyleIfChanged(mark, QStringLiteral("background: transparent; border: 1.5px solid %1; "
                                                   "border-radius: 9px;")
                                        .arg(kivo::colorName(kivo::theme::mid)));
        }
        QString state = flags[i] ? tr("Connected") : tr("Not connected");
        // Index 2 is the pedals entry. It is ticked here through the wheel base, so the text says
        // where the pedals are instead of "Connected".
        if (i == 2 && !pedals && combined)
            state = tr("In wheel base");
        setTextIfChanged(m_requiredStates[i], state);
    }
    setTextIfChanged(m_devicesSubtitle, set == 3 ? tr("All required devices connected")
                                                 : tr("%1 of 3 required devices connected").arg(set));

    // 8, 9. Transmit button, hint and tooltip.
    const bool canStart = c->canStartTransmission();
    const bool config = c->isConfigModeActive();
    // Running is tested first, so the button offers Stop even if a device has dropped out or
    // configuration mode is active. Otherwise Go needs both canStart and no configuration mode.
    // With canStart true and configuration active, the button is locked and the hint names the
    // configuration as the reason, not missing devices.
    if (running) {
        m_txButton->setState(kivo::TxButton::Stop);
        setTextIfChanged(m_txHint, tr("Sending 16 channels to the receiver"));
    } else if (canStart && !config) {
        m_txButton->setState(kivo::TxButton::Go);
        setTextIfChanged(m_txHint, tr("Everything is connected"));
    } else {
        m_txButton->setState(kivo::TxButton::Locked);
        setTextIfChanged(m_txHint, config && canStart ? tr("Stop configuring the transmitter first")
                                                      : tr("Connect the three devices above to start"));
    }
    m_txButton->setToolTip(config && !running ? tr("Stop configuring first") : QString());

    // 10, 11.
    if (!running) {
        // Only the idle values are written here; while transmission runs, these two labels are
        // left untouched by this method.
        setTextIfChanged(m_signalValue, QStringLiteral("—"));
        setTextIfChanged(m_linkQualityValue, QStringLiteral("0%"));
    }
    setTextIfChanged(m_liveHint, wheel || pedals || shifter ? tr("Reading connected devices")
                                                            : tr("Connect devices to see live input"));

    // 12. Channel hint and cells.
    if (running) {
        setTextIfChanged(m_channelHint, tr("Live output in µs"));
    } else {
        setTextIfChanged(m_channelHint, tr("Start transmission to see output"));
        for (int i = 0; i < m_channelCells.size(); ++i) {
            m_channelCells[i]->setValue(-1);
            // Clearing the remembered value together with the cell makes updateLiveInputs() write
            // every cell again after the next start. Without it, a channel that comes back with
            // its earlier value would count as unchanged and its cell would stay blank.
            m_shownChannels[std::size_t(i)] = -1;
        }
    }
    const bool txConnected = c->isSerialConnected();
    for (kivo::ListRow *row : std::as_const(m_transmitterFirmwareRows)) {
        if (!txConnected) {
            // This method can run many times while disconnected, so an effect already in place is
            // kept instead of being replaced on each call.
            if (!qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect())) {
                auto *dim = new QGraphicsOpacityEffect(row);
                dim->setOpacity(0.45);
                row->setGraphicsEffect(dim);
            }
            row->setToolTip(tr("Connect the ORN Transmitter to update"));
        } else {
            // Passing nullptr makes Qt remove and delete the installed effect, so no pointer to it
            // may be kept. The next disconnect creates a new one.
            row->setGraphicsEffect(nullptr);
            row->setToolTip(QString());
        }
    }
    setTextIfChanged(m_firmwareHint, txConnected ? tr("Update ORN hardware over USB")
                                                 : tr("Connect the ORN Transmitter to update it"));
}

void MainWindow::updateLiveInputs()
{
    VelarcController *c = m_controller;
    if (!c || !m_gauge)
        return;
    const velarc::AxisSettings axes = c->axisSettings();
    const float rotation = float(axes.wheelRotationDeg);
    // The configured steering angle sets full deflection when it is at least 1 and smaller than
    // the wheel rotation; otherwise the full rotation is used. With a rotation of 900 and a
    // steering angle of 360, span is 360, while a steering angle of 0 or 900 gives 900.
    const float span = axes.steeringAngleDeg >= 1 && axes.steeringAngleDeg < axes.wheelRotationDeg
                           ? float(axes.steeringAngleDeg)
                           : rotation;
    const float degrees = c->steeringAngleDeg();
    // Half the span lies on each side of centre. With a span of 360, 90 degrees gives 0.5 and 270
    // degrees is limited to 1.0. A span of zero would divide by zero, so it shows centre. The
    // gauge also receives the unlimited angle in degrees.
    const float position = span > 0.0f ? std::clamp(degrees / (span * 0.5f), -1.0f, 1.0f) : 0.0f;
    m_gauge->setValue(position, degrees);

    const float pedals[] = {c->throttle(), c->brake(), c->clutch()};
    for (std::size_t i = 0; i < 3; ++i) {
        // Pedal values run from -1 (released) to 1 (fully pressed) and are mapped to 0 to 1 for
        // the meter: -1 gives 0%, 0 gives 50% and 0.5 gives 75%. The order throttle, brake, clutch
        // fixes meters 0 to 2; meter 3 belongs to onFfbLevelReceived().
        const double fill = (double(pedals[i]) + 1.0) * 0.5;
        m_inputMeters[i]->setValue(fill);
        setTextIfChanged(m_inputValues[i], QStringLiteral("%1%").arg(std::lround(fill * 100.0)));
    }

    const int gear = c->gear();
    setTextIfChanged(m_gearLabel, gear == -1 ? QStringLiteral("R")
                                  : gear == 0 ? QStringLiteral("N")
                                              : QString::number(gear));
    setStyleIfChanged(m_gearLabel, QStringLiteral("color: %1;").arg(kivo::colorName(
                                       gear == 0 ? kivo::theme::inkDisabled : kivo::theme::ink)));

    // The inputs above update even when nothing is transmitted, but the channel cells must stay
    // blank then, as updateCarPageState() left them.
    if (!c->isRunning() || m_channelCells.isEmpty())
        return;
    for (int j = 0; j < m_channelCells.size() && j < 16; ++j) {
        const int us = channelMicroseconds(c->channel(j));
        // Comparing the converted value, not the raw one, also skips raw changes that are too
        // small to alter the displayed number.
        if (m_shownChannels[std::size_t(j)] == us)
            continue;
        m_shownChannels[std::size_t(j)] = us;
        m_channelCells[j]->setValue(us);
    }
}

void MainWindow::onFfbLevelReceived(float ffb)
{
    if (!m_inputMeters[3])
        return;
    // The meter gets the signed level as it arrives, without the 0 to 1 mapping used for the
    // pedals.
    m_inputMeters[3]->setValue(ffb);
    setTextIfChanged(m_inputValues[3], ffbText(ffb));
}

void MainWindow::updateFfbMotionStatus()
{
    VelarcController *c = m_controller;
    if (!c || !m_ffbToggle)
        return;
    const bool supported = c->isWheelFfbSupported();
    // An enabled flag without a supporting wheel counts as off, so the toggle cannot be shown as
    // both checked and disabled.
    const bool on = supported && c->isWheelFfbEnabled();
    {
        // The toggle is only being matched to the controller here. Without the blocker,
        // setChecked() could emit its signal and turn a status refresh into a user command. The
        // braces end the blocking right after the change.
        const QSignalBlocker block(m_ffbToggle);
        m_ffbToggle->setChecked(on);
    }
    m_ffbToggle->setEnabled(supported);
    setTextIfChanged(m_ffbStatus, on          ? tr("On: you feel the car in the wheel")
                                  : supported ? tr("Off: the wheel uses its own centering")
                                              : tr("No FFB wheel connected"));

    // The sender may be null; the toggle is then disabled and the text stays "Off". The sender is
    // dereferenced below only when motionOn is true, which implies it exists.
    velarc::MotionTelemetrySender *sender = c->motionTelemetrySender();
    const bool motionOn = sender && sender->isEnabled();
    m_motionToggle->setEnabled(sender != nullptr);
    {
        const QSignalBlocker block(m_motionToggle);
        m_motionToggle->setChecked(motionOn);
    }
    QString motion = tr("Off");
    if (motionOn) {
        const QString target = QStringLiteral("%1:%2").arg(sender->host()).arg(sender->port());
        const qint64 age = sender->telemetryAgeMs();
        // Telemetry counts as live for less than one second: an age of 250 ms reads as moving,
        // while 1000 ms or a negative age reads as at rest.
        motion = age >= 0 && age < 1000 ? tr("On: moving with the car (to %1)").arg(target)
                                        : tr("On: at rest until the car sends its motion (to %1)").arg(target);
    }
    setTextIfChanged(m_motionStatus, motion);
}

void MainWindow::updateSteeringHealthBanner()
{
    VelarcController *c = m_controller;
    if (!c || !m_healthBox || !c->steeringMonitor())
        return;
    const velarc::SteeringHealth h = c->steeringMonitor()->health();
    // Helicopter mode suppresses the banner whatever the steering health is.
    if (h == velarc::SteeringHealth::Ok || c->isHelicopterMode()) {
        m_healthBox->hide();
        return;
    }
    m_healthBox->show();
    setTextIfChanged(m_healthMessage, velarc::steeringHealthMessage(int(h)));
    // The same NoInput test decides in onSteeringAction() what the button does. Change both
    // together, or the label will no longer match the action.
    const bool reconnect = h == velarc::SteeringHealth::NoInput;
    m_healthAction->setText(reconnect ? tr("Reconnect wheel") : tr("Calibrate steering"));
}

void MainWindow::refreshSerialPortCombos()
{
    // The list is left alone while connected, because clearing it would lose the selected entry of
    // the port in use.
    if (!m_controller || !m_txRow || m_controller->isSerialConnected())
        return;
    QComboBox *combo = m_txRow->comboBox();
    combo->clear();
    // The placeholder carries an empty string as data, which onConnectTransmitter() recognises as
    // no choice made. Real entries carry the port name.
    combo->addItem(tr("Choose ORN Transmitter"), QString());
    for (const velarc::SerialPortEntry &port : m_controller->availableSerialPorts())
        combo->addItem(QStringLiteral("%1 - %2").arg(port.portName, port.description), port.portName);
    combo->setEnabled(true);
}

void MainWindow::refreshInputDeviceCombos()
{
    if (!m_controller)
        return;
    auto *wheel = findChild<QComboBox *>(QStringLiteral("wheelBaseCombo"));
    auto *pedals = findChild<QComboBox *>(QStringLiteral("pedalsCombo"));
    auto *shifter = findChild<QComboBox *>(QStringLiteral("shifterCombo"));
    const QList<velarc::InputDeviceInfo> devices = m_controller->availableInputDevices();
    const struct
    {
        QComboBox *combo;
        bool connected;
        QString placeholder;
    } rows[] = {
        {wheel, m_controller->isWheelBaseConnected(), tr("Choose wheel base")},
        {pedals, m_controller->isPedalsConnected(), tr("Choose pedals")},
        {shifter, m_controller->isShifterConnected(), tr("Choose shifter")},
    };
    for (const auto &r : rows) {
        // A connected device keeps its list and selection; only the rows still open for a choice
        // are rebuilt. Rebuilding returns the selection to the placeholder.
        if (!r.combo || r.connected)
            continue;
        r.combo->clear();
        // The data value -1 marks the placeholder; connectInputDevice() refuses negative indexes.
        r.combo->addItem(r.placeholder, -1);
        for (const velarc::InputDeviceInfo &d : devices) {
            // The device name must stay at the start of this text, in translations too, because
            // updateCarPageState() finds the connected device by that prefix.
            QString text = tr("%1 (%2 axes, %3 btn)").arg(d.instanceName).arg(d.axisCount).arg(d.buttonCount);
            if (d.hasForceFeedback)
                text += QStringLiteral(" [FFB]");
            r.combo->addItem(text, d.index);
        }
    }
}

// ---- device and transmission commands ----

void MainWindow::onConnectTransmitter()
{
    auto *combo = findChild<QComboBox *>(QStringLiteral("transmitterCombo"));
    auto *button = findChild<QPushButton *>(QStringLiteral("connectTransmitterBtn"));
    if (!combo || !button || !m_controller)
        return;
    // One button serves both directions: if a transmitter is connected, the click disconnects it
    // and the combo selection is not looked at.
    if (m_controller->isSerialConnected()) {
        m_controller->disconnectTransmitter();
        updateUiState();
        return;
    }
    const QString port = combo->currentData(Qt::UserRole).toString();
    if (port.isEmpty()) {
        QMessageBox::warning(this, tr("Error"), tr("Please select a ORN Transmitter"));
        return;
    }
    m_controller->connectTransmitter(port, 115200);
    updateUiState();
}

// Shared by the three input slots. The parameter which selects the device: 0 is the wheel base, 1
// the pedals, and any other value the shifter. As with the transmitter, a click on a connected
// device disconnects it and stops there.
void MainWindow::connectInputDevice(const QString &comboName, const QString &buttonName, int which)
{
    auto *combo = findChild<QComboBox *>(comboName);
    auto *button = findChild<QPushButton *>(buttonName);
    if (!combo || !button || !m_controller)
        return;
    VelarcController *c = m_controller;
    const bool connected = which == 0 ? c->isWheelBaseConnected() : which == 1 ? c->isPedalsConnected()
                                                                               : c->isShifterConnected();
    if (connected) {
        if (which == 0)
            c->disconnectWheelBase();
        else if (which == 1)
            c->disconnectPedals();
        else
            c->disconnectShifter();
        updateUiState();
        return;
    }
    bool ok = false;
    // The conversion fails when the combo has no current item, so ok catches an empty list while
    // the negative test catches the placeholder. A valid index is the one the device had when the
    // list was last filled.
    const int index = combo->currentData(Qt::UserRole).toInt(&ok);
    if (!ok || index < 0) {
        const QString message = which == 0   ? tr("Please select a wheel base")
                                : which == 1 ? tr("Please select pedals")
                                             : tr("Please select a shifter");
        QMessageBox::warning(this, tr("Error"), message);
        return;
    }
    if (which == 0)
        c->connectWheelBase(index);
    else if (which == 1)
        c->connectPedals(index);
    else
        c->connectShifter(index);
    updateUiState();
}

void MainWindow::onConnectWheelBase()
{
    connectInputDevice(QStringLiteral("wheelBaseCombo"), QStringLiteral("connectWheelBaseBtn"), 0);
}

void MainWindow::onConnectPedals()
{
    connectInputDevice(QStringLiteral("pedalsCombo"), QStringLiteral("connectPedalsBtn"), 1);
}

void MainWindow::onConnectShifter()
{
    connectInputDevice(QStringLiteral("shifterCombo"), QStringLiteral("connectShifterBtn"), 2);
}

void MainWindow::onRefreshSerialPorts()
{
    refreshSerialPortCombos();
    // The list is refreshed on every call, but while the button is still busy no second timer is
    // started, so repeated clicks do not stack up toasts.
    if (!m_refreshButton || m_refreshButton->isBusy())
        return;
    m_refreshButton->setBusyFor(tr("Scanning…"), RefreshBusyMs);
    // The toast is timed to the end of the busy display, not to the scan, which has already
    // finished above. With this as context, the timer call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(RefreshBusyMs, this, [this] { kivo::showToast(this, tr("Device list updated")); });
}

void MainWindow::onRefreshInputDevices()
{
    refreshInputDeviceCombos();
}

void MainWindow::onStartStop()
{
    if (!m_controller)
        return;
    // Stopping takes effect at once, without a dialog. Only starting has to pass the pedal check
    // first.
    if (m_controller->isRunning()) {
        m_controller->stopTransmission();
        updateUiState();
        kivo::showToast(this, tr("Transmission stopped"));
        return;
    }
    int result = QDialog::Rejected;
    {
        // The inner block destroys the dialog before transmission starts, so only its result
        // outlives it. exec() waits here until the dialog is closed.
        velarc::PedalVerificationDialog check(m_controller, this);
        result = check.exec();
    }
    if (result == QDialog::Accepted) {
        m_controller->startTransmission();
        updateUiState();
        // An accepted check does not prove that transmission began, so the controller is asked
        // again before success is announced.
        if (m_controller->isRunning())
            kivo::showToast(this, tr("Transmission started"));
        return;
    }
    updateUiState();
}

void MainWindow::onInputMonitorInfoClicked()
{
    QMessageBox box(QMessageBox::Information, tr("About Input Monitor"),
                    tr("<b>Input Monitor</b><br><br>View real-time input values from your connected devices:<br><br>"
                       "<b>Steering:</b> Shows wheel position from -1000 (left) to +1000 (right).<br><br>"
                       "<b>Throttle:</b> Shows throttle pedal position from 0 to 1000.<br><br>"
                       "<b>Brake:</b> Shows brake pedal position from 0 to 1000.<br><br>"
                       "<b>Clutch:</b> Shows clutch pedal position from 0 to 1000.<br><br>"
                       "<b>Gear:</b> Shows current gear (N=Neutral, R=Reverse, 1-7=Gear)."),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("inputMonitorInfoBox"));
    // The message is written with HTML tags, so it is set to be rendered as rich text.
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void MainWindow::onFfbToggled(bool checked)
{
    if (!m_controller)
        return;
    if (!checked) {
        m_controller->disableWheelFfb();
    } else if (!m_controller->enableWheelFfb()) {
        kivo::showToast(this, m_controller->isWheelFfbSupported()
                                  ? tr("Couldn't start force feedback. Open Set up to check the wheel.")
                                  : tr("Connect a wheel base with force feedback first."));
    }
    // This runs after success and failure alike and sets the toggle to what the controller
    // reports, so it does not simply keep the position the user clicked.
    updateFfbMotionStatus();
}

void MainWindow::onMotionToggled(bool checked)
{
    if (!m_controller)
        return;
    // Without a sender there is nothing to switch, and the refresh below sets the toggle back to
    // off and disables it.
    if (velarc::MotionTelemetrySender *sender = m_controller->motionTelemetrySender())
        sender->setEnabled(checked);
    updateFfbMotionStatus();
}

void MainWindow::onSteeringAction()
{
    if (!m_controller || !m_controller->steeringMonitor())
        return;
    // The health is read again at the click, so the action follows the current state. Everything
    // except NoInput leads to the calibration path; only a missing input leads to a reconnect.
    if (m_controller->steeringMonitor()->health() != velarc::SteeringHealth::NoInput) {
        onConfigureEsc();
        return;
    }
    // Reconnecting does not resume transmission; the user has to start it again, as the success
    // message says.
    const bool ok = m_controller->reconnectWheelBase();
    kivo::showToast(this, ok ? tr("Wheel base reconnected — start again when ready")
                             : tr("Couldn't find the wheel base. Check its USB cable and power."));
}

void MainWindow::onInputChanged()
{
    updateLiveInputs();
    updateOverlays();
}
