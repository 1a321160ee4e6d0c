// The car tick of the bridge controller (polls, axis shaping, throttle road,
// button fill, steering monitor, frame build) on the virtual input backend.
// The budget is 7 ms; the tick should stay under 2 us and allocate nothing
// but the frame buffer. The debug line of every 50th tick and the queued
// spike stop allocate by design and are timed apart.
//
// The transmitter port is closed behind the controller's back once the
// stream runs (the controller stops the stream when it sees its port
// close), so the write returns at once and the serial I/O is not timed.

#include "bench/allocationcounter.h"
#include "core/velarccontroller.h"
#include "core/velarcserialport.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "server/apihandlers.h"
#include "server/websocketserver.h"
#include "sim/controllerrig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QProcess>
#include <QWebSocket>

#include <memory>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>


using namespace velarc;
using kivotest::ControllerRig;
using velarc::platform::VirtualGameControllers;
using Clock = std::chrono::steady_clock;

static const bool s_virtualBackend = qputenv("KIVO_INPUT_BACKEND", "virtual");

namespace {

std::atomic<int> g_debugLines{0};

// Counts the tick's debug lines and drops every message (set-up chatter).
void countDebugLines(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg && text.startsWith(QLatin1String("SmoothDecel:")))
        g_debugLines.fetch_add(1, std::memory_order_relaxed);
}

ButtonMappingSet someMappings()
{
    ButtonMappingSet set;
    const int modes[] = {ButtonMapping::Press, ButtonMapping::Toggle, ButtonMapping::HoldRaise,
                         ButtonMapping::SwitchPosition, ButtonMapping::SwitchPosition};
    const int channels[] = {3, 4, 5, 6, 6};
    for (int i = 0; i < 5; ++i) {
        ButtonMapping m;
        m.name = QStringLiteral("Button %1").arg(i);
        m.buttonIndex = 8 + i;
        m.channel = channels[i];
        m.mode = modes[i];
        m.outputValue = 300 + 400 * i;
        set.mappings.append(m);
    }
    ButtonMapping pit;
    pit.name = QStringLiteral("Pit");
    pit.buttonIndex = 14;
    pit.channel = 7;
    pit.activatesPitLimiter = true;
    set.mappings.append(pit);
    return set;
}

// A running car stream on a closed port, with five button mappings, smooth
// deceleration and gear limits on, and every start-up filter armed.
class TickBench
{
public:
    explicit TickBench(bool spikes)
    {
        rig.controller().profileManager()->setActiveButtonMappings(someMappings());
        rig.controller().profileManager()->saveActiveProfile();
        rig.destroyController();
        rig.createController();
        VelarcController &c = rig.controller();
        if (!rig.connectAll())
            return;
        AxisSettings s = c.axisSettings();
        s.smoothDeceleration = true;
        s.gearThrottleLimitEnabled = true;
        s.gearThrottleLimitPercent[0] = 60;
        s.reverseEnabled = true;
        s.reverseButtonIndex = 15;
        if (spikes)
            s.stuckThrottleDetectionEnabled = false; // it would latch the pressed pedal instead
        c.setAxisSettings(s);
        rig.setShifterButton(0, true); // first gear
        ControllerRig::spin(60);
        c.startTransmission();
        if (!c.isRunning())
            return;
        port = c.findChild<VelarcSerialPort *>(QString(), Qt::FindDirectChildrenOnly);
        if (!port || port->portName() != rig.transmitter().slavePath())
            return;
        ControllerRig::spin(20);
        port->blockSignals(true);
        port->close();
        port->blockSignals(false);
        const QMetaObject *mo = c.metaObject();
        tick = mo->method(mo->indexOfMethod("onTransmitTimer()"));
        ok = tick.isValid() && c.isRunning() && !c.isSerialConnected();
    }

    void runTick() { tick.invoke(&rig.controller(), Qt::DirectConnection); }

    // Moves the inputs a little, as a driver does between two ticks.
    void moveInputs(int n, bool fullThrottle)
    {
        const int phase = n % 400;
        const float tri = float(phase < 200 ? phase : 400 - phase) / 200.0f; // 0..1..0
        rig.setSteering(tri * 2.0f - 1.0f);
        rig.setThrottle(fullThrottle ? 1.0f : tri);
        rig.setBrake(n % 1000 < 100 ? 0.3f : 0.0f);
        rig.setWheelButton(8 + (n / 64) % 5, (n / 32) % 2 == 0);
    }

    // Runs ticks untimed until the tick after a debug line is next.
    void alignToDebugLine()
    {
        const int before = g_debugLines.load();
        for (int i = 0; i < 2 * VelarcController::CarDebugEveryTicks && g_debugLines.load() == before; ++i)
            runTick();
        sinceDebug = 0;
    }

