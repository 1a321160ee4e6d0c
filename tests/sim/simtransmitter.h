#pragma once

#include "sim/crsfreference.h"
#include "sim/simparamentry.h"
#include "sim/simwiresplitter.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace kivotest {

using SimClock = std::chrono::steady_clock;

// One text line the program wrote, without its line feed. A keepalive is an
// empty line.
struct SimLine
{
    QString text; // raw decoded as UTF-8
    QByteArray raw; // exactly as received, a carriage return included
    SimClock::time_point at;
};

// One CRSF frame with a good CRC.
struct SimFrame
{
    std::uint8_t address = 0;
    std::uint8_t type = 0;
    QByteArray payload; // after the type byte, before the CRC
    SimClock::time_point at;
};

struct SimRcFrame
{
    crsf::Channels channels{};
    SimClock::time_point at;
};

// A parameter-write frame (type 0x2D).
struct SimParameterWrite
{
    std::uint8_t destination = 0;
    std::uint8_t origin = 0;
    std::uint8_t fieldId = 0;
    QByteArray value; // the bytes after the field id
    SimClock::time_point at;
};

// Telemetry values in the units a dashboard shows; the senders turn them into
// the wire's fixed-point fields.
struct SimLinkStatistics
{
    int uplinkRssiAnt1 = -50; // dBm, sent as its magnitude (0..127)
    int uplinkRssiAnt2 = -53;
    std::uint8_t uplinkLinkQuality = 100;
    std::int8_t uplinkSnr = 9;
    std::uint8_t activeAntenna = 0;
    std::uint8_t rfMode = 5;
    std::uint8_t uplinkTxPower = 3; // index: 3 is 100 mW
    int downlinkRssi = -47;
    std::uint8_t downlinkLinkQuality = 100;
    std::int8_t downlinkSnr = 8;
};

struct SimGps
{
    double latitude = 47.376887; // degrees
    double longitude = 8.541694;
    double groundSpeedKmh = 12.5;
    double headingDeg = 90.0;
    int altitudeM = 408;
    int satellites = 9;
};

struct SimAttitude
{
    double pitchDeg = 2.0;
    double rollDeg = -1.5;
    double yawDeg = 30.0;
};

struct SimMotion
{
    double lonG = 0.12;
    double latG = -0.30;
    double vertG = 1.00;
};

struct SimBattery
{
    double voltage = 7.4; // V
    double current = 3.2; // A
    int capacityMah = 450; // used
    int remainingPct = 76;
};

struct SimStreamOptions
{
    int rateHz = 50; // frames per second
    // One frame per tick, taken in turn: 0x14, 0x02, 0x1E, 0x23, 0x08 (battery
    // layout) and 0x50 (wrapped car motion) carry the values below; any other
    // type goes out with an empty payload.
    QList<std::uint8_t> frameTypes{0x14, 0x1E, 0x23, 0x02, 0x08};
    int lineEvery = 10; // a text line after every n-th frame; 0: none
    int badCrcEvery = 25; // every n-th frame has a broken CRC; 0: none
    QString lineText = QStringLiteral("INFO: telemetry %1"); // %1: the line's number from 1
    SimLinkStatistics link;
    SimGps gps;
    SimAttitude attitude;
    SimMotion motion;
    SimBattery battery;
};

struct SimStreamStats
{
    qint64 frames = 0; // good frames sent
    qint64 lines = 0;
    qint64 badCrc = 0;
    qint64 dropped = 0; // ticks skipped because the program was not reading
};

