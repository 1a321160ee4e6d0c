// The dashboard's paint at 1920 x 1080, offscreen. A live frame is painted
// on a thread of its own and the GUI thread, which also runs the 7 ms
// transmit tick, only copies what changed: BM_DashboardLiveFrameGuiThread is
// that share (the GUI thread's CPU time per frame), BM_DashboardFrameOffThread
// the frame's own paint. The others paint one frame on the GUI thread, as a
// window that is not shown, or render(), does.

#include "app/dashboardwidget.h"
#include "kivoui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// One frame at speed (km/h); a frame of a new size or unit first paints the
// parts that stay (firstFrame), later frames reuse them.
void paintOnce(benchmark::State &state, float speed, bool mph, bool firstFrame = false)
{
    velarc::DashboardWidget w(nullptr);
    w.tickTimer()->stop();
    w.resize(1920, 1080);
    velarc::DashboardSettings s = w.settings();
    s.useMph = mph;
    w.setSettings(s);
    w.simulation().setSpeed(speed);
    w.setInputs(0.6f, 0.1f, 3, true);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    if (!firstFrame)
        w.render(&target);
    for (auto _ : state) {
        w.tick(); // the speed and the lamp's clock move, as they do live
        w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_DashboardPaintFirstFrame(benchmark::State &state)
{
    paintOnce(state, 60.0f, false, true);
}

void BM_DashboardPaintPullingAway(benchmark::State &state)
{
    paintOnce(state, 0.0f, false);
}

void BM_DashboardPaintNearTop(benchmark::State &state)
{
    paintOnce(state, 110.0f, false);
}

void BM_DashboardPaintMph(benchmark::State &state)
{
    paintOnce(state, 80.0f, true);
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The dashboard shown, the speed moving: the GUI thread's time from a tick
// until the frame it asked for is on the screen.
void BM_DashboardLiveFrameGuiThread(benchmark::State &state)
{
    velarc::DashboardWidget w(nullptr);
    w.tickTimer()->stop();
    w.resize(1920, 1080);
    w.setInputs(0.6f, 0.0f, 3, false);
    w.show();
    while (w.isFramePending() || !(w.shownState() == w.frameState()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        w.tick();
        // Sleeps while the frame is painted elsewhere.
        while (w.isFramePending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(threadCpuSeconds() - start);
    }
}

// The frame's paint, as its own thread does it for each tick.
void BM_DashboardFrameOffThread(benchmark::State &state)
{
    velarc::DashboardWidget w(nullptr);
    w.tickTimer()->stop();
    w.resize(1920, 1080);
    w.setInputs(0.6f, 0.1f, 3, true);
    velarc::DashboardPainter painter;
    QImage image(1920, 1080, QImage::Format_RGB32);
    painter.paint(image, w.frameState(), true);
    for (auto _ : state) {
        w.tick();
        painter.paint(image, w.frameState(), false);
        benchmark::DoNotOptimize(image.constBits());
    }
}

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

} // namespace

#define DASHBOARD_BENCH(fn)                                                                                            \
    BENCHMARK(fn)                                                                                                      \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->Iterations(1)                                                                                                \
        ->Repetitions(200)                                                                                             \
        ->ComputeStatistics("max", maxOf)                                                                              \
        ->ReportAggregatesOnly(true)

DASHBOARD_BENCH(BM_DashboardPaintFirstFrame);
DASHBOARD_BENCH(BM_DashboardPaintPullingAway);
DASHBOARD_BENCH(BM_DashboardPaintNearTop);
DASHBOARD_BENCH(BM_DashboardPaintMph);
DASHBOARD_BENCH(BM_DashboardFrameOffThread);
DASHBOARD_BENCH(BM_DashboardLiveFrameGuiThread)->UseManualTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kivo::applyTheme(&app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
