#include "kivoui/stepbuilder.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcSteps, "kivo.steps", QtWarningMsg)

namespace kivo {

StepBuilder::StepBuilder(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // Timers due run in the order they fall due: with 0 ms the next step
    // would go ahead of the tick that falls due during a long stretch after
    // this one. A step waits for one tick period, so the tick comes first.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kStepGapMs);
    connect(m_timer, &QTimer::timeout, this, &StepBuilder::runNext);
}

StepBuilder::~StepBuilder() = default;

void StepBuilder::add(Step step, int key)
{
    m_steps.append({std::move(step), key});
    if (m_started)
        scheduleNext();
}

void StepBuilder::start()
{
    m_started = true;
    if (m_steps.isEmpty())
        emit done();
    else
        scheduleNext();
}

void StepBuilder::startOnShow(QWidget *widget)
{
    if (!widget || widget->isVisible()) {
        start();
        return;
    }
    m_startOnShow = widget;
    widget->installEventFilter(this);
}

bool StepBuilder::eventFilter(QObject *watched, QEvent *event)
{
    if (m_startOnShow && watched == m_startOnShow && event->type() == QEvent::Show) {
        m_startOnShow->removeEventFilter(this);
        m_startOnShow = nullptr;
        start();
    }
    return false;
}

bool StepBuilder::isQueued(int key) const
{
    if (key < 0)
        return false;
    for (const Entry &e : m_steps)
        if (e.key == key)
            return true;
    return false;
}

bool StepBuilder::runNow(int key)
{
    if (key < 0)
        return false;
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (m_steps.at(i).key == key) {
            runOne(i);
            return true;
        }
    }
    return false;
}

void StepBuilder::finish()
{
    m_timer->stop();
    while (!m_steps.isEmpty())
        runOne(0);
}

void StepBuilder::runNext()
{
    if (!m_steps.isEmpty())
        runOne(0);
}

void StepBuilder::runOne(qsizetype index)
{
    // Taken off the queue first: a step that asks for the rest (finish) or
    // for itself must not run twice.
    Entry e = m_steps.takeAt(index);
    const bool outer = !m_running;
    m_running = true;
    QElapsedTimer clock;
    clock.start();
    e.step();
    qCDebug(lcSteps) << parent() << "step" << e.key << clock.nsecsElapsed() / 1000 << "us";
    if (!outer)
        return;
    m_running = false;
    if (m_steps.isEmpty()) {
        m_timer->stop();
        emit done();
    } else if (m_started) {
        scheduleNext();
    }
}

void StepBuilder::scheduleNext()
{
    if (!m_running && !m_timer->isActive())
        m_timer->start();
}

} // namespace kivo
