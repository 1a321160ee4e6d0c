/*
 * Checks the dark look of the brand logo, the sidebar's theme item, the page header and the map by
 * reading colours, texts and style sheets back from real widgets. The theme is applied once before
 * the first test, and the tests then share it. The map test also writes its tile address to the
 * application's settings, so it needs a local port but no outside network.
 */
#include "kittest.h"

#include "kivoui/components.h"
#include "kivoui/navbutton.h"

#include <QLabel>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

// The shell widgets in the dark theme.
class TestShellDark : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        kittest::applyThemeOnce(true);
        // Requests to the local tile address go out directly, whatever proxy the system has set.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void logoLetteringTakesTheDarkInk()
    {
        QCOMPARE(kivo::theme::primary, QColor(0xE8, 0xED, 0xF3));
        const QImage logo = kivo::brandLogo(600, false).toImage();
        int seen = 0;
        for (int y = 0; y < logo.height(); ++y) {
            // Starting at x = 150 of 600 leaves out the red mark on the left.
            for (int x = 600 / 4; x < logo.width(); ++x) {
                const QColor c = logo.pixelColor(x, y);
                // Softened edge pixels are partly transparent and would not match the ink exactly.
                if (c.alpha() < 250)
                    continue;
                ++seen;
                KIT_COMPARE_COLOR(QColor(c.red(), c.green(), c.blue()), kivo::theme::primary);
            }
        }
        // Without a minimum count, an empty logo would pass the loop unchecked.
        QVERIFY(seen > 1000);
        // The mark stays red.
        const QImage mark = kivo::brandLogo(36, true).toImage();
        const QColor middle = mark.pixelColor(8, 8);
        QVERIFY(middle.red() > 200 && middle.green() < 80);
    }

    void themeItemOffersTheLightTheme()
    {
        kivo::Sidebar bar(QStringLiteral("v1"));
        QCOMPARE(bar.themeItem()->text(), QStringLiteral("Light mode"));
        QCOMPARE(bar.themeItem()->glyph(), kivo::NavButton::Sun);
        QCOMPARE(bar.themeItem()->toolTip(), QStringLiteral("Switch to the light theme"));
    }

    void headerTitleInTheDarkInk()
    {
        kivo::PageHeader header;
        QCOMPARE(header.titleLabel()->styleSheet(), QStringLiteral("color: #e8edf3;"));
    }

    void mapIsDimmedInTheDark()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Port 0 lets the system pick a free port. The probe is then closed, so tile requests find
        // no listener there and the map shows no real tiles.
        QSettings().setValue(QLatin1String(kivo::MapView::kTileServerKey),
                             QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        probe.close();
        kivo::MapView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setPosition(48.1372, 11.5756, 0, false);
        // Painting the view once lets it ask for its tiles before the wait for pending requests.
        view.grab();
        QTRY_COMPARE(view.pendingCount(), 0);
        const QImage image = view.grab().toImage();
        KIT_COMPARE_COLOR(image.pixelColor(40, 200),
                          kittest::blend(kivo::theme::surface2, kivo::theme::background, 0.35));
    }
};

QTEST_MAIN(TestShellDark)
#include "tst_shell_dark.moc"
