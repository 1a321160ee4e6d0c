// The race control page against race control: counts, the all-cars cap,
// STOP ALL and Resume all with their toasts, the cards' rebuild and the
// refresh that runs only while the page is shown.

#include "racewidgetrig.h"

#include "kivoui/pill.h"
#include "kivoui/toast.h"
#include "race/ui/racecarcard.h"
#include "race/ui/racecontrolpage.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using racewidgettest::RaceWidgetRig;
using velarc::RaceControlPage;
using velarc::RaceStationState;

namespace {

// Ends the whole run when the widget is missing. QVERIFY cannot be used here, since it returns
// without a value, and a null pointer would crash later with no hint at the name.
template<typename T>
T *part(QWidget *page, const QString &name)
{
    T *w = page->findChild<T *>(name);
    if (!w)
        qFatal("no %s", qPrintable(name));
    return w;
}

QString labelText(QWidget *page, const char *name)
{
    return part<QLabel>(page, QLatin1String(name))->text();
}

QPushButton *button(QWidget *page, const char *name)
{
    return part<QPushButton>(page, QLatin1String(name));
}

// The toast belongs to the window and not to the page. No toast yet gives an empty string, which
// the tests use as the sign that nothing was reported.
QString toastText(QWidget *page)
{
    auto *toast = page->window()->findChild<kivo::Toast *>(QStringLiteral("kivoToast"));
    return toast ? toast->text() : QString();
}

// Cards in grid order, as the director sees them.
QList<velarc::RaceCarCard *> cardsInOrder(QWidget *page)
{
    // The grid places new cards on the next layout pass.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QList<velarc::RaceCarCard *> cards = page->findChildren<velarc::RaceCarCard *>();
    // Hidden cards are left out because a card that was taken off the page may still exist as a
    // child until it is deleted.
    cards.erase(std::remove_if(cards.begin(), cards.end(), [](velarc::RaceCarCard *c) { return c->isHidden(); }),
                cards.end());
    // Sorts by row and then by column. This relies on the cards of one row having the same y, and
    // on the layout passes above having placed them.
    std::sort(cards.begin(), cards.end(), [](QWidget *a, QWidget *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    return cards;
}

QString numberOf(QWidget *card)
{
    return card->findChild<QLabel *>(QStringLiteral("carNumber"))->text();
}

// A page on its own window with n scripted car stations, all online.
struct PageRig
{
    // The station list has to be in the settings before build(), since RaceControl reads it when
    // it is made. Nothing connects yet: showing the page starts race control, so a test can still
    // change a station's loungeState or responder after this constructor.
    explicit PageRig(int n, int speedUp = 1)
        : rig(n)
    {
        rig.writeStations(n);
        for (int i = 0; i < n; ++i)
            stations.append(rig.script(i));
        rig.build(speedUp);
        page = new RaceControlPage(rig.control.get(), &window);
        window.resize(1000, 800);
        // The window has no layout that would size the page, so the page gets its size separately.
        // The fixed width also keeps the grid of cards the same from run to run.
        page->resize(1000, 800);
    }
    // Shows the window first, because that opens the links; waiting without it would time out. The
    // refresh at the end brings the page up to date at once, whatever its refresh interval is.
    bool showAndWaitOnline()
    {
        window.show();
        for (int i = 0; i < stations.size(); ++i) {
            if (!rig.waitForState(i, RaceStationState::Online))
                return false;
        }
        page->refresh();
        return true;
    }
    velarc::RaceControl &rc() { return *rig.control; }

    RaceWidgetRig rig;
    QList<kivotest::ScriptedStation *> stations;
    // Declared after the rig and therefore destroyed before it. The page is a child of the window
    // and goes with it, while the RaceControl it points to still exists.
    QWidget window;
    RaceControlPage *page = nullptr;
};

} // namespace

// The stations, scripted or real, are what the tests change; the page is then read through the
// object names of its widgets. Records change as messages arrive, but counts and buttons follow on
// a refresh, so many checks call refresh() inside the wait.
class TestRaceControlPage : public QObject
{
    Q_OBJECT
private slots:
    void emptyPageOffersToChooseStations();
    void allCarsCapFollowsTheReadyStations_data();
    void allCarsCapFollowsTheReadyStations();
    void countsAndSafetyLinkPill();
    void stopAllReachesEveryRealStation();
    void stopAllToastsWhatDidNotStop();
    void resumeAllNeedsASecondClickInTime();
    void cardsAreRebuiltOnlyWhenTheIncludedListChanges();
    void refreshRunsOnlyWhileShown();
};

// An empty list must still start race control when the page is shown, and must leave every control
// locked with nothing to act on.
void TestRaceControlPage::emptyPageOffersToChooseStations()
{
    RaceWidgetRig rig(1);
    velarc::RaceControl &rc = rig.build();
    QWidget window;
    auto *page = new RaceControlPage(&rc, &window);
    QVERIFY(!rc.isStarted());
    window.show();
    QVERIFY(rc.isStarted());
    QVERIFY(part<QWidget>(page, QStringLiteral("noStationsCard"))->isVisible());
    for (const char *count : {"runningCount", "stoppedCount", "notReadyCount"})
        QCOMPARE(labelText(page, count), QStringLiteral("0"));
    // The number is the cap in percent and also the end of the button's object name; 0 is the
    // button labelled "Off". With no ready station none may look chosen, not even "Off".
    for (int p : {0, 75, 50, 30}) {
        QPushButton *cap = part<QPushButton>(page, QStringLiteral("allCarsCap%1").arg(p));
        QVERIFY(!cap->isEnabled());
        QVERIFY(!cap->isChecked());
    }
    QCOMPARE(button(page, "allCarsCap0")->text(), QStringLiteral("Off"));
    QCOMPARE(button(page, "allCarsCap75")->text(), QStringLiteral("75%"));
    QCOMPARE(labelText(page, "allCarsCapNote"), QString());
    QPushButton *stopAll = button(page, "stopAllButton");
    QVERIFY(!stopAll->isEnabled());
    QCOMPARE(stopAll->text(), QStringLiteral("■  STOP ALL"));
    QCOMPARE(stopAll->property("txState").toString(), QStringLiteral("locked"));
    QCOMPARE(stopAll->property("big").toBool(), true);
    QVERIFY(!button(page, "resumeAllButton")->isEnabled());
    QCOMPARE(button(page, "resumeAllButton")->text(), QStringLiteral("Resume all"));
    QVERIFY(page->findChildren<velarc::RaceCarCard *>().isEmpty());
}

// The checked column names the button expected to be down, and -1 means none. That is the case for
// differing caps and for 40, which is a valid shared cap but has no button of its own.
void TestRaceControlPage::allCarsCapFollowsTheReadyStations_data()
{
    QTest::addColumn<QList<int>>("caps");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("checked");
    QTest::newRow("mixed") << QList<int>{50, 30} << "Mixed" << -1;
    QTest::newRow("no limit") << QList<int>{0, 0} << "No limit" << 0;
    QTest::newRow("shared 50") << QList<int>{50, 50} << "Max 50% throttle" << 50;
    QTest::newRow("shared 40 set elsewhere") << QList<int>{40, 40} << "Max 40% throttle" << -1;
}

void TestRaceControlPage::allCarsCapFollowsTheReadyStations()
{
    QFETCH(QList<int>, caps);
    QFETCH(QString, note);
    QFETCH(int, checked);
    // One station more than there are caps; the last one becomes the helicopter.
    PageRig r(int(caps.size()) + 1);
    for (int i = 0; i < caps.size(); ++i) {
        r.stations[i]->loungeState.insert(QStringLiteral("pitLimiter"), caps[i] > 0);
        // A cap of 0 is written as a switched-off limiter that still has 30 percent stored. The
        // note must say "No limit" then, which shows that the flag decides and not the number.
        r.stations[i]->loungeState.insert(QStringLiteral("pitLimiterPercent"), caps[i] > 0 ? caps[i] : 30);
    }
    // A helicopter station is not ready and has no say in the note.
    r.stations.last()->loungeState.insert(QStringLiteral("supported"), false);
    r.stations.last()->loungeState.insert(QStringLiteral("pitLimiter"), true);
    QVERIFY(r.showAndWaitOnline());
    QCOMPARE(labelText(r.page, "allCarsCapNote"), note);
    for (int p : {0, 75, 50, 30}) {
        QPushButton *cap = part<QPushButton>(r.page, QStringLiteral("allCarsCap%1").arg(p));
        QVERIFY(cap->isEnabled());
        QCOMPARE(cap->isChecked(), p == checked);
    }

    // Clicking a cap sends it to the ready stations; the buttons follow their answers.
    QTest::mouseClick(button(r.page, "allCarsCap75"), Qt::LeftButton);
    // The exact text can be searched for because QJsonObject writes its keys in sorted order.
    // Switching off, further down, sends the flag without a percentage.
    const QString sent = QStringLiteral(R"({"data":{"enabled":true,"percent":75},"event":"set_lounge_pit_limiter"})");
    for (int i = 0; i < caps.size(); ++i)
        QVERIFY(kivotest::waitFor([&] { return r.stations[i]->received.contains(sent); }));
    QVERIFY(!r.stations.last()->received.join(QString()).contains(QLatin1String("set_lounge_pit_limiter")));
    // The refresh belongs inside the wait: the answers arrive one after another, and the button
    // shows as checked when the records of the ready stations agree on 75.
    QVERIFY(kivotest::waitFor([&] {
        r.page->refresh();
        return button(r.page, "allCarsCap75")->isChecked();
    }));
    QCOMPARE(labelText(r.page, "allCarsCapNote"), QStringLiteral("Max 75% throttle"));
    QTest::mouseClick(button(r.page, "allCarsCap0"), Qt::LeftButton);
    const QString off = QStringLiteral(R"({"data":{"enabled":false},"event":"set_lounge_pit_limiter"})");
    QVERIFY(kivotest::waitFor([&] { return r.stations[0]->received.contains(off); }));
    QVERIFY(kivotest::waitFor([&] {
        r.page->refresh();
        return labelText(r.page, "allCarsCapNote") == QLatin1String("No limit");
    }));
    QVERIFY(button(r.page, "allCarsCap0")->isChecked());
    QVERIFY(!button(r.page, "allCarsCap75")->isChecked());
}

// The four stations cover the cases one by one: running, stopped, online but unsupported, and
// without race control. The last two both count as not ready, which gives 1, 1 and 2.
void TestRaceControlPage::countsAndSafetyLinkPill()
{
    PageRig r(4);
    r.stations[1]->loungeState.insert(QStringLiteral("stopped"), true);
    r.stations[2]->loungeState.insert(QStringLiteral("supported"), false);
    // Every request is turned down as unknown, with "source" naming the request that failed. Race
    // control takes that as NoRaceControl.
    r.stations[3]->setResponder([](const QJsonObject &request, const QString &) -> QStringList {
        const QString event = request.value(QStringLiteral("event")).toString();
        return {kivotest::ScriptedStation::compact(
            {{"event", "error"}, {"source", event}, {"message", "Unknown event: " + event}})};
    });
    // showAndWaitOnline() cannot be used here because the fourth station does not get to Online.
    r.window.show();
    QVERIFY(r.rig.waitForState(0, RaceStationState::Online));
    QVERIFY(r.rig.waitForState(1, RaceStationState::Online));
    QVERIFY(r.rig.waitForState(2, RaceStationState::Online));
    QVERIFY(r.rig.waitForState(3, RaceStationState::NoRaceControl));
    r.page->refresh();
    QCOMPARE(labelText(r.page, "runningCount"), QStringLiteral("1"));
    QCOMPARE(labelText(r.page, "stoppedCount"), QStringLiteral("1"));
    QCOMPARE(labelText(r.page, "notReadyCount"), QStringLiteral("2"));
    QVERIFY(!part<QWidget>(r.page, QStringLiteral("noStationsCard"))->isVisible());
    QVERIFY(button(r.page, "stopAllButton")->isEnabled());
    QCOMPARE(button(r.page, "stopAllButton")->property("txState").toString(), QStringLiteral("stop"));
    // One stopped car among the ready ones is enough to enable Resume all.
    QVERIFY(button(r.page, "resumeAllButton")->isEnabled());
    QCOMPARE(button(r.page, "resumeAllButton")->property("txState").toString(), QString());

    auto *pill = part<kivo::Pill>(r.page, QStringLiteral("safetyLinkPill"));
    QCOMPARE(pill->text(), QStringLiteral("Safety link off"));
    QCOMPARE(pill->tone(), kivo::Tone::Neutral);
    QVERIFY(!pill->isPulsing());
    QCOMPARE(pill->toolTip(), QStringLiteral("Safety link: every car stops if this KIVO stops talking to it"));
    // The pill shows race control's own setting, so it changes with the next refresh and does not
    // wait for the stations to confirm.
    r.rc().setWatchdog(true, 2000);
    r.page->refresh();
    QCOMPARE(pill->text(), QStringLiteral("Safety link on"));
    QCOMPARE(pill->tone(), kivo::Tone::Success);
    QVERIFY(pill->isPulsing());
    r.rc().setWatchdog(false, 2000);
}

// Goes through the page to three station processes and back: the click must reach the processes,
// and their answers must come back into the counts.
void TestRaceControlPage::stopAllReachesEveryRealStation()
{
    RaceWidgetRig rig(3);
    QList<kivotest::StationProcess *> real;
    for (int i = 0; i < 3; ++i)
        real.append(new kivotest::StationProcess(RaceWidgetRig::hostOf(i), rig.port, {}));
    // All processes are started before any is waited for, so their start-up times overlap. The
    // wait below looks for the LISTENING line of each, since connecting sooner would find no
    // server.
    for (kivotest::StationProcess *s : real)
        s->start(0);
    QVERIFY(kivotest::waitFor(
        [&] {
            for (kivotest::StationProcess *s : real) {
                if (s->lines().filter(QStringLiteral("LISTENING")).isEmpty())
                    return false;
            }
            return true;
        },
        30000));
    rig.writeStations(3);
    velarc::RaceControl &rc = rig.build();
    QWidget window;
    auto *page = new RaceControlPage(&rc, &window);
    window.show();
    for (int i = 0; i < 3; ++i)
        QVERIFY(rig.waitForState(i, RaceStationState::Online));
    page->refresh();
    QCOMPARE(labelText(page, "runningCount"), QStringLiteral("3"));

    QTest::mouseClick(button(page, "stopAllButton"), Qt::LeftButton);
    for (kivotest::StationProcess *s : real)
        QVERIFY(kivotest::waitFor([s] { return s->lastStopped(); }, 10000));
    QVERIFY(kivotest::waitFor([&] {
        page->refresh();
        return labelText(page, "stoppedCount") == QLatin1String("3");
    }));
    // A toast appears when something went wrong; a complete stop is visible in the counts and
    // stays quiet.
    QCOMPARE(toastText(page), QString());

    // Resume all brings them back, after its confirmation.
    QTest::mouseClick(button(page, "resumeAllButton"), Qt::LeftButton);
    // The first click arms the button and the second one, inside the confirmation time, sends the
    // release.
    QTest::mouseClick(button(page, "resumeAllButton"), Qt::LeftButton);
    for (kivotest::StationProcess *s : real)
        QVERIFY(kivotest::waitFor([s] { return !s->lastStopped(); }, 10000));
    QVERIFY(kivotest::waitFor([&] {
        page->refresh();
        return labelText(page, "runningCount") == QLatin1String("3");
    }));
    QCOMPARE(toastText(page), QString());
    // The order matters: the page uses the RaceControl and goes first, then the links are closed,
    // and the processes are ended last so that they are still there for the closing messages.
    delete page;
    rig.control->shutdown();
    qDeleteAll(real);
}

// Covers the two messages of STOP ALL: some cars did not confirm, and there was no car to ask.
void TestRaceControlPage::stopAllToastsWhatDidNotStop()
{
    PageRig r(2, 10);
    // The second station never answers a stop: it times out.
    kivotest::ScriptedStation *mute = r.stations[1];
    mute->setResponder([mute](const QJsonObject &request, const QString &text) -> QStringList {
        if (request.value(QStringLiteral("event")).toString() == QLatin1String("action_lounge_stop"))
            return {};
        return mute->defaultAnswer(request, text);
    });
    // A minute is longer than the test runs, so the page does not refresh by itself. The second
    // half needs this, because there the button must still show the old state.
    r.page->setRefreshInterval(60000);
    QVERIFY(r.showAndWaitOnline());
    QTest::mouseClick(button(r.page, "stopAllButton"), Qt::LeftButton);
    QVERIFY(kivotest::waitFor([&] { return !toastText(r.page).isEmpty(); }, 10000));
    // One station confirmed and the other timed out, so commandAll reports 2 asked and 1 agreed.
    // Both did receive the command, as the two counts below show.
    QCOMPARE(toastText(r.page), QStringLiteral("Stopped 1 of 2 cars — check the others"));
    QCOMPARE(r.stations[0]->countOf(QStringLiteral("action_lounge_stop")), 1);
    QCOMPARE(mute->countOf(QStringLiteral("action_lounge_stop")), 1);

    // Both gone since the last refresh: the button still looks ready.
    r.stations[0]->setSilent(true);
    for (kivotest::ScriptedStation *s : r.stations)
        s->abortClients();
    QVERIFY(r.rig.waitForState(0, RaceStationState::Unreachable));
    QVERIFY(r.rig.waitForState(1, RaceStationState::Unreachable));
    QVERIFY(button(r.page, "stopAllButton")->isEnabled());
    // The page asks race control at the moment of the click and does not rely on what the button
    // shows. The total is 0, the callback runs within the click, and the toast can be read right
    // after it.
    QTest::mouseClick(button(r.page, "stopAllButton"), Qt::LeftButton);
    QCOMPARE(toastText(r.page), QStringLiteral("No cars online to stop"));
}

// Resuming sets cars moving again, so it takes two clicks within a set time. The test goes through
// a time-out, a confirmed resume with one refusal, and the disabled button.
void TestRaceControlPage::resumeAllNeedsASecondClickInTime()
{
    PageRig r(2, 10);
    for (kivotest::ScriptedStation *s : r.stations)
        s->loungeState.insert(QStringLiteral("stopped"), true);
    kivotest::ScriptedStation *refusing = r.stations[1];
    refusing->setResponder([refusing](const QJsonObject &request, const QString &text) -> QStringList {
        const QString event = request.value(QStringLiteral("event")).toString();
        // An error naming the request counts as a refusal, so this station was asked but did not
        // agree. That makes the toast "1 of 2" without waiting for a time-out.
        if (event == QLatin1String("action_lounge_release"))
            return {kivotest::ScriptedStation::compact({{"event", "error"}, {"source", event}, {"message", "No"}})};
        return refusing->defaultAnswer(request, text);
    });
    // Short enough to let the confirmation run out in the test, yet long enough for two clicks in
    // a row.
    r.page->setResumeConfirmInterval(300);
    r.page->setRefreshInterval(60000);
    QVERIFY(r.showAndWaitOnline());
    QPushButton *resume = button(r.page, "resumeAllButton");
    QVERIFY(resume->isEnabled());

    // One click only arms; the timer running out disarms.
    QTest::mouseClick(resume, Qt::LeftButton);
    QCOMPARE(resume->text(), QStringLiteral("Click again to resume"));
    QCOMPARE(resume->property("txState").toString(), QStringLiteral("go"));
    QTRY_COMPARE(resume->text(), QStringLiteral("Resume all"));
    QCOMPARE(resume->property("txState").toString(), QString());
    QCOMPARE(r.stations[0]->countOf(QStringLiteral("action_lounge_release")), 0);

    // A click after the time-out arms again; the next one within it sends.
    QTest::mouseClick(resume, Qt::LeftButton);
    QCOMPARE(resume->text(), QStringLiteral("Click again to resume"));
    QTest::mouseClick(resume, Qt::LeftButton);
    // The button goes back to its normal text with the second click and does not wait for the
    // answers; the toast comes when both are in.
    QCOMPARE(resume->text(), QStringLiteral("Resume all"));
    QVERIFY(kivotest::waitFor([&] { return !toastText(r.page).isEmpty(); }));
    QCOMPARE(toastText(r.page), QStringLiteral("Resumed 1 of 2 cars"));
    // Exactly one message without a "data" key: neither the click that timed out nor the one that
    // armed again has sent anything.
    QCOMPARE(r.stations[0]->received.filter(QStringLiteral("action_lounge_release")),
             QStringList{QStringLiteral(R"({"event":"action_lounge_release"})")});
    QCOMPARE(refusing->countOf(QStringLiteral("action_lounge_release")), 1);

    // With no ready car stopped it stays disabled and cannot be armed.
    for (kivotest::ScriptedStation *s : r.stations) {
        s->loungeState.insert(QStringLiteral("stopped"), false);
        s->sendToAll(QJsonObject{{"event", "event_lounge_state"}, {"data", s->loungeState}});
    }
    QVERIFY(r.rig.waitForLounge(1, QStringLiteral("stopped"), false));
    QVERIFY(r.rig.waitForLounge(0, QStringLiteral("stopped"), false));
    // The records are up to date, but automatic refreshes are a minute apart in this test, so the
    // button needs this call to change.
    r.page->refresh();
    QVERIFY(!resume->isEnabled());
    // A disabled button ignores the click, so the text must stay as it is and not turn into the
    // question.
    QTest::mouseClick(resume, Qt::LeftButton);
    QCOMPARE(resume->text(), QStringLiteral("Resume all"));
}

// Compares the card pointers and not just their texts, which shows whether a card was kept or
// replaced by a new one.
void TestRaceControlPage::cardsAreRebuiltOnlyWhenTheIncludedListChanges()
{
    PageRig r(3);
    QVERIFY(r.showAndWaitOnline());
    QList<velarc::RaceCarCard *> cards = cardsInOrder(r.page);
    QCOMPARE(cards.size(), 3);
    QCOMPARE(numberOf(cards[2]), QStringLiteral("03"));

    // A rename or a driver changes the list's texts, not its cards.
    r.rc().renameStation(RaceWidgetRig::idOf(1), QStringLiteral("Pit lane"));
    r.rc().setDriver(RaceWidgetRig::idOf(0), QStringLiteral("Ada"));
    // The same pointers in the same order mean that no card was rebuilt, while the new name is
    // already on the existing card.
    QCOMPARE(cardsInOrder(r.page), cards);
    QCOMPARE(cards[1]->findChild<QLabel *>(QStringLiteral("carName"))->text(), QStringLiteral("Pit lane"));

    // Excluding the first deletes its card and renumbers the others.
    QPointer<velarc::RaceCarCard> first = cards[0];
    r.rc().setIncluded(RaceWidgetRig::idOf(0), false);
    QTRY_VERIFY(first.isNull());
    QList<velarc::RaceCarCard *> after = cardsInOrder(r.page);
    QCOMPARE(after, (QList<velarc::RaceCarCard *>{cards[1], cards[2]}));
    // The number is the position among the included cars and not a fixed property of the station:
    // 02 and 03 move up to 01 and 02.
    QCOMPARE(numberOf(after[0]), QStringLiteral("01"));
    QCOMPARE(numberOf(after[1]), QStringLiteral("02"));

    // Included again it gets a new card, in station-list order.
    r.rc().setIncluded(RaceWidgetRig::idOf(0), true);
    after = cardsInOrder(r.page);
    QCOMPARE(after.size(), 3);
    // The station returns to the front although it was included last, because the grid follows the
    // station list. The other two cards are the same objects as before and count up to 02 and 03
    // again.
    QCOMPARE(after[0]->stationId(), RaceWidgetRig::idOf(0));
    QVERIFY(after[1] == cards[1] && after[2] == cards[2]);
    QCOMPARE(numberOf(after[2]), QStringLiteral("03"));

    r.rc().clearIncluded();
    QTRY_VERIFY(r.page->findChildren<velarc::RaceCarCard *>().isEmpty());
    QVERIFY(part<QWidget>(r.page, QStringLiteral("noStationsCard"))->isVisible());
}

// Live values arrive without a signal, so the cards depend on the page's timer. It must rest while
// the page is hidden, and the page must catch up as soon as it is shown.
void TestRaceControlPage::refreshRunsOnlyWhileShown()
{
    PageRig r(1);
    r.page->setRefreshInterval(10);
    QVERIFY(!r.rc().isStarted());
    QVERIFY(r.showAndWaitOnline());
    auto *gear = r.page->findChild<QLabel *>(QStringLiteral("carGear"));
    // Waits until the value is in race control's record and not on the card, so that a label that
    // stays at the old value is down to the page alone.
    auto setGear = [&](int g) {
        r.stations[0]->sendToAll(QJsonObject{{"event", "event_lounge_live"}, {"data", QJsonObject{{"gear", g}}}});
        QVERIFY(kivotest::waitFor([&] { return r.rc().station(RaceWidgetRig::idOf(0))->live.value("gear") == g; }));
    };
    setGear(3);
    QTRY_COMPARE(gear->text(), QStringLiteral("3"));

    r.page->hide();
    setGear(5);
    // The condition is never met on purpose, so this just runs the event loop for 100 ms, enough
    // for several of the 10 ms refreshes if the timer were still running.
    kivotest::waitFor([] { return false; }, 100);
    QCOMPARE(gear->text(), QStringLiteral("3"));
    r.page->show();
    // Compared without waiting: showing the page refreshes it at once instead of leaving the old 3
    // until the next timer tick.
    QCOMPARE(gear->text(), QStringLiteral("5"));
}

// The page is made of widgets, so this test needs the full QApplication.
QTEST_MAIN(TestRaceControlPage)
#include "tst_racecontrolpage.moc"
