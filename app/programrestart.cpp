/*
 * Records how this process was started and launches a detached copy from that record.
 */
#include "app/programrestart.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtDebug>

namespace velarc {

RestartRequest RestartRequest::forThisProcess()
{
    RestartRequest r;
    r.program = QCoreApplication::applicationFilePath();
    // Drops the program path at index 0, because the starter receives the program separately; "app
    // -a b" leaves "-a" and "b".
    r.arguments = QCoreApplication::arguments().mid(1);
    r.workingDirectory = QDir::currentPath();
    return r;
}

bool launchRestart(const RestartRequest &request, const DetachedStarter &starter)
{
    // An empty std::function tests false, which selects QProcess.
    const bool started = starter ? starter(request.program, request.arguments, request.workingDirectory)
                                 : QProcess::startDetached(request.program, request.arguments,
                                                           request.workingDirectory);
    if (!started)
        qWarning().noquote() << "Restart: could not start" << request.program;
    return started;
}

} // namespace velarc
