// The stations dialog against race control on the loopback network view:
// the list and its search, removing, including, adding and scanning.

#include "racedialogrig.h"

#include "kivoui/toggle.h"
#include "race/ui/racestationsdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using kivotest::RaceDialogRig;
using kivotest::ScriptedStation;
using kivotest::SeedStation;
using velarc::RaceStationsDialog;

namespace {

// Three stations on addresses where nothing listens; b and c included.
const QList<SeedStation> kThree = {
    {"aaaa0001", "Alpha", "127.0.0.71", 12345},
    {"bbbb0002", "pit lane", "127.0.0.72", 12345},
    {"cccc0003", "Gamma", "track-PC.lan", 12345},
};

// Holds one dialog over the shared rig and finds its widgets by object name, so the tests compare
// what the user would see with what race control stores. The lookups use `dialog` without a null
// check: call open() before any of them.
class StationsRig : public RaceDialogRig
{
public:
    // Race control is built first because the dialog takes it in its constructor. `port` goes on
    // to build(); tests that probe or scan pass the port their scripted stations listen on, the
    // others leave it at 0.
    RaceStationsDialog *open(const QList<SeedStation> &stations, const QStringList &included, int port = 0)
    {
        build(stations, included, port);
        dialog = new RaceStationsDialog(control.get(), &window);
        // Closing the dialog also deletes it, so `dialog` has to be a pointer that notices the
        // deletion.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return dialog;
    }

    // Gives the first match in the object tree, or null when no child of type T carries the name.
    // Callers use the result directly, so renaming a widget in the dialog means renaming it here
    // too.
    template<class T = QWidget>
    T *child(const char *name) const
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }

    // The rows shown, top to bottom (rows of an earlier build are hidden
    // until they are deleted).
    QList<QWidget *> rows(const char *name = "stationRow") const
    {
        QList<QWidget *> out;
        // isHidden() reads the row's own hidden state, not whether it can be seen right now, so a
        // row still counts when an ancestor is not visible.
        for (QWidget *w : dialog->findChildren<QWidget *>(QLatin1String(name))) {
            if (!w->isHidden())
                out << w;
        }
        // findChildren() returns object tree order, which says nothing about the screen. y() is
        // relative to the parent, so the sort is meaningful for rows that share a parent and have
        // been laid out; tests call settle() before they compare an order.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return out;
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (QWidget *row : rows())
            names << row->findChild<QLabel *>("stationName")->text();
        return names;
    }
    // Searches the shown rows only, so a station that the search filters out gives null just like
    // an unknown id.
    QWidget *row(const QString &id) const
    {
        for (QWidget *r : rows()) {
            if (r->property("stationId").toString() == id)
                return r;
        }
        return nullptr;
    }
    // The muted line under a station's name; empty while its row is rebuilt.
    QString lineOf(const QString &id) const
    {
        // A missing row gives an empty string instead of a crash because this is polled by
        // QTRY_COMPARE while the link state changes. An empty round simply fails to match and is
        // tried again.
        QWidget *r = row(id);
        return r ? r->findChild<QLabel *>("stationLine")->text() : QString();
    }
    // Returns the text of the first label with this name that is not hidden. An empty result
    // therefore covers a label that is absent, hidden or blank, which is how the tests check that
    // a message is not shown.
    QString shownText(const char *name) const
    {
        for (auto *l : dialog->findChildren<QLabel *>(QLatin1String(name))) {
            if (!l->isHidden())
                return l->text();
        }
        return QString();
    }
    // Lets the deferred deletes of a rebuild happen and the layout settle.
    static void settle()
    {
        // Deferred deletes are sent by name because processEvents() on its own does not deliver
        // them outside a running event loop. They go first, so the layout pass that follows no
        // longer has the old rows in it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Becomes null when the dialog deletes itself on close, instead of dangling.
    QPointer<RaceStationsDialog> dialog;
};

} // namespace

