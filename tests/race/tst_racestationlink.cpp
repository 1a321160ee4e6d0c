// The station link against a scripted station on loopback: pairing of
// replies, the silence limits, reconnects and the owner's close.

#include "race/racestationlink.h"
#include "sim/raceloopback.h"
#include "sim/scriptedstation.h"
#include "sim/wsjsonclient.h"
#include "server/websocketserver.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using kivotest::ScriptedStation;
using velarc::RaceStationLink;

namespace {

// Runs one RaceStationLink at a time against a scripted station, or against a bare TCP server
// where the handshake must fail. Most stations answer only pings, so a test decides when a reply
// arrives, and record() notes what the request's callback got. The link starts connecting when it
// is built, so tests wait for it to open before they send requests. Intervals are shortened
// through Timing where a limit is under test and left at their defaults elsewhere.
struct Answer
{
    bool called = false;
    // Counted apart from the flag so that a request answered twice can be noticed.
    int calls = 0;
    bool ok = false;
    QJsonObject data;
    QString message;
};

// The callback writes through the plain pointer, so the Answer must still exist when the request
// ends.
RaceStationLink::Callback record(Answer *a)
{
    return [a](bool ok, const QJsonObject &data, const QString &message) {
        a->called = true;
        ++a->calls;
        a->ok = ok;
        a->data = data;
        a->message = message;
    };
}

QUrl urlOf(const QString &host, quint16 port)
{
    // The URL is put together from parts, so QUrl takes care of the form of the host.
    QUrl u;
    u.setScheme(QStringLiteral("ws"));
    u.setHost(host);
    u.setPort(port);
    return u;
}

QUrl urlOf(const ScriptedStation &s)
{
    return urlOf(s.host(), s.port());
}

// A port on 127.0.0.2 that refuses: nothing listens on it any more.
quint16 refusedPort()
{
    QTcpServer s;
    // 0 is never a port that was bound, so callers test for it before they go on.
    if (!s.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return 0;
    // The server closes as it goes out of scope, which leaves a port that was just free and now
    // refuses connections.
    return s.serverPort();
}

// Answers nothing but pings: the test sends the replies.
QStringList pongOnly(const QJsonObject &r, const QString &)
{
    // Pings still need their pong, or the link would drop the station as silent while a test holds
    // back its reply.
    if (r.value("event").toString() == QLatin1String("ping"))
        return {QStringLiteral("{\"event\":\"pong\"}")};
    return {};
}

} // namespace

class TestRaceStationLink : public QObject
{
    Q_OBJECT

    RaceStationLink::Timing fast() const { return kivotest::fastRaceTiming(20).link; }

private slots:
    void defaultsAreTheProgramsIntervals()
    {
        // The silence limit is much longer before the first pong (22000 ms) than after one (6000
        // ms). The tests below shorten these values, so this is where the real ones are pinned.
        const RaceStationLink::Timing t;
        QCOMPARE(t.pingIntervalMs, 2000);
        QCOMPARE(t.silenceAfterPongMs, 6000);
        QCOMPARE(t.silenceBeforePongMs, 22000);
        QCOMPARE(t.openCheckMs, 8000);
        QCOMPARE(t.requestTimeoutMs, 8000);
        QCOMPARE(t.reconnectMs, 3000);
    }

    void everyTimerOfTheLinkIsPrecise()
    {
        // A coarse timer may fire 5 % early: the 8000 ms limits would end at 7.6 s.
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink link(urlOf(station));
        QSignalSpy opened(&link, &RaceStationLink::opened);
        QTRY_COMPARE(opened.size(), 1);
        // The request is never answered, which keeps its timer in existence for the search below.
        link.request(QStringLiteral("get_lounge_state"), {}, [](bool, const QJsonObject &, const QString &) {});
        QList<int> intervals;
        for (const QTimer *t : link.findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
            QCOMPARE(t->timerType(), Qt::PreciseTimer);
            intervals << t->interval();
        }
        // The open check and the request's limit, the ping and the reconnect.
        QCOMPARE(intervals.count(8000), 2);
        QVERIFY(intervals.contains(2000));
        QVERIFY(intervals.contains(3000));
    }

