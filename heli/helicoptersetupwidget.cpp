/*
 * Runs the helicopter page: it connects input devices and the transmitter, starts and stops
 * transmission, and shows live axis and channel values. User actions go to the controller, and the
 * page then redraws from the controller's state instead of assuming that the request succeeded.
 * Controller signals lead to the same redraw in updateTransmissionUi, while inputChanged drives
 * the meters through onLiveUpdate. m_config is a cache of the controller's record used for the
 * live display and for saving, so it is read again on reload, after connecting a device and before
 * a save.
 */
#include "heli/helicoptersetupwidget.h"

#include "core/crsfprotocol.h"
#include "core/helicontrols.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "heli/attitudeindicatorwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "kivoui/channelcell.h"
#include "kivoui/devicerow.h"
#include "kivoui/listrow.h"
#include "kivoui/meter.h"
#include "kivoui/pill.h"
#include "kivoui/segmented.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"
#include "kivoui/txbutton.h"
#include "kivoui/wraprow.h"
#include "profiles/profilemanager.h"
#include "setup/buttonconfigdialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>

#include <algorithm>

namespace velarc {

namespace {

// A device name shown as a tooltip: names with markup stay text.
QString plainTooltip(const QString &text)
{
    // Qt guesses whether a tooltip is rich text. Escaping alone could leave entities visible in a
    // tooltip taken as plain text, so the paragraph wrapper makes sure the escaped name is read as
    // rich text and displays as typed.
    return Qt::mightBeRichText(text) ? QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()) : text;
}

// Repolishing makes the style sheet apply again, which is wasted work when nothing changed, and
// updateTransmissionUi comes through here on many signals. A property that was never set counts as
// changed, so the first call takes effect even for false.
void setPropertyIfChanged(QWidget *widget, const char *name, bool value)
{
    const QVariant current = widget->property(name);
    if (!current.isValid() || current.toBool() != value)
        kivo::setPropertyAndRepolish(widget, name, value);
}

} // namespace

