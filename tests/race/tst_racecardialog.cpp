// The car dialog against a scripted station (exact payloads, late, refused
// and missing answers) and against the real station program.

#include "racedialogrig.h"

#include "kivoui/pill.h"
#include "kivoui/toggle.h"
#include "race/ui/racecardialog.h"
#include "sim/stationfleet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <memory>

using kivotest::RaceDialogRig;
using kivotest::ScriptedStation;
using velarc::RaceCarDialog;
using velarc::RaceStationState;

namespace {

// The single station a test builds carries this id. build() gets it twice, in the station entry
// and in the list of included ids, and later lookups on the control use it again.
const QString kId = QStringLiteral("s3");

// A car station that also keeps axis and force-feedback settings, and can
// hold back, refuse or ignore single events.
class TuningStation
{
public:
    // The responder captures this, so the object has to stay at one address for as long as the
    // station can call back. As a member of CarRig or a local in a test it does.
    explicit TuningStation(const QString &address = QStringLiteral("127.0.0.2"))
        : station(QHostAddress(address))
    {
        // A car's lounge state to start from. Tests edit it before the connection to choose what
        // the dialog first shows, or later followed by pushLounge().
        station.loungeState = ScriptedStation::carLoungeState();
        station.setResponder([this](const QJsonObject &request, const QString &text) {
            return answer(request, text);
        });
    }

    // Sends what was held back, in order.
    void release()
    {
        // The list is copied and emptied before anything goes out, so a reply held from then on
        // starts a new batch instead of joining the one being sent.
        const QStringList out = held;
        held.clear();
        for (const QString &t : out)
            station.sendToAll(t);
    }

    // Changing loungeState alone sends nothing. A test edits it first and then calls this to
    // announce the new state to the connected clients.
    void pushLounge() { station.sendToAll(QJsonObject{{"event", "event_lounge_state"}, {"data", station.loungeState}}); }
    void pushLive(const QJsonObject &live) { station.sendToAll(QJsonObject{{"event", "event_lounge_live"}, {"data", live}}); }

    ScriptedStation station;
    // The centre of 1024 is a fixed point for several tests: one step up has to read 1025, two
    // steps 1026, and undo has to come back to 1024. A write merges its keys into this object, so
    // a later read returns them.
    QJsonObject axis{{"steeringCenter", 1024}, {"smoothDeceleration", false}, {"decelRate", 40}};
    // Fractions, which the dialog shows as percent: 0.37 reads 37%, and one step up reads 42%. The
    // reply to a write carries this whole object unless ffbReplyOverride is set.
    QJsonObject ffb{{"strength", 0.37}, {"centering", 0.5}, {"capable", true}, {"enabled", true}};
    // The write itself is not held back: its values are merged when the request arrives, and just
    // the reply waits.
    QSet<QString> hold;     // answered only on release()
    // A refused write leaves axis and ffb as they were, because the refusal is chosen before the
    // branches that merge.
    QSet<QString> refuse;   // answered with an error
    // Checked first, so an event listed here stays unanswered even when it is also in refuse or
    // hold.
    QSet<QString> ignore;   // never answered
    // The values are still merged into axis; the reply differs in its success flag alone.
    QSet<QString> unsuccessful; // "set_axis_settings" answered with success false
    QJsonObject ffbReplyOverride; // when set, the data of the "set_wheel_ffb" reply
    // Finished reply texts, in the order their requests came in. A test can take one out and send
    // it itself to change the order.
    QStringList held;

private:
    // Picks the reply in a fixed order: ignore, then refuse, then the tuning events, then the
    // station's default answer. Holding comes last and works on the finished text, so a refusal
    // can be held back as well, which the test of late replies relies on.
    QStringList answer(const QJsonObject &request, const QString &text)
    {
        const QString event = request.value("event").toString();
        const QJsonObject data = request.value("data").toObject();
        if (ignore.contains(event))
            return {};
        QStringList out;
        if (refuse.contains(event)) {
            out = {ScriptedStation::compact({{"event", "error"}, {"source", event}, {"message", "Refused"}})};
        } else if (event == "get_axis_settings") {
            out = {ScriptedStation::compact({{"event", event}, {"data", axis}})};
        } else if (event == "set_axis_settings") {
            // A write names just the keys it changes, so they are merged one by one. Replacing the
            // object would lose the others, for example decelRate after a trim.
            for (auto it = data.begin(); it != data.end(); ++it)
                axis.insert(it.key(), it.value());
            out = {ScriptedStation::compact({{"event", event}, {"success", !unsuccessful.contains(event)}})};
        } else if (event == "get_wheel_ffb") {
            out = {ScriptedStation::compact({{"event", event}, {"data", ffb}})};
        } else if (event == "set_wheel_ffb") {
            for (auto it = data.begin(); it != data.end(); ++it)
                ffb.insert(it.key(), it.value());
            // The success flag stays true even with the override in place, so a test can send a
            // reply that claims success but lacks the strength.
            out = {ScriptedStation::compact(
                {{"event", event}, {"success", true}, {"data", ffbReplyOverride.isEmpty() ? ffb : ffbReplyOverride}})};
        } else {
            // Returns directly, past the hold check below: events left to the default answer can
            // be refused or ignored, but not held.
            return station.defaultAnswer(request, text);
        }
        // An empty list tells the station to send nothing for now; the text waits in held until
        // release().
        if (hold.contains(event)) {
            held += out;
            return {};
        }
        return out;
    }
};

// Joins the window and control of RaceDialogRig with one TuningStation and the dialog under test.
// Anything the dialog should meet at its start, such as caps, axis values or held events, must be
// set on ts before open() is called.
class CarRig : public RaceDialogRig
{
public:
    // Race control on the station, online, and the dialog opened on it.
    bool open(int carIndex = 2, const QString &name = QStringLiteral("Station 3"))
    {
        build({{kId, name, ts.station.host(), ts.station.port()}}, {kId});
        control->openIncludedStations();
        // The dialog is created once the station is online, so tests start from a connected
        // station. On a timeout no dialog exists and the caller's QVERIFY ends the test.
        if (!QTest::qWaitFor([this] { return control->station(kId)->state == RaceStationState::Online; }, 5000))
            return false;
        dialog = new RaceCarDialog(control.get(), kId, carIndex, &window);
        // Deletes the dialog after it closes, which turns the QPointer null. Tests wait for that
        // to know that the dialog is really gone and not just hidden.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so the test goes on driving the dialog from its
        // own code.
        dialog->open();
        return dialog->isVisible();
    }

