// Transmitter link supervision: text lines beside the CRSF stream, the
// keepalive, automatic reconnection, configuration mode, the WiFi update
// sequence and the transmitter id query.
#include "core/velarccontroller.h"

#include "core/crsfprotocol.h"
#include "core/devicesecurity.h"
#include "core/velarcserialport.h"
#include "link/elrsparametermanager.h"
#include "profiles/profilemanager.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace velarc {

namespace {

// Splits complete lines off the front of buf and hands each non-empty one,
// without its terminator, to emitLine. A listener may delete the owner of
// buf: emitLine returns false then and buf is not touched again.
template<typename Emit>
bool takeLines(QByteArray &buf, Emit emitLine)
{
    qsizetype nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
        QByteArray line = buf.left(nl);
        buf.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !emitLine(QString::fromUtf8(line)))
            return false;
    }
    return true;
}

// The cast comes first because plain char may be signed: a byte such as 0xC8 would otherwise be
// negative in these comparisons. Tab and other control bytes are dropped; only LF, CR and
// printable ASCII pass.
bool isTextByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E);
}

} // namespace

// The same bytes feed two readers: m_crsf gets the raw data, while the text view keeps only
// printable bytes and line ends. A text line can therefore begin with stray characters that were
// really part of a binary frame.
void VelarcController::onSerialDataReceived(const QByteArray &data)
{
    // Listeners of the signals below may delete this controller, so the guard is tested before
    // members are touched again.
    const QPointer<VelarcController> self(this);
    emit telemetryReceived(data);
    m_crsf->feed(data);
    if (!self)
        return;
    for (char c : data)
        if (isTextByte(c))
            m_txLineBuffer.append(c);
    const bool alive = takeLines(m_txLineBuffer, [&](const QString &line) {
        emit transmitterLineReceived(line);
        return !self.isNull();
    });
    if (!alive)
        return;
    // takeLines has removed every finished line, so what remains is one line without its newline.
    // Binary traffic could grow it without end; the newest bytes are kept because a line still
    // arriving ends there.
    if (m_txLineBuffer.size() > TxLineBufferLimit)
        m_txLineBuffer = m_txLineBuffer.right(TxLineBufferKeep);
}

void VelarcController::onReceiverDataReceived(const QByteArray &data)
{
    const QPointer<VelarcController> self(this);
    // Unlike the transmitter path, nothing is filtered here: receiver bytes go into the buffer as
    // they come and are split only at newlines.
    m_rxLineBuffer.append(data);
    const bool alive = takeLines(m_rxLineBuffer, [&](const QString &line) {
        emit receiverDataReceived(line);
        return !self.isNull();
    });
    if (!alive)
        return;
    if (m_rxLineBuffer.size() > RxLineBufferLimit)
        m_rxLineBuffer = m_rxLineBuffer.right(RxLineBufferKeep);
}

void VelarcController::onSerialError(const QString &error)
{
    // While the reconnect timer runs, port errors are expected on each attempt. They go to the log
    // only, and onReconnectTick raises a single error once the attempts are used up.
    if (m_reconnectTimer && m_reconnectTimer->isActive()) {
        qDebug().noquote() << "Serial error during transmitter reconnect (suppressed):" << error;
        return;
    }
    emit errorOccurred(error);
}

void VelarcController::onReceiverError(const QString &error)
{
    emit errorOccurred(tr("Receiver: %1").arg(error));
}

void VelarcController::onKeepaliveTimer()
{
    // The newline goes out only after real silence: the commands sent from these methods restart
    // m_keepaliveClock, so each one postpones the next keepalive by the full silence time.
    if (m_txPort->isConnected() && m_keepaliveClock.elapsed() >= m_keepaliveSilenceMs) {
        m_keepaliveClock.restart();
        m_txPort->write(QByteArrayLiteral("\n"));
    }
}

void VelarcController::onTransmitterConnectedChanged(bool connected)
{
    if (connected) {
        if (m_reconnectTimer)
            m_reconnectTimer->stop();
        return;
    }
    // A closed link never keeps the previous transmitter's admission.
    clearTransmitterAuthorization();
    // The stream must not resume by itself on a reopened port: the driver
    // starts again with the pedal check and soft start.
    safetyStop(tr("transmitter disconnected"));

    // Tested only after the authorization is cleared and the stream stopped, so a disconnect by
    // the user gets the same cleanup and merely skips the reconnect.
    if (m_userDisconnectedTransmitter)
        return;
    if (m_profiles->activeDeviceConnections().bridge.portName.isEmpty())
        return;
    // Created on first loss, which is why other methods test the pointer before using it. The
    // controller is its parent and deletes it.
    if (!m_reconnectTimer) {
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setInterval(m_reconnectIntervalMs);
        connect(m_reconnectTimer, &QTimer::timeout, this, &VelarcController::onReconnectTick);
    }
    // Refilled on each reported loss, even when the timer is already running, so a new drop gets
    // the full number of attempts.
    m_reconnectAttempts = ReconnectAttempts;
    if (!m_reconnectTimer->isActive()) {
        qDebug() << "Transmitter connection lost — starting auto-reconnect";
        m_reconnectTimer->start();
    }
}

