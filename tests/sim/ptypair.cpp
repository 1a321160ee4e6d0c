#include "ptypair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace kivotest {

namespace {

// QSerialPort's lock file for a device: LCK.. and the path after /dev/ with
// '/' as '_', in the system lock folder.
bool serialLockHeld(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString file = QLatin1String("LCK..") + name;
    for (const char *dir : {"/run/lock/", "/var/lock/", "/tmp/"}) {
        if (QFileInfo::exists(QLatin1String(dir) + file))
            return true;
    }
    return false;
}

} // namespace

PtyPair::PtyPair(QObject *parent)
    : QObject(parent)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // A pts number whose serial lock file another process still holds (its
    // port is closing) would refuse the port under test: skip such numbers,
    // holding them until a free one comes.
    std::vector<int> skipped;
    for (int attempt = 0; attempt < 32; ++attempt) {
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            master = slave = -1;
            break;
        }
        if (!serialLockHeld(QString::fromLocal8Bit(name)))
            break;
        skipped.push_back(master);
        skipped.push_back(slave);
        master = slave = -1;
    }
    for (int fd : skipped)
        ::close(fd);
    if (master < 0)
        return;
    // Raw on both sides: the wire carries binary frames.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    // Holding the slave open keeps the master readable while the port under
    // test closes and reopens it.
    m_slaveHold = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPair::readMaster);
}

PtyPair::~PtyPair()
{
    closeMaster();
    releaseSlaveHold();
}

bool PtyPair::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    QDeadlineTimer deadline(2000);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (deadline.hasExpired())
                return false;
            // The pty buffer is full: let the reader drain it.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            return false;
        }
    }
    return true;
}

QByteArray PtyPair::takeReceived()
{
    readMaster();
    QByteArray out;
    out.swap(m_received);
    return out;
}

bool PtyPair::waitForReceived(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_received.size() < n) {
        readMaster();
        if (m_received.size() >= n)
            break;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool PtyPair::waitUntilRead(int timeoutMs)
{
    if (m_master < 0 || m_slaveHold < 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // poll() on the slave first moves bytes still queued behind the
        // master into its input, so "nothing to read" means all were taken.
        pollfd p{m_slaveHold, POLLIN, 0};
        if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLIN))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
}

bool PtyPair::readEverything()
{
    if (m_master < 0)
        return false;
    for (;;) {
        // As on the slave side, poll() first moves what is queued between the
        // sides into this side's input.
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 0) < 0)
            return false;
        if (!(p.revents & POLLIN))
            return true;
        const qsizetype before = m_received.size();
        readMaster();
        if (m_received.size() == before) // readable but nothing came: a hang-up
            return true;
    }
}

bool PtyPair::waitForHangUp(int timeoutMs)
{
    if (m_master < 0 || m_slaveHold >= 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readMaster();
        if (m_hungUp)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
}

void PtyPair::readMaster()
{
    if (m_master < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n < 0 && errno == EIO)
            m_hungUp = true; // no slave open any more
        if (n <= 0)
            break;
        m_hungUp = false;
        const QByteArray chunk(buf, qsizetype(n));
        m_received.append(chunk);
        emit bytesReceived(chunk);
    }
}

void PtyPair::closeMaster()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    // The slave hold stays until this object goes: it keeps the pts number
    // taken, so another process cannot get the same path while the port under
    // test is still closing and its lock file (LCK..pts_N) is still there.
    // The hang-up reaches every open slave regardless.
}

void PtyPair::releaseSlaveHold()
{
    if (m_slaveHold >= 0) {
        ::close(m_slaveHold);
        m_slaveHold = -1;
    }
}

} // namespace kivotest
