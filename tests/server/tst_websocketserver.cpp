/*
 * Runs a WebSocketServer on loopback and checks what its clients receive, byte for byte where that
 * matters. Most tests follow one path: register scripted handlers, start the server, open clients,
 * send requests, then compare the replies and pushes that arrive. Others start and stop the
 * server, occupy its port or make its mDNS responder fail, and look at the client count, the log
 * and the responder. Server and clients share one thread and its event loop, so a test has to let
 * the loop run, through the wait helpers, before it can see any traffic.
 */
#include "wstestsupport.h"

#include <QJsonArray>
#include <QJsonParseError>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace wstest;
using velarc::WebSocketServer;

namespace {

// Takes the error text from Qt's own parser, so the expected replies don't depend on how Qt words
// its errors.
QString invalidJson(const QByteArray &text)
{
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    return QStringLiteral("Invalid JSON: ") + error.errorString();
}

} // namespace

// The envelope, the event table, subscriptions and the life cycle, against a
// real QWebSocket client on loopback.
class TestWebSocketServer : public QObject
{
    Q_OBJECT
private slots:
    void replies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonObject>("reply");

        const QJsonObject pong{{"event", "pong"}};
        // There is no usable name to quote here, so this error has no "source" key, unlike the one
        // for unknown events.
        auto missing = QJsonObject{{"event", "error"}, {"message", "Missing 'event' field"}};
        auto unknown = [](const QString &name) {
            return QJsonObject{{"event", "error"}, {"source", name}, {"message", "Unknown event: " + name}};
        };
        auto invalid = [](const QByteArray &text) {
            return QJsonObject{{"event", "error"}, {"message", invalidJson(text)}};
        };

