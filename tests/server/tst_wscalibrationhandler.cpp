// The radio calibration wizard against the real controller, fed by the
// simulated receiver console's "CH1:/CH2:" report lines over a
// pseudo-terminal. Most tests step the measuring tick by hand; one runs the
// whole wizard on the timer.

#include "core/velarccontroller.h"
#include "server/wscalibrationhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;
using kivotest::waitFor;
using Reading = kivotest::SimReceiverConsole::Reading;

namespace {

// The one event name for all wizard pushes. The "state" inside the data tells waiting, measuring,
// stable, unstable, step_success, complete and cancelled apart.
const QString kProgress = QStringLiteral("event_calibration_progress");

// The complete refusal reply. Tests compare whole objects against it, so an extra or missing key
// fails too.
QJsonObject fail(const QString &event, const QString &message)
{
    return QJsonObject{{"event", event}, {"success", false}, {"message", message}};
}

// The arguments follow the order of the wizard's steps. A step that was not recorded stays 0, so
// result(0, 999, 0, 0, 0, 0) means that only throttle neutral has a value.
QJsonObject result(int tMax, int tNeutral, int tReverse, int sLeft, int sCenter, int sRight)
{
    return QJsonObject{{"throttleMax", tMax},     {"throttleNeutral", tNeutral}, {"throttleReverse", tReverse},
                       {"steeringLeft", sLeft},   {"steeringCenter", sCenter},   {"steeringRight", sRight}};
}

// CH2 readings (throttle steps) with CH1 held at the middle.
QList<Reading> ch2(const QList<int> &us, int crsf = 1000)
{
    // Reading takes its fields in the order CH1 microseconds, CH1 CRSF, CH2 microseconds, CH2
    // CRSF.
    QList<Reading> out;
    for (int u : us)
        out << Reading{1500, 992, u, crsf};
    return out;
}

// The API rig with the receiver's USB port open, a client subscribed to the
// wizard's pushes, and the measuring tick left to the test.
struct Wizard
{
    // Must stay the first member: the handler pointer, the client and the spy are all initialised
    // from it in declaration order, and it is destroyed after them.
    ApiRig api;
    velarc::WsCalibrationHandler *handler = api.handler<velarc::WsCalibrationHandler>();
    std::unique_ptr<kivotest::JsonClient> client = api.client();
    // Connected once the rig exists. Slots run in the order they were connected, so a line counted
    // here has already been through the handler.
    QSignalSpy lines{&api.controller(), &velarc::VelarcController::receiverDataReceived};

    // Has to succeed before a test does anything else; it returns false as soon as one part of the
    // setup is missing. The port is opened last, and without it a calibration cannot start.
    bool ready(bool manualTicks = true)
    {
        if (!handler || !client || !client->subscribe({kProgress}))
            return false;
        // One hour, so the handler's own timer does not fire during a test and the countdown moves
        // only when tick() is called.
        if (manualTicks)
            handler->setMeasureIntervalMs(3600 * 1000);
        return api.controller().connectReceiver(api.receiverPort(), 115200);
    }
    QJsonObject ask(const QString &event, const QJsonObject &data = {}) { return client->ask(event, data); }
    QJsonObject action(const QString &a) { return ask("action_calibration_step", {{"action", a}}); }
    // This is a request like any other, so it also uses up the pushes that are waiting. Call
    // pushes() first if a test still needs them.
    QJsonObject status() { return ask("get_calibration_status").value("data").toObject(); }
    // Prints the readings, one line each, and waits until the controller has
    // passed them all on (the handler reads them before this test's spy).
    bool feed(const QList<Reading> &readings)
    {
        api.receiver.setReadings(readings);
        // The spy keeps counting through the whole test, so the target is relative: with 5 lines
        // already seen and 20 readings to print, it waits for 25.
        const qsizetype target = lines.size() + readings.size();
        for (qsizetype i = 0; i < readings.size(); ++i)
            api.receiver.printReading();
        return waitFor([&] { return lines.size() >= target; });
    }
    // Sends raw text for lines that a Reading cannot express, such as broken or partial reports,
    // and waits until the controller has passed it on.
    bool line(const QByteArray &text)
    {
        const qsizetype target = lines.size() + 1;
        api.receiver.sendLine(text);
        return waitFor([&] { return lines.size() >= target; });
    }
    // The data of the progress pushes sent so far; a status request is the
    // barrier, since pushes leave in order before its reply.
    QList<QJsonObject> pushes()
    {
        // The client's "earlier" list holds only what came since the previous reply, so each call
        // drains it. A call whose result is ignored discards old pushes before the next check.
        client->ask("get_calibration_status");
        QList<QJsonObject> out;
        // as_const keeps the range loop from detaching the shared list.
        for (const QString &m : std::as_const(client->earlier)) {
            const QJsonObject o = parse(m);
            if (o.value("event").toString() == kProgress)
                out << o.value("data").toObject();
        }
        return out;
    }
    // One tick; the push it made, or an empty object.
    QJsonObject tick()
    {
        // Drops older pushes first, so that what is found after the tick was caused by it. Without
        // this a leftover live reading could be taken for the tick's answer.
        pushes();
        handler->measureTick();
        const QList<QJsonObject> p = pushes();
        // An empty object means the tick pushed nothing, which is what happens when no measurement
        // is running.
        return p.isEmpty() ? QJsonObject{} : p.last();
    }
};

} // namespace

