// One turn of the loop while a dialog is built: what is due runs, and what
// the caller deletes later waits for the caller's own loop.
#include "kivoui/loopturn.h"

#include <QPointer>
#include <QTimer>
#include <QtTest>

class TstLoopTurn : public QObject
{
    Q_OBJECT

private slots:
    void dueWorkRunsOnce();
    void theCallersDeleteLaterWaits();
};

void TstLoopTurn::dueWorkRunsOnce()
{
    int due = 0;
    int later = 0;
    QTimer::singleShot(0, this, [&] { ++due; });
    QTimer::singleShot(60000, this, [&] { ++later; });
    QMetaObject::invokeMethod(this, [&] { ++due; }, Qt::QueuedConnection);
    kivo::letTheLoopTurn();
    QCOMPARE(due, 2);
    QCOMPARE(later, 0);
}

void TstLoopTurn::theCallersDeleteLaterWaits()
{
    // Run from a slot of the outer loop, as an opener is.
    QPointer<QObject> doomed = new QObject;
    bool aliveAfterTurn = false;
    QTimer::singleShot(0, this, [&] {
        doomed->deleteLater();
        kivo::letTheLoopTurn();
        aliveAfterTurn = !doomed.isNull();
    });
    QTRY_VERIFY(doomed.isNull());
    QVERIFY(aliveAfterTurn);
}

QTEST_MAIN(TstLoopTurn)
#include "tst_loopturn.moc"
