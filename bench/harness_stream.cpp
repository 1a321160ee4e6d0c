// Stream timing harness: the controller with the virtual wheel base, pedals
// and shifter streams to a simulated transmitter on a pseudo-terminal, whose
// own reader thread timestamps every frame as it arrives. Prints frames per
// second, the distribution of the intervals between frames, the pause one
// profile save makes, and the input-to-wire latency of steering changes made
// at random moments (the first frame whose CH1 carries the change).
//
// Usage: harness_stream [seconds] [--telemetry] [--baseline] [--heli [--indicator]] [--preview] [--dashboard]
//                       [--soc-poll] [--stalls]
//   seconds      length of the run, 30 by default
//   --telemetry  the transmitter also streams telemetry back (50 frames/s)
//   --preview    the FFB and motion preview is open (offscreen) on the same
//                thread, repainting its widgets every 33 ms
//   --baseline   first a bare 7 ms timer alone for the same time, to show
//                what the machine's scheduling gives without the program
//   --heli       helicopter mode: a virtual joystick, throttle and pedals,
//                the changes made on the joystick's roll axis
//   --indicator  with --heli, the full-screen attitude indicator is open at
//                1920 x 1080 (offscreen) and repaints every 33 ms on the
//                GUI thread, as it does in the program
//   --dashboard  the car's dashboard is open full screen and repaints every
//                16 ms on the GUI thread; offscreen at 1920 x 1080, or on
//                a display as the program shows it with QT_QPA_PLATFORM=xcb
//                (for example under xvfb-run)
//   --soc-poll   a SoC software update runs meanwhile: the API's update
//                handler polls a fake updater whose status answer takes 5 s
//   --stalls     with a widget open: the longest waits between two ticks,
//                with what filled them, and paint time by widget
//                (KIVO_STALL_MIN_US lists shorter deliveries, 1 ms by default)
//
// A program to run by hand on a quiet machine; not part of the test suite.

#include "app/dashboardwidget.h"
#include "core/velarccontroller.h"
#include "heli/attitudeindicatorwidget.h"
#include "motion/ui/ffbmotionpreviewdialog.h"
#include "profiles/profilemanager.h"
#include "server/websocketserver.h"
#include "server/wssocupdatehandler.h"
#include "sim/fakeupdater.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "timedapplication.h"

#include <QApplication>
#include <QScreen>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using kivotest::ControllerRig;
using kivotest::SimClock;
using kivotest::SimTransmitter;
using velarc::FfbMotionPreviewDialog;
using velarc::VelarcController;

namespace {

constexpr double kLatencyLimitMs = 9.3; // one tick plus 26 bytes at 115200 baud
constexpr double kGapLimitMs = 15.0;
constexpr double kStallMs = 9.5; // --stalls lists the waits past the interval's p99 goal
constexpr int kCh1Centre = 1023;
constexpr int kCh1Margin = 150; // a change lands well clear of the centre

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (text.contains(QLatin1String("no modem lines")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

double ms(SimClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void printLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f (%d cores)\n", when, load[0], load[1], load[2],
                    QThread::idealThreadCount());
}

// Run-queue wait of the calling thread so far (ns), from the scheduler's
// statistics: the time it was ready but another task had the CPU.
qint64 runQueueWaitNs()
{
    FILE *f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f)
        return -1;
    long long onCpu = 0, waiting = 0, slices = 0;
    const int n = std::fscanf(f, "%lld %lld %lld", &onCpu, &waiting, &slices);
    std::fclose(f);
    return n == 3 ? waiting : -1;
}

void printIntervals(const char *what, const std::vector<double> &v)
{
    if (v.empty())
        return;
    std::printf("%s median %.3f  p99 %.3f  max %.3f ms, %d over %.0f ms\n", what, quantile(v, 0.5),
                quantile(v, 0.99), *std::max_element(v.begin(), v.end()),
                int(std::count_if(v.begin(), v.end(), [](double d) { return d > kGapLimitMs; })), kGapLimitMs);
}

// A bare repeating 7 ms timer with the transmit timer's type, timed on its own thread.
void runBaseline(int seconds)
{
    std::vector<SimClock::time_point> at;
    at.reserve(std::size_t(seconds) * 200 + 100);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (at.size() < at.capacity())
            at.push_back(SimClock::now());
    });
    timer.start(VelarcController::TransmitIntervalMs);
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    std::vector<double> d;
    for (std::size_t i = 1; i < at.size(); ++i)
        d.push_back(ms(at[i] - at[i - 1]));
    printIntervals("bare 7 ms timer     ", d);
}

