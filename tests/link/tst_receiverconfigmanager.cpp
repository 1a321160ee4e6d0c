/*
 * Checks how a ReceiverConfigManager reads console lines and what it writes back, with no port or
 * controller behind it. Bench feeds text straight in, and its hooks collect the outgoing bytes
 * with their times. An exchange starts with refresh(), which sends the queries; the test feeds the
 * replies by hand and waits for isBusy() to turn false. What was learned then shows in the
 * capabilities, the stored settings and the status texts. Table-driven tests pair a _data slot,
 * which Qt Test runs first, with the slot of the same name that fetches its rows.
 */
#include "core/profile.h"
#include "link/receiverconfigmanager.h"
#include "link/receiverelrslink.h"
#include "profiles/profilemanager.h"
#include "sim/tempenvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using velarc::ReceiverConfigManager;
using velarc::ReceiverSettings;

// The manager on its own, with hooks in place of the controller: what goes
// out when, and how console lines are read.
class TstReceiverConfigManager : public QObject
{
    Q_OBJECT

    struct Bench
    {
        // Members are built in this order and destroyed in reverse, so the environment is there
        // before the profile manager, and whatever the hooks touch outlives m.
        kivotest::TempEnvironment env;
        velarc::ProfileManager profiles;
        // Read by the first hook at each call, so a test can close the port midway by clearing it.
        bool usbOpen = true;
        // Runs parallel to at: entry i there is the time in milliseconds at which line i here was
        // written.
        QList<QByteArray> written;
        QList<qint64> at;
        QElapsedTimer clock;
        // The port check and the write are the two hooks that follow the test. The others give
        // fixed answers (false, 0 or -1), which leaves the USB console as the one path a command
        // can take.
        ReceiverConfigManager m{&profiles,
                                {[this] { return usbOpen; },
                                 [this](const QByteArray &b) {
                                     written << b;
                                     at << clock.elapsed();
                                     // Claims the whole line as written, the way QIODevice::write
                                     // reports success.
                                     return qint64(b.size());
                                 },
                                 [] { return false; }, [] { return false; }, [] { return false; }, [] { return -1; },
                                 [] { return 0; }, [] { return -1; }, [](const QByteArray &) { return qint64(-1); }},
                                nullptr};
        Bench()
        {
            // Must run before the first write, since elapsed() on a timer that was never started
            // is undefined.
            clock.start();
            ReceiverConfigManager::Timing t;
            // A query whose replies do not all come ends after this time, so tests that leave some
            // out stay short. pumpMs keeps its default, which linesGoOutOneEvery120Ms measures.
            t.replyMs = 60;
            t.queryDelayMs = 1;
            m.setTiming(t);
        }
        // Handled within the call, so a test can check the effect of a line on its next statement.
        void feed(const QString &line) { m.onReceiverLine(line); }
    };

private slots:
    void linesGoOutOneEvery120Ms();
    void closedPortKeepsNothingAndWritesNothing();
    void cleaning_data();
    void cleaning();
    void telemTokensAreGuarded();
    void replyPatterns_data();
    void replyPatterns();
    void reasonTable_data();
    void reasonTable();
    void imuAxes_data();
    void imuAxes();
    void motionSensorsFollowTheReport();
    void noProfileGivesDefaults();
    void settingsAreValidated();
    void outOfRangeRepliesNeverReachTheProfile();
    void noiseNeverReplacesTheSavedSettings_data();
    void noiseNeverReplacesTheSavedSettings();
    void usbStatusTexts_data();
    void usbStatusTexts();
};

