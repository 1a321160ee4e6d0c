/*
 * Runs the app's controller against a simulated transmitter and car receiver, and checks what
 * receiver settings, calibration steps and mode changes put on the air and what the user is told.
 * Each test builds a fresh Bench, which owns the simulators and shortens the timers. Most then
 * call transmit(), which links the car. Tests of a V4 receiver next call wake(), so that a
 * telemetry frame starts the parameter link, and inStep(), which waits until the settings are
 * settled. Older receivers skip those two and are followed through the list of writes they took.
 * The assertions read both ends: the simulator's reads, writes and stored values, and the
 * manager's states and texts.
 */
#include "core/devicesecurity.h"
#include "core/profile.h"
#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "link/receiverconfigmanager.h"
#include "link/receiverelrslink.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/simcarreceiver.h"
#include "sim/simreceiverconsole.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using kivotest::SimCarReceiver;
using kivotest::SimTransmitter;
using velarc::ReceiverConfigManager;
using velarc::ReceiverElrsLink;
using velarc::ReceiverSettings;

namespace {

using Writes = QList<QPair<int, int>>;

// Reduces the recorded writes to (parameter, value) in the order they arrived, so that a test can
// compare the whole list. That catches a missing write as well as an extra, repeated or reordered
// one.
Writes pairs(const QList<SimCarReceiver::Write> &writes)
{
    Writes out;
    for (const auto &w : writes)
        out << qMakePair(w.param, w.value);
    return out;
}

} // namespace

// The real controller transmitting through the simulated transmitter, with
// the car receiver behind it answering CRSF parameter frames.
class TstReceiverConfigElrs : public QObject
{
    Q_OBJECT

    struct Bench
    {
        // Declaration order matters here. The rig comes first because c, m and link are taken from
        // its controller in turn, and sim comes before the port that keeps its address.
        // Destruction runs backwards, so rx and the port go before sim, and the rig goes last.
        std::unique_ptr<ControllerRig> rig = std::make_unique<ControllerRig>();
        SimTransmitter sim;
        kivotest::SimTransmitterPort port{&sim};
        SimCarReceiver rx;
        velarc::VelarcController &c = rig->controller();
        ReceiverConfigManager *m = c.receiverConfigManager();
        ReceiverElrsLink *link = m->link();

        // The defaults give a V4 receiver with 21 parameters, the fullest one tested here. Older
        // receivers are built with v4 false and 5 or 6 parameters.
        explicit Bench(bool v4 = true, int count = 21)
            : rx(v4, count)
        {
            // A static call, so it acts on the whole process and not just on this Bench.
            velarc::SerialPortLister::clearExtraPorts();
            rx.attach(sim);
            c.setCarLinkTimes(500, 600000, 600000);
            ReceiverElrsLink::Timing lt;
            // Four growing gaps make five pings in a search, since the first one has no gap before
            // it. pingsBackOffAndGiveUp() relies on both the count and the growth.
            lt.pingDelaysMs = {40, 80, 120, 160};
            lt.lastPingDelayMs = 80;
            lt.replyMs = 150;
            // Ten minutes is far longer than a test runs, so silence does not end the link in the
            // middle of one.
            lt.silenceMs = 600000;
            link->setTiming(lt);
            ReceiverConfigManager::Timing mt;
            mt.legacyPushDelayMs = 30;
            mt.gyroPollMs = 20;
            mt.gyroMs = 2000;
            mt.modeMs = 2000;
            // Ten minutes again, which keeps periodic polling out of the tests. Otherwise extra
            // reads would upset exact counts such as the single read of parameter 12. The test
            // that wants polling sets 60 ms itself.
            mt.elrsPollMs = 600000;
            m->setTiming(mt);
        }
        velarc::Profile *profile() { return c.profileManager()->activeProfileMutable(); }
        // Goes from nothing connected to a linked car and returns false at the first step that
        // fails, so callers wrap it in QVERIFY. The order is needed: the transmitter has to be
        // authorized and the three input devices connected before transmission starts.
        bool transmit()
        {
            c.deviceSecurity()->setProvisioningMode(true);
            if (!c.connectTransmitter(sim.portName(), 115200))
                return false;
            if (!QTest::qWaitFor([this] { return c.isTransmitterAuthorized(); }, 3000))
                return false;
            if (!(c.connectWheelBase(0) && c.connectPedals(1) && c.connectShifter(2)))
                return false;
            ControllerRig::spin(40);
            c.startTransmission();
            if (!c.isRunning())
                return false;
            // Link statistics from the simulated transmitter are what the wait for isCarLinked()
            // depends on, so they are sent once transmission is running.
            sim.sendLinkStatistics();
            return QTest::qWaitFor([this] { return c.isCarLinked(); }, 3000);
        }
        // A GPS frame wakes the link of a car profile.
        bool wake()
        {
            sim.sendGps();
            return QTest::qWaitFor([this] { return m->isReady(); }, 5000);
        }
        // The sync state alone is not enough, because the link may still have requests under way.
        // Waiting for both means the write list is complete when a test compares it. It may follow
        // setReceiverSettings() directly: a changed setting moves the state to Applying within
        // that call, so an old InStep is not mistaken for the new one.
        bool inStep()
        {
            return QTest::qWaitFor(
                [this] { return m->elrsSyncState() == ReceiverConfigManager::ElrsSyncState::InStep && !link->isBusy(); }, 5000);
        }
    };

private slots:
    // Qt Test finds these slots by name and runs them in this order. A slot ending in _data fills
    // the table for the test of the same name, which then runs once per row.
    void readsByParameterCount_data();
    void readsByParameterCount();
    void aChangedSettingGoesOverTheAir();
    void aHelicopterProfileDoesNotWakeTheLink();
    void pingsBackOffAndGiveUp();
    void endlessChunksDoNotHoldUpTheQueue();
    void gyroCalibrationSteps_data();
    void gyroCalibrationSteps();
    void gyroLostWithTheTransmitter();
    void mountingOverElrs();
    void modeChangeByParameter21();
    void olderReceiverGetsOsdAndHudByDirectWrite();
    void olderReceiverKeepingAnotherValueIsNotWrittenForEver();
    void olderReceiverOsdAnswerOutOfRange();
    void modeChangeByDirectWriteTriesSixThen21();
    void modeChangeLostWithTheTransmitter_data();
    void modeChangeLostWithTheTransmitter();
    void usbPulledWithTheLinkReadySyncsOverTheAir();
    void motionSensorsPickTheTelemetryLayout();
    void statusTextsWhileNotReached();
    void gpsStatusIsPolledWhileThereIsNoFix();
    void aHelicopterProfileGetsNoOlderReceiverWrites();
};

