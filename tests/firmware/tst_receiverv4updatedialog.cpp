// The receiver-V4 update dialog: its release check, ports, reading the board
// and installing the release or a local file through the flasher on its
// worker thread, against the simulated receiver V4 and a loopback server.

#include "firmwaredialogkit.h"

#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "firmware/ui/receiverv4updatedialog.h"
#include "sim/listedport.h"
#include "sim/receiverv4rig.h"
#include "sim/simreceiverv4.h"
#include "sim/simtransmitter.h"
#include "sim/tempenvironment.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::SimReceiverV4;

namespace {

// Everything a dialog test needs: temporary settings, a loopback release server, the simulated
// receiver with its listed cable, the controller and the dialog. Members are built in the order
// they are declared, so env is in place before the constructor body writes settings. They are
// destroyed in reverse, after the destructor has deleted the dialog that uses them.
struct V4Rig
{
    // Pass open = false when a test must change the release files or connect ports first. The
    // dialog checks the release as it opens, so later changes would miss that check.
    explicit V4Rig(SimReceiverV4::Mode mode = SimReceiverV4::Mode::Bootloader, bool open = true)
        : sim(mode)
    {
        // The address must be stored before the dialog exists, or its opening check would go to
        // the default host.
        QSettings s;
        s.setValue("firmware/receiverV4Url", release.url("/fw/v4/"));
        s.sync();
        bin = kivotest::makeReceiverV4Image(6000, "1.4.0");
        release.set("/fw/v4/VERSION.md", " v1.4.0 \nNotes");
        release.set("/fw/v4/firmware.json", kivotest::makeReceiverV4Description(bin, "1.4.0"));
        release.set("/fw/v4/firmware.bin", bin);
        // Listed as a CP2102, the simulated port is the one the dialog selects by itself, so most
        // tests never touch the port box.
        cable = std::make_unique<kivotest::ListedPort>(sim.portName(), "CP2102 USB to UART Bridge Controller",
                                                       "Silicon Labs", 0x10C4, 0xEA60);
        controller = std::make_unique<VelarcController>();
        // The parameter hides the method of the same name, so the call needs this->.
        if (open)
            this->open();
    }
    // Runs before the members are destroyed, while the controller, server and simulator are still
    // alive. If a test has already deleted the dialog, the QPointer is null and the delete does
    // nothing.
    ~V4Rig() { delete dialog; }

    // Sets the short timings before any button can start the flasher. A test that wants other
    // timings must set them after this call, which would otherwise overwrite them. The timeout
    // applies to downloads and is lowered by the test with a stalled transfer.
    void open(int transferTimeoutMs = 2000)
    {
        dialog = new ReceiverV4UpdateDialog(controller.get(), nullptr, transferTimeoutMs);
        dialog->flasher()->setTiming(kivotest::fastFlasherTiming());
        dialog->show();
        // Attached before the first operation, so the trail holds the progress values from the
        // start of an update.
        trail = std::make_unique<kivotest::ProgressTrail>(dialog->findChild<QProgressBar *>());
    }

    // Buttons are found by their current text, and the result is null if none matches. Tests use
    // this to check a label as well: after an update "Reinstall" must be found, and after a failed
    // one "Try again".
    QPushButton *button(const QString &text) const { return kivotest::buttonWithText(dialog, text); }
    QString status() const { return dialog->findChild<QLabel *>("statusLabel")->text(); }
    QString statusStyle() const { return dialog->findChild<QLabel *>("statusLabel")->styleSheet(); }
    QString board() const { return dialog->findChild<QLabel *>("boardValue")->text(); }
    QString releaseValue() const { return dialog->findChild<QLabel *>("releaseValue")->text(); }
    QString log() const { return dialog->findChild<QPlainTextEdit *>("log")->toPlainText(); }
    QComboBox *ports() const { return dialog->findChild<QComboBox *>(); }
    QFrame *banner() const { return dialog->findChild<QFrame *>("powerCycle"); }
    bool idle() const { return dialog->operation() == ReceiverV4UpdateDialog::NoOperation; }
    // Both halves are needed: the server counts the request when it arrives, while the label
    // changes only once the dialog has handled the answer.
    bool releaseChecked() const { return release.count("/fw/v4/VERSION.md") > 0 && releaseValue() != "checking…"; }

