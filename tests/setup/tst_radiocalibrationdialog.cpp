// The radio calibration wizard against a simulated receiver console on a
// pseudo-terminal: the port card, the bytes the receiver gets per scenario,
// the readings it takes and refuses, the steadiness check, and the result
// brought into an open Drive Settings dialog with the test as the opener.
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "setup/escconfigdialog.h"
#include "setup/radiocalibrationdialog.h"
#include "setup/radiocalibrationresult.h"
#include "sim/controllerrig.h"
#include "sim/listedport.h"
#include "sim/simreceiverconsole.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using kivotest::ListedPort;
using kivotest::SimReceiverConsole;
using velarc::RadioCalibrationDialog;
using Reading = SimReceiverConsole::Reading;

namespace {

const QString NoReadings =
    QStringLiteral("No readings from the receiver \u2014 check the wiring, then press Start again.");

// The readings of the six measuring steps (steps 2..7): throttle on CH2,
// steering on CH1; the other channel rests.
Reading readingOfStep(int step)
{
    // The fields are CH1 microseconds, CH1 CRSF, CH2 microseconds and CH2 CRSF. The wizard records
    // the CRSF value of the step's channel, so step 2 gives 1811. Steering centre is 1024 and
    // throttle neutral 992 so that swapping the two channels would show in the failsafe command.
    switch (step) {
    case 2: return {1500, 992, 2000, 1811};
    case 3: return {1500, 992, 1500, 992};
    case 4: return {1500, 992, 1000, 172};
    case 5: return {1000, 0, 1500, 992};
    case 6: return {1500, 1024, 1500, 992};
    case 7: return {2000, 2047, 1500, 992};
    default: return {};
    }
}

// The simulated console, its entry in the port list, the controller and the wizard, plus helpers
// that drive the wizard step by step. The listed port takes its path from rx and so follows it;
// the wizard is declared after the controller and therefore goes before it. The constructor's
// connection captures this, so a Bench must stay where it was built.
struct Bench
{
    ControllerRig rig{false};
    SimReceiverConsole rx;
    ListedPort listed{rx.portPath(), QStringLiteral("ORN Receiver")};
    velarc::VelarcController &c = rig.controller();
    std::unique_ptr<RadioCalibrationDialog> w;
    // Counts the lines with "CRSF:" that the controller has passed on; feed() compares against it
    // to know that its readings have arrived.
    int linesIn = 0;
    // Has to match the console's line form: 1 when both channels share a line, 2 when each has its
    // own. Too low a value would make feed() return before all lines are in.
    int linesPerPrint = 1;

    Bench()
    {
        // Only channel readings count: the settings exchange that follows a
        // Connect answers on the same console.
        QObject::connect(&c, &velarc::VelarcController::receiverDataReceived, [this](const QString &line) {
            if (line.contains(QLatin1String("CRSF:")))
                ++linesIn;
        });
    }

    // What the wizard itself sent: calibration commands, without the
    // settings queries of the receiver configuration.
    QStringList calibrationLines() const
    {
        // The two mode commands must match whole, while the failsafe command is matched by its
        // start because the measured values follow it. The order of sending is kept, so tests can
        // compare the full sequence.
        QStringList out;
        for (const QString &line : rx.lines()) {
            if (line == QLatin1String("ENTER_CALIB") || line == QLatin1String("EXIT_CALIB")
                || line.startsWith(QLatin1String("SET_FAILSAFE")))
                out.append(line);
        }
        return out;
    }

