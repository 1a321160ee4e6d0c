// How the main window opens the setup guide and answers its two requests.

#include "app/onboardingwizard.h"
#include "app/pedalverificationdialog.h"
#include "kivoui/listrow.h"
#include "kivoui/txbutton.h"
#include "setup/axisconfigdialog.h"
#include "windowrig.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using apptest::DialogAnswer;
using apptest::WindowRig;
using velarc::DisclaimerDialog;
using velarc::OnboardingWizard;

// Each test arms its DialogAnswer objects before the step that opens the dialog, because the
// handler has to be waiting when the dialog appears. Flags and results are copied into locals
// inside the handlers and compared once the window has returned.
class TestSetupGuide : public QObject
{
    Q_OBJECT

private slots:
    void theFirstAcceptanceOpensTheGuide()
    {
        // The disclaimer is not accepted beforehand here, unlike in the tests that call
        // acceptDisclaimer, so opening the product has to ask.
        WindowRig w(false);
        MainWindow &win = w.open();
        DialogAnswer<OnboardingWizard> guide([](OnboardingWizard *d) { d->reject(); });
        {
            DialogAnswer<DisclaimerDialog> agree(DialogAnswer<DisclaimerDialog>::clickNamed(QStringLiteral("acceptBtn")));
            win.openProduct(QStringLiteral("rc_car"));
            QCOMPARE(agree.count, 1);
        }
        // From the event loop, after the page switch.
        QCOMPARE(guide.count, 0);
        // The page has already changed when openProduct returns, while the guide is still to come.
        // The order is disclaimer, page, guide.
        QCOMPARE(win.currentPage(), int(MainWindow::CarPage));
        QTRY_COMPARE(guide.count, 1);

        // Accepted before: neither dialog again.
        win.goBack();
        // A second counter starts at 0, so the guide already counted above cannot hide a repeat.
        DialogAnswer<OnboardingWizard> again([](OnboardingWizard *d) { d->reject(); });
        win.openProduct(QStringLiteral("rc_car"));
        QCOMPARE(win.currentPage(), int(MainWindow::CarPage));
        // An absence cannot be waited for with QTRY_COMPARE. The guide would come from the event
        // loop, so the loop runs for 100 ms before the count is read.
        QTest::qWait(100);
        QCOMPARE(again.count, 0);
    }