// sendCommand returns true once a line is accepted, not once it is written: after three accepted
// lines only one has gone out, and the other two wait their turn.
void TstReceiverConfigManager::linesGoOutOneEvery120Ms()
{
    Bench b;
    // Puts the first write near 0, so that b.at[1] can stand for the gap between the first two
    // lines.
    b.clock.restart();
    QVERIFY(b.m.sendCommand(QStringLiteral("A")));
    QVERIFY(b.m.sendCommand(QStringLiteral("B")));
    QVERIFY(b.m.sendCommand(QStringLiteral("C")));
    QCOMPARE(b.written.size(), 1); // the first at once
    QTRY_COMPARE(b.written.size(), 3);
    QCOMPARE(b.written, (QList<QByteArray>{"A\n", "B\n", "C\n"}));
    // 110 rather than 120 leaves 10 ms for a timer that fires a little early. There is no upper
    // bound, so a slow machine does not fail the test.
    QVERIFY2(b.at[1] >= 110 && b.at[2] - b.at[1] >= 110, qPrintable(QStringLiteral("%1 %2").arg(b.at[1]).arg(b.at[2])));
    // A line long after the last goes out at once.
    QTest::qWait(200);
    // Taken just before the call. D must be out within 50 ms, well under one 120 ms slot, which
    // shows that the spacing counts from the last line and is not a fixed beat.
    const qint64 t = b.clock.elapsed();
    QVERIFY(b.m.sendCommand(QStringLiteral("D")));
    QCOMPARE(b.written.size(), 4);
    QVERIFY(b.at[3] - t < 50);
}

void TstReceiverConfigManager::closedPortKeepsNothingAndWritesNothing()
{
    Bench b;
    b.m.refresh();
    // Stops after the first query line, while the rest of the query is still queued.
    QTRY_COMPARE(b.written.size(), 1);
    // The hook has to say closed before the manager is told, because it may ask the port again
    // while handling the change.
    b.usbOpen = false;
    b.m.onReceiverConnectedChanged(false);
    // Longer than three 120 ms slots, so a line left in the queue would show up in written.
    QTest::qWait(400);
    QCOMPARE(b.written.size(), 1);
    QVERIFY(!b.m.isBusy());
    QVERIFY(!b.m.sendCommand(QStringLiteral("VER")));
    b.m.refresh(); // nothing with the port closed
    QCOMPARE(b.m.statusText(), QStringLiteral("Receiver not connected. OSD and HUD speed changes are sent over ELRS "
                                              "when you transmit with the car on, or over the USB cable."));
    QCOMPARE(b.m.usbStatusText(), QStringLiteral("Not connected"));
}

void TstReceiverConfigManager::cleaning_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << "  TELEM: GPS:1 " << "TELEM: GPS:1";
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, \x01D
    // would be the single character 0x1D. Control characters are dropped and the halves join up
    // again.
    QTest::newRow("controls") << QString("OS\x01" "D:1\x7f") << "OSD:1";
    // Behind a frame header the text resumes at the first known keyword, so the frame's own bytes,
    // here abc, go as well.
    QTest::newRow("frame then keyword") << QString("xx$M<\x05" "abcTYPE:2") << "TYPE:2";
    QTest::newRow("frame, no keyword") << "hello $M<abc" << "";
    // The cut is made at the last $M. GPS behind the first one must not begin the result.
    QTest::newRow("last frame counts") << "$MGPS $M<zzHUD_SPEED:60 30 60" << "HUD_SPEED:60 30 60";
    // The é is dropped first, and the space it leaves at the end is trimmed after that.
    QTest::newRow("non-ascii") << QString::fromUtf8("ORN:4.5.3 é") << "ORN:4.5.3";
}

void TstReceiverConfigManager::cleaning()
{
    QFETCH(QString, raw);
    QTEST(ReceiverConfigManager::cleanConsoleLine(raw), "clean");
}