void TstReceiverConfigElrs::readsByParameterCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("reads");
    // The reads expected from the smallest receiver, in the order they are sent. Larger receivers
    // append to this list, so a change of order in the manager shows up here in all five rows.
    const QList<int> base{14, 1, 3, 4, 7, 8, 9, 10, 12, 5};
    QTest::newRow("14") << 14 << base;
    QTest::newRow("15") << 15 << base + QList<int>{15};
    // Same reads as for 15 parameters: 16 and 17 exist on this receiver but are not read during
    // the sync. The extra count still matters, because mounting detection is offered from 17 on.
    QTest::newRow("17") << 17 << base + QList<int>{15};
    QTest::newRow("20") << 20 << base + QList<int>{15, 18, 19, 20};
    QTest::newRow("21") << 21 << base + QList<int>{15, 18, 19, 20, 21};
}

// Checks that the parameter count a receiver reports decides what is read, which features are
// offered and what is written. The first half covers taking over the receiver's settings, the
// second half a change made afterwards.
void TstReceiverConfigElrs::readsByParameterCount()
{
    QFETCH(int, count);
    QFETCH(QList<int>, reads);
    Bench b(true, count);
    b.profile()->receiverSettings.hudTopKmh = 100; // never initialized: the receiver's values win
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    // Compares just the start of the list, so reads that follow the first pass do not matter.
    QCOMPARE(b.rx.reads().mid(0, reads.size()), reads);
    // Adopted, with motion telemetry switched on in the receiver.
    QCOMPARE(pairs(b.rx.writes()), (Writes{{9, 1}}));
    const ReceiverSettings s = b.m->receiverSettings();
    QVERIFY(s.initialized);
    QVERIFY(s.motionTelem);
    // The profile held 100. A receiver with parameters 18 to 20 reports its own 60, which replaces
    // it, while a smaller one has no HUD value to report and the 100 stays.
    QCOMPARE(s.hudTopKmh, count >= 20 ? 60 : 100);
    QCOMPARE(b.m->receiverCaps().firmware, QStringLiteral("4.5.3"));
    QVERIFY(b.m->receiverCaps().gps);
    QCOMPARE(b.m->statusText(), QStringLiteral("Connected over ELRS · firmware 4.5.3 · settings applied"));
    QCOMPARE(b.m->elrsStatusText(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));
    QCOMPARE(b.m->canChangeMode(), count >= 21);
    QCOMPARE(b.m->canDetectMounting(), count >= 17);
    QCOMPARE(b.m->hasCapability(QStringLiteral("HUD_SPEED")), count >= 20);
    QCOMPARE(b.m->hasCapability(QStringLiteral("MOTION_SENSORS")), count >= 15);
    QCOMPARE(b.m->imuAxesText(), QStringLiteral("FWD=X LEFT=Y UP=Z"));
    QCOMPARE(b.m->receiverMode(), count >= 21 ? QStringLiteral("car") : QString());

    // Every HUD value differs now, and motion sensors too: a 14-parameter
    // receiver has neither and gets no write of them.
    ReceiverSettings w = b.m->receiverSettings();
    w.hudTopKmh = 150;
    w.hudAccelKmhS = 100;
    w.hudBrakeKmhS = 200;
    w.motionSensors = true;
    b.m->setReceiverSettings(w);
    QVERIFY(b.inStep());
    Writes expected{{9, 1}};
    if (count >= 15)
        expected << qMakePair(15, 1);
    // HUD values travel as step numbers. Top speed counts in 5s from 10, so 150 becomes (150 - 10)
    // / 5 = 28. Acceleration counts in 5s from 5, so 100 becomes 19. Braking counts in 10s from
    // 10, so 200 becomes 19.
    if (count >= 20)
        expected << qMakePair(18, 28) << qMakePair(19, 19) << qMakePair(20, 19);
    QCOMPARE(pairs(b.rx.writes()), expected);
}