    ControllerRig rig;
    VelarcSerialPort *port = nullptr;
    QMetaMethod tick;
    bool ok = false;
    int sinceDebug = 0; // ticks since the last debug line
};

struct Samples
{
    std::vector<double> ns;
    std::size_t news = 0;
    std::size_t mallocs = 0;

    Samples() { ns.reserve(1 << 22); }

    template<typename F>
    void time(benchmark::State &state, F &&f)
    {
        const std::size_t n0 = kivobench::allocationCount();
        const std::size_t m0 = kivobench::mallocCount();
        const auto t0 = Clock::now();
        f();
        const auto t1 = Clock::now();
        news += kivobench::allocationCount() - n0;
        mallocs += kivobench::mallocCount() - m0;
        const double d = std::chrono::duration<double, std::nano>(t1 - t0).count();
        if (ns.size() < ns.capacity())
            ns.push_back(d);
        state.SetIterationTime(d * 1e-9);
    }

    void report(benchmark::State &state)
    {
        if (ns.empty())
            return;
        std::sort(ns.begin(), ns.end());
        const auto at = [this](double q) { return ns[std::min(ns.size() - 1, std::size_t(q * double(ns.size())))]; };
        const double n = double(state.iterations());
        state.counters["median_ns"] = at(0.5);
        state.counters["p99_ns"] = at(0.99);
        state.counters["max_ns"] = ns.back();
        state.counters["new_per_tick"] = double(news) / n;
        state.counters["malloc_per_tick"] = double(mallocs) / n; // includes the news
    }
};

// The plain tick, the one the stream runs 49 times out of 50.
void BM_CarTick(benchmark::State &state)
{
    TickBench b(false);
    if (!s_virtualBackend || !b.ok) {
        state.SkipWithError("no running stream on the virtual backend");
        return;
    }
    // The first ticks after a start fill the button mappings' run-time tables.
    std::size_t fillMallocs = 0;
    for (int i = 0; i < 200; ++i) {
        const int lines = g_debugLines.load();
        b.moveInputs(i, false);
        const std::size_t m1 = kivobench::mallocCount();
        b.runTick();
        if (g_debugLines.load() == lines) // the debug line's own are counted apart
            fillMallocs += kivobench::mallocCount() - m1 - 1;
    }
    b.alignToDebugLine();
    Samples samples;
    int n = 0;
    const int debugBefore = g_debugLines.load();
    int skipped = 0;
    for (auto _ : state) {
        b.moveInputs(++n, false);
        if (++b.sinceDebug == VelarcController::CarDebugEveryTicks) {
            b.runTick(); // the debug tick, timed in its own benchmark
            b.sinceDebug = 0;
            ++skipped;
            b.moveInputs(++n, false);
            ++b.sinceDebug;
        }
        samples.time(state, [&] { b.runTick(); });
    }
    if (g_debugLines.load() - debugBefore != skipped)
        state.SkipWithError("a timed tick wrote the debug line");
    if (!b.rig.controller().isRunning())
        state.SkipWithError("the stream stopped");
    samples.report(state);
    // Beyond one frame buffer a tick, over the first 200 ticks of the stream
    // (debug-line ticks left out).
    state.counters["start_extra_mallocs"] = double(fillMallocs);
}
BENCHMARK(BM_CarTick)->UseManualTime()->Unit(benchmark::kNanosecond)->MinTime(2.0);

// The tick that also writes the debug line (every 50th).
void BM_CarTickWithDebugLine(benchmark::State &state)
{
    TickBench b(false);
    if (!s_virtualBackend || !b.ok) {
        state.SkipWithError("no running stream on the virtual backend");
        return;
    }
    for (int i = 0; i < 200; ++i)
        b.runTick();
    b.alignToDebugLine();
    Samples samples;
    int n = 0;
    int missing = 0;
    for (auto _ : state) {
        for (int i = 1; i < VelarcController::CarDebugEveryTicks; ++i) {
            b.moveInputs(++n, false);
            b.runTick();
        }
        b.moveInputs(++n, false);
        const int before = g_debugLines.load();
        samples.time(state, [&] { b.runTick(); });
        if (g_debugLines.load() != before + 1)
            ++missing;
    }
    if (missing)
        state.SkipWithError("the timed tick did not write the debug line");
    samples.report(state);
}
BENCHMARK(BM_CarTickWithDebugLine)->UseManualTime()->Unit(benchmark::kNanosecond)->MinTime(1.0);

