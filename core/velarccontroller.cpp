/*
 * Ties the ports, input devices and helper objects together: the constructor creates them, hands
 * them lambdas that read this object's state, and forwards their signals as its own. Transmitter
 * bytes go through m_link, receiver bytes are split into lines here, and each line is emitted as a
 * signal that the helpers listen to. Connecting a device opens it, chooses its mapping from the
 * active profile and writes the new record back, which later drives automatic reconnection. Most
 * of the order is in the constructor, since slots on one signal run in the order they were
 * connected.
 */
#include "core/velarccontroller.h"

#include "core/crsfprotocol.h"
#include "core/devicesecurity.h"
#include "core/inputdevice.h"
#include "core/steeringmonitor.h"
#include "core/textlines.h"
#include "core/velarcserialport.h"
#include "link/elrsparametermanager.h"
#include "link/receiverconfigmanager.h"
#include "motion/motiontelemetrysender.h"
#include "profiles/profilemanager.h"

#include <QTimer>
#include <QUuid>

namespace velarc {

namespace {

// Text form under which a device's GUID is stored in the profile: braces and upper case.
// matchDevice parses it back into a QUuid, so the letter case plays no part in the comparison.
QString guidText(const QUuid &guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}

} // namespace

VelarcController::VelarcController(QObject *parent)
    : QObject(parent)
{
    // Registered so that these types can travel through queued connections and QVariant, which
    // look a type up at run time.
    qRegisterMetaType<LinkStatistics>();
    qRegisterMetaType<GpsFix>();
    qRegisterMetaType<ReceiverFfbState>();

    // 1. Owned objects, in the order the rest of the program relies on.
    m_profiles = new ProfileManager(this);
    m_security = new DeviceSecurity(this);
    m_txPort = new VelarcSerialPort(this);
    m_rxPort = new VelarcSerialPort(this);
    m_wheelBase = new InputDevice(this);
    m_pedals = new InputDevice(this);
    m_shifter = new InputDevice(this);
    m_heliJoystick = new InputDevice(this);
    m_heliThrottle = new InputDevice(this);
    m_heliPedals = new InputDevice(this);
    m_crsf = new CrsfProtocol(this);
    m_motionSender = new MotionTelemetrySender(this);

    // 2. Transmit and monitor timers (coarse; Qt runs short coarse timers precisely).
    m_transmitTimer = new QTimer(this);
    m_monitorTimer = new QTimer(this);

    // 3. The motion controls provider. The live settings are loaded at the
    // end, once every duty that holds some of them exists.
    m_motionSender->controlsProvider = [this] {
        // Runs at each call of the provider, not here, so it sees the settings that
        // loadActiveProfile() brings in at the end of the constructor and every later change to
        // them. The raw inputs pass through the axis settings; the gear is handed over as it
        // stands.
        MotionTelemetrySender::Controls c;
        c.steering = m_axisSettings.axes[AxisSettings::Steering].apply(scaledSteeringInput(), true);
        c.throttle = m_axisSettings.axes[AxisSettings::Throttle].apply(throttle(), false);
        c.brake = m_axisSettings.axes[AxisSettings::Brake].apply(brake(), false);
        c.clutch = m_axisSettings.axes[AxisSettings::Clutch].apply(clutch(), false);
        c.gear = m_gear;
        return c;
    };

    // 4. Wiring. The slots forward to the duties made below; no signal comes
    // before the constructor returns.
    connect(m_profiles, &ProfileManager::activeProfileChanged, this, &VelarcController::onActiveProfileChanged);
    // connectedChanged of this port has several receivers, and they run in this order: the public
    // signal, the link's handler, the auto-start check, then the force-feedback lambda added
    // further down. Moving one of these connects changes what the later ones find.
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::serialConnectedChanged);
    connect(m_txPort, &VelarcSerialPort::portNameChanged, this, &VelarcController::serialPortNameChanged);
    connect(m_txPort, &VelarcSerialPort::dataReceived, this, &VelarcController::onSerialDataReceived);
    connect(m_txPort, &VelarcSerialPort::errorOccurred, this, &VelarcController::onSerialError);
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::onTransmitterConnectedChanged);
    connect(m_rxPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::receiverConnectedChanged);
    connect(m_rxPort, &VelarcSerialPort::portNameChanged, this, &VelarcController::receiverPortNameChanged);
    connect(m_rxPort, &VelarcSerialPort::dataReceived, this, &VelarcController::onReceiverDataReceived);
    connect(m_rxPort, &VelarcSerialPort::errorOccurred, this, &VelarcController::onReceiverError);
    // Called before the auto-start connection to the wheel base below, so
    // wheelBaseConnectedChanged has gone out before a connection can start the stream.
    wireInputDevices();
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::onAutoStartCheck);
    connect(m_wheelBase, &InputDevice::connectedChanged, this, &VelarcController::onAutoStartCheck);
    // Listens to this object's own signal, so it can be connected here although m_link, which sets
    // it off, is created much later.
    connect(this, &VelarcController::transmitterAuthorizationChanged, this, &VelarcController::onAutoStartCheck);
    connect(m_crsf, &CrsfProtocol::linkStatisticsReceived, this, &VelarcController::onLinkStatisticsReceived);
    connect(m_crsf, &CrsfProtocol::frameReceived, this, &VelarcController::onCrsfTelemetryFrame);

    // 5. Neighbours.
    m_elrs = new ElrsParameterManager(m_crsf, this);
    m_steeringMonitor = new SteeringMonitor(this);
    // The hooks are matched by position, so their order has to follow the manager's hook struct;
    // several share a signature and a swap would still compile. They are evaluated when called:
    // the one using serialWrite() needs m_link, which is still unset at this point, so the manager
    // may not write from its constructor.
    m_receiverConfig = new ReceiverConfigManager(
        m_profiles,
        {[this] { return isReceiverConnected(); }, [this](const QByteArray &b) { return receiverWrite(b); },
         [this] { return m_running; }, [this] { return isConfigModeActive(); }, [this] { return isCarLinked(); },
         [this] { return gpsFixAgeMs(); }, [this] { return lastGpsFix().satellites; },
         [this] { return gpsSatellites(); }, [this](const QByteArray &b) { return qint64(serialWrite(b)); },
         [this] { return isSerialConnected(); }},
        this);
    // The link's handlers of each signal run before the manager's own, as the
    // manager forwards to the link it owns first.
    connect(this, &VelarcController::receiverDataReceived, m_receiverConfig, &ReceiverConfigManager::onReceiverLine);
    connect(this, &VelarcController::receiverConnectedChanged, m_receiverConfig,
            &ReceiverConfigManager::onReceiverConnectedChanged);
    connect(this, &VelarcController::crsfFrameReceived, m_receiverConfig, &ReceiverConfigManager::onCrsfFrame);
    connect(this, &VelarcController::runningChanged, m_receiverConfig, &ReceiverConfigManager::onRunningChanged);
    connect(this, &VelarcController::linkStatisticsUpdated, m_receiverConfig,
            &ReceiverConfigManager::onLinkStatistics);
    connect(this, &VelarcController::carLinkChanged, m_receiverConfig, &ReceiverConfigManager::onCarLinkChanged);
    connect(this, &VelarcController::gpsUpdated, m_receiverConfig, &ReceiverConfigManager::onGpsUpdated);

    // 6-7. Telemetry intake, with its car-link watchdog and sensor flush timer.
    m_telemetry = new TelemetryIntake(m_profiles, m_receiverConfig, m_motionSender, this);

    // 8-9. Force feedback, with its tick and the receiver's force-feedback window.
    m_ffb = new WheelForceFeedback(
        m_wheelBase,
        {[this] { return m_axisSettings.axes[AxisSettings::Steering].apply(scaledSteeringInput(), true); },
         [this] { return m_running; }, [this](const WheelFfbSettings &s) { m_profiles->setActiveWheelFfb(s); }},
        this);
    connect(m_ffb, &WheelForceFeedback::levelChanged, this, &VelarcController::ffbLevelReceived);
    connect(m_ffb, &WheelForceFeedback::enabledChanged, this, &VelarcController::wheelFfbEnabledChanged);
    connect(m_ffb, &WheelForceFeedback::receiverStateChanged, this, &VelarcController::receiverFfbStateChanged);
    // Only the closing matters here; an opened port needs nothing from the force feedback.
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, [this](bool connected) {
        if (!connected)
            m_ffb->transmitterClosed();
    });
    // Link statistics and the car's motion reach the force feedback before anyone else.
    connect(m_telemetry, &TelemetryIntake::frameReceived, this, &VelarcController::crsfFrameReceived);
    connect(m_telemetry, &TelemetryIntake::linkStatisticsUpdated, m_ffb, &WheelForceFeedback::onLinkStatistics);
    connect(m_telemetry, &TelemetryIntake::linkStatisticsUpdated, this, &VelarcController::linkStatisticsUpdated);
    connect(m_telemetry, &TelemetryIntake::carLinkChanged, this, &VelarcController::carLinkChanged);
    connect(m_telemetry, &TelemetryIntake::gpsUpdated, this, &VelarcController::gpsUpdated);
    connect(m_telemetry, &TelemetryIntake::sensorsUpdated, this, &VelarcController::telemetrySensorsUpdated);
    connect(m_telemetry, &TelemetryIntake::sensorListChanged, this, &VelarcController::telemetrySensorListChanged);
    connect(m_telemetry, &TelemetryIntake::dashboardChanged, this, &VelarcController::telemetryDashboardChanged);
    connect(m_telemetry, &TelemetryIntake::heliAttitudeReceived, this, &VelarcController::heliAttitudeReceived);
    connect(m_telemetry, &TelemetryIntake::carAttitudeReceived, this, &VelarcController::carAttitudeReceived);
    connect(m_telemetry, &TelemetryIntake::motionSample, m_ffb, &WheelForceFeedback::onCarMotion);
    connect(m_telemetry, &TelemetryIntake::carMotionReceived, this, &VelarcController::carMotionReceived);

    // 10. Race control.
    loadLoungeState();
    m_loungeWatchdog = new QTimer(this);
    // Only the interval is set; the watchdog is not started here.
    m_loungeWatchdog->setInterval(LoungeWatchdogMs);
    connect(m_loungeWatchdog, &QTimer::timeout, this, &VelarcController::onLoungeWatchdog);

    // 11. Every transmitter line reaches the ELRS walk first.
    connect(this, &VelarcController::transmitterLineReceived, m_elrs, &ElrsParameterManager::onTransmitterLine);

    // 12-13. Start the clocks; the transmitter link starts its keepalive clock and timer.
    connect(m_transmitTimer, &QTimer::timeout, this, &VelarcController::onTransmitTimer);
    connect(m_monitorTimer, &QTimer::timeout, this, &VelarcController::onMonitorTimer);
    // The monitor runs from now on for the life of the object, while the transmit timer is only
    // connected. Starting it before m_link exists does no harm, because a timeout is delivered by
    // the event loop and so not before the constructor has returned.
    m_monitorTimer->start(MonitorIntervalMs);
    // The hooks fill TransmitterLink::Hooks in its field order: streaming, stopStream, safetyStop.
    // Through them the link can ask about and end the stream without knowing this class.
    m_link = new TransmitterLink(m_txPort, m_crsf, m_security, m_elrs, m_profiles,
                                 {[this] { return m_running; }, [this] { stopTransmission(); },
                                  [this](const QString &reason) { safetyStop(reason); }},
                                 this);
    // The link's signals are connected after its constructor has run, so anything it emitted while
    // being built would not be passed on.
    connect(m_link, &TransmitterLink::bytesReceived, this, &VelarcController::telemetryReceived);
    connect(m_link, &TransmitterLink::lineReceived, this, &VelarcController::transmitterLineReceived);
    connect(m_link, &TransmitterLink::errorOccurred, this, &VelarcController::errorOccurred);
    connect(m_link, &TransmitterLink::authorizationChanged, this, &VelarcController::transmitterAuthorizationChanged);
    connect(m_link, &TransmitterLink::configModeChanged, this, &VelarcController::configModeChanged);
    connect(m_link, &TransmitterLink::wifiModeSent, this, &VelarcController::elrsWifiModeSent);

    // 14. The LED strip push, over the receiver port.
    m_led = new LedStripPush(
        {[this] { return isReceiverConnected(); }, [this](const QByteArray &line) { receiverWrite(line); },
         [this](std::function<void(const QString &)> onLine) {
             // m_led is the context object, so the connection ends with it, and the returned
             // handle lets the push end it earlier. The pointer is read when the hook runs; it is
             // still unset while LedStripPush is being constructed, so the hook may not be called
             // from there.
             return connect(this, &VelarcController::receiverDataReceived, m_led, std::move(onLine));
         }},
        this);
    connect(m_led, &LedStripPush::settingsChanged, this, &VelarcController::ledSettingsChanged);
    connect(m_led, &LedStripPush::pushStarted, this, &VelarcController::ledConfigPushStarted);
    connect(m_led, &LedStripPush::pushFinished, this, &VelarcController::ledConfigPushFinished);

    // 15. The id answer comes after the ELRS walk's look at each line.
    connect(this, &VelarcController::transmitterLineReceived, m_link, &TransmitterLink::onIdLine);

    // The button and shifter detections of the setup dialogs.
    m_detection = new InputDetection([this](const QString &name) { return detectionDevice(name); }, m_shifter, this);
    connect(m_detection, &InputDetection::buttonDetectionStarted, this, &VelarcController::buttonDetectionStarted);
    connect(m_detection, &InputDetection::buttonDetectionResult, this, &VelarcController::buttonDetectionResult);
    connect(m_detection, &InputDetection::shifterDetectionStarted, this, &VelarcController::shifterDetectionStarted);
    // Goes to a slot of this class instead of a signal, since the learned button changes the
    // shifter mapping kept here.
    connect(m_detection, &InputDetection::shifterButtonLearned, this, &VelarcController::onShifterButtonLearned);
    connect(m_detection, &InputDetection::shifterDetectionResult, this, &VelarcController::shifterDetectionResult);
    // Second receiver of the same signal: dialogs get the detection result first, then the news of
    // a changed mapping. A failed detection announces no change.
    connect(m_detection, &InputDetection::shifterDetectionResult, this, [this](int, int, bool success) {
        if (success)
            emit shifterMappingChanged();
    });

    // The active profile's live settings and its sensor table.
    loadActiveProfile();
}

