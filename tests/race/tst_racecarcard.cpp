// One car's card against race control: scripted stations for exact values
// and payloads, a real station program for stop and resume.

#include "racewidgetrig.h"

#include "kivoui/meter.h"
#include "kivoui/pill.h"
#include "race/ui/racecarcard.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using racewidgettest::RaceWidgetRig;
using velarc::RaceCarCard;
using velarc::RaceStationState;

namespace {

// Checks what a car's card shows and sends by running it on race control with a station on a
// loopback address. The connected tests seed the settings, start a station, open the included
// stations and wait for a state before the card is made and refreshed. A refresh draws what race
// control holds at that moment, so a test first waits for a station's change to arrive there.
// Clicks go the other way, from the card through race control to the station, whose received
// messages or stop state are then checked.
template<typename T>
T *part(QWidget *card, const char *name)
{
    T *w = card->findChild<T *>(QLatin1String(name));
    // Ends the whole test program, because QVERIFY returns without a value and cannot be used in a
    // function that has to return one. Callers can therefore use the result without a null check.
    if (!w)
        qFatal("no %s", name);
    return w;
}

QString text(QWidget *card, const char *name)
{
    return part<QLabel>(card, name)->text();
}

// Stands in for a driving value the card does not have, which keeps "no value" apart from a real
// 0%.
const QString Dash = QStringLiteral("\u2013");

} // namespace

class TestRaceCarCard : public QObject
{
    Q_OBJECT
private slots:
    void liveValuesAreHeldToTheCap_data();
    void liveValuesAreHeldToTheCap();
    void numberColourAndSublineFollowIndexAndDriver();
    void longNamesEndInAnEllipsis();
    void stationsThatCannotDriveShowWhy_data();
    void stationsThatCannotDriveShowWhy();
    void capButtonCyclesFromTheReportedCap();
    void stopButtonStopsAndResumesARealStation();
};

// Each row gives the station's lounge settings and its live object, then what the card must show
// for them. The gas bar is a fraction and the gas text a percentage, and both must be held to the
// same limit.
void TestRaceCarCard::liveValuesAreHeldToTheCap_data()
{
    QTest::addColumn<QJsonObject>("lounge");
    QTest::addColumn<QJsonObject>("live");
    QTest::addColumn<double>("gasBar");
    QTest::addColumn<QString>("gas");
    QTest::addColumn<QString>("brake");
    QTest::addColumn<QString>("steer");
    QTest::addColumn<QString>("gear");
    QTest::addColumn<QString>("cap");
    QTest::addColumn<bool>("capStyled");

    const QJsonObject free{};
    const QJsonObject own50all30{{"speedCap", true}, {"speedCapPercent", 50}, {"pitLimiter", true}, {"pitLimiterPercent", 30}};
    const QJsonObject ownOffAt60{{"speedCap", false}, {"speedCapPercent", 60}};
    const QJsonObject stopped{{"stopped", true}, {"stopReason", "operator"}};
    auto live = [](double throttle, double brake, double steering, int gear) {
        return QJsonObject{{"throttle", throttle}, {"brake", brake}, {"steering", steering}, {"gear", gear}};
    };
    // Steering is shown as a side and a rounded percentage: -0.356 is 35.6% to the left, hence
    // L36.
    QTest::newRow("no cap") << free << live(0.9, 0.25, -0.356, 3) << 0.9 << "90%" << "25%" << "L36" << "3"
                            << "Cap Full ▾" << false;
    // The lower of the station's own cap (50) and the pit limiter (30) counts. It cuts the gas off
    // and does not scale it: 0.9 becomes 0.3, where scaling would give 0.27. Gear -1 is shown as
    // R.
    QTest::newRow("lower cap wins") << own50all30 << live(0.9, 0.0, 0.5, -1) << 0.3 << "30%" << "0%" << "R50" << "R"
                                    << "Cap 30% ▾" << true;
    // The stored 60% must not count while speedCap is false, so 0.7 stays 70%. Steering of 0.04 is
    // small enough to be shown as 0 without a side, and gear 0 is N.
    QTest::newRow("cap off keeps its percent") << ownOffAt60 << live(0.7, 1.0, 0.04, 0) << 0.7 << "70%" << "100%"
                                               << "0" << "N" << "Cap Full ▾" << false;
    // Only the gas is forced to 0 by a stop. Brake and gear still show what the station reports,
    // and the cap button keeps its own text.
    QTest::newRow("stopped holds gas at 0") << stopped << live(0.8, 0.1, 0.0, 2) << 0.0 << "0%" << "10%" << "0" << "2"
                                            << "Cap Full ▾" << false;
    // An empty live object gives dashes for all four texts, while the bar, which has no such mark,
    // rests at 0.
    QTest::newRow("no live object") << free << QJsonObject() << 0.0 << Dash << Dash << Dash << Dash << "Cap Full ▾"
                                    << false;
}

