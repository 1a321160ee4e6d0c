/*
 * Runs the motion controller against a simulated board and compares the frames the board receives
 * with worked-out values. Pattern tests are computed on the host and stream position frames,
 * command '6', one per tick; board tests ('T') and haptic tests ('V') send one frame and wait for
 * the board's "#TST ... done" line or a fallback timer. The full test chains both kinds until its
 * time is up. Most cases connect and greet the board, drop the frames seen so far with takeFrames,
 * start a test, and then check frames, status lines and the started and finished signals.
 */
#include "motionrig.h"

using velarc::MotionSystemController;
using velarc::MotionSystemSettings;
using kivotest::MotionRig;
using kivotest::waitUntil;
using Dof = velarc::MotionSystemController::Dof;
using Slots = std::array<int, 6>;

// Lets QtTest carry the array in a data column. The alias is needed because the comma in
// std::array<int, 6> would split the macro argument, and the macro must stand at global scope.
Q_DECLARE_METATYPE(Slots)

namespace {

constexpr int C = 32767; // centre

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The first argument of testStarted is the degree of freedom and the second the travel in percent.
Dof startedDof(const QSignalSpy &spy, int i = 0)
{
    return qvariant_cast<Dof>(spy.at(i).at(0));
}

// Value of a slot with factor c at full envelope and sin = +1, 30 % travel.
int peak(int c)
{
    // 30 % of 32767 is 9830.1, so the ends are 42597.1 and 22936.9. The expected values drop the
    // fraction, hence 22936 and not 22937.
    return c > 0 ? 42597 : c < 0 ? 22936 : C;
}

} // namespace