void TstReceiverConfigManager::telemTokensAreGuarded()
{
    Bench b;
    QSignalSpy console(&b.m, &ReceiverConfigManager::consoleLine);
    // Contains TELEM but is the query itself, sent back by a console that echoes. It must not
    // count as a report.
    b.feed(QStringLiteral("GET_TELEM")); // an echo
    QVERIFY(!b.m.hasCapability(QStringLiteral("GPS")));
    // A key counts as reported whatever its value, so IMU:0 still makes IMU a capability. The rest
    // fail one by one: FOO is no known key, x is no number, MOTION has an empty value, :5 has no
    // key, and the 21 digits overflow even 64 bits.
    b.feed(QStringLiteral("TELEM: GPS:1 IMU:0 FOO:3 GPS_RATE:x MOTION: :5 MOTION_RATE:123456789012345678901"));
    QVERIFY(b.m.hasCapability(QStringLiteral("GPS")));
    QVERIFY(b.m.hasCapability(QStringLiteral("IMU")));
    for (const char *k : {"FOO", "GPS_RATE", "MOTION", "MOTION_RATE"})
        QVERIFY2(!b.m.hasCapability(QLatin1String(k)), k);
    b.feed(QStringLiteral("hello $M<xyz"));
    // The echo and the report were passed on. The third line cleans to nothing, as in the "frame,
    // no keyword" row, and is not shown.
    QCOMPARE(console.size(), 2);
    b.feed(QString(5000, QLatin1Char('A'))); // long garbage: no crash, no key
    QVERIFY(!b.m.hasCapability(QStringLiteral("A")));
}

void TstReceiverConfigManager::replyPatterns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("reported");
    QTest::newRow("OSD_OK 1") << "OSD_OK 1" << "OSD" << true;
    QTest::newRow("OSD:1") << "OSD:1" << "OSD" << true;
    QTest::newRow("SET_OSD echo") << "SET_OSD 1" << "OSD" << false;
    QTest::newRow("OSD:2") << "OSD:2" << "OSD" << false;
    // The reply's name and the capability's differ: GPS_OK answers for GPS_ON, the key that the
    // TELEM report uses for the same switch.
    QTest::newRow("GPS_OK") << "GPS_OK 0" << "GPS_ON" << true;
    QTest::newRow("SET_GPS_OK") << "SET_GPS_OK 0" << "GPS_ON" << false;
    QTest::newRow("GPS_RATE_OK") << "GPS_RATE_OK 5" << "GPS_RATE" << true;
    // Twenty nines exceed 64 bits. The number must be refused, not wrapped or cut to something
    // that looks valid.
    QTest::newRow("GPS_RATE_OK huge") << "GPS_RATE_OK 99999999999999999999" << "GPS_RATE" << false;
    QTest::newRow("HUD") << "HUD_SPEED:60 30 60" << "HUD_SPEED" << true;
    QTest::newRow("HUD 20 digits") << "HUD_SPEED:99999999999999999999 30 60" << "HUD_SPEED" << false;
    // The three figures come as a set, so a line with two of them reports nothing.
    QTest::newRow("HUD two values") << "HUD_SPEED:60 30" << "HUD_SPEED" << false;
    QTest::newRow("TYPE:2") << "TYPE:2" << "TYPE" << true;
    QTest::newRow("GET_TYPE echo") << "GET_TYPE:2" << "TYPE" << false;
    QTest::newRow("TYPE:3") << "TYPE:3" << "TYPE" << false;
}

void TstReceiverConfigManager::replyPatterns()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    // Each row gets its own Bench, so a capability learned in one cannot make the next one pass.
    Bench b;
    b.feed(line);
    QTEST(b.m.hasCapability(key), "reported");
}

void TstReceiverConfigManager::reasonTable_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    const QString flat = QStringLiteral("The car is not flat and still. Put it on a flat surface and try again.");
    // Matching ignores case, as the mixed spelling shows.
    QTest::newRow("not level, mixed case") << "Car NoT LeVeL" << flat;
    QTest::newRow("not flat") << "not flat" << flat;
    QTest::newRow("nose") << "lift nose more" << "No tilt seen: lift the front more (about 30°) and try again.";
    QTest::newRow("tilt") << "TILT NOT DETECTED" << "No tilt seen: lift the front more (about 30°) and try again.";
    QTest::newRow("step 1") << "do step 1" << "Start again from step 1.";
    // Holds the word flat but asks for a restart, so the level text must depend on "not flat" and
    // not on flat alone.
    QTest::newRow("flat first") << "flat first" << "Start again from step 1.";
    QTest::newRow("no imu") << "No IMU" << "The receiver's IMU is not running.";
    QTest::newRow("imu not running") << "imu not running" << "The receiver's IMU is not running.";
    // A reason that matches nothing is quoted with its own capitals, so the lower-case form used
    // for matching must not leak into the text.
    QTest::newRow("other keeps its case") << "Bad Magnet" << "The receiver says: Bad Magnet";
}

