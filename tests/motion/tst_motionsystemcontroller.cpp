/*
 * Drives a MotionSystemController against a simulated board and checks both ends: the signals,
 * state and stored settings on the controller's side, and the exact frames on the board's side.
 * Tests that need a link build a fresh MotionRig, usually bring it past the first heartbeat with
 * connectAndGreet, let the board send lines, and wait for signals or frames before comparing.
 * Absence is checked only after a later marker, a settling call or a short wait, since an
 * immediate look would prove nothing. Clamping, labels and names are checked through static calls
 * without a link.
 */
#include "motionrig.h"

#include <QSettings>

#include <memory>

using velarc::MotionSystemController;
using velarc::MotionSystemSettings;
using kivotest::MotionRig;
using kivotest::SimMotionBoard;
using kivotest::waitUntil;

namespace {

// Builds the expected bytes of one frame: 'P', the command letter, the raw fields, then "!!". With
// 'S' and the fields 00 96 that is six bytes. The fields may contain zero bytes, which QByteArray
// concatenation keeps.
QByteArray frameBytes(char command, const QByteArray &fields = {})
{
    return QByteArray("P") + command + fields + "!!";
}

// Lets expected fields be written as readable hex digits, two per byte, so "0096" gives the two
// bytes 0x00 and 0x96.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// The link, the board's lines, settings and ports.
class TestMotionSystemController : public QObject
{
    Q_OBJECT
private slots:
    // Pins down the whole opening sequence: silence until the board speaks, then one heartbeat
    // that triggers five frames and a fixed order of signals. All signals go into one list because
    // separate spies could not show their order relative to each other.
    void firstHeartbeatPushesSettingsInOrder()
    {
        QStringList log; // outlives the rig: the controller reports while it goes
        MotionRig rig;
        rig.board.setSleepFlag(0);
        auto &c = rig.ctrl;
        connect(&c, &MotionSystemController::controllerStateChanged, &c, [&](const QString &s) { log << "state " + s; });
        connect(&c, &MotionSystemController::statusLine, &c, [&](const QString &s) { log << "status " + s; });
        // Adds two entries, so one heartbeat gives six in all: state, status, positions, frames,
        // sleep, heartbeat. The frames entry, index 3, is not compared below because the bytes may
        // still be on their way when it is taken.
        connect(&c, &MotionSystemController::axisPositionsUpdated, &c, [&](const QMap<int, int> &m) {
            log << QStringLiteral("positions %1=%2 %3=%4").arg(m.firstKey()).arg(m.first()).arg(m.lastKey()).arg(m.last());
            log << "frames " + rig.board.commands();
        });
        connect(&c, &MotionSystemController::sleepFlagChanged, &c, [&](QChar f) { log << QStringLiteral("sleep ") + f; });
        connect(&c, &MotionSystemController::heartbeat, &c, [&](const QString &l) { log << "heartbeat " + l; });
        QSignalSpy connected(&c, &MotionSystemController::connectedChanged);

        QVERIFY(c.connectPort(rig.board.portPath()));
        QCOMPARE(connected.size(), 1);
        QCOMPARE(connected.at(0).at(0).toBool(), true);
        QVERIFY(c.isConnected());
        // Taking this entry out of the log makes the heartbeat's own entries start at index 0 for
        // the comparisons further down.
        QCOMPARE(log.takeFirst(), "status Connected to " + rig.board.portPath() + " — waiting for heartbeat…");
        QVERIFY(rig.drain()); // the board has said nothing yet
        QCOMPARE(rig.board.frames().size(), 0); // nothing before the board is heard

        rig.board.sendLine("[ready] ax0=75mm ax1=76mm slp=a");
        QVERIFY(waitUntil([&] { return log.size() >= 6; }));
        // The frames are written before the positions are taken over; they
        // reach the board a moment later.
        QVERIFY(rig.board.waitForCommand('Q'));
        QCOMPARE(log.at(0), QStringLiteral("state ready"));
        QCOMPARE(log.at(1), QStringLiteral("status Controller alive — state [ready]"));
        QCOMPARE(log.at(2), QStringLiteral("positions 0=75 1=76"));
        QCOMPARE(log.at(4), QStringLiteral("sleep a"));
        QCOMPARE(log.at(5), QStringLiteral("heartbeat [ready] ax0=75mm ax1=76mm slp=a"));

        // S, C, A, I, Q with the exact bytes of the defaults.
        QVERIFY(rig.board.rawReceived().startsWith(
            frameBytes('S', hex("0096")) + frameBytes('C', hex("0064008c00640064004b"))
            + frameBytes('A', hex("000102030405")) + frameBytes('I', hex("00000a")) + frameBytes('Q')));
        // Only the first five commands are compared, in the same spirit as startsWith above, so
        // that later frames would not upset the check of the opening push. The fields above read
        // as big-endian numbers: 0096 is the stroke of 150, and 0064 008c 0064 0064 004b are
        // intensity 100, travel 140, speed 100, acceleration 100 and park 75.
        QCOMPARE(rig.board.commands().left(5), QStringLiteral("SCAIQ"));
        QCOMPARE(rig.board.badFrames(), 0);
        QVERIFY(rig.board.garbage().isEmpty());
        QCOMPARE(c.axisPositions(), (QMap<int, int>{{0, 75}, {1, 76}}));
        QCOMPARE(c.sleepFlag(), QChar('a'));
        // The board echoes "#MAP 0 1 2 3 4 5 #": the map is confirmed.
        QVERIFY(waitUntil([&] { return c.mapConfirmed(); }));
        QVERIFY(rig.errors.isEmpty());

        // Later heartbeats push nothing.
        const int framesBefore = rig.board.frames().size();
        rig.board.sendHeartbeat();
        QVERIFY(rig.settle());
        QCOMPARE(rig.board.frames().size(), framesBefore);
    }

    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row. Here a "?" means no valid sleep flag, and the positions are written as axis:value
    // in key order.
    void heartbeatItems_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sleep");
        QTest::addColumn<QString>("positions");

