// The main window's race control: built with the pages, shut down before
// the server stops.

#include "app/windowrig.h"
#include "race/racecontrol.h"
#include "sim/raceloopback.h"
#include "sim/scriptedstation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

// Saves one included station with the watchdog on, opens a main window on those settings and lets
// its race control link to a scripted station. Destroying the window must then send the watchdog's
// off message while the window's server is still listening. The settings have to be written before
// the window opens, and the message listener connected before the window goes.
class TestRaceMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowSwitchesTheWatchdogsOffBeforeItsServerStops()
    {
        apptest::WindowRig w;
        kivotest::RaceLoopbackNetwork network;
        kivotest::ScriptedStation station;
        QSettings s;
        s.setValue("raceControl/stations",
                   QJsonDocument(QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Car"}, {"host", station.host()},
                                                        {"port", station.port()}}})
                       .toJson(QJsonDocument::Compact));
        s.setValue("raceControl/included", QStringList{"a1"});
        s.setValue("raceControl/watchdog", true);
        MainWindow &win = w.open();
        velarc::RaceControl *rc = win.raceControl();
        QVERIFY(rc);
        QCOMPARE(rc->parent(), &win);
        // Building the window opens no link by itself; that waits for openIncludedStations().
        QVERIFY(!rc->link("a1"));
        rc->openIncludedStations();
        QTRY_COMPARE(rc->station("a1")->state, velarc::RaceStationState::Online);
        QTRY_COMPARE(station.countOf("set_lounge_watchdog"), 1);

        int offSeen = 0;
        bool serverListening = false;
        QObject::connect(&station, &kivotest::ScriptedStation::textReceived, &station, [&](const QString &text) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            // toBool(true) reads a missing "enabled" as on, so an off message needs an explicit
            // false.
            if (o.value("event").toString() == QLatin1String("set_lounge_watchdog")
                && !o.value("data").toObject().value("enabled").toBool(true)) {
                ++offSeen;
                serverListening = win.server()->isListening();
            }
        });
        w.window.reset();
        // There is no wait here, so the off message must have reached the station before reset()
        // returned.
        QCOMPARE(offSeen, 1);
        QVERIFY(serverListening);
        QTRY_COMPARE(station.closeCodes, QList<int>{1000});
    }
};

QTEST_MAIN(TestRaceMainWindow)
#include "tst_racemainwindow.moc"