// The helpers are children and are deleted by ~QObject, when this class's own members are already
// gone. Closing things here means that the signals and hooks set off by it still find a whole
// controller. The stream is stopped before a device is let go, and the transmitter port is closed
// after the devices.
VelarcController::~VelarcController()
{
    stopTransmission();
    releaseAndClose(m_shifter);
    stopTransmission();
    releaseAndClose(m_pedals);
    stopTransmission();
    releaseAndClose(m_wheelBase);
    disconnectTransmitter();
    m_rxPort->close();
    m_rxLineBuffer.clear();
    // A force-feedback change still waiting for its debounced save is kept.
    m_ffb->flushPendingSave();
}

// ---- ports ----

bool VelarcController::connectTransmitter(const QString &portName, int baud)
{
    return m_link->open(portName, baud);
}

void VelarcController::disconnectTransmitter()
{
    m_link->close();
}

bool VelarcController::connectReceiver(const QString &portName, int baud)
{
    // Emptied before opening, so half a line left from an earlier connection can't be joined to
    // the first line of the new one. It is emptied even when the open then fails.
    m_rxLineBuffer.clear();
    return m_rxPort->open(portName, baud);
}

void VelarcController::disconnectReceiver()
{
    // Closed first and cleared second, so bytes that come in up to the close are dropped as well.
    m_rxPort->close();
    m_rxLineBuffer.clear();
}