HelicopterSetupWidget::HelicopterSetupWidget(VelarcController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("helicopterPage"));
    if (m_controller)
        m_config = m_controller->helicopterConfig();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(0, 0, 0, 28);

    auto *columns = new kivo::WrapRow(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    left->addWidget(buildLiveControlSection());
    left->addWidget(buildDeviceSetupSection());
    left->addWidget(buildConfigureSection());
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->setSpacing(16);
    right->addWidget(buildTransmitterSection());
    right->addWidget(buildFirmwareSection());
    right->addStretch(1);
    columns->addLayout(left, 2, 560);
    columns->addLayout(right, 1, 300);
    layout->addLayout(columns);
    layout->addWidget(buildChannelActivitySection());
    layout->addWidget(buildProfileSection());
    layout->addStretch(1);

    if (m_controller) {
        VelarcController *c = m_controller;
        connect(c, &VelarcController::inputChanged, this, &HelicopterSetupWidget::onLiveUpdate);
        connect(c, &VelarcController::runningChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
        // The ports are listed again first, because that resets the chooser to its placeholder and
        // updateTransmissionUi then reads the current entry to decide whether Connect is
        // highlighted.
        connect(c, &VelarcController::serialConnectedChanged, this, [this] {
            refreshTransmitterPorts();
            updateTransmissionUi();
        });
        connect(c, &VelarcController::heliJoystickConnectedChanged, this,
                &HelicopterSetupWidget::updateTransmissionUi);
        connect(c, &VelarcController::transmitterAuthorizationChanged, this,
                &HelicopterSetupWidget::updateTransmissionUi);
        connect(c, &VelarcController::heliArmedChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
        // A joystick that drops out by itself is reported by the device alone
        // (on every failed poll); follow it once.
        if (InputDevice *joystick = c->heliJoystick()) {
            connect(joystick, &InputDevice::deviceDisconnected, this, [this] {
                // updateTransmissionUi records the state it showed in m_joystickShown, so the
                // first report finds a difference and the repeated ones compare equal and do
                // nothing.
                if (m_controller && m_joystickShown != m_controller->isHeliJoystickConnected())
                    updateTransmissionUi();
            });
        }
    }
    // Comes last because it uses the device rows and the port chooser without null checks, so the
    // sections must have been built.
    reloadFromController();
}

// Matches the text on display, so title has to be the translated caption, letter for letter.
// Returns null when no row fits.
kivo::ListRow *HelicopterSetupWidget::configureRow(const QString &title) const
{
    for (kivo::ListRow *row : m_configureRows) {
        if (row->text() == title)
            return row;
    }
    return nullptr;
}

// Maps a role number to the controller's own query. An unknown role or a destroyed controller
// counts as not connected, so callers need no check of their own.
bool HelicopterSetupWidget::roleConnected(int role) const
{
    if (!m_controller)
        return false;
    switch (role) {
    case JoystickRole: return m_controller->isHeliJoystickConnected();
    case ThrottleRole: return m_controller->isHeliThrottleConnected();
    case PedalsRole: return m_controller->isHeliPedalsConnected();
    default: return false;
    }
}

QString HelicopterSetupWidget::roleName(int role) const
{
    if (!m_controller)
        return {};
    switch (role) {
    case JoystickRole: return m_controller->heliJoystickName();
    case ThrottleRole: return m_controller->heliThrottleName();
    case PedalsRole: return m_controller->heliPedalsName();
    default: return {};
    }
}

// Brings the whole page in line with the controller. The choosers are filled before
// refreshDeviceRows, which searches their entries for the connected device, and the ports are
// listed before updateTransmissionUi, which reads the selected one.
void HelicopterSetupWidget::reloadFromController()
{
    if (m_controller)
        m_config = m_controller->helicopterConfig();
    // Indexed by role, so the order must follow DeviceRole. QT_TR_NOOP only marks the strings for
    // translation; the lookup happens in tr() below.
    const char *placeholders[] = {QT_TR_NOOP("Choose joystick"), QT_TR_NOOP("Choose throttle"),
                                  QT_TR_NOOP("Choose pedals")};
    for (int role = 0; role < RoleCount; ++role) {
        // A connected role keeps its list, because refilling would put its selection back on the
        // placeholder.
        if (!roleConnected(role))
            fillDeviceChooser(m_rows[size_t(role)]->comboBox(), tr(placeholders[role]));
    }
    refreshDeviceRows();
    refreshTransmitterPorts();
    updateTransmissionUi();
}

// Rebuilds the list with the device index as item data and -1 for the placeholder, which
// toggleDevice refuses to connect.
void HelicopterSetupWidget::fillDeviceChooser(QComboBox *chooser, const QString &placeholder)
{
    {
        const QSignalBlocker block(chooser);
        chooser->clear();
        chooser->addItem(placeholder, -1);
        if (m_controller) {
            for (const InputDeviceInfo &d : m_controller->availableInputDevices())
                chooser->addItem(tr("%1 (%2 axes)").arg(d.instanceName).arg(d.axisCount), d.index);
        }
    }
    // Signals were blocked during the refill, so the row gets no notice of the new selection and
    // its button is refreshed explicitly.
    if (auto *row = qobject_cast<kivo::DeviceRow *>(chooser->parentWidget()))
        row->refreshButton();
}

void HelicopterSetupWidget::refreshDeviceRows()
{
    for (int role = 0; role < RoleCount; ++role) {
        kivo::DeviceRow *row = m_rows[size_t(role)];
        const bool connected = roleConnected(role);
        const QString name = roleName(role);
        // An empty name is a prefix of any text, so without this check the search would stop at
        // entry 0, the placeholder.
        if (connected && !name.isEmpty()) {
            QComboBox *chooser = row->comboBox();
            for (int i = 0; i < chooser->count(); ++i) {
                // Entries carry the axis count after the name, so a device called Stick is listed
                // as "Stick (4 axes)" and equality would not find it.
                if (chooser->itemText(i).startsWith(name)) {
                    chooser->setCurrentIndex(i);
                    break;
                }
            }
        }
        row->setState(connected ? kivo::DeviceRow::Connected : kivo::DeviceRow::NotConnected, QString());
        row->statusPill()->setToolTip(connected ? plainTooltip(name) : QString());
    }
}

// Serves as connect and disconnect in one, depending on the controller's current state. The result
// of the connect call is not used; refreshDeviceRows asks the controller again, so a failed
// attempt still shows as not connected.
void HelicopterSetupWidget::toggleDevice(int role)
{
    if (!m_controller)
        return;
    if (roleConnected(role)) {
        switch (role) {
        case JoystickRole: m_controller->disconnectHeliJoystick(); break;
        case ThrottleRole: m_controller->disconnectHeliThrottle(); break;
        case PedalsRole: m_controller->disconnectHeliPedals(); break;
        default: break;
        }
    } else {
        QComboBox *chooser = m_rows[size_t(role)]->comboBox();
        bool ok = false;
        const int index = chooser ? chooser->currentData().toInt(&ok) : -1;
        // toInt clears ok when the chooser has no current entry, and the placeholder gives -1;
        // either way there is no device to connect.
        if (!ok || index < 0)
            return;
        switch (role) {
        case JoystickRole: m_controller->connectHeliJoystick(index); break;
        case ThrottleRole: m_controller->connectHeliThrottle(index); break;
        case PedalsRole: m_controller->connectHeliPedals(index); break;
        default: break;
        }
        // The controller remembers the new device in the profile's record.
        if (m_controller)
            m_config = m_controller->helicopterConfig();
    }
    refreshDeviceRows();
}

// Rebuilds the list with the port name as item data and puts the selection back on the
// placeholder. Signals are blocked, so the Connect highlight does not follow by itself and callers
// run updateTransmissionUi afterwards.
void HelicopterSetupWidget::refreshTransmitterPorts()
{
    const QSignalBlocker block(m_port);
    m_port->clear();
    m_port->addItem(tr("Choose ORN Transmitter"), QString());
    if (!m_controller)
        return;
    for (const SerialPortEntry &p : m_controller->availableSerialPorts()) {
        const QString text = p.description.isEmpty() ? p.portName
                                                     : tr("%1 (%2)").arg(p.portName, p.description);
        m_port->addItem(text, p.portName);
    }
    m_port->setCurrentIndex(0);
}

// Takes the percentages from the controller rather than from m_config, so they are current even if
// the cache is older.
void HelicopterSetupWidget::refreshRateControl()
{
    if (!m_controller || !m_rate)
        return;
    const DualRates r = m_controller->helicopterConfig().fly.dualRates;
    // The flag stays set until the refill is finished, to mark selection changes in between as
    // coming from this method and not from the user.
    m_refillingRate = true;
    // The order must match the mode numbers of heliRateMode: 0, 1, 2. A beginnerPct of 50 gives
    // "Beginner" with "50%" on the line below.
    m_rate->setItems({tr("%1\n%2%").arg(tr("Beginner")).arg(r.beginnerPct),
                      tr("%1\n%2%").arg(tr("Sport")).arg(r.sportPct),
                      tr("%1\n%2%").arg(tr("3D")).arg(r.threeDPct)});
    m_rate->setCurrentIndex(m_controller->heliRateMode(), true);
    m_rate->setEnabled(r.enabled);
    m_rate->setToolTip(r.enabled ? QString() : tr("Dual rates are off — enable them in Fly settings"));
    m_refillingRate = false;
}

// Toggles the serial link. With no port chosen it warns and returns early, since nothing has
// changed that would need a redraw.
void HelicopterSetupWidget::onConnectTransmitter()
{
    if (!m_controller)
        return;
    if (m_controller->isSerialConnected()) {
        m_controller->disconnectTransmitter();
    } else {
        const QString port = m_port ? m_port->currentData().toString() : QString();
        if (port.isEmpty()) {
            warn(tr("ORN Transmitter"), tr("Please select a ORN Transmitter."));
            return;
        }
        m_controller->connectTransmitter(port, TransmitterBaud);
    }
    updateTransmissionUi();
}

void HelicopterSetupWidget::onTransmitClicked()
{
    if (!m_controller)
        return;
    if (m_controller->isRunning())
        m_controller->stopTransmission();
    else
        m_controller->startTransmission();
    updateTransmissionUi();
}

// The click has already flipped the button, but the controller decides; updateTransmissionUi sets
// the button back to whatever isHeliArmed() reports.
void HelicopterSetupWidget::onArmClicked(bool checked)
{
    if (!m_controller)
        return;
    m_controller->setHeliArmed(checked);
    updateTransmissionUi();
}

// Derives the state of the transmission controls from the controller in one pass, so it can be
// called at any time and as often as needed. New controls that depend on the link, the joystick or
// the arm state belong here.
void HelicopterSetupWidget::updateTransmissionUi()
{
    if (!m_controller || !m_connect)
        return;
    const bool open = m_controller->isSerialConnected();
    const bool joystick = m_controller->isHeliJoystickConnected();
    const bool running = m_controller->isRunning();
    m_joystickShown = joystick;

    m_connect->setText(open ? tr("Disconnect") : tr("Connect"));
    // Connect is highlighted only when pressing it can lead somewhere: the link is closed and a
    // real port is selected.
    setPropertyIfChanged(m_connect, "primary", !open && !m_port->currentData().toString().isEmpty());

    m_txPill->setTone(open ? kivo::Tone::Success : kivo::Tone::Neutral);
    m_txPill->setText(open ? tr("Connected") : tr("Not connected"));
    m_txPill->setToolTip(open ? m_controller->serialPortName() : QString());
    m_port->setEnabled(!open);

    // Running is tested first, so the button still offers Stop if the joystick drops out during
    // transmission. When not running, an open link with a joystick gives Go, and anything less
    // gives Locked.
    m_tx->setState(running ? kivo::TxButton::Stop
                           : (open && joystick ? kivo::TxButton::Go : kivo::TxButton::Locked));

    const bool armed = m_controller->isHeliArmed();
    // The arm switch follows the controller's record, not the cache, and can be operated only
    // during transmission.
    m_arm->setVisible(m_controller->helicopterConfig().fly.arm.enabled);
    m_arm->setEnabled(running);
    m_arm->setText(armed ? tr("Armed — motor live") : tr("Arming: safe"));
    setPropertyIfChanged(m_arm, "danger", armed);
    {
        // setChecked emits toggled when the state changes; the blocker keeps this mirroring from
        // passing as a user's request to arm.
        const QSignalBlocker block(m_arm);
        m_arm->setChecked(armed);
    }

    // The messages name one next step at a time: the transmitter comes before the joystick, so
    // with both absent the user is told about the transmitter.
    if (running)
        m_status->setText(tr("Sending CH1–CH4 to the receiver"));
    else if (!open)
        m_status->setText(tr("Connect the ORN Transmitter to start"));
    else if (joystick)
        m_status->setText(tr("Everything is connected"));
    else
        m_status->setText(tr("Connect a joystick to start"));

    m_channelSubtitle->setText(running ? tr("Live output in µs") : tr("Start transmission to see output"));
    // onLiveUpdate writes the tiles only during transmission, so without this reset they would go
    // on showing the last values after a stop.
    if (!running) {
        for (kivo::ChannelCell *tile : m_tiles)
            tile->setValue(-1);
    }

    // Rows are dimmed, not disabled. The effect is checked first so that repeated calls neither
    // stack up new objects nor remove an effect of another kind; setGraphicsEffect deletes the
    // effect it replaces, so none is deleted here.
    for (QWidget *row : m_txFirmwareRows) {
        if (open) {
            if (qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect()))
                row->setGraphicsEffect(nullptr);
        } else if (!row->graphicsEffect()) {
            auto *dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(DimmedOpacity);
            row->setGraphicsEffect(dim);
        }
    }
    m_firmwareSubtitle->setText(open ? tr("Update ORN hardware over USB") : tr("Connect the ORN Transmitter to update it"));
}

// Does nothing while the page is hidden, which saves the work at the input rate. The gauge and
// axis meters move without transmission too, so the sticks can be checked beforehand.
void HelicopterSetupWidget::onLiveUpdate()
{
    if (!isVisible() || !m_controller)
        return;
    // The values the tick builds its channels from, read the same way, with
    // the page's cached record.
    const HeliControls in = readHeliControls(m_config, m_controller->heliJoystick(), m_controller->heliThrottle(),
                                             m_controller->heliPedals());
    const float scale = m_controller->dualRateScale();
    // The order must match FlightAxis, which indexes this array and the meters. The dual rate
    // scale leaves the collective alone: at a scale of 0.5, a roll of 0.8 becomes 0.4 while a
    // collective of 0.8 stays 0.8.
    const float values[AxisCount] = {in.roll * scale, in.pitch * scale, in.collective, in.rudder * scale};
    m_gauge->setRoll(values[RollAxis]);
    m_gauge->setPitch(values[PitchAxis]);
    m_gauge->setCollective(values[CollectiveAxis]);
    m_gauge->setYaw(values[RudderAxis]);

    for (int axis = 0; axis < AxisCount; ++axis) {
        const float v = values[axis];
        // The collective runs from zero upwards and the other axes swing around a center, so they
        // need different conversions.
        const int crsf = axis == CollectiveAxis ? CrsfProtocol::unipolarToCrsf(v) : CrsfProtocol::bipolarToCrsf(v);
        const int us = CrsfProtocol::crsfToMicros(std::clamp(crsf, 0, 2047));
        // Maps 1000..2000 µs to 0..1, so 1500 gives 0.5. The divisor must be a floating-point
        // number, as integer division would give 0 for 1500.
        m_meters[size_t(axis)]->setValue((us - 1000) / 1000.0);
        m_micros[size_t(axis)]->setText(tr("%1 µs").arg(us));
    }

    // The tiles show the channel values held by the controller, unlike the meters above, which are
    // worked out here.
    if (m_controller->isRunning()) {
        for (int i = 0; i < ChannelCount; ++i)
            m_tiles[size_t(i)]->setValue(CrsfProtocol::crsfToMicros(std::clamp(m_controller->channel(i), 0, 2047)));
    }
}

void HelicopterSetupWidget::onSaveProfile()
{
    if (!m_controller)
        return;
    ProfileManager *pm = m_controller->profileManager();
    if (!pm)
        return;
    // What the attitude indicator or the API stored since the last reload
    // must not be reverted by an old cache.
    m_config = m_controller->helicopterConfig();
    // Trimming comes before the test, so a name made only of spaces also gets the default.
    QString name = m_profileName->text().trimmed();
    if (name.isEmpty())
        name = tr("RC Helicopter");
    // Activation comes first because the calls that store the record and save it take no id and
    // work on the active profile.
    const QString id = pm->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), name);
    pm->renameProfile(id, name);
    pm->setActiveHelicopterConfig(m_config);
    pm->saveActiveProfile();
    kivo::showToast(this, tr("Saved “%1”").arg(name));
}