    // Two separate answers must be in: the loading label goes away with the axis settings, and the
    // strength leaves its dash with the force feedback. Waiting for one of them would let a test
    // click before the other value is known.
    bool tuningLoaded()
    {
        return QTest::qWaitFor([this] { return dialog && dialog->findChild<QLabel *>("loading")->isHidden()
                                               && label("strengthValue") != QStringLiteral("\u2013"); },
                               5000);
    }

    // Object name and type must both match, and the dialog must still exist; otherwise there is no
    // widget to return. label() and click() use the result directly.
    template<class T = QWidget>
    T *child(const char *name) const
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }
    // Looks for QAbstractButton so that push buttons and toggles both work. Qt ignores click() on
    // a disabled button, so a control that is switched off sends nothing here either.
    void click(const char *name) const { child<QAbstractButton>(name)->click(); }

    // Waits until the station got one more message of that event than before.
    bool waitForSent(const QString &event, int before)
    {
        // The count has to be taken before the click. Taken afterwards it could already include
        // the new message, and the wait would run into its timeout.
        return QTest::qWaitFor([&] { return ts.station.countOf(event) > before; }, 5000);
    }

    TuningStation ts;
    // Does not own the dialog, which is a child of the rig's window. It becomes null once the
    // closed dialog is deleted.
    QPointer<RaceCarDialog> dialog;
};

// The steering centre the station reports now; -1 when it does not answer.
int centreOnStation(velarc::RaceControl *control)
{
    // Shared with the callback, because a reply may still come after the wait below has given up
    // and this function has returned. The start value -2 means no reply yet, which keeps it apart
    // from -1 for a failed request or a reply without a number.
    auto read = std::make_shared<int>(-2);
    control->request(kId, "get_axis_settings", {}, [read](bool ok, const QJsonObject &reply) {
        *read = ok ? reply.value("steeringCenter").toInt(-1) : -1;
    });
    // Runs the event loop while it waits, so replies to the dialog's own requests are handled
    // meanwhile too. Callers poll this function, and each poll sends a fresh request.
    if (!QTest::qWaitFor([read] { return *read != -2; }, 5000))
        return -1;
    return *read;
}

// The data expected in a cap command. Switched off, it has no percent key at all, and since the
// tests compare whole objects, a leftover percent would fail them.
QJsonObject cap(int percent)
{
    return percent > 0 ? QJsonObject{{"enabled", true}, {"percent", percent}} : QJsonObject{{"enabled", false}};
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the table for the test
// of the same name. Every test builds its own rig and station, so no state carries over from one
// row to the next.
class TstRaceCarDialog : public QObject
{
    Q_OBJECT

private slots:
    void titleAndStopButtonNameTheCar();
    void capControlsSendTheCap_data();
    void capControlsSendTheCap();
    void capNoteFollowsBothCaps_data();
    void capNoteFollowsBothCaps();
    void reverseReadsOnWhenMissingAndSendsTheToggle();
    void tilesShowTheRawLiveValues();
    void tuningIsReadOnceAndLoadingShowsUntilThen();
    void trimIsSentEvenWhenClamped_data();
    void trimIsSentEvenWhenClamped();
    void undoRestoresTheFirstCentreRead();
    void smoothDecelerationEnablesItsRate();
    void forceFeedbackNoteFollowsTheStation_data();
    void forceFeedbackNoteFollowsTheStation();
    void forceFeedbackSteppers_data();
    void forceFeedbackSteppers();
    void failedWritesShowTheirToast_data();
    void failedWritesShowTheirToast();
    void namesCommitOnEditingFinishedAndOnClose();
    void returnInANameFieldPressesNoButton();
    void closesWhenItsStationIsRemoved();
    void unsupportedStationShowsOnlyNamesAndStop_data();
    void unsupportedStationShowsOnlyNamesAndStop();
    void repliesAfterCloseAreDropped_data();
    void repliesAfterCloseAreDropped();
    void trimChangesTheRealStationsCentre();
    void dialogClosedWhileItsStationStallsStaysQuiet();
};

// One button does both jobs, and the lounge state decides which: while the car runs it sends the
// stop command, and once the station reports a stop it turns into resume and sends the release.
// The index counts from 0 and is shown from 1 with two digits, so 2 reads 03.
void TstRaceCarDialog::titleAndStopButtonNameTheCar()
{
    CarRig rig;
    QVERIFY(rig.open(2, QStringLiteral("Station 3")));
    QCOMPARE(rig.dialog->windowTitle(), QStringLiteral("03 · Station 3"));
    auto *stop = rig.child<QPushButton>("stopButton");
    QTRY_COMPARE(stop->text(), QStringLiteral("■  Stop car 03"));
    QVERIFY(stop->isEnabled());
    QCOMPARE(stop->property("txState").toString(), QStringLiteral("stop"));
    QCOMPARE(rig.child<kivo::Pill>("statusPill")->text(), QStringLiteral("Running"));
    QVERIFY(rig.child<QLabel>("notice")->isHidden());

    // Counted before the click, so that the wait sees this click's message and no earlier one.
    const int before = rig.ts.station.countOf("action_lounge_stop");
    stop->click();
    QVERIFY(rig.waitForSent("action_lounge_stop", before));

    // The test reports the stop itself, with a reason, and pushes it. The texts below then follow
    // from what the station says.
    rig.ts.station.loungeState["stopped"] = true;
    rig.ts.station.loungeState["stopReason"] = "connection_lost";
    rig.ts.pushLounge();
    QTRY_COMPARE(stop->text(), QStringLiteral("▶  Resume car 03"));
    QCOMPARE(stop->property("txState").toString(), QStringLiteral("go"));
    QCOMPARE(rig.child<kivo::Pill>("statusPill")->text(), QStringLiteral("Stopped"));
    QVERIFY(!rig.child<kivo::Pill>("statusPill")->isPulsing());
    QVERIFY(!rig.child<QLabel>("notice")->isHidden());
    QVERIFY(rig.label("notice").startsWith(QStringLiteral("Stopped by the safety link")));
    // The same button as before, now expected to send the other command.
    const int released = rig.ts.station.countOf("action_lounge_release");
    stop->click();
    QVERIFY(rig.waitForSent("action_lounge_release", released));
}

// In the column own, 0 means the car has no cap. Steps are 5 percent and full throttle counts as
// 100: minus from Full gives 95, and plus from 95 reaches 100, which is sent as switched off.
void TstRaceCarDialog::capControlsSendTheCap_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QJsonObject>("sent"); // empty: nothing is sent

    QTest::newRow("Full, minus gives 95") << 0 << "capMinus" << cap(95);
    QTest::newRow("95, plus switches off") << 95 << "capPlus" << cap(0);
    // An empty object means that the click must send nothing. That is the case at both ends: at
    // the floor of 10, and with plus when there is no cap to raise.
    QTest::newRow("10 is the floor") << 10 << "capMinus" << QJsonObject();
    QTest::newRow("Full, plus stays off") << 0 << "capPlus" << QJsonObject();
    // A value between the steps behaves as if the step were taken first and the result then
    // rounded down to a multiple of 5: 33 + 5 = 38 gives 35, and 33 - 5 = 28 gives 25, not 30.
    QTest::newRow("33, plus snaps to 35") << 33 << "capPlus" << cap(35);
    QTest::newRow("33, minus snaps to 25") << 33 << "capMinus" << cap(25);
    QTest::newRow("button 50") << 0 << "cap50" << cap(50);
    QTest::newRow("button 15") << 75 << "cap15" << cap(15);
    QTest::newRow("button Off") << 30 << "cap0" << cap(0);
}

