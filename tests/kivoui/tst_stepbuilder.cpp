// The step builder runs its steps in order, one per turn of the event loop,
// at once when asked for, and each exactly once.
#include "kivoui/stepbuilder.h"

#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QtTest>

using kivo::StepBuilder;

class TstStepBuilder : public QObject
{
    Q_OBJECT

private slots:
    void stepsRunInOrderWithTheLoopBetween();
    void aTimerDueMeanwhileGoesFirst();
    void startedOnShowWaitsForTheShow();
    void askedForEarlyRunsAtOnceAndOnlyOnce_data();
    void askedForEarlyRunsAtOnceAndOnlyOnce();
    void finishFromAStepRunsEachStepOnce();
    // An empty builder has no step to wait for, so it must report being done inside start()
    // itself.
    void nothingQueuedIsDoneAtStart();
};

void TstStepBuilder::stepsRunInOrderWithTheLoopBetween()
{
    // A 0 ms timer stands in for the RC tick: it must get turns between steps.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start();

    StepBuilder builder;
    QSignalSpy done(&builder, &StepBuilder::done);
    QList<int> order;
    // Holds the tick count seen by each step as it starts. Strictly growing values show that the
    // timer got at least one turn between two steps.
    QList<int> ticksAt;
    // The index is captured by value because the steps run after this loop has ended; the lists
    // and the counter are shared by reference.
    for (int i = 0; i < 4; ++i)
        builder.add([&, i] {
            order << i;
            ticksAt << ticks;
        });
    builder.start();
    // start() only schedules. No step may run inside the call, so nothing is recorded until the
    // loop below turns.
    QVERIFY(order.isEmpty());
    QVERIFY(!builder.isDone());
    QTRY_VERIFY(builder.isDone());
    QCOMPARE(order, QList<int>({0, 1, 2, 3}));
    // Starts at 1 to compare each step with the one before it. Counts such as 5 and 5 would mean
    // that both steps ran without a timer turn between them.
    for (int i = 1; i < ticksAt.size(); ++i)
        QVERIFY2(ticksAt[i] > ticksAt[i - 1], "two steps ran in one turn");
    QCOMPARE(done.count(), 1);
}

void TstStepBuilder::aTimerDueMeanwhileGoesFirst()
{
    // The tick falls due while other work after a step holds the thread: it
    // must run before the next step, not after it.
    QStringList order;
    QTimer tick;
    tick.setSingleShot(true);
    // The test needs the 2 ms interval to have run out before the 4 ms of busy work end, so the
    // timer asks for millisecond accuracy.
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, this, [&] { order << QStringLiteral("tick"); });
    StepBuilder builder;
    builder.add([&] {
        order << QStringLiteral("step 1");
        tick.start(2);
        // Queued, so that the busy loop runs after the step has returned, as separate work on the
        // same thread. It spins for 4 ms against the tick's 2 ms, so the tick is overdue when the
        // loop gets control back.
        QMetaObject::invokeMethod(
            this,
            [] {
                QElapsedTimer busy;
                busy.start();
                while (busy.elapsed() < 4) {
                }
            },
            Qt::QueuedConnection);
    });
    builder.add([&] { order << QStringLiteral("step 2"); });
    builder.start();
    QTRY_VERIFY(builder.isDone());
    QCOMPARE(order, QStringList({"step 1", "tick", "step 2"}));
}

void TstStepBuilder::startedOnShowWaitsForTheShow()
{
    QWidget dialog;
    StepBuilder builder;
    int runs = 0;
    builder.add([&] { ++runs; });
    builder.startOnShow(&dialog);
    // Three step gaps are enough for a builder that had already started to run its only step, so a
    // count still at 0 shows that it waits for the show.
    QTest::qWait(3 * StepBuilder::kStepGapMs);
    QCOMPARE(runs, 0);
    dialog.show();
    QTRY_COMPARE(runs, 1);
    QVERIFY(builder.isDone());

    // Up already: it starts at once.
    StepBuilder up;
    // Shares the counter with the first builder, which left it at 1, so this step brings it to 2.
    up.add([&] { ++runs; });
    up.startOnShow(&dialog);
    QTRY_COMPARE(runs, 2);
}