// One steering change waiting for the frame that carries it; written by the
// GUI thread, read by the simulator's reader thread.
struct PendingChange
{
    std::atomic<qint64> atNs{0}; // 0: nothing pending
    std::atomic<int> side{0};    // +1 right of centre, -1 left
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    int seconds = 30;
    bool telemetry = false;
    bool baseline = false;
    bool heli = false;
    bool indicator = false;
    bool preview = false;
    bool socPoll = false;
    bool dashboard = false;
    bool stalls = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--telemetry")
            telemetry = true;
        else if (a == "--baseline")
            baseline = true;
        else if (a == "--heli")
            heli = true;
        else if (a == "--indicator")
            indicator = true;
        else if (a == "--preview")
            preview = true;
        else if (a == "--soc-poll")
            socPoll = true;
        else if (a == "--dashboard")
            dashboard = true;
        else if (a == "--stalls")
            stalls = true;
        else if (a.toInt() > 0)
            seconds = a.toInt();
        else {
            std::fprintf(stderr,
                         "usage: %s [seconds] [--telemetry] [--baseline] [--heli [--indicator]] [--preview] "
                         "[--dashboard] [--soc-poll] [--stalls]\n",
                         argv[0]);
            return 2;
        }
    }
    if (indicator && !heli) {
        std::fprintf(stderr, "--indicator needs --heli\n");
        return 2;
    }
    if (stalls && !(indicator || preview || dashboard)) {
        std::fprintf(stderr, "--stalls needs a widget: --indicator, --preview or --dashboard\n");
        return 2;
    }
    // Widgets only when the indicator or the preview is open (offscreen);
    // otherwise the plain core loop.
    const bool widgets = indicator || preview || dashboard;
    if (widgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kivobench::TimedApplication *timed = widgets ? new kivobench::TimedApplication(argc, argv) : nullptr;
    std::unique_ptr<QCoreApplication> appHolder(timed ? timed : new QCoreApplication(argc, argv));
    QCoreApplication &app = *appHolder;
    qInstallMessageHandler(quietHandler);

    if (baseline) {
        printLoad("before the bare timer");
        runBaseline(seconds);
    }

    ControllerRig rig; // temporary profile folder, virtual devices, the controller
    VelarcController &c = rig.controller();
    SimTransmitter tx;
    if (!tx.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    PendingChange pending;
    std::vector<double> latencies;
    latencies.reserve(4096);
    std::atomic<int> changesMade{0};
    tx.setFrameResponder([&](const kivotest::SimFrame &f) -> QList<QByteArray> {
        if (f.type != 0x16 || f.payload.size() != 22)
            return {};
        const qint64 at = pending.atNs.load(std::memory_order_acquire);
        if (at == 0)
            return {};
        const qint64 frameNs = std::chrono::duration_cast<std::chrono::nanoseconds>(f.at.time_since_epoch()).count();
        if (frameNs < at)
            return {};
        const int ch1 = kivotest::crsf::unpackChannels(f.payload)[0];
        const int side = pending.side.load(std::memory_order_relaxed);
        if ((side > 0 && ch1 > kCh1Centre + kCh1Margin) || (side < 0 && ch1 < kCh1Centre - kCh1Margin)) {
            latencies.push_back(double(frameNs - at) / 1e6); // reader thread only
            pending.atNs.store(0, std::memory_order_release);
        }
        return {};
    });

    bool connected = false;
    if (heli) {
        const int first = rig.addHelicopterDevices();
        c.profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        velarc::HelicopterConfig cfg = c.helicopterConfig();
        cfg.fly.dualRates.enabled = false; // full roll, so each change clears the margin
        c.setHelicopterConfig(cfg);
        connected = c.connectTransmitter(tx.portName(), 115200) && c.connectHeliJoystick(first)
                 && c.connectHeliThrottle(first + 1) && c.connectHeliPedals(first + 2);
        if (connected)
            rig.wakeAxis(rig.heliJoystick, 0);
    } else {
        connected = c.connectTransmitter(tx.portName(), 115200) && c.connectWheelBase(0) && c.connectPedals(1)
                 && c.connectShifter(2);
    }
    if (!connected) {
        std::fprintf(stderr, "could not connect: %s\n", qPrintable(rig.errors.join(QLatin1String("; "))));
        return 1;
    }
    std::unique_ptr<velarc::AttitudeIndicatorWidget> attitude;
    if (indicator) {
        attitude = std::make_unique<velarc::AttitudeIndicatorWidget>(&c);
        attitude->resize(1920, 1080);
        attitude->show();
    }
    ControllerRig::spin(200);
    if (telemetry)
        tx.startTelemetryStream();
    // The update is started before transmission, as the handler allows.
    kivotest::FakeUpdater updater;
    velarc::WebSocketServer server(&c);
    std::unique_ptr<velarc::WsSocUpdateHandler> soc;
    if (socPoll) {
        updater.setAnswer(QStringLiteral("start"), R"({"ok":true,"target_version":"2.0"})");
        updater.setAnswer(QStringLiteral("status"), R"({"state":"downloading","percent":40})");
        updater.setSleep(QStringLiteral("status"), 5);
        soc = std::make_unique<velarc::WsSocUpdateHandler>(&c);
        soc->setUpdater(updater.program(), updater.script());
        const QJsonObject r = soc->handle(QStringLiteral("soc_update_start"), {});
        if (!r.value(QLatin1String("success")).toBool()) {
            std::fprintf(stderr, "the update did not start\n");
            return 1;
        }
    }
    c.startTransmission();
    if (!c.isRunning() || !tx.waitForLine(QStringLiteral("START"))) {
        std::fprintf(stderr, "transmission did not start: %s\n", qPrintable(rig.errors.join(QLatin1String("; "))));
        return 1;
    }
    std::unique_ptr<velarc::DashboardWidget> dashboardWidget;
    if (dashboard) {
        dashboardWidget = std::make_unique<velarc::DashboardWidget>(&c);
        // Offscreen, full screen would be the platform's small screen. Without
        // a window manager (Xvfb) full screen is only a request: take the
        // screen's size as well.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            dashboardWidget->resize(1920, 1080);
            dashboardWidget->show();
        } else {
            dashboardWidget->setGeometry(QGuiApplication::primaryScreen()->geometry());
            dashboardWidget->showFullScreen();
        }
        rig.setThrottle(0.6f); // the speed moves, so every frame has something new
    }
    std::unique_ptr<FfbMotionPreviewDialog> previewDialog;
    if (preview) {
        previewDialog = std::make_unique<FfbMotionPreviewDialog>(&c);
        previewDialog->show();
    }
    ControllerRig::spin(100); // let soft start and the first ticks pass
    tx.clearRecords();
    const uint countedBefore = c.frameCount();

    // When the GUI thread sent each frame: tells the timer's own jitter from
    // the pseudo-terminal's and the reader's.
    std::vector<SimClock::time_point> sentAt;
    sentAt.reserve(std::size_t(seconds) * 200 + 1000);
    QObject::connect(&c, &VelarcController::frameSent, [&] {
        if (sentAt.size() < sentAt.capacity())
            sentAt.push_back(SimClock::now());
    });

    std::printf("streaming for %d s%s%s%s%s%s%s\n", seconds, heli ? " in helicopter mode" : "",
                indicator ? " with the attitude indicator open" : "",
                preview ? " with the motion preview open" : "",
                dashboard ? " with the dashboard full screen" : "",
                telemetry ? " with telemetry from the transmitter" : "",
                socPoll ? " while a SoC update polls a 5 s updater" : "");
    printLoad("at start");
    const auto runStart = SimClock::now();
    const qint64 waitBefore = runQueueWaitNs();
    if (stalls)
        timed->setStallTrace(true);

    // Steering changes at random moments, alternating sides so the frame that
    // carries one cannot be mistaken for the previous position.
    std::mt19937 random(20240607u);
    std::uniform_int_distribution<int> waitMs(40, 260);
    std::uniform_real_distribution<float> amplitude(0.35f, 0.95f);
    int side = 1;
    QTimer changer;
    changer.setSingleShot(true);
    QObject::connect(&changer, &QTimer::timeout, [&] {
        if (pending.atNs.load(std::memory_order_acquire) == 0) {
            side = -side;
            pending.side.store(side, std::memory_order_relaxed);
            if (heli)
                rig.setAxis(rig.heliJoystick, 0, float(side) * amplitude(random));
            else
                rig.setSteering(float(side) * amplitude(random));
            const qint64 now =
                std::chrono::duration_cast<std::chrono::nanoseconds>(SimClock::now().time_since_epoch()).count();
            pending.atNs.store(now, std::memory_order_release);
            ++changesMade;
        }
        changer.start(waitMs(random));
    });
    changer.start(waitMs(random));

    // One profile save half way, the pause a settings change makes.
    double saveMs = 0.0;
    SimClock::time_point saveStart, saveEnd;
    QTimer::singleShot(seconds * 500, Qt::PreciseTimer, [&] {
        saveStart = SimClock::now();
        c.profileManager()->saveActiveProfile();
        saveEnd = SimClock::now();
        saveMs = ms(saveEnd - saveStart);
    });

    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    if (stalls)
        timed->setStallTrace(false);
    changer.stop();
    const qint64 waitAfter = runQueueWaitNs();
    const uint sentByController = c.frameCount() - countedBefore;
    const auto runEnd = SimClock::now();
    attitude.reset();
    if (dashboardWidget)
        std::printf("dashboard            %dx%d on a %dx%d screen, %.0f km/h at the end\n", dashboardWidget->width(),
                    dashboardWidget->height(), dashboardWidget->screen()->geometry().width(),
                    dashboardWidget->screen()->geometry().height(), double(dashboardWidget->speed()));
    dashboardWidget.reset();
    c.stopTransmission();
    tx.waitForLine(QStringLiteral("STOP"));
    tx.stopTelemetryStream();
    tx.setFrameResponder({}); // the reader thread is done with the latencies
    printLoad("at end");

    const QList<kivotest::SimRcFrame> frames = tx.rcFrames();
    if (frames.size() < 2) {
        std::fprintf(stderr, "no frames arrived\n");
        return 1;
    }
    std::vector<double> intervals;
    intervals.reserve(std::size_t(frames.size()));
    double saveGap = 0.0;
    int overGap = 0;
    int buckets[6] = {0, 0, 0, 0, 0, 0}; // <6, 6-7, 7-8, 8-10, 10-15, >15 ms
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const double d = ms(frames[i].at - frames[i - 1].at);
        intervals.push_back(d);
        if (d > kGapLimitMs)
            ++overGap;
        buckets[d < 6 ? 0 : d < 7 ? 1 : d < 8 ? 2 : d < 10 ? 3 : d <= 15 ? 4 : 5]++;
        if (saveEnd > saveStart && frames[i].at >= saveStart && frames[i - 1].at <= saveEnd)
            saveGap = std::max(saveGap, d);
    }
    const double spanS = ms(frames.last().at - frames.first().at) / 1000.0;
    const double fps = double(frames.size() - 1) / spanS;

    std::printf("\nframes received      %lld in %.2f s (the controller sent %u in %.2f s)\n",
                static_cast<long long>(frames.size()), spanS, sentByController, ms(runEnd - runStart) / 1000.0);
    std::printf("frames per second    %.2f   (goal 142-143)\n", fps);
    std::printf("interval median      %.3f ms\n", quantile(intervals, 0.5));
    std::printf("interval p99         %.3f ms   (goal <= 8)\n", quantile(intervals, 0.99));
    std::printf("interval max         %.3f ms   (goal <= %.0f)\n", *std::max_element(intervals.begin(), intervals.end()),
                kGapLimitMs);
    std::printf("intervals > %.0f ms   %d\n", kGapLimitMs, overGap);
    std::printf("interval histogram   <6: %d  6-7: %d  7-8: %d  8-10: %d  10-15: %d  >15: %d\n", buckets[0],
                buckets[1], buckets[2], buckets[3], buckets[4], buckets[5]);
    std::vector<double> sentIntervals;
    for (std::size_t i = 1; i < sentAt.size(); ++i)
        sentIntervals.push_back(ms(sentAt[i] - sentAt[i - 1]));
    if (!sentIntervals.empty())
        std::printf("sent-side intervals  median %.3f  p99 %.3f  max %.3f ms (GUI thread, at each frameSent)\n",
                    quantile(sentIntervals, 0.5), quantile(sentIntervals, 0.99),
                    *std::max_element(sentIntervals.begin(), sentIntervals.end()));
    if (waitBefore >= 0 && waitAfter >= waitBefore)
        std::printf("GUI thread waited    %.1f ms for a CPU during the run (scheduler statistics)\n",
                    double(waitAfter - waitBefore) / 1e6);
    std::printf("profile save         %.3f ms; longest interval across it %.3f ms\n", saveMs, saveGap);
    std::printf("latency samples      %zu of %d steering changes\n", latencies.size(), changesMade.load());
    if (!latencies.empty()) {
        const int over = int(std::count_if(latencies.begin(), latencies.end(),
                                           [](double l) { return l > kLatencyLimitMs; }));
        std::printf("input-to-wire median %.3f ms\n", quantile(latencies, 0.5));
        std::printf("input-to-wire p99    %.3f ms   (limit %.1f)\n", quantile(latencies, 0.99), kLatencyLimitMs);
        std::printf("input-to-wire max    %.3f ms; %d over the limit\n",
                    *std::max_element(latencies.begin(), latencies.end()), over);
    }
    if (soc)
        std::printf("SoC update polls     %d ticks, %d status runs of the updater, still running: %s\n",
                    soc->pollCount(), updater.count(QStringLiteral("status")), soc->isUpdateRunning() ? "yes" : "no");
    if (stalls) {
        const int minUs = qEnvironmentVariableIntValue("KIVO_STALL_MIN_US");
        std::printf("\n");
        timed->reportStalls(kStallMs, minUs > 0 ? minUs / 1000.0 : 1.0);
        timed->reportPaintsByClass();
    }
    if (!rig.errors.isEmpty())
        std::printf("controller messages: %s\n", qPrintable(rig.errors.join(QLatin1String("; "))));
    return 0;
}
