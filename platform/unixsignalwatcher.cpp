/*
 * Carries Unix signals into the Qt event loop through a pipe. The handler writes the signal number
 * as one byte, the notifier wakes on the read end, and onReadable emits signalReceived for each
 * byte, outside the signal context. The pipe and the saved handlers are process-wide, so one
 * watcher holds them until its destructor puts them back.
 */
#include "platform/unixsignalwatcher.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <map>

namespace velarc {

namespace {

int g_pipe[2] = {-1, -1};
std::map<int, struct sigaction> g_previous;

extern "C" void onUnixSignal(int number)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe: one write; a full pipe only drops a repeat.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(const QList<int> &signalNumbers, QObject *parent)
    : QObject(parent)
    , m_signals(signalNumbers)
{
    if (g_pipe[0] >= 0) {
        qWarning("UnixSignalWatcher: only one per process");
        return;
    }
    // Non-blocking at both ends: the handler can't hang on a full pipe, and the loop in onReadable
    // ends once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("UnixSignalWatcher: no pipe: %s", strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);

    for (int number : m_signals) {
        struct sigaction action = {};
        action.sa_handler = onUnixSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        if (::sigaction(number, &action, &previous) == 0)
            g_previous[number] = previous;
    }
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    // A watcher that was refused or got no pipe has no notifier, and must leave the active
    // watcher's handlers and pipe alone.
    if (!m_notifier)
        return;
    // The old handlers return before the pipe closes, so a later signal doesn't write to a closed
    // descriptor.
    for (auto &[number, previous] : g_previous)
        ::sigaction(number, &previous, nullptr);
    g_previous.clear();
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void UnixSignalWatcher::onReadable()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit signalReceived(int(byte));
}

} // namespace velarc