    // A wizard whose ticks the test gives by hand, unless realTime.
    RadioCalibrationDialog &open(bool realTime = false)
    {
        // By hand, a tick interval of 1000000 ms, over 16 minutes, means the wizard's own timer
        // never fires during a test. The advance delay of 0 still goes through the event loop, so
        // the step changes only once events are processed. In real time a tick comes every 25 ms.
        w = std::make_unique<RadioCalibrationDialog>(&c);
        w->setTickIntervalMs(realTime ? 25 : 1000000);
        w->setAdvanceDelayMs(realTime ? 10 : 0);
        return *w;
    }
    template <typename T>
    T *child(const char *name) const
    {
        // A missing widget ends the test run with its name in the message, which is easier to
        // trace than a null pointer used later. Use this for names that occur once in the wizard;
        // labels repeated on the pages go through pageLabel().
        T *found = w->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QPushButton *next() const { return child<QPushButton>("nextBtn"); }
    QPushButton *back() const { return child<QPushButton>("backBtn"); }
    QLabel *pageLabel(const char *name) const
    {
        // The pages use the same label names, so a search from the wizard could return the label
        // of a hidden page. Starting at the current page gives the one the user sees; a wrong name
        // gives null.
        return w->findChild<QStackedWidget *>()->currentWidget()->findChild<QLabel *>(QLatin1String(name));
    }
    QString status() const { return pageLabel("statusLabel")->text(); }
    QString cardStatus() const { return child<QLabel>("receiverStatusLabel")->text(); }

    bool connectInCard()
    {
        auto *box = child<QComboBox>("receiverPortBox");
        // Entries are found by the path kept as item data, because the visible text may carry a
        // description too. findData gives -1 for a port that is not listed, and the click is then
        // skipped.
        const int i = box->findData(rx.portPath());
        if (i < 0)
            return false;
        box->setCurrentIndex(i);
        child<QPushButton>("receiverConnectButton")->click();
        // Answers with the controller's state, so a click that did not open the port counts as a
        // failure.
        return c.isReceiverConnected();
    }
    // Reaches the timer's slot by name. The call runs at once in the same thread, so its effect on
    // labels and samples can be checked on the next line.
    void tick() { QMetaObject::invokeMethod(w.get(), "onCountdownTick"); }
    // Prints readings and waits until the wizard has had them.
    bool feed(int prints)
    {
        // The target is fixed before printing, from what has arrived so far: with linesIn at 4,
        // three prints and two lines per print it is 10.
        const int want = linesIn + prints * linesPerPrint;
        for (int i = 0; i < prints; ++i)
            rx.printReading();
        // Gives up after three seconds and returns false, so lost lines fail the calling test
        // instead of hanging it.
        QDeadlineTimer deadline(3000);
        while (linesIn < want && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return linesIn >= want;
    }
    // One measurement by hand: Start, then ticks with readings between
    // until the capture (five, or more after a restart).
    bool measure(const Reading &r, int printsPerTick = 3)
    {
        // The readings are set before Start, so the first sample of the step already has the new
        // values.
        rx.setReadings({r});
        const int step = w->currentStep();
        next()->click();
        if (!w->isSampling())
            return false;
        // Three times the hold time leaves room for restarts but still ends if the input never
        // settles. With three prints per tick on shared lines there are 3, 6, 9 and then 12
        // samples, so the steadiness check, which needs ten, first applies on the fourth tick.
        for (int i = 0; i < 3 * RadioCalibrationDialog::HoldSeconds && w->isSampling(); ++i) {
            if (printsPerTick > 0 && !feed(printsPerTick))
                return false;
            tick();
        }
        // The capture ends the sampling, but the move to the next page comes later through the
        // event loop and has to be waited for. A step that captured nothing stays where it is and
        // makes this return false.
        QDeadlineTimer deadline(3000);
        while (w->currentStep() == step && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return w->currentStep() == step + 1;
    }
    // Intro, wiring (enters calibration mode), and on to step 2.
    bool toFirstMeasurement()
    {
        if (!connectInCard())
            return false;
        // The first click leaves the introduction for the wiring page, and the second leaves that
        // page and sends ENTER_CALIB. Both need the open port, hence the connection first.
        next()->click();
        next()->click();
        return w->currentStep() == 2;
    }
};

} // namespace

// Each test builds its own Bench and shares nothing with the others, so they can run alone or in
// any order. Slots ending in _data supply the rows for the slot of the same name.
class TstRadioCalibrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void happyPathWithItsOwnTimers();
    void happyPathByHandSendsTheFailsafeOfItsOwnReadings();
    void silentReceiverCapturesNothing_data();
    void silentReceiverCapturesNothing();
    void unsteadyInputRestartsThenCaptures();
    void stabilityWindow_data();
    void stabilityWindow();
    void readingsAreParsedAnywhereInTheLine();
    void numbersTooLongForAnIntAreNoReading();
    void garbageAndFloodsKeepThirtySamples();
    void closingPerStep_data();
    void closingPerStep();
    void aPortOpenBeforeStaysOpen();
    void backThenNextEntersOnce();
    void navigationFollowsThePort();
    void disconnectWhileSampling();
    void portListAndCard();
    void connectFailureIsShown();
    void completionSaysWhereTheValuesGo();
    void acceptedOverDriveSettingsThenCancelled();
};

void TstRadioCalibrationDialog::happyPathWithItsOwnTimers()
{
    Bench b;
    // A reading every 4 ms against a tick of 25 ms gives about six per tick, so the check gets its
    // ten samples early in the five ticks.
    b.rx.setReadingInterval(4);
    b.open(true);
    QVERIFY(b.toFirstMeasurement());
    for (int step = 2; step <= 7; ++step) {
        b.rx.setReadings({readingOfStep(step)});
        QTRY_VERIFY(b.next()->isEnabled());
        b.next()->click();
        QVERIFY(b.w->isSampling());
        QCOMPARE(b.next()->text(), QStringLiteral("Calibrating..."));
        // Allows ten seconds because leftover readings of the previous step may look like movement
        // and restart the hold.
        QTRY_COMPARE_WITH_TIMEOUT(b.w->currentStep(), step + 1, 10000);
    }
    QCOMPARE(b.w->throttleMax(), 1811);
    QCOMPARE(b.w->throttleNeutral(), 992);
    QCOMPARE(b.w->throttleReverse(), 172);
    QCOMPARE(b.w->steeringLeft(), 0);
    QCOMPARE(b.w->steeringCenter(), 1024);
    QCOMPARE(b.w->steeringRight(), 2047);
    // The commands travel through the pseudo-terminal, so their arrival is waited for. The exit is
    // the last one expected, and after it the whole sequence can be compared at once.
    QTRY_COMPARE(b.rx.calibrationExits(), 1);
    // CH1 carries the steering centre and CH2 the throttle neutral, both as just measured, and the
    // failsafe goes out before calibration mode is left.
    QCOMPARE(b.calibrationLines(), (QStringList{"ENTER_CALIB", "SET_FAILSAFE CH1:1024 CH2:992", "EXIT_CALIB"}));
    // The Connect had the receiver configuration query the receiver anew.
    QVERIFY(b.rx.lines().contains(QStringLiteral("VER")));
    QCOMPARE(b.next()->text(), QStringLiteral("Finish"));
    QCOMPARE(b.child<QLabel>("summaryLabel")->text(),
             QStringLiteral("Throttle: Max=1811 | Neutral=992 | Reverse=172\nSteering: Left=0 | Center=1024 | Right=2047"));
    b.next()->click();
    QCOMPARE(b.w->result(), int(QDialog::Accepted));
    b.w.reset();
    // It opened the port, so it closes it; and sends nothing more.
    QVERIFY(!b.c.isReceiverConnected());
    QCOMPARE(b.calibrationLines().size(), 3);
}

void TstRadioCalibrationDialog::happyPathByHandSendsTheFailsafeOfItsOwnReadings()
{
    Bench b;
    // Here each channel comes on a line of its own, so the wizard has to gather its readings
    // across lines; linesPerPrint is set to 2 to match.
    b.rx.setLineForm(SimReceiverConsole::LineForm::OneEach);
    b.linesPerPrint = 2;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    QTRY_COMPARE(b.calibrationLines(), QStringList{"ENTER_CALIB"});
    for (int step = 2; step <= 7; ++step) {
        QCOMPARE(b.next()->text(), QStringLiteral("Start"));
        QVERIFY2(b.measure(readingOfStep(step)), qPrintable(QString::number(step)));
    }
    QTRY_COMPARE(b.rx.failsafeCount(), 1);
    QCOMPARE(b.rx.failsafeCh1(), 1024);
    QCOMPARE(b.rx.failsafeCh2(), 992);
    QTRY_VERIFY(!b.rx.inCalibration());
    // The console understood every line it got, the settings queries included.
    QCOMPARE(b.rx.unknownLines(), QStringList());
    QVERIFY(!b.w->isCalibrationModeEntered());
}

void TstRadioCalibrationDialog::silentReceiverCapturesNothing_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("form"); // how the silent step's lines come, -1 none
    QTest::addColumn<bool>("restartFirst");
    QTest::newRow("silent on a throttle step") << 2 << -1 << false;
    QTest::newRow("silent after a restart") << 3 << -1 << true;
    // Lines keep coming in this row, but none has the channel being measured. Step 4 is a throttle
    // step on CH2, so CH1 alone has to count as silence.
    QTest::newRow("CH1 only on a throttle step") << 4 << int(SimReceiverConsole::LineForm::Ch1Only) << false;
    QTest::newRow("CH2 only on a steering step") << 6 << int(SimReceiverConsole::LineForm::Ch2Only) << false;
}

void TstRadioCalibrationDialog::silentReceiverCapturesNothing()
{
    QFETCH(int, step);
    QFETCH(int, form);
    QFETCH(bool, restartFirst);
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    while (b.w->currentStep() < step)
        QVERIFY(b.measure(readingOfStep(b.w->currentStep())));
    // A first pass that measures the step, so there is a result to keep.
    QVERIFY(b.measure(readingOfStep(step)));
    QVERIFY(b.back()->isEnabled());
    b.back()->click();
    QCOMPARE(b.w->currentStep(), step);
    // Picks the result that belongs to the step under test. The rows use steps 2, 3, 4 and 6, so
    // the default of -1 is not reached.
    const auto result = [&b, step] {
        switch (step) {
        case 2: return b.w->throttleMax();
        case 3: return b.w->throttleNeutral();
        case 4: return b.w->throttleReverse();
        case 6: return b.w->steeringCenter();
        default: return -1;
        }
    };
    const int kept = result();

    // No step measures 1111, so a capture from these readings would differ from the kept result.
    // Nothing is sent yet: the console prints only when feed() asks it to.
    b.rx.setReadings({Reading{1600, 1111, 1600, 1111}});
    b.next()->click();
    QVERIFY(b.w->isSampling());
    if (restartFirst) {
        // Twelve unsteady readings restart the count; then nothing more comes.
        QList<Reading> unsteady;
        // Alternates between 2000 and 1000 us, a spread of 1000, and twelve samples are enough for
        // the check to run.
        for (int i = 0; i < 12; ++i)
            unsteady << (i % 2 ? Reading{1000, 172, 1000, 172} : Reading{2000, 1811, 2000, 1811});
        b.rx.setReadings(unsteady);
        QVERIFY(b.feed(12));
        b.tick();
        QCOMPARE(b.status(), QStringLiteral("Hold steady! Input moving too much..."));
        QVERIFY(b.w->samples().isEmpty());
    }
    if (form >= 0)
        b.rx.setLineForm(SimReceiverConsole::LineForm(form));
    // A full hold of ticks, also after the restart, because that put the countdown back to its
    // start. Samples from before the restart were dropped and must not count as readings now.
    for (int i = 0; i < RadioCalibrationDialog::HoldSeconds; ++i) {
        if (form >= 0)
            QVERIFY(b.feed(3));
        b.tick();
    }
    QVERIFY(!b.w->isSampling());
    QCOMPARE(b.status(), NoReadings);
    QCOMPARE(b.pageLabel("statusLabel")->styleSheet(), QStringLiteral("color: #E5262B;"));
    QCOMPARE(result(), kept);
    QCOMPARE(b.w->currentStep(), step);
    // The page is ready for another try, with Start and Back both usable, and the earlier result
    // is untouched.
    QCOMPARE(b.next()->text(), QStringLiteral("Start"));
    QVERIFY(b.next()->isEnabled());
    QVERIFY(b.back()->isEnabled());
    // No advance is pending: the step stays.
    QTest::qWait(20);
    QCOMPARE(b.w->currentStep(), step);

    // With readings again, Start measures the step.
    b.rx.setLineForm(SimReceiverConsole::LineForm::Both);
    // measure() succeeds only if the step advances, which shows that the failed attempt left
    // nothing behind that blocks a new one.
    QVERIFY(b.measure(readingOfStep(step)));
}

void TstRadioCalibrationDialog::unsteadyInputRestartsThenCaptures()
{
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    QList<Reading> unsteady;
    // CH2 alternates between 2000 and 1850 us, a spread of 150, which is over the allowed 100. Ten
    // readings are just enough for the check to run.
    for (int i = 0; i < 10; ++i)
        unsteady << Reading{1500, 992, i % 2 ? 1850 : 2000, i % 2 ? 1700 : 1811};
    b.rx.setReadings(unsteady);
    b.next()->click();
    QVERIFY(b.feed(10));
    b.tick();
    QCOMPARE(b.status(), QStringLiteral("Hold steady! Input moving too much..."));
    b.tick(); // fewer than ten samples since the restart: no check, counts down
    QCOMPARE(b.status(), QStringLiteral("Good! Keep holding..."));
    // The tick without a check still counts, from 5 down to 4. This gives the next restart
    // something to undo.
    QCOMPARE(b.pageLabel("countdownLabel")->text(), QStringLiteral("4"));
    b.rx.setReadings(unsteady);
    QVERIFY(b.feed(10));
    b.tick();
    QCOMPARE(b.status(), QStringLiteral("Hold steady! Input moving too much..."));
    // The countdown goes back to 5 and the progress to 0, so the second of good holding before it
    // is lost; the wizard goes on sampling without a new Start.
    QCOMPARE(b.pageLabel("countdownLabel")->text(), QStringLiteral("5"));
    QCOMPARE(b.w->findChild<QStackedWidget *>()->currentWidget()->findChild<QProgressBar *>()->value(), 0);
    QVERIFY(b.w->isSampling());
    // Held steady now: five good ticks capture it.
    b.rx.setReadings({Reading{1500, 992, 2010, 1820}});
    // The value 1820 occurs only in the steady readings, so recording it shows that none of the
    // unsteady ones went into the result.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(b.feed(3));
        b.tick();
    }
    QCOMPARE(b.w->throttleMax(), 1820);
    QCOMPARE(b.status(), QStringLiteral("Success! Value recorded: CRSF 1820"));
    QCOMPARE(b.pageLabel("countdownLabel")->text(), QStringLiteral("OK"));
    // The success text is up before the page changes, which is why status and countdown are
    // checked first and the new step is waited for.
    QTRY_COMPARE(b.w->currentStep(), 3);
}

