/*
 * Runs the receiver exchanges end to end: the controller opens a simulated console, the manager
 * queries and sets it, and the tests compare what the console received with what the profile
 * keeps. The usual course is connect(), refresh() and settle(), after which the profile and the
 * receiver agree or the status says why not. Bench holds both ends, so a test can prepare the
 * console beforehand, pull the cable midway or put a new console in its place. Expected command
 * lists are exact, so a setting sent needlessly fails a test as surely as a missing one.
 */
#include "core/profile.h"
#include "core/velarccontroller.h"
#include "link/receiverconfigmanager.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/simreceiverconsole.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using kivotest::SimReceiverConsole;
using velarc::ReceiverConfigManager;
using velarc::ReceiverSettings;

namespace {

// Short timers so that whole exchanges run in a moment.
ReceiverConfigManager::Timing fastTiming()
{
    ReceiverConfigManager::Timing t;
    t.pumpMs = 5;
    // Far longer than the 5 ms between lines, so an answer from the simulated console arrives well
    // before the query gives up.
    t.replyMs = 400;
    t.queryDelayMs = 5;
    t.usbGyroDoneMs = 50;
    // modeChangeEndsByTheQueryAfterTheRestart waits 120 ms to get past this delay; keep it below
    // that.
    t.typeQueryDelayMs = 80;
    t.mountingMs = 300;
    // Has to outlast that 120 ms wait and the reconnection after it, or the mode change would fail
    // before the receiver is back.
    t.modeMs = 600;
    return t;
}

} // namespace

// The real controller opens the receiver's USB console on a pseudo-terminal;
// the manager reads and sets the receiver through it.
class TstReceiverConfigUsb : public QObject
{
    Q_OBJECT

    struct Bench
    {
        ControllerRig rig{false};
        // Declared after the rig, so it is destroyed first. It sits behind a pointer so that
        // replug() can swap it.
        std::unique_ptr<SimReceiverConsole> rx = std::make_unique<SimReceiverConsole>();
        velarc::VelarcController &c = rig.controller();
        // Borrowed from the controller inside the rig; Bench never deletes it.
        ReceiverConfigManager *m = c.receiverConfigManager();

        Bench() { m->setTiming(fastTiming()); }
        // Asks for the path at each call, so it finds the new port after replug().
        bool connect() { return c.connectReceiver(rx->portPath(), 115200); }
        // A new console behind a new port, as after the receiver restarted.
        void replug() { rx = std::make_unique<SimReceiverConsole>(); }
        // Looked up anew each time, because a profile switch changes which one is active.
        velarc::Profile *profile() { return c.profileManager()->activeProfileMutable(); }
        ReceiverSettings stored() const { return m->receiverSettings(); }
        void setStored(const ReceiverSettings &s)
        {
            // Writes to the profile directly, past the manager's validation, and the manager sends
            // nothing for it. A test uses this to have settings in place before the receiver is
            // connected.
            profile()->receiverSettings = s;
            c.profileManager()->saveActiveProfile();
        }
        // The receiver settings as written in the profile's file.
        ReceiverSettings onDisk()
        {
            QFile f(rig.environment().profilesDir() + QLatin1Char('/') + profile()->id + QStringLiteral(".json"));
            // An unreadable file gives default settings, which are not initialized, so a
            // comparison with stored values fails instead of passing by chance.
            if (!f.open(QIODevice::ReadOnly))
                return {};
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            return ReceiverSettings::fromJson(o.value(QStringLiteral("receiverSettings")).toObject());
        }
        // The condition is tested before the first wait. After a change, the manager must
        // therefore be busy by the time setReceiverSettings returns, or settle() would succeed on
        // the old state. A receiver that never answers does not become ready, and this then
        // returns false after 5 seconds.
        bool settle() { return QTest::qWaitFor([this] { return m->isReady() && !m->isBusy(); }, 5000); }
        QStringList sets() const { return rx->setCommands(); }
    };

private slots:
    void aNewProfileTakesTheReceiversValuesAndTurnsMotionOn();
    void changedSettingsGoOutInTableOrderForReportedKeysOnly();
    void refusedSettingsEndAfterTwoBatches_data();
    void refusedSettingsEndAfterTwoBatches();
    void aTelemOnlyReceiverIsSyncedAfterTheReplyTime();
    void aSilentReceiverEndsWithNoReply();
    void echoAndForeignFramesAreReadThrough();
    void aCablePulledMidBatchKeepsTheUsersValues();
    void aProfileSwitchQueriesAgain();
    void commandsAreCheckedBeforeTheyGoOut_data();
    void commandsAreCheckedBeforeTheyGoOut();
    void modeChangeEndsByTheQueryAfterTheRestart();
    void modeChangeWithoutTheReceiverBackFails();
    void mountingInTwoSteps();
    void mountingErrorAndSilence();
    void gyroCalibrationOverUsb();
};

