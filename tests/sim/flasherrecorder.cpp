/*
 * Turns a flasher's signals into text entries in one list, so that a test can check their order
 * across signal kinds. The constructor makes all connections; most handlers also keep the raw
 * values in fields of their own. The wait methods search the list by prefix and run the event loop
 * in between, which is when queued signals get in.
 */
#include "flasherrecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace kivotest {

using velarc::ReceiverV4Flasher;

FlasherRecorder::FlasherRecorder(ReceiverV4Flasher *flasher, QObject *parent)
    : QObject(parent)
{
    // Passing this as context makes the handler run on the recorder's thread when the flasher
    // emits from another one, so the lists need no lock.
    connect(flasher, &ReceiverV4Flasher::logMessage, this, [this](const QString &text) {
        logs.append(text);
        events.append(QStringLiteral("log:") + text);
    });
    connect(flasher, &ReceiverV4Flasher::progress, this, [this](const QString &stage, int done, int total) {
        const QString p = QStringLiteral("%1 %2/%3").arg(stage).arg(done).arg(total);
        progress.append(p);
        events.append(QStringLiteral("progress:") + p);
    });
    connect(flasher, &ReceiverV4Flasher::powerCycleRequested, this, [this](bool active) {
        powerCycles.append(active);
        events.append(QStringLiteral("power:%1").arg(int(active)));
    });
    connect(flasher, &ReceiverV4Flasher::boardInfo, this,
            [this](const QString &version, const QString &hardware, bool inBootloader) {
                events.append(QStringLiteral("info:") + version + u'|' + hardware + u'|' + QString::number(int(inBootloader)));
            });
    // The event is appended last, after ok and message are set.
    connect(flasher, &ReceiverV4Flasher::finished, this, [this](bool success, const QString &text) {
        ++finishedCount;
        ok = success;
        message = text;
        events.append(QStringLiteral("finished:%1:").arg(int(success)) + text);
    });
}

bool FlasherRecorder::waitFinished(int timeoutMs)
{
    return waitFor(QStringLiteral("finished:"), timeoutMs);
}

bool FlasherRecorder::waitFor(const QString &eventPrefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The search starts at the first event each time and events are not cleared here, so one
        // that came before the call satisfies it at once. To wait for a repeat, use a more
        // specific prefix or look at the counts.
        for (const QString &e : std::as_const(events)) {
            if (e.startsWith(eventPrefix))
                return true;
        }
        // Tested after the search, so a timeout of 0 still checks what has already arrived.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
}

QStringList FlasherRecorder::logsContaining(const QString &text) const
{
    QStringList out;
    for (const QString &l : logs) {
        if (l.contains(text))
            out.append(l);
    }
    return out;
}

} // namespace kivotest