qint64 VelarcController::receiverWrite(const QByteArray &data)
{
    // Writes straight to the port; unlike the transmitter, the receiver has no keepalive that
    // would need to know of it.
    return m_rxPort->write(data);
}

qlonglong VelarcController::serialWrite(const QByteArray &data)
{
    // Goes through the link and not to m_txPort directly, because a write past the link would not
    // hold off the keepalive.
    return m_link->write(data);
}

// Collects bytes until they form lines and emits one signal per line, so a line split over several
// reads arrives whole, and several lines in one read arrive one by one.
void VelarcController::onReceiverDataReceived(const QByteArray &data)
{
    // A receiver of the signal may delete this controller. The guard then becomes null, the
    // callback returns false to end the line loop, and the function returns without touching a
    // member again.
    const QPointer<VelarcController> self(this);
    m_rxLineBuffer.append(data);
    const bool alive = takeTextLines(m_rxLineBuffer, [&](const QString &line) {
        emit receiverDataReceived(line);
        return !self.isNull();
    });
    if (!alive)
        return;
    // What remains here is text whose line end has not come yet. Without a limit, a device that
    // never sends one would grow the buffer forever. The newest RxLineBufferKeep bytes stay, so
    // the next line emitted after a cut may lack its beginning.
    if (m_rxLineBuffer.size() > RxLineBufferLimit)
        m_rxLineBuffer = m_rxLineBuffer.right(RxLineBufferKeep);
}

