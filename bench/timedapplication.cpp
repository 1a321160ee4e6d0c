/*
 * Wraps Qt's event delivery to measure where the receiving thread's time goes. notify() is the
 * entry point: with the stall trace on it hands over to notifyTraced(), which logs nested
 * deliveries one by one and the moments of the controller's 7 ms tick; with timing on it adds up
 * the cost of outermost deliveries by source in m_costs. The log feeds reportStalls(),
 * reportPaintsByClass(), printDeliveries() and busyByKind(), while report() reads m_costs. Log
 * times are nanoseconds since the first traced delivery, so a mode has to be switched on and
 * events delivered before its reports have anything to print.
 */
#include "timedapplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace kivobench {

QString TimedApplication::sourceOf(QObject *receiver, QEvent *event)
{
    const char *owner = receiver->parent() ? receiver->parent()->metaObject()->className() : "-";
    switch (event->type()) {
    case QEvent::Timer:
        // A QTimer is named by its interval and its parent's class, since the timer's own class
        // says nothing. An object that called startTimer() receives the event itself, so below its
        // own class is the name.
        if (auto *timer = qobject_cast<QTimer *>(receiver))
            return QStringLiteral("timer %1 ms of %2").arg(timer->interval()).arg(QLatin1String(owner));
        return QStringLiteral("timer of %1").arg(QLatin1String(receiver->metaObject()->className()));
    case QEvent::SockAct:
        return QStringLiteral("socket of %1").arg(QLatin1String(owner));
    case QEvent::MetaCall:
        return QStringLiteral("queued call to %1").arg(QLatin1String(receiver->metaObject()->className()));
    // Both types share one name, so a window's repaint request and a paint event delivered
    // outermost add to the same entry.
    case QEvent::UpdateRequest:
    case QEvent::Paint:
        return QStringLiteral("paint");
    default:
        return QStringLiteral("other events");
    }
}

bool TimedApplication::notifyTraced(QObject *receiver, QEvent *event)
{
    // Started once and kept by clearTrace(), so times taken before and after a clear share one
    // origin. The steady-clock reading beside it lets a trace time be converted to that clock by
    // adding m_originNs.
    if (!m_clock.isValid()) {
        m_clock.start();
        m_originNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    Delivery d;
    d.start = m_clock.nsecsElapsed();
    d.depth = m_traceDepth;
    // Taken before delivery: the receiver may be gone after it.
    d.cls = receiver->metaObject()->className();
    d.owner = receiver->parent() ? receiver->parent()->metaObject()->className() : "-";
    d.type = int(event->type());
    // A socket notifier's parent is the socket engine; its socket and the
    // socket's owner say whose it is.
    if (d.type == QEvent::SockAct && receiver->parent() && receiver->parent()->parent()) {
        QObject *socket = receiver->parent()->parent();
        d.owner = socket->parent() ? socket->parent()->metaObject()->className() : socket->metaObject()->className();
    }
    auto *timer = event->type() == QEvent::Timer ? qobject_cast<QTimer *>(receiver) : nullptr;
    // -1 marks a delivery that is not from a QTimer; a 0 ms timer keeps its 0, and what() relies
    // on that difference.
    d.interval = timer ? timer->interval() : -1;
    d.name = receiver->objectName();
    // A tick is recognised by its interval and its parent's exact class name, and its start is
    // what the waits are measured between. A changed transmit interval or a renamed class would
    // leave m_ticks empty and reportStalls() with no gaps.
    if (d.interval == 7 && qstrcmp(d.owner, "velarc::VelarcController") == 0)
        m_ticks.push_back(d.start);
    // An index, not a reference: deliveries nested in this one append to the same vector and may
    // reallocate it. Appending before delivery also puts a parent ahead of its children, so the
    // log is in start order and prints as a tree.
    const std::size_t index = m_deliveries.size();
    m_deliveries.push_back(std::move(d));
    ++m_traceDepth;
    const bool result = QApplication::notify(receiver, event);
    --m_traceDepth;
    m_deliveries[index].end = m_clock.nsecsElapsed();
    return result;
}

QString TimedApplication::Delivery::what() const
{
    QString text;
    if (interval >= 0)
        text = QStringLiteral("timer %1 ms of %2").arg(interval).arg(QLatin1String(owner));
    else if (type == QEvent::MetaCall)
        text = QStringLiteral("queued call to %1").arg(QLatin1String(cls));
    else
        text = QStringLiteral("event %1 to %2 (of %3)").arg(type).arg(QLatin1String(cls), QLatin1String(owner));
    if (!name.isEmpty())
        text += QStringLiteral(" '%1'").arg(name);
    return text;
}

void TimedApplication::clearTrace()
{
    m_deliveries.clear();
    m_ticks.clear();
}

void TimedApplication::reportPaintsByClass(int rows) const
{
    QHash<QString, Cost> byClass;
    for (const Delivery &d : m_deliveries) {
        if (d.type != QEvent::Paint)
            continue;
        // Own time: a widget's paint event does not include its children's.
        Cost &c = byClass[QLatin1String(d.cls) + (d.name.isEmpty() ? QString() : QStringLiteral(" '%1'").arg(d.name))];
        const double ms = double(d.end - d.start) / 1e6;
        c.totalMs += ms;
        c.maxMs = std::max(c.maxMs, ms);
        ++c.count;
    }
    std::vector<std::pair<QString, Cost>> sorted(byClass.keyValueBegin(), byClass.keyValueEnd());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.second.totalMs > b.second.totalMs; });
    std::printf("paint by widget (total ms, paints, longest ms):\n");
    for (int i = 0; i < int(sorted.size()) && i < rows; ++i)
        std::printf("  %-70s %8.2f %6lld %7.3f\n", qPrintable(sorted[size_t(i)].first), sorted[size_t(i)].second.totalMs,
                    sorted[size_t(i)].second.count, sorted[size_t(i)].second.maxMs);
}