void TestRaceCarCard::liveValuesAreHeldToTheCap()
{
    QFETCH(QJsonObject, lounge);
    QFETCH(QJsonObject, live);
    QFETCH(double, gasBar);
    QFETCH(QString, gas);
    QFETCH(QString, brake);
    QFETCH(QString, steer);
    QFETCH(QString, gear);
    QFETCH(QString, cap);
    QFETCH(bool, capStyled);

    RaceWidgetRig rig(1);
    rig.writeStations(1);
    kivotest::ScriptedStation *station = rig.script(0);
    // The state is filled in before race control connects, so the values are already there when
    // the station comes online and the first refresh needs no further wait.
    for (auto it = lounge.begin(); it != lounge.end(); ++it)
        station->loungeState.insert(it.key(), it.value());
    station->loungeState.insert(QStringLiteral("live"), live);
    velarc::RaceControl &rc = rig.build();
    rc.openIncludedStations();
    QVERIFY(rig.waitForState(0, RaceStationState::Online));
    // Declared after the rig, so the card is destroyed before the race control it points to.
    RaceCarCard card(&rc, RaceWidgetRig::idOf(0));
    card.refresh(0);

    QCOMPARE(part<kivo::Meter>(&card, "gasMeter")->value(), gasBar);
    QCOMPARE(text(&card, "gasValue"), gas);
    QCOMPARE(text(&card, "brakeValue"), brake);
    QCOMPARE(text(&card, "steerValue"), steer);
    QCOMPARE(text(&card, "carGear"), gear);
    auto *capButton = part<QPushButton>(&card, "carCap");
    QCOMPARE(capButton->text(), cap);
    QVERIFY(!capButton->isHidden());
    // Compares only whether the button has a style of its own, not which one: a cap that is in
    // force is highlighted, a full one is plain.
    QCOMPARE(!capButton->styleSheet().isEmpty(), capStyled);
    QCOMPARE(capButton->property("danger").toBool(), false);
    const bool isStopped = lounge.value(QStringLiteral("stopped")).toBool();
    QCOMPARE(text(&card, "carGear").isEmpty(), false);
    // A stop turns the gear letter to the danger colour and adds the card's border colour, but the
    // card is not dimmed, since the station is still online.
    QCOMPARE(part<QLabel>(&card, "carGear")->styleSheet(),
             QStringLiteral("color: %1;").arg(kivo::colorName(isStopped ? kivo::theme::dangerText : kivo::theme::ink)));
    QCOMPARE(card.styleSheet().contains(QLatin1String("border-color")), isStopped);
    QVERIFY(!card.isDimmed());

    // A live push between refreshes shows at the next refresh.
    station->sendToAll(QJsonObject{{"event", "event_lounge_live"},
                                   {"data", QJsonObject{{"throttle", 0.2}, {"brake", 0.0}, {"steering", 1.0}, {"gear", 1}}}});
    // No row starts in gear 1, so this wait cannot be met by the old values. The pushed throttle
    // of 0.2 lies below the 30% cap too, so every row except the stopped one then shows 20%.
    QVERIFY(kivotest::waitFor([&] { return rc.station(RaceWidgetRig::idOf(0))->live.value("gear").toInt() == 1; }));
    card.refresh(0);
    QCOMPARE(text(&card, "steerValue"), QStringLiteral("R100"));
    QCOMPARE(text(&card, "gasValue"), isStopped ? QStringLiteral("0%") : QStringLiteral("20%"));
}