void VelarcController::onReceiverError(const QString &error)
{
    // Errors of both ports leave by the same signal; the prefix tells the receiver's apart from
    // the transmitter's, which m_link passes on unchanged.
    emit errorOccurred(tr("Receiver: %1").arg(error));
}

bool VelarcController::connectGpioUart()
{
    emit errorOccurred(tr("GPIO UART is only available on Linux"));
    return false;
}

// ---- input devices ----

// One row per role: where its device lives, the signal that reports it, the
// texts of a failed connection and of a lost device, and whether closing it
// stops the stream (a lost shifter only leaves neutral).
struct VelarcController::DeviceRoleEntry
{
    // A pointer to member, not to an object, so one static table serves any controller;
    // inputDevice() applies it to this.
    InputDevice *VelarcController::*device;
    DeviceConnection DeviceConnections::*carRecord; // nullptr: kept in the helicopter configuration
    void (VelarcController::*connectedChanged)(bool);
    // The texts are only marked for translation in the table. tr() translates them when they are
    // emitted, so they follow the language in use at that moment.
    const char *initFail;
    const char *openFail;
    const char *lostText; // nullptr: a lost device is noticed by the tick alone
    // Null together with lostText. onDeviceLost() passes lostText to tr() unchecked, so a row that
    // gains a slot leading there needs a text too.
    void (VelarcController::*lostSlot)();
    bool closeStopsStream;
};

