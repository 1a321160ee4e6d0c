/*
 * Plays the transmitter's end of a serial cable on a pseudo-terminal that carries text lines and
 * binary frames on one wire. While the cable is plugged in, a reader thread in ioLoop splits the
 * incoming bytes, records them, answers commands and writes the output queue. The script, the
 * records and the queue are shared with the test's thread under m_mutex, and methods ending in
 * Locked expect the caller to hold it. Signals for received data are handed to the object's own
 * thread, which must run an event loop to see them; waitUntil runs one. openPty starts the thread
 * and closePty joins it before the descriptors close.
 */
#include "sim/simtransmitter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace kivotest {

namespace {

// Rounds halves away from zero, then limits the result to the range of T, so an oversized value
// sticks at the limit instead of wrapping. As int16, 40000.0 becomes 32767; as uint8, -3.0 becomes
// 0.
template <typename T>
T clampRound(double v)
{
    const long long r = std::llround(v);
    return T(std::clamp<long long>(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The wire carries the level as a positive magnitude: -70 dBm becomes 70. A level above zero
// becomes 0, and anything below -127 dBm becomes 127.
std::uint8_t rssiByte(int dbm)
{
    return std::uint8_t(std::clamp(-dbm, 0, 127));
}

// Counts thousandths of a g: 1.5 g becomes 1500, and values beyond about 32.767 g saturate.
std::int16_t gUnits(double g)
{
    return clampRound<std::int16_t>(g * 1000.0);
}

// High byte first. The cast to unsigned keeps the two's complement pattern of negative values: -2
// goes out as FF FE.
void putBE16(QByteArray &out, std::int16_t v)
{
    out.append(char((std::uint16_t(v) >> 8) & 0xFF));
    out.append(char(std::uint16_t(v) & 0xFF));
}

} // namespace

SimTransmitter::SimTransmitter(QObject *parent)
    : QObject(parent)
{
    m_link = m_dir.filePath(QLatin1String(kSymlinkName));
    // One event descriptor serves every cable this object opens, so it is made once here and
    // closed in the destructor. openPty refuses to run without it, as closePty could not wake the
    // reader.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_valid = m_dir.isValid() && m_wakeFd >= 0 && openPty();
}

SimTransmitter::~SimTransmitter()
{
    // The reader thread polls the wake descriptor, so it has to be joined before that descriptor
    // is closed.
    closePty();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// ---------------------------------------------------------------- the cable

bool SimTransmitter::openPty()
{
    if (!m_dir.isValid() || m_wakeFd < 0)
        return false;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw, so the line discipline neither echoes nor rewrites the binary frames.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);

    // Re-point the stable name in one step, so an open never sees it missing.
    const QByteArray next = QFile::encodeName(m_dir.filePath(QStringLiteral(".ttyORN0.next")));
    ::unlink(next.constData());
    if (::symlink(name, next.constData()) != 0
        || ::rename(next.constData(), QFile::encodeName(m_link).constData()) != 0) {
        ::close(master);
        ::close(slave);
        // Nothing has been stored in the members yet, so after a failure the simulator still
        // counts as unplugged and no thread is running.
        return false;
    }

    {
        std::lock_guard lock(m_mutex);
        m_master = master;
        // Holding the slave keeps the master readable while the program
        // closes and reopens its port.
        m_slaveHold = slave;
        m_slavePath = QString::fromLocal8Bit(name);
        m_out.clear();
        // Both counters are running totals over all cables. Dropping the queue must make them
        // equal again, or later sends would wait for bytes that no longer exist. With 500 queued
        // and 300 written, the total falls back to 300, and a following send of 10 bytes waits for
        // 310.
        m_outQueued = m_outWritten;
        m_scheduled.clear();
        // A stream that was on when the cable went carries on with the new one, starting now and
        // not at a due time from the past.
        m_streamNext = SimClock::now();
        // A new number for each cable lets a sendBytes that is still waiting see that its bytes
        // went with the old one.
        ++m_generation;
    }
    // The reader thread does not run at this point, so the splitter and the stop flag can be set
    // without the lock.
    m_splitter.reset();
    m_stop = false;
    m_thread = std::thread(&SimTransmitter::ioLoop, this, master);
    return true;
}

void SimTransmitter::closePty()
{
    // Join before taking the mutex: the loop needs the mutex to finish its pass, so holding it
    // here would deadlock. The wake ends a poll that could otherwise sleep for up to a second.
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    if (m_master >= 0) {
        // The device node goes away with the cable.
        ::unlink(QFile::encodeName(m_link).constData());
        ::close(m_master);
    }
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
    m_master = -1;
    m_slaveHold = -1;
    m_slavePath.clear();
    m_out.clear();
    m_outQueued = m_outWritten;
    m_scheduled.clear();
    ++m_generation;
    // Senders blocked on the condition wake up, find the generation changed and give up.
    m_written.notify_all();
}

bool SimTransmitter::isValid() const
{
    return m_valid;
}

bool SimTransmitter::isPlugged() const
{
    std::lock_guard lock(m_mutex);
    return m_master >= 0;
}

QString SimTransmitter::portName() const
{
    return m_link;
}

QString SimTransmitter::slavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_slavePath;
}

void SimTransmitter::unplug()
{
    if (!isPlugged())
        return;
    closePty();
    // What the reader saw before the cable went comes first.
    if (thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The flags are cleared under the lock but the signals go out after it is released, so that
    // slots may call methods that lock m_mutex themselves. A mode that was already off gives no
    // signal, and pluggedChanged comes last, when the other states have settled.
    bool wasConfig = false;
    bool wasStarted = false;
    {
        std::lock_guard lock(m_mutex);
        wasConfig = std::exchange(m_configMode, false);
        wasStarted = std::exchange(m_started, false);
    }
    if (wasStarted)
        emit startedChanged(false);
    if (wasConfig)
        emit configModeChanged(false);
    emit pluggedChanged(false);
}

bool SimTransmitter::replug()
{
    // Also works when the cable is already out, since unplug then returns at once. The port name
    // stays the same while the slave path behind it may change. If opening fails, the simulator
    // stays unplugged and sends no pluggedChanged(true).
    unplug();
    if (!openPty())
        return false;
    m_valid = true;
    emit pluggedChanged(true);
    return true;
}

// ---------------------------------------------------------------- script

void SimTransmitter::setDeviceId(const QString &id)
{
    std::lock_guard lock(m_mutex);
    m_deviceId = id;
}

QString SimTransmitter::deviceId() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceId;
}

void SimTransmitter::setIdSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_idSilent = silent;
}

// Counts from 1, and smaller values are raised to 1. With 3, the first two ID queries are recorded
// but get no answer, and the third and later ones do. clearRecords sets the count back to zero, so
// the silence then starts over.
void SimTransmitter::setIdFirstAnsweredQuery(int k)
{
    std::lock_guard lock(m_mutex);
    m_idFirstAnswered = std::max(1, k);
}

void SimTransmitter::setIdAnswerDelay(int ms)
{
    std::lock_guard lock(m_mutex);
    m_idDelayMs = std::max(0, ms);
}

void SimTransmitter::setWalkEntries(const QList<SimParamEntry> &entries)
{
    std::lock_guard lock(m_mutex);
    m_entries = entries;
}

QList<SimParamEntry> SimTransmitter::walkEntries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

// A non-empty list replaces the lines built from the walk entries; an empty list brings those
// back.
void SimTransmitter::setWalkLines(const QStringList &lines)
{
    std::lock_guard lock(m_mutex);
    m_walkLines = lines;
}

void SimTransmitter::setWalkLineInterval(int ms)
{
    std::lock_guard lock(m_mutex);
    m_walkIntervalMs = std::max(0, ms);
}

void SimTransmitter::setLineTerminator(const QByteArray &terminator)
{
    std::lock_guard lock(m_mutex);
    m_terminator = terminator;
}

void SimTransmitter::setTelemetryAddress(std::uint8_t address)
{
    std::lock_guard lock(m_mutex);
    m_telemetryAddress = address;
}

// The responder is called on the reader thread, so what it shares with the test's thread needs its
// own protection. It runs without the lock and may call this object's getters.
void SimTransmitter::setFrameResponder(FrameResponder responder)
{
    std::lock_guard lock(m_mutex);
    m_frameResponder = std::move(responder);
}

void SimTransmitter::setLineResponder(LineResponder responder)
{
    std::lock_guard lock(m_mutex);
    m_lineResponder = std::move(responder);
}

// ---------------------------------------------------------------- state and records

bool SimTransmitter::isConfigMode() const
{
    std::lock_guard lock(m_mutex);
    return m_configMode;
}

bool SimTransmitter::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

QList<SimLine> SimTransmitter::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QStringList SimTransmitter::lineTexts() const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    out.reserve(m_lines.size());
    for (const SimLine &l : m_lines)
        out.append(l.text);
    return out;
}

