#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;

namespace kivo {

// Builds what a dialog does not show at first in steps, a tick period apart,
// so that opening a big dialog never holds the GUI thread (and the 7 ms
// tick) for long. A step asked for early (the user switches to a tab not
// built yet) runs at once; finish() runs all that is left now.
class StepBuilder : public QObject
{
    Q_OBJECT
public:
    using Step = std::function<void()>;
    // Between two steps: the period of the 7 ms transmit tick.
    static constexpr int kStepGapMs = 7;

    explicit StepBuilder(QObject *parent = nullptr);
    ~StepBuilder() override;

    // Queues a step; key names it for runNow() (a tab's index, say), -1 for
    // none. Steps run in the order they were added.
    void add(Step step, int key = -1);
    // Starts running the queued steps, one per turn of the event loop, the
    // first a tick period from now.
    // With nothing queued, done() comes at once.
    void start();
    // Starts once the widget is first shown (at once if it is up already):
    // an opener's turns of the loop before the show are left to the tick.
    void startOnShow(QWidget *widget);

    // Runs the step named key now if it is still queued; false otherwise.
    bool runNow(int key);
    bool isQueued(int key) const;
    // Runs every step still queued, now.
    void finish();

    bool isDone() const { return m_steps.isEmpty() && !m_running; }
    int pending() const { return int(m_steps.size()); }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The last queued step has run.
    void done();

private:
    struct Entry
    {
        Step step;
        int key = -1;
    };
    void runOne(qsizetype index);
    void runNext();
    void scheduleNext();

    QList<Entry> m_steps;
    QTimer *m_timer;
    bool m_started = false;
    QPointer<QWidget> m_startOnShow;
    bool m_running = false;
};

} // namespace kivo
