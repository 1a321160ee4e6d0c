/*
 * Checks how the controller turns LED settings into text commands, sends them to a simulated
 * receiver console and decides whether the push succeeded. Each test builds its own controller,
 * stores settings through setLedSettings, and then compares the built lines, the lines the
 * simulator received, or the signals emitted. A push starts with pushLedConfig and ends in
 * ledConfigPushFinished, on a matching reply or on a timeout. A separate step sequence, driven by
 * the push fields inside the settings, is advanced tick by tick or left to its timer. Signal spies
 * have to exist before the call they observe, because some signals are emitted before that call
 * returns.
 */
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/simreceiverconsole.h"

#include <QSignalSpy>
#include <QtTest>

#include <climits>

using kivotest::ControllerRig;
using kivotest::SimReceiverConsole;
using velarc::LedColor;
using velarc::LedSettings;
using velarc::LedZone;
using velarc::RgbColor;
using velarc::VelarcController;

namespace {

// These texts are compared whole with the second argument of ledConfigPushFinished, so a change of
// wording in the controller has to be made here as well.
const QString kSaved = QStringLiteral("LED configuration saved to receiver.");
const QString kTimedOut = QStringLiteral(
    "Timed out waiting for the receiver to confirm. The strip may still have been configured \u2014 check it, or "
    "try again.");
const QString kNoReceiver =
    QStringLiteral("Receiver is not connected over USB. Connect it from the Peripherals panel first.");

// The strip's colour byte, worked out bit by bit: RRRGGGBB.
int rgb332(int r, int g, int b)
{
    // Red and green keep their top three bits and blue its top two. For 0xA5, 0x5A, 0xC3 that is
    // 5, 2 and 3, giving 160 + 8 + 3 = 171. Inputs must lie in 0..255, or bits spill into the
    // neighbouring fields.
    return ((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6);
}

RgbColor rgb(int r, int g, int b)
{
    return RgbColor{quint8(r), quint8(g), quint8(b)};
}

// Fields not set here keep their defaults, which is why the range rows below expect brightness 99
// unless a test changes it.
LedSettings rangeStrip(int count, const QList<LedZone> &zones)
{
    LedSettings s;
    s.mode = LedSettings::Range;
    s.ledCount = count;
    s.rangeZones = zones;
    return s;
}

// The six lines that open each expected push. The render value follows the mode: 200 for global,
// 201 for per LED, 202 for range. Callers append the colour or zone lines and then the commit.
QStringList head(int count, int bright, int render)
{
    return {QStringLiteral("LED_ENABLE=1"), QStringLiteral("LED_COUNT=%1").arg(count),
            QStringLiteral("LED_BRIGHT=%1").arg(bright), QStringLiteral("LED_RENDER=%1").arg(render),
            QStringLiteral("LED_CLEAR_COLORS"), QStringLiteral("LED_CLEAR_ZONES")};
}

} // namespace

// The receiver's LED strip: the command lines, the push with its
// confirmation against a simulated receiver console, and the step sequence.
class TestLedPush : public QObject
{
    Q_OBJECT

private:
    // Member order matters: c is bound to the controller inside rig, so rig has to be built first.
    // Destruction runs in reverse, so the simulated console goes before the rig. Once
    // rig.destroyController() has run, c dangles and must not be used.
    struct Bench
    {
        ControllerRig rig{false};
        SimReceiverConsole rx;
        VelarcController &c = rig.controller();
        bool connect() { return c.connectReceiver(rx.portPath(), 115200); }
    };

private slots:
    void colourBytes_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("byte");
        QTest::newRow("green") << 0 << 255 << 0 << 28;
        QTest::newRow("white") << 255 << 255 << 255 << 255;
        QTest::newRow("red") << 255 << 0 << 0 << 224;
        QTest::newRow("blue") << 0 << 0 << 255 << 3;
        // Each value sits just below the first bit that is kept: 0x1F >> 5 and 0x3F >> 6 are both
        // 0, so a visibly non-black colour becomes byte 0.
        QTest::newRow("low bits dropped") << 0x1F << 0x1F << 0x3F << 0;
        QTest::newRow("mixed") << 0xA5 << 0x5A << 0xC3 << rgb332(0xA5, 0x5A, 0xC3);
    }