// Each tick spends one attempt, whether or not the port is listed yet. Success is noticed either
// here or in onTransmitterConnectedChanged, and both stop the timer.
void VelarcController::onReconnectTick()
{
    if (m_txPort->isConnected()) {
        m_reconnectTimer->stop();
        return;
    }
    // The count drops before it is tested, so the last tick only gives up. Starting from 3, the
    // ticks leave 2 and 1, which look for the port, and then 0, which stops the timer and reports
    // the failure.
    --m_reconnectAttempts;
    if (m_reconnectAttempts > 0) {
        // Read again on every tick, since the active profile may have changed since the link was
        // lost. It is a copy, so the name and baud rate stay valid while connectTransmitter runs.
        const BridgeConnection bridge = m_profiles->activeDeviceConnections().bridge;
        if (bridge.portName.isEmpty()) {
            m_reconnectTimer->stop();
            return;
        }
        const QList<SerialPortEntry> ports = VelarcSerialPort::availablePorts();
        for (const SerialPortEntry &p : ports) {
            if (p.portName == bridge.portName) {
                qDebug().noquote() << "Transmitter dropped — reconnecting to" << bridge.portName;
                connectTransmitter(bridge.portName, bridge.baudRate);
                // connectTransmitter may run a nested event loop in which we go away.
                return;
            }
        }
        return;
    }
    m_reconnectTimer->stop();
    emit errorOccurred(
        tr("Lost connection to the ORN Transmitter and could not reconnect. Check the USB cable and press Connect."));
}

void VelarcController::setReconnectIntervalMs(int ms)
{
    // The value is stored as well as applied, because the timer may not exist until the first lost
    // connection.
    m_reconnectIntervalMs = ms;
    if (m_reconnectTimer)
        m_reconnectTimer->setInterval(ms);
}

void VelarcController::setKeepaliveTimes(int tickMs, int silenceMs)
{
    m_keepaliveTimer->setInterval(tickMs);
    m_keepaliveSilenceMs = silenceMs;
}

// ---- configuration mode ----

void VelarcController::startConfigMode()
{
    if (m_configuring)
        return;
    // Configuration and the channel stream exclude each other: this refuses while running, and
    // startTransmission refuses while configuring.
    if (m_running) {
        emit errorOccurred(tr("Stop transmission before configuring"));
        return;
    }
    if (!m_txPort->isConnected()) {
        emit errorOccurred(tr("RP2040 Bridge not connected"));
        return;
    }
    // Restarted before the write so that a keepalive newline does not follow right behind the
    // command.
    m_keepaliveClock.restart();
    m_txPort->write(QByteArrayLiteral("CFGMODE ON\n"));
    // The flag and m_elrs are both updated before the signal, so a listener that queries them sees
    // the new mode.
    m_configuring = true;
    m_elrs->setConfigModeActive(true);
    emit configModeChanged(true);
}

void VelarcController::stopConfigMode()
{
    if (!m_configuring)
        return;
    // Without a port there is nobody to tell, but the mode still ends locally; otherwise
    // m_configuring would stay set after a lost link.
    if (m_txPort->isConnected()) {
        m_keepaliveClock.restart();
        m_txPort->write(QByteArrayLiteral("CFGMODE OFF\n"));
    }
    m_configuring = false;
    m_elrs->setConfigModeActive(false);
    emit configModeChanged(false);
}

