/*
 * Runs the serial port class against pseudo-terminals: the port opens the slave path while the
 * test plays the device on the master side. SignalLog records what the port emits and in which
 * order, and DebugCapture collects its debug lines, which show the retries of a busy port. Holder
 * occupies a path to force those retries. Several tests start timers before calling open() and
 * count on them firing inside it, because open() lets events run between attempts. Expected texts
 * and signal orders are compared exactly, so a change of wording or order in the port shows up
 * here.
 */
#include "core/velarcserialport.h"
#include "sim/ptypair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

using velarc::VelarcSerialPort;

namespace {

// Every signal of one port, in the order they came (data apart).
struct SignalLog : QObject
{
    QStringList events;
    // Chunks are joined, since the number of reads that deliver them depends on timing.
    QByteArray data;
    // Counted apart from events so that a test can wait for an error to come in.
    int errors = 0;

    // Connect before calling open(), or its signals are missed. The log is the context object of
    // each connection, so the connections end with it and a port that outlives the log does not
    // call into it.
    explicit SignalLog(VelarcSerialPort *port)
    {
        connect(port, &VelarcSerialPort::portNameChanged, this,
                [this](const QString &n) { events << QStringLiteral("name:") + n; });
        connect(port, &VelarcSerialPort::connectedChanged, this,
                [this](bool c) { events << (c ? QStringLiteral("connected:true") : QStringLiteral("connected:false")); });
        connect(port, &VelarcSerialPort::errorOccurred, this, [this](const QString &e) {
            events << QStringLiteral("error:") + e;
            ++errors;
        });
        connect(port, &VelarcSerialPort::dataReceived, this, [this](const QByteArray &d) { data += d; });
    }
};

// Collects the debug lines of the default category, which the test run
// otherwise filters out.
class DebugCapture
{
public:
    // s_self is set first because the handler needs it from the moment it is installed.
    // installFilter() passes the existing categories through the filter before it returns, so
    // debug output is on from here. The saved state is static, so only one capture may be alive at
    // a time.
    DebugCapture()
    {
        s_self = this;
        s_prevHandler = qInstallMessageHandler(&DebugCapture::handler);
        s_prevFilter = QLoggingCategory::installFilter(&DebugCapture::filter);
    }
    // Undone in reverse order, with s_self cleared once the handler that reads it is out of use.
    ~DebugCapture()
    {
        QLoggingCategory::installFilter(s_prevFilter);
        qInstallMessageHandler(s_prevHandler);
        s_self = nullptr;
    }

    QStringList lines;

    QStringList containing(const QString &part) const { return lines.filter(part); }

private:
    // The earlier filter runs first, as it could otherwise switch the debug lines off again.
    static void filter(QLoggingCategory *category)
    {
        if (s_prevFilter)
            s_prevFilter(category);
        if (qstrcmp(category->categoryName(), "default") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    // Debug lines are kept and not passed on. Other messages go to the earlier handler, so
    // warnings still reach the test log.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtDebugMsg && s_self)
            s_self->lines << message;
        else if (s_prevHandler)
            s_prevHandler(type, context, message);
    }

    // Qt takes plain function pointers, which carry no object, so the handlers find the capture
    // through this static.
    static inline DebugCapture *s_self = nullptr;
    static inline QtMessageHandler s_prevHandler = nullptr;
    static inline QLoggingCategory::CategoryFilter s_prevFilter = nullptr;
};

// Another program holding the port, the way one more QSerialPort user does.
struct Holder
{
    QSerialPort port;
    // The open port keeps its lock until it is destroyed, so destroying the Holder is what frees
    // the path. A failed open is not reported here; a test that depends on it checks
    // port.isOpen().
    explicit Holder(const QString &path)
    {
        port.setPortName(path);
        port.open(QIODevice::ReadWrite);
    }
};

// Builds the error expected once all attempts have failed on a held port. It has to match the
// port's own text to the letter. Both values go in with a single arg() call, so a percent sign in
// a port name is not taken for a marker.
QString busyMessage(const QString &portError, const QString &portName)
{
    return QStringLiteral("%1: %2 stayed busy — it may be in use by another application, or the transmitter "
                          "is still starting up. Wait a few seconds and try again.")
        .arg(portError, portName);
}

// Draws from all 256 byte values, including zero, line ends and control characters, which a
// terminal left in line mode would alter or swallow. The content differs from run to run.
QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(QRandomGenerator::global()->bounded(256));
    return out;
}

} // namespace