const VelarcController::DeviceRoleEntry &VelarcController::deviceRole(DeviceRole role)
{
    // Indexed by the number of the role, so the rows have to stand in the order of the DeviceRole
    // values. A new role needs its row at the matching place and a higher DeviceRoleCount; the
    // index is not checked.
    static const DeviceRoleEntry table[DeviceRoleCount] = {
        {&VelarcController::m_wheelBase, &DeviceConnections::wheelBase,
         &VelarcController::wheelBaseConnectedChanged,
         QT_TR_NOOP("Failed to initialize input system for wheel base"), QT_TR_NOOP("Failed to open wheel base device"),
         QT_TR_NOOP("Wheel base disconnected"), &VelarcController::onWheelBaseDisconnected, true},
        {&VelarcController::m_pedals, &DeviceConnections::pedals,
         &VelarcController::pedalsConnectedChanged,
         QT_TR_NOOP("Failed to initialize input system for pedals"), QT_TR_NOOP("Failed to open pedals device"),
         QT_TR_NOOP("Pedals disconnected"), &VelarcController::onPedalsDisconnected, true},
        {&VelarcController::m_shifter, &DeviceConnections::shifter,
         &VelarcController::shifterConnectedChanged,
         QT_TR_NOOP("Failed to initialize input system for shifter"), QT_TR_NOOP("Failed to open shifter device"),
         QT_TR_NOOP("Shifter disconnected"), &VelarcController::onShifterDisconnected, false},
        {&VelarcController::m_heliJoystick, nullptr,
         &VelarcController::heliJoystickConnectedChanged,
         QT_TR_NOOP("Failed to initialize input system for joystick"), QT_TR_NOOP("Failed to open joystick device"),
         nullptr, nullptr, true},
        {&VelarcController::m_heliThrottle, nullptr,
         &VelarcController::heliThrottleConnectedChanged,
         QT_TR_NOOP("Failed to initialize input system for throttle"), QT_TR_NOOP("Failed to open throttle device"),
         nullptr, nullptr, true},
        {&VelarcController::m_heliPedals, nullptr,
         &VelarcController::heliPedalsConnectedChanged,
         QT_TR_NOOP("Failed to initialize input system for pedals"), QT_TR_NOOP("Failed to open pedals device"),
         nullptr, nullptr, true},
    };
    return table[int(role)];
}

InputDevice *VelarcController::inputDevice(DeviceRole role) const
{
    return this->*deviceRole(role).device;
}

void VelarcController::wireInputDevices()
{
    // Counts through the roles as plain numbers, which relies on DeviceRole running from 0 without
    // gaps.
    for (int r = 0; r < DeviceRoleCount; ++r) {
        const auto role = DeviceRole(r);
        const DeviceRoleEntry &entry = deviceRole(role);
        InputDevice *device = inputDevice(role);
        connect(device, &InputDevice::connectedChanged, this, entry.connectedChanged);
        if (entry.lostSlot)
            connect(device, &InputDevice::deviceDisconnected, this, entry.lostSlot);
    }
    // A throttle lost while armed leaves the collective at its middle.
    connect(m_heliThrottle, &InputDevice::deviceDisconnected, this, &VelarcController::recheckHeliArming);
}

// Of the roles handled here, a lost wheel base alone ends the stream. That happens before the
// error goes out, so whoever shows the message already finds the stream stopped.
void VelarcController::onDeviceLost(DeviceRole role)
{
    if (role == DeviceRole::WheelBase)
        stopTransmission();
    emit errorOccurred(tr(deviceRole(role).lostText));
}

// Returns a reference into the caller's config, so assigning to it changes that copy, which must
// then be stored. Any role other than joystick and throttle ends up at the pedals, so call it for
// helicopter roles only.
DeviceConnection &VelarcController::heliRecord(HelicopterConfig &config, DeviceRole role)
{
    if (role == DeviceRole::HeliJoystick)
        return config.inputs.joystick.device;
    if (role == DeviceRole::HeliThrottle)
        return config.inputs.throttle.device;
    return config.inputs.pedals.device;
}

