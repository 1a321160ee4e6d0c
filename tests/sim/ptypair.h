#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace kivotest {

// A pseudo-terminal pair. The code under test opens slavePath() like a real
// serial device; the test plays the device on the master side.
class PtyPair : public QObject
{
    Q_OBJECT
public:
    explicit PtyPair(QObject *parent = nullptr);
    ~PtyPair() override;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Bytes written by the device side, as the port under test will read them.
    bool write(const QByteArray &bytes);
    // Everything the port under test has written so far (drains the buffer).
    QByteArray takeReceived();
    // Waits up to timeoutMs (event loop running) until at least n bytes are buffered.
    bool waitForReceived(int n, int timeoutMs = 2000);
    QByteArray received() const { return m_received; }
    // Waits (event loop running) until the port under test has read every
    // byte written to it so far.
    bool waitUntilRead(int timeoutMs = 10000);
    // Reads, now, every byte the port under test has written so far, also
    // those the kernel still holds between the two sides. False when closed.
    bool readEverything();

    // Simulates pulling the cable: the master closes, the slave hangs up and
    // its path goes away. The pts number stays reserved until destruction.
    void closeMaster();
    // Lets the slave side see a hang-up even while this object keeps its fd.
    void releaseSlaveHold();
    // After releaseSlaveHold: waits (event loop running, reading as it goes)
    // until the port under test has closed the slave, which the master sees
    // as end of input once every byte written before the close was read.
    bool waitForHangUp(int timeoutMs = 2000);
    bool hungUp() const { return m_hungUp; }

signals:
    void bytesReceived(const QByteArray &bytes);

private:
    void readMaster();

    int m_master = -1;
    int m_slaveHold = -1;
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_received;
    bool m_hungUp = false;
};

} // namespace kivotest
