// The display rules shared by the race control page, the car cards and the
// car dialog, by table.

#include "race/racestation.h"
#include "race/ui/racedisplay.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using velarc::RaceStation;
using velarc::RaceStationState;

// QTest keeps table values in QVariants, so both enums must be known to the meta-type system
// before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(velarc::RaceStationState)
Q_DECLARE_METATYPE(kivo::Tone)

namespace {

RaceStation station(RaceStationState state, const QJsonObject &lounge = {})
{
    RaceStation s;
    s.id = QStringLiteral("0a1b2c3d");
    s.name = QStringLiteral("Station 1");
    s.host = QStringLiteral("192.168.1.20");
    s.state = state;
    s.lounge = lounge;
    return s;
}

// The lounge object of a supported car. Without a reason the stopReason key is still there,
// holding an empty string, as in the "stopped" rows of the button table.
QJsonObject car(bool stopped, const QString &reason = QString())
{
    return {{"supported", true}, {"stopped", stopped}, {"stopReason", reason}};
}

const QJsonObject heli{{"supported", false}, {"stopped", false}};

} // namespace

// QTest calls each private slot as a test. A slot with a partner named the same plus _data runs
// once per row of that table, so the two names must stay in step.
class TestRaceDisplay : public QObject
{
    Q_OBJECT
private slots:
    void carNumbersArePaddedAndColouredModuloEight_data();
    void carNumbersArePaddedAndColouredModuloEight();
    void textsOfCapsGearsAndSteering();
    void effectiveCapIsTheLowerOfTheSetCaps_data();
    void effectiveCapIsTheLowerOfTheSetCaps();
    void statusAndNoticeFollowTheStation_data();
    void statusAndNoticeFollowTheStation();
    void stopButtonFollowsTheStation_data();
    void stopButtonFollowsTheStation();
    void boldLabelCarriesFontAndColour();
};

// The index counts from 0 and the printed number from 1. Padding is to two digits, but longer
// numbers aren't cut: index 99 reads "100", and 99 % 8 = 3 picks the fourth colour. Index 8 wraps
// to colour 0, the same as the first car.
void TestRaceDisplay::carNumbersArePaddedAndColouredModuloEight_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::newRow("first") << 0 << "01" << "#0f8fd4";
    QTest::newRow("second") << 1 << "02" << "#12a66a";
    QTest::newRow("fifth") << 4 << "05" << "#0f1720";
    QTest::newRow("eighth") << 7 << "08" << "#b45309";
    QTest::newRow("ninth wraps") << 8 << "09" << "#0f8fd4";
    QTest::newRow("tenth") << 9 << "10" << "#12a66a";
    QTest::newRow("hundredth") << 99 << "100" << "#e0661a";
}

void TestRaceDisplay::carNumbersArePaddedAndColouredModuloEight()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QCOMPARE(velarc::carNumberText(index), text);
    QCOMPARE(velarc::carNumberColor(index).name(), colour);
    // Checks the palette itself as well as the function, so a reordered palette fails here even if
    // both still agree with each other. The names compare as lower-case #rrggbb, which is how
    // QColor::name() writes them.
    QCOMPARE(velarc::carNumberColors[std::size_t(index % 8)].name(), colour);
}

