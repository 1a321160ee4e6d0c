/*
 * Runs whole board readings and updates of the flasher against a simulated receiver. A test builds
 * a Rig in bootloader or firmware mode, adjusts the simulator or the timing, starts readBoard or
 * update, and waits for the finished event before it compares, because the records are complete
 * only then. The result is judged from several sides: the recorder's events and logs, the
 * simulator's flash and received lines, and the port and parity calls noted by the flasher. An
 * event is text such as info:1.0.0|hardware|0, a name followed by its fields.
 */
#include "firmware/receiverv4flasher.h"
#include "sim/receiverv4rig.h"

#include <QTemporaryDir>
#include <QtTest>

using velarc::ReceiverV4Flasher;
using namespace kivotest;
using Image = ReceiverV4Flasher::Image;
using Rig = ReceiverV4Rig;

namespace {

// Has to equal the hardware text the simulated firmware answers with, since it is compared inside
// log and info events.
const QString kHardware = QStringLiteral("ORN-V4 STM32G0B1 rev 2");

} // namespace

class TestReceiverV4Flasher : public QObject
{
    Q_OBJECT
private slots:
    // With no firmware to ask, the run still succeeds: version and hardware stay empty and the
    // last info field is 1. Comparing the whole list also fixes the order of log, info and
    // finished.
    void readBoardInBootloader()
    {
        Rig rig;
        rig.readBoard(rig.sim.portName());
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->events,
                 QStringList({"log:The board is in the bootloader (no firmware running).", "info:||1", "finished:1:"}));
        QVERIFY(portClosedAtEnd(*rig.flasher));
        QVERIFY(rig.rec->progress.isEmpty());
    }

    // One answer out of two is enough for success. A missing version shows as ? in the log but
    // stays empty in the info and finished events. With neither answer the run fails and emits no
    // info event.
    void readBoardFirmware_data()
    {
        QTest::addColumn<bool>("answerVersion");
        QTest::addColumn<bool>("answerHardware");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("version and hardware")
            << true << true
            << QStringList({"log:Board: ORN:1.0.0 " + kHardware, "info:1.0.0|" + kHardware + "|0", "finished:1:1.0.0"});
        QTest::newRow("hardware only")
            << false << true
            << QStringList({"log:Board: ORN:? " + kHardware, "info:|" + kHardware + "|0", "finished:1:"});
        QTest::newRow("version only")
            << true << false << QStringList({"log:Board: ORN:1.0.0 ", "info:1.0.0||0", "finished:1:1.0.0"});
        QTest::newRow("no answer") << false << false
                                   << QStringList({"finished:0:No reply from the receiver. " + kReceiverV4WiringHint});
    }

    void readBoardFirmware()
    {
        QFETCH(bool, answerVersion);
        QFETCH(bool, answerHardware);
        QFETCH(QStringList, events);
        Rig rig(SimReceiverV4::Mode::Firmware);
        rig.sim.setAnswers(answerVersion, answerHardware);
        rig.readBoard(rig.sim.portName());
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->events, events);
        QVERIFY(portClosedAtEnd(*rig.flasher));
        const QString parity = parityViolation(*rig.flasher);
        QVERIFY2(parity.isEmpty(), qPrintable(parity));
        // The probe for a bootloader needs even parity and comes first. It finds none here, so
        // parity is switched off once for the firmware's text lines.
        QCOMPARE(rig.flasher->parityCalls(), QList<bool>({true, false}));
        QVERIFY(rig.sim.firmwareLines().contains(QStringLiteral("VER")));
        QCOMPARE(rig.sim.mode(), SimReceiverV4::Mode::Firmware);  // reading does not restart it
    }

    void readBoardCantOpenPort()
    {
        Rig rig;
        // A path of our own: the serial port takes a machine-wide lock file
        // named after it, which a fixed name would share with parallel runs.
        QTemporaryDir dir;
        // The directory exists but nothing is created in it, so the open is bound to fail.
        const QString missing = dir.path() + QStringLiteral("/ttyKIVO1");
        rig.readBoard(missing);
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->finishedCount, 1);
        QVERIFY(!rig.rec->ok);
        // The reason in the middle of the message is not fixed, so its two ends are compared.
        QVERIFY2(rig.rec->message.startsWith("Can't open " + missing + ": ")
                     && rig.rec->message.endsWith(QStringLiteral(". Close any other program using it.")),
                 qPrintable(rig.rec->message));
        // A failed open leaves no open event, and so no close is expected either.
        QVERIFY(rig.flasher->portEvents().isEmpty());
    }

    // Sizes around the 2048-byte page: exactly one page, one byte more, which reaches into a
    // second page, and 128 full pages.
    void updateWholeImage_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one page") << 2048;
        QTest::newRow("2049 bytes") << 2049;
        QTest::newRow("full size") << 262144;
    }

    void updateWholeImage()
    {
        QFETCH(int, size);
        Rig rig;
        const Image image = makeCheckedImage(size, QStringLiteral("2.4.0"));
        rig.update(image);
        QVERIFY(rig.rec->waitFinished(60000));
        // Comparing the message before ok makes a failed run show its error text in the test
        // output.
        QCOMPARE(rig.rec->message, QStringLiteral("2.4.0"));
        QVERIFY(rig.rec->ok);
        QCOMPARE(rig.rec->finishedCount, 1);

        // Rounds up to whole pages: for data of 2056 bytes, (2056 + 2047) / 2048 gives 2.
        const int pages = int((image.data.size() + 2047) / 2048);
        QCOMPARE(rig.programOps(), expectedFlashOps(image.data));
        QCOMPARE(rig.rec->progress, expectedProgress(pages));
        // Compared over the length of the image data rather than of the file, so padding must have
        // reached the flash too.
        QCOMPARE(rig.boot([&](Stm32BootloaderSim &b) { return b.flash().left(image.data.size()); }), image.data);
        QCOMPARE(rig.sim.mode(), SimReceiverV4::Mode::Firmware);

        // The complete log of a clean run, in order. The first line gives the file size and the
        // Programmed line the length of the image data; the two can differ through padding.
        QCOMPARE(rig.rec->logs,
                 QStringList({QStringLiteral("Firmware 2.4.0, %1 bytes.").arg(size),
                              "The board is already in the bootloader.", "Bootloader protocol 3.1, chip ID 0x467",
                              "Erasing page 0 (vector table).",
                              QStringLiteral("Programmed and verified %1 bytes (0 retries).").arg(image.data.size()),
                              "Update complete: running 2.4.0."}));
        QVERIFY(portClosedAtEnd(*rig.flasher));
        const QString parity = parityViolation(*rig.flasher);
        QVERIFY2(parity.isEmpty(), qPrintable(parity));
        // Even parity for the whole bootloader part, then none to ask the restarted firmware for
        // its version.
        QCOMPARE(rig.flasher->parityCalls(), QList<bool>({true, false}));
    }

    // The update must succeed whether or not the running firmware answers. The rows differ in the
    // second log line and in whether an info event appears.
    void updateThroughDfu_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QStringList>("firstLogs");
        QTest::addColumn<bool>("info");
        QTest::newRow("firmware answers")
            << true
            << QStringList({"Asking the firmware to restart into the bootloader (DFU).",
                            "Running firmware: 1.0.0 on " + kHardware})
            << true;
        QTest::newRow("firmware silent")
            << false
            << QStringList({"Asking the firmware to restart into the bootloader (DFU).",
                            "No reply from the firmware (continuing; it may be in OSD mode or too old)."})
            << false;
    }

    void updateThroughDfu()
    {
        QFETCH(bool, answers);
        QFETCH(QStringList, firstLogs);
        QFETCH(bool, info);
        Rig rig(SimReceiverV4::Mode::Firmware);
        rig.sim.setAnswers(answers, answers);
        rig.update(makeCheckedImage(4096, QStringLiteral("1.1.0")));
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->message, QStringLiteral("1.1.0"));
        QVERIFY(rig.rec->ok);
        // Index 0 is the line with the new version and size, so the two lines about the restart
        // begin at 1.
        QCOMPARE(rig.rec->logs.mid(1, 2), firstLogs);
        QCOMPARE(rig.rec->events.contains("info:1.0.0|" + kHardware + "|0"), info);
        QVERIFY(rig.rec->powerCycles.isEmpty());
        QVERIFY(rig.sim.firmwareLines().contains(QStringLiteral("DFU")));

        // Even for the probe, none for the firmware's lines, even again after
        // "DFU", none to ask the new firmware.
        QCOMPARE(rig.flasher->parityCalls(), QList<bool>({true, false, true, false}));
        const QString parity = parityViolation(*rig.flasher);
        QVERIFY2(parity.isEmpty(), qPrintable(parity));
        QVERIFY(portClosedAtEnd(*rig.flasher));
    }

    void updateWaitsForPowerCycle()
    {
        Rig rig(SimReceiverV4::Mode::Firmware);
        // A board that ignores DFU stays in its firmware, which forces the flasher to ask for a
        // power cycle.
        rig.sim.setIgnoreDfu(true);
        SimReceiverV4 *sim = &rig.sim;
        // Plays the user: when the flasher asks, the simulated board restarts into its bootloader.
        rig.onPowerCycle([sim] { sim->powerCycle(SimReceiverV4::Boot::Bootloader, 40); });
        rig.update(makeCheckedImage(4096, QStringLiteral("1.2.0")));
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->message, QStringLiteral("1.2.0"));
        const QStringList &ev = rig.rec->events;
        const qsizetype ask = ev.indexOf(
            "log:POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for 3 s...");
        // A missing line gives -1 and fails here as well.
        QVERIFY(ask > 0);
        QCOMPARE(ev.mid(ask + 1, 3), QStringList({"power:1", "power:0", "log:Bootloader found."}));
        QCOMPARE(rig.rec->powerCycles, QList<bool>({true, false}));
        // One more switch to even parity than when DFU works, which goes with listening during the
        // power cycle.
        QCOMPARE(rig.flasher->parityCalls(), QList<bool>({true, false, true, true, false}));
        const QString parity = parityViolation(*rig.flasher);
        QVERIFY2(parity.isEmpty(), qPrintable(parity));
    }

    void updatePowerCycleTimesOut()
    {
        Rig rig(SimReceiverV4::Mode::Firmware);
        rig.sim.setIgnoreDfu(true);
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.powerCycleMs = 300;
        rig.flasher->setTiming(t);
        rig.update(makeCheckedImage(4096, QStringLiteral("1.2.0")));
        QVERIFY(rig.rec->waitFinished());
        QCOMPARE(rig.rec->message, "The board did not enter the bootloader. " + kReceiverV4WiringHint);
        // The wait is logged in whole seconds, so 300 ms reads as 0 s.
        QVERIFY(rig.rec->logs.contains(
            "POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for 0 s..."));
        QCOMPARE(rig.rec->powerCycles, QList<bool>({true, false}));
        // Without contact to the bootloader nothing may be erased or written, so the old firmware
        // stays in place.
        QCOMPARE(rig.boot([](Stm32BootloaderSim &b) { return b.erases + b.writes; }), 0);
        QVERIFY(portClosedAtEnd(*rig.flasher));
    }

    void cancelDuringPowerCycleWait()
    {
        Rig rig(SimReceiverV4::Mode::Firmware);
        rig.sim.setIgnoreDfu(true);
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.powerCycleMs = 60000;  // the real wait: only the cancel can end it in time
        rig.flasher->setTiming(t);
        rig.update(makeCheckedImage(4096, QStringLiteral("1.2.0")));
        // The cancel must come after the wait has begun; an earlier one would end the run in
        // another step, without the power events.
        QVERIFY(rig.rec->waitFor(QStringLiteral("power:1")));
        rig.flasher->requestCancel();  // from the GUI side, as the dialog does
        QVERIFY(rig.rec->waitFinished(5000));
        // The request to power-cycle is withdrawn before the run is reported as finished, also on
        // a cancel.
        QCOMPARE(rig.rec->events.mid(rig.rec->events.size() - 2), QStringList({"power:0", "finished:0:Cancelled."}));
        QVERIFY(rig.rec->logs.contains(
            "POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for 60 s..."));
        QVERIFY(portClosedAtEnd(*rig.flasher));
    }

    void readBoardCancelledWhileProbing()
    {
        Rig rig(SimReceiverV4::Mode::Firmware);
        ReceiverV4Flasher::Timing t = fastFlasherTiming();
        t.probeMs = 60000;
        rig.flasher->setTiming(t);
        rig.readBoard(rig.sim.portName());
        // The first write shows that the probe is running. A cancel requested before readBoard
        // starts would be cleared by it and lost.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.flasher->writes().isEmpty(), 5000);
        rig.flasher->requestCancel();
        QVERIFY(rig.rec->waitFinished(5000));
        QCOMPARE(rig.rec->events, QStringList({"finished:0:cancelled"}));
        QVERIFY(portClosedAtEnd(*rig.flasher));
    }

    // Bytes trickling in one by one at 115200 baud, as from the real cable.
    void updateOverPacedWire()
    {
        Rig rig;
        // With even parity a byte takes 11 bits on the wire (start, 8 data, parity, stop), about
        // 95 microseconds at 115200 baud.
        rig.sim.setByteTimeNs(SimReceiverV4::kByteTimeNs8E1);
        // One page and 8 bytes: enough to reach a second page and a short last block while the
        // slow wire stays bearable.
        const Image image = makeCheckedImage(2056, QStringLiteral("5.0.0"));
        rig.update(image);
        QVERIFY(rig.rec->waitFinished(20000));
        QCOMPARE(rig.rec->message, QStringLiteral("5.0.0"));
        QCOMPARE(rig.programOps(), expectedFlashOps(image.data));
        QCOMPARE(rig.boot([&](Stm32BootloaderSim &b) { return b.flash().left(image.data.size()); }), image.data);
    }

    // A cancel left over from before the start must not stop the next run.
    void readBoardClearsAnEarlierCancel()
    {
        Rig rig;
        rig.flasher->requestCancel();
        rig.readBoard(rig.sim.portName());
        QVERIFY(rig.rec->waitFinished());
        QVERIFY(rig.rec->ok);
    }

};

// Runs with a core application and no GUI. The moc output is included below because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestReceiverV4Flasher)
#include "tst_receiverv4flasher.moc"