void TstReceiverConfigManager::reasonTable()
{
    QFETCH(QString, reason);
    QTEST(ReceiverConfigManager::mountingReasonText(reason), "text");
}

void TstReceiverConfigManager::imuAxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Runs of spaces separate the axes and the signs are left out: " +X  -Y +Z" gives X, Y and Z
    // for forward, left and up.
    QTest::newRow("three") << " +X  -Y +Z" << "FWD=X LEFT=Y UP=Z";
    // Without exactly three axes there is nothing to label, so the text comes back unchanged.
    QTest::newRow("two") << "+X -Y" << "+X -Y";
    QTest::newRow("empty") << "" << "";
}

void TstReceiverConfigManager::imuAxes()
{
    QFETCH(QString, text);
    QTEST(ReceiverConfigManager::formatImuAxes(text), "shown");
}

void TstReceiverConfigManager::motionSensorsFollowTheReport()
{
    Bench b;
    b.m.refresh();
    b.feed(QStringLiteral("TELEM: MOTION_SENSORS:1"));
    // The report is in, but the query is still open. The value counts only when the exchange has
    // ended.
    QVERIFY(!b.m.motionSensorsActive()); // not known yet
    // No further reply is fed, so the query ends by the 60 ms reply time.
    QTRY_VERIFY(!b.m.isBusy());
    QVERIFY(b.m.motionSensorsActive());
    // With the exchange over, a report that nobody asked for takes effect at once.
    b.feed(QStringLiteral("TELEM: MOTION_SENSORS:0"));
    QVERIFY(!b.m.motionSensorsActive());
}

void TstReceiverConfigManager::noProfileGivesDefaults()
{
    kivotest::TempEnvironment env;
    ReceiverConfigManager m(nullptr, nullptr);
    QCOMPARE(m.receiverSettings(), ReceiverSettings{});
    QVERIFY(!m.receiverSettings().initialized);
    QCOMPARE(m.receiverCaps(), velarc::ReceiverCaps{});
    // There is no profile to store into, so this call and the next only have to return without
    // touching a null pointer.
    m.setReceiverSettings(ReceiverSettings{});
    m.noteTelemetryFrame(0x02);
    QVERIFY(!m.isLegacyCarReceiver());
    // Shorter than the text a Bench gets with its port closed, since there is neither a profile
    // nor a controller here.
    QCOMPARE(m.statusText(), QStringLiteral("Receiver not connected."));
    QCOMPARE(m.elrsStatusText(), QStringLiteral("Not connected · start transmission with the car on"));
    QCOMPARE(m.gpsStatusText(), QString());
}

void TstReceiverConfigManager::settingsAreValidated()
{
    Bench b;
    QSignalSpy changed(&b.m, &ReceiverConfigManager::settingsChanged);
    ReceiverSettings s;
    // Rates that are not on offer fall back to the stored ones: 3 becomes 0 and 7 becomes 20. The
    // braking figure moves to an allowed one instead, 15 to 20.
    s.gpsRateHz = 3;
    s.motionRateHz = 7;
    s.hudBrakeKmhS = 15;
    b.m.setReceiverSettings(s);
    QCOMPARE(changed.size(), 1);
    const ReceiverSettings got = b.m.receiverSettings();
    // s was not marked as initialized; storing it sets the mark.
    QVERIFY(got.initialized);
    QCOMPARE(got.gpsRateHz, 0);
    QCOMPARE(got.motionRateHz, 20);
    QCOMPARE(got.hudBrakeKmhS, 20);
    // Validated values must pass validation unchanged, otherwise this would count as another
    // change and signal again.
    b.m.setReceiverSettings(got); // nothing differs: not written again
    QCOMPARE(changed.size(), 1);
}