// Proving that nothing was sent needs an end point. A second command goes out after the click, and
// once the station has it, a cap command sent before it would have arrived as well.
void TstRaceCarDialog::capControlsSendTheCap()
{
    QFETCH(int, own);
    QFETCH(QString, control);
    QFETCH(QJsonObject, sent);

    CarRig rig;
    rig.ts.station.loungeState["speedCap"] = own > 0;
    // With the cap off the station still reports 60 percent. The label must read Full all the
    // same, so the percent counts just while speedCap is true.
    rig.ts.station.loungeState["speedCapPercent"] = own > 0 ? own : 60;
    QVERIFY(rig.open());
    QTRY_COMPARE(rig.label("capValue"), own > 0 ? QStringLiteral("%1%").arg(own) : QStringLiteral("Full"));
    // A preset is checked when it equals the cap exactly. At 33 or 95 none of them is, and with no
    // cap it is the button for 0.
    for (int p : {0, 75, 50, 30, 15})
        QCOMPARE(rig.child<QPushButton>(qPrintable(QStringLiteral("cap%1").arg(p)))->isChecked(), p == own);

    const int before = rig.ts.station.countOf("set_lounge_speed_cap");
    rig.click(qPrintable(control));
    // The reverse toggle's command marks the end of what the click sent.
    const int reverse = rig.ts.station.countOf("set_lounge_reverse");
    rig.click("reverseToggle");
    QVERIFY(rig.waitForSent("set_lounge_reverse", reverse));
    if (sent.isEmpty()) {
        QCOMPARE(rig.ts.station.countOf("set_lounge_speed_cap"), before);
    } else {
        // Exactly one more command, so a click that sent its cap twice would fail as well.
        QCOMPARE(rig.ts.station.countOf("set_lounge_speed_cap"), before + 1);
        QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_lounge_speed_cap"), sent);
    }
}

// The lower of the two caps is the one that applies, and 0 means that a cap is off. With equal
// caps the note names the car's own, so the all-cars cap has to be strictly lower to be mentioned.
void TstRaceCarDialog::capNoteFollowsBothCaps_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("all");
    QTest::addColumn<QString>("note");
    QTest::newRow("all-cars lower") << 50 << 30 << "50% · all-cars 30% applies";
    QTest::newRow("own lower") << 30 << 50 << "Max 30% throttle";
    QTest::newRow("both equal") << 40 << 40 << "Max 40% throttle";
    QTest::newRow("all-cars only") << 0 << 30 << "All-cars cap 30%";
    QTest::newRow("none") << 0 << 0 << "No limit";
}

// Both caps are changed in one push after the dialog is open, so the note has to be worked out
// again from a running update and not just at the start.
void TstRaceCarDialog::capNoteFollowsBothCaps()
{
    QFETCH(int, own);
    QFETCH(int, all);
    QFETCH(QString, note);
    CarRig rig;
    QVERIFY(rig.open());
    QTRY_COMPARE(rig.label("capNote"), QStringLiteral("No limit"));
    // A reference to the station's own state, so the edits below are what pushLounge() sends.
    QJsonObject &lounge = rig.ts.station.loungeState;
    lounge["speedCap"] = own > 0;
    lounge["speedCapPercent"] = own;
    lounge["pitLimiter"] = all > 0;
    lounge["pitLimiterPercent"] = all;
    rig.ts.pushLounge();
    QTRY_COMPARE(rig.label("capNote"), note);
}

