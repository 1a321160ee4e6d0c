// The helicopter page inside the main window: page 4, reloaded each time
// helicopter mode opens; its Telemetry row opens the telemetry dialog.

#include "app/windowrig.h"
#include "heli/helicoptersetupwidget.h"
#include "kivoui/listrow.h"
#include "kivoui/pagestack.h"
#include "link/ui/transmissionview.h"

#include <QApplication>
#include <QTimer>

#include <QtTest>

using apptest::WindowRig;
using velarc::HelicopterSetupWidget;

// Each test opens a window through its own WindowRig and asks that window for the helicopter page,
// so the wiring inside the main window is tested and not the page alone.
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
        // The Telemetry row opens the telemetry dialog on the page's controller.
        kivo::ListRow *telemetry = page->configureRow(QStringLiteral("Telemetry"));
        QVERIFY(telemetry);
        QVERIFY(telemetry->isEnabled());
        QString opened;
        // The title is compared right after the emit, so the row's signal has to run the dialog's
        // event loop before it returns. The timer is therefore started first: it fires inside that
        // loop, notes the title and rejects the dialog. Without it the test would hang at the
        // emit.
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *d = qobject_cast<velarc::TransmissionView *>(QApplication::activeModalWidget())) {
                opened = d->windowTitle();
                d->reject();
            }
        });
        closer.start();
        emit telemetry->clicked();
        QCOMPARE(opened, QStringLiteral("Telemetry"));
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
        // Guards the last check: if the page already held 9 here, the test would pass without any
        // reload.
        QVERIFY(page->cachedConfig().fly.motorChannel != 9);

        win.openProduct(QStringLiteral("rc_helicopter"));
        QCOMPARE(win.currentPage(), int(MainWindow::HelicopterPage));
        // The same id shows that the existing helicopter profile became active again and that no
        // second one was created.
        QCOMPARE(w.profiles().activeProfile()->id, heli);
        QCOMPARE(page->cachedConfig().fly.motorChannel, 9);
    }
};

QTEST_MAIN(TestHeliMainWindow)
#include "tst_helimainwindow.moc"
