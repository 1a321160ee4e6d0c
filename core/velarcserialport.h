#pragma once

#include "core/serialportentry.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QEventLoop;
class QTimer;

namespace velarc {

// One USB serial link of the bridge (the transmitter or the receiver's
// console): fixed 8N1 line settings, retries while the port is still busy,
// reads on readyRead and on a poll, port errors as readable messages.
class VelarcSerialPort : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString portName READ portName NOTIFY portNameChanged)

public:
    static constexpr int kPollIntervalMs = 15;
    static constexpr int kOpenAttempts = 24;
    static constexpr int kOpenRetryIntervalMs = 250;
    // What is still buffered when a healthy port closes ("STOP\n", the LED
    // commit) is written out first, for at most this long.
    static constexpr int kCloseFlushMs = 100;

    explicit VelarcSerialPort(QObject *parent = nullptr);
    ~VelarcSerialPort() override;

    // Runs a nested event loop while it waits between attempts on a busy
    // port. Returns false at once when an open is already under way, and
    // false without any signal when close() or destruction ends the waits.
    bool open(const QString &portName, int baud);
    void close();
    // Bytes the port accepted, or -1 when it is not open. Not waited for.
    qint64 write(const QByteArray &bytes);

    bool isConnected() const;
    QString portName() const;

    static QList<SerialPortEntry> availablePorts();

    // Test seam: the wait between two open attempts on a busy port.
    void setOpenRetryInterval(int ms);
    int openRetryInterval() const { return m_openRetryIntervalMs; }

signals:
    void connectedChanged(bool connected);
    void portNameChanged(const QString &portName);
    void dataReceived(const QByteArray &data);
    void errorOccurred(const QString &error);

public slots:
    void onReadyRead();
    void pollRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);

private:
    // flush: write out what is still buffered first (bounded); false when
    // the device is gone and nothing could reach it anyway.
    void closeOpenPort(bool flush = true);
    void flushPending();
    void handlePortError(QSerialPort::SerialPortError error, const QString &text);
    void readPendingAndEmit();
    bool deviceHungUp() const;

    QSerialPort *m_port = nullptr;
    QTimer *m_pollTimer = nullptr;
    QString m_portName;
    bool m_opening = false;
    bool m_openCancelled = false;
    bool m_flushing = false;
    QEventLoop *m_waitLoop = nullptr;
    int m_openRetryIntervalMs = kOpenRetryIntervalMs;

    // While DTR/RTS are switched on at open: a port without modem lines (a
    // pseudo-terminal) refuses the switch, which is no reason to fail.
    bool m_switchingLines = false;
    QString m_linesUnsupportedText;
    QSerialPort::SerialPortError m_lineSwitchError = QSerialPort::NoError;
    QString m_lineSwitchErrorText;
};

} // namespace velarc
