/*
 * Simulates a receiver board that runs either its firmware console or a bootloader, on a thread of
 * its own behind a pseudo-terminal. run() stamps each byte read with the time it would have
 * arrived over a serial line and queues it in m_in; once due, it goes through handleByte() to the
 * active mode, and answers wait in m_out for their own due times. Mode changes are scheduled by
 * boot() and carried out by run(). The setters and queries called from other threads share this
 * state under m_mutex. Two free functions build a matching firmware image and its JSON
 * description.
 */
#include "simreceiverv4.h"

#include "ptypair.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSemaphore>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kivotest {

namespace {

qint64 nowNs()
{
    // The steady clock does not jump when the system time is changed, so due times stay
    // comparable.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 kMs = 1000000;

} // namespace

SimReceiverV4::SimReceiverV4(Mode initial, QObject *parent)
    : QThread(parent)
    , m_mode(initial)
{
    // A board fresh from the factory runs firmware 1.0.0.
    m_bootloader.loadFlash(makeReceiverV4Image(4096, QStringLiteral("1.0.0"), 7));
    // Non-blocking on both ends: run() can drain the pipe until it is empty, and a writer never
    // hangs on a full one. Without a pipe the thread still notices a stop at its next timeout, 50
    // ms at most.
    if (::pipe2(m_wakeFd, O_NONBLOCK | O_CLOEXEC) != 0)
        m_wakeFd[0] = m_wakeFd[1] = -1;
    QSemaphore ready;
    m_readyHook = &ready;
    QThread::start(QThread::HighPriority);
    // Blocks until run() has opened the terminal and stored m_portName, so the port is usable once
    // the constructor returns. The semaphore lives on this stack, hence the hook is cleared only
    // afterwards.
    ready.acquire();
    m_readyHook = nullptr;
}

SimReceiverV4::~SimReceiverV4()
{
    stop();
    // The thread must have ended before the pipe is closed, since run() still polls it, and before
    // the QThread base is destroyed.
    wait();
    for (int &fd : m_wakeFd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SimReceiverV4::stop()
{
    // Set before the wake byte is written, so the woken loop finds the flag.
    m_stop.store(true);
    if (m_wakeFd[1] >= 0) {
        const char c = 's';
        (void)!::write(m_wakeFd[1], &c, 1);
    }
}

void SimReceiverV4::setBootDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    // Read when boot() schedules a start; one already pending keeps its time.
    m_bootDelayMs = ms;
}

void SimReceiverV4::setHardware(const QString &hardware)
{
    QMutexLocker lock(&m_mutex);
    m_hardware = hardware;
}

void SimReceiverV4::setAnswers(bool version, bool hardware)
{
    QMutexLocker lock(&m_mutex);
    // Both switches last until the bootloader jumps to the firmware, when handleByte() turns them
    // on again.
    m_answerVersion = version;
    m_answerHardware = hardware;
}

void SimReceiverV4::setIgnoreDfu(bool ignore)
{
    QMutexLocker lock(&m_mutex);
    m_ignoreDfu = ignore;
}

SimReceiverV4::Mode SimReceiverV4::mode() const
{
    QMutexLocker lock(&m_mutex);
    return m_bootAt >= 0 ? Mode::Off : m_mode;
}

QString SimReceiverV4::flashedVersion() const
{
    QMutexLocker lock(&m_mutex);
    return versionInFlash();
}

QStringList SimReceiverV4::firmwareLines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void SimReceiverV4::powerCycle(Boot boot, int offMs)
{
    {
        QMutexLocker lock(&m_mutex);
        // Bytes still under way in either direction are lost with the power, as are a half-typed
        // line and any bootloader silence.
        m_in.clear();
        m_out.clear();
        m_line.clear();
        m_silentUntil = -1;
        m_bootloader.reset();
        Mode next = Mode::Bootloader;
        if (boot == Boot::Firmware)
            next = Mode::Firmware;
        else if (boot == Boot::Auto)
            next = autoBootMode();
        m_mode = Mode::Off;
        // Qualified because the parameter boot hides the method. The boot delay is added to offMs:
        // 200 ms off and a delay of 50 ms bring the board up after 250 ms.
        SimReceiverV4::boot(next, nowNs() + qint64(offMs) * kMs);
    }
    // The loop may be asleep with an older deadline; the byte makes it work out a new one.
    if (m_wakeFd[1] >= 0) {
        const char c = 'p';
        (void)!::write(m_wakeFd[1], &c, 1);
    }
}

SimReceiverV4::Mode SimReceiverV4::autoBootMode() const
{
    const QByteArray &f = m_bootloader.flash();
    // The first flash word, little-endian, is the initial stack pointer, and it must lie in the
    // first megabyte of RAM. 0x20004000 masks to 0x20000000 and boots the firmware; erased flash
    // reads 0xFFFFFFFF and leads to the bootloader.
    const quint32 sp = quint32(quint8(f.at(0))) | quint32(quint8(f.at(1))) << 8 | quint32(quint8(f.at(2))) << 16
                     | quint32(quint8(f.at(3))) << 24;
    return (sp & 0xFFF00000u) == 0x20000000u ? Mode::Firmware : Mode::Bootloader;
}

QString SimReceiverV4::versionInFlash() const
{
    // Takes no lock itself: callers already hold m_mutex. The version runs to the first character
    // outside letters, digits, dot and hyphen, so "ORN:1.0.0" followed by a zero byte gives
    // "1.0.0".
    const QByteArray &f = m_bootloader.flash();
    const qsizetype at = f.indexOf("ORN:");
    if (at < 0)
        return {};
    QString v;
    for (qsizetype i = at + 4; i < f.size(); ++i) {
        const char c = f.at(i);
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.'
                     || c == '-';
        if (!ok)
            break;
        v.append(QLatin1Char(c));
    }
    return v;
}

void SimReceiverV4::boot(Mode next, qint64 at)
{
    // Only schedules the start. Callers set m_mode to Off themselves, so bytes arriving in between
    // are dropped.
    m_nextMode = next;
    m_bootAt = at + qint64(m_bootDelayMs) * kMs;
}

void SimReceiverV4::queueOut(const QByteArray &bytes, qint64 from)
{
    const qint64 t = m_byteTimeNs.load();
    // Bytes leave one byte time apart, and never before earlier output is through. At 100 µs per
    // byte, three bytes queued at 0 are due at 100, 200 and 300 µs, and a reply queued meanwhile
    // starts after 300.
    qint64 due = qMax(from, m_txFree);
    for (const char c : bytes) {
        due += t;
        m_out.push_back({due, quint8(c)});
    }
    m_txFree = due;
}

void SimReceiverV4::handleFirmwareByte(quint8 b, qint64 due)
{
    // Firmware that crashed (no vector table) or has no version says nothing.
    const bool alive = autoBootMode() == Mode::Firmware;
    if (b != '\n') {
        // Bytes beyond 256 are dropped, and the shortened line is still handled at its line feed.
        if (m_line.size() < 256)
            m_line.append(char(b));
        return;
    }
    QByteArray line = m_line;
    m_line.clear();
    if (line.endsWith('\r'))
        line.chop(1);
    // Recorded even when the firmware is dead, so a test can see what was sent to it.
    m_lines.append(QString::fromLatin1(line));
    if (!alive)
        return;
    if (line == "VER") {
        const QString v = versionInFlash();
        if (m_answerVersion && !v.isEmpty())
            queueOut("ORN:" + v.toLatin1() + "\r\n", due);
    } else if (line == "HW") {
        if (m_answerHardware)
            queueOut("HW:" + m_hardware.toLatin1() + "\r\n", due);
    } else if (line == "DFU") {
        if (!m_ignoreDfu) {
            // DFU gets no reply. With the mode at Off, the remaining bytes of the same batch are
            // discarded until the bootloader is up.
            m_mode = Mode::Off;
            m_bootloader.reset();
            boot(Mode::Bootloader, due);
        }
    }
}

void SimReceiverV4::handleByte(quint8 b, qint64 due)
{
    switch (m_mode) {
    case Mode::Off:
        return;
    case Mode::Firmware:
        handleFirmwareByte(b, due);
        return;
    case Mode::Bootloader:
        break;
    }
    // -1 means not silent, -2 silent until a power cycle, and other values are the time the
    // silence ends. Bytes arriving meanwhile never reach the bootloader.
    if (m_silentUntil != -1)
        return;
    queueOut(m_bootloader.feed(b), due);
    int ms = 0;
    if (m_bootloader.takeSilence(&ms))
        m_silentUntil = ms < 0 ? -2 : due + qint64(ms) * kMs;
    if (m_bootloader.takeJump()) {
        // Whatever was flashed now runs; it answers like any current firmware.
        m_answerVersion = m_answerHardware = true;
        m_mode = Mode::Off;
        boot(Mode::Firmware, due);
    }
}

void SimReceiverV4::run()
{
    // Fine-grained wake-ups for the byte pacing.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    PtyPair pty;  // created here so its notifier never runs on another thread's loop
    m_portName = pty.slavePath();
    const int fd = pty.masterFd();
    if (m_readyHook)
        m_readyHook->release();

    QByteArray toWrite;
    char buf[4096];
    while (!m_stop.load()) {
        const qint64 now = nowNs();
        qint64 next = now + 50 * kMs;
        toWrite.clear();
        {
            // Held for the state changes only; writing and polling happen outside it, so callers
            // of the setters do not wait for them.
            QMutexLocker lock(&m_mutex);
            if (m_bootAt >= 0 && now >= m_bootAt) {
                m_bootAt = -1;
                m_mode = m_nextMode;
                m_line.clear();
                if (m_mode == Mode::Bootloader)
                    m_bootloader.reset();
            }
            if (m_silentUntil >= 0 && now >= m_silentUntil) {
                m_silentUntil = -1;
                m_bootloader.resumeIdle();
            }
            // Input is handled before output is collected, so an answer that is already due goes
            // out in the same pass.
            while (!m_in.empty() && m_in.front().due <= now) {
                const Timed t = m_in.front();
                m_in.pop_front();
                handleByte(t.byte, t.due);
            }
            while (!m_out.empty() && m_out.front().due <= now) {
                toWrite.append(char(m_out.front().byte));
                m_out.pop_front();
            }
            // Due times only grow within a queue, so the front entry is the earliest and enough to
            // find the next wake-up.
            if (!m_in.empty())
                next = qMin(next, m_in.front().due);
            if (!m_out.empty())
                next = qMin(next, m_out.front().due);
            if (m_bootAt >= 0)
                next = qMin(next, m_bootAt);
            if (m_silentUntil >= 0)
                next = qMin(next, m_silentUntil);
        }
        if (!toWrite.isEmpty() && fd >= 0) {
            const ssize_t n = ::write(fd, toWrite.constData(), size_t(toWrite.size()));
            if (n > 0)
                m_bytesOut.fetch_add(n);
        }

        // A deadline may have passed during the write, and ppoll() rejects a negative timeout. It
        // is used instead of poll() because byte times are shorter than a millisecond.
        const qint64 wait = qMax<qint64>(0, next - nowNs());
        timespec ts{time_t(wait / 1000000000LL), long(wait % 1000000000LL)};
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        // Without a pipe only the first entry is polled, and the second keeps its zero revents, so
        // the test below stays false.
        const int r = ::ppoll(fds, m_wakeFd[0] >= 0 ? 2 : 1, &ts, nullptr);
        if (r <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            while (::read(m_wakeFd[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                m_bytesIn.fetch_add(n);
                const qint64 readAt = nowNs();
                const qint64 t = m_byteTimeNs.load();
                QMutexLocker lock(&m_mutex);
                // One read can deliver many bytes at once; they are spread out by the byte time.
                // m_rxFree carries the end of the previous batch over, so input split across reads
                // is not handled any faster.
                qint64 due = qMax(readAt, m_rxFree);
                for (ssize_t i = 0; i < n; ++i) {
                    due += t;
                    m_in.push_back({due, quint8(buf[i])});
                }
                m_rxFree = due;
            }
        }
    }
}

QByteArray makeReceiverV4Image(int size, const QString &version, quint32 seed)
{
    QByteArray bin(size, '\0');
    // The xorshift generator would stay at zero forever, so seed 0 becomes 1. The same size,
    // version and seed always give the same image.
    quint32 x = seed ? seed : 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bin[i] = char(x >> 24);
    }
    auto putWord = [&bin](int at, quint32 w) {
        for (int i = 0; i < 4 && at + i < bin.size(); ++i)
            bin[at + i] = char(w >> (8 * i));
    };
    putWord(0, 0x20004000u);                                   // initial stack pointer
    // The lowest bit marks Thumb code, so the handler lies at offset 0xC0. The image must exceed
    // 0xC1 bytes to contain that whole halfword; smaller ones point to the start of flash.
    putWord(4, size > 0xC1 ? 0x080000C1u : 0x08000001u);      // reset handler, Thumb
    const QByteArray marker = "ORN:" + version.toLatin1() + '\0';
    // The zero byte ends the version, or random bytes after it could be read as part of it. For
    // "1.0.0" the marker takes 10 bytes: from 266 bytes on it sits at 0x100, in smaller images
    // right behind the two vector words, and below 18 bytes it is left out.
    const int at = size >= 0x100 + int(marker.size()) ? 0x100 : 8;
    if (!version.isEmpty() && at + marker.size() <= size)
        bin.replace(at, marker.size(), marker);
    return bin;
}

QByteArray makeReceiverV4Description(const QByteArray &bin, const QString &version)
{
    QJsonObject o;
    o.insert(QStringLiteral("hardware"), QStringLiteral("ORN-V4-G0B1"));
    o.insert(QStringLiteral("flash_address"), QStringLiteral("0x08000000"));
    o.insert(QStringLiteral("size"), int(bin.size()));
    // Size and hash come from the bytes passed in, whereas version is copied from the argument and
    // not compared with the marker in the image.
    o.insert(QStringLiteral("sha256"),
             QString::fromLatin1(QCryptographicHash::hash(bin, QCryptographicHash::Sha256).toHex()));
    o.insert(QStringLiteral("version"), version);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace kivotest
