/*
 * Checks that applying the LED dialog stores the edited settings, then pushes them to a simulated
 * receiver, and that the outcome shows in a message box and on the button. Each test builds its
 * own Bench, which holds the controller, the console and, after open(), the dialog with its parts.
 * Timings and the console's reply are set before connecting, and a ModalAnswer must exist before
 * the step that can raise a box. The click starts the push and the event loop carries it on; the
 * tests then read the answer, the controller, the profile and the console.
 */
#include "core/velarccontroller.h"
#include "ledparts.h"
#include "sim/modalanswer.h"
#include "profiles/profilemanager.h"
#include "setup/ledconfigdialog.h"
#include "sim/controllerrig.h"
#include "sim/simreceiverconsole.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using kivotest::LedParts;
using kivotest::ModalAnswer;
using kivotest::SimReceiverConsole;
using velarc::LedConfigDialog;
using velarc::LedSettings;
using velarc::LedZone;
using velarc::RgbColor;
using velarc::VelarcController;

namespace {

const QString Saved = QStringLiteral("LED configuration saved to receiver.");
const QString TimedOut = QStringLiteral(
    "Timed out waiting for the receiver to confirm. The strip may still have been configured \u2014 check it, or "
    "try again.");
const QString NotConnectedText = QStringLiteral(
    "Connect the ORN Receiver via USB-C first.\n\nOpen the Peripherals panel in the main window and connect to the "
    "port labeled \"Arduino Nano RP2040 Connect\", then come back here and press Apply to Receiver again.");
const QString ApplyText = QStringLiteral("Apply to Receiver (USB)");
const QString PushingText = QStringLiteral("Pushing to receiver...");

// RRRGGGBB, worked out bit by bit.
int rgb332(int r, int g, int b)
{
    // Keeps the top three bits of red and of green and the top two of blue: full red gives 7 << 5
    // = 224, full green 7 << 2 = 28, full blue 3.
    return ((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6);
}

} // namespace

// The LED strip dialog on a real controller and profile, opened the way the
// main window opens it, and its push to a simulated receiver console.
class TstLedConfigPush : public QObject
{
    Q_OBJECT

private:
    // Member order matters: the rig comes first because c is bound to its controller, and the
    // dialog comes after both because it holds a pointer to that controller.
    struct Bench
    {
        ControllerRig rig{false};
        SimReceiverConsole rx;
        VelarcController &c = rig.controller();
        std::unique_ptr<LedConfigDialog> dialog;
        std::unique_ptr<LedParts> ui;

        bool connectReceiver() { return c.connectReceiver(rx.portPath(), 115200); }
        LedParts &open()
        {
            // The dialog gets the controller's settings before it is shown, and LedParts is built
            // last because it works on the finished dialog. The returned reference is valid as
            // long as this Bench keeps ui.
            dialog = std::make_unique<LedConfigDialog>(&c);
            dialog->setLedSettings(c.ledSettings());
            dialog->show();
            ui = std::make_unique<LedParts>(dialog.get());
            return *ui;
        }
        // Reads the active profile rather than the controller's own copy, so a test can tell that
        // a change was stored and not just held in memory.
        LedSettings stored() const { return c.profileManager()->activeLedSettings(); }
        ~Bench()
        {
            // The parts go before the dialog they were built on, and the dialog before the
            // controller it points to.
            ui.reset();
            dialog.reset();
        }
    };

private slots:
    void pushes_data()
    {
        QTest::addColumn<int>("replyDelayMs"); // -1 never
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("confirmed at once") << 0 << QByteArray("LED_COMMIT_OK") << "Configuration Saved" << Saved;
        // The reply comes after 400 ms, but the test waits only 150 ms for it, so a correct
        // confirmation still ends as a failure.
        QTest::newRow("confirmed late") << 400 << QByteArray("LED_COMMIT_OK") << "Configuration Failed" << TimedOut;
        QTest::newRow("never confirmed") << -1 << QByteArray("LED_COMMIT_OK") << "Configuration Failed" << TimedOut;
        // The text lacks the final K and starts with two stray bytes, so it must not pass for a
        // confirmation; the push then ends like one that got no reply.
        QTest::newRow("garbage instead") << 0 << QByteArray("\x01\xFFLED_COMMIT_O") << "Configuration Failed"
                                         << TimedOut;
    }