void TimedApplication::reportStalls(double limitMs, double minMs, int worst) const
{
    struct Gap
    {
        qint64 from, to;
    };
    std::vector<Gap> gaps;
    // Waits run from tick start to tick start, so a slow tick counts towards the wait after it.
    // With a limit of 9.5, ticks at 100 and 112 ms give a 12 ms gap, while 100 and 107 ms give
    // none.
    for (std::size_t i = 1; i < m_ticks.size(); ++i)
        if (double(m_ticks[i] - m_ticks[i - 1]) / 1e6 > limitMs)
            gaps.push_back({m_ticks[i - 1], m_ticks[i]});
    std::sort(gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.to - a.from > b.to - b.from; });
    std::printf("waits between two ticks over %.0f ms: %d; the %d longest, with what ran in them:\n", limitMs,
                int(gaps.size()), std::min(worst, int(gaps.size())));
    for (int g = 0; g < int(gaps.size()) && g < worst; ++g) {
        const Gap &gap = gaps[std::size_t(g)];
        std::printf("  %.1f ms at %.3f s\n", double(gap.to - gap.from) / 1e6, double(gap.from) / 1e9);
        for (const Delivery &d : m_deliveries) {
            // Keeps whatever overlaps the gap, even partly, including the ticks at both ends when
            // they ran for minMs or longer. The printed duration is the whole delivery's, not
            // clipped to the gap.
            if (d.end < gap.from || d.start > gap.to || double(d.end - d.start) / 1e6 < minMs)
                continue;
            // Such a delivery encloses the whole gap, as one running a nested event loop does, so
            // it did not necessarily fill the wait itself. Its printed offset is negative because
            // it began before the gap.
            const bool around = d.start < gap.from && d.end > gap.to;
            std::printf("    %+7.2f %*s%7.2f ms %s%s\n", double(d.start - gap.from) / 1e6, 2 * d.depth, "",
                        double(d.end - d.start) / 1e6, around ? "(around) " : "", qPrintable(d.what()));
        }
    }
}

// Selects by the same overlap rule as reportStalls(), but for a window the caller gives in trace
// time; offsets are relative to from.
void TimedApplication::printDeliveries(qint64 from, qint64 to, double minMs, int indent) const
{
    for (const Delivery &d : m_deliveries) {
        if (d.end < from || d.start > to || double(d.end - d.start) / 1e6 < minMs)
            continue;
        const bool around = d.start < from && d.end > to;
        std::printf("%*s%7.2f ms at %+.2f %s%s\n", indent + 2 * d.depth, "", double(d.end - d.start) / 1e6,
                    double(d.start - from) / 1e6, around ? "(around) " : "", qPrintable(d.what()));
    }
}

QHash<QString, double> TimedApplication::busyByKind(qint64 from, qint64 to) const
{
    QHash<QString, double> out;
    for (const Delivery &d : m_deliveries) {
        // Nested deliveries already lie within their outermost one's time, so adding them would
        // count it twice.
        if (d.depth != 0 || d.end < from || d.start > to)
            continue;
        QString kind;
        if (d.type == QEvent::UpdateRequest || d.type == QEvent::Paint)
            kind = QStringLiteral("paint");
        else if (d.type == QEvent::SockAct)
            kind = QStringLiteral("socket of ") + QLatin1String(d.owner);
        else
            kind = d.what();
        // Clipped to the window: a delivery from 8 to 14 ms counts 4 ms in a window from 10 to 20
        // ms.
        out[kind] += double(std::min(d.end, to) - std::max(d.start, from)) / 1e6;
    }
    return out;
}

bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    // The trace takes precedence over timing, so m_costs does not grow while it is on.
    if (m_stalls && receiver)
        return notifyTraced(receiver, event);
    // Only the outermost delivery: what it sends on is part of its cost.
    if (!m_timing || m_depth > 0 || !receiver)
        return QApplication::notify(receiver, event);
    // Named before delivery, because the receiver may be deleted by handling the event.
    const QString source = sourceOf(receiver, event);
    QElapsedTimer clock;
    clock.start();
    ++m_depth;
    const bool result = QApplication::notify(receiver, event);
    --m_depth;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Cost &c = m_costs[source];
    c.totalMs += ms;
    c.maxMs = std::max(c.maxMs, ms);
    ++c.count;
    return result;
}

// Totals are divided by the caller's seconds, which must be the non-zero time measured: 700 ms
// over 10 s prints as 70.00 ms per second. The longest delivery is printed undivided. clearTrace()
// leaves these costs in place.
void TimedApplication::report(double seconds, int rows) const
{
    std::vector<std::pair<QString, Cost>> sorted;
    for (auto it = m_costs.cbegin(); it != m_costs.cend(); ++it)
        sorted.emplace_back(it.key(), it.value());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.second.totalMs > b.second.totalMs; });
    std::printf("GUI thread by source (ms per second, events per second, longest ms):\n");
    for (int i = 0; i < int(sorted.size()) && i < rows; ++i) {
        const auto &[name, c] = sorted[size_t(i)];
        std::printf("  %-58s %7.2f %7.1f %7.2f\n", qPrintable(name), c.totalMs / seconds, double(c.count) / seconds,
                    c.maxMs);
    }
}

} // namespace kivobench