void TestRaceDisplay::textsOfCapsGearsAndSteering()
{
    // A cap of 0 stands for no cap, so it reads "Full" rather than "0%".
    QCOMPARE(velarc::capText(0), QStringLiteral("Full"));
    QCOMPARE(velarc::capText(75), QStringLiteral("75%"));
    QCOMPARE(velarc::capText(15), QStringLiteral("15%"));

    QCOMPARE(velarc::gearText(-1), QStringLiteral("R"));
    QCOMPARE(velarc::gearText(0), QStringLiteral("N"));
    QCOMPARE(velarc::gearText(3), QStringLiteral("3"));
    QCOMPARE(velarc::gearText(7), QStringLiteral("7"));

    // Positive values steer right, negative left, shown as whole percent. Below a magnitude of
    // 0.05 the text is "0": 0.04 isn't "R4", while 0.05 is already "R5". Beyond that it rounds to
    // the nearest, with halves going outwards: 0.994 gives 99 and -0.355 gives L36.
    const struct {
        double value;
        const char *text;
    } steer[] = {{0.0, "0"},     {0.04, "0"},     {-0.049, "0"},  {0.05, "R5"},  {-0.356, "L36"},
                 {0.5, "R50"},   {-1.0, "L100"},  {1.0, "R100"},  {0.994, "R99"}, {-0.355, "L36"}};
    for (const auto &row : steer)
        QCOMPARE(velarc::steerText(row.value), QString::fromLatin1(row.text));
    // NaN fails every ordered comparison, so a plain "magnitude below 0.05" test wouldn't catch
    // it. It must still read as centred.
    QCOMPARE(velarc::steerText(std::nan("")), QStringLiteral("0"));
}

// Since 0 means unset, a plain minimum would be wrong: 50 and 0 must give 50, not 0. The minimum
// counts only when both caps are set, as with 50 and 30 giving 30.
void TestRaceDisplay::effectiveCapIsTheLowerOfTheSetCaps_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("all");
    QTest::addColumn<int>("effective");
    QTest::newRow("none") << 0 << 0 << 0;
    QTest::newRow("own only") << 50 << 0 << 50;
    QTest::newRow("all only") << 0 << 30 << 30;
    QTest::newRow("all lower") << 50 << 30 << 30;
    QTest::newRow("own lower") << 15 << 75 << 15;
}

void TestRaceDisplay::effectiveCapIsTheLowerOfTheSetCaps()
{
    QFETCH(int, own);
    QFETCH(int, all);
    QFETCH(int, effective);
    QCOMPARE(velarc::effectiveCapPercent(own, all), effective);
    // The station reads a cap only while its flag is on.
    const RaceStation s = station(RaceStationState::Online,
                                  {{"supported", true}, {"speedCap", own > 0}, {"speedCapPercent", own > 0 ? own : 60},
                                   {"pitLimiter", all > 0}, {"pitLimiterPercent", all > 0 ? all : 30}});
    // A cap that is off still carries a percentage, 60 or 30, as a decoy. In the "own only" row
    // the pit limiter holds 30 with its flag off, so reading it regardless would give 30 instead
    // of 50.
    QCOMPARE(velarc::effectiveCapPercent(s), effective);
}

// The connection state is decided before the lounge object is looked at: an unreachable station
// with a running car still reads "No signal". Only an online station gets as far as Running,
// Stopped or Helicopter.
void TestRaceDisplay::statusAndNoticeFollowTheStation_data()
{
    QTest::addColumn<RaceStationState>("state");
    QTest::addColumn<QJsonObject>("lounge");
    QTest::addColumn<QString>("text");
    QTest::addColumn<kivo::Tone>("tone");
    QTest::addColumn<QString>("notice");
    using S = RaceStationState;
    using T = kivo::Tone;
    QTest::newRow("connecting") << S::Connecting << QJsonObject() << "Connecting" << T::Warning << "";
    QTest::newRow("unreachable") << S::Unreachable << car(false) << "No signal" << T::Neutral
                                 << "192.168.1.20 isn't reachable. Check the station is on and on this network.";
    QTest::newRow("wrong device") << S::WrongDevice << car(false) << "Wrong car" << T::Danger
                                  << "A different transmitter answered at 192.168.1.20. Commands are blocked.";
    QTest::newRow("no race control")
        << S::NoRaceControl << QJsonObject() << "Update firmware" << T::Warning
        << "This transmitter's firmware has no race control. Update it to 1.2.27 or later.";
    QTest::newRow("running") << S::Online << car(false) << "Running" << T::Success << "";
    QTest::newRow("stopped by operator") << S::Online << car(true, QStringLiteral("operator")) << "Stopped"
                                         << T::Danger
                                         << "Stopped from race control. The driver has no throttle until you resume it.";
    // Text and tone match the operator's stop; stopReason changes only the notice.
    QTest::newRow("stopped by safety link")
        << S::Online << car(true, QStringLiteral("connection_lost")) << "Stopped" << T::Danger
        << "Stopped by the safety link: the station stopped hearing race control. Resume it when the track is clear.";
    QTest::newRow("helicopter") << S::Online << heli << "Helicopter" << T::Neutral << "";
    // An empty lounge object has no "supported" key, and that counts the same as false.
    QTest::newRow("online without lounge") << S::Online << QJsonObject() << "Helicopter" << T::Neutral << "";
    // A wrong car that reported a stop is still blocked, not "Stopped".
    QTest::newRow("wrong device stopped") << S::WrongDevice << car(true) << "Wrong car" << T::Danger
                                          << "A different transmitter answered at 192.168.1.20. Commands are blocked.";
}

