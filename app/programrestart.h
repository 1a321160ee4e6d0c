#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velarc {

// A new copy of the program to start once this one has let go of its
// ports: the same executable, arguments (less the program path) and
// working directory. Arguments travel as a list; no shell is involved.
struct RestartRequest
{
    QString program;
    QStringList arguments;
    QString workingDirectory;

    // This process's executable, its arguments less the first, its current folder.
    static RestartRequest forThisProcess();
};

using DetachedStarter = std::function<bool(const QString &program, const QStringList &arguments,
                                           const QString &workingDirectory)>;

// Starts the request detached; false (and a warning) when it does not start.
// The default starter is QProcess::startDetached.
bool launchRestart(const RestartRequest &request, const DetachedStarter &starter = {});

} // namespace velarc