    void requestWhileConnectingFailsAtOnceAndSendsNothing()
    {
        ScriptedStation station;
        RaceStationLink link(urlOf(station));
        Answer a;
        // No event has been handled since the link was built, so it can't be open yet. The request
        // must fail within the call instead of being queued for later.
        link.request(QStringLiteral("get_lounge_state"), {}, record(&a));
        QVERIFY(a.called);
        QCOMPARE(a.ok, false);
        QCOMPARE(a.message, QStringLiteral("Not connected"));
        QSignalSpy opened(&link, &RaceStationLink::opened);
        QTRY_COMPARE(opened.size(), 1);
        // With the default ping interval of 2000 ms no ping falls into this wait, so anything
        // received would be the refused request.
        kivotest::spin(50);
        QVERIFY(station.received.isEmpty());
    }

    void pingsWithTheExactTextWhileOpen()
    {
        ScriptedStation station;
        RaceStationLink link(urlOf(station), nullptr, fast());
        // A second ping shows that the timer repeats and that the first pong didn't end it.
        QTRY_VERIFY(station.countOf(QStringLiteral("ping")) >= 2);
        QCOMPARE(station.received.first(), QStringLiteral("{\"event\":\"ping\"}"));
        QCOMPARE(station.received.first().size(), 16);
        QVERIFY(link.isOpen());
    }

    void repliesPairOldestFirstPerName()
    {
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink link(urlOf(station));
        QTRY_VERIFY(link.isOpen());
        Answer first, second;
        link.request(QStringLiteral("get_lounge_state"), {}, record(&first));
        link.request(QStringLiteral("get_lounge_state"), {}, record(&second));
        // Both requests have to be at the station before it replies, so that each reply has two
        // candidates to choose between.
        QTRY_COMPARE(station.countOf(QStringLiteral("get_lounge_state")), 2);
        // The second request carried no "data": it was empty.
        QCOMPARE(station.received.last(), QStringLiteral("{\"event\":\"get_lounge_state\"}"));
        // Two requests of the same name wait, and the reply carries nothing to tell them apart.
        // The older one gets it: n = 1 goes to the first.
        station.sendToAll(QJsonObject{{"event", "get_lounge_state"}, {"data", QJsonObject{{"n", 1}}}});
        QTRY_VERIFY(first.called);
        QVERIFY(!second.called);
        QCOMPARE(first.data.value("n").toInt(), 1);
        // Without its "get_" prefix it still answers the request.
        station.sendToAll(QJsonObject{{"event", "lounge_state"}, {"data", QJsonObject{{"n", 2}}}});
        QTRY_VERIFY(second.called);
        QVERIFY(second.ok);
        QCOMPARE(second.data.value("n").toInt(), 2);
        QCOMPARE(link.pendingCount(), 0);
    }

    void theShorterNameWinsOverTheGetFallback()
    {
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink link(urlOf(station));
        QTRY_VERIFY(link.isOpen());
        Answer withGet, plain;
        // The "get_" request is sent first on purpose. If age alone decided, it would take the
        // reply; an exact name has to be tried before the fallback.
        link.request(QStringLiteral("get_wheel_ffb"), {}, record(&withGet));
        link.request(QStringLiteral("wheel_ffb"), {}, record(&plain));
        QTRY_COMPARE(station.received.size(), 2);
        station.sendToAll(QJsonObject{{"event", "wheel_ffb"}, {"data", QJsonObject()}});
        QTRY_VERIFY(plain.called);
        QVERIFY(!withGet.called);
    }

    void replyWithoutDataReachesTheCallbackWhole()
    {
        ScriptedStation station;
        station.setResponder([](const QJsonObject &r, const QString &) {
            // The reply has "success" at the top level and no "data" object.
            return QStringList{ScriptedStation::compact({{"event", r.value("event")}, {"success", true}})};
        });
        RaceStationLink link(urlOf(station));
        QTRY_VERIFY(link.isOpen());
        Answer a;
        link.request(QStringLiteral("set_axis_settings"), {{"steeringCenter", 3}}, record(&a));
        QTRY_VERIFY(a.called);
        QVERIFY(a.ok);
        // With no "data" to hand over, the callback gets the whole message, so "success" isn't
        // lost.
        QCOMPARE(a.data, (QJsonObject{{"event", "set_axis_settings"}, {"success", true}}));
        // QJsonObject keeps its keys sorted, which is why "data" stands before "event" in the
        // text.
        QCOMPARE(station.received.first(),
                 QStringLiteral("{\"data\":{\"steeringCenter\":3},\"event\":\"set_axis_settings\"}"));
    }