void TestRaceDisplay::statusAndNoticeFollowTheStation()
{
    QFETCH(RaceStationState, state);
    QFETCH(QJsonObject, lounge);
    QFETCH(QString, text);
    QFETCH(kivo::Tone, tone);
    QFETCH(QString, notice);
    const RaceStation s = station(state, lounge);
    const velarc::StationStatus status = velarc::stationStatus(s);
    QCOMPARE(status.text, text);
    QCOMPARE(status.tone, tone);
    QCOMPARE(velarc::stationNotice(s), notice);
}

// Only an online, supported car gives an enabled button. The "unreachable" row has a stopped car
// on purpose: it must not offer "Resume" while no command could get through. A helicopter is
// locked although it is online.
void TestRaceDisplay::stopButtonFollowsTheStation_data()
{
    QTest::addColumn<RaceStationState>("state");
    QTest::addColumn<QJsonObject>("lounge");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("txState");
    using S = RaceStationState;
    QTest::newRow("running") << S::Online << car(false) << "Stop" << true << "stop";
    QTest::newRow("stopped") << S::Online << car(true) << "Resume" << true << "go";
    QTest::newRow("connecting") << S::Connecting << QJsonObject() << "Offline" << false << "locked";
    QTest::newRow("unreachable") << S::Unreachable << car(true) << "Offline" << false << "locked";
    QTest::newRow("wrong device") << S::WrongDevice << car(false) << "Offline" << false << "locked";
    QTest::newRow("helicopter") << S::Online << heli << "Offline" << false << "locked";
    QTest::newRow("no race control") << S::NoRaceControl << QJsonObject() << "Unavailable" << false << "locked";
}

void TestRaceDisplay::stopButtonFollowsTheStation()
{
    QFETCH(RaceStationState, state);
    QFETCH(QJsonObject, lounge);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(QString, txState);
    QPushButton button;
    // From a different starting state, so each row shows its own change.
    button.setEnabled(!enabled);
    button.setProperty("txState", QStringLiteral("other"));
    // The caller supplies the two action labels, while "Offline" and "Unavailable" come from the
    // function itself.
    velarc::applyStopButtonState(&button, station(state, lounge), QStringLiteral("Stop"), QStringLiteral("Resume"));
    QCOMPARE(button.text(), text);
    QCOMPARE(button.isEnabled(), enabled);
    QCOMPARE(button.property("txState").toString(), txState);
}

void TestRaceDisplay::boldLabelCarriesFontAndColour()
{
    // The size of 28 comes out as 21.0 points, a factor of 0.75. The colour reaches the style
    // sheet in lower case, so 0xA6 appears as a6.
    QLabel *label = velarc::makeBoldLabel(QStringLiteral("0"), QColor(0x12, 0xA6, 0x6A), 28);
    QCOMPARE(label->text(), QStringLiteral("0"));
    QCOMPARE(label->font().weight(), QFont::Bold);
    QCOMPARE(label->font().pointSizeF(), 21.0);
    QCOMPARE(label->styleSheet(), QStringLiteral("color: #12a66a; background: transparent;"));
    // No parent was passed, so no other widget deletes the label.
    delete label;
}

// Buttons and labels need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestRaceDisplay)
#include "tst_racedisplay.moc"
