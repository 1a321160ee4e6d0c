#include "core/velarccontroller.h"

#include "core/crsfprotocol.h"
#include "core/devicesecurity.h"
#include "core/inputdevice.h"
#include "core/steeringmonitor.h"
#include "core/velarcserialport.h"
#include "link/elrsparametermanager.h"
#include "link/receiverconfigmanager.h"
#include "motion/motiontelemetrysender.h"
#include "profiles/profilemanager.h"

#include <QTimer>
#include <QUuid>

namespace velarc {

namespace {

QString guidText(const QUuid &guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}

} // namespace

VelarcController::VelarcController(QObject *parent)
    : QObject(parent)
{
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

    // 3. Live settings.
    m_motionSender->controlsProvider = [this] {
        MotionTelemetrySender::Controls c;
        c.steering = m_axisSettings.axes[AxisSettings::Steering].apply(scaledSteeringInput(), true);
        c.throttle = m_axisSettings.axes[AxisSettings::Throttle].apply(throttle(), false);
        c.brake = m_axisSettings.axes[AxisSettings::Brake].apply(brake(), false);
        c.clutch = m_axisSettings.axes[AxisSettings::Clutch].apply(clutch(), false);
        c.gear = m_gear;
        return c;
    };
    loadLiveSettings();

    // 4. Wiring.
    connect(m_profiles, &ProfileManager::activeProfileChanged, this, &VelarcController::onActiveProfileChanged);
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::serialConnectedChanged);
    connect(m_txPort, &VelarcSerialPort::portNameChanged, this, &VelarcController::serialPortNameChanged);
    connect(m_txPort, &VelarcSerialPort::dataReceived, this, &VelarcController::onSerialDataReceived);
    connect(m_txPort, &VelarcSerialPort::errorOccurred, this, &VelarcController::onSerialError);
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::onTransmitterConnectedChanged);
    connect(m_rxPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::receiverConnectedChanged);
    connect(m_rxPort, &VelarcSerialPort::portNameChanged, this, &VelarcController::receiverPortNameChanged);
    connect(m_rxPort, &VelarcSerialPort::dataReceived, this, &VelarcController::onReceiverDataReceived);
    connect(m_rxPort, &VelarcSerialPort::errorOccurred, this, &VelarcController::onReceiverError);
    connect(m_wheelBase, &InputDevice::connectedChanged, this, &VelarcController::wheelBaseConnectedChanged);
    connect(m_wheelBase, &InputDevice::deviceDisconnected, this, &VelarcController::onWheelBaseDisconnected);
    connect(m_pedals, &InputDevice::connectedChanged, this, &VelarcController::pedalsConnectedChanged);
    connect(m_pedals, &InputDevice::deviceDisconnected, this, &VelarcController::onPedalsDisconnected);
    connect(m_shifter, &InputDevice::connectedChanged, this, &VelarcController::shifterConnectedChanged);
    connect(m_shifter, &InputDevice::deviceDisconnected, this, &VelarcController::onShifterDisconnected);
    connect(m_heliJoystick, &InputDevice::connectedChanged, this, &VelarcController::heliJoystickConnectedChanged);
    connect(m_heliThrottle, &InputDevice::connectedChanged, this, &VelarcController::heliThrottleConnectedChanged);
    connect(m_heliPedals, &InputDevice::connectedChanged, this, &VelarcController::heliPedalsConnectedChanged);
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, &VelarcController::onAutoStartCheck);
    connect(m_wheelBase, &InputDevice::connectedChanged, this, &VelarcController::onAutoStartCheck);
    connect(this, &VelarcController::transmitterAuthorizationChanged, this, &VelarcController::onAutoStartCheck);
    connect(m_crsf, &CrsfProtocol::linkStatisticsReceived, this, &VelarcController::onLinkStatisticsReceived);
    connect(m_crsf, &CrsfProtocol::frameReceived, this, &VelarcController::onCrsfTelemetryFrame);

    // 5. Neighbours that talk back through the controller.
    m_elrs = new ElrsParameterManager(m_crsf, this);
    m_steeringMonitor = new SteeringMonitor(this);
    m_receiverConfig = new ReceiverConfigManager(m_profiles, this);
    connect(this, &VelarcController::receiverDataReceived, m_receiverConfig, &ReceiverConfigManager::onReceiverLine);
    connect(this, &VelarcController::receiverConnectedChanged, m_receiverConfig,
            &ReceiverConfigManager::onReceiverConnectedChanged);

    // 6-10. Telemetry, force feedback and race-control timers.
    m_carLinkTimer = new QTimer(this);
    m_carLinkTimer->setInterval(CarLinkWatchdogMs);
    connect(m_carLinkTimer, &QTimer::timeout, this, &VelarcController::onCarLinkWatchdog);
    m_carLinkTimer->start();

    m_sensorFlushTimer = new QTimer(this);
    m_sensorFlushTimer->setSingleShot(true);
    m_sensorFlushTimer->setInterval(SensorFlushMs);
    connect(m_sensorFlushTimer, &QTimer::timeout, this, &VelarcController::flushTelemetrySensors);
    reloadTelemetrySensors();

    m_ffbTimer = new QTimer(this);
    m_ffbTimer->setTimerType(Qt::PreciseTimer);
    m_ffbTimer->setInterval(FfbTickMs);
    connect(m_ffbTimer, &QTimer::timeout, this, &VelarcController::onFfbTick);

    m_receiverFfbWindow = new QTimer(this);
    m_receiverFfbWindow->setSingleShot(true);
    m_receiverFfbWindow->setInterval(ReceiverFfbWindowMs);
    connect(m_receiverFfbWindow, &QTimer::timeout, this, &VelarcController::onReceiverFfbWindowExpired);
    connect(m_txPort, &VelarcSerialPort::connectedChanged, this, [this](bool connected) {
        if (!connected) {
            m_receiverFfbWindow->stop();
            setReceiverFfbState(ReceiverFfbState::Unknown);
        }
    });

    loadLoungeState();
    m_loungeWatchdog = new QTimer(this);
    m_loungeWatchdog->setInterval(LoungeWatchdogMs);
    connect(m_loungeWatchdog, &QTimer::timeout, this, &VelarcController::onLoungeWatchdog);

    // 11. Every transmitter line reaches the ELRS walk first.
    connect(this, &VelarcController::transmitterLineReceived, m_elrs, &ElrsParameterManager::onTransmitterLine);

    // 12-13. Start the clocks.
    connect(m_transmitTimer, &QTimer::timeout, this, &VelarcController::onTransmitTimer);
    connect(m_monitorTimer, &QTimer::timeout, this, &VelarcController::onMonitorTimer);
    m_monitorTimer->start(MonitorIntervalMs);
    m_keepaliveClock.start();
    m_keepaliveTimer = new QTimer(this);
    connect(m_keepaliveTimer, &QTimer::timeout, this, &VelarcController::onKeepaliveTimer);
    m_keepaliveTimer->start(KeepaliveIntervalMs);

    // 14. LED push timers.
    m_ledPushTimer = new QTimer(this);
    connect(m_ledPushTimer, &QTimer::timeout, this, &VelarcController::onLedConfigTimer);
    m_ledCommitTimer = new QTimer(this);
    m_ledCommitTimer->setSingleShot(true);
    connect(m_ledCommitTimer, &QTimer::timeout, this, &VelarcController::onLedCommitTimeout);

    // 15. The id answer comes after the ELRS walk's look at each line.
    connect(this, &VelarcController::transmitterLineReceived, this, &VelarcController::onTransmitterIdLine);
}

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
    if (m_ffbSaveTimer && m_ffbSaveTimer->isActive()) {
        m_ffbSaveTimer->stop();
        m_profiles->setActiveWheelFfb(m_wheelFfb);
    }
}