void TstReceiverConfigUsb::aNewProfileTakesTheReceiversValuesAndTurnsMotionOn()
{
    Bench b;
    QVERIFY(b.profile());
    QVERIFY(!b.stored().initialized);
    SimReceiverConsole::Settings s;
    s.gpsRate = 5;
    // Off on purpose: this is the one value that a new profile does not take over but switches on.
    s.motion = 0;
    s.hudTop = 75;
    s.hudAccel = 40;
    s.hudBrake = 90;
    s.osd = 1;
    b.rx->setSettings(s);
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // The six queries, in order, first.
    const QStringList first = b.rx->lines().mid(0, 6);
    // Only the first six lines are compared, since the motion command follows them.
    QCOMPARE(first, (QStringList{"VER", "GET_TELEM", "GET_HUD_SPEED", "GET_OSD", "GET_IMU_AXES", "GET_TYPE"}));
    const ReceiverSettings got = b.stored();
    QVERIFY(got.initialized);
    QCOMPARE(got.gpsRateHz, 5);
    QCOMPARE(got.hudTopKmh, 75);
    QCOMPARE(got.hudAccelKmhS, 40);
    QCOMPARE(got.hudBrakeKmhS, 90);
    QVERIFY(got.osdEnabled);
    QVERIFY(got.motionTelem);
    // The other values were copied from the receiver, so they already agree and nothing else is
    // sent.
    QCOMPARE(b.sets(), QStringList{"SET_MOTION_TELEM 1"});
    QCOMPARE(b.rx->settings().motion, 1);
    // Memory and file must match: the values taken over have to be saved, not just held until the
    // program ends.
    QCOMPARE(b.onDisk(), got);
    QVERIFY(b.onDisk().initialized);
    QCOMPARE(b.m->receiverCaps().firmware, QStringLiteral("4.5.3"));
    QCOMPARE(b.m->statusText(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));
    QCOMPARE(b.m->imuAxesText(), QStringLiteral("+X +Y +Z"));
    QCOMPARE(b.m->receiverMode(), QStringLiteral("car"));
    QVERIFY(b.m->canChangeMode());
    QVERIFY(b.m->hasCapability(QStringLiteral("HUD_SPEED")));
    QCOMPARE(b.rx->dfuViolations(), 0);
}

void TstReceiverConfigUsb::changedSettingsGoOutInTableOrderForReportedKeysOnly()
{
    Bench b;
    b.rx->setTelemKeys({"GPS", "IMU", "GPS_RATE", "MOTION", "MOTION_RATE", "GPS_ON"}); // no motion sensors
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // Drops the lines of the first query, so a GET_TELEM found below can only come from the check
    // after the change.
    b.rx->clearLines();
    // The first exchange already sent SET_MOTION_TELEM 1, so the commands of this change are
    // counted from here.
    const int setsBefore = int(b.sets().size());
    ReceiverSettings s = b.stored();
    s.hudTopKmh = 102; // snapped to 100
    s.osdEnabled = true;
    s.gpsEnabled = false;
    s.motionSensors = true; // not reported: never sent
    s.gpsRateHz = 3; // not a rate: keeps the stored one
    b.m->setReceiverSettings(s);
    QVERIFY(b.settle());
    // The order is the table's, not that of the assignments above, where HUD came first. One
    // changed HUD figure sends all three: 102 becomes 100, and 30 and 60 go along unchanged.
    QCOMPARE(b.sets().mid(setsBefore), (QStringList{"SET_GPS 0", "SET_OSD 1", "SET_HUD_SPEED 100 30 60"}));
    QCOMPARE(b.stored().gpsRateHz, 0);
    QCOMPARE(b.stored().hudTopKmh, 100);
    // The choice is kept in the profile although this receiver cannot take it;
    // motionSensorsActive() follows the receiver and stays false.
    QVERIFY(b.stored().motionSensors);
    QVERIFY(b.rx->lines().contains(QStringLiteral("GET_TELEM"))); // verified
    QVERIFY(!b.m->motionSensorsActive());
}

