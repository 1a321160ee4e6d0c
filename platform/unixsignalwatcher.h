#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace velarc {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so
// `kill` or a logout runs the normal shutdown. The handler only writes the
// signal number into a pipe; a socket notifier reads it in the event loop.
// One per process; the previous dispositions come back when it is destroyed.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignalWatcher(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void signalReceived(int signalNumber);

private:
    void onReadable();

    QList<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace velarc
