#include "core/velarcserialport.h"

#include "core/serialportlister.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace velarc {

VelarcSerialPort::VelarcSerialPort(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_pollTimer(new QTimer(this))
{
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_port, &QSerialPort::readyRead, this, &VelarcSerialPort::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &VelarcSerialPort::onErrorOccurred);
    connect(m_pollTimer, &QTimer::timeout, this, &VelarcSerialPort::pollRead);
}

VelarcSerialPort::~VelarcSerialPort()
{
    // An open waiting between attempts finds this object gone and returns.
    if (m_waitLoop)
        m_waitLoop->quit();
    closeOpenPort();
}

bool VelarcSerialPort::open(const QString &portName, int baud)
{
    if (m_opening)
        return false;

    // Slots run from every signal and from the nested waits below; any of
    // them may close or delete this object.
    QPointer<VelarcSerialPort> self(this);

    if (m_port->isOpen()) {
        closeOpenPort();
        if (!self)
            return false;
    }

    m_port->setPortName(portName);
    m_port->setBaudRate(baud, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);

    m_opening = true;
    m_openCancelled = false;
    bool opened = false;
    bool busy = false;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        if (m_port->open(QIODevice::ReadWrite)) {
            opened = true;
            if (attempt > 1)
                qDebug().noquote() << "Serial open" << portName << "succeeded on attempt" << attempt;
            break;
        }
        // The permission error means held by someone else or not ready yet.
        busy = m_port->error() == QSerialPort::PermissionError;
        if (!busy)
            break;
        qDebug().noquote() << "Serial open" << portName << "attempt" << attempt
                           << "failed:" << m_port->errorString();
        if (attempt == kOpenAttempts)
            break;
        m_port->clearError();

        QEventLoop loop;
        m_waitLoop = &loop;
        QTimer::singleShot(m_openRetryIntervalMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (!self)
            return false;
        m_waitLoop = nullptr;
        if (m_openCancelled) {
            // The user closed the port during the waits: no later attempt.
            m_opening = false;
            m_openCancelled = false;
            return false;
        }
    }
    m_opening = false;

    if (!opened) {
        QString message = m_port->errorString();
        if (busy) {
            message = tr("%1: %2 stayed busy — it may be in use by another application, or the "
                         "transmitter is still starting up. Wait a few seconds and try again.")
                          .arg(message, portName);
        }
        emit errorOccurred(message);
        return false;
    }

    m_switchingLines = true;
    m_linesUnsupportedText.clear();
    m_lineSwitchError = QSerialPort::NoError;
    m_lineSwitchErrorText.clear();
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_switchingLines = false;
    if (!m_linesUnsupportedText.isEmpty())
        qDebug().noquote() << "Serial" << portName << "has no modem lines, DTR/RTS not switched:"
                           << m_linesUnsupportedText;
    const QSerialPort::SerialPortError lineError = m_lineSwitchError;
    const QString lineErrorText = m_lineSwitchErrorText;
    m_port->clearError();

    // The device went away between the open and the switch: the port was
    // never reported open, so this is a failed open.
    if (lineError == QSerialPort::ResourceError) {
        m_port->close();
        emit errorOccurred(lineErrorText);
        return false;
    }

    m_portName = portName;
    emit portNameChanged(m_portName);
    if (!self)
        return false;
    emit connectedChanged(true);
    if (!self)
        return false;
    if (m_port->isOpen())
        m_pollTimer->start();
    if (lineError != QSerialPort::NoError)
        handlePortError(lineError, lineErrorText);
    return true;
}

void VelarcSerialPort::close()
{
    if (m_opening) {
        m_openCancelled = true;
        if (m_waitLoop)
            m_waitLoop->quit();
    }
    closeOpenPort();
}

void VelarcSerialPort::closeOpenPort(bool flush)
{
    m_pollTimer->stop();
    if (!m_port->isOpen())
        return;
    // QSerialPort::close() throws away what write() only buffered.
    if (flush)
        flushPending();
    m_port->close();
    m_portName.clear();
    QPointer<VelarcSerialPort> self(this);
    emit portNameChanged(QString());
    if (!self)
        return;
    emit connectedChanged(false);
}

void VelarcSerialPort::flushPending()
{
    // The wait below emits the port's signals from inside this call; while it
    // runs, reads stay buffered (the port is closing) and errors only end it.
    m_flushing = true;
    QElapsedTimer clock;
    clock.start();
    while (m_port->isOpen() && m_port->bytesToWrite() > 0) {
        const qint64 left = kCloseFlushMs - clock.elapsed();
        if (left <= 0 || !m_port->waitForBytesWritten(int(left)))
            break;
    }
    m_flushing = false;
}

qint64 VelarcSerialPort::write(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return -1;
    const qint64 queued = m_port->write(bytes);
    // QSerialPort writes on its next notifier turn, which may come after a
    // long paint: the car would get the frame late. Hand it to the driver
    // now (without blocking); what the driver cannot take yet follows as usual.
    if (queued > 0)
        m_port->flush();
    return queued;
}

bool VelarcSerialPort::isConnected() const
{
    return m_port->isOpen();
}

QString VelarcSerialPort::portName() const
{
    return m_portName;
}

QList<SerialPortEntry> VelarcSerialPort::availablePorts()
{
    return SerialPortLister::availablePorts();
}

void VelarcSerialPort::setOpenRetryInterval(int ms)
{
    m_openRetryIntervalMs = qMax(0, ms);
}

void VelarcSerialPort::onReadyRead()
{
    if (m_flushing)
        return;
    readPendingAndEmit();
}

void VelarcSerialPort::pollRead()
{
    if (!m_port->isOpen() || m_port->bytesAvailable() <= 0)
        return;
    readPendingAndEmit();
}

void VelarcSerialPort::readPendingAndEmit()
{
    const QByteArray data = m_port->readAll();
    if (!data.isEmpty())
        emit dataReceived(data);
}

void VelarcSerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    // The open loop reports its own failures; a closing port has none left
    // to report.
    if (error == QSerialPort::NoError || m_opening || m_flushing)
        return;
    if (m_switchingLines) {
        if (error == QSerialPort::UnsupportedOperationError)
            m_linesUnsupportedText = m_port->errorString();
        else if (m_lineSwitchError == QSerialPort::NoError) {
            m_lineSwitchError = error;
            m_lineSwitchErrorText = m_port->errorString();
        }
        return;
    }
    if (error != QSerialPort::ResourceError && deviceHungUp()) {
        // A tty whose device went away reports only failed reads, with a
        // stale errno text, on every notification: it is the unplug.
        handlePortError(QSerialPort::ResourceError,
                        QCoreApplication::translate("QSerialPort", "Device disappeared from the system"));
        return;
    }
    handlePortError(error, m_port->errorString());
}

bool VelarcSerialPort::deviceHungUp() const
{
#ifdef Q_OS_UNIX
    if (!m_port->isOpen())
        return false;
    pollfd p{};
    p.fd = int(m_port->handle());
    p.events = POLLIN;
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
#else
    return false;
#endif
}

void VelarcSerialPort::handlePortError(QSerialPort::SerialPortError error, const QString &text)
{
    QPointer<VelarcSerialPort> self(this);
    if (error == QSerialPort::ResourceError) {
        // Unplugged or no longer answering: nothing buffered can reach it.
        closeOpenPort(false);
        if (!self)
            return;
        emit errorOccurred(text);
        return;
    }
    emit errorOccurred(text);
    if (!self || !m_port->isOpen())
        return;
    readPendingAndEmit();
    if (self)
        m_port->clearError();
}

} // namespace velarc