void TstRadioCalibrationDialog::stabilityWindow_data()
{
    QTest::addColumn<QList<int>>("us");
    QTest::addColumn<bool>("restarts");
    // Makes n samples of 1500 us and adds the span to the last one: spread(12, 101) is eleven
    // times 1500 and then 1601.
    const auto spread = [](int n, int span) {
        QList<int> out;
        for (int i = 0; i < n; ++i)
            out << 1500 + (i == n - 1 ? span : 0);
        return out;
    };
    // This row and the next fix the limit: a spread of exactly 100 us is still steady, and 101
    // restarts.
    QTest::newRow("12 spanning 101") << spread(12, 101) << true;
    QTest::newRow("12 spanning 100") << spread(12, 100) << false;
    // Nine samples are too few to be judged, so even a spread of 500 us counts as a good tick.
    QTest::newRow("9 spanning 500") << spread(9, 500) << false;
    QList<int> oldOutlier = spread(25, 0);
    oldOutlier[2] = 1800; // among the oldest five of 25: outside the newest 20
    QTest::newRow("25, outlier among the oldest") << oldOutlier << false;
    QList<int> newOutlier = spread(25, 0);
    // With 25 samples the newest 20 are indexes 5 to 24. Index 10 lies inside and restarts the
    // hold, unlike index 2 above.
    newOutlier[10] = 1800;
    QTest::newRow("25, outlier among the newest 20") << newOutlier << true;
}

