// Kinds 2 and 3 of the firmware update dialog: the transmitter's SoC on the
// simulated transmitter, answering through its line responder.

#include "firmwaredialogkit.h"

#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "firmware/ui/firmwareupdatedialog.h"
#include "server/wsfirmwarehandler.h"
#include "sim/simtransmitter.h"
#include "sim/tempenvironment.h"

#include <QPointer>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <mutex>

using namespace velarc;

namespace {

// Replies per command, answered on the simulator's thread: each command
// takes its replies in turn and keeps repeating the last one.
class SocAnswers
{
public:
    // Replaces the whole queue for the command, including replies not yet taken, so a test can
    // change its script in mid-run. An empty list silences the command from then on.
    void set(const QString &command, const QStringList &replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies[command] = replies;
    }
    QStringList answer(const QString &line)
    {
        // The test thread calls set() while the simulator's thread is in here, so both take the
        // same mutex before touching the hash.
        std::lock_guard lock(m_mutex);
        QStringList &queue = m_replies[line];
        // A command without a script gets an empty list, which means no reply at all. The lookup
        // above leaves an empty entry behind, and a later set() simply overwrites it.
        if (queue.isEmpty())
            return {};
        // With {A, B, C} queued the calls return A, B, C, C and so on, because the last entry is
        // read without being removed. Each call hands out one reply line at most.
        return {queue.size() > 1 ? queue.takeFirst() : queue.first()};
    }

private:
    std::mutex m_mutex;
    QHash<QString, QStringList> m_replies;
};

// One complete setup per test: release server, simulated transmitter, controller and a dialog of
// the given kind, connected and shown but not yet started. Tests script the replies and the
// release first, then call start() and let the event loop run until the dialog reaches the state
// they wait for.
struct SocRig
{
    // The limit tests pass 2 ms instead of 10, so that a run of 480 ticks takes about one second
    // rather than about five.
    explicit SocRig(int kind, int pollMs = 10)
        : kind(kind)
    {
        QSettings s;
        // The address has to be in the settings before the controller and the dialog are built
        // below. The default release is 1.2.0, which a test may replace before start().
        s.setValue("firmware/transmitterSocUrl", release.url("/soc/"));
        s.sync();
        release.set("/soc/VERSION.md", "1.2.0\n");
        // The lambda reads answers through this, so the responder depends on the rig staying
        // alive. The destructor takes it out again for that reason.
        tx.setLineResponder([this](const QString &line) { return answers->answer(line); });
        controller = std::make_unique<VelarcController>();
        controller->connectTransmitter(tx.portName(), 115200);
        dialog = new FirmwareUpdateDialog(controller.get(), kind);
        // Only pollMs is changed; the other timing values keep their defaults. This must happen
        // before start(), as the tests count in ticks of this length.
        FirmwareUpdateDialog::Timing t;
        t.pollMs = pollMs;
        dialog->setTiming(t);
        dialog->show();
        // Attached before the run starts, so the recorded values include the first steps such as 5
        // and 10.
        trail = std::make_unique<kivotest::ProgressTrail>(dialog->findChild<QProgressBar *>());
    }
    ~SocRig()
    {
        // The dialog holds the controller's raw pointer, so it goes first, while the controller
        // member still exists. The QPointer does not own the dialog, hence the explicit delete.
        delete dialog;
        tx.setLineResponder({});
    }

    // Clicks whatever the button currently stands for. During a kind 3 update it reads "Cancel",
    // so a second start() cancels the run.
    void start() { startButton()->click(); }
    QPushButton *startButton() const { return dialog->findChild<QPushButton *>("startBtn"); }
    QString status() const { return dialog->findChild<QLabel *>("statusLabel")->text(); }
    QString detail() const { return dialog->findChild<QLabel *>("detailLabel")->text(); }
    int progress() const { return dialog->findChild<QProgressBar *>()->value(); }
    // Counts whole lines that match exactly. For commands that carry an argument, such as a
    // version, use sentStarting().
    int sent(const QString &line) const { return int(tx.lineTexts().count(line)); }
    // True for a finished or failed run. A cancelled kind 3 run goes back to Idle and never counts
    // as ended, so wait for that state directly.
    bool ended() const
    {
        return dialog->state() == FirmwareUpdateDialog::Done || dialog->state() == FirmwareUpdateDialog::Failed;
    }
    // Lines starting with prefix that the program sent.
    QStringList sentStarting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : tx.lineTexts())
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