// Each test makes its own rig on the stack, so no dialog carries over from one test to the next.
// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row it added.
class TstRaceStationsDialog : public QObject
{
    Q_OBJECT

private slots:
    void titleCountsChosenAndIncludedComeFirst();
    void emptyListSaysHowToAdd();
    void searchMatchesNamesIgnoringCaseAndHostsAsTyped_data();
    void searchMatchesNamesIgnoringCaseAndHostsAsTyped();
    void removeTakesTwoPressesOnTheSameRow();
    void toggleIncludesAndClearExcludesAll();
    void safetyLinkAndTimeoutButtons();
    void addKnownAddressIncludesItWithoutAProbe();
    void addNewAddressOrShowItsToast_data();
    void addNewAddressOrShowItsToast();
    void scanShowsNewStationsAsPlainText();
    void scanNotes_data();
    void scanNotes();
    void scanRowAddFailureToast();
};

void TstRaceStationsDialog::titleCountsChosenAndIncludedComeFirst()
{
    StationsRig rig;
    // Gamma's link opens below: on an address, not a name for the machine's resolver.
    QList<SeedStation> stations = kThree;
    stations[2].host = QStringLiteral("127.0.0.76");
    // The included ids are given in the reverse of the station list order. That way the row check
    // below can tell sorting by station list from sorting by order of inclusion.
    rig.open(stations, {"cccc0003", "bbbb0002"});
    QCOMPARE(rig.dialog->windowTitle(), QStringLiteral("Race control stations"));
    QCOMPARE(rig.child<QLabel>("listTitle")->text(), QStringLiteral("Stations · 2 of 3 chosen"));
    // Row order is read from y positions, so the layout has to run before rowNames() is compared.
    rig.settle();
    // Included first, each group in station-list order.
    QCOMPARE(rig.rowNames(), (QStringList{"pit lane", "Gamma", "Alpha"}));
    // Included rows say their state; others show the host alone. Race
    // control was not started, so the included ones are still connecting.
    QCOMPARE(rig.row("bbbb0002")->findChild<QLabel *>("stationLine")->text(),
             QStringLiteral("Connecting · 127.0.0.72"));
    // Alpha is not included, so its line is the bare host with no state in front.
    QCOMPARE(rig.row("aaaa0001")->findChild<QLabel *>("stationLine")->text(), QStringLiteral("127.0.0.71"));
    QVERIFY(rig.row("bbbb0002")->findChild<kivo::Toggle *>("includeToggle")->isChecked());
    QVERIFY(!rig.row("aaaa0001")->findChild<kivo::Toggle *>("includeToggle")->isChecked());
    QVERIFY(rig.row("aaaa0001")->property("row").toBool());

    // Once opened, the unreachable ones say so.
    rig.control->openIncludedStations();
    // The refused connection is reported through the event loop some time after the call, hence
    // the polling. The row is looked up anew in each round, as a state change may have rebuilt it.
    QTRY_COMPARE(rig.lineOf("bbbb0002"), QStringLiteral("No signal · 127.0.0.72"));
}

void TstRaceStationsDialog::emptyListSaysHowToAdd()
{
    StationsRig rig;
    rig.open({}, {});
    rig.settle();
    // The title is still written with both counts at zero.
    QCOMPARE(rig.child<QLabel>("listTitle")->text(), QStringLiteral("Stations · 0 of 0 chosen"));
    QCOMPARE(rig.shownText("emptyText"), QStringLiteral("No stations yet. Add one by IP or scan the network."));
    // A search with no station at all still says how to add one.
    rig.child<QLineEdit>("search")->setText("x");
    rig.settle();
    QCOMPARE(rig.shownText("emptyText"), QStringLiteral("No stations yet. Add one by IP or scan the network."));
}