void TstRaceCarDialog::reverseReadsOnWhenMissingAndSendsTheToggle()
{
    CarRig rig;
    // A station may leave the key out. The dialog must then take reverse as allowed, not read the
    // missing value as false.
    rig.ts.station.loungeState.remove("reverseAllowed");
    QVERIFY(rig.open());
    auto *toggle = rig.child<kivo::Toggle>("reverseToggle");
    QTRY_VERIFY(toggle->isChecked());
    QCOMPARE(rig.label("reverseNote"), QStringLiteral("On: the driver can back up"));

    const int before = rig.ts.station.countOf("set_lounge_reverse");
    // The toggle was on, so the click asks for the opposite, allowed = false.
    toggle->click();
    QVERIFY(rig.waitForSent("set_lounge_reverse", before));
    QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_lounge_reverse"), (QJsonObject{{"allowed", false}}));

    // The Off note is checked after the station itself has reported the new value.
    rig.ts.station.loungeState["reverseAllowed"] = false;
    rig.ts.pushLounge();
    QTRY_COMPARE(rig.label("reverseNote"), QStringLiteral("Off: reverse does nothing"));
    QVERIFY(!toggle->isChecked());
}

// A car with a cap of 30% gets a throttle of 0.9, so a dialog that showed the capped value would
// not read 90%. Steering turns its sign into a letter and rounds its size: -0.356 is 35.6 percent
// to the left, shown as L36. Gear -1 is shown as R.
void TstRaceCarDialog::tilesShowTheRawLiveValues()
{
    CarRig rig;
    rig.ts.station.loungeState["speedCap"] = true;
    rig.ts.station.loungeState["speedCapPercent"] = 30;
    QVERIFY(rig.open());
    rig.ts.pushLive({{"throttle", 0.9}, {"brake", 0.25}, {"steering", -0.356}, {"gear", -1}});
    // Unlike the card, the dialog shows the throttle the driver gives.
    QTRY_COMPARE(rig.label("gasValue"), QStringLiteral("90%"));
    QCOMPARE(rig.label("brakeValue"), QStringLiteral("25%"));
    QCOMPARE(rig.label("steerValue"), QStringLiteral("L36"));
    QCOMPARE(rig.label("gearValue"), QStringLiteral("R"));
}

// Both reads are held back, then answered one at a time and in reverse, to show which part of the
// dialog waits for which answer. The loading label and the trim follow the axis settings, the note
// follows the force feedback.
void TstRaceCarDialog::tuningIsReadOnceAndLoadingShowsUntilThen()
{
    CarRig rig;
    // Must be set before open(), since the dialog asks for both settings as it opens.
    rig.ts.hold = {"get_axis_settings", "get_wheel_ffb"};
    QVERIFY(rig.open());
    QVERIFY(QTest::qWaitFor([&] { return rig.ts.held.size() == 2; }, 5000));
    QVERIFY(!rig.child<QLabel>("loading")->isHidden());
    QCOMPARE(rig.child<QLabel>("loading")->text(), QStringLiteral("Loading car settings…"));
    QCOMPARE(rig.label("trimValue"), QStringLiteral("\u2013"));
    QVERIFY(!rig.child<kivo::Toggle>("smoothToggle")->isEnabled());
    QVERIFY(rig.child<QPushButton>("undo")->isHidden());
    QCOMPARE(rig.label("ffbNote"), QStringLiteral("This station doesn't report force feedback"));

    // The force feedback answer first: the replies may come in either order.
    const QString axisReply = rig.ts.held.takeFirst();
    // The axis reply was taken out of the list just before, so this sends the force feedback reply
    // alone.
    rig.ts.release();
    QTRY_COMPARE(rig.label("ffbNote"), QStringLiteral("Road feel from the car"));
    QVERIFY(!rig.child<QLabel>("loading")->isHidden());
    // Sent by hand, as it is no longer in held.
    rig.ts.station.sendToAll(axisReply);
    QTRY_VERIFY(rig.child<QLabel>("loading")->isHidden());
    QCOMPARE(rig.label("trimValue"), QStringLiteral("1024"));
    QCOMPARE(rig.label("rateValue"), QStringLiteral("40"));
    QVERIFY(rig.child<kivo::Toggle>("smoothToggle")->isEnabled());

    // A trim write and its echo later, still nothing read again.
    const int before = rig.ts.station.countOf("set_axis_settings");
    rig.click("trimPlus");
    QVERIFY(rig.waitForSent("set_axis_settings", before));
    // Each setting was asked for once, when the dialog opened. The write changed the centre
    // without causing a second read.
    QCOMPARE(rig.ts.station.countOf("get_axis_settings"), 1);
    QCOMPARE(rig.ts.station.countOf("get_wheel_ffb"), 1);
}

// The centre runs from 0 to 2047 and moves by 1 per click. At either end the step is cut back to
// the limit, as in 2047 + 1 giving 2047, and the unchanged value is sent all the same.
void TstRaceCarDialog::trimIsSentEvenWhenClamped_data()
{
    QTest::addColumn<int>("centre");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("sent");
    QTest::newRow("top, plus") << 2047 << "trimPlus" << 2047;
    QTest::newRow("bottom, minus") << 0 << "trimMinus" << 0;
    QTest::newRow("middle, plus") << 1000 << "trimPlus" << 1001;
    QTest::newRow("middle, minus") << 1000 << "trimMinus" << 999;
}

void TstRaceCarDialog::trimIsSentEvenWhenClamped()
{
    QFETCH(int, centre);
    QFETCH(QString, control);
    QFETCH(int, sent);
    CarRig rig;
    rig.ts.axis["steeringCenter"] = centre;
    QVERIFY(rig.open());
    QVERIFY(rig.tuningLoaded());
    const int before = rig.ts.station.countOf("set_axis_settings");
    rig.click(qPrintable(control));
    // Read straight after the click with no event loop in between, so the label must change
    // without waiting for the station.
    QCOMPARE(rig.label("trimValue"), QString::number(sent)); // shown at once
    QVERIFY(rig.waitForSent("set_axis_settings", before));
    // The write holds the centre alone; another axis key in it would fail the comparison.
    QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_axis_settings"), (QJsonObject{{"steeringCenter", sent}}));
}