// Returning true means only that the writes are scheduled. The outcome arrives later through
// elrsWifiModeSent or errorOccurred, while false comes with a reason in errorText, which may be
// null.
bool VelarcController::enterElrsWifiMode(bool receiver, QString *errorText)
{
    const auto refuse = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    if (m_wifiSwitching)
        return refuse(tr("Already switching to WiFi mode"));
    if (m_running)
        return refuse(tr("Stop transmission first"));
    if (!m_txPort->isConnected())
        return refuse(tr("ORN Transmitter not connected"));

    const QString name = receiver ? QStringLiteral("Enable Rx WiFi") : QStringLiteral("Enable WiFi");
    const ElrsParameter *param = m_elrs->parameter(name);
    // The id is copied out now, so the delayed steps do not depend on param staying valid. A fixed
    // id stands in when the parameter is not found by name.
    const quint8 fieldId = param ? param->id : quint8(receiver ? 17 : 16);

    bool enteredHere = false;
    if (!m_configuring) {
        startConfigMode();
        // True only if this call opened configuration mode. The last step uses it to leave a mode
        // that the user had already opened untouched.
        enteredHere = m_configuring;
    }
    // startConfigMode returns nothing, so the flag is the only sign that it succeeded.
    if (!m_configuring)
        return refuse(tr("Couldn't start configuring the transmitter"));

    // Set once no refusal can follow, since only the last timer step clears it; an early return
    // after this point would block later calls.
    m_wifiSwitching = true;
    // A write counts as made only when it could reach the transmitter.
    struct Progress
    {
        int written = 0;
        bool portLost = false;
    };
    // Shared ownership is needed because the timer callbacks run after this function has returned
    // and its locals are gone.
    auto progress = std::make_shared<Progress>();
    const QPointer<VelarcController> self(this);
    // Does nothing once configuration mode has ended, leaving both fields alone. That is how the
    // last step tells an ended mode from a lost port.
    const auto step = [self, fieldId, progress](int value) {
        if (!self || !self->m_configuring)
            return;
        // Sampled before the write, so the tally reflects the port as it was when the command was
        // handed over.
        const bool open = self->m_txPort->isConnected();
        self->m_elrs->writeParamRaw(fieldId, value);
        if (open)
            ++progress->written;
        else
            progress->portLost = true;
    };
    // All three delays count from this moment, not from one another. With this as context object,
    // Qt drops the callbacks if the controller is destroyed first.
    QTimer::singleShot(m_wifiStepMs[0], this, [step] { step(1); });
    QTimer::singleShot(m_wifiStepMs[1], this, [step] { step(4); });
    QTimer::singleShot(m_wifiStepMs[2], this, [self, receiver, enteredHere, progress] {
        if (!self)
            return;
        if (enteredHere && self->m_configuring)
            self->stopConfigMode();
        self->m_wifiSwitching = false;
        // Both writes must have gone out. If the port closes between them, written stays 1 and
        // portLost becomes true, so the disconnect message is chosen.
        if (progress->written == 2)
            emit self->elrsWifiModeSent(receiver);
        else if (progress->portLost)
            emit self->errorOccurred(
                tr("WiFi update mode was not sent: the ORN Transmitter was disconnected before the command went out."));
        else
            emit self->errorOccurred(
                tr("WiFi update mode was not sent: configuration mode ended before the command went out."));
    });
    return true;
}

// The times need to ascend, with endMs last: the end step may leave configuration mode and judges
// the result from the writes made so far. A sequence already under way keeps its old times.
void VelarcController::setWifiStepTimes(int firstMs, int secondMs, int endMs)
{
    m_wifiStepMs = {firstMs, secondMs, endMs};
}

// ---- transmitter id and the allow-list ----

void VelarcController::clearTransmitterAuthorization()
{
    // The old value is remembered so that the signal marks a real change and repeated clearing
    // stays silent.
    const bool was = m_transmitterAuthorized;
    m_transmitterAuthorized = false;
    m_security->reportDeviceId(QString());
    if (was)
        emit transmitterAuthorizationChanged(false);
}

void VelarcController::onTransmitterIdLine(const QString &line)
{
    // Printable bytes of telemetry frames lead the text view of the stream,
    // so the answer is found anywhere in the line, not only at its start.
    const qsizetype at = line.indexOf(QLatin1String("ORN-ID:"));
    if (at < 0)
        return;
    // The 7 is the length of the tag. In "#zORN-ID: AB12" the tag is at 2, so the text from 9 on
    // is " AB12" and trimming gives "AB12".
    m_security->reportDeviceId(line.mid(at + 7).trimmed());
    // Must follow reportDeviceId, because the answer concerns the id just reported.
    const bool authorized = m_security->isCurrentDeviceAuthorized();
    if (authorized != m_transmitterAuthorized) {
        m_transmitterAuthorized = authorized;
        emit transmitterAuthorizationChanged(authorized);
    }
    // Any id ends the wait, even one that is not authorized: the retries are for a silent
    // transmitter, not for a refused one.
    if (m_idReplyTimer)
        m_idReplyTimer->stop();
}

void VelarcController::onIdReplyTimeout()
{
    if (m_transmitterAuthorized)
        return;
    // Each retry sends the query again and rearms the timer with the retry timeout. When the
    // retries run out or the port is closed, only a warning is logged and the authorization stays
    // false.
    if (m_txPort->isConnected() && m_idQueryRetries < IdQueryRetries) {
        ++m_idQueryRetries;
        qDebug() << "[SECURITY] Device ID query retry" << m_idQueryRetries;
        m_keepaliveClock.restart();
        m_txPort->write(QByteArrayLiteral("ID\n"));
        m_idReplyTimer->start(m_idRetryTimeoutMs);
    } else {
        qWarning() << "[SECURITY] No device ID response from transmitter";
    }
}

void VelarcController::setIdQueryTimeouts(int firstMs, int retryMs)
{
    // Only stored here; a reply timer that is already counting keeps its current timeout.
    m_idReplyTimeoutMs = firstMs;
    m_idRetryTimeoutMs = retryMs;
}

} // namespace velarc