// Each row gives the key handed to runNow(), the answer expected from it, and the steps that must
// have run by the time it returns. Key -1 is a row of its own because a step added without a key
// is also in the queue.
void TstStepBuilder::askedForEarlyRunsAtOnceAndOnlyOnce_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QList<int>>("rightAway");
    QTest::newRow("a queued step") << 2 << true << QList<int>({2});
    QTest::newRow("the first") << 0 << true << QList<int>({0});
    QTest::newRow("no such step") << 7 << false << QList<int>();
    QTest::newRow("no key") << -1 << false << QList<int>();
}

void TstStepBuilder::askedForEarlyRunsAtOnceAndOnlyOnce()
{
    QFETCH(int, asked);
    QFETCH(bool, found);
    QFETCH(QList<int>, rightAway);

    StepBuilder builder;
    QSignalSpy done(&builder, &StepBuilder::done);
    QList<int> order;
    // Keys equal the recorded numbers 0 to 3, so the order list shows directly which key was run.
    for (int i = 0; i < 4; ++i)
        builder.add([&, i] { order << i; }, i);
    builder.add([&] { order << 99; }); // one without a key: runNow(-1) must not take it
    builder.start();
    // The event loop has not turned since start(), so whatever is in the list right after this
    // call was run by runNow() itself.
    QCOMPARE(builder.runNow(asked), found);
    QCOMPARE(order, rightAway);
    QCOMPARE(builder.isQueued(asked), false);
    // A key that has already run is no longer queued, so the second request is refused just like
    // an unknown one.
    QVERIFY(!builder.runNow(asked));
    QTRY_VERIFY(builder.isDone());
    // Asking for key 2 puts 2 ahead of 0 in the list. Sorting takes that out, and the comparison
    // then shows that no step was lost or ran twice.
    std::sort(order.begin(), order.end());
    QCOMPARE(order, QList<int>({0, 1, 2, 3, 99}));
    QCOMPARE(done.count(), 1);
}

void TstStepBuilder::finishFromAStepRunsEachStepOnce()
{
    StepBuilder builder;
    QSignalSpy done(&builder, &StepBuilder::done);
    QList<int> order;
    builder.add([&] { order << 0; });
    // finish() is called while this step is still running: it has to run steps 2 and 3 without
    // entering step 1 again, and done must still come only once.
    builder.add([&] {
        order << 1;
        builder.finish();
    });
    builder.add([&] { order << 2; });
    builder.add([&] { order << 3; });
    builder.start();
    QTRY_VERIFY(builder.isDone());
    QCOMPARE(order, QList<int>({0, 1, 2, 3}));
    QCOMPARE(done.count(), 1);

    // And finish() from outside: all now, done once, nothing left for the timer.
    StepBuilder other;
    QSignalSpy otherDone(&other, &StepBuilder::done);
    int runs = 0;
    for (int i = 0; i < 3; ++i)
        other.add([&] { ++runs; });
    // start() has scheduled a first turn that finish() overtakes. The processEvents() below gives
    // that turn a chance to fire, and the counts must not move.
    other.start();
    other.finish();
    QCOMPARE(runs, 3);
    QVERIFY(other.isDone());
    QCOMPARE(otherDone.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 3);
    QCOMPARE(otherDone.count(), 1);
}

void TstStepBuilder::nothingQueuedIsDoneAtStart()
{
    StepBuilder builder;
    QSignalSpy done(&builder, &StepBuilder::done);
    builder.start();
    QVERIFY(builder.isDone());
    QCOMPARE(done.count(), 1);
}

QTEST_MAIN(TstStepBuilder)
#include "tst_stepbuilder.moc"