// Undo goes back to the value read when the dialog opened, not one step back: after 1024, 1025 and
// 1026 it sends 1024. The button is shown just while there is something to undo.
void TstRaceCarDialog::undoRestoresTheFirstCentreRead()
{
    CarRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.tuningLoaded());
    auto *undo = rig.child<QPushButton>("undo");
    QVERIFY(undo->isHidden());
    rig.click("trimPlus");
    rig.click("trimPlus");
    QCOMPARE(rig.label("trimValue"), QStringLiteral("1026"));
    QVERIFY(!undo->isHidden());
    // Waits for both trim writes to reach the station. Otherwise one could still be on its way
    // when the count below is taken and be mistaken for the undo.
    QTRY_COMPARE(rig.ts.axis.value("steeringCenter").toInt(), 1026);

    const int before = rig.ts.station.countOf("set_axis_settings");
    undo->click();
    QVERIFY(rig.waitForSent("set_axis_settings", before));
    QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_axis_settings"), (QJsonObject{{"steeringCenter", 1024}}));
    QVERIFY(undo->isHidden());
    QCOMPARE(rig.label("trimValue"), QStringLiteral("1024"));
}

// The rate can be changed only while smooth deceleration is on, and the station starts with it
// off. Each control sends its own key, so the toggle's write does not include the rate.
void TstRaceCarDialog::smoothDecelerationEnablesItsRate()
{
    CarRig rig;
    // Chosen so that one step of 5 passes the limit: 97 + 5 = 102 becomes 100. The second click
    // stays at 100 and is still sent, and minus then gives 95.
    rig.ts.axis["decelRate"] = 97;
    QVERIFY(rig.open());
    QVERIFY(rig.tuningLoaded());
    auto *rate = rig.child<QWidget>("rateRow");
    QVERIFY(!rate->isEnabled());

    int before = rig.ts.station.countOf("set_axis_settings");
    rig.click("smoothToggle");
    QVERIFY(rig.waitForSent("set_axis_settings", before));
    QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_axis_settings"),
             (QJsonObject{{"smoothDeceleration", true}}));
    QVERIFY(rate->isEnabled());

    for (int expected : {100, 100}) {
        // Counted again before each click, as each wait needs its own starting point.
        before = rig.ts.station.countOf("set_axis_settings");
        rig.click("ratePlus");
        QVERIFY(rig.waitForSent("set_axis_settings", before));
        QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_axis_settings"), (QJsonObject{{"decelRate", expected}}));
    }
    before = rig.ts.station.countOf("set_axis_settings");
    rig.click("rateMinus");
    QVERIFY(rig.waitForSent("set_axis_settings", before));
    QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_axis_settings"), (QJsonObject{{"decelRate", 95}}));
    QCOMPARE(rig.label("rateValue"), QStringLiteral("95"));
}

// The cases are ordered by what wins. Without a strength the station counts as not reporting force
// feedback, whatever else it says; without a capable wheel the toggle is disabled and unchecked
// even though enabled is true. With a wheel that is switched off, the grid stays in view but is
// disabled.
void TstRaceCarDialog::forceFeedbackNoteFollowsTheStation_data()
{
    QTest::addColumn<QJsonObject>("ffb");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("toggleEnabled");
    QTest::addColumn<bool>("toggleChecked");
    QTest::addColumn<bool>("gridShown");
    QTest::addColumn<bool>("gridEnabled");
    QTest::newRow("no strength") << QJsonObject{{"capable", true}, {"enabled", true}}
                                 << "This station doesn't report force feedback" << false << false << false << false;
    QTest::newRow("no wheel") << QJsonObject{{"strength", 0.5}, {"capable", false}, {"enabled", true}}
                              << "No force-feedback wheel connected to this station" << false << false << false
                              << true;
    QTest::newRow("on") << QJsonObject{{"strength", 0.5}, {"centering", 0.2}, {"capable", true}, {"enabled", true}}
                        << "Road feel from the car" << true << true << true << true;
    QTest::newRow("off") << QJsonObject{{"strength", 0.5}, {"capable", true}, {"enabled", false}}
                         << "Off: the wheel uses its own centering" << true << false << true << false;
}

void TstRaceCarDialog::forceFeedbackNoteFollowsTheStation()
{
    QFETCH(QJsonObject, ffb);
    QFETCH(QString, note);
    QFETCH(bool, toggleEnabled);
    QFETCH(bool, toggleChecked);
    QFETCH(bool, gridShown);
    QFETCH(bool, gridEnabled);
    CarRig rig;
    rig.ts.ffb = ffb;
    QVERIFY(rig.open());
    QTRY_COMPARE(rig.label("ffbNote"), note);
    // The note above depends on the force feedback answer, while the loading label goes with the
    // axis answer, so this is a second wait and not a repeat of the first.
    QVERIFY(QTest::qWaitFor([&] { return rig.child<QLabel>("loading")->isHidden(); }, 5000));
    auto *toggle = rig.child<kivo::Toggle>("ffbToggle");
    QCOMPARE(toggle->isEnabled(), toggleEnabled);
    QCOMPARE(toggle->isChecked(), toggleChecked);
    QCOMPARE(!rig.child<QWidget>("ffbGrid")->isHidden(), gridShown);
    if (gridShown)
        QCOMPARE(rig.child<QWidget>("ffbGrid")->isEnabled(), gridEnabled);

    // Where the toggle can be used, a click must send the opposite of the reported state and
    // nothing but that key.
    if (toggleEnabled) {
        const int before = rig.ts.station.countOf("set_wheel_ffb");
        toggle->click();
        QVERIFY(rig.waitForSent("set_wheel_ffb", before));
        QCOMPARE(RaceDialogRig::lastData(rig.ts.station, "set_wheel_ffb"), (QJsonObject{{"enabled", !toggleChecked}}));
    }
}