// The stations are not opened here: number, name and subline must come from the index and the
// stored settings alone.
void TestRaceCarCard::numberColourAndSublineFollowIndexAndDriver()
{
    RaceWidgetRig rig(1);
    rig.writeStations(1);
    rig.script(0);
    velarc::RaceControl &rc = rig.build();
    RaceCarCard card(&rc, RaceWidgetRig::idOf(0));
    const struct {
        int index;
        const char *number;
        // Indexes 0 and 8 share a colour while 4 has another, so the colours repeat after eight
        // cards, not after four. The number is the index plus one, padded to two digits.
        const char *colour;
    } rows[] = {{0, "01", "#0f8fd4"}, {8, "09", "#0f8fd4"}, {9, "10", "#12a66a"}, {4, "05", "#0f1720"}};
    for (const auto &row : rows) {
        card.refresh(row.index);
        QCOMPARE(text(&card, "carNumber"), QString::fromLatin1(row.number));
        QCOMPARE(part<QLabel>(&card, "carNumber")->styleSheet(),
                 QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(row.colour)));
    }
    QCOMPARE(text(&card, "carName"), QStringLiteral("Station 1"));
    QCOMPARE(text(&card, "carSubline"), RaceWidgetRig::hostOf(0));
    // The driver's name is shown without the spaces around it. A name of spaces alone counts as no
    // driver, and the host comes back.
    rc.setDriver(RaceWidgetRig::idOf(0), QStringLiteral("  Mia  "));
    card.refresh(0);
    QCOMPARE(text(&card, "carSubline"), QStringLiteral("Mia"));
    rc.setDriver(RaceWidgetRig::idOf(0), QStringLiteral("   "));
    card.refresh(0);
    QCOMPARE(text(&card, "carSubline"), RaceWidgetRig::hostOf(0));

    // Gone from race control: the card keeps what it showed, its buttons do nothing.
    rc.removeStation(RaceWidgetRig::idOf(0));
    // With the station gone, index 3 must not turn the number into 04. The 01 from the last
    // successful refresh stays.
    card.refresh(3);
    QCOMPARE(text(&card, "carNumber"), QStringLiteral("01"));
    // Nothing is compared after these clicks; they must merely return without a crash although the
    // card's id no longer finds a station.
    part<QPushButton>(&card, "carStop")->click();
    part<QPushButton>(&card, "carCap")->click();
}

void TestRaceCarCard::longNamesEndInAnEllipsis()
{
    RaceWidgetRig rig(1);
    rig.writeStations(1);
    velarc::RaceControl &rc = rig.build();
    const QString name = QStringLiteral("WWWWWWWWWWWWWWWWWW");
    rc.renameStation(RaceWidgetRig::idOf(0), name);
    RaceCarCard card(&rc, RaceWidgetRig::idOf(0));
    card.setFixedWidth(260);
    card.refresh(0);
    card.show();
    // Lets the layout settle so that the label has its final width. The card is not refreshed
    // again afterwards, so the shortened text has to fit that width by itself.
    QCoreApplication::processEvents();
    auto *label = part<QLabel>(&card, "carName");
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    // The full name stays reachable in the tooltip once the label has been cut.
    QCOMPARE(label->toolTip(), name);
    QCOMPARE(card.width(), 260);
    // A name that fits is shown whole, without a tooltip.
    rc.renameStation(RaceWidgetRig::idOf(0), QStringLiteral("Pit 2"));
    card.refresh(0);
    QCOMPARE(label->text(), QStringLiteral("Pit 2"));
    QVERIFY(label->toolTip().isEmpty());
}

void TestRaceCarCard::stationsThatCannotDriveShowWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<kivo::Tone>("tone");
    QTest::addColumn<bool>("pulsing");
    QTest::addColumn<QString>("stop");
    QTest::newRow("connecting") << "connecting" << "Connecting" << kivo::Tone::Warning << true << "Offline";
    QTest::newRow("unreachable") << "unreachable" << "No signal" << kivo::Tone::Neutral << false << "Offline";
    QTest::newRow("helicopter") << "helicopter" << "Helicopter" << kivo::Tone::Neutral << false << "Offline";
    QTest::newRow("wrong car") << "wrong" << "Wrong car" << kivo::Tone::Danger << false << "Offline";
    QTest::newRow("no race control") << "norace" << "Update firmware" << kivo::Tone::Warning << false
                                     << "Unavailable";
}

