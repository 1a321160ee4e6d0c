// The mobile-connection dialog: address, URL, QR code, "Copy IP".

#include "wstestsupport.h"

#include "motion/qrdecode.h"
#include "motion/ui/qrpixmap.h"
#include "server/preferredlanaddress.h"
#include "server/ui/webstatusdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace velarc;

namespace {

// Compares the whole button text and returns the first match, or null when there is none, so
// callers check the pointer before using it.
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Where a test has both, the server is declared before the dialog. Locals are destroyed in reverse
// order, so the pointer the dialog was given outlives it.
class TestWebStatusDialog : public QObject
{
    Q_OBJECT
private slots:
    void urlFormat()
    {
        QCOMPARE(WebStatusDialog::urlFor(QStringLiteral("192.168.1.20"), 12345), QStringLiteral("ws://192.168.1.20:12345"));
        // Port 0 is written out like any other number, not dropped from the URL.
        QCOMPARE(WebStatusDialog::urlFor(QStringLiteral("127.0.0.1"), 0), QStringLiteral("ws://127.0.0.1:0"));
    }

    // The code as shown, with a scanner's quiet zone added, gives the URL back;
    // the port is the server's, 0 while it does not listen.
    void theQrCodeCarriesTheServersUrl_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("listening") << true;
        QTest::newRow("not listening") << false;
    }
    void theQrCodeCarriesTheServersUrl()
    {
        QFETCH(bool, listening);
        WebSocketServer server(nullptr);
        if (listening)
            QVERIFY(wstest::startOnLoopback(server));
        // The expected address comes from the machine running the test, so the check does not
        // depend on one particular network.
        const QString address = preferredLanAddress();
        const QString url = QStringLiteral("ws://%1:%2").arg(address).arg(listening ? server.serverPort() : 0);
        WebStatusDialog d(&server);
        QCOMPARE(d.url(), url);
        QCOMPARE(d.address(), address);
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("address"))->text(), address);

        auto *qr = d.findChild<QLabel *>(QStringLiteral("qrCode"));
        // Rendering the expected URL separately lets the label's pixmap be compared pixel by
        // pixel, before any widget styling plays a part.
        const QPixmap bare = renderQrPixmap(url, WebStatusDialog::QrSizePx);
        QVERIFY(!bare.isNull());
        QCOMPARE(qr->pixmap().toImage(), bare.toImage());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QImage shown = qr->grab().toImage();
        // Had the layout squeezed the label, the grab would be smaller than the pixmap plus 24
        // pixels in each direction.
        QCOMPARE(shown.size(), bare.size() + QSize(24, 24)); // the label's padding, uncut
        QString why;
        // Decodes the label as painted, not the pixmap it was given, so the padding and style
        // around the code are tested too.
        QCOMPARE(kivotest::decodeQr(kivotest::padWhite(shown, 4 * 6), &why), url);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void copyIpPutsTheBareAddressOnTheClipboard()
    {
        WebSocketServer server(nullptr);
        QVERIFY(wstest::startOnLoopback(server));
        WebStatusDialog d(&server);
        // A known text goes in first, so a click that copies nothing cannot pass on an address
        // left there earlier.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QPushButton *copy = button(&d, QStringLiteral("Copy IP"));
        QVERIFY(copy);
        QCOMPARE(copy->cursor().shape(), Qt::PointingHandCursor);
        copy->click();
        QCOMPARE(QApplication::clipboard()->text(), preferredLanAddress());
        QVERIFY(!QApplication::clipboard()->text().startsWith(QStringLiteral("ws:")));
    }

    void contentAndClose()
    {
        WebSocketServer server(nullptr);
        // The server is not started here: the dialog must build its full content without one that
        // listens.
        WebStatusDialog d(&server);
        QCOMPARE(d.windowTitle(), QStringLiteral("Connect from Mobile Device"));
        QVERIFY(d.minimumWidth() >= 400);
        auto *address = d.findChild<QLabel *>(QStringLiteral("address"));
        QVERIFY(address->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("instructions"))->text(),
                 QStringLiteral("To connect from your mobile device:\n\n1. Download \"Tessaro Velarc\" from the\n"
                                "   App Store or Google Play\n\n2. Open the app and tap \"Connect with Custom IP\"\n\n"
                                "3. Enter the IP address shown above,\n   or scan the QR code"));
        int hairlines = 0;
        // QLabel is a QFrame too, so labels turn up in this search. A widget without the property
        // yields an invalid variant, which reads as false.
        for (QFrame *f : d.findChildren<QFrame *>())
            if (f->property("hairline").toBool() && f->maximumHeight() == 1)
                ++hairlines;
        QVERIFY(hairlines >= 1);
        QPushButton *close = button(&d, QStringLiteral("Close"));
        QVERIFY(close);
        QVERIFY(close->minimumWidth() >= 120);
        d.show();
        // The spy must exist before the click, as it records from its creation on. Close has to
        // accept the dialog, and exactly once.
        QSignalSpy accepted(&d, &QDialog::accepted);
        close->click();
        QCOMPARE(accepted.count(), 1);
    }
};

QTEST_MAIN(TestWebStatusDialog)
#include "tst_webstatusdialog.moc"
