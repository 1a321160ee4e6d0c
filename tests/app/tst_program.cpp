/*
 * Runs the built program as a child process and checks that SIGTERM, SIGINT and SIGHUP each end it
 * normally with code 0. The namespace command is looked up once, and without it the tests are
 * skipped; each row then starts the program, waits for its first paint, signals it and waits for
 * the exit.
 */
#include "sim/programrun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using kivotest::ProgramRun;

// The built program itself, in a network namespace of its own.
class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_namespace = ProgramRun::namespaceCommand();
        if (!m_namespace)
            QSKIP("unshare --net is not permitted here: the built program is not run");
    }

    void endsWithZeroOnASignal_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endsWithZeroOnASignal()
    {
        QFETCH(int, number);
        // Declared before the run, so the directory is removed only after the run object is
        // destroyed.
        QTemporaryDir xdg;
        ProgramRun run(QStringLiteral(KIVO_PROGRAM_PATH), xdg.path());
        QVERIFY(run.start(*m_namespace));
        QVERIFY2(run.waitForOutput(QStringLiteral("Startup: first paint"), 60000), qPrintable(run.output()));
        QVERIFY(run.sendSignal(number));
        QVERIFY2(run.waitForExit(30000), qPrintable(run.output()));
        // A process killed by a signal's default action would report CrashExit instead.
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process().exitCode() == 0, qPrintable(run.output()));
        QVERIFY(run.output().contains(QStringLiteral("Signal %1: quitting").arg(number)));
        // The server was up and was stopped by the normal shutdown.
        QVERIFY(run.output().contains(QStringLiteral("WebSocketServer: listening on port 12345")));
    }

private:
    std::optional<QStringList> m_namespace;
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