// Both the public connect functions and the automatic connection come through here, so the arming
// check after a throttle change can't be missed by either.
bool VelarcController::connectDevice(DeviceRole role, int index)
{
    const bool ok = openDevice(role, index);
    // Opening replaces the device even when it fails.
    if (role == DeviceRole::HeliThrottle)
        recheckHeliArming();
    return ok;
}

// Opens the device, then decides which mapping it gets and what the profile remembers. A custom
// mapping is carried over only to the same product: if the profile holds a custom mapping for
// "Wheel A" and "Wheel B" is opened, B keeps the mapping it opened with, and the new record
// replaces A's with the custom flag off.
bool VelarcController::openDevice(DeviceRole role, int index)
{
    const DeviceRoleEntry &entry = deviceRole(role);
    InputDevice *device = inputDevice(role);
    // Both failures return before the profile is touched, so the remembered device survives a
    // failed attempt and can be tried again later.
    if (!device->initDirectInput()) {
        emit errorOccurred(tr(entry.initFail));
        return false;
    }
    if (!device->open(index)) {
        emit errorOccurred(tr(entry.openFail));
        return false;
    }

    // A fresh record, not an edited old one: nothing of the previous device remains unless it is
    // copied on purpose below.
    DeviceConnection rec;
    rec.productName = device->deviceName();
    rec.instanceGuid = guidText(device->deviceInfo().instanceGuid);

    if (!entry.carRecord) {
        // A helicopter device is remembered by its identity alone.
        HelicopterConfig config = m_profiles->activeHelicopterConfig();
        // config is a copy of the whole helicopter configuration. One device record in it is
        // replaced and the whole is written back, which leaves the other inputs as they were.
        heliRecord(config, role) = rec;
        m_profiles->setActiveHelicopterConfig(config);
        return true;
    }

    // Held as a local copy because old refers into it and is still read after the profile's record
    // could have changed.
    const DeviceConnections remembered = m_profiles->activeDeviceConnections();
    const DeviceConnection &old = remembered.*entry.carRecord;
    // An exact comparison, letter case included, whereas matchDevice() ignores case when it looks
    // for a device by name.
    const bool sameProduct = old.productName == device->deviceName();
    if (role == DeviceRole::Shifter) {
        // The shifter's mapping lives in this class and not in the device. Without a custom one
        // for this product, the current m_shifterMapping stays in use and is recorded with the
        // custom flag off.
        if (old.hasCustomShifterMapping && sameProduct)
            m_shifterMapping = old.shifterMapping;
        rec.shifterMapping = m_shifterMapping;
        rec.hasCustomShifterMapping = sameProduct && old.hasCustomShifterMapping;
        m_profiles->setActiveShifterConnection(rec);
        return true;
    }
    // The mapping is set first and read back afterwards, so the record holds what the device
    // really uses: the remembered custom mapping, or the one it had after opening.
    if (old.hasCustomAxisMapping && sameProduct)
        device->setAxisMapping(old.axisMapping);
    rec.axisMapping = device->axisMapping();
    rec.hasCustomAxisMapping = sameProduct && old.hasCustomAxisMapping;
    if (role == DeviceRole::WheelBase) {
        m_profiles->setActiveWheelBaseConnection(rec);
        // The monitor starts anew with each wheel base opened.
        m_steeringMonitor->reset();
    } else {
        // Only the pedals get here: the helicopter roles and the shifter have returned above.
        m_profiles->setActivePedalsConnection(rec);
    }
    return true;
}

void VelarcController::giveOpenDevicesTheirMappings()
{
    // The open devices take the mapping connecting them would give now.
    const DeviceConnections remembered = m_profiles->activeDeviceConnections();
    // Works on devices that are already open and neither reopens them nor writes to the profile.
    for (const DeviceRole role : {DeviceRole::WheelBase, DeviceRole::Pedals}) {
        InputDevice *device = inputDevice(role);
        const DeviceConnection &rec = remembered.*deviceRole(role).carRecord;
        if (!device->isConnected())
            continue;
        // The preset in the other branch is needed because the device may still carry a custom
        // mapping from earlier; just skipping it would leave that mapping in force.
        if (rec.hasCustomAxisMapping && rec.productName == device->deviceName())
            device->setAxisMapping(rec.axisMapping);
        else
            device->setAxisMapping(InputDevice::axisMappingPreset(device->deviceInfo().productName));
    }
    // The shifter has no preset to fall back on: without a custom mapping for this product, the
    // current one remains.
    if (m_shifter->isConnected() && remembered.shifter.hasCustomShifterMapping
        && remembered.shifter.productName == m_shifter->deviceName())
        m_shifterMapping = remembered.shifter.shifterMapping;
}