// The "ORN Transmitter" on a pseudo-terminal. The program under test opens
// portName() (a symlink that survives unplug and replug) like the real USB
// serial port. A thread of the simulator's own reads what the program writes,
// so frame timestamps stay true while the test thread is busy. Everything it
// records can be read from any thread; its signals are emitted in the thread
// the simulator lives in. Waits run that thread's event loop until a
// deadline and must be called from it.
//
// Text commands answered: "ID" (with "ORN-ID:<id>"), "WALKRF" (the parameter
// walk), "CFGMODE ON"/"CFGMODE OFF" and "START"/"STOP" (state only). A line
// matches only when it is exactly the command, as the program must send it.
class SimTransmitter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultWaitMs = 2000;
    // How long a send may wait for a program that does not read.
    static constexpr int kSendTimeoutMs = 2000;
    // The stream skips ticks while this much output is still unread.
    static constexpr qsizetype kMaxStreamBacklog = 16384;
    // Telemetry from the module to the handset carries the handset's address.
    static constexpr std::uint8_t kDefaultTelemetryAddress = 0xEA;
    static constexpr char kSymlinkName[] = "ttyORN0";

    explicit SimTransmitter(QObject *parent = nullptr);
    ~SimTransmitter() override;

    SimTransmitter(const SimTransmitter &) = delete;
    SimTransmitter &operator=(const SimTransmitter &) = delete;

    // --- the cable ---
    bool isValid() const; // the first pseudo-terminal was made
    bool isPlugged() const;
    // The stable name to open: a symlink in a temporary folder to the current
    // pseudo-terminal; absent while unplugged.
    QString portName() const;
    QString slavePath() const; // the current pseudo-terminal, empty while unplugged
    // Closes the pseudo-terminal: the program's port sees a hang-up. Queued
    // notifications are delivered first, then pluggedChanged(false). Config
    // mode and START state are reset, as a transmitter losing power would.
    void unplug();
    // A new pseudo-terminal behind the same portName(); unplugs first if needed.
    bool replug();

    // --- scripted answers ---
    void setDeviceId(const QString &id); // answered as "ORN-ID:" + id, any text
    QString deviceId() const;
    void setIdSilent(bool silent); // no answer at all
    void setIdFirstAnsweredQuery(int k); // queries before the k-th (from 1) get no answer
    void setIdAnswerDelay(int ms);
    void setWalkEntries(const QList<SimParamEntry> &entries); // default: SimParamEntry::defaultTree()
    QList<SimParamEntry> walkEntries() const; // with the values writes have changed
    // Lines sent verbatim for "WALKRF" instead of the entries; empty: the entries.
    void setWalkLines(const QStringList &lines);
    void setWalkLineInterval(int ms); // 0: the whole walk in one write
    void setLineTerminator(const QByteArray &terminator); // of every line the simulator sends; "\n"
    void setTelemetryAddress(std::uint8_t address);
    // Called on the simulator's thread for every good frame / every line the
    // program sends (commands included); what they return is sent back. They
    // must not call the simulator's waits.
    using FrameResponder = std::function<QList<QByteArray>(const SimFrame &)>;
    using LineResponder = std::function<QStringList(const QString &)>;
    void setFrameResponder(FrameResponder responder);
    void setLineResponder(LineResponder responder);

    // --- state the program's lines set ---
    bool isConfigMode() const;
    bool isStarted() const; // between "START" and "STOP"

    // --- what the program sent ---
    QList<SimLine> lines() const;
    QStringList lineTexts() const;
    qsizetype lineCount() const;
    int keepaliveCount() const; // empty lines
    QList<SimFrame> frames() const; // every good frame, RC channels included
    int frameCount(std::uint8_t type) const;
    QList<SimRcFrame> rcFrames() const; // type 0x16 with 22 payload bytes
    qsizetype rcFrameCount() const;
    std::optional<SimRcFrame> lastRcFrame() const;
    QList<SimParameterWrite> parameterWrites() const;
    int badCrcCount() const;
    QList<QByteArray> badCrcFrames() const; // each whole, as received
    qint64 strayByteCount() const; // neither text nor frame
    QByteArray received() const; // every byte, in order
    int idQueryCount() const;
    int walkRequestCount() const;
    // Forgets the records above and the counts; state and script stay.
    void clearRecords();

    // --- waits: run the event loop until the condition holds or the time is up ---
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kDefaultWaitMs);
    // A line equal to text at index from or later.
    bool waitForLine(const QString &text, int timeoutMs = kDefaultWaitMs, qsizetype from = 0);
    bool waitForLineCount(qsizetype n, int timeoutMs = kDefaultWaitMs);
    bool waitForRcFrames(qsizetype n, int timeoutMs = kDefaultWaitMs);
    bool waitForFrames(std::uint8_t type, int n, int timeoutMs = kDefaultWaitMs);
    bool waitForParameterWrites(int n, int timeoutMs = kDefaultWaitMs);
    bool waitForIdQueries(int n, int timeoutMs = kDefaultWaitMs);
    bool waitForBadCrc(int n, int timeoutMs = kDefaultWaitMs);

    // --- sending to the program; true once the bytes are in the pseudo-terminal ---
    bool sendBytes(const QByteArray &bytes);
    bool sendLine(const QString &line); // the terminator is added
    bool sendFrame(std::uint8_t type, const QByteArray &payload);
    bool sendBadCrcFrame(std::uint8_t type, const QByteArray &payload);
    bool sendLinkStatistics(const SimLinkStatistics &stats = {});
    bool sendGps(const SimGps &gps = {});
    bool sendAttitude(const SimAttitude &attitude = {});
    bool sendCarMotion(std::uint8_t sequence, const SimMotion &motion = {});
    // Type 0x50: a byte, 0xCA, then the 7 car-motion bytes.
    bool sendWrappedCarMotion(std::uint8_t sequence, const SimMotion &motion = {});
    bool sendBattery(const SimBattery &battery = {});
    // Type 0x08 as a receiver with motion sensors on fills it.
    bool sendBatteryGCopy(const SimMotion &motion, int remainingPct);
    // Type 0x08 as an older receiver fills it with car motion.
    bool sendLegacyMotion(double latAccelMs2, double yawRateRadS, double latJerkMs3, double currentA);

    // Payloads of the senders above, for tests that compare decoded values.
    static QByteArray linkStatisticsPayload(const SimLinkStatistics &stats);
    static QByteArray gpsPayload(const SimGps &gps);
    static QByteArray attitudePayload(const SimAttitude &attitude);
    static QByteArray carMotionPayload(std::uint8_t sequence, const SimMotion &motion);
    static QByteArray wrappedCarMotionPayload(std::uint8_t sequence, const SimMotion &motion);
    static QByteArray batteryPayload(const SimBattery &battery);
    static QByteArray batteryGCopyPayload(const SimMotion &motion, int remainingPct);
    static QByteArray legacyMotionPayload(double latAccelMs2, double yawRateRadS, double latJerkMs3,
                                          double currentA);
    // A frame with the telemetry address, its CRC broken on request.
    QByteArray telemetryFrame(std::uint8_t type, const QByteArray &payload, bool badCrc = false) const;

    // --- background telemetry, from the simulator's thread; survives replug ---
    void startTelemetryStream(const SimStreamOptions &options = {});
    void stopTelemetryStream();
    bool isStreaming() const;
    SimStreamStats streamStats() const;