    void errorFailsTheOldestRequestOfItsSource()
    {
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink link(urlOf(station));
        QSignalSpy pushed(&link, &RaceStationLink::pushed);
        QTRY_VERIFY(link.isOpen());
        Answer first, second;
        link.request(QStringLiteral("get_lounge_state"), {}, record(&first));
        link.request(QStringLiteral("get_lounge_state"), {}, record(&second));
        QTRY_COMPARE(station.received.size(), 2);
        // An error names the request it belongs to in "source", and its "message" is passed on to
        // the callback as it is.
        station.sendToAll(QJsonObject{{"event", "error"}, {"source", "get_lounge_state"}, {"message", "Unknown event: get_lounge_state"}});
        QTRY_VERIFY(first.called);
        QCOMPARE(first.ok, false);
        QCOMPARE(first.message, QStringLiteral("Unknown event: get_lounge_state"));
        QVERIFY(!second.called);
        // Errors of no waiting request, or of an unknown source, are dropped, never pushed.
        station.sendToAll(QJsonObject{{"event", "error"}, {"source", "get_axis_settings"}, {"message", "x"}});
        station.sendToAll(QJsonObject{{"event", "error"}, {"message", "no source"}});
        station.sendToAll(QJsonObject{{"event", "event_lounge_live"}, {"data", QJsonObject{{"gear", 2}}}});
        QTRY_COMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("event_lounge_live"));
        QVERIFY(!second.called);
        // The second request is still waiting: an error ends one request, not all those of its
        // name.
        QCOMPARE(link.pendingCount(), 1);
    }