    void aDeclinedDisclaimerOpensNoGuide()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        DialogAnswer<OnboardingWizard> guide([](OnboardingWizard *d) { d->reject(); });
        DialogAnswer<DisclaimerDialog> decline(DialogAnswer<DisclaimerDialog>::clickNamed(QStringLiteral("declineBtn")));
        win.openProduct(QStringLiteral("rc_car"));
        // Shows that the disclaimer really appeared, so the zero below comes from the refusal and
        // not from a product that never opened.
        QCOMPARE(decline.count, 1);
        QTest::qWait(100);
        QCOMPARE(guide.count, 0);
    }

    void theSetupGuideRowOpensIt()
    {
        WindowRig::acceptDisclaimer();
        WindowRig w(false);
        MainWindow &win = w.open();
        auto *row = win.findChild<kivo::ListRow *>(QStringLiteral("setupGuideRow"));
        QVERIFY(row);
        QVERIFY(row->isEnabled());
        QVERIFY(row->toolTip().isEmpty());
        // Read inside the handler, while the dialog is certain to exist.
        QWidget *parent = nullptr;
        DialogAnswer<OnboardingWizard> guide([&](OnboardingWizard *d) {
            parent = d->parentWidget();
            d->reject();
        });
        // No waiting follows this click: the guide must have been opened and answered by the time
        // it returns.
        row->click();
        QCOMPARE(guide.count, 1);
        QCOMPARE(parent, &win);
    }

    // The axis dialog opens over the guide, which stays open behind it.
    void customizeOpensTheAxisDialogOnTop()
    {
        WindowRig::acceptDisclaimer();
        WindowRig w;
        MainWindow &win = w.open();
        bool guideOpenBehind = false;
        // This handler runs nested inside the guide's handler below, during the click on the
        // customize button, so it has to be armed first.
        DialogAnswer<velarc::AxisConfigDialog> axes([&](velarc::AxisConfigDialog *d) {
            auto *guide = win.findChild<OnboardingWizard *>();
            guideOpenBehind = guide && guide->isVisible();
            d->reject();
        });
        bool stayed = false;
        DialogAnswer<OnboardingWizard> guide([&](OnboardingWizard *d) {
            d->pages()->setCurrentIndex(OnboardingWizard::MapControlsPage);
            d->customizeButton()->click();
            // Read after the axis dialog has been rejected and before the guide is, so it shows
            // that closing the upper dialog left the guide on the same page.
            stayed = d->isVisible() && d->currentIndex() == OnboardingWizard::MapControlsPage;
            d->reject();
        });
        win.onOpenOnboarding();
        QCOMPARE(guide.count, 1);
        QCOMPARE(axes.count, 1);
        QVERIFY(guideOpenBehind);
        QVERIFY(stayed);
    }

    // "Start Transmission" presses the transmit button only when it shows
    // Go, so the pedal check comes first; a running or locked button is left.
    void startPressesTheTransmitButtonOnlyInGo_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("go") << int(kivo::TxButton::Go);
        QTest::newRow("locked") << int(kivo::TxButton::Locked);
        QTest::newRow("stop") << int(kivo::TxButton::Stop);
    }
    void startPressesTheTransmitButtonOnlyInGo()
    {
        QFETCH(int, state);
        WindowRig::acceptDisclaimer();
        // Locked: nothing plugged in that could be connected.
        WindowRig w(state != kivo::TxButton::Locked);
        MainWindow &win = w.open(1000000);
        // Go needs connected devices and a controller that is ready, Stop needs a running stream,
        // and Locked is what the rig gives with nothing done.
        if (state == kivo::TxButton::Go) {
            QVERIFY(w.connectAll());
            QTRY_VERIFY(w.controller().canStartTransmission());
        } else if (state == kivo::TxButton::Stop) {
            QVERIFY(w.startTransmission());
        }
        auto *tx = win.findChild<kivo::TxButton *>(QStringLiteral("startStopBtn"));
        QVERIFY(tx);
        // Refreshed by hand, so the comparison does not depend on when the window next updates the
        // button.
        win.updateUiState();
        QCOMPARE(int(tx->state()), state);

        bool guideOpenForCheck = false;
        // Armed in all three rows, though it may run only for Go. In the other two its count and
        // guideOpenForCheck must keep their initial values.
        DialogAnswer<velarc::PedalVerificationDialog> check([&](velarc::PedalVerificationDialog *d) {
            auto *guide = win.findChild<OnboardingWizard *>();
            guideOpenForCheck = guide && guide->isVisible();
            d->confirmBox()->setChecked(true);
            d->startButton()->click();
        });
        int starts = 0;
        int result = -1;
        DialogAnswer<OnboardingWizard> guide([&](OnboardingWizard *d) {
            // The dialog is also the context object, so the connection ends with it and cannot
            // touch the local counter later.
            connect(d, &OnboardingWizard::requestStartTransmission, d, [&] { ++starts; });
            d->pages()->setCurrentIndex(OnboardingWizard::DonePage);
            d->onTick();
            d->nextButton()->click();
            result = d->result();
        });
        win.onOpenOnboarding();
        QCOMPARE(guide.count, 1);
        // The guide sends its request once in every state. Whether the button is pressed is
        // decided by the window that receives it.
        QCOMPARE(starts, 1);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(check.count, state == kivo::TxButton::Go ? 1 : 0);
        QCOMPARE(guideOpenForCheck, state == kivo::TxButton::Go);
        // Go starts through the check; a running stream is not stopped.
        QCOMPARE(w.controller().isRunning(), state != kivo::TxButton::Locked);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestSetupGuide)
#include "tst_setupguide.moc"
