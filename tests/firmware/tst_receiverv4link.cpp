/*
 * Exercises the single steps below a full update: opening the port, timed reads, acknowledgements,
 * command frames, probing, resynchronising and retrying. Plain reads run over a pseudo-terminal
 * pair whose far end the test writes itself; steps that need a bootloader talk to the simulated
 * receiver. The flasher records what it wrote and the simulator what arrived, so a test clears
 * these records just before the step it examines. The port must be open before a transfer, and
 * command tests probe first to synchronise the bootloader. Link errors arrive as exceptions and
 * are compared as text.
 */
#include "firmware/receiverv4flasher.h"
#include "sim/flasherrecorder.h"
#include "sim/ptypair.h"
#include "sim/recordingreceiverv4flasher.h"
#include "sim/simreceiverv4.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <thread>
#include <unistd.h>

using velarc::ReceiverV4Flasher;
using kivotest::RecordingReceiverV4Flasher;
using kivotest::SimReceiverV4;
using kivotest::Stm32BootloaderSim;

namespace {

// Takes integers so that zeros and values above 0x7F can be listed without a cast for each.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (const int b : list)
        out.append(char(b));
    return out;
}

// Returns a copy, so the result does not change with later traffic.
QByteArray wireIn(SimReceiverV4 &sim)
{
    return sim.withBootloader([](Stm32BootloaderSim &b) { return b.wireIn; });
}

// Call this right before the step under test, or the bytes of the probe and of earlier commands
// end up in the comparison.
void clearWire(SimReceiverV4 &sim)
{
    sim.withBootloader([](Stm32BootloaderSim &b) { b.wireIn.clear(); });
}

// Counts the writes that consist of a single 0x7F, the byte that synchronises the bootloader. A
// 0x7F inside a longer frame does not count.
int syncBytesWritten(const RecordingReceiverV4Flasher &f)
{
    int n = 0;
    for (const auto &w : f.writes())
        n += w.bytes == QByteArray(1, char(0x7F));
    return n;
}

// What a thrown link error was, as "<class>: <message>".
template<typename F>
QString failureOf(F &&f)
{
    // The first matching handler wins, so the general Error stands last, where it cannot take the
    // place of a more specific class. Exceptions of other kinds pass through to the caller.
    try {
        f();
    } catch (const ReceiverV4Flasher::Cancelled &e) {
        return QStringLiteral("Cancelled: ") + QString::fromUtf8(e.what());
    } catch (const ReceiverV4Flasher::LostContact &e) {
        return QStringLiteral("LostContact: ") + QString::fromUtf8(e.what());
    } catch (const ReceiverV4Flasher::Nacked &e) {
        return QStringLiteral("Nacked: ") + QString::fromUtf8(e.what());
    } catch (const ReceiverV4Flasher::NoReply &e) {
        return QStringLiteral("NoReply: ") + QString::fromUtf8(e.what());
    } catch (const ReceiverV4Flasher::Error &e) {
        return QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    }
    // An empty result means that nothing was thrown.
    return QString();
}

} // namespace

// The bootloader link on its own, driven directly on the test thread.
class TestReceiverV4Link : public QObject
{
    Q_OBJECT
private slots:
    // A pseudo-terminal keeps no parity (the kernel clears it), so only the
    // other settings can be read back here; the parity switches are checked
    // through the recording seam in the procedure tests.
    void openPortSettings()
    {
        SimReceiverV4 sim;
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        QSerialPort *port = f.serialPort();
        QVERIFY(port && port->isOpen());
        QCOMPARE(port->baudRate(QSerialPort::Input), 115200);
        QCOMPARE(port->baudRate(QSerialPort::Output), 115200);
        QCOMPARE(port->dataBits(), QSerialPort::Data8);
        QCOMPARE(port->stopBits(), QSerialPort::OneStop);
        QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
        // Switching the parity of an open port must neither close it nor disturb its other
        // settings.
        f.setEvenParity(false);
        f.setEvenParity(true);
        QCOMPARE(port->baudRate(), 115200);
        QCOMPARE(port->dataBits(), QSerialPort::Data8);
        QCOMPARE(port->stopBits(), QSerialPort::OneStop);
        QVERIFY(port->isOpen());
        QCOMPARE(f.parityCalls(), QList<bool>({false, true}));

        // Reopening replaces the port object.
        f.openPort(sim.portName());
        QVERIFY(f.serialPort() && f.serialPort()->isOpen());
        f.closePort();
        QVERIFY(!f.serialPort());
        f.closePort();  // nothing open: no-op
        // Opening again records a second open without a close between them, and the second
        // closePort adds nothing.
        QCOMPARE(f.portEvents(), QStringList({"open", "open", "close"}));
    }