void VelarcController::loadLiveSettings()
{
    m_axisSettings = m_profiles->activeAxisSettings();
    m_buttonMappings = m_profiles->activeButtonMappings();
    m_ledSettings = m_profiles->activeLedSettings();
    m_autoStartEnabled = m_profiles->activeAutoStartEnabled();
    loadWheelFfbSettings();
    m_currentProfileId = m_profiles->activeProfileId();
}

// ---- ports ----

bool VelarcController::connectTransmitter(const QString &portName, int baud)
{
    m_userDisconnectedTransmitter = false;
    m_txLineBuffer.clear();
    // A new link has to prove itself; the last transmitter's answer does not carry over.
    clearTransmitterAuthorization();

    const QPointer<VelarcController> self(this);
    const bool opened = m_txPort->open(portName, baud);
    if (!self)
        return false;
    if (!opened)
        return false;

    BridgeConnection bridge;
    bridge.portName = portName;
    bridge.baudRate = baud;
    m_profiles->setActiveBridgeConnection(bridge);

    m_idQueryRetries = 0;
    m_keepaliveClock.restart();
    m_txPort->write(QByteArrayLiteral("ID\n"));
    if (!m_idReplyTimer) {
        m_idReplyTimer = new QTimer(this);
        m_idReplyTimer->setSingleShot(true);
        connect(m_idReplyTimer, &QTimer::timeout, this, &VelarcController::onIdReplyTimeout);
    }
    m_idReplyTimer->start(m_idReplyTimeoutMs);
    return true;
}

