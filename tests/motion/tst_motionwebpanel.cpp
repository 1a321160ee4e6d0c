/*
 * Drives the motion web panel over real socket connections and checks the bytes of its replies,
 * its token, its limits and the frames that reach the rig's board. Control runs from a request
 * through the panel to the controller and on to the board; texts come back through the
 * controller's signals into the panel's log, which /status reports. The tests build their own
 * rigs, so token, settings and log start fresh. Where board traffic matters, the order is connect
 * and greet, start the panel, then empty the recorded frames, so that what is seen later comes
 * from the request under test.
 */
#include "webpanelrig.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

using velarc::MotionSystemController;
using velarc::MotionWebPanel;
using kivotest::HttpReply;
using kivotest::RawClient;
using kivotest::WebPanelRig;
using kivotest::waitUntil;

namespace {

// Gives an empty array when the resource cannot be opened; routes() catches that by checking how
// the page begins.
QByteArray pageResource()
{
    QFile f(QStringLiteral(":/web/motion-panel.html"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the whole reply, so a test that compares it also fails on an extra header, a changed
// order or a wrong length. The length counts bytes of the body: "not found" gives 9.
QByteArray expectedRaw(const QByteArray &statusLine, const QByteArray &type, const QByteArray &body)
{
    return statusLine + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

// A log entry travels as an array of number, time and text, and this picks the numbers in the
// order sent. A status without a log gives an empty list.
QList<int> logNumbers(const QJsonObject &status)
{
    QList<int> out;
    for (const QJsonValue &v : status.value("log").toArray())
        out << v.toArray().at(0).toInt();
    return out;
}

} // namespace

class TestMotionWebPanel : public QObject
{
    Q_OBJECT
private slots:
    // ---- routes

    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body"); // "<page>": the page resource

        const QByteArray ok = "HTTP/1.1 200 OK", bad = "HTTP/1.1 400 Bad Request",
                         notFound = "HTTP/1.1 404 Not Found", conflict = "HTTP/1.1 409 Conflict";
        const QByteArray text = "text/plain", html = "text/html; charset=utf-8", json = "application/json";
        // The comparison is by bytes, so the spacing and key order count. QJsonObject writes its
        // keys sorted, and a new setting would have to be added here at its sorted place.
        const QByteArray cfg = R"({"a":100,"i":100,"map":[0,1,2,3,4,5],"p":75,"s":100,"sl":false,"ss":10,"st":150,"t":140})";

        QTest::newRow("page") << QByteArray("GET") << QByteArray("/") << ok << html << QByteArray("<page>");
        QTest::newRow("page by name") << QByteArray("GET") << QByteArray("/index.html") << ok << html << QByteArray("<page>");
        QTest::newRow("POST on the page") << QByteArray("POST") << QByteArray("/") << notFound << text << QByteArray("not found");
        QTest::newRow("settings") << QByteArray("GET") << QByteArray("/cfg") << ok << json << cfg;
        QTest::newRow("save without params") << QByteArray("POST") << QByteArray("/cfg") << bad << text << QByteArray("bad params");
        // A map needs six entries, and two are refused outright instead of being filled up.
        QTest::newRow("save a short map") << QByteArray("POST") << QByteArray("/cfg?map=1,0") << bad << text << QByteArray("bad params");
        // A word where a number belongs counts as if the parameter were absent, which leaves
        // nothing to save.
        QTest::newRow("save a word") << QByteArray("POST") << QByteArray("/cfg?i=much") << bad << text << QByteArray("bad params");
        // On /cfg, what is not exactly GET is taken as a save, so PUT works like POST.
        QTest::newRow("save by PUT") << QByteArray("PUT") << QByteArray("/cfg?i=50") << ok << text << QByteArray("saved & applied");
        QTest::newRow("test by GET") << QByteArray("GET") << QByteArray("/test?kind=dof&dof=2") << notFound << text << QByteArray("not found");
        QTest::newRow("dof 7") << QByteArray("POST") << QByteArray("/test?kind=dof&dof=7") << bad << text << QByteArray("bad params");
        QTest::newRow("dof -1") << QByteArray("POST") << QByteArray("/test?kind=dof&dof=-1") << bad << text << QByteArray("bad params");
        QTest::newRow("no dof") << QByteArray("POST") << QByteArray("/test?kind=dof") << bad << text << QByteArray("bad params");
        QTest::newRow("no kind, no dof") << QByteArray("POST") << QByteArray("/test") << bad << text << QByteArray("bad params");
        // The digits alone would read as 2. The x at the end spoils the number as a whole; no
        // valid prefix is taken from it.
        QTest::newRow("dof of 20 digits") << QByteArray("POST") << QByteArray("/test?kind=dof&dof=00000000000000000002x") << bad << text << QByteArray("bad params");
        // Actuators are numbered 0 to 5 and -1 stands for all of them, so 6 and -2 are the nearest
        // values outside the range.
        QTest::newRow("single axis 6") << QByteArray("POST") << QByteArray("/test?kind=single&axis=6") << bad << text << QByteArray("bad params");
        QTest::newRow("single axis -2") << QByteArray("POST") << QByteArray("/test?kind=single&axis=-2") << bad << text << QByteArray("bad params");
        QTest::newRow("buzz axis 6") << QByteArray("POST") << QByteArray("/buzz?axis=6") << bad << text << QByteArray("bad params");
        QTest::newRow("buzz axis -2") << QByteArray("POST") << QByteArray("/buzz?axis=-2") << bad << text << QByteArray("bad params");
        QTest::newRow("dof test") << QByteArray("POST") << QByteArray("/test?kind=dof&dof=2") << ok << text << QByteArray("test started");
        // A plus in front of the digits does not spoil the number.
        QTest::newRow("signed dof") << QByteArray("POST") << QByteArray("/test?kind=dof&dof=+2") << ok << text << QByteArray("test started");
        QTest::newRow("single test") << QByteArray("POST") << QByteArray("/test?kind=single") << ok << text << QByteArray("test started");
        QTest::newRow("haptic test") << QByteArray("POST") << QByteArray("/test?kind=haptic") << ok << text << QByteArray("test started");
        QTest::newRow("buzz") << QByteArray("POST") << QByteArray("/buzz") << ok << text << QByteArray("buzzing");
        QTest::newRow("buzz all") << QByteArray("POST") << QByteArray("/buzz?axis=-1") << ok << text << QByteArray("buzzing");
        QTest::newRow("move without mm") << QByteArray("POST") << QByteArray("/move?axis=1") << bad << text << QByteArray("bad params");
        QTest::newRow("move without axis") << QByteArray("POST") << QByteArray("/move?mm=40") << bad << text << QByteArray("bad params");
        // Twenty digits overflow an int, and the overflow is treated as a missing value, not cut
        // to the largest one.
        QTest::newRow("move 20 digits") << QByteArray("POST") << QByteArray("/move?axis=1&mm=99999999999999999999") << bad << text << QByteArray("bad params");
        // The reply repeats the millimetres asked for. What the board gets is limited to the
        // stroke, as moveRepliesAsRequestedButTheBoardGetsTheStroke() shows.
        QTest::newRow("move past the stroke") << QByteArray("POST") << QByteArray("/move?axis=1&mm=999") << ok << text << QByteArray("ax1 -> 999mm");
        // /move does not check the actuator's range itself, so axis 7 gets as far as the
        // controller and its refusal becomes 409, where /buzz answers 400 for axis 6.
        QTest::newRow("move a missing actuator") << QByteArray("POST") << QByteArray("/move?axis=7&mm=50") << conflict << text << QByteArray("move refused (need connected + ready, no test)");
        QTest::newRow("release") << QByteArray("POST") << QByteArray("/release") << ok << text << QByteArray("released");
        QTest::newRow("home") << QByteArray("POST") << QByteArray("/home") << ok << text << QByteArray("ok");
        QTest::newRow("calibration") << QByteArray("POST") << QByteArray("/cal") << ok << text << QByteArray("ok");
        QTest::newRow("release by GET") << QByteArray("GET") << QByteArray("/release") << notFound << text << QByteArray("not found");
        // Methods are compared with their case: "get" is not GET, so this request takes the save
        // branch and fails there for lack of parameters.
        QTest::newRow("lower-case GET saves") << QByteArray("get") << QByteArray("/cfg") << bad << text << QByteArray("bad params");
        QTest::newRow("lower-case method") << QByteArray("get") << QByteArray("/status") << notFound << text << QByteArray("not found");
        QTest::newRow("path with capitals") << QByteArray("GET") << QByteArray("/Status") << notFound << text << QByteArray("not found");
        QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/etc/passwd") << notFound << text << QByteArray("not found");
        // The decoded path is compared with the known routes, and dots and slashes match none of
        // them.
        QTest::newRow("encoded traversal") << QByteArray("GET") << QByteArray("/%2e%2e/%2e%2e/etc/passwd") << notFound << text << QByteArray("not found");
        // %63 is the letter c, so the path is decoded before the route is chosen.
        QTest::newRow("encoded status path") << QByteArray("GET") << QByteArray("/%63fg") << ok << json << cfg;
    }

    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        // The page's text is read at run time, so the table need not change with the page. The
        // prefix check stops a missing resource from turning into an empty expected body.
        if (body == "<page>") {
            body = pageResource();
            QVERIFY(body.startsWith("<!doctype html>"));
        }

        WebPanelRig rig;
        // The controller must be connected and ready before the first request, or the test, move
        // and release rows would end in 409.
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        const HttpReply r = rig.request(method, target);
        QCOMPARE(r.statusLine, statusLine);
        QCOMPARE(r.type, type);
        QCOMPARE(r.body, body);
        QCOMPARE(r.raw, expectedRaw(statusLine, type, body)); // headers in order, nothing else
        QVERIFY(r.closed);
        // The panel learns of the closed socket through its event loop, so the count may reach
        // zero a little after the client has its reply.
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == 0; }));
    }

    // ---- status, log and settings

    void statusObject()
    {
        WebPanelRig rig;
        // The flag is set before the heartbeat goes out, and the status must then report it.
        rig.board.setSleepFlag('a');
        QVERIFY(rig.connectAndGreet());
        rig.board.sendHeartbeat();
        QVERIFY(rig.sync());
        QVERIFY(rig.start());
        const QJsonObject s = rig.request("GET", "/status").json();
        QCOMPARE(s.value("connected").toBool(), true);
        QCOMPARE(s.value("state").toString(), QStringLiteral("ready"));
        QCOMPARE(s.value("platform").toInt(), 5);
        QCOMPARE(s.value("testRunning").toBool(), false);
        QCOMPARE(s.value("sleep").toString(), QStringLiteral("a"));
        // These two are compared with the controller and not with fixed values, so the test checks
        // that they are passed through, whatever they are.
        QCOMPARE(s.value("mapConfirmed").toBool(), rig.ctrl.mapConfirmed());
        QCOMPARE(s.value("live").toBool(), rig.ctrl.isLive());
        // The axes form an object with the actuator numbers as string keys, not an array. 75 is
        // half of the 150 reported as "st".
        QCOMPARE(s.value("axes").toObject().value("0").toInt(), 75);
        QCOMPARE(s.value("axes").toObject().size(), 6);
        QCOMPARE(s.value("cfg").toObject().value("st").toInt(), 150);
        QCOMPARE(s.value("seq").toInt(), rig.panel.logSequence());
        QCOMPARE(s.value("log").toArray().size(), rig.panel.log().size());
    }

    void statusSince_data()
    {
        QTest::addColumn<QByteArray>("since");
        QTest::addColumn<int>("first");
        QTest::newRow("since 5") << QByteArray("?since=5") << 6;
        // A missing, unreadable or overflowing number counts as 0, so a client that lost its place
        // gets the whole log again instead of an error.
        QTest::newRow("missing") << QByteArray("") << 1;
        QTest::newRow("not a number") << QByteArray("?since=five") << 1;
        QTest::newRow("20 digits") << QByteArray("?since=99999999999999999999") << 1;
    }

    void statusSince()
    {
        QFETCH(QByteArray, since);
        QFETCH(int, first);
        WebPanelRig rig; // not connected: nothing else logs
        QVERIFY(rig.start());
        for (int i = 1; i <= 10; ++i)
            rig.panel.appendLog(QStringLiteral("line %1").arg(i));
        const QJsonObject s = rig.request("GET", "/status" + since).json();
        QList<int> expected;
        for (int i = first; i <= 10; ++i)
            expected << i;
        QCOMPARE(logNumbers(s), expected);
        // The sequence number is that of the newest line, whatever part of the log was asked for,
        // so a client can send it as its next "since".
        QCOMPARE(s.value("seq").toInt(), 10);
        QCOMPARE(s.value("connected").toBool(), false);
        // The entry holds number, time as hh:mm:ss and text, in this order.
        const QJsonArray entry = s.value("log").toArray().last().toArray();
        QCOMPARE(entry.at(2).toString(), QStringLiteral("line 10"));
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(entry.at(1).toString()).hasMatch());
    }

    void ringKeepsTheLatest80()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        for (int i = 1; i <= 100; ++i)
            rig.panel.appendLog(QStringLiteral("line %1").arg(i));
        QCOMPARE(rig.panel.log().size(), 80);
        QCOMPARE(rig.panel.log().first().seq, 21);
        const QJsonObject s = rig.request("GET", "/status").json();
        QCOMPARE(logNumbers(s).first(), 21);
        QCOMPARE(logNumbers(s).last(), 100);
        QCOMPARE(s.value("seq").toInt(), 100);
    }

    // The panel is not started here: it collects the controller's texts whether or not it listens.
    // Errors share the log with status lines and are told apart by the "! " in front.
    void controllerTextsReachTheLog()
    {
        WebPanelRig rig;
        emit rig.ctrl.statusLine(QStringLiteral("Homing requested"));
        emit rig.ctrl.errorOccurred(QStringLiteral("Not connected"));
        QCOMPARE(rig.panel.log().size(), 2);
        QCOMPARE(rig.panel.log().at(0).text, QStringLiteral("Homing requested"));
        QCOMPARE(rig.panel.log().at(1).text, QStringLiteral("! Not connected"));
        QCOMPARE(rig.panel.log().at(1).seq, 2);
    }

    // Texts from the board travel as JSON strings, whatever they hold.
    void boardMarkupStaysValidJson()
    {
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        // The quote, the backslash and the closing brackets would end the string or the array
        // early if the text were put into the JSON without escaping.
        const QString line = QStringLiteral("<img src=x onerror=alert(1)> \"q\" \\ '}]");
        rig.board.sendLine(line.toLatin1());
        // The text has to come through the controller before the status is requested, or the last
        // log entry would be an older one.
        QVERIFY(rig.hasStatus(line));
        const HttpReply r = rig.request("GET", "/status");
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray log = doc.object().value("log").toArray();
        QCOMPARE(log.last().toArray().at(2).toString(), line);
    }

    void saveTakesOnlyTheSlots()
    {
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        const auto before = rig.ctrl.settings();
        // Connecting has already sent frames. They are cleared so that the 'A' awaited below
        // belongs to the save.
        rig.board.takeFrames();
        const HttpReply r = rig.request("POST", "/cfg?map=1,0,2,3,4,5");
        QCOMPARE(r.body, QByteArray("saved & applied"));
        auto expected = before;
        // The rest of the settings is compared as well, so a save that reset a field missing from
        // the request would fail here.
        expected.actuatorSlots = {1, 0, 2, 3, 4, 5};
        QCOMPARE(rig.ctrl.settings(), expected);
        QVERIFY(rig.board.waitForCommand('A'));
        QVERIFY(std::any_of(rig.panel.log().cbegin(), rig.panel.log().cend(), [](const auto &e) {
            return e.text == QLatin1String("Settings saved from the web panel");
        }));
    }

    // No board is connected in this test, so saving must work without one. Sleep is switched on
    // through the controller first, because "sl=0" would prove nothing if it were off already.
    void saveSwitchesSleepOffAndTakesLongDelays()
    {
        WebPanelRig rig;
        auto s = rig.ctrl.settings();
        s.sleepEnabled = true;
        rig.ctrl.applySettings(s);
        QVERIFY(rig.start());
        QCOMPARE(rig.request("POST", "/cfg?sl=0&ss=600").body, QByteArray("saved & applied"));
        QCOMPARE(rig.ctrl.settings().sleepEnabled, false);
        QCOMPARE(rig.ctrl.settings().sleepSeconds, 600);
        QCOMPARE(rig.request("GET", "/cfg").json().value("ss").toInt(), 600);
    }

    void mapOfSixWordsIsAllZero()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        // The empty third entry still counts. If it were skipped, five would be left and the
        // answer would be "bad params".
        QCOMPARE(rig.request("POST", "/cfg?map=a,b,,d,e,f").body, QByteArray("saved & applied"));
        // Read as six zeros; the controller's clamp makes a permutation of it.
        auto slotList = rig.ctrl.settings().actuatorSlots;
        // Sorting leaves open which permutation the controller picks; what counts is that each
        // slot from 0 to 5 appears once.
        std::sort(slotList.begin(), slotList.end());
        QCOMPARE(slotList, (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
    }

    void forceOrTravelSetTheDofPercent_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<int>("percent");
        QTest::newRow("force") << QByteArray("&force=40") << 40;
        // Both names set the same percentage, and "travel" goes before "force" when both can be
        // read.
        QTest::newRow("travel wins") << QByteArray("&force=40&travel=20") << 20;
        QTest::newRow("default") << QByteArray("") << 30;
        // A "travel" that is no number counts as absent, so "force" applies and not the default of
        // 30.
        QTest::newRow("a word for travel") << QByteArray("&travel=x&force=45") << 45;
    }

    void forceOrTravelSetTheDofPercent()
    {
        QFETCH(QByteArray, params);
        QFETCH(int, percent);
        WebPanelRig rig;
        rig.manualTicks();
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        // The spy must exist before the request, since the signal has been sent by the time the
        // reply arrives.
        QSignalSpy started(&rig.ctrl, &MotionSystemController::testStarted);
        QCOMPARE(rig.request("POST", "/test?kind=dof&dof=3" + params).body, QByteArray("test started"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(qvariant_cast<MotionSystemController::Dof>(started.at(0).at(0)), MotionSystemController::Roll);
        QCOMPARE(started.at(0).at(1).toInt(), percent);
    }

    // The board frame each default becomes: T (actuator, %, 1/100 Hz, s),
    // V (actuator, amplitude, Hz, s).
    void defaultsReachTheBoard_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<char>("command");
        QTest::addColumn<QList<int>>("fields");
        // 0xFF addresses all actuators. The frequency takes two bytes with the high one first: 0,
        // 50 is 0 * 256 + 50 = 50 hundredths, which is 0.50 Hz.
        QTest::newRow("single") << QByteArray("/test?kind=single") << 'T' << QList<int>{0xFF, 30, 0, 50, 5};
        QTest::newRow("single, given") << QByteArray("/test?kind=single&axis=2&travel=40&hz=120&secs=9") << 'T'
                                       << QList<int>{2, 40, 0, 120, 9};
        QTest::newRow("haptic") << QByteArray("/test?kind=haptic") << 'V' << QList<int>{0xFF, 5, 30, 5};
        // The axis is ignored for a haptic test: axis=2 still sends 0xFF. Here hz=8 means 8 Hz,
        // while for a single test hz=120 means 1.20 Hz.
        QTest::newRow("haptic, given") << QByteArray("/test?kind=haptic&amp=40&hz=8&secs=3&axis=2") << 'V'
                                       << QList<int>{0xFF, 40, 8, 3};
        // A buzz without an axis goes to actuator 0 alone, unlike the single test, whose default
        // is all actuators.
        QTest::newRow("buzz") << QByteArray("/buzz") << 'V' << QList<int>{0, 20, 8, 2};
        QTest::newRow("buzz A4") << QByteArray("/buzz?axis=3") << 'V' << QList<int>{3, 20, 8, 2};
        // A word for the axis falls back to the default 0, whereas a number out of range is
        // refused with 400.
        QTest::newRow("buzz, a word") << QByteArray("/buzz?axis=x") << 'V' << QList<int>{0, 20, 8, 2};
    }

    void defaultsReachTheBoard()
    {
        QFETCH(QByteArray, target);
        QFETCH(char, command);
        QFETCH(QList<int>, fields);
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        rig.board.takeFrames();
        QCOMPARE(rig.request("POST", target).status(), 200);
        QVERIFY(rig.board.waitForCommand(command));
        const auto f = rig.board.framesOf(command).last();
        QList<int> got;
        // Reading byte by byte makes the frequency of a T frame show up as two entries, which is
        // why those rows list five numbers for four values.
        for (int i = 0; i < f.fields.size(); ++i)
            got << f.u8(i);
        QCOMPARE(got, fields);
    }

    void moveRepliesAsRequestedButTheBoardGetsTheStroke()
    {
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        rig.board.takeFrames();
        QCOMPARE(rig.request("POST", "/move?axis=1&mm=999").body, QByteArray("ax1 -> 999mm"));
        QVERIFY(rig.board.waitForCommand('M'));
        const auto f = rig.board.framesOf('M').last();
        QCOMPARE(f.u8(0), 1);
        // The target follows the actuator byte as a two-byte number; 999 has been limited to the
        // stroke of 150.
        QCOMPARE(f.u16(1), 150);
    }

    // The order matters: a DOF test is started first, the requests that must be refused run while
    // it lasts, and /release comes last because it ends the test.
    void whileATestRuns()
    {
        WebPanelRig rig;
        rig.manualTicks();
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        QCOMPARE(rig.request("POST", "/test?kind=dof&dof=2").body, QByteArray("test started"));
        QVERIFY(rig.ctrl.isTestRunning());
        const HttpReply home = rig.request("POST", "/home");
        QCOMPARE(home.statusLine, QByteArray("HTTP/1.1 409 Conflict"));
        QCOMPARE(home.body, QByteArray("test running - wait"));
        QCOMPARE(rig.request("POST", "/cal").body, QByteArray("test running - wait"));
        QCOMPARE(rig.request("POST", "/cfg?i=50").body, QByteArray("test running - wait"));
        // Starting a test or a buzz is refused with its own text, different from the one for
        // homing, calibration and settings.
        QCOMPARE(rig.request("POST", "/test?kind=dof&dof=2").body, QByteArray("test already running"));
        QCOMPARE(rig.request("POST", "/buzz").body, QByteArray("test already running"));
        QCOMPARE(rig.request("POST", "/move?axis=0&mm=50").status(), 409);
        rig.board.takeFrames();
        // Release has to work during a test, as it is the phone's emergency stop. It sends 'R' and
        // ends the test on the controller's side too.
        QCOMPARE(rig.request("POST", "/release").body, QByteArray("released"));
        QVERIFY(rig.board.waitForCommand('R'));
        QVERIFY(!rig.ctrl.isTestRunning());
    }

    void blockers_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("test, closed port") << "closed" << QByteArray("/test?kind=dof&dof=2") << QByteArray("controller not connected");
        // Axis 9 would be a bad parameter, but the connection is checked first, so the answer is
        // 409 and not 400. The same holds for the fault row with axis 9.
        QTest::newRow("buzz, closed port") << "closed" << QByteArray("/buzz?axis=9") << QByteArray("controller not connected");
        QTest::newRow("release, closed port") << "closed" << QByteArray("/release") << QByteArray("controller not connected");
        QTest::newRow("home, closed port") << "closed" << QByteArray("/home") << QByteArray("controller not connected");
        // A refused move has one text for several causes, so it does not name the closed port.
        QTest::newRow("move, closed port") << "closed" << QByteArray("/move?axis=0&mm=9") << QByteArray("move refused (need connected + ready, no test)");
        QTest::newRow("test on a fault") << "FAIL" << QByteArray("/test?kind=dof&dof=2") << QByteArray("controller is \"FAIL\" - needs \"ready\"");
        QTest::newRow("bad axis on a fault") << "FAIL" << QByteArray("/buzz?axis=9") << QByteArray("controller is \"FAIL\" - needs \"ready\"");
        // Axis 3 lies within 0 to 5 and passes the parameter check, but a platform of two has no
        // such actuator, so the refusal comes from the controller.
        QTest::newRow("single on a missing actuator") << "2dof" << QByteArray("/test?kind=single&axis=3") << QByteArray("test refused");
        QTest::newRow("buzz on a missing actuator") << "2dof" << QByteArray("/buzz?axis=3") << QByteArray("buzz refused");
    }

    void blockers()
    {
        QFETCH(QString, board);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        WebPanelRig rig;
        // The fault and the platform size are set before connecting, so they are in force from the
        // first exchange with the board.
        if (board == QLatin1String("FAIL"))
            rig.board.fail();
        if (board == QLatin1String("2dof"))
            rig.ctrl.setPlatformDof(2);
        if (board != QLatin1String("closed"))
            QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        // Frames still on their way from connecting must arrive before they are cleared, or they
        // would be taken for an effect of the request.
        QVERIFY(rig.settle());
        rig.board.takeFrames();
        const HttpReply r = rig.request("POST", target);
        QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 409 Conflict"));
        QCOMPARE(r.body, body);
        // Proving that nothing was sent needs time for a stray frame to arrive; checking at once
        // would pass too easily.
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
        // The HTTP text is short, and the reason is found in the log as an error line from the
        // controller.
        if (body == "test refused" || body == "buzz refused")
            QVERIFY(std::any_of(rig.panel.log().cbegin(), rig.panel.log().cend(),
                                [](const auto &e) { return e.text.startsWith(QLatin1String("! There is no actuator")); }));
    }

    // ---- the token

    void tokenAndUrl()
    {
        WebPanelRig rig;
        // Before the first start there is neither a token nor a URL.
        QVERIFY(rig.panel.url().isEmpty());
        QVERIFY(rig.panel.token().isEmpty());
        QSignalSpy changed(&rig.panel, &MotionWebPanel::statusChanged);
        QVERIFY(rig.start());
        QCOMPARE(changed.size(), 1);
        const QString token = rig.panel.token();
        // The token has ten characters from an alphabet of 32, the letters and the digits 2 to 7,
        // so 5 bits each and 50 bits together.
        QVERIFY2(QRegularExpression("^[a-z2-7]{10}$").match(token).hasMatch(), qPrintable(token));
        QCOMPARE(rig.panel.url(), QStringLiteral("http://127.0.0.1:%1/?k=%2").arg(rig.panel.port()).arg(token));

        // A second start reports success but keeps the port and the token, so a URL already shown
        // to the user stays valid.
        QVERIFY(rig.panel.start(1)); // already listening: nothing changes
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.panel.token(), token);

        rig.panel.appendLog(QStringLiteral("x"));
        // The log goes out with /status and may be shown on screen, so the token must not appear
        // in it.
        for (const auto &e : rig.panel.log())
            QVERIFY(!e.text.contains(token));
        const HttpReply s = rig.request("GET", "/status");
        QVERIFY(!s.body.contains(token.toLatin1()));

        rig.panel.stop();
        QCOMPARE(changed.size(), 2);
        QVERIFY(rig.panel.url().isEmpty());
        // Stopping twice is harmless and sends no second signal.
        rig.panel.stop();
        QCOMPARE(changed.size(), 2);

        // A new start draws a new token; the old one opens nothing.
        const quint16 port = rig.panel.port();
        QVERIFY(rig.panel.start(port) || rig.start());
        QVERIFY(rig.panel.token() != token);
        // The request is written by hand because rig.request() would add the new token.
        const HttpReply old = rig.raw("GET /status?k=" + token.toLatin1() + " HTTP/1.1\r\n\r\n");
        QCOMPARE(old.statusLine, QByteArray("HTTP/1.1 403 Forbidden"));
    }

    // Twenty tokens form 20 * 19 / 2 = 190 pairs. With 50 random bits a chance match is
    // practically ruled out, so a repeat points to a fixed or badly seeded source.
    void tokensDiffer()
    {
        QSet<QString> seen;
        for (int i = 0; i < 20; ++i) {
            WebPanelRig rig;
            QVERIFY(rig.start());
            seen.insert(rig.panel.token());
        }
        QCOMPARE(seen.size(), 20);
    }

    void requestsWithoutTheTokenAreForbidden_data()
    {
        QTest::addColumn<QByteArray>("line"); // %1: the token
        QTest::newRow("no k, page") << QByteArray("GET / HTTP/1.1");
        QTest::newRow("no k, release") << QByteArray("POST /release HTTP/1.1");
        // An unknown path gives 403 here and not 404: the token is checked before the route, so
        // the answer does not tell which paths exist.
        QTest::newRow("no k, unknown path") << QByteArray("GET /nothing HTTP/1.1");
        QTest::newRow("empty k") << QByteArray("POST /release?k= HTTP/1.1");
        QTest::newRow("bare k") << QByteArray("POST /release?k HTTP/1.1");
        // The move itself is valid, so the wrong token alone must stop it.
        QTest::newRow("wrong k") << QByteArray("POST /move?axis=0&mm=50&k=aaaaaaaaaa HTTP/1.1");
        QTest::newRow("k upper-case") << QByteArray("POST /release?k=%U HTTP/1.1");
        QTest::newRow("k with one more") << QByteArray("POST /release?k=%1a HTTP/1.1");
        QTest::newRow("k one short") << QByteArray("POST /release?k=%S HTTP/1.1");
        // Two different values for k are refused in either order; accepting the first or the last
        // match would let one of these two rows through.
        QTest::newRow("k twice, two values") << QByteArray("POST /release?k=%1&k=aaaaaaaaaa HTTP/1.1");
        QTest::newRow("k twice, wrong first") << QByteArray("POST /release?k=aaaaaaaaaa&k=%1 HTTP/1.1");
        QTest::newRow("k in the path") << QByteArray("POST /release/k=%1 HTTP/1.1");
        // The token counts in the query alone, not in a cookie, in the path or behind a fragment
        // sign.
        QTest::newRow("k in a header") << QByteArray("POST /release HTTP/1.1\r\nCookie: k=%1");
        QTest::newRow("k after a fragment") << QByteArray("POST /release#?k=%1 HTTP/1.1");
        // The blank splits the bytes into something like a method and a target, so this passes the
        // check of the request line and fails at the token. Without a blank the answer would be
        // 400.
        QTest::newRow("garbage with a blank") << QByteArray("\x01\x02\xff \xfe\x80");
    }

    void requestsWithoutTheTokenAreForbidden()
    {
        QFETCH(QByteArray, line);
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        const QByteArray token = rig.panel.token().toLatin1();
        // %U becomes the token in capitals and %S the token without its last character. The token
        // holds no percent sign, so an earlier replacement cannot produce a later placeholder.
        line.replace("%1", token).replace("%U", token.toUpper()).replace("%S", token.chopped(1));
        rig.board.takeFrames();
        const HttpReply r = rig.raw(line + "\r\n\r\n");
        QCOMPARE(r.raw, expectedRaw("HTTP/1.1 403 Forbidden", "text/plain", "forbidden"));
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
    }

    // With each character written as its percent code, such as %61 for a, the token is still
    // accepted, so the query is decoded before the comparison.
    void anEncodedTokenCounts()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        QByteArray encoded;
        for (char c : rig.panel.token().toLatin1())
            encoded += '%' + QByteArray(1, c).toHex();
        QCOMPARE(rig.raw("GET /cfg?k=" + encoded + " HTTP/1.1\r\n\r\n").status(), 200);
    }

    // ---- the exchange and its limits

    void badRequestLines_data()
    {
        // These requests carry no token either, yet get 400 and not 403: a request line without
        // both a method and a target is turned down before the token is looked for.
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("method only") << QByteArray("GET\r\n\r\n");
        QTest::newRow("empty line") << QByteArray("\r\n\r\n");
        QTest::newRow("blanks only") << QByteArray("   \r\n\r\n");
        QTest::newRow("one word with headers") << QByteArray("GET\r\nHost: x\r\n\r\n");
    }

    void badRequestLines()
    {
        QFETCH(QByteArray, request);
        WebPanelRig rig;
        QVERIFY(rig.start());
        QCOMPARE(rig.raw(request).raw, expectedRaw("HTTP/1.1 400 Bad Request", "text/plain", "bad request"));
    }

    void aRequestInThreePieces()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        RawClient c;
        QVERIFY(c.open(rig.panel.port()));
        c.send("GET /cf");
        // Waiting until the panel has taken the connection helps the first piece arrive on its own
        // instead of merged with the next.
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == 1; }));
        // withToken("") begins with a question mark. The text before it already has one, so mid(1)
        // drops the second and the target becomes /cfg with its token.
        c.send("g?" + rig.withToken("").mid(1) + " HTTP/1.1\r\nHost: pc\r\n");
        c.send("\r\n");
        QVERIFY(c.waitClosed());
        const HttpReply r = c.reply();
        QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(r.raw.count("HTTP/1.1"), 1);
        QCOMPARE(r.json().value("st").toInt(), 150);
    }

    // The second request is valid and has the token, so if the panel went on reading after its
    // first reply, an 'R' frame would show it.
    void pipelinedRequestsGetOneReply()
    {
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        rig.board.takeFrames();
        const HttpReply r = rig.raw("GET " + rig.withToken("/cfg") + " HTTP/1.1\r\n\r\nPOST "
                                    + rig.withToken("/release") + " HTTP/1.1\r\n\r\n");
        QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(r.raw.count("HTTP/1.1"), 1);
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
    }

    void bytesAfterTheReplyAreDiscarded()
    {
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        rig.board.takeFrames();
        RawClient c;
        QVERIFY(c.open(rig.panel.port()));
        c.send("GET " + rig.withToken("/cfg") + " HTTP/1.1\r\n\r\n");
        // The second request must leave after the reply has begun to arrive; sent earlier, this
        // would repeat the pipelined case above.
        QVERIFY(waitUntil([&] { return c.received.contains("\r\n\r\n"); }));
        c.send("POST " + rig.withToken("/release") + " HTTP/1.1\r\n\r\n");
        QVERIFY(c.waitClosed());
        QCOMPARE(c.received.count("HTTP/1.1"), 1);
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
    }

    void aHeaderThatNeverEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 5 + 9000 = 9005 bytes exceed the limit of 8192 without a line end.
        QTest::newRow("one long line") << ("GET /" + QByteArray(9000, 'a'));
        // Each header line has 8 bytes, so 1200 of them and the 16 bytes of the request line make
        // 9616, over the limit though the single lines are short.
        QTest::newRow("endless headers") << ("GET / HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(1200));
        QByteArray garbage(20000, '\0');
        auto *rng = QRandomGenerator::global();
        for (char &c : garbage)
            c = char(rng->bounded(256));
        // Random bytes could contain the end of a header by chance. The replacement has the same
        // four bytes in length, so the size stays at 20000.
        garbage.replace("\r\n\r\n", "\r\n.\r");
        QTest::newRow("binary garbage") << garbage;
        // The header does end, but too late. Without a token a parsed request would get 403, so
        // the expected 400 shows that the size limit acted first.
        QTest::newRow("terminator past the limit") << ("GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n");
    }

    void aHeaderThatNeverEnds()
    {
        QFETCH(QByteArray, bytes);
        WebPanelRig rig;
        QVERIFY(rig.start());
        RawClient c;
        QVERIFY(c.open(rig.panel.port()));
        c.send(bytes);
        QVERIFY(c.waitClosed());
        // The comparison covers what was received in full, so a second reply for the bytes beyond
        // the limit would fail as well.
        QCOMPARE(c.received, expectedRaw("HTTP/1.1 400 Bad Request", "text/plain", "bad request"));
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == 0; }));
    }

    void aSlowClientIsClosedWithoutAReply()
    {
        WebPanelRig rig;
        // A short timeout keeps the test quick; the real value is checked in
        // theDefaultTimeoutIsTenSeconds().
        rig.panel.setRequestTimeout(300);
        QVERIFY(rig.start());
        RawClient c;
        QVERIFY(c.open(rig.panel.port()));
        // The blank line that ends the header is left out. Showing the token does not exempt a
        // connection from the timeout.
        c.send("GET " + rig.withToken("/cfg") + " HTTP/1.1\r\n");
        QVERIFY(c.waitClosed());
        QVERIFY(c.received.isEmpty());
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == 0; }));
    }

    // Other tests rely on these limits: the 9000-byte requests must exceed the request size, and
    // the number of strangers must exceed the number of connections. A change here means looking
    // at those too.
    void theDefaultTimeoutIsTenSeconds()
    {
        QCOMPARE(MotionWebPanel::RequestTimeoutMs, 10000);
        QCOMPARE(MotionWebPanel::MaxRequestBytes, 8192);
        QCOMPARE(MotionWebPanel::MaxConnections, 32);
    }

    // Strangers that connect and stall without the token, from one address
    // and from twenty, cannot keep the phone's E-stop out; nor can they push
    // out a slow request of the phone's.
    void stalledStrangersCannotLockTheEStopOut_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("held"); // stranger connections the panel keeps
        QTest::newRow("one address") << 1 << MotionWebPanel::MaxTokenlessPerAddress;
        // Two each: the whole cap is what binds, less the phone's slow request.
        QTest::newRow("twenty addresses") << 20 << MotionWebPanel::MaxConnections - 1;
    }

    void stalledStrangersCannotLockTheEStopOut()
    {
        QFETCH(int, addresses);
        QFETCH(int, held);
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        RawClient slow;
        QVERIFY(slow.open(rig.panel.port()));
        slow.send("GET " + rig.withToken("/cfg") + " HTTP/1.1\r\n");
        // The token is recognised as soon as the request line is in, before the header ends. The
        // test must wait for that, since a connection still counted as tokenless could be pushed
        // out by the strangers.
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == 1 && rig.panel.tokenlessConnections() == 0; }));

        std::vector<std::unique_ptr<RawClient>> strangers;
        for (int i = 0; i < 40; ++i) {
            strangers.push_back(std::make_unique<RawClient>());
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + i % addresses));
            QVERIFY(strangers.back()->openFrom(rig.panel.port(), from));
            // Half send nothing, half a request without the token that never ends.
            if (i % 2 && strangers.back()->socket.state() == QAbstractSocket::ConnectedState)
                strangers.back()->send("GET /status?since=0 HTTP/1.1\r\nHost: pc\r\n");
        }
        // Counts from the clients' side, so it can be held against the panel's own number.
        const auto connected = [&] {
            return int(std::count_if(strangers.begin(), strangers.end(), [](const auto &c) {
                return c->socket.state() == QAbstractSocket::ConnectedState;
            }));
        };
        // Settled: the panel holds what the strangers still see open.
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == connected() + 1; }));
        QVERIFY(rig.panel.openConnections() <= MotionWebPanel::MaxConnections);

        rig.board.takeFrames();
        // With twenty addresses the panel is full: 31 strangers and the slow request make 32. The
        // release pushes out one stranger, which leaves min(31, 32 - 2) = 30 of them. With one
        // address the limit per address leaves room, so no stranger has to go.
        QCOMPARE(rig.request("POST", "/release").body, QByteArray("released"));
        QVERIFY(rig.board.waitForCommand('R'));
        // The E-stop took the room of the oldest stranger when the cap was full.
        QVERIFY(waitUntil([&] { return connected() == std::min(held, MotionWebPanel::MaxConnections - 2); }));
        QVERIFY(rig.panel.openConnections() <= MotionWebPanel::MaxConnections);

        // The slow request has shown the token, so it is not the one to give way, and it can still
        // be finished normally.
        QCOMPARE(slow.socket.state(), QAbstractSocket::ConnectedState);
        slow.send("\r\n");
        QVERIFY(slow.waitClosed());
        QCOMPARE(slow.reply().status(), 200);
    }

    // Connections that have shown the token are not pushed out for a newcomer, even one with a
    // valid token. The 33rd is closed without a reply, and its release does not reach the board.
    void theCapHoldsWhenEveryConnectionShowedTheToken()
    {
        WebPanelRig rig;
        QVERIFY(rig.connectAndGreet());
        QVERIFY(rig.start());
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < MotionWebPanel::MaxConnections; ++i) {
            slow.push_back(std::make_unique<RawClient>());
            QVERIFY(slow.back()->open(rig.panel.port()));
            slow.back()->send("GET " + rig.withToken("/cfg") + " HTTP/1.1\r\n");
        }
        // The extra client may connect once all 32 are known to have the token; before that, a
        // tokenless one could still make room for it.
        QVERIFY(waitUntil([&] {
            return rig.panel.openConnections() == MotionWebPanel::MaxConnections && rig.panel.tokenlessConnections() == 0;
        }));

        rig.board.takeFrames();
        RawClient extra;
        extra.socket.connectToHost(QHostAddress::LocalHost, rig.panel.port());
        QObject::connect(&extra.socket, &QTcpSocket::readyRead, &extra.socket,
                         [&] { extra.received += extra.socket.readAll(); });
        // The socket is still connecting at this point; QTcpSocket keeps the bytes and sends them
        // when the connection stands.
        extra.socket.write("POST " + rig.withToken("/release") + " HTTP/1.1\r\n\r\n");
        QVERIFY(extra.waitClosed());
        QVERIFY(extra.received.isEmpty());
        QCOMPARE(rig.panel.openConnections(), MotionWebPanel::MaxConnections);
        QVERIFY(rig.settle());
        QVERIFY(rig.board.frames().isEmpty());
        // The refused client must not have cost one of the waiting ones its place.
        for (const auto &c : slow)
            QCOMPARE(c->socket.state(), QAbstractSocket::ConnectedState);
    }

    void connectionsDoNotPileUp()
    {
        WebPanelRig rig;
        QVERIFY(rig.start());
        for (int i = 0; i < 50; ++i)
            QCOMPARE(rig.request("GET", "/cfg").status(), 200);
        QVERIFY(waitUntil([&] { return rig.panel.openConnections() == 0; }));
        // At most the last socket may still await deletion. Sockets kept until the panel is
        // destroyed would add up to 50 here.
        QCOMPARE(rig.panel.findChildren<QTcpSocket *>().size() <= 1, true);
        QVERIFY(waitUntil([&] {
            // Objects given to deleteLater() are not freed by plain event processing outside a
            // running event loop, so these events are delivered by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return rig.panel.findChildren<QTcpSocket *>().isEmpty();
        }));
    }

    // ---- listening

    void startTriesTenPorts()
    {
        // Ten free ports in a row, first port blocked, then all ten.
        quint16 base = 0;
        std::vector<std::unique_ptr<QTcpServer>> blockers;
        // Up to 50 random starting points are tried, as another program may hold one of the ports.
        // The highest port possible is 59999 + 9 = 60008, which fits into 16 bits.
        for (int attempt = 0; attempt < 50 && !base; ++attempt) {
            // Closes the servers of the failed attempt, so they do not hold ports that the next
            // one may need.
            blockers.clear();
            const quint16 candidate = quint16(20000 + QRandomGenerator::global()->bounded(40000));
            bool all = true;
            for (int i = 0; i < 10 && all; ++i) {
                blockers.push_back(std::make_unique<QTcpServer>());
                all = blockers.back()->listen(QHostAddress::LocalHost, quint16(candidate + i));
            }
            if (all)
                base = candidate;
        }
        QVERIFY(base);

        WebPanelRig rig;
        QSignalSpy changed(&rig.panel, &MotionWebPanel::statusChanged);
        // A failed start must leave the panel as it was: not listening, port 0 and no signal.
        QVERIFY(!rig.panel.start(base)); // all ten taken
        QCOMPARE(changed.size(), 0);
        QVERIFY(!rig.panel.isListening());
        QCOMPARE(rig.panel.port(), quint16(0));

        // With index 9 free, the start has to pass nine taken ports and reach base + 9, which
        // shows that the tenth port is still tried.
        blockers[9].reset(); // the last of the ten frees up
        QVERIFY(rig.panel.start(base));
        QCOMPARE(rig.panel.port(), quint16(base + 9));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.request("GET", "/cfg").status(), 200);
    }
};

// The panel needs an event loop and sockets but no widgets, so a QCoreApplication is enough and
// the test runs without a display.
QTEST_GUILESS_MAIN(TestMotionWebPanel)
#include "tst_motionwebpanel.moc"