void HelicopterSetupWidget::openButtonDialog()
{
    if (!m_controller)
        return;
    // One connected device of the three is enough to go on.
    if (!m_controller->isHeliJoystickConnected() && !m_controller->isHeliThrottleConnected()
        && !m_controller->isHeliPedalsConnected()) {
        warn(tr("Device Required"), tr("Please connect a joystick, throttle or pedals before configuring buttons."));
        return;
    }
    ButtonConfigDialog dialog(m_controller, this);
    // The two lists run in parallel, so a device and its caption must keep the same position in
    // both.
    dialog.setInputDevices({m_controller->heliJoystick(), m_controller->heliThrottle(), m_controller->heliPedals()},
                           {tr("Joystick"), tr("Throttle"), tr("Pedals")});
    // The helicopter sends button values on CH5..CH16 only.
    dialog.setChannelRange(VelarcController::HeliButtonFirstChannel, VelarcController::HeliButtonLastChannel);
    dialog.setButtonMappings(m_controller->buttonMappings());
    // exec() runs its own event loop, during which the controller can be destroyed; the QPointer
    // is therefore tested again. Any result but Accepted leaves the stored mappings as they were.
    if (dialog.exec() == QDialog::Accepted && m_controller)
        m_controller->setButtonMappings(dialog.buttonMappings());
}

void HelicopterSetupWidget::openAttitudeIndicator()
{
    // Created without a parent to be a window of its own. No parent will delete it, so
    // WA_DeleteOnClose is what frees it.
    auto *indicator = new AttitudeIndicatorWidget(m_controller, nullptr);
    indicator->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program even while it is open.
    indicator->setAttribute(Qt::WA_QuitOnClose, false);
    indicator->showFullScreen();
    indicator->setFocus();
}

// Modal: it returns only after the user has closed the message.
void HelicopterSetupWidget::warn(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

} // namespace velarc