void TstReceiverConfigElrs::aChangedSettingGoesOverTheAir()
{
    Bench b;
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QSignalSpy state(b.m, &ReceiverConfigManager::stateChanged);
    ReceiverSettings s = b.m->receiverSettings();
    s.gpsEnabled = false;
    s.gpsRateHz = 10;
    s.motionRateHz = 25;
    b.m->setReceiverSettings(s);
    // Checked before the event loop runs again, so the change to Applying has to happen inside
    // setReceiverSettings() and not on a later timer.
    QCOMPARE(b.m->elrsSyncState(), ReceiverConfigManager::ElrsSyncState::Applying);
    QVERIFY(b.m->isBusy());
    QCOMPARE(b.m->elrsStatusText(), QStringLiteral("Connected · applying settings…"));
    QVERIFY(b.inStep());
    QCOMPARE(b.rx.value(3), 0);
    // Rates are stored as positions in a list, not in hertz: 10 Hz is 5 here, and 25 Hz is 3 for
    // parameter 10 below.
    QCOMPARE(b.rx.value(4), 5);
    QCOMPARE(b.rx.value(10), 3);
    // What the link holds as the receiver's settings must equal the profile's once both are in
    // step.
    QCOMPARE(b.m->elrsSettings(), b.m->receiverSettings());
}

// Sends the two telemetry frames that wake the link of a car profile and expects no ping at all.
// The 200 ms wait is well past the first ping gap of 40 ms, so a search that had started would be
// seen.
void TstReceiverConfigElrs::aHelicopterProfileDoesNotWakeTheLink()
{
    Bench b;
    QVERIFY(b.transmit());
    b.profile()->vehicleType = velarc::Profile::VehicleRcHelicopter;
    b.sim.sendGps();
    b.sim.sendAttitude();
    QTest::qWait(200);
    QCOMPARE(b.rx.pings(), 0);
    QCOMPARE(b.link->state(), ReceiverElrsLink::Idle);
    QVERIFY(!b.m->receiverCaps().gps);
}

