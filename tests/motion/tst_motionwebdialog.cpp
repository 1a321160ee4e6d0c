/*
 * Checks the QR rendering, the clipboard helper and the dialog that shows a web panel's URL.
 * Rendered codes are read back with a decoder, so the tests depend on what a phone would read and
 * not on stored images. The dialog gets either a fixed text or the URL of a panel started through
 * the rig, and its parts are looked up by object name or caption, which ties the tests to
 * "qrCode", "url" and the button texts. Tests that copy share the one application clipboard.
 */
#include "motion/ui/clipboard.h"
#include "motion/ui/motionwebdialog.h"
#include "motion/ui/qrpixmap.h"
#include "qrdecode.h"
#include "webpanelrig.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

using velarc::MotionWebDialog;
using velarc::renderQrPixmap;
using kivotest::WebPanelRig;

namespace {

// The caption must match exactly. With no match the result is nullptr, which callers can turn into
// a clean failure with QVERIFY before they click.
QPushButton *button(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class TestMotionWebDialog : public QObject
{
    Q_OBJECT
private slots:
    void qrSizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("side");
        // 20 bytes: version 2, 25 modules of 7 px.
        QTest::newRow("25 modules at 180") << "http://example.com/a" << 180 << 175;
        // The module size is the whole number of pixels that fits: 180 / 21 gives 8, and 8 * 21 =
        // 168, so the result may be smaller than the size asked for.
        QTest::newRow("21 modules at 180") << "HELLO WORLD" << 180 << 168;
        // 10 / 25 rounds down to 0, yet a module keeps at least 1 px, so the code comes out at 25
        // px, larger than asked. The zero size below ends at 21 px the same way.
        QTest::newRow("smaller than the modules") << "http://example.com/a" << 10 << 25;
        QTest::newRow("zero size") << "HELLO WORLD" << 0 << 21;
        // 38 bytes need version 3 with 29 modules: 180 / 29 gives 6, and 6 * 29 = 174.
        QTest::newRow("a panel URL") << "http://192.168.1.20:8090/?k=abcdefghij" << 180 << 174;
    }

    void qrSizes()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(int, side);
        const QPixmap qr = renderQrPixmap(text, size);
        QCOMPARE(qr.size(), QSize(side, side));
        const QImage image = qr.toImage();
        // Black on white, nothing else; the top-left finder starts dark.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) {
                // The mask drops the alpha byte, so the comparison looks at colour alone.
                const QRgb c = image.pixel(x, y) & 0xFFFFFF;
                QVERIFY(c == 0 || c == 0xFFFFFF);
            }
        }
    }

    void qrDecodesBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "http://example.com/a";
        QTest::newRow("utf-8") << QStringLiteral("Gr\u00fc\u00dfe \u2014 ok");
    }

    void qrDecodesBack()
    {
        QFETCH(QString, text);
        const QImage image = renderQrPixmap(text, 180).toImage();
        QString why;
        // The pixmap has no margin of its own, since its corner pixel is already dark. The decoder
        // gets the quiet zone of four modules that the QR standard asks for, here 4 * 7 = 28 px of
        // white.
        QCOMPARE(kivotest::decodeQr(kivotest::padWhite(image, 4 * 7), &why), text);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void anOversizeTextHasNoCode()
    {
        // The largest QR code holds 2953 bytes, so 3000 lower-case letters cannot fit and the
        // pixmap is null instead of cut short.
        QVERIFY(renderQrPixmap(QString(3000, QLatin1Char('x')), 180).isNull());
        MotionWebDialog d(QString(3000, QLatin1Char('x')));
        auto *qr = d.findChild<QLabel *>(QStringLiteral("qrCode"));
        QVERIFY(qr);
        QCOMPARE(qr->text(), QStringLiteral("QR Code unavailable"));
        QVERIFY(qr->pixmap().isNull());
        // The URL and its copy button still work.
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("url"))->text(), QString(3000, QLatin1Char('x')));
        button(&d, QStringLiteral("Copy URL"))->click();
        QCOMPARE(QApplication::clipboard()->text(), QString(3000, QLatin1Char('x')));
    }

    void theDialogShowsThePanelsUrl()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        const QString url = rig.panel.url();
        QVERIFY(url.contains(QStringLiteral("?k=") + rig.panel.token()));
        MotionWebDialog d(url);
        QCOMPARE(d.windowTitle(), QStringLiteral("Motion System Web Panel"));
        QVERIFY(d.minimumWidth() >= 400);
        auto *urlLabel = d.findChild<QLabel *>(QStringLiteral("url"));
        QCOMPARE(urlLabel->text(), url);
        QVERIFY(urlLabel->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

        // The bare pixmap and the label as shown both decode to the URL.
        auto *qr = d.findChild<QLabel *>(QStringLiteral("qrCode"));
        const QPixmap bare = renderQrPixmap(url, MotionWebDialog::QrSizePx);
        QCOMPARE(qr->pixmap().toImage(), bare.toImage());
        QString why;
        QCOMPARE(kivotest::decodeQr(kivotest::padWhite(bare.toImage(), 4 * 6), &why), url);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        d.show();
        // The label has its final layout and size once the window is exposed, so the grab has to
        // wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QImage shown = qr->grab().toImage();
        QCOMPARE(shown.size(), bare.size() + QSize(24, 24)); // the label's padding, uncut
        QCOMPARE(kivotest::decodeQr(kivotest::padWhite(shown, 4 * 6), &why), url);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void copyUrlCopiesTheUrlItWasBuiltWith()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        const QString url = rig.panel.url();
        MotionWebDialog d(url);
        rig.panel.stop();
        QVERIFY(rig.start()); // the panel moves on; the dialog does not follow
        // A new start draws a new token, so the URLs differ even if the port is the same.
        QVERIFY(rig.panel.url() != url);
        // Known text goes in first, so a URL left by an earlier copy cannot make the comparison
        // pass.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QPushButton *copy = button(&d, QStringLiteral("Copy URL"));
        QVERIFY(copy);
        QCOMPARE(copy->cursor().shape(), Qt::PointingHandCursor);
        copy->click();
        QCOMPARE(QApplication::clipboard()->text(), url);
    }

    void copyTextToClipboard()
    {
        velarc::copyTextToClipboard(QStringLiteral("http://10.0.0.2:8090/?k=a"));
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("http://10.0.0.2:8090/?k=a"));
    }

    void instructionsAndClose()
    {
        MotionWebDialog d(QStringLiteral("http://10.0.0.2:8090/?k=a"));
        // Without this flag the test would pass with no instruction label at all, as the
        // comparison sits inside the loop.
        bool found = false;
        for (QLabel *l : d.findChildren<QLabel *>()) {
            if (l->text().startsWith(QLatin1String("1. "))) {
                found = true;
                QCOMPARE(l->text(),
                         QStringLiteral("1. Make sure the phone is on the same WiFi network as this PC\n\n"
                                        "2. Scan the QR code with the phone camera — the panel opens in the\n"
                                        "   browser (no app needed) — or type the URL by hand\n\n"
                                        "3. DOF tests, actuator bars and settings work live from the phone"));
                QVERIFY(l->wordWrap());
            }
        }
        QVERIFY(found);
        QPushButton *close = button(&d, QStringLiteral("Close"));
        QVERIFY(close);
        d.show();
        close->click();
        // A dialog's result starts as Rejected, so Accepted shows that the click took effect.
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
};

// Widgets and the clipboard need a QApplication, which this macro sets up.
QTEST_MAIN(TestMotionWebDialog)
#include "tst_motionwebdialog.moc"