void TstReceiverConfigUsb::refusedSettingsEndAfterTwoBatches_data()
{
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("one setting") << QStringList{"SET_OSD"} << QStringList{"SET_OSD 1"};
    // Every command is refused, but only three are expected, because only these settings differ
    // from what the receiver reports.
    QTest::newRow("every setting") << QStringList{"SET_GPS", "GPS_RATE", "SET_GPS_TELEM", "SET_IMU_TELEM",
                                                  "SET_MOTION_TELEM", "SET_MOTION_RATE", "SET_OSD",
                                                  "SET_MOTION_SENSORS", "SET_HUD_SPEED"}
                                   << QStringList{"SET_GPS 0", "SET_OSD 1", "SET_HUD_SPEED 100 50 120"};
}

void TstReceiverConfigUsb::refusedSettingsEndAfterTwoBatches()
{
    QFETCH(QStringList, refused);
    QFETCH(QStringList, sent);
    Bench b;
    ReceiverSettings wanted;
    // Without this mark the first query would replace the wanted values with the receiver's.
    wanted.initialized = true;
    wanted.osdEnabled = true;
    // Only the "every setting" row refuses more than one command, so only that row changes GPS and
    // HUD as well.
    if (refused.size() > 1) {
        wanted.gpsEnabled = false;
        wanted.hudTopKmh = 100;
        wanted.hudAccelKmhS = 50;
        wanted.hudBrakeKmhS = 120;
    }
    b.setStored(wanted);
    b.rx->setRefused(refused);
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // Two of each: the first batch, then one repeat after the check finds the values unchanged. A
    // third would mean that the manager retries without end.
    for (const QString &line : sent)
        QCOMPARE(b.rx->count(line), 2);
    // The receiver would not take them: the user's choices stay, and the
    // status does not claim they were applied.
    QCOMPARE(b.stored(), wanted);
    QCOMPARE(b.onDisk(), wanted);
    QCOMPARE(b.m->statusText(), QStringLiteral("Connected · firmware 4.5.3 · the receiver refused the settings"));
    // Asking it again changes nothing on either side.
    b.rx->sendLine("TELEM: GPS:1 IMU:1 GPS_RATE:0 MOTION:1 MOTION_RATE:20 GPS_ON:1 MOTION_SENSORS:0");
    QTest::qWait(100);
    QCOMPARE(b.stored(), wanted);

    // Once it takes them, the next change goes through in full.
    b.rx->setRefused({});
    ReceiverSettings next = wanted;
    next.imuTelem = false;
    b.m->setReceiverSettings(next);
    QVERIFY(b.settle());
    QCOMPARE(b.m->statusText(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));
    QCOMPARE(b.stored(), next);
    // The OSD setting did not change this time, yet it goes out now: the batch is worked out
    // against the receiver's values, not against the previous profile.
    QCOMPARE(b.rx->settings().osd, 1);
    QCOMPARE(b.rx->settings().imu, 0);
}

void TstReceiverConfigUsb::aTelemOnlyReceiverIsSyncedAfterTheReplyTime()
{
    Bench b;
    // With OSD, HUD and type unanswered the query cannot end by having all its replies, only by
    // the reply time.
    b.rx->setOffersOsd(false);
    b.rx->setOffersHud(false);
    b.rx->setOffersType(false);
    QVERIFY(b.connect());
    b.m->refresh();
    // Makes sure the exchange has begun before settle() looks for its end.
    QTRY_VERIFY(b.m->isBusy());
    QVERIFY(b.settle());
    QCOMPARE(b.sets(), QStringList{"SET_MOTION_TELEM 1"});
    QVERIFY(!b.m->hasCapability(QStringLiteral("OSD")));
    QVERIFY(!b.m->canChangeMode());
    QCOMPARE(b.m->modeChangeHint(), QStringLiteral("This receiver does not report its mode."));
}