void TstRaceStationsDialog::searchMatchesNamesIgnoringCaseAndHostsAsTyped_data()
{
    // `shown` lists the names from top to bottom, so a row with several names checks the order as
    // well as the match.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("upper-case part of a lower-case name") << "PIT" << QStringList{"pit lane"};
    QTest::newRow("name, mixed case") << "gAmMa" << QStringList{"Gamma"};
    QTest::newRow("host as typed") << "track-PC" << QStringList{"Gamma"};
    // Only the name comparison ignores case. "TRACK-pc" differs from the host "track-PC.lan" in
    // case and is part of no name, so nothing is left.
    QTest::newRow("host in another case") << "TRACK-pc" << QStringList{};
    QTest::newRow("host part") << "127.0.0.7" << QStringList{"pit lane", "Alpha"};
    QTest::newRow("blanks around") << "  alpha " << QStringList{"Alpha"};
    // The filter is trimmed before use, so blanks alone count as no filter and the whole list
    // stays.
    QTest::newRow("blanks only") << "   " << QStringList{"pit lane", "Gamma", "Alpha"};
}

void TstRaceStationsDialog::searchMatchesNamesIgnoringCaseAndHostsAsTyped()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    StationsRig rig;
    rig.open(kThree, {"cccc0003", "bbbb0002"});
    rig.child<QLineEdit>("search")->setText(filter);
    rig.settle();
    QCOMPARE(rig.rowNames(), shown);
    // The title still counts every station.
    QCOMPARE(rig.child<QLabel>("listTitle")->text(), QStringLiteral("Stations · 2 of 3 chosen"));
    // The message quotes the trimmed filter, not the raw text of the field. When rows are shown,
    // the message must be gone altogether.
    if (shown.isEmpty())
        QCOMPARE(rig.shownText("emptyText"), QStringLiteral("No station matches “%1”.").arg(filter.trimmed()));
    else
        QVERIFY(rig.shownText("emptyText").isEmpty());
}

// Follows the armed state through its whole life: the first press arms Alpha, a press on Gamma
// moves it, a search leaves it in place, and the second press on Gamma removes the station and
// clears it.
void TstRaceStationsDialog::removeTakesTwoPressesOnTheSameRow()
{
    StationsRig rig;
    rig.open(kThree, {"bbbb0002"});
    rig.settle();
    // Looks the button up again on each call. A press or a search can rebuild the rows and
    // settle() deletes the old ones, so a pointer kept from before would dangle.
    const auto removeOf = [&rig](const char *id) {
        return rig.row(QLatin1String(id))->findChild<QPushButton *>("removeButton");
    };
    QCOMPARE(removeOf("aaaa0001")->property("ghost").toBool(), true);
    QCOMPARE(removeOf("aaaa0001")->toolTip(), QStringLiteral("Forget this station on this PC"));

    removeOf("aaaa0001")->click();
    rig.settle();
    // The first press must not touch the station list; it only records the id in the dialog and
    // changes how that row's button looks.
    QCOMPARE(rig.control->stations().size(), 3);
    QCOMPARE(rig.dialog->armedId(), QStringLiteral("aaaa0001"));
    QVERIFY(removeOf("aaaa0001")->property("danger").toBool());
    QVERIFY(removeOf("aaaa0001")->property("small").toBool());

    // Another row's first press moves the armed state there.
    removeOf("cccc0003")->click();
    rig.settle();
    QCOMPARE(rig.dialog->armedId(), QStringLiteral("cccc0003"));
    QVERIFY(!removeOf("aaaa0001")->property("danger").toBool());
    QVERIFY(removeOf("cccc0003")->property("danger").toBool());

    // The armed state survives rebuilds, such as a search.
    rig.child<QLineEdit>("search")->setText("a");
    rig.settle();
    // All three names contain an "a", so Gamma's row passes the filter and can be pressed a second
    // time.
    QVERIFY(removeOf("cccc0003")->property("danger").toBool());

    removeOf("cccc0003")->click();
    rig.settle();
    QCOMPARE(rig.control->stations().size(), 2);
    QVERIFY(!rig.control->station("cccc0003"));
    QVERIFY(rig.dialog->armedId().isEmpty());
    // The filter "a" is still set and both remaining names match it. "pit lane" leads as the only
    // included station.
    QCOMPARE(rig.rowNames(), (QStringList{"pit lane", "Alpha"}));
    // Gamma was not included, so removing it lowers the total from 3 to 2 and leaves the chosen
    // count at 1.
    QCOMPARE(rig.child<QLabel>("listTitle")->text(), QStringLiteral("Stations · 1 of 2 chosen"));
}

