// Kinds 0 and 1 of the firmware update dialog against a simulated RP2040
// board on a pseudo-terminal and a release server on loopback.

#include "firmwaredialogkit.h"

#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "firmware/ui/firmwareupdatedialog.h"
#include "sim/listedport.h"
#include "sim/simrp2040board.h"
#include "sim/tempenvironment.h"
#include "sim/uf2builder.h"

#include <QComboBox>
#include <QPointer>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::SimRp2040Board;

namespace {

// Runs the firmware update dialog for the receiver (kind 0) and the transmitter board (kind 1) as
// a user would, and judges it by its labels, its state and what reached the board. A Rig joins a
// simulated board, a loopback release server and a real controller. A test alters the board's
// script or the served files, connects, opens the dialog, starts it and waits for Done or Failed,
// while ModalAnswers presses the buttons of question boxes from its timer. Later tests cover the
// receiver card, where the order of Refresh, Connect and closing matters.
const QString DownloadFailed =
    QStringLiteral("Error: Could not download the update.\nPlease check your internet connection.");

// One run's world: settings, release files, the controller and the board.
struct Rig
{
    // The members are already built here, so the temporary environment is in place and the server
    // has its address before the settings are written.
    explicit Rig(int kind)
        : kind(kind)
    {
        QSettings s;
        // Only the key for this kind is set. The address is plain HTTP, which passes because it is
        // on loopback.
        s.setValue(kind == 0 ? "firmware/receiverUrl" : "firmware/transmitterUrl", release.url(folder()));
        s.sync();
        // Kind 0 gives the seed 3. The table of bad downloads builds its images from the same 5000
        // bytes and seed, so the two must change together.
        payload = kivotest::uf2Filler(5000, quint8(kind + 3));
        release.set(folder() + "VERSION.md", "1.1.0\n");
        release.set(folder() + "firmware.uf2", kivotest::buildUf2(payload));
        // Built only after the settings are stored, so the controller and the dialog start with
        // the test's release location in force.
        controller = std::make_unique<VelarcController>();
    }

    QString folder() const { return kind == 0 ? QStringLiteral("/rx/") : QStringLiteral("/tx/"); }

    bool connectDevice()
    {
        return kind == 0 ? controller->connectReceiver(board.portName(), 115200)
                         : controller->connectTransmitter(board.portName(), 115200);
    }
    bool deviceOpen() const
    {
        return kind == 0 ? controller->isReceiverConnected() : controller->isSerialConnected();
    }

    FirmwareUpdateDialog *open()
    {
        // The QPointer does not own the dialog. It turns null when a test deletes it, so the
        // helpers below must not be used after that.
        dialog = new FirmwareUpdateDialog(controller.get(), kind);
        FirmwareUpdateDialog::Timing t;
        t.pollMs = 25; // the limits stay far above what the board needs, under load too
        t.dfuCloseMs = 20;
        t.portSettleMs = 20;
        dialog->setTiming(t);
        dialog->show();
        // Attached before the start button is pressed, so the first step of the bar is recorded as
        // well.
        trail = std::make_unique<kivotest::ProgressTrail>(dialog->findChild<QProgressBar *>());
        return dialog;
    }
    void start() { startButton()->click(); }
    QPushButton *startButton() const { return dialog->findChild<QPushButton *>("startBtn"); }
    QString status() const { return dialog->findChild<QLabel *>("statusLabel")->text(); }
    QString detail() const { return dialog->findChild<QLabel *>("detailLabel")->text(); }
    // True for failure as well, so a run that goes wrong stops the wait early and the status
    // comparison then shows the message.
    bool ended() const
    {
        return dialog->state() == FirmwareUpdateDialog::Done || dialog->state() == FirmwareUpdateDialog::Failed;
    }

    int kind;
    // Stands before the controller, so the temporary environment is set up first and taken down
    // after the controller has gone.
    kivotest::TempEnvironment env;
    kivotest::ReleaseServer release;
    SimRp2040Board board;
    // Declared after the board and so destroyed before it: the port is closed while its simulated
    // other end still exists.
    std::unique_ptr<VelarcController> controller;
    QPointer<FirmwareUpdateDialog> dialog;
    std::unique_ptr<kivotest::ProgressTrail> trail;
    QByteArray payload;
};

} // namespace

class TestFirmwareUpdateDialog : public QObject
{
    Q_OBJECT
private slots:
    // Hides the machine's real serial ports, so that the lists hold only what the tests put there
    // and no real device can be touched.
    void initTestCase() { SerialPortLister::setSystemPortsListed(false); }