void VelarcController::disconnectDevice(DeviceRole role)
{
    // Stopped before the device is closed, so the stream does not go on without its input. The
    // shifter's row has this off, so the stream runs on when it is closed.
    if (deviceRole(role).closeStopsStream)
        stopTransmission();
    releaseAndClose(inputDevice(role));
    if (role == DeviceRole::HeliThrottle)
        recheckHeliArming();
}

// index is the InputDeviceInfo::index of an enumeration, the same number matchDevice() returns. On
// false, errorOccurred has already carried the reason.
bool VelarcController::connectWheelBase(int index) { return connectDevice(DeviceRole::WheelBase, index); }
bool VelarcController::connectPedals(int index) { return connectDevice(DeviceRole::Pedals, index); }
bool VelarcController::connectShifter(int index) { return connectDevice(DeviceRole::Shifter, index); }
bool VelarcController::connectHeliJoystick(int index) { return connectDevice(DeviceRole::HeliJoystick, index); }
bool VelarcController::connectHeliThrottle(int index) { return connectDevice(DeviceRole::HeliThrottle, index); }
bool VelarcController::connectHeliPedals(int index) { return connectDevice(DeviceRole::HeliPedals, index); }
void VelarcController::disconnectWheelBase() { disconnectDevice(DeviceRole::WheelBase); }
void VelarcController::disconnectPedals() { disconnectDevice(DeviceRole::Pedals); }
void VelarcController::disconnectShifter() { disconnectDevice(DeviceRole::Shifter); }
void VelarcController::disconnectHeliJoystick() { disconnectDevice(DeviceRole::HeliJoystick); }
void VelarcController::disconnectHeliThrottle() { disconnectDevice(DeviceRole::HeliThrottle); }
void VelarcController::disconnectHeliPedals() { disconnectDevice(DeviceRole::HeliPedals); }

// The device is released before it is closed; every deliberate close of an input device in this
// class goes through here to keep that order.
void VelarcController::releaseAndClose(InputDevice *device)
{
    device->releaseDevice();
    device->close();
}

namespace {

// True if at least one identifying field is set. That does not promise a match: a record with only
// a vendorId passes here, yet matchDevice() searches by GUID and name alone and returns -1 for it.
bool hasIdentity(const DeviceConnection &d)
{
    return !(d.productName.isEmpty() && d.instanceGuid.isEmpty() && d.uniqId.isEmpty() && d.vendorId == 0);
}

} // namespace

// Finds the present index of a remembered device, or -1. The GUID is tried first because it can
// tell two devices of the same product apart. If it matches none, the first device with the same
// name is taken: with two pedal sets called "P" and an unknown GUID, the one listed first wins.
int VelarcController::matchDevice(const DeviceConnection &remembered)
{
    if (!hasIdentity(remembered))
        return -1;
    const QList<InputDeviceInfo> devices = InputDevice::enumerateDevices();
    if (!remembered.instanceGuid.isEmpty()) {
        const QUuid guid(remembered.instanceGuid);
        // Text that is no valid GUID parses to a null QUuid. It is skipped so that it can't match
        // a device whose own GUID is null, and the search goes on by name.
        if (!guid.isNull()) {
            for (const InputDeviceInfo &d : devices)
                if (d.instanceGuid == guid)
                    return d.index;
        }
    }
    if (!remembered.productName.isEmpty()) {
        for (const InputDeviceInfo &d : devices)
            if (d.productName.compare(remembered.productName, Qt::CaseInsensitive) == 0)
                return d.index;
    }
    return -1;
}

void VelarcController::autoConnectDevices()
{
    // Opening the port emits signals, and a receiver may delete this controller, hence the check
    // right after the call.
    const QPointer<VelarcController> self(this);
    // A copy, because each successful connectDevice() below writes to the profile's records while
    // the loop is still reading them.
    const DeviceConnections remembered = m_profiles->activeDeviceConnections();
    if (!remembered.bridge.portName.isEmpty() && !m_txPort->isConnected()) {
        const QList<SerialPortEntry> ports = VelarcSerialPort::availablePorts();
        for (const SerialPortEntry &p : ports) {
            // The port is opened only if the system lists it now, so a transmitter that is not
            // plugged in raises no error at program start.
            if (p.portName == remembered.bridge.portName) {
                connectTransmitter(remembered.bridge.portName, remembered.bridge.baudRate);
                if (!self)
                    return;
                break;
            }
        }
    }
    // Only roles with a carRecord may stand in this list, as the pointer is used unchecked; the
    // helicopter roles have none.
    for (const DeviceRole role : {DeviceRole::WheelBase, DeviceRole::Pedals, DeviceRole::Shifter}) {
        const DeviceConnection &rec = remembered.*deviceRole(role).carRecord;
        if (!hasIdentity(rec) || inputDevice(role)->isConnected())
            continue;
        const int index = matchDevice(rec);
        // A remembered device that is absent is passed over silently; an error appears only if a
        // device was found and then failed to open.
        if (index >= 0)
            connectDevice(role, index);
    }
}

