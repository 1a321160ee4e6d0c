/*
 * Runs a WebSocketServer on loopback against real client sockets and checks how it copes with
 * oversized, malformed, stalled or badly timed input. Server and clients share the test's thread,
 * so traffic moves only while something turns the event loop: a wait, a spin or a handler's own
 * nested loop. Each test builds its own server, registers handlers where it needs them, starts it
 * and only then reads the port. JsonClient covers ordinary requests; RawWsClient can also write
 * frames and bare headers that a normal client would not produce. Several tests finish with a ping
 * to show that the server still answers.
 */
#include "wstestsupport.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace wstest;
using velarc::WebSocketServer;

namespace {

// Taken from the server, so sizes built from it follow a changed limit. The fixed sizes further
// down, such as the 64 KiB fragments and the 900 KiB string, do not.
constexpr qint64 kLimit = WebSocketServer::kMaxIncomingMessageBytes;

// A request of exactly `bytes` bytes that the server answers with an error
// naming the event: {"event":"get_xxx..."}.
QByteArray requestOfSize(qint64 bytes)
{
    // Head and tail take 14 and 2 bytes, so a request of 100 bytes gets 84 filler characters.
    // `bytes` must be at least 16. The text is pure ASCII, so its length in characters equals its
    // length in bytes.
    const QByteArray head = "{\"event\":\"get_";
    const QByteArray tail = "\"}";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

void spinNested(int ms)
{
    // This loop dispatches events for the whole thread, sockets included, so more messages can
    // reach the server while the caller is still on the stack. The timer is set first because
    // exec() blocks until quit().
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Limits, unsafe input and handlers that run a nested event loop.
class TestWsRobustness : public QObject
{
    Q_OBJECT
private slots:
    void oversizedMessageClosesOnlyThatClient_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("message one byte past the limit") << 0;
        QTest::newRow("text frame header announcing 2 MiB") << 1;
        QTest::newRow("binary frame header one byte past") << 2;
        QTest::newRow("fragments adding up past the limit") << 3;
    }

    void oversizedMessageClosesOnlyThatClient()
    {
        QFETCH(int, shape);
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        RawWsClient big, bystander;
        JsonClient bigApp;
        QVERIFY(bystander.connectTo(server.serverPort()));
        // Only the client that suits the shape connects, so a count of two means the offender and
        // the bystander.
        if (shape == 0)
            QVERIFY(bigApp.open(server.serverPort()));
        else
            QVERIFY(big.connectTo(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 2; }));

        switch (shape) {
        case 0:
            // QWebSocket sends it in frames below the frame limit.
            bigApp.sendText(QString::fromLatin1(requestOfSize(kLimit + 1)));
            break;
        case 1:
            // Only the header: the server must neither wait for nor buffer the payload.
            big.sendRaw(RawWsClient::encodeHeader(RawWsClient::Text, 2 * quint64(kLimit)));
            break;
        case 2:
            // No payload follows, so the close can only come from the length announced in the
            // header.
            big.sendRaw(RawWsClient::encodeHeader(RawWsClient::Binary, quint64(kLimit) + 1));
            break;
        case 3: {
            // Paced, so that the close frame is read before more data would
            // make the server's TCP stack answer with a reset.
            const QByteArray chunk(64 * 1024, 'y');
            // Twenty chunks make 1280 KiB, which must stay above the limit for this row to work.
            // With a limit of 1 MiB, 16 chunks would just fit and the 17th would pass it. A
            // negative close code means that no close frame has been read yet, so sending stops
            // after the first one.
            for (int i = 0; i < 20 && big.closeCode() < 0; ++i) {
                big.sendFrame(i == 0 ? RawWsClient::Text : RawWsClient::Continuation, chunk, i == 19);
                QVERIFY(waitFor([&] { return big.socket.bytesToWrite() == 0; }));
                spin(10);
            }
            break;
        }
        }
        if (shape == 0) {
            QVERIFY(bigApp.waitForDisconnect(10000));
            // 1009 is the protocol's code for a message that is too big. The close is the whole
            // answer: no JSON error may come with it.
            QCOMPARE(int(bigApp.socket.closeCode()), 1009);
            QVERIFY(bigApp.messages.isEmpty());
        } else {
            QVERIFY(big.waitForDisconnect());
            QCOMPARE(big.closeCode(), 1009);
            QVERIFY(big.texts().isEmpty());
        }
        // The client can see the close before the server has taken it off its count, hence a wait
        // and not a plain comparison.
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));