// Board, degree-of-freedom, full system and haptic tests against the simulated board.
class TestMotionPlatformTests : public QObject
{
    Q_OBJECT
private slots:
    // Follows one 5 s pattern from start to end. A tick stands for 20 ms of pattern time, so 250
    // ticks cover the test, and frame index n holds the value at (n + 1) · 20 ms.
    void patternExampleValues()
    {
        MotionRig rig;
        rig.manualTicks();
        QVERIFY(rig.connectAndGreet());
        // Connecting exchanges frames and status lines of its own; both records are emptied so
        // that the counts below belong to the test.
        rig.board.takeFrames();
        rig.statuses.clear();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);

        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Pitch, 30, 50, 5));
        QCOMPARE(started.size(), 1);
        QCOMPARE(startedDof(started), MotionSystemController::Pitch);
        QCOMPARE(started.at(0).at(1).toInt(), 30);
        QCOMPARE(rig.statuses, QStringList{"Testing Pitch — travel 30%, 0.50 Hz, 5 s"});
        QVERIFY(rig.ctrl.isTestRunning());
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty()); // the first frame waits for the first tick

        rig.tick(250);
        QVERIFY(rig.board.waitForFrames(250));
        const auto f = rig.positionFrames();
        QCOMPARE(f.size(), 250);
        // Front slots have factor -1, rear slots +1 on Pitch; yaw and surge stay.
        QCOMPARE(f.at(24), (Slots{24575, 24575, 40958, 40958, C, C}));  // 0.5 s, still fading in
        // The first check above is at 0.5 s, where sin is 1 and the 0.6 s ramp has reached 0.5 /
        // 0.6: 9830.1 · 0.833 = 8191.75, giving 24575 and 40958. Here the ramp is over and sin is
        // -1, so the front slots, with factor -1, go up.
        QCOMPARE(f.at(74), (Slots{42597, 42597, 22936, 22936, C, C}));  // 1.5 s
        QCOMPARE(f.at(124), (Slots{22936, 22936, 42597, 42597, C, C})); // 2.5 s
        QCOMPARE(f.last(), (Slots{C, C, C, C, C, C}));
        // Exactly 250 position frames and no other command: the return to centre is the last
        // pattern frame, not a separate order to the board.
        QCOMPARE(rig.board.commands(), QString(250, QLatin1Char('6')));
        QCOMPARE(rig.board.badFrames(), 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.statuses.last(), QStringLiteral("Test finished — recentered to park"));
        QVERIFY(!rig.ctrl.isTestRunning());

        rig.tick(5); // a stray tick after the end sends nothing
        QVERIFY(rig.settle());
        QCOMPARE(rig.board.frames().size(), 250);
    }

    // The factor of each slot for one degree of freedom: 1 follows the sine, -1 runs against it
    // and 0 stays at centre. Platform 2 has no pitch, roll or heave pattern, but such a test still
    // runs and sends centred frames.
    void patternSlotsPerPlatform_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("dof");
        QTest::addColumn<Slots>("factors");
        QTest::newRow("5 surge") << 5 << int(MotionSystemController::Surge) << Slots{0, 0, 0, 0, 0, 1};
        QTest::newRow("5 yaw") << 5 << int(MotionSystemController::Yaw) << Slots{0, 0, 0, 0, 1, 0};
        QTest::newRow("5 roll") << 5 << int(MotionSystemController::Roll) << Slots{1, -1, 1, -1, 0, 0};
        QTest::newRow("5 heave") << 5 << int(MotionSystemController::Heave) << Slots{1, 1, 1, 1, 0, 0};
        QTest::newRow("3 pitch") << 3 << int(MotionSystemController::Pitch) << Slots{-1, -1, 1, 1, 0, 0};
        // The 3 DOF platform has four actuators, yet surge is still written to the sixth slot and
        // yaw to the fifth.
        QTest::newRow("3 surge, empty slot") << 3 << int(MotionSystemController::Surge) << Slots{0, 0, 0, 0, 0, 1};
        QTest::newRow("3 yaw, empty slot") << 3 << int(MotionSystemController::Yaw) << Slots{0, 0, 0, 0, 1, 0};
        QTest::newRow("2 traction loss") << 2 << int(MotionSystemController::Yaw) << Slots{1, -1, 0, 0, 0, 0};
        QTest::newRow("2 pitch stays centred") << 2 << int(MotionSystemController::Pitch) << Slots{0, 0, 0, 0, 0, 0};
        QTest::newRow("2 roll stays centred") << 2 << int(MotionSystemController::Roll) << Slots{0, 0, 0, 0, 0, 0};
        QTest::newRow("2 heave stays centred") << 2 << int(MotionSystemController::Heave) << Slots{0, 0, 0, 0, 0, 0};
    }

    void patternSlotsPerPlatform()
    {
        QFETCH(int, platform);
        QFETCH(int, dof);
        QFETCH(Slots, factors);
        MotionRig rig;
        rig.manualTicks();
        rig.ctrl.setPlatformDof(platform);
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        // 1 s: ramp 0.25 s, so 0.5 s is at full envelope and sin(2π·0.5·0.5) = 1.
        QVERIFY(rig.ctrl.startDofTest(dof, 30, 50, 1));
        // One second is 50 ticks, and the last of them also ends the test.
        rig.tick(50);
        QVERIFY(rig.board.waitForFrames(50));
        const auto f = rig.positionFrames();
        QCOMPARE(f.size(), 50);
        Slots expected;
        for (int k = 0; k < 6; ++k)
            expected[size_t(k)] = peak(factors[size_t(k)]);
        // Index 24 is tick 25, at 0.5 s. Sine and envelope are both 1 there, so a slot shows its
        // factor as one of the three values of peak().
        QCOMPARE(f.at(24), expected);
        QCOMPARE(f.last(), (Slots{C, C, C, C, C, C}));
        QVERIFY(!rig.ctrl.isTestRunning());
    }

    // The ramp takes 0.25 s in a 1 s test and 0.6 s in a 30 s test, so short tests still reach
    // full travel. At tick 5, 0.1 / 0.25 = 0.4 of 9830.1 is 3932, and 32767 + 3932 = 36699.
    void rampLength_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("value");
        // Heave at 2.5 Hz: sin = 1 at 0.1 s, 0.5 s, 0.9 s.
        QTest::newRow("1 s, 0.1 s into a 0.25 s ramp") << 1 << 5 << 36699;
        QTest::newRow("1 s, past the ramp") << 1 << 25 << 42597;
        // Tick 25 is 0.5 s, so the envelope is 0.5 / 0.6 and the value 40958. With the short ramp
        // of the 1 s test it would already be 42597.
        QTest::newRow("30 s, 0.5 s into a 0.6 s ramp") << 30 << 25 << 40958;
        QTest::newRow("30 s, past the ramp") << 30 << 45 << 42597;
    }

    void rampLength()
    {
        QFETCH(int, seconds);
        QFETCH(int, frame);
        QFETCH(int, value);
        MotionRig rig;
        rig.manualTicks();
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Heave, 30, 250, seconds));
        rig.tick(frame);
        QVERIFY(rig.board.waitForFrames(frame));
        // frame counts ticks from 1 while the list starts at 0. Slot 0 is enough because heave
        // moves the four corner slots alike.
        QCOMPARE(rig.positionFrames().at(frame - 1)[0], value);
        rig.ctrl.release();
    }

    // The envelope falls at the end as it rose at the start, so the platform does not jump to
    // centre.
    void fadeOutAtTheEnd()
    {
        MotionRig rig;
        rig.manualTicks();
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        // 0.5 Hz, 1 s: at 0.9 s the envelope is 0.1 / 0.25 and sin(0.9π) > 0.
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Heave, 100, 50, 1));
        // 45 ticks of 20 ms give 0.9 s, which leaves 0.1 s of the 0.25 s fade.
        rig.tick(45);
        QVERIFY(rig.board.waitForFrames(45));
        QCOMPARE(rig.positionFrames().at(44)[0], 36817); // 0.4 · sin(0.9π) · 32767 + 32767
        rig.ctrl.release();
    }

    // Some tests are handed to the board instead of being streamed: heave on platform 3 and surge
    // on platform 2. On platform 5 the same two are streamed as patterns.
    void boardRoutedDofTests_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("dof");
        QTest::addColumn<bool>("board");
        QTest::newRow("3 heave") << 3 << int(MotionSystemController::Heave) << true;
        QTest::newRow("2 surge") << 2 << int(MotionSystemController::Surge) << true;
        QTest::newRow("3 pitch") << 3 << int(MotionSystemController::Pitch) << false;
        QTest::newRow("5 heave") << 5 << int(MotionSystemController::Heave) << false;
        QTest::newRow("5 surge") << 5 << int(MotionSystemController::Surge) << false;
    }

    void boardRoutedDofTests()
    {
        QFETCH(int, platform);
        QFETCH(int, dof);
        QFETCH(bool, board);
        MotionRig rig;
        rig.manualTicks();
        // A negative delay keeps the board from reporting the end by itself, so the test is still
        // running at the final check.
        rig.board.setTestDoneDelay(-1);
        rig.ctrl.setPlatformDof(platform);
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        QVERIFY(rig.ctrl.startDofTest(dof, 40, 50, 5));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(1).toInt(), 40);
        // One tick makes a pattern test send its first frame. A board test has sent its frame at
        // the start, and the tick must add nothing to it.
        rig.tick(1);
        QVERIFY(rig.board.waitForFrames(1));
        QVERIFY(rig.settle());
        if (board) {
            // A routed test is announced as heave even when surge was asked for, since the board
            // gets a plain "all actuators" order.
            QCOMPARE(startedDof(started), MotionSystemController::Heave);
            QCOMPARE(rig.board.commands(), QStringLiteral("T"));
            // The fields are actuator, travel, frequency in two bytes with the high byte first,
            // and seconds: FF for all, 0x28 = 40 %, 0x0032 = 50 for 0.50 Hz, and 5 s.
            QCOMPARE(rig.board.frames().at(0).fields, hex("ff28003205"));
        } else {
            QCOMPARE(int(startedDof(started)), dof);
            QCOMPARE(rig.board.commands(), QStringLiteral("6"));
        }
        QVERIFY(rig.ctrl.isTestRunning());
    }

    // Out-of-range values are clamped, not refused, and the clamped duration also sets the
    // fallback timer.
    void boardTestClampsAndEnds()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        rig.statuses.clear();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startTest(0, 2, 500, 0));
        // The 0 s asked for becomes 1 s: 1 · 1000 + 2500 = 3500 ms. The board gets that long to
        // report the end before the controller gives up waiting.
        QCOMPARE(rig.timer("boardTestFallback")->interval(), 3500);
        QVERIFY(rig.timer("boardTestFallback")->isActive());
        QCOMPARE(startedDof(started), MotionSystemController::Heave);
        QCOMPARE(started.at(0).at(1).toInt(), 2); // as asked, not as sent
        QVERIFY(rig.statuses.isEmpty());
        QVERIFY(rig.ctrl.isTestRunning());

        // wait() runs the event loop that delivers the board's report. Nothing has run it since
        // the start, so the signal cannot have been missed.
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.board.frames().at(0).command, 'T');
        // Travel 2 is raised to 5, frequency 500 is cut to 300 (0x012C) and 0 s is raised to 1.
        QCOMPARE(rig.board.frames().at(0).fields, hex("0005012c01"));
        QCOMPARE(rig.statuses, QStringList{"#TST done#"});
        QVERIFY(!rig.ctrl.isTestRunning());
        QVERIFY(!rig.timer("boardTestFallback")->isActive());

        // Clamped at the other end too.
        rig.board.takeFrames();
        // The upper and lower limits swapped round: travel 300 becomes 100 (0x64), frequency 1
        // becomes 10 (0x000A) and 99 s becomes 30 (0x1E), so the timer is 30 · 1000 + 2500 = 32500
        // ms.
        QVERIFY(rig.ctrl.startTest(-1, 300, 1, 99));
        QCOMPARE(rig.timer("boardTestFallback")->interval(), 32500);
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.board.frames().at(0).fields, hex("ff64000a1e"));
    }

    // A haptic test shares the fallback timer and the end report with board tests, but its frame
    // has a one-byte frequency and limits of its own.
    void hapticTestFrame()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        // Remembers where the raw stream stands, so that the framing bytes around the fields can
        // be compared as well.
        const qsizetype before = rig.board.rawReceived().size();
        rig.statuses.clear();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        // Sent as FF, 50 (0x32), 80 (0x50) and 30 (0x1E): each of the last three values is cut to
        // its maximum.
        QVERIFY(rig.ctrl.startHapticTest(-1, 60, 100, 40));
        QCOMPARE(rig.timer("boardTestFallback")->interval(), 32500);
        QCOMPARE(startedDof(started), MotionSystemController::Heave);
        // The travel argument is 0 for a haptic test, not the strength that was asked for.
        QCOMPARE(started.at(0).at(1).toInt(), 0);
        QVERIFY(rig.statuses.isEmpty());
        QVERIFY(finished.wait(10000));
        // Eight bytes: 'P', 'V', four fields, "!!".
        QCOMPARE(rig.board.rawReceived().mid(before), QByteArray("PV\xFF\x32\x50\x1E!!", 8));
        QCOMPARE(rig.board.badFrames(), 0);

        rig.board.takeFrames();
        // The minimums: 0 becomes 1, frequency 1 becomes 5 and 0 s becomes 1 s, so the timer drops
        // to 3500 ms.
        QVERIFY(rig.ctrl.startHapticTest(3, 0, 1, 0));
        QCOMPARE(rig.timer("boardTestFallback")->interval(), 3500);
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.board.frames().at(0).fields, hex("03010501"));
    }

    void boardTestFallback()
    {
        MotionRig rig;
        auto t = rig.ctrl.timing();
        // Shortened so that the fallback fires quickly: 2 s · 10 + 20 = 40 ms. The timing is set
        // before the test starts, because the interval is worked out at the start.
        t.fallbackMsPerSecond = 10;
        t.fallbackExtraMs = 20;
        rig.ctrl.setTiming(t);
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        rig.statuses.clear();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startTest(1, 50, 100, 2));
        QCOMPARE(rig.timer("boardTestFallback")->interval(), 40);
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.statuses, QStringList{"Board test assumed finished (no #TST done# seen)"});
        QVERIFY(!rig.ctrl.isTestRunning());
        // A late report is only a line.
        rig.board.sendLine("#TST done#");
        // By now the fallback has ended the test. The late line is still passed on as status, but
        // it must not emit testFinished a second time.
        QVERIFY(rig.hasStatus("#TST done#"));
        QCOMPARE(finished.size(), 1);
    }

    // A line ends a board test when it contains "#TST" and, later, "done", wherever they stand in
    // it. Progress lines are just shown, and without a running test a "done" line has no further
    // effect.
    void testReports()
    {
        MotionRig rig;
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        rig.statuses.clear();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        rig.board.sendLine("#TST step 3");
        rig.board.sendLine("#TST done");
        QVERIFY(rig.sync());
        QCOMPARE(rig.statuses, (QStringList{"#TST step 3", "#TST done"}));
        // Both lines have been processed by now, as sync() has returned and they are in statuses,
        // so a count of 0 means ignored and not late.
        QCOMPARE(finished.size(), 0);

        QVERIFY(rig.ctrl.startTest(0, 50, 100, 5));
        rig.board.sendLine("#TST step 3");
        QVERIFY(rig.sync());
        QVERIFY(rig.ctrl.isTestRunning());
        // Text before the marker and between the two words must not hide the end of the test.
        rig.board.sendLine("board #TST all done");
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.statuses.last(), QStringLiteral("board #TST all done"));
        QVERIFY(!rig.ctrl.isTestRunning());
    }

    // A row gives the state to set up, the kind of test to start and the exact error. The pattern
    // test has its own wording for a missing heartbeat and for FAIL, so those rows stand apart
    // from the loops.
    void refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        const QString notReady = QStringLiteral("Controller is in \"%1\" state — tests need \"ready\"");
        for (const char *call : {"board", "pattern", "full", "haptic"}) {
            QTest::addRow("closed %s", call) << "closed" << call << "Not connected";
            QTest::addRow("running %s", call) << "running" << call << "Test already running";
        }
        for (const char *call : {"board", "full", "haptic"}) {
            // Before the first heartbeat the controller knows no state, so the message quotes an
            // empty one.
            QTest::addRow("no heartbeat %s", call) << "no heartbeat" << call << notReady.arg(QString());
            QTest::addRow("FAIL %s", call) << "FAIL" << call << notReady.arg("FAIL");
        }
        QTest::newRow("no heartbeat pattern") << "no heartbeat" << "pattern"
                                              << "Waiting for controller status (heartbeat) — try again in a moment";
        QTest::newRow("FAIL pattern") << "FAIL" << "pattern"
                                      << notReady.arg("FAIL") + " (use Auto Home after fixing the cause)";
        QTest::newRow("released pattern") << "released" << "pattern" << notReady.arg("released");
        QTest::newRow("bad dof") << "ready" << "bad dof" << "Unknown degree of freedom 7";
    }

    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, call);
        QFETCH(QString, error);
        MotionRig rig;
        rig.board.setTestDoneDelay(-1);
        // Connecting without the greeting leaves the port open but the state unknown. For "closed"
        // neither branch connects.
        if (setup == QLatin1String("no heartbeat")) {
            QVERIFY(rig.ctrl.connectPort(rig.board.portPath()));
        } else if (setup != QLatin1String("closed")) {
            // Set before connecting, so the greeting already reports this state and the controller
            // never sees "ready".
            if (setup == QLatin1String("FAIL") || setup == QLatin1String("released"))
                rig.board.setState(setup);
            QVERIFY(rig.connectAndGreet());
        }
        if (setup == QLatin1String("running")) {
            QVERIFY(rig.ctrl.startTest(-1, 50, 100, 5));
            // The frame of the test that is already running must have arrived before takeFrames
            // below, or it would be counted against the refused one.
            QVERIFY(rig.board.waitForCommand('T'));
        }
        rig.board.takeFrames();
        rig.errors.clear();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        // In the "running" rows the first test must go on, so the flag is compared with its
        // earlier value instead of false.
        const bool wasRunning = rig.ctrl.isTestRunning();

        bool ok = true;
        if (call == QLatin1String("board"))
            ok = rig.ctrl.startTest(0, 50, 100, 5);
        else if (call == QLatin1String("pattern"))
            ok = rig.ctrl.startDofTest(MotionSystemController::Pitch, 50, 100, 5);
        else if (call == QLatin1String("full"))
            ok = rig.ctrl.startFullTest(1);
        else if (call == QLatin1String("haptic"))
            ok = rig.ctrl.startHapticTest(0, 20, 8, 2);
        else
            ok = rig.ctrl.startDofTest(7, 50, 100, 5);
        QVERIFY(!ok);
        // Exactly one error: a refusal stops at the first reason it meets.
        QCOMPARE(rig.errors, QStringList{error});
        QCOMPARE(started.size(), 0);
        QCOMPARE(rig.ctrl.isTestRunning(), wasRunning);
        // Gives a wrongly sent frame time to arrive; without the pause the empty check could pass
        // too early.
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
    }

    // The actuator index counts from 0, and -1 means all. Platforms 5, 3 and 2 have six, four and
    // two actuators.
    void actuatorRange_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("actuator");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("5: all") << 5 << -1 << true;
        QTest::newRow("5: A6") << 5 << 5 << true;
        QTest::newRow("5: 6") << 5 << 6 << false;
        // 255 is the byte that means "all" on the wire, and 256 would become 0 if cut to one byte.
        // Checking the range before the conversion keeps both from moving actuators nobody asked
        // for.
        QTest::newRow("5: 255") << 5 << 255 << false;
        QTest::newRow("5: 256") << 5 << 256 << false;
        QTest::newRow("5: -2") << 5 << -2 << false;
        QTest::newRow("3: A4") << 3 << 3 << true;
        QTest::newRow("3: A5") << 3 << 4 << false;
        QTest::newRow("2: A2") << 2 << 1 << true;
        QTest::newRow("2: A3") << 2 << 2 << false;
    }

    void actuatorRange()
    {
        QFETCH(int, platform);
        QFETCH(int, actuator);
        QFETCH(bool, accepted);
        MotionRig rig;
        rig.board.setTestDoneDelay(-1);
        rig.ctrl.setPlatformDof(platform);
        QVERIFY(rig.connectAndGreet());
        // Board and haptic tests must apply the same range, so both are tried on one connection.
        for (const bool haptic : {false, true}) {
            rig.board.takeFrames();
            rig.errors.clear();
            const bool ok = haptic ? rig.ctrl.startHapticTest(actuator, 20, 8, 2)
                                   : rig.ctrl.startTest(actuator, 50, 100, 2);
            QCOMPARE(ok, accepted);
            if (accepted) {
                QVERIFY(rig.board.waitForFrames(1));
                QCOMPARE(rig.board.frames().at(0).command, haptic ? 'V' : 'T');
                QCOMPARE(rig.board.frames().at(0).u8(0), actuator < 0 ? 0xFF : actuator);
                // Ends the accepted test; otherwise the haptic round would be refused as already
                // running. Waiting for 'R' keeps that frame out of the next round's list.
                rig.ctrl.release();
                QVERIFY(rig.board.waitForCommand('R'));
            } else {
                QCOMPARE(rig.errors, QStringList{QStringLiteral("There is no actuator %1 on this platform").arg(actuator)});
                QVERIFY(!rig.ctrl.isTestRunning());
                QVERIFY(rig.settle());
                QVERIFY(rig.board.frames().isEmpty());
            }
        }
    }

    // The board does not echo the actuator map here. That matters when the map differs from the
    // identity, because the board may then still drive the old positions.
    void unconfirmedMapWarning()
    {
        MotionRig rig;
        rig.manualTicks();
        rig.board.setEchoMap(false);
        QVERIFY(rig.connectAndGreet());
        rig.statuses.clear();
        // Identity slots: an unconfirmed map moves the right actuators anyway.
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Roll, 30, 50, 5));
        QVERIFY(rig.statuses.first().startsWith(QStringLiteral("Testing Roll")));
        rig.ctrl.release();

        MotionSystemSettings s = rig.ctrl.settings();
        // Swaps the first two actuators. Roll moves these two in opposite directions, so an
        // unapplied map would reverse them.
        s.actuatorSlots = {1, 0, 2, 3, 4, 5};
        rig.ctrl.applySettings(s);
        rig.statuses.clear();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        // The warning does not block the test: it starts as usual, with the warning as the first
        // status line.
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Roll, 30, 50, 5));
        const QString warning = QStringLiteral("! Actuator positions not confirmed by the controller — Roll may move "
                                               "the wrong actuators. Flash the latest firmware.");
        QCOMPARE(rig.statuses.at(0), warning);
        QVERIFY(rig.statuses.at(1).startsWith(QStringLiteral("Testing Roll")));
        QCOMPARE(started.size(), 1);
        // The warning comes even when the test is then refused.
        rig.statuses.clear();
        QVERIFY(!rig.ctrl.startDofTest(MotionSystemController::Roll, 30, 50, 5));
        QCOMPARE(rig.statuses, QStringList{warning});
        QCOMPARE(rig.errors.last(), QStringLiteral("Test already running"));
    }

    // Three ways to lose the ready state: a fault, a release reported by the board, and silence
    // until the watchdog runs out.
    void leavingReadyStopsAPatternTest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("fault") << "fault";
        QTest::newRow("released by the board") << "released";
        QTest::newRow("heartbeats stop") << "silent";
    }

    void leavingReadyStopsAPatternTest()
    {
        QFETCH(QString, how);
        MotionRig rig;
        rig.manualTicks();
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Heave, 50, 100, 10));
        // Three frames are sent and awaited before the state changes. The unchanged count of 3 at
        // the end then proves that the stream stopped.
        rig.tick(3);
        QVERIFY(rig.board.waitForFrames(3));
        rig.statuses.clear();

        if (how == QLatin1String("silent")) {
            auto t = rig.ctrl.timing();
            t.watchdogMs = 50;
            rig.ctrl.setTiming(t);
            rig.board.sendHeartbeat(); // rearms the watchdog with the short interval
        } else {
            // The change on the board reaches the controller with the next heartbeat, so one is
            // sent at once instead of waiting for it.
            if (how == QLatin1String("fault"))
                rig.board.fail();
            else
                rig.board.releaseMotion();
            rig.board.sendHeartbeat();
        }
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(rig.statuses.contains(QStringLiteral("Test stopped (controller left ready state)")));
        QVERIFY(!rig.ctrl.isTestRunning());
        QVERIFY(!rig.timer("testTick")->isActive());
        // Manual ticks after the stop stand for a timer event that was already on its way; they
        // must send nothing.
        rig.tick(5);
        QVERIFY(rig.settle());
        QCOMPARE(rig.board.frames().size(), 3);
    }

    // In a full test a pattern step ends the whole run when the board leaves ready, and no further
    // step is scheduled.
    void leavingReadyStopsAFullTestPatternStep()
    {
        MotionRig rig;
        rig.manualTicks();
        // The fake clock stands still, so the minute cannot run out before the pattern step is
        // reached.
        rig.useFakeClock();
        auto t = rig.ctrl.timing();
        t.stepDelayMs = 1;
        rig.ctrl.setTiming(t);
        QVERIFY(rig.connectAndGreet());
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startFullTest(1));
        // Board steps end at once on this board; wait for the first pattern step.
        QVERIFY(waitUntil([&] { return rig.timer("testTick")->isActive(); }, 5000));
        QVERIFY(rig.statuses.last().contains(QStringLiteral(": Pitch — travel 60%")));
        rig.board.takeFrames();
        rig.tick(3);
        rig.board.fail();
        rig.board.sendHeartbeat();
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full system test stopped (controller left ready state)"));
        QVERIFY(!rig.ctrl.isTestRunning());
        QVERIFY(!rig.timer("fullTestStep")->isActive());
        QVERIFY(rig.board.waitForFrames(3));
        QVERIFY(rig.settle());
        // The step and the full test stop together but must emit testFinished just once.
        QCOMPARE(finished.size(), 1);
        // Three pattern frames and nothing after them: neither a further step nor a release
        // command.
        QCOMPARE(rig.board.commands(), QStringLiteral("666"));
    }

    void releaseStopsEveryTest_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pattern") << "pattern";
        QTest::newRow("board") << "board";
        QTest::newRow("haptic") << "haptic";
        QTest::newRow("full") << "full";
    }

    // Starts one kind of test, releases, and checks that nothing of it is left: no active timer,
    // no further frame and no second finished signal.
    void releaseStopsEveryTest()
    {
        QFETCH(QString, kind);
        MotionRig rig;
        rig.manualTicks();
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        if (kind == QLatin1String("pattern"))
            QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Roll, 50, 100, 5));
        else if (kind == QLatin1String("board"))
            QVERIFY(rig.ctrl.startTest(0, 50, 100, 5));
        else if (kind == QLatin1String("haptic"))
            QVERIFY(rig.ctrl.startHapticTest(0, 20, 8, 2));
        else
            QVERIFY(rig.ctrl.startFullTest(5));
        QVERIFY(rig.ctrl.isTestRunning());
        // Board, haptic and full tests send their first frame at the start; it must arrive before
        // takeFrames, or it would show up beside the 'R'. A pattern test sends nothing until its
        // first tick.
        if (kind != QLatin1String("pattern"))
            QVERIFY(rig.board.waitForFrames(1));
        rig.board.takeFrames();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        rig.ctrl.release();
        // Checked without running the event loop, so testFinished is emitted inside release()
        // itself and not when the board answers.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.ctrl.isTestRunning());
        for (const char *name : {"testTick", "boardTestFallback", "fullTestStep"})
            QVERIFY2(!rig.timer(name)->isActive(), name);
        QVERIFY(rig.board.waitForCommand('R'));
        QCOMPARE(rig.board.commands(), QStringLiteral("R"));
        // Nothing left to end later.
        rig.board.sendLine("#TST done#");
        QVERIFY(rig.sync());
        QCOMPARE(finished.size(), 1);
    }

    // A pattern test reports its end when the link closes, while a board test just drops its
    // running flag and its timer, so the count stays at 1 over the second disconnect.
    void disconnectDuringTests()
    {
        MotionRig rig;
        rig.manualTicks();
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Roll, 50, 100, 5));
        rig.ctrl.disconnectPort();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.ctrl.isTestRunning());

        // A board test ends silently with the link.
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.ctrl.startTest(0, 50, 100, 5));
        rig.ctrl.disconnectPort();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.ctrl.isTestRunning());
        QVERIFY(!rig.timer("boardTestFallback")->isActive());

        // The cable pulled during a pattern test.
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Roll, 50, 100, 5));
        rig.board.unplug();
        // The loss of the port is noticed in the event loop, unlike disconnectPort, where the
        // signal has already been emitted on return.
        QVERIFY(finished.wait(10000));
        QVERIFY(!rig.ctrl.isConnected());
        QCOMPARE(rig.errors.last(), QStringLiteral("Motion controller disconnected (port lost)"));
    }

    // A pattern test keeps streaming positions, so other movement commands would fight with it and
    // are refused. During a board test the host sends no positions, and the same commands go
    // through.
    void commandsDuringTests()
    {
        MotionRig rig;
        rig.manualTicks();
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Pitch, 50, 100, 5));
        rig.board.takeFrames();
        rig.errors.clear();
        rig.ctrl.home();
        rig.ctrl.toggleCalibration();
        QVERIFY(!rig.ctrl.moveActuator(0, 50));
        // Three calls are refused but only two error lines appear; moveActuator also answers with
        // its return value.
        QCOMPARE(rig.errors, (QStringList{"Test running — wait for it to finish", "Test running — wait for it to finish"}));
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
        rig.ctrl.release();
        QVERIFY(rig.board.waitForCommand('R'));

        // A board-run test does not block them.
        rig.board.takeFrames();
        QVERIFY(rig.ctrl.startTest(0, 50, 100, 5));
        QVERIFY(rig.board.waitForCommand('T'));
        rig.board.takeFrames();
        rig.ctrl.home();
        rig.ctrl.toggleCalibration();
        QVERIFY(rig.ctrl.moveActuator(0, 50));
        QVERIFY(rig.board.waitForFrames(3));
        // Home, calibration and move arrive in call order while the board test stays marked as
        // running.
        QCOMPARE(rig.board.commands(), QStringLiteral("HZM"));
        QVERIFY(rig.ctrl.isTestRunning());
    }

    // The pattern frames follow from the durations at 50 frames a second: 8 s gives 400 and 5 s
    // gives 250. Platform 2 has no pitch or roll pattern, so it runs traction loss twice with
    // different settings.
    void fullTestScript_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("actuators");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<int>("patternFrames");
        QTest::newRow("2 DOF") << 2 << 2
                               << QStringList{"traction loss (opposed) — travel 60%, 1.00 Hz, 8 s",
                                              "traction loss (opposed) — travel 30%, 2.00 Hz, 5 s"}
                               << 400 + 250;
        QTest::newRow("3 DOF") << 3 << 4
                               << QStringList{"Pitch — travel 60%, 1.00 Hz, 8 s", "Roll — travel 60%, 1.00 Hz, 8 s"}
                               << 400 + 400;
        QTest::newRow("5 DOF") << 5 << 6
                               << QStringList{"Pitch — travel 60%, 1.00 Hz, 8 s", "Roll — travel 60%, 1.00 Hz, 8 s"}
                               << 400 + 400;
    }

    // Plays the script once and compares the announced steps, the 'T' frames and the position
    // frames with lists built here. With a still clock each line shows the full minute left.
    void fullTestScript()
    {
        QFETCH(int, platform);
        QFETCH(int, actuators);
        QFETCH(QStringList, patterns);
        QFETCH(int, patternFrames);
        MotionRig rig;
        rig.useFakeClock();
        auto t = rig.ctrl.timing();
        t.stepDelayMs = 1;
        // Ticks fire as fast as the event loop allows. A tick still counts as 20 ms of pattern
        // time, so the frame count and values stay the same while the test runs in a fraction of
        // the time.
        t.testTickMs = 0;
        rig.ctrl.setTiming(t);
        rig.ctrl.setPlatformDof(platform);
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        rig.statuses.clear();
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);

        // One pass of the script, then the minute is up at the next step boundary.
        const int steps = 2 * actuators + 4;
        QStringList stepLines;
        connect(&rig.ctrl, &MotionSystemController::statusLine, &rig.ctrl, [&](const QString &line) {
            // Room for one line more than a full pass, so a script that wrongly goes on makes the
            // lists differ instead of passing unnoticed.
            if (line.startsWith(QLatin1String("Full test [")) && stepLines.size() < steps + 1) {
                stepLines << line;
                // The handler runs while the last step is being announced, when its length is
                // already fixed. That step therefore plays in full, and the run ends at the next
                // boundary. For six actuators this is step 2 · 6 + 4 = 16.
                if (stepLines.size() == steps)
                    rig.fakeNow = 60000;
            }
        });
        QVERIFY(rig.ctrl.startFullTest(1));
        QCOMPARE(started.size(), 1);
        QCOMPARE(startedDof(started), MotionSystemController::Heave);
        QCOMPARE(started.at(0).at(1).toInt(), 100);
        QCOMPARE(rig.statuses.first(), QStringLiteral("Full system test started — 1 min"));
        QVERIFY(finished.wait(20000));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full system test complete"));
        QVERIFY(!rig.ctrl.isTestRunning());

        QStringList expected;
        QList<QByteArray> expectedT;
        // Builds the fields of a 'T' frame: the frequency takes two bytes, so 200 becomes 00 C8,
        // and -1 becomes FF for all actuators.
        auto fields = [](int a, int pct, int freq, int secs) {
            QByteArray b;
            b.append(char(a < 0 ? 0xFF : a)).append(char(pct)).append(char(freq >> 8)).append(char(freq & 0xFF)).append(char(secs));
            return b;
        };
        // The order is fixed: a slow, wide pass over the single actuators, a fast, small one, then
        // two steps with all of them, and the patterns last. Actuators are shown from 1 but sent
        // from 0.
        for (int a = 0; a < actuators; ++a) {
            expected << QStringLiteral("actuator %1 — travel 80%, 0.50 Hz, 8 s").arg(a + 1);
            expectedT << fields(a, 80, 50, 8);
        }
        for (int a = 0; a < actuators; ++a) {
            expected << QStringLiteral("actuator %1 — travel 30%, 2.00 Hz, 5 s").arg(a + 1);
            expectedT << fields(a, 30, 200, 5);
        }
        expected << "all actuators — travel 60%, 1.00 Hz, 8 s" << "all actuators — travel 25%, 2.50 Hz, 5 s";
        expectedT << fields(-1, 60, 100, 8) << fields(-1, 25, 250, 5);
        expected << patterns;
        for (QString &line : expected)
            line.prepend(QStringLiteral("Full test [1:00 left]: "));
        QCOMPARE(stepLines, expected);

        // The last centring frame may still be on its way when the test ends.
        QVERIFY(rig.board.waitForFrames(2 * actuators + 2 + patternFrames));
        const QString cmds = rig.board.commands();
        // The board steps come first and the pattern frames follow in one run, with no other
        // command between them.
        QCOMPARE(cmds, QString(2 * actuators + 2, QLatin1Char('T')) + QString(patternFrames, QLatin1Char('6')));
        QList<QByteArray> gotT;
        for (const auto &f : rig.board.framesOf('T'))
            gotT << f.fields;
        QCOMPARE(gotT, expectedT);
        QCOMPARE(rig.board.badFrames(), 0);

        const auto f = rig.positionFrames();
        // Index 399 is the last frame of the first 8 s pattern, so the platform is back at centre
        // before the second one begins.
        QCOMPARE(f.at(399), (Slots{C, C, C, C, C, C}));
        QCOMPARE(f.last(), (Slots{C, C, C, C, C, C}));
        // 0.7 s into the first pattern step (1 Hz, 60 %, past the ramp).
        const Slots sample = f.at(34);
        // Index 34 is tick 35, at 0.7 s: sin(1.4π) = -0.951, and 0.951 · 0.6 · 32767 = 18698. A
        // slot with factor 1 thus reads 14069 and one with -1 reads 51464.
        if (platform == 2)
            QCOMPARE(sample, (Slots{14069, 51464, C, C, C, C})); // traction loss: opposed
        else
            QCOMPARE(sample, (Slots{51464, 51464, 14069, 14069, C, C})); // pitch
        QCOMPARE(finished.size(), 1);
    }

    // Moves the clock by hand between steps to check the time shown, the shortening of the last
    // step and the end. The silent board makes each step last until the test sends the report
    // itself.
    void fullTestTimeLeft()
    {
        MotionRig rig;
        rig.useFakeClock();
        auto t = rig.ctrl.timing();
        t.stepDelayMs = 1;
        rig.ctrl.setTiming(t);
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        rig.statuses.clear();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startFullTest(2));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full test [2:00 left]: actuator 1 — travel 80%, 0.50 Hz, 8 s"));

        // The run lasts 120000 ms, so 65000 remain and are shown as 1:05. The clock is set before
        // the report, because the next step reads it as soon as the current one ends.
        rig.fakeNow = 55000; // 65 s left
        rig.board.sendLine("#TST done#");
        QVERIFY(waitUntil([&] { return rig.statuses.last().startsWith(QLatin1String("Full test [1:")); }));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full test [1:05 left]: actuator 2 — travel 80%, 0.50 Hz, 8 s"));

        rig.fakeNow = 119500; // less than a second: the step still runs for 1 s
        rig.board.sendLine("#TST done#");
        QVERIFY(waitUntil([&] { return rig.statuses.last().startsWith(QLatin1String("Full test [0:")); }));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full test [0:00 left]: actuator 3 — travel 80%, 0.50 Hz, 1 s"));
        QVERIFY(rig.board.waitForFrames(3));
        // Actuator index 2, 80 % (0x50), 0.50 Hz (0x0032) and 1 s: the step is cut from 8 s to the
        // time left, but not below one second.
        QCOMPARE(rig.board.frames().at(2).fields, hex("0250003201"));

        rig.fakeNow = 120000;
        rig.board.sendLine("#TST done#");
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full system test complete"));
        // No fourth frame: with no time left the run completes instead of starting another step.
        QCOMPARE(rig.board.framesOf('T').size(), 3);
    }

    // During a board step the loss of ready is not acted on at once. The full test goes on until
    // that step reports its end, and then stops instead of sending the next frame.
    void fullTestStopsWhenTheBoardLeavesReady()
    {
        MotionRig rig;
        rig.useFakeClock();
        auto t = rig.ctrl.timing();
        t.stepDelayMs = 1;
        rig.ctrl.setTiming(t);
        rig.board.setTestDoneDelay(-1);
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        QVERIFY(rig.ctrl.startFullTest(1));
        QVERIFY(rig.board.waitForCommand('T'));
        rig.board.fail();
        rig.board.sendHeartbeat();
        // Waits until the controller has taken in the new state; otherwise the report could arrive
        // first and the next step would start.
        QVERIFY(waitUntil([&] { return rig.ctrl.controllerState() == QLatin1String("FAIL"); }));
        QVERIFY(rig.ctrl.isTestRunning()); // the board runs its own test; the step ends first
        rig.board.sendLine("#TST done#");
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.statuses.last(), QStringLiteral("Full system test stopped (controller left ready state)"));
        QVERIFY(!rig.ctrl.isTestRunning());
        QVERIFY(rig.settle());
        QCOMPARE(rig.board.framesOf('T').size(), 1);
        QCOMPARE(finished.size(), 1);
    }
};

// These tests need an event loop for the port and the timers but no widgets, so a QCoreApplication
// is enough and no display is required.
QTEST_GUILESS_MAIN(TestMotionPlatformTests)
#include "tst_motionplatformtests.moc"