void TstRaceStationsDialog::toggleIncludesAndClearExcludesAll()
{
    StationsRig rig;
    rig.open(kThree, {"bbbb0002"});
    rig.settle();
    rig.row("aaaa0001")->findChild<kivo::Toggle *>("includeToggle")->click();
    rig.settle();
    // Race control keeps the ids in the order they were included, so the new one comes last. The
    // rows in the next check follow the station list instead, which puts Alpha above "pit lane".
    QCOMPARE(rig.control->includedIds(), (QStringList{"bbbb0002", "aaaa0001"}));
    QCOMPARE(rig.rowNames(), (QStringList{"Alpha", "pit lane", "Gamma"}));
    QCOMPARE(rig.child<QLabel>("listTitle")->text(), QStringLiteral("Stations · 2 of 3 chosen"));

    rig.row("bbbb0002")->findChild<kivo::Toggle *>("includeToggle")->click();
    rig.settle();
    QCOMPARE(rig.control->includedIds(), QStringList{"aaaa0001"});

    auto *clear = rig.child<QPushButton>("clearButton");
    QVERIFY(clear->property("ghost").toBool());
    clear->click();
    rig.settle();
    QVERIFY(rig.control->includedIds().isEmpty());
    QCOMPARE(rig.child<QLabel>("listTitle")->text(), QStringLiteral("Stations · 0 of 3 chosen"));
    // Clearing empties the selection only; the stations themselves stay in the list.
    QCOMPARE(rig.control->stations().size(), 3);
}

// Checks each setting in three places: the buttons, race control, and the last message a connected
// station received.
void TstRaceStationsDialog::safetyLinkAndTimeoutButtons()
{
    StationsRig rig;
    ScriptedStation station(QHostAddress(QStringLiteral("127.0.0.73")));
    station.loungeState = ScriptedStation::carLoungeState();
    rig.open({{"dddd0004", "Delta", station.host(), station.port()}}, {"dddd0004"});
    rig.control->openIncludedStations();
    // The checks below count messages at the station, so the link has to be up before the first
    // button is pressed.
    QTRY_VERIFY(rig.control->station("dddd0004")->state == velarc::RaceStationState::Online);

    auto *toggle = rig.child<kivo::Toggle>("safetyToggle");
    QVERIFY(!toggle->isChecked());
    auto *one = rig.child<QPushButton>("timeout1000");
    auto *two = rig.child<QPushButton>("timeout2000");
    auto *five = rig.child<QPushButton>("timeout5000");
    QCOMPARE(one->text(), QStringLiteral("1 s"));
    QVERIFY(two->isChecked());
    QVERIFY(!one->isChecked() && !five->isChecked());

    // With the safety link off, a timeout is stored and sent switched off.
    int before = station.countOf("set_lounge_watchdog");
    five->click();
    QVERIFY(five->isChecked() && !two->isChecked());
    QCOMPARE(rig.control->watchdogTimeoutMs(), 5000);
    // The message reaches the station later, over the socket. Waiting for the count to rise above
    // the value taken before the click makes sure that lastData() does not read an older message.
    QTRY_VERIFY(station.countOf("set_lounge_watchdog") > before);
    QCOMPARE(RaceDialogRig::lastData(station, "set_lounge_watchdog"),
             (QJsonObject{{"enabled", false}, {"timeoutMs", 5000}}));
    // A second click on the checked button leaves it checked.
    five->click();
    // The three timeout buttons act as one exclusive choice, so pressing the current one must not
    // leave the group with none checked.
    QVERIFY(five->isChecked());

    // The count is taken again before each step; the old value has already been passed and would
    // let the wait end at once.
    before = station.countOf("set_lounge_watchdog");
    toggle->click();
    QVERIFY(rig.control->watchdogEnabled());
    QTRY_VERIFY(station.countOf("set_lounge_watchdog") > before);
    // Switching the safety link on sends the timeout chosen while it was off, 5000, and not the
    // 2000 the dialog opened with.
    QCOMPARE(RaceDialogRig::lastData(station, "set_lounge_watchdog"),
             (QJsonObject{{"enabled", true}, {"timeoutMs", 5000}}));

    before = station.countOf("set_lounge_watchdog");
    one->click();
    QTRY_VERIFY(station.countOf("set_lounge_watchdog") > before);
    QCOMPARE(RaceDialogRig::lastData(station, "set_lounge_watchdog"),
             (QJsonObject{{"enabled", true}, {"timeoutMs", 1000}}));
    QVERIFY(one->isChecked() && !five->isChecked());
    rig.control->setWatchdog(false, 1000);
}