// With a receiver that does not answer pings, the search must end by itself, go back to Idle and
// report failure. It must be possible to start it again by hand.
void TstReceiverConfigElrs::pingsBackOffAndGiveUp()
{
    Bench b;
    b.rx.setAnswersPings(false);
    QVERIFY(b.transmit());
    b.sim.sendGps();
    QTRY_VERIFY_WITH_TIMEOUT(b.link->gaveUp(), 5000);
    QCOMPARE(b.rx.pings(), 5);
    QCOMPARE(b.link->state(), ReceiverElrsLink::Idle);
    QVERIFY(b.m->elrsSearchFailed());
    // Pings 40, 80, 120 and 160 ms apart.
    QList<kivotest::SimClock::time_point> at;
    // 0x28 is the CRSF device ping. The times come from the frames the transmitter received, so
    // the gaps are measured on the wire and not taken from the link's own timers.
    for (const auto &f : b.sim.frames())
        if (f.type == 0x28)
            at << f.at;
    QCOMPARE(at.size(), 5);
    // Five pings have four gaps, and the loop compares neighbours: 80 with 40, 120 with 80, 160
    // with 120. It asks for growth and not exact lengths, so ordinary timer delay does not fail
    // the test.
    for (int i = 1; i < 4; ++i)
        QVERIFY(at[i + 1] - at[i] > at[i] - at[i - 1]);
    QCOMPARE(b.m->statusText(),
             QStringLiteral("Connected · settings not reachable over ELRS yet, trying again (needs receiver firmware "
                            "4.3.0 or later). Changes are saved and applied once they are."));
    QCOMPARE(b.m->elrsStatusText(),
             QStringLiteral("Connected · its settings are not reachable over ELRS yet, trying again (needs receiver "
                            "firmware 4.3.0 or later)"));
    // A V4 receiver whose search gave up gets none of the older receivers'
    // direct writes: its parameters 3 to 5 are its GPS settings.
    ReceiverSettings s = b.m->receiverSettings();
    s.osdEnabled = true;
    s.hudTopKmh = 100;
    b.m->setReceiverSettings(s);
    // Ten times the 30 ms push delay, so a direct write that had been scheduled would have arrived
    // by now.
    QTest::qWait(300);
    QVERIFY(b.rx.writes().isEmpty());
    b.m->searchAgain();
    QCOMPARE(b.link->state(), ReceiverElrsLink::Searching);
}

// A parameter that keeps announcing more chunks must be dropped, and the reads queued after it
// must still run. With 4-byte chunks the ordinary entries need several chunks too, which shows
// that the limit does not cut them short.
void TstReceiverConfigElrs::endlessChunksDoNotHoldUpTheQueue()
{
    Bench b;
    b.rx.setChunkSize(4);
    b.rx.setEndlessChunks(12);
    // Has to be set before the message appears. Qt Test also fails the test if the message does
    // not come, so this line checks that the read was given up.
    QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] param 12 sends too many chunks");
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QCOMPARE(pairs(b.rx.writes()), (Writes{{9, 1}}));
    QVERIFY(b.m->imuAxesText().isEmpty());
    // One read means the dropped parameter is not asked for again, and its text above stays empty.
    QCOMPARE(b.rx.reads().count(12), 1);
    // The receiver's other entries, in several chunks each, read whole.
    QCOMPARE(b.link->valueText(5), QStringLiteral("No fix, 4 sats"));
    QCOMPARE(b.m->gpsStatusText(), QStringLiteral("fix, 9 satellites")); // the car's own fix goes first
}

void TstReceiverConfigElrs::gyroCalibrationSteps_data()
{
    QTest::addColumn<int>("startStatus");
    QTest::addColumn<int>("doneStatus");
    QTest::addColumn<QString>("doneText");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    // In these rows the command ends with status 0, so the status cannot tell success from
    // failure. The final text does: "Done" succeeds, an empty text gives a general failure, and
    // any other text such as "Moved" is passed on to the user.
    QTest::newRow("busy then done") << 2 << 0 << "Done" << int(ReceiverConfigManager::StepState::Done)
                                    << "Gyro calibrated, yaw reset to 0";
    QTest::newRow("confirm then done") << 3 << 0 << "Done" << int(ReceiverConfigManager::StepState::Done)
                                       << "Gyro calibrated, yaw reset to 0";
    QTest::newRow("empty text") << 2 << 0 << "" << int(ReceiverConfigManager::StepState::Failed)
                                << "The receiver did not calibrate.";
    QTest::newRow("moved") << 2 << 0 << "Moved" << int(ReceiverConfigManager::StepState::Failed)
                           << "The receiver says: Moved";
}

void TstReceiverConfigElrs::gyroCalibrationSteps()
{
    QFETCH(int, startStatus);
    QFETCH(int, doneStatus);
    QFETCH(QString, doneText);
    Bench b;
    // The script has to be in place before calibration starts. Parameter 13 first answers with
    // startStatus and then ends with doneStatus and doneText.
    b.rx.setCommandScript(13, startStatus, QStringLiteral("Calibrating"), doneStatus, doneText);
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QVERIFY(b.m->canCalibrateGyro());
    QVERIFY(b.m->startGyroCalibration());
    QCOMPARE(b.m->gyroCalText(), QStringLiteral("Starting over ELRS…"));
    // A second start is refused while the first one is running.
    QVERIFY(!b.m->startGyroCalibration());
    QTRY_VERIFY(b.m->gyroCalState() != ReceiverConfigManager::StepState::Running);
    QTEST(b.m->gyroCalState(), "state");
    QTEST(b.m->gyroCalText(), "text");
    // Write 0 is the motion telemetry switch from the sync, so the calibration begins at index 1
    // with the value 1, which starts the command.
    QCOMPARE(b.rx.writes().at(1).param, 13);
    QCOMPARE(b.rx.writes().at(1).value, 1);
    // The reply to the start decides the next write. Status 3 asks for confirmation and gets 4,
    // while status 2 means the command is still running and gets 6, a query for progress.
    QCOMPARE(b.rx.writes().at(2).value, startStatus == 3 ? 4 : 6);
}