    void openPortFailureLeavesItClosed()
    {
        RecordingReceiverV4Flasher f;
        // A path of our own: the serial port takes a machine-wide lock file
        // named after it, which a fixed name would share with parallel runs.
        QTemporaryDir dir;
        const QString name = dir.path() + QStringLiteral("/ttyKIVO0");
        const QString failure = failureOf([&] { f.openPort(name); });
        QVERIFY2(failure.startsWith("Error: Can't open " + name + ": "), qPrintable(failure));
        QVERIFY(failure.endsWith(QStringLiteral(". Close any other program using it.")));
        // After a failed open no port object may stay behind.
        QVERIFY(!f.serialPort());
    }

    // The first byte alone decides: a 0x79 behind 0xAB does not rescue the reply. A NACK and
    // silence have classes of their own, which lets a caller tell them from a garbled answer.
    void waitAckJudgesOneByte_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("ACK") << bytes({0x79}) << QString();
        QTest::newRow("NACK") << bytes({0x1F}) << "Nacked: bootloader NACK";
        QTest::newRow("zero") << bytes({0x00}) << "Error: unexpected byte 0x00";
        QTest::newRow("other") << bytes({0xAB, 0x79}) << "Error: unexpected byte 0xab";
        QTest::newRow("silence") << QByteArray() << "NoReply: no reply from the bootloader";
    }

    void waitAckJudgesOneByte()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        kivotest::PtyPair pty;
        RecordingReceiverV4Flasher f;
        f.openPort(pty.slavePath());
        QVERIFY(pty.write(reply));
        // The reply is written before the wait begins, so the row without a reply is the one that
        // runs into the 50 ms limit.
        QCOMPARE(failureOf([&] { f.waitAck(50); }), failure);
    }

    void readExactWaitsThenKeepsTheSurplus()
    {
        kivotest::PtyPair pty;
        RecordingReceiverV4Flasher f;
        f.openPort(pty.slavePath());

        QVERIFY(pty.write("ab"));
        QElapsedTimer t;
        t.start();
        // Two of four bytes are there: readExact waits out its time and returns the short result
        // instead of throwing, so callers have to check the length.
        QCOMPARE(f.readExact(4, 100), QByteArray("ab"));
        QVERIFY2(t.elapsed() >= 95, qPrintable(QString::number(t.elapsed())));

        QVERIFY(pty.write("123456"));
        // Takes four of the six bytes; 5 and 6 must stay buffered for the next read.
        QCOMPARE(f.readExact(4, 100), QByteArray("1234"));
        t.restart();
        QCOMPARE(f.readExact(2, 0), QByteArray("56"));  // from the buffer, without waiting
        QVERIFY(t.elapsed() < 50);
    }

    void readForReturnsBufferedAndLateBytes()
    {
        kivotest::PtyPair pty;
        RecordingReceiverV4Flasher f;
        f.openPort(pty.slavePath());
        QVERIFY(pty.write("xyz"));
        QCOMPARE(f.readExact(1, 100), QByteArray("x"));  // leaves "yz" buffered

        const int master = pty.masterFd();
        // Writes 60 ms into the 200 ms window, so the bytes arrive while readFor is already
        // waiting.
        std::thread late([master] {
            ::usleep(60000);
            (void)!::write(master, "LATE", 4);
        });
        QElapsedTimer t;
        t.start();
        const QByteArray got = f.readFor(200);
        const qint64 took = t.elapsed();
        // Must come before the checks: a failing check returns from the test at once, and
        // destroying a thread that was not joined ends the whole program.
        late.join();
        QCOMPARE(got, QByteArray("yzLATE"));
        // The whole window is used even though bytes came earlier, as readFor cannot know whether
        // more will follow.
        QVERIFY2(took >= 195, qPrintable(QString::number(took)));
        QCOMPARE(f.readFor(0), QByteArray());  // readFor emptied the buffer
    }

    void drainInputDiscardsEverything()
    {
        kivotest::PtyPair pty;
        RecordingReceiverV4Flasher f;
        f.openPort(pty.slavePath());
        QVERIFY(pty.write("old bytes"));
        // Shows that input is arriving and leaves the rest unread. The pause that follows lets the
        // remaining bytes come in, so that the drain has something to discard.
        QCOMPARE(f.readExact(1, 100), QByteArray("o"));
        ::usleep(20000);
        f.drainInput();
        QCOMPARE(f.readExact(1, 30), QByteArray());
    }

    void framesOnTheWire()
    {
        SimReceiverV4 sim;
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        QVERIFY(f.probeBootloader(500));

        clearWire(sim);
        f.erasePage(5);
        // The command 0x44 with its complement, the number of pages less one (0 for one page), the
        // page number, and the XOR of these four bytes: 0 ^ 0 ^ 0 ^ 5 = 5.
        QCOMPARE(wireIn(sim), bytes({0x44, 0xBB, 0x00, 0x00, 0x00, 0x05, 0x05}));

        clearWire(sim);
        // A page number above 0x7F must not be extended with its sign; the byte before it stays 0.
        f.erasePage(0xA5);
        QCOMPARE(wireIn(sim), bytes({0x44, 0xBB, 0x00, 0x00, 0x00, 0xA5, 0xA5}));

        clearWire(sim);
        QCOMPARE(f.readMemory(0x08000000, 4), sim.withBootloader([](Stm32BootloaderSim &b) { return b.flash().left(4); }));
        // The address goes out highest byte first, followed by its XOR, 0x08. The length is sent
        // less one, 4 as 0x03, with the complement 0xFC.
        QCOMPARE(wireIn(sim), bytes({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 0xFC}));

        // A full block: length byte 0xFF, checksum over it and all data.
        QByteArray data(256, '\0');
        // Starts with the length byte, 256 - 1 = 0xFF, because the checksum covers it too.
        quint8 x = 0xFF;
        for (int i = 0; i < 256; ++i) {
            // As 7 is odd, the 256 steps give each byte value once, so a lost or swapped byte
            // shows up.
            data[i] = char(i * 7 + 3);
            x ^= quint8(data[i]);
        }
        clearWire(sim);
        // Page 5 starts at 5 * 2048 = 0x2800, the address written below; it has to be blank before
        // programming. The wire is cleared again afterwards, to keep the erase frame out of the
        // comparison.
        f.erasePage(5);
        clearWire(sim);
        f.writeMemory(0x08002800, data);
        // 0x20 is the checksum of the address: 0x08 ^ 0x00 ^ 0x28 ^ 0x00.
        QCOMPARE(wireIn(sim), bytes({0x31, 0xCE, 0x08, 0x00, 0x28, 0x00, 0x20, 0xFF}) + data + QByteArray(1, char(x)));
        QCOMPARE(f.readMemory(0x08002800, 256), data);

        QCOMPARE(RecordingReceiverV4Flasher::xorChecksum(QByteArray()), quint8(0));
        QCOMPARE(RecordingReceiverV4Flasher::xorChecksum(bytes({0x08, 0x00, 0x00, 0x00})), quint8(0x08));

        // GET: the version byte, then the supported commands.
        const QByteArray get = f.getCommands();
        QCOMPARE(quint8(get.at(0)), quint8(0x31));
        QCOMPARE(get.mid(1), sim.withBootloader([](Stm32BootloaderSim &b) { return b.listedCommands(); }));
    }

    // The states in which a probe can meet the bootloader: waiting for its first 0x7F,
    // synchronised by an earlier probe, or sending other bytes before it acknowledges.
    void probeFindsFreshOrSyncedBootloader_data()
    {
        QTest::addColumn<bool>("alreadySynced");
        QTest::addColumn<int>("noise");
        QTest::newRow("fresh") << false << 0;
        QTest::newRow("already synchronised") << true << 0;
        QTest::newRow("noise first") << false << 4;
    }

    void probeFindsFreshOrSyncedBootloader()
    {
        QFETCH(bool, alreadySynced);
        QFETCH(int, noise);
        SimReceiverV4 sim;
        sim.withBootloader([&](Stm32BootloaderSim &b) { b.noiseOnSync = noise; });
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        if (alreadySynced)
            QVERIFY(f.probeBootloader(500));
        // Drops the writes of the first probe, so that the count below belongs to the second one.
        f.clearRecords();
        const int getsBefore = sim.withBootloader([](Stm32BootloaderSim &b) { return b.gets; });
        QVERIFY(f.probeBootloader(1000));
        // A successful probe includes exactly one GET.
        QCOMPARE(sim.withBootloader([](Stm32BootloaderSim &b) { return b.gets; }), getsBefore + 1);
        // A synchronised bootloader takes 0x7F as a command and NACKs it at the
        // second one; noise bytes are passed over.
        const int expected = alreadySynced ? 2 : noise + 1;
        // With 4 noise bytes that makes 5 writes: four answered by noise and one by the
        // acknowledgement.
        QCOMPARE(syncBytesWritten(f), expected);
    }

    void probeGivesUpAtItsDeadline()
    {
        SimReceiverV4 sim(SimReceiverV4::Mode::Off);
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        QElapsedTimer t;
        t.start();
        QVERIFY(!f.probeBootloader(120));
        // Both clocks count whole milliseconds: the probe's 120 can be 119.1 real ones.
        QVERIFY2(t.elapsed() >= 119, qPrintable(QString::number(t.elapsed())));
        // About one 0x7F every 10 ms.
        const int sent = syncBytesWritten(f);
        // 120 ms at one byte every 10 ms gives about 12. The lower bound leaves room for a busy
        // machine, the upper one catches a loop that sends without pausing.
        QVERIFY2(sent >= 6 && sent <= 13, qPrintable(QString::number(sent)));
    }

    void probeIgnoresNoiseUntilDeadline()
    {
        SimReceiverV4 sim;
        sim.withBootloader([](Stm32BootloaderSim &b) { b.noiseOnSync = std::numeric_limits<int>::max(); });
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        QVERIFY(!f.probeBootloader(100));
        // Noise must not pass for an acknowledgement, so the probe may not get as far as its GET.
        QCOMPARE(sim.withBootloader([](Stm32BootloaderSim &b) { return b.gets; }), 0);
    }

    // The cancel is looked at before the first write, so nothing reaches a bootloader that would
    // have answered. Opening the port does not come into it: the request is made afterwards.
    void probeWithCancelSetSendsNothing()
    {
        SimReceiverV4 sim;
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        f.requestCancel();
        QCOMPARE(failureOf([&] { f.probeBootloader(1000); }), QStringLiteral("Cancelled: cancelled"));
        QVERIFY(f.writes().isEmpty());
    }

    void resyncCompletesAnInterruptedCommand()
    {
        SimReceiverV4 sim;
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        QVERIFY(f.probeBootloader(500));
        // WRITE MEMORY acknowledged, then the address never comes.
        f.sendCommand(0x31);
        f.clearRecords();
        // An address frame has four bytes and a checksum. Four times 0x7F XOR to 0, but the fifth
        // byte says 0x7F, so the frame cannot be taken for a valid address.
        f.resync();
        // Five 0x7F fill the address frame, which the bootloader then refuses.
        QCOMPARE(syncBytesWritten(f), 5);
        // An ordinary read shows that both sides agree again on where a command begins.
        QVERIFY(f.readMemory(0x08000000, 8).size() == 8);
    }

    void resyncAgainstSilenceLosesContact()
    {
        SimReceiverV4 sim(SimReceiverV4::Mode::Off);
        RecordingReceiverV4Flasher f;
        ReceiverV4Flasher::Timing timing;
        timing.resyncSyncTries = 4;
        f.setTiming(timing);
        // Keeps the waits for a silent board short; without it the rounds would take their normal
        // time.
        f.setReadTimeoutCap(30);
        f.openPort(sim.portName());
        QCOMPARE(failureOf([&] { f.resync(); }), QStringLiteral("LostContact: lost contact with the bootloader"));
        // Three rounds of four tries, 12 bytes in all, before contact counts as lost.
        QCOMPARE(syncBytesWritten(f), 3 * 4);
        int gets = 0;
        // GET is 0x00 followed by its complement 0xFF; the count comes to one per round.
        for (const auto &w : f.writes())
            gets += w.bytes == bytes({0x00, 0xFF});
        QCOMPARE(gets, 3);
    }

    void withRetriesGivesUpAfterFiveAttempts()
    {
        SimReceiverV4 sim;
        RecordingReceiverV4Flasher f;
        kivotest::FlasherRecorder rec(&f);
        f.openPort(sim.portName());
        // The bootloader has to be in contact, because withRetries resynchronises with it between
        // the attempts.
        QVERIFY(f.probeBootloader(500));
        const int getsBefore = sim.withBootloader([](Stm32BootloaderSim &b) { return b.gets; });
        int calls = 0;
        const QString failure = failureOf([&] {
            f.withRetries([&]() -> int {
                ++calls;
                throw ReceiverV4Flasher::Nacked("bootloader NACK");
            }, 5);
        });
        // Not a Nacked any more: the wrapper's own error.
        QCOMPARE(failure, QStringLiteral("Error: giving up after 5 attempts: bootloader NACK"));
        QCOMPARE(calls, 5);
        // The counter includes the last failed attempt, while a resync and its log line come only
        // between attempts: 5 against 4.
        QCOMPARE(f.retryCount(), 5);
        QCOMPARE(sim.withBootloader([](Stm32BootloaderSim &b) { return b.gets; }), getsBefore + 4);  // four resyncs
        QCOMPARE(rec.logs.size(), 4);
        // The time in the brackets differs from run to run, so the line is matched by its form.
        const QRegularExpression line(QStringLiteral("^  \\[\\d+\\.\\d\\d s\\] bootloader NACK - resyncing$"));
        for (const QString &l : rec.logs)
            QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    }

    void withRetriesPassesThroughAndRecovers_data()
    {
        QTest::addColumn<QString>("throwKind");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("retries");
        // Nine failures are more than the five attempts allowed, so a class that was wrongly
        // retried would show in the number of calls.
        QTest::newRow("lost contact") << "lost" << 9 << "LostContact: lost contact with the bootloader" << 0;
        QTest::newRow("cancelled") << "cancel" << 9 << "Cancelled: cancelled" << 0;
        QTest::newRow("two failures then success") << "noreply" << 2 << QString() << 2;
        // The most failures that can still end well: the fifth and last attempt succeeds.
        QTest::newRow("four failures then success") << "noreply" << 4 << QString() << 4;
        QTest::newRow("std exception") << "std" << 9 << QString("std") << 0;
    }

    void withRetriesPassesThroughAndRecovers()
    {
        QFETCH(QString, throwKind);
        QFETCH(int, failures);
        QFETCH(QString, failure);
        QFETCH(int, retries);
        SimReceiverV4 sim;
        RecordingReceiverV4Flasher f;
        f.openPort(sim.portName());
        QVERIFY(f.probeBootloader(500));
        int calls = 0;
        int result = 0;
        QString got;
        // A foreign exception passes through both withRetries and failureOf, so it is caught out
        // here.
        try {
            got = failureOf([&] {
                result = f.withRetries([&]() -> int {
                    // Compares the count before raising it: with 2 failures the calls 1 and 2
                    // throw, and the third returns 42.
                    if (calls++ < failures) {
                        if (throwKind == QLatin1String("lost"))
                            throw ReceiverV4Flasher::LostContact("lost contact with the bootloader");
                        if (throwKind == QLatin1String("cancel"))
                            throw ReceiverV4Flasher::Cancelled("cancelled");
                        if (throwKind == QLatin1String("std"))
                            throw std::logic_error("std");
                        throw ReceiverV4Flasher::NoReply("READ: short data");
                    }
                    return 42;
                }, 5);
            });
        } catch (const std::logic_error &e) {
            got = QString::fromUtf8(e.what());
        }
        QCOMPARE(got, failure);
        QCOMPARE(f.retryCount(), retries);
        // An empty text marks the rows that recover; they need one call more than they have
        // failures. The others must stop after the first call.
        if (failure.isEmpty()) {
            QCOMPARE(result, 42);
            QCOMPARE(calls, failures + 1);
        } else {
            QCOMPARE(calls, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestReceiverV4Link)
#include "tst_receiverv4link.moc"