        // ax0 comes twice, as -5 and then as 7, and the later value replaces the earlier one. The
        // result lists axis 0 before axis 3 because QMap iterates by key.
        QTest::newRow("positions, later item wins") << QByteArray("[ready] ax0=-5mm ax3=10mm ax0=7mm")
                                                    << "ready" << "?" << "0:7 3:10";
        QTest::newRow("sleep flag z") << QByteArray("[ready] slp=z") << "ready" << "z" << "";
        // The item name has to begin a word. A plain search for "slp=" would find it inside
        // "xslp=a" and wrongly report the flag 'a'.
        QTest::newRow("slp not on a word boundary") << QByteArray("[ready] xslp=a") << "ready" << "?" << "";
        QTest::newRow("unknown sleep character") << QByteArray("[ready] slp=q") << "ready" << "?" << "";
        QTest::newRow("state shown as it comes") << QByteArray("[released] ax2=30mm") << "released" << "?" << "2:30";
        // "ready" here is left over from the greeting: an empty state in brackets does not
        // overwrite the known one, yet the positions on the same line are still taken.
        QTest::newRow("empty brackets keep the state") << QByteArray("[] ax1=5mm") << "ready" << "?" << "1:5";
        // The opening bracket alone makes the line a heartbeat, so the heartbeat signal is still
        // expected even though no state can be read from it.
        QTest::newRow("no closing bracket keeps the state") << QByteArray("[FAIL") << "ready" << "?" << "";
        // 99999999999 does not fit a 32-bit int, whose largest value is 2147483647. Such an item
        // is dropped whether the number is the axis or the position, and the valid ax2 after them
        // still counts.
        QTest::newRow("huge numbers are skipped") << QByteArray("[ready] ax99999999999=5mm ax1=99999999999mm ax2=3mm")
                                                  << "ready" << "?" << "2:3";
    }

