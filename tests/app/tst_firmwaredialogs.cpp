// The main window's firmware openers: the transmitter ones refuse without an
// open transmitter port, each opens its own dialog with the error boxes held
// back while it runs, and the helicopter page reaches the same slots.

#include "firmware/ui/firmwareupdatedialog.h"
#include "firmware/ui/receiverv4updatedialog.h"
#include "firmware/firmwaredialogkit.h"
#include "heli/helicoptersetupwidget.h"
#include "sim/modalanswer.h"
#include "windowrig.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

using apptest::DialogAnswer;
using apptest::WindowRig;
using kivotest::ModalAnswer;

namespace {

// The dialog that opened: its firmware kind, or V4 for the receiver-V4 flasher.
constexpr int V4 = 100;
constexpr int NoDialog = -1;

// Filled by FirmwareAnswer::note() and read by the tests after the dialog has closed. If nothing
// opened, kind stays at NoDialog, so a test that compares just the kind still fails, provided no
// dialog kind is -1.
struct Opened
{
    int kind = NoDialog;
    int count = 0;
    bool suppressed = false;
};

// Rejects the next firmware dialog, noting which one it was; message boxes
// are left to a ModalAnswer.
struct FirmwareAnswer
{
    // Both watchers are armed here and their callbacks capture this and win, so the object must
    // stay where it was built and must not outlive the window. opened is declared before the
    // watchers, so it exists before they can write to it and is destroyed after them.
    explicit FirmwareAnswer(MainWindow &win)
        : uf2OrSoc([this, &win](velarc::FirmwareUpdateDialog *d) { note(win, d, d->kind()); })
        , v4([this, &win](velarc::ReceiverV4UpdateDialog *d) { note(win, d, V4); })
    {
    }
    void note(MainWindow &win, QDialog *d, int kind)
    {
        ++opened.count;
        // Sampled while the dialog is still up. Once it is rejected the slot goes on and lifts the
        // suppression, so a later reading would be false.
        opened.suppressed = win.errorsSuppressed();
        opened.kind = kind;
        // Ends the dialog, which lets the slot and the click that started it return to the test.
        d->reject();
    }
    Opened opened;
    DialogAnswer<velarc::FirmwareUpdateDialog> uf2OrSoc;
    DialogAnswer<velarc::ReceiverV4UpdateDialog> v4;
};

// The dialogs may check their releases as they open: on this machine, never
// the default host.
void releasesOnThisMachine(const kivotest::ReleaseServer &release)
{
    QSettings s;
    for (const char *key : {"receiverUrl", "transmitterUrl", "transmitterSocUrl"})
        s.setValue(QStringLiteral("firmware/") + QLatin1String(key), release.url("/fw/"));
    s.setValue(QStringLiteral("firmware/receiverV4Url"), release.url("/fw/v4/"));
}

// A failed QVERIFY2 leaves just this helper and the calling test runs on, so callers check the
// count or title afterwards. The enabled check is needed because click() on a disabled button does
// nothing and would look like a slot that never opened its dialog.
void clickRow(MainWindow &win, const QString &name)
{
    auto *row = win.findChild<QAbstractButton *>(name);
    QVERIFY2(row, qPrintable(name));
    QVERIFY2(row->isEnabled(), qPrintable(name));
    row->click();
}

} // namespace

class TestFirmwareDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each data row too, not just once per test function.
    void init() { WindowRig::acceptDisclaimer(); }

    void eachRowOpensItsDialog_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("needsTransmitter");
        QTest::addColumn<int>("kind");
        QTest::newRow("receiver") << "fwReceiverRow" << false << int(velarc::FirmwareUpdateDialog::Receiver);
        QTest::newRow("receiver v4") << "fwReceiverV4Row" << false << V4;
        QTest::newRow("transmitter") << "fwTransmitterRow" << true << int(velarc::FirmwareUpdateDialog::Transmitter);
        QTest::newRow("soc") << "fwSocRow" << true << int(velarc::FirmwareUpdateDialog::TransmitterSoc);
        QTest::newRow("soc v2") << "fwSocV2Row" << true << int(velarc::FirmwareUpdateDialog::TransmitterSocV2);
    }
    void eachRowOpensItsDialog()
    {
        QFETCH(QString, row);
        QFETCH(bool, needsTransmitter);
        QFETCH(int, kind);
        WindowRig w;
        kivotest::ReleaseServer release;
        releasesOnThisMachine(release);
        MainWindow &win = w.open();
        // The receiver rows run without the port, which shows that they do not depend on it.
        if (needsTransmitter)
            QVERIFY(w.controller().connectTransmitter(w.txPort(), 115200));
        // Armed before the click, because the click returns only when the dialog has closed.
        FirmwareAnswer reply(win);
        clickRow(win, row);
        QCOMPARE(reply.opened.count, 1);
        QCOMPARE(reply.opened.kind, kind);
        QVERIFY(reply.opened.suppressed);
        QVERIFY(!win.errorsSuppressed());
        // A local of its slot: gone once the slot returned.
        QVERIFY(!win.findChild<QDialog *>());
    }

    void theTransmitterRowsRefuseWithoutItsPort_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Both SOC rows show this same text; only their titles tell them apart.
        const QString soc = QStringLiteral("Please connect the ORN Transmitter first.\n"
                                           "The SOC update is performed over the USB serial connection.");
        QTest::newRow("transmitter") << "fwTransmitterRow" << "ORN Transmitter Required"
                                     << "Please connect the ORN Transmitter before updating firmware.";
        QTest::newRow("soc") << "fwSocRow" << "ORN Transmitter SOC Update" << soc;
        QTest::newRow("soc v2") << "fwSocV2Row" << "ORN Transmitter SOC Update (V2)" << soc;
    }
    void theTransmitterRowsRefuseWithoutItsPort()
    {
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QString, text);
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(!w.controller().isSerialConnected());
        // No dialog is expected here. If one opened all the same, it would be rejected and
        // counted, and the test would fail on the count instead of hanging.
        FirmwareAnswer dialogs(win);
        ModalAnswer box(ModalAnswer::click(QMessageBox::Ok));
        clickRow(win, row);
        QCOMPARE(box.seen().count, 1);
        QCOMPARE(box.seen().title, title);
        QCOMPARE(box.seen().text, text);
        QCOMPARE(box.seen().icon, QMessageBox::Warning);
        QCOMPARE(box.seen().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(dialogs.opened.count, 0);
    }

    void theHelicopterPageReachesTheSameSlots()
    {
        WindowRig w;
        kivotest::ReleaseServer release;
        releasesOnThisMachine(release);
        MainWindow &win = w.open();
        velarc::HelicopterSetupWidget *heli = win.helicopterPage();
        QVERIFY(heli);
        {
            // The receiver never needs the transmitter.
            FirmwareAnswer reply(win);
            // The page's signal is emitted directly, and the slot has finished by the time emit
            // returns, so the result can be read on the next line.
            emit heli->updateReceiverFirmwareRequested();
            QCOMPARE(reply.opened.kind, int(velarc::FirmwareUpdateDialog::Receiver));
        }
        {
            ModalAnswer box(ModalAnswer::click(QMessageBox::Ok));
            emit heli->updateTransmitterFirmwareRequested();
            QCOMPARE(box.seen().title, QStringLiteral("ORN Transmitter Required"));
        }
        // The same transmitter signal that was refused above must now open its dialog.
        QVERIFY(w.controller().connectTransmitter(w.txPort(), 115200));
        {
            FirmwareAnswer reply(win);
            emit heli->updateTransmitterFirmwareRequested();
            QCOMPARE(reply.opened.kind, int(velarc::FirmwareUpdateDialog::Transmitter));
        }
        {
            FirmwareAnswer reply(win);
            emit heli->updateTransmitterSocFirmwareRequested();
            QCOMPARE(reply.opened.kind, int(velarc::FirmwareUpdateDialog::TransmitterSoc));
        }
    }
};

QTEST_MAIN(TestFirmwareDialogs)
#include "tst_firmwaredialogs.moc"