void TstReceiverConfigElrs::gyroLostWithTheTransmitter()
{
    Bench b;
    // Start and end are both status 2, so this calibration never finishes by itself and can end
    // only through the unplugging or the timer.
    b.rx.setCommandScript(13, 2, QStringLiteral("Calibrating"), 2, QStringLiteral("Calibrating"));
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QVERIFY(b.m->startGyroCalibration());
    // The third write, after the telemetry switch and the start, is the first one that follows the
    // receiver's reply. Unplugging now interrupts a calibration that is really under way.
    QTRY_VERIFY(b.rx.writes().size() >= 3);
    b.sim.unplug();
    QTRY_COMPARE(b.m->gyroCalState(), int(ReceiverConfigManager::StepState::Failed));
    QCOMPARE(b.m->gyroCalText(), QStringLiteral("Lost the receiver during calibration."));
    QVERIFY(b.m->receiverSettings().initialized); // the profile stays as it was
}

// Runs the two mounting steps in order: step 0 has to reach LevelRead before step 1 is started.
// The first try at step 1 is answered with an error, which must become advice the user can follow.
void TstReceiverConfigElrs::mountingOverElrs()
{
    Bench b;
    b.rx.setCommandScript(17, 0, QStringLiteral("ERR nose more"), 0, QString());
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QVERIFY(b.m->startMountingStep(0));
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::LevelRead));
    QVERIFY(b.m->startMountingStep(1));
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::Failed));
    QCOMPARE(b.m->mountingText(), QStringLiteral("No tilt seen: lift the front more (about 30°) and try again."));
    b.rx.setCommandScript(17, 0, QStringLiteral("Saved"), 0, QString());
    // Changed before the retry, so the axes text can follow only if parameter 12 is read again
    // after the save.
    b.rx.setInfo(12, QStringLiteral("-Y +X +Z"));
    // Step 1 is started again straight from Failed. The level reading is kept, so the user need
    // not repeat step 0.
    QVERIFY(b.m->startMountingStep(1));
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::Saved));
    QTRY_COMPARE(b.m->imuAxesText(), QStringLiteral("FWD=Y LEFT=X UP=Z"));
}

void TstReceiverConfigElrs::modeChangeByParameter21()
{
    Bench b;
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
    QCOMPARE(b.m->modeChangeText(), QStringLiteral("Sending to the receiver over ELRS…"));
    QTRY_COMPARE(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Done));
    QCOMPARE(b.m->modeChangeText(),
             QStringLiteral("Saved. The receiver restarts in helicopter mode (the car's link drops for a moment)."));
    QCOMPARE(b.m->receiverMode(), QStringLiteral("heli"));
    QCOMPARE(b.rx.value(21), 1);
}

// Older receivers are written to directly, without a search or a read first. The numbers mean
// something else there: 3, 4 and 5 are the HUD values, which a V4 receiver keeps in 18, 19 and 20.
void TstReceiverConfigElrs::olderReceiverGetsOsdAndHudByDirectWrite()
{
    Bench b(false, 6);
    // True before anything is connected: a car profile counts as having an older receiver until a
    // V4 one has been found.
    QVERIFY(b.m->isLegacyCarReceiver());
    QVERIFY(b.transmit());
    QTRY_COMPARE(b.rx.writes().size(), 4);
    QTRY_COMPARE(b.m->elrsStatusText(), QStringLiteral("Connected"));
    // OSD off, then the HUD defaults in the same steps as on V4: 60 gives (60 - 10) / 5 = 10, 30
    // gives (30 - 5) / 5 = 5 and 60 for braking gives (60 - 10) / 10 = 5.
    QCOMPARE(pairs(b.rx.writes()), (Writes{{1, 0}, {3, 10}, {4, 5}, {5, 5}}));
    const velarc::ReceiverCaps caps = b.m->receiverCaps();
    // These come from the receiver's answers, turned back into real units. They are what later
    // changes are compared with, so that just the differences are sent.
    QCOMPARE(caps.osdOnBoard, 0);
    QCOMPARE(caps.hudTopOnBoard, 60);
    QCOMPARE(caps.hudAccelOnBoard, 30);
    QCOMPARE(caps.hudBrakeOnBoard, 60);
    QCOMPARE(b.link->state(), ReceiverElrsLink::Idle); // never searched
    QCOMPARE(b.rx.pings(), 0);

    // A changed setting goes out the same way, only the difference.
    ReceiverSettings s = b.m->receiverSettings();
    s.hudAccelKmhS = 50;
    b.m->setReceiverSettings(s);
    QTRY_COMPARE(b.rx.writes().size(), 5);
    // 50 becomes (50 - 5) / 5 = 9. The other three values already match and are not sent again.
    QCOMPARE(pairs(b.rx.writes()).last(), qMakePair(4, 9));
    QTRY_COMPARE(b.m->receiverCaps().hudAccelOnBoard, 50);
}