// A tick that finds a throttle spike and queues the safety stop. The queued
// stops are dropped untimed so the stream keeps running.
void BM_CarTickSpikeStop(benchmark::State &state)
{
    TickBench b(true);
    if (!s_virtualBackend || !b.ok) {
        state.SkipWithError("no running stream on the virtual backend");
        return;
    }
    VelarcController &c = b.rig.controller();
    for (int i = 0; i < 200; ++i) // every one a spike: the rejected throttle is remembered as 0
        b.runTick();
    QCoreApplication::removePostedEvents(&c, QEvent::MetaCall);
    b.alignToDebugLine();
    QCoreApplication::removePostedEvents(&c, QEvent::MetaCall);
    Samples samples;
    int n = 0;
    for (auto _ : state) {
        b.moveInputs(++n, true);
        if (++b.sinceDebug == VelarcController::CarDebugEveryTicks) {
            b.runTick();
            b.sinceDebug = 0;
            ++b.sinceDebug;
        }
        if ((n & 255) == 0)
            QCoreApplication::removePostedEvents(&c, QEvent::MetaCall);
        samples.time(state, [&] { b.runTick(); });
    }
    QCoreApplication::removePostedEvents(&c, QEvent::MetaCall);
    if (!c.isRunning())
        state.SkipWithError("the stream stopped");
    samples.report(state);
}
BENCHMARK(BM_CarTickSpikeStop)->UseManualTime()->Unit(benchmark::kNanosecond)->MinTime(1.0);

// The plain tick with the API handlers registered on a listening server,
// without clients (range 0) and with clients in a child process, each
// subscribed to the frame and input pushes (range 50). The sockets are
// flushed between ticks, untimed.
void BM_CarTickWithApiClients(benchmark::State &state)
{
    TickBench b(false);
    if (!s_virtualBackend || !b.ok) {
        state.SkipWithError("no running stream on the virtual backend");
        return;
    }
    WebSocketServer server(&b.rig.controller());
    MdnsResponder::Endpoints mdns;
    mdns.bindAddress = QHostAddress::LocalHost;
    mdns.port = 0;
    mdns.answerAddress = QHostAddress::LocalHost;
    mdns.answerPort = 9;
    mdns.joinGroup = false;
    server.setMdnsEndpoints(mdns);
    registerApiHandlers(&server, &b.rig.controller());
    if (!server.start(0, QHostAddress::LocalHost)) {
        state.SkipWithError("cannot listen");
        return;
    }
    const int clients = int(state.range(0));
    QProcess child;
    if (clients > 0) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--subscribers", QString::number(server.serverPort()), QString::number(clients)});
        QDeadlineTimer deadline(20000);
        while (!child.canReadLine() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            child.waitForReadyRead(1);
        }
        if (server.clientCount() != clients) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the clients did not all subscribe");
            return;
        }
    }
    for (int i = 0; i < 200; ++i) {
        b.runTick();
        QCoreApplication::processEvents();
    }
    b.alignToDebugLine();
    Samples samples;
    int n = 0;
    for (auto _ : state) {
        b.moveInputs(++n, false);
        if (++b.sinceDebug == VelarcController::CarDebugEveryTicks) {
            b.runTick();
            b.sinceDebug = 0;
            b.moveInputs(++n, false);
            ++b.sinceDebug;
        }
        samples.time(state, [&] { b.runTick(); });
        QCoreApplication::processEvents();
    }
    samples.report(state);
    state.counters["clients"] = double(server.clientCount());
    if (clients > 0) {
        child.kill();
        child.waitForFinished();
    }
    server.stop();
}
BENCHMARK(BM_CarTickWithApiClients)->Arg(0)->Arg(50)->UseManualTime()->Unit(benchmark::kNanosecond)->MinTime(2.0);

// The child process of the benchmark above: clients that subscribe, say
// "ready" once all did, and read everything until they are ended.
int runSubscribers(quint16 port, int count)
{
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int subscribed = 0;
    const QString subscribe = QString::fromUtf8(QJsonDocument(QJsonObject{
        {"event", "action_subscribe"},
        {"data", QJsonObject{{"events", QJsonArray{"event_frame_sent", "event_input_changed"}}}}}).toJson(QJsonDocument::Compact));
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<QWebSocket>();
        QWebSocket *raw = s.get();
        QObject::connect(raw, &QWebSocket::connected, raw, [raw, subscribe] { raw->sendTextMessage(subscribe); });
        QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [&subscribed, count](const QString &m) {
            if (m.contains(QLatin1String("\"action_subscribe\"")) && ++subscribed == count) {
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
            }
        });
        raw->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        sockets.push_back(std::move(s));
    }
    return QCoreApplication::exec();
}

// The two clock reads around each timed tick, to read the numbers above net of them.
void BM_ClockOverhead(benchmark::State &state)
{
    Samples samples;
    int x = 0;
    for (auto _ : state)
        samples.time(state, [&] { benchmark::DoNotOptimize(++x); });
    samples.report(state);
}
BENCHMARK(BM_ClockOverhead)->UseManualTime()->Unit(benchmark::kNanosecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && QByteArray(argv[1]) == "--subscribers")
        return runSubscribers(quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toInt());
    qInstallMessageHandler(countDebugLines);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