void TstRaceStationsDialog::addKnownAddressIncludesItWithoutAProbe()
{
    StationsRig rig;
    rig.open(kThree, {});
    rig.settle();
    auto *address = rig.child<QLineEdit>("address");
    QCOMPARE(address->placeholderText(), QStringLiteral("Add by IP, e.g. 192.168.1.21"));
    // An address, not Gamma's host name: the included station's link connects
    // at once, and a name would go to the machine's resolver.
    address->setText(QStringLiteral("  127.0.0.71 "));
    // The blanks around the address have to be trimmed before it can match Alpha's host.
    QTest::keyClick(address, Qt::Key_Return);
    // Known: included at once, nothing probed, nothing to wait for.
    QCOMPARE(rig.control->includedIds(), QStringList{"aaaa0001"});
    // These checks do not poll: everything must be done by the time the key press returns. A new
    // address behaves differently, with the Add button disabled until its probe has ended.
    QVERIFY(address->text().isEmpty());
    QVERIFY(rig.child<QPushButton>("addButton")->isEnabled());
    QCOMPARE(rig.control->stations().size(), 3);
    QVERIFY(RaceDialogRig::toastText(rig.dialog).isEmpty());
    rig.settle();
    QCOMPARE(rig.rowNames().first(), QStringLiteral("Alpha"));

    // Return added only: no other button of the dialog was pressed with it.
    QCOMPARE(rig.control->watchdogTimeoutMs(), 2000);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return in a line edit
    // could press one of them. An unwanted press would show up here as another timeout, a switched
    // safety link or a changed station list.
    QVERIFY(!rig.control->watchdogEnabled());
    QCOMPARE(rig.control->stations().size(), 3);
    // The search field gets the same check, because Return there has no add action of its own.
    QTest::keyClick(rig.child<QLineEdit>("search"), Qt::Key_Return);
    QCOMPARE(rig.control->watchdogTimeoutMs(), 2000);
    QCOMPARE(rig.control->includedIds(), QStringList{"aaaa0001"});

    // An empty field does nothing.
    address->setText("   ");
    rig.child<QPushButton>("addButton")->click();
    // Blanks alone are trimmed to nothing, so no probe starts and no failure is reported.
    QVERIFY(RaceDialogRig::toastText(rig.dialog).isEmpty());
}

void TstRaceStationsDialog::addNewAddressOrShowItsToast_data()
{
    QTest::addColumn<QString>("kind"); // station, nothing, localhost
    QTest::newRow("a station answers") << "station";
    QTest::newRow("nothing listens") << "nothing";
    // The host is typed as "LocalHost", so this row also shows that the toast and the field keep
    // the user's capitals.
    QTest::newRow("this PC") << "localhost";
}