void TstRadioCalibrationDialog::stabilityWindow()
{
    QFETCH(QList<int>, us);
    QFETCH(bool, restarts);
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    b.next()->click();
    // The lines go straight to the wizard's slot instead of through the port, so the number and
    // order of the samples are exact when the single tick judges them.
    for (int v : us)
        QMetaObject::invokeMethod(b.w.get(), "onReceiverData",
                                  Q_ARG(QString, QStringLiteral("CH2:%1us CRSF:1000").arg(v)));
    // All samples are still there before the tick; without this, a dropped one could shift the
    // window and make a row pass for the wrong reason.
    QCOMPARE(b.w->samples().size(), us.size());
    b.tick();
    QCOMPARE(b.status() == QStringLiteral("Hold steady! Input moving too much..."), restarts);
    // A restart shows the full 5 again, while a good tick has counted down to 4.
    QCOMPARE(b.pageLabel("countdownLabel")->text(), restarts ? QStringLiteral("5") : QStringLiteral("4"));
}

void TstRadioCalibrationDialog::readingsAreParsedAnywhereInTheLine()
{
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    // Step 3, the throttle neutral.
    QVERIFY(b.measure(readingOfStep(2)));
    QCOMPARE(b.w->currentStep(), 3);
    const auto send = [&b](const QString &line) {
        QMetaObject::invokeMethod(b.w.get(), "onReceiverData", Q_ARG(QString, line));
    };
    // Both channels stand in one line amid other text, with two spaces and a tab as separators.
    // Step 3 measures the throttle, so the label takes the CH2 pair, and it does so before Start
    // is pressed.
    send(QStringLiteral("dbg: CH1:1500us  CRSF:992 | CH2:1012us\tCRSF:1023 end"));
    QCOMPARE(b.pageLabel("valueLabel")->text(), QStringLiteral("1012 us (CRSF: 1023)"));
    b.next()->click();
    send(QStringLiteral("nothing here"));
    // A complete reading of the steering channel: it must not replace the throttle values on this
    // step's label.
    send(QStringLiteral("CH1:1400us CRSF:900"));
    // Unmatched and other-channel lines add the step channel's last reading.
    QCOMPARE(b.w->samples(), (QList<int>{1012, 1012}));
    QCOMPARE(b.pageLabel("valueLabel")->text(), QStringLiteral("1012 us (CRSF: 1023)"));
    send(QStringLiteral("CH2:1500 CRSF:992")); // no "us": no match
    send(QStringLiteral("CH2:1490us CRSF:990"));
    // The samples hold microseconds, not CRSF values. The line without "us" repeats 1012 like the
    // unmatched ones, and only the last line brings in 1490.
    QCOMPARE(b.w->samples(), (QList<int>{1012, 1012, 1012, 1490}));
    QCOMPARE(b.pageLabel("valueLabel")->text(), QStringLiteral("1490 us (CRSF: 990)"));
}

