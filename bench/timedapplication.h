#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <vector>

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
    // Records every delivery, nested ones too, so each long wait between two
    // 7 ms ticks can be told what filled it.
    void setStallTrace(bool on) { m_stalls = on; }
    // The worst waits longer than limitMs, each with the deliveries of at
    // least minMs that ran in it, indented by nesting.
    void reportStalls(double limitMs, double minMs = 1.0, int worst = 12) const;
    // Paint time by painted class over the trace, the costliest first.
    void reportPaintsByClass(int rows = 25) const;
    void clearTrace();
    // The trace's clock as steady-clock nanoseconds, the same clock in every
    // process of the machine: a client's send time can be placed in it.
    qint64 traceOriginNs() const { return m_originNs; }
    // The deliveries of at least minMs (outermost first) between two trace times.
    void printDeliveries(qint64 from, qint64 to, double minMs, int indent) const;
    // Outermost delivery time between two trace times, by kind of delivery.
    QHash<QString, double> busyByKind(qint64 from, qint64 to) const;

private:
    struct Cost
    {
        double totalMs = 0.0;
        double maxMs = 0.0;
        qint64 count = 0;
    };
    static QString sourceOf(QObject *receiver, QEvent *event);

    struct Delivery
    {
        qint64 start = 0, end = 0;
        int depth = 0;
        int type = 0;
        int interval = -1;
        const char *cls = nullptr;
        const char *owner = nullptr;
        QString name;
        QString what() const;
    };
    bool notifyTraced(QObject *receiver, QEvent *event);

    QHash<QString, Cost> m_costs;
    bool m_timing = false;
    bool m_stalls = false;
    int m_depth = 0;
    int m_traceDepth = 0;
    QElapsedTimer m_clock;
    qint64 m_originNs = 0;
    std::vector<Delivery> m_deliveries;
    std::vector<qint64> m_ticks;
};

} // namespace kivobench