// The wizard goes from idle through throttle_max, throttle_neutral, throttle_reverse,
// steering_left, steering_center and steering_right to complete. Each step waits until the client
// sends the action "start", counts down from 5 while readings come in, records the last CRSF value
// and moves on to wait in the next step.
class TestWsCalibrationHandler : public QObject
{
    Q_OBJECT

private slots:
    // Uses the bare rig, because Wizard::ready() opens the very port that has to be closed here.
    // The refusal pushes nothing and leaves the status idle with all values at 0.
    void startNeedsTheReceiverPort()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        QVERIFY(client->subscribe({kProgress}));
        QCOMPARE(client->ask("action_start_calibration"),
                 fail("action_start_calibration", "ORN Receiver is not connected"));
        QCOMPARE(client->pushesBefore, 0);
        QCOMPARE(client->ask("get_calibration_status"),
                 (QJsonObject{{"event", "get_calibration_status"},
                              {"data", QJsonObject{{"step", "idle"}, {"isCalibrating", false}, {"countdown", 0},
                                                   {"ch1Us", 0}, {"ch1Crsf", 0}, {"ch2Us", 0}, {"ch2Crsf", 0},
                                                   {"result", result(0, 0, 0, 0, 0, 0)}}}}));
    }

    // The check for a running wizard comes before the check of the action, so a bad action and
    // missing data get the same message as a valid one.
    void stepsAreRefusedWithoutAWizard_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("start") << QJsonObject{{"action", "start"}};
        QTest::newRow("retry") << QJsonObject{{"action", "retry"}};
        QTest::newRow("skip") << QJsonObject{{"action", "skip"}};
        QTest::newRow("bad action") << QJsonObject{{"action", "dance"}};
        QTest::newRow("no data") << QJsonObject{};
    }

    void stepsAreRefusedWithoutAWizard()
    {
        QFETCH(QJsonObject, data);
        Wizard w;
        QVERIFY(w.ready());
        QCOMPARE(w.ask("action_calibration_step", data),
                 fail("action_calibration_step", "No calibration in progress. Call action_start_calibration first."));
        QCOMPARE(w.status().value("step").toString(), QStringLiteral("idle"));
        QVERIFY(w.pushes().isEmpty());
    }

    // Starting the wizard only selects the first step; measuring begins with a separate step
    // action.
    void startAnswersAndPushesWaiting()
    {
        Wizard w;
        QVERIFY(w.ready());
        const QJsonObject r = w.ask("action_start_calibration");
        QCOMPARE(r, (QJsonObject{{"event", "action_start_calibration"}, {"success", true},
                                 {"data", QJsonObject{{"step", "throttle_max"},
                                                      {"message", "Calibration started. Send action_calibration_step with "
                                                                  "action='start' to begin throttle max measurement."}}}}));
        // The push leaves before the reply, so it is already counted when ask() returns.
        QCOMPARE(w.client->pushesBefore, 1);
        QCOMPARE(parse(w.client->earlier.at(0)).value("data").toObject(),
                 (QJsonObject{{"step", "throttle_max"}, {"state", "waiting"}, {"countdown", 0}}));
        QCOMPARE(w.status().value("step").toString(), QStringLiteral("throttle_max"));
        // isCalibrating is true only while a measurement runs, not for the whole time the wizard
        // is open.
        QCOMPARE(w.status().value("isCalibrating").toBool(), false);
    }

    // The action is matched exactly: letter case and a leading blank both count, and a number or a
    // missing key is refused in the same way.
    void actionsOtherThanTheThreeAreRefused_data()
    {
        QTest::addColumn<QJsonValue>("action");
        QTest::newRow("cancel") << QJsonValue("cancel");
        QTest::newRow("letter case") << QJsonValue("Start");
        QTest::newRow("blank") << QJsonValue(" start");
        QTest::newRow("number") << QJsonValue(1);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
    }

    void actionsOtherThanTheThreeAreRefused()
    {
        QFETCH(QJsonValue, action);
        Wizard w;
        QVERIFY(w.ready());
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        // Discards the push made by the start, so the count of 0 below belongs to the refused
        // action alone.
        w.pushes();
        QJsonObject data;
        if (!action.isUndefined())
            data.insert("action", action);
        QCOMPARE(w.ask("action_calibration_step", data),
                 fail("action_calibration_step", "Invalid action. Use 'start', 'retry', or 'skip'."));
        QCOMPARE(w.client->pushesBefore, 0);
        QCOMPARE(w.status().value("step").toString(), QStringLiteral("throttle_max"));
        QCOMPARE(w.status().value("isCalibrating").toBool(), false);
    }

    // A second start must not disturb a running measurement, while retry restarts it within the
    // same step.
    void startTwiceIsRefusedButRetryStartsOver()
    {
        Wizard w;
        QVERIFY(w.ready());
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        QCOMPARE(w.action("start"),
                 (QJsonObject{{"event", "action_calibration_step"}, {"success", true},
                              {"data", QJsonObject{{"step", "throttle_max"},
                                                   {"message", "Measurement started. Hold position steady for 5 seconds."}}}}));
        QCOMPARE(parse(w.client->earlier.last()).value("data").toObject(),
                 (QJsonObject{{"step", "throttle_max"}, {"state", "measuring"}, {"countdown", 5}}));
        QCOMPARE(w.action("start"),
                 fail("action_calibration_step", "Already measuring. Wait for result or send action='cancel'."));
        QCOMPARE(w.client->pushesBefore, 0);

        // Two ticks bring the countdown from 5 to 3, so the 5 after the retry shows a real reset
        // and not an untouched value.
        QCOMPARE(w.tick().value("countdown").toInt(), 4);
        QCOMPARE(w.tick().value("countdown").toInt(), 3);
        QCOMPARE(w.action("retry"),
                 (QJsonObject{{"event", "action_calibration_step"}, {"success", true},
                              {"data", QJsonObject{{"step", "throttle_max"},
                                                   {"message", "Retrying measurement. Hold position steady for 5 seconds."}}}}));
        QCOMPARE(w.client->pushesBefore, 1);
        QCOMPARE(w.status().value("countdown").toInt(), 5);
        QCOMPARE(w.status().value("isCalibrating").toBool(), true);
        QCOMPARE(w.tick().value("countdown").toInt(), 4);
    }

    // A tick looks at the newest twenty microsecond values of the step's channel. With at least
    // ten of them, a spread (largest minus smallest) above 100 is unstable; the rows sit on both
    // sides of each limit.
    void stabilityOfTheStepChannel_data()
    {
        QTest::addColumn<QList<Reading>>("readings");
        QTest::addColumn<QString>("state");
        // Integer division spreads the values from 1500 (i = 0) to 1500 + 1900 / 19 = 1600 (i =
        // 19), a spread of exactly 100, which still passes.
        QList<int> steady;
        for (int i = 0; i < 20; ++i)
            steady << 1500 + i * 100 / 19;
        QTest::newRow("twenty within 100 us") << ch2(steady) << "stable";
        QList<int> oneOut = steady;
        // A single outlier is enough: 1601 - 1500 = 101.
        oneOut[7] = 1601;
        QTest::newRow("one at 1601: spread 101") << ch2(oneOut) << "unstable";
        QTest::newRow("nine spread 500: no test yet")
            << ch2({1000, 1500, 1200, 1400, 1100, 1300, 1450, 1050, 1500}) << "stable";
        // The same spread of 101 with the smallest number of samples that gets tested, the
        // counterpart to the nine above.
        QTest::newRow("ten spread 101") << ch2({1500, 1601, 1550, 1550, 1550, 1550, 1550, 1550, 1550, 1550}) << "unstable";
        QList<int> oldMoves{900, 2100, 900, 2100, 900};
        // Twenty-five readings: the five jumping between 900 and 2100 come first and fall out of
        // the window, which leaves the steady twenty.
        QTest::newRow("only the newest twenty count") << ch2(oldMoves + steady) << "stable";
        // CH1 swings by 1000 on every line, but the throttle steps judge CH2 alone.
        QList<Reading> ch1Moves = ch2(steady);
        for (int i = 0; i < ch1Moves.size(); ++i)
            ch1Moves[i].ch1Us = i % 2 ? 1000 : 2000;
        QTest::newRow("the other channel may move") << ch1Moves << "stable";
    }

    void stabilityOfTheStepChannel()
    {
        QFETCH(QList<Reading>, readings);
        QFETCH(QString, state);
        Wizard w;
        QVERIFY(w.ready());
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        QVERIFY(w.action("start").value("success").toBool());
        w.pushes();
        QVERIFY(w.feed(readings));
        // Every line is pushed live while measuring.
        const QList<QJsonObject> live = w.pushes();
        QCOMPARE(live.size(), readings.size());
        // Lines do not advance the countdown; it is still 5 after all the readings and only a tick
        // lowers it.
        QCOMPARE(live.last(), (QJsonObject{{"step", "throttle_max"}, {"state", "measuring"},
                                           {"channelUs", readings.last().ch2Us},
                                           {"channelCrsf", readings.last().ch2Crsf}, {"countdown", 5}}));

        const QJsonObject t = w.tick();
        if (state == QLatin1String("stable")) {
            // A stable tick counts down to 4 and carries the latest values of the channel.
            QCOMPARE(t, (QJsonObject{{"step", "throttle_max"}, {"state", "stable"}, {"message", "Good! Keep holding..."},
                                     {"countdown", 4}, {"channelUs", readings.last().ch2Us},
                                     {"channelCrsf", readings.last().ch2Crsf}}));
        } else {
            // An unstable tick leaves the countdown at 5 and sends no channel values.
            QCOMPARE(t, (QJsonObject{{"step", "throttle_max"}, {"state", "unstable"},
                                     {"message", "Hold steady! Input moving too much..."}, {"countdown", 5}}));
            // The samples were dropped: without ten fresh ones the countdown runs on.
            QCOMPARE(w.tick().value("state").toString(), QStringLiteral("stable"));
        }
        // Neither outcome ends the measurement; the client need not send another start after an
        // unstable tick.
        QCOMPARE(w.status().value("isCalibrating").toBool(), true);
    }

    // Stability is tested only when there are enough samples, so with no lines the countdown
    // simply runs out and the last known value is recorded.
    void aStepRecordsTheLastValueEvenWithoutFreshLines()
    {
        Wizard w;
        QVERIFY(w.ready());
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        QVERIFY(w.action("start").value("success").toBool());
        // No line ever came: 0 is recorded after five ticks.
        for (int left = 4; left > 0; --left) {
            QCOMPARE(w.tick(), (QJsonObject{{"step", "throttle_max"}, {"state", "stable"}, {"message", "Good! Keep holding..."},
                                            {"countdown", left}, {"channelUs", 0}, {"channelCrsf", 0}}));
        }
        // The push after the fifth tick already names the next step, although the recorded value
        // belongs to throttle_max.
        QCOMPARE(w.tick(), (QJsonObject{{"step", "throttle_neutral"}, {"state", "step_success"},
                                        {"message", "Value recorded: CRSF 0"}, {"recordedValue", 0}}));
        QCOMPARE(w.status().value("isCalibrating").toBool(), false);
        QCOMPARE(w.status().value("step").toString(), QStringLiteral("throttle_neutral"));
        // The next step waits for its own start, so a tick in between does nothing.
        QVERIFY(w.tick().isEmpty());

        // A reading while waiting, then a measurement without lines: that reading.
        QVERIFY(w.feed(ch2({1512}, 999)));
        QCOMPARE(w.pushes().last().value("state").toString(), QStringLiteral("waiting"));
        QVERIFY(w.action("start").value("success").toBool());
        QJsonObject t;
        for (int i = 0; i < 5; ++i)
            t = w.tick();
        // The recorded value is the CRSF figure 999, not the 1512 microseconds of the same line.
        QCOMPARE(t.value("recordedValue").toInt(), 999);
        QCOMPARE(t.value("step").toString(), QStringLiteral("throttle_reverse"));
        QCOMPARE(w.status().value("result").toObject(), result(0, 999, 0, 0, 0, 0));
    }

    // Values are picked out wherever the pattern occurs, and a channel without a usable report in
    // a line keeps its previous values.
    void reportLinesAreReadAnywhereInTheLine()
    {
        Wizard w;
        // The wizard is not started yet on purpose: readings are stored even when idle, so the
        // status can show them.
        QVERIFY(w.ready());
        // Idle: values are read, nothing is pushed.
        QVERIFY(w.line("dbg: CH1:1400us  CRSF:900 | CH2:1012us\tCRSF:1023 end"));
        QJsonObject s = w.status();
        QCOMPARE(s.value("ch1Us").toInt(), 1400);
        QCOMPARE(s.value("ch1Crsf").toInt(), 900);
        QCOMPARE(s.value("ch2Us").toInt(), 1012);
        QCOMPARE(s.value("ch2Crsf").toInt(), 1023);
        QVERIFY(w.pushes().isEmpty());

        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        // The steering steps show CH1.
        for (int i = 0; i < 3; ++i)
            QVERIFY(w.action("skip").value("success").toBool());
        // Clears the pushes of the three skips, so that only those caused by the following lines
        // are counted.
        w.pushes();
        // Only CH2 changes here, while the steering step shows CH1, so the push repeats the old
        // 1400 and 900.
        QVERIFY(w.line("CH2:1900us CRSF:1700"));
        QVERIFY(w.line("no report here"));
        // The number is above 2147483647, the largest 32-bit int, so CH1 stays at 1400.
        QVERIFY(w.line("CH1:99999999999us CRSF:5"));  // too long for a number: no reading
        QVERIFY(w.line("CH1:1450us CRSF"));            // incomplete
        const QList<QJsonObject> live = w.pushes();
        // One push for each of the four lines, even for those without a report for the step's
        // channel.
        QCOMPARE(live.size(), 4);
        for (const QJsonObject &p : live) {
            QCOMPARE(p, (QJsonObject{{"step", "steering_left"}, {"state", "waiting"}, {"channelUs", 1400},
                                     {"channelCrsf", 900}, {"countdown", 0}}));
        }
        s = w.status();
        QCOMPARE(s.value("ch2Us").toInt(), 1900);
        QCOMPARE(s.value("ch1Us").toInt(), 1400);
    }

    // A skip ends the current step whether it is waiting or measuring, and its place in the result
    // stays 0.
    void skipMovesOnWithoutRecording()
    {
        Wizard w;
        QVERIFY(w.ready());
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        // Gives throttle_max a value of 1811 that could be recorded, so the zeros in the final
        // result show that the skip did not store it.
        QVERIFY(w.feed({Reading{1500, 992, 2000, 1811}}));
        QVERIFY(w.action("start").value("success").toBool());
        w.pushes();
        // Skipping a running measurement stops it.
        QCOMPARE(w.action("skip"), (QJsonObject{{"event", "action_calibration_step"}, {"success", true},
                                                {"data", QJsonObject{{"step", "throttle_neutral"}}}}));
        QCOMPARE(w.client->pushesBefore, 1);
        // This waiting push carries a countdown of 5, while the one made by
        // action_start_calibration carries 0. A client should go by the state, not the countdown,
        // to tell whether a measurement runs.
        QCOMPARE(parse(w.client->earlier.at(0)).value("data").toObject(),
                 (QJsonObject{{"step", "throttle_neutral"}, {"state", "waiting"}, {"countdown", 5}}));
        QCOMPARE(w.status().value("isCalibrating").toBool(), false);
        // The skipped measurement is really over: a tick no longer pushes.
        QVERIFY(w.tick().isEmpty());

        // Each skip pushes the plain progress form, the last one too: no
        // recorded form, no result.
        const QStringList next{"throttle_reverse", "steering_left", "steering_center", "steering_right", "complete"};
        for (const QString &name : next) {
            QCOMPARE(w.action("skip").value("data").toObject().value("step").toString(), name);
            QCOMPARE(w.client->pushesBefore, 1);
            QCOMPARE(parse(w.client->earlier.at(0)).value("data").toObject(),
                     (QJsonObject{{"step", name}, {"state", "waiting"}, {"countdown", 5}}));
        }
        const QJsonObject s = w.status();
        QCOMPARE(s.value("step").toString(), QStringLiteral("complete"));
        QCOMPARE(s.value("result").toObject(), result(0, 0, 0, 0, 0, 0));
        // Complete: steps are refused, a new start begins again.
        QCOMPARE(w.action("skip"),
                 fail("action_calibration_step", "No calibration in progress. Call action_start_calibration first."));
        // Complete is an end state for step actions only. The start event is accepted again
        // without a cancel and goes back to the first step.
        QCOMPARE(w.ask("action_start_calibration").value("data").toObject().value("step").toString(),
                 QStringLiteral("throttle_max"));
    }

    // Cancels in the middle of the second step, after one step has been recorded and a reading has
    // arrived.
    void cancelReturnsToIdleAndKeepsTheValues()
    {
        Wizard w;
        QVERIFY(w.ready());
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        QVERIFY(w.action("start").value("success").toBool());
        // No line has come yet, so this records 0 for throttle_max, which is why the result below
        // is all zeros.
        for (int i = 0; i < 5; ++i)
            w.tick();
        QVERIFY(w.feed({Reading{1300, 700, 1500, 992}}));
        QVERIFY(w.action("start").value("success").toBool());
        w.pushes();
        QCOMPARE(w.ask("action_cancel_calibration"), (QJsonObject{{"event", "action_cancel_calibration"}, {"success", true}}));
        QCOMPARE(w.client->pushesBefore, 1);
        // The cancel push holds nothing but the state: no step and no countdown, unlike the other
        // progress pushes.
        QCOMPARE(parse(w.client->earlier.at(0)), (QJsonObject{{"event", kProgress}, {"data", QJsonObject{{"state", "cancelled"}}}}));
        const QJsonObject s = w.status();
        QCOMPARE(s.value("step").toString(), QStringLiteral("idle"));
        QCOMPARE(s.value("isCalibrating").toBool(), false);
        // The last reading survives the cancel, so the status can go on showing it.
        QCOMPARE(s.value("ch1Us").toInt(), 1300);
        QCOMPARE(s.value("result").toObject(), result(0, 0, 0, 0, 0, 0));
        QVERIFY(w.tick().isEmpty());
        // Once idle, a new line is read but not pushed.
        QVERIFY(w.feed({Reading{}}));
        QVERIFY(w.pushes().isEmpty());
        // Cancel when idle is fine too.
        QVERIFY(w.ask("action_cancel_calibration").value("success").toBool());
    }

    // Covers what the hand-stepped tests leave out: the handler's timer and a receiver that prints
    // continuously.
    void theWholeWizardOnTheTimer()
    {
        Wizard w;
        QVERIFY(w.ready(false));
        // Five ticks of 30 ms make a step last about 150 ms instead of five seconds.
        w.handler->setMeasureIntervalMs(30);
        // The console prints on its own in calibration mode; the handler
        // itself sends nothing to the receiver.
        QVERIFY(w.api.controller().receiverWrite("ENTER_CALIB\n") > 0);
        QTRY_VERIFY(w.api.receiver.inCalibration());
        // At one line every 5 ms about six arrive per tick, so the ten samples needed for the
        // stability test are there after about two ticks and the check takes part in this run.
        w.api.receiver.setReadingInterval(5);

        // Each pair holds the step expected after recording and the reading to show while
        // measuring the one before it. The first row therefore measures throttle_max with CH2 at
        // 2000 us and CRSF 1811, and ends in throttle_neutral.
        const QList<std::pair<QString, Reading>> steps{
            {"throttle_neutral", Reading{1500, 992, 2000, 1811}},
            {"throttle_reverse", Reading{1500, 992, 1500, 992}},
            {"steering_left", Reading{1500, 992, 1000, 172}},
            {"steering_center", Reading{1000, 174, 1500, 992}},
            {"steering_right", Reading{1500, 990, 1500, 992}},
            {"complete", Reading{2000, 1809, 1500, 992}},
        };
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        for (const auto &[next, reading] : steps) {
            // Set before the start, so the console is already printing the value of this step when
            // measuring begins.
            w.api.receiver.setReadings({reading});
            QVERIFY(w.action("start").value("success").toBool());
            // Lives outside the polling lambda because pushes() drains the list: the recorded push
            // turns up in one poll only and has to be kept.
            QJsonObject recorded;
            QVERIFY(waitFor([&] {
                for (const QJsonObject &p : w.pushes()) {
                    const QString state = p.value("state").toString();
                    // The last step reports "complete" in place of "step_success", so both states
                    // mean that a value was recorded.
                    if (state == QLatin1String("step_success") || state == QLatin1String("complete"))
                        recorded = p;
                }
                return !recorded.isEmpty();
            }, 10000));
            QCOMPARE(recorded.value("step").toString(), next);
            // The name is that of the following step, so steering_left here still means that
            // throttle_reverse was measured, on CH2. The remaining three rows measured steering on
            // CH1.
            const int value = next.startsWith("throttle") || next == QLatin1String("steering_left") ? reading.ch2Crsf
                                                                                                   : reading.ch1Crsf;
            QCOMPARE(recorded.value("recordedValue").toInt(), value);
            QCOMPARE(recorded.value("message").toString(), QStringLiteral("Value recorded: CRSF %1").arg(value));
            if (next == QLatin1String("complete")) {
                QCOMPARE(recorded.value("state").toString(), QStringLiteral("complete"));
                // The two channels use slightly different figures, 992 and 172 against 990 and
                // 174, so a value taken from the wrong channel would show up here.
                QCOMPARE(recorded.value("result").toObject(), result(1811, 992, 172, 174, 990, 1809));
            } else {
                // The six values are sent together only with the final push; until then a client
                // can read them from the status.
                QVERIFY(!recorded.contains("result"));
            }
        }
        const QJsonObject s = w.status();
        QCOMPARE(s.value("step").toString(), QStringLiteral("complete"));
        QCOMPARE(s.value("isCalibrating").toBool(), false);
        QCOMPARE(s.value("result").toObject(), result(1811, 992, 172, 174, 990, 1809));
        QCOMPARE(w.action("start"),
                 fail("action_calibration_step", "No calibration in progress. Call action_start_calibration first."));
        // The one entry is the test's own ENTER_CALIB, so the six steps caused no further one.
        QCOMPARE(w.api.receiver.calibrationEnters(), 1);
        QCOMPARE(w.api.receiver.failsafeCount(), 0);

        // A new start clears the results.
        QVERIFY(w.ask("action_start_calibration").value("success").toBool());
        // Nothing from the finished run may leak into the next one, where an old value would look
        // like a recorded step.
        QCOMPARE(w.status().value("result").toObject(), result(0, 0, 0, 0, 0, 0));
    }
};

// The sockets, the serial port and the measuring timer need an application object with an event
// loop; the macro creates it before the tests run.
QTEST_MAIN(TestWsCalibrationHandler)
#include "tst_wscalibrationhandler.moc"