void TstRaceStationsDialog::addNewAddressOrShowItsToast()
{
    QFETCH(QString, kind);
    StationsRig rig;
    ScriptedStation station(QHostAddress(QStringLiteral("127.0.0.74")));
    rig.open(kThree, {}, station.port());
    QString host = station.host();
    if (kind == "nothing")
        host = QStringLiteral("127.0.0.75");
    else if (kind == "localhost")
        host = QStringLiteral("LocalHost");
    auto *address = rig.child<QLineEdit>("address");
    auto *add = rig.child<QPushButton>("addButton");
    address->setText(host);
    add->click();
    if (kind == "station") {
        // Read straight after the click, before the event loop can deliver an answer: the button
        // is blocked while the probe runs.
        QVERIFY(!add->isEnabled());
        // The field is emptied only once the station has answered, so this serves as the signal
        // that the add is complete. The checks after it do not wait, so the button must be enabled
        // again by then.
        QTRY_VERIFY(address->text().isEmpty());
        QVERIFY(add->isEnabled());
        QCOMPARE(rig.control->stations().size(), 4);
        // The new station is appended to the three seeds and named after its place, the fourth.
        QCOMPARE(rig.control->stations().last().name, QStringLiteral("Station 4"));
        rig.settle();
        // It is last in the station list yet shown first, which means that adding also included
        // it: no other station is included here.
        QCOMPARE(rig.rowNames().first(), QStringLiteral("Station 4"));
        QVERIFY(RaceDialogRig::toastText(rig.dialog).isEmpty());
    } else {
        QTRY_COMPARE(RaceDialogRig::toastText(rig.dialog),
                     QStringLiteral("Couldn't reach %1 — check it's on and on this network").arg(host));
        QVERIFY(add->isEnabled());
        // After a failure the typed address stays, so it can be corrected or tried again without
        // typing it anew.
        QCOMPARE(address->text(), host);
        QCOMPARE(rig.control->stations().size(), 3);
    }
}

void TstRaceStationsDialog::scanShowsNewStationsAsPlainText()
{
    StationsRig rig;
    // Both on one port, as stations are; the second sends markup as its version.
    ScriptedStation fresh(QHostAddress(QStringLiteral("127.0.0.80")));
    ScriptedStation odd(QHostAddress(QStringLiteral("127.0.0.9")), fresh.port());
    ScriptedStation known(QHostAddress(QStringLiteral("127.0.0.81")), fresh.port());
    // The second and third stations ask for a port already chosen by the first. If either could
    // not get it on its own address, the test stops here rather than failing later on a wrong row
    // count.
    QVERIFY(odd.isListening() && known.isListening());
    // Replaces the answer to get_app_version alone and passes every other request to the default
    // answer, so the station otherwise behaves as usual.
    odd.setResponder([&odd](const QJsonObject &request, const QString &text) -> QStringList {
        if (request.value("event").toString() == "get_app_version")
            return {ScriptedStation::compact(
                {{"event", "get_app_version"}, {"data", QJsonObject{{"version", "<b>9</b><img src=x>"}}}})};
        return odd.defaultAnswer(request, text);
    });
    // "Known" is seeded with a host that will also answer the scan, which gives the scan something
    // to leave out.
    rig.open({{"eeee0005", "Known", known.host(), fresh.port()}}, {}, fresh.port());

    auto *scan = rig.child<QPushButton>("scanButton");
    scan->click();
    // Text and enabled state are read before the event loop runs again, so they show the click's
    // immediate effect and cannot race with the end of the scan.
    QCOMPARE(scan->text(), QStringLiteral("Scanning…"));
    QVERIFY(!scan->isEnabled());
    // The button is enabled again when the scan ends. A scan can take longer than the five seconds
    // QTRY_VERIFY allows by default.
    QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 20000);
    QCOMPARE(scan->text(), QStringLiteral("Scan network"));
    rig.settle();

    QCOMPARE(rig.shownText("scanNote"), QString());
    // These pointers are used again after the add below. That works because an added row is
    // hidden, not deleted.
    const QList<QWidget *> rows = rig.rows("scanRow");
    QCOMPARE(rows.size(), 2); // the known host is left out
    QLabel *first = rows.at(0)->findChild<QLabel *>("scanResult");
    QLabel *second = rows.at(1)->findChild<QLabel *>("scanResult");
    QCOMPARE(first->text(), QStringLiteral("127.0.0.9 · Velarc <b>9</b><img src=x>"));
    // The text comes from another machine. With QLabel's default automatic format the tags could
    // be rendered as rich text, so the format has to be fixed as well as the string.
    QCOMPARE(first->textFormat(), Qt::PlainText);
    QCOMPARE(second->text(), QStringLiteral("127.0.0.80 · Velarc 1.3.6"));
    QCOMPARE(second->textFormat(), Qt::PlainText);

    // Adding from a row adds the station and hides the row.
    rows.at(1)->findChild<QPushButton *>("scanAdd")->click();
    // The row's Add probes the station first, so the row disappears only after the answer arrives.
    QTRY_VERIFY(rows.at(1)->isHidden());
    QCOMPARE(rig.control->stations().size(), 2);
    QCOMPARE(rig.control->stations().last().host, QStringLiteral("127.0.0.80"));
    QVERIFY(RaceDialogRig::toastText(rig.dialog).isEmpty());
}

