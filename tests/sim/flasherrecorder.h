#pragma once

#include "firmware/receiverv4flasher.h"

#include <QObject>
#include <QStringList>

namespace kivotest {

// Collects a flasher's signals on the thread that creates it (queued, as the
// dialog receives them) in one ordered event list.
class FlasherRecorder : public QObject
{
    Q_OBJECT
public:
    explicit FlasherRecorder(velarc::ReceiverV4Flasher *flasher, QObject *parent = nullptr);

    // Runs the event loop until finished arrives or the time is up.
    bool waitFinished(int timeoutMs = 10000);
    bool waitFor(const QString &eventPrefix, int timeoutMs = 10000);

    QStringList events;    // "log:<text>", "progress:<stage> <done>/<total>", "power:<0|1>",
                           // "info:<version>|<hardware>|<0|1>", "finished:<0|1>:<message>"
    QStringList logs;
    QStringList progress;  // "<stage> <done>/<total>"
    QList<bool> powerCycles;
    int finishedCount = 0;
    bool ok = false;
    QString message;

    QStringList logsContaining(const QString &text) const;
};

} // namespace kivotest