        bystander.sendText(R"({"event":"ping"})");
        QVERIFY(bystander.waitForTexts(1));
        QCOMPARE(bystander.texts().first(), QByteArray(R"({"event":"pong"})"));
    }

    void messageAtTheLimitIsAnswered()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));
        client.sendText(QString::fromLatin1(requestOfSize(kLimit)));
        const QJsonObject reply = client.take(10000);
        QCOMPARE(reply["event"].toString(), QString("error"));
        // The JSON around the event name takes 12 bytes, 10 in front and 2 behind. Getting the
        // rest back in full shows that the name was not cut short.
        QCOMPARE(reply["source"].toString().size(), kLimit - 12);
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    void everyAcceptedSocketHasNoDelay()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        JsonClient a, b;
        QVERIFY(a.open(server.serverPort()));
        QVERIFY(b.open(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 2; }));
        // The search covers the server's descendants, so it finds accepted sockets but not the
        // clients' own ends.
        const auto sockets = server.findChildren<QTcpSocket *>();
        int connected = 0;
        for (QTcpSocket *s : sockets) {
            if (s->state() != QAbstractSocket::ConnectedState)
                continue;
            ++connected;
            QCOMPARE(s->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        }
        // Without this count the loop would also pass if it found no connected socket at all.
        QCOMPARE(connected, 2);
    }

    void connectionThatNeverUpgradesIsEnded()
    {
        WebSocketServer server(nullptr);
        server.setHandshakeTimeout(200);
        QVERIFY(startOnLoopback(server));
        QTcpSocket idle, partial;
        idle.connectToHost(QHostAddress::LocalHost, server.serverPort());
        partial.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(waitFor([&] { return partial.state() == QAbstractSocket::ConnectedState; }));
        // The blank line that ends an HTTP header is left out, so this handshake has begun but
        // cannot complete, while `idle` never starts one.
        partial.write("GET / HTTP/1.1\r\nHost: x\r\n");
        // connectToHost() takes a socket out of UnconnectedState at once, so finding it there
        // again means that the connection has ended.
        QVERIFY(waitFor([&] { return idle.state() == QAbstractSocket::UnconnectedState
                                     && partial.state() == QAbstractSocket::UnconnectedState; }, 3000));
        QCOMPARE(server.clientCount(), 0);

        // A proper client after them is still served.
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));
        QCOMPARE(client.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
        // The upgraded connection outlives the handshake time-out.
        spin(400);
        // The 400 ms are twice the time-out, so a timer still running for this connection would
        // have fired by now.
        QCOMPARE(client.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
    }

    void stopEndsHalfOpenConnections()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        QTcpSocket half;
        half.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(waitFor([&] { return half.state() == QAbstractSocket::ConnectedState; }));
        // Connected on the client's side only means that the TCP stack completed the connection;
        // the server still needs a turn of the event loop to accept it. Without this pause stop()
        // could run before it has a half-open connection to end.
        spin(20);
        server.stop();
        QVERIFY(waitFor([&] { return half.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(server.clientCount(), 0);
    }

    // A handler running a nested event loop (as opening a serial port does)
    // must not let the same client's next request overtake it.
    void repliesStayInOrderAcrossANestedLoop()
    {
        WebSocketServer server(nullptr);
        ScriptedHandler slow({"action_slow"}, [](const QString &event, const QJsonObject &) {
            spinNested(150);
            return QJsonObject{{"event", event}, {"success", true}};
        });
        server.registerHandler(&slow);
        QVERIFY(startOnLoopback(server));
        JsonClient client, other;
        QVERIFY(client.open(server.serverPort()));
        QVERIFY(other.open(server.serverPort()));

        client.send({{"event", "action_slow"}});
        client.send({{"event", "ping"}});
        client.send({{"event", "get_unknown"}});
        spin(30);
        // Another client is served meanwhile.
        QCOMPARE(other.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
        QVERIFY(client.waitForMessages(3));
        QCOMPARE(parse(client.messages[0])["event"].toString(), QString("action_slow"));
        QCOMPARE(parse(client.messages[1])["event"].toString(), QString("pong"));
        // No handler is registered for this event, so its answer is an error that carries the name
        // under "source" instead of "event".
        QCOMPARE(parse(client.messages[2])["source"].toString(), QString("get_unknown"));
    }

    // The same, when the WebSocket layer delivers the next message while the
    // handler's nested loop runs.
    void messageDeliveredInsideANestedLoopWaitsItsTurn()
    {
        WebSocketServer server(nullptr);
        // The handler is built before the client connects, so it captures this by reference and
        // reads the socket only when it runs.
        QPointer<QWebSocket> serverSide;
        ScriptedHandler slow({"action_slow"}, [&serverSide](const QString &event, const QJsonObject &) {
            // Emitting the signal by hand puts a delivery inside the handler without relying on
            // socket timing. A server that answered on the spot would send the pong ahead of the
            // slow reply.
            emit serverSide->textMessageReceived(QStringLiteral(R"({"event":"ping"})"));
            spinNested(50);
            return QJsonObject{{"event", event}, {"success", true}};
        });
        server.registerHandler(&slow);
        QVERIFY(startOnLoopback(server));
        JsonClient client;
        QVERIFY(client.open(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        // findChild() returns a single match; waiting for exactly one client first ensures that it
        // is this client's socket.
        serverSide = server.findChild<QWebSocket *>();
        QVERIFY(serverSide);

        client.send({{"event", "action_slow"}});
        QVERIFY(client.waitForMessages(2));
        QCOMPARE(parse(client.messages[0])["event"].toString(), QString("action_slow"));
        QCOMPARE(parse(client.messages[1])["event"].toString(), QString("pong"));
    }

    void clientGoneDuringANestedLoop()
    {
        WebSocketServer server(nullptr);
        auto client = std::make_unique<JsonClient>();
        QPointer<QWebSocket> serverSide;
        bool sawItGo = false;
        ScriptedHandler slow({"action_slow"}, [&](const QString &event, const QJsonObject &) {
            // abort() drops the connection without a close handshake, so the server has to notice
            // the loss while this handler is still running.
            client->socket.abort();
            // The result is kept for a check outside, because a failing QVERIFY returns without a
            // value, which a lambda returning QJsonObject does not allow.
            sawItGo = waitFor([&] { return server.clientCount() == 0; });
            spin(30);
            return QJsonObject{{"event", event}, {"success", true}};
        });
        server.registerHandler(&slow);
        QVERIFY(startOnLoopback(server));
        QVERIFY(client->open(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        serverSide = server.findChild<QWebSocket *>();

        client->send({{"event", "action_slow"}});
        client->send({{"event", "ping"}});
        QVERIFY(waitFor([&] { return slow.calls == 1; }));
        QVERIFY(sawItGo);
        // Its socket goes once the handler has returned; nothing was sent to it.
        QVERIFY(waitFor([&] { return serverSide.isNull(); }));
        QCOMPARE(slow.calls, 1);

        JsonClient next;
        QVERIFY(next.open(server.serverPort()));
        QCOMPARE(next.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
    }

    void stopDuringANestedLoop()
    {
        WebSocketServer server(nullptr);
        ScriptedHandler slow({"action_slow"}, [&](const QString &event, const QJsonObject &) {
            // The server is stopped with one of its own handlers on the stack; the nested loop
            // then lets the closing go on before the handler returns its reply.
            server.stop();
            spinNested(20);
            return QJsonObject{{"event", event}, {"success", true}};
        });
        server.registerHandler(&slow);
        QVERIFY(startOnLoopback(server));
        RawWsClient client;
        QVERIFY(client.connectTo(server.serverPort()));
        client.sendText(R"({"event":"action_slow"})");
        client.sendText(R"({"event":"ping"})");
        QVERIFY(client.waitForDisconnect());
        // 1000 is the protocol's normal closure. Neither the slow reply nor the pong may reach the
        // client.
        QCOMPARE(client.closeCode(), 1000);
        QVERIFY(client.texts().isEmpty());
    }

    void badInput_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");  // text frames; a leading \x02 marks a binary one
        // Counts replies to the row's own frames; the pong to the probe that badInput() adds comes
        // on top.
        QTest::addColumn<int>("replies");

        const QByteArray deepArray = QByteArray(5000, '[') + QByteArray(5000, ']');
        QByteArray deepData = "{\"event\":\"ping\",\"data\":";
        for (int i = 0; i < 5000; ++i)
            deepData += "{\"a\":";
        // The 5000 braces close the nested objects, and the last one closes the request itself.
        deepData += "1" + QByteArray(5000, '}') + "}";
        // Must stay below the message limit, envelope included, or the connection would be closed
        // instead of the request being answered.
        const QByteArray hugeString = "{\"event\":\"get_echo\",\"data\":{\"s\":\"" + QByteArray(900 * 1024, 'z') + "\"}}";
        const QByteArray hugeName = "{\"event\":\"" + QByteArray(500 * 1024, 'n') + "\"}";

        // The last two are valid JSON, but not the object that a request has to be.
        QTest::newRow("non-JSON") << QList<QByteArray>{"not json at all", "{{{", "\"str\"", "null"} << 4;
        QTest::newRow("JSON arrays") << QList<QByteArray>{"[]", R"([{"event":"ping"}])", "[1,[2,[3]]]"} << 3;
        QTest::newRow("deep array nesting") << QList<QByteArray>{deepArray} << 1;
        QTest::newRow("deep data nesting") << QList<QByteArray>{deepData} << 1;
        QTest::newRow("huge string") << QList<QByteArray>{hugeString} << 1;
        QTest::newRow("huge event name") << QList<QByteArray>{hugeName} << 1;
        // The marker byte is stripped before sending, so the second frame is a ping that would be
        // valid as text. Binary frames get no reply, yet the connection must stay open.
        QTest::newRow("binary frames") << QList<QByteArray>{"\x02\x01\x02", QByteArray("\x02") + R"({"event":"ping"})"} << 0;
        QTest::newRow("wrong types everywhere")
            << QList<QByteArray>{R"({"event":null})", R"({"event":["ping"]})", R"({"event":{"x":1}})",
                                 R"({"event":"action_subscribe","data":{"events":{"a":1}}})",
                                 R"({"event":"action_unsubscribe","data":null})"} << 5;
        // The escapes belong to JSON, so the frames are plain ASCII. The NUL and the lone
        // surrogate arise only when the name is decoded.
        QTest::newRow("control characters") << QList<QByteArray>{QByteArray("{\"event\":\"p\\u0000ing\"}"),
                                                                 QByteArray("{\"event\":\"\\ud800\"}")} << 2;
    }

    void badInput()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(int, replies);
        WebSocketServer server(nullptr);
        ScriptedHandler echo({"get_echo"}, echoAnswer());
        server.registerHandler(&echo);
        QVERIFY(startOnLoopback(server));
        RawWsClient client;
        QVERIFY(client.connectTo(server.serverPort()));
        for (const QByteArray &f : frames) {
            if (f.startsWith('\x02'))
                client.sendFrame(RawWsClient::Binary, f.mid(1));
            else
                client.sendText(f);
        }
        // Still working afterwards; everything before the probe got its one
        // reply. Replies go out in order, so the probe's marks the end.
        client.sendText(R"({"event":"ping"})");
        QVERIFY(waitFor([&] { return client.texts().contains(QByteArray(R"({"event":"pong"})")); }));
        const QList<QByteArray> texts = client.texts();
        // An exact count catches a missing reply as well as a doubled one: the "non-JSON" row must
        // give 4 + 1 = 5 texts.
        QCOMPARE(texts.size(), replies + 1);
        QCOMPARE(texts.last(), QByteArray(R"({"event":"pong"})"));
        for (int i = 0; i < replies; ++i)
            QVERIFY(!parse(QString::fromUtf8(texts[i])).isEmpty());
        QVERIFY(client.isConnected());
        QCOMPARE(server.clientCount(), 1);
    }

    // Below the envelope: the WebSocket layer fails a text frame that is not
    // UTF-8 with 1007, as the protocol demands; other clients are untouched.
    void textFrameNotUtf8()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        RawWsClient bad, other;
        QVERIFY(bad.connectTo(server.serverPort()));
        QVERIFY(other.connectTo(server.serverPort()));
        // The bytes FF and FE never occur in UTF-8. This takes the raw client, since QWebSocket
        // encodes its text from a QString.
        bad.sendText("{\"event\":\"\xff\xfe\"}");
        QVERIFY(bad.waitForDisconnect());
        QCOMPARE(bad.closeCode(), 1007);
        other.sendText(R"({"event":"ping"})");
        QVERIFY(other.waitForTexts(1));
    }

    void pingFlood()
    {
        WebSocketServer server(nullptr);
        QVERIFY(startOnLoopback(server));
        RawWsClient client;
        QVERIFY(client.connectTo(server.serverPort()));
        constexpr int kPings = 3000;
        QByteArray burst;
        for (int i = 0; i < kPings; ++i)
            burst += RawWsClient::encodeFrame(RawWsClient::Text, R"({"event":"ping"})");
        // One write hands over 3000 requests of 16 payload bytes each, without waiting for replies
        // in between.
        client.sendRaw(burst);
        QVERIFY(client.waitForTexts(kPings, 20000));
        for (const QByteArray &t : client.texts())
            QCOMPARE(t, QByteArray(R"({"event":"pong"})"));
    }

    void manyClientsAtOnce()
    {
        WebSocketServer server(nullptr);
        ScriptedHandler echo({"get_echo"}, echoAnswer());
        ScriptedHandler *pusher = &echo;
        ScriptedHandler poke({"action_poke"}, [&pusher](const QString &event, const QJsonObject &data) {
            // The push is issued through the other handler and before this one returns, so events
            // and replies mix on the subscribers' connections.
            pusher->push("event_poked", data);
            return QJsonObject{{"event", event}, {"success", true}};
        });
        server.registerHandler(&echo);
        server.registerHandler(&poke);
        QVERIFY(startOnLoopback(server));

        constexpr int kClients = 40;
        constexpr int kRequests = 50;
        std::vector<std::unique_ptr<JsonClient>> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.push_back(std::make_unique<JsonClient>());
            QVERIFY(clients.back()->open(server.serverPort()));
        }
        // Half of them listen to the pushes every client causes.
        for (int c = 0; c < kClients; c += 2) {
            // request() waits for the answer, so the 20 subscriptions stand before the first poke;
            // the totals below depend on that.
            clients[c]->request({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", QJsonArray{"event_poked"}}}}});
        }
        // Going round by round interleaves the clients' requests. Rounds 0, 5, ... 45 are pokes,
        // which makes 10 for each client.
        for (int r = 0; r < kRequests; ++r) {
            for (int c = 0; c < kClients; ++c) {
                const QJsonObject data{{"c", c}, {"r", r}};
                clients[c]->send({{"event", r % 5 == 0 ? "action_poke" : "get_echo"}, {"data", data}});
            }
        }
        // 50 / 5 * 40 = 400 pokes. An even-numbered client therefore expects 50 + 400 = 450
        // messages, an odd-numbered one just its 50 replies.
        const int pokes = kRequests / 5 * kClients;
        for (int c = 0; c < kClients; ++c) {
            const int expected = kRequests + (c % 2 == 0 ? pokes : 0);
            QVERIFY2(clients[c]->waitForMessages(expected, 20000), qPrintable(QString::number(c)));
            // Doubles as the round number of the reply due next. Pushes may fall anywhere between
            // replies, so they are counted apart and do not advance it.
            int nextReply = 0;
            int pushes = 0;
            for (const QString &m : std::as_const(clients[c]->messages)) {
                const QJsonObject o = parse(m);
                if (o["event"] == "event_poked") {
                    ++pushes;
                    continue;
                }
                // Replies in the order the client sent its requests.
                if (nextReply % 5 == 0) {
                    // The answer to a poke carries no round number, so only its event name can be
                    // checked.
                    QCOMPARE(o["event"].toString(), QString("action_poke"));
                } else {
                    QCOMPARE(o["data"].toObject()["r"].toInt(), nextReply);
                    QCOMPARE(o["data"].toObject()["c"].toInt(), c);
                }
                ++nextReply;
            }
            QCOMPARE(nextReply, kRequests);
            QCOMPARE(pushes, c % 2 == 0 ? pokes : 0);
        }
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestWsRobustness)
#include "tst_wsrobustness.moc"