// Where a slot declares pair, port and log in that order, they are destroyed in reverse: the log
// goes before the port emits its closing signals, and the port closes while its device still
// exists.
class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void opensWithoutModemLines()
    {
        kivotest::PtyPair pty;
        QVERIFY(pty.isOpen());
        VelarcSerialPort port;
        SignalLog log(&port);
        DebugCapture debug;

        QVERIFY(port.open(pty.slavePath(), 115200));
        // The pty refuses DTR/RTS: said at debug level, neither emitted nor fatal.
        QCOMPARE(log.events, QStringList({"name:" + pty.slavePath(), "connected:true"}));
        QVERIFY(!debug.containing(QStringLiteral("DTR/RTS")).isEmpty());
        QVERIFY(port.isConnected());
        QCOMPARE(port.portName(), pty.slavePath());
        // Reading by property name also checks the declared properties, not just the getters.
        QCOMPARE(port.property("connected").toBool(), true);
        QCOMPARE(port.property("portName").toString(), pty.slavePath());
        // Attempt lines belong to retries; an open that works the first time writes none.
        QVERIFY(debug.containing(QStringLiteral("attempt")).isEmpty());
    }

    void readsWhatTheDeviceSends_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << 1;
        QTest::newRow("frame") << 26;
        // 65536 bytes are likely to arrive in many chunks, which the log joins again.
        QTest::newRow("64 KiB") << 64 * 1024;
    }
    void readsWhatTheDeviceSends()
    {
        QFETCH(int, size);
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        SignalLog log(&port);
        QVERIFY(port.open(pty.slavePath(), 115200));

        const QByteArray sent = randomBytes(size);
        QVERIFY(pty.write(sent));
        // Waiting on the size first keeps the failure message short; the content is compared once
        // all bytes are in.
        QTRY_COMPARE_WITH_TIMEOUT(log.data.size(), sent.size(), 5000);
        QCOMPARE(log.data, sent);
        QCOMPARE(log.errors, 0);
    }

    void writesReachTheDevice()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        QVERIFY(port.open(pty.slavePath(), 115200));

        const QByteArray first("ID\n");
        const QByteArray second = randomBytes(4096);
        QCOMPARE(port.write(first), qint64(first.size()));
        QCOMPARE(port.write(second), qint64(second.size()));
        // Both writes are awaited as one stream of 3 + 4096 = 4099 bytes, so the comparison below
        // also proves their order.
        QVERIFY(pty.waitForReceived(first.size() + second.size(), 5000));
        QCOMPARE(pty.takeReceived(), first + second);
    }

    void aWriteReachesTheDeviceBeforeTheLoopRunsAgain_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("RC frame") << 26;
        QTest::newRow("line") << 5;
        QTest::newRow("4 KiB") << 4096;
    }
    void aWriteReachesTheDeviceBeforeTheLoopRunsAgain()
    {
        // A frame written in the tick must not wait behind whatever the loop
        // runs next (a dialog's first paint, say).
        QFETCH(int, size);
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        QVERIFY(port.open(pty.slavePath(), 115200));
        const QByteArray sent = randomBytes(size);
        QCOMPARE(port.write(sent), qint64(size));
        // No event loop turn is asked for between the write and this read, so bytes still waiting
        // in the port's own buffer would be missing from the comparison.
        QVERIFY(pty.readEverything());
        QCOMPARE(pty.takeReceived(), sent);
    }

    void bytesWrittenRightBeforeCloseStillArrive()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        QVERIFY(port.open(pty.slavePath(), 115200));
        QCOMPARE(port.write("STOP\n"), qint64(5));
        // No event loop turn in between, as in a destructor.
        port.close();
        // The wait starts after the close, so the bytes must have left the port during write() or
        // close().
        QVERIFY(pty.waitForReceived(5, 2000));
        QCOMPARE(pty.takeReceived(), QByteArray("STOP\n"));
    }

    void closedPortWritesNothing()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        SignalLog log(&port);
        QCOMPARE(port.write("x"), qint64(-1));
        QVERIFY(port.open(pty.slavePath(), 115200));
        port.close();
        // Drops the signals of the open and close above, so the check below is about the refused
        // write alone.
        log.events.clear();
        QCOMPARE(port.write("x"), qint64(-1));
        // Refused on the spot: nothing queued, nothing between the two sides.
        QCoreApplication::processEvents();
        QVERIFY(pty.readEverything());
        QVERIFY(log.events.isEmpty());
        QVERIFY(pty.takeReceived().isEmpty());
    }

    void closeReportsOnce()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        SignalLog log(&port);
        port.close(); // never opened
        QVERIFY(log.events.isEmpty());

        QVERIFY(port.open(pty.slavePath(), 115200));
        log.events.clear();
        port.close();
        // The name is cleared before the connection is reported as gone; listeners see this order
        // on each close.
        QCOMPARE(log.events, QStringList({"name:", "connected:false"}));
        QVERIFY(!port.isConnected());
        QVERIFY(port.portName().isEmpty());

        port.close();
        // Still the two events of the first close: closing again adds nothing.
        QCOMPARE(log.events.size(), 2);

        // Closed means released: another user can take the port now.
        Holder other(pty.slavePath());
        QVERIFY(other.port.isOpen());
    }

    // "STOP\n" written right before a close must still reach the device; the
    // port only buffers what write() accepts.
    void closeWritesOutWhatIsPending_data()
    {
        // Three ways of leaving a port, each of which has to write out pending data first.
        QTest::addColumn<QString>("how");
        QTest::newRow("close") << "close";
        QTest::newRow("destruction") << "delete";
        QTest::newRow("open of another port") << "reopen";
    }

    void closeWritesOutWhatIsPending()
    {
        QFETCH(QString, how);
        kivotest::PtyPair pty;
        kivotest::PtyPair other;
        auto *port = new VelarcSerialPort;
        QVERIFY(port->open(pty.slavePath(), 115200));
        // A master sees the hang-up only when the last slave descriptor closes, so the pair gives
        // up its own. This comes after the open, so that the slave side stays held throughout.
        pty.releaseSlaveHold();
        const QByteArray frames = randomBytes(2048);
        port->write("START\n");
        port->write(frames);
        port->write("STOP\n");
        // In the destruction row, exchange() sets port to null before the delete, which makes the
        // delete at the end of the test harmless.
        if (how == QLatin1String("close"))
            port->close();
        else if (how == QLatin1String("delete"))
            delete std::exchange(port, nullptr);
        else
            QVERIFY(port->open(other.slavePath(), 115200));
        QVERIFY(pty.waitForHangUp());
        // Complete and in order: 6 + 2048 + 5 = 2059 bytes.
        QCOMPARE(pty.received(), QByteArray("START\n") + frames + "STOP\n");
        delete port;
    }

    // A device that takes nothing more cannot hold the close up for long.
    void closeWaitsForAStuckDeviceOnlyBriefly()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        SignalLog log(&port);
        QVERIFY(port.open(pty.slavePath(), 115200));
        // Far more than the pseudo-terminal holds while nobody reads it.
        port.write(QByteArray(4 * 1024 * 1024, 'x'));
        log.events.clear();
        // Started after the write, so only the close is timed.
        QElapsedTimer clock;
        clock.start();
        port.close();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Giving up on the rest is not an error: the close reports the same two events as any
        // other.
        QCOMPARE(log.events, QStringList({"name:", "connected:false"}));
        QVERIFY(!port.isConnected());
    }

    void reopenPassesThroughClosed()
    {
        kivotest::PtyPair a;
        kivotest::PtyPair b;
        VelarcSerialPort port;
        SignalLog log(&port);
        QVERIFY(port.open(a.slavePath(), 115200));
        // No close() before this: open() itself has to leave the first port, and with the full
        // pair of closing signals.
        QVERIFY(port.open(b.slavePath(), 420000));
        QCOMPARE(log.events, QStringList({"name:" + a.slavePath(), "connected:true", "name:", "connected:false",
                                          "name:" + b.slavePath(), "connected:true"}));
        QCOMPARE(port.portName(), b.slavePath());
        // Only b sends, so receiving this shows that the port now reads from the new device.
        QVERIFY(b.write("hello"));
        QTRY_COMPARE(log.data, QByteArray("hello"));
    }

    void destructionClosesAnOpenPort()
    {
        kivotest::PtyPair pty;
        auto *port = new VelarcSerialPort;
        SignalLog log(port);
        QVERIFY(port->open(pty.slavePath(), 115200));
        log.events.clear();
        // The log outlives the port here. The signals must be emitted while the port's own
        // destructor runs, because QObject's destructor cuts the connections.
        delete port;
        QCOMPARE(log.events, QStringList({"name:", "connected:false"}));
    }

    void unpluggedDeviceIsReported()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        SignalLog log(&port);
        QVERIFY(port.open(pty.slavePath(), 115200));
        log.events.clear();

        pty.closeMaster();
        // The error is the last of the three signals, so once it is counted the other two are
        // already in the log.
        QTRY_COMPARE_WITH_TIMEOUT(log.errors, 1, 3000);
        QCOMPARE(log.events.size(), 3);
        QCOMPARE(log.events.at(0), QStringLiteral("name:"));
        QCOMPARE(log.events.at(1), QStringLiteral("connected:false"));
        // A hung-up tty only fails its reads; it is still told as the device gone.
        QCOMPARE(log.events.at(2), QStringLiteral("error:Device disappeared from the system"));
        QVERIFY(!port.isConnected());
        QVERIFY(port.portName().isEmpty());
        QCOMPARE(port.write("x"), qint64(-1));

        // Nothing more follows, and the object opens the next device.
        QTest::qWait(50);
        QCOMPARE(log.events.size(), 3);
        kivotest::PtyPair next;
        QVERIFY(port.open(next.slavePath(), 115200));
        QVERIFY(next.write("ok"));
        QTRY_COMPARE(log.data, QByteArray("ok"));
    }

    void otherPortErrorsKeepThePortOpen()
    {
        kivotest::PtyPair pty;
        VelarcSerialPort port;
        SignalLog log(&port);
        QVERIFY(port.open(pty.slavePath(), 115200));
        log.events.clear();

        // Only the switch at open is quiet; the same refusal later is reported.
        auto *qport = port.findChild<QSerialPort *>();
        // The inner QSerialPort is reached as a child object, so the port has to stay its parent
        // for this test to work.
        QVERIFY(qport);
        qport->setRequestToSend(false);
        // How many errors one refusal raises is left open; at least one must come through.
        QVERIFY(log.errors >= 1);
        // "error:" is 6 characters long, so a larger size means that the message has a text.
        for (const QString &e : std::as_const(log.events))
            QVERIFY2(e.startsWith(QStringLiteral("error:")) && e.size() > 6, qPrintable(e));
        QVERIFY(port.isConnected());
        // The port clears the error once it has passed it on, so an old error does not linger.
        QCOMPARE(qport->error(), QSerialPort::NoError);

        // Traffic in both directions shows that the port is working and not merely marked as open.
        QVERIFY(pty.write("still here"));
        QTRY_COMPARE(log.data, QByteArray("still here"));
        QCOMPARE(port.write("ack"), qint64(3));
        QVERIFY(pty.waitForReceived(3));
    }

    void missingPortFailsAtOnce()
    {
        // A retry would wait 5 s; "at once" leaves room for a loaded machine.
        VelarcSerialPort port;
        port.setOpenRetryInterval(5000);
        SignalLog log(&port);
        DebugCapture debug;

        // A path of our own: the serial port takes a machine-wide lock file
        // named after it, which a fixed name would share with parallel runs
        // (and a taken lock reads as busy, which is retried).
        QTemporaryDir dir;
        const QString missing = dir.path() + QStringLiteral("/kivo-no-such-port");
        QSerialPort probe;
        probe.setPortName(missing);
        // A plain QSerialPort fails on the same path first, which yields the system's own error
        // text instead of one fixed in the test.
        QVERIFY(!probe.open(QIODevice::ReadWrite));
        const QString expected = probe.errorString();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!port.open(missing, 115200));
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        // The bare system error, without the advice to wait that a busy port gets.
        QCOMPARE(log.events, QStringList({"error:" + expected}));
        QVERIFY(debug.containing(QStringLiteral("attempt")).isEmpty());
        QVERIFY(!port.isConnected());
        QVERIFY(port.portName().isEmpty());
    }

    void heldPortOpensOnceFreed()
    {
        kivotest::PtyPair pty;
        // Held by pointer so that the timer can free the path while open() is still trying.
        auto holder = std::make_unique<Holder>(pty.slavePath());
        QVERIFY(holder->port.isOpen());
        VelarcSerialPort port;
        port.setOpenRetryInterval(10);
        SignalLog log(&port);
        DebugCapture debug;

        // Fires inside open(). With attempts about 10 ms apart and the path freed at 45 ms,
        // roughly five fail first. The exact number depends on the machine, so the checks below
        // only ask for at least one and fewer than all.
        QTimer::singleShot(45, [&] { holder.reset(); });
        QVERIFY(port.open(pty.slavePath(), 115200));
        QCOMPARE(log.events, QStringList({"name:" + pty.slavePath(), "connected:true"}));

        const QStringList failed = debug.containing(QStringLiteral("failed:"));
        QVERIFY(failed.size() >= 1);
        QVERIFY(failed.size() < VelarcSerialPort::kOpenAttempts);
        // Attempts are numbered from 1 without gaps, and each failure writes one line.
        for (int i = 0; i < failed.size(); ++i) {
            QCOMPARE(failed.at(i), QStringLiteral("Serial open %1 attempt %2 failed: Permission error while "
                                                  "locking the device")
                                       .arg(pty.slavePath())
                                       .arg(i + 1));
        }
        // The success line carries on the count: after five failures it names attempt 6.
        QCOMPARE(debug.containing(QStringLiteral("succeeded on attempt")),
                 QStringList({QStringLiteral("Serial open %1 succeeded on attempt %2")
                                  .arg(pty.slavePath())
                                  .arg(failed.size() + 1)}));

        QVERIFY(pty.write("after wait"));
        QTRY_COMPARE(log.data, QByteArray("after wait"));
    }

    void heldPortStaysBusy()
    {
        kivotest::PtyPair pty;
        Holder holder(pty.slavePath());
        QVERIFY(holder.port.isOpen());
        VelarcSerialPort port;
        port.setOpenRetryInterval(1);
        SignalLog log(&port);
        DebugCapture debug;

        QVERIFY(!port.open(pty.slavePath(), 115200));
        // One error and nothing else: a port that never opened sends no name or connection signal.
        QCOMPARE(log.events, QStringList({"error:" + busyMessage(QStringLiteral("Permission error while locking "
                                                                                "the device"),
                                                                 pty.slavePath())}));
        const QStringList failed = debug.containing(QStringLiteral("failed:"));
        // Each attempt failed and was logged, the last one included.
        QCOMPARE(failed.size(), VelarcSerialPort::kOpenAttempts);
        QVERIFY(failed.last().contains(QStringLiteral("attempt 24 failed:")));
        QVERIFY(!port.isConnected());

        // Defaults stay as shipped: about 5.75 s of retries.
        VelarcSerialPort fresh;
        // 24 attempts have 23 pauses between them, and 23 x 250 ms = 5750 ms.
        QCOMPARE(fresh.openRetryInterval(), 250);
        QCOMPARE(VelarcSerialPort::kOpenAttempts, 24);
    }

    void closeDuringRetriesEndsThem()
    {
        kivotest::PtyPair pty;
        auto holder = std::make_unique<Holder>(pty.slavePath());
        VelarcSerialPort port;
        // Attempts fall near 0, 40 and 80 ms. The close at 60 ms lands between the second and the
        // third, and the path is free from 70 ms, so a third attempt would succeed.
        port.setOpenRetryInterval(40);
        SignalLog log(&port);
        DebugCapture debug;

        QTimer::singleShot(60, &port, [&] { port.close(); });
        // Freed right after: a later attempt would now succeed.
        QTimer::singleShot(70, [&] { holder.reset(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!port.open(pty.slavePath(), 115200));
        // Had the retries gone on, the attempt after the holder let go would
        // have opened the port; the bound only says they did not run out.
        QVERIFY2(clock.elapsed() < 40 * VelarcSerialPort::kOpenAttempts, qPrintable(QString::number(clock.elapsed())));
        // Ending the retries by close() is no failure, so no error is emitted although open()
        // returns false.
        QVERIFY(log.events.isEmpty());
        QVERIFY(!port.isConnected());
        QVERIFY(port.portName().isEmpty());
        QVERIFY(debug.containing(QStringLiteral("succeeded")).isEmpty());

        // Nothing reopens it behind the user's back, and the next open works.
        QTest::qWait(100);
        QVERIFY(!port.isConnected());
        QVERIFY(log.events.isEmpty());
        // The earlier close() must not leave a mark that stops a later open.
        QVERIFY(port.open(pty.slavePath(), 115200));
    }

    // The port dies directly or through its parent, and at once or by a deferred delete. Each mix
    // reaches the waiting open() in a different way.
    void destructionDuringRetries_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("later");
        QTest::newRow("delete port") << false << false;
        QTest::newRow("deleteLater port") << false << true;
        QTest::newRow("delete owner") << true << false;
        QTest::newRow("deleteLater owner") << true << true;
    }
    void destructionDuringRetries()
    {
        QFETCH(bool, owner);
        QFETCH(bool, later);
        kivotest::PtyPair pty;
        Holder holder(pty.slavePath());
        auto *parent = new QObject;
        auto *port = new VelarcSerialPort(parent);
        port->setOpenRetryInterval(20);
        // QPointer turns null when its object is destroyed, so it can be asked after the port is
        // gone.
        QPointer<VelarcSerialPort> guard(port);
        QPointer<QObject> parentGuard(parent);
        SignalLog log(port);

        QObject *victim = owner ? parent : static_cast<QObject *>(port);
        // At 30 ms the first attempts, 20 ms apart, have failed and open() is waiting. The values
        // are captured by copy, and there is no context object whose end would cancel the timer.
        QTimer::singleShot(30, [victim, later] {
            if (later)
                victim->deleteLater();
            else
                delete victim;
        });
        QElapsedTimer clock;
        clock.start();
        // The port is destroyed while its own open() is still on the stack. After each wait open()
        // has to find out whether the object still exists, and return false without touching a
        // member if it does not.
        QVERIFY(!port->open(pty.slavePath(), 115200));
        // Holds for the deleteLater rows too: the deferred delete has to be carried out before
        // open() returns.
        QVERIFY(guard.isNull());
        // Ended before the retries would have run out (a loaded machine may
        // be slow to get there, so no tighter bound).
        QVERIFY2(clock.elapsed() < 20 * VelarcSerialPort::kOpenAttempts, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(log.events.isEmpty());
        // In the owner rows the parent is already gone, and deleting it again would be a double
        // delete.
        if (!owner)
            delete parent;
        QVERIFY(parentGuard.isNull());
    }

    void secondOpenDuringRetriesIsRefused()
    {
        kivotest::PtyPair pty;
        kivotest::PtyPair other;
        auto holder = std::make_unique<Holder>(pty.slavePath());
        VelarcSerialPort port;
        port.setOpenRetryInterval(10);
        SignalLog log(&port);

        // -1 means that the timer never ran, which the check for 0 below would catch.
        int secondResult = -1;
        bool firstStillPending = false;
        // Runs inside the first open(), which is waiting for the holder, so this is a nested call
        // on the same object.
        QTimer::singleShot(15, &port, [&] {
            secondResult = port.open(other.slavePath(), 115200) ? 1 : 0;
            // Refused at once, not after waiting out the first open.
            firstStillPending = !port.isConnected() && log.events.isEmpty() && holder;
        });
        QTimer::singleShot(50, [&] { holder.reset(); });
        QVERIFY(port.open(pty.slavePath(), 115200));
        QCOMPARE(secondResult, 0);
        QVERIFY(firstStillPending);
        // The refused call leaves no trace here: no error, and no signal about the other port.
        QCOMPARE(log.events, QStringList({"name:" + pty.slavePath(), "connected:true"}));
        QCOMPARE(port.portName(), pty.slavePath());

        QCOMPARE(port.write("first"), qint64(5));
        QVERIFY(pty.waitForReceived(5));
        // The bytes went to the first device alone.
        QVERIFY(other.takeReceived().isEmpty());
    }

    void opensThroughARepointedSymlink()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("ttyKIVO0"));
        kivotest::PtyPair first;
        QVERIFY(QFile::link(first.slavePath(), link));

        VelarcSerialPort port;
        SignalLog log(&port);
        QVERIFY(port.open(link, 115200));
        // The port reports the name it was given, not the target of the link.
        QCOMPARE(port.portName(), link);
        QVERIFY(first.write("one"));
        QTRY_COMPARE(log.data, QByteArray("one"));
        QCOMPARE(port.write("a"), qint64(1));
        QVERIFY(first.waitForReceived(1));
        port.close();

        // first is still alive, so the new pair gets a different path and the link really changes
        // its target.
        kivotest::PtyPair second;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(second.slavePath(), link));
        // The link has to be followed afresh on each open; a remembered target would send the next
        // byte to the first device.
        QVERIFY(port.open(link, 115200));
        QCOMPARE(port.write("b"), qint64(1));
        QVERIFY(second.waitForReceived(1));
        QCOMPARE(second.takeReceived(), QByteArray("b"));
        // "a" was waited for above but not taken, so finding it alone shows that "b" did not go to
        // the old device.
        QCOMPARE(first.takeReceived(), QByteArray("a"));
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
