#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

class QSerialPort;

namespace velarc {

// Reads the running firmware's answers to "VER" and "HW" out of a block of
// received bytes (taken as Latin-1). Empty when the line is not there.
QString parseVersionLine(const QByteArray &bytes);
QString parseHardwareLine(const QByteArray &bytes);

// Flashes the receiver V4 (STM32G0B1) through its ROM USART bootloader
// (ST AN3155) over the J14 USB-UART cable. Lives on a worker thread: every
// operation blocks; results come back through queued signals.
class ReceiverV4Flasher : public QObject
{
    Q_OBJECT
public:
    // A release image checked by loadImage, handed over by value.
    struct Image
    {
        QByteArray data;  // padded with 0xFF to a multiple of 8 bytes
        QString version;  // trimmed release version
        int size = 0;     // byte count of the .bin as read
    };

    struct Error : std::runtime_error
    {
        explicit Error(const std::string &message) : std::runtime_error(message) {}
        explicit Error(const char *message) : std::runtime_error(message) {}
    };
    struct Cancelled : Error { using Error::Error; };
    struct LostContact : Error { using Error::Error; };
    struct Nacked : Error { using Error::Error; };
    struct NoReply : Error { using Error::Error; };

    // Long intervals of the procedure. Tests shorten them; the defaults are
    // what the real board needs.
    struct Timing
    {
        int probeMs = 300;           // first look for a listening bootloader
        int dfuProbeMs = 2000;       // after "DFU\n"
        int powerCycleMs = 60000;    // while the user switches the board off and on
        int firmwareReplyMs = 600;   // collecting the answers to "VER" and "HW"
        int startupMs = 1500;        // after GO, before asking the new firmware
        int startupReplyMs = 800;    // collecting its answer to "VER"
        int resyncSyncTries = 300;   // 0x7F bytes per resync attempt
    };

    // Board and bootloader facts.
    static constexpr quint32 kFlashBase = 0x08000000;
    static constexpr int kPageSize = 2048;
    static constexpr int kChunkSize = 256;
    static constexpr int kMaxImageSize = 262144;
    static constexpr quint32 kChipId = 0x467;
    static constexpr int kBaudRate = 115200;

    static constexpr quint8 kAck = 0x79;
    static constexpr quint8 kNack = 0x1F;
    static constexpr quint8 kSync = 0x7F;
    static constexpr quint8 kCmdGet = 0x00;
    static constexpr quint8 kCmdGetId = 0x02;
    static constexpr quint8 kCmdReadMemory = 0x11;
    static constexpr quint8 kCmdGo = 0x21;
    static constexpr quint8 kCmdWriteMemory = 0x31;
    static constexpr quint8 kCmdExtendedErase = 0x44;

    // Per-step time-outs.
    static constexpr int kWriteWaitMs = 2000;
    static constexpr int kAckTimeoutMs = 1000;
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kReadDataTimeoutMs = 500;
    static constexpr int kWriteAckTimeoutMs = 200;
    static constexpr int kEraseAckTimeoutMs = 500;
    static constexpr int kProbeReadMs = 10;
    static constexpr int kProbeSettleMs = 20;
    static constexpr int kResyncReadMs = 20;
    static constexpr int kResyncSettleMs = 50;

    // Retry limits.
    static constexpr int kResyncAttempts = 3;
    static constexpr int kLinkAttempts = 5;
    static constexpr int kPageAttempts = 4;
    static constexpr int kMaxRestarts = 2;

    explicit ReceiverV4Flasher(QObject *parent = nullptr);
    ~ReceiverV4Flasher() override;

    // Checks a release .bin against its .json description. Never throws.
    static bool loadImage(const QByteArray &bin, const QByteArray &json, Image *out, QString *error);

    // Safe from any thread. Takes effect at the next bootloader probe.
    void requestCancel() { cancelRequested.store(true); }

    // Test seam; call while no slot runs.
    void setTiming(const Timing &timing) { timings = timing; }
    Timing timing() const { return timings; }

public slots:
    void readBoard(const QString &portName);
    void update(const QString &portName, const velarc::ReceiverV4Flasher::Image &image);

signals:
    void logMessage(const QString &text);
    void progress(const QString &stage, int done, int total);
    void powerCycleRequested(bool active);
    void boardInfo(const QString &version, const QString &hardware, bool inBootloader);
    void finished(bool ok, const QString &message);

protected:
    // Serial port operations, replaceable as one set.
    virtual void openPort(const QString &portName);
    virtual void closePort();
    virtual void setEvenParity(bool even);
    virtual void writeBytes(const QByteArray &bytes);
    virtual QByteArray readExact(int count, int timeoutMs);
    virtual QByteArray readFor(int ms);
    virtual void drainInput();
    virtual void sleepMs(int ms);
    virtual qint64 elapsedMs();

    // The open port, or null.
    QSerialPort *serialPort() const { return port; }

    // Bootloader protocol.
    void sendCommand(quint8 code);
    void waitAck(int timeoutMs);
    void sendAddress(quint32 address);
    static quint8 xorChecksum(const QByteArray &bytes);
    QByteArray getCommands();
    QByteArray readMemory(quint32 address, int count);
    QByteArray readMemoryAfterCommand(quint32 address, int count); // the command already ACKed
    void writeMemory(quint32 address, const QByteArray &bytes);
    void erasePage(int page);
    bool probeBootloader(int ms);
    void resync();

    // Runs a bootloader operation, resynchronising between failed attempts.
    template<typename Operation>
    auto withRetries(Operation &&operation, int attempts) -> std::invoke_result_t<Operation &>;

    int retryCount() const { return retries; }

private:
    void enterBootloader();
    void waitForPowerCycle(int ms);
    void checkBootloader();
    bool readoutProtected();
    void programImage();
    void programPage(int page);
    bool writeChunk(quint32 address, const QByteArray &chunk);
    QByteArray readBack(int offset, int length);

    void log(const QString &text) { emit logMessage(text); }
    QString secondsSinceStart();
    [[noreturn]] void giveUp(int attempts, const Error &last);
    void logResync(const Error &e);

    QSerialPort *port = nullptr;
    QByteArray rxBuffer;
    QByteArray imageData;
    QString imageVersion;
    int retries = 0;
    qint64 startMs = 0;
    std::atomic<bool> cancelRequested{false};
    Timing timings;
};

template<typename Operation>
auto ReceiverV4Flasher::withRetries(Operation &&operation, int attempts) -> std::invoke_result_t<Operation &>
{
    for (int attempt = 0;; ++attempt) {
        try {
            return operation();
        } catch (const LostContact &) {
            throw;
        } catch (const Cancelled &) {
            throw;
        } catch (const Error &e) {
            ++retries;
            if (attempt + 1 >= attempts)
                giveUp(attempts, e);
            logResync(e);
            resync();
        }
    }
}

} // namespace velarc

Q_DECLARE_METATYPE(velarc::ReceiverV4Flasher::Image)