// Brings the station into one state per kind, then checks that the card names the reason, locks
// its stop button and shows no driving values.
void TestRaceCarCard::stationsThatCannotDriveShowWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(kivo::Tone, tone);
    QFETCH(bool, pulsing);
    QFETCH(QString, stop);

    RaceWidgetRig rig(1);
    rig.writeStations(1, {{0, QStringLiteral("TX-PINNED")}});
    std::unique_ptr<racewidgettest::SilentTcpHost> silent;
    // Stays Online for the helicopter: its connection is fine, and only the supported flag in its
    // lounge state keeps the card from driving.
    RaceStationState expected = RaceStationState::Online;
    if (kind == QLatin1String("connecting")) {
        silent = std::make_unique<racewidgettest::SilentTcpHost>(RaceWidgetRig::hostOf(0), rig.port);
        QVERIFY(silent->isListening());
        expected = RaceStationState::Connecting;
    } else if (kind == QLatin1String("unreachable")) {
        // Nothing is started on the port, so there is no station to connect to.
        expected = RaceStationState::Unreachable;
    } else {
        kivotest::ScriptedStation *station = rig.script(0);
        // Live values are supplied on purpose: the helicopter and the wrong car must show dashes
        // even though the station has a throttle and a gear to report.
        station->loungeState.insert(QStringLiteral("live"), QJsonObject{{"throttle", 0.5}, {"gear", 2}});
        if (kind == QLatin1String("helicopter")) {
            station->loungeState.insert(QStringLiteral("supported"), false);
        } else if (kind == QLatin1String("wrong")) {
            // Differs from the id TX-PINNED written into the settings, so race control must refuse
            // this station as another device.
            station->loungeState.insert(QStringLiteral("deviceId"), QStringLiteral("TX-OTHER"));
            expected = RaceStationState::WrongDevice;
        } else {
            // Replaces the car-like answers installed by script(). Pings are still answered, so
            // the link itself works, but every other event gets an error, as from a station that
            // does not know the lounge events.
            station->setResponder([](const QJsonObject &request, const QString &) -> QStringList {
                const QString event = request.value(QStringLiteral("event")).toString();
                if (event == QLatin1String("ping"))
                    return {QStringLiteral("{\"event\":\"pong\"}")};
                return {kivotest::ScriptedStation::compact(
                    {{"event", "error"}, {"source", event}, {"message", "Unknown event: " + event}})};
            });
            expected = RaceStationState::NoRaceControl;
        }
    }
    velarc::RaceControl &rc = rig.build();
    rc.openIncludedStations();
    // The connecting state ends at the link's open check, so the card is made and read straight
    // after this wait.
    QVERIFY(rig.waitForState(0, expected));
    RaceCarCard card(&rc, RaceWidgetRig::idOf(0));
    card.show();
    card.refresh(0);

    auto *pill = part<kivo::Pill>(&card, "carStatus");
    QCOMPARE(pill->text(), status);
    QCOMPARE(pill->tone(), tone);
    QCOMPARE(pill->isPulsing(), pulsing);
    QVERIFY(card.isDimmed());
    QVERIFY(part<QPushButton>(&card, "carCap")->isHidden());
    auto *stopButton = part<QPushButton>(&card, "carStop");
    QCOMPARE(stopButton->text(), stop);
    QVERIFY(!stopButton->isEnabled());
    // The button's look is chosen through this property, so it is checked along with the disabled
    // state.
    QCOMPARE(stopButton->property("txState").toString(), QStringLiteral("locked"));
    for (const char *value : {"gasValue", "brakeValue", "steerValue", "carGear"})
        QCOMPARE(text(&card, value), Dash);
    QCOMPARE(part<kivo::Meter>(&card, "gasMeter")->value(), 0.0);
    QVERIFY(card.styleSheet().isEmpty());
}

// Walks the cap button once round its cycle, Full, 75, 50, 30, 15 and back to Full, then tries a
// cap outside the cycle and two quick clicks.
void TestRaceCarCard::capButtonCyclesFromTheReportedCap()
{
    RaceWidgetRig rig(1);
    rig.writeStations(1);
    kivotest::ScriptedStation *station = rig.script(0);
    velarc::RaceControl &rc = rig.build();
    rc.openIncludedStations();
    QVERIFY(rig.waitForState(0, RaceStationState::Online));
    RaceCarCard card(&rc, RaceWidgetRig::idOf(0));
    card.refresh(0);
    auto *cap = part<QPushButton>(&card, "carCap");

    auto lastCapRequest = [station] {
        // Searches from the newest message back, because other messages may have arrived after the
        // cap request.
        for (qsizetype i = station->received.size() - 1; i >= 0; --i) {
            if (station->received.at(i).contains(QLatin1String("set_lounge_speed_cap")))
                return station->received.at(i);
        }
        return QString();
    };
    // The requests are compared as exact text. QJsonObject writes its keys in sorted order, so
    // "data" comes before "event". Switching the cap off sends no percent at all.
    const struct {
        const char *sent;
        const char *shown;
    } steps[] = {
        {R"({"data":{"enabled":true,"percent":75},"event":"set_lounge_speed_cap"})", "Cap 75% ▾"},
        {R"({"data":{"enabled":true,"percent":50},"event":"set_lounge_speed_cap"})", "Cap 50% ▾"},
        {R"({"data":{"enabled":true,"percent":30},"event":"set_lounge_speed_cap"})", "Cap 30% ▾"},
        {R"({"data":{"enabled":true,"percent":15},"event":"set_lounge_speed_cap"})", "Cap 15% ▾"},
        {R"({"data":{"enabled":false},"event":"set_lounge_speed_cap"})", "Cap Full ▾"},
    };
    for (const auto &step : steps) {
        // Counted before the click, so that the wait ends on this click's request and not on one
        // left from the step before.
        const int before = station->countOf(QStringLiteral("set_lounge_speed_cap"));
        cap->click();
        QVERIFY(kivotest::waitFor([&] { return station->countOf(QStringLiteral("set_lounge_speed_cap")) == before + 1; }));
        QCOMPARE(lastCapRequest(), QString::fromLatin1(step.sent));
        // The next click starts from the cap the station has reported, so the loop must not go on
        // until the answer has come back and the card shows it.
        QVERIFY(kivotest::waitFor([&] {
            card.refresh(0);
            return cap->text() == QString::fromUtf8(step.shown);
        }));
    }

    // A cap set elsewhere that is not in the cycle goes to 75%.
    station->loungeState.insert(QStringLiteral("speedCap"), true);
    station->loungeState.insert(QStringLiteral("speedCapPercent"), 40);
    // Pushes the state without a request, as happens when something other than this card changes
    // the cap.
    station->sendToAll(QJsonObject{{"event", "event_lounge_state"}, {"data", station->loungeState}});
    QVERIFY(rig.waitForLounge(0, QStringLiteral("speedCapPercent"), 40));
    // Two clicks before the station answers both start from the reported cap.
    station->setSilent(true);
    cap->click();
    cap->click();
    // Five requests from the cycle plus these two make seven.
    QVERIFY(kivotest::waitFor([&] { return station->countOf(QStringLiteral("set_lounge_speed_cap")) == 7; }));
    // Both requests must ask for 75%. Had the card counted its own first click as done, the second
    // would have asked for 50%.
    QCOMPARE(station->received.mid(station->received.size() - 2),
             QStringList(2, QStringLiteral(R"({"data":{"enabled":true,"percent":75},"event":"set_lounge_speed_cap"})")));
}

