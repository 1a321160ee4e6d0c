// Stream timing with the main window open on the RC-car page: the page's
// live updates run on the GUI thread that also runs the 7 ms tick. The
// simulated transmitter streams telemetry back, pinned tiles and the map are
// live, and the wheel turns at random moments. Prints frames per second and
// the intervals between frames as the transmitter's reader thread saw them,
// then the time of one onInputChanged, alone and with a paint of the window.
// Every stop and error the controller reports during the run is printed; the
// rates are taken over the time the stream ran. Last, the GUI thread's busy
// share (its CPU time over the wall time) with the stream stopped and the
// window idle, so only the backdrop animates.
//
// Usage: harness_carpage [seconds] [--reduce-motion] [--no-telemetry] [--page=N]
//   seconds          20 by default
//   --reduce-motion  no animated background, as the user can choose
//   --no-telemetry   the transmitter sends nothing back
//   --still          the wheel and pedals stay where they are
//   --page=N         another page of the stack instead, for comparison
//   --dialogs        opens and closes every dialog of the window in turn
//   --sources        what the GUI thread spent its time on, by source
//   --stalls         the longest waits between two ticks, with what filled them,
//                    and paint time by widget
// KIVO_CYCLE_ONLY=axis,led narrows --dialogs to those dialogs.
// Runs on any Qt platform: offscreen, or xcb under Xvfb. By hand, not in CI.

#include "app/mainwindow.h"
#include "dialogcycle.h"
#include "timedapplication.h"
#include "core/velarccontroller.h"
#include "kivoui/motion.h"
#include "kivoui/theme.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "app/windowrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

using kivotest::ControllerRig;
using kivotest::SimClock;
using kivotest::SimTransmitter;
using velarc::VelarcController;