void TstReceiverConfigManager::outOfRangeRepliesNeverReachTheProfile()
{
    Bench b;
    b.m.refresh();
    // Fed during the query of a new profile, the moment when the receiver's values are copied into
    // the settings.
    b.feed(QStringLiteral("HUD_SPEED:999 0 7"));
    b.feed(QStringLiteral("GPS_RATE_OK 7"));
    // Tokens are judged one by one: GPS:1 is fine, while 33 and 3 are dropped without spoiling the
    // rest of the line.
    b.feed(QStringLiteral("TELEM: GPS:1 MOTION_RATE:33 GPS_RATE:3"));
    b.feed(QString::fromLatin1("OSD:\x01\x02garbage"));
    b.feed(QStringLiteral("OSD:1")); // a good reply after the garbage
    QTRY_VERIFY(!b.m.isBusy());
    const ReceiverSettings s = b.m.receiverSettings();
    QVERIFY(s.initialized);
    // Values out of range are no reply: the record keeps its own, and
    // nothing is written back for them.
    QCOMPARE(s.hudTopKmh, 60);
    // 60, 30 and 60 are the defaults of an untouched profile, which the refused HUD line has to
    // leave in place.
    QCOMPARE(s.hudAccelKmhS, 30);
    QCOMPARE(s.hudBrakeKmhS, 60);
    QCOMPARE(s.gpsRateHz, 0);
    QCOMPARE(s.motionRateHz, 20);
    QVERIFY(s.osdEnabled);
    QVERIFY(!b.m.hasCapability(QStringLiteral("HUD_SPEED")));
    QVERIFY(!b.m.hasCapability(QStringLiteral("GPS_RATE")));
    QVERIFY(!b.m.hasCapability(QStringLiteral("MOTION_RATE")));
    QTest::qWait(100);
    // GPS_RATE is a set command too, though it lacks the SET_ prefix, so it has to be looked for
    // by name.
    for (const QByteArray &line : std::as_const(b.written))
        QVERIFY2(!line.startsWith("SET_HUD_SPEED") && !line.startsWith("GPS_RATE") && !line.startsWith("SET_MOTION_RATE"),
                 line.constData());
}

// The user's saved settings and a receiver that holds them; then a line
// that is not exactly a reply, unasked once the exchange is known or amid
// the replies of a query. Neither the profile nor the receiver hears of it.
void TstReceiverConfigManager::noiseNeverReplacesTheSavedSettings_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("amidQuery");
    QTest::addColumn<bool>("osdAfter");
    QTest::newRow("HUD out of range, unasked") << "HUD_SPEED:9999 0 3" << false << false;
    QTest::newRow("HUD out of range, amid a query") << "HUD_SPEED:9999 0 3" << true << false;
    // 60 and 60 are in range; the 0 between them is enough to refuse all three.
    QTest::newRow("HUD one step below") << "HUD_SPEED:60 0 60" << false << false;
    QTest::newRow("TELEM behind a frame, unasked") << "$M>\x05\x10TELEM: MOTION_SENSORS:1" << false << false;
    QTest::newRow("TELEM after other text") << "rx> TELEM: MOTION_SENSORS:1" << false << false;
    QTest::newRow("TELEM switch out of range") << "TELEM: MOTION_SENSORS:2" << false << false;
    QTest::newRow("TELEM rate out of range, amid a query") << "TELEM: MOTION_RATE:33" << true << false;
    QTest::newRow("GPS rate out of range, amid a query") << "GPS_RATE_OK 7" << true << false;
    // A match on the beginning alone would read OSD:1 here and switch the OSD on.
    QTest::newRow("OSD with a digit more") << "OSD:10" << false << false;
    QTest::newRow("OSD with text after") << "OSD_OK 1 (saved)" << false << false;
    // A match anywhere in the line would find GPS_OK 0 and switch GPS off.
    QTest::newRow("GPS with text before") << "xGPS_OK 0" << false << false;
    // What the receiver really says of itself is still taken.
    QTest::newRow("a reply, unasked") << "OSD_OK 1" << false << true;
}

