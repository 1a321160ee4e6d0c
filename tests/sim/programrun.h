#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace kivotest {

// The built program in a network namespace of its own (loopback up), on the
// offscreen platform with private XDG folders, so a run reaches no real
// network and leaves no settings behind. For tests and the start-up harness.
class ProgramRun
{
public:
    // The unshare arguments that work here, or nothing when namespaces are
    // not permitted (the caller skips and says why).
    static std::optional<QStringList> namespaceCommand();

    ProgramRun(const QString &program, const QString &xdgRoot);
    ~ProgramRun();

    bool start(const QStringList &namespaceArgs);
    // Waits until the merged output holds text; false after timeoutMs.
    bool waitForOutput(const QString &text, int timeoutMs);
    bool sendSignal(int number);
    bool waitForExit(int timeoutMs);

    QString output() const { return QString::fromLocal8Bit(m_output); }
    QProcess &process() { return m_process; }
    // Milliseconds from start() until waitForOutput saw its text.
    qint64 lastWaitMs() const { return m_lastWaitMs; }

private:
    QString m_program;
    QProcess m_process;
    QByteArray m_output;
    QElapsedTimer m_clock;
    qint64 m_lastWaitMs = -1;
};

} // namespace kivotest