namespace {

constexpr double kGapLimitMs = 15.0;
constexpr int kTimedCalls = 600;
constexpr int kIdleMs = 5000;
// The controller's spike rejection stops a stream whose throttle jumps from
// below 0.1 to above 0.8 between two ticks; the random pedal moves by no
// more than this at a time, well clear of it.
constexpr float kMaxPedalStep = 0.5f;

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (text.contains(QLatin1String("no modem lines")) || text.contains(QLatin1String("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void printDistribution(const char *what, const std::vector<double> &v, bool gaps)
{
    if (v.empty())
        return;
    std::printf("%s median %.3f  p99 %.3f  max %.3f ms", what, quantile(v, 0.5), quantile(v, 0.99),
                *std::max_element(v.begin(), v.end()));
    if (gaps)
        std::printf(", %d over %.0f ms",
                    int(std::count_if(v.begin(), v.end(), [](double d) { return d > kGapLimitMs; })), kGapLimitMs);
    std::printf("\n");
}

// CPU time the calling thread has used, in ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// What the controller reported while the harness ran: stops and errors, each
// with its time since the start of the measured run.
class ControllerLog
{
public:
    explicit ControllerLog(VelarcController &c)
    {
        QObject::connect(&c, &VelarcController::errorOccurred, &c,
                         [this](const QString &text) { add(QStringLiteral("error: ") + text); });
        QObject::connect(&c, &VelarcController::runningChanged, &c, [this](bool running) {
            add(running ? QStringLiteral("transmission started") : QStringLiteral("transmission stopped"));
            if (!running && m_stoppedAtMs < 0)
                m_stoppedAtMs = sinceStart();
        });
    }
    void startClock()
    {
        m_start = SimClock::now();
        m_entries.clear();
        m_stoppedAtMs = -1;
    }
    double sinceStart() const { return std::chrono::duration<double, std::milli>(SimClock::now() - m_start).count(); }
    // When the stream stopped during the run, -1 when it did not.
    double stoppedAtMs() const { return m_stoppedAtMs; }
    void print() const
    {
        if (m_entries.empty()) {
            std::printf("controller           no stop or error during the run\n");
            return;
        }
        for (const auto &[at, text] : m_entries)
            std::printf("controller at %7.3f s: %s\n", at / 1000.0, qPrintable(text));
    }

private:
    void add(const QString &text) { m_entries.emplace_back(sinceStart(), text); }

    SimClock::time_point m_start = SimClock::now();
    std::vector<std::pair<double, QString>> m_entries;
    double m_stoppedAtMs = -1;
};

// The next random pedal position: anywhere in 0..0.95, but no further than
// a step from where it is, so it never trips the spike rejection.
float nextThrottle(std::mt19937 &random, float previous)
{
    std::uniform_real_distribution<float> pedal(0.0f, 0.95f);
    return std::clamp(pedal(random), previous - kMaxPedalStep, previous + kMaxPedalStep);
}

// The GUI thread's share of one core while the event loop runs for ms.
double busyShare(int ms)
{
    const double cpuBefore = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    ControllerRig::spin(ms);
    return (threadCpuMs() - cpuBefore) / double(wall.nsecsElapsed() / 1e6);
}

// The window idle on its page: no stream, no telemetry, no input changes.
void printIdleBusyShare(VelarcController &c, SimTransmitter &tx)
{
    tx.stopTelemetryStream();
    c.stopTransmission();
    ControllerRig::spin(300);
    std::printf("GUI thread busy      %.1f %% of one core, stream stopped and the window idle for %.0f s%s\n",
                100.0 * busyShare(kIdleMs), kIdleMs / 1000.0,
                kivo::Motion::instance()->isReduced() ? " (backdrop still)" : " (backdrop animating)");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    kivobench::TimedApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    const int seconds = argc > 1 && QByteArray(argv[1]).toInt() > 0 ? QByteArray(argv[1]).toInt() : 20;
    bool reduced = false;
    int pageIndex = MainWindow::CarPage;
    bool noTelemetry = false;
    bool still = false;
    bool dialogs = false;
    bool sources = false;
    bool stalls = false;
    for (int i = 2; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--reduce-motion")
            reduced = true;
        else if (a == "--no-telemetry")
            noTelemetry = true;
        else if (a == "--still")
            still = true;
        else if (a == "--dialogs")
            dialogs = true;
        else if (a == "--sources")
            sources = true;
        else if (a == "--stalls")
            stalls = true;
        else if (a.startsWith("--page="))
            pageIndex = a.mid(7).toInt();
    }

    ControllerRig rig; // private folder and the virtual devices
    rig.destroyController();
    kivo::applyTheme(&app);
    if (reduced)
        kivo::Motion::instance()->setReduced(true);
    // Loopback only, with the real auto-connect interval.
    const MainWindowOptions o = apptest::loopbackOptions(MainWindowOptions().autoConnectRetryMs);
    MainWindow window(nullptr, o);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.showPage(pageIndex);
    VelarcController &c = *window.controller();

    SimTransmitter tx;
    if (!tx.isValid() || !c.connectTransmitter(tx.portName(), 115200) || !c.connectWheelBase(0)
        || !c.connectPedals(1) || !c.connectShifter(2)) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    tx.waitUntil([&] { return c.isTransmitterAuthorized(); }, 5000);
    if (!noTelemetry)
        tx.startTelemetryStream();
    c.startTransmission();
    if (!c.isRunning() || !tx.waitForLine(QStringLiteral("START"))) {
        std::fprintf(stderr, "transmission did not start\n");
        return 1;
    }
    ControllerRig::spin(600);
    QStringList pinned;
    for (const velarc::TelemetryRow &row : c.telemetrySensorRows())
        if (pinned.size() < 6)
            pinned << row.key;
    c.setTelemetryDashboard(pinned);
    ControllerRig::spin(200);
    tx.clearRecords();

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("platform %s, load average %.2f %.2f %.2f (%d cores)\n", qPrintable(app.platformName()),
                    load[0], load[1], load[2], QThread::idealThreadCount());
    std::printf("streaming for %d s with the RC-car page open, telemetry and %lld pinned tiles\n", seconds,
                qlonglong(pinned.size()));

    std::mt19937 random(20240607u);
    std::uniform_int_distribution<int> waitMs(30, 200);
    std::uniform_real_distribution<float> steer(-0.95f, 0.95f);
    float throttle = 0.0f;
    QTimer changer;
    changer.setSingleShot(true);
    QObject::connect(&changer, &QTimer::timeout, [&] {
        rig.setSteering(steer(random));
        throttle = nextThrottle(random, throttle);
        rig.setThrottle(throttle);
        changer.start(waitMs(random));
    });
    ControllerLog log(c);
    if (!still)
        changer.start(waitMs(random));
    kivobench::DialogCycle cycle(&window);
    if (dialogs)
        cycle.start();
    const uint countedBefore = c.frameCount();
    log.startClock();
    const auto start = SimClock::now();
    const double cpuBefore = threadCpuMs();
    app.setTiming(sources);
    app.setStallTrace(stalls);
    ControllerRig::spin(seconds * 1000);
    app.setTiming(false);
    app.setStallTrace(false);
    const double cpuMs = threadCpuMs() - cpuBefore;
    changer.stop();
    cycle.stop();
    const double runMs = std::chrono::duration<double, std::milli>(SimClock::now() - start).count();
    const uint sentByController = c.frameCount() - countedBefore;

    const QList<kivotest::SimRcFrame> frames = tx.rcFrames();
    std::vector<double> gaps;
    for (int i = 1; i < frames.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(frames[i].at - frames[i - 1].at).count());
    // Rate over the time the stream ran: to its stop when it stopped early.
    const double streamMs = log.stoppedAtMs() >= 0 ? log.stoppedAtMs() : runMs;
    std::printf("frames %lld in %.1f s: %.2f per second (the controller sent %u)\n", qlonglong(frames.size()),
                streamMs / 1000.0, double(frames.size()) * 1000.0 / streamMs, sentByController);
    if (log.stoppedAtMs() >= 0)
        std::printf("STREAM STOPPED %.3f s into the %d s run: the figures cover only the time before\n",
                    log.stoppedAtMs() / 1000.0, seconds);
    log.print();
    printDistribution("frame interval      ", gaps, true);
    std::printf("GUI thread busy      %.1f %% of one core while streaming\n", 100.0 * cpuMs / runMs);
    const kivotest::SimStreamStats stream = tx.streamStats();
    std::printf("telemetry frames sent %lld, bad CRC %lld, skipped %lld\n", stream.frames, stream.badCrc,
                stream.dropped);
    if (dialogs)
        cycle.report(frames);
    if (sources)
        app.report(runMs / 1000.0);
    if (stalls) {
        // KIVO_STALL_MIN_US lists shorter deliveries too (1 ms by default),
        // KIVO_STALL_WORST more waits (12), KIVO_STALL_OVER_MS shorter waits
        // (over 15 ms by default).
        const int minUs = qEnvironmentVariableIntValue("KIVO_STALL_MIN_US");
        const int worst = qEnvironmentVariableIntValue("KIVO_STALL_WORST");
        const int overMs = qEnvironmentVariableIntValue("KIVO_STALL_OVER_MS");
        app.reportStalls(overMs > 0 ? overMs : kGapLimitMs, minUs > 0 ? minUs / 1000.0 : 1.0,
                         worst > 0 ? worst : 12);
        app.reportPaintsByClass();
        app.clearTrace();
    }

    // One onInputChanged, then the same with a paint of the whole window:
    // QWidget::repaint() of the window returns at once under xcb (its paint
    // waits for the platform's update request), so a render stands for it.
    std::vector<double> alone, painted;
    QElapsedTimer t;
    for (int i = 0; i < kTimedCalls; ++i) {
        rig.setSteering(steer(random));
        c.pollDevices();
        t.start();
        window.onInputChanged();
        alone.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        window.onInputChanged();
        (void)window.grab();
        painted.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    printDistribution("onInputChanged      ", alone, false);
    printDistribution("  and a full paint  ", painted, false);

    // A telemetry tile whose text changes width: the layout pass it causes,
    // then the paint of what changed.
    if (auto *signal = window.findChild<QLabel *>(QStringLiteral("signalValue"))) {
        std::vector<double> layout, paint;
        for (int i = 0; i < 200; ++i) {
            signal->setText(i % 2 ? QStringLiteral("-50 dBm") : QStringLiteral("-107 dBm"));
            t.start();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            layout.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QCoreApplication::processEvents();
            paint.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        printDistribution("tile text: layout   ", layout, false);
        printDistribution("           paint    ", paint, false);
    }
    printIdleBusyShare(c, tx);
    return 0;
}