void TestRaceCarCard::stopButtonStopsAndResumesARealStation()
{
    RaceWidgetRig rig(1);
    kivotest::StationProcess real(RaceWidgetRig::hostOf(0), rig.port, {});
    // The station must be up before race control opens its connection.
    QVERIFY(real.start());
    rig.writeStations(1);
    velarc::RaceControl &rc = rig.build();
    rc.openIncludedStations();
    QVERIFY(rig.waitForState(0, RaceStationState::Online));
    RaceCarCard card(&rc, RaceWidgetRig::idOf(0));
    card.resize(280, 300);
    card.show();
    card.refresh(0);
    auto *stop = part<QPushButton>(&card, "carStop");
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QCOMPARE(stop->property("txState").toString(), QStringLiteral("stop"));
    QVERIFY(stop->isEnabled());
    QCOMPARE(part<kivo::Pill>(&card, "carStatus")->text(), QStringLiteral("Running"));

    QTest::mouseClick(stop, Qt::LeftButton);
    // Two waits are needed: first the station itself must have stopped, then its report must have
    // reached race control, from which the card is drawn.
    QVERIFY(kivotest::waitFor([&] { return real.lastStopped(); }, 10000));
    QVERIFY(rig.waitForLounge(0, QStringLiteral("stopped"), true));
    card.refresh(0);
    QCOMPARE(stop->text(), QStringLiteral("▶ Resume"));
    QCOMPARE(stop->property("txState").toString(), QStringLiteral("go"));
    QCOMPARE(part<kivo::Pill>(&card, "carStatus")->text(), QStringLiteral("Stopped"));
    // Qt style sheets write the "::" of a class name as "--", so this selector matches kivo::Card
    // and leaves the card's child widgets without the border.
    QCOMPARE(card.styleSheet(), QStringLiteral("kivo--Card { border-color: %1; }").arg(kivo::colorName(kivo::theme::danger)));
    // The red border is painted, not only named in the sheet.
    const QImage image = card.grab().toImage();
    // Taken just inside the left edge and halfway down, clear of the corners.
    const QColor edge = image.pixelColor(1, image.height() / 2);
    // White or grey has equal red and green and would fail, so a margin of more than 60 proves
    // that a red line was drawn.
    QVERIFY2(edge.red() > edge.green() + 60, qPrintable(edge.name()));

    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(kivotest::waitFor([&] { return !real.lastStopped(); }, 10000));
    QVERIFY(rig.waitForLounge(0, QStringLiteral("stopped"), false));
    card.refresh(0);
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    // After resuming, the border rule must be gone altogether.
    QVERIFY(card.styleSheet().isEmpty());
}

QTEST_MAIN(TestRaceCarCard)
#include "tst_racecarcard.moc"