    int kind;
    kivotest::TempEnvironment env;
    kivotest::ReleaseServer release;
    // Declared before tx and therefore destroyed after it: the replies outlive the transmitter
    // whose responder reads them.
    std::shared_ptr<SocAnswers> answers = std::make_shared<SocAnswers>();
    kivotest::SimTransmitter tx;
    std::unique_ptr<VelarcController> controller;
    QPointer<FirmwareUpdateDialog> dialog;
    std::unique_ptr<kivotest::ProgressTrail> trail;
};

const QString OtaOk = QStringLiteral("SOC_OTA_START:{\"ok\":true,\"message\":\"started\"}");

// Builds one status line, for example status("installing", 70) gives
// SOC_OTA_STATUS:{"state":"installing","percent":70,"message":""}. The texts are inserted without
// JSON escaping, so they must not contain quotes or backslashes.
QString status(const QString &state, int percent, const QString &message = QString())
{
    return QStringLiteral("SOC_OTA_STATUS:{\"state\":\"%1\",\"percent\":%2,\"message\":\"%3\"}")
        .arg(state)
        .arg(percent)
        .arg(message);
}

} // namespace

// Qt Test runs initTestCase first and then each private slot; a slot named with _data supplies the
// rows for its namesake. Test slots build their own rigs, so no replies or releases carry over
// from one test to the next.
class TestSocUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SerialPortLister::setSystemPortsListed(false); }

    // The API's firmware handler and the dialog each keep their own run.
    void theApiHandlerRunsBesideTheDialog()
    {
        SocRig rig(2);
        rig.answers->set("SOC_VER", {"SOC_VER:1.2.0"});
        // Handler and dialog share one controller, so both see the same device lines. The test
        // checks that neither run disturbs the other's state or texts.
        WsFirmwareHandler handler(rig.controller.get());
        WsFirmwareHandler::Timing t;
        t.pollMs = 10;
        handler.setTiming(t);
        QStringList messages;
        connect(&handler, &WsHandler::pushEvent, [&](const QString &, const QJsonObject &d) {
            messages << d.value("message").toString();
        });
        rig.start();
        // handle() reports only that the check was accepted. The result arrives later through
        // pushEvent, which is why the state is awaited below.
        QCOMPARE(handler.handle("action_check_firmware", {{"device", "soc"}}).value("success").toBool(), true);
        QTRY_VERIFY(rig.ended());
        QTRY_COMPARE(handler.state(), WsFirmwareHandler::Done);
        // Same outcome, different layout: the dialog breaks the line before the version, the
        // handler's message uses a space.
        QCOMPARE(rig.status(), QStringLiteral("Already up to date.\nVersion: 1.2.0"));
        QCOMPARE(messages.last(), QStringLiteral("Already up to date. Version: 1.2.0"));
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::Done);

        // A new handler run leaves the dialog's finished run alone.
        rig.release.set("/soc/VERSION.md", "1.3.0\n");
        // The device still answers 1.2.0, so 1.3.0 counts as an update. The handler sends the
        // command without a question box, so no modal answer is prepared here.
        QCOMPARE(handler.handle("action_update_firmware", {{"device", "soc"}}).value("success").toBool(), true);
        QTRY_COMPARE(handler.state(), WsFirmwareHandler::SocAutoUpdating);
        QTRY_COMPARE(rig.sentStarting("SOC_UPDATE_AUTO:"), QStringList{"SOC_UPDATE_AUTO:1.3.0"});
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::Done);
        QCOMPARE(rig.status(), QStringLiteral("Already up to date.\nVersion: 1.2.0"));
    }

    // ---- kind 2 ----

    void firstGenerationUpdatesItself()
    {
        SocRig rig(2);
        // The blanks around the version must be trimmed: the detail line below expects "Current:
        // 1.0.0".
        rig.answers->set("SOC_VER", {"SOC_VER: 1.0.0 "});
        // Has to exist before the run starts, since the question appears while the test is waiting
        // in the event loop.
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        QTRY_COMPARE(rig.sentStarting("SOC_UPDATE_AUTO:"), QStringList{"SOC_UPDATE_AUTO:1.2.0"});
        QCOMPARE(answers.titles, QStringList{"Update Available"});
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::SocAutoUpdating);
        QCOMPARE(rig.status(), QStringLiteral("Downloading and installing update..."));
        QCOMPARE(rig.detail(), QStringLiteral("Current: 1.0.0\nLatest:  1.2.0"));
        QCOMPARE(rig.progress(), 50);
        // The expected bar climbs by 15 for each progress line, from 50 to 65 and 80, and stops at
        // 90 where another step would give 95. The angle brackets check that device text is shown
        // literally and not as markup.
        for (int expected : {65, 80, 90, 90}) {
            QVERIFY(rig.tx.sendLine(QStringLiteral("SOC_AUTO_PROGRESS:Flashing <%1>").arg(expected)));
            QTRY_COMPARE(rig.status(), QStringLiteral("Flashing <%1>").arg(expected));
            QCOMPARE(rig.progress(), expected);
        }
        // The new version must be scripted before the done line goes out, because the dialog asks
        // SOC_VER again after it to verify the update.
        rig.answers->set("SOC_VER", {"SOC_VER:1.2.0"});
        QVERIFY(rig.tx.sendLine("SOC_AUTO_DONE:ok"));
        QTRY_VERIFY(rig.ended());
        QCOMPARE(rig.status(), QStringLiteral("Updated successfully!\nVersion: 1.2.0"));
        // The second 90 adds no entry to the trail. The values 95, 96 and 100 belong to the
        // verification after the done line.
        QCOMPARE(rig.trail->values, (QList<int>{5, 10, 15, 20, 50, 65, 80, 90, 95, 96, 100}));
        // One question before the update and one for the verification.
        QCOMPARE(rig.sent("SOC_VER"), 2);
    }

    void firstGenerationOutcomes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("status");
        // The release is 1.2.0, yet 1.1.9 afterwards is a success, because the version changed
        // from "unknown". The text ends in a full stop here, while reaching the release version
        // gives "Updated successfully!".
        QTest::newRow("not installed, then installed") << "unknown" << "1.1.9" << "Updated successfully.\nVersion: 1.1.9";
        QTest::newRow("unknown before and after")
            << "unknown" << "unknown" << "Error: Update could not be verified.\nPlease restart the device and try again.";
        // The device reported completion, but an unchanged version means the update cannot be
        // confirmed.
        QTest::newRow("same version after") << "1.0.0" << "1.0.0"
                                            << "Error: Update could not be verified.\nPlease restart the device and try again.";
    }
    void firstGenerationOutcomes()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, status);
        SocRig rig(2);
        rig.answers->set("SOC_VER", {"SOC_VER:" + before});
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        if (before == "unknown")
            QTRY_COMPARE(rig.detail(), QStringLiteral("Current: unknown\nLatest:  1.2.0"));
        QTRY_COMPARE(rig.dialog->state(), FirmwareUpdateDialog::SocAutoUpdating);
        // value(0) gives an empty string if no question was recorded, so the comparison fails
        // cleanly instead of reading past the list.
        if (before == "unknown")
            QCOMPARE(answers.texts.value(0).contains("Current: unknown"), true);
        rig.answers->set("SOC_VER", {"SOC_VER:" + after});
        // Nothing follows the colon: the done line counts by its prefix, with or without a text.
        QVERIFY(rig.tx.sendLine("SOC_AUTO_DONE:"));
        QTRY_VERIFY(rig.ended());
        QCOMPARE(rig.status(), status);
    }

    void unknownShowsNotInstalledBeforeTheRelease()
    {
        SocRig rig(2);
        rig.release.files.clear(); // the release stays away: the detail line of step 3 stays
        // The request is left hanging rather than refused. A refusal would end the run and replace
        // the detail line this test wants to see.
        kivotest::TileServer::Response stall;
        stall.stall = true;
        rig.release.files.insert("/soc/VERSION.md", stall);
        rig.answers->set("SOC_VER", {"SOC_VER:unknown"});
        rig.start();
        QTRY_COMPARE(rig.detail(), QStringLiteral("Current version: Not installed"));
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::SocDownloadingVersion);
    }

    // The release version goes out inside one command: a control character
    // in it ends the run before anything is written.
    void aReleaseVersionWithControlCharactersSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("release");
        // The usual file also ends in a newline, which is trimmed. Here the newline sits between
        // two texts, so trimming cannot remove it, and sent as it is the command would become two
        // lines.
        QTest::newRow("second line") << QByteArray("1.2.0\nSOC_OTA_REBOOT\n");
        QTest::newRow("carriage return") << QByteArray("1.2.0\rSOC_OTA_REBOOT");
        QTest::newRow("tab inside") << QByteArray("1.2\t0");
        QTest::newRow("delete") << QByteArray("1.2.0\x7f");
        // The explicit length of 4 keeps '1', '.', '2' and the NUL; without it the constructor
        // would stop at the NUL. The literal is split so that the digit cannot become part of the
        // octal escape.
        QTest::newRow("nul") << QByteArray("1.2\0" "0", 4);
        // These separators lie outside ASCII, so a check for bytes below 32 would not find them.
        QTest::newRow("C1 control and line separator") << QByteArray("2.0.0\u0085X\u2028Y");
        QTest::newRow("paragraph separator inside") << QByteArray("2.0.0\u2029X");
        // A plain space is no control character but is refused inside a version as well. Blanks
        // around a version are accepted, as the " 1.0.0" release in the up-to-date test shows.
        QTest::newRow("space inside") << QByteArray("2.0.0 beta");
    }
    void aReleaseVersionWithControlCharactersSendsNothing()
    {
        QFETCH(QByteArray, release);
        SocRig rig(2);
        rig.release.set("/soc/VERSION.md", release);
        rig.answers->set("SOC_VER", {"SOC_VER:1.0.0"});
        // Yes is prepared on purpose: if the question did appear, it would be accepted and the
        // forbidden command would show up in the checks below.
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        QTRY_VERIFY(rig.ended());
        QCOMPARE(rig.status(),
                 QStringLiteral("Error: Could not check for updates.\nPlease check your internet connection."));
        QVERIFY(answers.titles.isEmpty());
        // Compares the total line count before and after about five ticks, so a line of any kind
        // would be noticed, not just the two commands named below.
        const qsizetype count = rig.tx.lineCount();
        QTest::qWait(50); // anything the run might still write
        QCOMPARE(rig.tx.lineCount(), count);
        QVERIFY(rig.sentStarting("SOC_UPDATE_AUTO").isEmpty());
        QVERIFY(!rig.tx.lineTexts().contains("SOC_OTA_REBOOT"));
    }

    void firstGenerationErrorsAndLimits()
    {
        {
            SocRig rig(2);
            rig.answers->set("SOC_VER", {"SOC_VER:1.0.0"});
            kivotest::ModalAnswers answers(QMessageBox::Yes);
            rig.start();
            QTRY_COMPARE(rig.dialog->state(), FirmwareUpdateDialog::SocAutoUpdating);
            QVERIFY(rig.tx.sendLine("SOC_UPDATE_ERROR:No <WiFi>"));
            QTRY_COMPARE(rig.status(), QStringLiteral("Error: No <WiFi>"));
            // Also once the run has ended.
            QVERIFY(rig.tx.sendLine("SOC_UPDATE_ERROR:again"));
            QTRY_COMPARE(rig.status(), QStringLiteral("Error: again"));
        }
        {
            // No reply is scripted, so the device stays silent and the run has to end by its own
            // limit.
            SocRig rig(2, 2);
            rig.start();
            QVERIFY(rig.tx.waitUntil([&] { return rig.ended(); }, 20000)); // keeps the short ticks short
            QCOMPARE(rig.status(),
                     QStringLiteral("Error: Could not reach the device.\nMake sure the transmitter is connected."));
            // The first question plus one repeat every sixth tick over 480 ticks: 1 + 80 = 81. The
            // wait is needed because the last lines may reach the simulator after the dialog has
            // ended.
            QVERIFY(rig.tx.waitUntil([&] { return rig.sent("SOC_VER") == 1 + 480 / 6; }));
        }
        {
            // The update command goes out, but no progress, done or error line follows, so the
            // installing state runs into its own limit.
            SocRig rig(2, 2);
            rig.answers->set("SOC_VER", {"SOC_VER:1.0.0"});
            kivotest::ModalAnswers answers(QMessageBox::Yes);
            rig.start();
            QTRY_COMPARE(rig.dialog->state(), FirmwareUpdateDialog::SocAutoUpdating);
            QVERIFY(rig.tx.waitUntil([&] { return rig.ended(); }, 20000)); // keeps the short ticks short
            QCOMPARE(rig.status(), QStringLiteral("Error: The update is taking too long.\nPlease try again."));
        }
        {
            SocRig rig(2);
            rig.controller->disconnectTransmitter();
            rig.start();
            // Compared without waiting: a missing connection must be reported within the click
            // itself.
            QCOMPARE(rig.status(),
                     QStringLiteral("Error: Transmitter is not connected.\nPlease connect the ORN Transmitter first."));
        }
    }

    // An error line while the question is open ends the run; a Yes given
    // afterwards must not start the update.
    void anErrorDuringTheQuestionEndsTheRun()
    {
        SocRig rig(2);
        rig.answers->set("SOC_VER", {"SOC_VER:1.0.0"});
        // Polls for the box from the event loop, since the question is answered while the test
        // itself is waiting. The first tick that finds it sends the error, and later ticks answer
        // it.
        QTimer answer;
        answer.setInterval(5);
        bool errorSent = false;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!errorSent) {
                // Stays false if sending fails, so the next tick tries again.
                errorSent = rig.tx.sendLine("SOC_UPDATE_ERROR:WiFi lost");
                return;
            }
            // Yes is clicked only once the dialog shows the error. Clicking earlier would accept a
            // run that is still valid and would test nothing.
            if (rig.status() == QLatin1String("Error: WiFi lost"))
                box->button(QMessageBox::Yes)->click();
        });
        answer.start();
        rig.start();
        // Waits for the box to close as well, so the checks below look at the state after the late
        // Yes.
        QTRY_VERIFY(errorSent && !qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        QCOMPARE(rig.status(), QStringLiteral("Error: WiFi lost"));
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::Failed);
        QTest::qWait(50);
        QVERIFY(rig.sentStarting("SOC_UPDATE_AUTO").isEmpty());
    }

    void firstGenerationUpToDateOrDeclined()
    {
        {
            SocRig rig(2);
            // Trimmed to 1.0.0, equal to the device's version, so the run ends without a question
            // and no modal answer is needed.
            rig.release.set("/soc/VERSION.md", " 1.0.0\n");
            rig.answers->set("SOC_VER", {"SOC_VER:1.0.0"});
            rig.start();
            QTRY_VERIFY(rig.ended());
            QCOMPARE(rig.status(), QStringLiteral("Already up to date.\nVersion: 1.0.0"));
        }
        {
            SocRig rig(2);
            rig.answers->set("SOC_VER", {"SOC_VER:1.0.0"});
            kivotest::ModalAnswers answers(QMessageBox::No);
            rig.start();
            QTRY_VERIFY(rig.ended());
            // Declining counts as an ended run, unlike cancelling a running kind 3 update, which
            // returns to Idle.
            QCOMPARE(rig.status(), QStringLiteral("Update canceled. You can check again anytime."));
            QVERIFY(rig.sentStarting("SOC_UPDATE_AUTO").isEmpty());
        }
    }

    // ---- kind 3 ----

    void secondGenerationChecksInstallsAndRestarts()
    {
        SocRig rig(3);
        // An empty current_version must appear as "Not installed" in the question, while the notes
        // are appended under "What's new".
        rig.answers->set("SOC_OTA_CHECK", {"SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"\",\"latest_version\":"
                                           "\"2.0.0\",\"update_available\":true,\"notes\":\"Faster <b>boot</b>\"}"});
        rig.answers->set("SOC_OTA_START", {OtaOk});
        // Taken one per status question. The first reply carries 0 percent, which is why the bar
        // falls from 10 back to 0 in the trail below.
        rig.answers->set("SOC_OTA_STATUS",
                         {status("downloading", 0), status("downloading", 30), status("installing", 70),
                          status("success", 100)});
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        QTRY_VERIFY(rig.ended());
        // Two boxes, both answered with Yes: the first starts the installation, the second leads
        // to SOC_OTA_REBOOT.
        QCOMPARE(answers.titles, (QStringList{"Update Available", "Update Installed"}));
        QCOMPARE(answers.texts.value(0), QStringLiteral("A new version is available.\n\nCurrent: Not installed\n"
                                                        "Latest:  2.0.0\n\nWhat's new:\nFaster <b>boot</b>\n\n"
                                                        "Do you want to update now?"));
        QCOMPARE(answers.formats.value(0), Qt::PlainText); // the device's notes are no markup
        QCOMPARE(rig.status(), QStringLiteral("Update installed. The transmitter is restarting..."));
        QVERIFY(rig.tx.waitForLine("SOC_OTA_REBOOT"));
        QCOMPARE(rig.trail->values, (QList<int>{5, 10, 0, 30, 70, 100}));
        QVERIFY(rig.sent("SOC_OTA_STATUS") >= 4); // one more may cross the last reply
    }

    void statusIsAskedEverySecondTick()
    {
        SocRig rig(3);
        rig.answers->set("SOC_OTA_CHECK", {"SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.0\",\"latest_version\":"
                                           "\"2.0\",\"update_available\":true}"});
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        // Counts just the ticks spent in the updating state, so the earlier check phase does not
        // distort the ratio.
        int ticks = 0;
        connect(rig.dialog->findChild<QTimer *>(), &QTimer::timeout, this, [&] {
            if (rig.dialog->state() == FirmwareUpdateDialog::OtaUpdating)
                ++ticks;
        });
        rig.start();
        QTRY_VERIFY(ticks >= 20);
        // Ticks go on during the wait, so both numbers are read afresh each time. At 21 ticks the
        // integer half is 10, and 9 to 11 questions pass; the margin covers a line still on its
        // way.
        QVERIFY(rig.tx.waitUntil([&] { return std::abs(rig.sent("SOC_OTA_STATUS") - ticks / 2) <= 1; }));
        // Neither SOC_OTA_START nor SOC_OTA_STATUS is answered here, so the opening text stays and
        // the button offers Cancel.
        QCOMPARE(rig.status(), QStringLiteral("Starting update..."));
        QCOMPARE(rig.startButton()->text(), QStringLiteral("Cancel"));
    }

    void secondGenerationEndings_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("statusReply");
        QTest::addColumn<QString>("expected");
        const QString available = "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.5.0\",\"latest_version\":"
                                  "\"2.0.0\",\"update_available\":true}";
        QTest::newRow("up to date") << "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.5.0\",\"latest_version\":"
                                       "\"1.5.0\",\"update_available\":false}"
                                    << "" << "" << "Already up to date.\nVersion: 1.5.0";
        // "unknown" is shown like an empty version, and the reply may leave out latest_version
        // when there is no update.
        QTest::newRow("unknown is not installed")
            << "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"unknown\",\"update_available\":false}"
            << "" << "" << "Already up to date.\nVersion: Not installed";
        QTest::newRow("check error") << "SOC_OTA_CHECK:{\"ok\":false,\"error\":\"No internet\"}" << "" << ""
                                     << "Error: No internet";
        QTest::newRow("check failed silently") << "SOC_OTA_CHECK:{\"ok\":false}" << "" << ""
                                               << "Error: Could not check for updates.";
        // With both fields present the message wins over the error. The next two rows take away
        // first the message and then the error, which leaves the dialog's own text.
        QTest::newRow("start refused with message")
            << available << "SOC_OTA_START:{\"ok\":false,\"message\":\"Busy\",\"error\":\"E1\"}" << ""
            << "Error: Busy";
        QTest::newRow("start refused with error") << available << "SOC_OTA_START:{\"ok\":false,\"error\":\"E1\"}"
                                                  << "" << "Error: E1";
        QTest::newRow("start refused bare") << available << "SOC_OTA_START:{\"ok\":false}" << ""
                                            << "Error: Could not start the update.";
        QTest::newRow("install failed") << available << OtaOk << status("failed", 40, "Flash <full>")
                                        << "Error: Flash <full>";
        QTest::newRow("install failed bare") << available << OtaOk << status("failed", 40)
                                             << "Error: The update failed.";
    }
    void secondGenerationEndings()
    {
        QFETCH(QString, check);
        QFETCH(QString, start);
        QFETCH(QString, statusReply);
        QFETCH(QString, expected);
        SocRig rig(3);
        rig.answers->set("SOC_OTA_CHECK", {check});
        // An empty column means the run should end before this command matters. It is left
        // unscripted, since setting it would answer with an empty line.
        if (!start.isEmpty())
            rig.answers->set("SOC_OTA_START", {start});
        if (!statusReply.isEmpty())
            rig.answers->set("SOC_OTA_STATUS", {statusReply});
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        QTRY_VERIFY(rig.ended());
        QCOMPARE(rig.status(), expected);
    }

    void aBrokenCheckReplyIsIgnoredAndAskedAgain()
    {
        SocRig rig(3);
        // Truncated JSON, then valid JSON that is an array instead of an object, then a proper
        // reply. The first two must neither end the run nor stop the repeated questions.
        rig.answers->set("SOC_OTA_CHECK",
                         {"SOC_OTA_CHECK:{\"ok\":true,", "SOC_OTA_CHECK:[1,2]",
                          "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"2.0\",\"update_available\":false}"});
        rig.start();
        QTRY_VERIFY(rig.ended());
        QCOMPARE(rig.status(), QStringLiteral("Already up to date.\nVersion: 2.0"));
        QVERIFY(rig.sent("SOC_OTA_CHECK") >= 3); // two ignored, each asked again
    }

    void cancelledGoesBackToCheckForUpdates()
    {
        SocRig rig(3);
        rig.answers->set("SOC_OTA_CHECK", {"SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.0\",\"latest_version\":"
                                           "\"2.0\",\"update_available\":true}"});
        rig.answers->set("SOC_OTA_START", {OtaOk});
        rig.answers->set("SOC_OTA_STATUS", {status("downloading", 20)});
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        QTRY_COMPARE(rig.progress(), 20);
        QCOMPARE(rig.status(), QStringLiteral("Downloading update…"));
        // Silences the status so that the cancelling state holds still while its text and the
        // disabled button are checked.
        rig.answers->set("SOC_OTA_STATUS", {});
        QCOMPARE(rig.startButton()->text(), QStringLiteral("Cancel"));
        // The button reads "Cancel" now, so this click asks for the cancellation.
        rig.start();
        QCOMPARE(rig.status(), QStringLiteral("Cancelling update..."));
        QVERIFY(!rig.startButton()->isEnabled());
        QTRY_COMPARE(rig.sent("SOC_OTA_CANCEL"), 1);
        // The request alone does not end the run: the dialog waits for the device to report
        // "cancelled" and then returns to Idle.
        rig.answers->set("SOC_OTA_STATUS", {status("cancelled", 0)});
        QTRY_COMPARE(rig.dialog->state(), FirmwareUpdateDialog::Idle);
        QCOMPARE(rig.status(), QStringLiteral("Update cancelled."));
        QCOMPARE(rig.detail(), QString());
        QCOMPARE(rig.startButton()->text(), QStringLiteral("Check for Updates"));
        QVERIFY(rig.startButton()->isEnabled());
        // Counts from here because the first run already asked. One more question proves that the
        // button starts a fresh check again.
        const int checks = rig.sent("SOC_OTA_CHECK");
        rig.start();
        QTRY_COMPARE(rig.sent("SOC_OTA_CHECK"), checks + 1);
    }

    void cancelWithoutAReplyRunsToTheLimit()
    {
        SocRig rig(3, 2);
        rig.answers->set("SOC_OTA_CHECK", {"SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.0\",\"latest_version\":"
                                           "\"2.0\",\"update_available\":true}"});
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.start();
        QTRY_COMPARE(rig.dialog->state(), FirmwareUpdateDialog::OtaUpdating);
        // The second click cancels. No status reply ever confirms it, so the run must still reach
        // its time limit.
        rig.start();
        QVERIFY(rig.tx.waitUntil([&] { return rig.ended(); }, 20000)); // keeps the short ticks short
        QCOMPARE(rig.status(), QStringLiteral("Error: The update is taking too long.\nPlease try again."));
        // The cancel command is sent once and not repeated, however long the device stays silent.
        QVERIFY(rig.tx.waitUntil([&] { return rig.sent("SOC_OTA_CANCEL") == 1; }));
        // One question every second tick over 480 ticks gives 240, so cancelling neither stops the
        // questions nor restarts the limit.
        QVERIFY(rig.tx.waitUntil([&] { return rig.sent("SOC_OTA_STATUS") == 240; }));
    }

    void secondGenerationCheckLimit()
    {
        SocRig rig(3, 2);
        rig.start();
        QVERIFY(rig.tx.waitUntil([&] { return rig.ended(); }, 20000)); // keeps the short ticks short
        QCOMPARE(rig.status(),
                 QStringLiteral("Error: Could not reach the device.\nMake sure the transmitter is connected."));
        // The same rhythm as SOC_VER for kind 2: one question at the start and 480 / 6 = 80
        // repeats.
        QVERIFY(rig.tx.waitUntil([&] { return rig.sent("SOC_OTA_CHECK") == 1 + 80; }));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSocUpdate)
#include "tst_socupdate.moc"