    void heartbeatItems()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, state);
        QFETCH(QString, sleep);
        QFETCH(QString, positions);

        MotionRig rig;
        // Without a sleep flag and positions in the greeting, the controller starts the row with
        // '?' and an empty map, so whatever is found afterwards came from the row's own line.
        rig.board.setSleepFlag(0);
        rig.board.setReportedActuators(0);
        QVERIFY(rig.connectAndGreet());
        QSignalSpy posSpy(&rig.ctrl, &MotionSystemController::axisPositionsUpdated);
        QSignalSpy beats(&rig.ctrl, &MotionSystemController::heartbeat);
        QSignalSpy states(&rig.ctrl, &MotionSystemController::controllerStateChanged);
        const int statusesBefore = rig.statuses.size();

        rig.board.sendLine(line);
        QVERIFY(beats.wait(10000));
        QCOMPARE(beats.at(0).at(0).toString(), QString::fromLatin1(line));
        QCOMPARE(rig.ctrl.controllerState(), state);
        // The greeting already set "ready", so a row that ends in "ready" must cause no signal:
        // the state is reported on change, not on each heartbeat.
        QCOMPARE(states.size(), state == QLatin1String("ready") ? 0 : 1);
        QCOMPARE(rig.ctrl.sleepFlag(), sleep.at(0));
        QStringList got;
        for (auto it = rig.ctrl.axisPositions().cbegin(); it != rig.ctrl.axisPositions().cend(); ++it)
            got << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        QCOMPARE(got.join(' '), positions);
        // However many axes a heartbeat carries, they are reported in one signal, and a heartbeat
        // without a usable position reports none.
        QCOMPARE(posSpy.size(), positions.isEmpty() ? 0 : 1);
        // A heartbeat is never a status line.
        QCOMPARE(rig.statuses.size(), statusesBefore);
    }

    // A heartbeat without the slp item means the flag is unknown, not unchanged. The flag goes
    // from 'z' to '?' once, and the second such heartbeat stays silent because the value is the
    // same.
    void sleepFlagFallsBackWhenItemMissing()
    {
        MotionRig rig;
        rig.board.setSleepFlag('z');
        QVERIFY(rig.connectAndGreet());
        QCOMPARE(rig.ctrl.sleepFlag(), QChar('z'));
        QSignalSpy flags(&rig.ctrl, &MotionSystemController::sleepFlagChanged);
        rig.board.setSleepFlag(0);
        rig.board.sendHeartbeat();
        QVERIFY(flags.wait(10000));
        QCOMPARE(flags.at(0).at(0).value<QChar>(), QChar('?'));
        rig.board.sendHeartbeat();
        QVERIFY(!flags.wait(100)); // unchanged: no signal
    }

    // The watchdog watches for signs of life, not for well-formed content, so even a bare "[]"
    // must restart it with its full interval.
    void malformedHeartbeatStillFeedsTheWatchdog()
    {
        MotionRig rig;
        auto t = rig.ctrl.timing();
        t.watchdogMs = 8000;
        // The timing is set before connecting so that the heartbeats of the greeting already arm
        // the watchdog with 8000 ms.
        rig.ctrl.setTiming(t);
        QVERIFY(rig.connectAndGreet());
        QTimer *watchdog = rig.timer("heartbeatWatchdog");
        QVERIFY(watchdog && watchdog->isActive());
        // As if most of the interval had gone by; no waiting on the clock,
        // which a loaded machine (and the timer's own slack) makes unreliable.
        watchdog->start(2000);
        // At most about 2000 ms remain here. The check below asks for more than 2000 ms on top of
        // that, which only a restart with 8000 ms can give, and it leaves several seconds of slack
        // for a slow machine.
        const int before = watchdog->remainingTime();
        QSignalSpy beats(&rig.ctrl, &MotionSystemController::heartbeat);
        rig.board.sendLine("[]");
        QVERIFY(beats.wait(10000));
        // start(2000) also changed the timer's interval, so finding 8000 again shows that the
        // heartbeat rearmed it with the configured value and did not merely restart it.
        QCOMPARE(watchdog->interval(), 8000);
        QVERIFY2(watchdog->remainingTime() > before + 2000,
                 qPrintable(QStringLiteral("%1 then %2").arg(before).arg(watchdog->remainingTime())));
        QCOMPARE(rig.ctrl.controllerState(), QStringLiteral("ready"));
    }

    // The expected text is axis:value, where the axis is the place of the item in the line. An
    // empty text stands for a line that must change nothing.
    void positionLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("positions");
        // An unreadable item still uses up its place: x stands at index 2, so 40 belongs to axis 3
        // and axis 2 is left out.
        QTest::newRow("a gap") << QByteArray("@P 10 20 x 40") << "0:10 1:20 3:40";
        // There are six axes, so the items 7 and 8 at indexes 6 and 7 are ignored while the first
        // six are kept.
        QTest::newRow("more than six") << QByteArray("@P 1 2 3 4 5 6 7 8") << "0:1 1:2 2:3 3:4 4:5 5:6";
        // A run of spaces separates items just as one space does. If it produced empty items, 9
        // would end up on a higher axis than 1.
        QTest::newRow("extra spaces, negatives") << QByteArray("@P   -3    9") << "0:-3 1:9";
        QTest::newRow("alone") << QByteArray("@P") << "";
        QTest::newRow("nothing numeric") << QByteArray("@P a b") << "";
    }

    void positionLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, positions);
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(!rig.ctrl.isLive());
        QSignalSpy spy(&rig.ctrl, &MotionSystemController::axisPositionsUpdated);
        const QMap<int, int> before = rig.ctrl.axisPositions();
        rig.board.sendLine(line);
        // Lines are handled in order, so once the marker shows up as a status the line before it
        // has been dealt with. This gives the rows that expect no signal something definite to
        // wait for.
        rig.board.sendLine("marker");
        QVERIFY(rig.hasStatus("marker"));
        QVERIFY(!rig.statuses.contains(QString::fromLatin1(line)));
        // A line without a single number must leave no trace: no signal, no switch to live and the
        // old positions untouched.
        if (positions.isEmpty()) {
            QCOMPARE(spy.size(), 0);
            QVERIFY(!rig.ctrl.isLive());
            QCOMPARE(rig.ctrl.axisPositions(), before);
            return;
        }
        QCOMPARE(spy.size(), 1);
        QVERIFY(rig.ctrl.isLive());
        QStringList got;
        const auto map = spy.at(0).at(0).value<QMap<int, int>>();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            got << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        QCOMPARE(got.join(' '), positions);
        // The positions from the line replace the earlier map as a whole. Axes that the line
        // leaves out, such as axis 2 in the row with a gap, do not keep their old value.
        QCOMPARE(rig.ctrl.axisPositions(), map);
    }

    // Sends several lines in one burst plus one line in two pieces, to show that lines are cut at
    // the newline and not at the borders of a read.
    void lineKindsAndFraming()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        rig.statuses.clear();
        // Carriage returns and blanks are trimmed, empty lines dropped, and
        // prefixes are case-sensitive.
        rig.board.sendRaw("  hello board \r\n\r\n\n[READY]x\r\n@p 1 2\r\n#tst done\r\nsplit ");
        // The pause lets the first piece be read on its own. The controller has to keep "split "
        // with its trailing blank until the newline comes, because trimming the piece early would
        // give "splitline".
        QTest::qWait(30);
        rig.board.sendRaw("line\n");
        QVERIFY(rig.hasStatus("split line"));
        // The exact list shows what is missing as well: the empty lines and the heartbeat
        // "[READY]x" do not appear, while "@p" and "#tst" in lower case pass as ordinary text.
        QCOMPARE(rig.statuses, (QStringList{"hello board", "@p 1 2", "#tst done", "split line"}));
        QCOMPARE(rig.ctrl.controllerState(), QStringLiteral("READY"));
        QVERIFY(!rig.ctrl.isLive());
        // Latin-1 on the wire.
        rig.board.sendRaw("temp 25\xB0" "C\n");
        // The byte 0xB0 is the degree sign in Latin-1 but is not valid UTF-8 on its own. In the
        // line sent above, the literal is split before the C because a hex escape takes all hex
        // digits that follow, C included.
        QVERIFY(rig.hasStatus(QStringLiteral("temp 25°C")));
    }

    // Bounds the memory that input without a newline can use up. The limit lies between the two
    // sizes tried here: 4000 bytes are kept and 5000 are thrown away.
    void overlongLineIsDiscarded()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        rig.board.sendRaw(QByteArray(5000, 'x'));
        // All of it read before the newline comes, as from a board that babbles.
        QVERIFY(rig.board.waitUntilRead());
        // This text directly follows the 5000 bytes on the wire, yet it is reported as a line of
        // its own, which shows that the buffer was emptied at the limit and reading went on from
        // there.
        rig.board.sendRaw("after\n");
        QVERIFY(rig.hasStatus("after"));
        for (const QString &s : std::as_const(rig.statuses))
            QVERIFY(!s.contains(QLatin1Char('x')));
        // Up to the limit a line is kept whole.
        rig.board.sendRaw(QByteArray(4000, 'y'));
        QVERIFY(rig.board.waitUntilRead());
        rig.board.sendRaw("\n");
        QVERIFY(rig.hasStatus(QString(4000, QLatin1Char('y'))));
    }

    // The items are intensity, travel, speed, acceleration, park and an optional stroke, in that
    // order. Without st the stroke stays at its default of 150.
    void settingsEcho_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("stroke");
        QTest::newRow("no stroke") << QByteArray("#CFG i=80 t=100 s=90 a=50 p=60") << true << 150;
        // The echo may begin in the middle of a line, its items may be separated by tabs or
        // several spaces, and text after the last item does no harm.
        QTest::newRow("with stroke, wide spaces") << QByteArray("ok #CFG  i=80\tt=100   s=90 a=50 p=60 st=200 end")
                                                  << true << 200;
        // An incomplete or reordered echo is refused as a whole. Taking only the readable items
        // would leave a mix of the board's settings and our own.
        QTest::newRow("missing item") << QByteArray("#CFG i=80 t=100 s=90 p=60") << false << 150;
        QTest::newRow("out of order") << QByteArray("#CFG t=100 i=80 s=90 a=50 p=60") << false << 150;
    }

    void settingsEcho()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, taken);
        QFETCH(int, stroke);
        MotionRig rig;
        // The simulated board must not answer the opening push with an echo of its own, so that
        // the row's line is the only one the spy and the settings can react to.
        rig.board.setEchoSettings(false);
        QVERIFY(rig.connectAndGreet());
        QSignalSpy echoed(&rig.ctrl, &MotionSystemController::settingsEchoed);
        const int framesBefore = rig.board.frames().size();
        rig.board.sendLine(line);
        // Unlike a position line, a settings echo is also shown as a status, whether it is taken
        // or not. That makes the status a usable signal that the line was handled.
        QVERIFY(rig.hasStatus(QString::fromLatin1(line).trimmed()));
        QCOMPARE(echoed.size(), taken ? 1 : 0);
        const MotionSystemSettings s = rig.ctrl.settings();
        if (taken) {
            QCOMPARE(s.intensity, 80);
            QCOMPARE(s.travelMm, 100);
            QCOMPARE(s.speedPct, 90);
            QCOMPARE(s.accelPct, 50);
            QCOMPARE(s.parkMm, 60);
            QCOMPARE(s.strokeMm, stroke);
            QCOMPARE(echoed.at(0).at(0).value<MotionSystemSettings>(), s);
            // Values taken from the board are saved as well, so they also apply after a restart.
            QSettings store(QStringLiteral("Tessaro"), QStringLiteral("MotionSystem"));
            QCOMPARE(store.value("intensity").toInt(), 80);
            QCOMPARE(store.value("strokeMm").toInt(), stroke);
        } else {
            QCOMPARE(s, MotionSystemSettings{});
        }
        QVERIFY(rig.settle());
        // Sending the adopted values back would make a board that echoes its settings answer
        // again, and the two would keep each other busy.
        QCOMPARE(rig.board.frames().size(), framesBefore); // nothing goes back
    }

    void mapEcho_data()
    {
        QTest::addColumn<QList<int>>("slotList");
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<bool>("confirmed");
        const QList<int> swapped{1, 0, 2, 3, 4, 5};
        const QList<int> identity{0, 1, 2, 3, 4, 5};
        // A swap is its own inverse, so this row passes even if slots and actuators are mixed up
        // in the conversion. The rotated rows below are the ones that tell the two directions
        // apart.
        QTest::newRow("swapped, matching") << swapped << QByteArray("#MAP 1 0 2 3 4 5 #") << true;
        QTest::newRow("swapped, board kept identity") << swapped << QByteArray("#MAP 0 1 2 3 4 5 #") << false;
        // The map is sent as the actuator of each slot: rotated by one, slot 0
        // carries actuator 5.
        const QList<int> rotated{1, 2, 3, 4, 5, 0};
        QTest::newRow("rotated, matching") << rotated << QByteArray("#MAP 5 0 1 2 3 4 #") << true;
        // The rows that differ only at one end catch a comparison that starts too late or stops
        // too early.
        QTest::newRow("only the first slot differs") << identity << QByteArray("#MAP 1 1 2 3 4 5 #") << false;
        QTest::newRow("only the last slot differs") << identity << QByteArray("#MAP 0 1 2 3 4 3 #") << false;
        QTest::newRow("rotated, only the last slot differs") << rotated << QByteArray("#MAP 5 0 1 2 3 0 #") << false;
        QTest::newRow("rotated, only the first slot differs") << rotated << QByteArray("#MAP 4 0 1 2 3 4 #") << false;
        QTest::newRow("no space before the closing mark") << identity << QByteArray("#MAP 0 1 2 3 4 5#") << true;
        // A dash converted carelessly to a number gives 0, which would match actuator 0 in the
        // first slot and confirm a map the board does not have.
        QTest::newRow("empty slot is not actuator 0") << identity << QByteArray("#MAP - 1 2 3 4 5 #") << false;
        QTest::newRow("all empty") << identity << QByteArray("#MAP - - - - - - #") << false;
        QTest::newRow("five items") << identity << QByteArray("#MAP 0 1 2 3 4 #") << false;
        QTest::newRow("seven items") << identity << QByteArray("#MAP 0 1 2 3 4 5 6 #") << false;
        QTest::newRow("no closing mark") << identity << QByteArray("#MAP 0 1 2 3 4 5") << false;
    }

    void mapEcho()
    {
        QFETCH(QList<int>, slotList);
        QFETCH(QByteArray, echo);
        QFETCH(bool, confirmed);
        MotionRig rig;
        rig.board.setEchoMap(false);
        QVERIFY(rig.connectAndGreet());
        MotionSystemSettings s = rig.ctrl.settings();
        for (int a = 0; a < 6; ++a)
            s.actuatorSlots[size_t(a)] = slotList.at(a);
        // Drops the frames of the opening push, so that the map counted below can only come from
        // applySettings.
        rig.board.takeFrames();
        rig.ctrl.applySettings(s);
        // 'I' is sent after 'A', so once it has arrived the map frame is there too.
        QVERIFY(rig.board.waitForCommand('I'));
        const auto maps = rig.board.framesOf('A');
        QCOMPARE(maps.size(), 1);
        QByteArray expected(6, 0);
        // Turns the settings round into wire order: the settings give the slot of each actuator,
        // the frame gives the actuator in each slot. For the rotation 1 2 3 4 5 0 this yields 5 0
        // 1 2 3 4.
        for (int a = 0; a < 6; ++a)
            expected[slotList.at(a)] = char(a);
        QCOMPARE(maps.at(0).fields, expected);

        QSignalSpy changed(&rig.ctrl, &MotionSystemController::mapConfirmedChanged);
        rig.errors.clear();
        rig.board.sendLine(echo);
        QVERIFY(rig.hasStatus(QString::fromLatin1(echo)));
        QCOMPARE(rig.ctrl.mapConfirmed(), confirmed);
        // The map was already unconfirmed after applySettings, so a refusal changes nothing and
        // sends no signal. It shows up as an error instead.
        QCOMPARE(changed.size(), confirmed ? 1 : 0);
        if (confirmed)
            QVERIFY(rig.errors.isEmpty());
        else
            QCOMPARE(rig.errors, QStringList{"Controller did not take the actuator map (" + QString::fromLatin1(echo) + ")"});

        if (confirmed) {
            // A new map is unconfirmed until echoed again.
            rig.ctrl.applySettings(s);
            // The same map was applied again, and even that withdraws the confirmation, at once
            // and without waiting for the board.
            QCOMPARE(changed.size(), 2);
            QCOMPARE(changed.at(1).at(0).toBool(), false);
        }
    }

    // The retry is armed with the configured interval; the tests then let it
    // run out at once, so how long the handshake takes never decides which
    // comes first.
    void mapRetryRunsOnceWhenTheBoardMissedTheMap()
    {
        MotionRig rig;
        auto t = rig.ctrl.timing();
        t.mapRetryMs = 45000;
        rig.ctrl.setTiming(t);
        // The board loses the map of the opening push but still answers 'Q', so the controller
        // learns from that answer that its map is missing.
        rig.board.dropMapFrames(1);
        QVERIFY(rig.connectAndGreet());
        // The reply to 'Q' shows empty slotList: refused.
        QVERIFY(waitUntil([&] { return !rig.errors.isEmpty(); }));
        QCOMPARE(rig.errors.first(), QStringLiteral("Controller did not take the actuator map (#MAP - - - - - - #)"));
        QVERIFY(!rig.ctrl.mapConfirmed());
        QTimer *retry = rig.timer("mapRetry");
        QVERIFY(retry && retry->isActive());
        // The interval has to be checked before the next line, because start(1) overwrites it.
        QCOMPARE(retry->interval(), 45000);
        retry->start(1);
        QVERIFY(waitUntil([&] { return rig.ctrl.mapConfirmed(); }));
        // One map from the opening push and one from the retry: the resend happens once and is not
        // repeated after the board has confirmed it.
        QCOMPARE(rig.board.framesOf('A').size(), 2);
        QCOMPARE(rig.board.slotMap(), (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
    }

    void mapRetryStaysQuietWhenConfirmed()
    {
        MotionRig rig;
        auto t = rig.ctrl.timing();
        t.mapRetryMs = 45000;
        rig.ctrl.setTiming(t);
        QVERIFY(rig.connectAndGreet());
        QVERIFY(waitUntil([&] { return rig.ctrl.mapConfirmed(); }));
        QTimer *retry = rig.timer("mapRetry");
        // The confirmation does not stop the timer. It runs on, and only when it fires is it
        // decided whether the map has to be sent again.
        QVERIFY(retry && retry->isActive());
        QCOMPARE(retry->interval(), 45000);
        retry->start(1);
        QVERIFY(waitUntil([&] { return !retry->isActive(); }));
        // A resend would need time to reach the board, so the frames are counted only after this.
        // Counting at once could miss it and pass for the wrong reason.
        QVERIFY(rig.sync());
        QCOMPARE(rig.board.framesOf('A').size(), 1);
    }

    void noFirstHeartbeat()
    {
        MotionRig rig;
        auto t = rig.ctrl.timing();
        t.firstHeartbeatMs = 40;
        rig.ctrl.setTiming(t);
        QVERIFY(rig.ctrl.connectPort(rig.board.portPath()));
        QVERIFY(waitUntil([&] { return !rig.errors.isEmpty(); }));
        // The wording is fixed: it says 3.5 s even though this test shortens the interval to 40
        // ms.
        QCOMPARE(rig.errors, QStringList{"No heartbeat from the controller within 3.5 s — wrong port, or the "
                                         "ST-LINK is wedged (unplug and replug the USB)."});
        // The silence is reported but the port stays open, which is what allows the late heartbeat
        // below to start the normal opening push.
        QVERIFY(rig.ctrl.isConnected());
        // A late heartbeat still counts as the first.
        rig.board.sendHeartbeat();
        QVERIFY(rig.board.waitForCommand('Q'));
        QCOMPARE(rig.board.commands().left(5), QStringLiteral("SCAIQ"));
        QVERIFY(rig.settle());
        QVERIFY(!rig.timer("firstHeartbeat")->isActive()); // so it cannot complain again
        QCOMPARE(rig.errors.size(), 1);
    }

    void watchdogClearsStateAndHeartbeatsRestoreIt()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        QSignalSpy states(&rig.ctrl, &MotionSystemController::controllerStateChanged);
        rig.errors.clear();
        // Shortened only now: the handshake may take longer than 100 ms.
        auto t = rig.ctrl.timing();
        t.watchdogMs = 100;
        rig.ctrl.setTiming(t);
        rig.board.sendHeartbeat(); // rearms the watchdog with the short interval
        // The heartbeat just sent repeats the state "ready" and causes no signal, so the first
        // signal to arrive is the watchdog clearing the state.
        QVERIFY(states.wait(10000));
        QCOMPARE(states.at(0).at(0).toString(), QString());
        QCOMPARE(rig.ctrl.controllerState(), QString());
        QCOMPARE(rig.errors, QStringList{"Heartbeats stopped — link may be wedged (unplug and replug the USB if it persists)."});
        QVERIFY(rig.ctrl.isConnected());

        const int framesBefore = rig.board.frames().size();
        rig.board.sendHeartbeat();
        QVERIFY(states.wait(10000));
        QCOMPARE(rig.ctrl.controllerState(), QStringLiteral("ready"));
        QVERIFY(rig.settle());
        // The watchdog clears the state but does not end the link, so the next heartbeat is not
        // treated as a first one. Only a new connection brings the push again.
        QCOMPARE(rig.board.frames().size(), framesBefore); // settings are not pushed again
    }

    void clampSettings_data()
    {
        QTest::addColumn<MotionSystemSettings>("in");
        QTest::addColumn<MotionSystemSettings>("out");
        MotionSystemSettings d;
        // Returns a changed copy of the defaults, so that a row names only the fields it is about.
        // The parameter is auto because each lambda passed in has a type of its own.
        auto with = [&](auto change) {
            MotionSystemSettings s = d;
            change(s);
            return s;
        };
        QTest::newRow("defaults") << d << d;
        // Travel is held 10 mm and park 5 mm below the stroke. With a stroke of 60 the defaults of
        // 140 and 75 therefore come down to 50 and 55.
        QTest::newRow("short stroke pulls travel and park") << with([](auto &s) { s.strokeMm = 60; })
                                                            << with([](auto &s) { s.strokeMm = 60; s.travelMm = 50; s.parkMm = 55; });
        // The lower limits are 50 for the stroke, 20 for travel and 5 for park, each applied to
        // its own field.
        QTest::newRow("stroke limits") << with([](auto &s) { s.strokeMm = 10; s.travelMm = 0; s.parkMm = 0; })
                                       << with([](auto &s) { s.strokeMm = 50; s.travelMm = 20; s.parkMm = 5; });
        // The stroke has to be clamped first, because the other two limits depend on it: 900
        // becomes 300, which gives 290 for travel and 295 for park. Measured against the raw 900
        // they would come out far too high.
        QTest::newRow("stroke top") << with([](auto &s) { s.strokeMm = 900; s.travelMm = 900; s.parkMm = 900; })
                                    << with([](auto &s) { s.strokeMm = 300; s.travelMm = 290; s.parkMm = 295; });
        // Intensity, speed and acceleration share the range 10 to 100.
        QTest::newRow("percentages") << with([](auto &s) { s.intensity = 5; s.speedPct = 101; s.accelPct = -3; })
                                     << with([](auto &s) { s.intensity = 10; s.speedPct = 100; s.accelPct = 10; });
        QTest::newRow("sleep 0") << with([](auto &s) { s.sleepSeconds = 0; }) << with([](auto &s) { s.sleepSeconds = 1; });
        QTest::newRow("sleep 5000") << with([](auto &s) { s.sleepSeconds = 5000; }) << with([](auto &s) { s.sleepSeconds = 3600; });
        QTest::newRow("permutation kept") << with([](auto &s) { s.actuatorSlots = {5, 4, 3, 2, 1, 0}; })
                                          << with([](auto &s) { s.actuatorSlots = {5, 4, 3, 2, 1, 0}; });
        // The slots must be a permutation of 0 to 5. Otherwise the whole list goes back to the
        // defaults; single entries are not repaired, as the next row shows, where the valid swap
        // at the front is lost along with the bad 6.
        QTest::newRow("repeated slot") << with([](auto &s) { s.actuatorSlots = {0, 0, 2, 3, 4, 5}; }) << d;
        QTest::newRow("slot out of range") << with([](auto &s) { s.actuatorSlots = {1, 0, 2, 3, 4, 6}; }) << d;
        QTest::newRow("negative slot") << with([](auto &s) { s.actuatorSlots = {-1, 0, 2, 3, 4, 5}; }) << d;
    }

    void clampSettings()
    {
        QFETCH(MotionSystemSettings, in);
        QFETCH(MotionSystemSettings, out);
        QCOMPARE(MotionSystemController::clampSettings(in), out);
    }

    void applySettingsSendsClampedFrames()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        QSignalSpy applied(&rig.ctrl, &MotionSystemController::settingsApplied);
        MotionSystemSettings s;
        s.strokeMm = 60;
        s.intensity = 55;
        s.speedPct = 70;
        s.accelPct = 30;
        s.sleepEnabled = true;
        s.sleepSeconds = 5000;
        s.actuatorSlots = {5, 4, 3, 2, 1, 0};
        rig.ctrl.applySettings(s);
        QCOMPARE(applied.size(), 1);
        // The signal carries the values after clamping, so a listener sees what is really in
        // force: the default travel of 140 arrives as 50 because of the stroke of 60.
        const auto clamped = applied.at(0).at(0).value<MotionSystemSettings>();
        QCOMPARE(clamped.travelMm, 50);
        QCOMPARE(rig.ctrl.settings(), clamped);
        QVERIFY(rig.board.waitForCommand('I'));
        // The same four frames as after the first heartbeat, in the same order, but without the
        // closing 'Q'.
        QCOMPARE(rig.board.commands(), QStringLiteral("SCAI"));
        QCOMPARE(rig.board.strokeMm(), 60);
        // The order is intensity, travel, speed, acceleration, park. Travel and park were not set
        // here; 50 and 55 follow from the stroke of 60.
        QCOMPARE(rig.board.config(), (std::array<int, 5>{55, 50, 70, 30, 55}));
        QCOMPARE(rig.board.framesOf('A').at(0).fields, hex("050403020100"));
        // 01 switches sleep on and 0e10 is 3600, the limit to which the 5000 seconds were cut.
        QCOMPARE(rig.board.framesOf('I').at(0).fields, hex("010e10"));
        QCOMPARE(rig.board.badFrames(), 0);
    }

    // Settings can be changed without a board: they are clamped, saved and announced as usual, and
    // the next first heartbeat sends them.
    void applySettingsWhileClosedStoresOnly()
    {
        MotionRig rig;
        QSignalSpy applied(&rig.ctrl, &MotionSystemController::settingsApplied);
        MotionSystemSettings s;
        s.intensity = 42;
        rig.ctrl.applySettings(s);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(rig.ctrl.settings().intensity, 42);
        QSettings store(QStringLiteral("Tessaro"), QStringLiteral("MotionSystem"));
        QCOMPARE(store.value("intensity").toInt(), 42);
        QVERIFY(!rig.ctrl.isConnected());
        QVERIFY(rig.drain());
        QVERIFY(rig.board.rawReceived().isEmpty());
    }

    void settingsSurviveARestart()
    {
        // Declared first so that it outlives both controllers and the store opened between them.
        kivotest::TempEnvironment env;
        MotionSystemSettings s;
        s.intensity = 61;
        s.travelMm = 120;
        s.speedPct = 71;
        s.accelPct = 81;
        s.parkMm = 66;
        s.strokeMm = 200;
        s.actuatorSlots = {1, 0, 3, 2, 5, 4};
        s.sleepEnabled = true;
        s.sleepSeconds = 300;
        {
            // This controller is gone before the store is read, so the second one can get the
            // values from nowhere but the store.
            MotionSystemController first;
            first.applySettings(s);
        }
        {
            QSettings store(QStringLiteral("Tessaro"), QStringLiteral("MotionSystem"));
            // The entries are in actuator order and give the slot of each, as in the settings, not
            // in the slot order used on the wire.
            QCOMPARE(store.value("actuatorSlots").toString(), QStringLiteral("1,0,3,2,5,4"));
            // One key for each field of the settings, at the top level. A new field that is saved
            // needs this count raised.
            QCOMPARE(store.childKeys().size(), 9);
            QVERIFY(store.childGroups().isEmpty());
        }
        MotionSystemController second;
        QCOMPARE(second.settings(), s);
    }

    void loadSettings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<int>>("slotList");
        // A list of the wrong length is ignored completely, so the swap at its front has no
        // effect.
        QTest::newRow("five numbers ignored") << QVariant("1,0,2,3,4") << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("empty pieces dropped") << QVariant(",1,0,,2,3,4,5,") << QList<int>{1, 0, 2, 3, 4, 5};
        // The x is read as 0, giving 1,0,0,3,4,5. That has 0 twice and is no permutation, so
        // clamping puts the default order back.
        QTest::newRow("not numbers become 0, then reset") << QVariant("1,x,0,3,4,5") << QList<int>{0, 1, 2, 3, 4, 5};
        // QSettings returns an unquoted value with commas in an INI file as a string list, so a
        // file edited by hand can deliver this type instead of one string.
        QTest::newRow("a list value") << QVariant(QStringList{"5", "4", "3", "2", "1", "0"}) << QList<int>{5, 4, 3, 2, 1, 0};
    }

    void loadSettings()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<int>, slotList);
        kivotest::TempEnvironment env;
        {
            QSettings store(QStringLiteral("Tessaro"), QStringLiteral("MotionSystem"));
            store.setValue("actuatorSlots", stored);
            store.setValue("strokeMm", 60); // the other keys fall back to the defaults, then clamp
        }
        MotionSystemController c;
        const MotionSystemSettings s = c.settings();
        for (int a = 0; a < 6; ++a)
            QCOMPARE(s.actuatorSlots[size_t(a)], slotList.at(a));
        // Stored values go through the same clamping as applied ones: the default travel and park,
        // not stored here, are pulled down to 50 and 55 by the stroke of 60.
        QCOMPARE(s.strokeMm, 60);
        QCOMPARE(s.travelMm, 50);
        QCOMPARE(s.parkMm, 55);
        QCOMPARE(s.intensity, 100);
    }

    // A target outside the stroke is clamped and still counts as accepted, whereas a wrong
    // actuator number, a closed port or a failed board makes the call return false.
    void moveActuator()
    {
        MotionRig rig;
        QVERIFY(!rig.ctrl.moveActuator(0, 10)); // closed
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        QVERIFY(rig.ctrl.moveActuator(2, 500));
        QVERIFY(!rig.ctrl.moveActuator(6, 10));
        QVERIFY(!rig.ctrl.moveActuator(-1, 10));
        QVERIFY(rig.ctrl.moveActuator(5, -20));
        QVERIFY(rig.board.waitForFrames(2));
        // Gives a third frame time to turn up, so that the exact command list below also proves
        // that the two refused numbers sent nothing.
        QVERIFY(rig.settle());
        QCOMPARE(rig.board.commands(), QStringLiteral("MM"));
        // One byte for the actuator and two for the target in millimetres, high byte first. 500
        // was cut to the stroke of 150, which is 0x0096.
        QCOMPARE(rig.board.frames().at(0).fields, hex("020096"));
        QCOMPARE(rig.board.frames().at(1).fields, hex("050000"));
        QCOMPARE(rig.board.positions()[2], 150);

        rig.board.fail();
        rig.board.sendHeartbeat();
        // The controller learns of the failure only from the state in a heartbeat, so the refusal
        // below has to wait for that to arrive.
        QVERIFY(waitUntil([&] { return rig.ctrl.controllerState() == QLatin1String("FAIL"); }));
        QVERIFY(!rig.ctrl.moveActuator(1, 10));
        // A refused move reports itself through the return value alone, with no error message in
        // any of the cases above.
        QVERIFY(rig.errors.isEmpty());
    }

    void homeReleaseCalibration()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        rig.board.takeFrames();
        rig.statuses.clear();
        QSignalSpy finished(&rig.ctrl, &MotionSystemController::testFinished);
        rig.ctrl.release();
        QCOMPARE(finished.size(), 1); // always, even with no test running
        rig.ctrl.home();
        rig.ctrl.toggleCalibration();
        QVERIFY(rig.board.waitForFrames(3));
        QCOMPARE(rig.board.commands(), QStringLiteral("RHZ"));
        // The list is compared whole, so it also shows that toggling the calibration sends its
        // frame without a status of its own.
        QCOMPARE(rig.statuses, (QStringList{"Release requested — motion disabled, Home to resume", "Homing requested"}));
        QCOMPARE(rig.board.badFrames(), 0);
    }

    void openFailures()
    {
        MotionRig rig;
        // A path of our own: the serial port takes a machine-wide lock file
        // named after it, which a fixed name would share with parallel runs.
        const QString missing = rig.env.path() + QStringLiteral("/ttyMOTION");
        QVERIFY(!rig.ctrl.connectPort(missing));
        QCOMPARE(rig.errors.size(), 1);
        // Only the beginning is compared, because the reason after the colon depends on the
        // system.
        QVERIFY2(rig.errors.at(0).startsWith("Failed to open " + missing + ": "), qPrintable(rig.errors.at(0)));
        QVERIFY(!rig.ctrl.isConnected());

        // The port is held by another program.
        MotionSystemController other;
        QVERIFY(other.connectPort(rig.board.portPath()));
        rig.errors.clear();
        QVERIFY(!rig.ctrl.connectPort(rig.board.portPath()));
        QCOMPARE(rig.errors, QStringList{rig.board.portPath() + " is in use by another program (PuTTY? a test "
                                                                "script?). Close it and connect again."});
    }

    void reconnectAndDisconnect()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(waitUntil([&] { return rig.ctrl.mapConfirmed(); }));
        QSignalSpy connected(&rig.ctrl, &MotionSystemController::connectedChanged);
        rig.statuses.clear();
        // Connecting while a link is open is allowed and does not need a disconnect by the caller,
        // even when it is the same port.
        QVERIFY(rig.ctrl.connectPort(rig.board.portPath()));
        // Closing first, then a fresh link that waits for its own heartbeat.
        QCOMPARE(connected.size(), 2);
        QCOMPARE(connected.at(0).at(0).toBool(), false);
        QCOMPARE(connected.at(1).at(0).toBool(), true);
        QCOMPARE(rig.statuses.at(0), QStringLiteral("Disconnected"));
        // Nothing learned from the old link may carry over: state, map confirmation and sleep flag
        // must all come anew from the board.
        QCOMPARE(rig.ctrl.controllerState(), QString());
        QVERIFY(!rig.ctrl.mapConfirmed());
        QCOMPARE(rig.ctrl.sleepFlag(), QChar('?'));

        rig.ctrl.disconnectPort();
        QVERIFY(!rig.ctrl.isConnected());
        QCOMPARE(connected.size(), 3);
        QCOMPARE(rig.statuses.last(), QStringLiteral("Disconnected"));
        rig.ctrl.disconnectPort(); // a second time says nothing
        QCOMPARE(connected.size(), 3);
        // A timer left running would report a missing heartbeat on a port that was closed on
        // purpose.
        QVERIFY(!rig.timer("firstHeartbeat")->isActive());
        QVERIFY(!rig.timer("heartbeatWatchdog")->isActive());
    }

    // Release, then Disconnect or quitting: the board must still get the
    // release frame, last, before the port closes.
    void lastFrameReachesTheBoardBeforeTheClose_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disconnect") << false;
        QTest::newRow("controller destroyed") << true;
    }

    void lastFrameReachesTheBoardBeforeTheClose()
    {
        QFETCH(bool, destroy);
        MotionRig rig;
        // This test uses a controller of its own instead of the rig's, because it has to be
        // destroyed in the middle of the test.
        auto ctrl = std::make_unique<MotionSystemController>();
        QVERIFY(ctrl->connectPort(rig.board.portPath()));
        rig.board.releaseSlaveHold();
        ctrl->moveActuator(0, 10); // refused: no heartbeat yet, so nothing goes out
        // Release goes out without a heartbeat having been heard, unlike the move before it, so
        // motion can be stopped on a link that has not finished its opening.
        ctrl->release();
        // Either way follows release directly, with no return to the event loop in between, so the
        // frame may still be waiting to be written when the port is asked to close.
        if (destroy)
            ctrl.reset();
        else
            ctrl->disconnectPort();
        QVERIFY(rig.board.waitForHangUp());
        // Comparing every byte shows that the frame arrived complete and that neither the refused
        // move nor an opening push got in before or after it.
        QCOMPARE(rig.board.rawReceived(), QByteArray("PR!!"));
        QCOMPARE(rig.board.commands(), QStringLiteral("R"));
    }

    void portLost()
    {
        MotionRig rig;
        QVERIFY(rig.connectAndGreet());
        QSignalSpy connected(&rig.ctrl, &MotionSystemController::connectedChanged);
        rig.errors.clear();
        rig.board.unplug();
        // The loss is noticed through the event loop, so the test waits for the signal; unlike
        // disconnectPort, nothing here calls the controller directly.
        QVERIFY(connected.wait(10000));
        QCOMPARE(connected.at(0).at(0).toBool(), false);
        QVERIFY(!rig.ctrl.isConnected());
        QCOMPARE(rig.statuses.last(), QStringLiteral("Disconnected"));
        QCOMPARE(rig.errors, QStringList{"Motion controller disconnected (port lost)"});
        QCOMPARE(rig.ctrl.controllerState(), QString());
        // Closed and with every timer stopped, nothing is left that could report.
        for (const char *name : {"firstHeartbeat", "heartbeatWatchdog", "mapRetry", "testTick", "boardTestFallback",
                                 "fullTestStep"})
            QVERIFY2(!rig.timer(name)->isActive(), name);
        // Lets events that are still queued run, so that a second report of the same loss would
        // show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(rig.errors.size(), 1);
    }

    // One sign is enough for the controller's label: the vendor id, or "stlink" or "stm32" in the
    // description in any case. A vendor number counts only if hasVendor is set.
    void portLabels_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("hasVendor");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<QString>("label");
        QTest::newRow("ST vendor id") << "USB serial" << true << 0x0483 << "ttyACM0 — ORN Motion Controller";
        QTest::newRow("STLink text") << "STMicroelectronics STLINK-V3 stlink" << false << 0 << "ttyACM0 — ORN Motion Controller";
        QTest::newRow("STM32 any case") << "my stm32 board" << true << 0x1234 << "ttyACM0 — ORN Motion Controller";
        QTest::newRow("other port") << "FTDI adapter" << true << 0x0403 << "ttyACM0 — FTDI adapter";
        // Without a description the separator is left out too, so the label is the bare port name.
        QTest::newRow("no description") << "" << false << 0 << "ttyACM0";
    }

    void portLabels()
    {
        QFETCH(QString, description);
        QFETCH(bool, hasVendor);
        QFETCH(int, vendor);
        QFETCH(QString, label);
        QCOMPARE(MotionSystemController::portLabel({"ttyACM0", description, hasVendor, quint16(vendor)}), label);
    }

    void availablePortsListsAdditionalPortsLast()
    {
        MotionRig rig;
        MotionSystemController::setAdditionalPorts({{rig.board.portPath(), "STM32 STLink", false, 0}});
        const QStringList ports = MotionSystemController::availablePorts();
        // The extra ports are shared by all controllers, so they are taken away before the first
        // check. A failing check returns from the test at once and would leave them for the tests
        // that follow.
        MotionSystemController::setAdditionalPorts({});
        QVERIFY(!ports.isEmpty());
        const QString label = ports.last();
        QCOMPARE(label, rig.board.portPath() + " — ORN Motion Controller");
        // The page connects by the name in front of the label.
        QVERIFY(rig.ctrl.connectPort(label.section(QStringLiteral(" — "), 0, 0)));
    }

    void names()
    {
        const QStringList dofs{"Surge", "Yaw", "Pitch", "Roll", "Heave"};
        for (int d = 0; d < 5; ++d)
            QCOMPARE(MotionSystemController::dofName(d), dofs.at(d));
        // A number outside 0 to 4 gives an empty name instead of reading past the list.
        QCOMPARE(MotionSystemController::dofName(5), QString());
        QCOMPARE(MotionSystemController::dofName(-1), QString());
        // The second argument decides the naming: with 5 and 3 an actuator is called by its place,
        // with 2 it is a numbered channel, counted from 1.
        const QStringList slotList{"Front left", "Front right", "Rear left", "Rear right", "Yaw", "Surge"};
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(MotionSystemController::actuatorName(k, 5), slotList.at(k));
            QCOMPARE(MotionSystemController::actuatorName(k, 3), slotList.at(k));
        }
        QCOMPARE(MotionSystemController::actuatorName(6, 5), QString());
        QCOMPARE(MotionSystemController::actuatorName(0, 2), QStringLiteral("Sim channel 1"));
        QCOMPARE(MotionSystemController::actuatorName(1, 2), QStringLiteral("Sim channel 2"));
    }
};

// Runs the tests with a QCoreApplication, which is enough for timers and signals and needs no
// display. The moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestMotionSystemController)
#include "tst_motionsystemcontroller.moc"
