#pragma once

#include "stm32bootloadersim.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>

class QSemaphore;

namespace kivotest {

class PtyPair;

// A receiver V4 on the far end of a pseudo-terminal, on a thread of its own:
// its running firmware (text lines "VER", "HW", "DFU") or its ROM bootloader.
// Optionally paces every byte like a real UART wire in both directions.
class SimReceiverV4 : public QThread
{
    Q_OBJECT
public:
    enum class Mode { Firmware, Bootloader, Off };
    enum class Boot { Auto, Bootloader, Firmware };

    // 115200 baud, 8 data bits, even parity, one stop bit: 11 bits a byte.
    static constexpr qint64 kByteTimeNs8E1 = 11 * 1000000000LL / 115200;

    explicit SimReceiverV4(Mode start = Mode::Bootloader, QObject *parent = nullptr);
    ~SimReceiverV4() override;

    QString portName() const { return m_portName; }
    bool isReady() const { return !m_portName.isEmpty(); }

    // Wire pacing; 0 delivers at once.
    void setByteTimeNs(qint64 ns) { m_byteTimeNs.store(ns); }
    // How long the chip takes to come up after DFU, GO or power-on.
    void setBootDelayMs(int ms);

    // Firmware behaviour.
    void setHardware(const QString &hardware);
    void setAnswers(bool version, bool hardware);
    void setIgnoreDfu(bool ignore);

    // Switches the board off for offMs, then on; Auto boots the firmware when
    // page 0 holds a vector table, else the bootloader (empty-flash check).
    void powerCycle(Boot boot = Boot::Auto, int offMs = 0);

    Mode mode() const;
    // Version of the image in flash ("ORN:" marker), empty when none.
    QString flashedVersion() const;

    // Runs f on the bootloader (faults, flash, counters) under the lock.
    template<typename F>
    auto withBootloader(F &&f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_bootloader);
    }

    // Bytes that crossed the wire so far, each way.
    qint64 bytesFromHost() const { return m_bytesIn.load(); }
    qint64 bytesToHost() const { return m_bytesOut.load(); }
    // Text lines the firmware received.
    QStringList firmwareLines() const;

    void stop();

protected:
    void run() override;

private:
    struct Timed
    {
        qint64 due;
        quint8 byte;
    };

    void handleByte(quint8 b, qint64 now);
    void handleFirmwareByte(quint8 b, qint64 now);
    void queueOut(const QByteArray &bytes, qint64 now);
    void boot(Mode next, qint64 at);
    Mode autoBootMode() const;
    QString versionInFlash() const;

    QString m_portName;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_byteTimeNs{0};
    std::atomic<qint64> m_bytesIn{0};
    std::atomic<qint64> m_bytesOut{0};
    int m_wakeFd[2] = {-1, -1};
    QSemaphore *m_readyHook = nullptr;

    mutable QMutex m_mutex;
    Stm32BootloaderSim m_bootloader;
    Mode m_mode;
    Mode m_nextMode = Mode::Off;
    qint64 m_bootAt = -1;          // when the pending mode takes over
    qint64 m_silentUntil = -1;     // bootloader glitch end; -2 = until power cycle
    int m_bootDelayMs = 5;
    QString m_hardware = QStringLiteral("ORN-V4 STM32G0B1 rev 2");
    bool m_answerVersion = true;
    bool m_answerHardware = true;
    bool m_ignoreDfu = false;
    QByteArray m_line;
    QStringList m_lines;
    std::deque<Timed> m_in;
    std::deque<Timed> m_out;
    qint64 m_rxFree = 0;
    qint64 m_txFree = 0;
};

// Builders for test images: a valid vector table, the version marker the
// simulated firmware reports, and deterministic filler.
QByteArray makeReceiverV4Image(int size, const QString &version, quint32 seed = 1);
QByteArray makeReceiverV4Description(const QByteArray &bin, const QString &version);

} // namespace kivotest
