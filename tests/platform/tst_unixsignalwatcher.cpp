/*
 * Raises real POSIX signals in the test process and checks that they come out as Qt signals from
 * the event loop. Each raise() needs a live watcher, because the default action of SIGHUP or
 * SIGTERM would end the test run. The other cases cover restoring the old handler and refusing a
 * second watcher.
 */
#include "platform/unixsignalwatcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

using velarc::UnixSignalWatcher;

class TestUnixSignalWatcher : public QObject
{
    Q_OBJECT
private slots:
    void signalsArriveInTheEventLoop()
    {
        UnixSignalWatcher watcher({SIGTERM, SIGINT, SIGHUP});
        QVERIFY(watcher.isValid());
        QSignalSpy spy(&watcher, &UnixSignalWatcher::signalReceived);
        QCOMPARE(::raise(SIGHUP), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        // Not from inside the handler: only once the loop runs.
        QCOMPARE(spy.count(), 0);
        // Delivery follows the order of raising, not the order of the constructor's list.
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), SIGHUP);
        QCOMPARE(spy.at(1).at(0).toInt(), SIGTERM);
    }

    void theOldDispositionComesBack()
    {
        struct sigaction before = {};
        ::sigaction(SIGINT, nullptr, &before);
        {
            // The inner scope destroys the watcher before the disposition is read again.
            UnixSignalWatcher watcher({SIGINT});
            struct sigaction during = {};
            ::sigaction(SIGINT, nullptr, &during);
            QVERIFY(during.sa_handler != before.sa_handler);
        }
        struct sigaction after = {};
        ::sigaction(SIGINT, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    void onlyOnePerProcess()
    {
        UnixSignalWatcher first({SIGHUP});
        // Has to come before the constructor that logs the warning; the test also fails if the
        // message never appears.
        QTest::ignoreMessage(QtWarningMsg, "UnixSignalWatcher: only one per process");
        UnixSignalWatcher second({SIGHUP});
        QVERIFY(first.isValid());
        QVERIFY(!second.isValid());
    }
};

QTEST_MAIN(TestUnixSignalWatcher)
#include "tst_unixsignalwatcher.moc"