qsizetype SimTransmitter::lineCount() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

// A keepalive is a line with no bytes before its end. Such lines also count in lineCount.
int SimTransmitter::keepaliveCount() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_lines.cbegin(), m_lines.cend(), [](const SimLine &l) { return l.raw.isEmpty(); }));
}

QList<SimFrame> SimTransmitter::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

int SimTransmitter::frameCount(std::uint8_t type) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_frames.cbegin(), m_frames.cend(), [type](const SimFrame &f) { return f.type == type; }));
}

QList<SimRcFrame> SimTransmitter::rcFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_rcFrames;
}

qsizetype SimTransmitter::rcFrameCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rcFrames.size();
}

std::optional<SimRcFrame> SimTransmitter::lastRcFrame() const
{
    std::lock_guard lock(m_mutex);
    if (m_rcFrames.isEmpty())
        return std::nullopt;
    return m_rcFrames.constLast();
}

QList<SimParameterWrite> SimTransmitter::parameterWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

int SimTransmitter::badCrcCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_badCrc.size());
}

QList<QByteArray> SimTransmitter::badCrcFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_badCrc;
}

qint64 SimTransmitter::strayByteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_stray;
}

QByteArray SimTransmitter::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

int SimTransmitter::idQueryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_idQueries;
}

int SimTransmitter::walkRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_walkRequests;
}

