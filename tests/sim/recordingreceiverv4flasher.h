#pragma once

#include "firmware/receiverv4flasher.h"

#include <QList>
#include <QMutex>

namespace kivotest {

// The flasher with its port operations instrumented: every write is recorded
// with the parity the port was set to at that moment, and read time-outs can
// be capped so that runs against a silent line stay short.
class RecordingReceiverV4Flasher : public velarc::ReceiverV4Flasher
{
    Q_OBJECT
public:
    using Base = velarc::ReceiverV4Flasher;

    struct Write
    {
        bool evenParity;
        QByteArray bytes;
    };

    explicit RecordingReceiverV4Flasher(QObject *parent = nullptr);

    QList<Write> writes() const;
    QList<bool> parityCalls() const;
    QStringList portEvents() const;  // "open", "close"
    void clearRecords();
    // 0 = the flasher's own time-outs.
    void setReadTimeoutCap(int ms) { m_cap.store(ms); }

    void openPort(const QString &portName) override;
    void closePort() override;
    void setEvenParity(bool even) override;
    void writeBytes(const QByteArray &bytes) override;
    QByteArray readExact(int count, int timeoutMs) override;

    using Base::drainInput;
    using Base::elapsedMs;
    using Base::erasePage;
    using Base::getCommands;
    using Base::probeBootloader;
    using Base::readFor;
    using Base::readMemory;
    using Base::resync;
    using Base::retryCount;
    using Base::sendAddress;
    using Base::sendCommand;
    using Base::serialPort;
    using Base::waitAck;
    using Base::withRetries;
    using Base::writeMemory;
    using Base::xorChecksum;

private:
    mutable QMutex m_mutex;
    bool m_even = true;
    QList<Write> m_writes;
    QList<bool> m_parity;
    QStringList m_portEvents;
    std::atomic<int> m_cap{0};
};

} // namespace kivotest