void VelarcController::disconnectTransmitter()
{
    m_userDisconnectedTransmitter = true;
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    stopTransmission();
    m_txPort->close();
    clearTransmitterAuthorization();
}

bool VelarcController::connectReceiver(const QString &portName, int baud)
{
    m_rxLineBuffer.clear();
    return m_rxPort->open(portName, baud);
}

void VelarcController::disconnectReceiver()
{
    m_rxPort->close();
    m_rxLineBuffer.clear();
}

qint64 VelarcController::receiverWrite(const QByteArray &data)
{
    return m_rxPort->write(data);
}

qlonglong VelarcController::serialWrite(const QByteArray &data)
{
    m_keepaliveClock.restart();
    return m_txPort->write(data);
}

bool VelarcController::connectGpioUart()
{
    emit errorOccurred(tr("GPIO UART is only available on Linux"));
    return false;
}

// ---- input devices ----

bool VelarcController::connectCarDevice(Role role, int index)
{
    InputDevice *device = role == Role::WheelBase ? m_wheelBase : role == Role::Pedals ? m_pedals : m_shifter;
    static const char *const initFail[] = {QT_TR_NOOP("Failed to initialize input system for wheel base"),
                                           QT_TR_NOOP("Failed to initialize input system for pedals"),
                                           QT_TR_NOOP("Failed to initialize input system for shifter")};
    static const char *const openFail[] = {QT_TR_NOOP("Failed to open wheel base device"),
                                           QT_TR_NOOP("Failed to open pedals device"),
                                           QT_TR_NOOP("Failed to open shifter device")};
    const int r = int(role);
    if (!device->initDirectInput()) {
        emit errorOccurred(tr(initFail[r]));
        return false;
    }
    if (!device->open(index)) {
        emit errorOccurred(tr(openFail[r]));
        return false;
    }

    const DeviceConnections remembered = m_profiles->activeDeviceConnections();
    const DeviceConnection &old =
        role == Role::WheelBase ? remembered.wheelBase : role == Role::Pedals ? remembered.pedals : remembered.shifter;
    const bool sameProduct = old.productName == device->deviceName();

    DeviceConnection rec;
    rec.productName = device->deviceName();
    rec.instanceGuid = guidText(device->deviceInfo().instanceGuid);
    if (role == Role::Shifter) {
        if (old.hasCustomShifterMapping && sameProduct)
            m_shifterMapping = old.shifterMapping;
        rec.shifterMapping = m_shifterMapping;
        rec.hasCustomShifterMapping = sameProduct && old.hasCustomShifterMapping;
        m_profiles->setActiveShifterConnection(rec);
    } else {
        if (old.hasCustomAxisMapping && sameProduct)
            device->setAxisMapping(old.axisMapping);
        rec.axisMapping = device->axisMapping();
        rec.hasCustomAxisMapping = sameProduct && old.hasCustomAxisMapping;
        if (role == Role::WheelBase)
            m_profiles->setActiveWheelBaseConnection(rec);
        else
            m_profiles->setActivePedalsConnection(rec);
    }

    if (role == Role::WheelBase)
        m_steeringMonitor->reset();
    return true;
}

bool VelarcController::connectWheelBase(int index)
{
    return connectCarDevice(Role::WheelBase, index);
}

bool VelarcController::connectPedals(int index)
{
    return connectCarDevice(Role::Pedals, index);
}

bool VelarcController::connectShifter(int index)
{
    return connectCarDevice(Role::Shifter, index);
}

bool VelarcController::connectHeliDevice(InputDevice *device, int which, int index)
{
    static const char *const initFail[] = {QT_TR_NOOP("Failed to initialize input system for joystick"),
                                           QT_TR_NOOP("Failed to initialize input system for throttle"),
                                           QT_TR_NOOP("Failed to initialize input system for pedals")};
    static const char *const openFail[] = {QT_TR_NOOP("Failed to open joystick device"),
                                           QT_TR_NOOP("Failed to open throttle device"),
                                           QT_TR_NOOP("Failed to open pedals device")};
    if (!device->initDirectInput()) {
        emit errorOccurred(tr(initFail[which]));
        return false;
    }
    if (!device->open(index)) {
        emit errorOccurred(tr(openFail[which]));
        return false;
    }
    HelicopterConfig config = m_profiles->activeHelicopterConfig();
    DeviceConnection rec;
    rec.productName = device->deviceName();
    rec.instanceGuid = guidText(device->deviceInfo().instanceGuid);
    if (which == 0)
        config.inputs.joystick.device = rec;
    else if (which == 1)
        config.inputs.throttle.device = rec;
    else
        config.inputs.pedals.device = rec;
    m_profiles->setActiveHelicopterConfig(config);
    return true;
}