    void pushes()
    {
        QFETCH(int, replyDelayMs);
        QFETCH(QByteArray, reply);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Bench b;
        // Shortens the wait for the confirmation to 150 ms, which keeps the failing rows quick and
        // lies well below the 400 ms of the late row.
        b.c.setLedTimings(150, VelarcController::LedStepIntervalMs);
        b.rx.setCommitReplyDelay(replyDelayMs);
        b.rx.setCommitReplyText(reply);
        QVERIFY(b.connectReceiver());
        LedParts &ui = b.open();

        // A range strip of ten LEDs in three zones.
        ui.count->setValue(10);
        ui.brightness->setValue(50);
        ui.mode->setCurrentIndex(2);
        ui.addZone->click();
        // The end is given in percent and applies to the zone just added: 30 % of ten LEDs is LED
        // 3.
        ui.zoneEnd->setValue(30);
        ui.pickRed();
        ui.addZone->click();
        ui.zoneEnd->setValue(70);
        ui.pickBlue();
        // The third zone keeps what it was created with; the receiver is expected to see it run
        // from LED 7 to the end of the strip in green.
        ui.addZone->click();
        const LedSettings edited = b.dialog->ledSettings();
        QCOMPARE(edited.rangeZones.size(), 3);

        // Has to be in place before the click, since a modal box without an answer would hold up
        // the test.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        ui.apply->click();
        // Stored first, then pushed.
        QCOMPARE(b.c.ledSettings(), edited);
        QCOMPARE(b.stored(), edited);
        // The click returns while the push is still under way; the rest runs in the event loop,
        // which QTRY_COMPARE below keeps turning until the box was answered.
        QVERIFY(b.c.isLedPushPending());
        QVERIFY(!ui.apply->isEnabled());
        QCOMPARE(ui.apply->text(), PushingText);
        QTRY_COMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, title);
        QCOMPARE(answer.seen().text, message);
        QCOMPARE(answer.seen().icon, title == QLatin1String("Configuration Saved") ? QMessageBox::Information
                                                                                     : QMessageBox::Warning);
        QVERIFY(ui.apply->isEnabled());
        QCOMPARE(ui.apply->text(), ApplyText);

        // What the receiver was told.
        QCOMPARE(b.rx.commits(), 1);
        const SimReceiverConsole::Strip strip = b.rx.committed();
        QCOMPARE(strip.count, 10);
        QCOMPARE(strip.brightness, 50);
        QCOMPARE(strip.render, 202);
        // Each zone is index, start, end and colour, with the end not included: 30 % and 70 % of
        // ten LEDs give 0 to 3, 3 to 7 and 7 to 10, without gap or overlap.
        QCOMPARE(strip.zones, (QList<SimReceiverConsole::Zone>{{0, 0, 3, rgb332(255, 0, 0)},
                                                              {1, 3, 7, rgb332(0, 0, 255)},
                                                              {2, 7, 10, rgb332(0, 255, 0)}}));
    }

    void clickWhilePendingIsIgnored()
    {
        Bench b;
        b.c.setLedTimings(300, VelarcController::LedStepIntervalMs);
        // With no reply at all the push stays pending for the full 300 ms, which leaves time for
        // the second call.
        b.rx.setCommitReplyDelay(-1);
        QVERIFY(b.connectReceiver());
        LedParts &ui = b.open();
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        ui.apply->click();
        QVERIFY(b.rx.waitForCommits(1));
        QVERIFY(b.c.isLedPushPending());
        // The button is disabled; the slot itself ignores a call as well.
        ui.count->setValue(20);
        QSignalSpy changed(&b.c, &VelarcController::ledSettingsChanged);
        // Calls the slot by name because a click on the disabled button would not reach it. The
        // count was set to 20 first, so a call that got through would show as a changed setting
        // instead of the 8 checked below.
        QVERIFY(QMetaObject::invokeMethod(b.dialog.get(), "onTriggerConfig"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(b.c.ledSettings().ledCount, 8);
        QCOMPARE(answer.seen().count, 0);
        // The one box that does come belongs to the first push running out of time, so the ignored
        // call added neither a box nor a commit.
        QTRY_COMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("Configuration Failed"));
        QCOMPARE(b.rx.commits(), 1);
    }

    void pushStartedElsewhereIsReported_data()
    {
        QTest::addColumn<int>("replyDelayMs");
        QTest::addColumn<QString>("title");
        QTest::newRow("confirmed") << 0 << "Configuration Saved";
        QTest::newRow("timed out") << -1 << "Configuration Failed";
    }

    void pushStartedElsewhereIsReported()
    {
        QFETCH(int, replyDelayMs);
        QFETCH(QString, title);
        Bench b;
        b.c.setLedTimings(100, VelarcController::LedStepIntervalMs);
        b.rx.setCommitReplyDelay(replyDelayMs);
        QVERIFY(b.connectReceiver());
        LedParts &ui = b.open();
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        // The push starts on the controller, not by a click in the dialog, so the box shows that
        // the dialog follows the controller's result whoever started the push.
        QVERIFY(b.c.pushLedConfig()); // as the phone app does
        QTRY_COMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, title);
        QVERIFY(ui.apply->isEnabled());
        QCOMPARE(ui.apply->text(), ApplyText);
    }

