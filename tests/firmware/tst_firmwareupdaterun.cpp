// The firmware update run on its own, as the dialog and the API see it:
// the steps it reports, with the state it is in at each, and where and why
// each flow ends. UF2 runs against the simulated RP2040 board, SoC runs
// against the simulated transmitter, release files on loopback.

#include "firmwaredialogkit.h"

#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "firmware/firmwareupdaterun.h"
#include "sim/simrp2040board.h"
#include "sim/simtransmitter.h"
#include "sim/tempenvironment.h"
#include "sim/uf2builder.h"

#include <QMetaEnum>
#include <QPointer>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <mutex>

using namespace velarc;
using kivotest::SimRp2040Board;
using Step = FirmwareUpdateRun::Step;

namespace {

// Turns an enum value into its key as spelled in the enum, so the expected texts below depend on
// those spellings and change with a renamed enumerator. The enum must be registered with Qt's
// meta-object system; an unregistered value gives an empty string.
template<typename E> QString name(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// Replies per command on the simulator's thread: each command takes its
// replies in turn, the last one again and again.
class Replies
{
public:
    // Replaces whatever was still queued for the command. The lock is needed because the test
    // thread fills the table while the simulator's thread reads it.
    void set(const QString &command, const QList<QStringList> &replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies[command] = replies;
    }
    // The whole line is the key, so a command with an argument matches only with that exact
    // argument. An unknown line gets an empty list, meaning no reply.
    QStringList answer(const QString &line)
    {
        std::lock_guard lock(m_mutex);
        QList<QStringList> &queue = m_replies[line];
        if (queue.isEmpty())
            return {};
        // Keeps the last entry instead of draining the queue: with {{A}, {B}} queued, the asks get
        // A, B, B and so on.
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }

private:
    std::mutex m_mutex;
    QHash<QString, QList<QStringList>> m_replies;
};

// One run wired as the API wires it, and what it reported.
struct RunRig
{
    // The release URLs go into the settings before the controller and the run exist, and the
    // timing is set before any test calls start(). The short waits keep whole runs within the test
    // timeouts.
    explicit RunRig(int kind, int pollMs = 20)
    {
        QSettings s;
        s.setValue("firmware/receiverUrl", release.url("/rx/"));
        s.setValue("firmware/transmitterUrl", release.url("/tx/"));
        s.setValue("firmware/transmitterSocUrl", release.url("/soc/"));
        s.sync();
        controller = std::make_unique<VelarcController>();
        run = new FirmwareUpdateRun(controller.get(), kind);
        FirmwareUpdateRun::Timing t;
        t.pollMs = pollMs;
        t.dfuCloseMs = 20;
        t.portSettleMs = 20;
        run->setTiming(t);
        // Every received line is offered to all three handlers, whatever the kind of run, so each
        // handler has to ignore lines that are not its own.
        const auto line = [this](const QString &l) {
            if (run) {
                run->onVersionLine(l);
                run->onSocLine(l);
                run->onSocOtaLine(l);
            }
        };
        QObject::connect(controller.get(), &VelarcController::receiverDataReceived, run, line);
        QObject::connect(controller.get(), &VelarcController::transmitterLineReceived, run, line);
        // Reads the state at the moment the step is reported, giving entries such as
        // "Copied@CopyingFirmware". Only neighbouring repeats collapse: A, A, B, A is kept as A,
        // B, A.
        QObject::connect(run, &FirmwareUpdateRun::stepReached, run, [this](Step step, int, const QString &) {
            // The steps of every tick count once.
            const QString entry = name(step) + '@' + name(run->state());
            if (steps.isEmpty() || steps.last() != entry)
                steps << entry;
        });
        // Both kinds of ending land in the same string as name, space, text. An ending without
        // text therefore keeps its trailing space, which is why the tables expect "Declined " and
        // not "Declined".
        QObject::connect(run, &FirmwareUpdateRun::finished, run,
                         [this](FirmwareUpdateRun::Outcome o, const QString &v) { end = name(o) + ' ' + v; });
        QObject::connect(run, &FirmwareUpdateRun::failed, run,
                         [this](FirmwareUpdateRun::Failure f, const QString &t) { end = name(f) + ' ' + t; });
    }
    // Deletes the run before the members go, since it holds a plain pointer to the controller and
    // its signals write to steps and end. If a test has already deleted the run, the QPointer is
    // null and this does nothing.
    ~RunRig() { delete run; }

    // Cuts the state off again: "Verifying@VerifyingVersion" gives "Verifying".
    QString lastStep() const { return steps.isEmpty() ? QString() : steps.last().section('@', 0, 0); }

    kivotest::TempEnvironment env;
    kivotest::ReleaseServer release;
    std::unique_ptr<VelarcController> controller;
    // A QPointer, so that a run deleted in the middle of a test reads as null here instead of
    // dangling.
    QPointer<FirmwareUpdateRun> run;
    QStringList steps;
    QString end;
};

} // namespace

class TestFirmwareUpdateRun : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test function, so the static setting is in place
    // for all the runs below.
    void initTestCase() { SerialPortLister::setSystemPortsListed(false); }

