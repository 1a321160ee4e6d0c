/*
 * Sends each Qt message to the router's queue and then to the replaced handler, whose pointer is
 * atomic because messages may arrive on any thread.
 */
#include "app/logmessagehandler.h"

#include "app/logrouter.h"

#include <atomic>

namespace {

std::atomic<QtMessageHandler> g_previous{nullptr};

} // namespace

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    velarc::LogRouter::deliverQueued(int(type), message);
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
}

namespace velarc {

void installLogMessageHandler()
{
    g_previous.store(qInstallMessageHandler(logMessageHandler));
}

void restorePreviousMessageHandler()
{
    // exchange() fetches and clears in one step; a second call installs null, which Qt takes as
    // its default handler.
    qInstallMessageHandler(g_previous.exchange(nullptr));
}

QtMessageHandler previousMessageHandler()
{
    return g_previous.load();
}

} // namespace velarc