    void portClosedDuringThePush()
    {
        Bench b;
        b.c.setLedTimings(150, VelarcController::LedStepIntervalMs);
        b.rx.setCommitReplyDelay(-1);
        QVERIFY(b.connectReceiver());
        LedParts &ui = b.open();
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        ui.apply->click();
        // Waits for the commit before pulling the plug, so the loss falls into the wait for the
        // confirmation and not into the sending.
        QVERIFY(b.rx.waitForCommits(1));
        b.rx.unplug();
        QTRY_COMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("Configuration Failed"));
        QCOMPARE(answer.seen().text, TimedOut);
        QVERIFY(ui.apply->isEnabled());
    }

    void receiverNotConnectedStillStores()
    {
        Bench b;
        LedParts &ui = b.open();
        ui.pickRed();
        ui.count->setValue(33);
        const LedSettings edited = b.dialog->ledSettings();
        QSignalSpy finished(&b.c, &VelarcController::ledConfigPushFinished);
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        ui.apply->click();
        // No QTRY is needed: without a receiver the box opens and is answered inside the click
        // itself.
        QCOMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("Receiver Not Connected"));
        QCOMPARE(answer.seen().text, NotConnectedText);
        QCOMPARE(answer.seen().icon, QMessageBox::Warning);
        QCOMPARE(b.c.ledSettings(), edited);
        QCOMPARE(b.stored(), edited);
        QCOMPARE(finished.count(), 0); // no push was tried
        QVERIFY(ui.apply->isEnabled());
        QCOMPARE(ui.apply->text(), ApplyText);
    }

    // The opener's side of the contract: load, run, and on "Save Settings"
    // hand the copy to the controller once; "Cancel" writes nothing.
    void openerStoresOnlyOnSave_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("appliedFirst");
        QTest::newRow("save") << true << false;
        QTest::newRow("cancel") << false << false;
        QTest::newRow("apply, then cancel") << false << true;
    }

    void openerStoresOnlyOnSave()
    {
        QFETCH(bool, save);
        QFETCH(bool, appliedFirst);
        Bench b;
        LedSettings before = b.c.ledSettings();
        before.ledCount = 5;
        // Sets a known count of 5 before the spy is created, so this change is not among those
        // counted at the end.
        b.c.setLedSettings(before);
        QSignalSpy changed(&b.c, &VelarcController::ledSettingsChanged);

        LedConfigDialog dialog(&b.c);
        dialog.setLedSettings(b.c.ledSettings());
        LedSettings applied;
        // exec() blocks, so the user's part is queued first and runs as soon as its event loop
        // starts. The dialog as context drops the call if the dialog is gone.
        QTimer::singleShot(0, &dialog, [&] {
            LedParts ui(&dialog);
            ui.count->setValue(77);
            if (appliedFirst) {
                ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
                ui.apply->click(); // not connected: stored, and the warning
                applied = dialog.ledSettings();
                // An edit made after applying; Cancel has to lose it, so 90 must not turn up
                // anywhere.
                ui.count->setValue(90);
            }
            (save ? ui.save : ui.cancel)->click();
        });
        const int result = dialog.exec();
        if (result == QDialog::Accepted)
            b.c.setLedSettings(dialog.ledSettings());

        QCOMPARE(result, save ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // Save stores 77 through the opener, apply then cancel keeps the 77 stored by the apply,
        // and a plain cancel leaves the 5 from the start.
        const int expectedCount = save ? 77 : appliedFirst ? 77 : 5;
        QCOMPARE(b.c.ledSettings().ledCount, expectedCount);
        QCOMPARE(b.stored().ledCount, expectedCount);
        QCOMPARE(changed.count(), (save || appliedFirst) ? 1 : 0);
        if (appliedFirst)
            QCOMPARE(b.c.ledSettings(), applied);
    }
};

QTEST_MAIN(TstLedConfigPush)
#include "tst_ledconfigpush.moc"