    void colourBytes()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, byte);
        // The controller and the local helper are both held to the same expected byte, because
        // pushConfirmedOnTime later relies on the helper for its zone colours.
        QCOMPARE(VelarcController::ledColorByte(rgb(r, g, b)), byte);
        QCOMPARE(rgb332(r, g, b), byte);
    }

    void commandLines_data()
    {
        QTest::addColumn<LedSettings>("settings");
        QTest::addColumn<QStringList>("lines");

        // Pins the defaults of LedSettings as well as the format: 8 LEDs, brightness 99, global
        // mode and full green, whose byte is 7 << 2 = 28.
        QTest::newRow("defaults") << LedSettings{}
                                  << (head(8, 99, 200) << "LED_COLOR 0 28" << "LED_COMMIT");

        // A count of -3 is sent as 0 and a brightness of 150 as 100. The global colour line goes
        // out even when the count is 0.
        LedSettings clamped;
        clamped.ledCount = -3;
        clamped.brightness = 150;
        clamped.mode = 7; // unknown modes render as global
        clamped.globalColor = rgb(255, 255, 255);
        clamped.activePercentage = 10; // never sent, nor the power fields
        clamped.powerOn = false;
        clamped.powerButtonIndex = 4;
        QTest::newRow("clamped, unknown mode") << clamped << (head(0, 100, 200) << "LED_COLOR 0 255" << "LED_COMMIT");

        LedSettings dark;
        dark.brightness = -5;
        dark.globalColor = rgb(255, 0, 0);
        QTest::newRow("brightness below 0") << dark << (head(8, 0, 200) << "LED_COLOR 0 224" << "LED_COMMIT");

        // LED 2 is listed twice and keeps red (224), and the entry for LED 9 is dropped because
        // the strip has only 4. LEDs 1 and 3 have no entry, so they take the global blue, byte 3.
        // Lines come out in LED order, not in list order.
        LedSettings perLed;
        perLed.mode = LedSettings::PerLed;
        perLed.ledCount = 4;
        perLed.globalColor = rgb(0, 0, 255);
        perLed.ledColors = {LedColor{2, rgb(255, 0, 0)}, LedColor{2, rgb(255, 255, 255)}, LedColor{9, rgb(0, 255, 0)},
                            LedColor{0, rgb(255, 255, 255)}};
        QTest::newRow("per LED: first entry wins, the rest global")
            << perLed
            << (head(4, 99, 201) << "LED_COLOR 0 255" << "LED_COLOR 1 3" << "LED_COLOR 2 224" << "LED_COLOR 3 3"
                                 << "LED_COMMIT");

        // The cap of 100 has to hold for both the LED_COUNT line and the number of colour lines.
        // With no per-LED entries, each LED falls back to the default green.
        LedSettings many;
        many.mode = LedSettings::PerLed;
        many.ledCount = 150;
        QStringList manyLines = head(100, 99, 201);
        for (int i = 0; i < 100; ++i)
            manyLines << QStringLiteral("LED_COLOR %1 28").arg(i);
        QTest::newRow("150 LEDs send 100") << many << (manyLines << "LED_COMMIT");

        // Each zone covers 10 percent of 20 LEDs, so zone z runs from 2z to 2z + 2; zone 3, for
        // example, is 6 to 8. The count line must state the eight zones sent, not the ten given.
        QList<LedZone> ten;
        QStringList tenLines = head(20, 99, 202) << "LED_ZONE_COUNT=8";
        for (int z = 0; z < 10; ++z) {
            ten << LedZone{z * 10, z * 10 + 10, rgb(255, 0, 0)};
            if (z < 8)
                tenLines << QStringLiteral("LED_ZONE %1 %2 %3 224").arg(z).arg(z * 2).arg(z * 2 + 2);
        }
        QTest::newRow("10 zones send 8") << rangeStrip(20, ten) << (tenLines << "LED_COMMIT");

        // The start is 8 x 25 / 100 = 2 and the end 8 x 10 / 100 = 0, which is raised to the
        // start, leaving a zone of zero length. The fields after LED_ZONE are index, start, end
        // and colour byte.
        QTest::newRow("end before start")
            << rangeStrip(8, {LedZone{25, 10, rgb(0, 0, 255)}})
            << (head(8, 99, 202) << "LED_ZONE_COUNT=1" << "LED_ZONE 0 2 2 3" << "LED_COMMIT");
        // LED_COUNT still says 0, but the zone arithmetic uses a strip of one LED, so 0..100
        // percent becomes 0 to 1 instead of collapsing to 0 to 0.
        QTest::newRow("no LEDs count as one")
            << rangeStrip(0, {LedZone{0, 100, rgb(0, 255, 0)}})
            << (head(0, 99, 202) << "LED_ZONE_COUNT=1" << "LED_ZONE 0 0 1 28" << "LED_COMMIT");
        // Bounds are rounded down: 7 x 33 / 100 = 2.31 gives 2, 7 x 66 / 100 = 4.62 gives 4, and 7
        // x 99 / 100 = 6.93 gives 6. Rounding to nearest would give 5 and 7 for the last two.
        QTest::newRow("truncating division")
            << rangeStrip(7, {LedZone{33, 66, rgb(0, 255, 0)}, LedZone{99, 100, rgb(0, 255, 0)}})
            << (head(7, 99, 202) << "LED_ZONE_COUNT=2" << "LED_ZONE 0 2 4 28" << "LED_ZONE 1 6 7 28"
                                 << "LED_COMMIT");
        // An empty zone list still produces the count line, with 0, so the receiver is told
        // explicitly that there are none.
        QTest::newRow("no zones") << rangeStrip(8, {})
                                  << (head(8, 99, 202) << "LED_ZONE_COUNT=0" << "LED_COMMIT");

        // Percentages far outside 0..100 (files and the API take them as they
        // come) used to overflow w x percent; they cap like any value past the ends.
        QTest::newRow("huge percentages")
            << rangeStrip(100, {LedZone{50'000'000, INT_MAX, rgb(255, 0, 0)}, LedZone{-30'000'000, INT_MIN, rgb(0, 0, 255)},
                                LedZone{-40'000'000, 60'000'000, rgb(0, 255, 0)}, LedZone{250, -5, rgb(0, 255, 0)}})
            << (head(100, 99, 202) << "LED_ZONE_COUNT=4" << "LED_ZONE 0 100 100 224" << "LED_ZONE 1 0 0 3"
                                   << "LED_ZONE 2 0 100 28" << "LED_ZONE 3 100 100 28" << "LED_COMMIT");
    }

    void commandLines()
    {
        QFETCH(LedSettings, settings);
        QFETCH(QStringList, lines);
        ControllerRig rig(false);
        rig.controller().setLedSettings(settings);
        // No receiver is connected here: the lines are built from the stored settings alone.
        QCOMPARE(rig.controller().buildLedCommands(), lines);
        // The zones themselves keep what they were given.
        QCOMPARE(rig.controller().ledSettings().rangeZones, settings.rangeZones);
        // The active profile's copy must hold the raw percentages too. Capping belongs to building
        // the lines and must not be written back into what is stored.
        QCOMPARE(rig.controller().profileManager()->activeLedSettings().rangeZones, settings.rangeZones);
    }

    void pushConfirmedOnTime()
    {
        Bench b;
        LedSettings s = rangeStrip(10, {LedZone{0, 50, rgb(255, 0, 0)}, LedZone{50, 100, rgb(0, 0, 255)}});
        s.brightness = 40;
        b.c.setLedSettings(s);
        QVERIFY(b.connect());
        // Both spies are set up before the push because the started signal is checked straight
        // after pushLedConfig returns, with no event loop in between.
        QSignalSpy started(&b.c, &VelarcController::ledConfigPushStarted);
        QSignalSpy finished(&b.c, &VelarcController::ledConfigPushFinished);

        QVERIFY(b.c.pushLedConfig());
        QCOMPARE(started.count(), 1);
        QVERIFY(b.c.isLedPushPending());
        // Runs the event loop so the lines can go out and the reply can come in. Its default limit
        // of five seconds is shorter than the controller's ten second timeout, so only a real
        // confirmation can satisfy it.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toString(), kSaved);
        QVERIFY(!b.c.isLedPushPending());

        // The settings have not changed since the push, so building the lines again gives exactly
        // what should have been sent, in the same order.
        QCOMPARE(b.rx.lines(), b.c.buildLedCommands());
        QVERIFY(b.rx.unknownLines().isEmpty());
        QCOMPARE(b.rx.commits(), 1);
        const SimReceiverConsole::Strip strip = b.rx.committed();
        QCOMPARE(strip.count, 10);
        QCOMPARE(strip.brightness, 40);
        QCOMPARE(strip.render, 202);
        QCOMPARE(strip.zoneCount, 2);
        // The simulator's parsed result as index, start, end and colour byte: 50 percent of 10
        // LEDs is 5, so the two zones meet there. The extra parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(strip.zones, (QList<SimReceiverConsole::Zone>{{0, 0, 5, rgb332(255, 0, 0)}, {1, 5, 10, rgb332(0, 0, 255)}}));

        // The push is over: another one may start.
        QVERIFY(b.c.pushLedConfig());
        // The spy keeps earlier signals, so the second push is awaited as a total of 2 and read at
        // index 1.
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QCOMPARE(b.rx.commits(), 2);
    }

    // Closing the console right after a push still delivers every line of it,
    // "LED_COMMIT" last, before the port closes.
    void commitReachesTheReceiverBeforeTheClose_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("receiver disconnected") << false;
        QTest::newRow("controller destroyed") << true;
    }

    void commitReachesTheReceiverBeforeTheClose()
    {
        QFETCH(bool, destroy);
        Bench b;
        LedSettings s;
        // Sixty LEDs make 6 opening lines, 60 colour lines and the commit, 67 in all, so there is
        // plenty of output to deliver when the port is closed right after the push.
        s.mode = LedSettings::PerLed;
        s.ledCount = 60;
        b.c.setLedSettings(s);
        // A delay of -1 means that no reply is sent, so the push cannot finish by confirmation and
        // is still open when the close comes.
        b.rx.setCommitReplyDelay(-1);
        QVERIFY(b.connect());
        b.rx.releaseSlaveHold();
        // Taken before the close, because in the destroyed case the controller is gone and can no
        // longer be asked.
        const QStringList lines = b.c.buildLedCommands();
        QVERIFY(b.c.pushLedConfig());
        if (destroy)
            b.rig.destroyController();
        else
            b.c.disconnectReceiver();
        // The received lines are compared only after the simulator has seen the port close;
        // reading them earlier could catch a partial push.
        QVERIFY(b.rx.waitForHangUp());
        QCOMPARE(b.rx.lines(), lines);
        QCOMPARE(b.rx.lines().last(), QStringLiteral("LED_COMMIT"));
        QCOMPARE(b.rx.commits(), 1);
    }

    void confirmationText_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::newRow("exact") << QByteArray("LED_COMMIT_OK") << true;
        // Blanks around the reply are ignored, but what remains must match as a whole and in case,
        // as the rows below show.
        QTest::newRow("blanks around") << QByteArray("  LED_COMMIT_OK \t") << true;
        QTest::newRow("lower case") << QByteArray("led_commit_ok") << false;
        QTest::newRow("longer word") << QByteArray("LED_COMMIT_OKAY") << false;
        QTest::newRow("the command echoed") << QByteArray("LED_COMMIT") << false;
    }

    void confirmationText()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        Bench b;
        // The first value is the wait for the confirmation, the second the step interval. With the
        // real ten seconds, the failing rows would outlast the five second limit of QTRY_COMPARE.
        b.c.setLedTimings(300, VelarcController::LedStepIntervalMs);
        b.rx.setCommitReplyText(reply);
        QVERIFY(b.connect());
        QSignalSpy finished(&b.c, &VelarcController::ledConfigPushFinished);
        QSignalSpy received(&b.c, &VelarcController::receiverDataReceived);
        QVERIFY(b.c.pushLedConfig());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), success);
        // A reply that does not match is not an error in itself: the push keeps waiting and ends
        // with the ordinary timeout text.
        QCOMPARE(finished.at(0).at(1).toString(), success ? kSaved : kTimedOut);
        QCOMPARE(b.rx.repliesSent(), 1);
        QCOMPARE(received.count(), 1); // the reply did arrive either way
    }

    void otherLinesPassDuringAPush()
    {
        Bench b;
        // Holding the confirmation back for 150 ms leaves a gap in which an unrelated line can
        // arrive while the push is still pending.
        b.rx.setCommitReplyDelay(150);
        QVERIFY(b.connect());
        QSignalSpy finished(&b.c, &VelarcController::ledConfigPushFinished);
        QSignalSpy received(&b.c, &VelarcController::receiverDataReceived);
        QVERIFY(b.c.pushLedConfig());
        b.rx.sendLine("GPS_FIX=1");
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("GPS_FIX=1"));
        QVERIFY(b.c.isLedPushPending());
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // The confirmation is also passed on through receiverDataReceived, so the total is the GPS
        // line plus the reply.
        QCOMPARE(received.count(), 2);
    }

    void lateConfirmationIsIgnored()
    {
        Bench b;
        // The wait of 100 ms ends well before the reply at 300 ms, so the push has already failed
        // when the answer arrives.
        b.c.setLedTimings(100, VelarcController::LedStepIntervalMs);
        b.rx.setCommitReplyDelay(300);
        QVERIFY(b.connect());
        QSignalSpy finished(&b.c, &VelarcController::ledConfigPushFinished);
        QSignalSpy received(&b.c, &VelarcController::receiverDataReceived);
        QVERIFY(b.c.pushLedConfig());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), kTimedOut);
        QVERIFY(!b.c.isLedPushPending());

        // The answer comes after all: it reaches the controller and changes nothing.
        QVERIFY(b.rx.waitForReplies(1));
        // waitForReplies shows only that the simulator has sent its answer; the controller still
        // needs the event loop to read it.
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("LED_COMMIT_OK"));
        QCOMPARE(finished.count(), 1); // the line is handled where it is received
    }

    void noConfirmationTimesOut()
    {
        Bench b;
        b.c.setLedTimings(80, VelarcController::LedStepIntervalMs);
        b.rx.setCommitReplyDelay(-1);
        QVERIFY(b.connect());
        QSignalSpy started(&b.c, &VelarcController::ledConfigPushStarted);
        QSignalSpy finished(&b.c, &VelarcController::ledConfigPushFinished);
        QVERIFY(b.c.pushLedConfig());

        // While it waits, a second push is refused without a word or a byte.
        QVERIFY(b.rx.waitForCommits(1));
        // Unlike a push without a receiver, which reports its failure through the finished signal,
        // this refusal shows only in the return value. A finished signal here would look like the
        // end of the push that is still waiting.
        QVERIFY(!b.c.pushLedConfig());
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 0);

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), kTimedOut);
        // Waits well past another 80 ms, so a timer that fired again, or a second finish, would
        // show up in the counts below.
        ControllerRig::spin(150);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(b.rx.commits(), 1);
        QCOMPARE(b.rx.repliesSent(), 0);
        QVERIFY(!b.c.isLedPushPending());
    }

    void realTimeOutIsTenSeconds()
    {
        QCOMPARE(VelarcController::LedCommitTimeoutMs, 10000);
        Bench b;
        b.rx.setCommitReplyDelay(-1);
        QVERIFY(b.connect());
        QVERIFY(b.c.pushLedConfig());
        QTimer *commit = nullptr;
        // The timer is not exposed, so it is found among the controller's children by its traits:
        // active, single shot and set to 10000 ms.
        for (QTimer *t : b.c.findChildren<QTimer *>())
            if (t->isActive() && t->isSingleShot() && t->interval() == 10000)
                commit = t;
        QVERIFY(commit);
        // Ends the push by hand instead of waiting ten seconds. Finishing has to stop the timer,
        // or it would fire later with no push of its own to end.
        b.c.finishLedPush(false, QStringLiteral("test over"));
        QVERIFY(!commit->isActive());
    }

    void noReceiver()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy started(&c, &VelarcController::ledConfigPushStarted);
        QSignalSpy finished(&c, &VelarcController::ledConfigPushFinished);
        // The failure is reported before the call returns, so no event loop is needed for the
        // finished signal. The started signal is not emitted, so a listener can get a finish
        // without a start.
        QVERIFY(!c.pushLedConfig());
        QCOMPARE(started.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), kNoReceiver);
        QVERIFY(!c.isLedPushPending());
    }

    void stateNames()
    {
        // The position in the list is the state number, and other tests depend on it: 1 is
        // waiting, 2 sending_led_count, 3 sending_brightness, 6 sending_color and 9 complete.
        const QStringList names{"idle",         "waiting",         "sending_led_count",   "sending_brightness",
                                "sending_mode", "sending_payload_count", "sending_color", "sending_range_start",
                                "sending_range_end", "complete"};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(VelarcController::ledPushStateName(i), names.at(i));
        // One below and one above the valid range of 0 to 9.
        QCOMPARE(VelarcController::ledPushStateName(-1), QStringLiteral("unknown"));
        QCOMPARE(VelarcController::ledPushStateName(10), QStringLiteral("unknown"));
    }

    void stepSequence_data()
    {
        QTest::addColumn<LedSettings>("settings");
        QTest::addColumn<QStringList>("steps"); // state[#item] x ticks, in order

        LedSettings global;
        // Each working state lasts ten ticks. The item number goes up when a colour is done, so
        // complete already shows #1 after the single global colour.
        QTest::newRow("global") << global
                                << QStringList{"sending_led_count x10", "sending_brightness x10", "sending_mode x10",
                                               "sending_payload_count x10", "sending_color#0 x10", "complete#1 x10",
                                               "idle#1 x1"};
        LedSettings perLed;
        perLed.mode = LedSettings::PerLed;
        perLed.ledCount = 3;
        QTest::newRow("per LED, 3") << perLed
                                    << QStringList{"sending_led_count x10", "sending_brightness x10", "sending_mode x10",
                                                   "sending_payload_count x10", "sending_color#0 x10",
                                                   "sending_color#1 x10", "sending_color#2 x10", "complete#3 x10",
                                                   "idle#3 x1"};
        // Each zone passes through start, end and colour before the item number rises. Only the
        // number of zones matters here, so their contents stay at the defaults.
        LedSettings range = rangeStrip(8, {LedZone{}, LedZone{}});
        QTest::newRow("range, 2 zones")
            << range
            << QStringList{"sending_led_count x10",   "sending_brightness x10",  "sending_mode x10",
                           "sending_payload_count x10", "sending_range_start#0 x10", "sending_range_end#0 x10",
                           "sending_color#0 x10",     "sending_range_start#1 x10", "sending_range_end#1 x10",
                           "sending_color#1 x10",     "complete#2 x10",          "idle#2 x1"};
    }

    void stepSequence()
    {
        QFETCH(LedSettings, settings);
        QFETCH(QStringList, steps);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy changed(&c, &VelarcController::ledSettingsChanged);
        settings.pushActive = true;
        settings.pushState = 1;
        c.setLedSettings(settings);
        // Starting the sequence gives two signals, where a plain call to the setter gives one. The
        // state has already moved from waiting to sending_led_count by the time the setter
        // returns.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(c.ledSettings().pushState, 2);

        auto label = [&] {
            const LedSettings s = c.ledSettings();
            QString l = VelarcController::ledPushStateName(s.pushState);
            // The item number is added only for states 6 and up and for idle; the expected lists
            // show the earlier states without one.
            if (s.pushState >= 6)
                l += QStringLiteral("#%1").arg(s.pushItem);
            else if (s.pushState == 0)
                l += QStringLiteral("#%1").arg(s.pushItem);
            return l;
        };
        // The starting state is recorded before the first tick, so there is one label more than
        // there are ticks. The global case has 61 labels from 60 ticks.
        QStringList seen{label()};
        int ticks = 0;
        // The limit of 1000 keeps a sequence that never reaches idle from hanging the test.
        while (c.ledSettings().pushState != 0 && ticks < 1000) {
            // Calls the slot by name, directly on this thread. No event loop runs in this test, so
            // the controller's own timer adds no ticks and the count stays exact.
            QVERIFY(QMetaObject::invokeMethod(&c, "onLedConfigTimer"));
            ++ticks;
            seen << label();
        }
        QCOMPARE(changed.count(), 2 + ticks); // every tick tells the views
        QVERIFY(!c.ledSettings().pushActive);

        QStringList runs;
        // Folds equal neighbouring labels into one entry with its length, so ten times
        // sending_mode becomes "sending_mode x10". Only neighbours are merged, so a state entered
        // twice would appear as two runs.
        for (int i = 0; i < seen.size();) {
            int j = i;
            while (j < seen.size() && seen.at(j) == seen.at(i))
                ++j;
            runs << QStringLiteral("%1 x%2").arg(seen.at(i)).arg(j - i);
            i = j;
        }
        QCOMPARE(runs, steps);
    }

    void sequenceRunsOnItsTimer()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        // A step of 1 ms lets the sixty or so ticks of the default settings finish quickly; the
        // confirmation timeout keeps its normal value.
        c.setLedTimings(VelarcController::LedCommitTimeoutMs, 1);
        LedSettings s;
        s.pushActive = true;
        s.pushState = 1;
        c.setLedSettings(s);
        QTRY_COMPARE(c.ledSettings().pushState, 0);
        QVERIFY(!c.ledSettings().pushActive);
        // Created only after the sequence has ended, so any signal counted during the wait would
        // come from a timer still running.
        QSignalSpy changed(&c, &VelarcController::ledSettingsChanged);
        ControllerRig::spin(30);
        QCOMPARE(changed.count(), 0); // the timer stopped itself

        // Without push active, or in any state but waiting, the setter starts nothing.
        s.pushActive = false;
        // The state is still 1 here, so this call tests waiting without the active flag; the next
        // one tests the flag with state 3.
        c.setLedSettings(s);
        s.pushActive = true;
        s.pushState = 3;
        c.setLedSettings(s);
        // One signal for each setter call and none from a sequence. The count must not grow during
        // the wait that follows.
        QCOMPARE(changed.count(), 2);
        ControllerRig::spin(30);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(c.ledSettings().pushState, 3);
    }

    void newSettingsDuringTheSequence()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        LedSettings s;
        s.pushActive = true;
        s.pushState = 1;
        c.setLedSettings(s);
        // The first ten ticks use up sending_led_count, and the other five leave the sequence in
        // the middle of sending_brightness.
        for (int i = 0; i < 15; ++i)
            QMetaObject::invokeMethod(&c, "onLedConfigTimer");
        QCOMPARE(c.ledSettings().pushState, 3);

        // The caller's push fields win; an idle state stops the sequence at the next tick.
        s.pushActive = false;
        s.pushState = 0;
        s.brightness = 12;
        c.setLedSettings(s);
        QSignalSpy changed(&c, &VelarcController::ledSettingsChanged);
        QMetaObject::invokeMethod(&c, "onLedConfigTimer");
        // The tick that finds the idle state still emits one signal, and it must leave the new
        // brightness as it is.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.ledSettings().pushState, 0);
        QCOMPARE(c.ledSettings().brightness, 12);
        // Looks for a repeating timer with the step interval that is still active. The sequence
        // has to stop its timer, not merely ignore further ticks.
        for (QTimer *t : c.findChildren<QTimer *>())
            QVERIFY(!(t->isActive() && t->interval() == VelarcController::LedStepIntervalMs && !t->isSingleShot()));
    }
};

// Runs the private slots with a core application and no GUI. The event loop it provides is what
// the timers, the port and the QTRY checks need. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLedPush)
#include "tst_ledpush.moc"
