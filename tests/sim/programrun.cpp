/*
 * Runs a program under unshare as a child process and gathers its output. A caller first gets
 * working arguments from namespaceCommand, passes them to start, and then waits for text or for
 * the exit. While a wait runs, the readyRead handler appends to m_output, the buffer that output()
 * decodes.
 */
#include "programrun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <csignal>
#include <unistd.h>

namespace kivotest {

std::optional<QStringList> ProgramRun::namespaceCommand()
{
    // Tried in this order, and the first that can run "true" with exit code 0 wins. Plain --net
    // needs privileges; --map-root-user adds a user namespace that supplies them where the system
    // allows it.
    const QList<QStringList> tries = {{"--net"}, {"--net", "--map-root-user"}};
    for (const QStringList &args : tries) {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), args + QStringList{"true"});
        if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return args;
    }
    return std::nullopt;
}

ProgramRun::ProgramRun(const QString &program, const QString &xdgRoot)
    : m_program(program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KIVO_INPUT_BACKEND"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgRoot + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdgRoot + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), xdgRoot + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), xdgRoot + QStringLiteral("/runtime"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // mkpath creates the missing parents too. The runtime folder is then limited to its owner
    // (0700), as the XDG rules demand.
    QDir().mkpath(xdgRoot + QStringLiteral("/runtime"));
    QFile::setPermissions(xdgRoot + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
}

ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ProgramRun::start(const QStringList &namespaceArgs)
{
    // unshare and sh both exec, so the started process becomes the program:
    // its pid is the one to signal. The program path travels as $0.
    const QStringList args = namespaceArgs
                             + QStringList{"--", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\"", m_program};
    // Started before the process, so lastWaitMs() includes the time unshare and the shell take.
    m_clock.start();
    m_process.start(QStringLiteral("unshare"), args);
    return m_process.waitForStarted(5000);
}

bool ProgramRun::waitForOutput(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        // The text may come with the program's last output, so what is left is read and searched
        // once more before giving up.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            m_output += m_process.readAll();
            return output().contains(text);
        }
        // Short slices let the loop check the deadline about every 50 ms.
        m_process.waitForReadyRead(50);
    }
    m_lastWaitMs = m_clock.elapsed();
    return true;
}

bool ProgramRun::sendSignal(int number)
{
    const qint64 pid = m_process.processId();
    // processId() is 0 when nothing runs, and kill() with pid 0 would signal the caller's own
    // process group.
    return pid > 0 && ::kill(pid_t(pid), number) == 0;
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    const bool done = m_process.waitForFinished(timeoutMs);
    m_output += m_process.readAll();
    return done;
}

} // namespace kivotest
