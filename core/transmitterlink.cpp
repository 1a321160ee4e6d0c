/*
 * Runs the serial link to the transmitter: opening, identification, keepalive, reconnecting and
 * configuration mode. Incoming bytes go both to the CRSF parser and, filtered to text, into a line
 * buffer whose complete lines are signalled. Opening clears the authorization and asks for the
 * device id; onIdLine settles it, while a timer repeats the question if no answer comes. An
 * unwanted disconnect triggers a safety stop and a series of reconnect ticks that call open again.
 * Port calls and signals may end this object's life, so several methods check a guarded pointer
 * before going on.
 */
#include "core/transmitterlink.h"

#include "core/controllertext.h"
#include "core/crsfprotocol.h"
#include "core/devicesecurity.h"
#include "core/textlines.h"
#include "core/velarcserialport.h"
#include "link/elrsparametermanager.h"
#include "profiles/profilemanager.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace velarc {

namespace {

bool isTextByte(char c)
{
    // Line feed, carriage return and printable ASCII pass; other bytes are left out of the text
    // view but still reach the CRSF parser.
    const auto u = static_cast<unsigned char>(c);
    return u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E);
}

} // namespace

TransmitterLink::TransmitterLink(VelarcSerialPort *port, CrsfProtocol *crsf, DeviceSecurity *security,
                                 ElrsParameterManager *elrs, ProfileManager *profiles, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_crsf(crsf)
    , m_security(security)
    , m_elrs(elrs)
    , m_profiles(profiles)
    , m_hooks(std::move(hooks))
{
    m_keepaliveClock.start();
    m_keepaliveTimer = new QTimer(this);
    connect(m_keepaliveTimer, &QTimer::timeout, this, &TransmitterLink::onKeepaliveTimer);
    m_keepaliveTimer->start(KeepaliveIntervalMs);
}

// ---- the port ----

bool TransmitterLink::open(const QString &portName, int baud)
{
    // An open, by hand or by the reconnect tick, makes later drops count as unwanted again. The
    // old partial line goes too, so that it cannot join the first line of the new link.
    m_userDisconnected = false;
    m_lineBuffer.clear();
    // A new link has to prove itself; the last transmitter's answer does not carry over.
    clearAuthorization();

    const QPointer<TransmitterLink> self(this);
    const bool opened = m_port->open(portName, baud);
    if (!self)
        return false;
    if (!opened)
        return false;

    // Remembered only after a successful open, since the reconnect tick takes its port name and
    // baud rate from here.
    BridgeConnection bridge;
    bridge.portName = portName;
    bridge.baudRate = baud;
    m_profiles->setActiveBridgeConnection(bridge);

    m_idQueryRetries = 0;
    write(QByteArrayLiteral("ID\n"));
    if (!m_idReplyTimer) {
        m_idReplyTimer = new QTimer(this);
        m_idReplyTimer->setSingleShot(true);
        connect(m_idReplyTimer, &QTimer::timeout, this, &TransmitterLink::onIdReplyTimeout);
    }
    m_idReplyTimer->start(m_idReplyTimeoutMs);
    return true;
}

void TransmitterLink::close()
{
    // Set before the port closes, so that a disconnect reported during the close does not start
    // reconnecting.
    m_userDisconnected = true;
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    m_hooks.stopStream();
    m_port->close();
    clearAuthorization();
}

qint64 TransmitterLink::write(const QByteArray &data)
{
    // Any write counts as activity, so the keepalive newline goes out only after real silence.
    m_keepaliveClock.restart();
    return m_port->write(data);
}

void TransmitterLink::onData(const QByteArray &data)
{
    const QPointer<TransmitterLink> self(this);
    emit bytesReceived(data);
    m_crsf->feed(data);
    if (!self)
        return;
    // Telemetry bytes that happen to be printable get in as well, so a line may begin with stray
    // characters.
    for (char c : data)
        if (isTextByte(c))
            m_lineBuffer.append(c);
    const bool alive = takeTextLines(m_lineBuffer, [&](const QString &line) {
        emit lineReceived(line);
        return !self.isNull();
    });
    if (!alive)
        return;
    // Without a line feed the buffer would grow for as long as telemetry runs. The newest bytes
    // are kept because the end of an unfinished line may still be on its way.
    if (m_lineBuffer.size() > LineBufferLimit)
        m_lineBuffer = m_lineBuffer.right(LineBufferKeep);
}

void TransmitterLink::onPortError(const QString &error)
{
    // While the reconnect timer runs, failed attempts are expected; they are only logged, and the
    // user hears once, when the attempts run out.
    if (m_reconnectTimer && m_reconnectTimer->isActive()) {
        qDebug().noquote() << "Serial error during transmitter reconnect (suppressed):" << error;
        return;
    }
    emit errorOccurred(error);
}

void TransmitterLink::onKeepaliveTimer()
{
    if (m_port->isConnected() && m_keepaliveClock.elapsed() >= m_keepaliveSilenceMs)
        write(QByteArrayLiteral("\n"));
}

void TransmitterLink::onConnectedChanged(bool connected)
{
    if (connected) {
        if (m_reconnectTimer)
            m_reconnectTimer->stop();
        return;
    }
    // A closed link never keeps the previous transmitter's admission.
    clearAuthorization();
    // The stream must not resume by itself on a reopened port: the driver
    // starts again with the pedal check and soft start.
    m_hooks.safetyStop(controllerText("transmitter disconnected"));

    // A deliberate close has had the same clearing and safety stop by now; only the reconnect is
    // skipped.
    if (m_userDisconnected)
        return;
    if (m_profiles->activeDeviceConnections().bridge.portName.isEmpty())
        return;
    if (!m_reconnectTimer) {
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setInterval(m_reconnectIntervalMs);
        connect(m_reconnectTimer, &QTimer::timeout, this, &TransmitterLink::onReconnectTick);
    }
    // Each reported drop refills the count, even while the timer is already running.
    m_reconnectAttempts = ReconnectAttempts;
    if (!m_reconnectTimer->isActive()) {
        qDebug() << "Transmitter connection lost — starting auto-reconnect";
        m_reconnectTimer->start();
    }
}

void TransmitterLink::onReconnectTick()
{
    if (m_port->isConnected()) {
        m_reconnectTimer->stop();
        return;
    }
    // Counted down before the test, so the last tick only reports: with a count of 3, two ticks
    // look for the port and the third gives up. A tick that does not find the port listed uses up
    // a count too.
    --m_reconnectAttempts;
    if (m_reconnectAttempts > 0) {
        const BridgeConnection bridge = m_profiles->activeDeviceConnections().bridge;
        if (bridge.portName.isEmpty()) {
            m_reconnectTimer->stop();
            return;
        }
        const QList<SerialPortEntry> ports = VelarcSerialPort::availablePorts();
        for (const SerialPortEntry &p : ports) {
            if (p.portName == bridge.portName) {
                qDebug().noquote() << "Transmitter dropped — reconnecting to" << bridge.portName;
                open(bridge.portName, bridge.baudRate);
                // open may run a nested event loop in which we go away.
                return;
            }
        }
        return;
    }
    m_reconnectTimer->stop();
    emit errorOccurred(
        controllerText("Lost connection to the ORN Transmitter and could not reconnect. Check the USB cable and "
                       "press Connect."));
}

void TransmitterLink::setReconnectIntervalMs(int ms)
{
    m_reconnectIntervalMs = ms;
    // The timer is created at the first drop, so before that the stored value is what counts.
    if (m_reconnectTimer)
        m_reconnectTimer->setInterval(ms);
}

void TransmitterLink::setKeepaliveTimes(int tickMs, int silenceMs)
{
    m_keepaliveTimer->setInterval(tickMs);
    m_keepaliveSilenceMs = silenceMs;
}

// ---- configuration mode ----

void TransmitterLink::startConfigMode()
{
    if (m_configuring)
        return;
    if (m_hooks.streaming()) {
        emit errorOccurred(controllerText("Stop transmission before configuring"));
        return;
    }
    if (!m_port->isConnected()) {
        emit errorOccurred(controllerText("RP2040 Bridge not connected"));
        return;
    }
    write(QByteArrayLiteral("CFGMODE ON\n"));
    m_configuring = true;
    m_elrs->setConfigModeActive(true);
    emit configModeChanged(true);
}

void TransmitterLink::stopConfigMode()
{
    if (!m_configuring)
        return;
    // With the port gone there is nobody to tell, but the local mode must end all the same, or
    // startConfigMode would return early from then on.
    if (m_port->isConnected())
        write(QByteArrayLiteral("CFGMODE OFF\n"));
    m_configuring = false;
    m_elrs->setConfigModeActive(false);
    emit configModeChanged(false);
}

bool TransmitterLink::enterWifiMode(bool receiver, QString *errorText)
{
    const auto refuse = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    if (m_wifiSwitching)
        return refuse(controllerText("Already switching to WiFi mode"));
    if (m_hooks.streaming())
        return refuse(controllerText("Stop transmission first"));
    if (!m_port->isConnected())
        return refuse(controllerText("ORN Transmitter not connected"));

    const QString name = receiver ? QStringLiteral("Enable Rx WiFi") : QStringLiteral("Enable WiFi");
    const ElrsParameter *param = m_elrs->parameter(name);
    // The parameter list may not hold the field yet; the fixed ids 17 and 16 stand in for it.
    const quint8 fieldId = param ? param->id : quint8(receiver ? 17 : 16);

    bool enteredHere = false;
    // startConfigMode reports failure only by signal, so the flag is read again. enteredHere
    // remembers who turned the mode on: a mode that was already active is left on at the end.
    if (!m_configuring) {
        startConfigMode();
        enteredHere = m_configuring;
    }
    if (!m_configuring)
        return refuse(controllerText("Couldn't start configuring the transmitter"));

    m_wifiSwitching = true;
    // A write counts as made only when it could reach the transmitter.
    struct Progress
    {
        int written = 0;
        bool portLost = false;
    };
    // Shared by the three timers, which fire after this method has returned. True is returned once
    // they are set up; the outcome comes later by signal.
    auto progress = std::make_shared<Progress>();
    const QPointer<TransmitterLink> self(this);
    const auto step = [self, fieldId, progress](int value) {
        if (!self || !self->m_configuring)
            return;
        const bool open = self->m_port->isConnected();
        self->m_elrs->writeParamRaw(fieldId, value);
        if (open)
            ++progress->written;
        else
            progress->portLost = true;
    };
    QTimer::singleShot(m_wifiStepMs[0], this, [step] { step(1); });
    QTimer::singleShot(m_wifiStepMs[1], this, [step] { step(4); });
    // Must be the last of the three, because it may end configuration mode, and a step that fires
    // after that writes nothing.
    QTimer::singleShot(m_wifiStepMs[2], this, [self, receiver, enteredHere, progress] {
        if (!self)
            return;
        if (enteredHere && self->m_configuring)
            self->stopConfigMode();
        self->m_wifiSwitching = false;
        // Both writes are needed. If one went out and the other found the port closed, written is
        // 1 and portLost decides the message; if neither flag nor count explains it, the mode
        // ended early.
        if (progress->written == 2)
            emit self->wifiModeSent(receiver);
        else if (progress->portLost)
            emit self->errorOccurred(
                controllerText("WiFi update mode was not sent: the ORN Transmitter was disconnected before the "
                               "command went out."));
        else
            emit self->errorOccurred(
                controllerText("WiFi update mode was not sent: configuration mode ended before the command went out."));
    });
    return true;
}

void TransmitterLink::setWifiStepTimes(int firstMs, int secondMs, int endMs)
{
    m_wifiStepMs = {firstMs, secondMs, endMs};
}

// ---- transmitter id and the allow-list ----

void TransmitterLink::clearAuthorization()
{
    // The flag is cleared before the signal, so listeners that ask see the new state, and a link
    // that was not authorized causes no signal.
    const bool was = m_authorized;
    m_authorized = false;
    m_security->reportDeviceId(QString());
    if (was)
        emit authorizationChanged(false);
}

void TransmitterLink::onIdLine(const QString &line)
{
    // Printable bytes of telemetry frames lead the text view of the stream,
    // so the answer is found anywhere in the line, not only at its start.
    const qsizetype at = line.indexOf(QLatin1String("ORN-ID:"));
    if (at < 0)
        return;
    // The marker is 7 characters long. In "x7ORN-ID: A1" it is found at 2, so the text from 9 on,
    // trimmed, gives "A1".
    m_security->reportDeviceId(line.mid(at + 7).trimmed());
    const bool authorized = m_security->isCurrentDeviceAuthorized();
    if (authorized != m_authorized) {
        m_authorized = authorized;
        emit authorizationChanged(authorized);
    }
    // Any answer ends the questioning, even from a device that is not authorized.
    if (m_idReplyTimer)
        m_idReplyTimer->stop();
}

void TransmitterLink::onIdReplyTimeout()
{
    if (m_authorized)
        return;
    // Only silence is retried, and only on an open port. When the retries are used up the link
    // stays open but unauthorized, with just a warning in the log.
    if (m_port->isConnected() && m_idQueryRetries < IdQueryRetries) {
        ++m_idQueryRetries;
        qDebug() << "[SECURITY] Device ID query retry" << m_idQueryRetries;
        write(QByteArrayLiteral("ID\n"));
        m_idReplyTimer->start(m_idRetryTimeoutMs);
    } else {
        qWarning() << "[SECURITY] No device ID response from transmitter";
    }
}

void TransmitterLink::setIdQueryTimeouts(int firstMs, int retryMs)
{
    // Both times are read when the timer is next started, so a wait already running keeps its old
    // length.
    m_idReplyTimeoutMs = firstMs;
    m_idRetryTimeoutMs = retryMs;
}

} // namespace velarc