// The station works with fractions from 0 to 1 and the dialog moves them by 0.05. Unlike the speed
// cap, a value between the steps is not snapped: 0.37 goes to 0.42. At 0 and 1 the limit itself is
// sent again.
void TstRaceCarDialog::forceFeedbackSteppers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("sent");
    QTest::newRow("37 %, plus") << "strength" << 0.37 << "strengthPlus" << "37%" << 0.42;
    QTest::newRow("100 %, plus") << "strength" << 1.0 << "strengthPlus" << "100%" << 1.0;
    QTest::newRow("0 %, minus") << "strength" << 0.0 << "strengthMinus" << "0%" << 0.0;
    QTest::newRow("centering, minus") << "centering" << 0.5 << "centeringMinus" << "50%" << 0.45;
}

void TstRaceCarDialog::forceFeedbackSteppers()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(double, sent);
    CarRig rig;
    rig.ts.ffb[key] = value;
    QVERIFY(rig.open());
    QVERIFY(rig.tuningLoaded());
    // The label's object name is built from the key, so strength is looked up as strengthValue.
    QCOMPARE(rig.label(qPrintable(key + QStringLiteral("Value"))), shown);
    const int before = rig.ts.station.countOf("set_wheel_ffb");
    rig.click(qPrintable(control));
    QVERIFY(rig.waitForSent("set_wheel_ffb", before));
    const QJsonObject data = RaceDialogRig::lastData(rig.ts.station, "set_wheel_ffb");
    QCOMPARE(data.keys(), QStringList{key});
    // The value has to go out as a JSON number, not as text such as "0.42".
    QVERIFY(data.value(key).isDouble());
    // Compared with a small tolerance, because a sum like 0.37 + 0.05 need not match the literal
    // 0.42 to the last bit.
    QVERIFY2(qAbs(data.value(key).toDouble() - sent) < 1e-9, qPrintable(QString::number(data.value(key).toDouble())));
}

// The fault column holds a kind and an event name, split at the space. The expected value is the
// one after the step, for example 1024 - 1 = 1023, since a failed write leaves the new number on
// screen.
void TstRaceCarDialog::failedWritesShowTheirToast_data()
{
    QTest::addColumn<QString>("fault"); // refuse, unsuccessful, noStrength
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("valueLabel");
    QTest::addColumn<QString>("value"); // shown after the failure
    QTest::newRow("axis refused") << "refuse set_axis_settings" << "trimPlus" << "Couldn't save on this station"
                                  << "trimValue" << "1025";
    QTest::newRow("axis unsuccessful") << "unsuccessful set_axis_settings" << "trimMinus"
                                       << "Couldn't save on this station" << "trimValue" << "1023";
    QTest::newRow("ffb refused") << "refuse set_wheel_ffb" << "strengthPlus" << "Couldn't update force feedback"
                                 << "strengthValue" << "42%";
    // The reply says success but has no strength in its data, and the dialog must treat that as a
    // failed write too.
    QTest::newRow("ffb without strength") << "noStrength set_wheel_ffb" << "strengthPlus"
                                          << "Couldn't update force feedback" << "strengthValue" << "42%";
}

void TstRaceCarDialog::failedWritesShowTheirToast()
{
    QFETCH(QString, fault);
    QFETCH(QString, control);
    QFETCH(QString, toast);
    QFETCH(QString, valueLabel);
    QFETCH(QString, value);
    CarRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.tuningLoaded());
    // Faults are set after the tuning has loaded, so the first reads succeed and the write is what
    // fails.
    const QStringList f = fault.split(' ');
    if (f[0] == "refuse")
        rig.ts.refuse << f[1];
    else if (f[0] == "unsuccessful")
        rig.ts.unsuccessful << f[1];
    else
        rig.ts.ffbReplyOverride = {{"capable", true}};
    // No toast may be there before the click, or the text found below might not belong to this
    // write.
    QVERIFY(RaceDialogRig::toastText(rig.dialog).isEmpty());
    rig.click(qPrintable(control));
    QTRY_COMPARE(RaceDialogRig::toastText(rig.dialog), toast);
    // The value shown is not rolled back.
    QCOMPARE(rig.label(qPrintable(valueLabel)), value);
}

// A name is saved in two ways: when editing finishes in its field, and when the dialog closes with
// an edit still open. The second keeps typed text from being lost on closing.
void TstRaceCarDialog::namesCommitOnEditingFinishedAndOnClose()
{
    CarRig rig;
    QVERIFY(rig.open());
    auto *name = rig.child<QLineEdit>("nameEdit");
    auto *driver = rig.child<QLineEdit>("driverEdit");
    QCOMPARE(name->text(), QStringLiteral("Station 3"));
    QCOMPARE(name->maxLength(), 18);
    QCOMPARE(driver->maxLength(), 18);
    QCOMPARE(driver->placeholderText(), QStringLiteral("Who is driving"));

    // setText() does not emit editingFinished, so the test emits it itself, as leaving the field
    // would.
    name->setText(QStringLiteral("Blue Bolt"));
    emit name->editingFinished();
    QCOMPARE(rig.control->station(kId)->name, QStringLiteral("Blue Bolt"));

    // A name of blanks keeps the old one.
    name->setText(QStringLiteral("   "));
    emit name->editingFinished();
    QCOMPARE(rig.control->station(kId)->name, QStringLiteral("Blue Bolt"));
    // The field goes back to the kept name as well, so it does not stay blank beside a station
    // that still has one.
    QCOMPARE(name->text(), QStringLiteral("Blue Bolt"));

    // No editingFinished here on purpose: closing the dialog is what has to save the driver.
    driver->setText(QStringLiteral("Mia"));
    rig.dialog->reject();
    // Checked before the event loop runs again, so the name must be saved within reject() and not
    // when the dialog is deleted later.
    QCOMPARE(rig.control->driverName(kId), QStringLiteral("Mia"));
    QTRY_VERIFY(!rig.dialog);
}