    void updatesTheBoardEndToEnd_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("otherName");
        QTest::addColumn<bool>("joined"); // the image joined with another chip's
        QTest::newRow("receiver") << 0 << false << false;
        QTest::newRow("receiver back under another name") << 0 << true << false;
        QTest::newRow("transmitter board") << 1 << false << false;
        QTest::newRow("transmitter board under another name") << 1 << true << false;
        QTest::newRow("receiver, image joined with another chip's") << 0 << false << true;
    }
    void updatesTheBoardEndToEnd()
    {
        QFETCH(int, kind);
        QFETCH(bool, otherName);
        QFETCH(bool, joined);
        Rig rig(kind);
        // Swaps the served file before the run. The expected flash content stays the same, since
        // the board must end up with its own payload only.
        if (joined)
            rig.release.set(rig.folder() + "firmware.uf2", kivotest::joinedWithOtherChip(kivotest::buildUf2(rig.payload)));
        rig.board.script().otherName = otherName;
        const QString firstName = rig.board.portName();
        QVERIFY(rig.connectDevice());
        // Has to exist before the start: the question box blocks in its own event loop, and only
        // this object's timer can answer it from there.
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.open();
        QVERIFY(rig.startButton()->isEnabled());
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QCOMPARE(rig.status(), QStringLiteral("Updated successfully!\nVersion: 1.1.0"));
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::Done);
        // Compared with the bare payload, not the UF2 file, so each block must have arrived and
        // landed in its place.
        QCOMPARE(rig.board.flashed(), rig.payload);
        QCOMPARE(rig.board.copies(), 1);
        // The list holds a single title, so one question was asked in the whole run and no error
        // box came up.
        QCOMPARE(answers.titles, QStringList{"Update Available"});
        QCOMPARE(answers.texts.value(0), QStringLiteral("A new version is available.\n\nCurrent: 1.0.0\nLatest:  "
                                                        "1.1.0\n\nDo you want to update now?"));
        // Makes sure the simulation did what the row says. Otherwise the rows with another name
        // would pass without testing it.
        QCOMPARE(rig.board.portName() != firstName, otherName);
        QVERIFY(rig.deviceOpen());
        // The controller must be connected again, under the name the board has now and not the one
        // it started with.
        QCOMPARE(kind == 0 ? rig.controller->receiverPortName() : rig.controller->serialPortName(),
                 rig.board.portName());
        QVERIFY(!rig.startButton()->isVisible());
        QCOMPARE(kivotest::buttonWithText(rig.dialog, "Done") != nullptr, true);

        // The bar: 5, 10, 15, 20, the download from 25 to 50, then the steps.
        const QList<int> &v = rig.trail->values;
        QCOMPARE(v.mid(0, 5), (QList<int>{5, 10, 15, 20, 25}));
        const qsizetype at50 = v.indexOf(50);
        // Index 4 is the 25 at which the download begins, so 50 has to come later.
        QVERIFY(at50 > 4);
        // The trail drops repeats, so the values between must rise strictly, and none may pass 50
        // before the download is over.
        for (qsizetype i = 5; i <= at50; ++i)
            QVERIFY(v.at(i) > v.at(i - 1) && v.at(i) <= 50);
        QCOMPARE(v.mid(at50), (QList<int>{50, 55, 60, 70, 85, 90, 95, 100}));
        QVERIFY(rig.release.count(rig.folder() + "firmware.uf2") == 1);
        delete rig.dialog;
    }

    // What the board reports back, and boards that misbehave after "DFU".
    void outcomesAfterTheCopy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        // Neither the 1.1.0 on offer nor the old 1.0.0. A changed version counts as success, and
        // the text names what the board reports.
        QTest::newRow("other version") << "other"
                                       << "Updated successfully.\nVersion: 1.0.5";
        // The same version as before the copy means that nothing was applied, although each step
        // went through.
        QTest::newRow("old version") << "old"
                                     << "Error: Update may not have been applied.\nPlease try again.";
        QTest::newRow("never mounts")
            << "nomount"
            << "Error: Could not connect to device for update.\nPlease disconnect and reconnect, then try again.";
        QTest::newRow("never returns") << "noreturn"
                                       << "Error: Device is taking longer than expected to restart.\nThe update "
                                          "may have completed. Please reconnect and check.";
        // With a new name and no ids there is nothing to recognise the port by, so it ends like a
        // board that never came back.
        QTest::newRow("another name, ids unknown")
            << "noids"
            << "Error: Device is taking longer than expected to restart.\nThe update may have completed. Please "
               "reconnect and check.";
        QTest::newRow("port will not open")
            << "noopen"
            << "Error: Could not reconnect to verify the update.\nPlease reconnect and check manually.";
        QTest::newRow("silent after restart") << "silent"
                                              << "Error: Could not reach the ORN Receiver.\nMake sure it is connected.";
    }
    void outcomesAfterTheCopy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        Rig rig(0);
        SimRp2040Board::Script &s = rig.board.script();
        if (fault == "other")
            s.updatedVersionLine = "1.0.5";
        else if (fault == "old")
            s.updatedVersionLine = "ORN:1.0.0";
        else if (fault == "nomount")
            s.mounts = false;
        else if (fault == "noreturn")
            s.returns = false;
        else if (fault == "noids") {
            s.listIds = false;
            s.otherName = true;
        } else if (fault == "noopen") {
            s.openable = false;
        } else if (fault == "silent")
            s.updatedVersionLine.clear();
        // Lists the board again with the altered script. Without this the "noids" row would still
        // show the ids from when the board was built.
        rig.board.relist();
        QVERIFY(rig.connectDevice());
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.open();
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QCOMPARE(rig.status(), status);
        // The "other" row ends in Done, which has no Retry, so these checks are for failures only.
        if (rig.dialog->state() == FirmwareUpdateDialog::Failed) {
            QCOMPARE(rig.detail(), QStringLiteral("Please close this dialog and try again."));
            QCOMPARE(rig.startButton()->text(), QStringLiteral("Retry"));
            QVERIFY(rig.startButton()->isEnabled());
        }
        if (fault == "silent")
            QCOMPARE(rig.board.count("VER"), 1 + 1 + 3); // before, after, and on ticks 6, 12, 18

        if (fault == "noopen") {
            // Retry starts over with "VER", its ticks back with the poll.
            rig.board.makeOpenable();
            // The failed run could not reopen the port, so the receiver is connected again by hand
            // before Retry is pressed.
            QVERIFY(rig.connectDevice());
            // Counted after the connection and before the click, so that the one extra "VER"
            // belongs to Retry.
            const int before = rig.board.count("VER");
            rig.release.set("/rx/VERSION.md", "1.1.0");
            rig.start();
            QTRY_COMPARE(rig.board.count("VER"), before + 1);
            QTRY_VERIFY(rig.ended());
            // The first run did flash the board before the port refused to open. It therefore
            // reports 1.1.0 now, and Retry ends without a second copy.
            QCOMPARE(rig.status(), QStringLiteral("Already up to date.\nVersion: 1.1.0"));
        }
        delete rig.dialog;
    }

    void aDriveThatStaysMountedHasNoLimit()
    {
        Rig rig(0);
        rig.board.script().staysMounted = true;
        QVERIFY(rig.connectDevice());
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.open();
        int ticks = 0;
        // Takes the first timer found in the dialog as its poll timer; the tick count below
        // depends on that.
        QTimer *poll = rig.dialog->findChild<QTimer *>();
        QVERIFY(poll);
        // The lambda writes to a local variable, so the dialog and its timer must be deleted
        // before this method returns.
        connect(poll, &QTimer::timeout, this, [&] { ++ticks; });
        rig.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Installing update, please wait..."), 10000);
        const int from = ticks;
        // Waits for more than twice the reboot limit. Were the ticks counted while the drive is
        // still mounted, the dialog would have given up by now.
        QTRY_VERIFY_WITH_TIMEOUT(ticks > from + 2 * FirmwareUpdateDialog::RebootTickLimit, 10000);
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::WaitingForReboot);
        QCOMPARE(rig.status(), QStringLiteral("Installing update, please wait..."));
        delete rig.dialog;
    }

    void aBoardThatNeverAnswersGivesUpOnTick21()
    {
        Rig rig(1);
        // An empty line makes the simulated board stay silent when asked for its version.
        rig.board.script().versionLine.clear();
        QVERIFY(rig.connectDevice());
        rig.open();
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QCOMPARE(rig.status(), QStringLiteral("Error: Could not reach the ORN Transmitter.\nMake sure it is connected."));
        // The first question and the repeats on ticks 6, 12 and 18 make four. The dialog gives up
        // on tick 21, before a fifth would be due.
        QCOMPARE(rig.board.count("VER"), 4);
        // The release server is asked only once the device has told its version, so a silent board
        // causes no request.
        QCOMPARE(rig.release.server.requests().size(), 0);
    }

    // Nothing reaches the board unless a whole UF2 image came down.
    void badDownloadsStopBeforeTheBoard_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("image"); // served as it is when what is "image"
        QTest::newRow("404") << "404" << QByteArray();
        QTest::newRow("html with 200") << "html" << QByteArray();
        QTest::newRow("empty with 200") << "empty" << QByteArray();
        QTest::newRow("shorter than its length") << "short" << QByteArray();
        QTest::newRow("dropped connection") << "drop" << QByteArray();
        QTest::newRow("uf2 for another chip") << "otherchip" << QByteArray();
        QTest::newRow("uf2 cut inside a block") << "cut" << QByteArray();
        // Rig(0)'s payload, so the whole image is the one the rig serves.
        const QByteArray good = kivotest::buildUf2(kivotest::uf2Filler(5000, 3));
        // These arrive complete as far as HTTP can tell, so only the check of the UF2 blocks can
        // refuse them.
        for (const auto &[name, image] : kivotest::partialUf2Images(good))
            QTest::newRow(name) << "image" << image;
    }
    void badDownloadsStopBeforeTheBoard()
    {
        QFETCH(QString, what);
        QFETCH(QByteArray, image);
        Rig rig(0);
        const QByteArray good = kivotest::buildUf2(rig.payload);
        kivotest::TileServer::Response r;
        r.contentType = "text/html";
        if (what == "image") {
            r.contentType = "application/octet-stream";
            r.body = image;
        } else if (what == "404") {
            r.status = 404;
            r.body = "<html>404</html>";
        } else if (what == "html") {
            r.body = "<!DOCTYPE html><html><body>Moved</body></html>";
        } else if (what == "short") {
            // The body ends on a block boundary and the missing 512 bytes make up the announced
            // length, so the transfer itself is what shows the loss.
            r.body = good.left(good.size() - 512);
            r.missingBytes = 512;
        } else if (what == "drop") {
            r.drop = true;
        } else if (what == "otherchip") {
            kivotest::Uf2Options o;
            // A sound image in every other respect: the family id alone has to stop it.
            o.familyId = 0x68ED2B88;
            r.body = kivotest::buildUf2(rig.payload, o);
        } else if (what == "cut") {
            // The announced length fits this body, so the loss shows only in the broken last
            // block.
            r.body = good.left(good.size() - 100);
        }
        // Put into the map directly, because set() takes just a body and a status and could not
        // pass on a dropped connection or missing bytes.
        rig.release.files.insert("/rx/firmware.uf2", r);
        QVERIFY(rig.connectDevice());
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.open();
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QCOMPARE(rig.status(), DownloadFailed);
        // The download is checked before the board is sent into its boot mode. A board switched
        // first would be left there without firmware to copy.
        QVERIFY(!rig.board.sawDfu());
        QVERIFY(rig.board.isPlugged());
        QVERIFY(rig.controller->isReceiverConnected());
        QCOMPARE(rig.board.copies(), 0);
        QVERIFY(rig.release.count("/rx/firmware.uf2") >= 1); // a dropped keep-alive is tried again
    }

    void versionChecks_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<int>("releaseStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("asked");
        QTest::newRow("up to date, release with line break")
            << "ORN:1.1.0" << QByteArray("1.1.0\r\n") << 200 << "Already up to date.\nVersion: 1.1.0" << false;
        QTest::newRow("bare version line") << "  1.1.0 " << QByteArray("1.1.0") << 200
                                           << "Already up to date.\nVersion: 1.1.0" << false;
        // Versions are compared for equality, not by order, so an older release is offered too.
        QTest::newRow("device newer than the release")
            << "ORN:2.0.0" << QByteArray("1.1.0") << 200 << "Update canceled. You can check again anytime." << true;
        // Only the ends of the release text are trimmed. With a second line it no longer equals
        // the device's version, and the question is asked.
        QTest::newRow("release of several lines")
            << "ORN:1.1.0" << QByteArray("1.1.0\nnotes") << 200 << "Update canceled. You can check again anytime."
            << true;
        // The body of an error page must not be taken for a version.
        QTest::newRow("no release file") << "ORN:1.0.0" << QByteArray("gone") << 404
                                         << "Error: Could not check for updates.\nPlease check your internet connection."
                                         << false;
    }
    void versionChecks()
    {
        QFETCH(QString, device);
        QFETCH(QByteArray, release);
        QFETCH(int, releaseStatus);
        QFETCH(QString, status);
        QFETCH(bool, asked);
        Rig rig(0);
        rig.board.script().versionLine = device;
        rig.release.set("/rx/VERSION.md", release, releaseStatus);
        QVERIFY(rig.connectDevice());
        // Declining ends the run as well, so the rows that ask finish with the canceled text and
        // without a download.
        kivotest::ModalAnswers answers(QMessageBox::No);
        rig.open();
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QCOMPARE(rig.status(), status);
        QCOMPARE(!answers.titles.isEmpty(), asked);
        QCOMPARE(rig.release.count("/rx/firmware.uf2"), 0);
        QVERIFY(!rig.board.sawDfu());
    }

    // A version or release text holding markup shows as the characters it is.
    void deviceTextsArePlainText()
    {
        Rig rig(0);
        rig.board.script().versionLine = "ORN:<b>9</b>";
        rig.release.set("/rx/VERSION.md", "<i>1</i>");
        QVERIFY(rig.connectDevice());
        kivotest::ModalAnswers answers(QMessageBox::No);
        rig.open();
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        // The tags stand in the label as typed. The version behind "ORN:" may be any text, so the
        // device can send markup.
        QCOMPARE(rig.detail(), QStringLiteral("Current: <b>9</b>\nLatest:  <i>1</i>"));
        // A QLabel guesses the format by default and would render such tags, so both labels must
        // be set to plain text explicitly.
        QCOMPARE(rig.dialog->findChild<QLabel *>("detailLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(rig.dialog->findChild<QLabel *>("statusLabel")->textFormat(), Qt::PlainText);
    }

    void closingDuringAStalledDownloadStopsTheRun()
    {
        Rig rig(0);
        kivotest::TileServer::Response stall;
        stall.stall = true;
        rig.release.files.insert("/rx/firmware.uf2", stall);
        QVERIFY(rig.connectDevice());
        kivotest::ModalAnswers answers(QMessageBox::Yes);
        rig.open();
        rig.start();
        // Waits until the server has seen the request. The dialog is then surely inside the
        // download when it is deleted.
        QTRY_COMPARE_WITH_TIMEOUT(rig.release.count("/rx/firmware.uf2"), 1, 10000);
        QCOMPARE(rig.dialog->state(), FirmwareUpdateDialog::DownloadingFirmware);
        delete rig.dialog;
        QTest::qWait(100); // nothing may happen: give a stray step the chance
        QVERIFY(!rig.board.sawDfu());
        // The receiver was connected before the dialog opened, so closing the dialog must leave it
        // connected.
        QVERIFY(rig.controller->isReceiverConnected());
    }

    // ---- the receiver card ----

    void receiverCardWithoutPorts()
    {
        kivotest::TempEnvironment env;
        SerialPortLister::clearExtraPorts();
        VelarcController controller;
        FirmwareUpdateDialog dialog(&controller, 0);
        auto *ports = dialog.findChild<QComboBox *>();
        QVERIFY(ports);
        // The one entry is a placeholder, not a port, which is why the box is disabled.
        QCOMPARE(ports->count(), 1);
        QCOMPARE(ports->itemText(0), QStringLiteral("No serial ports detected"));
        QVERIFY(!ports->isEnabled());
        QLabel *card = nullptr;
        // The card's message is the only label looked for by its word wrap, as it has no name to
        // find it by.
        for (QLabel *l : dialog.findChild<QFrame *>("receiverConnectCard")->findChildren<QLabel *>())
            if (l->wordWrap())
                card = l;
        QCOMPARE(card->text(), QStringLiteral("Plug the receiver into USB, then press Refresh."));
        QVERIFY(dialog.findChild<QPushButton *>("startBtn")->isEnabled());
        kivotest::buttonWithText(&dialog, "Connect")->click();
        QCOMPARE(card->text(), QStringLiteral("Select a serial port first."));
        QVERIFY(card->styleSheet().contains("#E5262B"));
        // From the first Refresh on, the start button follows the port.
        kivotest::buttonWithText(&dialog, "Refresh")->click();
        QVERIFY(!dialog.findChild<QPushButton *>("startBtn")->isEnabled());

        // The start button is on at first: pressing it ends at once.
        FirmwareUpdateDialog fresh(&controller, 0);
        // Without this the two checks for hidden cards would prove nothing, since the children of
        // a dialog that is not shown are not visible anyway.
        fresh.show();
        fresh.findChild<QPushButton *>("startBtn")->click();
        QCOMPARE(fresh.findChild<QLabel *>("statusLabel")->text(), QStringLiteral("Error: ORN Receiver is not connected."));
        QVERIFY(!fresh.findChild<QFrame *>("receiverConnectCard")->isVisible());
        QVERIFY(!fresh.findChild<QFrame *>("instructionsCard")->isVisible());
    }

    void refreshKeepsTheSelectionAndConnectOpensThePort()
    {
        kivotest::TempEnvironment env;
        SerialPortLister::clearExtraPorts();
        // Listed before the board, so it takes index 0 and the board index 1. Selecting the board
        // then shows that Refresh keeps a choice other than the default.
        auto first = std::make_unique<kivotest::ListedPort>("/dev/ttySIM0", "First");
        SimRp2040Board board;
        VelarcController controller;
        auto *dialog = new FirmwareUpdateDialog(&controller, 0);
        auto *ports = dialog->findChild<QComboBox *>();
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(0), QStringLiteral("/dev/ttySIM0 - First"));
        ports->setCurrentIndex(1);
        kivotest::buttonWithText(dialog, "Refresh")->click();
        QCOMPARE(ports->currentData().toString(), board.portName());
        {
            // This port is listed only inside the braces. After them the selected entry is gone,
            // and the next Refresh has to fall back to the first one.
            kivotest::ListedPort vanishing("/dev/ttySIM9");
            kivotest::buttonWithText(dialog, "Refresh")->click();
            ports->setCurrentIndex(ports->findData("/dev/ttySIM9"));
        }
        kivotest::buttonWithText(dialog, "Refresh")->click();
        QCOMPARE(ports->currentIndex(), 0);

        ports->setCurrentIndex(ports->findData(board.portName()));
        kivotest::buttonWithText(dialog, "Connect")->click();
        QVERIFY(controller.isReceiverConnected());
        QPushButton *disconnect = kivotest::buttonWithText(dialog, "Disconnect");
        QVERIFY(disconnect);
        QCOMPARE(disconnect->property("danger").toBool(), true);
        QVERIFY(!ports->isEnabled());
        QVERIFY(dialog->findChild<QPushButton *>("startBtn")->isEnabled());
        // This dialog opened it: it closes it.
        delete dialog;
        QVERIFY(!controller.isReceiverConnected());

        // Open before the dialog: it stays open.
        QVERIFY(controller.connectReceiver(board.portName(), 115200));
        // The card must come up in its connected form at once, as the receiver was opened without
        // this dialog.
        dialog = new FirmwareUpdateDialog(&controller, 0);
        QVERIFY(kivotest::buttonWithText(dialog, "Disconnect"));
        bool connectedOn = false;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            connectedOn |= l->text() == "Connected on " + board.portName();
        QVERIFY(connectedOn);
        delete dialog;
        QVERIFY(controller.isReceiverConnected());

        // A port that will not open says so.
        kivotest::ListedPort dead("/nonexistent/ttyDEAD");
        dialog = new FirmwareUpdateDialog(&controller, 0);
        // The dialog was built while connected and the receiver is closed behind its back. Refresh
        // then brings the Connect button back and lists the dead port.
        controller.disconnectReceiver();
        kivotest::buttonWithText(dialog, "Refresh")->click();
        // Looked up anew, because the earlier box was deleted together with its dialog.
        ports = dialog->findChild<QComboBox *>();
        ports->setCurrentIndex(ports->findData("/nonexistent/ttyDEAD"));
        kivotest::buttonWithText(dialog, "Connect")->click();
        bool refused = false;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            refused |= l->text() == "Could not connect to /nonexistent/ttyDEAD.";
        QVERIFY(refused);
        delete dialog;
    }

    void kindsOneToThreeHaveNoCard()
    {
        kivotest::TempEnvironment env;
        VelarcController controller;
        for (int kind : {1, 2, 3}) {
            FirmwareUpdateDialog dialog(&controller, kind);
            QVERIFY(!dialog.findChild<QComboBox *>());
            QVERIFY(!dialog.findChild<QFrame *>("receiverConnectCard"));
            // Without a card there is no port to follow, so the start button is on from the
            // beginning, even with nothing connected.
            QVERIFY(dialog.findChild<QPushButton *>("startBtn")->isEnabled());
            QCOMPARE(dialog.windowTitle(), FirmwareUpdateDialog::deviceLabel(kind) + " Firmware Update");
        }
    }
};

QTEST_MAIN(TestFirmwareUpdateDialog)
#include "tst_firmwareupdatedialog.moc"