void TstReceiverConfigUsb::aSilentReceiverEndsWithNoReply()
{
    Bench b;
    b.rx->setSettingsSilent(true);
    QVERIFY(b.connect());
    b.m->refresh();
    // Read right after refresh(), before the 400 ms reply time is up.
    QCOMPARE(b.m->statusText(), QStringLiteral("Reading the receiver…"));
    QTRY_COMPARE(b.m->statusText(), QStringLiteral("Connected · no reply to settings commands (older receiver?)"));
    // settle() would never succeed here, which is why the test waits for the text instead.
    QVERIFY(!b.m->isReady());
    // The new profile must not be marked from silence, so that a receiver which does answer can
    // still fill it.
    QVERIFY(!b.stored().initialized);
    QVERIFY(b.sets().isEmpty());
}

void TstReceiverConfigUsb::echoAndForeignFramesAreReadThrough()
{
    Bench b;
    b.rx->setEcho(true);
    b.rx->setNoise(true);
    SimReceiverConsole::Settings s;
    // Motion is already on, so the new profile has nothing to send and sets() can be expected to
    // be empty.
    s.motion = 1;
    s.gpsRate = 10;
    b.rx->setSettings(s);
    QSignalSpy console(b.m, &ReceiverConfigManager::consoleLine);
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    QCOMPARE(b.stored().gpsRateHz, 10);
    QVERIFY(b.sets().isEmpty());
    for (const auto &args : std::as_const(console))
        QVERIFY2(!args.at(0).toString().contains(QStringLiteral("$M")), qPrintable(args.at(0).toString()));
}

void TstReceiverConfigUsb::aCablePulledMidBatchKeepsTheUsersValues()
{
    Bench b;
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // Slow lines, so the cable goes while the batch is still queued.
    ReceiverConfigManager::Timing t = fastTiming();
    // A minute between lines: the first command leaves and the other three are still queued when
    // the cable goes.
    t.pumpMs = 60000;
    b.m->setTiming(t);
    ReceiverSettings s = b.stored();
    s.gpsEnabled = false;
    s.imuTelem = false;
    s.motionRateHz = 25;
    s.hudBrakeKmhS = 120;
    const qsizetype before = b.sets().size();
    b.m->setReceiverSettings(s);
    QTRY_COMPARE(b.sets().size(), before + 1);
    QCOMPARE(b.sets().last(), QStringLiteral("SET_GPS 0"));
    b.rx->unplug();
    QTRY_VERIFY(!b.c.isReceiverConnected());
    // All four changes stay, including the three that were never sent, and the file holds them
    // too.
    QCOMPARE(b.stored(), s);
    QCOMPARE(b.onDisk(), s);
    QVERIFY(!b.m->isBusy());

    // The restarted receiver took the first; the rest goes out now.
    SimReceiverConsole::Settings had = b.rx->settings();
    // The old console is destroyed here, so its settings had to be copied first. The new one is
    // created before the old one goes, so the two never share a port.
    b.replug();
    b.rx->setSettings(had);
    // Without this the remaining commands would be a minute apart and settle() would time out.
    b.m->setTiming(fastTiming());
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // The new console's list starts empty, so it can be compared whole. SET_GPS 0 is missing
    // because the receiver already has it.
    QCOMPARE(b.sets(), (QStringList{"SET_IMU_TELEM 0", "SET_MOTION_RATE 25", "SET_HUD_SPEED 60 30 120"}));
    QCOMPARE(b.stored(), s);
}

void TstReceiverConfigUsb::aProfileSwitchQueriesAgain()
{
    Bench b;
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // Clears the first query, so the GET_TELEM awaited below belongs to the new profile.
    b.rx->clearLines();
    QSignalSpy settings(b.m, &ReceiverConfigManager::settingsChanged);
    const QString other = b.c.profileManager()->createProfile(QStringLiteral("Second"));
    QVERIFY(b.c.profileManager()->setActiveProfile(other));
    // No wait comes first: the signal has to arrive within setActiveProfile itself.
    QVERIFY(settings.size() >= 1);
    // The test does not call refresh() again; the switch alone must start the query.
    QTRY_VERIFY(b.rx->lines().contains(QStringLiteral("GET_TELEM")));
    QVERIFY(b.settle());
    QVERIFY(b.stored().initialized); // the new profile took the receiver's values
}

