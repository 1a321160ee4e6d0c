/*
 * Runs a real WebSocketServer on loopback with raw clients and checks which of them its heartbeat
 * keeps and which it drops. The flag given to a client decides whether it answers pings. Tests
 * with a live server shorten the timing before the server starts listening, then let real time
 * pass in the event loop. Waiting times are multiples of the constants below, so these can be
 * changed in one place.
 */
#include "wstestsupport.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace wstest;
using velarc::WebSocketServer;

namespace {

// The heartbeat scaled down 20 times: ping every 100 ms, drop after 400 ms of
// silence, a tick later than 200 ms counts as a held-up loop.
constexpr int kTickMs = 100;
constexpr int kTimeoutMs = 400;
constexpr int kGapMs = 200;

void scaleDown(WebSocketServer &server)
{
    server.setHeartbeatTiming(kTickMs, kTimeoutMs, kGapMs);
}

} // namespace

class TestWsHeartbeat : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        // The scaled constants above are these values divided by 20: 2000 gives 100, 8000 gives
        // 400 and 4000 gives 200.
        QCOMPARE(WebSocketServer::kHeartbeatIntervalMs, 2000);
        QCOMPARE(WebSocketServer::kClientTimeoutMs, 8000);
        QCOMPARE(WebSocketServer::kTickGapMs, 4000);
    }

    void clientAnsweringPingsStays()
    {
        WebSocketServer server(nullptr);
        scaleDown(server);
        QVERIFY(startOnLoopback(server));
        RawWsClient client(true);
        QVERIFY(client.connectTo(server.serverPort()));
        // Three drop times are 1200 ms, room for about twelve pings. The bound of five further
        // down leaves slack for a slow machine.
        spin(kTimeoutMs * 3);
        QVERIFY(client.isConnected());
        QCOMPARE(server.clientCount(), 1);
        // Pings carry an empty payload.
        QVERIFY(client.count(RawWsClient::Ping) >= 5);
        for (const auto &f : client.frames)
            QVERIFY(f.opcode != RawWsClient::Ping || f.payload.isEmpty());
        QVERIFY(!client.badFrame);
    }

    void silentClientIsDroppedWithoutCloseFrame()
    {
        LogCapture log;
        WebSocketServer server(nullptr);
        scaleDown(server);
        QVERIFY(startOnLoopback(server));
        QSignalSpy counts(&server, &WebSocketServer::clientCountChanged);
        RawWsClient deaf(false);
        QVERIFY(deaf.connectTo(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        QElapsedTimer since;
        since.start();
        QVERIFY(deaf.waitForDisconnect(kTimeoutMs * 4));
        // This clock starts only once the client has been counted, a little after the server could
        // begin its own, so 380 ms is accepted for a drop time of 400 ms.
        QVERIFY(since.elapsed() >= kTimeoutMs - 20);
        QCOMPARE(deaf.closeCode(), -1);
        QVERIFY(deaf.count(RawWsClient::Ping) >= 2);
        QCOMPARE(server.clientCount(), 0);
        // One change for the connection and one for the drop, which brings the count back to 0.
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.last()[0].toInt(), 0);
        QCOMPARE(log.count("WebSocketServer: client 127.0.0.1 stopped answering, dropping it"), 1);
        QCOMPARE(log.count("WebSocketServer: client disconnected"), 0);
    }

    void textFramesCountAsLifeBinaryDoNot()
    {
        WebSocketServer server(nullptr);
        scaleDown(server);
        QVERIFY(startOnLoopback(server));
        RawWsClient talker(false), binary(false);
        QVERIFY(talker.connectTo(server.serverPort()));
        QVERIFY(binary.connectTo(server.serverPort()));
        QElapsedTimer run;
        run.start();
        // Neither client answers pings, and both send a frame about every 50 ms for 1200 ms, so
        // the kind of frame is the only difference between them.
        while (run.elapsed() < kTimeoutMs * 3) {
            talker.sendText(R"({"event":"ping"})");
            binary.sendFrame(RawWsClient::Binary, "\x01\x02");
            spin(kTickMs / 2);
        }
        QVERIFY(talker.isConnected());
        QVERIFY(!binary.isConnected());
        QCOMPARE(server.clientCount(), 1);
    }

    void heldUpLoopDropsNobody()
    {
        WebSocketServer server(nullptr);
        scaleDown(server);
        QVERIFY(startOnLoopback(server));
        RawWsClient deaf(false);
        QVERIFY(deaf.connectTo(server.serverPort()));
        QVERIFY(waitFor([&] { return server.clientCount() == 1; }));
        const int pingsBefore = deaf.count(RawWsClient::Ping);

        // The GUI thread blocked well past the drop time.
        QThread::msleep(kTimeoutMs * 2);
        // The next tick comes about 800 ms late, far beyond the 200 ms gap. Running the loop for
        // 200 ms stays below the drop time, so a client whose clock was restarted cannot have
        // timed out again yet.
        spin(kTickMs * 2);
        QVERIFY(deaf.isConnected());
        QCOMPARE(server.clientCount(), 1);
        QVERIFY(deaf.count(RawWsClient::Ping) > pingsBefore);
        // The clocks were restarted, not switched off: silence still ends it.
        QVERIFY(deaf.waitForDisconnect(kTimeoutMs * 4));
    }
};

QTEST_GUILESS_MAIN(TestWsHeartbeat)
#include "tst_wsheartbeat.moc"