        QTest::newRow("ping") << R"({"event":"ping"})" << pong;
        QTest::newRow("ping with scalar data") << R"({"event":"ping","data":5})" << pong;
        QTest::newRow("names are case-sensitive") << R"({"event":"Ping"})" << unknown("Ping");
        // An array is valid JSON, so the parser reports no error and the expected message ends in
        // Qt's text for that case. The request is refused because its top level isn't an object.
        QTest::newRow("array top level") << "[1,2]" << invalid("[1,2]");
        QTest::newRow("scalar top level") << "42" << invalid("42");
        QTest::newRow("not JSON") << "hello" << invalid("hello");
        QTest::newRow("empty text") << "" << invalid("");
        QTest::newRow("truncated object") << R"({"event":"ping")" << invalid(R"({"event":"ping")");
        // An empty name, a name that isn't a string and an absent name all get the same reply;
        // none of them is reported as an unknown event.
        QTest::newRow("empty event") << R"({"event":""})" << missing;
        QTest::newRow("numeric event") << R"({"event":12})" << missing;
        QTest::newRow("no event") << R"({"data":{}})" << missing;
        QTest::newRow("subscribe without events")
            << R"({"event":"action_subscribe"})" << QJsonObject{{"event", "action_subscribe"}, {"success", true}};
        // A subscription request succeeds even if its list is unusable: here a string stands where
        // an array belongs, and the next row mixes a number and null into the array.
        QTest::newRow("subscribe with events not an array")
            << R"({"event":"action_subscribe","data":{"events":"event_x"}})"
            << QJsonObject{{"event", "action_subscribe"}, {"success", true}};
        QTest::newRow("subscribe with odd elements")
            << R"({"event":"action_subscribe","data":{"events":[1,null,"event_x"]}})"
            << QJsonObject{{"event", "action_subscribe"}, {"success", true}};
        QTest::newRow("unsubscribe never subscribed")
            << R"({"event":"action_unsubscribe","data":{"events":["event_x"]}})"
            << QJsonObject{{"event", "action_unsubscribe"}, {"success", true}};
        QTest::newRow("unknown event") << R"({"event":"get_nothing"})" << unknown("get_nothing");
        // The "extra" key sits beside "data" in the request and must not turn up in the reply.
        QTest::newRow("handler reply unchanged")
            << R"({"event":"get_echo","data":{"a":1,"b":[true]},"extra":"ignored"})"
            << QJsonObject{{"event", "get_echo"}, {"data", QJsonObject{{"a", 1}, {"b", QJsonArray{true}}}}};
        // A handler can rely on getting an object: the array [1,2] reaches it as {}.
        QTest::newRow("handler gets an empty object for non-object data")
            << R"({"event":"get_echo","data":[1,2]})" << QJsonObject{{"event", "get_echo"}, {"data", QJsonObject{}}};
    }

    void replies()
    {
        QFETCH(QString, request);
        QFETCH(QJsonObject, reply);

        WebSocketServer server(nullptr);
        ScriptedHandler echo({"get_echo"}, echoAnswer());
        server.registerHandler(&echo);
        QVERIFY(startOnLoopback(server));
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));

        client.sendText(request);
        QVERIFY(client.waitForMessages(1));
        const QString text = client.messages.takeFirst();
        // Comparing parsed objects first gives a readable failure when the content differs; the
        // text comparison after it then covers only the formatting.
        QCOMPARE(parse(text), reply);
        // One compact object per frame.
        QCOMPARE(text, compact(reply));
        // Exactly one reply is allowed, so another 50 ms must bring nothing. The connection must
        // also survive the request, malformed ones included.
        QVERIFY(!client.waitForMessages(1, 50));
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    // The event table maps each name to the handler registered last. first and second both claim
    // get_b, so second answers it, while get_a stays with first because nobody else claims it.
    void laterRegistrationWins()
    {
        WebSocketServer server(nullptr);
        auto tagged = [](const QString &tag) {
            return [tag](const QString &event, const QJsonObject &) {
                return QJsonObject{{"event", event}, {"data", QJsonObject{{"by", tag}}}};
            };
        };
        // Each handler puts its own tag into the reply, which shows who answered.
        ScriptedHandler first({"get_a", "get_b"}, tagged("first"));
        ScriptedHandler second({"get_b"}, tagged("second"));
        // Reserved names always reach the server's own code.
        ScriptedHandler greedy({"ping", "action_subscribe"}, tagged("greedy"));
        server.registerHandler(&first);
        server.registerHandler(&second);
        server.registerHandler(&greedy);
        QVERIFY(startOnLoopback(server));
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));

        QCOMPARE(client.request({{"event", "get_a"}})["data"].toObject()["by"].toString(), QString("first"));
        QCOMPARE(client.request({{"event", "get_b"}})["data"].toObject()["by"].toString(), QString("second"));
        QCOMPARE(client.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
        QCOMPARE(client.request({{"event", "action_subscribe"}}),
                 (QJsonObject{{"event", "action_subscribe"}, {"success", true}}));
        // The replies alone already differ from greedy's tagged ones; the call count also rules
        // out that greedy was run and its answer dropped.
        QCOMPARE(greedy.calls, 0);
    }

    void unhandledEventText()
    {
        QCOMPARE(velarc::WsHandler::unhandledEvent("get_x", "ESC preset"),
                 (QJsonObject{{"event", "error"}, {"source", "get_x"}, {"message", "Unhandled event in ESC preset handler"}}));
    }

    // Subscriptions act as a set per client. Repeating a name doesn't multiply deliveries, and one
    // unsubscribe removes it however often it was added.
    void pushesReachOnlySubscribers()
    {
        WebSocketServer server(nullptr);
        // A handler that claims no events can still push, provided it is registered.
        ScriptedHandler pusher({}, echoAnswer());
        server.registerHandler(&pusher);
        server.registerHandler(&pusher);  // twice: still one delivery
        QVERIFY(startOnLoopback(server));

        JsonClient once, twice, none;
        QVERIFY(once.open(server.serverPort()));
        QVERIFY(twice.open(server.serverPort()));
        QVERIFY(none.open(server.serverPort()));
        // Waits until the server has counted all three clients, so that none's later silence can't
        // be due to a connection that isn't finished.
        QVERIFY(waitFor([&] { return server.clientCount() == 3; }));

        once.request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_a"}}}}});
        // Over two requests this client names event_a three times, twice within one array, and
        // must still get a single copy of each push.
        twice.request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_a", "event_a"}}}}});
        twice.request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_a", "event_b"}}}}});

        pusher.push("event_a", {{"n", 1}});
        // Nobody subscribed to this one. It is pushed between two wanted events, so if it leaked
        // to the second client it would arrive where event_b is expected.
        pusher.push("event_nobody", {{"n", 2}});
        // Empty data is still sent, as "data": {}, rather than left out.
        pusher.push("event_b", {});
        const QJsonObject pushA{{"event", "event_a"}, {"data", QJsonObject{{"n", 1}}}};
        QCOMPARE(once.take(), pushA);
        QCOMPARE(twice.take(), pushA);
        QCOMPARE(twice.take(), (QJsonObject{{"event", "event_b"}, {"data", QJsonObject{}}}));
        // The 100 ms wait also gives late duplicates time to reach the other two clients, whose
        // queues are checked right after it.
        QVERIFY(!none.waitForMessages(1, 100));
        QVERIFY(once.messages.isEmpty());
        QVERIFY(twice.messages.isEmpty());

        // event_zz was never subscribed to; naming it must not disturb the removal of event_a.
        twice.request({{"event", "action_unsubscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_a", "event_zz"}}}}});
        pusher.push("event_a", {});
        // Once this client has its copy the push has gone out, so the silence checked next on the
        // other client means something.
        QCOMPARE(once.take()["event"].toString(), QString("event_a"));
        QVERIFY(!twice.waitForMessages(1, 100));
    }

    // A handler that pushes while answering a request has its push delivered first, so a client
    // learns of the change before it reads the confirmation.
    void pushesOfARequestLeaveBeforeItsReply()
    {
        WebSocketServer server(nullptr);
        // The lambda has to push through the object it is being passed to, which doesn't exist
        // yet. It captures this pointer by reference, and the pointer is filled in below, before
        // any request can arrive.
        ScriptedHandler *handler = nullptr;
        ScriptedHandler poke({"action_poke"}, [&handler](const QString &event, const QJsonObject &) {
            handler->push("event_changed", {{"value", 7}});
            return QJsonObject{{"event", event}, {"success", true}};
        });
        handler = &poke;
        server.registerHandler(&poke);
        QVERIFY(startOnLoopback(server));
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));
        client.request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_changed"}}}}});

        // Uses send() instead of request(), so that both messages stay queued in arrival order for
        // the checks below.
        client.send({{"event", "action_poke"}});
        QVERIFY(client.waitForMessages(2));
        QCOMPARE(parse(client.messages[0])["event"].toString(), QString("event_changed"));
        QCOMPARE(parse(client.messages[1]), (QJsonObject{{"event", "action_poke"}, {"success", true}}));
    }

    // A reply must not wait for another pass of the event loop, where paints
    // and the other clients' traffic may hold it up: it is in the kernel by
    // the time the request's delivery ends.
    void replyIsWrittenBeforeTheLoopRunsAgain_data()
    {
        // The rows reach their replies by different routes: a handler, the server's built-in
        // events and its error replies. Each route has to write its reply out at once.
        QTest::addColumn<QString>("text");
        QTest::newRow("handler") << R"({"event":"get_x","data":{"i":1}})";
        QTest::newRow("ping") << R"({"event":"ping"})";
        QTest::newRow("subscribe") << R"({"event":"action_subscribe","data":{"events":["event_a"]}})";
        QTest::newRow("unknown") << R"({"event":"get_nothing"})";
        QTest::newRow("invalid json") << "hello";
    }
    void replyIsWrittenBeforeTheLoopRunsAgain()
    {
        QFETCH(QString, text);
        WebSocketServer server(nullptr);
        ScriptedHandler handler({"get_x"}, echoAnswer());
        server.registerHandler(&handler);
        QVERIFY(startOnLoopback(server));
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));
        // The server's end of the connection is looked up below, so the server must have taken the
        // client on first.
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        // The lookup relies on the server being the direct parent of its client sockets. The size
        // check fails plainly if that ownership changes, before first() is used.
        const QList<QWebSocket *> serverSide = server.findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(serverSide.size(), 1);
        // Connected after the server's own slot, so it runs once the reply is sent.
        qint64 waiting = -1;
        // The start value -1 can't be mistaken for a result: the final comparison with 0 also
        // fails if this slot never ran.
        connect(serverSide.first(), &QWebSocket::textMessageReceived, this,
                [&] { waiting = server.bytesWaitingToSend(); });

        client.sendText(text);
        QVERIFY(client.waitForMessages(1));
        QCOMPARE(waiting, qint64(0));
    }

    // Replies leave at once, pushes when the loop runs on: whatever mix of
    // clients and requests, each client sees its messages in the order the
    // server made them, every push it subscribed to and no other.
    void pushesAndRepliesKeepTheirOrderPerClient()
    {
        WebSocketServer server(nullptr);
        // One counter stamps pushes and replies alike, in the order they are made. With no outside
        // pushes, the first request makes push 1 and reply 2, the second push 3 and reply 4. A
        // client may miss numbers but must never see them fall or repeat.
        int made = 0;
        ScriptedHandler *self = nullptr;
        ScriptedHandler step({"action_step"}, [&](const QString &event, const QJsonObject &) {
            self->push("event_step", {{"n", ++made}});
            return QJsonObject{{"event", event}, {"data", QJsonObject{{"n", ++made}}}};
        });
        self = &step;
        server.registerHandler(&step);
        QVERIFY(startOnLoopback(server));

        // The last client doesn't subscribe: it has to get its 40 replies and not a single push.
        constexpr int kClients = 4, kSubscribed = 3, kRequests = 40;
        std::vector<std::unique_ptr<JsonClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<JsonClient>());
            QVERIFY(clients.back()->open(server.serverPort()));
        }
        // request() also takes the reply off the queue. A subscribe reply left there has no "n",
        // would read as 0 and fail the order check at the end.
        for (int i = 0; i < kSubscribed; ++i)
            clients[size_t(i)]->request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_step"}}}}});
        // Pushes from outside any request, while the requests are on their way.
        QTimer outside;
        connect(&outside, &QTimer::timeout, this, [&] { step.push("event_step", {{"n", ++made}}); });
        // A zero interval fires on each pass of the event loop, which mixes these pushes in
        // between the requests being handled.
        outside.start(0);
        // Nothing is waited for between sends, so requests from all the clients are under way
        // together.
        for (int r = 0; r < kRequests; ++r)
            for (auto &c : clients)
                c->send({{"event", "action_step"}});
        // Searches the raw text, which works because the server sends compact JSON with no space
        // after the colon.
        const auto replies = [](const JsonClient &c) {
            return std::count_if(c.messages.cbegin(), c.messages.cend(),
                                 [](const QString &m) { return m.contains(R"("event":"action_step")"); });
        };
        QVERIFY(waitFor([&] {
            return std::all_of(clients.begin(), clients.end(), [&](const auto &c) { return replies(*c) == kRequests; });
        }));
        // The timer must stop before the counter is read. With all the replies in and no timer
        // running, nothing raises it any more and the sum below is final.
        outside.stop();
        // Each push and each reply raised the counter by one, so taking off the 4 * 40 = 160
        // replies leaves the pushes. Without outside pushes that is 320 - 160 = 160, and each
        // subscriber ends up with 40 + 160 = 200 messages.
        const int expectedPushes = made - kClients * kRequests;
        // Waits for at least the expected number; a surplus that has arrived is caught by the
        // exact counts below.
        QVERIFY(waitFor([&] {
            return std::all_of(clients.begin(), clients.begin() + kSubscribed,
                               [&](const auto &c) { return c->messages.size() >= kRequests + expectedPushes; });
        }));

        for (int i = 0; i < kClients; ++i) {
            int last = 0, answered = 0, seen = 0;
            for (const QString &m : std::as_const(clients[size_t(i)]->messages)) {
                const QJsonObject o = parse(m);
                const int n = o["data"].toObject()["n"].toInt();
                // The strict comparison catches a repeated message as well as a swapped pair.
                QVERIFY2(n > last, qPrintable(QStringLiteral("client %1: %2 after %3").arg(i).arg(n).arg(last)));
                last = n;
                if (o["event"].toString() == QLatin1String("action_step"))
                    ++answered;
                else
                    ++seen;
            }
            QCOMPARE(answered, kRequests);
            QCOMPARE(seen, i < kSubscribed ? expectedPushes : 0);
        }
    }

    void clientCountAndLogs()
    {
        LogCapture log;
        WebSocketServer server(nullptr);
        // Set up before any client connects, so the spy records the whole run of counts: 1, 2, 1,
        // 0.
        QSignalSpy counts(&server, &WebSocketServer::clientCountChanged);
        QVERIFY(startOnLoopback(server));
        QVERIFY(log.contains(QStringLiteral("WebSocketServer: listening on port %1").arg(server.serverPort())));
        {
            JsonClient a, b;
            QVERIFY(a.open(server.serverPort()));
            QVERIFY(b.open(server.serverPort()));
            QVERIFY(waitFor([&] { return server.clientCount() == 2; }));
            // The two clients leave in different ways: a closes its socket, while b goes when the
            // block ends and destroys it. Both must lower the count and log a disconnect.
            a.socket.close();
            QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        }
        QVERIFY(waitFor([&] { return server.clientCount() == 0; }));
        QCOMPARE(counts.size(), 4);
        QCOMPARE(counts[0][0].toInt(), 1);
        QCOMPARE(counts[1][0].toInt(), 2);
        QCOMPARE(counts[2][0].toInt(), 1);
        QCOMPARE(counts[3][0].toInt(), 0);
        QCOMPARE(log.count("WebSocketServer: client connected from 127.0.0.1"), 2);
        QCOMPARE(log.count("WebSocketServer: client disconnected"), 2);
    }

    void stopClosesEveryClientWith1000()
    {
        WebSocketServer server(nullptr);
        ScriptedHandler echo({"get_echo"}, echoAnswer());
        server.registerHandler(&echo);
        QVERIFY(startOnLoopback(server));
        const quint16 port = server.serverPort();
        // Raw clients expose the frames they receive, so the close frame itself can be examined.
        RawWsClient c1, c2, c3;
        QVERIFY(c1.connectTo(port));
        QVERIFY(c2.connectTo(port));
        QVERIFY(c3.connectTo(port));
        QVERIFY(waitFor([&] { return server.clientCount() == 3; }));

        // Created only after the three connections, so it records just what stop() causes.
        QSignalSpy counts(&server, &WebSocketServer::clientCountChanged);
        server.stop();
        // Checked with no event loop pass in between: the count, the listener and the responder
        // must be settled when stop() returns.
        QCOMPARE(server.clientCount(), 0);
        QVERIFY(!server.isListening());
        QVERIFY(!server.mdnsResponder());
        for (RawWsClient *c : {&c1, &c2, &c3}) {
            QVERIFY(c->waitForDisconnect());
            QCOMPARE(c->closeCode(), 1000);
            // The payload is only the two-byte status code, 1000 being 03 E8; any reason text
            // would make it longer.
            QCOMPARE(c->frames.last().payload.size(), 2);  // empty reason
        }
        // Gives the closed sockets time to report their disconnects. Those must not emit again:
        // three clients leaving through stop() make one signal with 0, not a countdown of 2, 1, 0.
        spin(50);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts[0][0].toInt(), 0);

        // The event table survives the stop.
        QVERIFY(server.start(port, QHostAddress::LocalHost));
        JsonClient again;
        QVERIFY(again.open(server.serverPort()));
        QCOMPARE(again.request({{"event", "get_echo"}})["event"].toString(), QString("get_echo"));
    }

    void startTwiceAndRestart()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        // A QPointer turns null when its object is deleted, which is how the test sees below that
        // stop() destroyed the responder.
        QPointer<velarc::MdnsResponder> first = server.mdnsResponder();
        QVERIFY(first);
        QVERIFY(first->isRunning());
        const quint16 port = server.serverPort();
        // Starting a server that already listens reports success but changes nothing: the new port
        // is ignored, and both the old port and the same responder stay.
        QVERIFY(server.start(port + 1, QHostAddress::LocalHost));
        QCOMPARE(server.serverPort(), port);
        QCOMPARE(server.mdnsResponder(), first.data());

        server.stop();
        // No event loop pass comes before this check, so the responder has to be deleted within
        // stop() and not by a deferred delete.
        QVERIFY(first.isNull());
        QVERIFY(startOnLoopback(server));
        QVERIFY(server.mdnsResponder());
        QVERIFY(server.mdnsResponder()->isRunning());
    }

    void portTaken()
    {
        // Holds a port for the whole test, so the server's attempt to listen on the same address
        // and port has to fail.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        LogCapture log;
        WebSocketServer server(nullptr);
        server.setMdnsEndpoints(loopbackMdns());
        QVERIFY(!server.start(squatter.serverPort(), QHostAddress::LocalHost));
        QVERIFY(!server.isListening());
        QVERIFY(!server.mdnsResponder());
        const QStringList lines = log.matching("WebSocketServer: failed to listen on port");
        QCOMPARE(lines.size(), 1);
        // The space after the number makes the whole port match: without it, 1234 would also
        // accept a line about 12345. The text that follows is left open.
        QVERIFY(lines[0].startsWith(QStringLiteral("WebSocketServer: failed to listen on port %1 ").arg(squatter.serverPort())));
    }

    void mdnsFailureIsNotFatal()
    {
        LogCapture log;
        WebSocketServer server(nullptr);
        velarc::MdnsResponder::Endpoints unreachable = loopbackMdns();
        unreachable.bindAddress = QHostAddress(QStringLiteral("192.0.2.1"));  // not on this machine
        server.setMdnsEndpoints(unreachable);
        // start() reports on the WebSocket listener only. With the responder unable to bind it
        // still returns true, and the responder object exists but isn't running.
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QVERIFY(server.isListening());
        QVERIFY(server.mdnsResponder());
        QVERIFY(!server.mdnsResponder()->isRunning());
        QCOMPARE(log.count("WebSocketServer: mDNS advertisement failed (non-fatal)"), 1);
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));
        QCOMPARE(client.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
    }

    void responderAnswersForTheServersName()
    {
        // Stands in for the receivers of the responder's answers: its port is passed as the
        // endpoint, so the reply can be read here.
        QUdpSocket answers;
        QVERIFY(answers.bind(QHostAddress::LocalHost, 0));
        WebSocketServer server(nullptr);
        server.setMdnsEndpoints(loopbackMdns(answers.localPort()));
        velarc::MdnsResponder::Interface lan{"eth0", false, true, true, {QHostAddress("10.1.2.3")}};
        // The fixed interface replaces the machine's own, which makes the address in the answer
        // predictable. It is set before start(), which brings up the responder.
        server.setMdnsInterfaceSource([lan] { return QList<velarc::MdnsResponder::Interface>{lan}; });
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        velarc::MdnsResponder *responder = server.mdnsResponder();
        QVERIFY(responder && responder->isRunning());
        QCOMPARE(responder->fullName(), QByteArray("velarc.local"));

        // Wire form written out by hand: 06 "velarc" 05 "local" 00.
        const QByteArray name("\x06velarc\x05local\x00", 14);
        // These literals contain zero bytes, so the lengths are given by hand; without one,
        // QByteArray would stop at the first zero. The name takes 1 + 6 + 1 + 5 + 1 = 14 bytes.
        // Change a label and both its length byte and this total must follow.
        QByteArray query("\x00\x07\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
        query += name + QByteArray("\x00\x01\x00\x01", 4);
        QUdpSocket asker;
        asker.writeDatagram(query, QHostAddress::LocalHost, responder->localPort());
        QVERIFY(waitFor([&] { return answers.hasPendingDatagrams(); }));
        const QByteArray expected = QByteArray("\x00\x07\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12) + name
            + QByteArray("\x00\x01\x80\x01\x00\x00\x00\x78\x00\x04\x0a\x01\x02\x03", 14);
        QCOMPARE(answers.receiveDatagram().data(), expected);
    }

    void pathIsNotLookedAt()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        QWebSocket socket;
        QStringList got;
        connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString &m) { got << m; });
        // Neither the path nor the query string may affect the handshake or the replies.
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/some/where?x=1").arg(server.serverPort())));
        QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.sendTextMessage(R"({"event":"ping"})");
        QVERIFY(waitFor([&] { return !got.isEmpty(); }));
        QCOMPARE(got.first(), QString(R"({"event":"pong"})"));
    }
};

QTEST_GUILESS_MAIN(TestWebSocketServer)
#include "tst_websocketserver.moc"