    kivotest::TempEnvironment env;
    kivotest::ReleaseServer release;
    SimReceiverV4 sim;
    QByteArray bin;
    std::unique_ptr<kivotest::ListedPort> cable;
    std::unique_ptr<VelarcController> controller;
    // A QPointer, because one test deletes the dialog itself and the destructor must notice that.
    QPointer<ReceiverV4UpdateDialog> dialog;
    std::unique_ptr<kivotest::ProgressTrail> trail;
};

} // namespace

// Drives the dialog through its buttons and reads back labels, log and port box, as a user would
// see them. Work on the worker thread and on the network finishes later, so tests wait for idle()
// with QTRY macros before checking results. Checks placed directly after a click cover what the
// dialog does at once.
class TestReceiverV4UpdateDialog : public QObject
{
    Q_OBJECT
private slots:
    // Hides the ports of the machine running the tests. Without this, the item counts and the
    // default selection would depend on what is plugged in.
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
        SerialPortLister::clearExtraPorts();
    }

    // The log text is matched as a part of the log, so the server error row can leave out the
    // network detail that follows the colon.
    void releaseCheckAtOpening_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("leading v and blanks") << 200 << QByteArray("  v1.4.0  \r\nnotes\n") << "1.4.0"
                                              << "Latest release on GitHub: 1.4.0";
        QTest::newRow("capital V") << 200 << QByteArray("V2.0") << "2.0" << "Latest release on GitHub: 2.0";
        // A 404 means that nothing has been published and has its own wording. Other errors are
        // reported as a failure to reach GitHub.
        QTest::newRow("404") << 404 << QByteArray("nope") << "none published yet"
                             << "No V4 release is published on GitHub yet.";
        QTest::newRow("server error") << 500 << QByteArray("oops") << "can't reach GitHub"
                                      << "Couldn't check the latest release: ";
        QTest::newRow("empty") << 200 << QByteArray() << "checking…" << "Latest release on GitHub: ";
    }
    void releaseCheckAtOpening()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, value);
        QFETCH(QString, logLine);
        // Opened only after the row's answer is in place, because the check is sent once, at
        // opening.
        V4Rig rig(SimReceiverV4::Mode::Bootloader, false);
        rig.release.set("/fw/v4/VERSION.md", body, status);
        rig.open();
        QTRY_VERIFY(rig.log().contains(logLine));
        QCOMPARE(rig.releaseValue(), value);
        const QList<kivotest::TileServer::Request> requests = rig.release.server.requests();
        // Opening the dialog must cause one request and no more; the image and its description are
        // not fetched ahead of time.
        QCOMPARE(requests.size(), 1);
        QVERIFY(QRegularExpression("^t=\\d{13}$").match(requests.first().query).hasMatch());
        // Without the multiline option ^ matches only at the start of the text, so this checks the
        // time stamp of the first log line.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  ").match(rig.log()).hasMatch());
        QCOMPARE(rig.dialog->windowTitle(), QStringLiteral("ORN Receiver V4 Firmware"));
    }

    // Builds its own environment instead of a V4Rig, whose listed cable would spoil the case
    // without ports. The first dialog is closed before any port is listed; the second finds three.
    void portListPrefersTheCp210xCable()
    {
        kivotest::TempEnvironment env;
        // The dialog checks the release as it opens: on this machine, not the default's host.
        kivotest::ReleaseServer release;
        QSettings().setValue("firmware/receiverV4Url", release.url("/fw/v4/"));
        VelarcController controller;
        {
            ReceiverV4UpdateDialog dialog(&controller);
            auto *ports = dialog.findChild<QComboBox *>();
            // The hint is itself an item of the box, so an empty port list still counts one entry.
            // The box is disabled so that the hint can't be taken for a port.
            QCOMPARE(ports->count(), 1);
            QCOMPARE(ports->itemText(0), QStringLiteral("No serial ports. Plug in the cable and press Refresh."));
            QVERIFY(!ports->isEnabled());
            kivotest::buttonWithText(&dialog, "Check version")->click();
            QCOMPARE(dialog.findChild<QLabel *>("statusLabel")->text(), QStringLiteral("Pick the cable's port first."));
            QVERIFY(dialog.findChild<QLabel *>("statusLabel")->styleSheet().contains("#C81F24"));
        }
        kivotest::ListedPort a("/dev/ttySIMa", "Some adapter");
        // This port is recognised by its manufacturer alone, the next one by its vendor and
        // product IDs alone. Both qualify, and the first in the list is chosen.
        kivotest::ListedPort b("/dev/ttySIMb", "Generic", "Silicon Laboratories");
        kivotest::ListedPort c("/dev/ttySIMc", "", "", 0x10C4, 0xEA60);
        ReceiverV4UpdateDialog dialog(&controller);
        auto *ports = dialog.findChild<QComboBox *>();
        QCOMPARE(ports->count(), 3);
        QCOMPARE(ports->itemText(0), QStringLiteral("/dev/ttySIMa - Some adapter"));
        // A port without a description is shown by its name only, with no trailing dash.
        QCOMPARE(ports->itemText(2), QStringLiteral("/dev/ttySIMc"));
        QCOMPARE(ports->currentData().toString(), QStringLiteral("/dev/ttySIMb"));
        // A choice made by hand must survive Refresh, even though another port would be the
        // default.
        ports->setCurrentIndex(2);
        kivotest::buttonWithText(&dialog, "Refresh")->click();
        QCOMPARE(ports->currentData().toString(), QStringLiteral("/dev/ttySIMc"));
        {
            // This port is listed only until the end of the block. Once it is gone, Refresh can't
            // keep the selection and must fall back to the preferred cable, not to the first
            // entry.
            kivotest::ListedPort d("/dev/ttySIMd");
            kivotest::buttonWithText(&dialog, "Refresh")->click();
            ports->setCurrentIndex(ports->findData("/dev/ttySIMd"));
        }
        kivotest::buttonWithText(&dialog, "Refresh")->click();
        QCOMPARE(ports->currentData().toString(), QStringLiteral("/dev/ttySIMb"));
    }

    // Two ports that may already be in use are treated differently: the transmitter's port is
    // refused, while a receiver console on the cable's port is closed so that the flasher can open
    // it.
    void theTransmitterAndTheConsolePorts()
    {
        V4Rig rig(SimReceiverV4::Mode::Firmware, false);
        kivotest::SimTransmitter tx;
        kivotest::ListedPort txPort(tx.portName(), "ORN Transmitter");
        // Connected before the dialog opens, so the port is already in use when it is picked
        // below.
        QVERIFY(rig.controller->connectTransmitter(tx.portName(), 115200));
        rig.open();
        rig.ports()->setCurrentIndex(rig.ports()->findData(tx.portName()));
        rig.button("Check version")->click();
        QCOMPARE(rig.status(), tx.portName() + " is the ORN transmitter's port. Pick the receiver cable's port.");
        QVERIFY(rig.idle());

        // The receiver console on the cable's port gives way to the flasher.
        QVERIFY(rig.controller->connectReceiver(rig.sim.portName(), 115200));
        rig.ports()->setCurrentIndex(rig.ports()->findData(rig.sim.portName()));
        rig.button("Check version")->click();
        QVERIFY(!rig.controller->isReceiverConnected());
        QVERIFY(rig.log().contains("Closed the receiver console on " + rig.sim.portName() + "."));
        // The reading has only just started here, as the event loop has not run since the click.
        // It can't be cancelled, unlike an update.
        QCOMPARE(rig.board(), QStringLiteral("reading…"));
        QVERIFY(!rig.button("Cancel")->isEnabled());
        // Reading runs on the worker thread, so the result is not there until the dialog is idle
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QCOMPARE(rig.status(), QStringLiteral("The receiver runs 1.0.0."));
        QVERIFY(rig.statusStyle().contains("#0D8A57"));
        QCOMPARE(rig.board(), QStringLiteral("1.0.0"));
        QVERIFY(rig.button("Close")->isEnabled());
    }

    // A board waiting in its bootloader has no version to compare, so the button must offer Update
    // and not Reinstall.
    void readingABoardInItsBootloader()
    {
        V4Rig rig(SimReceiverV4::Mode::Bootloader);
        QTRY_VERIFY(rig.releaseChecked());
        rig.button("Check version")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QCOMPARE(rig.board(), QStringLiteral("no firmware (in the bootloader)"));
        QCOMPARE(rig.status(),
                 QStringLiteral("The receiver is waiting in the bootloader (no firmware). Press Update to install it."));
        QVERIFY(rig.button("Update"));
        QVERIFY(!rig.button("Reinstall"));
    }

    void updatesFromTheRelease()
    {
        V4Rig rig(SimReceiverV4::Mode::Bootloader);
        QTRY_VERIFY(rig.releaseChecked());
        // Must exist before the click: the closing message box is modal and would block the test
        // if nothing answered it.
        kivotest::ModalAnswers answers(QMessageBox::Ok);
        rig.button("Update")->click();
        QCOMPARE(rig.status(), QStringLiteral("Downloading the firmware…"));
        QVERIFY(rig.button("Cancel")->isEnabled());
        // Waits for the message box as well as for idle(), so the titles are not read before the
        // box has been answered.
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !answers.titles.isEmpty(), 20000);
        QCOMPARE(answers.titles, QStringList{"Update complete"});
        QCOMPARE(answers.formats, QList<Qt::TextFormat>{Qt::PlainText});
        QVERIFY(answers.texts.value(0).startsWith("The receiver runs 1.4.0.\n\nPower-cycle it once now"));
        QVERIFY(rig.status().startsWith("Updated to 1.4.0. Now power-cycle the receiver once"));
        QCOMPARE(rig.board(), QStringLiteral("1.4.0"));
        // Asks the simulator and not the dialog, so a label that merely repeats the expected
        // version would not be enough.
        QCOMPARE(rig.sim.flashedVersion(), QStringLiteral("1.4.0"));
        QVERIFY(rig.log().contains("Downloading the firmware from GitHub."));
        // 1, 5, the pages from 5 to 95, 97, 100.
        const QList<int> &v = rig.trail->values;
        // Only the two ends of the trail are fixed. The loop below requires the values between
        // them to rise strictly, so a repeated or falling value fails the test.
        QCOMPARE(v.mid(0, 2), (QList<int>{1, 5}));
        QCOMPARE(v.mid(v.size() - 3), (QList<int>{95, 97, 100}));
        for (qsizetype i = 1; i < v.size(); ++i)
            QVERIFY(v.at(i) > v.at(i - 1));
        // Same version now: the button offers a reinstall.
        QVERIFY(rig.button("Reinstall"));
        // Counted after the update: the image is downloaded once and not fetched again for writing
        // or verifying.
        QCOMPARE(rig.release.count("/fw/v4/firmware.bin"), 1);
    }

    // Nothing reaches the board unless the image passed its check.
    void badDownloadsNeverReachTheBoard_data()
    {
        // The status is matched by its beginning. The rows for refused images give the full
        // reason, while those for failed transfers stop before the network error text.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("status");
        QTest::newRow("wrong digest")
            << "sha" << "The downloaded firmware was refused: The firmware file doesn't match its description "
                        "(corrupted or wrong file).";
        QTest::newRow("too large") << "large"
                                   << "The downloaded firmware was refused: The firmware file is larger than 256 KB.";
        QTest::newRow("html instead of the description")
            << "html" << "The downloaded firmware was refused: The firmware description (.json) can't be read.";
        QTest::newRow("empty image") << "empty"
                                     << "The downloaded firmware was refused: The firmware file is too small.";
        QTest::newRow("truncated image") << "short" << "Download failed: ";
        QTest::newRow("no description") << "404" << "Download failed: ";
        QTest::newRow("stalled image") << "stall" << "Download failed: ";
    }
    // Each row breaks one thing in an otherwise valid release, so the refusal can be traced to
    // that cause. The files are changed before the dialog opens.
    void badDownloadsNeverReachTheBoard()
    {
        QFETCH(QString, what);
        QFETCH(QString, status);
        V4Rig rig(SimReceiverV4::Mode::Bootloader, false);
        kivotest::TileServer::Response r;
        if (what == "sha") {
            QByteArray other = rig.bin;
            // Flips one bit and keeps the length, while the description still belongs to the
            // original image. Only the digest can give this away.
            other[100] = char(other.at(100) ^ 1);
            rig.release.set("/fw/v4/firmware.bin", other);
        } else if (what == "large") {
            // 256 KB is 262144 bytes, so this image is one byte too long. Its description is made
            // from the same bytes, which leaves the size as the only reason to refuse it.
            const QByteArray big = kivotest::makeReceiverV4Image(262145, "1.4.0");
            rig.release.set("/fw/v4/firmware.bin", big);
            rig.release.set("/fw/v4/firmware.json", kivotest::makeReceiverV4Description(big, "1.4.0"));
        } else if (what == "html") {
            rig.release.set("/fw/v4/firmware.json", "<!DOCTYPE html><html></html>");
        } else if (what == "empty") {
            rig.release.set("/fw/v4/firmware.bin", QByteArray());
            // The description matches the empty image, so the refusal must come from the size and
            // not from the digest.
            rig.release.set("/fw/v4/firmware.json", kivotest::makeReceiverV4Description(QByteArray(), "1.4.0"));
        } else if (what == "short") {
            // Half of the 6000 bytes are sent and the other 3000 are declared missing, so the
            // transfer breaks off before the image is complete.
            r.body = rig.bin.left(3000);
            r.missingBytes = int(rig.bin.size()) - 3000;
            rig.release.files.insert("/fw/v4/firmware.bin", r);
        } else if (what == "404") {
            rig.release.files.remove("/fw/v4/firmware.json");
        } else if (what == "stall") {
            r.stall = true;
            rig.release.files.insert("/fw/v4/firmware.bin", r);
        }
        // The short transfer timeout lets the stalled row end well within the 10 seconds allowed
        // below.
        rig.open(300);
        QTRY_VERIFY(rig.releaseChecked());
        rig.button("Update")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QVERIFY2(rig.status().startsWith(status), qPrintable(rig.status()));
        QVERIFY(rig.statusStyle().contains("#C81F24"));
        // Not a single byte was sent to the board, so the image is checked before the flasher even
        // probes.
        QCOMPARE(rig.sim.bytesFromHost(), 0);
        QVERIFY(rig.button("Update")->isEnabled());
        QVERIFY(rig.button("Close")->isEnabled());
    }

    // One dialog goes through a file without its description, a valid but older file and a file
    // that is refused. The steps build on each other: the version read from the board is what
    // makes the 0.9.0 image count as older.
    void installsALocalFileAfterTheQuestions()
    {
        V4Rig rig(SimReceiverV4::Mode::Firmware);
        QTRY_VERIFY(rig.releaseChecked());
        QTemporaryDir dir;
        const QByteArray older = kivotest::makeReceiverV4Image(5000, "0.9.0", 3);
        const QString binPath = dir.filePath("rx-0.9.0.bin");
        {
            // The inner block closes the file at its end, so the bytes are written out before the
            // dialog reads them. The description files below are handled the same way.
            QFile f(binPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(older);
        }
        // Answers No to message boxes and hands the same path to each file dialog, so the outcome
        // changes only with the files on disk.
        kivotest::ModalAnswers answers(QMessageBox::No);
        answers.file = binPath;
        rig.button("Use a file…")->click();
        QCOMPARE(rig.status(), QStringLiteral("rx-0.9.0.bin needs its description file rx-0.9.0.json next to it."));
        {
            QFile f(dir.filePath("rx-0.9.0.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kivotest::makeReceiverV4Description(older, "0.9.0"));
        }
        rig.button("Use a file…")->click();
        QCOMPARE(rig.status(), QStringLiteral("Ready to install 0.9.0 from the file."));
        // The chosen file takes the place of the release as the image to install, and the label
        // says where it came from.
        QCOMPARE(rig.releaseValue(), QStringLiteral("0.9.0 (from rx-0.9.0.bin)"));
        QVERIFY(rig.log().contains("Using rx-0.9.0.bin: firmware 0.9.0, 5000 bytes."));
        QCOMPARE(answers.fileDialogs, 2);
        QVERIFY(rig.idle());

        // Read the board (1.0.0), then Update: the older image is questioned.
        rig.button("Check version")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QCOMPARE(rig.board(), QStringLiteral("1.0.0"));
        QVERIFY(rig.button("Reinstall")); // the board is newer than the held image
        // Reading the version has already sent bytes to the board, so the count is compared with
        // this value and not with zero.
        const qint64 sentBefore = rig.sim.bytesFromHost();
        rig.button("Reinstall")->click();
        QTRY_COMPARE(answers.titles, QStringList{"Older firmware"});
        QCOMPARE(answers.texts.value(0), QStringLiteral("The receiver runs 1.0.0, newer than 0.9.0. Install 0.9.0 anyway?"));
        QVERIFY(rig.idle());
        QCOMPARE(rig.sim.bytesFromHost(), sentBefore); // nothing started
        // With a local image in hand the release image must not be downloaded, whatever the answer
        // to the question.
        QCOMPARE(rig.release.count("/fw/v4/firmware.bin"), 0);

        // A file that fails the check.
        {
            QFile f(dir.filePath("rx-0.9.0.json"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The image and its digest are unchanged; only the version is empty. That alone must
            // be enough to refuse the file.
            f.write(kivotest::makeReceiverV4Description(older, ""));
        }
        rig.button("Use a file…")->click();
        QCOMPARE(rig.status(), QStringLiteral("rx-0.9.0.bin refused: The firmware description has no version."));
        QVERIFY(rig.log().contains("File refused: The firmware description has no version."));
    }

    // The release is set to the version the simulated receiver runs, 1.0.0. The question must come
    // before the download: after a No, not even the description has been requested.
    void upToDateQuestion()
    {
        V4Rig rig(SimReceiverV4::Mode::Firmware, false);
        rig.release.set("/fw/v4/VERSION.md", "1.0.0");
        rig.open();
        QTRY_VERIFY(rig.releaseChecked());
        rig.button("Check version")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QVERIFY(rig.button("Reinstall"));
        kivotest::ModalAnswers answers(QMessageBox::No);
        rig.button("Reinstall")->click();
        QTRY_COMPARE(answers.titles, QStringList{"Up to date"});
        QCOMPARE(answers.texts.value(0), QStringLiteral("The receiver already runs 1.0.0, the latest release. Install it again?"));
        QVERIFY(rig.idle());
        QCOMPARE(rig.release.count("/fw/v4/firmware.json"), 0);
    }

    // While an operation runs, reject() asks it to stop and leaves the dialog open; it closes the
    // dialog only when idle.
    void cancelWhileTheDescriptionDownloads()
    {
        V4Rig rig(SimReceiverV4::Mode::Bootloader);
        QTRY_VERIFY(rig.releaseChecked());
        // Held back only after the release check is done, so the one request waiting at the server
        // is the description.
        rig.release.server.setHeld(true);
        rig.button("Update")->click();
        QTRY_COMPARE(rig.release.server.heldCount(), 1);
        rig.dialog->reject();
        QCOMPARE(rig.status(), QStringLiteral("Stopping…"));
        QVERIFY(!rig.button("Cancel")->isEnabled());
        QVERIFY(rig.dialog->isVisible());
        rig.dialog->reject(); // ignored while the button is off
        QVERIFY(rig.dialog->isVisible());
        // The answer arrives after the cancel and must be dropped: the download ends as cancelled
        // and the image is never requested.
        rig.release.server.releaseHeld();
        QTRY_VERIFY(rig.idle());
        QCOMPARE(rig.status(), QStringLiteral("Download failed: cancelled"));
        QCOMPARE(rig.release.count("/fw/v4/firmware.bin"), 0);
        rig.dialog->reject();
        QVERIFY(!rig.dialog->isVisible());
    }

    void thePowerCycleBannerAndItsCancel()
    {
        V4Rig rig(SimReceiverV4::Mode::Firmware);
        // The running firmware ignores the request to enter the bootloader, so the flasher has to
        // ask for a power cycle. Nothing here carries one out, which keeps the banner up until the
        // cancel.
        rig.sim.setIgnoreDfu(true);
        QTRY_VERIFY(rig.releaseChecked());
        rig.button("Update")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.banner()->isVisible(), 10000);
        QCOMPARE(rig.status(), QStringLiteral("Power-cycle the board now"));
        QVERIFY(rig.statusStyle().contains("#B06F00"));
        QVERIFY(rig.button("Cancel")->isEnabled());
        // Closing the dialog while the banner is up counts as a cancel, and the wait on the worker
        // thread ends early.
        rig.dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QCOMPARE(rig.status(), QStringLiteral("Update failed: Cancelled."));
        QVERIFY(!rig.banner()->isVisible());
        QVERIFY(rig.button("Try again"));
        QVERIFY(rig.log().contains("Update failed: Cancelled."));
    }

    // A failure once programming has begun leaves page 0 erased, so the
    // receiver starts its bootloader: the status says what to do next. Before
    // programming or after the last page the board is as it was or runs the
    // new firmware, and nothing is added.
    void aFailureSaysWhatToDoNext_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("inBootloader");
        QTest::newRow("cable cut while writing") << "cut" << true;
        QTest::newRow("erase refused mid-image") << "nack" << true;
        QTest::newRow("wrong chip, nothing written") << "chip" << false;
        QTest::newRow("readout protection, nothing written") << "protected" << false;
        QTest::newRow("no answer after the last page") << "silentAfterGo" << false;
    }
    // The advice about the bootloader must appear exactly when page 0 is erased. Every row
    // therefore checks status, log and flash against the same flag, in both directions.
    void aFailureSaysWhatToDoNext()
    {
        QFETCH(QString, fault);
        QFETCH(bool, inBootloader);
        V4Rig rig(SimReceiverV4::Mode::Firmware, false); // a board with its firmware in place
        if (fault == "silentAfterGo") {
            // The image carries no version, but its description says 1.4.0 and matches its bytes.
            // It passes the check and is written in full, and only then does the receiver fail to
            // answer.
            rig.bin = kivotest::makeReceiverV4Image(6000, QString());
            rig.release.set("/fw/v4/firmware.json", kivotest::makeReceiverV4Description(rig.bin, "1.4.0"));
            rig.release.set("/fw/v4/firmware.bin", rig.bin);
        }
        rig.open();
        // Replaces the timings set by open(), so it has to come after it. The short power-cycle
        // wait lets the cut cable row fail soon, as nobody restarts the board.
        ReceiverV4Flasher::Timing t = kivotest::fastFlasherTiming();
        t.powerCycleMs = 300;
        t.resyncSyncTries = 5;
        rig.dialog->flasher()->setTiming(t);
        rig.sim.withBootloader([&](kivotest::Stm32BootloaderSim &b) {
            if (fault == "cut")
                b.silenceAtWrite = {{3, -1}}; // the line goes dead and stays so
            else if (fault == "nack")
                b.nackErase = {2, 3, 4, 5, 6};
            else if (fault == "chip")
                b.setChipId(0x460);
            else if (fault == "protected")
                b.setReadoutProtected(true);
            return 0;
        });
        QTRY_VERIFY(rig.releaseChecked());
        rig.button("Update")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 30000);
        QVERIFY2(rig.status().startsWith("Update failed: "), qPrintable(rig.status()));
        const QString next = QStringLiteral(
            "The receiver now starts in its bootloader: check the cable, then press Try again to update it.");
        // Compared with the flag instead of just verified, so advice given where it does not apply
        // fails as well.
        QCOMPARE(rig.status().endsWith(QLatin1Char('\n') + next), inBootloader);
        QCOMPARE(rig.status().count(QLatin1Char('\n')), inBootloader ? 1 : 0);
        QCOMPARE(rig.log().contains(next), inBootloader);
        QVERIFY(rig.button("Try again"));
        // Ties the advice to the actual flash: telling the user that the board starts in its
        // bootloader is right only if page 0 is really erased.
        const bool erased = rig.sim.withBootloader([](kivotest::Stm32BootloaderSim &b) { return b.pageErased(0); });
        QCOMPARE(erased, inBootloader);
    }

    // Deletes the dialog while the worker is still waiting for a power cycle. The destructor has
    // to end that wait and take the flasher down with it, or the thread would go on using a
    // destroyed object.
    void closingJoinsTheWorkerThread()
    {
        V4Rig rig(SimReceiverV4::Mode::Firmware);
        rig.sim.setIgnoreDfu(true);
        QTRY_VERIFY(rig.releaseChecked());
        rig.button("Update")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.banner()->isVisible(), 10000);
        QPointer<ReceiverV4Flasher> flasher = rig.dialog->flasher();
        // A plain pointer, used only while the dialog is alive; it must not be touched after the
        // delete.
        QThread *thread = flasher->thread();
        QVERIFY(thread->isRunning());
        // The QPointer becomes null here, so the rig's destructor does not delete the dialog a
        // second time.
        delete rig.dialog; // the wait stops at its next probe
        QVERIFY(flasher.isNull());
    }
};

// The dialog is made of widgets, so this test needs a full application object, unlike the
// flasher's own test, which runs without a GUI.
QTEST_MAIN(TestReceiverV4UpdateDialog)
#include "tst_receiverv4updatedialog.moc"