void TstReceiverConfigManager::noiseNeverReplacesTheSavedSettings()
{
    QFETCH(QString, line);
    QFETCH(bool, amidQuery);
    QFETCH(bool, osdAfter);
    Bench b;
    ReceiverSettings saved;
    // Marks the values as the user's own, so the query compares the receiver with them and does
    // not overwrite them. The rates 5 and 25 differ from the defaults 0 and 20, so a reset to
    // defaults would show as well.
    saved.initialized = true;
    saved.gpsRateHz = 5;
    saved.motionRateHz = 25;
    saved.hudTopKmh = 60;
    saved.hudAccelKmhS = 30;
    saved.hudBrakeKmhS = 60;
    b.m.setReceiverSettings(saved);
    QCOMPARE(b.m.receiverSettings(), saved);
    // Agrees with the saved settings on each point, so the exchange has nothing to set and a SET_
    // line could only come from the noise.
    const QStringList replies{"ORN:4.5.3",
                              "TELEM: GPS:1 IMU:1 GPS_RATE:5 MOTION:1 MOTION_RATE:25 GPS_ON:1 MOTION_SENSORS:0",
                              "HUD_SPEED:60 30 60", "OSD:0"};
    b.m.refresh();
    QTRY_VERIFY(!b.written.isEmpty()); // the query went out
    for (const QString &reply : replies) {
        b.feed(reply);
        if (amidQuery && reply.startsWith(QLatin1String("HUD")))
            b.feed(line); // after the real reply, before the pass ends
    }
    QTRY_VERIFY(b.m.isReady() && !b.m.isBusy());
    if (!amidQuery)
        b.feed(line);
    QTest::qWait(100);

    ReceiverSettings want = saved;
    // Differs from saved in the last row alone: there OSD_OK 1 changes the profile, and still no
    // command goes back.
    want.osdEnabled = osdAfter;
    QCOMPARE(b.m.receiverSettings(), want);
    for (const QByteArray &w : std::as_const(b.written))
        QVERIFY2(!w.startsWith("SET_") && !w.startsWith("GPS_RATE"), w.constData());
    QCOMPARE(b.m.statusText(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));
}

void TstReceiverConfigManager::usbStatusTexts_data()
{
    QTest::addColumn<bool>("query");
    QTest::addColumn<QStringList>("lines");
    // Rows with false are checked at once, before the reply time can end the query and change the
    // text.
    QTest::addColumn<bool>("waitForTheEnd");
    QTest::addColumn<QString>("text");
    QTest::newRow("reading") << true << QStringList{} << false << "Reading the receiver…";
    QTest::newRow("applied") << true << QStringList{"ORN:4.5.3", "TELEM: GPS:1", "OSD:0"} << true
                             << "Connected · firmware 4.5.3 · settings applied";
    // No ORN line came, so the firmware part is left out of the text.
    QTest::newRow("telem only") << true << QStringList{"TELEM: GPS:1"} << true << "Connected · settings applied";
    // A version without a TELEM report means that the receiver answers but offers no settings.
    QTest::newRow("older firmware") << true << QStringList{"ORN:3.2"} << true
                                    << "Connected · firmware 3.2 · this receiver has no GPS/IMU settings";
    QTest::newRow("no reply") << true << QStringList{} << true
                              << "Connected · no reply to settings commands (older receiver?)";
    // No query was made, so the text gives the version alone and claims nothing about settings.
    QTest::newRow("not asked") << false << QStringList{"ORN:4.6"} << false << "Connected · firmware 4.6";
}

void TstReceiverConfigManager::usbStatusTexts()
{
    QFETCH(bool, query);
    QFETCH(QStringList, lines);
    QFETCH(bool, waitForTheEnd);
    Bench b;
    if (query)
        b.m.refresh();
    for (const QString &line : lines)
        b.feed(line);
    if (waitForTheEnd)
        QTRY_VERIFY(!b.m.isBusy());
    QTEST(b.m.statusText(), "text");
    // With the port open both texts agree. They part when it is closed, as
    // closedPortKeepsNothingAndWritesNothing shows.
    QTEST(b.m.usbStatusText(), "text");
}

// Timers need an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstReceiverConfigManager)
#include "tst_receiverconfigmanager.moc"
