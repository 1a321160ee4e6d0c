// One full-screen paint of the dashboard at 1920 x 1080, offscreen. The
// dashboard repaints the whole screen every 16 ms on the GUI thread, which
// also runs the 7 ms transmit tick, so a paint must stay well under a tick.

#include "app/dashboardwidget.h"
#include "kivoui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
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
