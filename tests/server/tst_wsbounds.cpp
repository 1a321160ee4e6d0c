#include "wstestsupport.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QPointer>
#include <QtTest>

#include <algorithm>

using namespace wstest;
using velarc::WebSocketServer;

namespace {

// How the server names a client of this process in its log.
QString nameOf(quint16 localPort)
{
    return QStringLiteral("127.0.0.1:%1").arg(localPort);
}

QStringList boundLines(const LogCapture &log, quint16 localPort)
{
    QStringList out;
    for (const QString &line : log.matching(QStringLiteral("WebSocketServer: client ") + nameOf(localPort) + ' ')) {
        if (line.endsWith(QLatin1String("closing it (1008)")))
            out.append(line);
    }
    return out;
}

} // namespace

// The per-client bounds: a client that never reads what it is sent, and one
// that floods requests while its own request runs a nested event loop. Each
// is closed with 1008 at its bound; the server's buffers stay bounded and
// every other client is served as before.
class TestWsBounds : public QObject
{
    Q_OBJECT
private slots:
    void clientThatNeverReadsIsClosedAtItsSendBound()
    {
        LogCapture log;
        WebSocketServer server(nullptr);
        server.setOverBoundCloseGrace(60000); // so the test can read the close frame later
        ScriptedHandler pusher({"get_nothing"}, echoAnswer());
        server.registerHandler(&pusher);
        QVERIFY(startOnLoopback(server));

        RawWsClient stuck;
        QVERIFY(stuck.connectTo(server.serverPort()));
        stuck.sendText(R"({"event":"action_subscribe","data":{"events":["event_bulk"]}})");
        QVERIFY(stuck.waitForTexts(1));
        stuck.pauseReading();

        // A client that reads, subscribed to the same pushes; it checks their order as they come.
        QWebSocket reader;
        int seen = 0;
        bool inOrder = true;
        connect(&reader, &QWebSocket::textMessageReceived, &reader, [&](const QString &m) {
            const QJsonObject o = parse(m);
            if (o["event"].toString() != QLatin1String("event_bulk"))
                return;
            inOrder = inOrder && o["data"].toObject()["seq"].toInt() == seen;
            ++seen;
        });
        reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
        QVERIFY(waitFor([&] { return reader.state() == QAbstractSocket::ConnectedState; }));
        reader.sendTextMessage(R"({"event":"action_subscribe","data":{"events":["event_bulk"]}})");
        QVERIFY(waitFor([&] { return server.clientCount() == 2; }));
        spin(20);

        // 32 MiB of pushes, eight times the bound.
        const QString pad(64 * 1024, QLatin1Char('x'));
        const int pushes = 512;
        qint64 mostWaiting = 0;
        for (int i = 0; i < pushes; ++i) {
            pusher.push(QStringLiteral("event_bulk"), {{"seq", i}, {"pad", pad}});
            mostWaiting = std::max(mostWaiting, server.bytesWaitingToSend());
            QVERIFY(waitFor([&] { return seen == i + 1; }));
            if (i % 128 == 0 && stuck.isConnected())
                stuck.sendText(R"({"event":"ping"})"); // alive, as far as the heartbeat goes
        }
        QCOMPARE(seen, pushes);
        QVERIFY(inOrder);
        QCOMPARE(server.clientCount(), 1);
        QVERIFY2(mostWaiting <= WebSocketServer::kMaxPendingSendBytes + pad.size() + 1024,
                 qPrintable(QString::number(mostWaiting)));
        const QStringList lines = boundLines(log, stuck.socket.localPort());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QLatin1String("is not reading")), qPrintable(lines.first()));

        // Still answered after the drop.
        reader.sendTextMessage(R"({"event":"ping"})");
        int before = seen;
        QString last;
        connect(&reader, &QWebSocket::textMessageReceived, &reader, [&](const QString &m) { last = m; });
        QVERIFY(waitFor([&] { return last == QLatin1String(R"({"event":"pong"})"); }));
        QCOMPARE(seen, before);

        // What had reached it ends with the close frame, code 1008.
        stuck.resumeReading();
        QVERIFY(waitFor([&] { return stuck.closeCode() != -1; }, 10000));
        QCOMPARE(stuck.closeCode(), 1008);
    }

    void requestsHeldDuringANestedLoop_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("padChars");
        // Delivered by the WebSocket layer inside the nested loop, rather
        // than left waiting on the connection until the handler returns.
        QTest::addColumn<bool>("deliveredInside");
        QTest::addColumn<bool>("closed");
        QTest::newRow("64 delivered: all answered") << 64 << 16 << true << false;
        QTest::newRow("65 delivered") << 65 << 16 << true << true;
        QTest::newRow("a few large ones waiting: all answered") << 3 << 600 * 1024 << false << false;
        // A little over the bound, all of it in flight before the server reads:
        // with more still coming, its TCP stack would answer the close with a
        // reset, which can overtake the close frame.
        QTest::newRow("a flood of large ones waiting") << 7 << 700 * 1024 << false << true;
    }

    void requestsHeldDuringANestedLoop()
    {
        QFETCH(int, count);
        QFETCH(int, padChars);
        QFETCH(bool, deliveredInside);
        QFETCH(bool, closed);
        LogCapture log;
        WebSocketServer server(nullptr);
        JsonClient client, other;
        QPointer<QWebSocket> serverSide;
        QPointer<QTcpSocket> serverConnection;
        qint64 mostHeld = 0;
        bool otherAnswered = false;
        auto request = [&](int i) {
            return compact({{"event", QStringLiteral("get_n%1").arg(i)}, {"pad", QString(padChars, QLatin1Char('p'))}});
        };
        ScriptedHandler slow({"action_slow"}, [&](const QString &event, const QJsonObject &) {
            if (deliveredInside) {
                for (int i = 0; i < count && serverSide; ++i)
                    emit serverSide->textMessageReceived(request(i));
            }
            // A nested loop as a handler opening a serial port runs; one
            // that floods is closed within it. What waits on the connection
            // is watched even after the close.
            QDeadlineTimer deadline(closed ? 5000 : 300);
            while (!deadline.hasExpired() && server.clientCount() == 2) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                mostHeld = std::max(mostHeld, server.heldRequestBytes());
                if (serverConnection)
                    mostHeld = std::max(mostHeld, serverConnection->bytesAvailable());
            }
            // Others are served meanwhile.
            otherAnswered = other.request({{"event", "ping"}}) == QJsonObject{{"event", "pong"}};
            return QJsonObject{{"event", event}, {"success", true}};
        });
        server.registerHandler(&slow);
        QVERIFY(startOnLoopback(server));
        QVERIFY(client.open(server.serverPort()));
        const quint16 clientPort = client.socket.localPort();
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        serverSide = server.findChild<QWebSocket *>();
        QVERIFY(serverSide);
        serverConnection = serverSide->findChild<QTcpSocket *>();
        QVERIFY(serverConnection);
        QVERIFY(other.open(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 2; }));

        // All sent at once: they arrive while the first is inside the handler.
        client.send({{"event", "action_slow"}});
        if (!deliveredInside) {
            for (int i = 0; i < count; ++i)
                client.sendText(request(i));
        }

        QVERIFY(waitFor([&] { return otherAnswered; }, 30000));
        const QStringList lines = boundLines(log, clientPort);
        QVERIFY2(mostHeld <= WebSocketServer::kMaxHeldRequestBytes, qPrintable(QString::number(mostHeld)));
        if (closed) {
            QVERIFY(client.waitForDisconnect());
            QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
            QVERIFY(client.messages.isEmpty()); // not even its first request's reply
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(QLatin1String("while one was in progress")), qPrintable(lines.first()));
            QCOMPARE(server.clientCount(), 1);
        } else {
            QVERIFY(client.waitForMessages(count + 1));
            QCOMPARE(parse(client.messages.at(0))["event"].toString(), QStringLiteral("action_slow"));
            for (int i = 0; i < count; ++i)
                QCOMPARE(parse(client.messages.at(i + 1))["source"].toString(), QStringLiteral("get_n%1").arg(i));
            QVERIFY(lines.isEmpty());
            QCOMPARE(server.clientCount(), 2);
        }
        QCOMPARE(server.heldRequestBytes(), 0);
        QCOMPARE(other.request({{"event", "ping"}}), (QJsonObject{{"event", "pong"}}));
    }
};

QTEST_GUILESS_MAIN(TestWsBounds)
#include "tst_wsbounds.moc"
