// Stream timing with the main window open on the RC-car page: the page's
// live updates run on the GUI thread that also runs the 7 ms tick. The
// simulated transmitter streams telemetry back, pinned tiles and the map are
// live, and the wheel turns at random moments. Prints frames per second and
// the intervals between frames as the transmitter's reader thread saw them,
// then the time of one onInputChanged, alone and with the repaint it causes.
//
// Usage: harness_carpage [seconds] [--reduce-motion] [--no-telemetry] [--page=N]
//   seconds          20 by default
//   --reduce-motion  no animated background, as the user can choose
//   --no-telemetry   the transmitter sends nothing back
//   --still          the wheel and pedals stay where they are
//   --page=N         another page of the stack instead, for comparison
//   --dialogs        opens and closes every dialog of the window in turn
// Runs on any Qt platform: offscreen, or xcb under Xvfb. By hand, not in CI.

#include "app/mainwindow.h"
#include "dialogcycle.h"
#include "core/velarccontroller.h"
#include "kivoui/motion.h"
#include "kivoui/theme.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using kivotest::ControllerRig;
using kivotest::SimClock;
using kivotest::SimTransmitter;
using velarc::VelarcController;

namespace {

constexpr double kGapLimitMs = 15.0;
constexpr int kTimedCalls = 600;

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    const int seconds = argc > 1 && QByteArray(argv[1]).toInt() > 0 ? QByteArray(argv[1]).toInt() : 20;
    bool reduced = false;
    int pageIndex = MainWindow::CarPage;
    bool noTelemetry = false;
    bool still = false;
    bool dialogs = false;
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
        else if (a.startsWith("--page="))
            pageIndex = a.mid(7).toInt();
    }

    ControllerRig rig; // private folder and the virtual devices
    rig.destroyController();
    kivo::applyTheme(&app);
    if (reduced)
        kivo::Motion::instance()->setReduced(true);
    MainWindowOptions o;
    o.serverPort = 0;
    o.serverAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints.bindAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints.port = 0;
    o.mdnsEndpoints.answerAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints.joinGroup = false;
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
    QTimer changer;
    changer.setSingleShot(true);
    QObject::connect(&changer, &QTimer::timeout, [&] {
        rig.setSteering(steer(random));
        rig.setThrottle(std::abs(steer(random)));
        changer.start(waitMs(random));
    });
    if (!still)
        changer.start(waitMs(random));
    kivobench::DialogCycle cycle(&window);
    if (dialogs)
        cycle.start();
    const auto start = SimClock::now();
    ControllerRig::spin(seconds * 1000);
    changer.stop();
    cycle.stop();
    const double runMs = std::chrono::duration<double, std::milli>(SimClock::now() - start).count();

    const QList<kivotest::SimRcFrame> frames = tx.rcFrames();
    std::vector<double> gaps;
    for (int i = 1; i < frames.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(frames[i].at - frames[i - 1].at).count());
    std::printf("frames %lld in %.1f s: %.2f per second\n", qlonglong(frames.size()), runMs / 1000.0,
                double(frames.size()) * 1000.0 / runMs);
    printDistribution("frame interval      ", gaps, true);
    const kivotest::SimStreamStats stream = tx.streamStats();
    std::printf("telemetry frames sent %lld, bad CRC %lld, skipped %lld\n", stream.frames, stream.badCrc,
                stream.dropped);
    if (dialogs)
        cycle.report(frames);

    // One onInputChanged, then the same with the repaint it schedules.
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
        window.repaint();
        painted.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    printDistribution("onInputChanged      ", alone, false);
    printDistribution("  with full repaint ", painted, false);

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
    tx.stopTelemetryStream();
    c.stopTransmission();
    return 0;
}
