#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace velarc {

// Carries log messages from any thread to the GUI thread: the message
// handler posts them here and the console listens to logEmitted. One per
// process, made on first use and never deleted before exit.
class LogRouter : public QObject
{
    Q_OBJECT
public:
    static LogRouter *instance();

    // Any thread: emits logEmitted later, from the router's event loop.
    static void deliverQueued(int type, const QString &message);

    Q_INVOKABLE void deliver(int type, const QString &message);

signals:
    void logEmitted(QtMsgType type, const QString &message);

private:
    LogRouter() = default;
};

} // namespace velarc