void TstRaceStationsDialog::scanNotes_data()
{
    QTest::addColumn<bool>("anyStation");
    QTest::addColumn<QString>("note");
    QTest::newRow("all known") << true << "Every station found is already in the list.";
    QTest::newRow("none found") << false << "No stations found on this network.";
}

void TstRaceStationsDialog::scanNotes()
{
    QFETCH(bool, anyStation);
    QFETCH(QString, note);
    StationsRig rig;
    // Held by pointer so that the "none found" row can close the station before the scan.
    auto known = std::make_unique<ScriptedStation>(QHostAddress(QStringLiteral("127.0.0.82")));
    // The port is read before the station may be destroyed, because the seed and the scan need it
    // in both cases.
    const quint16 port = known->port();
    if (!anyStation)
        known.reset();
    // The same station is in the list in both rows. The note therefore depends on whether
    // something answered the scan, not on what the list holds.
    rig.open({{"ffff0006", "Known", "127.0.0.82", port}}, {}, port);
    auto *scan = rig.child<QPushButton>("scanButton");
    scan->click();
    QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 20000);
    rig.settle();
    QCOMPARE(rig.shownText("scanNote"), note);
    QVERIFY(rig.rows("scanRow").isEmpty());

    // A second scan replaces the first one's results.
    scan->click();
    QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 20000);
    rig.settle();
    // findChildren() also counts hidden labels, so the first scan's note must really be deleted.
    // settle() above has delivered any pending deletes.
    QCOMPARE(rig.dialog->findChildren<QLabel *>("scanNote").size(), 1);
}

void TstRaceStationsDialog::scanRowAddFailureToast()
{
    StationsRig rig;
    auto gone = std::make_unique<ScriptedStation>(QHostAddress(QStringLiteral("127.0.0.83")));
    // The list starts empty, so the station found by the scan is new and gets a row.
    rig.open({}, {}, gone->port());
    auto *scan = rig.child<QPushButton>("scanButton");
    scan->click();
    QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 20000);
    rig.settle();
    QCOMPARE(rig.rows("scanRow").size(), 1);
    gone.reset(); // stops listening before the row's Add
    rig.rows("scanRow").first()->findChild<QPushButton *>("scanAdd")->click();
    QTRY_COMPARE(RaceDialogRig::toastText(rig.dialog), QStringLiteral("Couldn't reach 127.0.0.83"));
    // A failed add keeps the scan row, so the user can press Add again, and leaves the station
    // list untouched.
    QVERIFY(!rig.rows("scanRow").isEmpty());
    QVERIFY(rig.control->stations().isEmpty());
}

// Widgets need a full QApplication, which this macro creates when the widgets module is in use.
// The moc include after it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstRaceStationsDialog)
#include "tst_racestationsdialog.moc"
