/*
 * Checks the debug console from the logged message to the text on screen. Pure functions turn a
 * message or received bytes into a line, appendLine puts lines into a QTextEdit and trims the
 * oldest, and ConsoleFeed holds lines back while that widget is hidden. A further test follows
 * messages from Qt's logging calls through the installed handler to both LogRouter and the handler
 * that was there before. That one changes the process-wide message handler, so it has to put the
 * default back when it ends.
 */
#include "app/consolelog.h"
#include "app/logmessagehandler.h"
#include "app/logrouter.h"
#include "app/mainwindow.h"
#include "app/windowrig.h"
#include "sim/tempenvironment.h"

#include <QMutex>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

using namespace velarc;

namespace {

// What the handler before ours received.
QMutex g_seenLock;
// Guarded by g_seenLock, because a message handler runs on whichever thread logs, and one test
// logs from a worker.
QStringList g_seen;
void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_seenLock);
    g_seen << message;
}
// Returns a copy taken under the lock, so callers can search it while other threads go on logging.
QStringList seen()
{
    QMutexLocker lock(&g_seenLock);
    return g_seen;
}

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    void lineFormats_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("warning") << int(QtWarningMsg) << "Port busy" << "[14:03:07.250] WARN: Port busy";
        QTest::newRow("debug") << int(QtDebugMsg) << "x" << "[14:03:07.250] DBG: x";
        QTest::newRow("critical") << int(QtCriticalMsg) << "x" << "[14:03:07.250] CRIT: x";
        QTest::newRow("fatal") << int(QtFatalMsg) << "x" << "[14:03:07.250] FATAL: x";
        // Info messages carry the tag LOG, not INFO.
        QTest::newRow("info") << int(QtInfoMsg) << "x" << "[14:03:07.250] LOG: x";
        // A message may itself hold place markers. If the line were built with chained arg()
        // calls, a later call could replace the %1 inside the message.
        QTest::newRow("percent numbers stay") << int(QtWarningMsg) << "%1 of %2 at 100%"
                                              << "[14:03:07.250] WARN: %1 of %2 at 100%";
        QTest::newRow("markup stays text") << int(QtInfoMsg) << "<b>bold</b>" << "[14:03:07.250] LOG: <b>bold</b>";
    }
    void lineFormats()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        // The time is passed in rather than read from the clock, which makes the expected text
        // exact.
        QCOMPARE(console::logLine(QtMsgType(type), message, QTime(14, 3, 7, 250)), line);
    }

    void receiveLines()
    {
        // Small values in every field show the zero padding: 5 ms must read as .005.
        const QTime t(9, 0, 0, 5);
        QCOMPARE(console::receiveLine(QStringLiteral("GPS %1 ok"), t), QStringLiteral("[09:00:00.005] RX: GPS %1 ok"));
        QCOMPARE(console::hexBytes(QByteArray::fromHex("c80c14")), QStringLiteral("C8 0C 14"));
        // The length is given because the leading zero byte would otherwise end the string. FF
        // also shows that a high byte stays two digits.
        QCOMPARE(console::hexBytes(QByteArray("\x00\xff", 2)), QStringLiteral("00 FF"));
        QCOMPARE(console::hexBytes(QByteArray()), QString());
    }

    void theConsoleKeepsAtMost500Blocks()
    {
        QTextEdit edit;
        edit.resize(600, 300);
        for (int i = 1; i <= 500; ++i)
            console::appendLine(&edit, QStringLiteral("line %1").arg(i));
        // An empty document already has one block and the first line fills it, so 500 lines make
        // 500 blocks, not 501.
        QCOMPARE(edit.document()->blockCount(), 500);
        console::appendLine(&edit, QStringLiteral("newest"));
        QCOMPARE(edit.document()->blockCount(), 401);
        // Nor are the trimmed lines kept for an undo.
        QCOMPARE(edit.document()->availableUndoSteps(), 0);
        QCOMPARE(edit.document()->lastBlock().text(), QStringLiteral("newest"));
        QCOMPARE(edit.document()->firstBlock().text(), QStringLiteral("line 101"));
        QCOMPARE(edit.verticalScrollBar()->value(), edit.verticalScrollBar()->maximum());
    }

    // Out of sight the console's document is left alone; shown, it holds
    // what it would have held had every line gone in as it came.
    void hiddenConsoleShowsItsLinesWhenShown_data()
    {
        QTest::addColumn<int>("shownFirst");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("first");
        QTest::newRow("a few") << 0 << 3 << 3 << 1;
        QTest::newRow("up to the bound") << 0 << 500 << 500 << 1;
        QTest::newRow("one past it") << 0 << 501 << 401 << 101;
        QTest::newRow("many past it") << 0 << 1234 << 434 << 801;
        QTest::newRow("after lines it showed") << 450 << 100 << 450 << 101;
    }
    void hiddenConsoleShowsItsLinesWhenShown()
    {
        QFETCH(int, shownFirst);
        QFETCH(int, hidden);
        QFETCH(int, blocks);
        QFETCH(int, first);
        QTextEdit edit;
        edit.resize(900, 300);
        auto *feed = new console::ConsoleFeed(&edit);
        // Runs on through both loops, so the numbering has no gap and n ends as the number of the
        // last line.
        int n = 0;
        if (shownFirst > 0) {
            edit.show();
            for (; n < shownFirst; ++n)
                feed->append(QStringLiteral("line %1").arg(n + 1));
            QCOMPARE(edit.document()->blockCount(), shownFirst);
            edit.hide();
        }
        for (int i = 0; i < hidden; ++i, ++n)
            feed->append(QStringLiteral("line %1").arg(n + 1));
        // Lines added while hidden must not touch the document. The max() covers the case with
        // nothing shown first, where the empty document still counts one block.
        QCOMPARE(edit.document()->blockCount(), std::max(shownFirst, 1));
        // The waiting lines are bounded too, so a console that stays hidden through 1234 lines
        // does not keep them all.
        QVERIFY(feed->waiting() <= console::MaxBlocks);

        edit.show();
        // Checked without running the event loop, so the waiting lines must go in during show()
        // itself.
        QCOMPARE(feed->waiting(), 0);
        QCOMPARE(edit.document()->blockCount(), blocks);
        QCOMPARE(edit.document()->firstBlock().text(), QStringLiteral("line %1").arg(first));
        QCOMPARE(edit.document()->lastBlock().text(), QStringLiteral("line %1").arg(n));
        QCOMPARE(edit.document()->availableUndoSteps(), 0);
        feed->append(QStringLiteral("newest"));
        QCOMPARE(edit.document()->lastBlock().text(), QStringLiteral("newest"));
    }

    void clearingDropsTheWaitingLines()
    {
        QTextEdit edit;
        auto *feed = new console::ConsoleFeed(&edit);
        feed->append(QStringLiteral("old"));
        // The line is still waiting at this point, so clearing the document alone would let it
        // appear on show().
        feed->clear();
        edit.show();
        QCOMPARE(edit.toPlainText(), QString());
    }

    void markupInALineIsShownAsText()
    {
        QTextEdit edit;
        console::appendLine(&edit, QStringLiteral("<img src=x> & <b>"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("<img src=x> & <b>"));
        console::appendLine(nullptr, QStringLiteral("no console: nothing"));
    }

    void messagesReachTheRouterAndThePreviousHandler()
    {
        // The recorder must go in first, so that installLogMessageHandler() finds it as the
        // previous handler.
        qInstallMessageHandler(recordingHandler);
        installLogMessageHandler();
        QVERIFY(previousMessageHandler() == QtMessageHandler(recordingHandler));

        QSignalSpy routed(LogRouter::instance(), &LogRouter::logEmitted);
        qWarning("from the GUI thread %s", "%1");
        // Queued: the router emits from the event loop, not inside qWarning.
        QCOMPARE(routed.count(), 0);
        QThread *worker = QThread::create([] { qInfo("from a worker"); });
        worker->start();
        // Waiting for the worker before the event loop runs fixes the order: the GUI thread's
        // message is queued first and the worker's second, which the indexes below rely on.
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(routed.count(), 2);
        QCOMPARE(routed.at(0).at(0).value<QtMsgType>(), QtWarningMsg);
        QCOMPARE(routed.at(0).at(1).toString(), QStringLiteral("from the GUI thread %1"));
        QCOMPARE(routed.at(1).at(0).value<QtMsgType>(), QtInfoMsg);
        QCOMPARE(routed.at(1).at(1).toString(), QStringLiteral("from a worker"));
        QVERIFY(seen().contains(QStringLiteral("from a worker")));
        QVERIFY(seen().contains(QStringLiteral("from the GUI thread %1")));

        // Put back at the end of main: later messages go to the previous
        // handler only, never to the router.
        restorePreviousMessageHandler();
        // Forgets the two earlier signals, so the count below covers only what comes after the
        // restore.
        routed.clear();
        qWarning("after the end");
        // Gives a queued signal its chance to arrive; without this the zero count would prove
        // nothing.
        QCoreApplication::processEvents();
        QCOMPARE(routed.count(), 0);
        QVERIFY(seen().contains(QStringLiteral("after the end")));
        // A null handler brings back Qt's default, so later tests no longer log into g_seen.
        qInstallMessageHandler(nullptr);
    }

    void debugPanelToggle()
    {
        // Without the RC-car page there is no card and no row: only the flag
        // flips, and nothing breaks.
        // Loopback only, with the real auto-connect interval.
        const MainWindowOptions o = apptest::loopbackOptions(MainWindowOptions().autoConnectRetryMs);
        // Declared before the window, so it is destroyed after it and covers the window's whole
        // life.
        kivotest::TempEnvironment env;
        MainWindow w(nullptr, o);
        w.onToggleDebugPanel();
        w.onToggleDebugPanel();
        w.onClearConsole();
        // Nothing is compared from here on; the test passes if both calls return with no console
        // to write to.
        w.onLogMessage(QtWarningMsg, QStringLiteral("no console yet"));
        w.onTelemetryReceived(QByteArray::fromHex("c80c14"));
    }
};

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