// Forgets what was received but keeps the behaviour: the started and configuration states, the
// walk entries with the values written to them, and the stream with its statistics.
void SimTransmitter::clearRecords()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_frames.clear();
    m_rcFrames.clear();
    m_writes.clear();
    m_badCrc.clear();
    m_received.clear();
    m_stray = 0;
    m_idQueries = 0;
    m_walkRequests = 0;
}

// ---------------------------------------------------------------- waits

bool SimTransmitter::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is called on the caller's thread without the lock held, so it may use the
    // locking getters. If it holds already, no events are processed.
    if (condition())
        return true;
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QEventLoop loop;
    // The reader's notifications end the wait at once; the slow poll catches
    // conditions on things the simulator does not signal.
    connect(this, &SimTransmitter::activity, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The precise single-shot timer ends the wait on time even between two polls. A timeout of -1
    // does not wait forever: the remaining time of an endless deadline is -1, which is raised to 0
    // here.
    end.start(int(std::max<qint64>(0, deadline.remainingTime())));
    poll.start();
    loop.exec();
    // The loop may have ended by time alone, so the condition decides once more.
    return condition();
}

// The search starts at index from, so a test can take lineCount before an action and pass it here
// to ignore older lines with the same text. A negative index counts as 0. Indexes taken before
// clearRecords no longer fit afterwards.
bool SimTransmitter::waitForLine(const QString &text, int timeoutMs, qsizetype from)
{
    return waitUntil(
        [&] {
            std::lock_guard lock(m_mutex);
            for (qsizetype i = std::max<qsizetype>(0, from); i < m_lines.size(); ++i) {
                if (m_lines.at(i).text == text)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool SimTransmitter::waitForLineCount(qsizetype n, int timeoutMs)
{
    return waitUntil([&] { return lineCount() >= n; }, timeoutMs);
}

bool SimTransmitter::waitForRcFrames(qsizetype n, int timeoutMs)
{
    return waitUntil([&] { return rcFrameCount() >= n; }, timeoutMs);
}

bool SimTransmitter::waitForFrames(std::uint8_t type, int n, int timeoutMs)
{
    return waitUntil([&] { return frameCount(type) >= n; }, timeoutMs);
}

bool SimTransmitter::waitForParameterWrites(int n, int timeoutMs)
{
    return waitUntil([&] { return parameterWrites().size() >= n; }, timeoutMs);
}

bool SimTransmitter::waitForIdQueries(int n, int timeoutMs)
{
    return waitUntil([&] { return idQueryCount() >= n; }, timeoutMs);
}

bool SimTransmitter::waitForBadCrc(int n, int timeoutMs)
{
    return waitUntil([&] { return badCrcCount() >= n; }, timeoutMs);
}

// ---------------------------------------------------------------- sending

bool SimTransmitter::sendBytes(const QByteArray &bytes)
{
    qint64 target = 0;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_master < 0)
            return false;
        if (bytes.isEmpty())
            return true;
        // New bytes go behind whatever is still queued, so the order on the wire is the order of
        // the calls. The target is the running total including them: with 300 written, 200 waiting
        // and 10 new bytes, the call is done once 510 have been written.
        enqueueLocked(bytes);
        flushLocked(m_master);
        target = m_outQueued;
        generation = m_generation;
        if (m_outWritten >= target)
            return true;
    }
    // The pseudo-terminal is full: the reader thread writes the rest as the
    // program reads, which may need this thread's event loop.
    wake();
    const auto done = [&] {
        std::lock_guard lock(m_mutex);
        return m_generation != generation || m_outWritten >= target;
    };
    {
        std::unique_lock lock(m_mutex);
        // A reader on another thread usually empties the terminal within this short wait, which
        // runs no events. Only after that does waitUntil spin the event loop. The predicate here
        // runs with the lock held, whereas done takes the lock itself.
        m_written.wait_for(lock, std::chrono::milliseconds(20),
                           [&] { return m_generation != generation || m_outWritten >= target; });
    }
    if (!done())
        waitUntil(done, kSendTimeoutMs);
    std::lock_guard lock(m_mutex);
    // A changed generation ends the wait but is a failure, since the bytes were dropped with the
    // cable. After a timeout the result is also false, yet the bytes stay queued and may still go
    // out later.
    return m_generation == generation && m_outWritten >= target;
}

bool SimTransmitter::sendLine(const QString &line)
{
    QByteArray bytes;
    {
        std::lock_guard lock(m_mutex);
        // The terminator is read under the lock, which is released again because sendBytes locks
        // for itself.
        bytes = lineBytesLocked(line);
    }
    return sendBytes(bytes);
}

QByteArray SimTransmitter::telemetryFrame(std::uint8_t type, const QByteArray &payload, bool badCrc) const
{
    std::lock_guard lock(m_mutex);
    return telemetryFrameLocked(type, payload, badCrc);
}

QByteArray SimTransmitter::telemetryFrameLocked(std::uint8_t type, const QByteArray &payload, bool badCrc) const
{
    QByteArray frame = crsf::buildFrame(type, payload, m_telemetryAddress);
    // Flipping all bits of the last byte, the checksum, guarantees a mismatch: 0x3C becomes 0xC3.
    if (badCrc)
        frame[frame.size() - 1] = char(std::uint8_t(frame.back()) ^ 0xFF);
    return frame;
}

bool SimTransmitter::sendFrame(std::uint8_t type, const QByteArray &payload)
{
    return sendBytes(telemetryFrame(type, payload));
}

bool SimTransmitter::sendBadCrcFrame(std::uint8_t type, const QByteArray &payload)
{
    return sendBytes(telemetryFrame(type, payload, true));
}

bool SimTransmitter::sendLinkStatistics(const SimLinkStatistics &stats)
{
    return sendFrame(0x14, linkStatisticsPayload(stats));
}

bool SimTransmitter::sendGps(const SimGps &gps)
{
    return sendFrame(0x02, gpsPayload(gps));
}

bool SimTransmitter::sendAttitude(const SimAttitude &attitude)
{
    return sendFrame(0x1E, attitudePayload(attitude));
}

bool SimTransmitter::sendCarMotion(std::uint8_t sequence, const SimMotion &motion)
{
    return sendFrame(0x23, carMotionPayload(sequence, motion));
}

bool SimTransmitter::sendWrappedCarMotion(std::uint8_t sequence, const SimMotion &motion)
{
    return sendFrame(0x50, wrappedCarMotionPayload(sequence, motion));
}

bool SimTransmitter::sendBattery(const SimBattery &battery)
{
    return sendFrame(0x08, batteryPayload(battery));
}

// Shares frame type 0x08 with sendBattery and sendLegacyMotion, so the program can tell the three
// apart only by the payload.
bool SimTransmitter::sendBatteryGCopy(const SimMotion &motion, int remainingPct)
{
    return sendFrame(0x08, batteryGCopyPayload(motion, remainingPct));
}

bool SimTransmitter::sendLegacyMotion(double latAccelMs2, double yawRateRadS, double latJerkMs3, double currentA)
{
    return sendFrame(0x08, legacyMotionPayload(latAccelMs2, yawRateRadS, latJerkMs3, currentA));
}

QByteArray SimTransmitter::linkStatisticsPayload(const SimLinkStatistics &s)
{
    return crsf::linkStatisticsPayload(rssiByte(s.uplinkRssiAnt1), rssiByte(s.uplinkRssiAnt2), s.uplinkLinkQuality,
                                       s.uplinkSnr, s.activeAntenna, s.rfMode, s.uplinkTxPower,
                                       rssiByte(s.downlinkRssi), s.downlinkLinkQuality, s.downlinkSnr);
}

// Fixed-point units: 48.1234567 degrees becomes 481234567, 36.5 km/h becomes 365, a heading of 90
// degrees becomes 9000. The altitude is shifted by 1000 m so that it fits an unsigned field: -50 m
// is sent as 950, and anything below -1000 m as 0.
QByteArray SimTransmitter::gpsPayload(const SimGps &g)
{
    return crsf::gpsPayload(clampRound<std::int32_t>(g.latitude * 1e7), clampRound<std::int32_t>(g.longitude * 1e7),
                            clampRound<std::uint16_t>(g.groundSpeedKmh * 10.0),
                            clampRound<std::uint16_t>(g.headingDeg * 100.0),
                            clampRound<std::uint16_t>(double(g.altitudeM) + 1000.0),
                            clampRound<std::uint8_t>(double(g.satellites)));
}

// Degrees become ten-thousandths of a radian: 90 degrees is 15708 and 180 degrees is 31416. The
// field saturates at 32767, near 187.7 degrees, so larger angles do not wrap round.
QByteArray SimTransmitter::attitudePayload(const SimAttitude &a)
{
    const auto units = [](double deg) { return clampRound<std::int16_t>(deg * std::numbers::pi / 180.0 * 10000.0); };
    return crsf::attitudePayload(units(a.pitchDeg), units(a.rollDeg), units(a.yawDeg));
}

QByteArray SimTransmitter::carMotionPayload(std::uint8_t sequence, const SimMotion &m)
{
    return crsf::carMotionPayload(sequence, gUnits(m.lonG), gUnits(m.latG), gUnits(m.vertG));
}

// The payload of a plain motion frame behind two leading bytes, 0x00 and 0xCA.
QByteArray SimTransmitter::wrappedCarMotionPayload(std::uint8_t sequence, const SimMotion &m)
{
    QByteArray out;
    out.append(char(0x00));
    out.append(char(0xCA));
    out.append(carMotionPayload(sequence, m));
    return out;
}

// Voltage and current go out in tenths, so 7.4 V becomes 74. The capacity is limited to 24 bits,
// the width of its field.
QByteArray SimTransmitter::batteryPayload(const SimBattery &b)
{
    return crsf::batteryPayload(clampRound<std::uint16_t>(b.voltage * 10.0), clampRound<std::uint16_t>(b.current * 10.0),
                                std::uint32_t(std::clamp(b.capacityMah, 0, 0xFFFFFF)),
                                clampRound<std::uint8_t>(double(b.remainingPct)));
}

// Puts motion into the battery fields. The longitudinal and lateral values are in tenths of a g,
// so -1.2 g is -12 and travels as 0xFFF4. The vertical value is in thousandths and fills the
// 24-bit capacity field: -1 g is -1000, sent as 0xFFFC18. Clamping to the signed 24-bit range
// first keeps the mask from cutting off a sign.
QByteArray SimTransmitter::batteryGCopyPayload(const SimMotion &m, int remainingPct)
{
    const std::int32_t vert = std::clamp<std::int32_t>(std::int32_t(std::lround(m.vertG * 1000.0)), -0x800000, 0x7FFFFF);
    return crsf::batteryPayload(std::uint16_t(clampRound<std::int16_t>(m.lonG * 10.0)),
                                std::uint16_t(clampRound<std::int16_t>(m.latG * 10.0)),
                                std::uint32_t(vert) & 0xFFFFFFu, clampRound<std::uint8_t>(double(remainingPct)));
}

// Eight bytes, as long as a battery payload: three signed 16-bit values, a zero byte and the
// current. An acceleration of 3.5 becomes 350, a jerk of 3.5 becomes 35. The current is in tenths
// of an ampere in one byte and so stops at 25.5 A.
QByteArray SimTransmitter::legacyMotionPayload(double latAccelMs2, double yawRateRadS, double latJerkMs3,
                                               double currentA)
{
    QByteArray out;
    putBE16(out, clampRound<std::int16_t>(latAccelMs2 * 100.0));
    putBE16(out, clampRound<std::int16_t>(yawRateRadS * 100.0));
    putBE16(out, clampRound<std::int16_t>(latJerkMs3 * 10.0));
    out.append(char(0));
    out.append(char(clampRound<std::uint8_t>(currentA * 10.0)));
    return out;
}

// ---------------------------------------------------------------- stream

void SimTransmitter::startTelemetryStream(const SimStreamOptions &options)
{
    {
        std::lock_guard lock(m_mutex);
        m_stream = options;
        m_streaming = true;
        // The tick restarts, so the type rotation begins with the first entry. The statistics and
        // the motion sequence are not reset and run on from an earlier stream.
        m_streamTick = 0;
        m_streamNext = SimClock::now();
    }
    wake();
}

void SimTransmitter::stopTelemetryStream()
{
    // No wake is needed, because the loop checks the flag under the lock before each tick. Frames
    // already queued still go out.
    std::lock_guard lock(m_mutex);
    m_streaming = false;
}

bool SimTransmitter::isStreaming() const
{
    std::lock_guard lock(m_mutex);
    return m_streaming;
}

SimStreamStats SimTransmitter::streamStats() const
{
    std::lock_guard lock(m_mutex);
    return m_streamStats;
}

void SimTransmitter::streamTickLocked()
{
    // The tick advances even when its output is dropped, so a stalled reader leaves gaps but does
    // not shift the rotation or the spacing of bad frames and lines.
    const qint64 tick = m_streamTick++;
    if (m_out.size() > kMaxStreamBacklog) {
        ++m_streamStats.dropped;
        return;
    }
    const SimStreamOptions &o = m_stream;
    if (!o.frameTypes.isEmpty()) {
        // Types take turns: with three of them, tick 4 sends the one at index 1.
        const std::uint8_t type = o.frameTypes.at(tick % o.frameTypes.size());
        QByteArray payload;
        switch (type) {
        case 0x14: payload = linkStatisticsPayload(o.link); break;
        case 0x02: payload = gpsPayload(o.gps); break;
        case 0x1E: payload = attitudePayload(o.attitude); break;
        // Plain and wrapped motion frames draw on one sequence, so a stream that mixes them
        // numbers them in a single run.
        case 0x23: payload = carMotionPayload(m_motionSequence++, o.motion); break;
        case 0x50: payload = wrappedCarMotionPayload(m_motionSequence++, o.motion); break;
        case 0x08: payload = batteryPayload(o.battery); break;
        // An unlisted type still goes out as a frame, with an empty payload.
        default: break;
        }
        // Counting from 1, a setting of 10 spoils the 10th, 20th and 30th tick. Zero turns this
        // off.
        const bool bad = o.badCrcEvery > 0 && (tick + 1) % o.badCrcEvery == 0;
        enqueueLocked(telemetryFrameLocked(type, payload, bad));
        ++(bad ? m_streamStats.badCrc : m_streamStats.frames);
    }
    if (o.lineEvery > 0 && (tick + 1) % o.lineEvery == 0) {
        ++m_streamStats.lines;
        // QString::arg warns when the text has no place marker, so fixed text is passed through as
        // it is. The count was raised just above, so the first line carries 1.
        const QString text = o.lineText.contains(QLatin1String("%1")) ? o.lineText.arg(m_streamStats.lines)
                                                                       : o.lineText;
        enqueueLocked(lineBytesLocked(text));
    }
}

// ---------------------------------------------------------------- the reader thread

void SimTransmitter::wake()
{
    // The descriptor adds up the writes, so several wakes before the loop looks merge into one. A
    // failed write can be ignored: it means the counter is full and therefore already readable.
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void SimTransmitter::ioLoop(int master)
{
    pthread_setname_np(pthread_self(), "simtx-io");
    bool masterUsable = true;
    while (!m_stop.load()) {
        const SimClock::time_point now = SimClock::now();
        // Sleeps until the earliest scheduled answer or stream tick, at most one second. Whatever
        // else changes what is due has to call wake.
        SimClock::time_point next = now + std::chrono::seconds(1);
        bool wantOut = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_scheduled.empty())
                next = std::min(next, m_scheduled.begin()->first);
            if (m_streaming)
                next = std::min(next, m_streamNext);
            // Room for writing is polled for only while something is queued; a terminal with free
            // space would otherwise end every poll at once.
            wantOut = !m_out.isEmpty();
        }
        // A due time already in the past would give a negative timeout, which ppoll rejects.
        const auto wait = std::max(SimClock::duration::zero(), next - now);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {master, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}};
        const int rc = ::ppoll(fds, masterUsable ? 2 : 1, &ts, nullptr);
        if (rc < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        if (m_stop.load())
            break;
        if (masterUsable && rc > 0) {
            // Input is read before a hangup is considered, so bytes that arrived ahead of it are
            // not lost.
            if (fds[1].revents & POLLIN)
                readMaster(master);
            else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                masterUsable = false; // would wake us forever
        }
        std::lock_guard lock(m_mutex);
        // Takes the time afresh, since reading may have used some and may have scheduled answers
        // for now. Flushing comes last so that answers from this pass leave in this pass.
        runDueLocked(SimClock::now());
        flushLocked(master);
    }
}

void SimTransmitter::readMaster(int master)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            const SimClock::time_point at = SimClock::now();
            handleChunk(QByteArray(buf, qsizetype(n)), at);
            // A short read means the terminal is empty for now, so another read is spared; later
            // bytes wake the poll.
            if (size_t(n) < sizeof buf)
                return;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void SimTransmitter::handleChunk(const QByteArray &chunk, SimClock::time_point at)
{
    // The splitter keeps a running total, so the difference around push gives the stray bytes of
    // this chunk. That keeps m_stray right after clearRecords has zeroed it.
    const qint64 strayBefore = m_splitter.strayBytes();
    const QList<SimWireSplitter::Event> events = m_splitter.push(chunk);
    const qint64 stray = m_splitter.strayBytes() - strayBefore;

    QList<Note> notes;
    QList<SimFrame> framesToAnswer;
    QStringList linesToAnswer;
    FrameResponder frameResponder;
    LineResponder lineResponder;
    {
        std::lock_guard lock(m_mutex);
        m_received.append(chunk);
        m_stray += stray;
        // The responders are copied so that a setter may replace them while the old ones are being
        // called.
        frameResponder = m_frameResponder;
        lineResponder = m_lineResponder;
        for (const SimWireSplitter::Event &e : events) {
            switch (e.kind) {
            case SimWireSplitter::Event::Frame: {
                const SimFrame f{e.address, e.type, e.payload, at};
                m_frames.append(f);
                notes.append([f](SimTransmitter *s) { emit s->frameReceived(f); });
                // Sixteen channels of 11 bits make 176 bits, which is 22 bytes. A frame of this
                // type with another length is recorded as a plain frame only.
                if (f.type == 0x16 && f.payload.size() == 22) {
                    const SimRcFrame rc{crsf::unpackChannels(f.payload), at};
                    m_rcFrames.append(rc);
                    notes.append([rc](SimTransmitter *s) { emit s->rcFrameReceived(rc); });
                } else if (f.type == 0x2D && f.payload.size() >= 3) {
                    // Three leading bytes, then the value. A payload of just three bytes gives an
                    // empty value, which is recorded but changes no entry.
                    const SimParameterWrite w{std::uint8_t(f.payload.at(0)), std::uint8_t(f.payload.at(1)),
                                              std::uint8_t(f.payload.at(2)), f.payload.mid(3), at};
                    m_writes.append(w);
                    applyWriteLocked(w);
                    notes.append([w](SimTransmitter *s) { emit s->parameterWriteReceived(w); });
                }
                if (frameResponder)
                    framesToAnswer.append(f);
                break;
            }
            case SimWireSplitter::Event::BadCrc:
                m_badCrc.append(e.raw);
                notes.append([raw = e.raw](SimTransmitter *s) { emit s->badCrcFrameReceived(raw); });
                break;
            case SimWireSplitter::Event::Line: {
                const SimLine l{QString::fromUtf8(e.raw), e.raw, at};
                m_lines.append(l);
                notes.append([text = l.text](SimTransmitter *s) { emit s->lineReceived(text); });
                // The built-in answer is queued here, ahead of what the line responder returns for
                // the same line.
                handleCommandLocked(e.raw, notes);
                if (lineResponder)
                    linesToAnswer.append(l.text);
                break;
            }
            }
        }
    }

    // The responders run unlocked: they may read the simulator's records.
    QList<QByteArray> answers;
    // Frames are answered before lines, whatever their order within the chunk.
    for (const SimFrame &f : framesToAnswer)
        answers += frameResponder(f);
    QStringList answerLines;
    for (const QString &l : linesToAnswer)
        answerLines += lineResponder(l);
    if (!answers.isEmpty() || !answerLines.isEmpty()) {
        std::lock_guard lock(m_mutex);
        for (const QByteArray &a : answers)
            enqueueLocked(a);
        for (const QString &l : answerLines)
            enqueueLocked(lineBytesLocked(l));
    }
    // Posted after the records are complete, so a slot that asks for them finds the event it was
    // told about.
    post(std::move(notes));
}

// Commands match byte for byte, so "start" or a trailing space is recorded as a line but has no
// effect. A repeated START or CFGMODE ON changes nothing and gives no signal.
void SimTransmitter::handleCommandLocked(const QByteArray &line, QList<Note> &notes)
{
    const SimClock::time_point now = SimClock::now();
    if (line == "START" || line == "STOP") {
        const bool started = line == "START";
        if (m_started != started) {
            m_started = started;
            notes.append([started](SimTransmitter *s) { emit s->startedChanged(started); });
        }
    } else if (line == "CFGMODE ON" || line == "CFGMODE OFF") {
        const bool on = line == "CFGMODE ON";
        if (m_configMode != on) {
            m_configMode = on;
            notes.append([on](SimTransmitter *s) { emit s->configModeChanged(on); });
        }
    } else if (line == "ID") {
        const int n = ++m_idQueries;
        notes.append([n](SimTransmitter *s) { emit s->idQueryReceived(n); });
        if (!m_idSilent && n >= m_idFirstAnswered) {
            const QByteArray answer = lineBytesLocked(QStringLiteral("ORN-ID:") + m_deviceId);
            if (m_idDelayMs > 0)
                m_scheduled.emplace(now + std::chrono::milliseconds(m_idDelayMs), answer);
            else
                enqueueLocked(answer);
        }
    } else if (line == "WALKRF") {
        ++m_walkRequests;
        notes.append([](SimTransmitter *s) { emit s->walkRequested(); });
        const QStringList walk = m_walkLines.isEmpty() ? SimParamEntry::walkLines(m_entries) : m_walkLines;
        QByteArray block;
        for (qsizetype i = 0; i < walk.size(); ++i) {
            const QByteArray bytes = lineBytesLocked(walk.at(i));
            // With an interval of 20 ms the lines fall due after 0, 20 and 40 ms, the first
            // leaving in the current pass. Without an interval the whole walk is queued as one
            // block.
            if (m_walkIntervalMs > 0)
                m_scheduled.emplace(now + std::chrono::milliseconds(m_walkIntervalMs) * i, bytes);
            else
                block += bytes;
        }
        if (!block.isEmpty())
            enqueueLocked(block);
    }
}

void SimTransmitter::applyWriteLocked(const SimParameterWrite &w)
{
    // Writes to the receiver (0xC8) only pass through the transmitter.
    if (w.destination != 0xEE || w.value.isEmpty())
        return;
    // Every writable entry with this id takes the value, and only the first byte counts: 0xFF
    // becomes -1 for an Int8 entry and 255 for the others. A later WALKRF shows the change unless
    // fixed walk lines are set.
    for (SimParamEntry &e : m_entries) {
        if (e.id == w.fieldId && e.isWritableValue()) {
            const std::uint8_t b = std::uint8_t(w.value.at(0));
            e.value = e.type == SimParamEntry::Int8 ? int(std::int8_t(b)) : int(b);
        }
    }
}

void SimTransmitter::runDueLocked(SimClock::time_point now)
{
    while (!m_scheduled.empty() && m_scheduled.begin()->first <= now) {
        enqueueLocked(m_scheduled.begin()->second);
        m_scheduled.erase(m_scheduled.begin());
    }
    // At most one tick runs in a pass.
    if (m_streaming && now >= m_streamNext) {
        streamTickLocked();
        const auto period = std::chrono::nanoseconds(1000000000LL / std::max(1, m_stream.rateHz));
        // Stepping from the last due time, not from now, keeps small delays from adding up. At 50
        // Hz the step is 20 ms; a rate of zero or less counts as 1 Hz.
        m_streamNext += period;
        // Late after a stall: carry on from now rather than burst.
        if (m_streamNext <= now)
            m_streamNext = now + period;
    }
}

// Only queues. On the reader thread the loop flushes at the end of its pass; a caller elsewhere
// has to flush or wake, as sendBytes does.
void SimTransmitter::enqueueLocked(const QByteArray &bytes)
{
    m_out.append(bytes);
    m_outQueued += bytes.size();
}

// Writes what the terminal accepts and keeps the rest: if it takes 300 of 500 bytes, 200 stay
// queued. When it is full the non-blocking write fails and the loop ends, and the reader's poll
// carries on once there is room.
void SimTransmitter::flushLocked(int master)
{
    while (!m_out.isEmpty() && master >= 0) {
        const ssize_t n = ::write(master, m_out.constData(), size_t(m_out.size()));
        if (n > 0) {
            m_out.remove(0, qsizetype(n));
            m_outWritten += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    m_written.notify_all();
}

void SimTransmitter::post(QList<Note> notes)
{
    // The notes run on the object's thread in the order of arrival. The activity signal follows
    // once for the chunk, so a waiting condition is tested after the slots have run.
    QMetaObject::invokeMethod(
        this,
        [this, notes = std::move(notes)] {
            for (const Note &n : notes)
                n(this);
            emit activity();
        },
        Qt::QueuedConnection);
}

QByteArray SimTransmitter::lineBytesLocked(const QString &line) const
{
    return line.toUtf8() + m_terminator;
}

} // namespace kivotest
