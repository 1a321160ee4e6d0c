/*
 * Queues each log message as a call to deliver on the router's thread, which is the one that first
 * called instance(); main does so before installing the handler.
 */
#include "app/logrouter.h"

#include <QMetaObject>

namespace velarc {

LogRouter *LogRouter::instance()
{
    static LogRouter router;
    return &router;
}

void LogRouter::deliverQueued(int type, const QString &message)
{
    QMetaObject::invokeMethod(instance(), "deliver", Qt::QueuedConnection, Q_ARG(int, type), Q_ARG(QString, message));
}

void LogRouter::deliver(int type, const QString &message)
{
    emit logEmitted(static_cast<QtMsgType>(type), message);
}

} // namespace velarc