bool VelarcController::connectHeliJoystick(int index)
{
    return connectHeliDevice(m_heliJoystick, 0, index);
}

bool VelarcController::connectHeliThrottle(int index)
{
    return connectHeliDevice(m_heliThrottle, 1, index);
}

bool VelarcController::connectHeliPedals(int index)
{
    return connectHeliDevice(m_heliPedals, 2, index);
}

void VelarcController::releaseAndClose(InputDevice *device)
{
    device->releaseDevice();
    device->close();
}

void VelarcController::disconnectWheelBase()
{
    stopTransmission();
    releaseAndClose(m_wheelBase);
}

void VelarcController::disconnectPedals()
{
    stopTransmission();
    releaseAndClose(m_pedals);
}

void VelarcController::disconnectShifter()
{
    releaseAndClose(m_shifter);
}

void VelarcController::disconnectHeliJoystick()
{
    stopTransmission();
    releaseAndClose(m_heliJoystick);
}

void VelarcController::disconnectHeliThrottle()
{
    stopTransmission();
    releaseAndClose(m_heliThrottle);
}

void VelarcController::disconnectHeliPedals()
{
    stopTransmission();
    releaseAndClose(m_heliPedals);
}

namespace {

bool hasIdentity(const DeviceConnection &d)
{
    return !(d.productName.isEmpty() && d.instanceGuid.isEmpty() && d.uniqId.isEmpty() && d.vendorId == 0);
}

} // namespace

int VelarcController::matchDevice(const DeviceConnection &remembered)
{
    if (!hasIdentity(remembered))
        return -1;
    const QList<InputDeviceInfo> devices = InputDevice::enumerateDevices();
    if (!remembered.instanceGuid.isEmpty()) {
        const QUuid guid(remembered.instanceGuid);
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
    const QPointer<VelarcController> self(this);
    const DeviceConnections remembered = m_profiles->activeDeviceConnections();
    if (!remembered.bridge.portName.isEmpty() && !m_txPort->isConnected()) {
        const QList<SerialPortEntry> ports = VelarcSerialPort::availablePorts();
        for (const SerialPortEntry &p : ports) {
            if (p.portName == remembered.bridge.portName) {
                connectTransmitter(remembered.bridge.portName, remembered.bridge.baudRate);
                if (!self)
                    return;
                break;
            }
        }
    }
    const struct
    {
        const DeviceConnection &rec;
        InputDevice *device;
        Role role;
    } roles[] = {{remembered.wheelBase, m_wheelBase, Role::WheelBase},
                 {remembered.pedals, m_pedals, Role::Pedals},
                 {remembered.shifter, m_shifter, Role::Shifter}};
    for (const auto &r : roles) {
        if (!hasIdentity(r.rec) || r.device->isConnected())
            continue;
        const int index = matchDevice(r.rec);
        if (index >= 0)
            connectCarDevice(r.role, index);
    }
}

bool VelarcController::reconnectWheelBase()
{
    const DeviceConnection remembered = m_profiles->activeDeviceConnections().wheelBase;
    if (!hasIdentity(remembered))
        return false;
    stopTransmission();
    releaseAndClose(m_wheelBase);
    const int index = matchDevice(remembered);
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

void VelarcController::onWheelBaseDisconnected()
{
    stopTransmission();
    emit errorOccurred(tr("Wheel base disconnected"));
}

void VelarcController::onPedalsDisconnected()
{
    emit errorOccurred(tr("Pedals disconnected"));
}

void VelarcController::onShifterDisconnected()
{
    emit errorOccurred(tr("Shifter disconnected"));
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
    return vehicleType() == QLatin1String("rc_helicopter");
}

HelicopterConfig VelarcController::helicopterConfig() const
{
    return m_profiles->activeHelicopterConfig();
}

bool VelarcController::telemetryDiscover() const
{
    const Profile *p = m_profiles->activeProfile();
    return p ? p->telemetryDiscover : true;
}

int VelarcController::channel(int index) const
{
    if (index < 0 || index >= RcChannels::Count)
        return 1024;
    return m_channels.value(index);
}

// ---- settings of this class ----

void VelarcController::setAutoStartEnabled(bool enabled)
{
    if (enabled == m_autoStartEnabled)
        return;
    m_autoStartEnabled = enabled;
    emit autoStartEnabledChanged(enabled);
    m_profiles->setActiveAutoStartEnabled(enabled);
    m_profiles->saveActiveProfile();
    if (enabled)
        onAutoStartCheck();
}

} // namespace velarc