void TstReceiverConfigElrs::olderReceiverKeepingAnotherValueIsNotWrittenForEver()
{
    Bench b(false, 6);
    // Step 12 is 10 + 12 * 5 = 70 km/h, whatever was asked for.
    b.rx.setStoredInstead(3, 12); // answers 70 km/h for every top speed
    QVERIFY(b.transmit());
    QTRY_COMPARE(b.m->elrsStatusText(),
                 QStringLiteral("Connected · the receiver did not answer the HUD speed settings (they need ORN receiver "
                                "firmware 1.9.1 or later). They are sent again next time."));
    QTest::qWait(300);
    // The mismatch ends the push: parameter 3 is not repeated, and 4 and 5 are not sent in this
    // round. Repeating it until the values agree would never end.
    QCOMPARE(pairs(b.rx.writes()), (Writes{{1, 0}, {3, 10}}));
    QCOMPARE(b.m->receiverCaps().hudTopOnBoard, 70); // what it holds
    // Not busy: a mode change by direct write is taken.
    QVERIFY(b.m->canChangeMode());
    QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
}

// An OSD answer of 2 is neither off nor on. Unlike a HUD mismatch, it does not stop the push, so
// the three HUD writes still follow.
void TstReceiverConfigElrs::olderReceiverOsdAnswerOutOfRange()
{
    Bench b(false, 6);
    b.rx.setStoredInstead(1, 2);
    QVERIFY(b.transmit());
    QTRY_COMPARE(b.rx.writes().size(), 4); // on to the HUD rows
    QTRY_COMPARE(b.m->elrsStatusText(),
                 QStringLiteral("Connected · the receiver did not answer the OSD setting (it needs ORN receiver firmware "
                                "1.8.0 or later). It is sent again next time."));
    // -1 stands for not known, so the bad answer is not stored as a setting.
    QCOMPARE(b.m->receiverCaps().osdOnBoard, -1);
}

// An older receiver may keep its mode in parameter 6 or 21, so 6 is tried first and 21 when no
// answer comes. The two blocks cover a receiver that has 6 and one that has neither.
void TstReceiverConfigElrs::modeChangeByDirectWriteTriesSixThen21()
{
    {
        Bench b(false, 6);
        QVERIFY(b.transmit());
        QTRY_COMPARE(b.rx.writes().size(), 4);
        // The fourth write is counted as soon as the receiver takes it, before its answer is back.
        // The status text shows that the push is over and a mode change can be taken.
        QTRY_COMPARE(b.m->elrsStatusText(), QStringLiteral("Connected"));
        QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
        QTRY_COMPARE(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Done));
        QCOMPARE(b.m->modeChangeText(),
                 QStringLiteral("Saved. The receiver restarts in helicopter mode (the car's link drops for a moment)."));
        QCOMPARE(b.m->receiverMode(), QStringLiteral("heli"));
        QCOMPARE(pairs(b.rx.writes()).last(), qMakePair(6, 1));
    }
    {
        Bench b(false, 5); // no parameter 6 or 21: no answer to either
        QVERIFY(b.transmit());
        QTRY_COMPARE(b.rx.writes().size(), 4);
        QTRY_COMPARE(b.m->elrsStatusText(), QStringLiteral("Connected"));
        QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
        QTRY_VERIFY_WITH_TIMEOUT(b.m->modeChangeState() != ReceiverConfigManager::StepState::Running, 5000);
        QVERIFY(b.m->modeChangeText().startsWith(QStringLiteral("Sent over ELRS, but no answer came back.")));
        QCOMPARE(b.m->receiverMode(), QString());
        int six = 0, twentyOne = 0;
        for (const auto &f : b.sim.frames()) {
            // 0x2D is the CRSF parameter write. Its payload starts with two address bytes, so the
            // parameter number is byte 2, and the size check keeps shorter frames from being read
            // past their end. Raw frames are counted because the receiver does not have these
            // parameters.
            if (f.type == 0x2D && f.payload.size() >= 3) {
                six += quint8(f.payload.at(2)) == 6;
                twentyOne += quint8(f.payload.at(2)) == 21;
            }
        }
        // Both numbers are sent four times before the change is reported as unanswered.
        QCOMPARE(six, 4);
        QCOMPARE(twentyOne, 4);
    }
}