// In a QDialog, Return can press a default or auto-default button. Here that could send a command
// to a car while someone types a name, so both Return and Enter are tried, one in each field.
void TstRaceCarDialog::returnInANameFieldPressesNoButton()
{
    CarRig rig;
    QVERIFY(rig.open());
    // With the settings loaded, the trim and force feedback buttons are in play too and a stray
    // press on them would show up.
    QVERIFY(rig.tuningLoaded());
    auto *name = rig.child<QLineEdit>("nameEdit");
    name->setFocus();
    name->setText(QStringLiteral("Red Arrow"));
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(rig.child<QLineEdit>("driverEdit"), Qt::Key_Enter);
    // Return does finish the editing, so the name is saved even though no button is pressed and
    // the dialog stays open.
    QCOMPARE(rig.control->station(kId)->name, QStringLiteral("Red Arrow"));
    QVERIFY(rig.dialog && rig.dialog->isVisible());
    // What a pressed button would have sent comes before this marker.
    const int reverse = rig.ts.station.countOf("set_lounge_reverse");
    rig.click("reverseToggle");
    QVERIFY(rig.waitForSent("set_lounge_reverse", reverse));
    for (const char *event : {"set_lounge_speed_cap", "action_lounge_stop", "set_axis_settings", "set_wheel_ffb"})
        QCOMPARE(rig.ts.station.countOf(event), 0);
}

// The dialog must not outlive its station's entry in the control. Both orders are covered: the
// station removed while the dialog is open, and the dialog created after the removal.
void TstRaceCarDialog::closesWhenItsStationIsRemoved()
{
    CarRig rig;
    QVERIFY(rig.open());
    rig.control->removeStation(kId);
    QTRY_VERIFY(!rig.dialog);

    // Opened on a station that is already gone: it closes once shown.
    QPointer<RaceCarDialog> late = new RaceCarDialog(rig.control.get(), kId, 0, &rig.window);
    late->setAttribute(Qt::WA_DeleteOnClose);
    // With no station to ask, the name part of the title is empty, while the car number still
    // comes from the index.
    QCOMPARE(late->windowTitle(), QStringLiteral("01 · "));
    // Opening has to work without the station; the dialog then closes by itself once the event
    // loop runs.
    late->open();
    QTRY_VERIFY(!late);
}

// Two ways to have no car controls: a helicopter station that is online but not supported, and a
// station that does not know the race control events. An empty notice means that the label is
// hidden.
void TstRaceCarDialog::unsupportedStationShowsOnlyNamesAndStop_data()
{
    QTest::addColumn<bool>("helicopter"); // else: a station without race control
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("notice");
    QTest::newRow("helicopter") << true << "Helicopter" << "Offline" << "";
    QTest::newRow("no race control") << false << "Update firmware" << "Unavailable"
                                     << "This transmitter's firmware has no race control. Update it to 1.2.27 or later.";
}

void TstRaceCarDialog::unsupportedStationShowsOnlyNamesAndStop()
{
    QFETCH(bool, helicopter);
    QFETCH(QString, pill);
    QFETCH(QString, stop);
    QFETCH(QString, notice);
    // Built from the plain rig and not with CarRig::open(), which waits for the online state that
    // a station without race control does not reach.
    RaceDialogRig rig;
    TuningStation ts;
    if (helicopter) {
        ts.station.loungeState["supported"] = false;
        ts.station.loungeState["vehicleType"] = "helicopter";
    } else {
        ts.refuse.clear();
        // Replaces the responder that TuningStation installed. Events with "lounge" in their name
        // are refused as unknown and the rest get the default answer, so the lists and settings in
        // ts no longer take part.
        ts.station.setResponder([&ts](const QJsonObject &request, const QString &text) -> QStringList {
            const QString event = request.value("event").toString();
            if (event.contains("lounge"))
                return {ScriptedStation::compact(
                    {{"event", "error"}, {"source", event}, {"message", "Unknown event: " + event}})};
            return ts.station.defaultAnswer(request, text);
        });
    }
    rig.build({{kId, "Station 1", ts.station.host(), ts.station.port()}}, {kId});
    rig.control->openIncludedStations();
    // The helicopter station does come online; it is its lounge state that rules the controls out.
    // So the dialog has to look at more than the connection state.
    const auto expected = helicopter ? RaceStationState::Online : RaceStationState::NoRaceControl;
    QTRY_VERIFY(rig.control->station(kId)->state == expected);
    QPointer<RaceCarDialog> d = new RaceCarDialog(rig.control.get(), kId, 0, &rig.window);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
    // Read without waiting: the station's state was known before the dialog was made, so the first
    // view must already be right.
    QCOMPARE(d->findChild<kivo::Pill *>("statusPill")->text(), pill);
    QVERIFY(d->findChild<QWidget *>("liveControls")->isHidden());
    QVERIFY(d->findChild<QWidget *>("tuning")->isHidden());
    auto *button = d->findChild<QPushButton *>("stopButton");
    QCOMPARE(button->text(), stop);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->property("txState").toString(), QStringLiteral("locked"));
    QCOMPARE(d->findChild<QLabel *>("notice")->text(), notice);
    QCOMPARE(d->findChild<QLabel *>("notice")->isHidden(), notice.isEmpty());
    QVERIFY(d->findChild<QLineEdit *>("nameEdit")->isVisible());
    // Nothing was asked of a station that cannot answer.
    QCOMPARE(ts.station.countOf("get_axis_settings"), 0);
    // With no live values to show, the tiles keep the dash.
    for (const char *name : {"gasValue", "brakeValue", "steerValue", "gearValue"})
        QCOMPARE(d->findChild<QLabel *>(name)->text(), QStringLiteral("\u2013"));
    d->reject();
}

// Two ways for a request to end after its dialog is gone: a refusal that comes late, and no
// answer, which leaves it to the request's timeout.
void TstRaceCarDialog::repliesAfterCloseAreDropped_data()
{
    QTest::addColumn<bool>("neverAnswer");
    QTest::newRow("late refusals") << false;
    QTest::newRow("no answer at all") << true;
}