void TstRadioCalibrationDialog::numbersTooLongForAnIntAreNoReading()
{
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    QVERIFY(b.measure(readingOfStep(2)));
    // Step 3 has not been measured yet, so this is the value the wizard started with.
    const int kept = b.w->throttleNeutral();
    b.next()->click(); // step 3 measures
    for (int i = 0; i < 5; ++i) {
        // Both numbers are beyond the int limit of 2147483647. In the next line only the CRSF
        // value is, and the whole reading must still be refused; 4294967296 is 2 to the power 32,
        // which would turn into 0 if cut down to 32 bits.
        QMetaObject::invokeMethod(b.w.get(), "onReceiverData",
                                  Q_ARG(QString, QStringLiteral("CH2:99999999999us CRSF:99999999999")));
        QMetaObject::invokeMethod(b.w.get(), "onReceiverData",
                                  Q_ARG(QString, QStringLiteral("CH2:1500us CRSF:4294967296")));
        b.tick();
    }
    QCOMPARE(b.status(), NoReadings);
    QCOMPARE(b.w->throttleNeutral(), kept);
    // The readings stayed those of the last step.
    QCOMPARE(b.pageLabel("valueLabel")->text(), QStringLiteral("2000 us (CRSF: 1811)"));
    // Numbers that fit are taken as read, even outside the CRSF range.
    b.next()->click();
    // Five samples stay below the ten the check needs, so the hold runs through and the value is
    // recorded on the fifth tick.
    for (int i = 0; i < 5; ++i) {
        QMetaObject::invokeMethod(b.w.get(), "onReceiverData", Q_ARG(QString, QStringLiteral("CH2:1500us CRSF:2500")));
        b.tick();
    }
    QCOMPARE(b.w->throttleNeutral(), 2500);
}

void TstRadioCalibrationDialog::garbageAndFloodsKeepThirtySamples()
{
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    b.next()->click();
    QByteArray flood;
    for (int i = 0; i < 400; ++i) {
        // Bytes that are not valid UTF-8, one of them between "CH2:" and the digits, so the line
        // has "CRSF:" but no readable value. The literal is split after \x80 because the digits
        // that follow would otherwise be taken into the escape.
        flood += "\xff\xfe\xc3(CH2:\x80" "1500us CRSF:9\r\n";
        // Moves between 1500 and 1502 us only, so the steadiness check passes despite the flood.
        flood += "CH2:" + QByteArray::number(1500 + i % 3) + "us CRSF:990\n";
        flood += QByteArray(300, 'x') + "\n";
    }
    // Each of the 400 rounds has two lines with "CRSF:", the broken one and the good one; the long
    // line of x is not counted.
    const int want = b.linesIn + 800; // the lines that carry "CRSF:"
    b.rx.sendLine(flood);
    QTRY_VERIFY_WITH_TIMEOUT(b.linesIn >= want, 5000);
    // Only the newest samples are kept, so memory and the work per tick stay bounded however much
    // arrives.
    QCOMPARE(b.w->samples().size(), RadioCalibrationDialog::MaxSamples);
    for (int i = 0; i < 5; ++i)
        b.tick();
    // The result comes from the good lines; the 9 in the broken ones was not taken.
    QCOMPARE(b.w->throttleMax(), 990);
    // Unplugged mid-step: no crash, and the wizard still answers.
    b.rx.unplug();
    // The advance was already due when the port went away and still has to happen; Back works
    // without a port as well.
    QTRY_COMPARE(b.w->currentStep(), 3);
    b.back()->click();
    QCOMPARE(b.w->currentStep(), 2);
}

