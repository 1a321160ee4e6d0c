/*
 * Runs the receiver V4 flasher against a simulated bootloader and checks how an update recovers,
 * starts over or fails. A test scripts its fault through rig.boot(), sets any timing before
 * rig.update(), waits on the recorder and then compares message, logs, progress and flash
 * contents. Write and erase faults are placed by ordinal, counted from one, so they depend on the
 * programming order: page 0 is erased first and written last. Changing that order, or the 256-byte
 * chunk size, moves the point where a fault strikes and the addresses the tests expect.
 */
#include "firmware/receiverv4flasher.h"
#include "sim/receiverv4rig.h"

#include <QtTest>

using velarc::ReceiverV4Flasher;
using namespace kivotest;
using Image = ReceiverV4Flasher::Image;
using Rig = ReceiverV4Rig;

namespace {

// Compared for equality with the final message, so it has to match the flasher's wording to the
// letter.
const QString kLostContact =
    QStringLiteral("Lost contact with the bootloader. Power-cycle the receiver and run the update again.");

} // namespace

// The update's recoveries and failures, each driven by a scripted fault.
class TestReceiverV4Recovery : public QObject
{
    Q_OBJECT
private slots:
    // Each row names a fault that updateRecovers() turns into simulator settings, a pattern that
    // must match exactly one log line, and the retry count expected in the closing summary. The
    // addresses follow from the ordinals: page 1 starts at 0x08000800 and is written first, so
    // write 3 goes to 0x08000a00 and write 4 to 0x08000b00.
    void updateRecovers_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("logPattern");
        QTest::addColumn<int>("retries");
        QTest::newRow("dropped write ACK")
            << "dropAck" << R"(^  \[\d+\.\d\d s\] write 0x08000a00: no reply from the bootloader - resyncing$)" << 1;
        QTest::newRow("refused erase")
            << "nackErase" << R"(^  \[\d+\.\d\d s\] bootloader NACK - resyncing$)" << 1;
        QTest::newRow("corrupted write")
            << "corrupt" << R"(^Page 1: verify failed, rewriting \(attempt 2\)$)" << 1;
        QTest::newRow("silence mid-programming")
            << "silence" << R"(^  \[\d+\.\d\d s\] write 0x08000b00: no reply from the bootloader - resyncing$)" << 1;
        // Noise is absorbed while probing, before programming begins, so it costs no retry. The
        // pattern is the ordinary log line for a board found in its bootloader.
        QTest::newRow("noise during the probe") << "noise" << R"(^The board is already in the bootloader\.$)" << 0;
    }

    // The checks before the per-fault blocks are the same for all rows: a recovered update must
    // end like an undisturbed one, with the same message, flash and progress, and only the log and
    // the retry count may tell them apart.
    void updateRecovers()
    {
        QFETCH(QString, fault);
        QFETCH(QString, logPattern);
        QFETCH(int, retries);
        Rig rig;
        rig.boot([&](Stm32BootloaderSim &b) {
            if (fault == QLatin1String("dropAck"))
                b.dropWriteAck = {3};
            else if (fault == QLatin1String("nackErase"))
                b.nackErase = {2};
            else if (fault == QLatin1String("corrupt"))
                b.corruptWrite = {3};
            else if (fault == QLatin1String("silence"))
                b.silenceAtWrite = {{4, 150}};
            else if (fault == QLatin1String("noise"))
                b.noiseOnSync = 3;
        });
        if (fault == QLatin1String("silence"))
            rig.flasher->setReadTimeoutCap(300);
        // 6000 bytes take three 2048-byte pages, the last one holding 1904 bytes. That is where
        // the 3 in expectedProgress(3) comes from.
        const Image image = makeCheckedImage(6000, QStringLiteral("3.0.1"));
        rig.update(image);
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->message, QStringLiteral("3.0.1"));
        QVERIFY(rig.rec->ok);
        QCOMPARE(countMatching(rig.rec->logs, logPattern), 1);
        QVERIFY(rig.rec->logs.contains(QStringLiteral("Programmed and verified 6000 bytes (%1 retries).").arg(retries)));
        QCOMPARE(rig.boot([&](Stm32BootloaderSim &b) { return b.flash().left(image.data.size()); }), image.data);
        // A retry must not show in the progress: the list has to equal the plain three-page
        // sequence, with no step repeated or missing.
        QCOMPARE(rig.rec->progress, expectedProgress(3));

        const QStringList ops = rig.programOps();
        if (fault == QLatin1String("dropAck")) {
            // The read-back found the data in place: no second write, no re-erase.
            QCOMPARE(ops.count(QStringLiteral("W8000a00:256")), 1);
            // The first five operations are the erases of pages 0 and 1 and writes 1 to 3. The
            // single extra read must come right after the write whose ACK was lost, and the rest
            // must follow unchanged.
            QCOMPARE(ops, expectedFlashOps(image.data).mid(0, 5) + QStringList{"R8000a00:256"}
                              + expectedFlashOps(image.data).mid(5));
        }
        if (fault == QLatin1String("silence")) {
            // The swallowed write is retried once the range reads back erased.
            QCOMPARE(ops.count(QStringLiteral("W8000b00:256")), 1);
            QVERIFY(ops.contains(QStringLiteral("R8000b00:256")));
        }
        // A failed verify is repaired by erasing the page again before rewriting it, hence two
        // erases of page 1. Programming can't turn cleared flash bits back on without an erase.
        if (fault == QLatin1String("corrupt"))
            QCOMPARE(ops.count(QStringLiteral("E1")), 2);
    }

    // The message column is compared in full. flashUntouched separates the failures found before
    // the first erase from those met during or after programming, and decides which flash check
    // updateFails() applies.
    void updateFails_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("flashUntouched");
        const QString protection =
            QStringLiteral("The board's readout protection is on, so it can't be updated over the cable.");
        // Erases 2 to 6 are all refused, which uses up the five attempts on page 1. Page 0 was
        // already erased by erase 1, so the flash does not count as untouched.
        QTest::newRow("erase refused five times") << "nackErase5" << "giving up after 5 attempts: bootloader NACK" << false;
        QTest::newRow("page never verifies") << "corruptAlways" << "Page 1 could not be programmed." << false;
        QTest::newRow("wrong chip")
            << "chip460" << "This is not a ORN receiver V4 (chip ID 0x460, expected 0x467). Nothing was written."
            << true;
        // The ID parses to 0x12 and must still be printed with three hex digits, as 0x012.
        QTest::newRow("short chip id padded")
            << "chip012" << "This is not a ORN receiver V4 (chip ID 0x012, expected 0x467). Nothing was written."
            << true;
        // Each cause its own reason: a bootloader without a command the update
        // needs is not one with readout protection.
        const auto missing = [](const char *name, const char *code) {
            return QStringLiteral("The board's bootloader has no %1 command (0x%2), so it can't be updated over the "
                                  "cable. Nothing was written.")
                .arg(QLatin1String(name), QLatin1String(code));
        };
        QTest::newRow("readout protection") << "protected" << protection << true;
        QTest::newRow("no GET listed") << "hide00" << missing("GET", "00") << true;
        QTest::newRow("no GET_ID listed") << "hide02" << missing("GET_ID", "02") << true;
        QTest::newRow("no READ listed") << "hide11" << missing("READ MEMORY", "11") << true;
        QTest::newRow("no GO listed") << "hide21" << missing("GO", "21") << true;
        QTest::newRow("no WRITE listed") << "hide31" << missing("WRITE MEMORY", "31") << true;
        QTest::newRow("no EXTENDED ERASE listed") << "hide44" << missing("EXTENDED ERASE", "44") << true;
        QTest::newRow("other version after GO") << "wrongVersion" << "The receiver reports 3.0.0, expected 3.0.1."
                                                << false;
        QTest::newRow("silent after GO")
            << "noVersion"
            << "The firmware was written and verified, but the receiver did not answer after starting. Power-cycle "
               "it and check the version."
            << false;
        QTest::newRow("empty image") << "empty" << "The firmware file is too small." << true;
    }

    // Sets the fault either in the simulator or in the image, runs one update and checks the rules
    // shared by all failures: one finished report, a closed port and no final verify step. After
    // that come the flash state and the log lines particular to the fault.
    void updateFails()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, flashUntouched);
        Rig rig;
        Image image = makeCheckedImage(6000, QStringLiteral("3.0.1"));
        rig.boot([&](Stm32BootloaderSim &b) {
            if (fault == QLatin1String("nackErase5"))
                b.nackErase = {2, 3, 4, 5, 6};
            else if (fault == QLatin1String("corruptAlways"))
                for (int i = 1; i <= 64; ++i)
                    b.corruptWrite.insert(i);
            else if (fault.startsWith(QLatin1String("chip")))
                b.setChipId(quint16(fault.mid(4).toUInt(nullptr, 16)));
            else if (fault.startsWith(QLatin1String("hide")))
                b.hideCommand(quint8(fault.mid(4).toUInt(nullptr, 16)));
            else if (fault == QLatin1String("protected"))
                b.setReadoutProtected(true);
        });
        // The third argument sets what the flashed image reports once it runs. The image itself is
        // valid, so these two faults show only after GO, when the version is read back.
        if (fault == QLatin1String("wrongVersion"))
            image = makeCheckedImage(6000, QStringLiteral("3.0.1"), QStringLiteral("3.0.0"));
        else if (fault == QLatin1String("noVersion"))
            image = makeCheckedImage(6000, QStringLiteral("3.0.1"), QString());
        else if (fault == QLatin1String("empty"))
            image = Image();
        // The snapshot has to be taken before update(), since it is the reference for the rows
        // that must leave the flash alone.
        const QByteArray before = rig.boot([](Stm32BootloaderSim &b) { return b.flash(); });

        rig.update(image);
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->message, message);
        QVERIFY(!rig.rec->ok);
        // A second finished report after a failure would go unnoticed by waitFinished(), so the
        // count is checked separately.
        QCOMPARE(rig.rec->finishedCount, 1);
        QVERIFY(portClosedAtEnd(*rig.flasher));
        QVERIFY(!rig.rec->progress.contains(QStringLiteral("verify 1/1")));

        const QByteArray after = rig.boot([](Stm32BootloaderSim &b) { return b.flash(); });
        if (flashUntouched) {
            QCOMPARE(after, before);
            // Erasing pages that are already blank leaves the contents equal, so the erase counter
            // is checked as well as the bytes.
            QCOMPARE(rig.boot([](Stm32BootloaderSim &b) { return b.erases; }), 0);
        } else if (fault == QLatin1String("nackErase5") || fault == QLatin1String("corruptAlways")) {
            // Page 0 stays erased until the last page: no half image that looks bootable.
            QVERIFY(rig.boot([](Stm32BootloaderSim &b) { return b.pageErased(0); }));
        } else {
            QCOMPARE(after.left(image.data.size()), image.data);  // the new firmware stays
        }

        if (fault == QLatin1String("corruptAlways")) {
            // The first attempt is not announced as a rewrite. Four attempts therefore leave three
            // lines, numbered 2 to 4.
            QCOMPARE(rig.rec->logsContaining(QStringLiteral("verify failed")),
                     QStringList({"Page 1: verify failed, rewriting (attempt 2)",
                                  "Page 1: verify failed, rewriting (attempt 3)",
                                  "Page 1: verify failed, rewriting (attempt 4)"}));
        }
        // Five refusals give four resync lines: the fifth ends the update and appears in the final
        // message instead.
        if (fault == QLatin1String("nackErase5"))
            QCOMPARE(countMatching(rig.rec->logs, R"(^  \[\d+\.\d\d s\] bootloader NACK - resyncing$)"), 4);
        if (fault == QLatin1String("protected")) {
            // Found by the bootloader's refusals, before anything was asked to erase.
            QVERIFY(rig.boot([](Stm32BootloaderSim &b) { return b.refusedForProtection; }) >= 2);
            QCOMPARE(countMatching(rig.rec->logs, "giving up"), 0);
        }
        if (fault == QLatin1String("chip460"))
            QVERIFY(rig.rec->logs.contains(QStringLiteral("Bootloader protocol 3.1, chip ID 0x460")));
        // The image is checked before the port is touched, so a file that is too small leaves no
        // port events at all.
        if (fault == QLatin1String("empty"))
            QVERIFY(rig.flasher->portEvents().isEmpty());
    }

    // The fifth write kills the line for good, and only the scripted power cycle brings the board
    // back. It can come back without the jumper because page 0 is still erased at that point, so
    // Boot::Auto lands in the bootloader.
    void updateStartsOverAfterLostContact()
    {
        Rig rig;
        rig.boot([](Stm32BootloaderSim &b) { b.silenceAtWrite = {{5, -1}}; });
        SimReceiverV4 *sim = &rig.sim;
        rig.onPowerCycle([sim] { sim->powerCycle(SimReceiverV4::Boot::Auto, 20); });
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.resyncSyncTries = 3;
        rig.flasher->setTiming(t);
        rig.flasher->setReadTimeoutCap(100);
        const Image image = makeCheckedImage(6000, QStringLiteral("3.0.1"));
        rig.update(image);
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->message, QStringLiteral("3.0.1"));
        QVERIFY(rig.rec->ok);
        QCOMPARE(countMatching(rig.rec->logs,
                               R"(^\[\d+\.\d\d s\] Lost contact with the board \(it may have reset\)\. Starting over\.$)"),
                 1);
        // The request to power-cycle is raised once and withdrawn once the wait is over.
        QCOMPARE(rig.rec->powerCycles, QList<bool>({true, false}));
        QCOMPARE(rig.boot([&](Stm32BootloaderSim &b) { return b.flash().left(image.data.size()); }), image.data);
        // Programming ran again from its first step.
        const QStringList ops = rig.programOps();
        const QStringList whole = expectedFlashOps(image.data);
        // The operations of the broken first pass are still at the front of the list, so only its
        // tail is compared with a complete run.
        QCOMPARE(ops.mid(ops.size() - whole.size()), whole);
        // Progress started over too, after the connect phase.
        QCOMPARE(rig.rec->progress.count(QStringLiteral("program 0/3")), 2);
    }

    // Cancel does not stop programming; the flag is read at the next probe,
    // here the power-cycle wait after a lost contact, which ends at once.
    void cancelTakesEffectAtTheNextProbe()
    {
        Rig rig;
        rig.boot([](Stm32BootloaderSim &b) { b.silenceAtWrite = {{5, -1}}; });
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.resyncSyncTries = 2;
        // The wait for a power cycle is far longer than the 10 seconds allowed to waitFinished()
        // below, and nothing here power-cycles the board. The test can pass only if the cancel
        // cuts the wait short.
        t.powerCycleMs = 60000;
        rig.flasher->setTiming(t);
        rig.flasher->setReadTimeoutCap(80);
        rig.update(makeCheckedImage(6000, QStringLiteral("3.0.1")));
        // Cancelling before this step would stop the update while it is still connecting, and no
        // page would be written.
        QVERIFY(rig.rec->waitFor(QStringLiteral("progress:program 0/3")));
        rig.flasher->requestCancel();
        QVERIFY(rig.rec->waitFinished(10000));
        QCOMPARE(rig.rec->message, QStringLiteral("Cancelled."));
        QCOMPARE(rig.boot([](Stm32BootloaderSim &b) { return b.writes; }), 5);  // programming went on
        QCOMPARE(countMatching(rig.rec->logs, R"(Starting over\.$)"), 1);
        QCOMPARE(rig.rec->powerCycles, QList<bool>({true, false}));
        QVERIFY(portClosedAtEnd(*rig.flasher));
    }

    // The board pulled while page 0 is written: whatever chunk it was, the
    // first word stays erased, so the chip starts its bootloader on the next
    // power-on without the jumper, and the update says it failed.
    void lostContactDuringPageZeroKeepsItsFirstWordErased_data()
    {
        QTest::addColumn<int>("cut"); // how many of page 0's chunks had landed
        QTest::newRow("before its first chunk") << 0;
        QTest::newRow("after one chunk") << 1;
        QTest::newRow("half way") << 4;
        QTest::newRow("before its last chunk") << 7;
    }

    void lostContactDuringPageZeroKeepsItsFirstWordErased()
    {
        QFETCH(int, cut);
        Rig rig;
        // Two pages: page 1 takes writes 1 to 8, page 0 writes 9 to 16.
        const Image image = makeCheckedImage(4096, QStringLiteral("3.0.1"));
        rig.boot([&](Stm32BootloaderSim &b) {
            b.loadFlash(makeReceiverV4Image(4096, QStringLiteral("2.9.0")));  // an older firmware in place
            // Writes up to 8 + cut land and the next one is swallowed. With cut 4, writes 9 to 12
            // reach page 0 and write 13 meets the dead line.
            b.silenceAtWrite = {{9 + cut, -1}};
        });
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.resyncSyncTries = 2;
        // No power cycle is scripted, so this wait runs out. The update then ends with the message
        // about not entering the bootloader rather than the one for lost contact.
        t.powerCycleMs = 300;
        rig.flasher->setTiming(t);
        rig.flasher->setReadTimeoutCap(80);
        rig.update(image);
        QVERIFY(rig.rec->waitFinished(20000));
        QVERIFY(!rig.rec->ok);
        QCOMPARE(rig.rec->message, QStringLiteral("The board did not enter the bootloader. ") + kReceiverV4WiringHint);
        QVERIFY(!rig.rec->progress.contains(QStringLiteral("program 2/2")));

        const QByteArray flash = rig.boot([](Stm32BootloaderSim &b) { return b.flash(); });
        QCOMPARE(flash.left(4), QByteArray(4, char(0xFF)));
        // Page 0's chunks went in from the top down: the landed ones are the
        // highest, the rest of the page is still erased.
        const int landed = Stm32BootloaderSim::kPageSize - cut * 256;
        QCOMPARE(flash.mid(landed, cut * 256), image.data.mid(landed, cut * 256));
        QCOMPARE(flash.left(landed), QByteArray(landed, char(0xFF)));

        // Puts the claim to the test: a power-on without forcing the boot mode must end in the
        // bootloader, since the first word is erased.
        rig.sim.powerCycle(SimReceiverV4::Boot::Auto);
        QTRY_VERIFY(rig.sim.mode() == SimReceiverV4::Mode::Bootloader);
    }

    void updateEndsAtThirdLostContact()
    {
        Rig rig;
        // The ordinals are spread out so that each of the three passes meets its own dead line
        // before page 0 is written.
        rig.boot([](Stm32BootloaderSim &b) { b.silenceAtWrite = {{3, -1}, {6, -1}, {9, -1}}; });
        SimReceiverV4 *sim = &rig.sim;
        rig.onPowerCycle([sim] { sim->powerCycle(SimReceiverV4::Boot::Auto, 20); });
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.resyncSyncTries = 2;
        rig.flasher->setTiming(t);
        rig.flasher->setReadTimeoutCap(80);
        rig.update(makeCheckedImage(6000, QStringLiteral("3.0.1")));
        QVERIFY(rig.rec->waitFinished(20000));
        QCOMPARE(rig.rec->message, kLostContact);
        QCOMPARE(countMatching(rig.rec->logs, R"(Starting over\.$)"), 2);
        // Three losses but only two requests to power-cycle: the third loss ends the update
        // without asking again.
        QCOMPARE(rig.rec->powerCycles, QList<bool>({true, false, true, false}));
        QVERIFY(portClosedAtEnd(*rig.flasher));
        QVERIFY(rig.boot([](Stm32BootloaderSim &b) { return b.pageErased(0); }));
    }
};

QTEST_GUILESS_MAIN(TestReceiverV4Recovery)
#include "tst_receiverv4recovery.moc"
