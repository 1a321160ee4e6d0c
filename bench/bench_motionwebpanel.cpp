// The phone's E-stop under load: a POST "/release" round trip to the motion
// web panel while 30 stalled connections hold their slots and a poller asks
// for "/status" every 250 ms, as the phone page does during a test. With the
// poller's and the E-stop's own connection that is 32, the panel's cap.
// Reports the median and p99 round trip (connect, request, reply, close).
// Client and panel share one event loop, as the panel shares the GUI thread.

#include "motion/motionsystemcontroller.h"
#include "motion/motionwebpanel.h"
#include "sim/simmotionboard.h"
#include "sim/tempenvironment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int StalledConnections = 30;
constexpr int PollIntervalMs = 250;
constexpr int PressSpacingMs = 20;

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One request on a fresh connection; the whole reply, or empty on a timeout.
QByteArray roundTrip(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray reply;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { reply += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&] {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    return reply;
}

struct Bench
{
    kivotest::TempEnvironment env;
    kivotest::SimMotionBoard board;
    velarc::MotionSystemController ctrl;
    velarc::MotionWebPanel panel{&ctrl};
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    QTimer poller;
    int polls = 0;

    bool setUp()
    {
        if (!ctrl.connectPort(board.portPath()))
            return false;
        board.sendHeartbeat();
        if (!spinUntil([&] { return ctrl.controllerState() == QLatin1String("ready"); }))
            return false;
        panel.setListenAddress(QHostAddress::LocalHost);
        panel.setRequestTimeout(24 * 3600 * 1000); // the stalled ones stay for the whole run
        for (int attempt = 0; attempt < 20 && !panel.isListening(); ++attempt) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const quint16 port = probe.serverPort();
            probe.close();
            panel.start(port);
        }
        if (!panel.isListening())
            return false;
        const QByteArray k = panel.token().toLatin1();
        for (int i = 0; i < StalledConnections; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, panel.port());
            s->write("GET /status?k=" + k + " HTTP/1.1\r\nHost: pc\r\n"); // never ends
            stalled.push_back(std::move(s));
        }
        if (!spinUntil([&] { return panel.openConnections() == StalledConnections; }))
            return false;
        poller.setInterval(PollIntervalMs);
        QObject::connect(&poller, &QTimer::timeout, &poller, [this, k] {
            auto *s = new QTcpSocket(&poller);
            QObject::connect(s, &QTcpSocket::connected, s,
                             [s, k] { s->write("GET /status?since=0&k=" + k + " HTTP/1.1\r\n\r\n"); });
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->connectToHost(QHostAddress::LocalHost, panel.port());
            ++polls;
        });
        poller.start();
        return true;
    }
};

void BM_ReleaseRoundTripUnderLoad(benchmark::State &state)
{
    Bench b;
    if (!b.setUp()) {
        state.SkipWithError("could not set up the panel, the board or the stalled clients");
        return;
    }
    const QByteArray request = "POST /release?k=" + b.panel.token().toLatin1() + " HTTP/1.1\r\nHost: pc\r\n\r\n";
    std::vector<double> samples;
    int failures = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QByteArray reply = roundTrip(b.panel.port(), request);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
        if (!reply.startsWith("HTTP/1.1 200 OK") || !reply.endsWith("released"))
            ++failures;
        // Presses 20 ms apart, so the poller's requests fall among them.
        QDeadlineTimer pause(PressSpacingMs);
        spinUntil([&] { return pause.hasExpired(); });
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
    state.counters["failed"] = failures;
    state.counters["open"] = b.panel.openConnections();
    state.counters["polls"] = b.polls;
}
BENCHMARK(BM_ReleaseRoundTripUnderLoad)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