void TstRadioCalibrationDialog::closingPerStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("byCloseEvent");
    QTest::addColumn<QStringList>("sent");
    // Up to step 1 calibration mode was not entered, so there is nothing to leave and nothing is
    // sent.
    QTest::newRow("step 0, reject") << 0 << false << QStringList();
    QTest::newRow("step 1, close") << 1 << true << QStringList();
    // Closing early leaves calibration mode but sends no failsafe, which goes out only after all
    // six values are measured.
    QTest::newRow("step 4, reject") << 4 << false << QStringList{"ENTER_CALIB", "EXIT_CALIB"};
    QTest::newRow("step 4, close") << 4 << true << QStringList{"ENTER_CALIB", "EXIT_CALIB"};
    QTest::newRow("step 5 sampling, close") << 5 << true << QStringList{"ENTER_CALIB", "EXIT_CALIB"};
}

void TstRadioCalibrationDialog::closingPerStep()
{
    QFETCH(int, step);
    QFETCH(bool, byCloseEvent);
    QFETCH(QStringList, sent);
    Bench b;
    b.open();
    // By default QDialog turns a close into a rejection only while it is visible, so the wizard is
    // shown first.
    b.w->show();
    QVERIFY(b.connectInCard());
    // Plain Next clicks lead as far as step 2; from there each step has to be measured. For step 4
    // that is two clicks and the measurements of steps 2 and 3.
    while (b.w->currentStep() < std::min(step, 2))
        b.next()->click();
    while (b.w->currentStep() < step)
        QVERIFY(b.measure(readingOfStep(b.w->currentStep())));
    // Starts the measurement without finishing it, so the close falls into the sampling.
    if (step == 5)
        b.next()->click();
    if (byCloseEvent)
        b.w->close();
    else
        b.w->reject();
    QCOMPARE(b.w->result(), int(QDialog::Rejected));
    QVERIFY(!b.w->isSampling());
    QTRY_COMPARE(b.calibrationLines(), sent);
    b.w.reset();
    QVERIFY(!b.c.isReceiverConnected());
    // Gives a second EXIT_CALIB from the destructor time to arrive; the list has to be the same as
    // before.
    QTest::qWait(20);
    QCOMPARE(b.calibrationLines(), sent);
}

void TstRadioCalibrationDialog::aPortOpenBeforeStaysOpen()
{
    Bench b;
    // Opened by the test before the wizard exists, so the port is not the wizard's to close.
    QVERIFY(b.c.connectReceiver(b.rx.portPath(), 115200));
    b.open();
    QCOMPARE(b.child<QPushButton>("receiverConnectButton")->text(), QStringLiteral("Disconnect"));
    QVERIFY(b.next()->isEnabled());
    b.next()->click();
    b.next()->click();
    QVERIFY(b.measure(readingOfStep(2)));
    QVERIFY(b.measure(readingOfStep(3)));
    b.w->reject();
    // Calibration mode was entered by the wizard and is left by it even though the connection
    // stays open.
    QTRY_COMPARE(b.calibrationLines(), (QStringList{"ENTER_CALIB", "EXIT_CALIB"}));
    b.w.reset();
    QVERIFY(b.c.isReceiverConnected());
}

void TstRadioCalibrationDialog::backThenNextEntersOnce()
{
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    QCOMPARE(b.child<QLabel>("headerLabel")->text(), QStringLiteral("Step 2 of 8 - Throttle Calibration"));
    // Goes back to the wiring page, whose Next is what enters calibration mode, to see that
    // passing it again does not send the command a second time.
    b.back()->click();
    QCOMPARE(b.w->currentStep(), 1);
    QCOMPARE(b.child<QLabel>("headerLabel")->text(), QStringLiteral("Step 1 of 8 - Setup"));
    b.next()->click();
    QCOMPARE(b.w->currentStep(), 2);
    QVERIFY(b.measure(readingOfStep(2)));
    b.back()->click();
    b.back()->click();
    b.next()->click();
    QCOMPARE(b.w->currentStep(), 2);
    QTRY_COMPARE(b.rx.calibrationEnters(), 1);
    // Waits a little longer, because a repeated ENTER_CALIB could still be on its way when the
    // count of one is first met.
    QTest::qWait(20);
    QCOMPARE(b.calibrationLines(), QStringList{"ENTER_CALIB"});
    QVERIFY(b.w->isCalibrationModeEntered());
    // Measured again, a step's result is overwritten.
    QVERIFY(b.measure(Reading{1500, 992, 1990, 1800}));
    // The first pass recorded 1811, so 1800 can only come from the second one.
    QCOMPARE(b.w->throttleMax(), 1800);
}