bool VelarcController::reconnectWheelBase()
{
    // Read before anything is closed: without a remembered wheel base the function returns with
    // the stream and the open device untouched.
    const DeviceConnection remembered = m_profiles->activeDeviceConnections().wheelBase;
    if (!hasIdentity(remembered))
        return false;
    stopTransmission();
    releaseAndClose(m_wheelBase);
    const int index = matchDevice(remembered);
    // If the device is not found or fails to open, the stream stays stopped and the old device
    // closed.
    return index >= 0 && connectWheelBase(index);
}

QList<InputDeviceInfo> VelarcController::availableInputDevices() const
{
    return InputDevice::enumerateDevices();
}

QList<SerialPortEntry> VelarcController::availableSerialPorts() const
{
    return VelarcSerialPort::availablePorts();
}

// ---- getters ----

bool VelarcController::isSerialConnected() const { return m_txPort->isConnected(); }
bool VelarcController::isReceiverConnected() const { return m_rxPort->isConnected(); }
QString VelarcController::serialPortName() const { return m_txPort->portName(); }
QString VelarcController::receiverPortName() const { return m_rxPort->portName(); }
bool VelarcController::isWheelBaseConnected() const { return m_wheelBase->isConnected(); }
bool VelarcController::isPedalsConnected() const { return m_pedals->isConnected(); }
bool VelarcController::isShifterConnected() const { return m_shifter->isConnected(); }
bool VelarcController::isHeliJoystickConnected() const { return m_heliJoystick->isConnected(); }
bool VelarcController::isHeliThrottleConnected() const { return m_heliThrottle->isConnected(); }
bool VelarcController::isHeliPedalsConnected() const { return m_heliPedals->isConnected(); }
QString VelarcController::wheelBaseName() const { return m_wheelBase->deviceName(); }
QString VelarcController::pedalsName() const { return m_pedals->deviceName(); }
QString VelarcController::shifterName() const { return m_shifter->deviceName(); }
QString VelarcController::heliJoystickName() const { return m_heliJoystick->deviceName(); }
QString VelarcController::heliThrottleName() const { return m_heliThrottle->deviceName(); }
QString VelarcController::heliPedalsName() const { return m_heliPedals->deviceName(); }

QString VelarcController::vehicleType() const
{
    return m_profiles->activeVehicleType();
}

bool VelarcController::isHelicopterMode() const
{
    // Every other type, an empty one included, counts as not a helicopter.
    return vehicleType() == QLatin1String("rc_helicopter");
}

HelicopterConfig VelarcController::helicopterConfig() const
{
    return m_profiles->activeHelicopterConfig();
}

bool VelarcController::telemetryDiscover() const
{
    const Profile *p = m_profiles->activeProfile();
    // Discovery is on while there is no active profile.
    return p ? p->telemetryDiscover : true;
}

int VelarcController::channel(int index) const
{
    // Valid indexes run from 0 to RcChannels::Count - 1; -1 or Count itself gives the fixed 1024
    // instead of reading out of range.
    if (index < 0 || index >= RcChannels::Count)
        return 1024;
    return m_channels.value(index);
}

// ---- settings of this class ----

void VelarcController::setLedSettings(const LedSettings &settings)
{
    // The push object gets the settings first, then the profile is changed and saved, and only
    // then is the change announced, so listeners that read the profile find the new values there.
    m_led->setSettings(settings);
    m_profiles->setActiveLedSettings(settings);
    m_profiles->saveActiveProfile();
    m_led->announceSettings();
}

void VelarcController::setAutoStartEnabled(bool enabled)
{
    // Setting the same value again neither emits the signal nor saves the profile.
    if (enabled == m_autoStartEnabled)
        return;
    m_autoStartEnabled = enabled;
    emit autoStartEnabledChanged(enabled);
    m_profiles->setActiveAutoStartEnabled(enabled);
    m_profiles->saveActiveProfile();
    // The check otherwise runs only when a connection or the authorization changes. With
    // everything already connected no such signal would come, so switching the option on has to
    // run it once itself.
    if (enabled)
        onAutoStartCheck();
}

} // namespace velarc
