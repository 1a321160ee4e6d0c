// The helicopter page inside the main window: page 4, reloaded each time
// helicopter mode opens, with the controls whose dialog is not built held.

#include "app/unbuiltcontrols.h"
#include "app/windowrig.h"
#include "heli/helicoptersetupwidget.h"
#include "kivoui/listrow.h"
#include "kivoui/pagestack.h"

#include <QtTest>

using apptest::WindowRig;
using velarc::HelicopterSetupWidget;

class TestHeliMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void pageFourIsTheHelicopterPage()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        HelicopterSetupWidget *page = win.helicopterPage();
        QVERIFY(page);
        QVERIFY(win.pageStack()->widget(MainWindow::HelicopterPage)->isAncestorOf(page));
        // The telemetry dialog is not built yet: its row is held disabled.
        kivo::ListRow *telemetry = page->configureRow(QStringLiteral("Telemetry"));
        QVERIFY(telemetry);
        QVERIFY(!telemetry->isEnabled());
        QCOMPARE(telemetry->toolTip(), velarc::UnbuiltControls::tooltip());
        telemetry->setEnabled(true);
        QVERIFY(!telemetry->isEnabled());
        QVERIFY(page->configureRow(QStringLiteral("Curves"))->isEnabled());
    }

    void openingHelicopterModeReloadsThePage()
    {
        WindowRig w(false);
        WindowRig::acceptDisclaimer();
        MainWindow &win = w.open();
        HelicopterSetupWidget *page = win.helicopterPage();
        const QString heli =
            w.profiles().activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        velarc::HelicopterConfig cfg = w.controller().helicopterConfig();
        cfg.fly.motorChannel = 9;
        w.controller().setHelicopterConfig(cfg);
        w.profiles().activateProfileForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Car"));
        QVERIFY(page->cachedConfig().fly.motorChannel != 9);

        win.openProduct(QStringLiteral("rc_helicopter"));
        QCOMPARE(win.currentPage(), int(MainWindow::HelicopterPage));
        QCOMPARE(w.profiles().activeProfile()->id, heli);
        QCOMPARE(page->cachedConfig().fly.motorChannel, 9);
    }
};

QTEST_MAIN(TestHeliMainWindow)
#include "tst_helimainwindow.moc"