void TstRadioCalibrationDialog::navigationFollowsThePort()
{
    Bench b;
    b.open();
    QCOMPARE(b.child<QLabel>("headerLabel")->text(), QStringLiteral("Introduction"));
    QVERIFY(!b.back()->isEnabled());
    QVERIFY(!b.next()->isEnabled());
    // A click on the disabled button has no effect, so the wizard stays on the introduction until
    // the port is open.
    b.next()->click();
    QCOMPARE(b.w->currentStep(), 0);
    QVERIFY(b.connectInCard());
    QVERIFY(b.next()->isEnabled());
    QCOMPARE(b.next()->text(), QStringLiteral("Next"));
    b.next()->click();
    QVERIFY(b.back()->isEnabled());
    b.next()->click();
    QCOMPARE(b.next()->text(), QStringLiteral("Start"));
    // Step 5's header names the steering.
    for (int step = 2; step < 5; ++step)
        QVERIFY(b.measure(readingOfStep(step)));
    QCOMPARE(b.child<QLabel>("headerLabel")->text(), QStringLiteral("Step 5 of 8 - Steering Calibration"));
}

void TstRadioCalibrationDialog::disconnectWhileSampling()
{
    Bench b;
    b.open();
    QVERIFY(b.toFirstMeasurement());
    for (int step = 2; step < 5; ++step)
        QVERIFY(b.measure(readingOfStep(step)));
    b.rx.setReadings({readingOfStep(5)});
    b.next()->click();
    QVERIFY(b.feed(3));
    // Back is locked while a measurement runs, and the disconnect below has to free it again.
    QVERIFY(!b.back()->isEnabled());
    b.child<QPushButton>("receiverConnectButton")->click();
    QVERIFY(!b.c.isReceiverConnected());
    // Losing the port does not stop the measurement: the three readings already taken are enough
    // for the remaining ticks to finish it.
    QVERIFY(b.w->isSampling());
    QVERIFY(b.back()->isEnabled());
    QVERIFY(!b.next()->isEnabled());
    QCOMPARE(b.next()->text(), QStringLiteral("Start"));
    for (int i = 0; i < 5; ++i)
        b.tick();
    QCOMPARE(b.w->steeringLeft(), 0);
    // The status is checked as well because 0 is a real steering value here and alone would not
    // prove a capture.
    QCOMPARE(b.status(), QStringLiteral("Success! Value recorded: CRSF 0"));
    QTRY_COMPARE(b.w->currentStep(), 6);
    // The step advanced on its pending move, but a new measurement needs the port.
    QVERIFY(!b.next()->isEnabled());
    // The wizard no longer counts the port as its own.
    QVERIFY(b.c.connectReceiver(b.rx.portPath(), 115200));
    b.w.reset();
    QVERIFY(b.c.isReceiverConnected());
}

void TstRadioCalibrationDialog::portListAndCard()
{
    Bench b;
    kivotest::SimReceiverConsole other;
    // An entry without a description, made before the wizard opens so that its list has both
    // kinds.
    ListedPort bare(other.portPath(), QString());
    b.open();
    auto *box = b.child<QComboBox>("receiverPortBox");
    const int withDescription = box->findData(b.rx.portPath());
    const int bareIndex = box->findData(other.portPath());
    QVERIFY(withDescription >= 0 && bareIndex >= 0);
    QCOMPARE(box->itemText(withDescription), b.rx.portPath() + QStringLiteral(" - ORN Receiver"));
    QCOMPARE(box->itemText(bareIndex), other.portPath());
    QVERIFY(box->isEnabled());
    QCOMPARE(b.cardStatus(), QStringLiteral("Plug the receiver into USB, pick its port, and press Connect."));
    box->setCurrentIndex(bareIndex);
    b.child<QPushButton>("receiverRefreshButton")->click();
    // Refreshing rebuilds the list but keeps the chosen port, found again by its path.
    QCOMPARE(box->currentData().toString(), other.portPath());
    QVERIFY(b.connectInCard());
    QCOMPARE(b.cardStatus(), QStringLiteral("Connected on %1").arg(b.c.receiverPortName()));
    // The port cannot be changed while connected; the box is free again after the disconnect.
    QVERIFY(!box->isEnabled());
    auto *connect = b.child<QPushButton>("receiverConnectButton");
    QCOMPARE(connect->text(), QStringLiteral("Disconnect"));
    // The button's look follows these two properties, which must swap together: danger while it
    // disconnects, primary while it connects.
    QCOMPARE(connect->property("danger").toBool(), true);
    QCOMPARE(connect->property("primary").toBool(), false);
    connect->click();
    QCOMPARE(connect->text(), QStringLiteral("Connect"));
    QCOMPARE(connect->property("primary").toBool(), true);
    QVERIFY(box->isEnabled());
}

void TstRadioCalibrationDialog::connectFailureIsShown()
{
    Bench b;
    // A path inside the test's own directory where nothing was created. It is listed like a real
    // port, so it can be picked and only the opening fails.
    const QString gone = QDir(b.rig.environment().path()).filePath(QStringLiteral("no-such-port"));
    ListedPort missing(gone, QStringLiteral("Unplugged"));
    b.open();
    auto *box = b.child<QComboBox>("receiverPortBox");
    box->setCurrentIndex(box->findData(gone));
    b.child<QPushButton>("receiverConnectButton")->click();
    QVERIFY(!b.c.isReceiverConnected());
    QCOMPARE(b.cardStatus(), QStringLiteral("Could not connect to %1.").arg(gone));
    QVERIFY(b.child<QLabel>("receiverStatusLabel")->styleSheet().startsWith(QStringLiteral("color: #E5262B;")));
    QVERIFY(!b.next()->isEnabled());
}