void TstReceiverConfigUsb::commandsAreCheckedBeforeTheyGoOut_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("sent");
    QTest::newRow("padded") << "  VER  " << true << "VER";
    QTest::newRow("empty") << "   " << false << "";
    QTest::newRow("dfu") << "dfu" << false << "";
    // The check comes after trimming and ignores case, so neither padding nor capitals get the
    // command through.
    QTest::newRow("DFU") << " DFU " << false << "";
    // Two commands in one: the second would get past the check.
    QTest::newRow("line feed then DFU") << "VER\nDFU" << false << "";
    QTest::newRow("carriage return") << "VER\rDFU" << false << "";
    QTest::newRow("tab inside") << "GET\tTELEM" << false << "";
    // 0x7F lies above the printable characters, so a check for codes below 0x20 alone would miss
    // it.
    QTest::newRow("delete") << QString("VER") + QChar(0x7F) << false << "";
    // There is no list of permitted commands; text the manager does not know goes out as typed.
    QTest::newRow("plain text") << "LED_COUNT=8" << true << "LED_COUNT=8";
}

void TstReceiverConfigUsb::commandsAreCheckedBeforeTheyGoOut()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    QFETCH(QString, sent);
    Bench b;
    QVERIFY(!b.m->sendCommand(QStringLiteral("VER"))); // port closed
    QVERIFY(b.connect());
    QCOMPARE(b.m->sendCommand(line), accepted);
    // Lines leave in order, so once MARK has arrived, anything accepted before it has arrived too.
    // That makes the exact comparison below proof that a refused line was never sent.
    QVERIFY(b.m->sendCommand(QStringLiteral("MARK")));
    QTRY_VERIFY(b.rx->lines().contains(QStringLiteral("MARK")));
    QCOMPARE(b.rx->dfuViolations(), 0);
    QCOMPARE(b.rx->lines(), accepted ? (QStringList{sent, "MARK"}) : (QStringList{"MARK"}));
}

void TstReceiverConfigUsb::modeChangeEndsByTheQueryAfterTheRestart()
{
    Bench b;
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    // Mode names are case-sensitive: heli is accepted, Heli is not.
    QVERIFY(!b.m->setReceiverMode(QStringLiteral("Heli")));
    // Asking for the present mode succeeds without a command or a restart, so the state stays
    // Idle.
    QVERIFY(b.m->setReceiverMode(QStringLiteral("car"))); // already
    QCOMPARE(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Idle));
    QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
    QCOMPARE(b.m->modeChangeText(), QStringLiteral("Saving. The receiver restarts…"));
    QVERIFY(!b.m->canChangeMode());
    QTRY_COMPARE(b.rx->reboots(), 1);
    QCOMPARE(b.rx->setCommands().last(), QStringLiteral("SET_TYPE 2"));
    QTRY_VERIFY(!b.c.isReceiverConnected());
    // Carries the saved mode over to the next console. A fresh one would report its own default
    // and the change could not be confirmed.
    const SimReceiverConsole::Settings had = b.rx->settings();
    b.replug();
    b.rx->setSettings(had);
    // 120 ms is past the 80 ms query delay but well short of the 600 ms limit. The closed port
    // must neither complete the change nor fail it.
    QTest::qWait(120); // past the type query delay, the port still closed
    QCOMPARE(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Running));
    QVERIFY(b.connect());
    b.m->refresh();
    QTRY_COMPARE(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Done));
    QCOMPARE(b.m->modeChangeText(), QStringLiteral("The receiver is in helicopter mode."));
    QCOMPARE(b.m->receiverMode(), QStringLiteral("heli"));
    QVERIFY(b.settle());
    QVERIFY(b.m->canChangeMode());
}

