// The race control page opens the car dialog from a card and the stations
// dialog from its buttons: window-modal, deleted on close.

#include "racedialogrig.h"

#include "kivoui/pill.h"
#include "race/ui/racecardialog.h"
#include "race/ui/racecarcard.h"
#include "race/ui/racecontrolpage.h"
#include "race/ui/racestationsdialog.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using kivotest::RaceDialogRig;

// Builds a race control page over a rig with a chosen station list, fires the signals a user's
// click would cause and looks up the resulting dialog among the page's children. Each dialog is
// held in a QPointer, which turns null once the object is deleted, so closing can be followed
// through to deletion. The dialog must be gone before the next one is looked up, or findChild()
// could return the old one.
class TstRacePageDialogs : public QObject
{
    Q_OBJECT

private slots:
    void cardOpensItsCarNumberedByPlace();
    void stationsButtonAndPillOpenTheStationsDialog();
};

void TstRacePageDialogs::cardOpensItsCarNumberedByPlace()
{
    RaceDialogRig rig;
    // The second list holds the included ids in another order than the stations, so the numbering
    // can't simply follow it.
    rig.build({{"aaaa0001", "Alpha", "127.0.0.91", 12345},
               {"bbbb0002", "Beta", "127.0.0.92", 12345},
               {"cccc0003", "Gamma", "127.0.0.93", 12345}},
              {"cccc0003", "aaaa0001"});
    auto *page = new velarc::RaceControlPage(rig.control.get(), &rig.window);
    page->show();
    // Included in station-list order: Alpha is car 01, Gamma car 02.
    velarc::RaceCarCard *gamma = nullptr;
    for (auto *card : page->findChildren<velarc::RaceCarCard *>()) {
        if (card->stationId() == QLatin1String("cccc0003"))
            gamma = card;
    }
    QVERIFY(gamma);
    emit gamma->clicked();
    // The dialog is looked up as soon as the signal returns, so it has to open without blocking; a
    // nested exec() would hang here.
    QPointer<velarc::RaceCarDialog> d = page->findChild<velarc::RaceCarDialog *>();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("02 · Gamma"));
    QCOMPARE(d->stationId(), QStringLiteral("cccc0003"));
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowModality(), Qt::WindowModal);
    QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
    d->reject();
    QTRY_VERIFY(!d);

    // Excluding Alpha makes Gamma car 01.
    rig.control->setIncluded("aaaa0001", false);
    // The card is looked up again, so the test doesn't rely on the old one surviving the change.
    for (auto *card : page->findChildren<velarc::RaceCarCard *>()) {
        if (card->stationId() == QLatin1String("cccc0003"))
            gamma = card;
    }
    emit gamma->clicked();
    d = page->findChild<velarc::RaceCarDialog *>();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("01 · Gamma"));
    d->reject();
    QTRY_VERIFY(!d);
}

void TstRacePageDialogs::stationsButtonAndPillOpenTheStationsDialog()
{
    RaceDialogRig rig;
    // With no stations at all the dialog must still open from both places.
    rig.build({}, {});
    auto *page = new velarc::RaceControlPage(rig.control.get(), &rig.window);
    page->show();
    page->findChild<QPushButton *>("stationsButton")->click();
    QPointer<velarc::RaceStationsDialog> d = page->findChild<velarc::RaceStationsDialog *>();
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowModality(), Qt::WindowModal);
    QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
    d->reject();
    QTRY_VERIFY(!d);

    emit page->findChild<kivo::Pill *>("safetyLinkPill")->clicked();
    d = page->findChild<velarc::RaceStationsDialog *>();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Race control stations"));
    d->reject();
    QTRY_VERIFY(!d);
}

QTEST_MAIN(TstRacePageDialogs)
#include "tst_racepagedialogs.moc"