// Both writes are still pending when the dialog is deleted. Their failures would normally raise a
// toast, so the test makes sure that they end without one and without touching the deleted dialog.
void TstRaceCarDialog::repliesAfterCloseAreDropped()
{
    QFETCH(bool, neverAnswer);
    CarRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.tuningLoaded());
    if (neverAnswer) {
        rig.ts.ignore = {"set_axis_settings", "set_wheel_ffb"};
    } else {
        // Used together, the two lists prepare a refusal and keep it back until release().
        rig.ts.hold = {"set_axis_settings", "set_wheel_ffb"};
        rig.ts.refuse = {"set_axis_settings", "set_wheel_ffb"};
    }
    const int axis = rig.ts.station.countOf("set_axis_settings");
    const int ffb = rig.ts.station.countOf("set_wheel_ffb");
    rig.click("trimPlus");
    rig.click("strengthPlus");
    // Both writes must have reached the station before the dialog closes; otherwise there might be
    // nothing held to send later.
    QVERIFY(rig.waitForSent("set_axis_settings", axis));
    QVERIFY(rig.waitForSent("set_wheel_ffb", ffb));
    rig.dialog->reject();
    // Waits for the deletion, so that the late answers find no dialog at all and not just a hidden
    // one.
    QTRY_VERIFY(!rig.dialog);

    // Answer now (or let the requests time out), then prove both were handled:
    // a later request of the same name is answered after them.
    rig.ts.ignore.clear();
    rig.ts.hold.clear();
    rig.ts.refuse.clear();
    rig.ts.release();
    bool answered = false;
    rig.control->request(kId, "get_axis_settings", {}, [&answered](bool, const QJsonObject &) { answered = true; });
    // The long limit leaves room for unanswered writes to run into their own timeout first.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    // Searched from the window, because the dialog that would have shown the toast no longer
    // exists.
    QVERIFY(RaceDialogRig::toastText(&rig.window).isEmpty());
}

// The same trim step against the real program, to show that the messages the scripted station
// expects also work there. The result is read back with a separate request and not from the
// dialog's label, which changes before the station has answered.
void TstRaceCarDialog::trimChangesTheRealStationsCentre()
{
    RaceDialogRig rig;
    const quint16 port = kivotest::StationFleet::freePort(1);
    kivotest::StationProcess station(kivotest::StationFleet::hostOf(0), port, {});
    QVERIFY(station.start());
    rig.build({{kId, "Station 1", station.host(), port}}, {kId});
    // Set before the stations are opened, so the connection runs with this timing from the start.
    rig.control->setTiming(kivotest::fastRaceTiming(2));
    rig.control->openIncludedStations();
    QTRY_VERIFY_WITH_TIMEOUT(rig.control->station(kId)->state == RaceStationState::Online, 15000);

    QPointer<RaceCarDialog> d = new RaceCarDialog(rig.control.get(), kId, 0, &rig.window);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
    auto *trim = d->findChild<QLabel *>("trimValue");
    // The dash stands until the axis settings are in. Reading the label earlier would turn it into
    // 0.
    QTRY_VERIFY_WITH_TIMEOUT(trim->text() != QStringLiteral("\u2013"), 10000);
    const int centre = trim->text().toInt();
    // At the upper limit plus would send 2047 again and leave nothing to observe, so the step goes
    // down there.
    d->findChild<QPushButton *>(centre < 2047 ? "trimPlus" : "trimMinus")->click();
    const int expected = centre < 2047 ? centre + 1 : centre - 1;

    // The write may still be under way at the first read, so the station is asked again until the
    // centre matches or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(centreOnStation(rig.control.get()), expected, 10000);
    QVERIFY(RaceDialogRig::toastText(d).isEmpty());
    d->reject();
}

// Like the test of late replies, but with a real process that stops running in the middle. Its
// centre must change in the end, which shows that closing the dialog does not cancel a write
// already sent.
void TstRaceCarDialog::dialogClosedWhileItsStationStallsStaysQuiet()
{
    RaceDialogRig rig;
    const quint16 port = kivotest::StationFleet::freePort(1);
    kivotest::StationProcess station(kivotest::StationFleet::hostOf(1), port, {});
    QVERIFY(station.start());
    rig.build({{kId, "Station 1", station.host(), port}}, {kId});
    rig.control->setTiming(kivotest::fastRaceTiming(2));
    rig.control->openIncludedStations();
    QTRY_VERIFY_WITH_TIMEOUT(rig.control->station(kId)->state == RaceStationState::Online, 15000);

    QPointer<RaceCarDialog> d = new RaceCarDialog(rig.control.get(), kId, 0, &rig.window);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
    QTRY_VERIFY_WITH_TIMEOUT(d->findChild<QLabel *>("trimValue")->text() != QStringLiteral("\u2013"), 10000);

    const int centre = d->findChild<QLabel *>("trimValue")->text().toInt();
    const int expected = centre < 2047 ? centre + 1 : centre - 1;
    // Paused after the centre was read and before the clicks, so neither write can be answered
    // while the dialog is open.
    QVERIFY(station.pause());
    d->findChild<QPushButton *>(centre < 2047 ? "trimPlus" : "trimMinus")->click();
    d->findChild<QPushButton *>("strengthPlus")->click();
    d->reject();
    // The dialog must be gone before the station runs again, so that the replies cannot reach it.
    QTRY_VERIFY(!d);
    QVERIFY(station.resume());

    // The write sent while it stalled lands once it runs again; its reply,
    // and the force-feedback one, find the dialog gone.
    QTRY_COMPARE_WITH_TIMEOUT(centreOnStation(rig.control.get()), expected, 15000);
    // By now the station has answered a read sent after the writes, and still no toast may have
    // appeared on the window.
    QVERIFY(RaceDialogRig::toastText(&rig.window).isEmpty());
}

// Provides main() with an application object and runs the slots above. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstRaceCarDialog)
#include "tst_racecardialog.moc"