// Every answer over ELRS comes through the transmitter: once it is pulled or
// stops, the change ends at once and says so, long before the mode timer.
void TstReceiverConfigElrs::modeChangeLostWithTheTransmitter_data()
{
    QTest::addColumn<bool>("v4");
    QTest::addColumn<bool>("pulled");
    QTest::addColumn<QString>("text");
    const QString pulled = QStringLiteral("The transmitter was disconnected before the receiver answered. Try again.");
    const QString stopped = QStringLiteral("Transmission stopped before the receiver answered. Try again.");
    QTest::newRow("parameter 21, pulled") << true << true << pulled;
    QTest::newRow("parameter 21, stopped") << true << false << stopped;
    QTest::newRow("direct write, pulled") << false << true << pulled;
    QTest::newRow("direct write, stopped") << false << false << stopped;
}

void TstReceiverConfigElrs::modeChangeLostWithTheTransmitter()
{
    QFETCH(bool, v4);
    QFETCH(bool, pulled);
    Bench b(v4, v4 ? 21 : 6);
    // A new Timing replaces the one from Bench as a whole, so the fields not set here, the mode
    // timer among them, return to their defaults.
    ReceiverConfigManager::Timing mt;
    mt.legacyPushDelayMs = 30;
    mt.elrsPollMs = 600000; // the mode timer keeps its real 8000 ms
    b.m->setTiming(mt);
    QVERIFY(b.transmit());
    if (v4) {
        QVERIFY(b.wake());
        QVERIFY(b.inStep());
    } else {
        QTRY_COMPARE(b.rx.writes().size(), 4);
        QTRY_COMPARE(b.m->elrsStatusText(), QStringLiteral("Connected"));
    }
    // Silenced before the request goes out, so no answer can finish the change before the
    // transmitter is lost.
    b.rx.setSilent(true);
    QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
    QCOMPARE(b.m->modeChangeText(), QStringLiteral("Sending to the receiver over ELRS…"));
    QElapsedTimer clock;
    clock.start();
    if (pulled)
        b.sim.unplug();
    else
        b.c.stopTransmission();
    QTRY_COMPARE_WITH_TIMEOUT(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Failed), 1000);
    // Compared with a mode timer of 8000 ms, less than 100 ms shows that the loss itself ended the
    // change.
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QTEST(b.m->modeChangeText(), "text");
    QCOMPARE(b.rx.value(v4 ? 21 : 6), 0); // silent: it took nothing
}

// While the USB cable is in, the link may search and read but must not write. Changes made in that
// time have to reach the receiver over the air once the cable is gone.
void TstReceiverConfigElrs::usbPulledWithTheLinkReadySyncsOverTheAir()
{
    Bench b;
    kivotest::SimReceiverConsole console;
    console.setSettingsSilent(true);
    QVERIFY(b.c.connectReceiver(console.portPath(), 115200));
    QVERIFY(b.transmit());
    b.sim.sendGps();
    QTRY_COMPARE(b.link->state(), ReceiverElrsLink::Ready);
    QTRY_COMPARE(b.m->elrsSyncState(), ReceiverConfigManager::ElrsSyncState::InStep);
    // With the cable in, nothing is written over the air.
    QVERIFY(b.rx.writes().isEmpty());
    QCOMPARE(b.m->elrsStatusText(),
             QStringLiteral("Connected · firmware 4.5.3 · settings go over the USB cable while it is plugged in"));
    ReceiverSettings s = b.m->receiverSettings();
    s.osdEnabled = true;
    b.m->setReceiverSettings(s);
    // More than three times the push delay, enough for a wrongly scheduled write to show.
    QTest::qWait(100);
    QVERIFY(b.rx.writes().isEmpty());
    console.unplug();
    QTRY_VERIFY(!b.c.isReceiverConnected());
    QVERIFY(b.inStep());
    // The OSD change made with the cable in, and below it the motion telemetry switch that had
    // also been held back, both arrive after the unplugging.
    QCOMPARE(b.rx.value(1), 1);
    QCOMPARE(b.rx.value(9), 1);
}

