/*
 * Runs station programs as child processes and follows them through their standard output, which
 * is gathered into lines that answer the readiness and lounge queries. A fleet gives each process
 * its own loopback address on one shared port, launches them all without waiting, then waits once
 * for the whole group. A restart reuses the same home folder but begins with an empty line record.
 */
#include "stationfleet.h"

#include "wsjsonclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <csignal>
#include <ctime>

namespace kivotest {

StationProcess::StationProcess(const QString &host, quint16 port, const Options &options)
    : m_host(host)
    , m_port(port)
    , m_options(options)
{
}

StationProcess::~StationProcess()
{
    if (isRunning())
        kill();
}

namespace {
QString g_programPath;
}

QString StationProcess::programPath()
{
    if (!g_programPath.isEmpty())
        return g_programPath;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kivo-station");
}

void StationProcess::setProgramPath(const QString &path)
{
    g_programPath = path;
}

// CLOCK_MONOTONIC is common to the processes of a machine, so these values can be compared with
// times another process reads from the same clock.
qint64 StationProcess::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool StationProcess::start(int timeoutMs)
{
    if (isRunning())
        return true;
    if (!m_home.isValid())
        return false;
    const QString root = m_home.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIVO_INPUT_BACKEND"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *dir : {"config", "data", "cache"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(dir);
        QDir().mkpath(path);
        // For example, "config" sets XDG_CONFIG_HOME to the config folder under the root, which
        // keeps the child out of the user's own folders.
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(dir).toUpper()), path);
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setStandardErrorFile(root + QStringLiteral("/stderr.log"), QIODevice::Append);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    QStringList args{QStringLiteral("--address"), m_host, QStringLiteral("--port"), QString::number(m_port)};
    if (!m_options.deviceId.isEmpty())
        args << QStringLiteral("--device-id") << m_options.deviceId;
    if (m_options.noLounge)
        args << QStringLiteral("--no-lounge");
    if (m_options.helicopter)
        args << QStringLiteral("--helicopter");
    m_lines.clear();
    m_partial.clear();
    m_process->start(programPath(), args);
    // With no timeout the call returns before the process is known to run, which lets a fleet
    // launch its members side by side.
    if (timeoutMs <= 0)
        return true;
    // An early exit also ends the wait, so a process that dies does not use up the timeout; the
    // last check turns that case into false.
    return waitFor([this] { return lines().filter(QStringLiteral("LISTENING")).size() > 0 || !isRunning(); },
                   timeoutMs)
           && isRunning();
}

void StationProcess::readOutput()
{
    if (!m_process)
        return;
    m_partial += m_process->readAllStandardOutput();
    qsizetype nl;
    // Only whole lines are taken; a tail without its line feed stays in m_partial until more
    // output arrives.
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(nl));
        m_partial.remove(0, nl + 1);
    }
}

QStringList StationProcess::lines()
{
    readOutput();
    return m_lines;
}

void StationProcess::clearLines()
{
    // Reading first means output already waiting is dropped too. An unfinished line is kept and
    // counts as new once it is complete.
    readOutput();
    m_lines.clear();
}

qint64 StationProcess::lastLoungeNs(bool stopped)
{
    const QString flag = stopped ? QStringLiteral(" stopped=1 ") : QStringLiteral(" stopped=0 ");
    const QStringList all = lines();
    // Searches from the end, so the newest matching line wins. The number is all that follows "
    // t=", so a line ending in " t=1234" gives 1234; -1 means no line matched.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const QString &l = all.at(i);
        if (l.startsWith(QLatin1String("LOUNGE")) && l.contains(flag))
            return l.section(QStringLiteral(" t="), 1).toLongLong();
    }
    return -1;
}

bool StationProcess::lastStopped()
{
    const QStringList all = lines();
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).startsWith(QLatin1String("LOUNGE")))
            return all.at(i).contains(QLatin1String(" stopped=1 "));
    }
    return false;
}

bool StationProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void StationProcess::stop()
{
    if (!isRunning())
        return;
    // A process halted by SIGSTOP does not act on SIGTERM until it continues. Without the resume,
    // stopping a paused station would wait the full 10 seconds and end in a kill.
    resume();
    m_process->terminate();
    if (!m_process->waitForFinished(10000))
        kill();
    readOutput();
}

void StationProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
    readOutput();
}

bool StationProcess::pause()
{
    return isRunning() && ::kill(pid_t(m_process->processId()), SIGSTOP) == 0;
}

bool StationProcess::resume()
{
    return isRunning() && ::kill(pid_t(m_process->processId()), SIGCONT) == 0;
}

bool StationProcess::restart(int timeoutMs)
{
    stop();
    return start(timeoutMs);
}

// ---- fleet ----

StationFleet::StationFleet(int count, const StationProcess::Options &options)
    : m_port(freePort(count))
{
    for (int i = 0; i < count; ++i)
        m_stations.append(new StationProcess(hostOf(i), m_port, options));
}

StationFleet::~StationFleet()
{
    for (StationProcess *s : std::as_const(m_stations))
        s->resume();
    qDeleteAll(m_stations);
}

QString StationFleet::hostOf(int i)
{
    return QStringLiteral("127.0.0.%1").arg(2 + i);
}

quint16 StationFleet::freePort(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = probe.serverPort();
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            QTcpServer other;
            free = other.listen(QHostAddress(hostOf(i)), port);
        }
        if (free)
            return port;
    }
    return 0;
}

bool StationFleet::start(int timeoutMs)
{
    if (m_port == 0)
        return false;
    for (StationProcess *s : std::as_const(m_stations))
        s->start(0);
    return waitFor(
        [this] {
            for (StationProcess *s : std::as_const(m_stations)) {
                // A process that has exited fails this check even if it printed LISTENING before.
                if (!s->isRunning() || s->lines().filter(QStringLiteral("LISTENING")).isEmpty())
                    return false;
            }
            return true;
        },
        timeoutMs);
}

} // namespace kivotest