    void strangeMessagesAreIgnored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << QStringLiteral("hello");
        // The array holds a reply to the waiting request, but a message has to be an object at the
        // top level to count.
        QTest::newRow("array") << QStringLiteral("[{\"event\":\"get_lounge_state\"}]");
        QTest::newRow("no event") << QStringLiteral("{\"data\":{}}");
        QTest::newRow("event not a string") << QStringLiteral("{\"event\":7}");
        QTest::newRow("empty") << QString();
    }
    void strangeMessagesAreIgnored()
    {
        QFETCH(QString, text);
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink link(urlOf(station));
        QSignalSpy pushed(&link, &RaceStationLink::pushed);
        QTRY_VERIFY(link.isOpen());
        Answer a;
        link.request(QStringLiteral("get_lounge_state"), {}, record(&a));
        QTRY_COMPARE(station.received.size(), 1);
        station.sendToAll(text);
        // This push marks the end of the strange message: when it arrives, the text before it has
        // already been handled.
        station.sendToAll(QJsonObject{{"event", "unknown_push"}, {"data", QJsonArray{1, 2}}});
        QTRY_COMPARE(pushed.size(), 1);
        // A "data" that is no object is pushed as an empty one.
        QCOMPARE(pushed.first().at(1).toJsonObject(), QJsonObject());
        QVERIFY(!a.called);
        // A message that can't be used costs nothing but itself; the connection stays up.
        QVERIFY(link.isOpen());
    }

    void unansweredRequestFailsWithNoAnswerAndItsLateReplyIsAPush()
    {
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink::Timing t;
        t.requestTimeoutMs = 150;
        RaceStationLink link(urlOf(station), nullptr, t);
        QSignalSpy pushed(&link, &RaceStationLink::pushed);
        QTRY_VERIFY(link.isOpen());
        Answer first, second;
        link.request(QStringLiteral("get_lounge_state"), {}, record(&first));
        // The gap puts the limits apart: the first request ends after about 150 ms and the second
        // about 50 ms later. Each request has its own limit, so the first one's must not take the
        // second along.
        kivotest::spin(50);
        link.request(QStringLiteral("get_lounge_state"), {}, record(&second));
        QTRY_VERIFY(first.called);
        QCOMPARE(first.message, QStringLiteral("No answer"));
        QVERIFY(!second.called);
        QTRY_VERIFY(second.called);
        QCOMPARE(second.message, QStringLiteral("No answer"));
        QCOMPARE(first.calls, 1);
        // Nothing waits for this name any more, so the late reply is treated like a message the
        // station sent by itself.
        station.sendToAll(QJsonObject{{"event", "get_lounge_state"}, {"data", QJsonObject{{"late", true}}}});
        QTRY_COMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("get_lounge_state"));
    }

    void requestWithoutCallbackKeepsNothingAndItsReplyIsAPush()
    {
        ScriptedStation station;
        RaceStationLink link(urlOf(station));
        QSignalSpy pushed(&link, &RaceStationLink::pushed);
        QTRY_VERIFY(link.isOpen());
        // Without a callback there is nobody to tell, so the link neither stores the request nor
        // starts a limit for it.
        link.request(QStringLiteral("lounge_heartbeat"), {});
        QCOMPARE(link.pendingCount(), 0);
        QTRY_COMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("lounge_heartbeat"));
        QCOMPARE(station.received.first(), QStringLiteral("{\"event\":\"lounge_heartbeat\"}"));
    }

    void droppedConnectionFailsWaitingRequestsAndReconnects()
    {
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink::Timing t;
        t.reconnectMs = 100;
        RaceStationLink link(urlOf(station), nullptr, t);
        QSignalSpy opened(&link, &RaceStationLink::opened);
        QSignalSpy closed(&link, &RaceStationLink::closed);
        QTRY_COMPARE(opened.size(), 1);
        Answer a, b;
        link.request(QStringLiteral("get_lounge_state"), {}, record(&a));
        link.request(QStringLiteral("get_axis_settings"), {}, record(&b));
        QTRY_COMPARE(station.received.size(), 2);
        // The connection is cut from the station's side while two requests of different names
        // wait; both must fail, whatever their names.
        station.abortClients();
        QTRY_VERIFY(a.called && b.called);
        QCOMPARE(a.message, QStringLiteral("Connection lost"));
        QCOMPARE(b.message, QStringLiteral("Connection lost"));
        QCOMPARE(closed.size(), 1);
        QTRY_COMPARE(opened.size(), 2);
        // The reconnect that succeeded adds no second closed(): one loss gives one signal.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(station.connectionCount(), 2);
    }

    void failedAttemptsRetryAndEachEmitsClosed()
    {
        const quint16 port = refusedPort();
        QVERIFY(port);
        RaceStationLink::Timing t;
        t.reconnectMs = 50;
        RaceStationLink link(urlOf(QStringLiteral("127.0.0.2"), port), nullptr, t);
        QSignalSpy closed(&link, &RaceStationLink::closed);
        // This link has never been open, yet each failed attempt reports closed() and starts the
        // next wait.
        QTRY_VERIFY(closed.size() >= 3);
        QVERIFY(!link.isOpen());
        // A station that comes up is reached by the next attempt.
        ScriptedStation station(QHostAddress(QStringLiteral("127.0.0.2")), port);
        QVERIFY(station.isListening());
        QTRY_VERIFY(link.isOpen());
    }

    void openCheckCutsAHandshakeThatNeverCompletes()
    {
        // Accepts TCP, never answers the upgrade.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        int accepted = 0;
        QList<QTcpSocket *> held;
        connect(&mute, &QTcpServer::newConnection, &mute, [&] {
            while (QTcpSocket *s = mute.nextPendingConnection()) {
                ++accepted;
                // The sockets stay open and unanswered, so neither side ends the connection and
                // only the open check can.
                held << s;
            }
        });
        RaceStationLink::Timing t;
        t.openCheckMs = 150;
        t.reconnectMs = 50;
        RaceStationLink link(urlOf(QStringLiteral("127.0.0.2"), mute.serverPort()), nullptr, t);
        QSignalSpy closed(&link, &RaceStationLink::closed);
        // A second closed() shows that the check is set again for the next attempt.
        QTRY_VERIFY(closed.size() >= 2);
        QTRY_VERIFY(accepted >= 2);
        QVERIFY(!link.isOpen());
    }

    void anEarlierAttemptsCheckLeavesALaterAttemptAlone()
    {
        const quint16 port = refusedPort();
        QVERIFY(port);
        RaceStationLink::Timing t;
        // The first attempt starts at 0 and is refused; the second starts at about 500 ms. A check
        // left over from the first would fire at 1000 ms, only 500 ms into the second attempt,
        // while the second's own is due at about 1500 ms.
        t.openCheckMs = 1000;
        t.reconnectMs = 500;
        RaceStationLink link(urlOf(QStringLiteral("127.0.0.2"), port), nullptr, t);
        QSignalSpy closed(&link, &RaceStationLink::closed);
        // The first attempt is refused at once; the second finds a host that
        // accepts and never completes the handshake.
        QTRY_COMPARE(closed.size(), 1);
        // The server has to be listening within the 500 ms before the second attempt.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
        QElapsedTimer sinceAccept;
        QList<QTcpSocket *> held;
        connect(&mute, &QTcpServer::newConnection, &mute, [&] {
            while (QTcpSocket *s = mute.nextPendingConnection()) {
                held << s;
                // The clock starts when the second attempt is accepted, which leaves out the wait
                // before it.
                sinceAccept.start();
            }
        });
        QTRY_VERIFY(!held.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 2, 5000);
        // Cut by its own check, not by the first attempt's.
        QVERIFY2(sinceAccept.elapsed() >= t.openCheckMs - 100, qPrintable(QString::number(sinceAccept.elapsed())));
    }

    void silentStationIsDroppedAfterTheSilenceLimits_data()
    {
        QTest::addColumn<bool>("pongFirst");
        QTest::newRow("after a pong") << true;
        QTest::newRow("never a pong") << false;
    }
    void silentStationIsDroppedAfterTheSilenceLimits()
    {
        QFETCH(bool, pongFirst);
        ScriptedStation station;
        RaceStationLink::Timing t;
        t.pingIntervalMs = 50;
        t.silenceAfterPongMs = 300;
        t.silenceBeforePongMs = 1100;
        // The reconnect wait is longer than the 5000 ms allowed below, so no further attempt can
        // blur the count of closed().
        t.reconnectMs = 10000;
        // Silent from the start means that no pong ever arrives and the longer limit applies.
        if (!pongFirst)
            station.setSilent(true);
        RaceStationLink link(urlOf(station), nullptr, t);
        QSignalSpy closed(&link, &RaceStationLink::closed);
        QTRY_VERIFY(link.isOpen());
        if (pongFirst) {
            QTRY_VERIFY(station.countOf("ping") >= 1);
            // The ping has been received, but its pong still has to travel back; this wait lets
            // the link see it before the station goes silent.
            kivotest::spin(60);
            station.setSilent(true);
        }
        const int before = station.received.size();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(closed.size() == 1, 5000);
        const qint64 took = clock.elapsed();
        // The limit, within one ping interval (plus the loop's slack).
        const int limit = pongFirst ? t.silenceAfterPongMs : t.silenceBeforePongMs;
        // With a pong the drop must come between 200 and 700 ms, without one between 1000 and 1500
        // ms. The ranges don't overlap, so using the wrong limit fails the test.
        QVERIFY2(took >= limit - 2 * t.pingIntervalMs, qPrintable(QString::number(took)));
        QVERIFY2(took <= limit + 4 * t.pingIntervalMs + 200, qPrintable(QString::number(took)));
        // The link keeps pinging during the silence instead of waiting quietly for the limit.
        QVERIFY(station.received.size() > before);
        QVERIFY(!link.isOpen());
    }

    void ownersCloseFailsWithClosedAndSendsCode1000()
    {
        ScriptedStation station;
        station.setResponder(pongOnly);
        RaceStationLink::Timing t;
        t.reconnectMs = 20;
        // The link is made with new because it deletes itself after close(); the QPointer shows
        // when that has happened.
        QPointer<RaceStationLink> link = new RaceStationLink(urlOf(station), nullptr, t);
        QTRY_VERIFY(link->isOpen());
        Answer a;
        link->request(QStringLiteral("get_lounge_state"), {}, record(&a));
        link->close();
        // The waiting request fails inside close(), before any event is handled, and with "Closed"
        // instead of "Connection lost".
        QVERIFY(a.called);
        QCOMPARE(a.message, QStringLiteral("Closed"));
        // 1000 is the WebSocket code for a normal closure, so the station can tell this from a
        // lost connection.
        QTRY_COMPARE(station.closeCodes, QList<int>{1000});
        QTRY_VERIFY(link.isNull());
        // 100 ms is five times the reconnect wait, so a link that still tried to come back would
        // show up as a second connection.
        kivotest::spin(100);
        QCOMPARE(station.connectionCount(), 1);
    }

    void oversizedMessageDropsTheLinkWhichReconnects()
    {
        ScriptedStation station;
        RaceStationLink::Timing t;
        t.reconnectMs = 50;
        RaceStationLink link(urlOf(station), nullptr, t);
        QSignalSpy opened(&link, &RaceStationLink::opened);
        QSignalSpy pushed(&link, &RaceStationLink::pushed);
        QTRY_COMPARE(opened.size(), 1);
        // The padding is as long as the limit by itself; the JSON around it takes the message
        // over.
        const QString big = QStringLiteral("{\"event\":\"event_x\",\"data\":{\"pad\":\"%1\"}}")
                                .arg(QString(int(velarc::WebSocketServer::kMaxIncomingMessageBytes), QLatin1Char('a')));
        station.sendToAll(big);
        // The link opening again shows that the big message ended the connection and that this is
        // handled like any other loss.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 10000);
        QCOMPARE(pushed.size(), 0);
        // A message just under the limit still arrives.
        station.sendToAll(QStringLiteral("{\"event\":\"event_y\",\"data\":{\"pad\":\"%1\"}}")
                              .arg(QString(1000 * 1000, QLatin1Char('b'))));
        QTRY_COMPARE(pushed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRaceStationLink)
#include "tst_racestationlink.moc"