// The telemetry mode the controller uses must follow the motion sensor setting: 1 while it is off,
// 2 once the receiver has taken it.
void TstReceiverConfigElrs::motionSensorsPickTheTelemetryLayout()
{
    Bench b;
    QVERIFY(b.transmit());
    QVERIFY(b.wake());
    QVERIFY(b.inStep());
    QVERIFY(!b.m->motionSensorsActive());
    QCOMPARE(b.c.receiverTelemetryMode(), 1);
    ReceiverSettings s = b.m->receiverSettings();
    s.motionSensors = true;
    b.m->setReceiverSettings(s);
    QVERIFY(b.inStep());
    QVERIFY(b.m->motionSensorsActive());
    QCOMPARE(b.c.receiverTelemetryMode(), 2);
}

// Nothing is transmitted here, so the texts depend on the profile alone. A car profile whose
// receiver is known to have GPS gets the full advice, and a helicopter profile without it gets the
// short text.
void TstReceiverConfigElrs::statusTextsWhileNotReached()
{
    Bench b;
    QCOMPARE(b.m->elrsStatusText(), QStringLiteral("Not connected · start transmission with the car on"));
    b.profile()->receiverCaps.gps = true;
    QCOMPARE(b.m->statusText(),
             QStringLiteral("Receiver not connected. Start transmitting to reach it over ELRS, or plug in the J14 "
                            "cable. Changes are saved and applied the next time it is reached."));
    QCOMPARE(b.m->modeChangeHint(),
             QStringLiteral("Start transmission with the car on, or plug in the receiver's cable, to change its mode."));
    b.profile()->vehicleType = velarc::Profile::VehicleRcHelicopter;
    b.profile()->receiverCaps.gps = false;
    QCOMPARE(b.m->statusText(), QStringLiteral("Receiver not connected."));
}

void TstReceiverConfigElrs::gpsStatusIsPolledWhileThereIsNoFix()
{
    Bench b;
    // Replaces the long poll time from Bench with 60 ms and returns the other times to their
    // defaults.
    ReceiverConfigManager::Timing mt;
    mt.elrsPollMs = 60;
    b.m->setTiming(mt);
    b.rx.setInfo(5, QStringLiteral("No fix, 3 sats, antenna open"));
    QVERIFY(b.transmit());
    // A GPS frame would bring the car's own fix, which takes priority over the receiver's status
    // text and would hide what this test is about.
    b.sim.sendAttitude(); // wakes the link without a GPS fix
    QVERIFY(b.inStep());
    // The sync reads parameter 5 once, so three reads mean that at least two came from polling.
    QTRY_VERIFY(b.rx.reads().count(5) >= 3);
    QCOMPARE(b.m->gpsStatusText(),
             QStringLiteral("no fix yet, 3 satellites (needs open sky) · antenna not detected, check the GPS antenna "
                            "cable"));
    // The new text can reach the user only through a further poll, since nothing else asks for
    // parameter 5 now.
    b.rx.setInfo(5, QStringLiteral("Off"));
    QTRY_COMPARE(b.m->gpsStatusText(), QStringLiteral("off on the receiver"));
}

void TstReceiverConfigElrs::aHelicopterProfileGetsNoOlderReceiverWrites()
{
    Bench b(false, 6);
    QVERIFY(b.transmit());
    QTRY_COMPARE(b.rx.writes().size(), 4); // the car's own push
    // Switched after the car's push, so the four writes so far are known and any further one would
    // belong to the helicopter profile. The two settings changed below would both cause a write on
    // a car profile.
    b.profile()->vehicleType = velarc::Profile::VehicleRcHelicopter;
    ReceiverSettings s = b.m->receiverSettings();
    s.osdEnabled = true;
    s.hudTopKmh = 120;
    b.m->setReceiverSettings(s);
    QTest::qWait(300);
    QCOMPARE(b.rx.writes().size(), 4);
}

// The test class is declared in a .cpp file, so the .moc file has to be included after it. Without
// that the code for its Q_OBJECT macro would be missing when linking.
QTEST_MAIN(TstReceiverConfigElrs)
#include "tst_receiverconfigelrs.moc"
