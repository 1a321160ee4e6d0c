#include "timedapplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kivobench {

QString TimedApplication::sourceOf(QObject *receiver, QEvent *event)
{
    const char *owner = receiver->parent() ? receiver->parent()->metaObject()->className() : "-";
    switch (event->type()) {
    case QEvent::Timer:
        if (auto *timer = qobject_cast<QTimer *>(receiver))
            return QStringLiteral("timer %1 ms of %2").arg(timer->interval()).arg(QLatin1String(owner));
        return QStringLiteral("timer of %1").arg(QLatin1String(receiver->metaObject()->className()));
    case QEvent::SockAct:
        return QStringLiteral("socket of %1").arg(QLatin1String(owner));
    case QEvent::MetaCall:
        return QStringLiteral("queued call to %1").arg(QLatin1String(receiver->metaObject()->className()));
    case QEvent::UpdateRequest:
    case QEvent::Paint:
        return QStringLiteral("paint");
    default:
        return QStringLiteral("other events");
    }
}

bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    // Only the outermost delivery: what it sends on is part of its cost.
    if (!m_timing || m_depth > 0 || !receiver)
        return QApplication::notify(receiver, event);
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