void TstRadioCalibrationDialog::completionSaysWhereTheValuesGo()
{
    Bench b;
    b.open();
    auto *pages = b.w->findChild<QStackedWidget *>();
    // Page 8 is the completion page. The pages exist from the start, so its text can be read
    // without running the calibration.
    const QString text = pages->widget(8)->findChild<QLabel *>(QStringLiteral("instructionLabel"))->text();
    QVERIFY(text.startsWith(QStringLiteral("Congratulations!")));
    QVERIFY(text.endsWith(QStringLiteral("Press 'Finish' to close this wizard.")));
    // The wizard hands its values to Drive Settings and does not store them itself, so the text
    // must not claim that they were saved.
    QVERIFY(!text.contains(QStringLiteral("have been saved")));
    QVERIFY(text.contains(QStringLiteral("saved to your profile when you apply Drive Settings")));
    const QString intro = pages->widget(0)->findChild<QLabel *>(QStringLiteral("instructionLabel"))->text();
    QVERIFY(intro.startsWith(QStringLiteral(
        "This wizard will help you calibrate the ORN Receiver with your radio.\n\nBefore continuing, make sure:")));
}

void TstRadioCalibrationDialog::acceptedOverDriveSettingsThenCancelled()
{
    Bench b;
    velarc::ProfileManager *profiles = b.c.profileManager();
    // The arguments are neutral, full forward and full reverse, the same numbers as set in the
    // axis settings below, so the settings agree with the preset they name.
    const QString preset = profiles->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    velarc::AxisSettings start = b.c.axisSettings();
    start.escMode = velarc::AxisSettings::EscModeCustom;
    start.escPresetId = preset;
    start.escNeutral = 1000;
    start.escFullForward = 1700;
    start.escFullReverse = 300;
    start.steeringLeft = 100;
    start.steeringCenter = 1000;
    start.steeringRight = 1900;
    b.c.setAxisSettings(start);
    // Two copies taken before anything is opened: the controller's live settings and those in the
    // profile. Cancelling has to bring both back.
    const velarc::AxisSettings before = b.c.axisSettings();
    const velarc::AxisSettings stored = profiles->activeProfile()->axisSettings;

    velarc::EscConfigDialog drive(&b.c);
    drive.setAxisSettings(b.c.axisSettings());
    bool ran = false;
    // The test plays the opener here: it runs the wizard and loads the result into the dialog only
    // if the wizard was accepted. The early returns leave ran false, so a failed measurement shows
    // up after the click.
    QObject::connect(&drive, &velarc::EscConfigDialog::radioCalibrationRequested, &drive, [&] {
        RadioCalibrationDialog &w = b.open();
        if (!b.toFirstMeasurement())
            return;
        for (int step = 2; step <= 7; ++step) {
            if (!b.measure(readingOfStep(step)))
                return;
        }
        b.next()->click();
        if (w.result() == QDialog::Accepted)
            velarc::loadRadioCalibration(drive, w);
        ran = true;
    });
    // The connection is direct, so the whole calibration runs inside this click and ran is final
    // when it returns.
    drive.findChild<QPushButton *>(QStringLiteral("radioCalibrationButton"))->click();
    QVERIFY(ran);
    const velarc::AxisSettings loaded = drive.axisSettings();
    QCOMPARE(loaded.escMode, 2);
    // The preset id is cleared because the measured values no longer are those of the preset; the
    // mode stays custom.
    QCOMPARE(loaded.escPresetId, QString());
    QCOMPARE(loaded.escFullForward, 1811);
    QCOMPARE(loaded.escNeutral, 992);
    QCOMPARE(loaded.escFullReverse, 172);
    QCOMPARE(loaded.steeringLeft, 0);
    QCOMPARE(loaded.steeringCenter, 1024);
    QCOMPARE(loaded.steeringRight, 2047);
    QCOMPARE(drive.findChild<QComboBox *>(QStringLiteral("escModeList"))->currentText(), QStringLiteral("Custom..."));
    // The steering is live at once; the ESC values are not.
    QCOMPARE(b.c.axisSettings().steeringCenter, 1024);
    // The controller still has the 1000 from the start although the dialog already shows 992.
    QCOMPARE(b.c.axisSettings().escNeutral, 1000);
    // The next slider step leaves the preset that was open alone.
    drive.findChild<QSlider *>(QStringLiteral("neutralSlider"))->setValue(995);
    // With the id cleared, the slider changes just the dialog's own values, and the preset keeps
    // its neutral of 1000.
    QCOMPARE(profiles->escPreset(preset)->neutral, 1000);

    drive.reject();
    // The steering centre had already gone live as 1024 and must be back at 1000, so Cancel has to
    // undo it actively and not merely drop the dialog.
    QCOMPARE(b.c.axisSettings(), before);
    QCOMPARE(profiles->activeProfile()->axisSettings, stored);
}

QTEST_MAIN(TstRadioCalibrationDialog)
#include "tst_radiocalibrationdialog.moc"