void TstReceiverConfigUsb::modeChangeWithoutTheReceiverBackFails()
{
    Bench b;
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    QVERIFY(b.m->setReceiverMode(QStringLiteral("heli")));
    QTRY_VERIFY(!b.c.isReceiverConnected());
    // Left alone the change would stay Running until the program restarts.
    QTRY_COMPARE(b.m->modeChangeState(), int(ReceiverConfigManager::StepState::Failed));
    QCOMPARE(b.m->modeChangeText(), QStringLiteral("No answer from the receiver. Try again."));
    QCOMPARE(b.m->modeChangeHint(),
             QStringLiteral("Start transmission with the car on, or plug in the receiver's cable, to change its mode."));
}

void TstReceiverConfigUsb::mountingInTwoSteps()
{
    Bench b;
    QVERIFY(b.connect());
    b.m->refresh();
    QVERIFY(b.settle());
    QVERIFY(b.m->canDetectMounting());
    // Only steps 0 and 1 exist; 2 and -1 are the nearest values outside on either side.
    QVERIFY(!b.m->startMountingStep(2));
    QVERIFY(!b.m->startMountingStep(-1));
    QVERIFY(b.m->startMountingStep(0));
    QCOMPARE(b.m->mountingText(), QStringLiteral("Reading the level…"));
    QVERIFY(!b.m->startMountingStep(1)); // still reading
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::LevelRead));
    QCOMPARE(b.m->mountingText(), QStringLiteral("Level read. Now lift the FRONT of the car about 30° and hold it."));
    // Set between the steps, so the axes read at the end can only be those after step 1.
    b.rx->setImuAxes("-Y +X +Z");
    QVERIFY(b.m->startMountingStep(1));
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::Saved));
    QCOMPARE(b.m->mountingText(), QStringLiteral("Mounting saved. Put the car down and keep it still for a second."));
    // Saved can be reached before the new axes have been read back, so this has to wait.
    QTRY_COMPARE(b.m->imuAxesText(), QStringLiteral("-Y +X +Z"));
}

void TstReceiverConfigUsb::mountingErrorAndSilence()
{
    Bench b;
    QVERIFY(b.connect());
    b.rx->setOrientReplies("IMU_ORIENT_ERR (Car NOT Level)", QByteArray());
    QVERIFY(b.m->startMountingStep(0));
    // The text in brackets is the reason. It goes through the same wording as in
    // mountingReasonText, which ignores case.
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::Failed));
    QCOMPARE(b.m->mountingText(),
             QStringLiteral("The car is not flat and still. Put it on a flat surface and try again."));
    // Step 1 after a failed step 0 is taken; the cable goes before the answer.
    QVERIFY(b.m->startMountingStep(1));
    b.rx->unplug();
    QTRY_COMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::Failed));
    // The state was Failed once already, so the text is what tells this failure from the first.
    QCOMPARE(b.m->mountingText(), QStringLiteral("No answer from the receiver. Try again."));
}

void TstReceiverConfigUsb::gyroCalibrationOverUsb()
{
    Bench b;
    QVERIFY(!b.m->startGyroCalibration()); // nothing connected
    QVERIFY(b.connect());
    QVERIFY(!b.m->canCalibrateGyro()); // nothing known: an older receiver has no gyro
    b.m->refresh();
    QVERIFY(b.settle());
    QVERIFY(b.m->canCalibrateGyro());
    QSignalSpy changed(b.m, &ReceiverConfigManager::gyroCalChanged);
    QVERIFY(b.m->startGyroCalibration());
    // A second start is refused while the first is running, so the console gets no second command.
    QVERIFY(!b.m->startGyroCalibration());
    QCOMPARE(b.m->gyroCalText(), QStringLiteral("Calibrating: keep the car still…"));
    QTRY_COMPARE(b.m->gyroCalState(), int(ReceiverConfigManager::StepState::Done));
    QCOMPARE(b.m->gyroCalText(), QStringLiteral("Gyro calibrated, yaw reset to 0"));
    // One signal for the start and one for the end; the refused start adds none.
    QCOMPARE(changed.size(), 2);
    // Done can come before the console has read the line, hence the wait.
    QTRY_VERIFY(b.rx->lines().contains(QStringLiteral("IMU_CAL")));
}

QTEST_MAIN(TstReceiverConfigUsb)
#include "tst_receiverconfigusb.moc"
