#pragma once

#include <QApplication>
#include <QHash>
#include <QString>

namespace kivobench {

// Times what the GUI thread delivers (timers, socket and serial reads,
// queued calls, paints), by where it goes, so each periodic job's share of
// the thread can be told apart.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;
    void setTiming(bool on) { m_timing = on; }
    // The costliest sources: ms of GUI thread per second, events, longest.
    void report(double seconds, int rows = 16) const;

private:
    struct Cost
    {
        double totalMs = 0.0;
        double maxMs = 0.0;
        qint64 count = 0;
    };
    static QString sourceOf(QObject *receiver, QEvent *event);

    QHash<QString, Cost> m_costs;
    bool m_timing = false;
    int m_depth = 0;
};

} // namespace kivobench