signals:
    void lineReceived(const QString &line);
    void frameReceived(const kivotest::SimFrame &frame);
    void rcFrameReceived(const kivotest::SimRcFrame &frame);
    void parameterWriteReceived(const kivotest::SimParameterWrite &write);
    void badCrcFrameReceived(const QByteArray &raw);
    void idQueryReceived(int count);
    void walkRequested();
    void configModeChanged(bool on);
    void startedChanged(bool started);
    void pluggedChanged(bool plugged);
    // After every batch of bytes the reader handled.
    void activity();

private:
    using Note = std::function<void(SimTransmitter *)>;

    bool openPty();
    void closePty();
    void ioLoop(int master);
    void readMaster(int master);
    void handleChunk(const QByteArray &chunk, SimClock::time_point at);
    void handleCommandLocked(const QByteArray &line, QList<Note> &notes);
    void applyWriteLocked(const SimParameterWrite &write);
    void runDueLocked(SimClock::time_point now);
    void streamTickLocked();
    void flushLocked(int master);
    void enqueueLocked(const QByteArray &bytes);
    void post(QList<Note> notes);
    void wake();
    QByteArray lineBytesLocked(const QString &line) const;
    QByteArray telemetryFrameLocked(std::uint8_t type, const QByteArray &payload, bool badCrc) const;

    QTemporaryDir m_dir;
    QString m_link;
    int m_wakeFd = -1;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_written;
    int m_master = -1;
    int m_slaveHold = -1;
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_valid = false;

    SimWireSplitter m_splitter; // reader thread only
    QByteArray m_out; // not yet taken by the pseudo-terminal
    qint64 m_outQueued = 0;
    qint64 m_outWritten = 0;
    quint64 m_generation = 0; // counts pseudo-terminals opened and closed
    std::multimap<SimClock::time_point, QByteArray> m_scheduled;

    // script
    QString m_deviceId = QStringLiteral("E6614104032B6D2F");
    bool m_idSilent = false;
    int m_idFirstAnswered = 1;
    int m_idDelayMs = 0;
    QList<SimParamEntry> m_entries = SimParamEntry::defaultTree();
    QStringList m_walkLines;
    int m_walkIntervalMs = 0;
    QByteArray m_terminator = "\n";
    std::uint8_t m_telemetryAddress = kDefaultTelemetryAddress;
    FrameResponder m_frameResponder;
    LineResponder m_lineResponder;

    // state
    bool m_configMode = false;
    bool m_started = false;

    // records
    QList<SimLine> m_lines;
    QList<SimFrame> m_frames;
    QList<SimRcFrame> m_rcFrames;
    QList<SimParameterWrite> m_writes;
    QList<QByteArray> m_badCrc;
    QByteArray m_received;
    qint64 m_stray = 0;
    int m_idQueries = 0;
    int m_walkRequests = 0;

    // stream
    bool m_streaming = false;
    SimStreamOptions m_stream;
    SimStreamStats m_streamStats;
    SimClock::time_point m_streamNext;
    qint64 m_streamTick = 0;
    std::uint8_t m_motionSequence = 0;
};

} // namespace kivotest

Q_DECLARE_METATYPE(kivotest::SimFrame)
Q_DECLARE_METATYPE(kivotest::SimRcFrame)
Q_DECLARE_METATYPE(kivotest::SimParameterWrite)
