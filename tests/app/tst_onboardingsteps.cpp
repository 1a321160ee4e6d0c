// The setup guide builds its later pages over the first turns of the event
// loop: shown and left to build, it must end up as one built at once, page by
// page, and an early question about a later page must find it built.

#include "app/onboardingwizard.h"
#include "sim/controllerrig.h"
#include "sim/listedport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using kivotest::ControllerRig;
using velarc::OnboardingWizard;

namespace {

// Every widget of a page as text: kind, name, what it shows, its style and
// where it sits.
QStringList describe(QWidget *page)
{
    QStringList lines;
    const auto widgets = page->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QString line = QStringLiteral("%1 %2 enabled=%3 hidden=%4 style=[%5] geometry=%6,%7 %8x%9 hint=%10x%11")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                           .arg(w->isEnabled())
                           .arg(w->isHidden())
                           .arg(w->styleSheet())
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(w->sizeHint().width())
                           .arg(w->sizeHint().height());
        if (auto *label = qobject_cast<QLabel *>(w))
            line += QStringLiteral(" text=") + label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            line += QStringLiteral(" text=%1 checked=%2").arg(button->text()).arg(button->isChecked());
        if (auto *push = qobject_cast<QPushButton *>(w))
            line += QStringLiteral(" default=%1").arg(push->isDefault());
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                line += QStringLiteral(" item=%1|%2").arg(combo->itemText(i), combo->itemData(i).toString());
            line += QStringLiteral(" current=%1").arg(combo->currentIndex());
        }
        if (auto *bar = qobject_cast<QProgressBar *>(w))
            line += QStringLiteral(" range=%1..%2 value=%3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
        lines << line;
    }
    return lines;
}

// The focusable widgets in Tab order, from the Back button round.
QStringList tabOrder(OnboardingWizard &w)
{
    QStringList names;
    QWidget *at = w.backButton();
    do {
        if (at->focusPolicy() != Qt::NoFocus)
            names << QString::fromLatin1(at->metaObject()->className()) + QLatin1Char(':') + at->objectName();
        at = at->nextInFocusChain();
    } while (at != w.backButton());
    return names;
}

void showPage(OnboardingWizard &w, int index)
{
    w.pages()->setCurrentIndex(index);
    w.onTick();
    w.layout()->activate();
    QCoreApplication::processEvents();
}

} // namespace

class TestOnboardingSteps : public QObject
{
    Q_OBJECT
private slots:
    void builtInStepsMatchesBuiltAtOnce_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("welcome") << int(OnboardingWizard::WelcomePage);
        QTest::newRow("power") << int(OnboardingWizard::PowerPage);
        QTest::newRow("transmitter") << int(OnboardingWizard::TransmitterPage);
        QTest::newRow("connect controls") << int(OnboardingWizard::ConnectControlsPage);
        QTest::newRow("map controls") << int(OnboardingWizard::MapControlsPage);
        QTest::newRow("check inputs") << int(OnboardingWizard::CheckInputsPage);
        QTest::newRow("done") << int(OnboardingWizard::DonePage);
    }

    void builtInStepsMatchesBuiltAtOnce()
    {
        QFETCH(int, page);
        ControllerRig rig;
        kivotest::ListedPort listed(rig.transmitter().slavePath(), QStringLiteral("ORN Transmitter"));

        OnboardingWizard atOnce(&rig.controller());
        atOnce.pages();
        QVERIFY(atOnce.isBuilt());
        atOnce.show();

        OnboardingWizard stepped(&rig.controller());
        QVERIFY(!stepped.isBuilt());
        QCOMPARE(stepped.currentIndex(), 0);
        stepped.show();
        // Only turns of the loop build it: nothing here asks for a page. Each
        // turn waits for what comes next, the steps being a tick apart.
        for (int turn = 0; turn < 1000 && !stepped.isBuilt(); ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(stepped.isBuilt());

        QCOMPARE(stepped.pages()->count(), OnboardingWizard::PageCount);
        QCOMPARE(tabOrder(stepped), tabOrder(atOnce));
        showPage(atOnce, page);
        showPage(stepped, page);
        QCOMPARE(stepped.size(), atOnce.size());
        QCOMPARE(describe(stepped.pages()->widget(page)), describe(atOnce.pages()->widget(page)));
        QCOMPARE(stepped.stepLabel()->text(), atOnce.stepLabel()->text());
        QCOMPARE(stepped.nextButton()->isEnabled(), atOnce.nextButton()->isEnabled());
    }

    void enterOnTheTransmitterPageStillRefreshesThePorts()
    {
        // The dialog picks its default button when shown, before that page is
        // built: Enter must still press Refresh there, as it always did.
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        w.show();
        for (int turn = 0; turn < 1000 && !w.isBuilt(); ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        w.pages()->setCurrentIndex(OnboardingWizard::TransmitterPage);
        auto *refresh = w.findChild<QPushButton *>(QStringLiteral("guideRefreshPortsBtn"));
        QVERIFY(refresh);
        QSignalSpy pressed(refresh, &QPushButton::clicked);
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(w.isVisible());
    }

    void nextWhileBuildingGoesToAWholePage()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        w.show();
        QVERIFY(!w.isBuilt());
        w.onNext();
        QVERIFY(w.isBuilt());
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::PowerPage));
        QVERIFY(w.pages()->currentWidget()->isVisible());
        QCOMPARE(w.stepLabel()->text(), QStringLiteral("Step 2 of 7"));
        QVERIFY(!w.nextButton()->isEnabled());
    }
};

QTEST_MAIN(TestOnboardingSteps)
#include "tst_onboardingsteps.moc"
