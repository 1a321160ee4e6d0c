#pragma once

// A stand-in for the SoC's updater script: a /bin/sh script in a temporary
// folder that answers each command word with what the test put there, after
// an optional sleep, and writes every command it got to a log.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kivotest {

class FakeUpdater
{
public:
    FakeUpdater();

    QString program() const { return QStringLiteral("/bin/sh"); }
    QString script() const;

    // What the script prints for a command (nothing when never set).
    void setAnswer(const QString &command, const QByteArray &output);
    // Seconds the script sleeps before answering; with no answer set, the
    // sleeping process is the script itself, so a kill leaves nothing behind.
    void setSleep(const QString &command, double seconds);
    void clear(const QString &command);

    // The command words the script was run with, in order.
    QStringList calls() const;
    int count(const QString &command) const { return int(calls().count(command)); }

private:
    QTemporaryDir m_dir;
};

} // namespace kivotest