    // Every step of a whole UF2 run, and the state each comes in: the API's
    // stage words and its status query read that state.
    void aWholeUf2RunStepByStep()
    {
        RunRig rig(FirmwareUpdateRun::Transmitter);
        SimRp2040Board board;
        // The trailing newline is deliberate input: the end must still read "Updated 1.1.0", so
        // the run has to strip it.
        rig.release.set("/tx/VERSION.md", "1.1.0\n");
        rig.release.set("/tx/firmware.uf2", kivotest::buildUf2(kivotest::uf2Filler(3000, 4)));
        QVERIFY(rig.controller->connectTransmitter(board.portName(), 115200));
        rig.run->start();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.end.isEmpty(), 10000);
        QCOMPARE(rig.end, QStringLiteral("Updated 1.1.0"));
        QStringList steps = rig.steps;
        // These steps come from polling, so how often they appear, and between which others,
        // depends on timing. They are taken out before the exact comparison; uf2Ends still expects
        // DownloadProgress, DriveWait and Restarting as last steps.
        steps.removeAll("DownloadProgress@DownloadingFirmware");
        steps.removeAll("DriveWait@WaitingForDrive");
        steps.removeAll("DriveStillMounted@WaitingForReboot");
        steps.removeAll("Restarting@WaitingForReboot");
        // Order and state must both match. Several steps are reported while the earlier state
        // still holds: UpdateAvailable comes in DownloadingVersion, and Reconnecting still in
        // WaitingForReboot. No asker is set here, and the run goes on to download without one.
        QCOMPARE(steps, (QStringList{
                            "AskingVersion@CheckingVersion",
                            "VersionRead@CheckingVersion",
                            "FetchingRelease@DownloadingVersion",
                            "ReleaseRead@DownloadingVersion",
                            "UpdateAvailable@DownloadingVersion",
                            "Downloading@DownloadingFirmware",
                            "Downloaded@DownloadingFirmware",
                            "EnteringBootloader@EnteringDfu",
                            "WaitingForDrive@WaitingForDrive",
                            "DriveFound@WaitingForDrive",
                            "Copying@CopyingFirmware",
                            "Copied@CopyingFirmware",
                            "WaitingForReboot@WaitingForReboot",
                            "PortFound@WaitingForReboot",
                            "Reconnecting@WaitingForReboot",
                            "Verifying@VerifyingVersion",
                        }));
        QCOMPARE(rig.run->state(), FirmwareUpdateRun::Done);
        // The current version stays the one read at the start, even after the new one has been
        // verified.
        QCOMPARE(rig.run->currentVersion(), QStringLiteral("1.0.0"));
        QCOMPARE(rig.run->latestVersion(), QStringLiteral("1.1.0"));
    }

    // Where each UF2 run ends, and why.
    void uf2Ends_data()
    {
        // The fault is a keyword that uf2Ends compares by hand. A misspelt one matches no branch
        // and leaves the board working normally, so the row would then fail on its expected end.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("lastStep");
        QTest::addColumn<QString>("end");
        QTest::newRow("port closed") << "closed" << true << "AskingVersion" << "NotConnected ";
        QTest::newRow("no version") << "silent" << true << "AskingVersion" << "NoVersion ";
        QTest::newRow("no release file") << "norelease" << true << "FetchingRelease" << "CheckFailed ";
        QTest::newRow("up to date") << "uptodate" << true << "ReleaseRead" << "UpToDate 1.1.0";
        QTest::newRow("declined") << "" << false << "UpdateAvailable" << "Declined ";
        QTest::newRow("no image") << "badimage" << true << "DownloadProgress" << "DownloadFailed ";
        QTest::newRow("no drive") << "nomount" << true << "DriveWait" << "NoDrive ";
        QTest::newRow("no return") << "noreturn" << true << "Restarting" << "NoRestart ";
        QTest::newRow("no reopen") << "noopen" << true << "Reconnecting" << "NoReconnect ";
        QTest::newRow("old version back") << "old" << true << "Verifying" << "NotApplied ";
        // Differs from the row above in what comes back: 1.0.0 is the version from before, so
        // nothing was applied, while 1.0.5 is neither the old version nor the released 1.1.0.
        QTest::newRow("other version back") << "other" << true << "Verifying" << "UpdatedOther 1.0.5";
    }
    void uf2Ends()
    {
        QFETCH(QString, fault);
        QFETCH(bool, yes);
        QFETCH(QString, lastStep);
        QFETCH(QString, end);
        RunRig rig(FirmwareUpdateRun::Receiver);
        SimRp2040Board board;
        // A reference, so the changes reach the board's own script. They are made before the port
        // is opened and the run starts talking to it.
        SimRp2040Board::Script &s = board.script();
        s.mounts = fault != "nomount";
        s.returns = fault != "noreturn";
        s.openable = fault != "noopen";
        if (fault == "silent")
            s.versionLine.clear();
        if (fault == "uptodate")
            s.versionLine = "ORN:1.1.0";
        if (fault == "old")
            s.updatedVersionLine = "ORN:1.0.0";
        // Has no "ORN:" prefix, unlike the lines above, so this row also covers a bare version
        // number.
        if (fault == "other")
            s.updatedVersionLine = "1.0.5";
        if (fault != "norelease")
            rig.release.set("/rx/VERSION.md", "1.1.0");
        // The bad image is a web page served under the firmware's name. The run must reject it by
        // content, before it reports Downloaded or touches the bootloader.
        rig.release.set("/rx/firmware.uf2", fault == "badimage" ? QByteArray("<html>portal</html>")
                                                                : kivotest::buildUf2(kivotest::uf2Filler(3000, 5)));
        if (fault != "closed")
            QVERIFY(rig.controller->connectReceiver(board.portName(), 115200));
        int asked = 0;
        // Agrees only to the update question. Any other kind is refused but still counted, so an
        // unexpected question shows up in the check of asked below.
        rig.run->setAsker([&](const FirmwareUpdateRun::Question &q) {
            ++asked;
            return q.kind == FirmwareUpdateRun::Question::UpdateAvailable && yes;
        });
        rig.run->start();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.end.isEmpty(), 10000);
        QCOMPARE(rig.lastStep(), lastStep);
        QCOMPARE(rig.end, end);
        // One question if the run got as far as offering the update, otherwise none: "declined"
        // gives 1, "up to date" gives 0.
        QCOMPARE(asked, rig.steps.contains("UpdateAvailable@DownloadingVersion") ? 1 : 0);
        // Compares the board's own record with the reported steps, so a run that ends earlier, as
        // with a declined update or a bad image, must not have sent the board into its bootloader.
        QCOMPARE(board.sawDfu(), rig.steps.contains("EnteringBootloader@EnteringDfu"));
    }

    // Where each SoC run ends, and why: kind 2 against its release file,
    // kind 3 checking for itself.
    void socEnds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("lastStep");
        QTest::addColumn<QString>("end");
        QTest::newRow("2 updated") << 2 << "" << "SocVerifying" << "Updated 1.2.0";
        QTest::newRow("2 port closed") << 2 << "closed" << "AskingVersion" << "TransmitterNotConnected ";
        QTest::newRow("2 silent") << 2 << "silent" << "AskingVersion" << "SocUnreachable ";
        // The version from the release file becomes part of the SOC_UPDATE_AUTO line. A line break
        // inside it would make the rest a command of its own, so the run has to stop at the
        // release file.
        QTest::newRow("2 release would add a command") << 2 << "badrelease" << "FetchingRelease" << "CheckFailed ";
        QTest::newRow("2 error while updating") << 2 << "error" << "SocUpdating" << "DeviceText No WiFi";
        QTest::newRow("2 no progress") << 2 << "stuck" << "SocUpdating" << "TooLong ";
        QTest::newRow("2 unknown after") << 2 << "unknown" << "SocVerifying" << "SocUnverified ";
        QTest::newRow("3 installed") << 3 << "" << "OtaInstalled" << "InstalledRestarting ";
        QTest::newRow("3 up to date") << 3 << "uptodate" << "OtaCheckRead" << "UpToDate 2.0.0";
        QTest::newRow("3 check refused") << 3 << "checkerror" << "OtaChecking" << "DeviceText No internet";
        // Without an error text in the reply there is nothing to pass on, so the run ends with its
        // own failure instead of DeviceText.
        QTest::newRow("3 check refused bare") << 3 << "checkbare" << "OtaChecking" << "OtaCheckFailed ";
        QTest::newRow("3 start refused") << 3 << "startbare" << "OtaStarted" << "OtaStartFailed ";
        QTest::newRow("3 install failed") << 3 << "failed" << "OtaDownloading" << "OtaFailed ";
    }
    void socEnds()
    {
        QFETCH(int, kind);
        QFETCH(QString, fault);
        QFETCH(QString, lastStep);
        QFETCH(QString, end);
        // These two rows end because nothing ever answers. Polling every 2 ms instead of 20 makes
        // that wait shorter.
        RunRig rig(kind, fault == "silent" || fault == "stuck" ? 2 : 20);
        kivotest::SimTransmitter tx;
        // Shared with the responder, because a failed check returns from the test early, when the
        // simulator may still hold the lambda.
        auto replies = std::make_shared<Replies>();
        tx.setLineResponder([replies](const QString &line) { return replies->answer(line); });
        rig.release.set("/soc/VERSION.md", fault == "badrelease" ? "1.2.0\nSOC_OTA_REBOOT" : "1.2.0");
        // The first ask gets the old version, and every later one the version after the update. A
        // second ask before the update would already see 1.2.0.
        if (fault != "silent")
            replies->set("SOC_VER", {{"SOC_VER:1.0.0"}, {fault == "unknown" ? "SOC_VER:unknown" : "SOC_VER:1.2.0"}});
        // The key contains the released version, so the simulator answers only if the run asks for
        // exactly 1.2.0. The "stuck" row sets no reply at all.
        if (fault == "error")
            replies->set("SOC_UPDATE_AUTO:1.2.0", {{"SOC_UPDATE_ERROR:No WiFi"}});
        else if (fault != "stuck")
            replies->set("SOC_UPDATE_AUTO:1.2.0", {{"SOC_AUTO_PROGRESS:Fetching", "SOC_AUTO_DONE:ok"}});
        const QString check = fault == "uptodate" ? "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"2.0.0\"}"
                              : fault == "checkerror" ? "SOC_OTA_CHECK:{\"ok\":false,\"error\":\"No internet\"}"
                              : fault == "checkbare"  ? "SOC_OTA_CHECK:{\"ok\":false}"
                                                      : "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.0\","
                                                        "\"latest_version\":\"2.0\",\"update_available\":true}";
        replies->set("SOC_OTA_CHECK", {{check}});
        replies->set("SOC_OTA_START", {{fault == "startbare" ? "SOC_OTA_START:{\"ok\":false}"
                                                             : "SOC_OTA_START:{\"ok\":true}"}});
        // The first status poll reports 40 percent and all later ones the final state, so
        // OtaDownloading is reached before the install fails or succeeds.
        if (fault != "startbare") // the refusal must come before any status
            replies->set("SOC_OTA_STATUS",
                         {{"SOC_OTA_STATUS:{\"state\":\"downloading\",\"percent\":40}"},
                          {fault == "failed" ? "SOC_OTA_STATUS:{\"state\":\"failed\"}"
                                             : "SOC_OTA_STATUS:{\"state\":\"success\",\"percent\":100}"}});
        if (fault != "closed")
            QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        rig.run->start();
        QVERIFY(tx.waitUntil([&] { return !rig.end.isEmpty(); }, 20000)); // keeps the short ticks short
        QCOMPARE(rig.lastStep(), lastStep);
        QCOMPARE(rig.end, end);
        if (fault == "badrelease") {
            QTest::qWait(50); // anything the run might still write
            for (const QString &l : tx.lineTexts())
                QVERIFY2(!l.startsWith("SOC_UPDATE_AUTO") && l != "SOC_OTA_REBOOT", qPrintable(l));
        }
        // The run itself has to send the restart command. It is waited for because the line may
        // reach the simulator only after the end was reported.
        if (kind == 3 && fault.isEmpty())
            QVERIFY(tx.waitForLine("SOC_OTA_REBOOT"));
        tx.setLineResponder({});
    }

    // A cancelled second-generation update is no end: the run is idle and
    // starts over from its check.
    void aCancelledOtaUpdateGoesBackToIdle()
    {
        RunRig rig(FirmwareUpdateRun::TransmitterSocV2);
        kivotest::SimTransmitter tx;
        auto replies = std::make_shared<Replies>();
        tx.setLineResponder([replies](const QString &line) { return replies->answer(line); });
        // Start and status get no replies, so the update stays open in OtaUpdating until the test
        // cancels it.
        replies->set("SOC_OTA_CHECK", {{"SOC_OTA_CHECK:{\"ok\":true,\"update_available\":true}"}});
        replies->set("SOC_OTA_CANCEL", {{"SOC_OTA_STATUS:{\"state\":\"cancelled\"}"}});
        QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        rig.run->start();
        QTRY_COMPARE(rig.run->state(), FirmwareUpdateRun::OtaUpdating);
        rig.run->cancelOta();
        QTRY_COMPARE(rig.run->state(), FirmwareUpdateRun::Idle);
        QCOMPARE(rig.lastStep(), QStringLiteral("OtaCancelled"));
        // Neither finished nor failed may have been emitted. The second start then uses the same
        // run object, and the single check reply is simply given again.
        QVERIFY(rig.end.isEmpty());
        rig.run->start();
        QTRY_COMPARE(rig.run->state(), FirmwareUpdateRun::OtaUpdating);
        tx.setLineResponder({});
    }

    // An answer that comes back after the run ended, or after its owner
    // deleted it, starts nothing.
    void aLateAnswerStartsNothing_data()
    {
        QTest::addColumn<bool>("deleteRun");
        QTest::newRow("the run failed meanwhile") << false;
        QTest::newRow("the run was deleted meanwhile") << true;
    }
    void aLateAnswerStartsNothing()
    {
        QFETCH(bool, deleteRun);
        RunRig rig(FirmwareUpdateRun::TransmitterSoc);
        kivotest::SimTransmitter tx;
        tx.setLineResponder([](const QString &line) {
            return line == "SOC_VER" ? QStringList{"SOC_VER:1.0.0"} : QStringList{};
        });
        rig.release.set("/soc/VERSION.md", "1.2.0");
        QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        bool asked = false;
        // The asker is called from inside the run, so the run fails or disappears while it is
        // still waiting for this answer. Returning true afterwards is the late consent that must
        // have no effect.
        rig.run->setAsker([&](const FirmwareUpdateRun::Question &) {
            // Set before the delete, which may destroy the stored asker together with its
            // captures.
            asked = true;
            if (deleteRun)
                delete rig.run.data();
            else
                rig.run->onSocLine(QStringLiteral("SOC_UPDATE_ERROR:WiFi lost"));
            return true;
        });
        rig.run->start();
        QTRY_VERIFY(asked);
        QCOMPARE(rig.run.isNull(), deleteRun);
        if (!deleteRun) {
            QCOMPARE(rig.run->state(), FirmwareUpdateRun::Failed);
            QCOMPARE(rig.end, QStringLiteral("DeviceText WiFi lost"));
        }
        QTest::qWait(50); // anything the run might still write
        // Consent would normally lead to SOC_UPDATE_AUTO, so the lines the simulator received are
        // searched for it. The wait above gives a wrongly sent command time to arrive.
        for (const QString &l : tx.lineTexts())
            QVERIFY2(!l.startsWith("SOC_UPDATE_AUTO"), qPrintable(l));
        tx.setLineResponder({});
    }
};

QTEST_MAIN(TestFirmwareUpdateRun)
#include "tst_firmwareupdaterun.moc"
